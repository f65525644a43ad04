// Expressions of single nodes: literals, type names, casts, the parenthesis rule, the special
// generators and the failures of each.

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "GlslFixture.h"
#include "shader/codegen/glsl/Declarations.h"
#include "shader/codegen/glsl/NumberFormatter.h"
#include "shader/codegen/glsl/OperandManager.h"
#include "shader/codegen/glsl/TypeConversion.h"
#include "shader/translator/TranslatorException.h"

namespace GlslTest {
namespace {

using A = AggregateType;
using I = Instruction;
using Sh::TranslatorException;

// A program whose entry takes a0..a2 as int, a3..a5 as float, a6 bool, a7 uint, a8 double, and
// has one vec4 local (temp_0) and one int local (temp_1).
class Expressions : public ProgramBuilder {
public:
    // The entry is added first and so takes function index 0. Functions that a case adds later are
    // numbered from 1, and the index constants in the call cases depend on this.
    Expressions() {
        StructuredFunction& f =
            AddFunction("main", A::Void, {A::S32, A::S32, A::S32, A::FP32, A::FP32, A::FP32, A::Bool, A::U32, A::FP64});
        // Vec is declared before Int and is therefore the one printed as temp_0. Swapping the two
        // lines would change the names in the expected texts.
        Vec = Local(f, A::FP32 | A::Vector4);
        Int = Local(f, A::S32);
    }
    AstOperand* Vec;
    AstOperand* Int;
    AstNode* a(int i) { return Argument(i); }
    // The FP32 flag makes the node a float operation, which decides how its sources are cast.
    // F(Add, {a0, a3}) prints intBitsToFloat(a0) + a3, while the unflagged Op(Add, {a3, 1}) prints
    // floatBitsToInt(a3) + 1.
    AstOperation* F(I inst, std::initializer_list<AstNode*> sources) { return Op(inst | I::FP32, sources); }
    // Without the FP32 flag this is an integer comparison. Its result is Bool, so it can serve as
    // a condition without a further != 0.
    AstNode* Lt(AstNode* x, AstNode* y) { return Op(I::CompareLess, {x, y}); }
};

using Build = std::function<AstNode*(Expressions&)>;
// Node is a function rather than a finished node because each case is built inside its own
// Expressions object. Text holds either the expected expression or the expected "Kind: message" of
// a failure, and both are compared in the same way.
struct ExprCase {
    const char* Name;
    Build Node;
    const char* Text;
};

// Builds and prints each case in isolation. Setup runs before the node is built, so functions and
// host settings are in place by the time the expression is generated.
void ExpectTexts(const std::vector<ExprCase>& cases, const std::function<void(Expressions&)>& setup = {}) {
    for (const ExprCase& c : cases) {
        // A new program for each case keeps the numbering of locals and functions the same and
        // stops host settings from leaking into the next case.
        Expressions e;
        // The default argument is an empty std::function, which tests as false. Calling it
        // unchecked would throw std::bad_function_call.
        if (setup) {
            setup(e);
        }
        // The node is built outside the try block, so only a failure while printing counts as the
        // result. An exception from the construction itself would escape and fail the test.
        AstNode* node = c.Node(e);
        std::string text;
        try {
            text = e.Expr(node);
        } catch (const TranslatorException& failure) {
            text = Sh::DescribeFailure(failure);
        }
        EXPECT_EQ(text, c.Text) << c.Name;
    }
}

// The failure text ("Kind: message") of f, or "no failure".
std::string FailureOf(const std::function<void()>& f) {
    // Other exception types are not caught here, so they reach the test framework instead of
    // passing as an expected failure.
    try {
        f();
    } catch (const TranslatorException& failure) {
        return Sh::DescribeFailure(failure);
    }
    // Callers compare against this exact string to decide whether to check the generated text or
    // the failure, so it must stay in step with them.
    return "no failure";
}

// A constant node carries 32 raw bits, and the type asked for decides how they are written.
// Integers from -256 to 256 print in decimal and the neighbours 257 and -257 switch to
// hexadecimal. Unsigned values get a u suffix.
TEST(GlslLiterals, ConstantsPrintAsLiteralsOfTheTypeTheyAreUsedAs) {
    struct Case {
        int32_t Bits;
        A Type;
        const char* Text;
    };
    // Copies the bit pattern instead of converting the value: 0.5f becomes 0x3F000000, where a
    // numeric conversion to int would give 0. It also keeps the sign of -0.0f.
    const auto f = [](float v) { return std::bit_cast<int32_t>(v); };
    // Negative hexadecimal is the two's complement pattern, so -257 is 2^32 - 257 = 0xFFFFFEFF.
    // Floats show up to nine significant digits, enough to read back the same float. Whole values
    // such as 2.0 keep their .0, because GLSL would read a bare 2 as an int. The row with bits 1
    // is the smallest positive subnormal.
    const Case cases[] = {
        {256, A::S32, "256"},
        {257, A::S32, "0x101"},
        {-256, A::S32, "-256"},
        {-257, A::S32, "0xFFFFFEFF"},
        {-1, A::S32, "-1"},
        {300, A::S32, "0x12C"},
        {256, A::U32, "256u"},
        {257, A::U32, "0x101u"},
        {-1, A::U32, "0xFFFFFFFFu"},
        {0, A::Bool, "false"},
        {5, A::Bool, "true"},
        {f(0.1f), A::FP32, "0.100000001"},
        {f(1e9f), A::FP32, "1E+09"},
        {f(2.0f), A::FP32, "2.0"},
        {f(0.5f), A::FP32, "0.5"},
        {f(-0.0f), A::FP32, "-0.0"},
        {f(1e-5f), A::FP32, "9.99999975E-06"},
        {f(1e-4f), A::FP32, "9.99999975E-05"},
        {f(0.001f), A::FP32, "0.00100000005"},
        {f(123456789.0f), A::FP32, "123456792.0"},
        {f(std::numeric_limits<float>::max()), A::FP32, "3.40282347E+38"},
        {1, A::FP32, "1.40129846E-45"},
        // No literal: the bits go through the integer form.
        {0x7FC00000, A::FP32, "intBitsToFloat(0x7FC00000)"},
        {f(-std::numeric_limits<float>::infinity()), A::FP32, "intBitsToFloat(0xFF800000)"},
    };
    for (const Case& c : cases) {
        Expressions e;
        auto context = e.Context();
        // The source type is S32 in each row, even for float bits, because that is the type a
        // constant node has.
        EXPECT_EQ(Glsl::TypeConversion::ReinterpretCast(*context, e.Const(c.Bits), A::S32, c.Type), c.Text)
            << c.Bits << " as " << Sh::EnumToString(c.Type);
    }
    // Called directly, the formatter throws on a NaN. The cast in the table above turns the NaN
    // pattern 0x7FC00000 into an intBitsToFloat call instead, so the two paths need separate
    // checks.
    EXPECT_EQ(FailureOf([] { Glsl::NumberFormatter::FormatFloat(std::nanf("")); }),
              "ArgumentException: Failed to convert float value to string.");
    // A type without a literal form also ends in an exception. The cast from bool to double in the
    // cast test fails with the same message.
    EXPECT_EQ(FailureOf([] {
                  std::string text;
                  Glsl::NumberFormatter::TryFormat(1, A::FP64, text);
              }),
              "ArgumentException: Invalid variable type \"FP64\".");
}

// The qualifier appears when three things hold together: the element type is FP32, the caller asks
// for it, and the host does not have reduced precision. Double, integer and bool types never get
// it in these rows, even when asked.
TEST(GlslTypeNames, FloatTypesArePreciseUnlessTheHostHasReducedPrecision) {
    struct Case {
        A Type;
        bool Precise;
        bool Reduced;
        const char* Text;
    };
    // Void is accepted alone but not with a vector flag, and a type that still carries the Array
    // flag is rejected. A caller must therefore pass the element type of an array.
    const Case cases[] = {
        {A::FP32, true, false, "precise float"},
        {A::FP32 | A::Vector4, true, false, "precise vec4"},
        {A::FP32 | A::Vector2, false, false, "vec2"},
        {A::FP32 | A::Vector3, true, true, "vec3"},
        {A::FP64 | A::Vector2, true, false, "dvec2"},
        {A::Bool | A::Vector3, true, false, "bvec3"},
        {A::S32 | A::Vector4, true, false, "ivec4"},
        {A::U32, true, false, "uint"},
        {A::Void, true, false, "void"},
        {A::Void | A::Vector2, true, false, "ArgumentException: Invalid variable type \"Void, Vector2\"."},
        {A::FP32 | A::Array, true, false, "ArgumentException: Invalid variable type \"FP32, Array\"."},
        {A::Invalid, true, false, "ArgumentException: Invalid variable type \"Invalid\"."},
    };
    for (const Case& c : cases) {
        Expressions e;
        // The flag is set before the context is made, so the context cannot miss it.
        e.Host.ReducedPrecision = c.Reduced;
        auto context = e.Context();
        std::string text;
        const std::string failure =
            FailureOf([&] { text = Glsl::Declarations::GetVarTypeName(*context, c.Type, c.Precise); });
        // On failure text stays empty and the message is compared instead, which lets one column
        // serve both outcomes.
        EXPECT_EQ(failure == "no failure" ? text : failure, c.Text) << Sh::EnumToString(c.Type);
    }
}

TEST(GlslCasts, ValuesMoveBetweenTypesByBitsOrComparisons) {
    struct Case {
        int Argument;  // a0 int, a3 float, a6 bool, a7 uint, a8 double
        A To;
        const char* Text;
    };
    // Float and 32-bit integer types exchange bits, not values. True becomes all ones, -1 or
    // 0xFFFFFFFFu, and reaches float by way of int. Float to bool tests the bits, so -0.0 with
    // bits 0x80000000 counts as true although it equals zero. Double to int differs from the float
    // rows: int(a8) converts the value.
    const Case cases[] = {
        {0, A::U32, "uint(a0)"},
        {7, A::S32, "int(a7)"},
        {0, A::S32, "a0"},
        {3, A::S32, "floatBitsToInt(a3)"},
        {3, A::U32, "floatBitsToUint(a3)"},
        {3, A::Bool, "(floatBitsToInt(a3) != 0)"},
        {0, A::FP32, "intBitsToFloat(a0)"},
        {7, A::FP32, "uintBitsToFloat(a7)"},
        {6, A::FP32, "intBitsToFloat((a6 ? -1 : 0))"},
        {6, A::U32, "(a6 ? 0xFFFFFFFFu : 0u)"},
        {0, A::Bool, "(a0 != 0)"},
        {8, A::S32, "int(a8)"},
        {8, A::FP32, "ArgumentException: Invalid reinterpret cast from \"FP64\" to \"FP32\"."},
        {3, A::FP64, "ArgumentException: Invalid reinterpret cast from \"FP32\" to \"FP64\"."},
        {6, A::FP64, "ArgumentException: Invalid variable type \"FP64\"."},
        {0, A::Void, "ArgumentException: Invalid reinterpret cast from \"S32\" to \"Void\"."},
    };
    for (const Case& c : cases) {
        Expressions e;
        auto context = e.Context();
        AstNode* node = e.a(c.Argument);
        // The source type is read from the argument's declaration in the entry function, so the
        // table names just the argument and the target type.
        const A from = Glsl::OperandManager::GetNodeDestType(*context, node);
        std::string text;
        const std::string failure =
            FailureOf([&] { text = Glsl::TypeConversion::ReinterpretCast(*context, node, from, c.To); });
        EXPECT_EQ(failure == "no failure" ? text : failure, c.Text)
            << "a" << c.Argument << " as " << Sh::EnumToString(c.To);
    }
}

TEST(GlslParentheses, NestingKeepsTheTreesMeaning) {
    ExpectTexts({
        {"product plus constant",
         [](Expressions& e) {
             // The product binds tighter than the sum around it, so it needs no parentheses.
             return e.Op(I::Add, {e.Op(I::Multiply, {e.a(0), e.a(1)}), e.Const(1)});
         },
         "a0 * a1 + 1"},
        {"sum times",
         [](Expressions& e) {
             return e.Op(I::Multiply, {e.Op(I::Add, {e.a(0), e.a(1)}), e.a(2)});
         },
         "(a0 + a1) * a2"},
        {"right difference",
         [](Expressions& e) {
             // The right side of a subtraction keeps its parentheses at equal precedence. With 5,
             // 3 and 1 the tree means 5 - (3 - 1) = 3, while 5 - 3 - 1 would give 1.
             return e.Op(I::Subtract, {e.a(0), e.Op(I::Subtract, {e.a(1), e.a(2)})});
         },
         "a0 - (a1 - a2)"},
        {"left difference",
         [](Expressions& e) {
             // GLSL groups subtraction from the left, which already matches this tree.
             return e.Op(I::Subtract, {e.Op(I::Subtract, {e.a(0), e.a(1)}), e.a(2)});
         },
         "a0 - a1 - a2"},
        {"integer sum regroups",
         [](Expressions& e) {
             // Integer addition wraps modulo 2^32 and gives the same result in either grouping, so
             // the parentheses can be dropped here.
             return e.Op(I::Add, {e.a(0), e.Op(I::Add, {e.a(1), e.a(2)})});
         },
         "a0 + a1 + a2"},
        {"float sum keeps its order",
         [](Expressions& e) {
             // Float addition rounds, so grouping matters. With 1e20, -1e20 and 1 the tree gives
             // 1e20 + (-1e20 + 1) = 0, while grouping from the left gives 1.
             return e.F(I::Add, {e.a(3), e.F(I::Add, {e.a(4), e.a(5)})});
         },
         "a3 + (a4 + a5)"},
        {"float left sum",
         [](Expressions& e) {
             return e.F(I::Add, {e.F(I::Add, {e.a(3), e.a(4)}), e.a(5)});
         },
         "a3 + a4 + a5"},
        {"float product keeps its order",
         [](Expressions& e) {
             // Regrouping a product can change whether it overflows: 1e-30 * (1e30 * 1e30) is
             // infinite in 32-bit floats, but (1e-30 * 1e30) * 1e30 is about 1e30.
             return e.F(I::Multiply, {e.a(3), e.F(I::Multiply, {e.a(4), e.a(5)})});
         },
         "a3 * (a4 * a5)"},
        {"not of a negative constant", [](Expressions& e) { return e.Op(I::BitwiseNot, {e.Const(-5)}); }, "~(-5)"},
        {"not of a constant", [](Expressions& e) { return e.Op(I::BitwiseNot, {e.Const(5)}); }, "~5"},
        {"nested select",
         [](Expressions& e) {
             // The inner select is parenthesised even though ?: groups to the right and would
             // parse the same way without it. The comparison used as the condition stays bare.
             return e.Op(I::ConditionalSelect, {e.Lt(e.a(0), e.a(1)), e.a(1),
                                                e.Op(I::ConditionalSelect, {e.Lt(e.a(0), e.a(2)), e.a(0), e.a(2)})});
         },
         "a0 < a1 ? a1 : (a0 < a2 ? a0 : a2)"},
        {"float negation", [](Expressions& e) { return e.F(I::Negate, {e.a(3)}); }, "-a3"},
        {"integer negation", [](Expressions& e) { return e.Op(I::Negate, {e.a(0)}); }, "-a0"},
        {"negated factor",
         [](Expressions& e) {
             return e.F(I::Multiply, {e.a(3), e.F(I::Negate, {e.a(4)})});
         },
         "a3 * -a4"},
        {"negated sum",
         [](Expressions& e) {
             return e.F(I::Negate, {e.F(I::Add, {e.a(3), e.a(4)})});
         },
         "-(a3 + a4)"},
        {"negated negative constant", [](Expressions& e) { return e.Op(I::Negate, {e.Const(-5)}); }, "-(-5)"},
        {"negated negative float", [](Expressions& e) { return e.F(I::Negate, {e.ConstF(-2.5f)}); }, "-(-2.5)"},
        {"double negation", [](Expressions& e) { return e.Op(I::Negate, {e.Op(I::Negate, {e.a(0)})}); }, "-(-a0)"},
        {"minus a negation",
         [](Expressions& e) {
             // The spaces around the binary operator keep the two minus signs apart, so no
             // parentheses are needed. A minus directly before another one does need them, as in
             // -(-a0), because --a0 would be a decrement.
             return e.Op(I::Subtract, {e.a(0), e.Op(I::Negate, {e.a(1)})});
         },
         "a0 - -a1"},
        {"call arguments",
         [](Expressions& e) {
             // Commas already separate the arguments of a call, so a sum inside one stays bare.
             return e.Op(I::Minimum, {e.Op(I::Add, {e.a(0), e.a(1)}), e.a(2)});
         },
         "min(a0 + a1, a2)"},
        {"shifted sum",
         [](Expressions& e) {
             // Addition binds tighter than a shift in GLSL. With a0 = 1 and a1 = 2 the text means
             // (1 + 2) << 2 = 12, as the tree does, and not 1 + (2 << 2) = 9.
             return e.Op(I::ShiftLeft, {e.Op(I::Add, {e.a(0), e.a(1)}), e.Const(2)});
         },
         "a0 + a1 << 2"},
        {"masked compare",
         [](Expressions& e) {
             // Equality binds tighter than & in GLSL. Without the parentheses this would read as
             // a0 & (1 == 0), which mixes an int with a bool and does not compile.
             return e.Op(I::CompareEqual, {e.Op(I::BitwiseAnd, {e.a(0), e.Const(1)}), e.Const(0)});
         },
         "(a0 & 1) == 0"},
        {"logical not", [](Expressions& e) { return e.Op(I::LogicalNot, {e.Lt(e.a(0), e.a(1))}); }, "!(a0 < a1)"},
        {"mask as bool",
         [](Expressions& e) {
             return e.Op(I::LogicalAnd, {e.Op(I::BitwiseAnd, {e.a(0), e.a(1)}), e.a(6)});
         },
         "((a0 & a1) != 0) && a6"},
        {"select as bool",
         [](Expressions& e) {
             // Three pairs of parentheses come from three places: the select as an operand of !=,
             // the cast to bool, which wraps its own text, and the logical not around its source.
             return e.Op(I::LogicalNot, {e.Op(I::ConditionalSelect, {e.a(6), e.a(0), e.a(1)})});
         },
         "!(((a6 ? a0 : a1) != 0))"},
        {"float constant",
         [](Expressions& e) {
             return e.F(I::Add, {e.a(3), e.ConstF(1.0f)});
         },
         "a3 + 1.0"},
        {"integer as float",
         [](Expressions& e) {
             return e.F(I::Add, {e.a(0), e.a(3)});
         },
         "intBitsToFloat(a0) + a3"},
        {"float as integer",
         [](Expressions& e) {
             return e.Op(I::Add, {e.a(3), e.Const(1)});
         },
         "floatBitsToInt(a3) + 1"},
        {"barrier", [](Expressions& e) { return e.Op(I::Barrier, {}); }, "barrier()"},
        {"discard", [](Expressions& e) { return e.Op(I::Discard, {}); }, "discard"},
        {"return", [](Expressions& e) { return e.Op(I::Return, {}); }, "return"},
        {"fma",
         [](Expressions& e) {
             // Sources of a float call are cast one by one, so only the int argument is wrapped.
             return e.F(I::FusedMultiplyAdd, {e.a(3), e.a(4), e.a(0)});
         },
         "fma(a3, a4, intBitsToFloat(a0))"},
    });
}

TEST(GlslSpecialInstructions, PrintInTheHostsSubgroupForm) {
    const std::vector<ExprCase> common = {
        {"pack half",
         [](Expressions& e) {
             // Each source is cast to float before the two are joined in one vec2, so the int
             // argument passes its bits.
             return e.Op(I::PackHalf2x16, {e.a(3), e.a(0)});
         },
         "packHalf2x16(vec2(a3, intBitsToFloat(a0)))"},
        {"unpack half", [](Expressions& e) { return e.Op(I::UnpackHalf2x16, {e.a(0)}); }, "unpackHalf2x16(uint(a0)).x"},
        {"pack double",
         [](Expressions& e) {
             return e.Op(I::PackDouble2x32, {e.a(0), e.a(7)});
         },
         "packDouble2x32(uvec2(uint(a0), a7))"},
        {"unpack double",
         [](Expressions& e) {
             // Index picks which half of the result is returned: 1 gives .y. The unpack half case
             // leaves it unset and gets .x.
             AstOperation* op = e.Op(I::UnpackDouble2x32, {e.a(8)});
             op->Index = 1;
             return op;
         },
         "unpackDouble2x32(a8).y"},
        {"element by constant",
         [](Expressions& e) {
             // A constant index becomes a component letter, counted x, y, z, w from 0, so 2 gives
             // .z. An index known only at run time uses brackets and a cast to int, as in the next
             // case.
             return e.Op(I::VectorExtract, {e.Vec, e.Const(2)});
         },
         "temp_0.z"},
        {"element by index",
         [](Expressions& e) {
             return e.Op(I::VectorExtract, {e.Vec, e.a(7)});
         },
         "temp_0[int(a7)]"},
        {"call",
         [](Expressions& e) {
             // The first source is the constant index of the function and is not printed as an
             // argument. The others are cast to the parameter types, both S32 here, so the float
             // passes through floatBitsToInt and a0 stays as it is.
             return e.Op(I::Call, {e.Const(2), e.a(3), e.a(0)});
         },
         "callee(floatBitsToInt(a3), a0)"},
        {"element 4",
         [](Expressions& e) {
             return e.Op(I::VectorExtract, {e.Vec, e.Const(4)});
         },
         "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter 'index')"},
        {"unpack 2",
         [](Expressions& e) {
             // An unpacked value has two components, so Index 2 is already out of range, whereas a
             // vec4 element fails from 4 on.
             AstOperation* op = e.Op(I::UnpackHalf2x16, {e.a(0)});
             op->Index = 2;
             return op;
         },
         "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter 'index')"},
        {"call of an expression",
         [](Expressions& e) {
             // GLSL has no function pointers, so the callee must be known when the text is
             // generated and a computed index is refused.
             return e.Op(I::Call, {e.Op(I::Add, {e.a(0), e.a(1)})});
         },
         "InvalidOperationException: The first source of a call must be the function's index."},
        {"call of a missing function", [](Expressions& e) { return e.Op(I::Call, {e.Const(3)}); },
         "IndexOutOfRangeException: Index was outside the bounds of the array."},
    };
    // The order fixes the indices: main is 0, other is 1 and callee is 2. Index 3 is then the
    // first one without a function, which the missing function case relies on.
    const auto withCallee = [](Expressions& e) {
        e.AddFunction("other");
        e.AddFunction("callee", A::S32, {A::S32, A::S32});
    };
    ExpectTexts(common, withCallee);

    // Index 1 selects the second 32-bit word of the ballot mask, the bits of invocations 32 to 63.
    // Both expected forms end in .y for that reason.
    const auto ballot = [](Expressions& e) {
        AstOperation* op = e.Op(I::Ballot, {e.Lt(e.a(0), e.a(1))});
        op->Index = 1;
        return op;
    };
    const auto shuffle = [](Expressions& e) { return e.Op(I::Shuffle, {e.a(3), e.a(0)}); };
    const auto khr = [](Expressions& e) { e.Host.SubgroupOperations = false; };
    ExpectTexts(
        {{"ballot", ballot, "subgroupBallot(a0 < a1).y"}, {"shuffle", shuffle, "subgroupShuffle(a3, uint(a0))"}}, khr);
    // The ARB lane index is the lane's own index, not a broadcast: a known limit of this form.
    ExpectTexts({{"ballot", ballot, "unpackUint2x32(ballotARB(a0 < a1)).y"},
                 {"shuffle", shuffle, "readInvocationARB(a3, uint(a0))"}});
}

TEST(GlslExpressions, NodesWithoutAFormFail) {
    ExpectTexts({
        {"signed atomic minimum",
         [](Expressions& e) {
             // Five instructions in this table fail with the same text, including its number 0, so
             // the message cannot tell them apart and the case name has to.
             return e.Mem(I::AtomicMinS32, StorageKind::StorageBuffer, {e.Const(0), e.Const(0), e.Const(0), e.a(0)});
         },
         "InvalidOperationException: Unexpected instruction type \"0\"."},
        {"signed atomic maximum",
         [](Expressions& e) {
             return e.Mem(I::AtomicMaxS32, StorageKind::SharedMemory, {e.Const(0), e.Const(0), e.a(0)});
         },
         "InvalidOperationException: Unexpected instruction type \"0\"."},
        {"matrix multiply-add", [](Expressions& e) { return e.Op(I::MatrixMultiplyAdd, {}); },
         "InvalidOperationException: Unexpected instruction type \"0\"."},
        {"copy", [](Expressions& e) { return e.Op(I::Copy, {e.a(0)}); },
         "InvalidOperationException: Unexpected instruction type \"0\"."},
        {"past the table", [](Expressions& e) { return e.Op(static_cast<I>(300), {}); },
         "InvalidOperationException: Unexpected instruction type \"0\"."},
        {"missing source", [](Expressions& e) { return e.Op(I::Add, {e.a(0)}); },
         "IndexOutOfRangeException: Index was outside the bounds of the array."},
        {"register", [](Expressions& e) { return e.Operand(IR::OperandType::Register, 3); },
         "ArgumentException: Invalid operand type \"Register\"."},
        {"label", [](Expressions& e) { return e.Operand(IR::OperandType::Label, 3); },
         "ArgumentException: Invalid operand type \"Label\"."},
        {"undefined", [](Expressions& e) { return e.Operand(IR::OperandType::Undefined, 0); }, "undef"},
        {"undeclared local",
         [](Expressions& e) {
             // Making the operand straight from the arena bypasses Local, so no function declares
             // it. Printing its name must then fail instead of inventing one.
             AstOperand* local = e.Program->Arena->NewOperand(IR::OperandType::LocalVariable, 0);
             return local;
         },
         "InvalidOperationException: A local variable is used but was never declared."},
        {"block", [](Expressions& e) { return e.Program->Arena->NewBlock(AstBlockType::If, e.a(6)); },
         "ArgumentException: Invalid node type \"AstBlock\"."},
        {"input from a variable",
         [](Expressions& e) { return e.Op(I::Negate, {e.Mem(I::Load, StorageKind::Input, {e.a(0)})}); },
         "InvalidOperationException: First input of Load with Input storage must be a constant operand."},
        {"buffer field from a variable",
         [](Expressions& e) {
             // The first source, the buffer, is a valid constant here, so the failure comes from
             // the second one, which selects the field. The load sits under a Negate and is
             // therefore reached as a source of another expression.
             return e.Op(I::Negate, {e.Mem(I::Load, StorageKind::ConstantBuffer, {e.Const(0), e.a(0)})});
         },
         "InvalidOperationException: Second input of Load with ConstantBuffer storage must be a constant operand."},
    });
}

// The result type comes from the declaration of whatever is accessed, not from the instruction's
// flags or its sources. The callers need it to choose the right cast.
TEST(GlslNodeTypes, AccessesAreTypedByWhatTheyAccess) {
    struct Case {
        const char* Name;
        Build Node;
        A Type;
    };
    const std::vector<Case> cases = {
        {"position input",
         [](Expressions& e) {
             return e.Mem(I::Load, StorageKind::Input, {e.Const(int32_t(IoVariable::Position)), e.Const(1)});
         },
         A::FP32},
        {"instance id",
         [](Expressions& e) { return e.Mem(I::Load, StorageKind::Input, {e.Const(int32_t(IoVariable::InstanceId))}); },
         A::S32},
        {"uniform field",
         [](Expressions& e) {
             // The sources are the binding, the field, the array index and the component. Going
             // through all of them strips Array and Vector4 from the field's type and leaves FP32.
             return e.Mem(I::Load, StorageKind::ConstantBuffer, {e.Const(1), e.Const(0), e.a(0), e.Const(2)});
         },
         A::FP32},
        {"storage atomic",
         [](Expressions& e) {
             // The instruction has no type flag and the added value a1 is S32, so U32 can only
             // come from the buffer's element type.
             return e.Mem(I::AtomicAdd, StorageKind::StorageBuffer, {e.Const(3), e.Const(0), e.a(0), e.a(1)});
         },
         A::U32},
        {"shared load",
         [](Expressions& e) {
             return e.Mem(I::Load, StorageKind::SharedMemory, {e.Const(0), e.a(0)});
         },
         A::S32},
        {"global load",
         [](Expressions& e) {
             // Global memory has no definition among the properties to take a type from, and the
             // load is typed FP32.
             return e.Mem(I::Load, StorageKind::GlobalMemory, {e.a(0), e.a(1)});
         },
         A::FP32},
        {"call", [](Expressions& e) { return e.Op(I::Call, {e.Const(1)}); }, A::FP64},
        {"vector element",
         [](Expressions& e) {
             return e.Op(I::VectorExtract, {e.Vec, e.Const(1)});
         },
         A::FP32},
        {"float sum",
         [](Expressions& e) {
             return e.F(I::Add, {e.a(3), e.a(4)});
         },
         A::FP32},
        {"comparison", [](Expressions& e) { return e.Lt(e.a(0), e.a(1)); }, A::Bool},
        {"argument", [](Expressions& e) { return e.a(7); }, A::U32},
        {"constant", [](Expressions& e) { return e.Const(7); }, A::S32},
    };
    for (const Case& c : cases) {
        Expressions e;
        e.Graphics(ShaderStage::Vertex);
        // This becomes function 1, the one the call case names. No other case expects FP64, so
        // that result shows the type was taken from the function's return type.
        e.AddFunction("f", A::FP64);
        // Binding 1 here and binding 3 of the storage buffer below must match the first constants
        // in the uniform field and storage atomic cases.
        e.Properties.AddOrUpdateConstantBuffer(Sh::StructuredIr::BufferDefinition(
            "vp_c1", 0, 1, Sh::StructuredIr::BufferLayout::Std140,
            Sh::StructuredIr::StructureType(
                {Sh::StructuredIr::StructureField(A::FP32 | A::Vector4 | A::Array, "data", 4096)})));
        e.Properties.AddOrUpdateStorageBuffer(Sh::StructuredIr::BufferDefinition(
            "vp_s3", 0, 3, Sh::StructuredIr::BufferLayout::Std430,
            Sh::StructuredIr::StructureType({Sh::StructuredIr::StructureField(A::U32 | A::Array, "data", 0)})));
        e.Properties.AddSharedMemory(Sh::StructuredIr::MemoryDefinition("shared_memory", A::S32 | A::Array, 16));
        AstNode* node = c.Node(e);
        auto context = e.Context();
        EXPECT_EQ(Glsl::OperandManager::GetNodeDestType(*context, node), c.Type) << c.Name;
    }
}

}  // namespace
}  // namespace GlslTest
