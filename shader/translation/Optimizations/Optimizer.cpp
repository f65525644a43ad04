/*
 * Shrinks a shader function held in SSA form by following the links between a value, the node that
 * assigns it and the nodes that read it, and editing them in place. RunPass drives two fixpoint
 * rounds with the memory, bindless and FP64 passes between them; each round calls OptimizeBlock on
 * marked blocks until a sweep reports no change. A DirtyBlocks tracker is threaded through the
 * edits so that later sweeps can skip untouched nodes, and a null tracker means the edit is
 * applied directly. The first sweep also records what each block holds, which the passes in
 * between use to choose their blocks.
 */
#include "shader/translation/Optimizations/Optimizer.h"

#include <bit>
#include <utility>
#include <vector>

#include "shader/common/Prefetch.h"
#include "shader/translation/Optimizations/BindlessElimination.h"
#include "shader/translation/Optimizations/BindlessToArray.h"
#include "shader/translation/Optimizations/BranchElimination.h"
#include "shader/translation/Optimizations/ConstantFolding.h"
#include "shader/translation/Optimizations/DirtyBlocks.h"
#include "shader/translation/Optimizations/DoubleToFloat.h"
#include "shader/translation/Optimizations/GlobalToStorage.h"
#include "shader/translation/Optimizations/Simplification.h"
#include "shader/translation/Optimizations/Utils.h"
#include "shader/translation/Optimizations/XmadOptimizer.h"
#include "shader/translation/Transforms/TransformPasses.h"
#include "shader/translator/IGpuAccessor.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Optimizer {

namespace {

using IR::Instruction;
using IR::OperandType;

constexpr int QuadShuffleClamp = 0x1C03;
constexpr int SwizzleDdx = 0x99;
constexpr int SwizzleDdy = 0xA5;
// Kept as the IEEE 754 single-precision bits of 1.0; the fragment-coordinate rewrite casts them
// back to a float to compare.
constexpr int FloatOne = 0x3F800000;

// The use test comes first: it settles most nodes, which are read, without looking at the
// destination's kind.
bool IsDead(const IR::INode* node) { return !HasSideEffects(node) && DestHasNoUses(node) && DestIsLocalVar(node); }

// The type is tested before the value, so a non-constant operand whose Value happens to match is
// rejected.
bool IsConstant(const IR::Operand* operand, int value) {
    return operand->Type == OperandType::Constant && operand->Value == value;
}

// Replaces, in every reader of from, each source slot holding from by to.
void ReplaceUses(IR::Operand* from, IR::Operand* to) {
    // The loop walks a copy of the use set, so reassigning slots cannot disturb the iteration.
    const std::vector<IR::INode*> users = from->Uses.ToVector();
    for (IR::INode* user : users) {
        // One reader can hold the value in several slots, as x + x does, so the search does not
        // stop at the first match.
        const int count = user->SourcesCount();
        for (int i = 0; i < count; ++i) {
            if (user->GetSource(i) == from) {
                user->SetSource(i, to);
            }
        }
    }
}

const IR::Operation* AssigningOperation(const IR::Operand* operand) { return IR::As<IR::Operation>(operand->Assigner); }

// Edits go through the tracker when there is one, so that it learns of them; SweepBlock and the
// public helpers pass null and change the operation directly.
void Rewrite(IR::Operation* operation, Instruction inst, IR::Operand* source, DirtyBlocks* dirty) {
    if (dirty != nullptr) {
        dirty->TurnInto(operation, inst, source);
    } else {
        operation->TurnInto(inst, source);
    }
}

// Works through a list instead of recursing, so a long chain of dead nodes does not deepen the
// stack. The caller lends queue as scratch space; its old content is discarded.
void RemoveNode(IR::BasicBlock* block, IR::INode* node, DirtyBlocks* dirty, std::vector<IR::INode*>& queue) {
    if (dirty != nullptr) {
        // The tracker is told while the node is still linked in its block.
        dirty->BeforeRemove(node);
    }
    block->Operations.Remove(node);
    queue.clear();
    queue.push_back(node);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        IR::INode* current = queue[head];
        const int count = current->SourcesCount();
        // Each source's use set is edited below: their misses overlap.
        for (int i = 0; i < count; ++i) {
            // A slot may be null here, which is harmless because a prefetch of an invalid address
            // does not fault.
            __builtin_prefetch(current->GetSource(i));
        }
        for (int i = 0; i < count; ++i) {
            IR::Operand* source = current->GetSource(i);
            // Remove fails when current is no longer in the set. For x + x the first slot drops
            // the use and the second is skipped, so x's assigner is queued once. The same test
            // makes it harmless to call RemoveNode later on a node that this cascade already
            // detached from its sources.
            if (source == nullptr || source->Type != OperandType::LocalVariable || !source->Uses.Remove(current)) {
                continue;
            }
            if (dirty != nullptr) {
                dirty->UsesChanged(source);
            }
            // Losing its last reader is not enough for an assigner to be queued: a call or atomic
            // must still run, and a node with several destinations may have another one that is
            // read.
            if (source->Uses.Empty() && source->Assigner != nullptr && IsDead(source->Assigner)) {
                queue.push_back(source->Assigner);
            }
        }
    }
}

