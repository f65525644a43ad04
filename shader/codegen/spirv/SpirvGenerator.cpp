/*
 * Generate drives the translation of a structured program into one SPIR-V module: capabilities and
 * memory model first, then global declarations, then a function instruction for each program
 * function, then the bodies in index order, and last the mesh wrapper and the bytes. A body is
 * produced by walking its syntax tree. Entering and leaving a nested block emits the labels,
 * merges and branches, while the statements between them become stores and instructions. The steps
 * share the CodeGenContext, so their order matters: a later step looks up the functions, labels,
 * arguments and locals that an earlier one registered there.
 */
#include "shader/codegen/spirv/SpirvGenerator.h"

#include <fmt/format.h>

#include "shader/codegen/spirv/Declarations.h"
#include "shader/codegen/spirv/Instructions.h"
#include "shader/codegen/spirv/MeshStageWrapper.h"
#include "shader/common/Prefetch.h"
#include "shader/translator/TranslatorException.h"
#include "spirv_builder/SharedPools.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::SpirvGenerator {

using IR::IoVariable;
using IR::StorageKind;
using SG::Capability;
using SG::ExecutionMode;
using SG::Lit;
using StructuredIr::AstBlockType;
using StructuredIr::AstBlockVisitor;

namespace {

// Reads IoDefinitions as it stands at the time of the call. SetUpModule asks before Generate adds
// SubgroupLaneId, so a capability that depended on that input could not be chosen through here.
bool Uses(const CodeGenContext& context, StorageKind kind, IoVariable io) {
    return context.IoDefinitions.Contains(IoDefinition(kind, io));
}

// Derives the capabilities from the stage, the host's features and the inputs and outputs in use.
// It runs before anything is declared. The memory model it sets is provisional, because Generate
// sets it again when cooperative matrices turn up.
void SetUpModule(CodeGenContext& context) {
    const auto& properties = context.Properties;
    const auto& definitions = context.Definitions;
    const ShaderStage stage = definitions.Stage;
    const bool hasMesh = properties.MeshStage != nullptr;
    const bool meshAsCompute = hasMesh && properties.MeshStage->AsCompute;

    context.AddCapability(Capability::Shader);
    // Only the native form needs the mesh extension. The compute emulation is an ordinary compute
    // shader and instead takes the physical addressing below.
    if (hasMesh && !meshAsCompute) {
        context.AddCapability(Capability::MeshShadingEXT);
        context.AddExtension("SPV_EXT_mesh_shader");
    }
    // Raw global memory and the mesh emulation both work with 64-bit buffer addresses, which need
    // the addressing model, the capability and the extension together. Generate repeats this
    // condition when it changes the memory model, so the two must stay equal.
    const bool physical = properties.UsesRawGlobalMemory || meshAsCompute;
    if (physical) {
        context.AddCapability(Capability::PhysicalStorageBufferAddresses);
        context.AddCapability(Capability::Int64);
        context.AddExtension("SPV_KHR_physical_storage_buffer");
    }
    context.SetMemoryModel(physical ? SG::AddressingModel::PhysicalStorageBuffer64 : SG::AddressingModel::Logical,
                           SG::MemoryModel::GLSL450);
    // Declared for each module whether or not the program uses them, so a device has to support
    // the whole list to accept even a trivial shader.
    for (Capability capability : {Capability::GroupNonUniformBallot, Capability::GroupNonUniformShuffle,
                                  Capability::GroupNonUniformVote, Capability::ImageBuffer,
                                  Capability::ImageGatherExtended, Capability::ImageQuery, Capability::SampledBuffer}) {
        context.AddCapability(capability);
    }
    if (context.HostCapabilities.ShaderFloat64) {
        context.AddCapability(Capability::Float64);
    }
    // AddEntryPoint makes the same test before adding the Xfb execution mode, which is valid only
    // with this capability. Change both together.
    if (definitions.HasTransformFeedbackOutputs(true)) {
        context.AddCapability(Capability::TransformFeedback);
    }
    switch (stage) {
    case ShaderStage::Fragment:
        // SPIR-V ties the Layer and PrimitiveId built-ins to the Geometry capability, so a
        // fragment shader that reads either one declares it although it is no geometry shader.
        if (Uses(context, StorageKind::Input, IoVariable::Layer) ||
            Uses(context, StorageKind::Input, IoVariable::PrimitiveId)) {
            context.AddCapability(Capability::Geometry);
        }
        // Host support alone decides here. The matching PixelInterlockOrderedEXT mode is added in
        // AddEntryPoint only when the program also uses the FSI helper, so the capability may be
        // present without the mode.
        if (context.HostCapabilities.FragmentInterlock) {
            context.AddCapability(Capability::FragmentShaderPixelInterlockEXT);
            context.AddExtension("SPV_EXT_fragment_shader_interlock");
        }
        break;
    case ShaderStage::Geometry:
        context.AddCapability(Capability::Geometry);
        // Both the program and the host must agree on passthrough. If the host lacks it, the
        // module stays a plain geometry shader without the NV extension.
        if (definitions.GeometryPassthrough() && context.HostCapabilities.GeometryPassthrough) {
            context.AddExtension("SPV_NV_geometry_shader_passthrough");
            context.AddCapability(Capability::GeometryShaderPassthroughNV);
        }
        break;
    case ShaderStage::TessellationControl:
    case ShaderStage::TessellationEvaluation: context.AddCapability(Capability::Tessellation); break;
    case ShaderStage::Vertex: context.AddCapability(Capability::DrawParameters); break;
    default: break;
    }
    // Geometry is left out because its own capability already covers writing Layer. The stages
    // before it need the extension to write Layer or ViewportIndex.
    const bool preRaster = stage == ShaderStage::Vertex || stage == ShaderStage::TessellationControl ||
                           stage == ShaderStage::TessellationEvaluation;
    if (preRaster && (Uses(context, StorageKind::Output, IoVariable::Layer) ||
                      Uses(context, StorageKind::Output, IoVariable::ViewportIndex))) {
        context.AddExtension("SPV_EXT_shader_viewport_index_layer");
        context.AddCapability(Capability::ShaderViewportIndexLayerEXT);
    }
    if (Uses(context, StorageKind::Output, IoVariable::ViewportMask)) {
        context.AddExtension("SPV_NV_viewport_array2");
        context.AddCapability(Capability::ShaderViewportMaskNV);
    }
    // The viewport index built-in of a geometry output or a fragment input needs MultiViewport.
    if ((stage == ShaderStage::Geometry && Uses(context, StorageKind::Output, IoVariable::ViewportIndex)) ||
        (stage == ShaderStage::Fragment && Uses(context, StorageKind::Input, IoVariable::ViewportIndex))) {
        context.AddCapabilityOnce(Capability::MultiViewport);
    }
}

// Creates the function instructions for the whole program before any body exists, so a body can
// call a function with a higher index. The entries of context.Functions keep the order of
// program.Functions, and GenerateFunction and the mesh wrapper rely on that to find function 0.
void DeclareFunctions(CodeGenContext& context, const StructuredProgramInfo& program) {
    for (size_t i = 0; i < program.Functions.size(); i++) {
        StructuredFunction* function = program.Functions[i].get();
        SpvInstruction* returnType = context.GetType(function->ReturnType);
        std::vector<SpvInstruction*> parameterTypes;
        // In and out arguments share one run of indices: two in and one out give j = 0, 1 and 2.
        const int argumentCount = static_cast<int>(function->InArguments.size() + function->OutArguments.size());
        for (int j = 0; j < argumentCount; j++) {
            SpvInstruction* type = context.GetType(function->GetArgumentType(j));
            // Each parameter is a pointer in Function storage, in arguments included. A callee can
            // therefore write to an argument with a plain store, and the caller finds the result
            // in the variable it passed.
            parameterTypes.push_back(context.TypePointer(SG::StorageClass::Function, type));
        }
        SpvInstruction* functionType = context.TypeFunction(returnType, false, parameterTypes);
        // Inlining is turned off for this one helper, and only when the property asks for it. The
        // match is on the exact name, so renaming the helper would silently drop the setting.
        const bool dontInline = function->Name == "pelk_hmma16816_f16" && context.Properties.NoInlineHmmaHelper;
        SpvInstruction* spvFunction = context.Function(
            returnType, dontInline ? SG::FunctionControlMask::DontInline : SG::FunctionControlMask::MaskNone,
            functionType);
        // Only helpers with this prefix get a debug name; other functions appear in the module by
        // id alone.
        if (function->Name.starts_with("pelk_")) {
            context.Name(spvFunction, function->Name);
        }
        context.Functions.emplace_back(function, spvFunction);
    }
}

// An unknown topology throws instead of falling back to a default, since a wrong input mode would
// change how many vertices the shader sees per primitive.
ExecutionMode GeometryInputMode(InputTopology topology) {
    switch (topology) {
    case InputTopology::Points: return ExecutionMode::InputPoints;
    case InputTopology::Lines: return ExecutionMode::InputLines;
    case InputTopology::LinesAdjacency: return ExecutionMode::InputLinesAdjacency;
    case InputTopology::Triangles: return ExecutionMode::Triangles;
    case InputTopology::TrianglesAdjacency: return ExecutionMode::InputTrianglesAdjacency;
    default: ThrowInvalidOperation(fmt::format("Invalid input topology \"{}\".", topology));
    }
}

ExecutionMode GeometryOutputMode(OutputTopology topology) {
    switch (topology) {
    case OutputTopology::PointList: return ExecutionMode::OutputPoints;
    case OutputTopology::LineStrip: return ExecutionMode::OutputLineStrip;
    case OutputTopology::TriangleStrip: return ExecutionMode::OutputTriangleStrip;
    default: ThrowInvalidOperation(fmt::format("Invalid output topology \"{}\".", topology));
    }
}

// Adds the entry point and then the execution modes that refer to the same function.
// GenerateFunction calls it right after the body of function 0, before the remaining functions are
// generated. The interface list is taken at that moment, so the global variables have to be
// declared by then.
void AddEntryPoint(CodeGenContext& context, const StructuredProgramInfo& program, SpvInstruction* function) {
    const auto& definitions = context.Definitions;
    const auto& state = definitions.GraphicsState;
    const ShaderStage stage = definitions.Stage;
    const SG::ExecutionModel model = ConvertStage(stage);
    std::vector<SpvInstruction*> interfaces = context.GetMainInterface();
    context.AddEntryPoint(model, function, "main", interfaces);
    switch (stage) {
    case ShaderStage::Compute:
        context.AddExecutionMode(function, ExecutionMode::LocalSize,
                                 {Lit(definitions.ComputeLocalSizeX()), Lit(definitions.ComputeLocalSizeY()),
                                  Lit(definitions.ComputeLocalSizeZ())});
        break;
    case ShaderStage::Fragment:
        context.AddExecutionMode(function, state.OriginUpperLeft ? ExecutionMode::OriginUpperLeft
                                                                 : ExecutionMode::OriginLowerLeft);
        // SPIR-V requires DepthReplacing in a fragment shader that writes its depth; without the
        // mode the written value may not take effect.
        if (Uses(context, StorageKind::Output, IoVariable::FragmentOutputDepth)) {
            context.AddExecutionMode(function, ExecutionMode::DepthReplacing);
        }
        if (definitions.EarlyZForce()) {
            context.AddExecutionMode(function, ExecutionMode::EarlyFragmentTests);
        }
        if ((program.HelperFunctionsMask & StructuredIr::HelperFunctionsMask::FSI) != 0 &&
            context.HostCapabilities.FragmentInterlock) {
            context.AddExecutionMode(function, ExecutionMode::PixelInterlockOrderedEXT);
        }
        break;
    case ShaderStage::Geometry: {
        const ExecutionMode input = GeometryInputMode(definitions.InputTopology());
        context.AddExecutionMode(function, input);
        // The same field means two things: for geometry it is the number of invocations per input
        // primitive, for tessellation control, below, the number of output vertices per patch.
        context.AddExecutionMode(function, ExecutionMode::Invocations, {Lit(definitions.ThreadsPerInputPrimitive)});
        const ExecutionMode output = GeometryOutputMode(definitions.OutputTopology);
        context.AddExecutionMode(function, output);
        context.AddExecutionMode(function, ExecutionMode::OutputVertices, {Lit(definitions.MaxOutputVertices)});
        break;
    }
    case ShaderStage::TessellationControl:
        // The header's output vertex count sizes the per-vertex output arrays: none is no patch.
        if (definitions.ThreadsPerInputPrimitive < 1) {
            ThrowNotSupported("Tessellation control shader without output vertices.");
        }
        context.AddExecutionMode(function, ExecutionMode::OutputVertices, {Lit(definitions.ThreadsPerInputPrimitive)});
        break;
    case ShaderStage::TessellationEvaluation: {
        // A patch type outside these three adds no mode and raises no error, unlike the geometry
        // topologies. The spacing switch behaves the same way.
        switch (state.TessPatchType) {
        case TessPatchType::Isolines: context.AddExecutionMode(function, ExecutionMode::Isolines); break;
        case TessPatchType::Triangles: context.AddExecutionMode(function, ExecutionMode::Triangles); break;
        case TessPatchType::Quads: context.AddExecutionMode(function, ExecutionMode::Quads); break;
        default: break;
        }
        switch (state.TessSpacing) {
        case TessSpacing::EqualSpacing: context.AddExecutionMode(function, ExecutionMode::SpacingEqual); break;
        case TessSpacing::FractionalEvenSpacing:
            context.AddExecutionMode(function, ExecutionMode::SpacingFractionalEven);
            break;
        case TessSpacing::FractionalOddSpacing:
            context.AddExecutionMode(function, ExecutionMode::SpacingFractionalOdd);
            break;
        default: break;
        }
        // Vulkan's tessellation domain has its origin at the opposite vertical edge, which mirrors
        // the winding. With TessClockwise true, a Vulkan target therefore gets VertexOrderCcw and
        // another target VertexOrderCw.
        bool clockwise = state.TessClockwise;
        if (context.TargetApi == Translation::TargetApi::Vulkan) {
            clockwise = !clockwise;
        }
        context.AddExecutionMode(function, clockwise ? ExecutionMode::VertexOrderCw : ExecutionMode::VertexOrderCcw);
        break;
    }
    default: break;
    }
    if (definitions.HasTransformFeedbackOutputs(true)) {
        context.AddExecutionMode(function, ExecutionMode::Xfb);
    }
}

// Looks at the last node alone. A block whose last node is a nested block or an assignment gives
// false, even if that nested block ends in a jump. Inst can carry flag bits next to the operation,
// so it is masked before the comparison.
bool EndsWith(const AstBlock* block, std::initializer_list<IR::Instruction> instructions) {
    const AstOperation* last = StructuredIr::AsOperation(block->Last());
    if (last == nullptr) {
        return false;
    }
    const IR::Instruction inst = last->Inst & IR::Instruction::Mask;
    for (IR::Instruction candidate : instructions) {
        if (inst == candidate) {
            return true;
        }
    }
    return false;
}

bool IsBlockOfType(AstNode* node, std::initializer_list<AstBlockType> types) {
    const AstBlock* block = StructuredIr::AsBlock(node);
    if (block == nullptr) {
        return false;
    }
    for (AstBlockType type : types) {
        if (block->Type == type) {
            return true;
        }
    }
    return false;
}

// The four operations that end a SPIR-V block. OnBlockLeft passes the same four to EndsWith; if
// the lists differed, a block could end up with two terminators or with none.
bool IsTerminator(const AstNode* node) {
    const AstOperation* operation = StructuredIr::AsOperation(node);
    if (operation == nullptr) {
        return false;
    }
    switch (operation->Inst & IR::Instruction::Mask) {
    case IR::Instruction::Discard:
    case IR::Instruction::LoopBreak:
    case IR::Instruction::LoopContinue:
    case IR::Instruction::Return: return true;
    default: return false;
    }
}

// A return, discard, break or continue with more statements after it in its block: those are
// unreachable, and nothing may follow a terminator in a SPIR-V block. The jump is put under a
// selection on a constant true condition, so the rest stays structurally reachable.
void GenerateJumpBeforeMoreCode(CodeGenContext& context, AstOperation* operation) {
    SpvInstruction* merge = context.Label();
    SpvInstruction* jump = context.Label();
    SpvInstruction* boolType = context.TypeBool();
    SpvInstruction* always = context.ConstantTrue(boolType);
    context.SelectionMerge(merge, SG::SelectionControlMask::MaskNone);
    context.BranchConditional(always, jump, merge);
    context.AddLabel(jump);
    // The operation emits the terminator that closes the jump block, so no branch to the merge
    // label may follow it. Later statements of the tree block continue under the merge label.
    Instructions::Generate(context, operation);
    context.AddLabel(merge);
}

// Ends the current SPIR-V block with the structured header of an If or a loop, then opens the
// first block of the body. Other block types need no header here, since an Else is already the
// target of the If before it.
void OnBlockEntered(CodeGenContext& context, AstBlock* block) {
    AstBlock* parent = block->Parent;
    if (block->Type == AstBlockType::If) {
        AstNode* next = StructuredIr::AstHelper::Next(block);
        // The false edge goes to the Else block when it directly follows, otherwise straight to
        // where the parent continues after the If.
        AstBlock* elseTarget = IsBlockOfType(next, {AstBlockType::Else}) ? StructuredIr::AsBlock(next) : parent;
        // Reading the condition may emit instructions, so it comes before the merge: SPIR-V allows
        // nothing between a merge instruction and the branch that ends the block.
        SpvInstruction* condition = context.Get(AggregateType::Bool, block->Condition());
        SpvInstruction* merge = context.NextLabel(parent);
        context.SelectionMerge(merge, SG::SelectionControlMask::MaskNone);
        SpvInstruction* trueLabel = context.NextLabel(block);
        SpvInstruction* falseLabel = context.NextLabel(elseTarget);
        context.BranchConditional(condition, trueLabel, falseLabel);
    } else if (block->Type == AstBlockType::DoWhile) {
        // Only a label so far. OnBlockLeft places it after the body, where the loop condition is
        // tested.
        SpvInstruction* continueTarget = context.Label();
        // The back edge must jump to the block that holds the loop merge, so the loop gets a
        // header block of its own. That header holds only the merge and a branch to the body.
        SpvInstruction* header = context.NewBlock();
        context.LoopTargets[block] = {header, continueTarget};
        SpvInstruction* merge = context.NextLabel(parent);
        context.LoopMerge(merge, continueTarget, SG::LoopControlMask::MaskNone);
        BlockState& state = context.GetBlockStateLazy(block);
        SpvInstruction* body = state.GetLabel(context, 0);
        context.Branch(body);
    }
    context.EnterBlock(block);
}

// Closes the block being left and, where needed, reopens the parent. The main block has no parent
// and returns early, as GenerateFunction ends the function itself.
void OnBlockLeft(CodeGenContext& context, AstBlock* block) {
    AstBlock* parent = block->Parent;
    if (parent == nullptr) {
        return;
    }
    // A block that already ended in a jump must not get a second terminator; any other falls
    // through to the place where the parent continues.
    if (block->Type != AstBlockType::DoWhile) {
        if (!EndsWith(block, {IR::Instruction::Discard, IR::Instruction::LoopBreak, IR::Instruction::LoopContinue,
                              IR::Instruction::Return})) {
            SpvInstruction* next = context.NextLabel(parent);
            context.Branch(next);
        }
    } else {
        auto [header, continueTarget] = context.LoopTargets.at(block);
        if (!IsTerminator(block->Last())) {
            context.Branch(continueTarget);
        }
        // The condition is read after the continue label, so its instructions belong to the
        // continue block and run on a normal pass as well as after a continue. True goes back to
        // the header, false leaves the loop.
        context.AddLabel(continueTarget);
        SpvInstruction* condition = context.Get(AggregateType::Bool, block->Condition());
        SpvInstruction* exit = context.NextLabel(parent);
        context.BranchConditional(condition, header, exit);
    }
    // With an Else following, the parent is not reopened yet. For If A, Else B, then C: leaving A
    // only branches to C's label, B is entered as the false target, and leaving B branches to C's
    // label and opens it. Reopening after A would place the merge label too early.
    if (!IsBlockOfType(StructuredIr::AstHelper::Next(block), {AstBlockType::Else, AstBlockType::ElseIf})) {
        context.EnterBlock(parent);
    }
}

// Writes to arguments and local variables only; any other destination throws. The source is
// requested in the destination's type, so the stored value matches the variable it goes to.
void GenerateAssignment(CodeGenContext& context, StructuredIr::AstAssignment* assignment) {
    const AstOperand* destination = StructuredIr::AsOperand(assignment->Destination);
    if (destination == nullptr) {
        ThrowInvalidOperation("Assignment to a node that is no operand.");
    }
    SpvInstruction* value = context.Get(destination->VarType, assignment->Source());
    if (destination->Type == IR::OperandType::Argument) {
        const int32_t index = destination->Value;
        if (index < 0 || static_cast<size_t>(index) >= context.Arguments.size()) {
            ThrowInvalidOperation(fmt::format("Argument {} without a parameter.", index));
        }
        context.Store(context.Arguments[static_cast<size_t>(index)], value);
    } else if (destination->Type == IR::OperandType::LocalVariable) {
        // DeclareLocals must have run for the current function, otherwise the lookup finds no
        // variable and the assignment is refused.
        SpvInstruction* variable = context.FindLocal(destination);
        if (variable == nullptr) {
            ThrowInvalidOperation("Local variable without a declaration.");
        }
        context.Store(variable, value);
    } else {
        ThrowNotImplemented(EnumToString(destination->Type));
    }
}

}  // namespace

