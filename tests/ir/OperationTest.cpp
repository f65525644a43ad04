// Operand, operation and phi bookkeeping: definition (Assigner) and use (Uses)
// links under construction and every source/destination edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/TranslatorException.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using Vesmorn::Graphics::Shader::Decoders::Register;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;
namespace OH = Vesmorn::Graphics::Shader::IntermediateRepresentation::OperandHelper;

// ToVector keeps recording order and would show a repeated entry, so comparing the result with an
// expected vector checks which nodes read the operand, in what order, and that no node is listed
// twice.
std::vector<INode*> UsesOf(const Operand* operand) { return operand->Uses.ToVector(); }

// Runs f and turns a TranslatorException into its text, so tests can compare exception type and
// message as one string. Other exception types pass through and fail the test in gtest, and the
// fixed text "no failure" makes a missing throw show up as a readable mismatch.
template <class F>
std::string FailureOf(F&& f) {
    try {
        f();
    } catch (const TranslatorException& e) {
        return DescribeFailure(e);
    }
    return "no failure";
}

// The fold depends on register type and index together: index 255 becomes constant 0 for General
// but stays a register for Shadow, and 254 and 62 sit just below the folding indexes. Unfolded
// registers pack the type above bit 24 and the index below it, so UniformGeneral 62 gives (3 <<
// 24) | 62, while Flag, with type value 0, leaves just the index.
TEST(OperandHelperTest, RegistersFoldZeroAndTrueIntoConstants) {
    IrArena arena;
    struct Case {
        Register reg;
        OperandType type;
        std::int32_t value;
    } cases[] = {
        {{255, RegisterType::General}, OperandType::Constant, 0},
        {{63, RegisterType::UniformGeneral}, OperandType::Constant, 0},
        {{7, RegisterType::Predicate}, OperandType::Constant, -1},
        {{7, RegisterType::UniformPredicate}, OperandType::Constant, -1},
        {{254, RegisterType::General}, OperandType::Register, (1 << 24) | 254},
        {{62, RegisterType::UniformGeneral}, OperandType::Register, (3 << 24) | 62},
        {{255, RegisterType::Shadow}, OperandType::Register, (5 << 24) | 255},
        {{3, RegisterType::Flag}, OperandType::Register, 3},
    };
    for (const Case& c : cases) {
        Operand* a = OH::Register(arena, c.reg);
        Operand* b = OH::Register(arena, c.reg);
        EXPECT_NE(a, b) << "each call makes a new operand";
        EXPECT_EQ(a->Type, c.type) << c.reg.Index;
        EXPECT_EQ(a->Value, c.value) << c.reg.Index;
        // Folded operands are constants and hold no register, so the round trip is checked just
        // for those that kept the Register type.
        if (c.type == OperandType::Register) {
            EXPECT_EQ(a->GetRegister(), c.reg);
        }
    }
}

TEST(OperandHelperTest, ConstantBufferAndFloatValues) {
    IrArena arena;
    // The slot sits in the bits from 27 up and the offset in the low 27 bits, so slot 3 with
    // offset 5 packs to 402653184 + 5 = 402653189.
    EXPECT_EQ(OH::Cbuf(arena, 3, 5)->Value, (3 << 27) | 5);
    // Largest slot and offset together set all 32 bits. The getters must still return 31 and
    // 0x7FFFFFF, so extracting the slot must not drag the sign bit down and yield -1.
    Operand* top = OH::Cbuf(arena, 31, 0x7FFFFFF);
    EXPECT_EQ(top->GetCbufSlot(), 31);
    EXPECT_EQ(top->GetCbufOffset(), 0x7FFFFFF);
    // A float constant is stored as its bit pattern, not converted to an integer: 1.0f becomes
    // 0x3F800000, and AsFloat reverses this.
    EXPECT_EQ(OH::ConstF(arena, 1.0f)->Value, 0x3F800000);
    EXPECT_EQ(OH::ConstF(arena, -2.5f)->AsFloat(), -2.5f);
    EXPECT_EQ(OH::Const(arena, 0xFFFFFFFFu)->Value, -1);
}

TEST(RegisterTest, EqualityAndHash) {
    Register a(5, RegisterType::Predicate);
    EXPECT_EQ(a, Register(5, RegisterType::Predicate));
    EXPECT_NE(a, Register(5, RegisterType::General));
    // The hash puts the type in the upper 16 bits and the low 16 bits of the index below it. Index
    // 0x12345 therefore loses its top digit and hashes as 0x2345, so equal hashes do not prove
    // equal registers.
    EXPECT_EQ(a.Hash(), (2u << 16) | 5u);
    EXPECT_EQ(Register(0x12345, RegisterType::General).Hash(), (1u << 16) | 0x2345u);
}

