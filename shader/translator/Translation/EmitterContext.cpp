/*
 * Emits the IR that surrounds the translated guest code of one shader function: the labels of its
 * blocks, the prologue ahead of the first block and the epilogue ahead of an exit. EmitStart has
 * to come first when a stage runs as compute, because it stores the vertex indexes and zeroes the
 * counters in local memory that EmitVertex, EndPrimitive and the epilogue later read.
 * PrepareForReturn then picks the exit code by stage and tells its caller whether a Return may
 * still follow. The choices come from the shader definitions and the binding and memory ids from
 * the resource manager, so both pointers must be set before the prologue or epilogue of a
 * compute-emulated stage is emitted.
 */
#include "shader/translator/Translation/EmitterContext.h"

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Topology.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation {

namespace IR = IntermediateRepresentation;
using Decoders::RegisterType;
using IR::Instruction;
using IR::IoVariable;
using IR::Operand;
using IR::StorageKind;

namespace {
// Support-buffer fields read here.
constexpr int SupportViewportInverse = 2;
constexpr int SupportPointSize = 8;

// Bit 3 of the output map: colour target 0 writes alpha.
constexpr int TargetZeroAlphaBit = 1 << 3;

// Row q (bits 4q..4q+3) of the alpha-to-coverage dither table: the pixels of
// a 2x2 quad that survive for q = saturate(alpha) * 8, clamped to 7.
constexpr std::uint32_t DitherTable = 0xFBB99110u;

// The compare of an alpha test, or Count for the values without one.
Instruction AlphaTestCompare(AlphaTestOp op) {
    // Never has no case here because PrepareForReturn turns it into an unconditional discard
    // before the alpha test is reached. An operation that falls to the default gives Count, which
    // EmitAlphaTest takes as "emit no test".
    switch (op) {
    case AlphaTestOp::Less: return Instruction::CompareLess;
    case AlphaTestOp::Equal: return Instruction::CompareEqual;
    case AlphaTestOp::LessEqual: return Instruction::CompareLessOrEqual;
    case AlphaTestOp::Greater: return Instruction::CompareGreater;
    case AlphaTestOp::NotEqual: return Instruction::CompareNotEqual;
    case AlphaTestOp::GreaterEqual: return Instruction::CompareGreaterOrEqual;
    default: return Instruction::Count;
    }
}
}  // namespace

// Failing here on a null context gives a clear error instead of a null dereference in whichever
// emitter asked first.
const ShaderDefinitions& EmitterContext::Definitions() const {
    if (TranslatorContext == nullptr) {
        ThrowInvalidOperation("The emitter context has no translator context.");
    }
    return TranslatorContext->Definitions;
}

IGpuAccessor& EmitterContext::GpuAccessor() const {
    if (TranslatorContext == nullptr) {
        ThrowInvalidOperation("The emitter context has no translator context.");
    }
    return TranslatorContext->GpuAccessor;
}

// Unlike Definitions and GpuAccessor this does not fail in a bare context: it answers None, so
// code that only tests flags also works there.
TranslationFlags EmitterContext::Flags() const {
    return TranslatorContext != nullptr ? TranslatorContext->Flags() : TranslationFlags::None;
}

// A label can be requested before its block is emitted, which is what lets a forward branch name
// its target. The label is only a name until EnterBlock marks it. The map holds plain pointers to
// objects made in the arena, so they must not be deleted through it.
BlockLabel* EmitterContext::EnsureBlockLabel(std::uint64_t address) {
    auto found = BlockLabels.find(address);
    if (found != BlockLabels.end()) {
        return found->second;
    }
    Operand* label = Label();
    BlockLabel* blockLabel = Arena().New<BlockLabel>(label);
    BlockLabels.emplace(address, blockLabel);
    return blockLabel;
}

void EmitterContext::EnterBlock(std::uint64_t address) {
    BlockLabel* block = EnsureBlockLabel(address);
    Add(Instruction::MarkLabel, block->Label, {});
    // No selector means the block is not a candidate of an indirect branch, and the label alone is
    // enough.
    if (block->Selector == nullptr) {
        return;
    }
    // The next candidate may not have been entered yet, so its label is made here if needed. For
    // example, with CaseValue 3 and NextAddress 0x200 the emitted code compares the selector with
    // 3, jumps to the label of 0x200 when they differ and otherwise falls through into this
    // block's own code. Each candidate fails on to the next one in this way.
    Operand* next = EnsureBlockLabel(block->NextAddress)->Label;
    Operand* caseValue = Const(block->CaseValue);
    Operand* matches = ICompareEqual(block->Selector, caseValue);
    BranchIfFalse(next, matches);
}

void EmitterContext::ReturnIf(Operand* condition) {
    Operand* skip = Label();
    BranchIfFalse(skip, condition);
    // The Return is appended directly, without PrepareForReturn, so an invocation stopped by a
    // guard leaves without running the epilogue and copies no output.
    Add(Instruction::Return, nullptr, {});
    Add(Instruction::MarkLabel, skip, {});
}

// ---- Prologue --------------------------------------------------------------------

void EmitterContext::EmitStart() {
    // Callees share the caller's state: only the entry starts the shader.
    if (IsNonMain || HasFlag(Flags(), TranslationFlags::VertexA)) {
        return;
    }
    // The point size is stored ahead of the guest code, so a shader that writes its own point size
    // later replaces this default.
    if (Definitions().Stage == ShaderStage::Vertex) {
        Operand* field = Const(SupportPointSize);
        Operand* pointSize = Load(StorageKind::ConstantBuffer, 0, field);
        Store(StorageKind::Output, IoVariable::PointSize, pointSize);
    }
    if (VtgAsCompute) {
        EmitVertexAsComputeStart();
    }
}

// Sets up one compute invocation to stand for one vertex or one input primitive. The x of the
// global id counts vertices or primitives and y counts instances. Field 0 of the vertex info
// buffer is read as vertex count, instance count, first vertex and first instance. Field 1 gives
// the primitive count in component 0 and the index base in component 3.
void EmitterContext::EmitVertexAsComputeStart() {
    if (ResourceManager == nullptr) {
        ThrowInvalidOperation("The emitter context has no resource manager.");
    }
    const ShaderStage stage = Definitions().Stage;
    const ResourceReservations& reservations = ResourceManager->Reservations();
    const int vertexInfo = reservations.VertexInfoBinding;

    Operand* x = Const(0);
    Operand* gx = Load(StorageKind::Input, IoVariable::GlobalId, x);
    Operand* countField = Const(stage == ShaderStage::Vertex ? 0 : 1);
    Operand* countX = Const(0);
    Operand* count = Load(StorageKind::ConstantBuffer, vertexInfo, countField, countX);
    // The compare is unsigned and includes equality, so ids 0 to count - 1 go on. With a count of
    // 5, ids 5 and up return at once, and with a count of 0 every invocation does.
    Operand* pastCount = ICompareGreaterOrEqualUnsigned(gx, count);
    ReturnIf(pastCount);

    Operand* y = Const(1);
    Operand* gy = Load(StorageKind::Input, IoVariable::GlobalId, y);
    Operand* f0 = Const(0);
    Operand* c1 = Const(1);
    Operand* instanceCount = Load(StorageKind::ConstantBuffer, vertexInfo, f0, c1);
    Operand* f0b = Const(0);
    Operand* c2 = Const(2);
    Operand* firstVertex = Load(StorageKind::ConstantBuffer, vertexInfo, f0b, c2);
    Operand* f0c = Const(0);
    Operand* c3 = Const(3);
    Operand* firstInstance = Load(StorageKind::ConstantBuffer, vertexInfo, f0c, c3);
    Operand* f1 = Const(1);
    Operand* c3b = Const(3);
    Operand* ibBase = Load(StorageKind::ConstantBuffer, vertexInfo, f1, c3b);
    // The second guard does for the instance number what the first did for the vertex or primitive
    // number. Both must pass before the stage reads an index or stores anything to local memory.
    Operand* pastInstances = ICompareGreaterOrEqualUnsigned(gy, instanceCount);
    ReturnIf(pastInstances);

    const SetBindingPair indexTexture(2, reservations.IndexTextureBinding);
    const SetBindingPair remapTexture(2, reservations.TopologyRemapTextureBinding);

    if (stage == ShaderStage::Vertex) {
        // The guest vertex index is fetched from a buffer texture at ibBase + gx. With ibBase 10,
        // gx 2, a fetched value of 7 and a first vertex of 100, the vertex-rate index becomes 107.
        // The instance-rate index needs no fetch: it is the first instance plus gy.
        Operand* vertexIndex = Local();
        Operand* address = IAdd(ibBase, gx);
        Operand* dests[] = {vertexIndex};
        Operand* sources[] = {address};
        TextureSample(SamplerType::TextureBuffer, TextureFlags::IntCoords, indexTexture, 1, dests, sources);
        Operand* vertexRate = IAdd(firstVertex, vertexIndex);
        Store(StorageKind::LocalMemory, ResourceManager->LocalVertexIndexVertexRateMemoryId(), vertexRate);
        Operand* instanceRate = IAdd(firstInstance, gy);
        Store(StorageKind::LocalMemory, ResourceManager->LocalVertexIndexInstanceRateMemoryId(), instanceRate);
    } else if (stage == ShaderStage::Geometry) {
        const int vertices = InputTopologyExtensions::InputVertexCount(Definitions().GraphicsState.Topology);
        Operand* verticesOperand = Const(vertices);
        // Each primitive owns a run of consecutive entries in the remap texture. With three
        // vertices per primitive, primitive 4 reads entries 12, 13 and 14 into remap slots 0, 1
        // and 2. The loop runs at translation time, so the shader gets one fetch and one store per
        // vertex and no loop of its own.
        Operand* base = IMultiply(gx, verticesOperand);
        for (int i = 0; i < vertices; i++) {
            Operand* vertex = Local();
            Operand* offset = Const(i);
            Operand* address = IAdd(base, offset);
            Operand* dests[] = {vertex};
            Operand* sources[] = {address};
            TextureSample(SamplerType::TextureBuffer, TextureFlags::IntCoords, remapTexture, 1, dests, sources);
            Operand* slot = Const(i);
            Store(StorageKind::LocalMemory, ResourceManager->LocalTopologyRemapMemoryId(), slot, vertex);
        }
        // Both counters must be zero before the guest code runs: EmitVertex and EndPrimitive
        // compare them with their limits, and the epilogue starts its fill at the index count.
        Operand* zeroVertices = Const(0);
        Store(StorageKind::LocalMemory, ResourceManager->LocalGeometryOutputVertexCountMemoryId(), zeroVertices);
        Operand* zeroIndices = Const(0);
        Store(StorageKind::LocalMemory, ResourceManager->LocalGeometryOutputIndexCountMemoryId(), zeroIndices);
    }
}

// ---- Epilogue --------------------------------------------------------------------

bool EmitterContext::PrepareForReturn() {
    // Other functions hand control back to their caller and not out of the shader, so they get no
    // epilogue but still need their Return.
    if (IsNonMain) {
        return true;
    }
    const ShaderDefinitions& definitions = Definitions();
    const ShaderStage stage = definitions.Stage;
    // A geometry stage is left out because its vertices leave at EmitVertex, not at the return.
    const bool lastVertexStage = stage == ShaderStage::Vertex || stage == ShaderStage::TessellationEvaluation;

    if (definitions.BeforeFragment && lastVertexStage && !HasFlag(Flags(), TranslationFlags::VertexA)) {
        PrepareForVertexReturn();
    } else if (stage == ShaderStage::Fragment) {
        // Both alpha discards are emitted before the colour outputs are stored. The dither has its
        // own conditions and emits nothing when they fail.
        GenerateAlphaToCoverageDitherDiscard();
        if (definitions.OmapDepth) {
            Operand* depth = Register(TranslatorContext->GetDepthRegister(), RegisterType::General);
            Store(StorageKind::Output, IoVariable::FragmentOutputDepth, depth);
        }
        // Everything after an unconditional discard would be dead code, so the colour outputs are
        // skipped too, and false keeps the caller from adding a Return behind it.
        if (definitions.GraphicsState.AlphaTest == AlphaTestOp::Never) {
            Add(Instruction::Discard, nullptr, {});
            return false;
        }
        EmitAlphaTest();
        EmitFragmentOutputs();
    }

    // This comes last so that the position fix-up above is already emitted when the outputs are
    // copied.
    if (VtgAsCompute) {
        EmitVertexAsComputeReturn();
    }
    return true;
}

void EmitterContext::EmitAlphaTest() {
    const ShaderDefinitions& definitions = Definitions();
    const Instruction compare = AlphaTestCompare(definitions.GraphicsState.AlphaTest);
    // The test needs an alpha value, so it is dropped when colour target 0 does not write that
    // component, whatever the compare is.
    if (compare == Instruction::Count || (definitions.OmapTargets & TargetZeroAlphaBit) == 0) {
        return;
    }
    Operand* passed = Local();
    // Colour target 0 takes the first four registers, red in register 0 to alpha in register 3, as
    // EmitFragmentOutputs also assumes.
    Operand* alpha = Register(3, RegisterType::General);
    Operand* reference = ConstF(definitions.GraphicsState.AlphaTestReference);
    // The FP32 flag makes this a float compare; without it the same instruction would compare the
    // bits as integers. With Greater and a reference of 0.5, an alpha of 0.75 passes and jumps
    // over the discard, while 0.5 does not.
    Add(compare | Instruction::FP32, passed, {alpha, reference});
    Operand* keep = Label();
    BranchIfTrue(keep, passed);
    Add(Instruction::Discard, nullptr, {});
    Add(Instruction::MarkLabel, keep, {});
}

void EmitterContext::EmitFragmentOutputs() {
    const ShaderDefinitions& definitions = Definitions();
    const auto targets = static_cast<std::uint32_t>(definitions.OmapTargets);
    // First register of the current target. Registers are handed out only to targets that write
    // something, so this does not simply follow from the location.
    int regBase = 0;
    for (int location = 0; location < 8; location++) {
        const bool isFloat =
            (definitions.GetFragmentOutputColorType(location) & AggregateType::ElementTypeMask) == AggregateType::FP32;
        for (int component = 0; component < 4; component++) {
            // Each target has four bits in the map, one for each component. Location 2, component
            // 1 is bit 9.
            if ((targets & (1u << (location * 4 + component))) == 0) {
                continue;
            }
            Operand* value = Register(regBase + component, RegisterType::General);
            if (isFloat) {
                // NaN becomes 0 and infinities the largest finite bounds.
                Operand* lowBound = ConstF(-1e30f);
                // The bounds apply to finite values as well: anything beyond 1e30 in either
                // direction is pulled back to the bound.
                Operand* max = FPMaximum(value, lowBound, Instruction::FP32);
                Operand* highBound = ConstF(1e30f);
                Operand* clamped = FPMinimum(max, highBound, Instruction::FP32);
                // The NaN test reads the raw register value, because the maximum and minimum may
                // already have replaced a NaN by one of the bounds.
                Operand* isNan = IsNan(value, Instruction::FP32);
                // Integer zero has the same bits as 0.0f, so it serves as the float result.
                Operand* zero = Const(0);
                value = ConditionalSelect(isNan, zero, clamped);
            }
            Operand* locationOperand = Const(location);
            Operand* componentOperand = Const(component);
            Store(StorageKind::Output, IoVariable::FragmentOutputColor, nullptr, locationOperand, componentOperand,
                  value);
        }
        // A target that writes even one component uses up four registers, and a target that writes
        // none uses none. With a map of 0xF01, location 0 reads register 0, location 1 is skipped
        // and location 2 reads registers 4 to 7.
        if (((targets >> (location * 4)) & 0xFu) != 0) {
            regBase += 4;
        }
    }
}

// A compute shader has no output stage to pass results on, so they are written to storage buffers
// here. The vertex case copies the vertex data words and the geometry case fills up the unused
// index slots.
void EmitterContext::EmitVertexAsComputeReturn() {
    if (ResourceManager == nullptr) {
        ThrowInvalidOperation("The emitter context has no resource manager.");
    }
    const ShaderDefinitions& definitions = Definitions();
    const ResourceReservations& reservations = ResourceManager->Reservations();
    const int vertexInfo = reservations.VertexInfoBinding;

    if (definitions.Stage == ShaderStage::Vertex) {
        const int words = reservations.OutputWordsPerVertex;
        Operand* f0 = Const(0);
        Operand* c0 = Const(0);
        Operand* vertexCount = Load(StorageKind::ConstantBuffer, vertexInfo, f0, c0);
        Operand* x = Const(0);
        Operand* gx = Load(StorageKind::Input, IoVariable::GlobalId, x);
        Operand* y = Const(1);
        Operand* gy = Load(StorageKind::Input, IoVariable::GlobalId, y);
        // Instances are laid out as rows of vertexCount vertices. With 100 vertices, 8 words per
        // vertex, gy 2 and gx 5, the vertex number is 205 and its words go to offsets 1640 to
        // 1647. The prologue guard keeps gx below the count, so rows cannot overlap.
        Operand* rowStart = IMultiply(gy, vertexCount);
        Operand* vertex = IAdd(rowStart, gx);
        Operand* wordsOperand = Const(words);
        Operand* base = IMultiply(vertex, wordsOperand);
        for (int i = 0; i < words; i++) {
            Operand* word = Const(i);
            Operand* offset = IAdd(base, word);
            Operand* slot = Const(i);
            Operand* value = Load(StorageKind::LocalMemory, ResourceManager->LocalVertexDataMemoryId(), slot);
            Operand* field = Const(0);
            Store(StorageKind::StorageBuffer, reservations.VertexOutputBinding, field, offset, value);
        }
    } else if (definitions.Stage == ShaderStage::Geometry) {
        const int stride = definitions.GetGeometryOutputIndexBufferStridePerInstance(false);
        const int threads = definitions.ThreadsPerInputPrimitive;
        const int indexCountId = ResourceManager->LocalGeometryOutputIndexCountMemoryId();
        Operand* loop = Label();
        Operand* done = Label();
        // A loop in the emitted shader, not in the translator. It tests before it writes, so an
        // invocation whose slots are all used stores nothing. With 7 slots and 5 written it fills
        // slots 5 and 6 and then leaves.
        Add(Instruction::MarkLabel, loop, {});
        Operand* written = Load(StorageKind::LocalMemory, indexCountId);
        Operand* strideOperand = Const(stride);
        Operand* full = ICompareGreaterOrEqualUnsigned(written, strideOperand);
        BranchIfTrue(done, full);
        Operand* x = Const(0);
        Operand* gx = Load(StorageKind::Input, IoVariable::GlobalId, x);
        Operand* y = Const(1);
        Operand* gy = Load(StorageKind::Input, IoVariable::GlobalId, y);
        Operand* z = Const(2);
        Operand* gz = Load(StorageKind::Input, IoVariable::GlobalId, z);
        Operand* f0 = Const(0);
        Operand* c0 = Const(0);
        Operand* countX = Load(StorageKind::ConstantBuffer, vertexInfo, f0, c0);
        Operand* rowStart = IMultiply(gy, countX);
        Operand* primitive = IAdd(rowStart, gx);
        // The product is formed in unsigned arithmetic, where overflow wraps, because signed
        // overflow would be undefined behaviour in the translator itself.
        Operand* primitiveStride =
            Const(static_cast<std::int32_t>(static_cast<std::uint32_t>(stride) * static_cast<std::uint32_t>(threads)));
        // Every primitive has one stretch of slots for each of its threads. With a stride of 4 and
        // 2 threads, primitive 3 starts at 24, thread 1 at 28, and its slot 2 is offset 30.
        Operand* primitiveBase = IMultiply(primitive, primitiveStride);
        Operand* instanceStride = Const(stride);
        Operand* instanceBase = IMultiply(gz, instanceStride);
        Operand* invocationBase = IAdd(primitiveBase, instanceBase);
        Operand* offset = IAdd(invocationBase, written);
        Operand* field = Const(0);
        // All bits set is the primitive restart value of 32-bit indexes, so the filled slots add
        // no vertices to a primitive.
        Operand* restart = Const(-1);
        Store(StorageKind::StorageBuffer, reservations.GeometryIndexOutputBinding, field, offset, restart);
        Operand* one = Const(1);
        Operand* next = IAdd(written, one);
        // The counter is kept in local memory, so storing it back is what makes the next pass see
        // progress and the loop end.
        Store(StorageKind::LocalMemory, indexCountId, next);
        Add(Instruction::Branch, loop, {});
        Add(Instruction::MarkLabel, done, {});
    }
}

// The context pointer is tested before Definitions is called, since that call fails on null. A
// context that lacks either pointer therefore falls back to the plain builders.
bool EmitterContext::EmitsGeometryAsCompute() const {
    return VtgAsCompute && TranslatorContext != nullptr && Definitions().Stage == ShaderStage::Geometry &&
           ResourceManager != nullptr;
}

void EmitterContext::EmitVertex() {
    if (!EmitsGeometryAsCompute()) {
        // The qualified name selects the plain builder; an unqualified call would come back to
        // this method.
        EmitterContextInsts::EmitVertex();
        return;
    }
    const ShaderDefinitions& definitions = Definitions();
    const int stride =
        definitions.GetGeometryOutputIndexBufferStridePerInstance(ResourceManager->Reservations().GeometryGuardFlag);
    Operand* skip = Label();
    Operand* vertices = Load(StorageKind::LocalMemory, ResourceManager->LocalGeometryOutputVertexCountMemoryId());
    Operand* maxVertices = Const(definitions.MaxOutputVertices);
    Operand* vertexRoom = ICompareLessUnsigned(vertices, maxVertices);
    // Both limits share one skip label, so a vertex that fails either is dropped whole. With a
    // maximum of 4 vertices, the fifth EmitVertex sees a count of 4 and is skipped. The counters
    // are read each time in the emitted code, because guest loops make the number of vertices
    // unknown at translation time.
    BranchIfFalse(skip, vertexRoom);
    Operand* indexes = Load(StorageKind::LocalMemory, ResourceManager->LocalGeometryOutputIndexCountMemoryId());
    Operand* strideOperand = Const(stride);
    Operand* indexRoom = ICompareLessUnsigned(indexes, strideOperand);
    BranchIfFalse(skip, indexRoom);
    EmitterContextInsts::EmitVertex();
    Add(Instruction::MarkLabel, skip, {});
}

void EmitterContext::EndPrimitive() {
    if (!EmitsGeometryAsCompute()) {
        EmitterContextInsts::EndPrimitive();
        return;
    }
    const int stride =
        Definitions().GetGeometryOutputIndexBufferStridePerInstance(ResourceManager->Reservations().GeometryGuardFlag);
    Operand* indexes = Load(StorageKind::LocalMemory, ResourceManager->LocalGeometryOutputIndexCountMemoryId());
    Operand* strideOperand = Const(stride);
    // Only index room matters here, since ending a primitive adds no vertex.
    Operand* indexRoom = ICompareLessUnsigned(indexes, strideOperand);
    Operand* skip = Label();
    BranchIfFalse(skip, indexRoom);
    EmitterContextInsts::EndPrimitive();
    Add(Instruction::MarkLabel, skip, {});
}

void EmitterContext::PrepareForVertexReturn() {
    if (!Definitions().GraphicsState.ViewportTransformOff) {
        return;
    }
    Operand* cx = Const(0);
    // The value read back is what the guest code last stored, so both loads must stay ahead of the
    // stores below.
    Operand* x = Load(StorageKind::Output, IoVariable::Position, cx);
    Operand* cy = Const(1);
    Operand* y = Load(StorageKind::Output, IoVariable::Position, cy);
    Operand* field = Const(SupportViewportInverse);
    Operand* sxComponent = Const(0);
    Operand* sx = Load(StorageKind::ConstantBuffer, 0, field, sxComponent);
    Operand* fieldY = Const(SupportViewportInverse);
    Operand* syComponent = Const(1);
    Operand* sy = Load(StorageKind::ConstantBuffer, 0, fieldY, syComponent);
    Operand* minusOneX = ConstF(-1.0f);
    // Computes x * factor - 1, which turns a window coordinate into the -1 to 1 range. With a
    // factor of 1/640, x = 0 gives -1, 640 gives 0 and 1280 gives 1.
    Operand* mappedX = FPFusedMultiplyAdd(x, sx, minusOneX, Instruction::FP32);
    Operand* storeX = Const(0);
    Store(StorageKind::Output, IoVariable::Position, nullptr, storeX, mappedX);
    Operand* minusOneY = ConstF(-1.0f);
    Operand* mappedY = FPFusedMultiplyAdd(y, sy, minusOneY, Instruction::FP32);
    Operand* storeY = Const(1);
    Store(StorageKind::Output, IoVariable::Position, nullptr, storeY, mappedY);
}

void EmitterContext::PrepareForVertexReturn(Operand*& oldX, Operand*& oldY, Operand*& oldZ) {
    oldX = nullptr;
    oldY = nullptr;
    oldZ = nullptr;
    // The copies must be taken before the fix-up overwrites the outputs. They let a caller get at
    // the unmapped position again, but only when they are not null.
    if (Definitions().GraphicsState.ViewportTransformOff) {
        oldX = Local();
        Operand* cx = Const(0);
        Operand* x = Load(StorageKind::Output, IoVariable::Position, cx);
        Copy(oldX, x);
        oldY = Local();
        Operand* cy = Const(1);
        Operand* y = Load(StorageKind::Output, IoVariable::Position, cy);
        Copy(oldY, y);
    }
    PrepareForVertexReturn();
}

void EmitterContext::GenerateAlphaToCoverageDitherDiscard() {
    const ShaderDefinitions& definitions = Definitions();
    const GpuGraphicsState& state = definitions.GraphicsState;
    if (!state.AlphaToCoverage || !state.AlphaToCoverageDither || (definitions.OmapTargets & TargetZeroAlphaBit) == 0) {
        return;
    }
    Operand* cx = Const(0);
    Operand* fx = Load(StorageKind::Input, IoVariable::FragmentCoord, cx);
    Operand* cy = Const(1);
    Operand* fy = Load(StorageKind::Input, IoVariable::FragmentCoord, cy);
    // Truncation gives the whole pixel number and its lowest bit the place within the 2x2 quad:
    // 10.5 becomes 10 and then 0, 11.5 becomes 11 and then 1.
    Operand* ux = FP32ConvertToU32(fx);
    Operand* oneX = Const(1);
    Operand* x = BitwiseAnd(ux, oneX);
    Operand* uy = FP32ConvertToU32(fy);
    Operand* oneY = Const(1);
    Operand* y = BitwiseAnd(uy, oneY);
    Operand* shiftY = Const(1);
    Operand* yShifted = ShiftLeft(y, shiftY);
    // Numbers the quad's pixels 0 to 3, with x in bit 0 and y in bit 1.
    Operand* xy = BitwiseOr(x, yShifted);
    Operand* alphaRegister = Register(3, RegisterType::General);
    Operand* alpha = FPSaturate(alphaRegister, Instruction::FP32);
    Operand* eight = ConstF(8.0f);
    Operand* scaled = FPMultiply(alpha, eight, Instruction::FP32);
    Operand* scaledInt = FP32ConvertToU32(scaled);
    Operand* seven = Const(7);
    // Only an alpha of 1 scales to 8, which would be a row past the end of the table, so it shares
    // row 7 with alphas from 0.875 up.
    Operand* row = IMinimumU32(scaledInt, seven);
    Operand* two = Const(2);
    Operand* rowShift = ShiftLeft(row, two);
    // The shifted row has its two low bits clear, so the or acts as an addition: row * 4 + pixel,
    // which lies in 0 to 31.
    Operand* bitIndex = BitwiseOr(rowShift, xy);
    Operand* table = Const(DitherTable);
    // With alpha 0.5 the row is 4, whose bits in the table are 1001. Pixels 0 and 3 survive, one
    // diagonal of the quad, and pixels 1 and 2 are discarded.
    Operand* bits = ShiftRightU32(table, bitIndex);
    Operand* oneKeep = Const(1);
    Operand* keep = BitwiseAnd(bits, oneKeep);
    Operand* skip = Label();
    BranchIfTrue(skip, keep);
    Add(Instruction::Discard, nullptr, {});
    Add(Instruction::MarkLabel, skip, {});
}

}  // namespace Vesmorn::Graphics::Shader::Translation
