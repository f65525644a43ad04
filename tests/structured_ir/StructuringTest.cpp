// Shapes the structuring walk builds (debug mode keeps every assignment, so the trees show the
// walk's own output) and what operation conversion records.
#include <gtest/gtest.h>

#include "IrBuild.h"
#include "TreeCheck.h"
#include "shader/structured_ir/StructuredProgram.h"
#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "tests/support/AstInterpreter.h"
#include "tests/support/IrEvaluator.h"
#include "tests/support/TestGpuAccessor.h"
#include "tests/support/TestStructuringServices.h"

#include <algorithm>
#include <ostream>
#include <set>

namespace StructuredIrTests {
namespace {

namespace SP = SIR::StructuredProgram;
using Vesmorn::Graphics::Shader::AggregateType;
using Vesmorn::Graphics::Shader::SamplerType;
using Vesmorn::Graphics::Shader::TextureFormat;

// A structured program together with the services it was built with, so that a test can also look
// at what the conversion recorded in them.
struct Structured {
    TestSupport::TestStructuringServices Services;
    std::unique_ptr<SIR::StructuredProgramInfo> Program;

    std::string Tree(int i = 0) const { return Print(*Program->Functions[static_cast<std::size_t>(i)]); }
    SIR::StructuredFunction& Function(int i = 0) { return *Program->Functions[static_cast<std::size_t>(i)]; }
};

// Runs the whole conversion with the test services. By default debug mode is on, which keeps
// assignments as separate statements; only the folding test turns it off. The IR arena must
// outlive the call and any later use of the IR.
std::unique_ptr<Structured> Structure(IR::IrArena& arena, std::vector<IR::Function*> functions, bool debug = true,
                                      SIR::TargetLanguage language = SIR::TargetLanguage::Spirv,
                                      bool passthrough = false, std::uint32_t mask = 0) {
    auto s = std::make_unique<Structured>();
    // The services are asked for these values during the conversion, so they have to be set before
    // MakeStructuredProgram runs.
    s->Services.GeometryPassthrough = passthrough;
    s->Services.PassthroughMask = mask;
    s->Program = SP::MakeStructuredProgram(arena, functions, s->Services, language, debug, false);
    return s;
}

// Build only creates the IR function; the test that runs the case owns the arena and does the
// structuring.
struct ShapeCase {
    const char* Name;
    IR::Function* (*Build)(IR::IrArena&);
    const char* Tree;
};

// Test names and parameter texts show the case by its name.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.Name; }

// No edges at all: the operations become statements of the main block in their order.
IR::Function* SingleBlock(IR::IrArena& arena) {
    IrBuild b(arena, 1);
    IR::Operand* x = b.Op(0, I::Add, {b.Arg(0), b.C(1)});
    b.Store(0, SK::StorageBuffer, {b.C(0), b.C(0), b.C(0), x});
    b.Return(0);
    return b.Function("f", false, 1, 0);
}

// Block 0 jumps over block 1 when arg0 is below 1, so the tree runs block 1 under the negated
// condition. With arg0 at 5, %0 is false and the store runs.
IR::Function* ForwardIf(IR::IrArena& arena) {
    IrBuild b(arena, 3);
    IR::Operand* c = b.Op(0, I::CompareLess, {b.Arg(0), b.C(1)});
    b.BranchIf(0, true, c, 2);
    b.Store(1, SK::StorageBuffer, {b.C(0), b.C(0), b.C(0), b.C(7)});
    b.Fall(1);
    b.Return(2);
    return b.Function("f", false, 1, 0);
}

// Block 1 is jumped over on every run. Its code still appears in the tree, inside an If whose
// condition is the constant 0.
IR::Function* UnconditionalSkip(IR::IrArena& arena) {
    IrBuild b(arena, 3);
    b.Branch(0, 2);
    b.Store(1, SK::StorageBuffer, {b.C(0), b.C(0), b.C(0), b.C(7)});
    b.Fall(1);
    b.Return(2);
    return b.Function("f", false, 1, 0);
}

// A block that branches to itself becomes a DoWhile around its own code. The condition is tested
// after the body, so it can read %0, which the body assigns. The empty block 0 leaves no
// statement.
IR::Function* SelfLoop(IR::IrArena& arena) {
    IrBuild b(arena, 3);
    b.Fall(0);
    IR::Operand* c = b.Op(1, I::CompareLess, {b.Arg(0), b.C(1)});
    b.BranchIf(1, true, c, 1);
    b.Return(2);
    return b.Function("f", false, 1, 0);
}

// Blocks 2 and 3 both branch back to block 1: the loop is made for block 3, block 2's edge
// becomes a goto whose label opens the loop body; its temporary starts false in the main block.
IR::Function* TwoBackEdgePredecessors(IR::IrArena& arena) {
    IrBuild b(arena, 5);
    b.Fall(0);
    // Gives the loop head visible code, so the expected text shows that the label's reset comes
    // before anything else in the body.
    b.Effect(1, I::Barrier);
    b.Fall(1);
    // This edge comes from the middle of the loop. It ends up as a temporary, a continue and an
    // extra LogicalOr operand in the loop condition.
    IR::Operand* c2 = b.Op(2, I::CompareLess, {b.Arg(0), b.C(1)});
    b.BranchIf(2, true, c2, 1);
    // The last block that branches back supplies the loop's own condition and needs no temporary.
    // With arg0 at 1 only this edge repeats the loop; with arg0 at 2 both conditions fail and the
    // loop ends.
    IR::Operand* c3 = b.Op(3, I::CompareLess, {b.Arg(0), b.C(2)});
    b.BranchIf(3, true, c3, 1);
    b.Return(4);
    return b.Function("f", false, 1, 0);
}

// Blocks 1 and 2 both branch back to block 0; the goto's label is not initialised at the start.
IR::Function* BackToEntry(IR::IrArena& arena) {
    // Differs from the shape above in that the loop head is the function entry. The expected tree
    // therefore starts with the DoWhile and has no reset of the temporary before it.
    IrBuild b(arena, 4);
    b.Effect(0, I::Barrier);
    b.Fall(0);
    IR::Operand* c = b.Op(1, I::CompareLess, {b.Arg(0), b.C(1)});
    b.BranchIf(1, true, c, 0);
    IR::Operand* d = b.Op(2, I::CompareLess, {b.Arg(0), b.C(2)});
    b.BranchIf(2, true, d, 0);
    b.Return(3);
    return b.Function("f", false, 1, 0);
}

// The expected texts number locals by their first appearance in the text, not by the order of
// definition. In BackToEntry the loop condition is printed first, so %0 is the value that is
// assigned last.
const ShapeCase Shapes[] = {
    {"SingleBlock", SingleBlock, "%0=Add(arg0,#1);Store(#0,#0,#0,%0);Return();"},
    {"ForwardIf", ForwardIf, "%0=CompareLess(arg0,#1);If(LogicalNot(%0)){Store(#0,#0,#0,#7);}Return();"},
    {"UnconditionalSkip", UnconditionalSkip, "If(#0){Store(#0,#0,#0,#7);}Return();"},
    {"SelfLoop", SelfLoop, "DoWhile(%0){%0=CompareLess(arg0,#1);}Return();"},
    {"TwoBackEdgePredecessors", TwoBackEdgePredecessors,
     "%0=#0;DoWhile(LogicalOr(%1,%0)){%0=#0;Barrier();%2=CompareLess(arg0,#1);%0=%2;If(%0){LoopContinue();}"
     "%1=CompareLess(arg0,#2);}Return();"},
    {"BackToEntry", BackToEntry,
     "DoWhile(LogicalOr(%0,%1)){%1=#0;Barrier();%2=CompareLess(arg0,#1);%1=%2;If(%1){LoopContinue();}"
     "%0=CompareLess(arg0,#2);}Return();"},
};

class WalkShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(WalkShapes, Tree) {
    // Declared before the structured program so that it is destroyed after it.
    IR::IrArena arena;
    auto s = Structure(arena, {GetParam().Build(arena)});
    EXPECT_EQ(s->Tree(), GetParam().Tree);
    // The exact text would already differ if a goto were left; this check and the next report
    // directly what is wrong with the tree's structure.
    EXPECT_EQ(CountGotos(s->Function().MainBlock), 0);
    EXPECT_EQ(CheckTree(s->Function()), "");
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Structuring, WalkShapes, testing::ValuesIn(Shapes),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.Name); });

