// Emitter context: block labels, the shader prologue and the epilogue at the
// entry function's exits, per stage.
#include <gtest/gtest.h>

#include <memory>

#include "shader/translator/ResourceManager.h"
#include "shader/translator/ResourceReservations.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "support/IrDump.h"
#include "tests/support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

// Builds emitter contexts for chosen stages and graphics states, runs their prologue or epilogue,
// and compares the operations they append with an expected dump. A test first sets the accessor's
// graphics state, then has a translator context made from it, and then an emitter context that
// works in the translator's arena. EmitStart covers the beginning of a function, PrepareForReturn
// its exits, and PrepareForVertexReturn the emission of a geometry vertex. The last tests do
// without the fixture: one checks where the depth register lies, the other a vertex shader run as
// compute.
struct StageSetup {
    ShaderStage Stage = ShaderStage::Vertex;
    int OmapTargets = 0;
    bool OmapDepth = false;
    bool OmapSampleMask = false;
    TranslationFlags Flags = TranslationFlags::None;
};

// Each call to Make replaces both owned objects, so a reference from an earlier call must not be
// used afterwards. The context is declared after the translator and so is destroyed first at the
// end of a test, while the arena it was built on still exists.
class EmitterContextTest : public ::testing::Test {
protected:
    TestGpuAccessor accessor;
    std::unique_ptr<TranslatorContext> translator;
    std::unique_ptr<EmitterContext> context;

    // An entry-function context of a graphics shader with the accessor's graphics state.
    EmitterContext& Make(const StageSetup& setup) {
        // Graphics state is passed in at this point, so tests adjust the accessor before they call
        // Make.
        ShaderDefinitions definitions(setup.Stage, false, 1, OutputTopology::TriangleStrip, 3, accessor.GraphicsState,
                                      {}, setup.OmapTargets, setup.OmapSampleMask, setup.OmapDepth, true);
        translator = std::make_unique<TranslatorContext>(
            std::move(definitions), accessor,
            TranslationOptions(TargetLanguage::Spirv, TargetApi::Vulkan, setup.Flags));
        context = std::make_unique<EmitterContext>(translator->Arena());
        // This is a borrowed pointer; the fixture keeps the translator alive for as long as the
        // context uses it.
        context->TranslatorContext = translator.get();
        return *context;
    }

    std::string Dump() const { return TestSupport::DumpOperations(context->Operations); }
};

TEST_F(EmitterContextTest, BlockLabelsAreMadeOnceAndMarkedOnEntry) {
    EmitterContext& ctx = Make({});
    // The address is the key: asking again for 0x40 returns the same object, while 0x80 gets one
    // of its own.
    BlockLabel* first = ctx.EnsureBlockLabel(0x40);
    EXPECT_EQ(ctx.EnsureBlockLabel(0x40), first);
    EXPECT_NE(ctx.EnsureBlockLabel(0x80), first);
    ctx.EnsureBlockLabel(0x1000);  // never entered: allowed
    // Entering in the reverse order of creation shows that a mark is placed on entry and not when
    // the label is made. L0 is thus the block at 0x80, and operation 1 belongs to the first label.
    ctx.EnterBlock(0x80);
    ctx.EnterBlock(0x40);
    EXPECT_EQ(Dump(), "  L0 = MarkLabel\n  L1 = MarkLabel\n");
    EXPECT_EQ(ctx.Operations[1]->Dest(), first->Label);
}

TEST_F(EmitterContextTest, IndirectCandidatesTestTheSelectorAndChainOn) {
    EmitterContext& ctx = Make({});
    Operand* selector = ctx.Local();
    BlockLabel* candidate = ctx.EnsureBlockLabel(0x20);
    // A block with a selector is one candidate of an indirect branch. On entry it compares the
    // selector with its case value, and on a mismatch jumps to the block at NextAddress, so
    // candidates form a chain. Here a selector other than 0x20 leads on to 0x60.
    candidate->Selector = selector;
    candidate->NextAddress = 0x60;
    candidate->CaseValue = 0x20;
    BlockLabel* last = ctx.EnsureBlockLabel(0x60);
    ctx.EnterBlock(0x20);
    // The last candidate has no selector, so entering it adds its mark and no comparison.
    ctx.EnterBlock(0x60);
    EXPECT_EQ(Dump(), "  L0 = MarkLabel\n"
                      "  %0 = CompareEqual %1, 0x20\n"
                      "  L1 = BranchIfFalse %0\n"
                      "  L1 = MarkLabel\n");
    EXPECT_EQ(ctx.Operations[2]->Dest(), last->Label);
}

