// Maxwell compute shaders with byte, half-word, 64- and 128-bit accesses to global, shared and
// local memory, through qarn_xlate's front end and run on lavapipe.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <vector>

#include "E2eFixture.h"
#include "MaxwellOps.h"

namespace {

using namespace QarnE2e;
using u32 = std::uint32_t;
using QarnTest::MaxwellProgram;

constexpr u32 Threads = 32;

// Buffer i (0 ..) has its address in c[1][4 + 4i .. 5 + 4i] and its size in c[1][6 + 4i].
std::vector<u32> C1(const std::vector<u32>& words) {
    std::vector<u32> c1(4, 0);
    for (size_t i = 0; i < words.size(); i++) {
        const u32 base = 0x10000u * static_cast<u32>(i + 1);
        c1.insert(c1.end(), {base, 0, 4 * words[i], 0});
    }
    return c1;
}

// R(2i):R(2i+1) := buffer i's base + offset (a register, RZ for none), for i from first.
void Address(MaxwellProgram& program, unsigned rd, unsigned buffer, unsigned offset) {
    program.Add(IaddC(rd, offset, 1, 4 + 4 * buffer));
    program.Add(MovC(rd + 1, 1, 5 + 4 * buffer));
}

class MemoryRun : public ComputeRun {
protected:
    // Translates and runs with the buffers' contents by their c[1] word offset; returns the
    // contents after the run by the same key.
    std::map<int, std::vector<u32>> RunBuffers(const MaxwellProgram& program, std::map<int, std::vector<u32>> buffers,
                                               Json job = Json::object()) {
        std::vector<u32> sizes;
        for (const auto& [word, data] : buffers) {
            EXPECT_EQ(word, 4 + 4 * static_cast<int>(sizes.size()));
            sizes.push_back(static_cast<u32>(data.size()));
        }
        const std::vector<u32> c1 = C1(sizes);
        job["local"] = {Threads, 1, 1};
        job["c1"] = QarnTest::HexWords(c1);
        const Translated t = Translate(program, job);
        if (t.Spirv.empty()) {
            return {};
        }
        EXPECT_EQ(t.Result.at("sbufs").size(), buffers.size()) << t.Result.dump();
        const auto out = Run(
            t, 1, [&](int, int word) { return buffers[word]; }, c1);
        std::map<int, std::vector<u32>> result;
        for (size_t i = 0; i < out.size(); i++) {
            result[t.Result["sbufs"][i]["cb_offset"].get<int>()] = out[i];
        }
        return result;
    }
};

// Sub-word global loads (LDG.U8/S8/U16/S16) and stores (STG.U8/U16): neighbouring threads
// store into the same words at once, so every byte and half-word must survive.
TEST_F(MemoryRun, ByteAndHalfWordGlobalAccesses) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    Address(program, 2, 0, 0);  // in + tid
    program.Add(ShlI(1, 0, 1));
    Address(program, 4, 0, 1);  // in + 2 tid
    program.Add(LdgN(8, 2, 0, S8));
    program.Add(LdgN(9, 2, 64, U8));
    program.Add(LdgN(10, 4, 0, U16));
    program.Add(LdgN(11, 4, 0, S16));
    program.Add(LeaR(1, 0, 0, 1));
    program.Add(ShlI(1, 1, 2));
    Address(program, 6, 1, 1);  // out + 12 tid
    program.Add(Stg(8, 6, 0));
    program.Add(Stg(10, 6, 4));
    program.Add(Stg(11, 6, 8));
    program.Add(ImadR(3, 0, 0, 9));  // tid * tid + in byte at 64 + tid
    Address(program, 6, 2, 0);       // bytes + tid
    program.Add(StgN(3, 6, 0, U8));
    program.Add(ShlI(1, 0, 1));
    Address(program, 6, 3, 1);  // halves + 2 tid
    program.Add(Iadd32i(3, 8, 0x12340));
    program.Add(StgN(3, 6, 0, U16));
    program.Add(MaxwellWord::Exit());