// Checks the links that each construction form sets up: uses on the operands read and Assigner on
// the operands written. The tests of later edits rely on these links being right from the start.
TEST(OperationTest, ConstructionFormsRecordUsesAndAssigners) {
    IrArena arena;
    Operand* local = OH::Local(arena);
    Operand* label = OH::Label(arena);
    Operand* c = OH::Const(arena, 1);

    // Reading a local twice records one use.
    Operation* add = Operation::New(arena, Instruction::Add, OH::Local(arena), {local, local});
    EXPECT_EQ(UsesOf(local), std::vector<INode*>{add});
    EXPECT_EQ(add->Dest()->Assigner, add);

    // Single-destination forms set any destination's Assigner, labels included.
    Operation* mark = Operation::New(arena, Instruction::MarkLabel, label, {});
    EXPECT_EQ(label->Assigner, mark);
    Operation* load = Operation::New(arena, Instruction::Load, StorageKind::Input, OH::Local(arena), {c});
    EXPECT_EQ(load->StorageKind, StorageKind::Input);
    EXPECT_EQ(load->Dest()->Assigner, load);

    // The multi-destination form only sets LocalVariable Assigners, tolerates
    // absent entries and keeps the index.
    Operand* reg = OH::Register(arena, 1, RegisterType::General);
    Operand* d0 = OH::Local(arena);
    // The absent middle entry still takes a slot, which is why DestsCount is 3. The index argument
    // is also 3 here but is stored separately from that count.
    Operation* two = Operation::New(arena, Instruction::MatrixMultiplyAdd, 3, {d0, nullptr, reg}, {c, local});
    EXPECT_EQ(two->DestsCount(), 3);
    EXPECT_EQ(two->Index, 3);
    EXPECT_EQ(d0->Assigner, two);
    // The register is a destination of this node, yet gets no Assigner, unlike the label written
    // through the single-destination form above.
    EXPECT_EQ(reg->Assigner, nullptr);
    EXPECT_EQ(UsesOf(local), (std::vector<INode*>{add, two}));
    // The constant has been read by both load and two by now, so an empty list shows that reads of
    // constants leave no trace.
    EXPECT_TRUE(c->Uses.Empty()) << "only locals are tracked";

    // Sources-only form.
    Operation* bare = Operation::New(arena, {local});
    // With no instruction given, the node holds the zero value of the enum.
    EXPECT_EQ(bare->Instruction, Instruction{});
    EXPECT_EQ(bare->DestsCount(), 0);
    // Uses are appended in creation order, so the newest reader is last, after add and two.
    EXPECT_EQ(UsesOf(local).back(), bare);

    // Absent dest gives no destinations.
    EXPECT_EQ(Operation::New(arena, Instruction::Barrier, nullptr, {})->DestsCount(), 0);
}

// SetSource has to drop the node from the old operand's uses and add it to the new one's, with
// constants taking part on neither side. The steps cover local to constant, constant to local, the
// same local again, and null.
TEST(OperationTest, SetSourceMovesUseBetweenOperands) {
    IrArena arena;
    Operand* a = OH::Local(arena);
    Operand* b = OH::Local(arena);
    Operand* k = OH::Const(arena, 7);
    Operation* op = Operation::New(arena, Instruction::Add, OH::Local(arena), {a, k});

    op->SetSource(0, k);  // local -> constant
    EXPECT_TRUE(a->Uses.Empty());
    op->SetSource(1, b);  // constant -> local
    EXPECT_EQ(UsesOf(b), std::vector<INode*>{op});
    op->SetSource(1, b);  // same operand again: still one use
    EXPECT_EQ(b->Uses.Count(), 1u);
    // Null is accepted here and the slot stays in place, reading back as null. Construction and
    // AppendSources reject null sources instead.
    op->SetSource(0, nullptr);
    EXPECT_EQ(op->GetSource(0), nullptr);
}

