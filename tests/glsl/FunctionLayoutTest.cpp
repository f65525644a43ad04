// How functions, blocks and statements are laid out, and which statements are left out.

#include <gtest/gtest.h>

#include "GlslFixture.h"
#include "shader/translator/TranslatorException.h"
#include "support/GlslTools.h"

namespace GlslTest {
namespace {

using A = AggregateType;
using I = Instruction;

// Reports just the failure and discards any generated text. The program must be built before the
// call, so this covers errors raised while printing functions, not while building nodes.
std::string FailureOf(ProgramBuilder& b) {
    try {
        b.Functions();
    } catch (const Sh::TranslatorException& failure) {
        return Sh::DescribeFailure(failure);
    }
    return "no failure";
}

// The functions after a compute shader's version and layout lines must compile.
void ExpectCompiles(const std::string& functions) {
    // The generated functions declare no version or inputs of their own, so a minimal compute
    // header is enough to make them a complete shader.
    const std::string source = "#version 450\nlayout (local_size_x = 1) in;\n" + functions;
    const CompileResult result = Compile(source, "comp");
    // Prints the compiler's log together with the numbered source, so that the positions in the
    // log can be found in the text.
    EXPECT_TRUE(result.Ok) << result.Log << Numbered(source);
}

TEST(GlslFunctionLayout, OneFunctionIsTheEntryCalledMain) {
    ProgramBuilder b;
    // The name given here does not reach the output. The first function is the entry and prints as
    // main, and with no other functions there are no prototypes before it.
    StructuredFunction& f = b.AddFunction("fun0");
    AstOperand* x = b.Local(f, A::FP32);
    b.Assign(f.MainBlock, x, b.ConstF(1.5f));
    b.Add(f.MainBlock, b.Op(I::Return, {}));
    const std::string text = b.Functions();
    EXPECT_EQ(text, "\n"
                    "void main()\n"
                    "{\n"
                    "    precise float temp_0;\n"
                    "    temp_0 = 1.5;\n"
                    "    return;\n"
                    "}\n");
    ExpectCompiles(text);
}

TEST(GlslFunctionLayout, OtherFunctionsComeFirstAsPrototypesThenInFull) {
    ProgramBuilder b;
    StructuredFunction& entry = b.AddFunction("fun0");
    // The fourth argument lists the out parameters. They are numbered after the ordinary ones, so
    // with two inputs the out parameter is Argument(2) and prints as a2.
    StructuredFunction& first = b.AddFunction("fun1", A::FP32, {A::FP32, A::S32}, {A::U32});
    StructuredFunction& second = b.AddFunction("fun2", A::S32, {A::S32});
    AstOperand* x = b.Local(first, A::FP32);
    b.Assign(first.MainBlock, x, b.Op(I::Multiply | I::FP32, {b.Argument(0), b.Argument(1)}));
    // The constant takes the type of its destination: 300 is above the decimal limit of 256 and a2
    // is uint, so it prints as 0x12Cu.
    b.Assign(first.MainBlock, b.Argument(2), b.Const(300));
    b.Add(first.MainBlock, b.Op(I::Return, {x}));
    AstOperand* y = b.Local(second, A::S32);
    b.Assign(second.MainBlock, y, b.Op(I::Negate, {b.Argument(0)}));
    b.Add(second.MainBlock, b.Op(I::Return, {y}));
    AstOperand* result = b.Local(entry, A::S32);
    AstOperand* out = b.Local(entry, A::U32);
    // Index 1 calls fun1. Its float result goes into an int local and is wrapped in
    // floatBitsToInt. The out argument has exactly the parameter's type and stays a bare name,
    // which matters because GLSL requires an assignable variable there and a cast would not be
    // one.
    b.Assign(entry.MainBlock, result, b.Op(I::Call, {b.Const(1), b.ConstF(2.0f), b.Const(3), out}));
    b.Assign(entry.MainBlock, result, b.Op(I::Call, {b.Const(2), result}));
    const std::string text = b.Functions();
    // Local numbers run on across functions in the order they are printed, so main starts at
    // temp_2 rather than temp_0. The prototypes let a function be called before its full
    // definition.
    EXPECT_EQ(text, "precise float fun1(precise float a0, int a1, out uint a2);\n"
                    "int fun2(int a0);\n"
                    "\n"
                    "precise float fun1(precise float a0, int a1, out uint a2)\n"
                    "{\n"
                    "    precise float temp_0;\n"
                    "    temp_0 = a0 * intBitsToFloat(a1);\n"
                    "    a2 = 0x12Cu;\n"
                    "    return temp_0;\n"
                    "}\n"
                    "\n"
                    "int fun2(int a0)\n"
                    "{\n"
                    "    int temp_1;\n"
                    "    temp_1 = -a0;\n"
                    "    return temp_1;\n"
                    "}\n"
                    "\n"
                    "void main()\n"
                    "{\n"
                    "    int temp_2;\n"
                    "    uint temp_3;\n"
                    "    temp_2 = floatBitsToInt(fun1(2.0, 3, temp_3));\n"
                    "    temp_2 = fun2(temp_2);\n"
                    "}\n");
    ExpectCompiles(text);
}

TEST(GlslFunctionLayout, BlocksOpenScopesOnTheirOwnLines) {
    ProgramBuilder b;
    StructuredFunction& f = b.AddFunction("main", A::Void, {A::S32});
    AstOperand* x = b.Local(f, A::S32);
    b.Assign(f.MainBlock, x, b.Argument(0));
    // The condition is passed when the block is opened but printed after its closing brace. It can
    // still read x because locals are declared at the top of the function, outside the loop's
    // scope.
    AstBlock* loop = b.Block(f.MainBlock, AstBlockType::DoWhile, b.Op(I::CompareLess, {x, b.Const(10)}));
    b.Add(loop, b.Program->Arena->NewComment("loop body"));
    // The condition is an int, so the cast to bool adds its own parentheses inside those of the
    // if, giving the doubled pair in the expected text.
    AstBlock* then = b.Block(loop, AstBlockType::If, b.Op(I::BitwiseAnd, {x, b.Const(1)}));
    b.Assign(then, x, b.Op(I::Add, {x, b.Const(3)}));
    // If, ElseIf and Else are separate sibling blocks printed in the order they were added. They
    // have to follow one another directly, or the else would have no if before it.
    AstBlock* otherwise = b.Block(loop, AstBlockType::ElseIf, b.Const(0));
    b.Add(otherwise, b.Op(I::LoopBreak, {}));
    AstBlock* last = b.Block(loop, AstBlockType::Else, nullptr);
    b.Assign(last, x, b.Op(I::Add, {x, b.Const(1)}));
    // As a condition any nonzero constant prints as true, so -1 does, while the 0 of the ElseIf
    // above prints as false.
    AstBlock* always = b.Block(f.MainBlock, AstBlockType::If, b.Const(-1));
    b.Add(always, b.Op(I::Return, {}));
    const std::string text = b.Functions();
    EXPECT_EQ(text, "\n"
                    "void main(int a0)\n"
                    "{\n"
                    "    int temp_0;\n"
                    "    temp_0 = a0;\n"
                    "    do\n"
                    "    {\n"
                    "        // loop body\n"
                    "        if (((temp_0 & 1) != 0))\n"
                    "        {\n"
                    "            temp_0 = temp_0 + 3;\n"
                    "        }\n"
                    "        else if (false)\n"
                    "        {\n"
                    "            break;\n"
                    "        }\n"
                    "        else\n"
                    "        {\n"
                    "            temp_0 = temp_0 + 1;\n"
                    "        }\n"
                    "    }\n"
                    "    while (temp_0 < 10);\n"
                    "    if (true)\n"
                    "    {\n"
                    "        return;\n"
                    "    }\n"
                    "}\n");
}

// Without support for divergent barriers, one is kept only in the entry's main block and before
// any possible return. Past a nested return some invocations may already have left, so a later
// barrier might never be reached by all of them.
TEST(GlslFunctionLayout, BarriersThatMayDivergeAreDroppedWhenTheHostCannotRunThem) {
    for (const bool divergent : {false, true}) {
        ProgramBuilder b;
        b.Host.DivergentBarriers = divergent;
        StructuredFunction& entry = b.AddFunction("main", A::Void, {A::Bool});
        StructuredFunction& helper = b.AddFunction("fun1");
        b.Add(helper.MainBlock, b.Op(I::Barrier, {}));  // not the entry
        b.Add(entry.MainBlock, b.Op(I::Barrier, {}));   // kept
        AstBlock* then = b.Block(entry.MainBlock, AstBlockType::If, b.Argument(0));
        b.Add(then, b.Op(I::Barrier, {}));  // in a nested block
        b.Add(then, b.Op(I::Return, {}));
        b.Add(entry.MainBlock, b.Op(I::Barrier, {}));  // after a return
        const std::string text = b.Functions();
        const std::string dropped = "Shader has barrier on potentially divergent block, the barrier will be removed.";
        if (divergent) {
            EXPECT_TRUE(b.Accessor.LogLines.empty());
            EXPECT_EQ(text,
                      "void fun1();\n\nvoid fun1()\n{\n    barrier();\n}\n\n"
                      "void main(bool a0)\n{\n    barrier();\n    if (a0)\n    {\n        barrier();\n        return;\n"
                      "    }\n    barrier();\n}\n");
        } else {
            // One message per dropped barrier: the helper's, the nested one and the one after the
            // return. The dropped statements leave no blank line behind.
            EXPECT_EQ(b.Accessor.LogLines, std::vector<std::string>(3, dropped));
            EXPECT_EQ(text, "void fun1();\n\nvoid fun1()\n{\n}\n\n"
                            "void main(bool a0)\n{\n    barrier();\n    if (a0)\n    {\n        return;\n    }\n}\n");
        }
    }
}

TEST(GlslFunctionLayout, InterlockBracketsTheHostCannotPrintLeaveNoLine) {
    struct Case {
        bool Interlock;
        bool Ordering;
        const char* Body;
    };
    // The ARB form prints a begin and an end call. The INTEL form has just a begin, so the end
    // statement produces no line, and with neither feature both vanish and the body is empty.
    const Case cases[] = {
        {true, false, "    beginInvocationInterlockARB();\n    endInvocationInterlockARB();\n"},
        {false, true, "    beginFragmentShaderOrderingINTEL();\n"},
        {false, false, ""},
    };
    for (const Case& c : cases) {
        ProgramBuilder b;
        b.Host.FragmentInterlock = c.Interlock;
        b.Host.FragmentOrdering = c.Ordering;
        StructuredFunction& f = b.AddFunction();
        b.Add(f.MainBlock, b.Op(I::FSIBegin, {}));
        b.Add(f.MainBlock, b.Op(I::FSIEnd, {}));
        EXPECT_EQ(b.Functions(), std::string("\nvoid main()\n{\n") + c.Body + "}\n");
    }
}

TEST(GlslFunctionLayout, MisplacedNodesFail) {
    struct Case {
        const char* Name;
        std::function<void(ProgramBuilder&, StructuredFunction&)> Build;
        const char* Failure;
    };
    // Each mistake can be built without an error and is found when the functions are printed. Even
    // the local of an impossible type is accepted until its declaration is written.
    const std::vector<Case> cases = {
        {"while block",
         [](ProgramBuilder& b, StructuredFunction& f) { b.Block(f.MainBlock, AstBlockType::While, b.Const(1)); },
         "InvalidOperationException: Found unexpected block type \"While\"."},
        {"nested main block",
         [](ProgramBuilder& b, StructuredFunction& f) { b.Block(f.MainBlock, AstBlockType::Main, nullptr); },
         "InvalidOperationException: Found unexpected block type \"Main\"."},
        {"operand statement", [](ProgramBuilder& b, StructuredFunction& f) { b.Add(f.MainBlock, b.Const(1)); },
         "InvalidOperationException: Found unexpected node type \"AstOperand\"."},
        {"void local", [](ProgramBuilder& b, StructuredFunction& f) { b.Local(f, A::Void | A::Vector2); },
         "ArgumentException: Invalid variable type \"Void, Vector2\"."},
        {"return value of a void function",
         [](ProgramBuilder& b, StructuredFunction& f) { b.Add(f.MainBlock, b.Op(I::Return, {b.ConstF(1.0f)})); },
         "ArgumentException: Invalid variable type \"Void\"."},
    };
    for (const Case& c : cases) {
        ProgramBuilder b;
        // Build runs outside FailureOf, so an exception thrown while the nodes are made would not
        // count as the expected failure.
        c.Build(b, b.AddFunction());
        EXPECT_EQ(FailureOf(b), c.Failure) << c.Name;
    }
    // A program without functions has no entry at index 0, so printing fails on the lookup instead
    // of returning an empty text.
    ProgramBuilder empty;
    EXPECT_EQ(FailureOf(empty), "IndexOutOfRangeException: Index was outside the bounds of the array.");
}

}  // namespace
}  // namespace GlslTest
