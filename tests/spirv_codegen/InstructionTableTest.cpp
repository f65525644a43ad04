// The generator table's dispatch, the operand families' types and no-contraction rule, and the
// failures of the generators.

#include <gtest/gtest.h>

#include "CodeGenFixture.h"
#include "shader/codegen/spirv/Instructions.h"
#include "shader/translator/TranslatorException.h"
#include "support/SpirvTools.h"

namespace CodeGenTest {
namespace {

using Sh::FailureKind;
using Sh::TranslatorException;
using Sh::StructuredIr::BufferDefinition;
using Sh::StructuredIr::BufferLayout;
using Sh::StructuredIr::StructureField;
using Sh::StructuredIr::StructureType;

// A compute program storing one value computed by `value` into a storage buffer word.
struct StoreProgram {
    // Must stay declared before main, whose initialiser calls AddFunction on it.
    ProgramBuilder b;
    StructuredFunction& main = b.AddFunction();

    StoreProgram() {
        b.Properties.AddOrUpdateStorageBuffer(
            BufferDefinition("cp_s0", 0, 0, BufferLayout::Std430,
                             StructureType({StructureField(AggregateType::U32 | AggregateType::Array, "data", 0)})));
    }
    // The operands are binding, field, word index and value. Storing the value gives the tested
    // operation a use in the module.
    void Store(AstNode* value) {
        b.Add(main.MainBlock,
              b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(0), b.Const(0), b.Const(0), value}));
    }
    // Uses EXPECT rather than ASSERT because a gtest ASSERT returns without a value, which a
    // function returning a string cannot do.
    std::string Disassembly() {
        std::vector<uint8_t> module = b.Generate();
        EXPECT_EQ(SpirvTest::Validate(module), "");
        return SpirvTest::Disassemble(module);
    }
};

