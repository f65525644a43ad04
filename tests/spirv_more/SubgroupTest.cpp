// Ballot, shuffles, votes and swizzle-add: module shape, and a run on lavapipe compared with
// values computed here for the subgroup width the driver really ran (measured by the ballot).

#include <bit>
#include <cstdio>

#include "MoreFixture.h"
#include "support/VulkanRunner.h"

namespace CodeGenTest {
namespace {

using VulkanTest::BufferBinding;
using VulkanTest::BufferKind;
// One workgroup of 64 is a whole multiple of each width the run accepts (4 to 32), so the expected
// values can assume full subgroups.
constexpr int Invocations = 64;

// Each row is a run of 64 result words, one per invocation: invocation 5 of BallotHighRow (3) is
// word 3 * 64 + 5 = 197. RowCount must stay last because it sizes the buffer.
enum Row : int {
    LaneRow,
    BallotAllRow,
    BallotOddRow,
    BallotHighRow,
    XorRow,
    BroadcastRow,
    DownRow,
    UpRow,
    AllRow,
    AnyRow,
    AllEqualRow,
    SwizzleRow,
    RowCount
};

// For a ballot, the index picks which 32-bit word of the mask is returned.
AstOperation* Typed(ProgramBuilder& b, Instruction inst, std::initializer_list<AstNode*> sources, int index = 0) {
    AstOperation* op = b.Op(inst, sources);
    op->Index = index;
    return op;
}

TEST(Subgroup, RunOnLavapipeAsComputedHere) {
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    ASSERT_TRUE(runner.Available()) << runner.Error();
    ProgramBuilder b;
    b.Compute(Invocations, 1, 1);
    b.Program->HelperFunctionsMask = Sh::StructuredIr::HelperFunctionsMask::SwizzleAdd;
    AddStorage(b, 1);
    b.UseIo(StorageKind::Input, IoVariable::ThreadId);
    b.UseIo(StorageKind::Input, IoVariable::SubgroupLaneId);
    StructuredFunction& main = b.AddFunction();
    AstBlock* m = main.MainBlock;
    AstOperand* g = b.Local(main, AggregateType::S32);
    AstOperand* lane = b.Local(main, AggregateType::S32);
    b.Assign(m, g, b.Mem(Instruction::Load, StorageKind::Input, {b.Const(35), b.Const(0)}));
    b.Assign(m, lane, b.Mem(Instruction::Load, StorageKind::Input, {b.Const(28)}));
    // Adding g to the row's start gives each invocation its own word, so no two of them write the
    // same place.
    auto store = [&](Row row, AstNode* value) {
        AstOperation* index = b.Op(Instruction::Add, {g, b.Const(row * Invocations)});
        b.Add(m, b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(1), b.Const(0), index, value}));
    };
    // Subgroups start at an even g, so odd g means odd lane and the ballot gives the 0xAAAAAAAA
    // pattern cut to the width.
    AstOperation* odd = b.Op(Instruction::CompareEqual, {b.Op(Instruction::BitwiseAnd, {g, b.Const(1)}), b.Const(1)});
    store(LaneRow, lane);
    store(BallotAllRow, Typed(b, Instruction::Ballot, {b.Const(1)}));
    store(BallotOddRow, Typed(b, Instruction::Ballot, {odd}));
    store(BallotHighRow, Typed(b, Instruction::Ballot, {b.Const(1)}, 1));
    // Integers ride through the float-typed shuffles as bit patterns.
    store(XorRow, b.Op(Instruction::ShuffleXor, {g, b.Const(1)}));
    store(BroadcastRow, b.Op(Instruction::Shuffle, {g, b.Const(0)}));
    store(DownRow, b.Op(Instruction::ShuffleDown, {g, b.Const(1)}));
    store(UpRow, b.Op(Instruction::ShuffleUp, {g, b.Const(1)}));
    store(AllRow, b.Op(Instruction::VoteAll, {b.Op(Instruction::CompareLess, {g, b.Const(60)})}));
    store(AnyRow, b.Op(Instruction::VoteAny, {b.Op(Instruction::CompareEqual, {g, b.Const(5)})}));
    // The condition flips every 8 invocations, so subgroups of 4 or 8 agree (all true or all false
    // both count as equal) while 16 or 32 see a mix.
    store(AllEqualRow,
          b.Op(Instruction::VoteAllEqual,
               {b.Op(Instruction::CompareLess, {b.Op(Instruction::BitwiseAnd, {g, b.Const(15)}), b.Const(8)})}));
    // 0xE4 is 11 10 01 00 in binary: two bits per lane, lowest first, so lanes 0 to 3 use
    // selectors 0 to 3.
    AstOperation* a = b.Op(Instruction::ConvertS32ToFP32, {g});
    store(SwizzleRow,
          b.Op(Instruction::ConvertFP32ToS32, {b.Op(Instruction::SwizzleAdd, {a, b.ConstF(100.0f), b.Const(0xE4)})}));

