#pragma once
// Emits single Ampere instructions into a fresh emitter context (with a resource manager) of a
// chosen stage and dumps the IR, or the refusal they raise.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "shader/decoders/AmpereTable.h"
#include "shader/decoders/DecodedProgram.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "shader/translator/TranslatorException.h"
#include "support/AmpereEncoder.h"
#include "support/IrDump.h"
#include "support/TestGpuAccessor.h"

namespace AmpereStageTest {

namespace Shader = Vesmorn::Graphics::Shader;
namespace Translation = Vesmorn::Graphics::Shader::Translation;
using QarnTest::AmpereInst;

class StageFixture {
public:
    Shader::Testing::TestGpuAccessor Accessor;
    // Another accessor to translate with instead of Accessor (e.g. the front end's).
    Shader::IGpuAccessor* Gpu = nullptr;
    Shader::ShaderStage Stage = Shader::ShaderStage::Compute;
    int LocalSizeX = 32;
    std::unique_ptr<Translation::TranslatorContext> Translator;
    std::unique_ptr<Translation::ResourceManager> Resources;
    std::unique_ptr<Translation::EmitterContext> Context;

    Translation::EmitterContext& MakeContext() {
        Context.reset();
        Resources.reset();
        Translation::TranslationOptions options(Translation::TargetLanguage::Spirv, Translation::TargetApi::Vulkan,
                                                Translation::TranslationFlags::None);
        if (Stage == Shader::ShaderStage::Compute) {
            Translation::ShaderDefinitions definitions(Stage, LocalSizeX, 1, 1);
            Translator = std::make_unique<Translation::TranslatorContext>(std::move(definitions),
                                                                          Gpu != nullptr ? *Gpu : Accessor, options);
        } else {
            Translation::ShaderDefinitions definitions(Stage, false, 1, Shader::OutputTopology::TriangleStrip, 3,
                                                       Accessor.GraphicsState, {}, 0xF, false, false, true);
            Translator = std::make_unique<Translation::TranslatorContext>(std::move(definitions),
                                                                          Gpu != nullptr ? *Gpu : Accessor, options);
        }
        Resources = Translator->CreateResourceManager(false);
        if (Stage == Shader::ShaderStage::Compute) {
            Resources->SetCurrentSharedMemory(4096, true);
        }
        Context = std::make_unique<Translation::EmitterContext>(Translator->Arena());
        Context->TranslatorContext = Translator.get();
        Context->ResourceManager = Resources.get();
        auto store = std::make_shared<Shader::Decoders::DecodedProgramStore>(
            std::make_unique<Translation::AttributeUsage>(Accessor));
        Context->Program = Shader::Decoders::DecodedProgram(store);
        return *Context;
    }

    // Emits the instruction at `address` in a fresh context and dumps the operations.
    std::string Emit(const AmpereInst& inst, std::uint64_t address = 0) {
        MakeContext();
        return EmitNext(inst, address);
    }

    // Emits the instruction into the current context and dumps the whole operation list.
    std::string EmitNext(const AmpereInst& inst, std::uint64_t address = 0) {
        Context->CurrentOp = Shader::Decoders::AmpereTable::GetOp(address, inst.Low(), inst.High());
        Context->CurrentOp.Emitter(*Context);
        return TestSupport::DumpOperations(Context->Operations);
    }

    // The IR, or "refused: <message>" when the emitter raises.
    std::string EmitOrRefusal(const AmpereInst& inst) {
        try {
            return Emit(inst);
        } catch (const Shader::TranslatorException& e) {
            return std::string("refused: ") + e.what();
        }
    }
};

}  // namespace AmpereStageTest