// The walk alone, before goto elimination: which branches become gotos and in which direction.
TEST(StructuringWalk, BranchOutOfALoopIsAForwardGoto) {
    // Blocks 1 and 2 form the loop and block 3 is the exit. The branch in block 1 leaves the loop
    // from its middle, and the tree nesting cannot express that directly.
    IR::IrArena arena;
    IrBuild b(arena, 4);
    b.Fall(0);
    IR::Operand* out = b.Op(1, I::CompareLess, {b.Arg(0), b.C(1)});
    b.BranchIf(1, true, out, 3);
    IR::Operand* again = b.Op(2, I::CompareLess, {b.Arg(0), b.C(2)});
    b.BranchIf(2, true, again, 1);
    b.Return(3);
    IR::Function* f = b.Function("f", false, 1, 0);

    TestSupport::TestStructuringServices services;
    SIR::StructuredProgramContext context(services, true, false);
    // The first argument is the number of blocks; it has to match the four blocks built above.
    context.EnterFunction(4, "f", AggregateType::Void, {AggregateType::S32}, {});
    // Repeats by hand the part of the conversion that visits blocks, so that the gotos can be
    // inspected before elimination removes them. Blocks must be entered in their list order,
    // because EnterBlock opens and closes tree blocks as it goes.
    for (IR::BasicBlock* block : f->Blocks) {
        context.EnterBlock(block);
        for (IR::INode* node : block->Operations) {
            // The cast cannot give null here, since the function holds no phi or comment nodes.
            IR::Operation* op = IR::As<IR::Operation>(node);
            // Conditional branches form the control structure and go to the walk; everything else,
            // here the comparisons and the return, becomes a statement.
            if (op->Instruction == I::BranchIfTrue) {
                context.LookForIfStatements(block, op);
            } else {
                SP::AddOperation(context, op, SIR::TargetLanguage::Spirv, std::vector<IR::Function*>{f});
            }
        }
    }
    ASSERT_EQ(context.Gotos().size(), 1u);  // the loop's own back edge leaves no goto
    // The target lies after the branch, so the jump is forward and must not be turned into a loop.
    EXPECT_FALSE(context.Gotos()[0].IsLoop);
    EXPECT_EQ(context.Gotos()[0].Goto->Inst, I::BranchIfTrue);
    // The label was placed when block 3 was entered, and the walk is still in that tree block at
    // the end.
    EXPECT_EQ(context.Gotos()[0].Label->Parent, context.CurrentBlock());
}