SG::ExecutionModel ConvertStage(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Compute: return SG::ExecutionModel::GLCompute;
    case ShaderStage::Vertex: return SG::ExecutionModel::Vertex;
    case ShaderStage::TessellationControl: return SG::ExecutionModel::TessellationControl;
    case ShaderStage::TessellationEvaluation: return SG::ExecutionModel::TessellationEvaluation;
    case ShaderStage::Geometry: return SG::ExecutionModel::Geometry;
    case ShaderStage::Fragment: return SG::ExecutionModel::Fragment;
    default: ThrowArgument(fmt::format("Invalid shader stage \"{}\".", stage));
    }
}

namespace {

// The locals table is read for the destination of every assignment: the node after next has its
// destination asked for, the next one its table entry.
void PrefetchAhead(const CodeGenContext& context, const AstNode* node) {
    const AstNode* next = StructuredIr::AstHelper::Next(node);
    if (next == nullptr) {
        return;
    }
    // Prefetches are only hints and leave the generated code unchanged. The destination pointer
    // two nodes ahead is passed on without being followed, so that its operand is likely in cache
    // when that node becomes the next one.
    if (const AstNode* afterNext = StructuredIr::AstHelper::Next(next);
        afterNext != nullptr && StructuredIr::IsAssignment(afterNext)) {
        __builtin_prefetch(static_cast<const StructuredIr::AstAssignment*>(afterNext)->Destination);
    }
    if (StructuredIr::IsAssignment(next)) {
        const auto* assignment = static_cast<const StructuredIr::AstAssignment*>(next);
        if (const AstOperand* destination = StructuredIr::AsOperand(assignment->Destination)) {
            context.PrefetchLocal(destination);
        }
    }
}

}  // namespace

