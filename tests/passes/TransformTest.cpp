/*
 * Runs the IR transform passes on small hand-built programs and compares the result with an
 * expected text dump, with feature flags or with evaluated output. A test fills blocks through the
 * builder, sets the features and host capabilities the passes consult, then transforms the blocks
 * in place. Where behaviour matters as well as shape, the program is evaluated before and after
 * the rewrite on the same arguments and memory. Helper functions made by a pass are appended to
 * the function list, whose entry 0 is the program itself, so the call numbers in the dumps are
 * indices into that list.
 */
#include <gtest/gtest.h>

#include "shader/translation/Transforms/TransformPasses.h"
#include "shader/translation/Transforms/VectorComponentSelect.h"
#include "support/PassBuild.h"
#include "tests/support/IrEvaluator.h"

namespace PassBuild {
namespace {

namespace TransformPasses = Translation::Transforms::TransformPasses;
using Translation::FeatureFlags;

// Runs the passes through one context over the builder's blocks, then checks the use records,
// because a dump shows the operations but not whether those records still match them. Flags set by
// a pass are read back from the same resources object afterwards.
void Transform(Build& b, Resources& r, ShaderStage stage) {
    Translation::TransformContext context = r.Context(b.Arena(), b.Blocks(), stage);
    TransformPasses::RunPass(context);
    ExpectConsistentUses(b.Blocks());
}

// The pass only has to see the constant-buffer word as a source of some operation; the result of
// that operation is not used.
TEST(TransformPasses, DrawParametersAreMarkedForWords400To402OfSlot0InVertexShaders) {
    struct DrawCase {
        ShaderStage Stage;
        int Slot;
        int Word;
        bool Marked;
    };
    // Words 399 and 403 pin both ends of the range. The last two rows keep word 401 but change the
    // slot or the stage, so each condition is shown to be needed by itself.
    const DrawCase cases[] = {
        {ShaderStage::Vertex, 0, 400, true},    {ShaderStage::Vertex, 0, 401, true},
        {ShaderStage::Vertex, 0, 402, true},    {ShaderStage::Vertex, 0, 403, false},
        {ShaderStage::Vertex, 0, 399, false},   {ShaderStage::Vertex, 1, 401, false},
        {ShaderStage::Fragment, 0, 401, false},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.Word);
        // Every case gets a new arena and new resources, since a flag left over from a marked case
        // would hide a missing one in the next.
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r;
        b.Op(0, I::Add, {b.Arg(0), b.Cb(c.Slot, c.Word)});
        const std::string before = b.Dump();
        Transform(b, r, c.Stage);
        EXPECT_EQ(HasFlag(r.UsedFeatures, FeatureFlags::DrawParameters), c.Marked);
        // Detection must leave the program alone: the only effect is the feature flag.
        EXPECT_EQ(b.Dump(), before);
    }
}

// The pattern is 1.0 / (x + constant). The mark goes on the addition that feeds the division, not
// on the division.
TEST(TransformPasses, ReducedPrecisionMarksTheAddOfAReciprocal) {
    struct PreciseCase {
        const char* Name;
        bool Reduced;
        ShaderStage Stage;
        float Dividend;
        bool ConstantFirst;
        bool Marked;
    };
    // Only the first row matches in full. Each later row changes one condition: the dividend, the
    // order of the terms, the host capability or the stage.
    const PreciseCase cases[] = {
        {"reciprocal", true, ShaderStage::Fragment, 1.0f, false, true},
        {"not a reciprocal", true, ShaderStage::Fragment, 2.0f, false, false},
        {"constant term first", true, ShaderStage::Fragment, 1.0f, true, false},
        {"full precision host", false, ShaderStage::Fragment, 1.0f, false, false},
        {"vertex stage", true, ShaderStage::Vertex, 1.0f, false, false},
    };
    for (const PreciseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r;
        r.Accessor.ReducedPrecision = c.Reduced;
        // The order of the terms is part of the pattern: arg0 + 0.5 is marked, while 0.5 + arg0 is
        // not.
        IR::Operand* sum = c.ConstantFirst ? b.Op(0, FP32(I::Add), {b.CF(0.5f), b.Arg(0)})
                                           : b.Op(0, FP32(I::Add), {b.Arg(0), b.CF(0.5f)});
        b.Op(0, FP32(I::Divide), {b.CF(c.Dividend), sum});
        Transform(b, r, c.Stage);
        // The flag is read from the operation that assigns the sum, which is reached through the
        // operand because the builder returns operands.
        EXPECT_EQ(IR::As<IR::Operation>(sum->Assigner)->Precise, c.Marked);
    }
}

// Never enabled by the driver; run directly it keeps the loaded value.
TEST(TransformPasses, VectorComponentSelectLoadsEachComponentAndSelects) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r;
    const int binding = r.Manager.GetConstantBufferBinding(1);
    // Masking with 3 keeps the component index within 0 to 3 but leaves it unknown until run time,
    // so the load cannot name one fixed component.
    IR::Operand* element = b.Op(0, I::BitwiseAnd, {b.Arg(1), b.C(3)});
    IR::Operand* value = b.Load(0, SK::ConstantBuffer, {b.C(binding), b.C(0), b.Arg(0), element});
    b.Copy(0, b.Arg(2), value);
    b.Return(0);
    // Two inputs and one output: arg0 is the vector index, arg1 the component, and arg2 receives
    // the loaded value.
    r.Functions[0] = b.Function(2, 1);
    TestSupport::EvalOptions options;
    // The load names a binding, while the test memory is keyed by slot. This maps the binding in
    // use back to slot 1.
    options.CbBindingToSlot = [](int) { return 1; };
    TestSupport::ShaderMemory memory;
    // Each word holds its own index plus 0x100, so a wrong vector or component shows up in the
    // value.
    for (std::uint32_t i = 0; i < 16; ++i) {
        memory.ConstantBuffers[1].push_back(0x100 + i);
    }
    std::vector<std::uint32_t> before;
    // The reference values have to be collected first, because the pass edits these blocks in
    // place.
    for (std::uint32_t e = 0; e < 4; ++e) {
        const std::uint32_t args[] = {2, e};
        before.push_back(TestSupport::IrEvaluator(r.Functions, options).Run(0, args, memory).OutArguments.at(0));
    }
    EXPECT_FALSE(Translation::Transforms::VectorComponentSelect::IsEnabled(
        r.Accessor, ShaderStage::Fragment, Translation::TargetLanguage::Spirv, FeatureFlags::None));
    Translation::TransformContext context = r.Context(arena, b.Blocks(), ShaderStage::Fragment);
    // The pass is handed the node of the load itself rather than a whole block, so the test picks
    // the operation to be rewritten.
    Translation::Transforms::VectorComponentSelect::RunPass(context, value->Assigner);
    // Component 0 is the starting value, and each later component replaces it when the index
    // matches. For index 2, %4 is component 0, %7 becomes component 2 and %10 keeps it. The load
    // turns into a copy of the last select, so the existing reader of its result needs no change.
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = BitwiseAnd arg1, 0x3\n"
                        "  %1 = Load [ConstantBuffer] 0x1, 0x0, arg0, 0x0\n"
                        "  %2 = Load [ConstantBuffer] 0x1, 0x0, arg0, 0x1\n"
                        "  %3 = CompareEqual %0, 0x1\n"
                        "  %4 = ConditionalSelect %3, %2, %1\n"
                        "  %5 = Load [ConstantBuffer] 0x1, 0x0, arg0, 0x2\n"
                        "  %6 = CompareEqual %0, 0x2\n"
                        "  %7 = ConditionalSelect %6, %5, %4\n"
                        "  %8 = Load [ConstantBuffer] 0x1, 0x0, arg0, 0x3\n"
                        "  %9 = CompareEqual %0, 0x3\n"
                        "  %10 = ConditionalSelect %9, %8, %7\n"
                        "  %11 = Copy [ConstantBuffer] %10\n"
                        "  arg2 = Copy %11\n"
                        "  Return\n");
    for (std::uint32_t e = 0; e < 4; ++e) {
        const std::uint32_t args[] = {2, e};
        EXPECT_EQ(TestSupport::IrEvaluator(r.Functions, options).Run(0, args, memory).OutArguments.at(0), before[e]);
        // Vector 2 starts at word 2 * 4 = 8, so component e reads 0x108 + e. The fixed value
        // guards against both runs being wrong in the same way.
        EXPECT_EQ(before[e], 0x108 + e);
    }
}

