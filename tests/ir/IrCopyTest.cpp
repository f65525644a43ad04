// Moving the reachable IR into a fresh arena: lists, edges, operand slots, use order and
// Assigners must read the same, dropped nodes that uses still name included.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/IntermediateRepresentation/IrCopy.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
namespace OH = Vesmorn::Graphics::Shader::IntermediateRepresentation::OperandHelper;

// Names nodes, operands and blocks by first sight in a fixed walk, so that two arenas compare.
class Describer {
public:
    // Turns the functions into one string in which nodes, operands and blocks appear as running
    // numbers and not as addresses. The numbers stay in the object between calls, so each side of
    // a comparison needs a fresh Describer.
    std::string Functions(std::span<Function* const> functions) {
        std::string out;
        for (Function* function : functions) {
            out += fmt::format("{} {} {} {}\n", function->Name, function->ReturnsValue, function->InArgumentsCount,
                               function->OutArgumentsCount);
            for (BasicBlock* block : function->Blocks) {
                out += Block(block);
            }
        }
        // Operands last: their uses and assigners may name nodes of no list.
        for (std::size_t i = 0; i < operands_.size(); ++i) {
            // Node can describe a dropped node here, and that may name operands not seen before
            // and append them to operands_. The loop therefore works by index and reads the size
            // again on each pass, so the late operands get their line too.
            const Operand* operand = operands_[i];
            out += fmt::format("v{} {} {} def {} uses", i, static_cast<int>(operand->Type), operand->Value,
                               Node(operand->Assigner));
            // Uses are written in set order, which makes a copy with the same users in another
            // order compare as different.
            for (INode* use : operand->Uses) {
                out += " " + Node(use);
            }
            out += "\n";
        }
        return out;
    }

private:
    std::string Block(BasicBlock* block) {
        // C++ does not fix the order in which these BlockName calls run, so the numbers may differ
        // between compilers. That does no harm as long as both texts come from the same build.
        std::string out =
            fmt::format("{} index {} next {} branch {} idom {} preds", BlockName(block), block->Index,
                        BlockName(block->Next), BlockName(block->Branch), BlockName(block->ImmediateDominator));
        // Predecessors are written in order and with repeats, so two edges from one block show as
        // two entries.
        for (BasicBlock* p : block->Predecessors) {
            out += " " + BlockName(p);
        }
        out += " df";
        for (BasicBlock* d : block->DominanceFrontiers) {
            out += " " + BlockName(d);
        }
        out += "\n";
        for (INode* node : block->Operations) {
            out += "  " + Describe(node) + "\n";
        }
        return out;
    }

    // The node's own number is taken before those of its operands. Together with the fixed slot
    // order this gives equal graphs equal numbers.
    std::string Describe(INode* node) {
        std::string out = Node(node);
        // A phi pairs blocks with values and is finished here, before the cast to Operation below.
        if (PhiNode* phi = As<PhiNode>(node)) {
            out += " phi " + Value(phi->Dest());
            for (const PhiSource& source : phi->Sources()) {
                out += fmt::format(" [{} {}]", BlockName(source.Block), Value(source.Operand));
            }
            return out;
        }
        // The result is used without a null check, so a node that is not a phi has to be an
        // Operation. Texture operations and comments pass this cast as well and get their extra
        // fields appended further down.
        Operation* op = As<Operation>(node);
        out += fmt::format(" {} i{} g{} e{} c{} s{} p{}", static_cast<int>(op->Instruction), op->Index, op->VectorGroup,
                           op->VectorElement, op->VectorCount, static_cast<int>(op->StorageKind), op->Precise);
        // An empty slot is written as "-", which keeps the positions of the slots after it
        // visible.
        for (Operand* dest : op->Dests()) {
            out += " d" + Value(dest);
        }
        for (Operand* source : op->Sources()) {
            out += " s" + Value(source);
        }
        if (TextureOperation* tex = As<TextureOperation>(node)) {
            out +=
                fmt::format(" tex {} {} {} {} {} {} {}", static_cast<int>(tex->Type), static_cast<int>(tex->Format),
                            static_cast<int>(tex->Flags), tex->Set, tex->Binding, tex->SamplerSet, tex->SamplerBinding);
        }
        // The quotes make an empty comment visible as a pair of quotes.
        if (CommentNode* comment = As<CommentNode>(node)) {
            out += " \"" + std::string(comment->Comment.View()) + "\"";
        }
        return out;
    }

