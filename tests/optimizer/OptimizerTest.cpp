/*
 * Builds small shader IR programs, runs the optimizer over them and compares the printed IR, the
 * surviving nodes or the evaluated result with what is expected. Tests of the passes themselves go
 * through Optimize, which also checks that operand use sets still match the nodes. Tests that
 * depend on shader stage, host features or the transform passes call the driver,
 * Optimizer::RunPass, with a context made from Resources. Results are copied to arguments because
 * such a write keeps its producers alive, while an unread local lets its chain be removed. The
 * last two tests query the Utils functions directly without running a pass.
 */
#include <bit>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shader/translation/Optimizations/Optimizer.h"
#include "shader/translation/Optimizations/Utils.h"
#include "shader/translation/Transforms/TransformPasses.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/TranslatorException.h"
#include "support/IrEvaluator.h"
#include "support/PassBuild.h"

namespace PassBuild {
namespace {

namespace Optimizer = Translation::Optimizations::Optimizer;
namespace Utils = Translation::Optimizations::Utils;
using Vesmorn::Graphics::Shader::SamplerType;
using Vesmorn::Graphics::Shader::TextureFormat;

// Hands the passes only the arena, the blocks and a resource manager, so no result here can depend
// on a shader stage. The check afterwards catches a removal or replacement that left a stale
// reader behind even when the printed IR looks right.
void Optimize(Build& b) {
    Resources resources;
    Optimizer::RunOptimizationPasses(b.Arena(), b.Blocks(), resources.Manager);
    ExpectConsistentUses(b.Blocks());
}

TEST(Optimizer, CopyReadByAPhiIsPropagatedAndRemoved) {
    IR::IrArena arena;
    Build b(arena, 3);
    IR::Operand* copied = b.Local();
    // The only reader of this copy is a phi, whose sources are kept per incoming block; the b0
    // entry must become arg0 before the copy can go.
    b.Copy(0, copied, b.Arg(0));
    b.BranchIf(0, true, b.Arg(1), 2, b.Label(), 1);
    b.Fall(1, 2);
    IR::Operand* merged = b.Local();
    b.Phi(2, merged, {{0, copied}, {1, b.Arg(2)}});
    b.Copy(2, b.Arg(3), merged);
    b.Return(2);
    Optimize(b);
    EXPECT_EQ(b.Dump(), "b0: next=b1 branch=b2\n"
                        "  L0 = BranchIfTrue arg1\n"
                        "b1: next=b2\n"
                        "b2:\n"
                        "  %0 = Phi b0:arg0, b1:arg2\n"
                        "  arg3 = Copy %0\n"
                        "  Return\n");
}

TEST(Optimizer, RemovingTheEndOfAChainQueuesTheProducersAndALaterSweepUnlinksThem) {
    IR::IrArena arena;
    Build b(arena, 1);
    IR::Operand* a = b.Op(0, I::Add, {b.Arg(0), b.C(1)});
    IR::Operand* bb = b.Op(0, I::Add, {a, b.C(2)});
    // Three adds form a chain: c reads b and b reads a. Nothing reads c, so removing it leaves b
    // and then a without a reader.
    IR::Operation* c = b.Node(0, I::Add, {bb, b.C(3)}, b.Local());
    Optimizer::RemoveNode(b.Block(0), c);
    EXPECT_EQ(b.Block(0)->Operations.Count(), 2u);  // a and b stay in the block...
    EXPECT_TRUE(bb->Uses.Empty());
    EXPECT_TRUE(a->Uses.Empty());  // ...but b no longer counts as a reader of a
    Optimize(b);
    EXPECT_TRUE(b.Block(0)->Operations.Empty());
}

TEST(Optimizer, RemovalCascadeSkipsProducersThatAreNotDead) {
    // n writes arg4 and an unread local; removing the reader r of that local must not drop n from
    // the use set of the phi it reads, or the later phi propagation would miss it.
    IR::IrArena arena;
    Build b(arena, 4);
    IR::Operand* a0 = b.Arg(0);
    b.Fall(0, 1);
    IR::Operand* merged = b.Local();
    IR::PhiNode* phi = b.Phi(1, merged, {{0, a0}});
    IR::Operand* local = b.Local();
    // Created without operands first because it needs two destinations; arg4 keeps it alive even
    // once local has no reader.
    IR::Operation* n = b.Node(1, I::Add, {}, nullptr);
    n->SetSources({merged, b.C(1)});
    n->AppendDests({b.Arg(4), local});
    b.Op(1, I::Add, {local, b.C(2)});  // r: dead
    b.BranchIf(1, true, b.Arg(1), 3, b.Label(), 2);
    IR::Operand* again = b.Local();
    b.Copy(2, again, a0);
    b.Branch(2, 1, b.Label());
    // Closes the loop from b1 to b2 and back. Once the copy in b2 is propagated, both phi sources
    // are a0, so the phi folds and its readers must take a0 instead. Those readers are found
    // through the use set of merged, so n has to be in it still.
    phi->AddSource(b.Block(2), again);
    b.Return(3);
    Optimize(b);
    EXPECT_EQ(n->GetSource(0), a0) << b.Dump();
    EXPECT_TRUE(b.Block(1)->Operations.Contains(n));
}

TEST(Optimizer, UnreadResultsOfSideEffectsStayAndOthersGo) {
    IR::IrArena arena;
    Build b(arena, 1);
    // The call's result is unread, but the callee may have effects, so the node stays with its
    // destination.
    b.Node(0, I::Call, {b.C(1), b.Arg(0)}, b.Local());
    b.Node(0, I::AtomicAdd, {b.C(0), b.C(0), b.Arg(0)}, b.Local())->StorageKind = SK::StorageBuffer;
    b.Block(0)->Operations.AddLast(IR::TextureOperation::New(arena, I::ImageAtomic, SamplerType::Texture2D,
                                                             TextureFormat::R32Uint, IR::TextureFlags::None, 0, 1, 0,
                                                             {b.Local()}, {b.Arg(0), b.Arg(1), b.Arg(2)}));
    // Loads and arithmetic have no effect besides their result, so this node and the two after it
    // disappear.
    b.Load(0, SK::StorageBuffer, {b.C(0), b.C(0), b.Arg(0)});
    b.Load(0, SK::Input, {b.C(9), b.C(0)});
    b.Op(0, FP32(I::Add), {b.Arg(0), b.Arg(1)});
    Optimize(b);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = Call 0x1, arg0\n"
                        "  %1 = AtomicAdd [StorageBuffer] 0x0, 0x0, arg0\n"
                        "  %2 = ImageAtomic {Texture2D fmt=R32Uint flags=None binding=0:1} arg0, arg1, arg2\n");
}

TEST(Optimizer, PhiOfOneValueIsPropagatedAndPhiOfTwoLocalsKept) {
    IR::IrArena arena;
    Build b(arena, 3);
    IR::Operand* l0 = b.Op(0, I::Add, {b.Arg(0), b.Arg(1)});
    b.BranchIf(0, true, b.Arg(2), 2, b.Label(), 1);
    IR::Operand* l1 = b.Op(1, I::Subtract, {b.Arg(0), b.Arg(1)});
    b.Fall(1, 2);
    IR::Operand* same = b.Local();
    IR::Operand* sameLocal = b.Local();
    IR::Operand* different = b.Local();
    b.Phi(2, same, {{0, b.C(7)}, {1, b.C(7)}});
    // The same local arrives on both edges; it is defined in b0, ahead of the branch, so b2 can
    // read it without the phi.
    b.Phi(2, sameLocal, {{0, l0}, {1, l0}});
    // Each edge brings a different local, so only a phi can pick the value; it also keeps the
    // subtract in b1 alive.
    b.Phi(2, different, {{0, l0}, {1, l1}});
    b.Copy(2, b.Arg(3), same);
    b.Copy(2, b.Arg(4), sameLocal);
    b.Copy(2, b.Arg(5), different);
    b.Return(2);
    Optimize(b);
    EXPECT_EQ(b.Dump(), "b0: next=b1 branch=b2\n"
                        "  %0 = Add arg0, arg1\n"
                        "  L0 = BranchIfTrue arg2\n"
                        "b1: next=b2\n"
                        "  %1 = Subtract arg0, arg1\n"
                        "b2:\n"
                        "  %2 = Phi b0:%0, b1:%1\n"
                        "  arg3 = Copy 0x7\n"
                        "  arg4 = Copy %0\n"
                        "  arg5 = Copy %2\n"
                        "  Return\n");
}

TEST(Optimizer, QuadShuffleAndSwizzleAddBecomeDerivatives) {
    struct DerivativeCase {
        int Lane;
        int Clamp;
        int Swizzle;
        I Expected;  // SwizzleAdd when nothing changes
    };
    // Lane and swizzle must match as a pair: 1 with 0x99 gives Ddx, 2 with 0xA5 gives Ddy.
    // Swapping them, using lane 3 or changing Clamp from 0x1C03 to 0x1C1F must leave the swizzle
    // add alone.
    const std::vector<DerivativeCase> cases = {
        {1, 0x1C03, 0x99, I::Ddx},        {2, 0x1C03, 0xA5, I::Ddy},        {1, 0x1C03, 0xA5, I::SwizzleAdd},
        {2, 0x1C03, 0x99, I::SwizzleAdd}, {3, 0x1C03, 0x99, I::SwizzleAdd}, {1, 0x1C1F, 0x99, I::SwizzleAdd},
    };
    for (const DerivativeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "lane " << c.Lane << " swizzle " << c.Swizzle);
        IR::IrArena arena;
        Build b(arena, 1);
        IR::Operand* x = b.Load(0, SK::Input, {b.C(34), b.C(0)});
        IR::Operand* shuffled = b.Op(0, I::ShuffleXor, {x, b.C(c.Lane), b.C(c.Clamp)});
        IR::Operand* result = b.Op(0, I::SwizzleAdd, {shuffled, x, b.C(c.Swizzle)});
        b.Copy(0, b.Arg(0), result);
        Optimize(b);
        const IR::Operation* writer = IR::As<IR::Operation>(result->Assigner);
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(writer->Instruction, c.Expected);
        // Four nodes are the load, shuffle, swizzle add and copy. After a match the shuffle has
        // lost its only reader and is removed, leaving three.
        const bool shuffleKept = b.Block(0)->Operations.Count() == 4;
        EXPECT_EQ(shuffleKept, c.Expected == I::SwizzleAdd);
        if (c.Expected != I::SwizzleAdd) {
            // The derivative works on the unshuffled value, so it has to read x rather than the
            // shuffle's result.
            EXPECT_EQ(writer->GetSource(0), x);
        }
    }