// A use is recorded once per node, not once per slot. Before dropping it, an edit must therefore
// check whether another slot still reads the same operand; otherwise v would look unread while
// source 1 still needs it.
TEST(OperationTest, ReplacingOneOfTwoReadsOfALocalKeepsTheUse) {
    IrArena arena;
    Operand* v = OH::Local(arena);
    Operation* op = Operation::New(arena, Instruction::Multiply, OH::Local(arena), {v, v});
    op->SetSource(0, OH::Const(arena, 2));
    EXPECT_EQ(UsesOf(v), std::vector<INode*>{op}) << "source 1 still reads v";
    // This removes the last slot reading v, so now the use must go. The constant placed at index 0
    // is the one source left.
    op->RemoveSource(1);
    EXPECT_TRUE(v->Uses.Empty());
    EXPECT_EQ(op->SourcesCount(), 1);

    PhiNode* phi = PhiNode::New(arena, OH::Local(arena));
    IrArena blocksArena;
    BasicBlock* b0 = BasicBlock::New(blocksArena, 0);
    BasicBlock* b1 = BasicBlock::New(blocksArena, 1);
    // The same value arrives from two blocks, so the phi has two sources but v has a single use.
    // Replacing source 0 must keep that use, and replacing source 1 must clear it.
    phi->AddSource(b0, v);
    phi->AddSource(b1, v);
    phi->SetSource(0, OH::Const(arena, 0));
    EXPECT_EQ(UsesOf(v), std::vector<INode*>{phi});
    phi->SetSource(1, OH::Const(arena, 0));
    EXPECT_TRUE(v->Uses.Empty());
}

TEST(OperationTest, SourceListEdits) {
    IrArena arena;
    Operand* a = OH::Local(arena);
    Operand* b = OH::Local(arena);
    Operand* c = OH::Local(arena);
    Operation* op = Operation::New(arena, Instruction::Add, OH::Local(arena), {a});

    // The list starts as {a}. Inserting at 0 gives {b, a}, and inserting at 2, equal to the
    // current count, appends to give {b, a, c}.
    op->InsertSource(0, b);
    op->InsertSource(2, c);
    EXPECT_EQ(std::vector<Operand*>(op->Sources().begin(), op->Sources().end()), (std::vector<Operand*>{b, a, c}));
    EXPECT_EQ(UsesOf(b), std::vector<INode*>{op});
    EXPECT_EQ(UsesOf(c), std::vector<INode*>{op});

    // Removing the middle entry closes the gap, so c moves from index 2 to index 1.
    op->RemoveSource(1);
    EXPECT_TRUE(a->Uses.Empty());
    EXPECT_EQ(op->GetSource(1), c);

    Operand* d = OH::Local(arena);
    op->AppendSources({d, OH::Const(arena, 1)});
    EXPECT_EQ(op->SourcesCount(), 4);
    EXPECT_EQ(UsesOf(d), std::vector<INode*>{op});

    // TurnInto leaves every old use and keeps the destinations.
    Operand* dest = op->Dest();
    Operand* e = OH::Local(arena);
    // At this point the sources are {b, c, d, constant}. All of them are replaced by e, so the
    // three locals must each lose this node from their uses.
    op->TurnInto(Instruction::Copy, e);
    EXPECT_EQ(op->Instruction, Instruction::Copy);
    EXPECT_EQ(op->SourcesCount(), 1);
    EXPECT_TRUE(b->Uses.Empty());
    EXPECT_TRUE(c->Uses.Empty());
    EXPECT_TRUE(d->Uses.Empty());
    EXPECT_EQ(UsesOf(e), std::vector<INode*>{op});
    EXPECT_EQ(op->Dest(), dest);

    // Turning into an operation on a source it already had keeps that use.
    op->TurnInto(Instruction::Negate | Instruction::FP32, e);
    EXPECT_EQ(UsesOf(e), std::vector<INode*>{op});
}