// A float constant whose value a half holds exactly (NaNs excluded: their payload may change).
bool IsExactHalfConstant(const IR::Operand* operand) {
    if (operand->Type != OperandType::Constant) {
        return false;
    }
    const auto bits = static_cast<std::uint32_t>(operand->Value);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    // Exponent 0 with an empty mantissa is plus or minus zero, and 0xFF with an empty mantissa is
    // an infinity; a half has both. Single-precision subnormals are far below the smallest half,
    // and NaNs fail here too.
    if (exponent == 0 || exponent == 0xFF) {
        return mantissa == 0;
    }
    // With a bias of 127, 142 means 2^15, the top exponent of a finite half, and 103 means 2^-24,
    // the smallest subnormal half.
    if (exponent > 142 || exponent < 103) {
        return false;
    }
    // Normal halves keep 10 mantissa bits; subnormal ones count in steps of 2^-24.
    const std::uint32_t dropped = exponent >= 113 ? 13u : 126u - exponent;
    // The bits a half cannot keep must be zero. 1.5 is 0x3FC00000: exponent 127 drops 13 bits, and
    // mantissa 0x400000 has them clear, so it passes. 0.1 is 0x3DCCCCCD, whose low bits are set,
    // so it fails. At exponent 103 all 23 bits are dropped, which leaves 2^-24 itself as the one
    // accepted magnitude.
    return (mantissa & ((1u << dropped) - 1u)) == 0;
}

// Packing into a half rounds; the round trip is a copy only where the value already is a half.
bool IsExactHalf(const IR::Operand* operand) {
    // A value that came out of UnpackHalf2x16 was widened from a half, so packing it again loses
    // nothing.
    const IR::Operation* assigner = AssigningOperation(operand);
    return IsExactHalfConstant(operand) ||
           (assigner != nullptr && assigner->Instruction == Instruction::UnpackHalf2x16);
}

// Each unpack is judged by the half it selects, so one may become a copy while another keeps
// reading the pack. A true result therefore does not mean the pack is unused; the caller has to
// check.
bool PropagatePack(IR::Operation* pack, DirtyBlocks* dirty) {
    IR::Operand* dest = pack->Dest();
    if (dest == nullptr || pack->SourcesCount() < 2) {
        return false;
    }
    IR::Operand* low = pack->GetSource(0);
    IR::Operand* high = pack->GetSource(1);
    bool changed = false;
    const std::vector<IR::INode*> users = dest->Uses.ToVector();
    for (IR::INode* user : users) {
        IR::Operation* unpack = IR::As<IR::Operation>(user);
        // The result must be what is being unpacked, in source 0, for the two halves to correspond
        // to the pack's sources.
        if (unpack == nullptr || unpack->Instruction != Instruction::UnpackHalf2x16 || unpack->SourcesCount() == 0 ||
            unpack->GetSource(0) != dest) {
            continue;
        }
        // Source 0 of the pack is the low half and source 1 the high half; an Index other than 1
        // selects the low one.
        IR::Operand* half = unpack->Index == 1 ? high : low;
        if (!IsExactHalf(half)) {
            continue;
        }
        Rewrite(unpack, Instruction::Copy, half, dirty);
        changed = true;
    }
    return changed;
}