    std::vector<u32> in(32);
    for (u32 i = 0; i < in.size(); i++) {
        in[i] = 0x9E3779B9u * (i + 1);
    }
    const auto byteOf = [&](u32 at) { return (in[at / 4] >> (8 * (at % 4))) & 0xFF; };
    auto result = RunBuffers(program, {{4, in},
                                       {8, std::vector<u32>(3 * Threads, 0xDEADBEEFu)},
                                       {12, std::vector<u32>(Threads / 4, 0xA5A5A5A5u)},
                                       {16, std::vector<u32>(Threads / 2, 0xA5A5A5A5u)}});
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[4], in) << "the input buffer is unchanged";
    for (u32 t = 0; t < Threads; t++) {
        const u32 s8 = static_cast<u32>(static_cast<std::int32_t>(static_cast<std::int8_t>(byteOf(t))));
        const u32 u16 = byteOf(2 * t) | byteOf(2 * t + 1) << 8;
        const u32 s16 = static_cast<u32>(static_cast<std::int32_t>(static_cast<std::int16_t>(u16)));
        EXPECT_EQ(result[8][3 * t], s8) << "LDG.S8, thread " << t;
        EXPECT_EQ(result[8][3 * t + 1], u16) << "LDG.U16, thread " << t;
        EXPECT_EQ(result[8][3 * t + 2], s16) << "LDG.S16, thread " << t;
        const u32 byte = (result[12][t / 4] >> (8 * (t % 4))) & 0xFF;
        EXPECT_EQ(byte, (t * t + byteOf(64 + t)) & 0xFF) << "STG.U8, thread " << t;
        const u32 half = (result[16][t / 2] >> (16 * (t % 2))) & 0xFFFF;
        EXPECT_EQ(half, (s8 + 0x12340) & 0xFFFF) << "STG.U16, thread " << t;
    }
}

// LDG.128 and LDG.64 into register quads and pairs, stored back with STG.128 and STG.64 in
// another order: out quad tid = (in.w, in.z, in.y + in.x, tid) then pair (in.x, in.y).
TEST_F(MemoryRun, VectorGlobalAccesses) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(ShlI(1, 0, 4));
    Address(program, 2, 0, 1);
    program.Add(LdgN(4, 2, 0, B128));
    program.Add(LdgN(10, 2, 0, B64));
    program.Add(ShlI(1, 0, 5));
    Address(program, 2, 1, 1);
    program.Add(MovR(16, 7));
    program.Add(MovR(17, 6));
    program.Add(MaxwellWord::IaddR(18, 4, 5));
    program.Add(MovR(19, 0));
    program.Add(StgN(16, 2, 0, B128));
    program.Add(StgN(10, 2, 16, B64));
    program.Add(MaxwellWord::Exit());

    std::vector<u32> in(4 * Threads);
    for (u32 i = 0; i < in.size(); i++) {
        in[i] = i * 0x01010101u + 0x100;
    }
    auto result = RunBuffers(program, {{4, in}, {8, std::vector<u32>(8 * Threads, 0xDEADBEEFu)}});
    ASSERT_EQ(result.size(), 2u);
    for (u32 t = 0; t < Threads; t++) {
        const u32* q = &in[4 * t];
        const std::vector<u32> want = {q[3], q[2], q[0] + q[1], t, q[0], q[1], 0xDEADBEEFu, 0xDEADBEEFu};
        const std::vector<u32> got(result[8].begin() + 8 * t, result[8].begin() + 8 * t + 8);
        EXPECT_EQ(got, want) << "thread " << t;
    }
}

// One store whose address comes from either of two buffers (a phi of two traced bases):
// odd threads write to the first, even threads to the second.
TEST_F(MemoryRun, StoreThroughEitherOfTwoBuffers) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(ShlI(1, 0, 2));
    program.Add(Lop32i(3, 0, 1, 0));
    program.Add(IsetpI(0, 3, 1, IEq));
    Address(program, 4, 1, 1);
    Address(program, 6, 0, 1);
    program.Add(MovR(4, 6).Pred(0));
    program.Add(MovR(5, 7).Pred(0));
    program.Add(Iadd32i(8, 0, 0x700));
    program.Add(Stg(8, 4));
    program.Add(MaxwellWord::Exit());

    auto result =
        RunBuffers(program, {{4, std::vector<u32>(Threads, 0xDEADBEEFu)}, {8, std::vector<u32>(Threads, 0xDEADBEEFu)}});
    ASSERT_EQ(result.size(), 2u);
    for (u32 t = 0; t < Threads; t++) {
        EXPECT_EQ(result[4][t], t % 2 == 1 ? t + 0x700 : 0xDEADBEEFu) << "first buffer, thread " << t;
        EXPECT_EQ(result[8][t], t % 2 == 0 ? t + 0x700 : 0xDEADBEEFu) << "second buffer, thread " << t;
    }
}

