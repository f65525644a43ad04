/*
 * Turns the basic blocks of IR functions into statements of a structured tree, and gathers the
 * inputs, outputs and helper functions they need. In each function, phis are first rewritten as
 * copies; then the operations are walked in block order, where branches go to the context's if
 * detection and the rest become assignments or bare statements, typed on the way. Goto elimination
 * and the optimizer then rework the function before it is left. One context serves all the
 * functions, so its info adds up until it is handed to the caller.
 */
#include "shader/structured_ir/StructuredProgram.h"

#include <algorithm>
#include <array>
#include <bit>
#include <unordered_set>

#include "shader/common/Prefetch.h"
#include "shader/structured_ir/AstOptimizer.h"
#include "shader/structured_ir/GotoElimination.h"
#include "shader/structured_ir/InstructionInfo.h"
#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

namespace {

using I = IR::Instruction;
using SK = IR::StorageKind;

// A count outside 2 to 4 returns the type unchanged, so one component stays scalar, while FP32
// with a count of 3 becomes FP32 | Vector3.
AggregateType WithVectorCount(AggregateType t, int count) {
    switch (count) {
    case 2: return t | AggregateType::Vector2;
    case 3: return t | AggregateType::Vector3;
    case 4: return t | AggregateType::Vector4;
    default: return t;
    }
}

bool IsIoKind(SK kind) {
    return kind == SK::Input || kind == SK::InputPerPatch || kind == SK::Output || kind == SK::OutputPerPatch;
}

// For the I/O kinds, source 0 holds the variable, source 1 the location and source 2 the
// component. The last two are read only for variables the services report as per-location;
// otherwise both are recorded as 0.
void RecordIoAndBindings(StructuredProgramContext& context, IR::Operation* op) {
    if (op->Instruction != I::Load && op->Instruction != I::Store) {
        return;
    }
    const SK kind = op->StorageKind;
    if (IsIoKind(kind) && op->SourcesCount() > 0) {
        const auto variable = static_cast<IR::IoVariable>(op->GetSource(0)->Value);
        const bool isOutput = kind == SK::Output || kind == SK::OutputPerPatch;
        int location = 0;
        int component = 0;
        IStructuringServices& services = context.Services();
        if (services.HasPerLocationInputOrOutput(variable, isOutput) && op->SourcesCount() > 1) {
            location = op->GetSource(1)->Value;
            if (op->SourcesCount() > 2 && op->GetSource(2)->Type == IR::OperandType::Constant) {
                const int e = op->GetSource(2)->Value;
                // The component is kept only where transform feedback captures a single component
                // there. A user-defined output at location 3, component 2 is recorded as 3.2 if
                // the services answer 1 for it, and as 3.0 otherwise, so that the accesses to the
                // other components of a location share one definition.
                if (variable == IR::IoVariable::UserDefined && services.HasTransformFeedbackOutputs(isOutput) &&
                    services.GetTransformFeedbackOutputComponents(location, e) == 1) {
                    component = e;
                }
            }
        }
        context.Info().IoDefinitions.Add(IoDefinition(kind, variable, location, component));
    } else if (kind == SK::ConstantBuffer && op->SourcesCount() > 0 &&
               op->GetSource(0)->Type == IR::OperandType::Constant) {
        // Reached only when the binding is a constant operand; a binding computed at run time has
        // no number to report here.
        context.Services().SetUsedConstantBufferBinding(op->GetSource(0)->Value);
    }
}

AstTextureOperation* MakeTextureNode(StructuredProgramContext& context, IR::TextureOperation* texOp, I inst,
                                     std::span<AstNode* const> sources) {
    return context.Arena().NewTextureOperation(inst, texOp->Type, texOp->Format, texOp->Flags, texOp->Set,
                                               texOp->Binding, texOp->SamplerSet, texOp->SamplerBinding, texOp->Index,
                                               sources);
}

// inst is passed apart from op because AddOperation may have replaced it, for example BitwiseAnd
// by LogicalAnd. inputCount tells where the inputs end in sources; the output arguments follow
// them.
AstOperation* MakeOperationNode(StructuredProgramContext& context, IR::Operation* op, I inst,
                                std::span<AstNode* const> sources, int inputCount) {
    AstOperation* node = context.Arena().NewOperation(inst, op->StorageKind, op->Precise, sources, inputCount);
    node->Index = op->Index;
    return node;
}

// Both FSI instructions share one bit. An instruction without a helper gives 0, which leaves the
// mask as it was when or-ed in.
std::uint32_t HelperBits(I inst) {
    switch (inst) {
    case I::MultiplyHighS32: return HelperFunctionsMask::MultiplyHighS32;
    case I::MultiplyHighU32: return HelperFunctionsMask::MultiplyHighU32;
    case I::SwizzleAdd: return HelperFunctionsMask::SwizzleAdd;
    case I::FSIBegin:
    case I::FSIEnd: return HelperFunctionsMask::FSI;
    default: return 0;
    }
}

}  // namespace