// Looks for d = ShuffleXor(x, lane, clamp) read by SwizzleAdd(d, x, mask), where lane and mask
// must agree on the axis. The shuffle itself is left in place, since other nodes may still read
// its result.
bool MatchDdxOrDdy(IR::Operation* shuffle, DirtyBlocks* dirty) {
    IR::Operand* dest = shuffle->Dest();
    if (dest == nullptr || shuffle->SourcesCount() < 3) {
        return false;
    }
    IR::Operand* x = shuffle->GetSource(0);
    const IR::Operand* lane = shuffle->GetSource(1);
    const IR::Operand* clamp = shuffle->GetSource(2);
    // An XOR of 1 pairs quad lanes 0 with 1 and 2 with 3, the horizontal neighbours; an XOR of 2
    // pairs 0 with 2 and 1 with 3, the vertical ones.
    const bool ddx = IsConstant(lane, 1);
    const bool ddy = IsConstant(lane, 2);
    if ((!ddx && !ddy) || !IsConstant(clamp, QuadShuffleClamp)) {
        return false;
    }
    bool changed = false;
    const std::vector<IR::INode*> users = dest->Uses.ToVector();
    for (IR::INode* user : users) {
        IR::Operation* swizzle = IR::As<IR::Operation>(user);
        // The shuffled value must come first and the unshuffled x second, because swapping them
        // would change which one the mask's signs apply to.
        if (swizzle == nullptr || swizzle->Instruction != Instruction::SwizzleAdd || swizzle->SourcesCount() < 3 ||
            swizzle->GetSource(0) != dest || swizzle->GetSource(1) != x ||
            swizzle->GetSource(2)->Type != OperandType::Constant) {
            continue;
        }
        const int mask = swizzle->GetSource(2)->Value;
        // A mask that belongs to the other axis leaves the swizzle as it is: lane 1 with
        // SwizzleDdy matches neither branch.
        if (ddx && mask == SwizzleDdx) {
            Rewrite(swizzle, Instruction::Ddx, x, dirty);
            changed = true;
        } else if (ddy && mask == SwizzleDdy) {
            Rewrite(swizzle, Instruction::Ddy, x, dirty);
            changed = true;
        }
    }
    return changed;
}

void ReplaceUses(IR::Operand* from, IR::Operand* to, DirtyBlocks* dirty) {
    if (dirty != nullptr) {
        dirty->ReplaceUses(from, to);
    } else {
        ReplaceUses(from, to);
    }
}

// State that one run of sweeps hands to OptimizeBlock for each block. Contents and Candidates are
// repointed per block, while the rest carries over.
struct Sweep {
    IR::IrArena& Arena;
    ResourceManager& Resources;
    // Hears of every edit; none when every block is swept anyway.
    DirtyBlocks* Dirty;
    // Scratch list for RemoveNode, kept here so that its storage is reused from one removal to the
    // next.
    std::vector<IR::INode*> Queue;
    // When set, get what the visited block holds (BlockContents bits) and which transform passes
    // may rewrite one of its nodes.
    std::uint8_t* Contents;
    // Must be set whenever Contents is, because OptimizeBlock tests Contents alone before writing
    // through both.
    std::uint16_t* Candidates;
    Vesmorn::Common::ForwardPrefetch Prefetch{};
};

// Separate bits, since the findings of a block's nodes are or'ed into one byte.
enum BlockContents : std::uint8_t {
    HoldsTexture = 1,
    HoldsMemoryAccess = 2,
};

