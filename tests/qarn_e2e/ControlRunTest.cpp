// Maxwell compute shaders with control flow, barriers, atomics and constant buffers, through
// qarn_xlate's front end and run on lavapipe.
//
// Programs start with R0 = tid and R12:R13 = the address of out[tid] (buffer base in
// c[1][4..5]); where they read a second buffer, R14:R15 = the address of in[tid] (c[1][8..9]).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <unistd.h>
#include <vector>

#include "E2eFixture.h"
#include "MaxwellOps.h"

namespace {

using namespace QarnE2e;
using u32 = std::uint32_t;
using QarnTest::MaxwellProgram;

// A branch-like word whose offset is patched once its target is known.
class Forward {
public:
    explicit Forward(MaxwellProgram& program) : program_(program), at_(program.Add(MaxwellWord::Nop())) {}
    // Targets the next added instruction with word (its offset field is set here).
    void Land(MaxwellWord word) { To(word, program_.NextAddress()); }
    void To(MaxwellWord word, std::uint64_t target) {
        program_.Patch(at_, word.Offset(MaxwellProgram::OffsetTo(at_, target)));
    }

private:
    MaxwellProgram& program_;
    std::uint64_t at_;
};

// SHFL.mode rd, ra, lane, mask with immediate lane and mask (mode 0 idx, 1 up, 2 down, 3 bfly).
MaxwellWord Shfl(unsigned rd, unsigned ra, unsigned lane, unsigned mask, unsigned mode) {
    return Op("1110111100010x")
        .Dest(rd)
        .SrcA(ra)
        .Bit(28)
        .Set(20, 5, lane)
        .Bit(29)
        .Set(34, 13, mask)
        .Set(30, 2, mode)
        .Set(48, 3, PT);
}
// VOTE.mode rd (the ballot), vp, ps (mode 0 all, 1 any, 2 eq).
MaxwellWord Vote(unsigned rd, unsigned vp, unsigned ps, unsigned mode) {
    return Op("0101000011011x").Dest(rd).Set(45, 3, vp).Set(39, 3, ps).Set(48, 2, mode);
}

// A branch back to target from the next instruction.
MaxwellWord BackTo(const MaxwellProgram& program, std::uint64_t target) {
    return MaxwellWord::Bra(MaxwellProgram::OffsetTo(program.NextAddress(), target));
}

MaxwellProgram Start(bool withInput) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(ShlI(1, 0, 2));
    program.Add(IaddC(12, 1, 1, 4));
    program.Add(MovC(13, 1, 5));
    if (withInput) {
        program.Add(IaddC(14, 1, 1, 8));
        program.Add(MovC(15, 1, 9));
    }
    return program;
}

std::vector<u32> C1(u32 outWords, u32 inWords = 0) {
    return {0, 0, 0, 0, 0x10000, 0, 4 * outWords, 0, 0x40000, 0, 4 * inWords, 0};
}

// One word per thread: out[t] must be want(t) for every thread t.
void ExpectPerThread(const std::vector<u32>& out, u32 threads, const std::function<u32(u32)>& want) {
    ASSERT_EQ(out.size(), threads);
    for (u32 t = 0; t < threads; t++) {
        EXPECT_EQ(out[t], want(t)) << "thread " << t;
    }
}

class ControlRun : public ComputeRun {
protected:
    // Translates and runs program over groups x threads with out (c[1][4]) holding 0xDEADBEEF
    // words and in (c[1][8]) holding input; returns out. The translation without debug mode
    // (which folds expressions into their uses) must give the same out.
    std::vector<u32> RunOut(const MaxwellProgram& program, u32 threads, u32 groups, const std::vector<u32>& input = {},
                            Json job = Json::object()) {
        const std::vector<u32> out = RunOnce(program, threads, groups, input, job);
        job["debug"] = false;
        EXPECT_EQ(RunOnce(program, threads, groups, input, job), out) << "without debug mode";
        return out;
    }

private:
    std::vector<u32> RunOnce(const MaxwellProgram& program, u32 threads, u32 groups, const std::vector<u32>& input,
                             Json job) {
        const u32 n = threads * groups;
        const std::vector<u32> c1 = C1(n, static_cast<u32>(input.size()));
        job["local"] = {threads, 1, 1};
        job["c1"] = QarnTest::HexWords(c1);
        const Translated t = Translate(program, job);
        if (t.Spirv.empty()) {
            return {};
        }
        EXPECT_EQ(t.Result.at("sbufs").size(), input.empty() ? 1u : 2u) << t.Result.dump();
        const auto out = Run(
            t, groups, [&](int, int word) { return word == 8 ? input : std::vector<u32>(n, 0xDEADBEEFu); }, c1);
        for (size_t i = 0; i < out.size(); i++) {
            if (t.Result["sbufs"][i]["cb_offset"] == 4) {
                return out[i];
            }
        }
        ADD_FAILURE() << "no output buffer in " << t.Result.dump();
        return {};
    }
};