// Shared memory below and above 32 bits: STS.U8 by four threads into one word, read back as a
// word by LDS; STS.64 / LDS.64 of a pair; ATOMS.ADD on one shared counter, read after a barrier.
TEST_F(MemoryRun, SharedMemoryBytesPairsAndAtomics) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(Iadd32i(2, 0, 0x40));
    program.Add(StsN(2, 0, 0, U8));  // byte tid of words 0..7
    program.Add(ShlI(1, 0, 3));
    program.Add(MovR(4, 0));
    program.Add(Iadd32i(5, 0, 0x1000));
    program.Add(StsN(4, 1, 64, B64));  // pair tid at 64 + 8 tid
    program.Add(Mov32i(11, 0x200));
    program.Add(IsetpI(0, 0, 0, IEq));
    program.Add(Sts(RZ, 11).Pred(0));
    program.Add(BarSync());
    program.Add(Mov32i(3, 5));
    program.Add(Atoms(RZ, 11, 3, 0));
    program.Add(BarSync());
    program.Add(Lop32i(6, 0, 0xFFFFFFFC, 0));  // the word holding byte tid
    program.Add(Lds(6, 6, 0));
    program.Add(Lop32i(7, 0, 1, 2));  // the neighbour's pair
    program.Add(ShlI(7, 7, 3));
    program.Add(LdsN(8, 7, 64, B64));
    program.Add(Lds(10, RZ, 0x200));
    program.Add(ShlI(1, 0, 4));
    Address(program, 12, 0, 1);
    program.Add(Stg(6, 12, 0));
    program.Add(Stg(8, 12, 4));
    program.Add(Stg(9, 12, 8));
    program.Add(Stg(10, 12, 12));
    program.Add(MaxwellWord::Exit());

    auto result = RunBuffers(program, {{4, std::vector<u32>(4 * Threads, 0xDEADBEEFu)}}, {{"shared", 0x204}});
    ASSERT_EQ(result.size(), 1u);
    for (u32 t = 0; t < Threads; t++) {
        const u32 w = t & ~3u;
        const u32 word = (w + 0x40) | (w + 0x41) << 8 | (w + 0x42) << 16 | (w + 0x43) << 24;
        const u32 n = t ^ 1;
        const std::vector<u32> want = {word, n, n + 0x1000, 5 * Threads};
        const std::vector<u32> got(result[4].begin() + 4 * t, result[4].begin() + 4 * t + 4);
        EXPECT_EQ(got, want) << "thread " << t;
    }
}

// A local array of eight words per thread: filled in a loop with STL at a register index,
// then read back at (tid + 3) & 7 with LDL.
TEST_F(MemoryRun, LocalArrayWithRegisterIndex) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(Mov32i(7, 0));
    const std::uint64_t loop = program.NextAddress();
    program.Add(ShlI(1, 7, 2));
    program.Add(ImadR(2, 7, 0, 7));  // i * tid + i
    program.Add(Stl(2, 1));
    program.Add(Iadd32i(7, 7, 1));
    program.Add(IsetpI(0, 7, 8, ILt));
    program.Add(MaxwellWord::Bra(MaxwellProgram::OffsetTo(program.NextAddress(), loop)).Pred(0));
    program.Add(Iadd32i(3, 0, 3));
    program.Add(Lop32i(3, 3, 7, 0));
    program.Add(ShlI(3, 3, 2));
    program.Add(Ldl(6, 3));
    program.Add(ShlI(1, 0, 2));
    Address(program, 12, 0, 1);
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    auto result = RunBuffers(program, {{4, std::vector<u32>(Threads, 0xDEADBEEFu)}});
    ASSERT_EQ(result.size(), 1u);
    for (u32 t = 0; t < Threads; t++) {
        const u32 i = (t + 3) & 7;
        EXPECT_EQ(result[4][t], i * t + i) << "thread " << t;
    }
}