TEST_F(EmitterContextTest, VertexPrologueStoresThePointSizeOnlyInTheEntry) {
    EmitterContext& entry = Make({.Stage = ShaderStage::Vertex});
    entry.EmitStart();
    // The point size is read from constant buffer 0 and stored to output 0x16, the value of
    // IoVariable::PointSize.
    EXPECT_EQ(Dump(), "  %0 = Load [ConstantBuffer] 0x0, 0x8\n  Store [Output] 0x16, %0\n");

    // A callee must not overwrite a point size the guest already wrote.
    EmitterContext& callee = Make({.Stage = ShaderStage::Vertex});
    // The flag has to be set before EmitStart, which decides from it whether to emit the store.
    callee.IsNonMain = true;
    callee.EmitStart();
    EXPECT_TRUE(callee.Operations.empty());

    // The VertexA flag suppresses the store even though the stage is Vertex and this is an entry
    // function.
    EmitterContext& vertexA = Make({.Stage = ShaderStage::Vertex, .Flags = TranslationFlags::VertexA});
    vertexA.EmitStart();
    EXPECT_TRUE(vertexA.Operations.empty());

    for (ShaderStage stage : {ShaderStage::Fragment, ShaderStage::Geometry, ShaderStage::TessellationControl}) {
        EmitterContext& other = Make({.Stage = stage});
        other.EmitStart();
        EXPECT_TRUE(other.Operations.empty()) << EnumToString(stage);
    }
}

TEST_F(EmitterContextTest, ReturnInACalleeEmitsNothing) {
    // In an entry function this setting would discard the pixel and make PrepareForReturn answer
    // false. In a callee the call must answer true and append nothing, because outputs are written
    // at the entry function's exits.
    accessor.GraphicsState.AlphaTest = AlphaTestOp::Never;
    EmitterContext& ctx = Make({.Stage = ShaderStage::Fragment, .OmapTargets = 0xF});
    ctx.IsNonMain = true;
    EXPECT_TRUE(ctx.PrepareForReturn());
    EXPECT_TRUE(ctx.Operations.empty());
}

TEST_F(EmitterContextTest, FragmentReturnWritesDepthThenAlphaTestThenClampedColours) {
    accessor.GraphicsState.AlphaTest = AlphaTestOp::Greater;
    accessor.GraphicsState.AlphaTestReference = 0.5f;
    // Target 0 complete (r0..r3), target 1 an integer output with only x (r4).
    accessor.GraphicsState.FragmentOutputTypes[1] = AttributeType::Sint;
    // The map holds four bits per target, lowest component first. 0x1F is therefore 0xF for target
    // 0, in r0 to r3, and 0x1 for target 1, whose x is in r4.
    EmitterContext& ctx = Make({.Stage = ShaderStage::Fragment, .OmapTargets = 0x1F, .OmapDepth = true});
    EXPECT_TRUE(ctx.PrepareForReturn());
    std::string colour;
    for (int c = 0; c < 4; c++) {
        // The alpha comparison takes %0 and each colour component then takes four numbers, as its
        // store takes none. Component 2 starts at 1 + 2 * 4 = 9 and uses %9 to %12.
        int n = 1 + c * 4;
        // The value is clamped between two bounds that differ only in the sign bit, and a NaN is
        // then replaced by zero. The NaN check reads the original register, because the clamp may
        // already have turned a NaN into a number.
        colour += fmt::format("  %{0} = Maximum|FP32 r{4}, 0xF149F2CA\n"
                              "  %{1} = Minimum|FP32 %{0}, 0x7149F2CA\n"
                              "  %{2} = IsNan|FP32 r{4}\n"
                              "  %{3} = ConditionalSelect %{2}, 0x0, %{1}\n"
                              "  Store [Output] 0xA, 0x0, 0x{4}, %{3}\n",
                              n, n + 1, n + 2, n + 3, c);
    }
    // The order matters: depth is stored first, then the alpha test jumps over the discard when r3
    // is greater than 0.5 (0x3F000000), and colours follow after the label. The integer target
    // stores r4 as it is, since a float clamp would change its bits.
    EXPECT_EQ(Dump(),
              "  Store [Output] 0xB, r9\n"  // depth after two targets' registers
              "  %0 = CompareGreater|FP32 r3, 0x3F000000\n"
              "  L0 = BranchIfTrue %0\n"
              "  Discard\n"
              "  L0 = MarkLabel\n" +
                  colour + "  Store [Output] 0xA, 0x1, 0x0, r4\n");
}

