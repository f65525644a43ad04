// Module sections, ids, de-duplication and the writer.

#include <functional>

#include <gtest/gtest.h>

#include "shader/translator/TranslatorException.h"
#include "spirv_builder/Module.h"
#include "support/SpirvTools.h"

using namespace Spv::Generator;
using Vesmorn::Graphics::Shader::TranslatorException;

namespace {

// Opcodes of the instructions after the header, in order.
std::vector<uint32_t> Opcodes(const std::vector<uint8_t>& module) {
    // The header takes five words, so the walk begins at word 5. An instruction's first word holds
    // its opcode in the low 16 bits and its word count, that word included, in the high 16, so
    // adding the count lands on the next instruction.
    std::vector<uint32_t> words = SpirvTest::Words(module);
    std::vector<uint32_t> opcodes;
    for (size_t at = 5; at < words.size();) {
        opcodes.push_back(words[at] & 0xFFFFu);
        uint32_t count = words[at] >> 16;
        // A count of zero would leave `at` in place and the loop would never end. The opcodes
        // found so far are still returned.
        if (count == 0) {
            ADD_FAILURE() << "zero word count at " << at;
            break;
        }
        at += count;
    }
    return opcodes;
}

size_t CountOf(const std::vector<uint32_t>& opcodes, Op opcode) {
    return static_cast<size_t>(std::count(opcodes.begin(), opcodes.end(), static_cast<uint32_t>(opcode)));
}

// The header holds the magic number, the version, generator 0, the id bound and schema 0. The
// bound is 1 because ids start at 1 and none was taken. A memory model is written although the
// test sets none.
TEST(Module, EmptyModuleIsHeaderAndMemoryModel) {
    Module m(SpirvVersion14);
    std::vector<uint32_t> words = SpirvTest::Words(m.Generate());
    EXPECT_EQ(words, (std::vector<uint32_t>{0x07230203u, SpirvVersion14, 0u, 1u, 0u, (3u << 16) | 14u, 0u, 0u}));
}

// The expected numbers depend on the exact order of the calls; another builder call that takes an
// id would shift the later ones.
TEST(Module, IdsFollowCallOrder) {
    Module m(SpirvVersion13);
    Instruction* s32 = m.TypeInt(Lit(32), Lit(1));
    Instruction* first = m.IAdd(s32, s32, s32);
    Instruction* second = m.IAdd(s32, first, first);
    EXPECT_EQ(s32->Id(), 1u);
    EXPECT_EQ(first->Id(), 2u);
    EXPECT_EQ(second->Id(), 3u);

    // A label takes its id when added; a variable takes one when built and another when added.
    Instruction* label = m.Label();
    EXPECT_FALSE(label->IsBound());
    m.AddLabel(label);
    EXPECT_EQ(label->Id(), 4u);
    Instruction* pointer = m.TypePointer(StorageClass::Function, s32);
    Instruction* variable = m.Variable(pointer, StorageClass::Function);
    // The pointer type took 5, so the variable is 6 when built. Adding it replaces that with 7 and
    // leaves 6 as a gap. The bound is one past the highest id handed out, 7 + 1 = 8.
    EXPECT_EQ(variable->Id(), 6u);
    m.AddLocalVariable(variable);
    EXPECT_EQ(variable->Id(), 7u);
    EXPECT_EQ(m.Bound(), 8u);
}

// An unforced request is matched by content and returns the declaration it finds. A forced one
// skips the match, and its new declaration is then what later equal requests find, so the order of
// requests matters here.
TEST(Module, TypesAreDeduplicatedUnlessForced) {
    Module m(SpirvVersion13);
    Instruction* a = m.TypeInt(Lit(32), Lit(1));
    Instruction* b = m.TypeInt(Lit(32), Lit(1));
    EXPECT_EQ(a, b);  // the duplicate went back to the pool
    EXPECT_EQ(a->Id(), b->Id());
    Instruction* unsignedType = m.TypeInt(Lit(32), Lit(0));
    EXPECT_NE(unsignedType->Id(), a->Id());

    // Types over equal copies are equal: keys compare ids and content, never object addresses.
    Instruction* pointerA = m.TypePointer(StorageClass::Function, a);
    Instruction* pointerB = m.TypePointer(StorageClass::Function, b);
    EXPECT_EQ(pointerA->Id(), pointerB->Id());
    // The storage class is part of the key, as signedness was above.
    Instruction* privatePointer = m.TypePointer(StorageClass::Private, a);
    EXPECT_NE(privatePointer->Id(), pointerA->Id());

    Instruction* forcedInt = m.TypeInt(Lit(32), Lit(1), true);
    EXPECT_NE(forcedInt->Id(), a->Id());
    // A later unforced request, also of a type asked for before, gets the latest declaration.
    EXPECT_EQ(m.TypeInt(Lit(32), Lit(1))->Id(), forcedInt->Id());
    // `a` is still the first signed int, not forcedInt, so this pointer repeats the content of
    // pointerA and only the force flag makes it new.
    Instruction* forcedPointer = m.TypePointer(StorageClass::Function, a, true);
    EXPECT_NE(forcedPointer->Id(), pointerA->Id());
    EXPECT_EQ(m.TypePointer(StorageClass::Function, a)->Id(), forcedPointer->Id());

    // Forced structures get distinct ids; a later unforced one reuses the latest.
    Instruction* struct1 = m.TypeStruct(true, {a, a});
    Instruction* struct2 = m.TypeStruct(true, {a, a});
    // b is the same instruction as a, so {b, b} matches both structures above.
    Instruction* struct3 = m.TypeStruct(false, {b, b});
    EXPECT_NE(struct1->Id(), struct2->Id());
    EXPECT_EQ(struct3->Id(), struct2->Id());

    // A forced declaration does not remove the one it supersedes: the first signed int is still
    // written, and pointerA still refers to it.
    std::vector<uint32_t> opcodes = Opcodes(m.Generate());
    EXPECT_EQ(CountOf(opcodes, Op::OpTypeInt), 3u);      // signed, unsigned, forced signed
    EXPECT_EQ(CountOf(opcodes, Op::OpTypePointer), 3u);  // function, private, forced function
    EXPECT_EQ(CountOf(opcodes, Op::OpTypeStruct), 2u);
}

TEST(Module, ConstantsAreDeduplicatedByTypeAndValue) {
    Module m(SpirvVersion13);
    Instruction* s32 = m.TypeInt(Lit(32), Lit(1));
    Instruction* u32 = m.TypeInt(Lit(32), Lit(0));
    Instruction* f32 = m.TypeFloat(Lit(32));
    Instruction* boolType = m.TypeBool();
    Instruction* one = m.Constant(s32, Lit(1));
    Instruction* oneAgain = m.Constant(s32, Lit(1));
    Instruction* unsignedOne = m.Constant(u32, Lit(1));
    Instruction* two = m.Constant(s32, Lit(2));
    Instruction* zeroInt = m.Constant(f32, Lit(0));
    Instruction* zeroFloat = m.Constant(f32, Lit(0.0f));
    Instruction* yes = m.ConstantTrue(boolType);
    Instruction* yesAgain = m.ConstantTrue(boolType);
    Instruction* no = m.ConstantFalse(boolType);
    Instruction* v2 = m.TypeVector(s32, Lit(2));
    // Constituents are compared in order. oneAgain carries the id of one, so pairAgain matches
    // pair, while {two, one} does not.
    Instruction* pair = m.ConstantComposite(v2, {one, two});
    Instruction* pairAgain = m.ConstantComposite(v2, {oneAgain, two});
    Instruction* swapped = m.ConstantComposite(v2, {two, one});

    EXPECT_EQ(one->Id(), oneAgain->Id());
    EXPECT_NE(one->Id(), unsignedOne->Id());
    EXPECT_NE(one->Id(), two->Id());
    EXPECT_NE(zeroInt->Id(), zeroFloat->Id());                     // same bits, different literal types
    EXPECT_EQ(m.Constant(f32, Lit(0.0f))->Id(), zeroFloat->Id());  // asked for again, both ways
    EXPECT_EQ(m.Constant(f32, Lit(0))->Id(), zeroInt->Id());
    EXPECT_EQ(yes->Id(), yesAgain->Id());
    EXPECT_NE(yes->Id(), no->Id());
    EXPECT_EQ(pair->Id(), pairAgain->Id());
    EXPECT_NE(pair->Id(), swapped->Id());

    std::vector<uint32_t> opcodes = Opcodes(m.Generate());
    // The five are signed 1, unsigned 1, signed 2 and the two float zeros; the repeated requests
    // add none.
    EXPECT_EQ(CountOf(opcodes, Op::OpConstant), 5u);
    EXPECT_EQ(CountOf(opcodes, Op::OpConstantTrue), 1u);
    EXPECT_EQ(CountOf(opcodes, Op::OpConstantComposite), 2u);
}

// The first GLSL builder call takes two ids, one for the import and one for the instruction. Here
// f32 is 1, the import 2, first 3, second 4 and other 5.
TEST(Module, ExtInstImportsAreCreatedOncePerName) {
    Module m(SpirvVersion13);
    Instruction* f32 = m.TypeFloat(Lit(32));
    Instruction* first = m.GlslFMin(f32, f32, f32);
    IOperand* import = first->Operands()[0];
    // This must stop the test on failure, since the cast below is valid only for an instruction
    // operand.
    ASSERT_EQ(import->Kind(), OperandType::Instruction);
    EXPECT_EQ(static_cast<Instruction*>(import)->Id() + 1, first->Id());
    Instruction* second = m.GlslFMin(f32, first, first);
    EXPECT_EQ(second->Id(), first->Id() + 1);
    EXPECT_EQ(m.AddExtInstImport("GLSL.std.450"), import);
    Instruction* other = m.AddExtInstImport("NonSemantic.Test");
    EXPECT_NE(other, import);
    EXPECT_EQ(other->Id(), second->Id() + 1);

    std::vector<uint32_t> opcodes = Opcodes(m.Generate());
    EXPECT_EQ(CountOf(opcodes, Op::OpExtInstImport), 2u);
    // Imports precede the memory model.
    ASSERT_GE(opcodes.size(), 3u);
    // The second import was made after the arithmetic instructions, yet it is written up here: the
    // section decides the place, not the call order.
    EXPECT_EQ(opcodes[0], static_cast<uint32_t>(Op::OpExtInstImport));
    EXPECT_EQ(opcodes[1], static_cast<uint32_t>(Op::OpExtInstImport));
    EXPECT_EQ(opcodes[2], static_cast<uint32_t>(Op::OpMemoryModel));
}

// Types, constants and global variables share one sequence sorted by id. Grouped by kind, array
// type %6 would come before variable %5, and possibly before constant %3, which gives its length
// and must be declared first.
TEST(Module, DeclarationsAreWrittenByIdNotByKind) {
    Module m(SpirvVersion13);
    m.AddCapability(Capability::Shader);
    m.AddCapability(Capability::Shader);  // not de-duplicated
    m.AddExtension("SPV_KHR_storage_buffer_storage_class");
    Instruction* u32 = m.TypeInt(Lit(32), Lit(0));
    Instruction* pointer = m.TypePointer(StorageClass::Private, u32);
    Instruction* five = m.Constant(u32, Lit(5));
    Instruction* variable = m.Variable(pointer, StorageClass::Private, five);
    // The variable is 4 when built and 5 once added, which is why %4 is missing from the expected
    // text and the array gets %6.
    m.AddGlobalVariable(variable);
    Instruction* array = m.TypeArray(u32, five);
    // The name and the decoration are made last but written ahead of the declarations they refer
    // to.
    m.Name(variable, "v");
    m.Decorate(array, Decoration::ArrayStride, Lit(4));
    constexpr const char* expected = R"(OpCapability Shader
OpCapability Shader
OpExtension "SPV_KHR_storage_buffer_storage_class"
OpMemoryModel Logical Simple
OpName %5 "v"
OpDecorate %6 ArrayStride 4
%1 = OpTypeInt 32 0
%2 = OpTypePointer Private %1
%3 = OpConstant %1 5
%5 = OpVariable %2 Private %3
%6 = OpTypeArray %1 %3
)";
    EXPECT_EQ(SpirvTest::Disassemble(m.Generate()), expected);
}