    // A second reader keeps the shuffle alive.
    IR::IrArena arena;
    Build b(arena, 1);
    IR::Operand* x = b.Arg(0);
    IR::Operand* shuffled = b.Op(0, I::ShuffleXor, {x, b.C(1), b.C(0x1C03)});
    IR::Operand* result = b.Op(0, I::SwizzleAdd, {shuffled, x, b.C(0x99)});
    b.Copy(0, b.Arg(1), result);
    b.Copy(0, b.Arg(2), shuffled);
    Optimize(b);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = ShuffleXor arg0, 0x1, 0x1C03\n"
                        "  %1 = Ddx arg0\n"
                        "  arg1 = Copy %1\n"
                        "  arg2 = Copy %0\n");
}

// Packing to a half rounds, so the unpack of a pack reads the packed value only where that value
// is already a half: an unpacked half or a constant a half holds exactly.
TEST(Optimizer, UnpackOfAPackReadsThePackedValueOnlyWhenItIsAHalf) {
    struct Case {
        const char* Name;
        std::uint32_t Constant;
        bool Folds;
    };
    // Between 8192 and 16384 the values of a half are 8 apart, so 12345.5 becomes 12344. 65520
    // lies midway between 65504 and 65536 and rounds up to infinity. Below 2^-14 the step is
    // 2^-24, so 1.5 * 2^-24 falls between two values. A NaN is expected to keep the pair too.
    const Case cases[] = {
        {"1.0", 0x3F800000u, true},
        {"65504, the largest half", 0x477FE000u, true},
        {"2^-24, the smallest subnormal half", 0x33800000u, true},
        {"3 * 2^-24, a subnormal half", 0x34400000u, true},
        {"-0.0", 0x80000000u, true},
        {"-inf", 0xFF800000u, true},
        {"1.0 + 2^-23 rounds", 0x3F800001u, false},
        {"12345.5 rounds to 12344", 0x4640E600u, false},
        {"65520 overflows to inf", 0x477FF000u, false},
        {"2^-25 underflows", 0x33000000u, false},
        {"1.5 * 2^-24 is between subnormals", 0x33C00000u, false},
        {"NaN", 0x7FC00000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        IR::IrArena arena;
        Build b(arena, 1);
        // The upper lane comes from arg1, so the pack as a whole can't become a constant and only
        // the unpack of the low lane can fold.
        IR::Operand* packed = b.Op(0, I::PackHalf2x16, {b.U(c.Constant), b.Arg(1)});
        IR::Operand* low = b.Op(0, I::UnpackHalf2x16, {packed}, 0);
        b.Copy(0, b.Arg(3), low);
        Optimize(b);
        if (c.Folds) {
            EXPECT_EQ(b.Dump(), fmt::format("b0:\n  arg3 = Copy 0x{:X}\n", c.Constant));
        } else {
            EXPECT_EQ(b.Dump(), fmt::format("b0:\n"
                                            "  %0 = PackHalf2x16 0x{:X}, arg1\n"
                                            "  %1 = UnpackHalf2x16 %0\n"
                                            "  arg3 = Copy %1\n",
                                            c.Constant));
        }
    }

    // A value of any other origin keeps the pair; a lane that was unpacked from a half is read
    // directly.
    IR::IrArena arena;
    Build b(arena, 1);
    // Lane 1 of arg0 is a half already, so packing it into lane 0 loses nothing. arg1 in the other
    // lane may be an arbitrary float: unpacking it must give the rounded value, and that unpack
    // keeps the pack alive.
    IR::Operand* half = b.Op(0, I::UnpackHalf2x16, {b.Arg(0)}, 1);
    IR::Operand* packed = b.Op(0, I::PackHalf2x16, {half, b.Arg(1)});
    IR::Operand* high = b.Op(0, I::UnpackHalf2x16, {packed}, 1);
    IR::Operand* low = b.Op(0, I::UnpackHalf2x16, {packed}, 0);
    b.Copy(0, b.Arg(2), high);
    b.Copy(0, b.Arg(3), low);
    Optimize(b);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = UnpackHalf2x16 idx=1 arg0\n"
                        "  %1 = PackHalf2x16 %0, arg1\n"
                        "  %2 = UnpackHalf2x16 idx=1 %1\n"
                        "  arg2 = Copy %2\n"
                        "  arg3 = Copy %0\n");
}