std::uint8_t ContentsOf(const IR::Operation* operation) {
    std::uint8_t bits = operation->Kind() == IR::NodeKind::TextureOperation ? HoldsTexture : 0;
    if (GlobalToStorage::MayRewrite(*operation)) {
        bits |= HoldsMemoryAccess;
    }
    return bits;
}

// Filled in by the first sweep when given: per block, the BlockContents bits and the transform
// candidates of its nodes.
struct Findings {
    // Both vectors are indexed like the block span the sweep was given.
    std::vector<std::uint8_t> Contents;
    std::vector<std::uint16_t> Candidates;
};

// Declared ahead of RunPass, which calls it; the definition sits in the second unnamed namespace,
// which is the same namespace as this one.
void RunOptimizationPasses(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks,
                           ResourceManager& resourceManager, Findings* findings, DirtyBlocks& dirty);

// One pass over a block's nodes. Returns whether anything changed.
bool OptimizeBlock(Sweep& sweep, IR::BasicBlock* block) {
    DirtyBlocks* dirty = sweep.Dirty;
    bool modified = false;
    // When the tracker wants no node, the walk is skipped, but the branch check at the end still
    // runs.
    IR::INode* first = dirty == nullptr || dirty->WantsAny() ? block->Operations.First() : nullptr;
    for (IR::INode* node = first; node != nullptr;) {
        // Read before the node is worked on, because the node may be unlinked below. It stays
        // valid since RemoveNode unlinks just the node it is given; others that die with it stay
        // in the list.
        IR::INode* following = node->ListNext();
        sweep.Prefetch.At(node);
        if (node->DestsCount() != 0) {
            // Destinations made by SSA renaming lie in list order too, elsewhere in the arena.
            sweep.Prefetch.At(node->GetDest(0));
        }
        if (dirty != nullptr) {
            dirty->At(node);
            // Nodes no edit touched since their last look would be left as they are.
            if (!dirty->Wants(node)) {
                node = following;
                continue;
            }
        }
        // Decided before folding, so no work is spent on a node that is about to be removed.
        const bool dead = IsDead(node);
        IR::Operation* operation = IR::As<IR::Operation>(node);
        // Recorded before the passes below can turn the operation into something else, so the
        // findings describe what the block held when the sweep reached it.
        if (sweep.Contents != nullptr && operation != nullptr) {
            *sweep.Contents |= ContentsOf(operation);
            *sweep.Candidates |= Transforms::TransformPasses::CandidatesOf(*operation);
        }
        if (dirty != nullptr && operation != nullptr) {
            dirty->Note(operation);
        }
        if (operation != nullptr && !dead) {
            ConstantFolding::RunPass(sweep.Arena, sweep.Resources, operation, dirty);
            Simplification::RunPass(sweep.Arena, operation, dirty);
            // Read after folding and simplification, since either may just have turned the
            // operation into a Copy, which is then propagated in this same visit.
            const Instruction inst = operation->Instruction;
            const bool propagates =
                inst == Instruction::Copy || inst == Instruction::PackHalf2x16 || inst == Instruction::ShuffleXor;
            // A Copy into another kind of operand is itself the write to that operand, so it has
            // to stay.
            if (propagates && DestIsLocalVar(operation)) {
                if (inst == Instruction::Copy) {
                    // The readers move to the source before the copy goes. In the other order the
                    // source could be left with no uses for a moment, and its assigner would be
                    // treated as dead.
                    ReplaceUses(operation->Dest(), operation->GetSource(0), dirty);
                    RemoveNode(block, operation, dirty, sweep.Queue);
                    modified = true;
                } else if ((inst == Instruction::PackHalf2x16 && PropagatePack(operation, dirty)) ||
                           (inst == Instruction::ShuffleXor && MatchDdxOrDdy(operation, dirty))) {
                    // Readers that did not match still need the result, so the node goes only once
                    // the last of them is gone.
                    if (DestHasNoUses(operation)) {
                        RemoveNode(block, operation, dirty, sweep.Queue);
                    }
                    modified = true;
                }
            }
        } else {
            // Reached by dead nodes of any kind and by nodes that are not operations, such as
            // phis.
            bool remove = dead;
            IR::PhiNode* phi = IR::As<IR::PhiNode>(node);
            // The count is tested first because the replacement reads source 0.
            if (phi != nullptr && !dead && phi->SourcesCount() != 0 && Utils::AreAllSourcesTheSameOperand(phi)) {
                ReplaceUses(phi->Dest(), phi->GetSource(0), dirty);
                remove = true;
            }
            if (remove) {
                RemoveNode(block, node, dirty, sweep.Queue);
                modified = true;
            }
        }
        node = following;
    }
    if (dirty != nullptr) {
        dirty->At(nullptr);
    }
    // A true result means the block's last operation is no longer needed. The tracker hears of the
    // changed branch before that operation is unlinked.
    if (BranchElimination::RunPass(block)) {
        if (dirty != nullptr) {
            dirty->BranchChanged(block);
        }
        RemoveNode(block, block->GetLastOp(), dirty, sweep.Queue);
        modified = true;
    }
    return modified;
}

}  // namespace