// The count covers the first word, the result type and id where the opcode has them, and the
// operands. A plain load is first word, type, id and pointer, so 4; a store has neither type nor
// id, so 3.
TEST(Module, OptionalOperandWordCounts) {
    struct Case {
        const char* name;
        // The table is filled before a module exists, when Lit would throw. The Lit calls sit
        // inside these functions and so run later, while the loop's module is alive.
        std::function<Instruction*(Module&, Instruction* type, Instruction* value)> build;
        uint16_t words;
    };
    // MaskNone is not the same as Absent: it still writes a mask word. That gives the image read 6
    // words instead of 5, and the image write, which has no result, 5 instead of 4.
    const Case cases[] = {
        {"Load without memory access", [](Module& m, Instruction* t, Instruction* v) { return m.Load(t, v); }, 4},
        {"Load aligned with its alignment appended",
         [](Module& m, Instruction* t, Instruction* v) {
             Instruction* load = m.Load(t, v, MemoryAccessMask::Aligned);
             // Load writes the mask but not the alignment that must follow it, so the caller
             // appends it. The count includes operands added after building: 4 + mask + alignment
             // = 6.
             load->AddOperand(Lit(16));
             return load;
         },
         6},
        {"Store without memory access", [](Module& m, Instruction*, Instruction* v) { return m.Store(v, v); }, 3},
        {"Store volatile",
         [](Module& m, Instruction*, Instruction* v) { return m.Store(v, v, MemoryAccessMask::Volatile); }, 4},
        {"Decorate", [](Module& m, Instruction*, Instruction* v) { return m.Decorate(v, Decoration::Flat); }, 3},
        {"Decorate with an extra operand",
         [](Module& m, Instruction*, Instruction* v) { return m.Decorate(v, Decoration::Location, Lit(2)); }, 4},
        {"MemberDecorate with an extra operand",
         [](Module& m, Instruction* t, Instruction*) {
             return m.MemberDecorate(t, Lit(0), Decoration::Offset, Lit(8));
         },
         5},
        {"implicit-lod sample, mask absent, ids ignored",
         [](Module& m, Instruction* t, Instruction* v) {
             // With the mask absent its ids are dropped too, leaving first word, type, id, sampled
             // image and coordinate. If they were written without a mask, a reader would take the
             // first id for the mask.
             return m.ImageSampleImplicitLod(t, v, v, Absent<ImageOperandsMask>, {v, v});
         },
         5},
        {"implicit-lod sample with bias",
         [](Module& m, Instruction* t, Instruction* v) {
             // The mask and the bias id each add one word: 5 + 2 = 7.
             return m.ImageSampleImplicitLod(t, v, v, ImageOperandsMask::Bias, {v});
         },
         7},
        {"explicit-lod sample writes the mask even when absent",
         [](Module& m, Instruction* t, Instruction* v) {
             // The explicit-lod form requires the mask word, so it is written even here, while the
             // id that came with it is left out: 5 + 1 = 6.
             return m.ImageSampleExplicitLod(t, v, v, Absent<ImageOperandsMask>, {v});
         },
         6},
        {"explicit-lod sample with lod",
         [](Module& m, Instruction* t, Instruction* v) {
             return m.ImageSampleExplicitLod(t, v, v, ImageOperandsMask::Lod, {v});
         },
         7},
        {"image read with mask none",
         [](Module& m, Instruction* t, Instruction* v) { return m.ImageRead(t, v, v, ImageOperandsMask::MaskNone); },
         6},
        {"image write with mask none",
         [](Module& m, Instruction*, Instruction* v) { return m.ImageWrite(v, v, v, ImageOperandsMask::MaskNone); }, 5},
        {"variable without initializer",
         [](Module& m, Instruction* t, Instruction*) { return m.Variable(t, StorageClass::Private); }, 4},
        {"branch without weights", [](Module& m, Instruction*, Instruction* v) { return m.BranchConditional(v, v, v); },
         4},
    };
    for (const Case& c : cases) {
        // A fresh module keeps declarations of one case out of the next. The module is not
        // written, so the operands need not suit the opcode; only their number matters.
        Module m(SpirvVersion13);
        Instruction* type = m.TypeFloat(Lit(32));
        Instruction* value = m.Constant(type, Lit(1.0f));
        Instruction* built = c.build(m, type, value);
        EXPECT_EQ(built->GetTotalWordCount(), c.words) << c.name;
    }
}