// Destinations and sources share one operand store that moves out of the node and back as the
// lists grow and shrink; every edit must keep both lists and the uses exactly as a plain model.
TEST(OperationTest, OperandListsSurviveGrowingAndShrinking) {
    IrArena arena;
    std::vector<Operand*> pool;
    for (int i = 0; i < 24; i++) {
        pool.push_back(OH::Local(arena));
    }
    Operation* op = Operation::New(arena, Instruction::Call, 0, {pool[0], pool[1]}, {pool[2], pool[3], pool[4]});
    std::vector<Operand*> dests{pool[0], pool[1]};
    std::vector<Operand*> sources{pool[2], pool[3], pool[4]};
    // The fixed seed replays the same edits on each run, so the step number in a failure message
    // is enough to reproduce it.
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t bound) {
        // The unsigned multiply wraps modulo 2^32, which is well defined. The result is taken from
        // the upper half because the low bits of such a generator repeat with short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int step = 0; step < 400; step++) {
        Operand* pick = pool[next(24)];
        switch (next(7)) {
        case 0: {
            const std::uint32_t count = next(4);
            std::vector<Operand*> more;
            // Between 0 and 3 destinations are appended, the second of them null, so absent
            // entries have to survive each later move of the operand store.
            for (std::uint32_t i = 0; i < count; i++) more.push_back(i == 1 ? nullptr : pool[next(24)]);
            op->AppendDests(OperandView(more));
            dests.insert(dests.end(), more.begin(), more.end());
            break;
        }
        case 1:
            op->SetDest(next(3) == 0 ? nullptr : pick);
            dests.clear();
            // DestsCount tells which branch was drawn: null empties the destination list, while a
            // real operand leaves exactly one entry, pick.
            if (op->DestsCount() == 1) dests.push_back(pick);
            break;
        case 2: {
            // The bound is size + 1 because an insert may also go at the end, at index size.
            const int at = static_cast<int>(next(static_cast<std::uint32_t>(sources.size()) + 1));
            op->InsertSource(at, pick);
            sources.insert(sources.begin() + at, pick);
            break;
        }
        case 3:
            // An empty list has no valid index, and next(0) would divide by zero in its modulo.
            if (!sources.empty()) {
                const int at = static_cast<int>(next(static_cast<std::uint32_t>(sources.size())));
                op->RemoveSource(at);
                sources.erase(sources.begin() + at);
            }
            break;
        case 4: {
            std::vector<Operand*> replacement;
            // One time in three the new list may have up to 19 sources, otherwise at most 3. The
            // store is thus forced through large jumps in size, as well as down to empty.
            const std::uint32_t count = next(3) == 0 ? next(20) : next(4);
            for (std::uint32_t i = 0; i < count; i++) replacement.push_back(pool[next(24)]);
            op->SetSources(replacement);
            sources = replacement;
            break;
        }
        case 5:
            op->AppendSources({pick, pool[next(24)]});
            sources.push_back(pick);
            // The second operand was drawn inside the call above, so the model learns it by
            // reading back the last source.
            sources.push_back(op->GetSource(op->SourcesCount() - 1));
            break;
        default:
            if (!sources.empty()) {
                const int at = static_cast<int>(next(static_cast<std::uint32_t>(sources.size())));
                op->SetSource(at, pick);
                sources[static_cast<std::size_t>(at)] = pick;
            }
            break;
        }
        // ASSERT stops at the first mismatch, since after that the model and the operation would
        // differ on later steps too. The compared vectors include order, duplicates and null
        // destinations.
        ASSERT_EQ(std::vector<Operand*>(op->Dests().begin(), op->Dests().end()), dests) << "step " << step;
        ASSERT_EQ(std::vector<Operand*>(op->Sources().begin(), op->Sources().end()), sources) << "step " << step;
        // The same counts and sources are read through the base class, which must agree with what
        // Operation itself reports.
        ASSERT_EQ(static_cast<const INode*>(op)->SourcesCount(), static_cast<int>(sources.size()));
        ASSERT_EQ(static_cast<const INode*>(op)->DestsCount(), static_cast<int>(dests.size()));
        for (std::size_t i = 0; i < sources.size(); i++) {
            ASSERT_EQ(static_cast<const INode*>(op)->GetSource(static_cast<int>(i)), sources[i]);
        }
        // The whole pool is scanned, not just the current sources, so a stale use on an operand
        // dropped in this step is caught as well. Being a destination alone does not count as a
        // use.
        for (Operand* operand : pool) {
            const bool read = std::find(sources.begin(), sources.end(), operand) != sources.end();
            ASSERT_EQ(operand->Uses.Contains(op), read) << "step " << step;
        }
    }
}

