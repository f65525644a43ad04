// Ampere shaders of every stage translated to GLSL compile with glslangValidator: Vulkan GLSL
// for Vulkan-style bindings, OpenGL GLSL otherwise.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shader/translator/Translation/Translator.h"
#include "support/AmpereEncoder.h"
#include "support/GlslTools.h"
#include "support/TestGpuAccessor.h"

namespace GlslTest {
namespace {

namespace Shader = ::Vesmorn::Graphics::Shader;
namespace Tr = Shader::Translation;
using QarnTest::AmpereInst;
using u32 = std::uint32_t;

constexpr unsigned RZ = 255;

// ALD / AST of four words at a byte address, or at the address in ra (the indexed form, bit 77);
// IPA of one attribute word.
AmpereInst Ald(unsigned rd, unsigned address, unsigned ra = RZ) {
    return AmpereInst(0x321).Rd(rd).Ra(ra).Rb(RZ).Set(40, 10, address).Set(74, 2, 3).Bit(77, ra != RZ);
}
AmpereInst Ast(unsigned rb, unsigned address, unsigned ra = RZ) {
    return AmpereInst(0x322).Ra(ra).Rb(rb).Set(40, 10, address).Set(74, 2, 3).Bit(77, ra != RZ);
}
AmpereInst Ipa(unsigned rd, unsigned address) { return AmpereInst(0x326).Rd(rd).Set(64, 8, address / 4); }
// TEX (0xB60) or TLD (0xB66) of the texture at constant-buffer word 8: coordinates R0, results R4..
AmpereInst Tex(unsigned opcode, unsigned dim, unsigned mask) {
    return AmpereInst(opcode)
        .Rd(4)
        .Ra(0)
        .Rb(8)
        .Set(40, 14, 8)
        .Set(61, 3, dim)
        .Set(64, 8, RZ)
        .Set(72, 4, mask)
        .Set(81, 3, 7);
}
AmpereInst Emit() { return AmpereInst(0x124).Rd(RZ).Ra(RZ).Set(78, 2, 1); }
AmpereInst TidX(unsigned rd) { return AmpereInst(0x919).Rd(rd).Set(72, 8, 33); }
AmpereInst MovC(unsigned rd, unsigned bank, unsigned offset) {
    return AmpereInst(0xA02).Rd(rd).Cbuf(bank, offset).Set(72, 4, 0xF);
}

// The 128-byte header of a graphics stage (1 vertex .. 5 fragment), as 64-bit words.
std::vector<std::uint64_t> Header(u32 stage) {
    std::array<u32, 32> words{};
    words[0] = (stage == 5 ? 2u : 1u) | (3u << 5) | (stage << 10);
    words[2] = (stage == 2 ? 3u : 1u) << 24;  // output vertices, geometry invocations
    words[3] = 7u << 24;                      // triangle strip
    words[4] = 3;                             // maximum output vertices
    words[6] = 0xAA;                          // attribute 0 perspective
    words[18] = stage == 5 ? 0xFu : 0u;
    if (stage != 5) {
        words[0x35 / 4] |= 0xF0u << 8 * (0x35 % 4);  // position written
    }
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        out.push_back(std::uint64_t{words[i]} | std::uint64_t{words[i + 1]} << 32);
    }
    return out;
}

struct StageCase {
    const char* Name;
    u32 HeaderStage;  // 0 for compute
    const char* Extension;
    std::vector<AmpereInst> Code;
    const char* Printed = "";  // a text the GLSL must hold
};

TEST(GlslAmpere, ShadersOfEveryStageCompile) {
    const std::vector<StageCase> cases = {
        // Shared exchange across the barrier, a shuffle, a global store and a global atomic.
        {"compute",
         0,
         "comp",
         {TidX(0), AmpereInst(0x988).Ra(0).Rb(0).Set(73, 3, 4), AmpereInst(0xB1D),
          AmpereInst(0x984).Rd(6).Ra(0).Set(73, 3, 4),
          AmpereInst(0xF89).Rd(7).Ra(6).Set(53, 5, 1).Set(40, 13, 0x1F).Set(58, 2, 3).Set(81, 3, 1), MovC(2, 1, 0x10),
          MovC(3, 1, 0x14), AmpereInst(0x986).Ra(2).Bit(72).Rb(7).Set(73, 3, 4),
          AmpereInst(0x9A8).Rd(8).Ra(2).Bit(70).Rb(6).Set(87, 4, 0).Set(73, 3, 0)},
         "atomicAdd("},
        {"vertex",
         1,
         "vert",
         {Ald(0, 0x80), Tex(0xB60, 1, 0xF).Set(87, 3, 1), Ast(0, 0x70), Ast(4, 0x80)},
         "textureLod("},
        {"tessellation control", 2, "tesc", {Ald(0, 0x70), Ald(4, 0x80), Ast(0, 0x70), Ast(4, 0x80)}},
        {"tessellation evaluation", 3, "tese", {Ald(0, 0x80), Ast(0, 0x70)}},
        {"geometry",
         4,
         "geom",
         {Ald(0, 0x70), Tex(0xB66, 1, 0xF).Set(87, 3, 1), Ast(0, 0x70), Ast(4, 0x80), Emit()},
         "texelFetch("},
        // Interpolated inputs, a texture sample and a surface store.
        {"fragment",
         5,
         "frag",
         {Ipa(0, 0x80), Ipa(1, 0x84), Tex(0xB60, 1, 0xF),
          AmpereInst(0xB9B).Ra(0).Rb(4).Set(40, 14, 9).Set(61, 3, 3).Set(72, 4, 0xF), Ipa(2, 0x88), Ipa(3, 0x8C)},
         "imageStore("},
        // Attributes read and written by a register index: per-vertex arrays of attributes.
        {"indexed tessellation control", 2, "tesc", {AmpereInst::MovImm(1, 0x90), Ald(4, 0, 1), Ast(4, 0, 1)}},
        {"indexed tessellation evaluation", 3, "tese", {AmpereInst::MovImm(1, 0x90), Ald(4, 0, 1), Ast(4, 0x70)}},
        {"indexed geometry", 4, "geom", {AmpereInst::MovImm(1, 0x90), Ald(4, 0, 1), Ast(4, 0x70), Emit()}},
    };
    for (const StageCase& c : cases) {
        const bool compute = c.HeaderStage == 0;
        std::vector<std::uint64_t> words = compute ? std::vector<std::uint64_t>{} : Header(c.HeaderStage);
        for (const AmpereInst& inst : c.Code) {
            words.push_back(inst.Low());
            words.push_back(inst.High());
        }
        words.push_back(AmpereInst::Exit().Low());
        words.push_back(AmpereInst::Exit().High());
        for (const Tr::TargetApi api : {Tr::TargetApi::Vulkan, Tr::TargetApi::OpenGL}) {
            const std::string label = std::string(c.Name) + (api == Tr::TargetApi::Vulkan ? " (Vulkan)" : " (OpenGL)");
            Shader::Testing::TestGpuAccessor accessor;
            accessor.LocalSize[0] = 32;
            accessor.SharedMemorySize = 256;
            accessor.SetCodeWords(words);
            Tr::TranslationFlags flags = Tr::TranslationFlags::Ampere | Tr::TranslationFlags::DebugMode;
            if (compute) {
                flags |= Tr::TranslationFlags::Compute;
            }
            const Tr::TranslationOptions options(Tr::TargetLanguage::Glsl, api, flags);
            auto context = Tr::Translator::DecodeShader(0, accessor, options);
            const std::string source = context->Translate(false).GlslCode;
            const CompileResult result = Compile(source, c.Extension, api == Tr::TargetApi::Vulkan);
            EXPECT_TRUE(result.Ok) << label << "\n" << result.Log << Numbered(source);
            EXPECT_NE(source.find(c.Printed), std::string::npos) << label << "\n" << source;
        }
    }
}

}  // namespace
}  // namespace GlslTest
