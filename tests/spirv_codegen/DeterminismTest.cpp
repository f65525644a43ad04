// The same program gives the same bytes: twice in one process (the second time from reused
// builder pools) and against a hash recorded from an earlier run.

#include <gtest/gtest.h>

#include "CodeGenFixture.h"
#include "support/SpirvTools.h"

namespace CodeGenTest {
namespace {

using Sh::StructuredIr::BufferDefinition;
using Sh::StructuredIr::BufferLayout;
using Sh::StructuredIr::StructureField;
using Sh::StructuredIr::StructureType;

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3ull;
    }
    return hash;
}

// data[GlobalId.x] = GlobalId.x * 3 + 1 when it is below 32, else 0.
void BuildSmallProgram(ProgramBuilder& b) {
    b.Compute(32, 1, 1);
    b.Properties.AddOrUpdateStorageBuffer(
        BufferDefinition("cp_s0", 0, 0, BufferLayout::Std430,
                         StructureType({StructureField(AggregateType::U32 | AggregateType::Array, "data", 0)})));
    b.UseIo(StorageKind::Input, IoVariable::GlobalId);
    StructuredFunction& main = b.AddFunction();
    AstOperand* x = b.Local(main, AggregateType::U32);
    AstOperand* v = b.Local(main, AggregateType::S32);
    b.Assign(main.MainBlock, x, b.Mem(Instruction::Load, StorageKind::Input, {b.Const(15), b.Const(0)}));
    b.Assign(main.MainBlock, v, b.Const(0));
    AstBlock* ifBlock = b.Block(main.MainBlock, AstBlockType::If, b.Op(Instruction::CompareLessU32, {x, b.Const(32)}));
    b.Assign(ifBlock, v, b.Op(Instruction::Add, {b.Op(Instruction::Multiply, {x, b.Const(3)}), b.Const(1)}));
    b.Add(main.MainBlock, b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(0), b.Const(0), x, v}));
}

TEST(Determinism, SameProgramSameBytes) {
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    {
        ProgramBuilder b;
        BuildSmallProgram(b);
        first = b.Generate();
    }
    {
        ProgramBuilder b;
        BuildSmallProgram(b);
        second = b.Generate();
    }
    ASSERT_EQ(SpirvTest::Validate(first), "");
    EXPECT_EQ(first, second);
    // Recorded from the module as first written; any change of ids, order or encoding shows here.
    EXPECT_EQ(Fnv1a(first), 0x60ac96780238334full) << std::hex << Fnv1a(first) << "\n" << SpirvTest::Disassemble(first);
}

// A program whose owner lets the generator dispose of its trees gives the same bytes and is left
// with its inputs and outputs only; without the permission the trees stay for another generation.
TEST(Determinism, DisposableTreesGiveTheSameBytes) {
    ProgramBuilder kept;
    BuildSmallProgram(kept);
    const std::vector<uint8_t> first = kept.Generate();
    ASSERT_EQ(kept.Program->Functions.size(), 1u);
    EXPECT_NE(kept.Program->Arena, nullptr);
    EXPECT_EQ(kept.Generate(), first);

    ProgramBuilder disposed;
    BuildSmallProgram(disposed);
    disposed.Program->DisposableTrees = true;
    EXPECT_EQ(disposed.Generate(), first);
    EXPECT_TRUE(disposed.Program->Functions.empty());
    EXPECT_EQ(disposed.Program->Arena, nullptr);
    EXPECT_EQ(disposed.Program->IoDefinitions.Count(), 1u);
}

}  // namespace
}  // namespace CodeGenTest
