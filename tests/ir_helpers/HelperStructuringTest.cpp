// The helpers as the structuring pass receives them: every body structures, and the float
// conversions compute the same after structuring as before.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "shader/structured_ir/StructuredProgram.h"
#include "shader/translator/Translation/HelperFunctionManager.h"
#include "tests/support/AstInterpreter.h"
#include "tests/support/IrEvaluator.h"
#include "tests/support/TestStructuringServices.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
namespace SIR = Vesmorn::Graphics::Shader::StructuredIr;
using H = HelperFunctionName;

// Goes through all nine pairs of mode and stage, since the mode can change the matrix helper's
// body and the stage changes the scaling helpers.
TEST(HelperStructuring, EveryHelperStructures) {
    for (int mode = 0; mode < 3; ++mode) {
        for (ShaderStage stage : {ShaderStage::Compute, ShaderStage::Vertex, ShaderStage::Fragment}) {
            // Structuring rewrites the functions it is given, so each round starts with a new
            // arena, list and manager.
            IR::IrArena arena;
            std::vector<IR::Function*> functions;
            HelperFunctionManager helpers(arena, functions, mode, stage);
            helpers.GetOrCreateFunctionId(H::ConvertDoubleToFloat);
            helpers.GetOrCreateFunctionId(H::ConvertFloatToDouble);
            helpers.GetOrCreateFunctionId(H::TexelFetchScale);
            helpers.GetOrCreateFunctionId(H::TextureSizeUnscale);
            helpers.GetOrCreateFunctionId(H::SharedAtomicMaxS32, 1);
            helpers.GetOrCreateFunctionId(H::SharedAtomicMinS32, 1);
            helpers.GetOrCreateFunctionId(H::SharedStore8, 1);
            helpers.GetOrCreateFunctionId(H::SharedStore16, 1);
            helpers.GetOrCreateFunctionId(H::Hmma16816F16, 2);
            for (H name : {H::Shuffle, H::ShuffleDown, H::ShuffleUp, H::ShuffleXor}) {
                // The size varies with the stage because a manager keeps only one body per shuffle
                // name; both sizes are covered across the rounds.
                helpers.GetOrCreateShuffleFunctionId(name, stage == ShaderStage::Vertex ? 64 : 32);
            }
            TestSupport::TestStructuringServices services;
            auto program = SIR::StructuredProgram::MakeStructuredProgram(arena, functions, services,
                                                                         SIR::TargetLanguage::Spirv, false, false);
            ASSERT_NE(program, nullptr);
            // No helper may be dropped or merged: the program has to hold one function per list
            // entry.
            EXPECT_EQ(program->Functions.size(), functions.size());
        }
    }
}

TEST(HelperStructuring, ConversionsComputeTheSameAfterStructuring) {
    IR::IrArena arena;
    std::vector<IR::Function*> functions;
    HelperFunctionManager helpers(arena, functions, 0, ShaderStage::Compute);
    const int toFloat = helpers.GetOrCreateFunctionId(H::ConvertDoubleToFloat);
    const int toDouble = helpers.GetOrCreateFunctionId(H::ConvertFloatToDouble);

    // Results of the IR before structuring (which rewrites it).
    std::uint64_t state = 7;
    // The inputs come from a linear recurrence with a fixed start, so a failure repeats on the
    // next run. The unsigned multiplication wraps, which is well defined.
    std::vector<std::uint64_t> doubles;
    std::vector<std::uint32_t> floats;
    for (int i = 0; i < 300; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        doubles.push_back(state);
        // The shift takes the float from bits 17 to 48 of the state, since the lowest bits of such
        // a recurrence repeat with short periods.
        floats.push_back(static_cast<std::uint32_t>(state >> 17));
    }
    // 2^-140 is below the smallest normal float, 2^-126, so the result can only be a subnormal or
    // zero. The two floats that follow are a subnormal and negative zero, which random patterns
    // would rarely hit.
    doubles.push_back(std::bit_cast<std::uint64_t>(0x1p-140));
    floats.push_back(0x00000003u);
    floats.push_back(0x80000000u);

    // Holds the results for all doubles first and then for all floats. The loops after structuring
    // must keep this order, because k walks through it by position.
    std::vector<TestSupport::EvalResult> before;
    TestSupport::IrEvaluator evaluator(functions);
    for (std::uint64_t d : doubles) {
        // The double is passed as two words, the low one first.
        const std::uint32_t args[] = {static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(d >> 32)};
        before.push_back(evaluator.Run(toFloat, args, {}));
    }
    for (std::uint32_t f : floats) {
        const std::uint32_t args[] = {f};
        before.push_back(evaluator.Run(toDouble, args, {}));
    }

    TestSupport::TestStructuringServices services;
    auto program = SIR::StructuredProgram::MakeStructuredProgram(arena, functions, services, SIR::TargetLanguage::Spirv,
                                                                 false, false);
    TestSupport::AstInterpreter interpreter(*program);
    std::size_t k = 0;
    for (std::uint64_t d : doubles) {
        const std::uint32_t args[] = {static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(d >> 32)};
        const TestSupport::EvalResult after = interpreter.Run(toFloat, args, {});
        EXPECT_EQ(after.ReturnValue, before[k++].ReturnValue) << std::hex << d;
    }
    for (std::uint32_t f : floats) {
        const std::uint32_t args[] = {f};
        const TestSupport::EvalResult after = interpreter.Run(toDouble, args, {});
        // This direction has no return value. Its result is the pair of output words, so those are
        // compared instead.
        EXPECT_EQ(after.OutArguments, before[k++].OutArguments) << std::hex << f;
    }
}

}  // namespace