void RunPass(TransformContext& context) { RunPass(context, DoubleToFloat::HelperFunctionIdsOf(context.Hfm)); }

void RunPass(TransformContext& context, const DoubleToFloat::HelperFunctionIds& helperFunctionIds) {
    IR::IrArena& arena = context.Arena;
    for (IR::BasicBlock* block : context.Blocks) {
        XmadOptimizer::RunPass(arena, block);
    }
    // Neither the fixpoint nor global-to-storage adds memory accesses or texture operations, so
    // what the first sweep found in each block still bounds what the later passes look for.
    Findings findings;
    DirtyBlocks dirty(context.Blocks);
    RunOptimizationPasses(arena, context.Blocks, context.ResourceManager, &findings, dirty);
    const std::vector<std::uint8_t>& contents = findings.Contents;
    // Keeps just the memory bit: contents of 3 give 2, and contents of 1 give 0.
    std::vector<std::uint8_t> memoryBlocks(contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
        memoryBlocks[i] = contents[i] & HoldsMemoryAccess;
    }
    // The later sweeps only turn nodes into copies or derivatives and remove nodes, which the
    // transform passes never rewrite, so the candidates the first sweep found stay a superset
    // once the blocks the passes in between rewrite have theirs added.
    std::vector<std::uint16_t>& candidates = findings.Candidates;
    // From here the tracker adds to the first sweep's candidates, until it is handed null before
    // the second fixpoint.
    dirty.CollectTransformCandidates(&candidates);
    // The blocks these passes rewrite are marked, so the second fixpoint starts from them.
    GlobalToStorage::RunPass(arena, context.Hfm, context.Blocks, context.ResourceManager, context.GpuAccessor,
                             context.TargetLanguage, memoryBlocks, &dirty);
    const bool hostSupportsFp64 = context.GpuAccessor.QueryHostSupportsShaderFloat64();
    // The fragment-coordinate rewrite and FP64 lowering can apply to blocks without textures, so
    // either of them rules out the texture filter below.
    const bool everyBlock = context.Stage == ShaderStage::Fragment || !hostSupportsFp64;
    for (std::size_t i = 0; i < context.Blocks.size(); ++i) {
        // The bindless passes only rewrite texture operations.
        if (!everyBlock && (contents[i] & HoldsTexture) == 0) {
            continue;
        }
        IR::BasicBlock* block = context.Blocks[i];
        // This call and AfterBlockRewrite must bracket the passes, which edit the block without
        // reporting to the tracker; skipping a block has to happen before the pair is opened.
        dirty.BeforeBlockRewrite(block);
        if (context.TargetApi != TargetApi::OpenGL) {
            BindlessToArray::RunPass(arena, block, context.ResourceManager, context.GpuAccessor);
        } else {
            BindlessToArray::RunPassOgl(arena, block, context.ResourceManager);
        }
        BindlessElimination::RunPass(arena, block, context.ResourceManager, context.GpuAccessor);
        if (context.Stage == ShaderStage::Fragment) {
            // Leaves a Copy behind, which the second fixpoint propagates and removes.
            EliminateMultiplyByFragmentCoordW(block);
        }
        if (!hostSupportsFp64) {
            DoubleToFloat::RunPass(arena, helperFunctionIds, block);
        }
        dirty.AfterBlockRewrite(block);
    }
    dirty.CollectTransformCandidates(nullptr);
    if (everyBlock) {
        // The fragment-coordinate rewrite and FP64 lowering are not followed block by block.
        DirtyBlocks fresh(context.Blocks);
        RunOptimizationPasses(arena, context.Blocks, context.ResourceManager, nullptr, fresh);
    } else {
        // Continues with the tracker used so far, so sweeping starts from the blocks marked by the
        // passes above.
        RunOptimizationPasses(arena, context.Blocks, context.ResourceManager, nullptr, dirty);
    }
    context.TransformCandidates = std::move(candidates);
}