// Sub-word shared loads (LDS.U8/S8/U16/S16) of a word every thread stored, and shared atomics
// ATOMS.MAX.S32, ATOMS.MIN (unsigned) and ATOMS.OR of every thread's value.
TEST_F(MemoryRun, SharedSubWordLoadsAndAtomics) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(ShlI(1, 0, 2));
    program.Add(Mov32i(2, 0x9E3779B9));
    program.Add(ImadR(2, 0, 2, 2));  // v = (tid + 1) * 0x9E3779B9
    program.Add(Sts(2, 1, 0));
    program.Add(Mov32i(11, 0x100));
    program.Add(IsetpI(0, 0, 0, IEq));
    program.Add(Mov32i(3, 0x80000000));
    program.Add(Sts(3, 11, 0).Pred(0));  // max starts at INT_MIN
    program.Add(Mov32i(3, 0xFFFFFFFF));
    program.Add(Sts(3, 11, 4).Pred(0));   // min starts at ~0
    program.Add(Sts(RZ, 11, 8).Pred(0));  // or starts at 0
    program.Add(BarSync());
    program.Add(Atoms(RZ, 11, 2, 2).Set(28, 2, 1));
    program.Add(Iadd32i(3, 11, 4));
    program.Add(Atoms(RZ, 3, 2, 1));
    program.Add(Iadd32i(3, 11, 8));
    program.Add(Lop32i(4, 0, 31, 0));
    program.Add(Mov32i(5, 1));
    program.Add(ShlR(4, 5, 4));
    program.Add(Atoms(RZ, 3, 4, 6));
    program.Add(BarSync());
    program.Add(Lop32i(6, 1, 0xFFFFFFF8, 0));  // a neighbouring word: (tid & ~1) * 4
    program.Add(Lop32i(7, 0, 3, 0));
    program.Add(MaxwellWord::IaddR(7, 6, 7));  // byte (tid & 3) of it
    program.Add(LdsN(8, 7, 0, U8));
    program.Add(LdsN(9, 7, 0, S8));
    program.Add(Lop32i(7, 0, 1, 0));
    program.Add(LeaR(7, 7, 6, 1));  // half (tid & 1) of it
    program.Add(LdsN(10, 7, 0, U16));
    program.Add(LdsN(14, 7, 0, S16));
    program.Add(Lds(15, 11, 0));
    program.Add(Lds(16, 11, 4));
    program.Add(Lds(17, 11, 8));
    program.Add(ShlI(1, 0, 4));
    Address(program, 12, 0, 1);
    program.Add(Stg(8, 12, 0));
    program.Add(Stg(9, 12, 4));
    program.Add(Stg(10, 12, 8));
    program.Add(Stg(14, 12, 12));
    Address(program, 20, 0, RZ);
    program.Add(Stg(15, 20, 16 * Threads));
    program.Add(Stg(16, 20, 16 * Threads + 4));
    program.Add(Stg(17, 20, 16 * Threads + 8));
    program.Add(MaxwellWord::Exit());

    auto result = RunBuffers(program, {{4, std::vector<u32>(4 * Threads + 3, 0xDEADBEEFu)}}, {{"shared", 0x10C}});
    ASSERT_EQ(result.size(), 1u);
    const auto v = [](u32 t) { return (t + 1) * 0x9E3779B9u; };
    std::int32_t max = INT32_MIN;
    u32 min = 0xFFFFFFFFu;
    for (u32 t = 0; t < Threads; t++) {
        max = std::max(max, static_cast<std::int32_t>(v(t)));
        min = std::min(min, v(t));
    }
    EXPECT_EQ(result[4][4 * Threads], static_cast<u32>(max)) << "ATOMS.MAX.S32";
    EXPECT_EQ(result[4][4 * Threads + 1], min) << "ATOMS.MIN.U32";
    EXPECT_EQ(result[4][4 * Threads + 2], 0xFFFFFFFFu) << "ATOMS.OR";
    for (u32 t = 0; t < Threads; t++) {
        const u32 word = v(t & ~1u);
        const u32 byte = (word >> (8 * (t & 3))) & 0xFF;
        const u32 half = (word >> (16 * (t & 1))) & 0xFFFF;
        const std::vector<u32> want = {byte, static_cast<u32>(static_cast<std::int8_t>(byte)), half,
                                       static_cast<u32>(static_cast<std::int16_t>(half))};
        const std::vector<u32> got(result[4].begin() + 4 * t, result[4].begin() + 4 * t + 4);
        EXPECT_EQ(got, want) << "thread " << t;
    }
}

