// The half-precision 16x8x16 multiply-add on a subgroup's window of the shared scratch memory,
// through the NV or the KHR cooperative-matrix instructions. Every scratch word holds two halves,
// so a row of 16 halves is 8 words. Both forms store the result over C.
//
// Window in words from its start:   A          B (column-major)   C and the result
//   NV                              0, 16x16   128, 16x8          192, 16x8, stride 4
//   KHR                             0, 16x16   128, 16x16         256, 16x16, stride 8

#include <fmt/format.h>

#include "shader/codegen/spirv/InstructionGenerators.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using SG::Lit;
using AT = AggregateType;

namespace {

constexpr uint32_t SubgroupScope = 3;
// A is 16 rows of 8 words, so B starts at 128. NV's B is 8 columns of 8 words, which puts C at 128
// + 64 = 192; KHR's 16 columns put it at 128 + 128 = 256.
constexpr uint32_t BOffset = 128;
constexpr uint32_t NvCOffset = 192;
constexpr uint32_t KhrCOffset = 256;
constexpr uint32_t RowWords = 8;     // 16 halves
constexpr uint32_t NvCRowWords = 4;  // 8 halves

// The scratch memory's Workgroup variable: source 0 is an operand holding its memory id.
SpvInstruction* ScratchVariable(CodeGenContext& context, AstOperation* operation) {
    // The id picks a variable during generation, so it cannot be computed by the shader: a source
    // that is not an operand throws, as does an id with no entry in SharedMemories.
    const AstOperand* memory = StructuredIr::AsOperand(Source(operation, 0));
    if (memory == nullptr) {
        ThrowInvalidOperation(fmt::format("Unable to cast source 0 of {} to an operand.", operation->Inst));
    }
    auto found = context.SharedMemories.find(memory->Value);
    if (found == context.SharedMemories.end()) {
        ThrowInvalidOperation(fmt::format("The given key '{}' was not present in the dictionary.", memory->Value));
    }
    return found->second;
}

struct Window {
    SpvInstruction* Scratch = nullptr;
    SpvInstruction* U32 = nullptr;
    SpvInstruction* Offset = nullptr;  // the window's first word, U32
};

Window ReadWindow(CodeGenContext& context, AstOperation* operation) {
    Window window;
    window.Scratch = ScratchVariable(context, operation);
    window.U32 = context.TypeU32();
    // Counted in 32-bit words, not bytes, because it enters the access chain as an array index. It
    // is fetched once and shared by the three pointers.
    window.Offset = context.Get(AT::U32, Source(operation, 1));
    return window;
}

// Pointers to the window's words 0, 128 and cOffset.
struct WindowPointers {
    SpvInstruction* A = nullptr;
    SpvInstruction* B = nullptr;
    SpvInstruction* C = nullptr;
};

// With Offset 512 the pointers land on words 512, 640 and 704 for NV, or 768 for KHR. The range is
// not tested here: the scratch memory must reach 256 words past Offset for NV (192 + 16 rows of 4)
// and 384 for KHR (256 + 16 rows of 8).
WindowPointers PointWindow(CodeGenContext& context, const Window& window, uint32_t cOffset) {
    // The pointee is a 32-bit word although the matrices hold halves. Matrix strides count
    // pointees, so they are given in words: 8 for a line of 16 halves.
    SpvInstruction* pointerType = context.TypePointer(SG::StorageClass::Workgroup, window.U32);
    WindowPointers pointers;
    pointers.A = context.AccessChain(pointerType, window.Scratch, window.Offset);
    SpvInstruction* bWords = context.ConstantU32(BOffset);
    SpvInstruction* bOffset = context.IAdd(window.U32, window.Offset, bWords);
    pointers.B = context.AccessChain(pointerType, window.Scratch, bOffset);
    SpvInstruction* cWords = context.ConstantU32(cOffset);
    SpvInstruction* cOffsetValue = context.IAdd(window.U32, window.Offset, cWords);
    pointers.C = context.AccessChain(pointerType, window.Scratch, cOffsetValue);
    return pointers;
}

SpvInstruction* TypeF16(CodeGenContext& context) { return context.TypeFloat(Lit(16)); }

}  // namespace

