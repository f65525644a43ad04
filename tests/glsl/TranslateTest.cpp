// Maxwell shaders translated to GLSL: every stage compiles with glslangValidator (Vulkan GLSL
// for Vulkan-style bindings, OpenGL GLSL otherwise), and compute shaders run on lavapipe to the
// buffers the SPIR-V back end's module leaves.

#include <array>
#include <cstring>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "qarn_e2e/MaxwellOps.h"
#include "shader/translator/Translation/ShaderProgram.h"
#include "support/GlslTools.h"
#include "support/SpirvTools.h"
#include "support/VulkanRunner.h"
#include "tools/qarn_xlate/Translate.h"

namespace GlslTest {
namespace {

namespace Tr = ::Vesmorn::Graphics::Shader::Translation;
using namespace QarnE2e;
using DorlXlate::Json;
using QarnTest::MaxwellProgram;
using u32 = std::uint32_t;

// The 80-byte program header of a graphics stage (1 vertex, 2 tessellation control,
// 3 tessellation evaluation, 4 geometry, 5 fragment).
std::vector<std::uint8_t> WithHeader(u32 stage, const MaxwellProgram& program) {
    // Twenty words make the 80 bytes. Fields not set below stay zero.
    std::array<u32, 20> words{};
    // The stage number sits at bit 10. For a fragment shader this gives 2 | 0x60 | 0x1400 =
    // 0x1462, for a vertex shader 1 | 0x60 | 0x400 = 0x461.
    words[0] = (stage == 5 ? 2u : 1u) | (3u << 5) | (stage << 10);
    words[2] = (stage == 2 ? 3u : 1u) << 24;  // output vertices, geometry invocations
    words[3] = 7u << 24;                      // triangle strip
    words[4] = 3;                             // maximum output vertices
    words[6] = 0xAA;                          // attribute 0 perspective
    words[18] = stage == 5 ? 0xFu : 0u;
    std::vector<std::uint8_t> bytes;
    // Each word is written lowest byte first, whatever the host's byte order: 0x1462 becomes 62 14
    // 00 00.
    for (u32 word : words) {
        for (int i = 0; i < 4; i++) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    // The instructions follow the header directly, starting at byte 80.
    const std::vector<std::uint8_t> code = program.Bytes();
    bytes.insert(bytes.end(), code.begin(), code.end());
    return bytes;
}

Tr::ShaderProgram TranslateAs(const std::vector<std::uint8_t>& code, Json job, Tr::TargetLanguage language,
                              Tr::TargetApi api) {
    // job is a copy, so filling in the default leaves the caller's object unchanged.
    if (!job.contains("arch")) {
        job["arch"] = "sm50";
    }
    DorlXlate::Accessor accessor(code, job, std::nullopt);
    Tr::TranslationFlags flags = Tr::TranslationFlags::DebugMode;
    // A job without a stage counts as compute, the same as "cs". Graphics code must name another
    // stage, or it is translated with the Compute flag.
    if (job.value("stage", "cs") == "cs") {
        flags |= Tr::TranslationFlags::Compute;
    }
    return DorlXlate::TranslateWithTranslator(accessor, Tr::TranslationOptions(language, api, flags));
}

// The GLSL of the shader, compiled the way its bindings are meant (Vulkan GLSL or OpenGL GLSL).
CompileResult CompileTranslated(const std::vector<std::uint8_t>& code, const Json& job, const std::string& stage,
                                Tr::TargetApi api, std::string& source) {
    // The text is handed back through source so that the caller can print it beside the compiler
    // log when compilation fails.
    source = TranslateAs(code, job, Tr::TargetLanguage::Glsl, api).GlslCode;
    // The target API also selects the GLSL dialect of the compiler, because the bindings are
    // written differently for Vulkan and OpenGL.
    return Compile(source, stage, api == Tr::TargetApi::Vulkan);
}

// HeaderStage decides whether the code gets a program header, and which one. Extension tells the
// compiler the stage of the generated text, so the two must agree. Body leaves out the final exit,
// which the test appends.
struct StageCase {
    const char* Name;
    u32 HeaderStage;  // 0 for compute
    const char* Extension;
    std::function<void(MaxwellProgram&)> Body;
};

TEST(GlslTranslate, ShadersOfEveryStageCompile) {
    const std::vector<StageCase> cases = {
        {"compute", 0, "comp",
         [](MaxwellProgram& p) {
             p.Add(S2r(0, SrTidX));
             p.Add(Sts(0, 0, 0));
             p.Add(BarSync());
         }},
        {"vertex", 1, "vert",
         [](MaxwellProgram& p) {
             p.Add(MaxwellWord::Ald(0, RZ, 0x80, 3));
             p.Add(Fmul32i(0, 0, 2.0f));
             p.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
             p.Add(MaxwellWord::Ast(0, RZ, 0x90, 3));
         }},
        {"tessellation control", 2, "tesc",
         [](MaxwellProgram& p) {
             p.Add(MaxwellWord::Ald(0, RZ, 0x70, 3));
             p.Add(MaxwellWord::Ald(4, RZ, 0x80, 3));
             p.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
             p.Add(MaxwellWord::Ast(4, RZ, 0x80, 3));
         }},
        {"tessellation evaluation", 3, "tese",
         [](MaxwellProgram& p) {
             p.Add(MaxwellWord::Ald(0, RZ, 0x80, 3));
             p.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
         }},
        {"geometry", 4, "geom",
         [](MaxwellProgram& p) {
             p.Add(MaxwellWord::Ald(0, RZ, 0x70, 3));
             p.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
             // A geometry shader outputs a vertex only when it emits one, so the store above needs
             // this instruction to have an effect.
             p.Add(MaxwellWord("1111101111100x").Pred(PT).Dest(0).SrcA(RZ).SrcB(RZ).Set(39, 2, 1));  // OUT.EMIT
         }},
        {"fragment", 5, "frag",
         [](MaxwellProgram& p) {
             for (unsigned c = 0; c < 4; c++) {
                 // Reads the four components of one attribute, 4 bytes apart: 0x80, 0x84, 0x88 and
                 // 0x8C into R0 to R3.
                 p.Add(MaxwellWord::Ipa(c, RZ, 0x80 + 4 * c));
             }
         }},
        // Attributes read and written by a register index: per-vertex arrays of attributes.
        {"indexed tessellation control", 2, "tesc",
         [](MaxwellProgram& p) {
             // The address is put in R1 and used with offset 0, so the access goes through a
             // register instead of RZ with a constant. This case indexes both the load and the
             // store; the two indexed cases after it store to a constant address.
             p.Add(Mov32i(1, 0x90));
             p.Add(MaxwellWord::Ald(4, 1, 0, 3));
             p.Add(MaxwellWord::Ast(4, 1, 0, 3));
         }},
        {"indexed tessellation evaluation", 3, "tese",
         [](MaxwellProgram& p) {
             p.Add(Mov32i(1, 0x90));
             p.Add(MaxwellWord::Ald(4, 1, 0, 3));
             p.Add(MaxwellWord::Ast(4, RZ, 0x70, 3));
         }},
        {"indexed geometry", 4, "geom",
         [](MaxwellProgram& p) {
             p.Add(Mov32i(1, 0x90));
             p.Add(MaxwellWord::Ald(4, 1, 0, 3));
             p.Add(MaxwellWord::Ast(4, RZ, 0x70, 3));
             p.Add(MaxwellWord("1111101111100x").Pred(PT).Dest(0).SrcA(RZ).SrcB(RZ).Set(39, 2, 1));
         }},
    };
    for (const StageCase& c : cases) {
        MaxwellProgram program;
        c.Body(program);
        program.Add(MaxwellWord::Exit());
        const bool compute = c.HeaderStage == 0;
        // Compute code is passed without a header; a graphics program has it placed in front.
        const std::vector<std::uint8_t> code = compute ? program.Bytes() : WithHeader(c.HeaderStage, program);
        // The job says "vs" for every graphics stage but the fragment one. Which of them is meant
        // stands in the header, written from HeaderStage.
        const Json job = {
            {"stage", compute ? "cs" : (c.HeaderStage == 5 ? "ps" : "vs")}, {"local", {8, 1, 1}}, {"shared", 64}};
        // Each program is translated anew for each API, so one row can fail for Vulkan and pass
        // for OpenGL.
        for (const Tr::TargetApi api : {Tr::TargetApi::Vulkan, Tr::TargetApi::OpenGL}) {
            std::string source;
            const CompileResult result = CompileTranslated(code, job, c.Extension, api, source);
            EXPECT_TRUE(result.Ok) << c.Name << (api == Tr::TargetApi::Vulkan ? " (Vulkan)" : " (OpenGL)") << "\n"
                                   << result.Log << Numbered(source);
        }
    }
}

// Storage-buffer contents by the buffer's constant-buffer slot and word offset.
using BufferData = std::function<std::vector<u32>(int cbSlot, int cbOffset)>;

// One dispatch of the module with the support buffer at set 0 binding 0, the constant buffers
// and storage buffers the program information names (constant buffer 1 holding c1); the storage
// buffers after it, in the information's order.
std::vector<std::vector<u32>> RunByInfo(const std::vector<u32>& words,
                                        const Vesmorn::Graphics::Shader::ShaderProgramInfo& info, u32 groups,
                                        const BufferData& data, const std::vector<u32>& c1) {
    using VulkanTest::BufferBinding;
    using VulkanTest::BufferKind;
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    std::vector<BufferBinding> buffers;
    buffers.push_back({0, 0, BufferKind::Uniform, std::vector<u32>(1024, 0)});
    for (const Vesmorn::Graphics::Shader::BufferDescriptor& cbuf : info.CBuffers()) {
        // 16384 words are 64 KiB, which is also the limit for the size of c1. Constant buffers
        // other than slot 1 read as zero.
        std::vector<u32> contents(16384, 0);
        if (cbuf.Slot == 1) {
            std::copy(c1.begin(), c1.end(), contents.begin());
        }
        // Sets and bindings come from the program information of the module being run. Two modules
        // of the same shader may number their resources differently and still receive the same
        // data.
        buffers.push_back({static_cast<u32>(cbuf.Set), static_cast<u32>(cbuf.Binding), BufferKind::Uniform, contents});
    }
    // Marks where the storage buffers begin, so that the uniform buffers are left out of the
    // result.
    const size_t firstStorage = buffers.size();
    for (const Vesmorn::Graphics::Shader::BufferDescriptor& sbuf : info.SBuffers()) {
        // Contents are chosen by where the shader finds the buffer's address, a constant-buffer
        // slot and word, not by binding.
        buffers.push_back({static_cast<u32>(sbuf.Set), static_cast<u32>(sbuf.Binding), BufferKind::Storage,
                           data(sbuf.CbufSlot, sbuf.CbufOffset)});
    }
    const std::string error = runner.Run(words, buffers, groups);
    // A failed run is recorded here without stopping, and the buffers are still returned.
    EXPECT_EQ(error, "");
    std::vector<std::vector<u32>> out;
    for (size_t i = firstStorage; i < buffers.size(); i++) {
        out.push_back(buffers[i].Data);
    }
    return out;
}

// Used as the local size, so a single work group covers all elements: the input has two words per
// thread, the output one.
constexpr u32 Threads = 32;

// Loads a = in[2 tid], b = in[2 tid + 1] into R4 and R5, runs body (R0 holds tid, R6 is the
// result, R7..R9 are free) and stores R6 to out[tid]; in and out are addressed by c1.
MaxwellProgram AluProgram(const std::vector<MaxwellWord>& body) {
    MaxwellProgram program;
    program.Add(S2r(0, SrTidX));
    // Two words per thread are 8 bytes: thread 5 starts at byte 40, words 10 and 11.
    program.Add(ShlI(1, 0, 3));
    // R2 and R3 form the 64-bit input address from c1 words 4 and 5. The high word is copied
    // without a carry, which holds because the largest sum, 0x10000 + 31 * 8 = 0x100F8, fits in 32
    // bits.
    program.Add(IaddC(2, 1, 1, 4));
    program.Add(MovC(3, 1, 5));
    program.Add(Ldg(4, 2, 0));
    program.Add(Ldg(5, 2, 4));
    // R1 is reused for the output offset, 4 bytes per thread. The output address goes to R12 and
    // R13, built like the input one from c1 words 8 and 9; a body must leave both registers alone
    // for the store at the end.
    program.Add(ShlI(1, 0, 2));
    program.Add(IaddC(12, 1, 1, 8));
    program.Add(MovC(13, 1, 9));
    for (const MaxwellWord& word : body) {
        program.Add(word);
    }
    program.Add(Stg(6, 12, 0));
    program.Add(MaxwellWord::Exit());
    return program;
}

struct RunCase {
    const char* Name;
    std::vector<MaxwellWord> Body;
    // Given for the two rows where the form of the code matters as well as its result: the barrier
    // and the atomic.
    const char* Printed = "";  // a text the GLSL must hold
};

TEST(GlslTranslate, ComputeShadersRunLikeTheirSpirvModules) {
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    // Without a usable Vulkan device the test fails here; it is not skipped.
    ASSERT_TRUE(runner.Available()) << runner.Error();
    // Most bodies combine a and b and leave the result in R6. In the shared exchange, offset tid *
    // 4 is flipped with 4 to reach the other thread of a pair: thread 6 writes byte 24 and reads
    // byte 28, written by thread 7. The barrier between them makes sure that value is there. In
    // the global atomic each thread adds to its own input word through R2, so the old value it
    // returns does not depend on thread order.
    const std::vector<RunCase> cases = {
        {"integer add", {Iadd3R(6, 4, 5, RZ)}},
        {"negated add", {IaddNeg(6, 4, 5, 1)}},
        {"multiply", {ImadR(6, 4, 5, RZ)}},
        {"signed high multiply", {ImadR(6, 4, 5, RZ, true, true, true)}},
        {"unsigned high multiply", {ImadR(6, 4, 5, RZ, true)}},
        {"xmad", {XmadR(6, 4, true, 5, false, 4)}},
        {"shifts", {ShrR(7, 4, 5, true), ShlR(8, 5, 4), Lop3R(6, 7, 8, 4, 0x96)}},
        {"bit fields", {BfeR(7, 4, 5, true), PopcR(8, 5), FloR(9, 4), Iadd3R(6, 7, 8, 9)}},
        {"select", {IsetpR(0, 4, 5, ILt), SelR(6, 4, 5, 0)}},
        {"float arithmetic", {FaddR(7, 4, 5, true), FmulR(8, 7, 4), FfmaR(6, 8, 5, 7)}},
        {"float minimum", {FmnmxR(6, 4, 5, false)}},
        {"conversions", {I2fR(7, 4), FmulR(7, 7, 5), F2iR(6, 7, 1)}},
        // The neighbour's value through shared memory across the barrier.
        {"shared exchange", {ShlI(7, 0, 2), Sts(4, 7, 0), BarSync(), XorI(8, 7, 4), Lds(6, 8, 0)}, "    barrier();\n"},
        // The old input word, and the sum left in the input buffer.
        {"global atomic", {Atom(6, 2, 5, 0)}, "atomicAdd("},
    };
    // Words 4 and 5 hold the input address 0x10000, word 6 its size of 256 bytes; words 8 and 9
    // hold the output address 0x40000, word 10 its size of 128 bytes. AluProgram reads the
    // addresses from these positions.
    const std::vector<u32> c1 = {0, 0, 0, 0, 0x10000, 0, 8 * Threads, 0, 0x40000, 0, 4 * Threads, 0};
    // A fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 rng(99);
    std::vector<u32> input(2 * Threads);
    for (u32 i = 0; i < Threads; i++) {
        // Small and large integers; as floats moderate values of both signs.
        const float fa = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 64.0f;
        const float fb = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 16.0f;
        input[2 * i] = i % 2 == 0 ? FloatBits(fa) : static_cast<u32>(rng());
        // Even threads get two floats, odd threads two integers. The second integer lies in 0 to
        // 39, so that, used as a shift count, it can fall below or beyond the 32-bit width.
        input[2 * i + 1] = i % 2 == 0 ? FloatBits(fb) : rng() % 40;
    }
    // Word 4 is where c1 keeps the input address. The other buffer starts with a recognizable
    // fill, so words the shader did not write stand out.
    const BufferData data = [&](int, int word) { return word == 4 ? input : std::vector<u32>(Threads, 0xDEADBEEFu); };
    // The shared size gives each thread one word, as the shared exchange needs. The translator
    // sees the same c1 that the run binds.
    const Json job = {
        {"local", {Threads, 1, 1}}, {"c1", QarnTest::HexWords(c1)}, {"stage", "cs"}, {"shared", 4 * Threads}};
    for (const RunCase& c : cases) {
        const std::vector<std::uint8_t> code = AluProgram(c.Body).Bytes();
        // The module of the SPIR-V back end is the reference: no expected numbers are written
        // down, so an error common to both back ends would go unnoticed.
        const Tr::ShaderProgram spirv = TranslateAs(code, job, Tr::TargetLanguage::Spirv, Tr::TargetApi::Vulkan);
        const Tr::ShaderProgram glsl = TranslateAs(code, job, Tr::TargetLanguage::Glsl, Tr::TargetApi::Vulkan);
        const CompileResult compiled = Compile(glsl.GlslCode, "comp");
        // Stops the whole test, as there would be no module to run.
        ASSERT_TRUE(compiled.Ok) << c.Name << "\n" << compiled.Log << Numbered(glsl.GlslCode);
        EXPECT_NE(glsl.GlslCode.find(c.Printed), std::string::npos) << c.Name << "\n" << glsl.GlslCode;
        // The validator takes bytes and the compiler returns 32-bit words, hence the copy and the
        // factor of 4.
        std::vector<std::uint8_t> bytes(compiled.Spirv.size() * 4);
        std::memcpy(bytes.data(), compiled.Spirv.data(), bytes.size());
        ASSERT_EQ(SpirvTest::Validate(bytes), "") << c.Name;

        const auto expected = RunByInfo(SpirvTest::Words(spirv.SpirvBytes), spirv.Info, 1, data, c1);
        // Runs with the information of the GLSL translation, whose bindings belong to this module.
        // The inputs are the same as for the reference.
        const auto got = RunByInfo(compiled.Spirv, glsl.Info, 1, data, c1);
        // The input and the output buffer. Both must show up as storage buffers for the comparison
        // to cover them.
        ASSERT_EQ(expected.size(), 2u) << c.Name;
        EXPECT_NE(expected, std::vector<std::vector<u32>>(2, std::vector<u32>(Threads, 0xDEADBEEFu))) << c.Name;
        // Compares the input buffer too, which is how the sums left there by the global atomic are
        // checked.
        EXPECT_EQ(got, expected) << c.Name << "\n" << Numbered(glsl.GlslCode);
    }
}

}  // namespace
}  // namespace GlslTest