// Each IR local has one syntax-tree local per function, also when it is met again much later and
// after a second function; the IR locals keep their values.
TEST(StructuringWalk, OneTreeLocalPerIrLocalAndTheIrIsLeftAsItWas) {
    IR::IrArena arena;
    std::vector<IR::Function*> functions;
    std::vector<IR::Operand*> locals;
    for (int f = 0; f < 2; ++f) {
        IrBuild b(arena, 1);
        // x is read by three later operations, twice in the first of them. A lookup that made a
        // new tree local per use would raise the count above 3.
        IR::Operand* x = b.Op(0, I::Add, {b.Arg(0), b.C(1)});
        IR::Operand* y = b.Op(0, I::Add, {x, x});
        IR::Operand* z = b.Op(0, I::Add, {y, x});
        b.Store(0, SK::StorageBuffer, {b.C(0), b.C(0), x, z});
        b.Return(0);
        functions.push_back(b.Function(f == 0 ? "f" : "g", false, 1, 0));
        locals.insert(locals.end(), {x, y, z});
    }
    auto s = Structure(arena, functions);
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(s->Function(f).Locals.Count(), 3u) << "function " << f;
        for (SIR::AstOperand* local : s->Function(f).Locals) {
            // Tree locals carry no number; they are told apart by their node, and the value is 0
            // for each of them.
            EXPECT_EQ(local->Value, 0);
        }
    }
    // The walk has to find the tree local belonging to an IR local, and whatever it uses for that
    // must not remain in the IR operand afterwards.
    for (IR::Operand* local : locals) {
        EXPECT_EQ(local->Type, IR::OperandType::LocalVariable);
        EXPECT_EQ(local->Value, 0);
    }
}