// Computes A * B + C with A 16x16 and both B and C 16x8. It yields no value, as the outcome is the
// store into shared memory; C must be loaded before that store, which goes to the same address.
OperationResult GenerateMatrixMultiplyAddShared(CodeGenContext& context, AstOperation* operation) {
    // The flag lives in the context, so several multiply-adds in one module declare the extension
    // once. The KHR form keeps a flag of its own.
    if (!context.CooperativeMatrixNvAdded) {
        context.CooperativeMatrixNvAdded = true;
        context.AddCapability(SG::Capability::CooperativeMatrixNV);
        context.AddCapability(SG::Capability::Float16);
        context.AddExtension("SPV_NV_cooperative_matrix");
    }
    const Window window = ReadWindow(context, operation);

    SpvInstruction* f16 = TypeF16(context);
    SpvInstruction* scope = context.ConstantU32(SubgroupScope);
    SpvInstruction* sixteen = context.ConstantU32(16);
    SpvInstruction* aType = context.TypeCooperativeMatrixNV(f16, scope, sixteen, sixteen);
    SpvInstruction* eight = context.ConstantU32(8);
    SpvInstruction* bType = context.TypeCooperativeMatrixNV(f16, scope, sixteen, eight);
    SpvInstruction* cType = context.TypeCooperativeMatrixNV(f16, scope, sixteen, eight);
    SpvInstruction* boolType = context.TypeBool();
    // The NV instructions take the layout as a boolean that asks for column-major, hence false for
    // rows.
    SpvInstruction* rowMajor = context.ConstantFalse(boolType);
    SpvInstruction* columnMajor = context.ConstantTrue(boolType);

    const WindowPointers p = PointWindow(context, window, NvCOffset);
    SpvInstruction* rowStride = context.ConstantU32(RowWords);
    SpvInstruction* cStride = context.ConstantU32(NvCRowWords);
    SpvInstruction* a = context.CooperativeMatrixLoadNV(aType, p.A, rowStride, rowMajor);
    // Consecutive columns lie 8 words apart. Row 3, column 2 is half 2 * 16 + 3 = 35 of B, found
    // in word 17 of B and so in word 145 of the window.
    SpvInstruction* b = context.CooperativeMatrixLoadNV(bType, p.B, rowStride, columnMajor);
    SpvInstruction* c = context.CooperativeMatrixLoadNV(cType, p.C, cStride, rowMajor);
    SpvInstruction* result = context.CooperativeMatrixMulAddNV(cType, a, b, c);
    context.CooperativeMatrixStoreNV(p.C, result, cStride, rowMajor);
    return OperationResult::Invalid();
}

// The same arithmetic as the NV form, but B and C have 16 columns, so C sits farther on and its
// rows are twice as long. A window filled for one form does not fit the other.
OperationResult GenerateMatrixMultiplyAddSharedKhr(CodeGenContext& context, AstOperation* operation) {
    if (!context.CooperativeMatrixKhrAdded) {
        context.CooperativeMatrixKhrAdded = true;
        context.AddCapability(SG::CapabilityCooperativeMatrixKHR);
        context.AddCapability(SG::Capability::Float16);
        context.AddExtension("SPV_KHR_cooperative_matrix");
    }
    const Window window = ReadWindow(context, operation);

    SpvInstruction* f16 = TypeF16(context);
    SpvInstruction* scope = context.ConstantU32(SubgroupScope);
    SpvInstruction* sixteen = context.ConstantU32(16);
    // The use is part of a KHR matrix type, so A, B and C need three types although their shapes
    // are equal. The result shares the accumulator's type.
    SpvInstruction* useA = context.ConstantU32(static_cast<uint32_t>(SG::CooperativeMatrixUse::MatrixAKHR));
    SpvInstruction* aType = context.TypeCooperativeMatrixKHR(f16, scope, sixteen, sixteen, useA);
    SpvInstruction* useB = context.ConstantU32(static_cast<uint32_t>(SG::CooperativeMatrixUse::MatrixBKHR));
    SpvInstruction* bType = context.TypeCooperativeMatrixKHR(f16, scope, sixteen, sixteen, useB);
    SpvInstruction* useC = context.ConstantU32(static_cast<uint32_t>(SG::CooperativeMatrixUse::MatrixAccumulatorKHR));
    SpvInstruction* cType = context.TypeCooperativeMatrixKHR(f16, scope, sixteen, sixteen, useC);
    // KHR takes the layout as an integer constant, and its loads and stores expect layout before
    // stride, the reverse of NV.
    SpvInstruction* rowMajor = context.ConstantU32(static_cast<uint32_t>(SG::CooperativeMatrixLayout::RowMajorKHR));
    SpvInstruction* columnMajor =
        context.ConstantU32(static_cast<uint32_t>(SG::CooperativeMatrixLayout::ColumnMajorKHR));

    const WindowPointers p = PointWindow(context, window, KhrCOffset);
    // One stride serves all three, since the rows of A and C and the columns of B hold 16 halves
    // each.
    SpvInstruction* stride = context.ConstantU32(RowWords);
    SpvInstruction* a = context.CooperativeMatrixLoadKHR(aType, p.A, rowMajor, stride);
    SpvInstruction* b = context.CooperativeMatrixLoadKHR(bType, p.B, columnMajor, stride);
    SpvInstruction* c = context.CooperativeMatrixLoadKHR(cType, p.C, rowMajor, stride);
    SpvInstruction* result = context.CooperativeMatrixMulAddKHR(cType, a, b, c);
    context.CooperativeMatrixStoreKHR(p.C, result, rowMajor, stride);
    return OperationResult::Invalid();
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