// Addresses formed as compilers form them, with the carry into the high word (IADD.CC then
// IADD.X), from buffer bases just below a 4 GiB boundary so that later threads' addresses
// carry; LDG and STG with positive and negative immediate offsets.
TEST_F(MemoryRun, CarriedAddressesAcrossA4GiBBoundary) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(ShlI(1, 0, 2));
    program.Add(Iadd32i(1, 1, 4));
    program.Add(MaxwellWord("0100110000010x").Pred(PT).Dest(2).SrcA(1).Cbuf(1, 4).Bit(47));   // IADD.CC R2, R1, c[1][4]
    program.Add(MaxwellWord("0100110000010x").Pred(PT).Dest(3).SrcA(RZ).Cbuf(1, 5).Bit(43));  // IADD.X R3, RZ, c[1][5]
    program.Add(MaxwellWord("0100110000010x").Pred(PT).Dest(4).SrcA(1).Cbuf(1, 8).Bit(47));
    program.Add(MaxwellWord("0100110000010x").Pred(PT).Dest(5).SrcA(RZ).Cbuf(1, 9).Bit(43));
    program.Add(Ldg(6, 2, 8));         // in[tid + 3]
    program.Add(Ldg(7, 2, 0xFFFFFC));  // in[tid]
    program.Add(MaxwellWord::IaddR(6, 6, 7));
    program.Add(Stg(6, 4, 4));  // out[tid + 2]
    program.Add(MaxwellWord::Exit());

    constexpr u32 Words = Threads + 4;
    const std::vector<u32> c1 = {0, 0, 0, 0, 0xFFFFFFC0u, 1, 4 * Words, 0, 0xFFFFFFA0u, 7, 4 * Words, 0};
    const Translated t = Translate(program, {{"local", {Threads, 1, 1}}, {"c1", QarnTest::HexWords(c1)}});
    ASSERT_FALSE(t.Spirv.empty());
    ASSERT_EQ(t.Result.at("sbufs").size(), 2u) << t.Result.dump();
    std::vector<u32> in(Words);
    for (u32 i = 0; i < Words; i++) {
        in[i] = 1000 * i + 1;
    }
    const auto out = Run(
        t, 1, [&](int, int word) { return word == 4 ? in : std::vector<u32>(Words, 0xDEADBEEFu); }, c1);
    ASSERT_EQ(out.size(), 2u);
    const std::vector<u32>& written = t.Result["sbufs"][0]["cb_offset"] == 8 ? out[0] : out[1];
    EXPECT_EQ(written[0], 0xDEADBEEFu);
    EXPECT_EQ(written[1], 0xDEADBEEFu);
    for (u32 i = 0; i < Threads; i++) {
        EXPECT_EQ(written[i + 2], in[i + 3] + in[i]) << "thread " << i;
    }
}

