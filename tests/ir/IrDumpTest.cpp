// The test-support IR dump that other suites compare emitted IR against.
#include <gtest/gtest.h>

#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "support/IrDump.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;
namespace OH = Vesmorn::Graphics::Shader::IntermediateRepresentation::OperandHelper;

// Builds one function by hand and compares its dump with the exact expected text. The graph is a
// conditional skip: b0 goes on to b1 or branches to b2, and b1 runs into b2, where a phi joins the
// two values. DumpBlocks is then asked for predecessors and dominance, which the plain function
// dump leaves out, and DumpNodes prints a single block's list on its own.
TEST(IrDumpTest, SmallFunction) {
    IrArena arena;
    BasicBlock* b0 = BasicBlock::New(arena, 0);
    BasicBlock* b1 = BasicBlock::New(arena, 1);
    BasicBlock* b2 = BasicBlock::New(arena, 2);
    b0->SetNext(b1);
    b0->SetBranch(b2);
    // Set after the branch from b0, which is why the predecessors of b2 print as b0,b1 further
    // down.
    b1->SetNext(b2);
    b0->ImmediateDominator = b0;
    // The dominators and the frontier are set by hand to fit the graph. b2 can be reached past b1,
    // so b0 dominates it and it lies in the frontier of b1.
    b1->ImmediateDominator = b0;
    b2->ImmediateDominator = b0;
    b1->DominanceFrontiers.Add(b2);

    Operand* label = OH::Label(arena);
    Operand* x = OH::Local(arena);
    Operand* y = OH::Local(arena);
    // Locals are numbered where the dump first meets them and not in order of creation. cond
    // therefore prints as %1 and y, created before it, as %2.
    Operand* cond = OH::Local(arena);
    b0->Operations.AddLast(CommentNode::New(arena, "0x000008: MOV"));
    b0->Operations.AddLast(
        Operation::New(arena, Instruction::Copy, x, {OH::Register(arena, 4, RegisterType::General)}));
    // The float constant is dumped as its bits: 1.0f is 0x3F800000.
    b0->Operations.AddLast(
        Operation::New(arena, Instruction::CompareLess | Instruction::FP32, cond, {x, OH::ConstF(arena, 1.0f)}));
    b0->Operations.AddLast(Operation::New(arena, Instruction::BranchIfTrue, nullptr, {label, cond}));

    // The offset of -1 prints as the unsigned 32-bit pattern 0xFFFFFFFF.
    Operation* load = Operation::New(arena, Instruction::Load, StorageKind::ConstantBuffer, y,
                                     {OH::Cbuf(arena, 1, 6), OH::Const(arena, -1)});
    load->Index = 2;
    load->Precise = true;
    b1->Operations.AddLast(load);
    // The empty second result prints as "_" and the 0xF argument as idx=15.
    b1->Operations.AddLast(TextureOperation::New(
        arena, Instruction::TextureSample | Instruction::FP32, SamplerType::Texture2D | SamplerType::Array,
        TextureFormat::Unknown, TextureFlags::Bindless | TextureFlags::LodLevel, 0, 3, 0xF, {OH::Local(arena), nullptr},
        {y, OH::Register(arena, 2, RegisterType::Predicate)}));

    PhiNode* phi = PhiNode::New(arena, OH::Local(arena));
    phi->AddSource(b0, x);
    phi->AddSource(b1, y);
    b2->Operations.AddLast(phi);
    b2->Operations.AddLast(Operation::New(arena, Instruction::MarkLabel, label, {}));
    b2->Operations.AddLast(
        Operation::New(arena, Instruction::Return, nullptr, {phi->Dest(), OH::Argument(arena, 1), OH::Undef(arena)}));

    Function* function = Function::New(arena, {b0, b1, b2}, "fun0", true, 2, 1);
    EXPECT_EQ(TestSupport::DumpFunction(*function),
              "function fun0 in=2 out=1 returns\n"
              "b0: next=b1 branch=b2\n"
              "  // 0x000008: MOV\n"
              "  %0 = Copy r4\n"
              "  %1 = CompareLess|FP32 %0, 0x3F800000\n"
              "  BranchIfTrue L0, %1\n"
              "b1: next=b2\n"
              "  %2 = Load [ConstantBuffer] idx=2 cb1[6], 0xFFFFFFFF precise\n"
              "  %3, _ = TextureSample|FP32 {Texture2D|Array fmt=Unknown flags=Bindless|LodLevel binding=0:3} "
              "idx=15 %2, p2\n"
              "b2:\n"
              "  %4 = Phi b0:%0, b1:%2\n"
              "  L0 = MarkLabel\n"
              "  Return %4, arg1, undef\n");

    std::string withGraph = TestSupport::DumpBlocks(function->Blocks, {.Predecessors = true, .Dominance = true});
    // With start position 0, rfind can only match at the beginning, so a result of 0 means the
    // dump starts with this line. b0 has no predecessors and no frontier, and those parts are left
    // out.
    EXPECT_EQ(withGraph.rfind("b0: next=b1 branch=b2 idom=b0\n", 0), 0u) << withGraph;
    EXPECT_NE(withGraph.find("b1: next=b2 preds=b0 idom=b0 df=b2\n"), std::string::npos) << withGraph;
    EXPECT_NE(withGraph.find("b2: preds=b0,b1 idom=b0\n"), std::string::npos) << withGraph;

    // Numbering restarts per dump; a block outside the dumped set is "b?".
    EXPECT_EQ(TestSupport::DumpNodes(b2->Operations),
              "  %0 = Phi b?:%1, b?:%2\n  L0 = MarkLabel\n  Return %0, arg1, undef\n");
}

}  // namespace