// Compute shader writing bytes and half-words of shared memory: the stores become helper calls,
// one helper per (size, memory), and the memory ends the same.
TEST(TransformPasses, SmallSharedStoresBecomeOneHelperPerMemoryAndComputeTheSame) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r(ShaderStage::Compute);
    r.UsedFeatures = FeatureFlags::SharedMemory;
    // The first two stores share size and memory and so share helper 1. The half-word store to
    // memory 1 needs helper 2, and the full-word store after it must stay a plain store.
    b.Node(0, I::Store, {b.C(0), b.Arg(0), b.Arg(1)})->StorageKind = SK::SharedMemory8;
    b.Node(0, I::Store, {b.C(0), b.Arg(2), b.Arg(3)})->StorageKind = SK::SharedMemory8;
    b.Node(0, I::Store, {b.C(1), b.Arg(2), b.Arg(3)})->StorageKind = SK::SharedMemory16;
    b.Node(0, I::Store, {b.C(1), b.Arg(0), b.Arg(1)})->StorageKind = SK::SharedMemory;
    b.Return(0);

    // Small stores take byte offsets and the full store takes a word index. The same arg0 = 5 is
    // therefore byte 5 of memory 0 and word 5 of memory 1, which is why memory 1 has six words.
    const std::uint32_t args[] = {5, 0x1234ABCD, 2, 0x5678EF01};
    TestSupport::ShaderMemory memory;
    memory.Shared[0] = {0x11111111u, 0x22222222u, 0x33333333u};
    memory.Shared[1] = {0x44444444u, 0x55555555u, 0x66666666u, 0x77777777u, 0x88888888u, 0x99999999u};
    r.Functions[0] = b.Function(4, 0);
    const auto before = TestSupport::IrEvaluator(r.Functions).Run(0, args, memory);

    Transform(b, r, ShaderStage::Compute);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  Call 0x1, arg0, arg1\n"
                        "  Call 0x1, arg2, arg3\n"
                        "  Call 0x2, arg2, arg3\n"
                        "  Store [SharedMemory] 0x1, arg0, arg1\n"
                        "  Return\n");
    // The program plus two helpers. This must hold before evaluating, as the calls refer to
    // entries 1 and 2.
    ASSERT_EQ(r.Functions.size(), 3u);
    const auto after = TestSupport::IrEvaluator(r.Functions).Run(0, args, memory);
    EXPECT_EQ(after.Memory, before.Memory);
    // Byte 5 is the second-lowest byte of word 1, so storing the low byte 0xCD turns 0x22222222
    // into 0x2222CD22.
    EXPECT_EQ(after.Memory.Shared.at(0)[1], 0x2222CD22u);
}