// A branch target's id is read when the module is written, so Branch accepts a label without one
// and the failure surfaces in Generate.
TEST(Module, UnboundLabelFailsTheWrite) {
    Module m(SpirvVersion13);
    Instruction* voidType = m.TypeVoid();
    Instruction* functionType = m.TypeFunction(voidType, false, {});
    Instruction* function = m.Function(voidType, FunctionControlMask::MaskNone, functionType);
    m.AddFunction(function);
    Instruction* entry = m.Label();
    // The entry label is added properly, which leaves this one as the sole cause of the failure.
    Instruction* never = m.Label();
    m.AddLabel(entry);
    m.Branch(never);
    try {
        m.Generate();
        FAIL() << "Generate accepted a branch to a label never added";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.KindName(), "InvalidOperationException");
        EXPECT_TRUE(std::string(e.what()).ends_with("AddLabel")) << e.what();
    }
}

TEST(Module, WrittenModuleRefusesFurtherUse) {
    Module m(SpirvVersion13);
    Instruction* f32 = m.TypeFloat(Lit(32));
    // These types are declared before the write so that the requests below repeat known ones. The
    // refusal has to come before the de-duplication lookup, which would otherwise return the
    // existing instruction.
    m.TypeBool();
    m.TypePointer(StorageClass::Function, f32);
    m.Generate();
    EXPECT_THROW(m.Generate(), TranslatorException);
    EXPECT_THROW(m.TypeBool(), TranslatorException);  // also types asked for before
    EXPECT_THROW(m.TypePointer(StorageClass::Function, f32), TranslatorException);
    // f32 takes the place of the literals because Lit itself throws by now: with Lit(32) as an
    // argument the expectation would pass without TypeInt being reached.
    EXPECT_THROW(m.TypeInt(f32, f32), TranslatorException);
    EXPECT_THROW(m.FAdd(f32, f32, f32), TranslatorException);
    EXPECT_THROW(m.AddCapability(Capability::Shader), TranslatorException);
    // Generate cleared the thread's literal pool.
    EXPECT_THROW(Lit(1), TranslatorException);
}