// Addresses formed with LEA.CC and LEA.HI.X from bases just below a 4 GiB boundary, so that later
// threads' low sums carry: in[tid] through the constant-buffer forms (an inline access), and
// out1[tid] (register forms, A negated: base - (-tid << 2)) or out2[tid] (constant-buffer forms)
// chosen by a predicate, a phi that only a range check over both address words resolves.
TEST_F(MemoryRun, LeaAddressesAcrossA4GiBBoundary) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(LeaC(2, 0, 1, 4, 2, false, true));
    program.Add(LeaHiC(3, 0, 1, 5, RZ, 2, false, true));
    program.Add(Ldg(6, 2));
    program.Add(IaddNeg(12, 0, RZ, 2));  // -tid
    program.Add(ShrI(13, 12, 31, true));
    program.Add(MovC(10, 1, 8));
    program.Add(MovC(11, 1, 9));
    program.Add(LeaR(4, 12, 10, 2, true, true));
    program.Add(LeaHiR(5, 12, 11, 13, 2, true, true));
    program.Add(LeaC(8, 0, 1, 12, 2, false, true));
    program.Add(LeaHiC(9, 0, 1, 13, RZ, 2, false, true));
    program.Add(Lop32i(14, 0, 1, 0));
    program.Add(IsetpI(0, 14, 1, IEq));
    program.Add(MovR(4, 8).Pred(0));
    program.Add(MovR(5, 9).Pred(0));
    program.Add(Iadd32i(6, 6, 0x700));
    program.Add(Stg(6, 4));
    program.Add(MaxwellWord::Exit());

    // in wraps from thread 16 on, out1 from thread 24, out2 from thread 8.
    const std::vector<u32> c1 = {0,           0, 0,           0, 0xFFFFFFC0u, 1, 4 * Threads, 0,
                                 0xFFFFFFA0u, 7, 4 * Threads, 0, 0xFFFFFFE0u, 3, 4 * Threads, 0};
    const Translated t = Translate(program, {{"local", {Threads, 1, 1}}, {"c1", QarnTest::HexWords(c1)}});
    ASSERT_FALSE(t.Spirv.empty());
    ASSERT_EQ(t.Result.at("sbufs").size(), 3u) << t.Result.dump();
    std::vector<u32> in(Threads);
    for (u32 i = 0; i < Threads; i++) {
        in[i] = 1000 * i + 1;
    }
    const auto out = Run(
        t, 1, [&](int, int word) { return word == 4 ? in : std::vector<u32>(Threads, 0xDEADBEEFu); }, c1);
    ASSERT_EQ(out.size(), 3u);
    std::map<int, std::vector<u32>> byWord;
    for (size_t i = 0; i < out.size(); i++) {
        byWord[t.Result["sbufs"][i]["cb_offset"].get<int>()] = out[i];
    }
    for (u32 i = 0; i < Threads; i++) {
        EXPECT_EQ(byWord[8][i], i % 2 == 0 ? in[i] + 0x700 : 0xDEADBEEFu) << "out1, thread " << i;
        EXPECT_EQ(byWord[12][i], i % 2 == 1 ? in[i] + 0x700 : 0xDEADBEEFu) << "out2, thread " << i;
    }
}

