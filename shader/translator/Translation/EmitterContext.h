#pragma once
// The IR builder of one function. The translator makes one context per
// emitted shader function; each instruction emitter reads its instruction
// through CurrentOp / GetOp<T>() and appends IR through the builder operations
// inherited from EmitterContextInsts. Besides the operation list the context
// owns the map from guest block addresses to IR labels, and it emits the
// shader prologue (EmitStart) and the epilogue every exit of the entry
// function needs (PrepareForReturn).
//
// A bare context (helper functions, passes) is made over an arena only: its
// TranslatorContext and ResourceManager stay null and it uses none of the
// block, prologue or epilogue operations.
#include <cstdint>
#include <map>

#include "shader/decoders/Block.h"
#include "shader/decoders/DecodedProgram.h"
#include "shader/decoders/InstOp.h"
#include "shader/translator/Translation/EmitterContextInsts.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {

class TranslatorContext;
class ResourceManager;
class ShaderDefinitions;

// The IR label of one guest block address. When Selector is set, the block is
// one candidate of an indirect branch: entering it tests Selector against
// CaseValue and goes on to the block at NextAddress when they differ.
class BlockLabel {
public:
    explicit BlockLabel(IntermediateRepresentation::Operand* label) : Label(label) {}

    IntermediateRepresentation::Operand* Label;
    IntermediateRepresentation::Operand* Selector = nullptr;
    std::uint64_t NextAddress = 0;
    std::int32_t CaseValue = 0;
};

class EmitterContext : public EmitterContextInsts {
public:
    explicit EmitterContext(IntermediateRepresentation::IrArena& arena) : EmitterContextInsts(arena) {}

    // The shader being translated; null in bare contexts.
    Translation::TranslatorContext* TranslatorContext = nullptr;
    // The shader's resource manager; null in bare contexts.
    Translation::ResourceManager* ResourceManager = nullptr;
    // The decoded block being emitted; set by the translator before EnterBlock.
    Decoders::Block* CurrentBlock = nullptr;
    // Labels by block start address, made on demand (stable for the context's life).
    std::map<std::uint64_t, BlockLabel*> BlockLabels;
    // The vertex or geometry shader is emitted as a compute shader that emulates it.
    bool VtgAsCompute = false;
    // The function is not the shader's entry (function 0).
    bool IsNonMain = false;
    // The decoded program the function belongs to (a shared handle).
    Decoders::DecodedProgram Program;
    // The instruction being emitted; set by the emit loop before its emitter runs.
    Decoders::InstOp CurrentOp;

    // The current instruction word as an instruction-word view.
    template <class T>
    T GetOp() const {
        return T(CurrentOp.Word);
    }

    // The translator context's parts; invalid-operation failure in a bare context.
    const ShaderDefinitions& Definitions() const;
    IGpuAccessor& GpuAccessor() const;
    TranslationFlags Flags() const;

    // The label of the block starting at address, made on the first request;
    // the same address always gives the same BlockLabel.
    BlockLabel* EnsureBlockLabel(std::uint64_t address);

    // Marks the block's label; when an indirect branch chains its candidates
    // through this block, also tests the selector and branches to the next
    // candidate when it does not match.
    void EnterBlock(std::uint64_t address);

    // Shader prologue, emitted before the first block. Only the entry function
    // gets one (nothing when IsNonMain or with VertexA): a vertex shader's point
    // size from the support buffer, and the invocation guards and index loads
    // of a stage run as compute.
    void EmitStart();

    // Epilogue for an exit of the entry function (nothing in other functions):
    // position fix-up of the last vertex stage, or the fragment alpha-to-coverage
    // dither, depth, alpha test and colour outputs; then the output copy of a
    // stage run as compute. False when it ended in an unconditional Discard: the
    // caller must then not append a Return.
    bool PrepareForReturn();

    // Maps the output position to the viewport when the viewport transform is off.
    void PrepareForVertexReturn();
    // The same; also hands back copies of position x and y taken before the
    // fix-up (null when the transform is on). oldZ is always null.
    void PrepareForVertexReturn(IntermediateRepresentation::Operand*& oldX, IntermediateRepresentation::Operand*& oldY,
                                IntermediateRepresentation::Operand*& oldZ);

    // EmitVertex and EndPrimitive. A geometry stage run as compute appends only while its
    // invocation's output stretches have room: EmitVertex needs a vertex slot below the maximum
    // output vertex count and an index slot, EndPrimitive an index slot; others are dropped.
    void EmitVertex();
    void EndPrimitive();

    // Discards the pixels of a 2x2 quad that alpha-to-coverage dithering drops
    // (only with alpha-to-coverage dither on and target 0 writing alpha).
    void GenerateAlphaToCoverageDitherDiscard();

private:
    // Returns when condition holds: L = Label; BranchIfFalse(L, condition); Return; MarkLabel(L).
    void ReturnIf(IntermediateRepresentation::Operand* condition);
    void EmitVertexAsComputeStart();
    void EmitFragmentOutputs();
    void EmitAlphaTest();
    void EmitVertexAsComputeReturn();
    bool EmitsGeometryAsCompute() const;
};

}  // namespace Vesmorn::Graphics::Shader::Translation