void RunOptimizationPasses(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks,
                           ResourceManager& resourceManager) {
    DirtyBlocks dirty(blocks);
    RunOptimizationPasses(arena, blocks, resourceManager, nullptr, dirty);
}

namespace {

void RunOptimizationPasses(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks,
                           ResourceManager& resourceManager, Findings* findings, DirtyBlocks& dirty) {
    // Sweeps visit only the blocks an earlier edit may have changed (or dirty starts with);
    // the others would be left as they are.
    Sweep sweep{arena, resourceManager, &dirty, {}, nullptr, nullptr};
    if (findings != nullptr) {
        // Zero means nothing found, and the sweep then or's bits in, so both vectors must be
        // cleared and sized before the first visit.
        findings->Contents.assign(blocks.size(), 0);
        findings->Candidates.assign(blocks.size(), 0);
    }
    bool first = true;
    bool modified;
    // Blocks are taken in index order, so an edit that marks a later block is picked up in this
    // sweep, while one that marks an earlier block waits for the next.
    do {
        modified = false;
        // Later sweeps jump from marked block to marked block.
        Vesmorn::Common::JumpingBlockPrefetch ahead;
        // Only peeks at the marks, without taking them, and returns blocks.size() when no marked
        // block is left.
        auto nextMarked = [&](std::size_t from) {
            while (from < blocks.size() && !dirty.IsMarked(from)) {
                ++from;
            }
            return from;
        };
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (!dirty.Take(i)) {
                continue;
            }
            ahead.Before(i, blocks, nextMarked);
            dirty.Visit(i);
            // Later sweeps record nothing, since the first one's findings already bound what the
            // blocks can hold.
            const bool find = first && findings != nullptr;
            sweep.Contents = find ? &findings->Contents[i] : nullptr;
            sweep.Candidates = find ? &findings->Candidates[i] : nullptr;
            if (OptimizeBlock(sweep, blocks[i])) {
                modified = true;
            }
            dirty.Leave();
        }
        first = false;
    } while (modified);
}

}  // namespace

// With no tracker each node is looked at and edits are made directly; nothing is recorded about
// the block's contents.
bool SweepBlock(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager) {
    Sweep sweep{arena, resourceManager, nullptr, {}, nullptr, nullptr};
    return OptimizeBlock(sweep, block);
}

void RemoveNode(IR::BasicBlock* block, IR::INode* node) {
    std::vector<IR::INode*> queue;
    RemoveNode(block, node, nullptr, queue);
}

bool HasSideEffects(const IR::INode* node) {
    const IR::Operation* operation = IR::As<IR::Operation>(node);
    if (operation == nullptr) {
        return false;
    }
    // The base code is compared so that a type flag or'ed into the instruction, as in FP32 |
    // Multiply, does not hide a match.
    const Instruction code = IR::BaseInstruction(operation->Instruction);
    return IR::InstructionExtensions::IsAtomic(code) || code == Instruction::Call || code == Instruction::ImageAtomic;
}