// Each pair lacks one of the two conditions: the first has the wrong stage, the second has no
// shared-memory feature. In both cases no helper may be added either.
TEST(TransformPasses, SmallSharedStoresStayOutsideComputeOrWithoutSharedMemory) {
    for (auto [stage, features] : {std::pair{ShaderStage::Fragment, FeatureFlags::SharedMemory},
                                   std::pair{ShaderStage::Compute, FeatureFlags::None}}) {
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r(stage);
        r.UsedFeatures = features;
        b.Node(0, I::Store, {b.C(0), b.Arg(0), b.Arg(1)})->StorageKind = SK::SharedMemory8;
        const std::string before = b.Dump();
        Transform(b, r, stage);
        EXPECT_EQ(b.Dump(), before);
        EXPECT_EQ(r.Functions.size(), 1u);
    }
}

// Signed shared atomics are lowered only for targets other than SPIR-V.
TEST(TransformPasses, SignedSharedAtomicsAreLoweredOnlyOffSpirv) {
    for (auto language : {Translation::TargetLanguage::Spirv, Translation::TargetLanguage::Glsl}) {
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r(ShaderStage::Compute);
        r.UsedFeatures = FeatureFlags::SharedMemory;
        IR::Operand* old = b.Local();
        b.Node(0, I::AtomicMaxS32, {b.C(0), b.Arg(0), b.Arg(1)}, old)->StorageKind = SK::SharedMemory;
        // The minimum takes the old value returned by the maximum as its operand, so the result of
        // the first call has to reach the second.
        b.Node(0, I::AtomicMinS32, {b.C(0), b.Arg(0), old}, b.Arg(2))->StorageKind = SK::SharedMemory;
        b.Return(0);
        const std::uint32_t args[] = {1, static_cast<std::uint32_t>(-5)};
        TestSupport::ShaderMemory memory;
        memory.Shared[0] = {0u, static_cast<std::uint32_t>(-9)};
        r.Functions[0] = b.Function(2, 1);
        // The context is built by hand because the target language must be changed before the pass
        // runs.
        Translation::TransformContext context = r.Context(arena, b.Blocks(), ShaderStage::Compute);
        context.TargetLanguage = language;
        TransformPasses::RunPass(context);
        if (language == Translation::TargetLanguage::Spirv) {
            // For SPIR-V it is enough that no helper was created; the dump and the evaluation
            // below apply to the lowered form.
            EXPECT_EQ(r.Functions.size(), 1u);
            continue;
        }
        EXPECT_EQ(b.Dump(), "b0:\n"
                            "  %0 = Call 0x1, arg0, arg1\n"
                            "  arg2 = Call 0x2, arg0, %0\n"
                            "  Return\n");
        const auto after = TestSupport::IrEvaluator(r.Functions).Run(0, args, memory);
        // max(-9, -5) = -5 is stored and -9 returned; min(-5, -9) stores -9 and returns -5.
        EXPECT_EQ(after.Memory.Shared.at(0)[1], static_cast<std::uint32_t>(-9));
        EXPECT_EQ(after.OutArguments, std::vector<std::uint32_t>{static_cast<std::uint32_t>(-5)});
    }
}