// A two-level if/else inside SSY/SYNC regions, diverging per thread:
//   tid % 4 == 0: tid + 1000;  odd: (tid ^ 0x55) + 7;  else tid * tid + 7;  then + 1.
TEST_F(ControlRun, NestedIfElseDivergesPerThread) {
    MaxwellProgram program = Start(false);
    program.Add(Lop32i(1, 0, 3, 0));
    program.Add(IsetpI(0, 1, 0, IEq));
    program.Add(Lop32i(2, 0, 1, 0));
    program.Add(IsetpI(1, 2, 1, IEq));
    Forward ssyOuter(program);
    Forward toThen(program);
    {
        Forward ssyInner(program);
        Forward toOdd(program);
        program.Add(ImadR(6, 0, 0, RZ));
        program.Add(MaxwellWord::Sync());
        toOdd.Land(MaxwellWord::Bra(0).Pred(1));
        program.Add(XorI(6, 0, 0x55));
        program.Add(MaxwellWord::Sync());
        ssyInner.Land(MaxwellWord::Ssy(0));
        program.Add(Iadd32i(6, 6, 7));
        program.Add(MaxwellWord::Sync());
    }
    toThen.Land(MaxwellWord::Bra(0).Pred(0));
    program.Add(Iadd32i(6, 0, 1000));
    program.Add(MaxwellWord::Sync());
    ssyOuter.Land(MaxwellWord::Ssy(0));
    program.Add(Iadd32i(6, 6, 1));
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    constexpr u32 Threads = 32;
    ExpectPerThread(RunOut(program, Threads, 1), Threads, [&](u32 t) {
        return (t % 4 == 0) ? t + 1001 : (t % 2 == 1) ? (t ^ 0x55) + 8 : t * t + 8;
    });
}

// A counted loop closed by a predicated backward BRA, its trip count (tid & 7) + 1 differing
// per thread: out[tid] = the sum of i * i for i below the count.
TEST_F(ControlRun, CountedLoopWithBackwardBranch) {
    MaxwellProgram program = Start(false);
    program.Add(Mov32i(6, 0));
    program.Add(Mov32i(7, 0));
    program.Add(Lop32i(8, 0, 7, 0));
    program.Add(Iadd32i(8, 8, 1));
    const std::uint64_t loop = program.NextAddress();
    program.Add(ImadR(6, 7, 7, 6));
    program.Add(Iadd32i(7, 7, 1));
    program.Add(IsetpR(0, 7, 8, ILt));
    program.Add(BackTo(program, loop).Pred(0));
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    constexpr u32 Threads = 32;
    ExpectPerThread(RunOut(program, Threads, 1), Threads, [&](u32 t) {
        u32 want = 0;
        for (u32 i = 0; i < (t & 7) + 1; i++) {
            want += i * i;
        }
        return want;
    });
}

// A PBK/BRK loop left from its middle: out[tid] = the least i with i * i >= in[tid], with an
// unconditional BRA closing the loop.
TEST_F(ControlRun, BreakLeavesAnEndlessLoop) {
    MaxwellProgram program = Start(true);
    program.Add(Ldg(4, 14));
    program.Add(Mov32i(7, 0));
    Forward pbk(program);
    const std::uint64_t loop = program.NextAddress();
    program.Add(ImadR(9, 7, 7, RZ));
    program.Add(IsetpR(0, 9, 4, IGe, false));
    program.Add(MaxwellWord::Brk().Pred(0));
    program.Add(Iadd32i(7, 7, 1));
    program.Add(BackTo(program, loop));
    pbk.Land(MaxwellWord::Pbk(0));
    program.Add(Stg(7, 12));
    program.Add(MaxwellWord::Exit());

    constexpr u32 Threads = 32;
    std::vector<u32> input(Threads);
    for (u32 t = 0; t < Threads; t++) {
        input[t] = t * 13 % 97;
    }
    const std::vector<u32> out = RunOut(program, Threads, 1, input);
    ASSERT_EQ(out.size(), Threads);
    for (u32 t = 0; t < Threads; t++) {
        u32 want = 0;
        while (want * want < input[t]) {
            want++;
        }
        EXPECT_EQ(out[t], want) << "thread " << t << " in " << input[t];
    }
}

// Odd threads leave after a first store; even threads store again after the EXIT.
TEST_F(ControlRun, PredicatedExitEndsOnlySomeThreads) {
    MaxwellProgram program = Start(false);
    program.Add(Stg(0, 12));
    program.Add(Lop32i(1, 0, 1, 0));
    program.Add(IsetpI(0, 1, 1, IEq));
    program.Add(MaxwellWord::Exit().Pred(0));
    program.Add(Iadd32i(6, 0, 500));
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    constexpr u32 Threads = 32;
    ExpectPerThread(RunOut(program, Threads, 1), Threads, [](u32 t) { return t % 2 == 1 ? t : t + 500; });
}

// A subroutine called twice with CAL, returning with RET: out[tid] = ((tid * 3) * 3) + 1.
TEST_F(ControlRun, SubroutineCalledTwice) {
    MaxwellProgram program = Start(false);
    program.Add(MovR(6, 0));
    Forward call1(program);
    Forward call2(program);
    program.Add(Iadd32i(6, 6, 1));
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());
    const std::uint64_t sub = program.NextAddress();
    program.Add(IscaddR(6, 6, 6, 1));
    program.Add(MaxwellWord::Ret());
    call1.To(MaxwellWord::Cal(0), sub);
    call2.To(MaxwellWord::Cal(0), sub);

    constexpr u32 Threads = 32;
    ExpectPerThread(RunOut(program, Threads, 1), Threads, [](u32 t) { return t * 9 + 1; });
}