bool DestIsLocalVar(const IR::INode* node) {
    const int count = node->DestsCount();
    // IsDead relies on this: DestHasNoUses is true for a node without destinations, so returning
    // true here as well would let branches and stores be removed as dead.
    if (count == 0) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const IR::Operand* dest = node->GetDest(i);
        // Null destinations are passed over, so a node whose destinations are all null counts as
        // local.
        if (dest != nullptr && dest->Type != OperandType::LocalVariable) {
            return false;
        }
    }
    return true;
}

bool DestHasNoUses(const IR::INode* node) {
    const int count = node->DestsCount();
    for (int i = 0; i < count; ++i) {
        const IR::Operand* dest = node->GetDest(i);
        if (dest != nullptr && !dest->Uses.Empty()) {
            return false;
        }
    }
    return true;
}

// The copy must have a destination and a source; it stays in its block for the caller to remove.
void PropagateCopy(IR::Operation* copy) { ReplaceUses(copy->Dest(), copy->GetSource(0)); }

// The phi also stays in its block after a true result, with its readers moved away.
bool PropagatePhi(IR::PhiNode* phi) {
    if (phi->SourcesCount() == 0 || !Utils::AreAllSourcesTheSameOperand(phi)) {
        return false;
    }
    ReplaceUses(phi->Dest(), phi->GetSource(0));
    return true;
}

bool PropagatePack(IR::Operation* pack) { return PropagatePack(pack, nullptr); }

bool MatchDdxOrDdy(IR::Operation* shuffle) { return MatchDdxOrDdy(shuffle, nullptr); }

void EliminateMultiplyByFragmentCoordW(IR::BasicBlock* block) {
    // Matches are rewritten in place and no node is unlinked, so the list can be walked directly.
    for (IR::INode* node : block->Operations) {
        if (IR::Operation* operation = IR::As<IR::Operation>(node)) {
            EliminateMultiplyByFragmentCoordW(operation);
        }
    }
}

void EliminateMultiplyByFragmentCoordW(IR::Operation* operation) {
    constexpr Instruction multiply = Instruction::FP32 | Instruction::Multiply;
    constexpr Instruction divide = Instruction::FP32 | Instruction::Divide;
    if (operation->Instruction != multiply || operation->SourcesCount() != 2) {
        return;
    }
    // The product has to be source 0 and the reciprocal source 1; the mirrored order is left
    // alone.
    const IR::Operation* product = AssigningOperation(operation->GetSource(0));
    const IR::Operation* reciprocal = AssigningOperation(operation->GetSource(1));
    if (product == nullptr || product->Instruction != multiply || product->SourcesCount() != 2 ||
        reciprocal == nullptr || reciprocal->Instruction != divide || reciprocal->SourcesCount() != 2) {
        return;
    }
    IR::Operand* a = product->GetSource(0);
    const IR::Operand* b = product->GetSource(1);
    // Both factors must be input loads, and the second must be component 3 of the fragment
    // coordinate.
    if (!Utils::IsInputLoad(a->Assigner) || !Utils::IsInputLoad(b->Assigner, IR::IoVariable::FragmentCoord, 3)) {
        return;
    }
    const IR::Operand* one = reciprocal->GetSource(0);
    if (one->Type != OperandType::Constant || one->AsFloat() != std::bit_cast<float>(FloatOne) ||
        !Utils::IsInputLoad(reciprocal->GetSource(1)->Assigner, IR::IoVariable::FragmentCoord, 3)) {
        return;
    }
    // With a = 6 and w = 0.5 the product is 3, the reciprocal 2 and the result 6, which is a
    // again. The two feeding operations are not touched here; if this was their last reader, a
    // later sweep finds them dead.
    operation->TurnInto(Instruction::Copy, a);
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::Optimizer