TEST(InstructionTable, EmptyEntriesFailNamingTheInstruction) {
    struct Case {
        Instruction inst;
        const char* message;
    };
    const Case cases[] = {
        {Instruction::Branch, "Branch"},
        {Instruction::BranchIfFalse, "BranchIfFalse"},
        {Instruction::BranchIfTrue, "BranchIfTrue"},
        {Instruction::Copy, "Copy"},
        {Instruction::MarkLabel, "MarkLabel"},
        {Instruction::MatrixMultiplyAdd, "MatrixMultiplyAdd"},
        {static_cast<Instruction>(0), "0"},
    };
    // Each case gets a new program, so a generation that was cut short leaves nothing behind for
    // the next.
    for (const Case& c : cases) {
        StoreProgram p;
        p.b.Add(p.main.MainBlock, p.b.Op(c.inst, {p.b.Const(1), p.b.Const(2)}));
        try {
            // The exception comes from generating, not from building the tree. If nothing is
            // thrown, ADD_FAILURE on the next line reports the case.
            p.b.Generate();
            ADD_FAILURE() << c.message << " generated";
        } catch (const TranslatorException& e) {
            EXPECT_EQ(e.Kind(), FailureKind::NotImplemented) << c.message;
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // Every named instruction outside the empty rows has a table entry.
    int filled = 0;
    for (int i = 0; i < static_cast<int>(Instruction::Count); i++) {
        filled += Sh::CodeGen::Spirv::Instructions::GetGenerator(i) != nullptr ? 1 : 0;
    }
    // Pins the number of filled entries: giving an empty row a generator, or dropping one, has to
    // change this number too.
    EXPECT_EQ(filled, 118);
}

// By default a float Add or FusedMultiplyAdd is decorated. Reduced precision on the host drops the
// decoration, and the precise flag on the operation brings it back, as the second and third rows
// show for the same Add.
TEST(InstructionTable, FloatResultsCarryNoContractionUnlessReducedPrecisionAllowsIt) {
    struct Case {
        bool reduced;
        bool precise;
        Instruction inst;
        int decorations;
    };
    const Case cases[] = {
        {false, false, Instruction::Add | Instruction::FP32, 1},
        {true, false, Instruction::Add | Instruction::FP32, 0},
        {true, true, Instruction::Add | Instruction::FP32, 1},
        {false, false, Instruction::FusedMultiplyAdd | Instruction::FP32, 1},
        {false, false, Instruction::Add, 0},                        // integer
        {false, false, Instruction::Floor | Instruction::FP32, 0},  // unary
    };
    for (const Case& c : cases) {
        StoreProgram p;
        p.b.Host.ReducedPrecision = c.reduced;
        // Starts with the two sources Add needs; below, FusedMultiplyAdd gains a third and Floor
        // loses one.
        std::vector<AstNode*> sources = {p.b.ConstF(1.5f), p.b.ConstF(2.5f)};
        // Strips the type flag, so that Add | FP32 compares as plain Add.
        const Instruction base = c.inst & Instruction::Mask;
        if (base == Instruction::FusedMultiplyAdd) {
            sources.push_back(p.b.ConstF(3.0f));
        } else if (base == Instruction::Floor) {
            sources.pop_back();
        }
        // Made through the arena directly, since this call takes the precise flag as its third
        // argument.
        AstOperation* op = p.b.Program->Arena->NewOperation(c.inst, StorageKind::None, c.precise, sources,
                                                            static_cast<int>(sources.size()));
        p.Store(op);
        EXPECT_EQ(Count(p.Disassembly(), "NoContraction"), c.decorations)
            << Sh::EnumToString(c.inst) << " reduced " << c.reduced << " precise " << c.precise;
    }
}

TEST(InstructionTable, FamiliesPickTheirOperationByTypeFlag) {
    struct Case {
        Instruction inst;
        const char* op;
    };
    const Case cases[] = {
        {Instruction::Add | Instruction::FP64 | Instruction::FP32, "OpFConvert"},  // FP64 wins: sources widened
        {Instruction::CompareLess, "OpSLessThan"},
        {Instruction::CompareLessU32, "OpULessThan"},
        {Instruction::CompareLess | Instruction::FP32, "OpFOrdLessThan"},
        {Instruction::ShiftRightU32, "OpShiftRightLogical"},
        {Instruction::Maximum, "SMax"},
        {Instruction::MinimumU32, "UMin"},
        {Instruction::LogicalExclusiveOr, "OpLogicalNotEqual"},
        {Instruction::MultiplyHighU32, "OpUMulExtended"},
        {Instruction::PackHalf2x16, "PackHalf2x16"},
    };
    for (const Case& c : cases) {
        StoreProgram p;
        // The same integer constants feed each row, so the instruction's type flag and not the
        // operands decides what is emitted.
        AstOperation* op = p.b.Op(c.inst, {p.b.Const(0x3F800000), p.b.Const(2)});
        // A 64-bit result does not fit the 32-bit storage word, so it is narrowed before the
        // store.
        p.Store(HasFlag(c.inst, Instruction::FP64) ? p.b.Op(Instruction::ConvertFP64ToFP32, {op}) : op);
        EXPECT_NE(p.Disassembly().find(c.op), std::string::npos) << c.op;
    }
}

TEST(InstructionTable, ConstantsAreMadeInTheRequestedTypeAndBooleansConvert) {
    StoreProgram p;
    // U32 read of a constant holding 1.0f is the word itself; a Bool result stored as a word is
    // selected between -1 and 0.
    p.Store(p.b.Op(Instruction::Add,
                   {p.b.Const(0x3F800000), p.b.Op(Instruction::CompareEqual, {p.b.Const(1), p.b.Const(1)})}));
    const std::string dis = p.Disassembly();
    // 0x3F800000 is 1065353216 in decimal. Finding it as an integer constant shows that the word
    // was neither converted to 1 nor emitted as a float.
    EXPECT_NE(LinesWith(dis, {"OpConstant", " 1065353216"}), "") << dis;
    EXPECT_NE(LinesWith(dis, {"OpSelect"}), "");
    // A true comparison becomes -1, the word with all bits set, rather than 1.
    EXPECT_NE(LinesWith(dis, {"OpConstant", " -1"}), "");
}

TEST(InstructionTable, MemoryAccessFailures) {
    struct Case {
        StorageKind kind;
        bool constantFirst;
        const char* message;
    };
    const Case cases[] = {
        {StorageKind::SharedMemory8, true, "Invalid storage kind SharedMemory8."},
        {StorageKind::GlobalMemoryU8, true, "Invalid storage kind GlobalMemoryU8."},
        {StorageKind::StorageBuffer, false,
         "First input of Load with StorageBuffer storage must be a constant operand."},
    };
    for (const Case& c : cases) {
        StoreProgram p;
        // A local has no value while the module is being generated, so it cannot tell the
        // generator which buffer to access.
        AstOperand* first = c.constantFirst ? p.b.Const(0) : p.b.Local(p.main, AggregateType::S32);
        p.Store(p.b.Mem(Instruction::Load, c.kind, {first, p.b.Const(0), p.b.Const(0)}));
        try {
            p.b.Generate();
            ADD_FAILURE() << c.message;
        } catch (const TranslatorException& e) {
            EXPECT_EQ(e.Kind(), FailureKind::InvalidOperation);
            // The whole text is compared, so the storage kind's printed name is part of what is
            // tested.
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(InstructionTable, RawGlobalMemoryIsAlignedPhysicalStorage) {
    StoreProgram p;
    // Has to be set before Disassembly, which is where the module is generated.
    p.b.Properties.UsesRawGlobalMemory = true;
    // No binding comes first here: the first two sources form the address and the last is the
    // value, 7.
    p.b.Add(p.main.MainBlock,
            p.b.Mem(Instruction::Store, StorageKind::GlobalMemory, {p.b.Const(0x1000), p.b.Const(0), p.b.Const(7)}));
    const std::string dis = p.Disassembly();
    EXPECT_NE(dis.find("OpMemoryModel PhysicalStorageBuffer64 GLSL450"), std::string::npos);
    // SPIR-V requires an Aligned operand on accesses through physical storage buffer pointers; for
    // this 32-bit store it is 4 bytes.
    EXPECT_NE(LinesWith(dis, {"OpStore", "Aligned 4"}), "");
    // The address is plain integer data, so it must be converted to a pointer before the store can
    // use it.
    EXPECT_NE(dis.find("OpConvertUToPtr"), std::string::npos);
}

}  // namespace
}  // namespace CodeGenTest