TEST(OperationTest, DestinationEditsKeepAssigners) {
    IrArena arena;
    Operand* x = OH::Local(arena);
    Operand* y = OH::Local(arena);
    Operation* op = Operation::New(arena, Instruction::Copy, x, {OH::Const(arena, 0)});

    op->SetDest(0, y);
    EXPECT_EQ(x->Assigner, nullptr) << "replaced local destination loses its writer";
    EXPECT_EQ(y->Assigner, op);

    // A replaced destination that another node now writes keeps that writer.
    Operation* other = Operation::New(arena, Instruction::Copy, y, {OH::Const(arena, 1)});
    op->SetDest(0, x);
    EXPECT_EQ(y->Assigner, other);

    // The form without an index replaces the whole destination list: null leaves it empty, and a
    // real operand then makes it one entry long.
    op->SetDest(nullptr);
    EXPECT_EQ(op->DestsCount(), 0);
    EXPECT_EQ(op->Dest(), nullptr);
    Operand* z = OH::Local(arena);
    op->SetDest(z);
    EXPECT_EQ(op->DestsCount(), 1);
    EXPECT_EQ(z->Assigner, op);

    Operand* w = OH::Local(arena);
    // Added to z, the two entries make {z, null, w}. The null entry counts towards the three and
    // does not stop w from getting its Assigner.
    op->AppendDests({nullptr, w});
    EXPECT_EQ(op->DestsCount(), 3);
    EXPECT_EQ(w->Assigner, op);
}

TEST(OperationTest, BadIndexesAndAbsentSourcesFail) {
    IrArena arena;
    // One destination and one source make 0 the sole valid index for reads and replacements.
    // InsertSource also accepts 1, the end position, so its first bad index is 2.
    Operation* op = Operation::New(arena, Instruction::Copy, OH::Local(arena), {OH::Const(arena, 0)});
    const std::string indexError = "IndexOutOfRangeException: Index was outside the bounds of the array.";
    EXPECT_EQ(FailureOf([&] { op->GetSource(1); }), indexError);
    EXPECT_EQ(FailureOf([&] { op->GetSource(-1); }), indexError);
    EXPECT_EQ(FailureOf([&] { op->GetDest(1); }), indexError);
    EXPECT_EQ(FailureOf([&] { op->SetSource(1, nullptr); }), indexError);
    EXPECT_EQ(FailureOf([&] { op->SetDest(2, nullptr); }), indexError);
    EXPECT_EQ(FailureOf([&] { op->InsertSource(2, OH::Const(arena, 0)); }), indexError);
    EXPECT_EQ(FailureOf([&] { op->RemoveSource(1); }), indexError);
    // The first 18 characters are exactly "ArgumentException:", so related types such as
    // ArgumentOutOfRangeException do not match. The null destination is allowed here; the null
    // source causes the failure.
    EXPECT_EQ(FailureOf([&] { Operation::New(arena, Instruction::Add, nullptr, {nullptr}); }).substr(0, 18),
              "ArgumentException:");
    EXPECT_EQ(FailureOf([&] { op->AppendSources({nullptr}); }).substr(0, 18), "ArgumentException:");
    EXPECT_EQ(FailureOf([&] { op->TurnInto(Instruction::Copy, nullptr); }).substr(0, 18), "ArgumentException:");

    PhiNode* phi = PhiNode::New(arena, OH::Local(arena));
    // A phi reports a bad destination index with a different exception than an operation does,
    // while its bad source indexes use the shared text.
    EXPECT_EQ(FailureOf([&] { phi->GetDest(1); }),
              "ArgumentOutOfRangeException: Specified argument was out of the range of valid values. (Parameter "
              "'index')");
    EXPECT_EQ(FailureOf([&] { phi->GetSource(0); }), indexError);
}

// An instruction with FP64 as its sole type flag has it swapped for FP32. Conversions change by
// name instead: once doubles are floats, ConvertFP32ToFP64 has the same type on both sides and
// becomes Copy, while ConvertFP64ToS32 becomes ConvertFP32ToS32.
TEST(OperationTest, TurnDoubleIntoFloat) {
    using I = Instruction;
    struct Case {
        Instruction before;
        Instruction after;
    } cases[] = {
        {I::Add | I::FP64, I::Add | I::FP32},
        {I::FusedMultiplyAdd | I::FP64, I::FusedMultiplyAdd | I::FP32},
        {I::Add | I::FP32, I::Add | I::FP32},
        {I::Add, I::Add},
        {I::ConvertFP32ToFP64, I::Copy},
        {I::ConvertFP64ToFP32, I::Copy},
        {I::ConvertFP64ToS32, I::ConvertFP32ToS32},
        {I::ConvertFP64ToU32, I::ConvertFP32ToU32},
        {I::ConvertS32ToFP64, I::ConvertS32ToFP32},
        {I::ConvertU32ToFP64, I::ConvertU32ToFP32},
        {I::ConvertFP32ToS32, I::ConvertFP32ToS32},
        {I::ConvertS32ToFP32, I::ConvertS32ToFP32},
        // Both flags set is not "exactly FP64": left to the conversion table.
        {I::Add | I::FP32 | I::FP64, I::Add | I::FP32 | I::FP64},
    };
    IrArena arena;
    for (const Case& c : cases) {
        Operand* src = OH::Local(arena);
        Operation* op = Operation::New(arena, c.before, OH::Local(arena), {src});
        op->TurnDoubleIntoFloat();
        EXPECT_EQ(op->Instruction, c.after) << EnumToString(c.before);
        EXPECT_EQ(op->GetSource(0), src);
    }
}