// A source constant is one operand per function and value; other functions get their own.
TEST(StructuringWalk, SourceConstantsAreSharedWithinAFunction) {
    IR::IrArena arena;
    std::vector<IR::Function*> functions;
    for (int f = 0; f < 2; ++f) {
        IrBuild b(arena, 1);
        // The builder is asked for 7 twice and for 8 once, so sharing shows as one node for both
        // 7s and a separate one for 8.
        IR::Operand* x = b.Op(0, I::Add, {b.Arg(0), b.C(7)});
        IR::Operand* y = b.Op(0, I::Add, {x, b.C(7)});
        IR::Operand* z = b.Op(0, I::Add, {y, b.C(8)});
        b.Store(0, SK::StorageBuffer, {b.C(0), b.C(0), x, z});
        b.Return(0);
        functions.push_back(b.Function(f == 0 ? "f" : "g", false, 1, 0));
    }
    auto s = Structure(arena, functions);
    std::vector<std::vector<const SIR::AstOperand*>> sevens(2);
    std::vector<std::vector<const SIR::AstOperand*>> eights(2);
    for (int f = 0; f < 2; ++f) {
        // Debug mode keeps each Add as an assignment of its own in the main block, so walking the
        // siblings finds all three without looking into nested expressions.
        for (const SIR::AstNode* n = s->Function(f).MainBlock->First(); n != nullptr; n = n->NextSibling) {
            const SIR::AstAssignment* a = SIR::AsAssignment(n);
            const SIR::AstOperation* op = a != nullptr ? SIR::AsOperation(a->Source()) : nullptr;
            // Skips the store and the return, which are not assignments of an Add.
            if (op == nullptr || op->Inst != I::Add) {
                continue;
            }
            // The constant was given as the second source of each Add.
            const SIR::AstOperand* c = SIR::AsOperand(op->Sources[1]);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->Type, IR::OperandType::Constant);
            (c->Value == 7 ? sevens : eights)[static_cast<std::size_t>(f)].push_back(c);
        }
        // The counts are asserted first because the comparisons below index into these lists.
        ASSERT_EQ(sevens[static_cast<std::size_t>(f)].size(), 2u);
        ASSERT_EQ(eights[static_cast<std::size_t>(f)].size(), 1u);
        EXPECT_EQ(sevens[static_cast<std::size_t>(f)][0], sevens[static_cast<std::size_t>(f)][1]);
        EXPECT_NE(sevens[static_cast<std::size_t>(f)][0], eights[static_cast<std::size_t>(f)][0]);
    }
    // The same value in two functions must give two nodes, as sharing ends at the function.
    EXPECT_NE(sevens[0][0], sevens[1][0]);
}

// Blocks 1 and 2 each jump to block 3, where a phi merges their values. Removing the phi needs a
// copy in each predecessor and one in the merge block.
TEST(PhiFunctions, EachPredecessorCopiesBeforeItsBranch) {
    IR::IrArena arena;
    IrBuild b(arena, 4);
    IR::Operand* c = b.Op(0, I::CompareLess, {b.Arg(0), b.C(1)});
    b.BranchIf(0, true, c, 2);
    IR::Operand* one = b.Op(1, I::Copy, {b.C(1)});
    b.Branch(1, 3);
    IR::Operand* two = b.Op(2, I::Copy, {b.C(2)});
    b.Branch(2, 3);
    IR::Operand* merged = b.Local();
    b.Phi(3, merged, {{1, one}, {2, two}});
    b.Return(3, merged);

    // Called directly on the blocks, so the result is checked in the IR itself and not through a
    // tree.
    SIR::PhiFunctions::Remove(arena, b.Blocks());
    for (int pred : {1, 2}) {
        IR::Operation* last = IR::As<IR::Operation>(b.Block(pred)->GetLastOp());
        // The copy has to come just before the branch: behind it, it would not run, and further up
        // it could come before the value it reads is defined.
        IR::Operation* copy = IR::As<IR::Operation>(last->ListPrevious());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(last->Instruction, I::Branch);
        EXPECT_EQ(copy->Instruction, I::Copy);
        EXPECT_EQ(copy->GetSource(0), pred == 1 ? one : two);
    }
    // The merge block starts with the second copy, so every later use of merged in that block
    // already sees the value.
    IR::Operation* first = IR::As<IR::Operation>(b.Block(3)->Operations.First());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Instruction, I::Copy);
    EXPECT_EQ(first->Dest(), merged);
    // Both copies must go through the same intermediate local. The check follows it from the merge
    // block back to the copy in block 1.
    EXPECT_EQ(first->GetSource(0), IR::As<IR::Operation>(b.Block(1)->GetLastOp()->ListPrevious())->Dest());
}