// The round trip of a float through a half, optimised and then evaluated, gives the half's value.
TEST(Optimizer, HalfRoundTripOfAFloatStillRoundsAfterOptimisation) {
    // Just above 1.0 the values of a half are 2^-10 apart, so 1 + 2^-23 drops to 1. 2^-26 is under
    // half of the smallest subnormal, 2^-24, and becomes 0. -2.5 is exact and comes back
    // unchanged.
    const std::pair<float, float> cases[] = {
        {12345.5f, 12344.0f}, {1.0f + 0x1p-23f, 1.0f}, {65520.0f, std::numeric_limits<float>::infinity()},
        {0x1p-26f, 0.0f},     {-2.5f, -2.5f},
    };
    for (const auto& [value, rounded] : cases) {
        IR::IrArena arena;
        Build b(arena, 1);
        IR::Operand* packed = b.Op(0, I::PackHalf2x16, {b.Arg(0), b.Arg(1)});
        IR::Operand* low = b.Op(0, I::UnpackHalf2x16, {packed}, 0);
        b.Copy(0, b.Arg(2), low);
        b.Return(0);
        Optimize(b);
        IR::Function* function = b.Function(2, 1);
        TestSupport::IrEvaluator evaluator(std::span<IR::Function* const>(&function, 1));
        // The evaluator takes 32-bit words, so the float is passed by its bits; the 0 fills the
        // upper lane, which is not unpacked.
        const std::uint32_t args[] = {std::bit_cast<std::uint32_t>(value), 0};
        const TestSupport::EvalResult result = evaluator.Run(0, args, {});
        ASSERT_EQ(result.OutArguments.size(), 1u);
        EXPECT_EQ(std::bit_cast<float>(result.OutArguments[0]), rounded) << value;
    }
}

