// Operands and instructions: operand storage, word layout, literal equality, unbound ids.

#include <gtest/gtest.h>

#include "shader/translator/TranslatorException.h"
#include "spirv_builder/BinaryWriter.h"
#include "spirv_builder/Module.h"
#include "support/SpirvTools.h"

using namespace Spv::Generator;
using Vesmorn::Graphics::Shader::TranslatorException;

namespace {

// Writes one instruction without a module header. Ids are read at this point, so an unbound
// operand or result type makes this call throw.
std::vector<uint32_t> WordsOf(const Instruction& instruction) {
    BinaryWriter writer;
    instruction.Write(writer);
    return SpirvTest::Words(writer.Take());
}

// Once the two inline places are full, the array has to hold the whole list, not just the surplus:
// 5 operands need length 8, although only 3 lie beyond the inline ones.
TEST(Operands, OperandsKeepTheirOrderWhileTheStorageGrows) {
    Module m(SpirvVersion13);
    Instruction* type = m.TypeStruct(true, {});
    // Growth points: inline (2) -> array of 4 -> 8 -> 16 -> 32.
    const std::pair<int, int32_t> overflowAfter[] = {{2, 0}, {3, 4},  {4, 4},   {5, 8},
                                                     {8, 8}, {9, 16}, {16, 16}, {17, 32}};
    std::vector<LiteralInteger*> added;
    size_t check = 0;
    for (int n = 1; n <= 25; ++n) {
        LiteralInteger* literal = Lit(n);
        type->AddOperand(literal);
        added.push_back(literal);
        ASSERT_EQ(type->Operands().Count(), n);
        // The whole list is compared after each addition, because a growth step moves the earlier
        // operands and could lose or reorder them.
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(type->Operands()[i], added[static_cast<size_t>(i)]) << "operand " << i << " of " << n;
        }
        // The table is walked once alongside n, so its entries must stay in ascending order of
        // operand count; one out of order would never be reached, nor would those after it.
        if (check < std::size(overflowAfter) && overflowAfter[check].first == n) {
            EXPECT_EQ(type->Operands().OverflowLength(), overflowAfter[check].second) << "after " << n;
            ++check;
        }
    }
    EXPECT_EQ(type->GetTotalWordCount(), 27);  // opcode word, id, 25 literals
}

TEST(Operands, WordLayoutOfInstructions) {
    Module m(SpirvVersion13);
    Instruction* s32 = m.TypeInt(Lit(32), Lit(1));
    // A type has no result type, so its id follows the first word directly. In the constants below
    // the result type comes first, then the id.
    EXPECT_EQ(WordsOf(*s32), (std::vector<uint32_t>{(4u << 16) | 21u, 1u, 32u, 1u}));

    Instruction* f64 = m.TypeFloat(Lit(64));
    Instruction* one = m.Constant(f64, Lit(1.0));
    // A 64-bit literal takes two words, low half first: 1.0 has the bits 0x3FF0000000000000, so 0
    // precedes 0x3FF00000.
    EXPECT_EQ(WordsOf(*one), (std::vector<uint32_t>{(5u << 16) | 43u, f64->Id(), one->Id(), 0u, 0x3FF00000u}));

    Instruction* minusOne = m.Constant(s32, Lit(-1));
    EXPECT_EQ(WordsOf(*minusOne), (std::vector<uint32_t>{(4u << 16) | 43u, s32->Id(), minusOne->Id(), 0xFFFFFFFFu}));

    // No result type and no id: nothing but the operands after the first word.
    Instruction* store = m.Store(one, minusOne);
    EXPECT_EQ(WordsOf(*store), (std::vector<uint32_t>{(3u << 16) | 62u, one->Id(), minusOne->Id()}));
}