// The function only returns, so every input listed below was declared for the passthrough and not
// because of a load. Mask 0b101 has bits 0 and 2 set, giving user-defined inputs 0 and 2 but not
// 1; the built-in inputs come in addition.
TEST(Structuring, GeometryPassthroughDeclaresThePassedInputs) {
    IR::IrArena arena;
    IrBuild b(arena, 1);
    b.Return(0);
    auto s = Structure(arena, {b.Function("f", false, 0, 0)}, true, SIR::TargetLanguage::Spirv, true, 0b101);
    std::vector<std::string> io;
    for (const SIR::IoDefinition& d : s->Program->IoDefinitions) {
        io.push_back(d.ToString());
    }
    EXPECT_EQ(io, (std::vector<std::string>{"Input.UserDefined.0.0", "Input.UserDefined.2.0", "Input.Position.0.0",
                                            "Input.PointSize.0.0", "Input.ClipDistance.0.0"}));
}

// ---- operation conversion ----

TEST(OperationConversion, VectorResultsAreSplitPerComponent) {
    IR::IrArena arena;
    IrBuild b(arena, 1);
    IR::Operand* d0 = b.Local();
    IR::Operand* d1 = b.Local();
    IR::Operand* d2 = b.Local();
    IR::Operand* e0 = b.Local();
    IR::Operand* u0 = b.Local();
    IR::Operand* u1 = b.Local();
    auto& ops = b.Block(0)->Operations;
    // Mask 0b1011 selects three components. The fetch yields one vector of three values, and the
    // extracts use the dense indexes 0, 1 and 2, not the component numbers 0, 1 and 3.
    ops.AddLast(IR::TextureOperation::New(arena, I::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown,
                                          IR::TextureFlags::None, 0, 1, 0b1011, {d0, d1, d2},
                                          {b.CF(0.5f), b.CF(0.5f)}));
    // With one component selected the result is a scalar, so it is assigned directly and no
    // VectorExtract is made.
    ops.AddLast(IR::TextureOperation::New(arena, I::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown,
                                          IR::TextureFlags::None, 0, 1, 0b0100, {e0}, {b.CF(0.5f), b.CF(0.5f)}));
    // The R32Uint format makes the result and its components U32, where the sampled textures above
    // give FP32.
    ops.AddLast(IR::TextureOperation::New(arena, I::ImageLoad, SamplerType::Texture2D, TextureFormat::R32Uint,
                                          IR::TextureFlags::None, 0, 2, 0b0011, {u0, u1}, {b.C(1), b.C(2)}));
    b.Return(0);
    auto s = Structure(arena, {b.Function("f", false, 0, 0)});
    // The number 1056964608 is the bit pattern of 0.5f, because float constants are stored as raw
    // integers.
    EXPECT_EQ(s->Tree(), "%0=TextureSample(#1056964608,#1056964608);%1=VectorExtract(%0,#0);%2=VectorExtract(%0,#1);"
                         "%3=VectorExtract(%0,#2);%4=TextureSample(#1056964608,#1056964608);%5=ImageLoad(#1,#2);"
                         "%6=VectorExtract(%5,#0);%7=VectorExtract(%5,#1);Return();");
    std::vector<AggregateType> types;
    for (SIR::AstOperand* local : s->Function().Locals) {
        types.push_back(local->VarType);
    }
    // The locals come in the order they were added: each vector local precedes the components
    // extracted from it. A swapped order would show here even if the texts matched.
    EXPECT_EQ(types, (std::vector<AggregateType>{AggregateType::FP32 | AggregateType::Vector3, AggregateType::FP32,
                                                 AggregateType::FP32, AggregateType::FP32, AggregateType::FP32,
                                                 AggregateType::U32 | AggregateType::Vector2, AggregateType::U32,
                                                 AggregateType::U32}));
}

