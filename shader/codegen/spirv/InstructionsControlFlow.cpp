// Jumps inside the structured body, calls, barriers, geometry primitives and interlock.

#include <fmt/format.h>

#include "shader/codegen/spirv/InstructionGenerators.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using StructuredIr::AstBlockType;
using AT = AggregateType;

namespace {

// These four are values of SPIR-V's Scope enumeration, from the widest used here to the narrowest.
constexpr uint32_t ScopeDevice = 1;
constexpr uint32_t ScopeWorkgroup = 2;
constexpr uint32_t ScopeSubgroup = 3;
constexpr uint32_t ScopeInvocation = 4;
// AcquireRelease | WorkgroupMemory.
constexpr uint32_t SemanticsWorkgroup = 264;
// AcquireRelease | UniformMemory | WorkgroupMemory | AtomicCounterMemory | ImageMemory.
constexpr uint32_t SemanticsAll = 3400;

// Climbs from the current block through its parents, so conditionals around the jump are passed
// over and the innermost loop is found first.
AstBlock* EnclosingLoop(CodeGenContext& context) {
    AstBlock* block = context.CurrentBlock;
    while (block != nullptr && block->Type != AstBlockType::DoWhile) {
        block = block->Parent;
    }
    if (block == nullptr) {
        ThrowInvalidOperation("Loop jump outside a loop.");
    }
    return block;
}

// Uses one scope both for the invocations that wait and for the memory made visible. The
// tessellation control barrier needs two different scopes and is therefore built by hand in
// GenerateBarrier.
void ControlBarrier(CodeGenContext& context, uint32_t scope, uint32_t semantics) {
    SpvInstruction* execution = context.ConstantU32(scope);
    SpvInstruction* memory = context.ConstantU32(scope);
    SpvInstruction* semanticsValue = context.ConstantU32(semantics);
    context.ControlBarrier(execution, memory, semanticsValue);
}

// Orders memory accesses without making invocations wait for each other.
void MemoryBarrier(CodeGenContext& context, uint32_t scope) {
    SpvInstruction* memory = context.ConstantU32(scope);
    SpvInstruction* semantics = context.ConstantU32(SemanticsAll);
    context.MemoryBarrier(memory, semantics);
}

// True for the stages whose invocations form workgroups (Vulkan admits workgroup scope there only).
bool HasWorkgroups(const CodeGenContext& context) {
    const ShaderStage stage = context.Definitions.Stage;
    return stage == ShaderStage::Compute || stage == ShaderStage::TessellationControl;
}

// Fails (NotSupported) when the shader's stage is not stage: what names the operation.
void RequireStage(const CodeGenContext& context, ShaderStage stage, const char* what) {
    if (context.Definitions.Stage != stage) {
        ThrowNotSupported(fmt::format("{} in a {} shader.", what, context.Definitions.Stage));
    }
}

}  // namespace

// Source 0 is an operand whose Value is an index into context.Functions; the remaining sources are
// the arguments.
OperationResult GenerateCall(CodeGenContext& context, AstOperation* operation) {
    const AstOperand* target = StructuredIr::AsOperand(Source(operation, 0));
    // The negative test must precede the cast to size_t, and the range test must precede the
    // lookup, which is unchecked.
    if (target == nullptr || target->Value < 0 || static_cast<size_t>(target->Value) >= context.Functions.size()) {
        ThrowInvalidOperation("Call of an unknown function.");
    }
    auto [callee, function] = context.Functions[static_cast<size_t>(target->Value)];
    std::vector<SpvInstruction*> arguments;
    for (size_t i = 1; i < operation->Sources.size(); i++) {
        const AstOperand* argument = StructuredIr::AsOperand(operation->Sources[i]);
        // Arguments are passed as the local variables themselves and not as loaded values, so the
        // callee receives pointers. Constants and other operands without a local variable are
        // refused.
        SpvInstruction* variable = argument != nullptr ? context.FindLocal(argument) : nullptr;
        if (variable == nullptr) {
            ThrowInvalidOperation("Call argument without a local variable.");
        }
        arguments.push_back(variable);
    }
    SpvInstruction* returnType = context.GetType(callee->ReturnType);
    SpvInstruction* result = context.FunctionCall(returnType, function, arguments);
    return {callee->ReturnType, result};
}

// Records that a return was emitted. GenerateBarrier reads this later: once some invocations may
// have left, the code that follows is no longer certain to be reached by all of them.
OperationResult GenerateReturn(CodeGenContext& context, AstOperation* operation) {
    context.MayHaveReturned = true;
    if (!operation->Sources.empty()) {
        SpvInstruction* value = context.Get(context.CurrentFunction->ReturnType, operation->Sources[0]);
        context.ReturnValue(value);
    } else {
        context.Return();
    }
    return OperationResult::Invalid();
}