TEST(NodeKindTest, BaseOperationsDispatchByKind) {
    IrArena arena;
    Operand* v = OH::Local(arena);
    Operation* op = Operation::New(arena, Instruction::Copy, OH::Local(arena), {v});
    TextureOperation* tex =
        TextureOperation::New(arena, Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown,
                              TextureFlags::None, 0, 1, 0xF, {OH::Local(arena)}, {v});
    CommentNode* comment = CommentNode::New(arena, "hello");
    PhiNode* phi = PhiNode::New(arena, OH::Local(arena));

    std::vector<INode*> nodes = {op, tex, comment, phi};
    // Texture operations and comments count as kinds of Operation, but a phi does not, so code
    // that walks a node list must treat phis separately.
    EXPECT_TRUE(Is<Operation>(nodes[0]) && Is<Operation>(nodes[1]) && Is<Operation>(nodes[2]));
    EXPECT_FALSE(Is<Operation>(nodes[3]));
    // As gives null when the kind does not match, which lets callers test and cast in one step.
    EXPECT_EQ(As<TextureOperation>(nodes[0]), nullptr);
    EXPECT_EQ(As<TextureOperation>(nodes[1]), tex);
    EXPECT_EQ(As<PhiNode>(nodes[3]), phi);
    EXPECT_EQ(comment->Instruction, Instruction::Comment);
    EXPECT_EQ(nodes[2]->DestsCount() + nodes[2]->SourcesCount(), 0);
    // No separate sampler was given at construction, which both fields show as -1.
    EXPECT_EQ(tex->SamplerSet, -1);
    EXPECT_EQ(tex->SamplerBinding, -1);

    EXPECT_EQ(nodes[1]->GetSource(0), v);
    EXPECT_EQ(nodes[3]->DestsCount(), 1);
    Operand* w = OH::Local(arena);
    // The call goes through the base class, yet must update uses as the derived type would: v was
    // read by op and tex, and afterwards just by op.
    nodes[1]->SetSource(0, w);
    EXPECT_EQ(UsesOf(v), std::vector<INode*>{op});
    EXPECT_EQ(UsesOf(w), std::vector<INode*>{tex});
}

// The first source added for a block wins. A second one for b1 is dropped without recording a use,
// so its operand stays free, and sources keep insertion order rather than block order.
TEST(PhiNodeTest, OneSourcePerBlockInOrder) {
    IrArena arena;
    BasicBlock* b0 = BasicBlock::New(arena, 0);
    BasicBlock* b1 = BasicBlock::New(arena, 1);
    Operand* dest = OH::Local(arena);
    Operand* first = OH::Local(arena);
    Operand* second = OH::Local(arena);
    Operand* third = OH::Const(arena, 3);

    PhiNode* phi = PhiNode::New(arena, dest);
    EXPECT_EQ(dest->Assigner, phi);
    phi->AddSource(b1, first);
    phi->AddSource(b0, third);
    phi->AddSource(b1, second);  // ignored
    ASSERT_EQ(phi->SourcesCount(), 2);
    EXPECT_EQ(phi->GetBlock(0), b1);
    EXPECT_EQ(phi->GetSource(0), first);
    EXPECT_EQ(phi->GetBlock(1), b0);
    EXPECT_TRUE(second->Uses.Empty());
    EXPECT_EQ(UsesOf(first), std::vector<INode*>{phi});

    phi->SetSource(0, second);
    EXPECT_TRUE(first->Uses.Empty());
    EXPECT_EQ(UsesOf(second), std::vector<INode*>{phi});
    // A phi rejects a null source, unlike Operation::SetSource, which stores it.
    EXPECT_EQ(FailureOf([&] { phi->SetSource(0, nullptr); }).substr(0, 18), "ArgumentException:");
}

