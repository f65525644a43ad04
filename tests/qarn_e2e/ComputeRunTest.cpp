// Maxwell compute shaders through the whole front end (job, code file, translation, result file),
// then run on lavapipe with the buffers bound as the result file describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/MaxwellEncoder.h"
#include "support/SpirvTools.h"
#include "support/VulkanRunner.h"
#include "tools/qarn_xlate/Translate.h"

namespace {

namespace fs = std::filesystem;
using DorlXlate::Json;
using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;
using VulkanTest::BufferBinding;
using VulkanTest::BufferKind;

constexpr unsigned RZ = 255;
constexpr unsigned TidX = 33;

MaxwellWord S2r(unsigned rd, unsigned sr) { return MaxwellWord("1111000011001x").Pred(7).Dest(rd).Set(20, 8, sr); }
// IADD rd, ra, c[slot][word]
MaxwellWord IaddC(unsigned rd, unsigned ra, unsigned slot, unsigned word) {
    return MaxwellWord("0100110000010x").Pred(7).Dest(rd).SrcA(ra).Cbuf(slot, word);
}
// MOV rd, c[slot][word]
MaxwellWord MovC(unsigned rd, unsigned slot, unsigned word) {
    return MaxwellWord("0100110010011x").Pred(7).Dest(rd).Cbuf(slot, word);
}
// 32-bit LDG/STG/LDS/STS: rd, [ra + offset].
MaxwellWord Mem(const char* pattern, unsigned rd, unsigned ra, std::uint32_t offset, bool e) {
    return MaxwellWord(pattern).Pred(7).Dest(rd).SrcA(ra).Set(20, 24, offset).Bit(45, e).Set(48, 3, 4);
}
MaxwellWord Stg(unsigned rd, unsigned ra, std::uint32_t offset) { return Mem("1110111011011x", rd, ra, offset, true); }
MaxwellWord Ldg(unsigned rd, unsigned ra, std::uint32_t offset) { return Mem("1110111011010x", rd, ra, offset, true); }
MaxwellWord Sts(unsigned rd, unsigned ra, std::uint32_t offset) { return Mem("1110111101011x", rd, ra, offset, false); }
MaxwellWord Lds(unsigned rd, unsigned ra, std::uint32_t offset) { return Mem("1110111101001x", rd, ra, offset, false); }
MaxwellWord BarSync() { return MaxwellWord("1111000010101x").Pred(7); }
// LOP32I.XOR rd, ra, imm
MaxwellWord XorI(unsigned rd, unsigned ra, std::uint32_t imm) {
    return MaxwellWord("000001xxxxxxxx").Pred(7).Dest(rd).SrcA(ra).Imm32(imm).Set(53, 2, 2);
}

// The hex bytes of little-endian words (a "c1" value).
std::string Hex(const std::vector<std::uint32_t>& words) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint32_t word : words) {
        for (int i = 0; i < 4; i++) {
            const unsigned byte = (word >> (8 * i)) & 0xFF;
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
    }
    return text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Translated {
    std::vector<std::uint8_t> Spirv;
    Json Result;
};

class ComputeRun : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / "qarn_e2e" / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    // Writes the program as a code file, translates job (given "code" and "key") and checks the
    // module with spirv-val.
    Translated Translate(const MaxwellProgram& program, Json job) {
        const std::vector<std::uint8_t> bytes = program.Bytes();
        const fs::path code = dir_ / "code.bin";
        {
            std::ofstream file(code, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        job["key"] = "shader";
        job["arch"] = "sm50";
        job["stage"] = "cs";
        job["code"] = code.string();
        Translated out;
        const std::optional<std::string> error = DorlXlate::Translate(job, dir_.string());
        EXPECT_FALSE(error.has_value()) << *error;
        if (error) {
            return out;
        }
        const std::string spv = ReadFile(dir_ / "shader.spv");
        out.Spirv.assign(spv.begin(), spv.end());
        out.Result = Json::parse(ReadFile(dir_ / "shader.res.json"));
        if (SpirvTest::HasTool("spirv-val")) {
            EXPECT_EQ(SpirvTest::Validate(out.Spirv), "");
        }
        return out;
    }

    // Runs the module with the support buffer at set 0 binding 0, one uniform buffer per "cbufs"
    // entry (slot 1 holding c1, other slots zero) and one storage buffer per "sbufs" entry, its
    // contents from data(cb_slot, cb_offset). Returns the storage buffers' contents after the
    // dispatch, in "sbufs" order.
    std::vector<std::vector<std::uint32_t>> Run(const Translated& t, std::uint32_t groups,
                                               const std::function<std::vector<std::uint32_t>(int, int)>& data,
                                               const std::vector<std::uint32_t>& c1 = {}) {
        VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
        if (!runner.Available()) {
            ADD_FAILURE() << "no Vulkan device: " << runner.Error();
            return {};
        }
        std::vector<BufferBinding> buffers;
        buffers.push_back({0, 0, BufferKind::Uniform, std::vector<std::uint32_t>(1024, 0)});
        for (const Json& cbuf : t.Result.at("cbufs")) {
            std::vector<std::uint32_t> words(16384, 0);
            if (cbuf.at("slot") == 1) {
                std::copy(c1.begin(), c1.end(), words.begin());
            }
            buffers.push_back({0, cbuf.at("binding").get<std::uint32_t>(), BufferKind::Uniform, words});
        }
        const size_t firstStorage = buffers.size();
        for (const Json& sbuf : t.Result.at("sbufs")) {
            buffers.push_back({0, sbuf.at("binding").get<std::uint32_t>(), BufferKind::Storage,
                               data(sbuf.at("cb_slot").get<int>(), sbuf.at("cb_offset").get<int>())});
        }
        const std::string error = runner.Run(SpirvTest::Words(t.Spirv), buffers, groups);
        EXPECT_EQ(error, "") << runner.DeviceName();
        std::vector<std::vector<std::uint32_t>> out;
        for (size_t i = firstStorage; i < buffers.size(); i++) {
            out.push_back(buffers[i].Data);
        }
        return out;
    }

private:
    fs::path dir_;
};

// out[tid] = tid * 3 + 7, the store's address being the buffer base in c[1][4..5] plus tid * 4.
// With "sbuf_align" the host binds the buffer at the base aligned down, so the words land after
// the base's distance from that alignment.
TEST_F(ComputeRun, GlobalStoreTracedToConstantBufferBase) {
    MaxwellProgram program;
    program.Add(S2r(0, TidX));
    program.Add(MaxwellWord::ShlI(1, 0, 2));
    program.Add(IaddC(2, 1, 1, 4));
    program.Add(MovC(3, 1, 5));
    program.Add(MaxwellWord::IaddR(4, 0, 0));
    program.Add(MaxwellWord::IaddR(4, 4, 0));
    program.Add(MaxwellWord::MovI(5, 7));
    program.Add(MaxwellWord::IaddR(4, 4, 5));
    program.Add(Stg(4, 2, 0));
    program.Add(MaxwellWord::Exit());

    constexpr std::uint32_t Threads = 32;
    struct Case {
        const char* name;
        std::uint32_t base;
        Json align;
        std::uint32_t firstWord;
    };
    const Case cases[] = {
        {"aligned base", 0x10000, nullptr, 0},
        {"unaligned base, no alignment given", 0x10010, nullptr, 0},
        {"unaligned base, 256-byte alignment", 0x10010, 256, 4},
        {"unaligned base, 64-byte alignment", 0x100F0, 64, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> c1 = {0, 0, 0, 0, c.base, 0, 4 * Threads};
        Json job = {{"local", {Threads, 1, 1}}, {"c1", Hex(c1)}};
        if (!c.align.is_null()) {
            job["sbuf_align"] = c.align;
        }
        const Translated t = Translate(program, job);
        ASSERT_FALSE(t.Spirv.empty());
        ASSERT_EQ(t.Result.at("sbufs").size(), 1u) << t.Result.dump();
        EXPECT_EQ(t.Result["sbufs"][0]["cb_slot"], 1);
        EXPECT_EQ(t.Result["sbufs"][0]["cb_offset"], 4);

        const auto out =
            Run(t, 1, [](int, int) { return std::vector<std::uint32_t>(Threads + 16, 0xDEADBEEFu); }, c1);
        ASSERT_EQ(out.size(), 1u);
        for (std::uint32_t i = 0; i < Threads + 16; i++) {
            const bool written = i >= c.firstWord && i < c.firstWord + Threads;
            EXPECT_EQ(out[0][i], written ? (i - c.firstWord) * 3 + 7 : 0xDEADBEEFu) << "word " << i;
        }
    }
}

// Each thread writes tid * 2 + 100 to shared word tid, waits at the barrier and publishes its
// neighbour's word (tid ^ 1) to out[tid].
TEST_F(ComputeRun, SharedMemoryExchangeAcrossTheBarrier) {
    MaxwellProgram program;
    program.Add(S2r(0, TidX));
    program.Add(MaxwellWord::ShlI(1, 0, 2));
    program.Add(MaxwellWord::IaddR(2, 0, 0));
    program.Add(MaxwellWord::MovI(5, 100));
    program.Add(MaxwellWord::IaddR(2, 2, 5));
    program.Add(Sts(2, 1, 0));
    program.Add(BarSync());
    program.Add(XorI(3, 0, 1));
    program.Add(MaxwellWord::ShlI(3, 3, 2));
    program.Add(Lds(4, 3, 0));
    program.Add(IaddC(6, 1, 1, 4));
    program.Add(MovC(7, 1, 5));
    program.Add(Stg(4, 6, 0));
    program.Add(MaxwellWord::Exit());

    constexpr std::uint32_t Threads = 64;
    const Translated t = Translate(program, {{"local", {Threads, 1, 1}}, {"shared", 4 * Threads},
                                             {"c1", Hex({0, 0, 0, 0, 0x20000, 0, 4 * Threads})}});
    ASSERT_FALSE(t.Spirv.empty());
    ASSERT_EQ(t.Result.at("sbufs").size(), 1u) << t.Result.dump();

    const auto out = Run(t, 1, [](int, int) { return std::vector<std::uint32_t>(Threads, 0xDEADBEEFu); });
    ASSERT_EQ(out.size(), 1u);
    for (std::uint32_t tid = 0; tid < Threads; tid++) {
        EXPECT_EQ(out[0][tid], (tid ^ 1) * 2 + 100) << "thread " << tid;
    }
}

// Two buffers, one read and one written, named by different constant-buffer pairs: the result
// file's bindings must reach the right buffers. out[tid] = in[tid] * 2 + tid over two groups.
TEST_F(ComputeRun, LoadAndStoreThroughTwoBuffers) {
    constexpr unsigned CtaIdX = 37;
    constexpr std::uint32_t Threads = 16;
    constexpr std::uint32_t Groups = 2;
    MaxwellProgram program;
    program.Add(S2r(0, TidX));
    program.Add(S2r(8, CtaIdX));
    program.Add(MaxwellWord::ShlI(8, 8, 4));
    program.Add(MaxwellWord::IaddR(0, 0, 8));         // global index
    program.Add(MaxwellWord::ShlI(1, 0, 2));
    program.Add(IaddC(2, 1, 1, 4));                   // in
    program.Add(MovC(3, 1, 5));
    program.Add(IaddC(6, 1, 1, 8));                   // out
    program.Add(MovC(7, 1, 9));
    program.Add(Ldg(4, 2, 0));
    program.Add(MaxwellWord::IaddR(4, 4, 4));
    program.Add(MaxwellWord::IaddR(4, 4, 0));
    program.Add(Stg(4, 6, 0));
    program.Add(MaxwellWord::Exit());

    const std::uint32_t n = Threads * Groups;
    const Translated t =
        Translate(program, {{"local", {Threads, 1, 1}},
                            {"c1", Hex({0, 0, 0, 0, 0x10000, 0, 4 * n, 0, 0x40000, 0, 4 * n, 0})}});
    ASSERT_FALSE(t.Spirv.empty());
    ASSERT_EQ(t.Result.at("sbufs").size(), 2u) << t.Result.dump();

    std::vector<std::uint32_t> input(n);
    for (std::uint32_t i = 0; i < n; i++) {
        input[i] = 0x1000u * i + 0x80000000u + 3;
    }
    const auto out = Run(t, Groups, [&](int slot, int word) {
        EXPECT_EQ(slot, 1);
        return word == 4 ? input : std::vector<std::uint32_t>(n, 0xDEADBEEFu);
    });
    ASSERT_EQ(out.size(), 2u);
    const size_t written = t.Result["sbufs"][0]["cb_offset"] == 8 ? 0 : 1;
    EXPECT_EQ(out[1 - written], input) << "the input buffer is unchanged";
    for (std::uint32_t i = 0; i < n; i++) {
        EXPECT_EQ(out[written][i], input[i] * 2u + i) << "index " << i;
    }
}

} // namespace