void GenerateBlock(CodeGenContext& context, AstBlock* mainBlock) {
    // The map is keyed by the loop blocks of one function, so entries from the function before are
    // dropped.
    context.LoopTargets.clear();
    AstBlockVisitor visitor(mainBlock);
    // The callbacks fire while the loop below draws nodes from Visit, which places headers and
    // labels between the statements in tree order.
    visitor.OnBlockEntered([&context](AstBlockVisitor&, const AstBlockVisitor::BlockVisitationEventArgs& args) {
        OnBlockEntered(context, args.Block);
    });
    visitor.OnBlockLeft([&context](AstBlockVisitor&, const AstBlockVisitor::BlockVisitationEventArgs& args) {
        OnBlockLeft(context, args.Block);
    });
    const Common::ForwardPrefetch prefetch;
    for (AstNode* node : visitor.Visit()) {
        prefetch.At(node);
        PrefetchAhead(context, node);
        if (StructuredIr::IsAssignment(node)) {
            GenerateAssignment(context, static_cast<StructuredIr::AstAssignment*>(node));
        } else if (IsTerminator(node) && StructuredIr::AstHelper::Next(node) != nullptr) {
            // Handles a jump with statements after it. A jump that is last in its block takes the
            // plain path below, and OnBlockLeft then sees it and adds no branch.
            GenerateJumpBeforeMoreCode(context, static_cast<AstOperation*>(node));
        } else if (StructuredIr::IsOperation(node)) {
            Instructions::Generate(context, static_cast<AstOperation*>(node));
        }
    }
}