// A tree sum over shared memory: a uniform loop halving s from 32, each round adding
// sh[tid + s] into sh[tid] for tid < s inside an SSY region, a barrier after every round.
// Every thread then stores sh[0]; two groups sum their own halves of the input.
TEST_F(ControlRun, SharedMemoryTreeSumWithBarriersInALoop) {
    constexpr u32 Threads = 64;
    constexpr u32 Groups = 2;
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(S2r(5, SrCtaIdX));
    program.Add(IscaddR(2, 5, 0, 6));  // global index: ctaid * 64 + tid
    program.Add(ShlI(2, 2, 2));
    program.Add(IaddC(12, 2, 1, 4));
    program.Add(MovC(13, 1, 5));
    program.Add(IaddC(14, 2, 1, 8));
    program.Add(MovC(15, 1, 9));
    program.Add(ShlI(1, 0, 2));
    program.Add(Ldg(4, 14));
    program.Add(Sts(4, 1));
    program.Add(BarSync());
    program.Add(Mov32i(7, 32));
    const std::uint64_t loop = program.NextAddress();
    program.Add(IsetpR(0, 0, 7, IGe, false));
    Forward ssy(program);
    Forward skip(program);
    program.Add(LeaR(8, 7, 1, 2));
    program.Add(Lds(9, 8));
    program.Add(Lds(10, 1));
    program.Add(MaxwellWord::IaddR(10, 10, 9));
    program.Add(Sts(10, 1));
    program.Add(MaxwellWord::Sync());
    skip.Land(MaxwellWord::Bra(0).Pred(0));
    program.Add(MaxwellWord::Sync());
    ssy.Land(MaxwellWord::Ssy(0));
    program.Add(BarSync());
    program.Add(ShrI(7, 7, 1, false));
    program.Add(IsetpI(1, 7, 0, INe));
    program.Add(BackTo(program, loop).Pred(1));
    program.Add(Lds(6, RZ));
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    std::vector<u32> input(Threads * Groups);
    for (u32 i = 0; i < input.size(); i++) {
        input[i] = i * i + 3;
    }
    const std::vector<u32> out = RunOut(program, Threads, Groups, input, {{"shared", 4 * Threads}});
    ASSERT_EQ(out.size(), Threads * Groups);
    for (u32 g = 0; g < Groups; g++) {
        const u32 sum = std::accumulate(input.begin() + g * Threads, input.begin() + (g + 1) * Threads, 0u);
        for (u32 t = 0; t < Threads; t++) {
            EXPECT_EQ(out[g * Threads + t], sum) << "group " << g << " thread " << t;
        }
    }
}

// Global atomics from four groups of 32 threads, indexed by CTAID: ATOM.ADD hands out tickets
// (the returned old values), ATOM.MAX/MIN/OR/XOR/AND and RED.ADD fold every thread's value
// into one word each.
TEST_F(ControlRun, GlobalAtomicsAcrossWorkgroups) {
    constexpr u32 Threads = 32;
    constexpr u32 Groups = 4;
    constexpr u32 N = Threads * Groups;
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(S2r(5, SrCtaIdX));
    program.Add(IscaddR(0, 5, 0, 5));  // gid
    program.Add(ShlI(1, 0, 2));
    program.Add(IaddC(12, 1, 1, 4));
    program.Add(MovC(13, 1, 5));
    program.Add(MovC(20, 1, 8));
    program.Add(MovC(21, 1, 9));
    program.Add(Mov32i(2, 1));
    program.Add(Atom(6, 20, 2, 0));
    program.Add(Stg(6, 12));
    program.Add(Iadd32i(22, 20, 4));
    program.Add(MovR(23, 21));
    program.Add(Iadd32i(2, 0, static_cast<u32>(-50)));
    program.Add(Atom(RZ, 22, 2, 2, true));
    program.Add(Iadd32i(22, 20, 8));
    program.Add(XorI(2, 0, 0x55));
    program.Add(Atom(RZ, 22, 2, 1));
    program.Add(Iadd32i(22, 20, 12));
    program.Add(Mov32i(3, 1));
    program.Add(ShlR(2, 3, 0));  // 1 << gid (0 from 32 on)
    program.Add(Atom(RZ, 22, 2, 6));
    program.Add(Iadd32i(22, 20, 16));
    program.Add(Atom(RZ, 22, 0, 7));
    program.Add(Iadd32i(22, 20, 20));
    program.Add(Lop32i(2, 0, 31, 0));
    program.Add(ShlR(2, 3, 2));
    program.Add(Lop32i(2, 2, 0xFFFFFFFF, 2));  // ~(1 << (gid & 31))
    program.Add(Atom(RZ, 22, 2, 5));
    program.Add(Iadd32i(22, 20, 24));
    program.Add(Red(22, 0, 0));
    program.Add(MaxwellWord::Exit());

    const std::vector<u32> c1 = C1(N, 8);
    const Translated t = Translate(program, {{"local", {Threads, 1, 1}}, {"c1", QarnTest::HexWords(c1)}});
    ASSERT_FALSE(t.Spirv.empty());
    ASSERT_EQ(t.Result.at("sbufs").size(), 2u) << t.Result.dump();
    const std::vector<u32> counters = {0, 0x80000000u, 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, 0, 0};
    const auto out = Run(
        t, Groups, [&](int, int word) { return word == 8 ? counters : std::vector<u32>(N, 0xDEADBEEFu); }, c1);
    ASSERT_EQ(out.size(), 2u);
    const size_t tickets = t.Result["sbufs"][0]["cb_offset"] == 4 ? 0 : 1;
    std::vector<u32> sorted = out[tickets];
    std::sort(sorted.begin(), sorted.end());
    for (u32 i = 0; i < N; i++) {
        EXPECT_EQ(sorted[i], i) << "every ticket handed out once";
    }
    u32 minimum = 0xFFFFFFFFu;
    u32 bits = 0;
    u32 parity = 0;
    u32 sum = 0;
    for (u32 g = 0; g < N; g++) {
        minimum = std::min(minimum, g ^ 0x55);
        bits |= g < 32 ? 1u << g : 0u;
        parity ^= g;
        sum += g;
    }
    const std::vector<u32>& c = out[1 - tickets];
    EXPECT_EQ(c[0], N) << "ATOM.ADD";
    EXPECT_EQ(c[1], N - 1 - 50) << "ATOM.MAX.S32";
    EXPECT_EQ(c[2], minimum) << "ATOM.MIN.U32";
    EXPECT_EQ(c[3], bits) << "ATOM.OR";
    EXPECT_EQ(c[4], parity) << "ATOM.XOR";
    EXPECT_EQ(c[5], 0u) << "ATOM.AND";
    EXPECT_EQ(c[6], sum) << "RED.ADD";
    EXPECT_EQ(c[7], 0u);
}