// A join of many blocks: sources move out of the node as they grow, keep their order through
// removals, and a removed block may come back at the end.
TEST(PhiNodeTest, ManySourcesKeepOrderThroughRemovals) {
    IrArena arena;
    std::vector<BasicBlock*> blocks;
    std::vector<Operand*> values;
    PhiNode* phi = PhiNode::New(arena, OH::Local(arena));
    for (int i = 0; i < 20; i++) {
        blocks.push_back(BasicBlock::New(arena, i));
        values.push_back(OH::Local(arena));
        phi->AddSource(blocks.back(), values.back());
    }
    // Removes indexes 18, 15, 12 and so on down to 0. Going from high to low means earlier
    // positions have not shifted yet, so seven of the twenty sources go and 13 stay in order.
    for (int i = 18; i >= 0; i -= 3) {
        phi->RemoveSource(i);
        blocks.erase(blocks.begin() + i);
        values.erase(values.begin() + i);
    }
    BasicBlock* removed = BasicBlock::New(arena, 99);
    Operand* late = OH::Local(arena);
    // The phi has no source from this block, so it is appended, making 14 sources.
    phi->AddSource(removed, late);
    blocks.push_back(removed);
    values.push_back(late);
    ASSERT_EQ(static_cast<const INode*>(phi)->SourcesCount(), static_cast<int>(blocks.size()));
    for (std::size_t i = 0; i < blocks.size(); i++) {
        EXPECT_EQ(phi->GetBlock(static_cast<int>(i)), blocks[i]);
        EXPECT_EQ(phi->Sources()[i].Operand, values[i]);
        EXPECT_EQ(UsesOf(values[i]), std::vector<INode*>{phi});
        EXPECT_TRUE(phi->HasSourceFrom(blocks[i]));
    }
    EXPECT_EQ(FailureOf([&] { phi->GetSource(static_cast<int>(blocks.size())); }).substr(0, 25),
              "IndexOutOfRangeException:");
}