    // A node in a list gets only its number, since its block describes it. A node in no list is
    // described in place on first sight, as "n5<n5 ...>".
    std::string Node(const INode* node) {
        if (node == nullptr) {
            return "-";
        }
        // The entry is made before Describe runs. Describe asks for the same node again, finds it
        // already named and gets the plain "n5", which ends the recursion.
        const auto [it, added] = nodes_.try_emplace(node, nodes_.size());
        if (added && node->List() == nullptr) {
            // Dropped nodes are named and described where first met.
            unlisted_.push_back(const_cast<INode*>(node));
            return fmt::format("n{}<{}>", it->second, Describe(const_cast<INode*>(node)));
        }
        return fmt::format("n{}", it->second);
    }

    // The new number is the size of operands_ before the append, so v3 is always operands_[3].
    // Functions relies on this when it writes the index as the operand's name.
    std::string Value(const Operand* operand) {
        if (operand == nullptr) {
            return "-";
        }
        const auto [it, added] = operandIds_.try_emplace(operand, operands_.size());
        if (added) {
            operands_.push_back(operand);
        }
        return fmt::format("v{}", it->second);
    }

    std::string BlockName(const BasicBlock* block) {
        if (block == nullptr) {
            return "-";
        }
        const auto [it, added] = blocks_.try_emplace(block, blocks_.size());
        return fmt::format("b{}", it->second);
    }

    // The maps are searched by address but not walked, so the order of addresses does not reach
    // the text. Map iterators also stay valid on insertion, which Node needs because nested calls
    // add entries while it holds one.
    std::map<const INode*, std::size_t> nodes_;
    std::map<const Operand*, std::size_t> operandIds_;
    std::vector<const Operand*> operands_;
    std::map<const BasicBlock*, std::size_t> blocks_;
    std::vector<INode*> unlisted_;
};