    std::vector<uint8_t> module;
    const std::string dis = ValidDisassembly(b, &module);
    // The trailing spaces keep the plain shuffle and All from matching the longer opcode names
    // that begin the same way.
    for (const char* op : {"OpGroupNonUniformBallot", "OpGroupNonUniformShuffleXor", "OpGroupNonUniformShuffle ",
                           "OpGroupNonUniformShuffleDown", "OpGroupNonUniformShuffleUp", "OpGroupNonUniformAll ",
                           "OpGroupNonUniformAny", "OpGroupNonUniformAllEqual"}) {
        EXPECT_NE(LinesWith(dis, {op, "%uint_3"}), "") << op;
    }
    EXPECT_EQ(Count(dis, "OpCapability GroupNonUniformShuffleRelative"), 1);
    EXPECT_EQ(Count(dis, "OpVectorExtractDynamic %float"), 2);

    // If the ballot row stays unwritten, its 7 has three bits set, a width the check below
    // rejects.
    std::vector<BufferBinding> buffers = {
        {0, 1, BufferKind::Storage, std::vector<uint32_t>(RowCount * Invocations, 7)}};
    ASSERT_EQ(runner.Run(SpirvTest::Words(module), buffers, 1), "") << runner.DeviceName();
    auto at = [&](Row row, int k) { return buffers[0].Data[static_cast<size_t>(row * Invocations + k)]; };

    const uint32_t width = static_cast<uint32_t>(std::popcount(at(BallotAllRow, 0)));
    std::printf("measured subgroup width %u\n", width);
    ASSERT_TRUE(width == 4 || width == 8 || width == 16 || width == 32) << width;
    // Shifting a 32-bit value by 32 is undefined, so width 32 takes its mask directly; width 8
    // gives 0xFF.
    const uint32_t all = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    for (int k = 0; k < Invocations; k++) {
        const uint32_t gk = static_cast<uint32_t>(k);
        const uint32_t l = gk % width;
        // First invocation of the subgroup: k = 13 at width 8 is lane 5 with base 8. This holds
        // only if lanes follow invocation order, hence the assert on the lane row before the other
        // rows are compared.
        const uint32_t base = gk - l;
        SCOPED_TRACE(testing::Message() << "invocation " << k << ", width " << width);
        ASSERT_EQ(at(LaneRow, k), l);
        EXPECT_EQ(at(BallotAllRow, k), all);
        EXPECT_EQ(at(BallotOddRow, k), all & 0xAAAAAAAAu);
        EXPECT_EQ(at(BallotHighRow, k), 0u);
        EXPECT_EQ(at(XorRow, k), gk ^ 1);
        EXPECT_EQ(at(BroadcastRow, k), base);
        // The last lane has no neighbour above it and lane 0 none below, so those shuffle results
        // are undefined and not compared.
        if (l + 1 < width) {
            EXPECT_EQ(at(DownRow, k), gk + 1);
        }
        if (l >= 1) {
            EXPECT_EQ(at(UpRow, k), gk - 1);
        }
        // At width 8 the subgroup at 48 ends at 56 and passes, while the one at 56 holds 60 to 63
        // and fails. True is stored as all ones.
        EXPECT_EQ(at(AllRow, k), base + width <= 60 ? 0xFFFFFFFFu : 0u);
        EXPECT_EQ(at(AnyRow, k), base <= 5 && 5 < base + width ? 0xFFFFFFFFu : 0u);
        EXPECT_EQ(at(AllEqualRow, k), width <= 8 ? 0xFFFFFFFFu : 0u);
        const float af = static_cast<float>(k);
        // With a = k and b = 100, k = 5 is selector 1 and gives 100 - 5 = 95.
        const float expected[4] = {af + 100.0f, 100.0f - af, af - 100.0f, 100.0f};
        // Compared as signed because selector 2 can go below zero: k = 2 gives -98.
        EXPECT_EQ(static_cast<int32_t>(at(SwizzleRow, k)), static_cast<int32_t>(expected[l & 3]));
    }
}

// The factor tables are constant vectors (selector 3 scales a by 0.0); the sum is not kept precise.
TEST(Subgroup, SwizzleAddUsesBothFactorTables) {
    ProgramBuilder b;
    b.Program->HelperFunctionsMask = Sh::StructuredIr::HelperFunctionsMask::SwizzleAdd;
    AddStorage(b, 1);
    StructuredFunction& main = b.AddFunction();
    b.Add(main.MainBlock, b.Mem(Instruction::Store, StorageKind::StorageBuffer,
                                {b.Const(1), b.Const(0), b.Const(0),
                                 b.Op(Instruction::SwizzleAdd, {b.ConstF(1.0f), b.ConstF(2.0f), b.Const(0xE4)})}));
    const std::string dis = ValidDisassembly(b);
    // The first table scales a and the second b; read by column, selectors 0 to 3 give a + b, b -
    // a, a - b and b.
    EXPECT_NE(LinesWith(dis, {"OpConstantComposite %v4float %float_1 %float_n1 %float_1 %float_0"}), "") << dis;
    EXPECT_NE(LinesWith(dis, {"OpConstantComposite %v4float %float_1 %float_1 %float_n1 %float_1"}), "");
    EXPECT_EQ(Count(dis, "NoContraction"), 0);
}

}  // namespace
}  // namespace CodeGenTest