// Values read from five constant buffers: c[1][12] by a C operand, c[2][tid] by LDC with a
// register index, c[3][5] by IADD's C form, c[0][3], and a pair c[4][2 tid + 4 ..] by LDC.64
// at a register index plus 16 bytes. The result file lists each slot with a binding.
TEST_F(ControlRun, ConstantBuffersOfSeveralSlots) {
    constexpr u32 Threads = 32;
    MaxwellProgram program = Start(false);
    program.Add(MovC(4, 1, 12));
    program.Add(MaxwellWord::Ldc(5, 1, 2, 0).Set(48, 3, 4));  // 32-bit
    program.Add(IaddC(6, 5, 3, 5));
    program.Add(MaxwellWord::IaddR(6, 6, 4));
    program.Add(IaddC(6, 6, 0, 3));
    program.Add(ShlI(17, 0, 3));
    program.Add(MaxwellWord::Ldc(18, 17, 4, 16).Set(48, 3, 5));  // 64-bit
    program.Add(Lop3R(6, 6, 18, 19, 0x96));                      // ^ both words
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    std::vector<u32> c1 = C1(Threads);
    c1.resize(13);
    c1[12] = 0x01000000;
    const Translated t = Translate(program, {{"local", {Threads, 1, 1}}, {"c1", QarnTest::HexWords(c1)}});
    ASSERT_FALSE(t.Spirv.empty());
    std::vector<int> slots;
    for (const Json& cbuf : t.Result.at("cbufs")) {
        slots.push_back(cbuf.at("slot").get<int>());
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3, 4})) << t.Result.dump();

    std::vector<u32> c2(Threads);
    for (u32 i = 0; i < Threads; i++) {
        c2[i] = i * 1000 + 7;
    }
    std::vector<u32> c3(8, 0);
    c3[5] = 0x00500000;
    const std::vector<u32> c0 = {0, 0, 0, 0x30000000};
    std::vector<u32> c4(2 * Threads + 4);
    for (u32 i = 0; i < c4.size(); i++) {
        c4[i] = 0x9E3779B9u * (i + 1);
    }
    const auto out = RunSlots(t, 1, [](int, int) { return std::vector<u32>(Threads, 0xDEADBEEFu); },
                              {{0, c0}, {1, c1}, {2, c2}, {3, c3}, {4, c4}});
    ASSERT_EQ(out.size(), 1u);
    for (u32 i = 0; i < Threads; i++) {
        const u32 sum = c2[i] + c3[5] + c1[12] + c0[3];
        EXPECT_EQ(out[0][i], sum ^ c4[2 * i + 4] ^ c4[2 * i + 5]) << "thread " << i;
    }
}

// PCNT/CONT: a counted loop of 16 whose body a CONT leaves early when (i + tid) & 3 is 0;
// out[tid] = the sum of the other i.
TEST_F(ControlRun, ContinueSkipsTheRestOfAnIteration) {
    MaxwellProgram program = Start(false);
    program.Add(Mov32i(6, 0));
    program.Add(Mov32i(7, 0));
    const std::uint64_t loop = program.NextAddress();
    Forward pcnt(program);
    program.Add(MaxwellWord::IaddR(9, 7, 0));
    program.Add(Lop32i(9, 9, 3, 0));
    program.Add(IsetpI(0, 9, 0, IEq));
    program.Add(MaxwellWord::Cont().Pred(0));
    program.Add(MaxwellWord::IaddR(6, 6, 7));
    program.Add(MaxwellWord::Cont());
    pcnt.Land(MaxwellWord::Pcnt(0));
    program.Add(Iadd32i(7, 7, 1));
    program.Add(IsetpI(1, 7, 16, ILt));
    program.Add(BackTo(program, loop).Pred(1));
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    constexpr u32 Threads = 32;
    ExpectPerThread(RunOut(program, Threads, 1), Threads, [&](u32 t) {
        u32 want = 0;
        for (u32 i = 0; i < 16; i++) {
            want += ((i + t) & 3) == 0 ? 0 : i;
        }
        return want;
    });
}