// v = (a * w) * (1.0 / w) with w the fragment coordinate's w, run through the whole driver.
std::string RunPerspectivePattern(ShaderStage stage, float numerator) {
    IR::IrArena arena;
    Build b(arena, 1);
    IR::Operand* a = b.InputLoad(0, IR::IoVariable::UserDefined, 0);
    IR::Operand* w = b.InputLoad(0, IR::IoVariable::FragmentCoord, 3);
    // w is loaded a second time, so the match has to recognise two loads of the same input and not
    // one shared operand.
    IR::Operand* w2 = b.InputLoad(0, IR::IoVariable::FragmentCoord, 3);
    IR::Operand* aw = b.Op(0, FP32(I::Multiply), {a, w});
    // Only a numerator of 1.0 makes the product equal a; with 2.0 it is 2 * a and the pattern must
    // stay.
    IR::Operand* rcp = b.Op(0, FP32(I::Divide), {b.CF(numerator), w2});
    IR::Operand* v = b.Op(0, FP32(I::Multiply), {aw, rcp});
    b.Copy(0, b.Arg(0), v);
    Resources resources(stage);
    Translation::TransformContext context = resources.Context(arena, b.Blocks(), stage);
    Optimizer::RunPass(context);
    ExpectConsistentUses(b.Blocks());
    return b.Dump();
}

