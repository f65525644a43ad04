#pragma once
// Emits single Maxwell instruction words through the opcode table into a fresh emitter
// context of a small shader and dumps what they appended.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shader/decoders/InstTable.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "support/IrDump.h"
#include "support/MaxwellEncoder.h"
#include "support/TestGpuAccessor.h"

namespace EmitTest {

namespace Shader = Vesmorn::Graphics::Shader;
namespace Translation = Vesmorn::Graphics::Shader::Translation;
using QarnTest::MaxwellWord;

// One instruction word and the IR it must append.
struct EmitCase {
    const char* Name;
    std::uint64_t Word;
    const char* Expected;
};

inline std::ostream& operator<<(std::ostream& out, const EmitCase& c) { return out << c.Name; }

class EmitFixture {
public:
    Shader::Testing::TestGpuAccessor Accessor;
    std::unique_ptr<Translation::TranslatorContext> Translator;
    std::unique_ptr<Translation::EmitterContext> Context;

    // A fresh entry-function context of a shader of the given stage.
    Translation::EmitterContext& MakeContext(Shader::ShaderStage stage = Shader::ShaderStage::Compute) {
        Context.reset();
        if (stage == Shader::ShaderStage::Compute) {
            Translation::ShaderDefinitions definitions(stage, 32, 1, 1);
            Translator = std::make_unique<Translation::TranslatorContext>(std::move(definitions), Accessor,
                                                                          Translation::TranslationOptions());
        } else {
            Translation::ShaderDefinitions definitions(stage, false, 1, Shader::OutputTopology::TriangleStrip, 3,
                                                       Accessor.GraphicsState, {}, 0xF, false, false, true);
            Translator = std::make_unique<Translation::TranslatorContext>(std::move(definitions), Accessor,
                                                                          Translation::TranslationOptions());
        }
        Context = std::make_unique<Translation::EmitterContext>(Translator->Arena());
        Context->TranslatorContext = Translator.get();
        return *Context;
    }

    // Emits `word` at `address` through the emitter the opcode table binds to it (in the
    // current context, or a fresh compute one) and dumps the whole operation list.
    std::string Emit(std::uint64_t word, std::uint64_t address = 0) {
        if (!Context) {
            MakeContext();
        }
        Context->CurrentOp = Shader::Decoders::InstTable::GetOp(address, word);
        if (Context->CurrentOp.Emitter == nullptr) {
            ADD_FAILURE() << "no emitter for word " << std::hex << word;
            return {};
        }
        Context->CurrentOp.Emitter(*Context);
        return TestSupport::DumpOperations(Context->Operations);
    }

    // Emits one case in a fresh compute context.
    std::string EmitFresh(std::uint64_t word) {
        MakeContext();
        return Emit(word);
    }
};

// Runs a table of cases, each in a fresh context, reporting every mismatch by name.
inline void ExpectCases(const std::vector<EmitCase>& cases) {
    for (const EmitCase& c : cases) {
        EmitFixture fixture;
        EXPECT_EQ(fixture.EmitFresh(c.Word), c.Expected) << c.Name;
    }
}

}  // namespace EmitTest

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "support/IrEvaluator.h"

namespace EmitTest {

// Runs the context's operations as one straight-line function that returns `value`, with
// `args` as argument operands 0, 1, ...; gives the returned word.
inline std::uint32_t EvaluateReturn(Translation::EmitterContext& context,
                                    Shader::IntermediateRepresentation::Operand* value,
                                    const std::vector<std::uint32_t>& args) {
    namespace IR = Shader::IntermediateRepresentation;
    context.Return(value);
    IR::BasicBlock* block = IR::BasicBlock::New(context.Arena(), 0);
    for (IR::Operation* op : context.Operations) {
        block->Append(op);
    }
    IR::Function* function =
        IR::Function::New(context.Arena(), {block}, "straight", true, static_cast<int>(args.size()), 0);
    std::vector<IR::Function*> functions{function};
    TestSupport::IrEvaluator evaluator(functions);
    TestSupport::EvalResult result = evaluator.Run(0, args, {});
    return result.ReturnValue.value_or(0xDEADBEEFu);
}

}  // namespace EmitTest

namespace EmitTest {

// Register keys of the evaluator's register state (type << 24 | index).
constexpr std::int32_t Gpr(int index) { return (1 << 24) | index; }
constexpr std::int32_t Pred(int index) { return (2 << 24) | index; }
constexpr std::int32_t Flag(int index) { return index; }  // 0 Z, 1 N, 2 C, 3 V

using RegisterState = std::map<std::int32_t, std::uint32_t>;

// Emits `words` in order into one fresh compute context and runs them on `registers` (and
// constant buffers by slot); gives the register state afterwards.
inline RegisterState RunWords(const std::vector<std::uint64_t>& words, RegisterState registers,
                              std::map<int, std::vector<std::uint32_t>> constantBuffers = {}) {
    namespace IR = Shader::IntermediateRepresentation;
    EmitFixture fixture;
    fixture.MakeContext();
    for (std::uint64_t word : words) {
        fixture.Emit(word);
    }
    Translation::EmitterContext& context = *fixture.Context;
    IR::BasicBlock* block = IR::BasicBlock::New(context.Arena(), 0);
    for (IR::Operation* op : context.Operations) {
        block->Append(op);
    }
    IR::Function* function = IR::Function::New(context.Arena(), {block}, "straight", false, 0, 0);
    std::vector<IR::Function*> functions{function};
    TestSupport::IrEvaluator evaluator(functions);
    TestSupport::ShaderMemory memory;
    memory.Registers = std::move(registers);
    memory.ConstantBuffers = std::move(constantBuffers);
    return evaluator.Run(0, {}, std::move(memory)).Memory.Registers;
}

}  // namespace EmitTest