// A BRK inside the odd arm of an SSY if/else inside a PBK loop: odd i add 3 i and leave once
// the sum reaches tid + 20, even i add 1. out[tid] = sum | i << 16 at the break.
TEST_F(ControlRun, BreakFromAnIfInsideALoop) {
    MaxwellProgram program = Start(false);
    program.Add(Mov32i(6, 0));
    program.Add(Mov32i(7, 0));
    program.Add(Iadd32i(10, 0, 20));
    Forward pbk(program);
    const std::uint64_t loop = program.NextAddress();
    Forward ssy(program);
    program.Add(Lop32i(9, 7, 1, 0));
    program.Add(IsetpI(0, 9, 0, IEq));
    Forward toEven(program);
    program.Add(LeaR(6, 7, 6, 1));
    program.Add(MaxwellWord::IaddR(6, 6, 7));
    program.Add(IsetpR(1, 6, 10, IGe));
    program.Add(MaxwellWord::Brk().Pred(1));
    program.Add(MaxwellWord::Sync());
    toEven.Land(MaxwellWord::Bra(0).Pred(0));
    program.Add(Iadd32i(6, 6, 1));
    program.Add(MaxwellWord::Sync());
    ssy.Land(MaxwellWord::Ssy(0));
    program.Add(Iadd32i(7, 7, 1));
    program.Add(BackTo(program, loop));
    pbk.Land(MaxwellWord::Pbk(0));
    program.Add(ShlI(8, 7, 16));
    program.Add(MaxwellWord::IaddR(6, 6, 8));
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    constexpr u32 Threads = 32;
    ExpectPerThread(RunOut(program, Threads, 1), Threads, [&](u32 t) {
        u32 sum = 0;
        u32 i = 0;
        for (;; i++) {
            if ((i & 1) != 0) {
                sum += 3 * i;
                if (sum >= t + 20) {
                    break;
                }
            } else {
                sum += 1;
            }
        }
        return sum + (i << 16);
    });
}

// A predicated EXIT inside a loop: each thread stores its running sum every iteration and
// leaves once i reaches tid % 5. Threads with tid % 5 = 4 run all four iterations and add 1000.
TEST_F(ControlRun, ExitFromInsideALoop) {
    MaxwellProgram program = Start(false);
    program.Add(Mov32i(6, 0));
    program.Add(Mov32i(7, 0));
    program.Add(Mov32i(9, 0xCCCCCCCD));
    program.Add(ImadR(8, 0, 9, RZ, true));
    program.Add(ShrI(8, 8, 2, false));  // tid / 5
    program.Add(LeaR(8, 8, 8, 2));
    program.Add(IaddNeg(8, 0, 8, 1));  // tid % 5
    const std::uint64_t loop = program.NextAddress();
    program.Add(LeaR(6, 7, 6, 0));
    program.Add(Stg(6, 12));
    program.Add(IsetpR(0, 7, 8, IEq));
    program.Add(MaxwellWord::Exit().Pred(0));
    program.Add(Iadd32i(7, 7, 1));
    program.Add(IsetpI(1, 7, 4, ILt));
    program.Add(BackTo(program, loop).Pred(1));
    program.Add(Iadd32i(6, 6, 1000));
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    constexpr u32 Threads = 32;
    ExpectPerThread(RunOut(program, Threads, 1), Threads, [&](u32 t) {
        const u32 stop = t % 5;
        u32 sum = 0;
        for (u32 i = 0; i <= stop && i < 4; i++) {
            sum += i;
        }
        return stop == 4 ? sum + 1000 : sum;
    });
}

// A two-dimensional workgroup of 8 x 4 threads in two groups: TID.X, TID.Y, the packed TID
// register and CTAID.X give out[ctaid * 32 + y * 8 + x] = x | y << 8 | packed's y and z << 16.
TEST_F(ControlRun, TwoDimensionalThreadIds) {
    constexpr unsigned SrTid = 32;
    constexpr unsigned SrTidY = 34;
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(S2r(1, SrTidY));
    program.Add(S2r(2, SrTid));
    program.Add(S2r(3, SrCtaIdX));
    program.Add(LeaR(4, 1, 0, 3));  // y * 8 + x
    program.Add(LeaR(4, 3, 4, 5));  // + ctaid * 32
    program.Add(ShlI(4, 4, 2));
    program.Add(IaddC(12, 4, 1, 4));
    program.Add(MovC(13, 1, 5));
    program.Add(ShlI(5, 1, 8));
    program.Add(Lop32i(6, 2, 0xFFFF0000, 0));
    program.Add(Lop3R(6, 6, 5, 0, 0xFE));  // packed's upper half | y << 8 | x
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    const std::vector<u32> c1 = C1(64);
    const Translated t = Translate(program, {{"local", {8, 4, 1}}, {"c1", QarnTest::HexWords(c1)}});
    ASSERT_FALSE(t.Spirv.empty());
    const auto out = Run(
        t, 2, [](int, int) { return std::vector<u32>(64, 0xDEADBEEFu); }, c1);
    ASSERT_EQ(out.size(), 1u);
    for (u32 g = 0; g < 2; g++) {
        for (u32 y = 0; y < 4; y++) {
            for (u32 x = 0; x < 8; x++) {
                EXPECT_EQ(out[0][g * 32 + y * 8 + x], x | y << 8 | y << 16)
                    << "group " << g << " x " << x << " y " << y;
            }
        }
    }
}