TEST_F(EmitterContextTest, AlphaTestNeverDiscardsWithoutOutputs) {
    accessor.GraphicsState.AlphaTest = AlphaTestOp::Never;
    EmitterContext& ctx = Make({.Stage = ShaderStage::Fragment, .OmapTargets = 0xF});
    // False tells the caller that the path has already ended in a discard, so no return should be
    // added. The colour stores are left out too, although target 0 is fully enabled.
    EXPECT_FALSE(ctx.PrepareForReturn());
    EXPECT_EQ(Dump(), "  Discard\n");
}

TEST_F(EmitterContextTest, ColourRegistersFollowTheEnabledTargets) {
    struct Case {
        int Targets;
        const char* Registers;  // registers stored, in order
    };
    // A target with no bits set takes up no registers, but an enabled one takes four even if some
    // components are off. In 0xF0F target 2 thus follows directly at r4, while in 0x40 the lone
    // component 2 is read from r2, not r0.
    const Case cases[] = {
        {0xF0F, "r0 r1 r2 r3 r4 r5 r6 r7 "},  // targets 0 and 2 complete
        {0x40, "r2 "},                        // target 1, component 2 only
        {0x0, ""},
    };
    // Integer outputs skip the clamp sequence, which leaves nothing but stores and lets the loop
    // below assert exactly that.
    accessor.GraphicsState.FragmentOutputTypes.fill(AttributeType::Uint);  // stored raw
    for (const Case& test : cases) {
        EmitterContext& ctx = Make({.Stage = ShaderStage::Fragment, .OmapTargets = test.Targets});
        ASSERT_TRUE(ctx.PrepareForReturn());
        std::string registers;
        TestSupport::IrDumper dumper;
        for (Operation* op : ctx.Operations) {
            ASSERT_EQ(op->Instruction, Instruction::Store);
            // The stored value is the last source, after the variable, the target and the
            // component.
            registers += dumper.Operand(op->GetSource(op->SourcesCount() - 1)) + " ";
        }
        EXPECT_EQ(registers, test.Registers) << test.Targets;
    }
}

TEST_F(EmitterContextTest, AlphaTestAndDitherNeedTargetZeroAlpha) {
    accessor.GraphicsState.AlphaTest = AlphaTestOp::Less;
    accessor.GraphicsState.AlphaToCoverage = true;
    accessor.GraphicsState.AlphaToCoverageDither = true;
    accessor.GraphicsState.FragmentOutputTypes.fill(AttributeType::Uint);
    // 0x7 lacks bit 3, the alpha of target 0. There is then no alpha register to test, so the
    // alpha test and the dither must both be skipped and r3 must not be read.
    EmitterContext& ctx = Make({.Stage = ShaderStage::Fragment, .OmapTargets = 0x7});
    ASSERT_TRUE(ctx.PrepareForReturn());
    EXPECT_EQ(Dump(), "  Store [Output] 0xA, 0x0, 0x0, r0\n"
                      "  Store [Output] 0xA, 0x0, 0x1, r1\n"
                      "  Store [Output] 0xA, 0x0, 0x2, r2\n");
}

TEST_F(EmitterContextTest, DitherDiscardSequence) {
    accessor.GraphicsState.AlphaToCoverage = true;
    accessor.GraphicsState.AlphaToCoverageDither = true;
    // With alpha as the only enabled component its register is still r3, as the target keeps its
    // four places.
    EmitterContext& ctx = Make({.Stage = ShaderStage::Fragment, .OmapTargets = 0x8});
    ctx.GenerateAlphaToCoverageDitherDiscard();
    // The pixel's place in its 2x2 quad is p = 2 * (y & 1) + (x & 1), and the level is q =
    // min(saturate(alpha) * 8, 7). Bit 4 * q + p of the constant decides whether the pixel stays.
    // For alpha 0.625, q is 5: pixel 1 reads bit 21, which is set, and pixel 2 reads bit 22, which
    // is clear. Without the minimum, alpha 1 would give q = 8 and a shift of at least 32.
    EXPECT_EQ(Dump(), "  %0 = Load [Input] 0x9, 0x0\n"
                      "  %1 = Load [Input] 0x9, 0x1\n"
                      "  %2 = ConvertFP32ToU32 %0\n"
                      "  %3 = BitwiseAnd %2, 0x1\n"
                      "  %4 = ConvertFP32ToU32 %1\n"
                      "  %5 = BitwiseAnd %4, 0x1\n"
                      "  %6 = ShiftLeft %5, 0x1\n"
                      "  %7 = BitwiseOr %3, %6\n"
                      "  %8 = Clamp|FP32 r3, 0x0, 0x3F800000\n"
                      "  %9 = Multiply|FP32 %8, 0x41000000\n"
                      "  %10 = ConvertFP32ToU32 %9\n"
                      "  %11 = MinimumU32 %10, 0x7\n"
                      "  %12 = ShiftLeft %11, 0x2\n"
                      "  %13 = BitwiseOr %12, %7\n"
                      "  %14 = ShiftRightU32 0xFBB99110, %13\n"
                      "  %15 = BitwiseAnd %14, 0x1\n"
                      "  L0 = BranchIfTrue %15\n"
                      "  Discard\n"
                      "  L0 = MarkLabel\n");
}