TEST(Optimizer, PerspectiveCorrectionByFragmentWIsUndoneInFragmentShadersOnly) {
    EXPECT_EQ(RunPerspectivePattern(ShaderStage::Fragment, 1.0f), "b0:\n"
                                                                  "  %0 = Load [Input] 0x25, 0x0\n"
                                                                  "  arg0 = Copy %0\n");
    const std::string untouched = "b0:\n"
                                  "  %0 = Load [Input] 0x25, 0x0\n"
                                  "  %1 = Load [Input] 0x9, 0x3\n"
                                  "  %2 = Load [Input] 0x9, 0x3\n"
                                  "  %3 = Multiply|FP32 %0, %1\n"
                                  "  %4 = Divide|FP32 0x3F800000, %2\n"
                                  "  %5 = Multiply|FP32 %3, %4\n"
                                  "  arg0 = Copy %5\n";
    EXPECT_EQ(RunPerspectivePattern(ShaderStage::Vertex, 1.0f), untouched);
    std::string two = untouched;
    // 0x3F800000 is 1.0f and 0x40000000 is 2.0f; both texts are 10 characters long, so the
    // replacement changes the numerator and nothing else.
    two.replace(two.find("0x3F800000"), 10, "0x40000000");
    EXPECT_EQ(RunPerspectivePattern(ShaderStage::Fragment, 2.0f), two);
}