namespace StructuredProgram {

// The destinations of these two are components of one vector result, so AddOperation must not turn
// their extra destinations into output arguments.
bool IsVectorDestInst(IR::Instruction inst) { return inst == I::ImageLoad || inst == I::TextureSample; }

// A source for which AsOperand gives null makes the answer false, whatever type it would yield. An
// empty list gives true.
bool AreAllSourceTypesEqual(std::span<AstNode* const> sources, AggregateType type) {
    for (AstNode* s : sources) {
        const AstOperand* o = AsOperand(s);
        if (o == nullptr || o->VarType != type) {
            return false;
        }
    }
    return true;
}

IR::Instruction GetLogicalFromBitwiseInst(IR::Instruction inst) {
    switch (inst) {
    case I::BitwiseAnd: return I::LogicalAnd;
    case I::BitwiseExclusiveOr: return I::LogicalExclusiveOr;
    case I::BitwiseNot: return I::LogicalNot;
    case I::BitwiseOr: return I::LogicalOr;
    default: ThrowArgumentException(fmt::format("Unexpected instruction \"{}\".", InstructionName(inst)));
    }
}

// Finds a type for a value whose own instruction fixes none, from the way it is read. A use other
// than a copy decides by its source slot, a copy into a non-local destination decides by that
// operand's type, and a copy into a local moves the search on to that local. If t0 is copied to t1
// and t1 feeds a Scalar slot of an instruction flagged FP32, t0 is FP32. With no deciding use the
// result is S32.
AggregateType GetVarTypeFromUses(IR::Operand* dest) {
    // The walk follows one copy at a time, so the queue never holds more than one operand.
    // Visited operands are searched in place until there are many.
    std::array<const IR::Operand*, 32> visited{dest};
    std::size_t visitedCount = 1;
    std::unordered_set<const IR::Operand*> visitedIndex;
    // True only on the first visit of an operand. Copies can form a ring, such as t0 to t1 and
    // back to t0, and refusing the second visit is what ends the walk.
    auto visit = [&](const IR::Operand* operand) {
        if (visitedCount < visited.size()) {
            const auto end = visited.begin() + static_cast<std::ptrdiff_t>(visitedCount);
            if (std::find(visited.begin(), end, operand) != end) {
                return false;
            }
            visited[visitedCount++] = operand;
            return true;
        }
        // Reached once the array holds 32 operands. The set takes them over a single time; from
        // then on it is not empty and it alone grows.
        if (visitedIndex.empty()) {
            visitedIndex.insert(visited.begin(), visited.end());
        }
        return visitedIndex.insert(operand).second;
    };
    IR::Operand* next = dest;
    while (next != nullptr) {
        IR::Operand* x = next;
        next = nullptr;
        for (IR::INode* node : x->Uses) {
            IR::Operation* u = IR::As<IR::Operation>(node);
            if (u == nullptr) {
                continue;
            }
            if (u->Instruction == I::Copy) {
                IR::Operand* d = u->Dest();
                if (d == nullptr) {
                    continue;
                }
                if (d->Type == IR::OperandType::LocalVariable) {
                    if (visit(d)) {
                        next = d;
                        // Leaves the remaining uses of x unread: the search goes on from d and
                        // does not come back. The order of Uses can therefore affect the type
                        // found.
                        break;
                    }
                    continue;
                }
                return OperandInfo::GetVarType(d->Type);
            }
            for (int i = 0; i < u->SourcesCount(); ++i) {
                if (u->GetSource(i) == x) {
                    // If the operand fills several slots of the same instruction, the lowest index
                    // decides.
                    return InstructionInfo::GetSrcVarType(u->Instruction, i);
                }
            }
        }
    }
    return AggregateType::S32;
}

// Collects the sources first, which may itself add nodes ahead of this one, then emits one of
// three shapes: a vector result through a temporary with one extract per destination, a single
// assigned destination, or a bare statement when there is no destination.
void AddOperation(StructuredProgramContext& context, IR::Operation* op, TargetLanguage language,
                  std::span<IR::Function* const> functions) {
    AstArena& arena = context.Arena();
    I inst = op->Instruction;
    const bool vector = IsVectorDestInst(inst);
    IR::TextureOperation* texOp = IR::As<IR::TextureOperation>(static_cast<IR::INode*>(op));

    RecordIoAndBindings(context, op);

    // Sources, then output arguments.
    const int n = op->SourcesCount();
    // Destinations after the first are passed as trailing arguments. With 2 sources and 3
    // destinations, m is 2 and destinations 1 and 2 land in slots 2 and 3.
    const int m = (op->DestsCount() > 0 && !vector) ? op->DestsCount() - 1 : 0;
    // Most operations have a few sources: those sit on the stack.
    const std::size_t sourceCount = static_cast<std::size_t>(n + m);
    std::array<AstNode*, 8> shortSources{};
    std::vector<AstNode*> longSources;
    if (sourceCount > shortSources.size()) {
        longSources.assign(sourceCount, nullptr);
    }
    const std::span<AstNode*> sources = sourceCount > shortSources.size()
                                            ? std::span<AstNode*>(longSources)
                                            : std::span<AstNode*>(shortSources.data(), sourceCount);
    if (inst == I::Call && language == TargetLanguage::Spirv && n > 0) {
        const int functionIndex = op->GetSource(0)->Value;
        // Must come before the index is used as a subscript below; the signed test catches
        // negative values, which the cast would turn into huge ones.
        if (functionIndex < 0 || static_cast<std::size_t>(functionIndex) >= functions.size()) {
            ThrowInvalidOperationException(fmt::format("Call of unknown function {}.", functionIndex));
        }
        sources[0] = arena.NewConstant(functionIndex);
        const int k = functions[static_cast<std::size_t>(functionIndex)]->InArgumentsCount;
        for (int i = 1; i < n; ++i) {
            AstNode* e = context.GetOperandOrCbLoad(op->GetSource(i));
            // Source 0 is the function index, so argument i - 1 sits in source i. With 2 input
            // arguments and n of 4, sources 1 and 2 go through temporaries, and source 3, an
            // output argument, is passed as it is. The assignments are added here, ahead of the
            // node of the call that reads them.
            if (i - 1 < k) {
                AstOperand* t = context.NewTemp(AggregateType::S32);
                context.AddNode(arena.NewAssignment(t, e));
                sources[static_cast<std::size_t>(i)] = t;
            } else {
                sources[static_cast<std::size_t>(i)] = e;
            }
        }
    } else {
        for (int i = 0; i < n; ++i) {
            sources[static_cast<std::size_t>(i)] = context.GetOperandOrCbLoad(op->GetSource(i));
        }
    }
    for (int j = 0; j < m; ++j) {
        AstOperand* d = context.GetOperand(op->GetDest(j + 1));
        if (d == nullptr) {
            // A destination without an operand still needs a placeholder, or the arguments after
            // it would move to the wrong slots.
            d = arena.NewOperand(IR::OperandType::Undefined, 0);
        }
        // Output arguments are typed by the instruction's source list, continued past its inputs,
        // so the row must also have entries for slots n to n + m - 1.
        d->VarType = InstructionInfo::GetSrcVarType(inst, n + j);
        sources[static_cast<std::size_t>(n + j)] = d;
    }

    // Only vector results read the component mask (a copy never reads Index at all).
    const int c = vector ? std::popcount(static_cast<std::uint32_t>(op->Index)) : 0;

    if (c > 1) {
        AggregateType t = InstructionInfo::GetDestVarType(inst);
        AstNode* node;
        if (texOp != nullptr) {
            if (texOp->Instruction == I::ImageLoad) {
                // An image load yields what its format stores, so the format overrides the type
                // from the instruction table.
                t = TextureFormatExtensions::GetComponentType(texOp->Format);
            }
            node = MakeTextureNode(context, texOp, inst, sources);
        } else {
            node = MakeOperationNode(context, op, inst, sources, n);
        }
        AstOperand* temp = context.NewTemp(WithVectorCount(t, c));
        context.AddNode(arena.NewAssignment(temp, node));
        for (int i = 0; i < op->DestsCount(); ++i) {
            AstOperand* d = context.GetOperand(op->GetDest(i));
            if (d == nullptr) {
                // Only the extract is skipped; i still advances, so later destinations keep their
                // element.
                continue;
            }
            d->VarType = t;
            // i counts the packed components, not the mask bits: with mask 0b1010 the temporary is
            // a Vector2, and destinations 0 and 1 read its elements 0 and 1.
            AstNode* extractSources[] = {temp, arena.NewConstant(i)};
            AstOperation* extract = arena.NewOperation(I::VectorExtract, SK::None, false, extractSources, 2);
            context.AddNode(arena.NewAssignment(d, extract));
        }
    } else if (op->Dest() != nullptr) {
        AstOperand* d = context.GetOperand(op->Dest());
        if ((inst == I::BitwiseAnd || inst == I::BitwiseExclusiveOr || inst == I::BitwiseNot || inst == I::BitwiseOr) &&
            AreAllSourceTypesEqual(sources, AggregateType::Bool)) {
            // Has to happen before the destination type is looked up, so that the result is typed
            // by the logical instruction and not by the bitwise one.
            inst = GetLogicalFromBitwiseInst(inst);
        }
        if (inst == I::ConditionalSelect || inst == I::Copy) {
            // Neither instruction settles its result type by itself, so the readers of the
            // destination decide it.
            const AggregateType vt = GetVarTypeFromUses(op->Dest());
            if (inst == I::ConditionalSelect && vt == AggregateType::FP32) {
                // The flag makes the node's Scalar slots resolve to FP32, in line with the type
                // given to the destination.
                inst = inst | I::FP32;
            }
            // A select of doubles (DMNMX) must not pass through 32-bit integers.
            if (inst == I::ConditionalSelect && vt == AggregateType::FP64) {
                inst = inst | I::FP64;
            }
            d->VarType = vt;
        } else {
            d->VarType = InstructionInfo::GetDestVarType(inst);
        }
        AstNode* node;
        if (texOp != nullptr) {
            if (texOp->Instruction == I::ImageLoad) {
                d->VarType = TextureFormatExtensions::GetComponentType(texOp->Format);
            }
            node = MakeTextureNode(context, texOp, inst, sources);
        } else if (inst == I::Copy) {
            if (sources.empty()) {
                ThrowInvalidOperationException("A copy has no source.");
            }
            // A copy needs no operation node: its source becomes the right side of the assignment
            // directly.
            node = sources[0];
        } else {
            node = MakeOperationNode(context, op, inst, sources, n);
        }
        context.AddNode(arena.NewAssignment(d, node));
    } else if (inst == I::Comment) {
        IR::CommentNode* comment = IR::As<IR::CommentNode>(static_cast<IR::INode*>(op));
        if (comment == nullptr) {
            ThrowInvalidOperationException("Unable to cast an operation to a comment node.");
        }
        context.AddNode(arena.NewComment(comment->Comment));
    } else if (texOp != nullptr) {
        context.AddNode(MakeTextureNode(context, texOp, inst, sources));
    } else {
        context.AddNode(MakeOperationNode(context, op, inst, sources, n));
    }

    // The bits are or-ed in, so the mask covers the helpers of all functions walked so far.
    context.Info().HelperFunctionsMask |= HelperBits(op->Instruction);
}

std::unique_ptr<StructuredProgramInfo> MakeStructuredProgram(IR::IrArena& irArena,
                                                             std::span<IR::Function* const> functions,
                                                             IStructuringServices& services, TargetLanguage language,
                                                             bool debugMode, bool ampere) {
    StructuredProgramContext context(services, debugMode, ampere);

    // These inputs are listed up front, whether or not an operation loads them. Each set mask bit
    // is a user-defined location: 0b101 adds locations 0 and 2.
    if (services.IsGeometryPassthrough()) {
        const std::uint32_t mask = services.PassthroughAttributeMask();
        for (int i = 0; i < 32; ++i) {
            if ((mask >> i) & 1u) {
                context.Info().IoDefinitions.Add(IoDefinition(SK::Input, IR::IoVariable::UserDefined, i, 0));
            }
        }
        context.Info().IoDefinitions.Add(IoDefinition(SK::Input, IR::IoVariable::Position, 0, 0));
        context.Info().IoDefinitions.Add(IoDefinition(SK::Input, IR::IoVariable::PointSize, 0, 0));
        context.Info().IoDefinitions.Add(IoDefinition(SK::Input, IR::IoVariable::ClipDistance, 0, 0));
    }

    for (IR::Function* function : functions) {
        std::vector<AggregateType> inArgs(static_cast<std::size_t>(function->InArgumentsCount), AggregateType::S32);
        std::vector<AggregateType> outArgs(static_cast<std::size_t>(function->OutArgumentsCount), AggregateType::S32);
        context.EnterFunction(static_cast<int>(function->Blocks.size()), function->Name,
                              function->ReturnsValue ? AggregateType::S32 : AggregateType::Void, std::move(inArgs),
                              std::move(outArgs));

        // Has to finish for the whole function before the walk starts: the walk rejects phi nodes,
        // and a phi in a later block can append copies to an earlier one, as at a loop head.
        PhiFunctions::Remove(irArena, function->Blocks);

        const Common::ForwardPrefetch prefetch;
        for (std::size_t b = 0; b < function->Blocks.size(); ++b) {
            IR::BasicBlock* block = function->Blocks[b];
            if (b + 1 < function->Blocks.size()) {
                Common::ForwardPrefetch::Start(function->Blocks[b + 1]->Operations.First());
            }
            context.EnterBlock(block);
            for (IR::INode* node : block->Operations) {
                prefetch.At(node);
                IR::Operation* op = IR::As<IR::Operation>(node);
                if (op == nullptr) {
                    ThrowInvalidOperationException("Unable to cast a node to an operation.");
                }
                if (op->Instruction == I::Branch || op->Instruction == I::BranchIfFalse ||
                    op->Instruction == I::BranchIfTrue) {
                    // Branches do not reach AddOperation; the context gets the block along with
                    // the branch to work out the control flow.
                    context.LookForIfStatements(block, op);
                } else {
                    AddOperation(context, op, language, functions);
                }
            }
        }

        // The optimizer sees the tree as goto elimination leaves it, and both run before
        // LeaveFunction closes the function.
        GotoElimination::Eliminate(context.Arena(), context.Gotos(), ampere);
        AstOptimizer::Optimize(context);
        context.LeaveFunction();
    }

    return context.TakeInfo();
}

std::unique_ptr<StructuredProgramInfo> MakeStructuredProgram(IR::IrArena& irArena,
                                                             std::span<IR::Function* const> functions,
                                                             const Translation::AttributeUsage& attributeUsage,
                                                             const Translation::ShaderDefinitions& definitions,
                                                             Translation::ResourceManager& resourceManager,
                                                             TargetLanguage language, bool debugMode, bool ampere) {
    // Lives on the stack for this one call, which is enough because the overload below finishes
    // all its work before it returns.
    TranslatorStructuringServices services(attributeUsage, definitions, resourceManager);
    return MakeStructuredProgram(irArena, functions, services, language, debugMode, ampere);
}

}  // namespace StructuredProgram

