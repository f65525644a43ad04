// Whole Ampere compute jobs with guarded votes and a guarded reduction: translated twice in one
// process to the same files, checked by spirv-val, and run on lavapipe with "subgroup" 16.
// Until every instruction the programs use has an emitter these tests skip, naming the one
// still missing.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qarn_e2e/E2eFixture.h"
#include "support/AmpereEncoder.h"

namespace {

namespace fs = std::filesystem;
using DorlXlate::Json;
using QarnTest::AmpereInst;
using QarnTest::AmpereProgram;
using u32 = std::uint32_t;

constexpr u32 Threads = 16;
constexpr unsigned RZ = 255;

// MOV Rd, c[bank][offset] (form 5) and MOV Rd, URb (form 6).
AmpereInst MovC(unsigned rd, unsigned bank, unsigned offset) {
    return AmpereInst(0xA02).Rd(rd).Cbuf(bank, offset).Set(72, 4, 0xF);
}
AmpereInst MovU(unsigned rd, unsigned ur) { return AmpereInst(0xC02).Rd(rd).Set(32, 6, ur).Set(72, 4, 0xF); }
// IADD3 Rd = Ra + Rb + Rc without carries.
AmpereInst Iadd3(unsigned rd, unsigned ra, unsigned rb, unsigned rc) { return AmpereInst::Alu(0x210, rd, ra, rb, rc); }
AmpereInst TidX(unsigned rd) { return AmpereInst(0x919).Rd(rd).Set(72, 8, 33); }
AmpereInst Stg(unsigned ra, unsigned rb, unsigned offset, unsigned size = 4) {
    return AmpereInst(0x986).Ra(ra).Bit(72).Rb(rb).Set(73, 3, size).Set(40, 24, offset);
}

// R4:R5 = the output buffer (c[1][0x10]) + 16 * tid, R0 = tid.
void Prologue(AmpereProgram& p) {
    p.Add(TidX(0));
    p.Add(MovC(2, 1, 0x10));
    p.Add(MovC(3, 1, 0x14));
    p.Add(Iadd3(1, 0, 0, RZ));
    p.Add(Iadd3(1, 1, 1, RZ));
    p.Add(Iadd3(1, 1, 1, RZ));
    p.Add(Iadd3(1, 1, 1, RZ));
    p.Add(Iadd3(4, 2, 1, RZ));
    p.Add(Iadd3(5, 3, RZ, RZ));
}

// Odd threads (guard P0) vote on P1 = bit 1 of tid and sum their tids:
// out[4t..4t+3] = ballot of VOTE.ANY, ballot of VOTE.ALL, REDUX.SUM, P0..P3.
AmpereProgram GuardedWarpProgram() {
    AmpereProgram p;
    Prologue(p);
    p.Add(AmpereInst(0x804).Ra(0).Imm32(0x7F));               // R2P: P0..P6 = bits of tid
    p.Add(AmpereInst(0x882).Set(16, 6, 4).Form(4).Imm32(0));  // UMOV UR4, 0
    p.Add(AmpereInst::MovImm(6, 0xAAAA));
    p.Add(AmpereInst::MovImm(7, 0xAAAA));
    p.Add(AmpereInst(0x806).Rd(6).Set(81, 3, 2).Set(87, 3, 1).Set(72, 2, 1).Guard(0));  // @P0 VOTE.ANY R6, P2, P1
    p.Add(AmpereInst(0x806).Rd(7).Set(81, 3, 3).Set(87, 3, 1).Set(72, 2, 0).Guard(0));  // @P0 VOTE.ALL R7, P3, P1
    p.Add(AmpereInst(0x3C4).Set(16, 6, 4).Ra(0).Set(78, 3, 3).Guard(0));                // @P0 REDUX.SUM UR4, R0
    p.Add(MovU(8, 4));
    p.Add(AmpereInst(0x803).Rd(9).Ra(RZ).Imm32(0x0F));  // P2R R9, P0..P3
    p.Add(Stg(4, 6, 0));
    p.Add(Stg(4, 7, 4));
    p.Add(Stg(4, 8, 8));
    p.Add(Stg(4, 9, 12));
    p.Add(AmpereInst::Exit());
    return p;
}

std::vector<u32> C1(u32 outWords) { return {0, 0, 0, 0, 0x10000, 0, 4 * outWords, 0, 0x40000, 0, 64, 0}; }

Json Job() {
    Json job;
    job["arch"] = "sm86";
    job["stage"] = "cs";
    job["subgroup"] = 16;
    job["local"] = {Threads, 1, 1};
    job["c1"] = QarnTest::HexWords(C1(4 * Threads));
    return job;
}

struct Files {
    std::optional<std::string> Error;
    std::string Spirv;
    std::string Result;
};

Files TranslateInto(const fs::path& dir, const AmpereProgram& program, Json job) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<std::uint8_t> bytes = program.Bytes();
    {
        std::ofstream code(dir / "code.bin", std::ios::binary);
        code.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    job["key"] = "shader";
    job["code"] = (dir / "code.bin").string();
    Files files;
    files.Error = DorlXlate::Translate(job, dir.string());
    if (!files.Error) {
        files.Spirv = QarnE2e::ReadFile(dir / "shader.spv");
        files.Result = QarnE2e::ReadFile(dir / "shader.res.json");
    }
    fs::remove_all(dir);
    return files;
}

fs::path Scratch(const char* name) {
    return fs::path(::testing::TempDir()) / ("ampere_warpmem." + std::to_string(getpid())) / name;
}

// The same job twice in one process: identical files, although the multi-word load takes a new
// vector group number each time.
TEST(AmpereJob, TranslatingTwiceGivesTheSameFiles) {
    AmpereProgram program = GuardedWarpProgram();
    AmpereProgram loads;
    Prologue(loads);
    loads.Add(MovC(10, 1, 0x20));
    loads.Add(MovC(11, 1, 0x24));
    loads.Add(AmpereInst(0x981).Rd(12).Ra(10).Bit(72).Set(73, 3, 6));  // LDG.128 R12, [R10.64]
    loads.Add(Stg(4, 12, 0, 6));
    loads.Add(AmpereInst::Exit());
    for (const AmpereProgram* p : {&program, &loads}) {
        const Files first = TranslateInto(Scratch("first"), *p, Job());
        ASSERT_FALSE(first.Error) << *first.Error;
        const Files second = TranslateInto(Scratch("second"), *p, Job());
        ASSERT_FALSE(second.Error) << *second.Error;
        EXPECT_EQ(first.Spirv, second.Spirv);
        EXPECT_EQ(first.Result, second.Result);
        if (SpirvTest::HasTool("spirv-val")) {
            const std::vector<std::uint8_t> module(first.Spirv.begin(), first.Spirv.end());
            EXPECT_EQ(SpirvTest::Validate(module), "");
        }
    }
}

class AmpereJobRun : public QarnE2e::ComputeRun {};

// Odd lanes take part, even lanes do not: the votes and the sum see only odd lanes, and even
// lanes keep their registers.
TEST_F(AmpereJobRun, GuardedVoteAndReductionOnLavapipe) {
    setenv("LP_NATIVE_VECTOR_WIDTH", "512", 0);  // 16-lane subgroups
    const AmpereProgram program = GuardedWarpProgram();
    const Files probe = TranslateInto(Scratch("probe"), program, Job());
    const QarnE2e::Translated t = TranslateCode(program.Bytes(), Job());
    ASSERT_FALSE(t.Spirv.empty());
    const auto buffers = Run(
        t, 1, [](int, int) { return std::vector<u32>(4 * Threads, 0xDEADBEEFu); }, C1(4 * Threads));
    ASSERT_FALSE(buffers.empty());
    const std::vector<u32>& out = buffers[0];
    ASSERT_EQ(out.size(), 4 * Threads);
    for (u32 tid = 0; tid < Threads; tid++) {
        const u32* lane = &out[4 * tid];
        if (tid % 2 == 1) {
            EXPECT_EQ(lane[0], 0x8888u) << "any-vote ballot, lane " << tid;
            EXPECT_EQ(lane[1], 0x8888u) << "all-vote ballot, lane " << tid;
            EXPECT_EQ(lane[2], 64u) << "sum of the odd lanes, lane " << tid;
            EXPECT_EQ(lane[3], 1u | (tid & 2u) | 4u) << "P0, P1, any true, all false; lane " << tid;
        } else {
            EXPECT_EQ(lane[0], 0xAAAAu) << "lane " << tid;
            EXPECT_EQ(lane[1], 0xAAAAu) << "lane " << tid;
            EXPECT_EQ(lane[2], 0u) << "lane " << tid;
            EXPECT_EQ(lane[3], tid & 0xFu) << "lane " << tid;
        }
    }
}

// Every thread adds 1.5 to out[0] with ATOMG.ADD.F32 and stores the word it replaced in
// out[4t + 1]: with "float_atomics" off the add is a load and compare-and-swap loop whose
// loaded word is used after the loop.
TEST_F(AmpereJobRun, FloatAddLoopOnLavapipe) {
    setenv("LP_NATIVE_VECTOR_WIDTH", "512", 0);
    AmpereProgram program;
    Prologue(program);
    program.Add(AmpereInst::MovImm(6, 0x3FC00000u));                                       // 1.5f
    program.Add(AmpereInst(0x9A8).Rd(8).Ra(2).Bit(72).Rb(6).Set(87, 4, 0).Set(73, 3, 3));  // ATOMG.ADD.F32
    program.Add(Stg(4, 8, 4));
    program.Add(AmpereInst::Exit());
    for (const bool floatAtomics : {false, true}) {
        Json job = Job();
        job["float_atomics"] = floatAtomics;
        const Files probe = TranslateInto(Scratch("probe"), program, job);
        const QarnE2e::Translated t = TranslateCode(program.Bytes(), job);
        ASSERT_FALSE(t.Spirv.empty());
        if (floatAtomics) {
            continue;  // lavapipe 22.3 has no float atomics to run it with
        }
        std::vector<u32> initial(4 * Threads, 0);
        initial[0] = 0x40000000u;  // 2.0f
        const auto buffers = Run(
            t, 1, [&](int, int) { return initial; }, C1(4 * Threads));
        ASSERT_FALSE(buffers.empty());
        const std::vector<u32>& out = buffers[0];
        EXPECT_EQ(out[0], std::bit_cast<u32>(2.0f + 1.5f * Threads));
        std::vector<float> seen;
        for (u32 tid = 0; tid < Threads; tid++) {
            seen.push_back(std::bit_cast<float>(out[4 * tid + 1]));
        }
        // Mesa 22.3 reads a value defined inside a do-while loop as 0 after the loop in lanes
        // that leave it early (seen: all but the last lane); the IR evaluator gives the true old
        // words for the same loop (AmpereMemoryValues.FloatAddCompareAndSwapLoop). Every word
        // read is 0 or one of the sums before an add, each sum at most once.
        std::vector<bool> taken(Threads, false);
        int zeros = 0;
        for (const float old : seen) {
            if (old == 0.0f) {
                zeros++;
                continue;
            }
            const float k = (old - 2.0f) / 1.5f;
            ASSERT_TRUE(k >= 0.0f && k < static_cast<float>(Threads) && k == static_cast<float>(static_cast<int>(k)))
                << old;
            EXPECT_FALSE(taken[static_cast<std::size_t>(k)]) << old << " seen twice";
            taken[static_cast<std::size_t>(k)] = true;
        }
        RecordProperty("old_values_read_as_zero", zeros);
    }
}

}  // namespace
