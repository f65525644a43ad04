// Kernels compiled by ptxas for sm_86 (tests/fixtures/sm86), translated as qarn_xlate jobs,
// validated and run on lavapipe; their results are compared with CPU models of the kernels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ampere_e2e/KernelModels.h"
#include "qarn_e2e/E2eFixture.h"

namespace {

using namespace AmpereE2e;
using DorlXlate::Json;

// lavapipe runs 8-lane subgroups unless its vectors are 512 bits wide: ask for 16 before the first
// device is made. The warp kernel still runs at the width the device really gives (WarpLanes).
const bool SixteenLanes = setenv("LP_NATIVE_VECTOR_WIDTH", "512", 0) == 0;
std::uint32_t WarpLanes = 16;

std::string FixturePath(const std::string& file) {
    const char* root = std::getenv("TEST_SRC_DIR");
    return std::string(root != nullptr ? root : ".") + "/tests/fixtures/sm86/" + file;
}

// The code bytes of "<kernel>.code" (lines "offset: high low"), in memory order.
std::vector<std::uint8_t> KernelCode(const std::string& kernel) {
    std::ifstream in(FixturePath(kernel + ".code"));
    EXPECT_TRUE(in.good()) << FixturePath(kernel + ".code");
    std::vector<std::uint8_t> bytes;
    std::string offset, high, low;
    while (in >> offset >> high >> low) {
        for (const std::string* word : {&low, &high}) {
            const std::uint64_t value = std::stoull(*word, nullptr, 16);
            for (int i = 0; i < 8; i++) {
                bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
        }
    }
    return bytes;
}

// Guest constant bank 0 as CUDA lays it out for a launch of one block of threads: the block size
// from 0x0, the stack word at 0x28, the memory descriptor at 0x118 (0: guest memory is the one
// region at address 0) and the pointer parameters from 0x160.
Words Bank0(std::uint32_t threads, const std::vector<std::uint32_t>& pointers) {
    Words bank(0x400 / 4, 0);
    bank[0] = threads;
    bank[1] = 1;
    bank[2] = 1;
    bank[0x28 / 4] = 0xFFFFF0;
    for (std::size_t i = 0; i < pointers.size(); i++) {
        bank[0x160 / 4 + 2 * i] = pointers[i];
    }
    return bank;
}

// Bank-0 word offsets of the memory descriptor and the first parameter.
constexpr int DescriptorWord = 0x118 / 4;
constexpr int FirstParameterWord = 0x160 / 4;

struct Kernel {
    const char* Name;
    std::uint32_t Threads;
    std::uint32_t OutWords;  // per thread
    std::function<void(Words&, std::uint32_t)> Input;
    std::function<Words(const Words&, std::uint32_t)> Model;
    Json Extra;                                           // job members beyond the common ones
    std::vector<std::uint32_t> Pointers = {InAt, OutAt};  // the parameters
};

void PrintTo(const Kernel& k, std::ostream* out) { *out << k.Name; }

const Kernel Kernels[] = {
    {"scale", 64, 1, ScaleInput, ScaleModel, Json::object()},
    {"int_ops", 64, 16, IntInput, IntModel, Json::object()},
    {"float_ops", 64, 16, FloatInput, FloatModel, Json::object()},
    {"diverge", 64, 1, nullptr, DivergeModel, Json::object(), {OutAt}},
    {"shared_rev", 64, 1, SharedInput, [](const Words& m, std::uint32_t t) { return SharedModel(m, t, 64); },
     Json{{"shared", 1024}}},
    {"widths", 64, 12, WidthInput, WidthModel, Json::object()},
    {"warp_ops", 64, 16, WarpInput, [](const Words& m, std::uint32_t t) { return WarpModel(m, t, WarpLanes); },
     Json{{"subgroup", 16}}},
};

class KernelRun : public QarnE2e::ComputeRun, public ::testing::WithParamInterface<Kernel> {
protected:
    Json JobFor(const Kernel& k) {
        Json job = k.Extra;
        job["arch"] = "sm86";
        job["stage"] = "cs";
        job["local"] = Json::array({k.Threads, 1, 1});
        return job;
    }

    // Translates k, runs one block of it over memory and returns guest memory after the run as each
    // storage buffer holds it, by the bank-0 word offset its base was traced from. Every buffer
    // starts as the whole guest region: all bases in these kernels are address 0.
    std::map<int, Words> RunBuffers(const Kernel& k, const Words& memory, const Json& extra) {
        Json job = JobFor(k);
        for (auto& [key, value] : extra.items()) {
            job[key] = value;
        }
        const QarnE2e::Translated t = TranslateCode(KernelCode(k.Name), job);
        if (t.Spirv.empty()) {
            return {};
        }
        const auto buffers = RunSlots(t, 1, [&](int, int) { return memory; }, {{0, Bank0(k.Threads, k.Pointers)}});
        std::map<int, Words> byBase;
        for (std::size_t i = 0; i < buffers.size(); i++) {
            byBase[t.Result.at("sbufs").at(i).at("cb_offset").get<int>()] = buffers[i];
        }
        return byBase;
    }

    // The one storage buffer of k, traced from the memory descriptor word.
    Words RunKernel(const Kernel& k, const Words& memory, const Json& extra = Json::object()) {
        std::map<int, Words> buffers = RunBuffers(k, memory, extra);
        EXPECT_EQ(buffers.size(), 1u);
        return buffers.count(DescriptorWord) != 0 ? buffers[DescriptorWord] : Words{};
    }
};

TEST_P(KernelRun, MatchesTheCpu) {
    const Kernel& k = GetParam();
    Words memory(MemoryWords, 0);
    if (k.Input) {
        k.Input(memory, k.Threads);
    }
    for (std::uint32_t i = OutAt / 4; i < MemoryWords; i++) {
        memory[i] = 0xAAAAAAAAU;
    }
    Json extra = Json::object();
    if (k.Extra.contains("subgroup")) {
        // The lanes the device runs: the lane numbers of a run translated for a full warp.
        const Words probe = RunKernel(k, memory, Json{{"subgroup", 32}});
        ASSERT_EQ(probe.size(), memory.size());
        WarpLanes = 1;
        for (std::uint32_t t = 0; t < k.Threads; t++) {
            WarpLanes = std::max(WarpLanes, probe[OutAt / 4 + t * k.OutWords + 9] + 1);
        }
        ASSERT_TRUE(WarpLanes == 8 || WarpLanes == 16) << WarpLanes;
        extra["subgroup"] = WarpLanes;
        if (WarpLanes != 16) {
            std::printf("the device runs %u-lane subgroups\n", WarpLanes);
        }
    }
    const Words after = RunKernel(k, memory, extra);
    ASSERT_EQ(after.size(), memory.size());
    for (std::uint32_t t = 0; t < k.Threads; t++) {
        const Words want = k.Model(memory, t);
        for (std::uint32_t i = 0; i < want.size(); i++) {
            const std::uint32_t got = after[OutAt / 4 + t * k.OutWords + i];
            if (std::string(k.Name) == "float_ops" && FloatApproximate(i)) {
                EXPECT_NEAR(F(got), F(want[i]), std::fabs(F(want[i])) * 1e-5f) << "thread " << t << " word " << i;
            } else {
                EXPECT_EQ(got, want[i]) << fmt::format("thread {} word {}: {:#x}, want {:#x}", t, i, got, want[i]);
            }
        }
        for (std::uint32_t i = static_cast<std::uint32_t>(want.size()); i < k.OutWords; i++) {
            EXPECT_EQ(after[OutAt / 4 + t * k.OutWords + i], 0xAAAAAAAAu) << "thread " << t << " wrote word " << i;
        }
    }
    EXPECT_EQ(Words(after.begin(), after.begin() + OutAt / 4), Words(memory.begin(), memory.begin() + OutAt / 4))
        << "input changed";
}

INSTANTIATE_TEST_SUITE_P(Sm86, KernelRun, ::testing::ValuesIn(Kernels),
                         [](const ::testing::TestParamInfo<Kernel>& info) { return std::string(info.param.Name); });

// Global and shared atomics: the order threads reach them differs from run to run, so the check
// is on what every order gives.
TEST_F(KernelRun, AtomicsGiveWhatAnyOrderGives) {
    const Kernel k{"atomics", 64, 1, nullptr, nullptr, Json{{"shared", 16}, {"float_atomics", true}}};
    Words memory(MemoryWords, 0);
    // ptxas addresses the counters' atomics through the parameter, not the descriptor: they are
    // in a buffer of their own (both based at guest address 0), the stores in the other.
    std::map<int, Words> buffers = RunBuffers(k, memory, Json::object());
    ASSERT_EQ(buffers.size(), 2u);
    const Words& after = buffers[DescriptorWord];
    const Words& counters = buffers[FirstParameterWord];
    ASSERT_EQ(after.size(), memory.size());
    ASSERT_EQ(counters.size(), memory.size());
    EXPECT_EQ(counters[0], 64u);
    EXPECT_EQ(F(counters[1]), 2016.0f);
    EXPECT_EQ(counters[2], 31u);
    EXPECT_EQ(counters[3], 0xFFFFFFFFu);
    EXPECT_EQ(counters[4], 2080u);
    EXPECT_GE(counters[5], 1u);
    EXPECT_LE(counters[5], 64u);
    std::vector<std::uint32_t> seen(after.begin() + OutAt / 4, after.begin() + OutAt / 4 + 64);
    std::sort(seen.begin(), seen.end());
    for (std::uint32_t i = 0; i < 64; i++) {
        EXPECT_EQ(seen[i], i) << "the adds' old values are not 0..63";
    }
}

// A dense switch reads its jump table from bank 2 with a register index: the decoder cannot prove
// the targets and the job fails with the indirect-branch refusal instead of a wrong module.
TEST(KernelRefusal, DenseSwitchFailsTyped) {
    const std::vector<std::uint8_t> code = KernelCode("switcher");
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / fmt::format("ampere_e2e_switch.{}", getpid());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "code.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(code.data()), static_cast<std::streamsize>(code.size()));
    const Json job{{"key", "switcher"},
                   {"arch", "sm86"},
                   {"stage", "cs"},
                   {"local", {32, 1, 1}},
                   {"code", (dir / "code.bin").string()}};
    const std::optional<std::string> error = DorlXlate::Translate(job, dir.string());
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("BRX"), std::string::npos) << *error;
    EXPECT_FALSE(std::filesystem::exists(dir / "switcher.spv"));
    std::filesystem::remove_all(dir);
}

}  // namespace