// Phis lead their block: they are placed behind the block's leading phis, and the passes that
// run after them insert other nodes only next to non-phi nodes or at the block's end. So the
// scan of a block stops at its first other node (a stray phi behind it would make the tree
// builder fail with "Unable to cast a node to an operation.", never pass silently).
void PhiFunctions::Remove(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks) {
    // Most blocks are only looked at: ask for the blocks some steps ahead and, once they have
    // come, for their first nodes.
    constexpr std::size_t BlockDistance = 16;
    // Smaller than BlockDistance because the block itself must be read to find its first node:
    // block 16 is requested at b = 0, and its first node at b = 8.
    constexpr std::size_t NodeDistance = 8;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (b + BlockDistance < blocks.size()) {
            __builtin_prefetch(blocks[b + BlockDistance]);
        }
        if (b + NodeDistance < blocks.size()) {
            __builtin_prefetch(blocks[b + NodeDistance]->Operations.First());
        }
        IR::BasicBlock* block = blocks[b];
        for (IR::INode* node = block->Operations.First(); node != nullptr;) {
            // Read before the list changes. The copy added below sits right behind the phi, and
            // stepping onto it would end the loop with later phis still in place.
            IR::INode* next = node->ListNext();
            IR::PhiNode* phi = IR::As<IR::PhiNode>(node);
            if (phi == nullptr) {
                break;
            }
            // One fresh local per phi keeps phis that read each other's results correct. For a =
            // phi(x, b) and b = phi(y, a), the loop's end stores b and a into two temporaries, and
            // the block's head then assigns both, so the values swap; writing a directly would
            // lose its old value before b could read it.
            IR::Operand* temp = IR::OperandHelper::Local(arena);
            for (const IR::PhiSource& source : phi->Sources()) {
                IR::Operation* copy = IR::Operation::New(arena, I::Copy, temp, {source.Operand});
                // Each predecessor stores its own value, so whichever one ran last has set the
                // temporary when the block is entered.
                source.Block->Append(copy);
            }
            IR::Operation* copy = IR::Operation::New(arena, I::Copy, phi->Dest(), {temp});
            // The copy takes the place of the phi, so the copies at the head of the block keep the
            // order of the phis. The phi must still be in the list here, as it marks the position.
            block->Operations.AddAfter(phi, copy);
            block->Operations.Remove(phi);
            node = next;
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