// The order of calls follows SPIR-V's function layout: the parameters come directly after the
// function instruction, then the first label, then the local variables at the start of that first
// block, then the code. The index must be one DeclareFunctions has registered, or the lookup
// throws.
void GenerateFunction(CodeGenContext& context, const StructuredProgramInfo& program, int index) {
    auto [function, spvFunction] = context.Functions.at(static_cast<size_t>(index));
    context.CurrentFunction = function;
    context.AddFunction(spvFunction);
    context.StartFunction(index == 0);
    Declarations::DeclareParameters(context, *function);
    context.EnterBlock(function->MainBlock);
    Declarations::DeclareLocals(context, *function);
    GenerateBlock(context, function->MainBlock);
    // A body that runs off its end needs an explicit return. It carries no value, so a function
    // with a result has to end in its own Return operation.
    if (!EndsWith(function->MainBlock, {IR::Instruction::Return, IR::Instruction::Discard})) {
        context.Return();
    }
    context.FunctionEnd();
    // Trees that go after generation need not get their locals' values back.
    context.ForgetLocals(!program.DisposableTrees);
    // With a mesh plan function 0 is an ordinary function called by the wrapper, which brings its
    // own entry point.
    if (index == 0 && context.Properties.MeshStage == nullptr) {
        AddEntryPoint(context, program, spvFunction);
    }
}