TEST(OperationConversion, TypesComeFromTheTableOrFromUses) {
    IR::IrArena arena;
    IrBuild b(arena, 1);
    IR::Operand* p = b.Op(0, I::CompareLess, {b.Arg(0), b.C(1)});
    IR::Operand* q = b.Op(0, I::CompareEqual, {b.Arg(0), b.C(2)});
    IR::Operand* both = b.Op(0, I::BitwiseAnd, {p, q});         // two Booleans: LogicalAnd
    IR::Operand* masked = b.Op(0, I::BitwiseAnd, {p, b.C(1)});  // a constant is S32: stays
    // A copy has no type of its own. This one is read by the FP32 addition below and therefore
    // becomes FP32, though its source is an integer argument.
    IR::Operand* copied = b.Op(0, I::Copy, {b.Arg(0)});
    IR::Operand* sum = b.Op(0, I::Add | I::FP32, {b.CF(1.0f), copied});
    // Same sources as selI below, but this result is consumed by a conversion from FP32. The
    // select thus gets the FP32 flag and an FP32 destination.
    IR::Operand* selF = b.Op(0, I::ConditionalSelect, {both, b.Arg(0), b.C(0)});
    IR::Operand* conv = b.Op(0, I::ConvertFP32ToS32, {selF});
    // Read only by a bitwise operation, so it stays a plain select with an S32 result.
    IR::Operand* selI = b.Op(0, I::ConditionalSelect, {both, b.Arg(0), b.C(0)});
    IR::Operand* bits = b.Op(0, I::BitwiseAnd, {selI, masked});
    // With no use to take a type from, the result is S32. It stays in the tree only because debug
    // mode keeps every assignment.
    IR::Operand* unused = b.Op(0, I::Copy, {b.C(3)});
    (void)unused;
    b.Store(0, SK::StorageBuffer, {b.C(0), b.C(0), b.C(0), sum});
    b.Store(0, SK::StorageBuffer, {b.C(0), b.C(0), b.C(1), conv});
    b.Store(0, SK::StorageBuffer, {b.C(0), b.C(0), b.C(2), bits});
    b.Return(0);
    auto s = Structure(arena, {b.Function("f", false, 1, 0)});
    EXPECT_EQ(s->Tree(),
              "%0=CompareLess(arg0,#1);%1=CompareEqual(arg0,#2);%2=LogicalAnd(%0,%1);%3=BitwiseAnd(%0,#1);%4=arg0;"
              "%5=Add, FP32(#1065353216,%4);%6=ConditionalSelect, FP32(%2,arg0,#0);%7=ConvertFP32ToS32(%6);"
              "%8=ConditionalSelect(%2,arg0,#0);%9=BitwiseAnd(%8,%3);%10=#3;Store(#0,#0,#0,%5);"
              "Store(#0,#0,#1,%7);Store(#0,#0,#2,%9);Return();");
    std::vector<AggregateType> types;
    for (SIR::AstOperand* local : s->Function().Locals) {
        types.push_back(local->VarType);
    }
    using A = AggregateType;
    // The entries follow the order of definition above: three Booleans, the masked S32, the FP32
    // copy, sum and select, then four S32 values.
    EXPECT_EQ(types, (std::vector<A>{A::Bool, A::Bool, A::Bool, A::S32, A::FP32, A::FP32, A::FP32, A::S32, A::S32,
                                     A::S32, A::S32}));
}

