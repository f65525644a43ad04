// LDC, LDG, STG, LDL, STL, LDS, STS, ATOM, RED and ATOMS: the IR of each address mode, size
// and atomic operation, and the logged refusals.

#include "MemFixture.h"

#include "shader/instructions/InstEmitMemory.h"
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "support/IrEvaluator.h"

namespace EmitTest {
namespace {

using Shader::ShaderStage;

// The offset is passed as its raw 16-bit field, so a negative one is written in two's complement:
// 0xFFFC stands for -4. Size codes 0 to 3 are the byte and half-word loads, 4 is one word and 5 is
// two; 6 and 7 are refused.
MaxwellWord Ldc(unsigned rd, unsigned ra, unsigned slot, unsigned offset, unsigned size, unsigned mode = 0) {
    return MaxwellWord("1110111110010x")
        .Dest(rd)
        .SrcA(ra)
        .Set(20, 16, offset)
        .Set(36, 5, slot)
        .Set(44, 2, mode)
        .Set(48, 3, size);
}

// LDG, STG, LDL, STL, LDS, STS: Rd, Ra, 24-bit offset, size.
MaxwellWord Ls(const char* pattern, unsigned rd, unsigned ra, std::int32_t offset, unsigned size, bool e = false) {
    // A negative offset is cast to unsigned before it is encoded: -8 becomes 0xFFFFFFF8, of which
    // the 24-bit field holds 0xFFFFF8. The expected IR shows it sign-extended again. Bit 45
    // selects the extended address form, which just the LDG and STG cases set.
    return MaxwellWord(pattern)
        .Dest(rd)
        .SrcA(ra)
        .Set(20, 24, static_cast<std::uint32_t>(offset))
        .Bit(45, e)
        .Set(48, 3, size);
}
// The six patterns differ in their opcode bits alone; the operand fields are the same, which is
// why Ls can build all of them.
constexpr const char* kLdg = "1110111011010x";
constexpr const char* kStg = "1110111011011x";
constexpr const char* kLdl = "1110111101000x";
constexpr const char* kLds = "1110111101001x";
constexpr const char* kStl = "1110111101010x";
constexpr const char* kSts = "1110111101011x";

// The base is r10, so an extended address takes its high word from r11. The offset is a signed
// 20-bit byte count.
MaxwellWord Atom(unsigned op, unsigned size, std::int32_t offset, bool e = false) {
    return MaxwellWord("11101101xxxxxx")
        .Dest(1)
        .SrcA(10)
        .SrcB(3)
        .Set(28, 20, static_cast<std::uint32_t>(offset))
        .Bit(48, e)
        .Set(49, 3, size)
        .Set(52, 4, op);
}

// Unlike in ATOM, the offset counts words, not bytes, and is added after the base has been divided
// by 4. The size code has two bits with its own meaning: 3 is S64 here but F32 in ATOM.
MaxwellWord Atoms(unsigned op, unsigned sizeCode, std::int32_t offset) {
    return MaxwellWord("11101100xxxxxx")
        .Dest(1)
        .SrcA(2)
        .SrcB(3)
        .Set(28, 2, sizeCode)
        .Set(30, 22, static_cast<std::uint32_t>(offset))
        .Set(52, 4, op);
}

// The register placed in the destination field, r5, is the operand of the operation, since RED
// returns nothing. The operation has three bits here against four in ATOM, so codes of 8 and
// above, such as the exchange, cannot be encoded.
MaxwellWord Red(unsigned op, unsigned size, std::int32_t offset, bool e) {
    return MaxwellWord("1110101111111x")
        .Dest(5)
        .SrcA(10)
        .Set(20, 3, size)
        .Set(23, 3, op)
        .Set(28, 20, static_cast<std::uint32_t>(offset))
        .Bit(48, e);
}

// Covers LDC, whose byte address becomes a word index and then a vector index and a component,
// because the constant buffer is read as an array of four-word vectors.
TEST(Memory, ConstantBufferLoads) {
    // With r2 = 8 and offset 0x10 the address is 0x18: word 6, so vector 1, component 2. Smaller
    // loads shift the word by the byte position times 8; byte 6 sits in word 1 at shift 16. Slot 3
    // and slot 0 both appear as binding 1, since bindings follow the order of first use and not
    // the slot number. A load into RZ keeps the address arithmetic but reads nothing, and the
    // two-word load into r254 ends where RZ would follow.
    ExpectLoggedCases({
        {"LDC slot 3", Ldc(1, 2, 3, 0x10, 4),
         "  %0 = Add r2, 0x10\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = Load [ConstantBuffer] 0x1, 0x0, %3, %4\n"
         "  r1 = Copy %5\n"},
        {"LDC negative offset", Ldc(1, 2, 0, 0xFFFC, 4),
         "  %0 = Add r2, 0xFFFFFFFC\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = Load [ConstantBuffer] 0x1, 0x0, %3, %4\n"
         "  r1 = Copy %5\n"},
        {"LDC.U8 at byte 6", Ldc(1, 255, 0, 6, 0),
         "  %0 = Add 0x0, 0x6\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = Load [ConstantBuffer] 0x1, 0x0, %3, %4\n"
         "  %6 = BitwiseAnd %0, 0x3\n"
         "  %7 = ShiftLeft %6, 0x3\n"
         "  %8 = ShiftRightU32 %5, %7\n"
         "  %9 = BitwiseAnd %8, 0xFF\n"
         "  r1 = Copy %9\n"},
        {"LDC.S16", Ldc(1, 255, 0, 2, 3),
         "  %0 = Add 0x0, 0x2\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = Load [ConstantBuffer] 0x1, 0x0, %3, %4\n"
         "  %6 = BitwiseAnd %0, 0x3\n"
         "  %7 = ShiftLeft %6, 0x3\n"
         "  %8 = ShiftRightU32 %5, %7\n"
         "  %9 = BitfieldExtractS32 %8, 0x0, 0x10\n"
         "  r1 = Copy %9\n"},
        {"LDC.64 into R254 stops at RZ", Ldc(254, 2, 0, 8, 5),
         "  %0 = Add r2, 0x8\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = ShiftRightU32 %2, 0x2\n"
         "  %4 = BitwiseAnd %2, 0x3\n"
         "  %5 = Load [ConstantBuffer] 0x1, 0x0, %3, %4\n"
         "  r254 = Copy %5\n"},
        {"LDC into RZ: address only", Ldc(255, 2, 0, 8, 4),
         "  %0 = Add r2, 0x8\n"
         "  %1 = ShiftRightU32 %0, 0x2\n"},
        {"LDC.128 refused", Ldc(1, 2, 0, 0, 6), "", {"Invalid LDC size: B128."}},
        {"LDC size 7 refused", Ldc(1, 2, 0, 0, 7), "", {"Invalid LDC size: 7."}},
        {"LDC slot from a register is logged",
         Ldc(1, 2, 1, 4, 4, 2),
         "  %0 = BitfieldExtractU32 r2, 0x10, 0x10\n"
         "  %1 = Add 0x1, %0\n"
         "  %2 = BitwiseAnd r2, 0xFFFF\n"
         "  %3 = Add %2, 0x4\n"
         "  %4 = ShiftRightU32 %3, 0x2\n"
         "  %5 = Add %4, 0x0\n"
         "  %6 = ShiftRightU32 %5, 0x2\n"
         "  %7 = BitwiseAnd %5, 0x3\n"
         "  r1 = Copy 0x0\n",
         {"LDC address mode 2 takes its constant buffer slot from a register, which is not supported; the load "
          "reads 0."}},
    });
}

// Calls the emitter directly with a slot that is known at run time only. It compares the slot with
// each candidate in turn and selects between the loaded values.
TEST(Memory, RunTimeSlotSelectsAmongCandidates) {
    MemFixture fixture;
    Translation::EmitterContext& context = fixture.Make();
    // A local that nothing assigns. The dump numbers values as it meets them, which is why it
    // appears as %3, after the first comparison's own result %2.
    Shader::IntermediateRepresentation::Operand* slot = context.Local();
    // A word index, not a byte offset: 5 is vector 5 >> 2 = 1, component 5 & 3 = 1. The dump still
    // contains both operations, as constants are not folded at this point.
    Shader::IntermediateRepresentation::Operand* offset = context.Const(5);
    // The mask has one bit per candidate slot, here 1 and 3, which become bindings 1 and 2. The
    // select chain starts from 0, so a slot outside the mask reads 0.
    Shader::Instructions::InstEmit::EmitLoadConstant(context, slot, offset, 0b1010u);
    EXPECT_EQ(TestSupport::DumpOperations(context.Operations), "  %0 = ShiftRightU32 0x5, 0x2\n"
                                                               "  %1 = BitwiseAnd 0x5, 0x3\n"
                                                               "  %2 = CompareEqual %3, 0x1\n"
                                                               "  %4 = Load [ConstantBuffer] 0x1, 0x0, %0, %1\n"
                                                               "  %5 = ConditionalSelect %2, %4, 0x0\n"
                                                               "  %6 = CompareEqual %3, 0x3\n"
                                                               "  %7 = Load [ConstantBuffer] 0x2, 0x0, %0, %1\n"
                                                               "  %8 = ConditionalSelect %6, %7, %5\n");
}

// Covers LDG and STG. The base register is copied before the first access, so the addresses of
// later words still hold when a load overwrites its own base.
TEST(Memory, GlobalLoadsAndStores) {
    // In the extended form a sum below the offset, compared unsigned, means that the low word
    // wrapped. A positive offset then adds 1 to r11. A negative one adds 0 on a wrap and -1
    // otherwise: r10 = 0x100 with -8 gives 0xF8, which is below 0xFFFFFFF8, so r11 stays; r10 = 4
    // gives 0xFFFFFFFC, which is not, so r11 drops by 1. Bytes and half-words use their own
    // storage kinds and need no shifting. Size 7 loads four words but is refused for stores.
    ExpectLoggedCases({
        {"LDG plain", Ls(kLdg, 1, 10, 0x20, 4),
         "  %0 = Add r10, 0x20\n"
         "  %1 = Copy r10\n"
         "  %2 = Add %1, 0x20\n"
         "  %3 = Load [GlobalMemory] %2, 0x0\n"
         "  r1 = Copy %3\n"},
        {"LDG.E carries into R11", Ls(kLdg, 1, 10, 0x20, 4, true),
         "  %0 = Add r10, 0x20\n"
         "  %1 = CompareLessU32 %0, 0x20\n"
         "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
         "  %3 = Add r11, %2\n"
         "  %4 = Copy r10\n"
         "  %5 = Add %4, 0x20\n"
         "  %6 = Load [GlobalMemory] %5, %3\n"
         "  r1 = Copy %6\n"},
        {"LDG.E negative offset borrows from R11", Ls(kLdg, 1, 10, -8, 4, true),
         "  %0 = Add r10, 0xFFFFFFF8\n"
         "  %1 = CompareLessU32 %0, 0xFFFFFFF8\n"
         "  %2 = ConditionalSelect %1, 0x0, 0xFFFFFFFF\n"
         "  %3 = Add r11, %2\n"
         "  %4 = Copy r10\n"
         "  %5 = Add %4, 0xFFFFFFF8\n"
         "  %6 = Load [GlobalMemory] %5, %3\n"
         "  r1 = Copy %6\n"},
        {"LDG.E with RZ base reads constants", Ls(kLdg, 1, 255, 0x40, 4, true),
         "  %0 = Add 0x0, 0x40\n"
         "  %1 = CompareLessU32 %0, 0x40\n"
         "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
         "  %3 = Add 0x0, %2\n"
         "  %4 = Copy 0x0\n"
         "  %5 = Add %4, 0x40\n"
         "  %6 = Load [GlobalMemory] %5, %3\n"
         "  r1 = Copy %6\n"},
        {"LDG.U8", Ls(kLdg, 1, 10, 0, 0),
         "  %0 = Add r10, 0x0\n"
         "  %1 = Copy r10\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = Load [GlobalMemoryU8] %2, 0x0\n"
         "  r1 = Copy %3\n"},
        {"LDG.S16", Ls(kLdg, 1, 10, 0, 3),
         "  %0 = Add r10, 0x0\n"
         "  %1 = Copy r10\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = Load [GlobalMemoryS16] %2, 0x0\n"
         "  r1 = Copy %3\n"},
        {"LDG.128 into R253 stops at RZ", Ls(kLdg, 253, 10, 4, 6),
         "  %0 = Add r10, 0x4\n"
         "  %1 = Copy r10\n"
         "  %2 = Add %1, 0x4\n"
         "  %3 = Load [GlobalMemory] %2, 0x0\n"
         "  r253 = Copy %3\n"
         "  %4 = Add %1, 0x8\n"
         "  %5 = Load [GlobalMemory] %4, 0x0\n"
         "  r254 = Copy %5\n"},
        {"LDG.UB128 loads four words", Ls(kLdg, 4, 10, 0, 7),
         "  %0 = Add r10, 0x0\n"
         "  %1 = Copy r10\n"
         "  %2 = Add %1, 0x0\n"
         "  %3 = Load [GlobalMemory] %2, 0x0\n"
         "  r4 = Copy %3\n"
         "  %4 = Add %1, 0x4\n"
         "  %5 = Load [GlobalMemory] %4, 0x0\n"
         "  r5 = Copy %5\n"
         "  %6 = Add %1, 0x8\n"
         "  %7 = Load [GlobalMemory] %6, 0x0\n"
         "  r6 = Copy %7\n"
         "  %8 = Add %1, 0xC\n"
         "  %9 = Load [GlobalMemory] %8, 0x0\n"
         "  r7 = Copy %9\n"},
        {"STG.64 from R254 stores it twice", Ls(kStg, 254, 10, 0, 5),
         "  %0 = Add r10, 0x0\n"
         "  %1 = Copy r10\n"
         "  %2 = Add %1, 0x0\n"
         "  Store [GlobalMemory] %2, 0x0, r254\n"
         "  %3 = Add %1, 0x4\n"
         "  Store [GlobalMemory] %3, 0x0, r254\n"},
        {"STG.E of RZ stores zero", Ls(kStg, 255, 10, 0, 4, true),
         "  %0 = Add r10, 0x0\n"
         "  %1 = CompareLessU32 %0, 0x0\n"
         "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
         "  %3 = Add r11, %2\n"
         "  %4 = Copy r10\n"
         "  %5 = Add %4, 0x0\n"
         "  Store [GlobalMemory] %5, %3, 0x0\n"},
        {"STG.U16", Ls(kStg, 3, 10, 0, 2),
         "  %0 = Add r10, 0x0\n"
         "  %1 = Copy r10\n"
         "  %2 = Add %1, 0x0\n"
         "  Store [GlobalMemoryU16] %2, 0x0, r3\n"},
        {"STG.UB128 refused", Ls(kStg, 3, 10, 0, 7), "", {"Invalid store size: 7."}},
    });
}

// Covers memory that is declared as an array of 32-bit words, so a byte address is split into a
// word index and a bit shift.
TEST(Memory, LocalAndSharedLoadsAndStores) {
    // Address 6 gives word 1 and shift (6 & 3) * 8 = 16. A small local store reads the word,
    // inserts its bits and writes the word back, which is fine for memory that belongs to one
    // invocation. Shared memory can be written by others in between, so small stores there are a
    // single operation on the byte address. In LDL.64 r3 is both base and second destination; the
    // copy in %0 keeps the base intact.
    ExpectLoggedCases({
        {"LDL.64", Ls(kLdl, 2, 3, 4, 5),
         "  %0 = Copy r3\n"
         "  %1 = Add %0, 0x4\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = ShiftLeft %3, 0x3\n"
         "  %5 = Load [LocalMemory] 0x0, %2\n"
         "  r2 = Copy %5\n"
         "  %6 = Add %0, 0x8\n"
         "  %7 = ShiftRightU32 %6, 0x2\n"
         "  %8 = BitwiseAnd %6, 0x3\n"
         "  %9 = ShiftLeft %8, 0x3\n"
         "  %10 = Load [LocalMemory] 0x0, %7\n"
         "  r3 = Copy %10\n"},
        {"LDL.S8", Ls(kLdl, 2, 3, -1, 1),
         "  %0 = Copy r3\n"
         "  %1 = Add %0, 0xFFFFFFFF\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = ShiftLeft %3, 0x3\n"
         "  %5 = Load [LocalMemory] 0x0, %2\n"
         "  %6 = ShiftRightU32 %5, %4\n"
         "  %7 = BitfieldExtractS32 %6, 0x0, 0x8\n"
         "  r2 = Copy %7\n"},
        {"LDL size 7 refused", Ls(kLdl, 2, 3, 0, 7), "", {"Invalid load size: 7."}},
        {"STL.U8 rewrites the containing word", Ls(kStl, 2, 3, 1, 0),
         "  %0 = Copy r3\n"
         "  %1 = Add %0, 0x1\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = ShiftLeft %3, 0x3\n"
         "  %5 = Load [LocalMemory] 0x0, %2\n"
         "  %6 = BitwiseAnd r2, 0xFF\n"
         "  %7 = BitfieldInsert %5, %6, %4, 0x8\n"
         "  Store [LocalMemory] 0x0, %2, %7\n"},
        {"STL size 7 refused", Ls(kStl, 2, 3, 0, 7), "", {"Invalid store size: 7."}},
        {"LDS.U16", Ls(kLds, 2, 3, 2, 2),
         "  %0 = Copy r3\n"
         "  %1 = Add %0, 0x2\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = ShiftLeft %3, 0x3\n"
         "  %5 = Load [SharedMemory] 0x0, %2\n"
         "  %6 = ShiftRightU32 %5, %4\n"
         "  %7 = BitwiseAnd %6, 0xFFFF\n"
         "  r2 = Copy %7\n"},
        {"STS.U8 is one byte store", Ls(kSts, 2, 3, 1, 0),
         "  %0 = Copy r3\n"
         "  %1 = Add %0, 0x1\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = ShiftLeft %3, 0x3\n"
         "  Store [SharedMemory8] 0x0, %1, r2\n"},
        {"STS.S16 is one half-word store", Ls(kSts, 2, 3, 2, 3),
         "  %0 = Copy r3\n"
         "  %1 = Add %0, 0x2\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = ShiftLeft %3, 0x3\n"
         "  Store [SharedMemory16] 0x0, %1, r2\n"},
        {"STS.64 from R254 stores it twice", Ls(kSts, 254, 3, 0, 5),
         "  %0 = Copy r3\n"
         "  %1 = Add %0, 0x0\n"
         "  %2 = ShiftRightU32 %1, 0x2\n"
         "  %3 = BitwiseAnd %1, 0x3\n"
         "  %4 = ShiftLeft %3, 0x3\n"
         "  Store [SharedMemory] 0x0, %2, r254\n"
         "  %5 = Add %0, 0x4\n"
         "  %6 = ShiftRightU32 %5, 0x2\n"
         "  %7 = BitwiseAnd %5, 0x3\n"
         "  %8 = ShiftLeft %7, 0x3\n"
         "  Store [SharedMemory] 0x0, %6, r254\n"},
    });
}

// The stage is checked before any IR is appended, so a refused instruction leaves an empty dump
// and one log line that names instruction and stage.
TEST(Memory, SharedMemoryOutsideComputeIsRefused) {
    ExpectLoggedCases(
        {
            {"LDS", Ls(kLds, 2, 3, 0, 4), "", {"Lds instruction is not valid on \"Fragment\" stage."}},
            {"STS", Ls(kSts, 2, 3, 0, 4), "", {"Sts instruction is not valid on \"Fragment\" stage."}},
            {"ATOMS", Atoms(0, 0, 0), "", {"Atoms instruction is not valid on \"Fragment\" stage."}},
        },
        ShaderStage::Fragment);
}

// Covers ATOM and RED. One access is made per instruction, so the computed address is used
// directly, without the base copy that LDG needs.
TEST(Memory, GlobalAtomics) {
    // Shared by the U32 and S32 cases, because two's complement addition yields the same bits for
    // both.
    const char* addU32 = "  %0 = Add r10, 0x4\n"
                         "  %1 = AtomicAdd [GlobalMemory] %0, 0x0, r3\n"
                         "  r1 = Copy %1\n";
    // Minimum and maximum do depend on the sign and have separate operations. Refusal comes after
    // the address has been computed, so the add remains in the dump; ATOM then writes 0 to r1,
    // while RED, which has no result, stops there. Operations and types are refused with different
    // messages, so a case with a valid operation and an unsupported type checks the second path.
    ExpectLoggedCases({
        {"ATOM.ADD.U32", Atom(0, 0, 4), addU32},
        {"ATOM.ADD.S32", Atom(0, 1, 4), addU32},
        {"ATOM.MIN.S32", Atom(1, 1, 4),
         "  %0 = Add r10, 0x4\n"
         "  %1 = AtomicMinS32 [GlobalMemory] %0, 0x0, r3\n"
         "  r1 = Copy %1\n"},
        {"ATOM.MIN.U32", Atom(1, 0, 4),
         "  %0 = Add r10, 0x4\n"
         "  %1 = AtomicMinU32 [GlobalMemory] %0, 0x0, r3\n"
         "  r1 = Copy %1\n"},
        {"ATOM.MAX.S32", Atom(2, 1, 4),
         "  %0 = Add r10, 0x4\n"
         "  %1 = AtomicMaxS32 [GlobalMemory] %0, 0x0, r3\n"
         "  r1 = Copy %1\n"},
        {"ATOM.MAX.U32", Atom(2, 0, 4),
         "  %0 = Add r10, 0x4\n"
         "  %1 = AtomicMaxU32 [GlobalMemory] %0, 0x0, r3\n"
         "  r1 = Copy %1\n"},
        {"ATOM.AND", Atom(5, 0, 4),
         "  %0 = Add r10, 0x4\n"
         "  %1 = AtomicAnd [GlobalMemory] %0, 0x0, r3\n"
         "  r1 = Copy %1\n"},
        {"ATOM.OR", Atom(6, 0, 4),
         "  %0 = Add r10, 0x4\n"
         "  %1 = AtomicOr [GlobalMemory] %0, 0x0, r3\n"
         "  r1 = Copy %1\n"},
        {"ATOM.XOR", Atom(7, 0, 4),
         "  %0 = Add r10, 0x4\n"
         "  %1 = AtomicXor [GlobalMemory] %0, 0x0, r3\n"
         "  r1 = Copy %1\n"},
        {"ATOM.EXCH", Atom(8, 0, 4),
         "  %0 = Add r10, 0x4\n"
         "  %1 = AtomicSwap [GlobalMemory] %0, 0x0, r3\n"
         "  r1 = Copy %1\n"},
        {"ATOM.E negative offset", Atom(0, 0, -4, true),
         "  %0 = Add r10, 0xFFFFFFFC\n"
         "  %1 = CompareLessU32 %0, 0xFFFFFFFC\n"
         "  %2 = ConditionalSelect %1, 0x0, 0xFFFFFFFF\n"
         "  %3 = Add r11, %2\n"
         "  %4 = AtomicAdd [GlobalMemory] %0, %3, r3\n"
         "  r1 = Copy %4\n"},
        {"ATOM.INC refused, zero written",
         Atom(3, 0, 4),
         "  %0 = Add r10, 0x4\n"
         "  r1 = Copy 0x0\n",
         {"Invalid atomic operation: Inc."}},
        {"ATOM.DEC refused",
         Atom(4, 0, 4),
         "  %0 = Add r10, 0x4\n  r1 = Copy 0x0\n",
         {"Invalid atomic operation: Dec."}},
        {"ATOM.SAFEADD refused",
         Atom(10, 0, 4),
         "  %0 = Add r10, 0x4\n  r1 = Copy 0x0\n",
         {"Invalid atomic operation: Safeadd."}},
        {"ATOM op 9 refused",
         Atom(9, 0, 4),
         "  %0 = Add r10, 0x4\n  r1 = Copy 0x0\n",
         {"Invalid atomic operation: 9."}},
        {"ATOM.ADD.U64 refused",
         Atom(0, 2, 4),
         "  %0 = Add r10, 0x4\n  r1 = Copy 0x0\n",
         {"Invalid reduction type: U64."}},
        {"ATOM.MIN.F32 refused",
         Atom(1, 3, 4),
         "  %0 = Add r10, 0x4\n  r1 = Copy 0x0\n",
         {"Invalid reduction type: F32FtzRn."}},
        {"RED.ADD writes no register", Red(0, 0, 8, false),
         "  %0 = Add r10, 0x8\n"
         "  %1 = AtomicAdd [GlobalMemory] %0, 0x0, r5\n"},
        {"RED.E.XOR", Red(7, 1, 8, true),
         "  %0 = Add r10, 0x8\n"
         "  %1 = CompareLessU32 %0, 0x8\n"
         "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
         "  %3 = Add r11, %2\n"
         "  %4 = AtomicXor [GlobalMemory] %0, %3, r5\n"},
        {"RED.INC refused", Red(3, 0, 8, false), "  %0 = Add r10, 0x8\n", {"Invalid atomic operation: Inc."}},
    });
}

// Covers ATOMS, which addresses shared memory by word.
TEST(Memory, SharedAtomics) {
    // With r2 = 0x10 and offset 3 the word index is 4 + 3 = 7, which is byte 0x1C. An offset of -1
    // becomes 0xFFFFFFFF, and the addition wraps to the word before the base. Both 64-bit types
    // are refused after the index has been computed, and r1 receives 0.
    ExpectLoggedCases({
        {"ATOMS.ADD.U32 by word", Atoms(0, 0, 3),
         "  %0 = ShiftRightU32 r2, 0x2\n"
         "  %1 = Add %0, 0x3\n"
         "  %2 = AtomicAdd [SharedMemory] 0x0, %1, r3\n"
         "  r1 = Copy %2\n"},
        {"ATOMS.MAX.S32 negative offset", Atoms(2, 1, -1),
         "  %0 = ShiftRightU32 r2, 0x2\n"
         "  %1 = Add %0, 0xFFFFFFFF\n"
         "  %2 = AtomicMaxS32 [SharedMemory] 0x0, %1, r3\n"
         "  r1 = Copy %2\n"},
        {"ATOMS.ADD.U64 refused",
         Atoms(0, 2, 0),
         "  %0 = ShiftRightU32 r2, 0x2\n"
         "  %1 = Add %0, 0x0\n"
         "  r1 = Copy 0x0\n",
         {"Invalid reduction type: U64."}},
        {"ATOMS.ADD.S64 refused",
         Atoms(0, 3, 0),
         "  %0 = ShiftRightU32 r2, 0x2\n"
         "  %1 = Add %0, 0x0\n"
         "  r1 = Copy 0x0\n",
         {"Invalid reduction type: S64."}},
    });
}

// Word `source` (0 low, 1 high) of the address an extended LDG reads, evaluated over the
// operations before its load.
std::uint32_t EvaluateLdgAddressWord(std::int32_t offset, std::uint32_t low, std::uint32_t high, int source) {
    namespace IR = Shader::IntermediateRepresentation;
    MemFixture fixture;
    // The word size gives a single load, and the extended flag makes its second address operand
    // depend on r11.
    fixture.EmitIn(Ls(kLdg, 1, 10, offset, 4, true));
    Translation::EmitterContext& context = *fixture.Context;
    // Collects the operations before the load, which are the ones that compute its address.
    std::vector<IR::Operation*> ops;
    IR::Operation* load = nullptr;
    for (IR::Operation* op : context.Operations) {
        // Stopping at the load leaves out the load itself and the copy to r1, so the evaluation
        // does not have to supply any global memory.
        if (op->Instruction == IR::Instruction::Load) {
            load = op;
            break;
        }
        ops.push_back(op);
    }
    // ADD_FAILURE is used because the fatal ASSERT macros need a function that returns void. The
    // early return avoids dereferencing a null load.
    if (load == nullptr) {
        ADD_FAILURE() << "no load";
        return 0;
    }
    // The shortened list has to be put back before Return is called, so that the return follows
    // the address operations and not the load.
    context.Operations = ops;
    // Source 0 is the low address word and source 1 the high one, the order in which the expected
    // LDG dumps show them.
    context.Return(load->GetSource(source));
    IR::BasicBlock* block = IR::BasicBlock::New(context.Arena(), 0);
    for (IR::Operation* op : context.Operations) {
        block->Append(op);
    }
    // Passes true where the round-trip test below passes false; this function ends in a return
    // with a value and that one does not.
    IR::Function* function = IR::Function::New(context.Arena(), {block}, "address", true, 0, 0);
    std::vector<IR::Function*> functions{function};
    TestSupport::IrEvaluator evaluator(functions);
    TestSupport::ShaderMemory memory;
    // The pair r10 and r11 forms the 64-bit base address, low word first.
    memory.Registers = {{Gpr(10), low}, {Gpr(11), high}};
    // If the evaluation returns nothing, the fallback matches no word of the expected sums below,
    // so the comparison fails instead of passing by chance.
    return evaluator.Run(0, {}, std::move(memory)).ReturnValue.value_or(0xDEADBEEFu);
}

// The evaluated function returns one 32-bit value, so it is built and run twice, once for each
// half.
std::uint64_t EvaluateLdgAddress(std::int32_t offset, std::uint32_t low, std::uint32_t high) {
    const std::uint64_t lowWord = EvaluateLdgAddressWord(offset, low, high, 0);
    const std::uint64_t highWord = EvaluateLdgAddressWord(offset, low, high, 1);
    // Both halves are already 64 bits wide, so the shift loses nothing.
    return highWord << 32 | lowWord;
}

// Checks by evaluation what the LDG dumps show as text: the carry and borrow logic must agree with
// plain 64-bit addition.
TEST(Memory, ExtendedAddressesAreSixtyFourBitSums) {
    struct Case {
        std::int32_t Offset;
        std::uint32_t Low, High;
    };
    // In order: a negative offset without borrow; 4 - 8, which borrows and lowers the high word
    // from 2 to 1; 0xFFFFFFFC + 8, which carries and raises it to 3; the largest 24-bit offset
    // without carry; and the smallest one from a zero low word, which borrows down to a high word
    // of 0.
    const Case cases[] = {
        {-8, 0x100, 2}, {-8, 4, 2}, {8, 0xFFFFFFFC, 2}, {0x7FFFFF, 0x80000000, 0}, {-0x800000, 0, 1},
    };
    for (const Case& c : cases) {
        // The high word is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined.
        const std::uint64_t base = std::uint64_t{c.High} << 32 | c.Low;
        // Going through int64_t extends the sign, so -8 becomes 0xFFFFFFFFFFFFFFF8 and the
        // unsigned addition wraps to the right difference.
        const std::uint64_t expected = base + static_cast<std::uint64_t>(std::int64_t{c.Offset});
        EXPECT_EQ(EvaluateLdgAddress(c.Offset, c.Low, c.High), expected) << c.Offset << " from " << std::hex << base;
    }
}

// Runs small stores and loads on one word, to show that the insert and extract sequences agree on
// byte order and leave neighbouring bytes alone.
TEST(Memory, LocalStoresAndLoadsRoundTrip) {
    namespace IR = Shader::IntermediateRepresentation;
    // STL.U8 R2 -> [R3+1], STL.S16 R4 -> [R3+2], LDL.S8 R5 <- [R3+1], LDL.U16 R6 <- [R3+2], LDL R7 <- [R3].
    const std::vector<std::uint64_t> words = {Ls(kStl, 2, 3, 1, 0), Ls(kStl, 4, 3, 2, 3), Ls(kLdl, 5, 3, 1, 1),
                                              Ls(kLdl, 6, 3, 2, 2), Ls(kLdl, 7, 3, 0, 4)};
    MemFixture fixture;
    Translation::EmitterContext& context = fixture.Make();
    // Uses Emit on one context, so the operations of the five instructions accumulate in order;
    // EmitIn would begin a new context for each word. The returned dumps are not needed.
    for (std::uint64_t word : words) {
        fixture.Emit(word);
    }
    IR::BasicBlock* block = IR::BasicBlock::New(context.Arena(), 0);
    for (IR::Operation* op : context.Operations) {
        block->Append(op);
    }
    IR::Function* function = IR::Function::New(context.Arena(), {block}, "straight", false, 0, 0);
    std::vector<IR::Function*> functions{function};
    TestSupport::IrEvaluator evaluator(functions);
    TestSupport::ShaderMemory memory;
    // The base 8 puts the accesses into word 2. The upper bits of r2 and r4 are set on purpose:
    // the stores must drop them and keep 0xF0 and 0x8765.
    memory.Registers = {{Gpr(2), 0x1F0}, {Gpr(3), 8}, {Gpr(4), 0xABCD8765}};
    // Filled with a pattern instead of zero, so that a store which disturbs the untouched byte can
    // be seen.
    memory.Local[fixture.Resources->LocalMemoryId()] = std::vector<std::uint32_t>(4, 0x11111111u);
    const TestSupport::ShaderMemory after = evaluator.Run(0, {}, std::move(memory)).Memory;
    // The byte store at shift 8 turns 0x11111111 into 0x1111F011, and the half-word store at shift
    // 16 makes it 0x8765F011; the lowest byte keeps the fill.
    EXPECT_EQ(after.Local.at(fixture.Resources->LocalMemoryId())[2], 0x8765F011u);
    // The stored byte 0xF0 has its top bit set, so the signed load extends it.
    EXPECT_EQ(after.Registers.at(Gpr(5)), 0xFFFFFFF0u);
    // Bit 15 is set here as well, but the unsigned load must leave the upper half at zero.
    EXPECT_EQ(after.Registers.at(Gpr(6)), 0x8765u);
    EXPECT_EQ(after.Registers.at(Gpr(7)), 0x8765F011u);
}

}  // namespace
}  // namespace EmitTest
