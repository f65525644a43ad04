// Global, local and shared memory emitters and the refusals of the family: the IR they append,
// and their values on the IR evaluator.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "WarpMemoryFixture.h"
#include "shader/instructions/InstEmitAmpereWarpMemory.h"

namespace {

using namespace WarpMemoryTest;
using u32 = std::uint32_t;
using Shader::ShaderStage;

// Signed 24-bit immediate offset in bits 40..63.
AmpereInst& Offset(AmpereInst& inst, std::int32_t offset) {
    // The cast and mask cut a negative offset to its low 24 bits, so -4 becomes 0xFFFFFC and -0x10
    // becomes 0xFFFFF0. The field ends at bit 63, the top of the instruction's low half.
    return inst.Set(40, 24, static_cast<std::uint32_t>(offset) & 0xFFFFFFu);
}
// Takes the instruction by value because Offset needs an lvalue: a temporary such as the result of
// Ldg() could not bind to its non-const reference. The caller's instruction stays unchanged.
AmpereInst With(AmpereInst inst, std::int32_t offset) { return Offset(inst, offset); }

// Loads to R4 from the address in R2. Size codes used below are 0 for U8, 4 for one word, 5 for
// B64 and 6 for B128. With bit 72 clear, R2 is a 32-bit address and the high half starts at 0;
// setting it takes R3 as the high half. The load predicate at bit 64 reads inverted: 0 is the
// constant true, 6 is p1, and bit 67 negates it. A predicated load zeroes R4 before the branch, so
// a skipped load leaves 0 there.
AmpereInst Ldg(unsigned size = 4) { return AmpereInst(0x981).Rd(4).Ra(2).Set(73, 3, size); }
// Stores R6, and for B64 also the register after it. The uniform base of a store sits at bit 64,
// not at bit 32 as in a load, because Rb already occupies bits 32 and up.
AmpereInst Stg(unsigned size = 4) { return AmpereInst(0x986).Ra(2).Rb(6).Set(73, 3, size); }
// The atomic form without a destination register, so its cases show no final copy. Its size codes
// are types and differ from those of loads: 0 is U32, 1 is S32 and 3 is F32.
AmpereInst Red(unsigned op, unsigned size) { return AmpereInst(0x98E).Ra(2).Rb(6).Set(87, 3, op).Set(73, 3, size); }
// Same address and data registers as Red, but the old word goes to R8. The operation field is one
// bit wider, which the exchange case needs for its code 8.
AmpereInst Atomg(unsigned op, unsigned size) {
    return AmpereInst(0x9A8).Rd(8).Ra(2).Rb(6).Set(87, 4, op).Set(73, 3, size);
}

// One instruction and the exact text its emission must give. Expected holds either the whole IR
// listing or a "refused: " message that ends in the instruction's 128-bit encoding in hex, so
// changing a default field in the helpers above also changes the refusal strings.
struct TableCase {
    const char* Name;
    AmpereInst Inst;
    std::string Expected;
    // Cases that leave this out run on the fixture's default host, which has no float atomics:
    // RedAddF32Loop relies on that to get the compare-and-swap loop.
    Host On = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure; without
// it the parameter would be dumped as raw bytes.
void PrintTo(const TableCase& c, std::ostream* out) { *out << c.Name; }

// Shared by both tables below, so memory and warp cases go through the same single check.
class AmpereFamilyTable : public ::testing::TestWithParam<TableCase> {};

// Emits one instruction on the case's host and compares the complete text. An extra operation, a
// different order or a shifted value number fails the case, even when the computed result would be
// the same.
TEST_P(AmpereFamilyTable, AppendsItsIr) {
    const TableCase& c = GetParam();
    EXPECT_EQ(Emitted(c.Inst, c.On), c.Expected);
}

// The third field turns host float atomics on, so an F32 add becomes a single AtomicAdd|FP32. This
// constant and the next must stay above the tables, whose initializers copy them.
const Host FloatAtomics{32, ShaderStage::Compute, true};
// The covered-pixel read is accepted in a fragment shader and refused in compute, so its cases
// need this stage.
const Host Fragment{32, ShaderStage::Fragment};

// Global addresses are low and high halves. A sum below its addend means a carry, which adds 1 to
// the high half; for a negative offset a sum above the base means a borrow, which adds 0xFFFFFFFF.
// With R2 = 2 and offset -4 the low half is 0xFFFFFFFE, above 2, so the high half drops by one.
// Shared and local memory use a word index, address >> 2, and a bit shift, (address & 3) << 3:
// byte address 5 is word 1, shift 8. Register 255 and uniform register 63 read as zero.
const TableCase MemoryCases[] = {
    {"LdgPlain", With(Ldg(), 0x10),
     "  %0 = Add r2, 0x10\n"
     "  %1 = CompareLessU32 %0, r2\n"
     "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
     "  %3 = Add 0x0, %2\n"
     "  %4 = Copy %0\n"
     "  %5 = Copy %3\n"
     "  %6 = Load [GlobalMemory] %4, %5\n"
     "  r4 = Copy %6\n"},
    {"LdgWideNegativeImmediateBorrows", With(Ldg().Bit(72), -4),
     "  %0 = Add r2, 0xFFFFFFFC\n"
     "  %1 = CompareGreaterU32 %0, r2\n"
     "  %2 = ConditionalSelect %1, 0xFFFFFFFF, 0x0\n"
     "  %3 = Add r3, %2\n"
     "  %4 = Copy %0\n"
     "  %5 = Copy %3\n"
     "  %6 = Load [GlobalMemory] %4, %5\n"
     "  r4 = Copy %6\n"},
    {"LdgUniformBaseCarries", Ldg().Bit(91).Bit(72).Set(32, 6, 4),
     "  %0 = Add ur4, r2\n"
     "  %1 = CompareLessU32 %0, ur4\n"
     "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
     "  %3 = Add ur5, 0x0\n"
     "  %4 = Add %3, %2\n"
     "  %5 = Copy %0\n"
     "  %6 = Copy %4\n"
     "  %7 = Load [GlobalMemory] %5, %6\n"
     "  r4 = Copy %7\n"},
    {"LdgUniformWideRa", Ldg().Bit(91).Bit(90).Set(32, 6, 4),
     "  %0 = Add ur4, r2\n"
     "  %1 = CompareLessU32 %0, ur4\n"
     "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
     "  %3 = Add 0x0, r3\n"
     "  %4 = Add %3, %2\n"
     "  %5 = Copy %0\n"
     "  %6 = Copy %4\n"
     "  %7 = Load [GlobalMemory] %5, %6\n"
     "  r4 = Copy %7\n"},
    {"LdgUniformZeroAddsNothing", Ldg().Bit(91).Bit(72).Set(32, 6, 63),
     "  %0 = Copy r2\n"
     "  %1 = Copy 0x0\n"
     "  %2 = Load [GlobalMemory] %0, %1\n"
     "  r4 = Copy %2\n"},
    {"LdgNotPTZeroesAndSkips", Ldg().Bit(67),
     "  %0 = BitwiseNot 0xFFFFFFFF\n"
     "  %1 = Copy r2\n"
     "  %2 = Copy 0x0\n"
     "  r4 = Copy 0x0\n"
     "  L0 = BranchIfFalse %0\n"
     "  %3 = Load [GlobalMemory] %1, %2\n"
     "  r4 = Copy %3\n"
     "  L0 = MarkLabel\n"},
    {"LdgPredicateP1", Ldg().Set(64, 3, 6),
     "  %0 = Copy r2\n"
     "  %1 = Copy 0x0\n"
     "  r4 = Copy 0x0\n"
     "  L0 = BranchIfFalse p1\n"
     "  %2 = Load [GlobalMemory] %0, %1\n"
     "  r4 = Copy %2\n"
     "  L0 = MarkLabel\n"},
    {"LdgRZPredicatedNothing", Ldg().Rd(255).Bit(67),
     "  %0 = BitwiseNot 0xFFFFFFFF\n"
     "  %1 = Copy r2\n"
     "  %2 = Copy 0x0\n"
     "  L0 = BranchIfFalse %0\n"
     "  L0 = MarkLabel\n"},
    {"LdgU8", Ldg(0),
     "  %0 = Copy r2\n"
     "  %1 = Copy 0x0\n"
     "  %2 = Load [GlobalMemoryU8] %0, %1\n"
     "  r4 = Copy %2\n"},
    {"StgB64Rb254", Stg(5).Rb(254),
     "  Store [GlobalMemory] r2, 0x0, r254\n"
     "  %0 = Add r2, 0x4\n"
     "  %1 = CompareLessU32 %0, r2\n"
     "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
     "  %3 = Add 0x0, %2\n"
     "  Store [GlobalMemory] %0, %3, 0x0\n"},
    {"StgUniformBase", Stg().Bit(91).Set(64, 6, 4),
     "  %0 = Add ur4, r2\n"
     "  %1 = CompareLessU32 %0, ur4\n"
     "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
     "  %3 = Add 0x0, 0x0\n"
     "  %4 = Add %3, %2\n"
     "  Store [GlobalMemory] %0, %4, r6\n"},
    {"StgUB128Refused", Stg(7), "refused: Ampere 986 at 0x0: STG size UB128 (0001c00000000e000000000602007986)"},
    {"RedAddU32", Red(0, 0), "  %0 = AtomicAdd [GlobalMemory] r2, 0x0, r6\n"},
    {"RedAddF32FloatAtomics", Red(0, 3), "  %0 = AtomicAdd|FP32 [GlobalMemory] r2, 0x0, r6\n", FloatAtomics},
    {"RedAddF32Loop", Red(0, 3),
     "  L0 = MarkLabel\n"
     "  %0 = Load [GlobalMemory] r2, 0x0\n"
     "  %1 = Add|FP32 %0, r6\n"
     "  %2 = Absolute|FP32 %1\n"
     "  %3 = CompareLess|FP32 %2, 0x800000\n"
     "  %4 = ConditionalSelect %3, 0x0, %1\n"
     "  %5 = AtomicCompareAndSwap [GlobalMemory] r2, 0x0, %0, %4\n"
     "  %6 = CompareNotEqual %5, %0\n"
     "  L0 = BranchIfTrue %6\n"},
    {"AtomgAddF32FloatAtomics", Atomg(0, 3),
     "  %0 = AtomicAdd|FP32 [GlobalMemory] r2, 0x0, r6\n"
     "  r8 = Copy %0\n",
     FloatAtomics},
    {"AtomgMinS32", Atomg(1, 1),
     "  %0 = AtomicMinS32 [GlobalMemory] r2, 0x0, r6\n"
     "  r8 = Copy %0\n"},
    {"AtomgExchUniformWide", Atomg(8, 0).Bit(91).Bit(70).Set(64, 6, 4),
     "  %0 = Add ur4, r2\n"
     "  %1 = CompareLessU32 %0, ur4\n"
     "  %2 = ConditionalSelect %1, 0x1, 0x0\n"
     "  %3 = Add 0x0, r3\n"
     "  %4 = Add %3, %2\n"
     "  %5 = AtomicSwap [GlobalMemory] %0, %4, r6\n"
     "  r8 = Copy %5\n"},
    {"AtomgIncLogged", Atomg(3, 0), "  r8 = Copy 0x0\n"},
    {"AtomgCas", AmpereInst(0x3A9).Rd(8).Ra(2).Rb(6).Rc(7),
     "  %0 = AtomicCompareAndSwap [GlobalMemory] r2, 0x0, r6, r7\n"
     "  r8 = Copy %0\n"},
    {"AtomgCasSizeRefused", AmpereInst(0x3A9).Rd(8).Ra(2).Set(73, 3, 2),
     "refused: Ampere 3a9 at 0x0: ATOMG.CAS type 2 (0001c0000000040000000000020873a9)"},
    {"AtomgCasUniformRefused", AmpereInst(0x3A9).Rd(8).Ra(2).Bit(91),
     "refused: Ampere 3a9 at 0x0: ATOMG.CAS type 0 (0001c0000800000000000000020873a9)"},
    {"Membar", AmpereInst(0x992), "  MemoryBarrier\n"},
    {"Errbar", AmpereInst(0x9AB), ""},
    {"LdsUniformRZ", With(AmpereInst(0x984).Rd(4).Ra(255).Bit(91).Set(32, 6, 5).Set(73, 3, 4), 8),
     "  %0 = Add 0x0, ur5\n"
     "  %1 = Copy %0\n"
     "  %2 = Add %1, 0x8\n"
     "  %3 = ShiftRightU32 %2, 0x2\n"
     "  %4 = BitwiseAnd %2, 0x3\n"
     "  %5 = ShiftLeft %4, 0x3\n"
     "  %6 = Load [SharedMemory] 0x0, %3\n"
     "  r4 = Copy %6\n"},
    {"LdsStride2", With(AmpereInst(0x984).Rd(4).Ra(4).Set(78, 2, 2).Set(73, 3, 4), 12),
     "  %0 = ShiftLeft r4, 0x3\n"
     "  %1 = Copy %0\n"
     "  %2 = Add %1, 0xC\n"
     "  %3 = ShiftRightU32 %2, 0x2\n"
     "  %4 = BitwiseAnd %2, 0x3\n"
     "  %5 = ShiftLeft %4, 0x3\n"
     "  %6 = Load [SharedMemory] 0x0, %3\n"
     "  r4 = Copy %6\n"},
    {"LdlRZIgnoresStride", AmpereInst(0x983).Rd(4).Ra(255).Set(78, 2, 1).Set(73, 3, 4),
     "  %0 = Copy 0x0\n"
     "  %1 = Add %0, 0x0\n"
     "  %2 = ShiftRightU32 %1, 0x2\n"
     "  %3 = BitwiseAnd %1, 0x3\n"
     "  %4 = ShiftLeft %3, 0x3\n"
     "  %5 = Load [LocalMemory] 0x0, %2\n"
     "  r4 = Copy %5\n"},
    {"LdsS16", AmpereInst(0x984).Rd(4).Ra(2).Set(73, 3, 3),
     "  %0 = Copy r2\n"
     "  %1 = Add %0, 0x0\n"
     "  %2 = ShiftRightU32 %1, 0x2\n"
     "  %3 = BitwiseAnd %1, 0x3\n"
     "  %4 = ShiftLeft %3, 0x3\n"
     "  %5 = Load [SharedMemory] 0x0, %2\n"
     "  %6 = ShiftRightU32 %5, %4\n"
     "  %7 = BitfieldExtractS32 %6, 0x0, 0x10\n"
     "  r4 = Copy %7\n"},
    {"StsU8", With(AmpereInst(0x988).Ra(2).Rb(6).Set(73, 3, 0), 1),
     "  %0 = Copy r2\n"
     "  %1 = Add %0, 0x1\n"
     "  %2 = ShiftRightU32 %1, 0x2\n"
     "  %3 = BitwiseAnd %1, 0x3\n"
     "  %4 = ShiftLeft %3, 0x3\n"
     "  Store [SharedMemory8] 0x0, %1, r6\n"},
    {"StlU16", With(AmpereInst(0x987).Ra(2).Rb(6).Set(73, 3, 2), 2),
     "  %0 = Copy r2\n"
     "  %1 = Add %0, 0x2\n"
     "  %2 = ShiftRightU32 %1, 0x2\n"
     "  %3 = BitwiseAnd %1, 0x3\n"
     "  %4 = ShiftLeft %3, 0x3\n"
     "  %5 = Load [LocalMemory] 0x0, %2\n"
     "  %6 = BitwiseAnd r6, 0xFFFF\n"
     "  %7 = BitfieldInsert %5, %6, %4, 0x10\n"
     "  Store [LocalMemory] 0x0, %2, %7\n"},
    {"StsB64UniformAt64", AmpereInst(0x988).Ra(2).Rb(6).Set(73, 3, 5).Bit(91).Set(64, 6, 3),
     "  %0 = Add r2, ur3\n"
     "  %1 = Copy %0\n"
     "  %2 = Add %1, 0x0\n"
     "  %3 = ShiftRightU32 %2, 0x2\n"
     "  %4 = BitwiseAnd %2, 0x3\n"
     "  %5 = ShiftLeft %4, 0x3\n"
     "  Store [SharedMemory] 0x0, %3, r6\n"
     "  %6 = Add %1, 0x4\n"
     "  %7 = ShiftRightU32 %6, 0x2\n"
     "  %8 = BitwiseAnd %6, 0x3\n"
     "  %9 = ShiftLeft %8, 0x3\n"
     "  Store [SharedMemory] 0x0, %7, r7\n"},
    {"AtomsAddS32", With(AmpereInst(0x38C).Rd(8).Ra(2).Rb(6).Set(73, 3, 1), 4),
     "  %0 = Add r2, 0x4\n"
     "  %1 = ShiftRightU32 %0, 0x2\n"
     "  %2 = AtomicAdd [SharedMemory] 0x0, %1, r6\n"
     "  r8 = Copy %2\n"},
    {"AtomsUniformRefused", AmpereInst(0x38C).Rd(8).Ra(2).Bit(91),
     "refused: Ampere 38c at 0x0: ATOMS with a uniform register (0001c00008000000000000000208738c)"},
    {"AtomsAddOne", AmpereInst(0xF8C).Rd(255).Ra(2).Set(87, 4, 10).Bit(91).Set(64, 6, 3),
     "  %0 = Add r2, ur3\n"
     "  %1 = Add %0, 0x0\n"
     "  %2 = ShiftRightU32 %1, 0x2\n"
     "  %3 = AtomicAdd [SharedMemory] 0x0, %2, 0x1\n"},
    {"AtomsAddOneOtherOpRefused", AmpereInst(0xF8C).Rd(255).Ra(2).Bit(91),
     "refused: Ampere f8c at 0x0: ATOMS with a uniform register (0001c000080000000000000002ff7f8c)"},
    {"AtomsAddOneWithRdRefused", AmpereInst(0xF8C).Rd(4).Ra(2).Set(87, 4, 10).Bit(91),
     "refused: Ampere f8c at 0x0: ATOMS with a uniform register (0001c0000d0000000000000002047f8c)"},
    {"AtomsCasOldValue", AmpereInst(0x38D).Rd(8).Ra(2).Rb(6).Rc(7),
     "  %0 = Add r2, 0x0\n"
     "  %1 = ShiftRightU32 %0, 0x2\n"
     "  %2 = Copy r6\n"
     "  %3 = AtomicCompareAndSwap [SharedMemory] 0x0, %1, %2, r7\n"
     "  r8 = Copy %3\n"},
    {"AtomsCasFlag", With(AmpereInst(0x38D).Rd(8).Ra(2).Rb(6).Rc(7).Set(87, 2, 3).Set(78, 2, 1), 4),
     "  %0 = ShiftLeft r2, 0x2\n"
     "  %1 = Add %0, 0x4\n"
     "  %2 = ShiftRightU32 %1, 0x2\n"
     "  %3 = Copy r6\n"
     "  %4 = AtomicCompareAndSwap [SharedMemory] 0x0, %2, %3, r7\n"
     "  %5 = CompareEqual %4, %3\n"
     "  %6 = ConditionalSelect %5, 0x1, 0x0\n"
     "  r8 = Copy %6\n"},
};

// Vote modes at bit 72 are 0 for all, 1 for any and 3 for the ballot alone; destination 255 drops
// the ballot. On a 64-lane host, bit 0x20 of input 0x1C picks the second ballot word, so a lane
// sees its own group of 32. VOTE.ALL then compares the ballot of p2 with the ballot of constant
// true, chosen the same way, instead of using VoteAll, which would span all 64 lanes. In
// Up2urMask0x81, bit 7 stands for the constant true predicate and adds 0x80.
const TableCase WarpCases[] = {
    {"CoveredPixel", AmpereInst(0x925).Rd(3).Set(78, 3, 1).Set(81, 3, 7).Ra(0),
     "  %0 = Load [Input] 0x2A\n"
     "  %1 = ConditionalSelect %0, 0x0, 0x1\n"
     "  r3 = Copy %1\n",
     Fragment},
    {"CoveredPixelInComputeRefused", AmpereInst(0x925).Rd(3).Set(78, 3, 1).Set(81, 3, 7).Ra(0),
     "refused: Ampere 925 at 0x0: 0x925 form 1 outside a covered pixel's read in a pixel shader "
     "(0001c000000e40000000000000037925)"},
    {"CoveredPixelOtherFormRefused", AmpereInst(0x925).Rd(3).Set(78, 3, 2).Set(81, 3, 7).Ra(0),
     "refused: Ampere 925 at 0x0: 0x925 form 2 outside a covered pixel's read in a pixel shader "
     "(0001c000000e80000000000000037925)",
     Fragment},
    {"Up2urMask0x81", AmpereInst(0x883).Rd(2).Set(24, 6, 63).Set(32, 8, 0x81),
     "  %0 = ConditionalSelect up0, 0x1, 0x0\n"
     "  %1 = BitwiseOr 0x0, %0\n"
     "  %2 = ConditionalSelect 0xFFFFFFFF, 0x80, 0x0\n"
     "  %3 = BitwiseOr %1, %2\n"
     "  ur2 = Copy %3\n"},
    {"Up2urMergeSourceRefused", AmpereInst(0x883).Rd(2).Set(24, 6, 5).Set(32, 8, 1),
     "refused: Ampere 883 at 0x0: UP2UR with a merge source or a mask past the predicates "
     "(0001c000000000000000000105027883)"},
    {"Up2urHighMaskRefused", AmpereInst(0x883).Rd(2).Set(24, 6, 63).Set(32, 16, 0x100),
     "refused: Ampere 883 at 0x0: UP2UR with a merge source or a mask past the predicates "
     "(0001c00000000000000001003f027883)"},
    {"ReduxOperation6Refused", AmpereInst(0x3C4).Rd(2).Ra(3).Set(78, 3, 6),
     "refused: Ampere 3c4 at 0x0: REDUX operation 6 (0001c0000001800000000000030273c4)"},
    {"VoteNoneModeBallotOnly", AmpereInst(0x806).Rd(5).Set(81, 3, 1).Set(87, 3, 2).Set(72, 2, 3),
     "  %0 = Ballot p2\n"
     "  r5 = Copy %0\n"},
    {"VoteRZNoBallot", AmpereInst(0x806).Rd(255).Set(81, 3, 1).Set(87, 3, 2),
     "  %0 = VoteAll p2\n"
     "  p1 = Copy %0\n"},
    {"VoteUniformDestinations", AmpereInst(0x886).Rd(5).Set(81, 3, 1).Set(87, 3, 2).Set(72, 2, 1),
     "  %0 = VoteAny p2\n"
     "  up1 = Copy %0\n"
     "  %1 = Ballot p2\n"
     "  ur5 = Copy %1\n"},
    {"VoteWideHost", AmpereInst(0x806).Rd(5).Set(81, 3, 1).Set(87, 3, 2),
     "  %0 = Load [Input] 0x1C\n"
     "  %1 = Ballot p2\n"
     "  %2 = Ballot idx=1 p2\n"
     "  %3 = BitwiseAnd %0, 0x20\n"
     "  %4 = ConditionalSelect %3, %2, %1\n"
     "  %5 = Load [Input] 0x1C\n"
     "  %6 = Ballot 0xFFFFFFFF\n"
     "  %7 = Ballot idx=1 0xFFFFFFFF\n"
     "  %8 = BitwiseAnd %5, 0x20\n"
     "  %9 = ConditionalSelect %8, %7, %6\n"
     "  %10 = CompareEqual %4, %9\n"
     "  p1 = Copy %10\n"
     "  %11 = Load [Input] 0x1C\n"
     "  %12 = Ballot p2\n"
     "  %13 = Ballot idx=1 p2\n"
     "  %14 = BitwiseAnd %11, 0x20\n"
     "  %15 = ConditionalSelect %14, %13, %12\n"
     "  r5 = Copy %15\n",
     Host{64}},
};

// The case name becomes the test's suffix, as in Memory/AmpereFamilyTable.AppendsItsIr/LdgPlain.
// GoogleTest wants these names unique within one instantiation and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Memory, AmpereFamilyTable, ::testing::ValuesIn(MemoryCases),
                         [](const auto& info) { return std::string(info.param.Name); });
// A separate prefix, so these cases can be filtered on their own and their names need not differ
// from those of the memory table.
INSTANTIATE_TEST_SUITE_P(Warp, AmpereFamilyTable, ::testing::ValuesIn(WarpCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

namespace {

constexpr std::uint64_t Below4G = 0xFFFFFFF8ull;

// A B64 load at 0x1_FFFFFFF8 + 4 reads across the 4 GiB line (the second word's low half
// wraps); a store at 0xFFFFFFFC + 8 lands at 0x1_00000004; a negative offset borrows back.
TEST(AmpereMemoryValues, AddressesCarryAndBorrowAcross4GiB) {
    TestSupport::ShaderMemory memory;
    // R3:R2 is 0x1_FFFFFFF8, the base of the load, and UR5:UR4 is 0xFFFFFFF0, the base of the last
    // store. R6 is the data for all three stores.
    memory.Registers = {{R(2), 0xFFFFFFF8u}, {R(3), 1}, {R(6), 0xCAFEu}, {UR(4), 0xFFFFFFF0u}, {UR(5), 0}};
    // The two words the load must find hold different values, so swapped or repeated elements show
    // up. The three store targets start at 0, so a later 0xCAFE there comes from a store.
    memory.Global = {
        {0x1FFFFFFFCull, 11}, {0x200000000ull, 22}, {0x100000004ull, 0}, {0xFFFFFFF4ull, 0}, {0x100000000ull, 0}};
    // The first word is at 0x1_FFFFFFFC. The second adds 4 more, the low half wraps to 0 and the
    // carry makes the high half 2, giving 0x2_00000000.
    AmpereInst load = With(Ldg(5).Bit(72), 4);
    // Bit 72 is clear, so R8 must not be read as the high half although it holds 4. The high half
    // is 0 plus the carry from 0xFFFFFFFC + 8, which gives 0x1_00000004.
    AmpereInst store = With(Stg().Ra(7).Rb(6), 8);  // R7 = 0xFFFFFFFC, 32-bit Ra
    // R9:R8 = 0x1_00000004 stored minus 0x10 -> 0xFFFFFFF4.
    AmpereInst back = With(Stg().Ra(8).Rb(6).Bit(72), -0x10);
    // UR4:UR5 = 0xFFFFFFF0 plus Ra = 0x10 carries into the uniform high half.
    AmpereInst uniform = Stg().Ra(10).Rb(6).Bit(91).Bit(72).Set(64, 6, 4);
    memory.Registers[R(7)] = 0xFFFFFFFCu;
    // R8 is the low half for the store with the negative offset: 4 - 0x10 wraps to 0xFFFFFFF4,
    // which is above 4, so the borrow takes the 1 in R9 down to 0.
    memory.Registers[R(8)] = 0x00000004u;
    memory.Registers[R(9)] = 1;
    // With a uniform base, bit 72 widens the uniform register and not Ra, so R10 is added as 32
    // bits and R11 is not needed. 0xFFFFFFF0 + 0x10 gives 0x1_00000000.
    memory.Registers[R(10)] = 0x10;
    // All four run as one program on the same state. The load writes R4 and R5, which no store
    // reads, and the stores hit three different addresses, so no result depends on another.
    const auto after = Evaluate({load, store, back, uniform}, memory);
    EXPECT_EQ(after.Registers.at(R(4)), 11u);
    EXPECT_EQ(after.Registers.at(R(5)), 22u);
    // Each of these three addresses is the target of one store, in program order, so a failure
    // points at the plain carry, the borrow or the uniform carry.
    EXPECT_EQ(after.Global.at(0x100000004ull), 0xCAFEu);
    EXPECT_EQ(after.Global.at(0xFFFFFFF4ull), 0xCAFEu);
    EXPECT_EQ(after.Global.at(0x100000000ull), 0xCAFEu);
}

// The float add without host float atomics retries until its compare-and-swap sees the word
// it loaded; another writer between the load and the swap costs one more round.
TEST(AmpereMemoryValues, FloatAddCompareAndSwapLoop) {
    // The first pass runs the loop undisturbed; the second has another writer step in once.
    for (const bool interfere : {false, true}) {
        TestSupport::ShaderMemory memory;
        memory.Registers = {{R(2), 0x100}, {R(6), std::bit_cast<u32>(1.5f)}};
        memory.Global = {{0x100, std::bit_cast<u32>(2.0f)}};
        // Declared inside the loop so the count starts again at 0 for each pass; the hook captures
        // it by reference.
        int atomics = 0;
        TestSupport::EvalOptions options;
        // Called before an atomic executes, that is, after the loop has loaded its word. The first
        // call replaces 2.0 by 10.0, so the compare-and-swap still expecting 2.0 fails. Later
        // calls change nothing, and the second round loads 10.0 and swaps in 11.5.
        options.BeforeAtomic = [&](TestSupport::ShaderMemory& m, const IR::Operation&) {
            if (interfere && atomics++ == 0) {
                m.Global[0x100] = std::bit_cast<u32>(10.0f);
            }
        };
        const auto after = Evaluate({Atomg(0, 3)}, memory, {}, options);
        // Exact comparison is fine here because 1.5, 2.0, 10.0 and their sums have exact binary
        // forms. Losing the other writer's value would give 3.5 in the second pass.
        EXPECT_EQ(std::bit_cast<float>(after.Global.at(0x100)), interfere ? 11.5f : 3.5f);
        // R8 must hold the word loaded in the round that succeeded, not the one from the first,
        // failed round.
        EXPECT_EQ(std::bit_cast<float>(after.Registers.at(R(8))), interfere ? 10.0f : 2.0f);
    }
    // A denormal sum is flushed to zero.
    TestSupport::ShaderMemory memory;
    // As float bits, 1 and 2 are denormals and their sum has the bits 3. That is below 0x800000,
    // the smallest normal number, so the loop swaps in 0 instead.
    memory.Registers = {{R(2), 0x100}, {R(6), 0x00000001u}};
    memory.Global = {{0x100, 0x00000002u}};
    // An unflushed sum would leave 3 and a missing swap would leave 2, so 0 tells the flush apart
    // from both.
    EXPECT_EQ(Evaluate({Red(0, 3)}, memory).Global.at(0x100), 0u);
}

TEST(AmpereMemoryValues, SubWordStoresKeepTheirNeighbours) {
    TestSupport::ShaderMemory memory;
    // Every byte of the pattern differs from its neighbours, so a write at the wrong position or
    // of the wrong width changes the expected word visibly.
    memory.Local[0] = std::vector<u32>(16, 0x11223344u);
    memory.Shared[0] = std::vector<u32>(64, 0x55667788u);
    // R2 = 4 puts all four accesses in word 1. R6 is wider than either store, so its upper bits
    // must be cut off and not spill into the neighbouring bytes.
    memory.Registers = {{R(2), 4}, {R(6), 0xABCDEFu}};
    // The stores come first because the two loads read back the bytes they wrote.
    const auto after = Evaluate({With(AmpereInst(0x987).Ra(2).Rb(6).Set(73, 3, 2), 2),    // STL.U16 [R2+2]
                                 With(AmpereInst(0x988).Ra(2).Rb(6).Set(73, 3, 0), 1),    // STS.U8 [R2+1]
                                 With(AmpereInst(0x984).Rd(9).Ra(2).Set(73, 3, 1), 1),    // LDS.S8 [R2+1]
                                 With(AmpereInst(0x983).Rd(10).Ra(2).Set(73, 3, 2), 2)},  // LDL.U16 [R2+2]
                                memory);
    // Byte address 6 is word 1 with shift 16, so 0xCDEF replaces the upper half and 0x3344 stays.
    EXPECT_EQ(after.Local.at(0)[1], 0xCDEF3344u);
    // Byte address 5 is word 1 with shift 8, so just the byte 0x77 becomes 0xEF.
    EXPECT_EQ(after.Shared.at(0)[1], 0x5566EF88u);
    // The signed byte load extends 0xEF to 32 bits with its sign, while the unsigned 16-bit load
    // below fills with zeros.
    EXPECT_EQ(after.Registers.at(R(9)), 0xFFFFFFEFu);
    EXPECT_EQ(after.Registers.at(R(10)), 0xCDEFu);
}

// ATOMS.CAS gives the old word with bits 87..88 clear and the swap flag with them set; the
// add-one form adds 1 and writes nothing.
TEST(AmpereMemoryValues, SharedCompareAndSwapForms) {
    // Flag selects the form of the instruction and Compare goes to R6. Rd and Word are
    // expectations: R8 and the shared word after the run.
    struct Case {
        const char* Name;
        bool Flag;
        u32 Compare;
        u32 Rd;
        u32 Word;
    };
    // Memory holds 7 and the new word is 9, so comparing with 7 swaps and with 6 does not. In the
    // old-value form R8 is 7 either way, and the memory word alone shows whether the swap
    // happened.
    const Case cases[] = {
        {"OldValueSwapped", false, 7, 7, 9},
        {"OldValueNotSwapped", false, 6, 7, 7},
        {"FlagSwapped", true, 7, 1, 9},
        {"FlagNotSwapped", true, 6, 0, 7},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so a swap in one case cannot change the word the next one
        // compares.
        TestSupport::ShaderMemory memory;
        memory.Shared[0] = std::vector<u32>(8, 7);
        memory.Registers = {{R(2), 1}, {R(6), c.Compare}, {R(7), 9}};
        // Ra = 1 with stride code 1 (x4) and offset 4: word 2.
        AmpereInst cas = With(AmpereInst(0x38D).Rd(8).Ra(2).Rb(6).Rc(7).Set(78, 2, 1), 4);
        // Both bits 87 and 88 are set for the flag form; left clear, the instruction returns the
        // old word.
        if (c.Flag) {
            cas.Set(87, 2, 3);
        }
        const auto after = Evaluate({cas}, memory);
        EXPECT_EQ(after.Registers.at(R(8)), c.Rd) << c.Name;
        EXPECT_EQ(after.Shared.at(0)[2], c.Word) << c.Name;
    }
    // A separate state for the add-one form, with 40 in every word so that the result 41 cannot be
    // confused with the values used above.
    TestSupport::ShaderMemory memory;
    memory.Shared[0] = std::vector<u32>(8, 40);
    // R2 + UR3 = 8 + 4 = byte address 12, which is word 3. No data register is set up because the
    // form itself supplies the 1.
    memory.Registers = {{R(2), 8}, {UR(3), 4}};
    // Operation 10 together with destination 255 is what lets a uniform register through here; the
    // table above shows the same opcode refused with another operation or a real destination.
    const auto after = Evaluate({AmpereInst(0xF8C).Rd(255).Ra(2).Set(87, 4, 10).Bit(91).Set(64, 6, 3)}, memory);
    EXPECT_EQ(after.Shared.at(0)[3], 41u);
}

// Multi-word loads of plain global memory get a fresh group number each; element loads carry
// their position and count. Byte loads and single words are never grouped.
TEST(AmpereMemory, VectorGroupsRiseAndMarkTheirElements) {
    // Emits one instruction in a fresh Emitter and returns group, element and count for each load,
    // in the order they were appended. The marks are copied out as plain integers, since the
    // emitter is gone when the lambda returns.
    auto groups = [](const AmpereInst& inst) {
        Emitter e;
        e.EmitOne(inst);
        std::vector<std::tuple<int, int, int>> marks;
        for (const IR::Operation* op : e.Context().Operations) {
            if (op->Instruction == IR::Instruction::Load) {
                marks.emplace_back(op->VectorGroup, op->VectorElement, op->VectorCount);
            }
        }
        return marks;
    };
    // The group counter outlives the emitters, and earlier tests in the process may have raised
    // it. Checking relative to this start value keeps the test independent of run order.
    const int before = Shader::Instructions::InstEmit::ALastVectorGroup();
    const auto b128 = groups(Ldg(6));
    // Stops the test here on a wrong count, since the loop below indexes four elements.
    ASSERT_EQ(b128.size(), 4u);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(b128[static_cast<std::size_t>(i)], std::make_tuple(before + 1, i, 4));
    }
    // With Rd = 254 the second word would go to register 255, which discards it, so a single load
    // is emitted. Its mark still says element 0 of 2: the count describes the access, not the
    // loads left over.
    const auto b64 = groups(Ldg(5).Rd(254));  // only the first element has a register
    ASSERT_EQ(b64.size(), 1u);
    EXPECT_EQ(b64[0], std::make_tuple(before + 2, 0, 2));
    // All zeros is the mark of an ungrouped load, here for a byte and below for a single word.
    EXPECT_EQ(groups(Ldg(0)), (std::vector<std::tuple<int, int, int>>{{0, 0, 0}}));
    EXPECT_EQ(groups(Ldg(4)), (std::vector<std::tuple<int, int, int>>{{0, 0, 0}}));
    // Four instructions were emitted but the counter rose by two, so ungrouped loads do not use up
    // a number.
    EXPECT_EQ(Shader::Instructions::InstEmit::ALastVectorGroup(), before + 2);
}

}  // namespace