// Sources move between the node and arena arrays as the count crosses the in-place size and
// the array sizes, in both directions.
TEST(PhiNodeTest, SourcesSurviveGrowingAndShrinking) {
    IrArena arena;
    std::vector<BasicBlock*> pool;
    for (int i = 0; i < 40; i++) pool.push_back(BasicBlock::New(arena, i));
    PhiNode* phi = PhiNode::New(arena, OH::Local(arena));
    std::vector<PhiSource> model;
    std::uint32_t seed = 777;
    auto next = [&](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    for (int step = 0; step < 600; step++) {
        // Grow while small, then drift, so every count from 0 to about 20 is crossed often.
        const bool add = model.size() < 2 || next(model.size() < 20 ? 3 : 5) < 2;
        if (add) {
            BasicBlock* block = pool[next(40)];
            // A fresh value per attempt means each stored source must have exactly one use, the
            // phi. If the block is already present, AddSource drops the value and the model stays
            // unchanged too.
            Operand* value = OH::Local(arena);
            phi->AddSource(block, value);
            const bool known =
                std::any_of(model.begin(), model.end(), [&](const PhiSource& s) { return s.Block == block; });
            if (!known) model.push_back(PhiSource{block, value});
        } else {
            const std::size_t at = next(static_cast<std::uint32_t>(model.size()));
            phi->RemoveSource(static_cast<int>(at));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ASSERT_EQ(phi->SourcesCount(), static_cast<int>(model.size())) << "step " << step;
        for (std::size_t i = 0; i < model.size(); i++) {
            ASSERT_EQ(phi->GetBlock(static_cast<int>(i)), model[i].Block) << "step " << step;
            ASSERT_EQ(phi->GetSource(static_cast<int>(i)), model[i].Operand) << "step " << step;
            ASSERT_EQ(UsesOf(model[i].Operand), std::vector<INode*>{phi}) << "step " << step;
        }
    }
}

// Every node finds the arena that made it, across many spans and with two arenas interleaved.
TEST(IrArenaTest, NodesFindTheirArena) {
    IrArena first;
    IrArena second;
    std::vector<std::pair<INode*, IrArena*>> made;
    for (int i = 0; i < 3000; i++) {
        IrArena& arena = i % 3 == 0 ? second : first;
        made.emplace_back(Operation::New(arena, Instruction::Copy, OH::Local(arena), {OH::Const(arena, i)}), &arena);
        made.emplace_back(PhiNode::New(arena, OH::Local(arena)), &arena);
        // Comment lengths cycle from 0 to 49, which varies the allocation sizes between nodes.
        made.emplace_back(CommentNode::New(arena, std::string(static_cast<std::size_t>(i % 50), 'c')), &arena);
        if (i % 100 == 0) arena.NewArray<char>(30000);  // larger than a span
    }
    for (const auto& [node, arena] : made) {
        ASSERT_EQ(&node->Arena(), arena);
    }
    // Each pass adds three nodes with the comment last, so entry 3 * 49 + 2 = 149 is the comment
    // from pass 49, whose text has 49 characters.
    EXPECT_EQ(As<CommentNode>(made[3 * 49 + 2].first)->Comment.View(), std::string(49, 'c'));
}

// A bindless operation carries its handle as source 0. SetBinding removes both the flag and that
// source, whereas TurnIntoArray clears the flag but keeps the source.
TEST(TextureOperationTest, BindingChanges) {
    IrArena arena;
    Operand* handle = OH::Local(arena);
    Operand* x = OH::Local(arena);
    Operand* y = OH::Local(arena);
    auto make = [&](TextureFlags flags) {
        return TextureOperation::New(arena, Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown,
                                     flags, 0, 0, 1, {OH::Local(arena)}, {handle, x, y});
    };

    TextureOperation* bindless = make(TextureFlags::Bindless | TextureFlags::LodLevel);
    // The sources go from {handle, x, y} to {x, y}, so later indexes shift down by one. Just the
    // Bindless flag is cleared; LodLevel stays.
    bindless->SetBinding(SetBindingPair(0, 4));
    EXPECT_EQ(bindless->Flags, TextureFlags::LodLevel);
    ASSERT_EQ(bindless->SourcesCount(), 2);
    EXPECT_EQ(bindless->GetSource(0), x);
    EXPECT_EQ(bindless->GetSource(1), y);
    EXPECT_FALSE(handle->Uses.Contains(bindless));
    EXPECT_EQ(bindless->Binding, 4);

    TextureOperation* bound = make(TextureFlags::LodLevel);
    // Without the Bindless flag, source 0 is an ordinary operand and must not be removed, so just
    // the set and binding change.
    bound->SetBinding(SetBindingPair(1, 5));
    EXPECT_EQ(bound->SourcesCount(), 3);
    EXPECT_EQ(bound->Set, 1);
    EXPECT_EQ(bound->Binding, 5);

    TextureOperation* array = make(TextureFlags::Bindless);
    // The first pair sets the texture binding and the second the sampler's set and binding, which
    // were -1 until now.
    array->TurnIntoArray(SetBindingPair(0, 6), SetBindingPair(0, 7));
    EXPECT_EQ(array->Flags, TextureFlags::None);
    EXPECT_EQ(array->SourcesCount(), 3) << "the handle stays as the array index";
    EXPECT_EQ(array->Binding, 6);
    EXPECT_EQ(array->SamplerSet, 0);
    EXPECT_EQ(array->SamplerBinding, 7);
}

// Type flags such as FP32 are combined into the same value as the instruction, so the range checks
// must mask them off first; AtomicMaxS32 | FP32 still has to count as atomic.
TEST(InstructionExtensionsTest, RangesUseTheLowBits) {
    using namespace InstructionExtensions;
    using I = Instruction;
    EXPECT_TRUE(IsAtomic(I::AtomicAdd) && IsAtomic(I::AtomicXor) && IsAtomic(I::AtomicMaxS32 | I::FP32));
    EXPECT_FALSE(IsAtomic(I::Ballot) || IsAtomic(I::Add));
    EXPECT_TRUE(IsComparison(I::CompareEqual | I::FP32) && IsComparison(I::CompareNotEqual));
    EXPECT_FALSE(IsComparison(I::ConditionalSelect));
    EXPECT_TRUE(IsTextureQuery(I::Lod) && IsTextureQuery(I::TextureQuerySamples) &&
                IsTextureQuery(I::TextureQuerySize));
    EXPECT_FALSE(IsTextureQuery(I::TextureSample));
    EXPECT_TRUE(IsImage(I::ImageLoad) && IsImage(I::ImageAtomic));
    EXPECT_FALSE(IsImage(I::IsNan) || IsImage(I::GroupMemoryBarrier));
    // An image atomic writes as well as reads, so it counts as a store, while a plain load does
    // not.
    EXPECT_TRUE(IsImageStore(I::ImageStore) && IsImageStore(I::ImageAtomic));
    EXPECT_FALSE(IsImageStore(I::ImageLoad));
}

}  // namespace