// Warp votes and shuffles over one host subgroup: the width lavapipe really runs is measured
// first (LaneId of 32 threads) and given as the job's "subgroup", the workgroup being one
// subgroup. out[tid] = SHFL.BFLY 1 of tid | VOTE.ANY (tid == 3) << 8 | VOTE.ALL (tid < 3) << 9
// | the ballot of odd lanes << 16.
TEST_F(ControlRun, WarpVotesAndShuffleWithinASubgroup) {
    MaxwellProgram probe = Start(false);
    probe.Add(S2r(6, 0));
    probe.Add(Stg(6, 12));
    probe.Add(MaxwellWord::Exit());
    const std::vector<u32> lanes = RunOut(probe, 32, 1);
    ASSERT_EQ(lanes.size(), 32u);
    const u32 width = *std::max_element(lanes.begin(), lanes.end()) + 1;
    if (width < 4 || width > 32) {
        GTEST_SKIP() << "subgroup width " << width;
    }

    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(ShlI(1, 0, 2));
    program.Add(IaddC(12, 1, 1, 4));
    program.Add(MovC(13, 1, 5));
    program.Add(Shfl(6, 0, 1, 0x1F, 3));
    program.Add(Lop32i(2, 0, 1, 0));
    program.Add(IsetpI(0, 2, 1, IEq));
    program.Add(Vote(7, PT, 0, 1));  // ballot of odd lanes
    program.Add(IsetpI(0, 0, 3, IEq));
    program.Add(Vote(RZ, 1, 0, 1));
    program.Add(IsetpI(0, 0, 3, ILt));
    program.Add(Vote(RZ, 2, 0, 0));
    program.Add(Mov32i(8, 0));
    program.Add(Mov32i(8, 1).Pred(1));
    program.Add(Mov32i(9, 0));
    program.Add(Mov32i(9, 1).Pred(2));
    program.Add(IscaddR(10, 8, 6, 8));
    program.Add(IscaddR(10, 9, 10, 9));
    program.Add(ShlI(7, 7, 16));
    program.Add(LopR(10, 10, 7, 1));
    program.Add(Stg(10, 12));
    program.Add(MaxwellWord::Exit());

    const std::vector<u32> out = RunOut(program, width, 1, {}, {{"subgroup", width}});
    ASSERT_EQ(out.size(), width);
    u32 odd = 0;
    for (u32 t = 1; t < width && t < 16; t += 2) {
        odd |= 1u << t;
    }
    for (u32 t = 0; t < width; t++) {
        EXPECT_EQ(out[t], (t ^ 1) | 1u << 8 | 0u << 9 | odd << 16) << "lane " << t << " of " << width;
    }
}

// Two PBK levels: an outer loop over i whose inner loop over j breaks once j * j > i * tid,
// adding j; the outer loop breaks once the total passes 3 * tid + 5 or after eight rounds.
TEST_F(ControlRun, NestedLoopsBreakingAtBothLevels) {
    MaxwellProgram program = Start(false);
    program.Add(Mov32i(6, 0));  // total
    program.Add(Mov32i(7, 0));  // i
    program.Add(LeaR(10, 0, 0, 1));
    program.Add(Iadd32i(10, 10, 5));  // limit 3 tid + 5
    Forward outerPbk(program);
    const std::uint64_t outer = program.NextAddress();
    program.Add(Mov32i(8, 0));         // j
    program.Add(ImadR(11, 7, 0, RZ));  // i * tid
    Forward innerPbk(program);
    const std::uint64_t inner = program.NextAddress();
    program.Add(ImadR(9, 8, 8, RZ));
    program.Add(IsetpR(0, 9, 11, IGt, false));
    program.Add(MaxwellWord::Brk().Pred(0));
    program.Add(MaxwellWord::IaddR(6, 6, 8));
    program.Add(Iadd32i(8, 8, 1));
    program.Add(BackTo(program, inner));
    innerPbk.Land(MaxwellWord::Pbk(0));
    program.Add(Iadd32i(7, 7, 1));
    program.Add(IsetpR(1, 6, 10, IGt, false));
    program.Add(IsetpI(2, 7, 8, IGe, false, 1, false, 1));  // i >= 8 or P1
    program.Add(MaxwellWord::Brk().Pred(2));
    program.Add(BackTo(program, outer));
    outerPbk.Land(MaxwellWord::Pbk(0));
    program.Add(ShlI(9, 7, 24));
    program.Add(MaxwellWord::IaddR(6, 6, 9));
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    constexpr u32 Threads = 32;
    ExpectPerThread(RunOut(program, Threads, 1), Threads, [&](u32 t) {
        u32 total = 0;
        u32 i = 0;
        for (;;) {
            for (u32 j = 0; j * j <= i * t; j++) {
                total += j;
            }
            i++;
            if (total > 3 * t + 5 || i >= 8) {
                break;
            }
        }
        return total + (i << 24);
    });
}