// An 8 x 8 matrix product in one 8 x 8 workgroup: A and B staged in shared memory, a barrier,
// then each thread's dot product in a counted loop of LDS and FFMA. Small integers keep every
// product and sum exact.
TEST_F(MemoryRun, MatrixProductThroughSharedMemory) {
    constexpr unsigned SrTidY = 34;
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(S2r(1, SrTidY));
    program.Add(LeaR(2, 1, 0, 3));  // y * 8 + x
    program.Add(ShlI(3, 2, 2));
    Address(program, 4, 0, 3);
    Address(program, 6, 1, 3);
    program.Add(Ldg(8, 4));
    program.Add(Ldg(9, 6));
    program.Add(Sts(8, 3, 0));
    program.Add(Sts(9, 3, 256));
    program.Add(BarSync());
    program.Add(Mov32i(10, 0));
    program.Add(Mov32i(11, 0));
    program.Add(ShlI(12, 1, 5));
    program.Add(ShlI(13, 0, 2));
    const std::uint64_t loop = program.NextAddress();
    program.Add(LeaR(14, 11, 12, 2));
    program.Add(Lds(15, 14));
    program.Add(LeaR(16, 11, 13, 5));
    program.Add(Lds(17, 16, 256));
    program.Add(FfmaR(10, 15, 17, 10));
    program.Add(Iadd32i(11, 11, 1));
    program.Add(IsetpI(0, 11, 8, ILt));
    program.Add(MaxwellWord::Bra(MaxwellProgram::OffsetTo(program.NextAddress(), loop)).Pred(0));
    Address(program, 18, 2, 3);
    program.Add(Stg(10, 18));
    program.Add(MaxwellWord::Exit());

    std::vector<u32> a(64);
    std::vector<u32> b(64);
    for (u32 i = 0; i < 64; i++) {
        a[i] = FloatBits(static_cast<float>(static_cast<int>(i % 7) - 3));
        b[i] = FloatBits(static_cast<float>(static_cast<int>((i * 5) % 11) - 5) * 0.5f);
    }
    const std::vector<u32> c1 = C1({64, 64, 64});
    const Translated t = Translate(program, {{"local", {8, 8, 1}}, {"shared", 512}, {"c1", QarnTest::HexWords(c1)}});
    ASSERT_FALSE(t.Spirv.empty());
    ASSERT_EQ(t.Result.at("sbufs").size(), 3u) << t.Result.dump();
    const auto out = Run(
        t, 1, [&](int, int word) { return word == 4   ? a
                                          : word == 8 ? b
                                                      : std::vector<u32>(64, 0xDEADBEEFu); }, c1);
    ASSERT_EQ(out.size(), 3u);
    std::vector<u32> c;
    for (size_t i = 0; i < out.size(); i++) {
        if (t.Result["sbufs"][i]["cb_offset"] == 12) {
            c = out[i];
        }
    }
    ASSERT_EQ(c.size(), 64u);
    for (u32 y = 0; y < 8; y++) {
        for (u32 x = 0; x < 8; x++) {
            float sum = 0;
            for (u32 k = 0; k < 8; k++) {
                sum += BitsFloat(a[y * 8 + k]) * BitsFloat(b[k * 8 + x]);
            }
            EXPECT_EQ(BitsFloat(c[y * 8 + x]), sum) << "C[" << y << "][" << x << "]";
        }
    }
}

// A pointer walked through a loop: p = in + 32 tid, then eight rounds of LDG [p] and a 64-bit
// p += 4 (IADD.CC, IADD.X), so the load's address is a phi of the traced base and its own
// increment. out[tid] = the sum of the eight words.
TEST_F(MemoryRun, PointerWalkedThroughALoop) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    program.Add(ShlI(1, 0, 5));
    program.Add(MaxwellWord("0100110000010x").Pred(PT).Dest(2).SrcA(1).Cbuf(1, 4).Bit(47));   // IADD.CC R2, R1, c[1][4]
    program.Add(MaxwellWord("0100110000010x").Pred(PT).Dest(3).SrcA(RZ).Cbuf(1, 5).Bit(43));  // IADD.X R3, RZ, c[1][5]
    program.Add(Mov32i(6, 0));
    program.Add(Mov32i(7, 0));
    program.Add(Mov32i(9, 4));
    const std::uint64_t loop = program.NextAddress();
    program.Add(Ldg(8, 2));
    program.Add(MaxwellWord::IaddR(6, 6, 8));
    program.Add(IaddCcX(2, 2, 9, true, false));
    program.Add(IaddCcX(3, 3, RZ, false, true));
    program.Add(Iadd32i(7, 7, 1));
    program.Add(IsetpI(0, 7, 8, ILt));
    program.Add(MaxwellWord::Bra(MaxwellProgram::OffsetTo(program.NextAddress(), loop)).Pred(0));
    program.Add(ShlI(1, 0, 2));
    Address(program, 12, 1, 1);
    program.Add(Stg(6, 12));
    program.Add(MaxwellWord::Exit());

    std::vector<u32> in(8 * Threads);
    for (u32 i = 0; i < in.size(); i++) {
        in[i] = i * i + 1;
    }
    for (const bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "debug" : "no debug");
        auto result = RunBuffers(program, {{4, in}, {8, std::vector<u32>(Threads, 0xDEADBEEFu)}}, {{"debug", debug}});
        ASSERT_EQ(result.size(), 2u);
        for (u32 t = 0; t < Threads; t++) {
            u32 sum = 0;
            for (u32 k = 0; k < 8; k++) {
                sum += in[8 * t + k];
            }
            EXPECT_EQ(result[8][t], sum) << "thread " << t;
        }
    }
}

}  // namespace
