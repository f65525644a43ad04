// The fragment epilogue evaluated: colour clamping and the alpha-to-coverage
// dither give the values their description promises.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/Dominance.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/Ssa.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "support/IrEvaluator.h"
#include "tests/support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

// Runs the fragment epilogue instead of inspecting its operations: colours and a pixel position go
// in, and the stored outputs and the way the shader ended come out. FragmentReturn emits the code
// for one graphics state, turns it into SSA form and hands it to the evaluator, and Colour picks a
// component from the resulting memory. Values are compared as raw bits throughout, which also
// makes NaN comparable.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// A fragment entry function: r0..r3 = colour, then the return epilogue.
class FragmentReturn {
public:
    // The definitions are built here, so a change of graphics state calls for a new object, as the
    // integer case below does.
    FragmentReturn(TestGpuAccessor& accessor, int omapTargets) {
        translator_ = std::make_unique<TranslatorContext>(
            ShaderDefinitions(ShaderStage::Fragment, false, 1, OutputTopology::PointList, 0, accessor.GraphicsState, {},
                              omapTargets, false, false, true),
            accessor, TranslationOptions());
    }

    TestSupport::EvalResult Run(const float (&colour)[4], float x, float y) {
        IrArena& arena = translator_->Arena();
        // A new emitter context for each run lets one object be evaluated repeatedly with
        // different colours, although the operands come from the same arena.
        EmitterContext ctx(arena);
        ctx.TranslatorContext = translator_.get();
        for (int i = 0; i < 4; i++) {
            Operand* reg = ctx.Register(i, RegisterType::General);
            Operand* value = ctx.Const(Bits(colour[i]));
            // The epilogue reads its colours from registers, so the constants have to be copied
            // into r0 to r3 before it is emitted.
            ctx.Copy(reg, value);
        }
        // A false result means that the epilogue ended in a discard, and a return after it must
        // not be added.
        if (ctx.PrepareForReturn()) {
            ctx.Add(Instruction::Return, nullptr, {});
        }
        // The steps depend on each other: dominators need the graph, frontiers need the
        // dominators, and renaming needs the frontiers to know where values merge.
        ControlFlowGraph graph = ControlFlowGraph::Create(arena, ctx.Operations);
        Dominance::FindDominators(graph);
        Dominance::FindDominanceFrontiers(graph.Blocks);
        Ssa::Rename(arena, graph.Blocks);
        Function* function = Function::New(arena, graph.Blocks, "fun0", false, 0, 0);
        Function* functions[] = {function};
        TestSupport::ShaderMemory memory;
        // Inputs are keyed by storage kind, variable and component, so x and y are separate
        // entries.
        memory.Inputs[{static_cast<int>(StorageKind::Input), static_cast<int>(IoVariable::FragmentCoord), 0}] = Bits(x);
        memory.Inputs[{static_cast<int>(StorageKind::Input), static_cast<int>(IoVariable::FragmentCoord), 1}] = Bits(y);
        return TestSupport::IrEvaluator(functions).Run(0, {}, memory);
    }

private:
    std::unique_ptr<TranslatorContext> translator_;
};

std::uint32_t Colour(const TestSupport::EvalResult& result, int location, int component) {
    auto found = result.Memory.Outputs.find({static_cast<int>(StorageKind::Output),
                                             static_cast<int>(IoVariable::FragmentOutputColor), location, component});
    // A missing output yields a marker value, so it can't be mistaken for a stored zero, which the
    // NaN case expects.
    return found != result.Memory.Outputs.end() ? found->second : 0xDEADu;
}

TEST(EpilogueSemanticsTest, FloatColoursLoseNaNAndInfinities) {
    TestGpuAccessor accessor;
    FragmentReturn shader(accessor, 0xF);
    const float inf = std::numeric_limits<float>::infinity();
    TestSupport::EvalResult result = shader.Run({std::nanf(""), inf, -inf, 0.25f}, 0, 0);
    ASSERT_EQ(result.How, TestSupport::EvalResult::End::Returned);
    EXPECT_EQ(Colour(result, 0, 0), 0u);
    EXPECT_EQ(Colour(result, 0, 1), 0x7149F2CAu);
    EXPECT_EQ(Colour(result, 0, 2), 0xF149F2CAu);
    EXPECT_EQ(Colour(result, 0, 3), Bits(0.25f));

    // For an integer target the same registers must come through bit for bit, including the NaN
    // and the infinity.
    accessor.GraphicsState.FragmentOutputTypes[0] = AttributeType::Sint;
    FragmentReturn integer(accessor, 0xF);
    TestSupport::EvalResult raw = integer.Run({std::nanf(""), inf, -inf, 0.25f}, 0, 0);
    EXPECT_EQ(Colour(raw, 0, 0), Bits(std::nanf("")));
    EXPECT_EQ(Colour(raw, 0, 1), Bits(inf));
}

TEST(EpilogueSemanticsTest, DitherKeepsMorePixelsOfTheQuadAsAlphaGrows) {
    TestGpuAccessor accessor;
    accessor.GraphicsState.AlphaToCoverage = true;
    accessor.GraphicsState.AlphaToCoverageDither = true;
    // Pixels kept per row q = min(saturate(alpha) * 8, 7), as bits 2 * (y & 1) + (x & 1).
    const struct {
        float Alpha;
        unsigned Kept;
    } rows[] = {{0.0f, 0x0},   {0.1f, 0x0}, {0.125f, 0x1}, {0.375f, 0x9}, {0.625f, 0xB},
                {0.875f, 0xF}, {1.0f, 0xF}, {3.0f, 0xF},   {-1.0f, 0x0}};
    FragmentReturn shader(accessor, 0xF);
    for (const auto& row : rows) {
        for (unsigned pixel = 0; pixel < 4; pixel++) {
            // The base coordinates 10 and 20 are even, so the low bits of x and y come from the
            // pixel number alone. Pixel 2 lies at (10, 21).
            const float x = 10.0f + static_cast<float>(pixel & 1);
            const float y = 20.0f + static_cast<float>(pixel >> 1);
            TestSupport::EvalResult result = shader.Run({0, 0, 0, row.Alpha}, x, y);
            const bool kept = ((row.Kept >> pixel) & 1) != 0;
            EXPECT_EQ(result.How,
                      kept ? TestSupport::EvalResult::End::Returned : TestSupport::EvalResult::End::Discarded)
                << "alpha " << row.Alpha << " pixel " << pixel;
        }
    }
}

TEST(EpilogueSemanticsTest, AlphaTestDiscardsFailingPixels) {
    TestGpuAccessor accessor;
    accessor.GraphicsState.AlphaTest = AlphaTestOp::GreaterEqual;
    accessor.GraphicsState.AlphaTestReference = 0.5f;
    FragmentReturn shader(accessor, 0xF);
    EXPECT_EQ(shader.Run({0, 0, 0, 0.75f}, 0, 0).How, TestSupport::EvalResult::End::Returned);
    // Alpha equal to the reference is the boundary that tells GreaterEqual from Greater.
    EXPECT_EQ(shader.Run({0, 0, 0, 0.5f}, 0, 0).How, TestSupport::EvalResult::End::Returned);
    EXPECT_EQ(shader.Run({0, 0, 0, 0.25f}, 0, 0).How, TestSupport::EvalResult::End::Discarded);
}

}  // namespace