// A subroutine with its own loop, called from a loop: sub(R8) adds 0 + 1 + .. + (R8 - 1) to
// R6 and leaves R9 = R8 * 2 for the caller; the caller keeps P3 across the calls.
TEST_F(ControlRun, SubroutineWithALoopCalledFromALoop) {
    MaxwellProgram program = Start(false);
    program.Add(Mov32i(6, 0));
    program.Add(Mov32i(7, 0));
    program.Add(Lop32i(1, 0, 1, 0));
    program.Add(IsetpI(3, 1, 1, IEq));  // odd thread
    const std::uint64_t loop = program.NextAddress();
    program.Add(MaxwellWord::IaddR(8, 7, 0));
    program.Add(Lop32i(8, 8, 7, 0));  // (i + tid) & 7
    Forward call(program);
    program.Add(Iadd32i(6, 6, 100).Pred(3));
    program.Add(MaxwellWord::IaddR(6, 6, 9));
    program.Add(Iadd32i(7, 7, 1));
    program.Add(IsetpI(0, 7, 4, ILt));
    program.Add(BackTo(program, loop).Pred(0));
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());
    const std::uint64_t sub = program.NextAddress();
    program.Add(Mov32i(10, 0));
    program.Add(IsetpI(1, 8, 0, IEq));
    Forward skip(program);
    const std::uint64_t subLoop = program.NextAddress();
    program.Add(MaxwellWord::IaddR(6, 6, 10));
    program.Add(Iadd32i(10, 10, 1));
    program.Add(IsetpR(1, 10, 8, ILt, false));
    program.Add(BackTo(program, subLoop).Pred(1));
    skip.Land(MaxwellWord::Bra(0).Pred(1));
    program.Add(ShlI(9, 8, 1));
    program.Add(MaxwellWord::Ret());
    call.To(MaxwellWord::Cal(0), sub);

    constexpr u32 Threads = 32;
    ExpectPerThread(RunOut(program, Threads, 1), Threads, [&](u32 t) {
        u32 total = 0;
        for (u32 i = 0; i < 4; i++) {
            const u32 n = (i + t) & 7;
            total += n * (n - (n > 0 ? 1 : 0)) / 2;
            total += (t & 1) != 0 ? 100 : 0;
            total += 2 * n;
        }
        return total;
    });
}

// A switch through BRX and a jump table in c[1][16 ..] (offsets from the BRX's next address):
// tid & 3, clamped by IMNMX.U32 to the table size, picks one of four cases that meet again.
TEST_F(ControlRun, IndirectBranchThroughAJumpTable) {
    constexpr u32 Threads = 32;
    MaxwellProgram program = Start(false);
    program.Add(Lop32i(1, 0, 3, 0));
    program.Add(MaxwellWord::ImnmxI(1, 1, 3, false));
    program.Add(ShlI(2, 1, 2));
    program.Add(MaxwellWord::Ldc(3, 2, 1, 0x40).Set(48, 3, 4));
    const std::uint64_t brx = program.Add(MaxwellWord::Brx(3, 0));
    std::vector<Forward> toJoin;
    std::vector<std::uint64_t> cases;
    cases.push_back(program.Add(Mov32i(6, 100)));
    toJoin.emplace_back(program);
    cases.push_back(program.Add(Iadd32i(6, 0, 7)));
    toJoin.emplace_back(program);
    cases.push_back(program.Add(ShlI(6, 0, 3)));
    toJoin.emplace_back(program);
    cases.push_back(program.Add(ImadR(6, 0, 0, RZ)));
    for (Forward& branch : toJoin) {
        branch.Land(MaxwellWord::Bra(0));
    }
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    std::vector<u32> c1 = C1(Threads);
    c1.resize(16);
    for (std::uint64_t at : cases) {
        c1.push_back(static_cast<u32>(at - (brx + 8)));
    }
    for (const bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "debug" : "no debug");
        const Translated t =
            Translate(program, {{"local", {Threads, 1, 1}}, {"c1", QarnTest::HexWords(c1)}, {"debug", debug}});
        ASSERT_FALSE(t.Spirv.empty());
        const auto out = Run(
            t, 1, [](int, int) { return std::vector<u32>(Threads, 0xDEADBEEFu); }, c1);
        ASSERT_EQ(out.size(), 1u);
        for (u32 i = 0; i < Threads; i++) {
            const u32 want[] = {100, i + 7, i << 3, i * i};
            EXPECT_EQ(out[0][i], want[i & 3]) << "thread " << i;
        }
    }
}