TEST(TransformPasses, ShufflesBecomeHelperCallsWithTheValidFlagAsOutput) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r;
    r.UsedFeatures = FeatureFlags::Shuffle;
    r.Accessor.SubgroupSize = 16;
    // ShuffleXor appears twice to show that a second use of a kind calls the existing helper
    // instead of adding another.
    const I kinds[] = {I::Shuffle, I::ShuffleDown, I::ShuffleUp, I::ShuffleXor, I::ShuffleXor};
    for (I kind : kinds) {
        IR::Operation* op = b.Node(0, kind, {b.Arg(0), b.Arg(1), b.C(0x1F)});
        // The first destination is the shuffled value and the second the valid flag. In the call,
        // the flag moves to the end of the arguments as an output.
        op->AppendDests({b.Local(), b.Local()});
    }
    // A shuffle with one destination has no valid flag to pass: it stays.
    b.Node(0, I::Shuffle, {b.Arg(0), b.Arg(1), b.C(0x1F)}, b.Local());
    Transform(b, r, ShaderStage::Fragment);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = Call 0x1, arg0, arg1, 0x1F, %1\n"
                        "  %2 = Call 0x2, arg0, arg1, 0x1F, %3\n"
                        "  %4 = Call 0x3, arg0, arg1, 0x1F, %5\n"
                        "  %6 = Call 0x4, arg0, arg1, 0x1F, %7\n"
                        "  %8 = Call 0x4, arg0, arg1, 0x1F, %9\n"
                        "  %10 = Shuffle arg0, arg1, 0x1F\n");
    // Four distinct kinds give four helpers next to the program, although five shuffles were
    // replaced.
    ASSERT_EQ(r.Functions.size(), 5u);
    EXPECT_EQ(r.Functions[1]->InArgumentsCount, 3);
    EXPECT_EQ(r.Functions[1]->OutArgumentsCount, 1);
}

// The operation has both destinations and would otherwise qualify; only the feature flag is left
// unset.
TEST(TransformPasses, ShufflesStayWithoutTheShuffleFeature) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r;
    IR::Operation* op = b.Node(0, I::ShuffleXor, {b.Arg(0), b.Arg(1), b.C(0x1F)});
    op->AppendDests({b.Local(), b.Local()});
    const std::string before = b.Dump();
    Transform(b, r, ShaderStage::Fragment);
    EXPECT_EQ(b.Dump(), before);
}

TEST(TransformPasses, TensorMultiplyAddCallsTheHelperOfItsScratchMemory) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r(ShaderStage::Compute);
    // The leading constant selects the scratch memory. It decides which helper is called and is
    // not passed on, so only the ten arguments after it appear in the calls.
    std::vector<IR::Operand*> sources{b.C(0)};
    for (int i = 0; i < 10; ++i) {
        sources.push_back(b.Arg(i));
    }
    // Two equal operations on the same scratch memory must end up calling one helper.
    for (int i = 0; i < 2; ++i) {
        IR::Operation* op = b.Node(0, I::MatrixMultiplyAdd, sources);
        op->AppendDests({b.Local(), b.Local()});
    }
    Transform(b, r, ShaderStage::Compute);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = Call 0x1, arg0, arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9, %1\n"
                        "  %2 = Call 0x1, arg0, arg1, arg2, arg3, arg4, arg5, arg6, arg7, arg8, arg9, %3\n");
    ASSERT_EQ(r.Functions.size(), 2u);
    EXPECT_EQ(r.Functions[1]->InArgumentsCount, 10);
    EXPECT_EQ(r.Functions[1]->OutArgumentsCount, 1);
}

// Operations of every block are visited, past empty blocks; phis are not offered to the passes.
TEST(TransformPasses, EveryOperationOfEveryBlockIsVisitedAndPhisAreSkipped) {
    for (bool withOperation : {false, true}) {
        IR::IrArena arena;
        Build b(arena, 3);
        Resources r;
        b.Fall(0, 1);
        b.Fall(1, 2);
        // Word 401 would set the flag if the phi were offered to the passes, so the run without
        // the extra operation proves that it is skipped.
        b.Phi(2, b.Local(), {{1, b.Cb(0, 401)}});
        b.Op(2, I::Add, {b.Arg(0), b.Arg(1)});
        if (withOperation) {
            // Placed after another addition in the last block, so the flag is set only if the walk
            // passes the two blocks before it and goes beyond the first operation.
            b.Op(2, I::Add, {b.Arg(0), b.Cb(0, 402)});
        }
        Transform(b, r, ShaderStage::Vertex);
        EXPECT_EQ(HasFlag(r.UsedFeatures, FeatureFlags::DrawParameters), withOperation);
    }
}

}  // namespace
}  // namespace PassBuild
