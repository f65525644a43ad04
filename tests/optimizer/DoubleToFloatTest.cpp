/*
 * Checks that double-precision IR is lowered to single precision, with helper functions converting
 * between a double's two words and a float. The tests build small blocks, run the lowering, then
 * either compare the printed IR or evaluate it and compare output words. FakeHelpers supplies ids
 * where only the numbering of calls matters, while the last test lets a real manager append
 * generated helpers to the function list. An evaluated call names its callee by index in that
 * list, so the main function comes first and a helper's id has to match its position.
 */
#include <bit>
#include <map>

#include <gtest/gtest.h>

#include "shader/translation/Optimizations/DoubleToFloat.h"
#include "shader/translation/Optimizations/Optimizer.h"
#include "support/PassBuild.h"
#include "tests/support/IrEvaluator.h"

namespace PassBuild {
namespace {

namespace DoubleToFloat = Translation::Optimizations::DoubleToFloat;
using Translation::HelperFunctionName;

// Hands out helper indexes from 1 on, one per name, counting requests.
struct FakeHelpers {
    std::map<HelperFunctionName, int> Ids;
    int Requests = 0;
    // The callback captures this, so the FakeHelpers object must outlive the pass that uses it. A
    // repeated name finds its first index again: pack, pack, unpack, unpack yields 1, 1, 2, 2.
    DoubleToFloat::HelperFunctionIds Get() {
        return [this](HelperFunctionName name) {
            ++Requests;
            auto it = Ids.find(name);
            if (it == Ids.end()) {
                it = Ids.emplace(name, static_cast<int>(Ids.size()) + 1).first;
            }
            return it->second;
        };
    }
};

TEST(DoubleToFloat, PacksAndUnpacksBecomeHelperCallsAndArithmeticSinglePrecision) {
    IR::IrArena arena;
    Build b(arena, 1);
    IR::Operand* x = b.Op(0, I::PackDouble2x32, {b.Arg(0), b.Arg(1)});
    IR::Operand* y = b.Op(0, I::PackDouble2x32, {b.Arg(2), b.Arg(3)});
    IR::Operand* sum = b.Op(0, FP64(I::Add), {x, y});
    // The high word is unpacked before the low one, so the dump shows that each call gets its own
    // pair of outputs: high is the second of its pair (%4), low the first of the other (%5).
    IR::Operand* high = b.Op(0, I::UnpackDouble2x32, {sum}, 1);
    IR::Operand* low = b.Op(0, I::UnpackDouble2x32, {sum}, 0);
    IR::Operand* asInt = b.Op(0, I::ConvertFP64ToS32, {sum});
    IR::Operand* widened = b.Op(0, I::ConvertFP32ToFP64, {b.Arg(0)});
    IR::Operand* fromInt = b.Op(0, I::ConvertU32ToFP64, {b.Arg(0)});
    IR::Operand* integer = b.Op(0, I::Add, {b.Arg(0), b.Arg(1)});
    // Copying each result to arg4 shows in the dump which operand carries it after the pass.
    for (IR::Operand* out : {high, low, asInt, widened, fromInt, integer}) {
        b.Copy(0, b.Arg(4), out);
    }
    FakeHelpers helpers;
    DoubleToFloat::RunPass(arena, helpers.Get(), b.Block(0));
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = Call 0x1, arg0, arg1\n"
                        "  %1 = Call 0x1, arg2, arg3\n"
                        "  %2 = Add|FP32 %0, %1\n"
                        "  Call 0x2, %2, %3, %4\n"
                        "  Call 0x2, %2, %5, %6\n"
                        "  %7 = ConvertFP32ToS32 %2\n"
                        "  %8 = Copy arg0\n"
                        "  %9 = ConvertU32ToFP32 arg0\n"
                        "  %10 = Add arg0, arg1\n"
                        "  arg4 = Copy %4\n"
                        "  arg4 = Copy %5\n"
                        "  arg4 = Copy %7\n"
                        "  arg4 = Copy %8\n"
                        "  arg4 = Copy %9\n"
                        "  arg4 = Copy %10\n");
    EXPECT_EQ(helpers.Ids.size(), 2u);  // both packs share one helper
    EXPECT_EQ(helpers.Requests, 4);
    EXPECT_TRUE(x->Uses.Contains(IR::As<IR::Operation>(sum->Assigner)));
    ExpectConsistentUses(b.Blocks());
}

TEST(DoubleToFloat, UnpackCallWritesTheSelectedWordThroughTheHelpersOutputArgument) {
    // A stand-in for the float-to-double helper: out0 = v + 1, out1 = v + 2.
    IR::IrArena arena;
    Build helper(arena, 1);
    IR::Operand* lowWord = helper.Op(0, I::Add, {helper.Arg(0), helper.C(1)});
    IR::Operand* highWord = helper.Op(0, I::Add, {helper.Arg(0), helper.C(2)});
    helper.Copy(0, helper.Arg(1), lowWord);
    helper.Copy(0, helper.Arg(2), highWord);
    helper.Return(0);

    Build main(arena, 1);
    IR::Operand* high = main.Op(0, I::UnpackDouble2x32, {main.Arg(0)}, 1);
    IR::Operand* low = main.Op(0, I::UnpackDouble2x32, {main.Arg(0)}, 0);
    main.Copy(0, main.Arg(1), high);
    main.Copy(0, main.Arg(2), low);
    main.Return(0);
    // The fixed id 1 is the helper's position in the functions list below, which is how the
    // evaluator finds the callee.
    DoubleToFloat::RunPass(
        arena, [](HelperFunctionName) { return 1; }, main.Block(0));

    std::vector<IR::Function*> functions = {main.Function(1, 2), helper.Function(1, 2)};
    TestSupport::IrEvaluator evaluator(functions);
    const std::uint32_t in[] = {40};
    const TestSupport::EvalResult result = evaluator.Run(0, in, {});
    // For input 40 the helper writes 41 and 42; main puts the high word in arg1 and the low word
    // in arg2, hence 42 first.
    EXPECT_EQ(result.OutArguments, (std::vector<std::uint32_t>{42, 41}));
}

TEST(DoubleToFloat, DriverComputesDoublesInSinglePrecisionThroughTheGeneratedHelpers) {
    // out = words of (x + y) for the doubles x = (arg0, arg1) and y = (arg2, arg3).
    IR::IrArena arena;
    Build b(arena, 1);
    IR::Operand* x = b.Op(0, I::PackDouble2x32, {b.Arg(0), b.Arg(1)});
    IR::Operand* y = b.Op(0, I::PackDouble2x32, {b.Arg(2), b.Arg(3)});
    IR::Operand* sum = b.Op(0, FP64(I::Add), {x, y});
    IR::Operand* low = b.Op(0, I::UnpackDouble2x32, {sum}, 0);
    IR::Operand* high = b.Op(0, I::UnpackDouble2x32, {sum}, 1);
    b.Copy(0, b.Arg(4), low);
    b.Copy(0, b.Arg(5), high);
    b.Return(0);
    // The manager appends generated helpers to this list, so main stays at index 0, the one Run
    // evaluates below.
    std::vector<IR::Function*> functions = {b.Function(4, 2)};
    Translation::HelperFunctionManager helpers(arena, functions, 0, ShaderStage::Compute);
    Resources resources;
    // Reporting no host support for 64-bit floats is what makes the driver run the lowering.
    resources.Accessor.SupportsShaderFloat64 = false;
    Translation::TransformContext context = resources.Context(arena, b.Blocks(), ShaderStage::Compute);
    context.Hfm = &helpers;
    Translation::Optimizations::Optimizer::RunPass(context);
    EXPECT_EQ(functions.size(), 3u);  // one helper per conversion, shared by both packs

    TestSupport::IrEvaluator evaluator(functions);
    // 0.1 and 0.2 are inexact as floats, and 1e300 exceeds the largest float, about 3.4e38, so
    // rounding and overflow in the conversion both show in the output words.
    const std::vector<std::pair<double, double>> cases = {{1.5, 2.25}, {0.1, 0.2}, {-3.0, 1e-3}, {1e300, 1.0}};
    for (const auto& [dx, dy] : cases) {
        const auto xb = std::bit_cast<std::uint64_t>(dx);
        const auto yb = std::bit_cast<std::uint64_t>(dy);
        const std::uint32_t in[] = {static_cast<std::uint32_t>(xb), static_cast<std::uint32_t>(xb >> 32),
                                    static_cast<std::uint32_t>(yb), static_cast<std::uint32_t>(yb >> 32)};
        const TestSupport::EvalResult result = evaluator.Run(0, in, {});
        // Each input is narrowed before the addition, as the lowered code does; adding as doubles
        // and narrowing once could round differently.
        const float single = static_cast<float>(dx) + static_cast<float>(dy);
        const auto expected = std::bit_cast<std::uint64_t>(static_cast<double>(single));
        ASSERT_EQ(result.OutArguments.size(), 2u);
        EXPECT_EQ(result.OutArguments[0], static_cast<std::uint32_t>(expected)) << dx << " + " << dy;
        EXPECT_EQ(result.OutArguments[1], static_cast<std::uint32_t>(expected >> 32)) << dx << " + " << dy;
    }
}

}  // namespace
}  // namespace PassBuild
