// Task, mesh and graphics jobs of Ampere code through the whole front end: the stage-memory
// refusal of the mesh plan, and modules that pass spirv-val.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "shader/translator/Translation/Translator.h"
#include "shader/translator/TranslatorException.h"
#include "support/AmpereEncoder.h"
#include "support/SpirvTools.h"
#include "support/TestGpuAccessor.h"
#include "tools/qarn_xlate/Translate.h"

namespace {

namespace fs = std::filesystem;
using DorlXlate::Json;
using QarnTest::AmpereInst;

// A scratch directory for one test's code and output files.
class StageJob : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / ("ampere_stage." + std::to_string(getpid())) / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ignored;
            fs::remove_all(dir_.parent_path(), ignored);
        }
    }

    // The 128-byte program header (byte 0x35: built-in outputs, 0x10 = position x) and the code.
    std::string WriteCode(const std::vector<AmpereInst>& code, std::uint8_t builtins = 0, bool header = true) const {
        std::vector<std::uint8_t> bytes(header ? 128 : 0, 0);
        if (header) {
            bytes[0x35] = builtins;
        }
        for (const AmpereInst& inst : code) {
            for (const std::uint64_t word : {inst.Low(), inst.High()}) {
                for (int i = 0; i < 8; i++) {
                    bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
                }
            }
        }
        const fs::path path = dir_ / "code.bin";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::vector<std::uint8_t> Module(const std::string& key) const {
        std::ifstream in(dir_ / (key + ".spv"), std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    std::string Dir() const { return dir_.string(); }

private:
    fs::path dir_;
};

const Json Mesh64 = {{"max_vertices", 64}, {"max_primitives", 64}};

// Shared compare-and-swap and matrix loads address the stage memory a task or mesh shader's
// header, payload and outputs live in: such code is refused before it can overwrite them.
TEST_F(StageJob, TaskAndMeshCodeWithSharedAccessIsRefused) {
    struct Case {
        const char* Name;
        const char* Stage;
        AmpereInst Inst;
    };
    const Case cases[] = {
        {"task ATOMS.CAS", "ts", AmpereInst(0x38D).Rd(1).Ra(2).Rb(3).Rc(4)},
        {"task LDSM", "ts", AmpereInst(0x83B).Rd(4).Ra(2)},
        {"mesh LDSM", "ms", AmpereInst(0x83B).Rd(4).Ra(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string code = WriteCode({AmpereInst::Nop(), c.Inst, AmpereInst::Exit()}, 0x10);
        const Json job = {{"key", "k"},
                          {"arch", "sm86"},
                          {"stage", c.Stage},
                          {"code", code},
                          {"mesh", std::string(c.Stage) == "ms" ? Mesh64 : Json::object()}};
        EXPECT_EQ(DorlXlate::Translate(job, Dir()), "NotSupportedException: stage " + std::string(c.Stage) +
                                                        " with shared memory of its own (opcode at 0x10)");
        EXPECT_FALSE(fs::exists(fs::path(Dir()) / "k.spv"));
    }
}

// A mesh shader that reads its payload word 0 (ISBERD), writes it to its first output word and
// writes index bytes; a task shader that writes its payload. Both natively and as compute.
TEST_F(StageJob, TaskAndMeshModulesValidate) {
    const std::vector<AmpereInst> mesh = {
        AmpereInst(0x923).Rd(1).Ra(255).Set(72, 8, 0x38),
        AmpereInst(0x927).Ra(255).Rb(1).Set(72, 8, 0xb8),
        AmpereInst(0x927).Ra(255).Rb(1).Set(40, 24, 1).Set(72, 8, 0x80),
        AmpereInst::Exit(),
    };
    const std::vector<AmpereInst> task = {
        AmpereInst(0x923).Rd(1).Ra(255).Set(72, 8, 0x78),
        AmpereInst(0x927).Ra(255).Rb(1).Set(72, 8, 0xf8),
        AmpereInst::Exit(),
    };
    for (const bool asCompute : {false, true}) {
        for (const bool isTask : {false, true}) {
            SCOPED_TRACE(std::string(isTask ? "ts" : "ms") + (asCompute ? " as compute" : ""));
            Json plan = isTask ? Json{{"payload", 16}} : Mesh64;
            if (asCompute) {
                plan["as_compute"] = 1;
            }
            const std::string code = WriteCode(isTask ? task : mesh, 0x10);
            const Json job = {{"key", "k"},   {"arch", "sm86"}, {"stage", isTask ? "ts" : "ms"},
                              {"code", code}, {"mesh", plan},   {"local", {32}}};
            ASSERT_EQ(DorlXlate::Translate(job, Dir()), std::nullopt);
            EXPECT_EQ(SpirvTest::Validate(Module("k"), "vulkan1.1spv1.4"), "");
        }
    }
}

// Vertex and fragment shaders with attributes, a texture and a surface.
TEST_F(StageJob, GraphicsModulesValidate) {
    const auto tex = [](unsigned opcode, unsigned dim) {
        return AmpereInst(opcode)
            .Rd(4)
            .Ra(0)
            .Rb(8)
            .Set(40, 14, 8)
            .Set(61, 3, dim)
            .Set(64, 8, 255)
            .Set(72, 4, 0xF)
            .Set(81, 3, 7);
    };
    const std::vector<AmpereInst> vertex = {
        AmpereInst(0x321).Rd(0).Ra(255).Rb(255).Set(40, 10, 0x80).Set(74, 2, 3),
        AmpereInst(tex(0xB60, 1)).Set(87, 3, 1),
        AmpereInst(0x322).Ra(255).Rb(0).Set(40, 10, 0x70).Set(74, 2, 3),
        AmpereInst(0x322).Ra(255).Rb(4).Set(40, 10, 0x80).Set(74, 2, 3),
        AmpereInst::Exit(),
    };
    const std::vector<AmpereInst> fragment = {
        AmpereInst(0x326).Rd(0).Set(64, 8, 0x20),
        AmpereInst(0x326).Rd(1).Set(64, 8, 0x21),
        tex(0xB60, 1),
        AmpereInst(0xB9B).Ra(0).Rb(4).Set(40, 14, 9).Set(61, 3, 3).Set(72, 4, 0xF),
        AmpereInst::Exit(),
    };
    for (const bool isVertex : {true, false}) {
        SCOPED_TRACE(isVertex ? "vs" : "ps");
        const std::string code = WriteCode(isVertex ? vertex : fragment, isVertex ? 0xF0 : 0);
        const Json job = {{"key", "k"}, {"arch", "sm86"}, {"stage", isVertex ? "vs" : "ps"}, {"code", code}};
        ASSERT_EQ(DorlXlate::Translate(job, Dir()), std::nullopt);
        EXPECT_EQ(SpirvTest::Validate(Module("k")), "");
    }
}

// A geometry shader (sm86 jobs have no geometry stage, so through the translator itself): the
// 128-byte header, an attribute load, a position store, a texture fetch and a vertex emitted.
TEST(AmpereGeometry, ModuleValidates) {
    namespace Shader = Vesmorn::Graphics::Shader;
    namespace Translation = Shader::Translation;
    std::array<std::uint32_t, 32> header{};
    header[0] = 1u | 3u << 5 | static_cast<std::uint32_t>(Shader::ShaderStage::Geometry) << 10;
    header[2] = 1u << 24;
    header[3] = static_cast<std::uint32_t>(Shader::OutputTopology::TriangleStrip) << 24;
    header[4] = 3;
    header[0x35 / 4] |= 0xF0u << 8 * (0x35 % 4);  // position written
    const std::vector<AmpereInst> code = {
        AmpereInst(0x321).Rd(0).Ra(255).Rb(255).Set(40, 10, 0x70).Set(74, 2, 3),
        AmpereInst(0xB66)
            .Rd(4)
            .Ra(0)
            .Set(40, 14, 8)
            .Set(61, 3, 1)
            .Set(64, 8, 255)
            .Set(72, 4, 0x1)
            .Set(81, 3, 7)
            .Set(87, 3, 1),
        AmpereInst(0x322).Ra(255).Rb(0).Set(40, 10, 0x70).Set(74, 2, 3),
        AmpereInst(0x124).Rd(255).Ra(255).Set(78, 2, 1),
        AmpereInst::Exit(),
    };
    Shader::Testing::TestGpuAccessor accessor;
    std::vector<std::uint64_t> words;
    for (std::size_t i = 0; i < header.size(); i += 2) {
        words.push_back(std::uint64_t{header[i]} | std::uint64_t{header[i + 1]} << 32);
    }
    for (const AmpereInst& inst : code) {
        words.push_back(inst.Low());
        words.push_back(inst.High());
    }
    accessor.SetCodeWords(words);
    const Translation::TranslationOptions options(Translation::TargetLanguage::Spirv, Translation::TargetApi::Vulkan,
                                                  Translation::TranslationFlags::Ampere);
    auto context = Translation::Translator::DecodeShader(0, accessor, options);
    EXPECT_EQ(SpirvTest::Validate(context->Translate(false).SpirvBytes), "");
}

// (opcode, first operand) of every instruction of a module.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Instructions(const std::vector<std::uint8_t>& module) {
    std::vector<std::uint32_t> words(module.size() / 4);
    std::memcpy(words.data(), module.data(), words.size() * 4);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::size_t at = 5; at < words.size() && (words[at] >> 16) != 0;) {
        const std::uint32_t count = words[at] >> 16;
        out.emplace_back(words[at] & 0xFFFF, at + 1 < words.size() ? words[at + 1] : 0);
        at += count;
    }
    return out;
}

// A 64-thread compute shader doing one 16x8x16 HMMA with a half accumulator and storing a result
// word (so the product is not dead code): with NV
// cooperative matrices the module validates; spirv-val does not know the KHR instructions, so
// the KHR module is checked for its capability and its one multiply-add.
TEST_F(StageJob, HmmaHelperModules) {
    constexpr std::uint32_t OpCapability = 17;
    constexpr std::uint32_t CapabilityMatrixKhr = 6022;
    constexpr std::uint32_t OpMulAddKhr = 4459;
    const std::string code = WriteCode({AmpereInst(0x23C).Rd(16).Ra(4).Rb(8).Rc(10).Bit(75),
                                        AmpereInst(0x986).Ra(20).Bit(72).Rb(16).Set(73, 3, 4), AmpereInst::Exit()},
                                       0, false);
    for (const bool khr : {false, true}) {
        SCOPED_TRACE(khr ? "khr" : "nv");
        const Json job = {{"key", "k"},   {"arch", "sm86"}, {"stage", "cs"},
                          {"code", code}, {"local", {64}},  {"coop_matrix", khr ? Json("khr") : Json(true)}};
        ASSERT_EQ(DorlXlate::Translate(job, Dir()), std::nullopt);
        const std::vector<std::uint8_t> module = Module("k");
        if (!khr) {
            EXPECT_EQ(SpirvTest::Validate(module, "vulkan1.1spv1.4"), "");
            continue;
        }
        int capability = 0;
        int mulAdd = 0;
        for (const auto& [op, first] : Instructions(module)) {
            capability += op == OpCapability && first == CapabilityMatrixKhr;
            mulAdd += op == OpMulAddKhr;
        }
        EXPECT_EQ(capability, 1);
        EXPECT_EQ(mulAdd, 1);
    }
}

}  // namespace