TEST(Operands, StringLiteralsEndWithANulAndFillWholeWords) {
    struct Case {
        const char* text;
        uint16_t words;
    };
    // The terminating NUL needs room too, so the words are length / 4 + 1, rounded down: "abc"
    // fits in one, while "abcd" needs a second word just for the NUL.
    const Case cases[] = {{"", 1}, {"abc", 1}, {"abcd", 2}, {"abcdefg", 2}, {"abcdefgh", 3}};
    for (const Case& c : cases) {
        Module m(SpirvVersion13);
        Instruction* import = m.AddExtInstImport(c.text);
        // The 2 stands for the first word and the id, which is also why the text starts at byte 8
        // below.
        ASSERT_EQ(import->GetTotalWordCount(), 2 + c.words) << c.text;
        BinaryWriter writer;
        import->Write(writer);
        std::vector<uint8_t> bytes = writer.Take();
        ASSERT_EQ(bytes.size(), 4u * (2 + c.words)) << c.text;
        std::string text(c.text);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 8 + static_cast<long>(text.size())), text);
        // Covers both the NUL and the padding up to the word boundary.
        for (size_t i = 8 + text.size(); i < bytes.size(); ++i) {
            EXPECT_EQ(bytes[i], 0) << c.text << " byte " << i;
        }
    }
}

TEST(Operands, LiteralEqualityComparesTypeAndBits) {
    Module m(SpirvVersion13);
    struct Case {
        const char* name;
        LiteralInteger* a;
        LiteralInteger* b;
        bool equal;
    };
    // Enumerations, unsigned 32-bit values and booleans become Int32 literals, so they equal an
    // int of the same bits. The last pair differs in type alone, as -1 is stored with 64 set bits
    // in both.
    const Case cases[] = {
        {"int -1 and enumeration -1", Lit(-1), Lit(static_cast<Decoration>(0xFFFFFFFFu)), true},
        {"int -1 and unsigned 0xFFFFFFFF", Lit(-1), Lit(0xFFFFFFFFu), true},
        {"true and int 1", Lit(true), Lit(1), true},
        {"float 0 and int 0", Lit(0.0f), Lit(0), false},
        {"float 1 and double 1", Lit(1.0f), Lit(1.0), false},
        {"int 1 and int 2", Lit(1), Lit(2), false},
        {"32-bit and 64-bit -1", Lit(-1), Lit(int64_t{-1}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->Equals(*c.b), c.equal) << c.name;
        // The same comparison through the base class, which has its own overload and must agree
        // with the direct one.
        EXPECT_EQ(static_cast<const IOperand*>(c.a)->Equals(*c.b), c.equal) << c.name;
        if (c.equal) {
            // Equal literals must hash alike or a hashed lookup would miss them. Unequal ones may
            // collide, so their hashes are not compared.
            EXPECT_EQ(c.a->GetHashCode(), c.b->GetHashCode()) << c.name;
        }
    }
    // Different kinds never compare equal.
    LiteralString text("1");
    EXPECT_FALSE(static_cast<const IOperand*>(Lit(1))->Equals(text));
}

TEST(Operands, WritingAnUnboundOperandFails) {
    struct Case {
        Op opcode;
        const char* message;
    };
    // The message depends on the opcode of the unbound instruction: labels and variables name the
    // call that binds them, while a type is expected to have its id already.
    const Case cases[] = {
        {Op::OpLabel, "Id wasn't bound to the module, please make sure to call AddLabel"},
        {Op::OpVariable,
         "Id wasn't bound to the module, please make sure to call AddLocalVariable or AddGlobalVariable"},
        {Op::OpTypeInt, "Internal error"},
    };
    for (const Case& c : cases) {
        Module m(SpirvVersion13);
        Instruction unbound;
        // Set up by hand instead of through a module builder, so nothing gives it an id.
        unbound.Set(c.opcode, Instruction::InvalidId, nullptr);
        Instruction* branch = m.Branch(&unbound);
        try {
            WordsOf(*branch);
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const TranslatorException& e) {
            EXPECT_EQ(e.KindName(), "InvalidOperationException");
            EXPECT_STREQ(e.what(), c.message);
        }
        // An unbound result type fails the same way.
        Instruction* load = m.Load(&unbound, branch);
        EXPECT_THROW(WordsOf(*load), TranslatorException);
    }
}

TEST(Operands, DiagnosticTextLabelsTypeAndConstantOperands) {
    Module m(SpirvVersion13);
    Instruction* s32 = m.TypeInt(Lit(32), Lit(1));
    Instruction* seven = m.Constant(s32, Lit(7));
    // The result type's own text comes first, then the instruction. Literals show their type and
    // value after the operand's label.
    EXPECT_EQ(seven->ToString(), "OpTypeInt(Width: Int32 32, Signed: Int32 1) OpConstant(Value: Int32 7)");
}

}  // namespace