// The optimizer leaves per block the transform passes that may rewrite one of its nodes; blocks
// that FP64 lowering and global-to-storage rewrite after the first sweep gain nodes (an FP32
// divide, storage accesses) that sweep never saw. The passes then do what they do without it.
TEST(Optimizer, TransformCandidatesCoverTheBlocksAsTheOptimizerLeavesThem) {
    namespace TransformPasses = Translation::Transforms::TransformPasses;
    // Optimizes a fresh build of the same program, then runs the transform passes with or without
    // the per-block candidate masks and returns the dump. left receives the masks before the
    // transform passes see them.
    auto run = [](bool keepCandidates, std::vector<std::uint16_t>& left) {
        IR::IrArena arena;
        Build b(arena, 4);
        // Each block holds something different for the later passes: an FP64 divide, a global
        // memory load, a texture sample and a SharedMemory8 store.
        IR::Operand* packed = b.Op(0, I::PackDouble2x32, {b.Arg(0), b.Arg(1)});
        IR::Operand* quotient = b.Op(0, FP64(I::Divide), {packed, packed});
        b.Copy(0, b.Arg(2), quotient);
        b.Fall(0, 1);
        IR::Operand* base = b.Op(1, I::Add, {b.Cb(3, 8), b.Arg(0)});
        IR::Operand* value = b.Load(1, SK::GlobalMemory, {base, b.Cb(3, 9)});
        b.Copy(1, b.Arg(3), value);
        b.Fall(1, 2);
        b.Tex(2, I::TextureSample, SamplerType::Texture2D, IR::TextureFlags::None, {b.Local()}, {b.Arg(0), b.Arg(1)}, 0,
              0);
        b.Fall(2, 3);
        b.Node(3, I::Store, {b.C(0), b.Arg(0), b.Arg(1)})->StorageKind = SK::SharedMemory8;
        b.Return(3);
        Resources resources;
        resources.Accessor.SupportsShaderFloat64 = false;
        resources.Accessor.ReducedPrecision = true;
        resources.UsedFeatures = Translation::FeatureFlags::SharedMemory;
        Translation::TransformContext context = resources.Context(arena, b.Blocks(), ShaderStage::Fragment);
        // One id for every request is enough here, since the program is dumped and not evaluated.
        Optimizer::RunPass(context, [](Translation::HelperFunctionName) { return 1; });
        left = context.TransformCandidates;
        EXPECT_EQ(left.size(), b.Blocks().size());
        for (std::size_t i = 0; i < b.Blocks().size() && i < left.size(); ++i) {
            std::uint16_t held = 0;
            for (const IR::INode* node : b.Blocks()[i]->Operations) {
                if (const IR::Operation* operation = IR::As<IR::Operation>(node)) {
                    held |= TransformPasses::CandidatesOf(*operation);
                }
            }
            // Extra bits in left are allowed; a bit that a node holds but left lacks fails, as the
            // transform passes could then skip that node. For example, held 0b101 with left 0b001
            // leaves 0b100.
            EXPECT_EQ(held & ~left[i], 0) << "block " << i;
        }
        // An empty vector stands for no candidate information, so the passes have to work from the
        // blocks alone.
        if (!keepCandidates) {
            context.TransformCandidates.clear();
        }
        TransformPasses::RunPass(context);
        // Holds in both runs: the passes drop the masks when done, as masks taken before the
        // rewrite need not describe the blocks after it.
        EXPECT_TRUE(context.TransformCandidates.empty());
        ExpectConsistentUses(b.Blocks());
        return b.Dump();
    };
    std::vector<std::uint16_t> left;
    const std::string withCandidates = run(true, left);
    std::vector<std::uint16_t> unused;
    EXPECT_EQ(withCandidates, run(false, unused));
    // The lowered divide is an FP32 one, which only ForcePreciseEnable looks for: block 0 holds
    // its bit though the first sweep saw an FP64 divide.
    IR::IrArena arena;
    Build one(arena, 1);
    one.Op(0, FP32(I::Divide), {one.Arg(0), one.Arg(1)});
    one.Op(0, I::Add, {one.Arg(0), one.Arg(1)});
    const IR::Operation* divide = IR::As<IR::Operation>(one.Block(0)->Operations.First());
    const IR::Operation* add = IR::As<IR::Operation>(one.Block(0)->Operations.Last());
    // Keeping the bits that the divide has and the integer add lacks isolates the divide's own
    // pass without naming its bit here.
    const std::uint16_t precise = TransformPasses::CandidatesOf(*divide) & ~TransformPasses::CandidatesOf(*add);
    ASSERT_NE(precise, 0);
    ASSERT_EQ(left.size(), 4u);
    EXPECT_EQ(left[0] & precise, precise);
}

TEST(Optimizer, DriverLowersFp64OnlyWhenTheHostLacksIt) {
    for (bool hostHasFp64 : {true, false}) {
        IR::IrArena arena;
        Build b(arena, 1);
        IR::Operand* packed = b.Op(0, I::PackDouble2x32, {b.Arg(0), b.Arg(1)});
        IR::Operand* sum = b.Op(0, FP64(I::Add), {packed, packed});
        b.Copy(0, b.Arg(2), sum);
        Resources resources;
        resources.Accessor.SupportsShaderFloat64 = hostHasFp64;
        int requests = 0;
        Translation::TransformContext context = resources.Context(arena, b.Blocks(), ShaderStage::Compute);
        // The ids grow with each request, so requests ends as the number of helpers asked for: one
        // pack, hence 1 when lowered and 0 otherwise.
        Optimizer::RunPass(context, [&](Translation::HelperFunctionName) { return ++requests; });
        EXPECT_EQ(IR::As<IR::Operation>(sum->Assigner)->Instruction, hostHasFp64 ? FP64(I::Add) : FP32(I::Add));
        EXPECT_EQ(resources.Accessor.CallCount("QueryHostSupportsShaderFloat64"), 1);
        EXPECT_EQ(requests, hostHasFp64 ? 0 : 1);
    }

    // Without a helper-function manager (only a direct caller can pass none) the lowering refuses.
    IR::IrArena arena;
    Build b(arena, 1);
    IR::Operand* packed = b.Op(0, I::PackDouble2x32, {b.Arg(0), b.Arg(1)});
    b.Copy(0, b.Arg(2), packed);
    Resources resources;
    resources.Accessor.SupportsShaderFloat64 = false;
    Translation::TransformContext context = resources.Context(arena, b.Blocks(), ShaderStage::Compute);
    context.Hfm = nullptr;
    try {
        // Must throw; returning normally reaches the failure on the next line, and an exception of
        // an unrelated type escapes the handler and fails the test as well.
        Optimizer::RunPass(context);
        ADD_FAILURE() << "no failure";
    } catch (const Vesmorn::Graphics::Shader::TranslatorException& e) {
        EXPECT_EQ(e.KindName(), "InvalidOperationException");
    }
}

