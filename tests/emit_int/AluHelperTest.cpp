// The shared ALU helpers: LOP3 truth tables (all 256 evaluated), denormal flushing, integer
// limits, predicate folding, sub-word selection, flag writes and 64-bit negation.

#include "support/EmitFixture.h"

#include "shader/instructions/InstEmitAluHelper.h"
#include "shader/instructions/Lop3Expression.h"
#include "shader/translator/TranslatorException.h"

namespace EmitTest {
namespace {

namespace IR = Shader::IntermediateRepresentation;
namespace Alu = Shader::Instructions::InstEmitAluHelper;
namespace Lop3 = Shader::Instructions::Lop3Expression;
using namespace Shader::Decoders;

// The low eight bits of a table are the outputs for the eight input combinations, indexed by a * 4
// + b * 2 + c. With 0xF0, 0xCC and 0xAA, bit i of a byte carries exactly combination i, so an
// expression for table 0x96 returns 0x96 in each byte.
TEST(Lop3Expression, EveryTruthTableEvaluatesToItself) {
    // Each byte of the inputs walks all eight (a, b, c) combinations, so every byte of the
    // result must be the table.
    const std::vector<std::uint32_t> inputs{0xF0F0F0F0u, 0xCCCCCCCCu, 0xAAAAAAAAu};
    for (int table = 0; table < 256; table++) {
        EmitFixture fixture;
        Translation::EmitterContext& context = fixture.MakeContext();
        IR::Operand* a = context.Argument(0);
        IR::Operand* b = context.Argument(1);
        IR::Operand* c = context.Argument(2);
        // The extra bits 8 to 10 must be ignored; the expected value below uses the plain table
        // number.
        IR::Operand* res = Lop3::GetFromTruthTable(context, a, b, c, table | 0x700);
        ASSERT_NE(res, nullptr) << table;
        // Multiplying by 0x01010101 copies the table into all four bytes; the largest, 0xFF, gives
        // 0xFFFFFFFF, so nothing overflows.
        EXPECT_EQ(EvaluateReturn(context, res, inputs), static_cast<std::uint32_t>(table) * 0x01010101u)
            << "table " << table;
    }
}

TEST(Lop3Expression, CanonicalAndSearchedTables) {
    struct Case {
        int Table;
        const char* Expected;  // the operations, then "=> " and the result
    };
    // The entries can be checked with a = 0xF0, b = 0xCC and c = 0xAA: 0xE8 is (a | b) & (c | (a &
    // b)), that is 0xFC & 0xEA, and 0x01 is the complement of a | b | c, 0xFE. Constants and
    // single inputs need no operation, so the text is the result alone.
    const Case cases[] = {
        {0x00, "=> 0x0"},
        {0xFF, "=> 0xFFFFFFFF"},
        {0xF0, "=> arg0"},
        {0xCC, "=> arg1"},
        {0xAA, "=> arg2"},
        {0x0F, "  %0 = BitwiseNot arg0\n=> %0"},
        {0x96, "  %0 = BitwiseExclusiveOr arg1, arg2\n  %1 = BitwiseExclusiveOr arg0, %0\n=> %1"},
        {0xE8, "  %0 = BitwiseOr arg0, arg1\n  %1 = BitwiseAnd arg0, arg1\n  %2 = BitwiseOr arg2, %1\n"
               "  %3 = BitwiseAnd %0, %2\n=> %3"},
        // Found at candidate 8, inverting A.
        {0x08, "  %0 = BitwiseNot arg0\n  %1 = BitwiseAnd arg1, arg2\n  %2 = BitwiseAnd %0, %1\n=> %2"},
        // Found at candidate 0 through the complement.
        {0x01, "  %0 = BitwiseOr arg1, arg2\n  %1 = BitwiseOr arg0, %0\n  %2 = BitwiseNot %1\n=> %2"},
    };
    for (const Case& c : cases) {
        EmitFixture fixture;
        Translation::EmitterContext& context = fixture.MakeContext();
        IR::Operand* a = context.Argument(0);
        IR::Operand* b = context.Argument(1);
        IR::Operand* src = context.Argument(2);
        IR::Operand* res = Lop3::GetFromTruthTable(context, a, b, src, c.Table);
        // One dumper names both the operations and the result, so the %n after the arrow follows
        // the numbering above it.
        TestSupport::IrDumper dumper;
        std::string text;
        for (IR::Operation* op : context.Operations) {
            text += "  " + dumper.Node(op) + "\n";
        }
        text += "=> " + dumper.Operand(res);
        EXPECT_EQ(text, c.Expected) << "table " << c.Table;
    }
}

TEST(Lop3Expression, PermuteTableMovesEachBit) {
    // The eight numbers stand for bits 7 down to 0. Here bits 5 and 4 trade places with 3 and 2,
    // so 0xF0 becomes 0xCC, the table of the second input.
    EXPECT_EQ(Lop3::PermuteTable(0xF0, 7, 6, 3, 2, 5, 4, 1, 0), 0xCC);  // exchange x and y
    EXPECT_EQ(Lop3::PermuteTable(0xF0, 3, 2, 1, 0, 7, 6, 5, 4), 0x0F);  // invert x
    EXPECT_EQ(Lop3::PermuteTable(0x01, 0, 1, 2, 3, 4, 5, 6, 7), 0x80);
}

TEST(AluHelper, FlushDenormal) {
    EmitFixture fixture;
    Translation::EmitterContext& context = fixture.MakeContext();
    // Constants are flushed during translation, and to +0 for either sign: 0x80000001 also gives
    // Value 0.
    for (std::uint32_t denormal : {0x00000001u, 0x007FFFFFu, 0x80000001u}) {
        IR::Operand* value = context.Const(denormal);
        IR::Operand* res = Alu::FlushDenormal(context, value);
        EXPECT_EQ(res->Type, IR::OperandType::Constant);
        EXPECT_EQ(res->Value, 0) << denormal;
    }
    // Both zeros, the smallest normal and infinity must come back as the very same operand, not an
    // equal copy.
    for (std::uint32_t kept : {0x00000000u, 0x80000000u, 0x00800000u, 0x7F800000u}) {
        IR::Operand* value = context.Const(kept);
        EXPECT_EQ(Alu::FlushDenormal(context, value), value) << kept;
    }
    EXPECT_TRUE(context.Operations.empty());

    IR::Operand* reg = context.Register(5, RegisterType::General);
    // A register's value is not known during translation, so the check is emitted: a magnitude
    // below 0x800000, the smallest normal, selects 0. Taking the absolute first lets one
    // comparison cover both signs.
    Alu::FlushDenormal(context, reg);
    EXPECT_EQ(TestSupport::DumpOperations(context.Operations), "  %0 = Absolute|FP32 r5\n"
                                                               "  %1 = CompareLess|FP32 %0, 0x800000\n"
                                                               "  %2 = ConditionalSelect %1, 0x0, r5\n");
}

TEST(AluHelper, IntegerLimits) {
    EXPECT_EQ(Alu::GetIntMin(IDstFmt::S16), -32768);
    // The limit needs more than 32 signed bits, or 4294967295 would wrap to -1.
    EXPECT_EQ(Alu::GetIntMax(IDstFmt::U32), 4294967295LL);
    EXPECT_EQ(Alu::GetIntMin(IDstFmt::S32), -2147483648LL);
    EXPECT_EQ(Alu::GetIntMax(ISrcDstFmt::U32), 4294967295LL);
    EXPECT_EQ(Alu::GetIntMin(ISrcDstFmt::S8), -128);
    EXPECT_EQ(Alu::GetIntMax(ISrcDstFmt::U8), 255);
    try {
        Alu::GetIntMax(IDstFmt::U64);
        // Reached only when nothing was thrown. The try block is used because the kind and the
        // message are checked, not just the exception type.
        ADD_FAILURE();
    } catch (const Shader::TranslatorException& e) {
        EXPECT_EQ(e.Kind(), Shader::FailureKind::Argument);
        EXPECT_EQ(e.Message(), "The type \"U64\" is not a supported integer type.");
    }
    try {
        Alu::GetIntMin(static_cast<ISrcDstFmt>(3));
        ADD_FAILURE();
    } catch (const Shader::TranslatorException& e) {
        EXPECT_EQ(e.Message(), "The type \"3\" is not a supported integer type.");
    }
}

TEST(AluHelper, ExtendSelectsSubWords) {
    struct Case {
        int Select;
        const char* Expected;
    };
    // Bit 3 of the selector asks for sign extension. Below it, 0..3 pick a byte, so 3 shifts by
    // 0x18, and 4 and 5 pick a half, so 5 shifts by 0x10. 9 is byte 1 signed: shift by 8, then
    // extract 8 bits from position 0. A shift by 0 is still emitted.
    const Case cases[] = {
        {0, "  %0 = ShiftRightU32 r1, 0x0\n  %1 = BitwiseAnd %0, 0xFF\n"},
        {3, "  %0 = ShiftRightU32 r1, 0x18\n  %1 = BitwiseAnd %0, 0xFF\n"},
        {5, "  %0 = ShiftRightU32 r1, 0x10\n  %1 = BitwiseAnd %0, 0xFFFF\n"},
        {9, "  %0 = ShiftRightU32 r1, 0x8\n  %1 = BitfieldExtractS32 %0, 0x0, 0x8\n"},
        {12, "  %0 = ShiftRightU32 r1, 0x0\n  %1 = BitfieldExtractS32 %0, 0x0, 0x10\n"},
        {6, ""},
        {7, ""},
        {14, ""},
        {15, ""},
    };
    for (const Case& c : cases) {
        EmitFixture fixture;
        Translation::EmitterContext& context = fixture.MakeContext();
        IR::Operand* src = context.Register(1, RegisterType::General);
        IR::Operand* res = Alu::Extend(context, src, static_cast<VectorSelect>(c.Select));
        EXPECT_EQ(TestSupport::DumpOperations(context.Operations), c.Expected) << c.Select;
        // An empty listing does not show which operand came back, so these selectors must also
        // return the source itself.
        if (c.Expected[0] == '\0') {
            EXPECT_EQ(res, src);
        }
    }
}

TEST(AluHelper, PredicateFoldingAndFlags) {
    EmitFixture fixture;
    Translation::EmitterContext& context = fixture.MakeContext();
    IR::Operand* input = context.Register(1, RegisterType::Predicate);
    IR::Operand* pred = context.Register(2, RegisterType::Predicate);
    // Operator 3 returns the input unchanged and emits nothing, so the listing begins with the
    // exclusive or.
    EXPECT_EQ(Alu::GetPredLogicalOp(context, static_cast<BoolOp>(3), input, pred), input);
    Alu::GetPredLogicalOp(context, BoolOp::Xor, input, pred);
    // With the last argument false no flag is written and nothing is emitted.
    Alu::SetZnFlags(context, input, false);
    IR::Operand* value = context.Register(4, RegisterType::General);
    // The FP32 zero is converted to FP64 once and shared by both comparisons: fz for equal to
    // zero, fn for below it.
    Alu::SetFPZnFlags(context, value, true, IR::Instruction::FP64);
    EXPECT_EQ(TestSupport::DumpOperations(context.Operations), "  %0 = BitwiseExclusiveOr p1, p2\n"
                                                               "  %1 = ConvertFP32ToFP64 0x0\n"
                                                               "  %2 = CompareEqual|FP64 r4, %1\n"
                                                               "  fz = Copy %2\n"
                                                               "  %3 = CompareLess|FP64 r4, %1\n"
                                                               "  fn = Copy %3\n");
}

TEST(AluHelper, NegateLongCarriesIntoTheHighWord) {
    struct Case {
        std::uint32_t Low, High, NegLow, NegHigh;
    };
    // The high word is inverted and gains 1 only when the low word is 0: high 1 with low 0 gives
    // 0xFFFFFFFE + 1, while the last case has a nonzero low word and gives just the inverse of
    // 0x12345678.
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {0, 1, 0, 0xFFFFFFFFu},
        {0x80000000u, 0x12345678u, 0x80000000u, 0xEDCBA987u},
    };
    for (const Case& c : cases) {
        // One evaluation returns one word, so the negation is built again in a fresh context for
        // each half.
        for (int half = 0; half < 2; half++) {
            EmitFixture fixture;
            Translation::EmitterContext& context = fixture.MakeContext();
            IR::Operand* low = context.Argument(0);
            IR::Operand* high = context.Argument(1);
            auto [resLow, resHigh] = Alu::NegateLong(context, low, high);
            EXPECT_EQ(EvaluateReturn(context, half == 0 ? resLow : resHigh, {c.Low, c.High}),
                      half == 0 ? c.NegLow : c.NegHigh)
                << c.Low << ":" << c.High;
        }
    }
}

}  // namespace
}  // namespace EmitTest