TEST_F(EmitterContextTest, VertexReturnMapsThePositionWhenTheViewportTransformIsOff) {
    accessor.GraphicsState.ViewportTransformOff = true;
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::TessellationEvaluation}) {
        EmitterContext& ctx = Make({.Stage = stage});
        EXPECT_TRUE(ctx.PrepareForReturn());
        // The position already written is read back, and x and y are each multiplied by a factor
        // from constant buffer 0 and lowered by one (0xBF800000 is -1.0f). An x of 3 with a factor
        // of 0.5 becomes 0.5. The other components stay untouched.
        EXPECT_EQ(Dump(), "  %0 = Load [Output] 0x17, 0x0\n"
                          "  %1 = Load [Output] 0x17, 0x1\n"
                          "  %2 = Load [ConstantBuffer] 0x0, 0x2, 0x0\n"
                          "  %3 = Load [ConstantBuffer] 0x0, 0x2, 0x1\n"
                          "  %4 = FusedMultiplyAdd|FP32 %0, %2, 0xBF800000\n"
                          "  Store [Output] 0x17, 0x0, %4\n"
                          "  %5 = FusedMultiplyAdd|FP32 %1, %3, 0xBF800000\n"
                          "  Store [Output] 0x17, 0x1, %5\n")
            << EnumToString(stage);
    }
    // For these stages the return leaves the position alone even with the transform off. Geometry
    // shaders get the same mapping per emitted vertex, through PrepareForVertexReturn.
    for (ShaderStage stage : {ShaderStage::Geometry, ShaderStage::TessellationControl}) {
        EmitterContext& ctx = Make({.Stage = stage});
        EXPECT_TRUE(ctx.PrepareForReturn());
        EXPECT_TRUE(ctx.Operations.empty()) << EnumToString(stage);
    }
    EmitterContext& vertexA = Make({.Stage = ShaderStage::Vertex, .Flags = TranslationFlags::VertexA});
    EXPECT_TRUE(vertexA.PrepareForReturn());
    EXPECT_TRUE(vertexA.Operations.empty());
}

TEST_F(EmitterContextTest, VertexReturnHandsBackThePositionBeforeTheFixUp) {
    accessor.GraphicsState.ViewportTransformOff = true;
    EmitterContext& ctx = Make({.Stage = ShaderStage::Geometry});
    Operand* oldX = nullptr;
    Operand* oldY = nullptr;
    // Starting with a real operand proves that the call clears this argument rather than leaving
    // it as it was.
    Operand* oldZ = ctx.Local();
    ctx.PrepareForVertexReturn(oldX, oldY, oldZ);
    ASSERT_NE(oldX, nullptr);
    ASSERT_NE(oldY, nullptr);
    EXPECT_EQ(oldZ, nullptr);
    // The mapping takes eight operations, as in the vertex return; the other four come first and
    // capture x and y. Their results, at indexes 1 and 3, are what the caller gets back.
    EXPECT_EQ(ctx.Operations.size(), 12u);
    EXPECT_EQ(ctx.Operations[1]->Dest(), oldX);
    EXPECT_EQ(ctx.Operations[3]->Dest(), oldY);

    accessor.GraphicsState.ViewportTransformOff = false;
    EmitterContext& on = Make({.Stage = ShaderStage::Geometry});
    // The variables still hold operands from the first call, so null afterwards shows that they
    // were reset. A caller can read null as nothing to restore.
    on.PrepareForVertexReturn(oldX, oldY, oldZ);
    EXPECT_EQ(oldX, nullptr);
    EXPECT_EQ(oldY, nullptr);
    EXPECT_TRUE(on.Operations.empty());
}