TEST(Utils, FindLastOperationFollowsPhisToTheValueOfTheMatchingPath) {
    // b0: if (c) goto b2; b1: v1; b2: x = phi(b0: v0, b1: v1); if (c) goto b4; b3; b4.
    IR::IrArena arena;
    Build b(arena, 5);
    IR::Operand* c = b.Op(0, I::CompareLess, {b.Arg(0), b.Arg(1)});
    IR::Operand* v0 = b.Op(0, I::Add, {b.Arg(0), b.C(1)});
    b.BranchIf(0, true, c, 2, b.Label(), 1);
    IR::Operand* v1 = b.Op(1, I::Add, {b.Arg(0), b.C(2)});
    b.Fall(1, 2);
    IR::Operand* x = b.Local();
    b.Phi(2, x, {{0, v0}, {1, v1}});
    b.BranchIf(2, true, c, 4, b.Label(), 3);
    b.Fall(3, 4);
    b.Return(4);
    // b3 is entered only when c is false, and c being false in b0 leads through b1, so x must hold
    // v1 there.
    EXPECT_EQ(Utils::FindLastOperation(x, b.Block(3)), v1);
    EXPECT_EQ(Utils::FindLastOperation(x, b.Block(4)), x);  // no fall-through branch into b4
    // v0 is not written by a phi, so there is nothing to follow and it comes back unchanged.
    EXPECT_EQ(Utils::FindLastOperation(v0, b.Block(3)), v0);

    IR::Operand* single = b.Local();
    // An undefined source puts no demand on the value, so the phi resolves to its one defined
    // source, v1.
    b.Phi(4, single, {{2, v1}, {3, b.Undef()}});
    IR::Operand* outer = b.Local();
    // This phi is not added to a block, so it is reachable only through its operand. Two of its
    // three sources are undefined, which leaves v0.
    IR::PhiNode* phi = IR::PhiNode::New(arena, outer);
    phi->AddSource(b.Block(0), v0);
    phi->AddSource(b.Block(1), b.Undef());
    phi->AddSource(b.Block(2), b.Undef());
    EXPECT_EQ(Utils::FindLastOperation(outer, b.Block(4)), v0);
    EXPECT_EQ(Utils::FindLastOperation(single, b.Block(4)), v1);
}

TEST(Utils, SourcesCompareByValueOnlyForConstantsAndConstantBufferWords) {
    IR::IrArena arena;
    Build b(arena, 1);
    IR::Operand* l = b.Local();
    IR::Operation* constants = b.Node(0, I::Add, {b.C(3), b.Cb(1, 4)}, b.Local());
    IR::Operation* sameValues = b.Node(0, I::Add, {b.C(3), b.Cb(1, 4)}, b.Local());
    IR::Operation* locals = b.Node(0, I::Add, {l, b.Local()}, b.Local());
    IR::Operation* sameLocal = b.Node(0, I::Add, {l, l}, b.Local());
    EXPECT_TRUE(Utils::AreAllSourcesEqual(constants, sameValues));
    EXPECT_FALSE(Utils::AreAllSourcesTheSameOperand(constants));
    EXPECT_FALSE(Utils::AreAllSourcesTheSameOperand(locals));
    EXPECT_TRUE(Utils::AreAllSourcesTheSameOperand(sameLocal));
    // The first sources match, both being l, but the second ones are separate locals, and locals
    // are equal only when they are the same operand.
    EXPECT_FALSE(Utils::AreAllSourcesEqual(locals, sameLocal));
}

}  // namespace
}  // namespace PassBuild
