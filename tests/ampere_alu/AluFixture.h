#pragma once
// Emits single Ampere instructions through the opcode table into a fresh entry-function
// context (with a resource manager and an empty decoded program), dumps what they appended,
// reports refusals and runs straight-line instruction sequences on the IR evaluator.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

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
#include "support/IrEvaluator.h"
#include "support/TestGpuAccessor.h"

namespace AmpereAluTest {

namespace Shader = Vesmorn::Graphics::Shader;
namespace Translation = Vesmorn::Graphics::Shader::Translation;
namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using QarnTest::AmpereInst;

// Register keys of the evaluator (type << 24 | index).
constexpr std::int32_t R(int index) { return (1 << 24) | index; }
constexpr std::int32_t P(int index) { return (2 << 24) | index; }
constexpr std::int32_t UR(int index) { return (3 << 24) | index; }
constexpr std::int32_t UP(int index) { return (4 << 24) | index; }
constexpr std::uint32_t True = 0xFFFFFFFFu;

using Registers = std::map<std::int32_t, std::uint32_t>;

class AluFixture {
public:
    Shader::Testing::TestGpuAccessor Accessor;
    std::unique_ptr<Translation::TranslatorContext> Translator;
    std::unique_ptr<Translation::ResourceManager> Resources;
    std::unique_ptr<Translation::EmitterContext> Context;

    Translation::EmitterContext& Make() {
        Context.reset();
        Translator = std::make_unique<Translation::TranslatorContext>(
            Translation::ShaderDefinitions(Shader::ShaderStage::Compute, 32, 1, 1), Accessor,
            Translation::TranslationOptions(Translation::TargetLanguage::Spirv, Translation::TargetApi::Vulkan,
                                            Translation::TranslationFlags::Compute |
                                                Translation::TranslationFlags::Ampere));
        Resources = Translator->CreateResourceManager(false);
        Context = std::make_unique<Translation::EmitterContext>(Translator->Arena());
        Context->TranslatorContext = Translator.get();
        Context->ResourceManager = Resources.get();
        auto store = std::make_shared<Shader::Decoders::DecodedProgramStore>(
            std::make_unique<Translation::AttributeUsage>(Accessor));
        Context->Program = Shader::Decoders::DecodedProgram(store);
        return *Context;
    }

    // Emits one instruction at `address` into the current context (a fresh one when there is
    // none) and dumps the whole operation list.
    std::string Emit(const AmpereInst& inst, std::uint64_t address = 0) {
        if (!Context) {
            Make();
        }
        Context->CurrentOp = Shader::Decoders::AmpereTable::GetOp(address, inst.Low(), inst.High());
        Context->CurrentOp.Emitter(*Context);
        return TestSupport::DumpOperations(Context->Operations);
    }

    // The NotSupported message emitting `inst` raises, or "" when it emits.
    std::string Failure(const AmpereInst& inst, std::uint64_t address = 0) {
        try {
            Make();
            Emit(inst, address);
        } catch (const Shader::TranslatorException& e) {
            EXPECT_EQ(e.Kind(), Shader::FailureKind::NotSupported) << e.Message();
            return e.Message();
        }
        return "";
    }

    // Emits `insts` in order into the current context (or a fresh one) and runs them on
    // `registers` and constant banks by slot; gives the registers afterwards.
    Registers Run(const std::vector<AmpereInst>& insts, Registers registers,
                  std::map<int, std::vector<std::uint32_t>> banks = {}) {
        if (!Context) {
            Make();
        }
        for (const AmpereInst& inst : insts) {
            Emit(inst);
        }
        std::map<int, int> slots;
        for (int slot = 0; slot < 32; slot++) {
            slots[Resources->GetConstantBufferBinding(slot)] = slot;
        }
        IR::BasicBlock* block = IR::BasicBlock::New(Context->Arena(), 0);
        for (IR::Operation* op : Context->Operations) {
            block->Append(op);
        }
        IR::Function* function = IR::Function::New(Context->Arena(), {block}, "straight", false, 0, 0);
        std::vector<IR::Function*> functions{function};
        TestSupport::EvalOptions options;
        options.CbBindingToSlot = [slots](int binding) { return slots.at(binding); };
        TestSupport::IrEvaluator evaluator(functions, options);
        TestSupport::ShaderMemory memory;
        memory.Registers = std::move(registers);
        memory.ConstantBuffers = std::move(banks);
        Registers out = evaluator.Run(0, {}, std::move(memory)).Memory.Registers;
        Context.reset();
        return out;
    }
};

// One instruction and the IR it appends in a fresh context.
struct DumpCase {
    const char* Name;
    AmpereInst Inst;
    const char* Expected;
};

// The dump as the string literal lines of a case table, for a failure message.
inline std::string Literal(const std::string& dump) {
    std::string text;
    std::size_t at = 0;
    while (at < dump.size()) {
        const std::size_t end = dump.find('\n', at);
        text += "     \"" + dump.substr(at, end - at) + "\\n\"\n";
        at = end + 1;
    }
    return text;
}

inline void ExpectDumps(const std::vector<DumpCase>& cases) {
    for (const DumpCase& c : cases) {
        AluFixture fixture;
        const std::string dump = fixture.Emit(c.Inst);
        EXPECT_EQ(dump, c.Expected) << c.Name << "\n" << Literal(dump);
    }
}

// One instruction and the what-text of its refusal.
struct RefusalCase {
    const char* Name;
    AmpereInst Inst;
    const char* What;
};

inline void ExpectRefusals(const std::vector<RefusalCase>& cases) {
    for (const RefusalCase& c : cases) {
        AluFixture fixture;
        const std::string expected = fmt::format("Ampere {:03x} at 0x40: {} ({:016x}{:016x})", c.Inst.Low() & 0xFFF,
                                                 c.What, c.Inst.High(), c.Inst.Low());
        EXPECT_EQ(fixture.Failure(c.Inst, 0x40), expected) << c.Name;
    }
}

}  // namespace AmpereAluTest