TEST(OperationConversion, CallArgumentsGetTemporariesForSpirvOnly) {
    for (SIR::TargetLanguage language : {SIR::TargetLanguage::Spirv, SIR::TargetLanguage::Glsl}) {
        IR::IrArena arena;
        IrBuild callee(arena, 1);
        callee.Return(0, callee.Arg(0));
        IrBuild b(arena, 1);
        // The first source is the index of the called function in the list passed to Structure,
        // where the callee is second. Only the two remaining sources are real arguments and get
        // temporaries.
        IR::Operand* r = b.Op(0, I::Call, {b.C(1), b.Arg(0), b.C(5)});
        b.Return(0, r);
        auto s = Structure(arena, {b.Function("f", true, 1, 0), callee.Function("g", true, 2, 0)}, true, language);
        // For SPIR-V each argument is first assigned to a local, even the constant 5, and the call
        // reads the locals. For GLSL the arguments stand directly in the call.
        EXPECT_EQ(s->Tree(), language == SIR::TargetLanguage::Spirv ? "%0=arg0;%1=#5;%2=Call(#1,%0,%1);Return(%2);"
                                                                    : "%0=Call(#1,arg0,#5);Return(%0);");
    }
}

TEST(OperationConversion, RecordsIoConstantBuffersAndHelperBits) {
    IR::IrArena arena;
    IrBuild b(arena, 1);
    // Loads location 2, component 1. The recorded definition below ends in component 0, so the
    // component is not kept as part of the definition here.
    IR::Operand* v = b.Load(0, SK::Output, {b.C(static_cast<int>(IR::IoVariable::UserDefined)), b.C(2), b.C(1)});
    // The first source is the binding, which is how 6 gets into the used bindings. Binding 3 gets
    // there in a different way, through the operand in the Add below.
    IR::Operand* w = b.Load(0, SK::ConstantBuffer, {b.C(6), b.C(0), b.C(0), b.C(0)});
    IR::Operand* h = b.Op(0, I::MultiplyHighU32, {v, w});
    IR::Operand* cb = b.Op(0, I::Add, {h, b.Cb(3, 5)});
    b.Store(0, SK::Output, {b.C(static_cast<int>(IR::IoVariable::Position)), b.C(0), cb});
    // Comment nodes are not operations, so this one checks that the conversion accepts them and
    // carries their text into the tree.
    b.Block(0)->Operations.AddLast(IR::CommentNode::New(arena, "note"));
    b.Return(0);
    auto s = Structure(arena, {b.Function("f", false, 0, 0)});
    std::vector<std::string> io;
    for (const SIR::IoDefinition& d : s->Program->IoDefinitions) {
        io.push_back(d.ToString());
    }
    EXPECT_EQ(io, (std::vector<std::string>{"Output.UserDefined.2.0", "Output.Position.0.0"}));
    // One entry comes from an explicit load and one from a constant-buffer operand; both ways must
    // mark their binding as used.
    EXPECT_EQ(s->Services.UsedBindings, (std::set<int>{3, 6}));
    // The value 8 is a single bit, so exactly one helper function is requested.
    EXPECT_EQ(s->Program->HelperFunctionsMask, 8u);
    // The constant-buffer operand becomes a load of (binding, field 0, vector 5 >> 2, word 5 & 3).
    EXPECT_NE(s->Tree().find("Add(%2,Load(#3,#0,#1,#1))"), std::string::npos) << s->Tree();
    EXPECT_NE(s->Tree().find("//note;"), std::string::npos);
}