TEST(TranslatorContextTest, DepthRegisterFollowsTheOutputMap) {
    struct Case {
        int Targets;
        bool SampleMask;
        int Register;
    };
    // The expected register is 4 * (targets with a bit set) + 1, plus one more with a sample mask.
    // 0xF1 enables two targets, giving 8 + 1 + 1 = 10; 0x10000000 enables one, giving 4 + 1 + 1 =
    // 6.
    const Case cases[] = {{0xF, false, 5}, {0xF1, true, 10}, {0, false, 1}, {0x10000000, true, 6}};
    TestGpuAccessor accessor;
    for (const Case& test : cases) {
        ShaderDefinitions definitions(ShaderStage::Fragment, false, 1, OutputTopology::PointList, 0,
                                      accessor.GraphicsState, {}, test.Targets, test.SampleMask, true, true);
        TranslatorContext translator(std::move(definitions), accessor, TranslationOptions());
        EXPECT_EQ(translator.GetDepthRegister(), test.Register) << test.Targets;
    }
}

}  // namespace

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

TEST(VertexAsComputeTest, PrologueGuardsTheInvocationAndLoadsItsIndexes) {
    TestGpuAccessor accessor;
    ShaderDefinitions definitions(ShaderStage::Vertex, false, 1, OutputTopology::TriangleStrip, 3,
                                  accessor.GraphicsState, {}, 0, false, false, true);
    TranslatorContext translator(std::move(definitions), accessor, TranslationOptions());
    ResourceManager resources(ShaderStage::Vertex, accessor,
                              ResourceReservations(accessor, false, true, std::nullopt, IoUsage()));
    // The local memories are set up before EmitStart, whose final stores go to the two memory ids
    // read below.
    resources.SetVertexAsComputeLocalMemories(ShaderStage::Vertex, InputTopology::Triangles);
    EmitterContext ctx(translator.Arena());
    ctx.TranslatorContext = &translator;
    ctx.ResourceManager = &resources;
    ctx.VtgAsCompute = true;
    ctx.EmitStart();
    const int vr = resources.LocalVertexIndexVertexRateMemoryId();
    const int ir = resources.LocalVertexIndexInstanceRateMemoryId();
    // After the point size, two guards return early when an invocation index reaches its limit:
    // with a limit of 3, index 2 goes on and 3 returns. The vertex index is then fetched from a
    // buffer texture and offset. If %8 is 6, %1 is 2, the texel at 8 holds 5 and %6 is 10, then 15
    // is stored. The instance index is a plain sum of %7 and %4.
    EXPECT_EQ(TestSupport::DumpOperations(ctx.Operations),
              "  %0 = Load [ConstantBuffer] 0x0, 0x8\n"
              "  Store [Output] 0x16, %0\n"
              "  %1 = Load [Input] 0xF, 0x0\n"
              "  %2 = Load [ConstantBuffer] 0x1, 0x0, 0x0\n"
              "  %3 = CompareGreaterOrEqualU32 %1, %2\n"
              "  L0 = BranchIfFalse %3\n"
              "  Return\n"
              "  L0 = MarkLabel\n"
              "  %4 = Load [Input] 0xF, 0x1\n"
              "  %5 = Load [ConstantBuffer] 0x1, 0x0, 0x1\n"
              "  %6 = Load [ConstantBuffer] 0x1, 0x0, 0x2\n"
              "  %7 = Load [ConstantBuffer] 0x1, 0x0, 0x3\n"
              "  %8 = Load [ConstantBuffer] 0x1, 0x1, 0x3\n"
              "  %9 = CompareGreaterOrEqualU32 %4, %5\n"
              "  L1 = BranchIfFalse %9\n"
              "  Return\n"
              "  L1 = MarkLabel\n"
              "  %10 = Add %8, %1\n"
              "  %11 = TextureSample {TextureBuffer fmt=Unknown flags=IntCoords binding=2:0} idx=1 %10\n"
              "  %12 = Add %6, %11\n" +
                  fmt::format("  Store [LocalMemory] 0x{:X}, %12\n", vr) + "  %13 = Add %7, %4\n" +
                  fmt::format("  Store [LocalMemory] 0x{:X}, %13\n", ir));

    // The return copies the emulated vertex's words to its slot of the output buffer.
    ctx.Operations.clear();
    EXPECT_TRUE(ctx.PrepareForReturn());
    const int words = resources.Reservations().OutputWordsPerVertex;
    // A word count of zero would let the comparison below pass with no stores at all.
    ASSERT_GT(words, 0);
    int stores = 0;
    for (const IntermediateRepresentation::Operation* op : ctx.Operations) {
        // The kind of storage is what gets counted, not the instruction, so a load from a storage
        // buffer would also raise the total.
        stores += op->StorageKind == IntermediateRepresentation::StorageKind::StorageBuffer ? 1 : 0;
    }
    EXPECT_EQ(stores, words);
}

}  // namespace
