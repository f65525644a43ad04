#pragma once
// Emits single Maxwell texture and surface words through the opcode table into a fresh
// emitter context that has a resource manager, and dumps the IR and the bindings handed out.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shader/decoders/InstTable.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "support/IrDump.h"
#include "support/MaxwellEncoder.h"
#include "support/TestGpuAccessor.h"

namespace EmitTexTest {

namespace Shader = Vesmorn::Graphics::Shader;
namespace Translation = Vesmorn::Graphics::Shader::Translation;
using QarnTest::MaxwellWord;
using Shader::SamplerType;
using Shader::TextureFormat;
using Translation::TranslationFlags;

// One instruction word and the IR it must append.
struct EmitCase {
    const char* Name;
    std::uint64_t Word;
    const char* Expected;
};

class TexFixture {
public:
    Shader::Testing::TestGpuAccessor Accessor;
    TranslationFlags Flags = TranslationFlags::None;
    std::unique_ptr<Translation::TranslatorContext> Translator;
    std::unique_ptr<Translation::ResourceManager> Resources;
    std::unique_ptr<Translation::EmitterContext> Context;

    // Emits `word` in a fresh compute context and dumps the operations it appended.
    std::string Emit(std::uint64_t word) {
        MakeContext();
        return EmitNext(word);
    }

    // Emits `word` into the current context (same shader, same resource manager) and dumps
    // the whole operation list.
    std::string EmitNext(std::uint64_t word) {
        Context->CurrentOp = Shader::Decoders::InstTable::GetOp(0, word);
        if (Context->CurrentOp.Emitter == nullptr) {
            ADD_FAILURE() << "no emitter for word " << std::hex << word;
            return {};
        }
        Context->CurrentOp.Emitter(*Context);
        return TestSupport::DumpOperations(Context->Operations);
    }

    void MakeContext() {
        Context.reset();
        Resources.reset();
        Translation::ShaderDefinitions definitions(Shader::ShaderStage::Compute, 32, 1, 1);
        Translation::TranslationOptions options(Translation::TargetLanguage::Spirv, Translation::TargetApi::Vulkan,
                                                Flags);
        Translator = std::make_unique<Translation::TranslatorContext>(std::move(definitions), Accessor, options);
        Resources = Translator->CreateResourceManager(false);
        Context = std::make_unique<Translation::EmitterContext>(Translator->Arena());
        Context->TranslatorContext = Translator.get();
        Context->ResourceManager = Resources.get();
    }

    // One line per texture, then per image, in order of first use:
    // "texture h=<handle> <type> binding=<set>:<binding> usage=<flags>" ("image ... fmt=<format>").
    std::string Bindings() const {
        std::string text;
        auto list = [&](const char* kind, const Translation::ResourceManager::TextureMap& map, bool isImage) {
            for (const auto& [info, meta] : map) {
                text +=
                    fmt::format("{} h={} {} binding={}:{} usage={}", kind, info.Handle, Shader::EnumToString(meta.Type),
                                meta.Set, meta.Binding, Shader::EnumToString(meta.UsageFlags));
                if (isImage) {
                    text += fmt::format(" fmt={}", Shader::EnumToString(info.Format));
                }
                text += "\n";
            }
        };
        list("texture", Resources->Textures(), false);
        list("image", Resources->Images(), true);
        return text;
    }
};

// Runs a table of cases, each in a fresh fixture, reporting every mismatch by name.
inline void ExpectCases(const std::vector<EmitCase>& cases) {
    for (const EmitCase& c : cases) {
        TexFixture fixture;
        EXPECT_EQ(fixture.Emit(c.Word), c.Expected) << c.Name;
    }
}

}  // namespace EmitTexTest