// Uses the translator's own resource manager, definitions and attribute usage in place of the test
// services, to show that the conversion works through them too.
TEST(Structuring, TranslatorObjectsAnswerTheWalk) {
    namespace T = Vesmorn::Graphics::Shader::Translation;
    Vesmorn::Graphics::Shader::Testing::TestGpuAccessor accessor;
    T::ResourceManager manager(Vesmorn::Graphics::Shader::ShaderStage::Compute, accessor,
                               T::ResourceReservations(accessor, false, false, std::nullopt, {}));
    T::ShaderDefinitions definitions(Vesmorn::Graphics::Shader::ShaderStage::Compute, 1, 1, 1);
    T::AttributeUsage usage(accessor);

    IR::IrArena arena;
    IrBuild b(arena, 1);
    // Slot 3, word 5. Word 5 lies in vector 1 at element 1, since a vector has four words.
    IR::Operand* v = b.Op(0, I::Add, {b.Cb(3, 5), b.C(1)});
    b.Return(0, v);
    std::vector<IR::Function*> functions{b.Function("f", true, 0, 0)};
    auto program = SP::MakeStructuredProgram(arena, functions, usage, definitions, manager, SIR::TargetLanguage::Spirv,
                                             true, false);
    // The manager chooses the binding, and it need not equal the slot. The expected text is
    // therefore built from this value instead of a fixed number.
    const int binding = manager.GetConstantBufferBinding(3);
    // Makes sure the binding can be told apart from the field index 0 that stands beside it in the
    // load.
    EXPECT_NE(binding, 0);
    EXPECT_EQ(manager.UsedConstantBufferBindings, (std::set<std::int32_t>{binding}));
    EXPECT_EQ(Print(*program->Functions[0]), fmt::format("%0=Add(Load(#{},#0,#1,#1),#1);Return(%0);", binding));
}

// Depth of an expression tree, counting an operand as 1 and an operation as 1 more than its
// deepest source. Add(Add(x, 1), 1) has depth 3.
int MaxDepth(const SIR::AstNode* e) {
    const SIR::AstOperation* op = SIR::AsOperation(e);
    if (op == nullptr) {
        return 1;
    }
    int deepest = 0;
    for (const SIR::AstNode* s : op->Sources) {
        deepest = std::max(deepest, MaxDepth(s));
    }
    return 1 + deepest;
}

// A long chain of single-use values (with a load, so every fold is checked for stores) is
// folded only up to a bounded depth, and stays quick.
TEST(Structuring, LongChainsFoldToABoundedDepth) {
    IR::IrArena arena;
    IrBuild b(arena, 1);
    // The chain starts from a load, so moving it into a later expression is only valid when no
    // store lies in between, and that has to be checked again at each fold.
    IR::Operand* x = b.Load(0, SK::SharedMemory, {b.C(0), b.C(0)});
    for (int i = 0; i < 20000; ++i) {
        // Each value is read exactly once, by the next Add, which makes every link of the chain a
        // candidate for folding.
        x = b.Op(0, I::Add, {x, b.C(1)});
    }
    b.Return(0, x);
    std::vector<IR::Function*> functions{b.Function("f", true, 0, 0)};
    TestSupport::ShaderMemory memory;
    memory.Shared[0] = {5};
    TestSupport::EvalOptions options;
    // The chain alone has 20000 operations, so the limit is set well above that. The same options
    // are used for both runs.
    options.StepLimit = 1000000;
    // Computed from the IR as it was built, before structuring has a chance to change it.
    TestSupport::EvalResult expected = TestSupport::IrEvaluator(functions, options).Run(0, {}, memory);

    // Debug mode is off here, because folding is what this test measures.
    auto s = Structure(arena, functions, false);
    int deepest = 0;
    int assignments = 0;
    for (SIR::AstNode* n = s->Function().MainBlock->First(); n != nullptr; n = n->NextSibling) {
        if (const SIR::AstAssignment* a = SIR::AsAssignment(n)) {
            // Only assignments are measured; the expression inside the final Return is not
            // included.
            deepest = std::max(deepest, MaxDepth(a->Source()));
            ++assignments;
        }
    }
    // Unbounded folding would give a single expression about 20000 levels deep, which recursive
    // code such as MaxDepth or the interpreter could not walk without a risk of exhausting the
    // stack.
    EXPECT_LE(deepest, 65);
    // 20000 / 65 is 307, so more than 307 assignments must remain. This shows that the chain was
    // really split into pieces and did not vanish.
    EXPECT_GT(assignments, 20000 / 65);
    // Compares the whole result, so the memory and the way the run ended must agree as well as the
    // return value.
    EXPECT_EQ(TestSupport::AstInterpreter(*s->Program, options).Run(0, {}, memory), expected);
    // The loaded 5 plus 20000 additions of 1. Checking the number itself rules out that both runs
    // agree on a wrong answer.
    EXPECT_EQ(expected.ReturnValue, 20005u);
}

}  // namespace
}  // namespace StructuredIrTests