std::vector<uint8_t> Generate(const StructuredProgramInfo& program, const Translation::CodeGenParameters& parameters) {
    SG::RentedPools pools = SG::RentGeneratorPools();
    std::vector<uint8_t> bytes;
    {
        // The context works on raw pointers into the pools. The inner scope destroys it before the
        // pools are handed back below.
        CodeGenContext context(program, pools.instructions.get(), pools.literals.get(), parameters);
        SetUpModule(context);
        // The swizzle helper depends on the invocation's lane within the subgroup. The input has
        // to be in the set before DeclareAll turns the set into variables.
        if ((program.HelperFunctionsMask & StructuredIr::HelperFunctionsMask::SwizzleAdd) != 0) {
            context.IoDefinitions.Add(IoDefinition(StorageKind::Input, IoVariable::SubgroupLaneId));
        }
        Declarations::DeclareAll(context);
        DeclareFunctions(context, program);
        for (size_t i = 0; i < program.Functions.size(); i++) {
            GenerateFunction(context, program, static_cast<int>(i));
        }
        // Comes after all bodies because it wraps the finished function 0, and before Functions is
        // cleared further down.
        if (context.Properties.MeshStage != nullptr && !context.Functions.empty()) {
            MeshStageWrapper::Generate(context, context.Functions[0].second, *context.Properties.MeshStage);
        }
        // Checked only now because generating the code may have raised the flag. The module has a
        // single memory model, so this call takes the place of the GLSL450 one and must keep the
        // same addressing, or physical pointers would no longer be valid.
        if (context.CooperativeMatrixKhrAdded) {
            context.AddExtension("SPV_KHR_vulkan_memory_model");
            context.AddCapability(Capability::VulkanMemoryModel);
            context.AddCapability(Capability::VulkanMemoryModelDeviceScope);
            const SG::AddressingModel addressing =
                context.Properties.UsesRawGlobalMemory ||
                        (context.Properties.MeshStage != nullptr && context.Properties.MeshStage->AsCompute)
                    ? SG::AddressingModel::PhysicalStorageBuffer64
                    : SG::AddressingModel::Logical;
            context.SetMemoryModel(addressing, SG::MemoryModel::Vulkan);
        }
        // The context's current function, current block and function list point into the trees, so
        // they are cleared before the trees are disposed of. After this the program cannot be
        // generated from again.
        if (program.DisposableTrees) {
            // Nothing below reads the trees: they go before the module's bytes are taken.
            context.CurrentFunction = nullptr;
            context.CurrentBlock = nullptr;
            context.Functions.clear();
            program.DisposeTrees();
        }
        bytes = context.Generate();
    }
    // An exception above skips this call, so only pools from a completed generation go back for
    // reuse.
    SG::ReturnGeneratorPools(std::move(pools));
    return bytes;
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::SpirvGenerator