// Kill ends the current SPIR-V block, so nothing may be emitted after it until a new label is
// begun.
OperationResult GenerateDiscard(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    RequireStage(context, ShaderStage::Fragment, "Discard");
    context.Kill();
    return OperationResult::Invalid();
}

OperationResult GenerateLoopBreak(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    AstBlock* loop = EnclosingLoop(context);
    if (loop->Parent == nullptr) {
        ThrowInvalidOperation("Loop without a parent block.");
    }
    // Leaving the loop means going to the label that follows in the parent block, which is why a
    // loop without a parent cannot be left this way.
    SpvInstruction* target = context.NextLabel(loop->Parent);
    context.Branch(target);
    return OperationResult::Invalid();
}

OperationResult GenerateLoopContinue(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    AstBlock* loop = EnclosingLoop(context);
    // The loop's labels must have been stored in LoopTargets before its body is generated. The
    // second of the pair is where a continue goes.
    auto it = context.LoopTargets.find(loop);
    if (it == context.LoopTargets.end()) {
        ThrowInvalidOperation("The given key was not present in the dictionary.");
    }
    context.Branch(it->second.second);
    return OperationResult::Invalid();
}

OperationResult GenerateBarrier(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    if (!HasWorkgroups(context)) {
        ThrowNotSupported(fmt::format("Workgroup barrier in a {} shader.", context.Definitions.Stage));
    }
    // Control flow counts as uniform when the barrier sits directly in the main block of the main
    // function and no return came before it. A barrier inside an if fails the test, since its
    // block is not Main, even if all invocations would take that branch.
    const bool uniform = context.CurrentBlock != nullptr && context.CurrentBlock->Type == AstBlockType::Main &&
                         !context.MayHaveReturned && context.IsMainFunction;
    // Invocations that never reach a barrier can hang those waiting at it, so on hosts without
    // DivergentBarriers a barrier that is not provably uniform is dropped and logged.
    if (context.HostCapabilities.DivergentBarriers || uniform) {
        if (context.Definitions.Stage == ShaderStage::TessellationControl) {
            // The GLSL memory model has no workgroup memory scope here: the patch barrier.
            SpvInstruction* execution = context.ConstantU32(ScopeWorkgroup);
            SpvInstruction* memory = context.ConstantU32(ScopeInvocation);
            SpvInstruction* semantics = context.ConstantU32(0);
            context.ControlBarrier(execution, memory, semantics);
        } else {
            ControlBarrier(context, ScopeWorkgroup, SemanticsWorkgroup);
        }
    } else {
        context.GpuAccessor.Log("Shader has barrier on potentially divergent block, the barrier will be removed.");
    }
    return OperationResult::Invalid();
}

OperationResult GenerateSubgroupBarrier(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    // Waits for the subgroup alone. No stage is required and the divergence test of
    // GenerateBarrier is not applied.
    ControlBarrier(context, ScopeSubgroup, SemanticsWorkgroup);
    return OperationResult::Invalid();
}

OperationResult GenerateMemoryBarrier(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    MemoryBarrier(context, ScopeDevice);
    return OperationResult::Invalid();
}

OperationResult GenerateGroupMemoryBarrier(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    // Workgroup memory exists in compute shaders only; elsewhere the device scope is the
    // narrowest one that orders as much.
    MemoryBarrier(context, context.Definitions.Stage == ShaderStage::Compute ? ScopeWorkgroup : ScopeDevice);
    return OperationResult::Invalid();
}

// Checked against the stage because SPIR-V allows vertex emission in geometry shaders and not, for
// example, in vertex shaders.
OperationResult GenerateEmitVertex(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    RequireStage(context, ShaderStage::Geometry, "EmitVertex");
    context.EmitVertex();
    return OperationResult::Invalid();
}

OperationResult GenerateEndPrimitive(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    RequireStage(context, ShaderStage::Geometry, "EndPrimitive");
    context.EndPrimitive();
    return OperationResult::Invalid();
}

// Without host support no interlock is emitted and the critical section runs unordered.
// GenerateFSIEnd tests the same capability, so begin and end are emitted or left out together.
OperationResult GenerateFSIBegin(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    if (context.HostCapabilities.FragmentInterlock) {
        context.BeginInvocationInterlockEXT();
    }
    return OperationResult::Invalid();
}

OperationResult GenerateFSIEnd(CodeGenContext& context, AstOperation* operation) {
    (void)operation;
    if (context.HostCapabilities.FragmentInterlock) {
        context.EndInvocationInterlockEXT();
    }
    return OperationResult::Invalid();
}

// Emits nothing, but the table needs this entry: with an empty row, Generate would fail on a mere
// comment.
OperationResult GenerateComment(CodeGenContext& context, AstOperation* operation) {
    (void)context;
    (void)operation;
    return OperationResult::Invalid();
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