// Guard predicates on memory and on SYNC: threads with tid % 3 == 0 leave the SSY region at
// once with @P0 SYNC; the others load in[tid] (@!P0 LDG), and odd ones store it plus 5
// (@P1 STG) while even ones add one to a counter (@!P1 RED.ADD).
TEST_F(ControlRun, GuardedMemoryAccessesAndSync) {
    constexpr u32 Threads = 32;
    MaxwellProgram program = Start(true);
    program.Add(Mov32i(9, 0xAAAAAAAB));
    program.Add(ImadR(8, 0, 9, RZ, true));
    program.Add(ShrI(8, 8, 1, false));  // tid / 3
    program.Add(LeaR(8, 8, 8, 1));
    program.Add(IsetpR(0, 8, 0, IEq));  // tid % 3 == 0
    program.Add(Lop32i(1, 0, 1, 0));
    program.Add(IsetpI(1, 1, 1, IEq));
    program.Add(MovC(20, 1, 12));
    program.Add(MovC(21, 1, 13));
    Forward ssy(program);
    program.Add(MaxwellWord::Sync().Pred(0));
    program.Add(Ldg(4, 14).Pred(0, true));
    program.Add(Iadd32i(4, 4, 5));
    program.Add(Stg(4, 12).Pred(1));
    program.Add(Mov32i(5, 1));
    program.Add(Red(20, 5, 0).Pred(1, true));
    program.Add(MaxwellWord::Sync());
    ssy.Land(MaxwellWord::Ssy(0));
    program.Add(MaxwellWord::Exit());

    std::vector<u32> c1 = C1(Threads, Threads);
    c1.insert(c1.end(), {0x70000, 0, 16, 0});
    const Translated t = Translate(program, {{"local", {Threads, 1, 1}}, {"c1", QarnTest::HexWords(c1)}});
    ASSERT_FALSE(t.Spirv.empty());
    ASSERT_EQ(t.Result.at("sbufs").size(), 3u) << t.Result.dump();
    std::vector<u32> input(Threads);
    for (u32 i = 0; i < Threads; i++) {
        input[i] = 0x1000 * i;
    }
    const auto out = Run(
        t, 1,
        [&](int, int word) {
            return word == 8 ? input : word == 12 ? std::vector<u32>(4, 0) : std::vector<u32>(Threads, 0xDEADBEEFu);
        },
        c1);
    ASSERT_EQ(out.size(), 3u);
    std::map<int, std::vector<u32>> byWord;
    for (size_t i = 0; i < out.size(); i++) {
        byWord[t.Result["sbufs"][i]["cb_offset"].get<int>()] = out[i];
    }
    u32 evens = 0;
    for (u32 i = 0; i < Threads; i++) {
        const bool skipped = i % 3 == 0;
        EXPECT_EQ(byWord[4][i], !skipped && i % 2 == 1 ? input[i] + 5 : 0xDEADBEEFu) << "thread " << i;
        evens += !skipped && i % 2 == 0 ? 1 : 0;
    }
    EXPECT_EQ(byWord[12][0], evens);
}

// Calls that form a cycle (a subroutine calling itself, two calling each other, a call back to
// the shader's start) cannot be expressed in SPIR-V: the job fails as not supported and writes
// no files. Two callers sharing a callee form no cycle: that program translates and runs.
TEST_F(ControlRun, RecursiveCallsAreRefused) {
    struct Routine {
        u32 add;                 // R6 += add
        std::vector<int> calls;  // then CAL to these routines; routine 0 is the main program
    };
    struct Case {
        const char* name;
        std::vector<Routine> routines;
        bool recursive;
    };
    const Case cases[] = {
        {"a subroutine calling itself", {{0, {1}}, {1, {1}}}, true},
        {"two subroutines calling each other", {{0, {1}}, {1, {2}}, {2, {1}}}, true},
        {"a call back to the start", {{0, {1}}, {1, {0}}}, true},
        {"two callers of one subroutine", {{0, {1, 2}}, {1, {3}}, {10, {3}}, {100, {}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MaxwellProgram program = Start(false);
        program.Add(Mov32i(6, 0));
        std::vector<std::uint64_t> starts;
        std::vector<std::pair<std::uint64_t, int>> callSites;
        for (size_t r = 0; r < c.routines.size(); r++) {
            starts.push_back(r == 0 ? 0 : program.NextAddress());
            program.Add(Iadd32i(6, 6, c.routines[r].add));
            for (int callee : c.routines[r].calls) {
                callSites.emplace_back(program.Add(MaxwellWord::Nop()), callee);
            }
            if (r == 0) {
                program.Add(Stg(6, 12));
                program.Add(MaxwellWord::Exit());
            } else {
                program.Add(MaxwellWord::Ret());
            }
        }
        for (const auto& [at, callee] : callSites) {
            program.Patch(at, MaxwellWord::Cal(MaxwellProgram::OffsetTo(at, starts[static_cast<size_t>(callee)])));
        }
        if (!c.recursive) {
            const std::vector<u32> out = RunOut(program, 32, 1);
            ASSERT_EQ(out.size(), 32u);
            EXPECT_EQ(out, std::vector<u32>(32, 1 + 100 + 10 + 100));
            continue;
        }
        const fs::path dir = fs::path(::testing::TempDir()) / ("qarn_e2e." + std::to_string(getpid())) /
                             "ControlRun.RecursiveCallsAreRefused";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::vector<std::uint8_t> bytes = program.Bytes();
        {
            std::ofstream file(dir / "code.bin", std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const Json job = {{"key", "r"},
                          {"arch", "sm50"},
                          {"stage", "cs"},
                          {"code", (dir / "code.bin").string()},
                          {"local", {4, 1, 1}}};
        const std::optional<std::string> error = DorlXlate::Translate(job, dir.string());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->rfind("NotSupportedException: Recursive call of the function at 0x", 0), 0u) << *error;
        EXPECT_FALSE(fs::exists(dir / "r.spv"));
        EXPECT_FALSE(fs::exists(dir / "r.res.json"));
    }
}

}  // namespace