TEST(Module, LiteralsNeedAModuleOnTheThread) {
    // Lit takes its storage from a pool that the thread points at while a module is active;
    // without one it throws.
    EXPECT_THROW(Lit(1), TranslatorException);
    {
        // No pools are passed in, so the module uses its own, which end with this block. A pointer
        // left behind on the thread would make the next Lit use freed memory.
        Module m(SpirvVersion13);
        EXPECT_NO_THROW(Lit(1));
    }
    // The module's own pools are gone with it; the thread no longer points at them.
    EXPECT_THROW(Lit(2.0), TranslatorException);
}

}  // namespace

namespace {

// Builders of one shape share one member-function type, so a generator table can hold them.
using Unary = Instruction* (Module::*)(Instruction*, IOperand*);
using Binary = Instruction* (Module::*)(Instruction*, IOperand*, IOperand*);
using Ternary = Instruction* (Module::*)(Instruction*, IOperand*, IOperand*, IOperand*);
using Quaternary = Instruction* (Module::*)(Instruction*, IOperand*, IOperand*, IOperand*, IOperand*);

// The tables compile only while the signatures match exactly. An extra parameter changes a
// builder's member-function type even when it has a default value.
TEST(Module, BuildersOfOneShapeWorkThroughOneMemberPointerType) {
    const Unary unary[] = {&Module::GlslFAbs, &Module::FNegate, &Module::Not, &Module::DPdx};
    const Binary binary[] = {&Module::FAdd, &Module::GlslFMin, &Module::ShiftRightLogical, &Module::GlslUMax};
    const Ternary ternary[] = {&Module::GlslFClamp, &Module::BitFieldSExtract, &Module::GlslFma};
    const Quaternary quaternary[] = {&Module::AtomicIAdd, &Module::AtomicExchange, &Module::BitFieldInsert};

    Module m(SpirvVersion13);
    // The one type serves as result type and as operand throughout, since only opcode and result
    // type are checked.
    Instruction* t = m.TypeInt(Lit(32), Lit(0));
    std::vector<Instruction*> built;
    for (Unary builder : unary) {
        built.push_back((m.*builder)(t, t));
    }
    for (Binary builder : binary) {
        built.push_back((m.*builder)(t, t, t));
    }
    for (Ternary builder : ternary) {
        built.push_back((m.*builder)(t, t, t, t));
    }
    for (Quaternary builder : quaternary) {
        built.push_back((m.*builder)(t, t, t, t, t));
    }
    // The order is that of the four tables: 4 unary, 4 binary, 3 ternary and 3 quaternary
    // builders. The Glsl builders share OpExtInst, as their function is chosen by an operand.
    const Op expected[] = {Op::OpExtInst,
                           Op::OpFNegate,
                           Op::OpNot,
                           Op::OpDPdx,
                           Op::OpFAdd,
                           Op::OpExtInst,
                           Op::OpShiftRightLogical,
                           Op::OpExtInst,
                           Op::OpExtInst,
                           Op::OpBitFieldSExtract,
                           Op::OpExtInst,
                           Op::OpAtomicIAdd,
                           Op::OpAtomicExchange,
                           Op::OpBitFieldInsert};
    // The loop indexes both lists by one counter, so a difference in length must end the test
    // here.
    ASSERT_EQ(built.size(), std::size(expected));
    for (size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(built[i]->Opcode(), expected[i]) << i;
        EXPECT_EQ(built[i]->ResultType(), t) << i;
    }
}

}  // namespace
