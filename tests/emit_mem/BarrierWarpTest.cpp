// BAR, DEPBAR, MEMBAR, FSWZADD, SHFL and VOTE, with votes and ballots over host subgroups
// narrower and wider than a warp.

#include "MemFixture.h"

namespace EmitTest {
namespace {

// The mode field is three bits wide, so values without a name, such as 6, can be encoded and must
// be refused by number.
MaxwellWord Bar(unsigned mode) { return MaxwellWord("1111000010101x").Set(32, 3, mode); }
MaxwellWord Membar(unsigned level) { return MaxwellWord("1110111110011x").Set(8, 2, level); }
// The defaults vote on p2. Passing 255 (RZ) as rd asks for no ballot result, and 7 (PT) as pd
// discards the vote result. The mode has two bits, of which the value 3 is no valid operation.
MaxwellWord Vote(unsigned mode, unsigned rd, unsigned pd, unsigned ps = 2, bool inv = false) {
    return MaxwellWord("0101000011011x").Dest(rd).Set(39, 3, ps).Bit(42, inv).Set(45, 3, pd).Set(48, 2, mode);
}
// Value r2, index r3, mask r4, results in r1 and p5. Bits 28 and 29 stay clear, so index and mask
// come from registers until a case sets them.
MaxwellWord Shfl(unsigned mode) {
    return MaxwellWord("1110111100010x").Dest(1).SrcA(2).SrcB(3).SrcC(4).Set(30, 2, mode).Set(48, 3, 5);
}

TEST(BarrierWarp, Barriers) {
    // Mode 0 is the one BAR mode that emits a barrier; the refused ones log and leave the IR
    // empty. DEPBAR emits nothing and logs nothing even with its operand bits all set, so it is
    // accepted and dropped.
    ExpectLoggedCases({
        {"BAR.SYNC", Bar(0), "  Barrier\n"},
        {"BAR.ARV refused", Bar(1), "", {"Invalid barrier mode: Arv."}},
        {"BAR.RED refused", Bar(2), "", {"Invalid barrier mode: Red."}},
        {"BAR.SYNCALL refused", Bar(4), "", {"Invalid barrier mode: SyncAll."}},
        {"BAR mode 6 refused", Bar(6), "", {"Invalid barrier mode: 6."}},
        {"DEPBAR", MaxwellWord("1111000011110x").Set(20, 20, 0xFFFFF), ""},
        {"MEMBAR.CTA", Membar(0), "  GroupMemoryBarrier\n"},
        {"MEMBAR.GL", Membar(1), "  MemoryBarrier\n"},
        {"MEMBAR.SYS", Membar(2), "  MemoryBarrier\n"},
    });
}

TEST(BarrierWarp, SwizzleAddAndShuffles) {
    // Kept const as a base word; the cases below change copies of it, so no variant affects
    // another.
    const MaxwellWord fswzadd = MaxwellWord("0101000011111x").Dest(1).SrcA(2).SrcB(3).Set(28, 8, 0xA5);
    // The condition code is computed from the destination after it is written. With RZ as
    // destination that reads back as 0, so the comparisons have constant operands. The immediate
    // forms use the largest values of their fields, 31 in five bits and 0x1FFF in thirteen, to
    // catch a field that is cut short. PT as destination drops the predicate copy.
    ExpectLoggedCases({
        {"FSWZADD", fswzadd,
         "  %0 = SwizzleAdd r2, r3, 0xA5\n"
         "  r1 = Copy %0\n"},
        {"FSWZADD.CC compares the destination", MaxwellWord(fswzadd).Bit(47),
         "  %0 = SwizzleAdd r2, r3, 0xA5\n"
         "  r1 = Copy %0\n"
         "  %1 = CompareEqual|FP32 r1, 0x0\n"
         "  fz = Copy %1\n"
         "  %2 = CompareLess|FP32 r1, 0x0\n"
         "  fn = Copy %2\n"},
        {"FSWZADD.CC into RZ compares zero", MaxwellWord(fswzadd).Dest(255).Bit(47),
         "  %0 = SwizzleAdd r2, r3, 0xA5\n"
         "  %1 = CompareEqual|FP32 0x0, 0x0\n"
         "  fz = Copy %1\n"
         "  %2 = CompareLess|FP32 0x0, 0x0\n"
         "  fn = Copy %2\n"},
        {"SHFL.IDX registers", Shfl(0),
         "  %0, %1 = Shuffle r2, r3, r4\n"
         "  r1 = Copy %0\n"
         "  p5 = Copy %1\n"},
        {"SHFL.UP", Shfl(1),
         "  %0, %1 = ShuffleUp r2, r3, r4\n"
         "  r1 = Copy %0\n"
         "  p5 = Copy %1\n"},
        {"SHFL.DOWN", Shfl(2),
         "  %0, %1 = ShuffleDown r2, r3, r4\n"
         "  r1 = Copy %0\n"
         "  p5 = Copy %1\n"},
        {"SHFL.BFLY into PT", Shfl(3).Set(48, 3, 7),
         "  %0, %1 = ShuffleXor r2, r3, r4\n"
         "  r1 = Copy %0\n"},
        {"SHFL.IDX immediates", Shfl(0).Bit(28).Set(20, 5, 31).Bit(29).Set(34, 13, 0x1FFF),
         "  %0, %1 = Shuffle r2, 0x1F, 0x1FFF\n"
         "  r1 = Copy %0\n"
         "  p5 = Copy %1\n"},
    });
}

// The default subgroup size of 32 matches a warp, so a host vote covers exactly the lanes that the
// instruction means and maps to one operation.
TEST(BarrierWarp, VotesOnAWarpWideSubgroup) {
    // An inverted predicate is computed once and shared by vote and ballot. The vote operation is
    // emitted even when PT discards its result, and refusing mode 3 does not stop the ballot from
    // reaching r4.
    ExpectLoggedCases({
        {"VOTE.ALL", Vote(0, 255, 1),
         "  %0 = VoteAll p2\n"
         "  p1 = Copy %0\n"},
        {"VOTE.ANY of !P2 with the ballot", Vote(1, 4, 1, 2, true),
         "  %0 = BitwiseNot p2\n"
         "  %1 = VoteAny %0\n"
         "  p1 = Copy %1\n"
         "  %2 = Ballot %0\n"
         "  r4 = Copy %2\n"},
        {"VOTE.ANY into PT writes only the ballot", Vote(1, 4, 7),
         "  %0 = VoteAny p2\n"
         "  %1 = Ballot p2\n"
         "  r4 = Copy %1\n"},
        {"VOTE.EQ", Vote(2, 255, 3),
         "  %0 = VoteAllEqual p2\n"
         "  p3 = Copy %0\n"},
        {"VOTE mode 3 refused, ballot kept",
         Vote(3, 4, 1),
         "  %0 = Ballot p2\n"
         "  r4 = Copy %0\n",
         {"Invalid vote operation: 3."}},
    });
}

// When a subgroup holds more than one warp, a host vote would mix their lanes, so the vote is
// worked out from the 32-bit ballot word of the lane's own warp.
TEST(BarrierWarp, VotesOnWiderSubgroups) {
    // With 64 lanes, bit 5 of the lane index selects the word: lane 40 has 40 & 0x20 set and takes
    // the ballot with idx=1. The ballot of all ones gives the active lanes. ALL requires both
    // words to be equal, ANY requires a nonzero word, and EQ accepts either all active lanes or
    // none.
    ExpectLoggedCases(
        {
            {"VOTE.ALL, 64 lanes", Vote(0, 255, 1),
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
             "  p1 = Copy %10\n"},
            {"VOTE.ANY, 64 lanes", Vote(1, 255, 1),
             "  %0 = Load [Input] 0x1C\n"
             "  %1 = Ballot p2\n"
             "  %2 = Ballot idx=1 p2\n"
             "  %3 = BitwiseAnd %0, 0x20\n"
             "  %4 = ConditionalSelect %3, %2, %1\n"
             "  %5 = CompareNotEqual %4, 0x0\n"
             "  p1 = Copy %5\n"},
            {"VOTE.EQ, 64 lanes", Vote(2, 255, 1),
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
             "  %11 = CompareEqual %4, 0x0\n"
             "  %12 = BitwiseOr %10, %11\n"
             "  p1 = Copy %12\n"},
            {"VOTE mode 3, 64 lanes: the ballot of the refused vote stays",
             Vote(3, 255, 1),
             "  %0 = Load [Input] 0x1C\n"
             "  %1 = Ballot p2\n"
             "  %2 = Ballot idx=1 p2\n"
             "  %3 = BitwiseAnd %0, 0x20\n"
             "  %4 = ConditionalSelect %3, %2, %1\n",
             {"Invalid vote operation: 3."}},
        },
        Shader::ShaderStage::Compute, 64);
    // For sizes other than 32 and 64, the lane index shifted right by 5 picks one of four ballot
    // words. The chain starts with word 0 and each match replaces the result so far: lane 70 gives
    // 70 >> 5 = 2, so idx=2 is chosen at the second select and kept by the third. The whole chain
    // appears twice, for the vote and for the ballot.
    const char* chain = "  %0 = Load [Input] 0x1C\n"
                        "  %1 = ShiftRightU32 %0, 0x5\n"
                        "  %2 = Ballot p2\n"
                        "  %3 = CompareEqual %1, 0x1\n"
                        "  %4 = Ballot idx=1 p2\n"
                        "  %5 = ConditionalSelect %3, %4, %2\n"
                        "  %6 = CompareEqual %1, 0x2\n"
                        "  %7 = Ballot idx=2 p2\n"
                        "  %8 = ConditionalSelect %6, %7, %5\n"
                        "  %9 = CompareEqual %1, 0x3\n"
                        "  %10 = Ballot idx=3 p2\n"
                        "  %11 = ConditionalSelect %9, %10, %8\n"
                        "  %12 = CompareNotEqual %11, 0x0\n"
                        "  %13 = Load [Input] 0x1C\n"
                        "  %14 = ShiftRightU32 %13, 0x5\n"
                        "  %15 = Ballot p2\n"
                        "  %16 = CompareEqual %14, 0x1\n"
                        "  %17 = Ballot idx=1 p2\n"
                        "  %18 = ConditionalSelect %16, %17, %15\n"
                        "  %19 = CompareEqual %14, 0x2\n"
                        "  %20 = Ballot idx=2 p2\n"
                        "  %21 = ConditionalSelect %19, %20, %18\n"
                        "  %22 = CompareEqual %14, 0x3\n"
                        "  %23 = Ballot idx=3 p2\n"
                        "  %24 = ConditionalSelect %22, %23, %21\n"
                        "  r4 = Copy %24\n";
    // One size that is not a multiple of 32 and one that needs all four words; both must give the
    // same chain.
    for (int size : {48, 128}) {
        MemFixture fixture;
        // Has to be set before EmitIn, which builds the context and emits in a single call.
        fixture.Accessor.SubgroupSize = size;
        EXPECT_EQ(fixture.EmitIn(Vote(1, 4, 7)), chain) << size;
    }
}

}  // namespace
}  // namespace EmitTest