// The description has to be taken before the move and the source arena ended before the copy is
// read. Otherwise a pointer left into the old arena could still give the right text.
TEST(IrCopyTest, TheCopyReadsLikeTheOriginalAndLivesInTheNewArena) {
    // Held by pointer so that the test can end this arena in the middle, while the copies live on.
    auto original = std::make_unique<IrArena>();
    IrArena& from = *original;
    BasicBlock* entry = BasicBlock::New(from, 0);
    BasicBlock* loop = BasicBlock::New(from, 1);
    BasicBlock* exit = BasicBlock::New(from, 2);
    entry->SetNext(loop);
    // The loop block becomes its own predecessor, after entry. Copying it means mapping an edge
    // back to a block that is still being copied.
    loop->SetBranch(loop);
    loop->SetNext(exit);
    loop->ImmediateDominator = entry;
    exit->ImmediateDominator = loop;
    entry->ImmediateDominator = entry;
    loop->DominanceFrontiers.Add(loop);

    Operand* x = OH::Local(from);
    Operand* y = OH::Local(from);
    Operand* z = OH::Local(from);
    Operand* c = OH::Const(from, 7);
    entry->Operations.AddLast(CommentNode::New(from, "entry text"));
    Operation* defX = Operation::New(from, Instruction::Copy, x, {c});
    entry->Operations.AddLast(defX);
    // Six operands: they live outside the node.
    Operand* parts[] = {OH::Local(from), OH::Local(from)};
    Operation* wide = Operation::New(from, Instruction::Add, 3, parts, {x, c, x, x});
    // Describe writes these five fields, so a field the copy leaves out changes the text.
    wide->VectorGroup = 5;
    wide->VectorElement = 1;
    wide->VectorCount = 2;
    wide->StorageKind = StorageKind::GlobalMemory;
    wide->Precise = true;
    entry->Operations.AddLast(wide);
    // A node the passes dropped that still uses x, then another use: the copy keeps both, in order.
    Operation* dropped = Operation::New(from, Instruction::Negate, y, {x});
    // Created after dropped, so the users of x now stand as wide, dropped, reader.
    Operation* reader = Operation::New(from, Instruction::Add, z, {x, c});
    entry->Operations.AddLast(reader);
    // A use removed and added again goes to the end.
    wide->SetSource(0, c);
    wide->SetSource(2, c);
    wide->SetSource(3, c);
    // By now wide had let go of x in all its slots and left the set. Adding it back turns the
    // order wide, dropped, reader into dropped, reader, wide.
    wide->SetSource(3, x);

    PhiNode* phi = PhiNode::New(from, OH::Local(from));
    phi->AddSource(entry, x);
    // The phi reads its own result along the back edge, so the same node is both assigner and user
    // of one operand.
    phi->AddSource(loop, phi->Dest());
    // No edge leads from exit to loop. The source is there to show that phi sources are copied as
    // they stand and not rebuilt from the predecessors.
    phi->AddSource(exit, z);
    loop->Operations.AddLast(phi);
    // The second result slot is empty and must stay so. The source y is the result of dropped,
    // which leads to that node through the assigner as well as through the uses of x.
    TextureOperation* tex =
        TextureOperation::New(from, Instruction::TextureSample, SamplerType::Texture2D, TextureFormat::Unknown,
                              TextureFlags::Bindless, 1, 2, 0xF, {OH::Local(from), nullptr}, {phi->Dest(), y});
    tex->SamplerSet = 3;
    tex->SamplerBinding = 4;
    loop->Operations.AddLast(tex);
    loop->Operations.AddLast(Operation::New(from, Instruction::BranchIfTrue, nullptr, {phi->Dest()}));
    exit->Operations.AddLast(Operation::New(from, Instruction::Return, nullptr, {}));

    std::vector<Function*> functions = {
        Function::New(from, {entry, loop, exit}, "fun0", true, 1, 2),
        Function::New(from, {}, "empty", false, 0, 0),
    };
    const std::string before = Describer().Functions(functions);
    // In this text "<" comes only from Node's form for a node in no list, so finding it proves
    // that the comparison covers the dropped node.
    ASSERT_NE(before.find("<"), std::string::npos) << "the dropped node is reached";
    ASSERT_NE(dropped, nullptr);

    IrArena to;
    const std::vector<Function*> copies = IrCopy::MoveFunctions(to, functions);
    original.reset();
    // Numbering starts again from zero in the new Describer, so only structure and fields are
    // compared.
    EXPECT_EQ(Describer().Functions(copies), before);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(&IrArena::Of(copies[0]->Blocks[0]->Operations.First()), &to);

    // The copy takes edits as IR made there would.
    Operation* added =
        Operation::New(to, Instruction::Copy, OH::Local(to), {copies[0]->Blocks[0]->Operations.Last()->GetDest(0)});
    // The exit block ends in Return, and Append puts the new operation in front of it.
    copies[0]->Blocks[2]->Append(added);
    // The last node of the copied entry block is reader, whose result is z. Its two users are the
    // phi's source from exit and the operation just added.
    EXPECT_EQ(added->GetSource(0)->Uses.Count(), 2u);
}

// Comment text is taken over, not copied: from every arena the comments came from, text longer
// than a chunk included, and text the target makes before and after stays readable.
TEST(IrCopyTest, CommentTextOutlivesEveryArenaItCameFrom) {
    auto first = std::make_unique<IrArena>();
    auto second = std::make_unique<IrArena>();
    IrArena to;
    // Text the target owns before the move must not be lost when it takes over text from other
    // arenas.
    CommentNode* own = CommentNode::New(to, "made in the target");
    const std::string longText(100000, 'x');
    BasicBlock* a = BasicBlock::New(*first, 0);
    BasicBlock* b = BasicBlock::New(*second, 1);
    a->SetNext(b);
    a->Operations.AddLast(CommentNode::New(*first, "first"));
    a->Operations.AddLast(CommentNode::New(*first, ""));
    b->Operations.AddLast(CommentNode::New(*second, longText));
    // Text from the first arena in a block of the second: the arena to take text from depends on
    // the comment and cannot be told from its block.
    b->Operations.AddLast(CommentNode::New(*first, "first again"));
    std::vector<Function*> functions = {Function::New(*first, {a, b}, "fun0", false, 0, 0)};
    const std::string before = Describer().Functions(functions);

    const std::vector<Function*> copies = IrCopy::MoveFunctions(to, functions);
    // Both sources end before any copied text is read, so the views have to point at storage the
    // target now holds.
    first.reset();
    second.reset();
    CommentNode* later = CommentNode::New(to, "made after");
    EXPECT_EQ(Describer().Functions(copies), before);
    EXPECT_EQ(own->Comment.View(), "made in the target");
    EXPECT_EQ(later->Comment.View(), "made after");
    EXPECT_EQ(As<CommentNode>(copies[0]->Blocks[1]->Operations.First())->Comment.View(), longText);
}

}  // namespace
