// Structured control flow, calls, barriers and the module-level failures.

#include <sstream>

#include <gtest/gtest.h>

#include "CodeGenFixture.h"
#include "shader/translator/TranslatorException.h"
#include "support/SpirvTools.h"

namespace CodeGenTest {
namespace {

using Sh::FailureKind;
using Sh::TranslatorException;

// Operand `index` (from 0) of the first instruction with that opcode.
std::string OperandOf(const std::string& text, const std::string& opcode, int index) {
    // The added space keeps an opcode from matching a longer one, such as OpBranch in
    // OpBranchConditional.
    const size_t at = text.find(opcode + " ");
    if (at == std::string::npos) {
        return "";
    }
    // Cuts out the text between the opcode and the end of its line, so the next instruction is
    // never read. From "OpLoopMerge %20 %21 None", index 0 gives %20 and index 1 gives %21.
    std::istringstream line(text.substr(at + opcode.size(), text.find('\n', at) - at - opcode.size()));
    std::string word;
    for (int i = 0; i <= index && line >> word; i++) {
    }
    return word;
}

// The program is: i = 0; do { i = i + 1; if (i == 4) break; if (i == 5) continue; } while (i < 9).
// Both jumps sit one block below the loop, so the generator has to aim them at the loop's blocks
// and not at the merge block of the if.
TEST(ControlFlow, BreakFromAnIfInsideALoopLeavesTheLoop) {
    ProgramBuilder b;
    StructuredFunction& main = b.AddFunction();
    AstOperand* i = b.Local(main, AggregateType::S32);
    b.Assign(main.MainBlock, i, b.Const(0));
    AstBlock* loop = b.Block(main.MainBlock, AstBlockType::DoWhile, b.Op(Instruction::CompareLess, {i, b.Const(9)}));
    b.Assign(loop, i, b.Op(Instruction::Add, {i, b.Const(1)}));
    AstBlock* inner = b.Block(loop, AstBlockType::If, b.Op(Instruction::CompareEqual, {i, b.Const(4)}));
    b.Add(inner, b.Op(Instruction::LoopBreak, {}));
    AstBlock* next = b.Block(loop, AstBlockType::If, b.Op(Instruction::CompareEqual, {i, b.Const(5)}));
    b.Add(next, b.Op(Instruction::LoopContinue, {}));
    std::vector<uint8_t> module = b.Generate();
    ASSERT_EQ(SpirvTest::Validate(module), "");
    const std::string dis = SpirvTest::Disassemble(module);
    // OpLoopMerge names the merge block first and the continue target second. The newline after
    // the id in the searches below keeps %2 from matching %20.
    const std::string merge = OperandOf(dis, "OpLoopMerge", 0);
    const std::string continueTarget = OperandOf(dis, "OpLoopMerge", 1);
    ASSERT_NE(merge, "");
    // The break is a branch to the loop's merge block, the continue one to its continue target;
    // the back edge is the only conditional branch that names the loop's merge.
    EXPECT_EQ(Count(dis, "OpBranch " + merge + "\n"), 1) << dis;
    EXPECT_EQ(Count(dis, "OpBranch " + continueTarget + "\n"), 2) << dis;  // the continue and the end of the body
    // No Return node was added, so the single OpReturn is the one the generator puts at the end of
    // main.
    EXPECT_EQ(Count(dis, "OpReturn\n"), 1);
}

TEST(ControlFlow, FunctionsEndingInReturnOrDiscardGetNoSecondReturn) {
    struct Case {
        Instruction last;
        ShaderStage stage;
        int returns;
        int kills;
    };
    // Return already ends the block, so nothing may be added. Comment does not, so the generator
    // has to supply the return. Discard becomes OpKill, which ends the block as well, so no return
    // is expected.
    const Case cases[] = {
        {Instruction::Return, ShaderStage::Compute, 1, 0},
        {Instruction::Comment, ShaderStage::Compute, 1, 0},
        {Instruction::Discard, ShaderStage::Fragment, 0, 1},
    };
    for (const Case& c : cases) {
        ProgramBuilder b;
        // OpKill is valid only in fragment shaders, while the builder starts out as compute.
        if (c.stage == ShaderStage::Fragment) {
            b.Graphics(ShaderStage::Fragment, Sh::IGpuAccessor::DefaultGraphicsState());
        }
        StructuredFunction& main = b.AddFunction();
        b.Add(main.MainBlock, b.Op(c.last, {}));
        std::vector<uint8_t> module = b.Generate();
        ASSERT_EQ(SpirvTest::Validate(module), "");
        const std::string dis = SpirvTest::Disassemble(module);
        EXPECT_EQ(Count(dis, "OpReturn\n"), c.returns);
        EXPECT_EQ(Count(dis, "OpKill\n"), c.kills);
    }
}

TEST(ControlFlow, BarriersInDivergentCodeAreDroppedWithAWarningWhenTheHostNeedsIt) {
    struct Case {
        bool divergentAllowed;
        bool insideIf;
        int barriers;
    };
    // The fields are divergentAllowed, insideIf and barriers. Only the last case drops the
    // barrier: the host does not allow divergent barriers and the barrier stands inside an if.
    // Either condition alone keeps it.
    const Case cases[] = {{true, true, 1}, {false, false, 1}, {false, true, 0}};
    for (const Case& c : cases) {
        ProgramBuilder b;
        b.Host.DivergentBarriers = c.divergentAllowed;
        StructuredFunction& main = b.AddFunction();
        AstOperand* flag = b.Local(main, AggregateType::Bool);
        b.Assign(main.MainBlock, flag, b.Const(1));
        AstBlock* target = main.MainBlock;
        if (c.insideIf) {
            target = b.Block(main.MainBlock, AstBlockType::If, flag);
        }
        b.Add(target, b.Op(Instruction::Barrier, {}));
        std::vector<uint8_t> module = b.Generate();
        ASSERT_EQ(SpirvTest::Validate(module), "");
        EXPECT_EQ(Count(SpirvTest::Disassemble(module), "OpControlBarrier"), c.barriers);
        // A dropped barrier has to leave exactly one log line, and a kept one none.
        EXPECT_EQ(b.Accessor.LogLines.size(), c.barriers == 0 ? 1u : 0u);
    }
}

// Two counting loops, where j starts again from 0 in each outer pass. The continue in the if
// belongs to the inner loop, so it has to lead to the test of j and not to that of i.
TEST(ControlFlow, IfElseChainsAndNestedLoopsValidate) {
    ProgramBuilder b;
    StructuredFunction& main = b.AddFunction();
    AstOperand* i = b.Local(main, AggregateType::S32);
    AstOperand* j = b.Local(main, AggregateType::S32);
    AstBlock* m = main.MainBlock;
    b.Assign(m, i, b.Const(0));
    AstBlock* outer = b.Block(m, AstBlockType::DoWhile, b.Op(Instruction::CompareLess, {i, b.Const(3)}));
    b.Assign(outer, j, b.Const(0));
    AstBlock* inner = b.Block(outer, AstBlockType::DoWhile, b.Op(Instruction::CompareLess, {j, b.Const(3)}));
    b.Assign(inner, j, b.Op(Instruction::Add, {j, b.Const(1)}));
    AstBlock* ifBlock = b.Block(inner, AstBlockType::If, b.Op(Instruction::CompareEqual, {j, i}));
    b.Add(ifBlock, b.Op(Instruction::LoopContinue, {}));
    // An else block takes no condition of its own; it goes with the if added just before it in the
    // same parent.
    b.Block(inner, AstBlockType::Else, nullptr);  // empty else
    b.Assign(outer, i, b.Op(Instruction::Add, {i, b.Const(1)}));
    b.Block(m, AstBlockType::If, b.Op(Instruction::CompareEqual, {i, b.Const(3)}));  // empty if
    std::vector<uint8_t> module = b.Generate();
    EXPECT_EQ(SpirvTest::Validate(module), "");
    EXPECT_EQ(Count(SpirvTest::Disassemble(module), "OpLoopMerge"), 2);
}

// Structuring can leave statements after a jump in the same block (unreachable code) and end a
// loop body with a break; neither may put an instruction after a block terminator.
TEST(ControlFlow, CodeAfterAJumpAndLoopsEndingInABreakValidate) {
    // Each jump stands in the middle of the loop body, followed by an assignment, an if with a
    // break and a final break. None of these later nodes can be reached, yet the module has to
    // stay valid, with one terminator per block.
    for (Instruction jump : {Instruction::Return, Instruction::LoopBreak, Instruction::LoopContinue}) {
        ProgramBuilder b;
        StructuredFunction& main = b.AddFunction();
        AstOperand* i = b.Local(main, AggregateType::S32);
        b.Assign(main.MainBlock, i, b.Const(0));
        AstBlock* loop =
            b.Block(main.MainBlock, AstBlockType::DoWhile, b.Op(Instruction::CompareLess, {i, b.Const(4)}));
        b.Assign(loop, i, b.Op(Instruction::Add, {i, b.Const(1)}));
        b.Add(loop, b.Op(jump, {}));
        b.Assign(loop, i, b.Op(Instruction::Add, {i, b.Const(2)}));  // unreachable
        AstBlock* inner = b.Block(loop, AstBlockType::If, b.Op(Instruction::CompareEqual, {i, b.Const(9)}));
        b.Add(inner, b.Op(Instruction::LoopBreak, {}));
        b.Add(loop, b.Op(Instruction::LoopBreak, {}));  // the body ends in a break
        b.Add(main.MainBlock, b.Op(Instruction::Return, {}));
        b.Assign(main.MainBlock, i, b.Const(5));  // unreachable
        std::vector<uint8_t> module = b.Generate();
        EXPECT_EQ(SpirvTest::Validate(module), "") << Sh::EnumToString(jump) << "\n" << SpirvTest::Disassemble(module);
    }
}

TEST(ControlFlow, ModuleFailures) {
    // Runs the generator and expects a TranslatorException with this kind and exactly this
    // message. A normal return is reported by ADD_FAILURE, and an exception of an unrelated type
    // is not caught here.
    auto expectFailure = [](ProgramBuilder& b, FailureKind kind, const std::string& message) {
        try {
            b.Generate();
            ADD_FAILURE() << message;
        } catch (const TranslatorException& e) {
            EXPECT_EQ(e.Kind(), kind);
            EXPECT_EQ(e.Message(), message);
        }
    };
    {
        ProgramBuilder b;
        // The cast makes a topology value that the generator refuses; the message shows it as a
        // number.
        b.Graphics(ShaderStage::Geometry, Sh::IGpuAccessor::DefaultGraphicsState(), 1,
                   static_cast<Sh::OutputTopology>(2), 3);
        b.AddFunction();
        expectFailure(b, FailureKind::InvalidOperation, "Invalid output topology \"2\".");
    }
    {
        ProgramBuilder b;
        b.Graphics(ShaderStage::Fragment, Sh::IGpuAccessor::DefaultGraphicsState());
        // The function stays empty, so declaring the input is enough to cause the failure; no node
        // has to read it.
        b.UseIo(StorageKind::Input, IoVariable::FogCoord);
        b.AddFunction();
        expectFailure(b, FailureKind::InvalidOperation, "Unknown variable FogCoord.");
    }
    {
        ProgramBuilder b;
        StructuredFunction& main = b.AddFunction();
        // A Register operand as the destination of an assignment is refused as NotImplemented;
        // below, a ConstantBuffer operand as the source gives an Argument failure.
        b.Assign(main.MainBlock, b.Program->Arena->NewOperand(IR::OperandType::Register, 3), b.Const(1));
        expectFailure(b, FailureKind::NotImplemented, "Register");
    }
    {
        ProgramBuilder b;
        StructuredFunction& main = b.AddFunction();
        AstOperand* local = b.Local(main, AggregateType::S32);
        b.Assign(main.MainBlock, local, b.Program->Arena->NewOperand(IR::OperandType::ConstantBuffer, 3));
        expectFailure(b, FailureKind::Argument, "Invalid operand type \"ConstantBuffer\".");
    }
}

// A function finds only its own locals, whatever values their operands carry, and generation
// leaves those values as they were.
TEST(ControlFlow, LocalsBelongToTheirFunctionAndKeepTheirValues) {
    // A lookup by Value alone would take foreign for one of main's locals when it carries 1 or 2.
    // The other two numbers match neither position, and all four have to fail in the same way.
    for (const int32_t foreignValue : {0, 1, 2, -1}) {
        ProgramBuilder b;
        StructuredFunction& main = b.AddFunction();
        StructuredFunction& other = b.AddFunction("other");
        AstOperand* own = b.Local(main, AggregateType::S32);
        AstOperand* second = b.Local(main, AggregateType::FP32);
        AstOperand* foreign = b.Local(other, AggregateType::S32);
        own->Value = 7;
        foreign->Value = foreignValue;  // 1 and 2: the positions main's own locals get
        // The two valid assignments come before the one that must fail, so main's own locals are
        // in use as well.
        b.Assign(main.MainBlock, own, b.Const(1));
        b.Assign(main.MainBlock, second, b.ConstF(2.0f));
        b.Assign(main.MainBlock, foreign, b.Const(3));
        try {
            b.Generate();
            ADD_FAILURE() << foreignValue;
        } catch (const TranslatorException& e) {
            EXPECT_EQ(e.Kind(), FailureKind::InvalidOperation);
            EXPECT_EQ(e.Message(), "Local variable without a declaration.");
        }
        // These checks follow the catch, so they also show that the operands keep their values
        // when generation ends in an exception.
        EXPECT_EQ(own->Value, 7);
        EXPECT_EQ(second->Value, 0);
        EXPECT_EQ(foreign->Value, foreignValue);
    }
    {
        ProgramBuilder b;
        StructuredFunction& main = b.AddFunction();
        StructuredFunction& other = b.AddFunction("other");
        AstOperand* x = b.Local(main, AggregateType::S32);
        AstOperand* y = b.Local(other, AggregateType::S32);
        x->Value = 5;
        y->Value = 1;
        b.Assign(main.MainBlock, x, x);
        b.Assign(other.MainBlock, y, y);
        ASSERT_EQ(SpirvTest::Validate(b.Generate()), "");
        EXPECT_EQ(x->Value, 5);
        EXPECT_EQ(y->Value, 1);
    }
}

TEST(ControlFlow, CallsPassLocalsByPointerAndShareFunctionTypes) {
    ProgramBuilder b;
    StructuredFunction& main = b.AddFunction();
    // main is used again after this loop, so adding functions must not invalidate references to
    // earlier ones.
    for (const char* name : {"pelk_first", "second"}) {
        StructuredFunction& f =
            b.AddFunction(name, AggregateType::S32, {AggregateType::S32, AggregateType::S32}, {AggregateType::S32});
        // Arguments are numbered with the inputs first: 0 and 1 are the two inputs, 2 the output.
        // The function copies input 1 to the output and returns input 0.
        b.Assign(f.MainBlock, b.Argument(2), b.Argument(1));
        b.Add(f.MainBlock, b.Op(Instruction::Return, {b.Argument(0)}));
    }
    AstOperand* x = b.Local(main, AggregateType::S32);
    AstOperand* y = b.Local(main, AggregateType::S32);
    AstOperand* z = b.Local(main, AggregateType::S32);
    // The first operand is the index of the called function in the order of adding: main is 0, so
    // 1 is pelk_first and 2 is second. x and y go in, z receives the output, and x also takes the
    // result.
    b.Assign(main.MainBlock, x, b.Op(Instruction::Call, {b.Const(1), x, y, z}));
    b.Assign(main.MainBlock, y, b.Op(Instruction::Call, {b.Const(2), x, y, z}));
    std::vector<uint8_t> module = b.Generate();
    ASSERT_EQ(SpirvTest::Validate(module), "");
    const std::string dis = SpirvTest::Disassemble(module);
    EXPECT_EQ(Count(dis, "OpTypeFunction"), 2);  // void() and int(int*, int*, int*)
    EXPECT_EQ(Count(dis, "OpFunctionCall"), 2);
    EXPECT_EQ(Count(dis, "OpName"), 1);  // only the "pelk_" function is named
}

}  // namespace
}  // namespace CodeGenTest
