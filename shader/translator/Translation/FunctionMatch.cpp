/*
 * Finds the guest functions that make up a software fragment interlock and tags each by kind.
 * RunPass sweeps the program twice: the first sweep looks for the address function and records the
 * registers it writes in a Context, the second tests the remaining functions against the begin and
 * end shapes through MatchesFsi. The sweeps can't be swapped, because the begin and end patterns
 * name their inputs through those context entries. BuildTree turns a function into a data-flow
 * forest, and NodeMatches compares it with pattern trees that are built once and shared.
 */
#include "shader/translator/Translation/FunctionMatch.h"

#include <array>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "shader/decoders/InstViews.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation {

using namespace Decoders;
using Node = FunctionMatch::PatternTreeNode;
using Use = FunctionMatch::PatternTreeNodeUse;
using Type = FunctionMatch::TreeNodeType;

namespace {

// Shifts in 64 bits so that a field may lie above bit 31: Field(word, 46, 2) reads bits 46 and 47.
// The result is 32 bits wide, so width must not exceed 32.
constexpr std::uint32_t Field(std::uint64_t word, int lo, int width) {
    return static_cast<std::uint32_t>((word >> lo) & ((std::uint64_t{1} << width) - 1));
}

// Names whose result depends on when they run. BuildTree stamps these nodes with the number of
// labels passed so far, so a load before a loop doesn't match one inside it. Red isn't listed, so
// its order stays 0, which is what the end pattern asks for.
bool IsOrderDependant(InstName name) {
    switch (name) {
    case InstName::Atom:
    case InstName::AtomCas:
    case InstName::Atoms:
    case InstName::AtomsCas:
    case InstName::Ld:
    case InstName::Ldg:
    case InstName::Ldl:
    case InstName::Lds:
    case InstName::SuatomB:
    case InstName::Suatom:
    case InstName::SuatomB2:
    case InstName::SuatomCasB:
    case InstName::SuatomCas:
    case InstName::SuldDB:
    case InstName::SuldD:
    case InstName::SuldB:
    case InstName::Suld: return true;
    default: return false;
    }
}

// Word bits of the destination predicate, by predicate-destination kind.
std::optional<int> PredicateDestinationBit(InstProps props) {
    const InstProps kind = PredicateDestination(props);
    switch (kind) {
    // No value here also tells BuildTree that the register result is destination 0 instead of 1.
    case InstProps::None: return std::nullopt;
    case InstProps::Pd: return 3;
    case InstProps::LPd: return 48;
    case InstProps::SPd: return 30;
    case InstProps::TPd: return 51;
    case InstProps::VPd: return 45;
    default:
        ThrowInvalidOperation(fmt::format("Table has unknown predicate destination {}.", static_cast<unsigned>(kind)));
    }
}

// ---- Pattern trees -------------------------------------------------------------------------

class PatternBuilder {
public:
    // The storage must be a deque: adding at its end leaves existing nodes in place, so the
    // pointers handed out and stored in uses stay valid.
    explicit PatternBuilder(std::deque<Node>& storage) : storage_(storage) {}

    template <class View, class Test>
    Node* Op(InstName name, Test test, bool isImm = false, std::uint8_t order = 0) {
        Node& node = storage_.emplace_back();
        node.Name = name;
        // Wraps the word in its typed view here, so that NodeMatches can run the test without
        // knowing the instruction's layout.
        node.Test = [test](std::uint64_t word) { return test(View(word)); };
        node.IsImm = isImm;
        node.Order = order;
        return &node;
    }

    // Returns node after giving it its uses.
    static const Node* With(Node* node, std::vector<Use> uses) {
        node->Uses = std::move(uses);
        return node;
    }

    Node* Bfi(std::uint32_t imm) {
        return Op<InstBfiI>(
            InstName::Bfi, [imm](InstBfiI v) { return !v.WriteCC() && v.Imm20() == imm; }, true);
    }
    // The branch target isn't tested here. It is compared as an extra use that points at a Label
    // node, which BuildTree adds for a branch to a labelled block it has already reached.
    Node* Bra() {
        return Op<InstBra>(InstName::Bra, [](InstBra v) { return v.Ccc() == 15 && Field(v.Word, 5, 1) == 0; });
    }
    // Accepts a call to any address; MatchesFsi resolves the callee and checks its shape
    // separately.
    Node* Cal() {
        return Op<InstCal>(InstName::Cal,
                           [](InstCal v) { return Field(v.Word, 5, 1) == 0 && Field(v.Word, 6, 1) == 1; });
    }
    Node* FloU32() {
        return Op<InstFloR>(InstName::Flo,
                            [](InstFloR v) { return !v.Signed() && !v.Sh() && !v.NegB() && !v.WriteCC(); });
    }
    Node* Iadd(bool x, std::uint32_t slot, std::uint32_t offset) {
        return Op<InstIaddC>(InstName::Iadd, [=](InstIaddC v) {
            return !v.Sat() && !v.WriteCC() && v.X() == x && v.AvgMode() == 0 && v.CbufSlot() == slot &&
                   v.CbufOffset() == offset;
        });
    }
    Node* Iadd32i(std::uint32_t imm) {
        return Op<InstIadd32i>(InstName::Iadd32i, [imm](InstIadd32i v) {
            return !v.Sat() && !v.WriteCC() && !v.X() && v.AvgMode() == 0 && v.Imm32() == imm;
        });
    }
    Node* Iscadd(bool cc, std::uint32_t shift) {
        return Op<InstIscaddR>(InstName::Iscadd, [=](InstIscaddR v) {
            return v.WriteCC() == cc && v.AvgMode() == 0 && v.Imm5() == shift;
        });
    }
    Node* Iscadd(bool cc, std::uint32_t shift, std::uint32_t slot, std::uint32_t offset) {
        return Op<InstIscaddC>(InstName::Iscadd, [=](InstIscaddC v) {
            return v.WriteCC() == cc && v.AvgMode() == 0 && v.Imm5() == shift && v.CbufSlot() == slot &&
                   v.CbufOffset() == offset;
        });
    }
    Node* IsetpU32(IComp compare) {
        return Op<InstIsetpR>(InstName::Isetp, [compare](InstIsetpR v) {
            return !v.Signed() && v.IComp() == compare && v.BoolOp() == BoolOp{};
        });
    }
    // A label has no instruction, so type and order decide the match. The test must still be set,
    // since PatternTreeNode::Matches calls it once the name agrees and an empty std::function
    // would throw.
    Node* Label() {
        Node& node = storage_.emplace_back();
        node.Name = InstName::Invalid;
        node.Test = [](std::uint64_t) { return true; };
        node.Type = Type::Label;
        return &node;
    }
    Node* Lop(bool negB, LogicOp op) {
        return Op<InstLopR>(InstName::Lop, [=](InstLopR v) {
            return !v.NegA() && v.NegB() == negB && !v.WriteCC() && !v.X() && v.LogicOp() == op &&
                   v.PredicateOp() == PredicateOp{};
        });
    }
    Node* Lop32i(LogicOp op, std::uint32_t imm) {
        return Op<InstLop32i>(InstName::Lop32i, [=](InstLop32i v) {
            return !v.NegA() && !v.NegB() && !v.X() && !v.WriteCC() && v.LogicOp() == op && v.Imm32() == imm;
        });
    }
    Node* Membar(std::uint32_t level) {
        return Op<InstMembar>(InstName::Membar, [level](InstMembar v) { return v.Membar() == level; });
    }
    Node* Popc() {
        return Op<InstPopcR>(InstName::Popc, [](InstPopcR v) { return !v.NegB(); });
    }
    Node* Ret() {
        return Op<InstRet>(InstName::Ret, [](InstRet v) { return Field(v.Word, 0, 5) == 15; });
    }
    Node* S2r(std::uint32_t reg) {
        return Op<InstS2r>(InstName::S2r, [reg](InstS2r v) { return static_cast<std::uint32_t>(v.SReg()) == reg; });
    }
    Node* ShrU32W(std::uint32_t imm) {
        return Op<InstShrI>(
            InstName::Shr,
            [imm](InstShrI v) {
                return !v.Signed() && !v.Brev() && v.M() && Field(v.Word, 43, 2) == 0 && v.Imm20() == imm;
            },
            true);
    }
    // order is the number of labels that precede the load in the function: 0 before the first
    // label, 1 after it.
    Node* LdgE(std::uint32_t cache, LsSize size, std::uint8_t order) {
        return Op<InstLdg>(
            InstName::Ldg, [=](InstLdg v) { return v.E() && Field(v.Word, 46, 2) == cache && v.LsSize() == size; },
            false, order);
    }
    Node* RedE(AtomOp operation, AtomSize size, std::uint8_t order) {
        return Op<InstRed>(
            InstName::Red, [=](InstRed v) { return v.E() && v.Op() == operation && v.Size() == size; }, false, order);
    }
    Node* Vote(VoteMode mode) {
        return Op<InstVote>(InstName::Vote, [mode](InstVote v) { return v.VoteMode() == mode; });
    }
    Node* Xmad(std::uint32_t mode, bool psl, bool mrg, bool hiloA, bool hiloB) {
        return Op<InstXmadR>(InstName::Xmad, [=](InstXmadR v) {
            return Field(v.Word, 50, 3) == mode && v.Psl() == psl && v.Mrg() == mrg && v.HiloA() == hiloA &&
                   v.HiloB() == hiloB;
        });
    }

private:
    std::deque<Node>& storage_;
};

// Use notation: Z is PT or RZ; D0/D1 a destination of a node; A(k) context entry k.
constexpr Use Z{nullptr, -1, false};
Use D0(const Node* node) { return Use{node, 0, false}; }
// An instruction able to write both a predicate and a register has the predicate as destination 0
// and the register as 1, even when the predicate written is PT. D1 of a Lop or Vote is therefore
// its register result.
Use D1(const Node* node) { return Use{node, 1, false}; }
// The offset of 2 keeps arguments clear of -1, which means PT or RZ: A(0) is -2 and A(3) is -5.
Use A(int k) { return Use{nullptr, -(k + 2), false}; }
Use Not(Use use) {
    use.Inverted = !use.Inverted;
    return use;
}

// Uses must be listed in the order BuildTree pushes them: guard predicate, source predicate, Ra,
// Rb, Rc, branch label. The leading Z in most lists is thus an unguarded instruction. The pattern
// vectors point into p.Storage, so the result may be moved but not copied; a copy would still
// point at the old deque.
FunctionMatch::Patterns BuildPatterns() {
    FunctionMatch::Patterns p;
    PatternBuilder b(p.Storage);
    auto with = &PatternBuilder::With;

    {
        const Node* a = with(b.S2r(28), {Z});
        const Node* s = with(b.S2r(15), {Z});
        const Node* i = with(b.Iscadd(false, 8), {Z, D0(with(b.Lop32i(LogicOp::And, 255), {Z, D0(a)})),
                                                  D0(with(b.Lop32i(LogicOp::And, 255), {Z, D0(s)}))});
        // The roots are low address, ticket, increment, high address and return, and RunPass reads
        // the registers by these positions. With 0x00030405 in s, the ticket is 3 and the
        // increment is 0x0400 + 512 = 0x0600. The carry from the low to the high add is no edge in
        // the tree; it is pinned by the WriteCC and X tests alone.
        p.FsiGetAddress = {
            with(b.Iscadd(true, 2, 0, 404), {Z, D0(i)}),
            with(b.ShrU32W(16), {Z, D0(s)}),
            with(b.Iadd32i(512), {Z, D0(with(b.Lop32i(LogicOp::And, 0xFE00), {Z, D0(s)}))}),
            with(b.Iadd(true, 0, 405), {Z, Z}),
            with(b.Ret(), {Z}),
        };
    }
    {
        const Node* a = with(b.S2r(28), {Z});
        const Node* s = with(b.S2r(15), {Z});
        const Node* bfi = with(b.Bfi(0x808), {Z, D0(a), D0(with(b.Lop32i(LogicOp::And, 255), {Z, D0(s)}))});
        // Computes the same four values with a Bfi in place of one mask and the shift-and-add. The
        // roots come in another order, ticket, increment, low, high, so RunPass needs its own
        // index mapping for this variant.
        p.FsiGetAddressV2 = {
            with(b.ShrU32W(16), {Z, D0(s)}),
            with(b.Iadd32i(512), {Z, D0(with(b.Lop32i(LogicOp::And, 0xFE00), {Z, D0(s)}))}),
            with(b.Iscadd(true, 2, 0, 404), {Z, D0(bfi)}),
            with(b.Iadd(true, 0, 405), {Z, Z}),
            with(b.Ret(), {Z}),
        };
    }
    {
        const Node* lop = with(b.Lop(true, LogicOp::PassB), {Z, Z, D0(with(b.S2r(19), {Z}))});
        const Node* notZero = with(b.IsetpU32(IComp::Ne), {Z, Z, D1(lop), Z});
        const Node* vote = with(b.Vote(VoteMode::Any), {Z, D0(notZero)});
        // Flo gives the highest set bit of the vote mask, so one lane is elected: a mask of 0b0110
        // gives 2, and the predicate is true where S2r(0) reads 2.
        const Node* flo = with(b.FloU32(), {Z, D1(vote)});
        p.FsiIsLastWarpThread = {
            with(b.IsetpU32(IComp::Eq), {Z, Z, D0(flo), D0(with(b.S2r(0), {Z}))}),
            with(b.Ret(), {Z}),
        };
    }
    {
        // Is the high half of the loaded ticket word this invocation's ticket?
        auto highU16Equals = [&](const Node* load) {
            const Node* shr = with(b.ShrU32W(16), {Z, D0(load)});
            return D0(with(b.IsetpU32(IComp::Eq), {Z, Z, D0(shr), A(3)}));
        };
        // Kept in a variable because it appears twice, as a root of its own and as the target of
        // the loop's branch.
        const Node* label = b.Label();
        // Lanes that weren't elected return after the call, and so does a lane whose ticket is
        // already up. The rest loop from the label until the high half of the reloaded word equals
        // the ticket: 0x00030400 lets ticket 3 through. The two loads look alike except for their
        // order, 0 and 1, which tells the first check from the one in the loop.
        p.FsiBeginPattern = {
            b.Cal(),
            with(b.Ret(), {Not(A(0))}),
            with(b.Ret(), {highU16Equals(with(b.LdgE(1, LsSize::B32, 0), {Z, A(1)}))}),
            label,
            with(b.Bra(), {Not(highU16Equals(with(b.LdgE(1, LsSize::B32, 1), {Z, A(1)}))), D0(label)}),
            with(b.Ret(), {Z}),
        };
    }
    {
        const Node* vote = with(b.Vote(VoteMode::All), {Z, Z});
        const Node* count = with(b.Popc(), {Z, D1(vote)});
        const Node* x0 = with(b.Xmad(0, false, true, false, true), {Z, A(2), D0(count), Z});
        const Node* x1 = with(b.Xmad(0, false, false, false, false), {Z, A(2), D0(count), Z});
        const Node* last =
            with(b.IsetpU32(IComp::Eq), {Z, Z, D0(with(b.FloU32(), {Z, D1(vote)})), D0(with(b.S2r(0), {Z}))});
        // The Red is guarded by the elected lane's predicate, so the word is updated once per
        // warp. Its operand comes from three chained Xmads that multiply the increment by the
        // number of voting lanes: 0x0200 with 4 lanes gives 0x0800.
        p.FsiEndPattern = {
            b.Cal(),
            with(b.Ret(), {Not(A(0))}),
            with(b.Membar(3), {Z}),
            with(b.Ret(), {D0(with(b.IsetpU32(IComp::Ne), {Z, Z, D0(with(b.S2r(19), {Z})), Z}))}),
            with(b.RedE(AtomOp{}, AtomSize{}, 0),
                 {D0(last), A(1), D0(with(b.Xmad(4, true, false, true, true), {Z, A(2), D0(x0), D0(x1)}))}),
            with(b.Ret(), {Z}),
        };
    }
    return p;
}

// Walks pattern and function tree together. Depth is bounded by the pattern, which has no cycles,
// and a pattern node shared by two uses is compared again, by shape, for each of them.
bool NodeMatches(const Node& pattern, const FunctionMatch::TreeNode& node, const FunctionMatch::Context& context) {
    // IsImm is compared with the Ib flag because the immediate and register forms of an
    // instruction share one name.
    if (!pattern.Matches(node.Op) || pattern.Type != node.Type || pattern.Order != node.Order ||
        pattern.IsImm != HasFlag(node.Op.Props, InstProps::Ib)) {
        return false;
    }
    if (pattern.Type == Type::Label) {
        return true;
    }
    if (pattern.Uses.size() != node.Uses.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pattern.Uses.size(); ++i) {
        const Use& p = pattern.Uses[i];
        const FunctionMatch::TreeNodeUse& n = node.Uses[i];
        // An argument matches an input, not a computed value. A(3) is -5, so k is 3; with
        // context[3] at 6 the use must be -8, meaning register 6 read before the function wrote
        // it. Registers and predicates share this numbering and are told apart by the position of
        // the use.
        if (p.Index <= -2) {
            const int k = -(p.Index + 2);
            if (n.Index != -(static_cast<int>(context[k]) + 2)) {
                return false;
            }
        } else if (n.Index != p.Index) {
            return false;
        }
        if (p.Inverted != n.Inverted || (p.Node == nullptr) != (n.Node == nullptr)) {
            return false;
        }
        if (p.Node != nullptr && !NodeMatches(*p.Node, *n.Node, context)) {
            return false;
        }
    }
    return true;
}

std::uint32_t DestRegister(const FunctionMatch::TreeNode* node) {
    return static_cast<std::uint32_t>(node->Op.Word) & 0xFFu;
}

}  // namespace

const FunctionMatch::Patterns& FunctionMatch::GetPatterns() {
    static const Patterns patterns = BuildPatterns();
    return patterns;
}

// Goes through the blocks once, in the order given, and remembers the last writer of each register
// and predicate. Branches and guards don't affect this: a read is linked to the latest write in
// block order, whichever path leads there.
FunctionMatch::Tree FunctionMatch::BuildTree(const std::vector<Block*>& blocks) {
    struct Definition {
        TreeNode* Node = nullptr;
        std::int32_t Index = 0;
        std::size_t Position = 0;  // in Nodes
    };
    Tree tree;
    // Runs parallel to tree.Nodes; newNode grows both together so that Definition::Position
    // indexes either one.
    std::vector<bool> used;
    std::map<std::uint64_t, TreeNode*> labels;
    // Seven predicates and 255 registers, since PT (7) and RZ (255) hold no definition. The checks
    // for 7 and 255 on reads and writes also keep the index inside these arrays.
    std::array<Definition, 7> predicates{};
    std::array<Definition, 255> registers{};
    std::uint8_t labelCount = 0;

    auto newNode = [&]() -> TreeNode& {
        used.push_back(false);
        return tree.Nodes.emplace_back();
    };
    // A node that is read is no root.
    auto refer = [&](const Definition& d) {
        used[d.Position] = true;
        return TreeNodeUse{d.Node, d.Index, false};
    };
    auto predicateUse = [&](std::uint32_t p, bool inverted) {
        if (p == 7) {
            return TreeNodeUse{nullptr, -1, false};
        }
        if (predicates[p].Node == nullptr) {
            return TreeNodeUse{nullptr, -static_cast<std::int32_t>(p + 2), inverted};
        }
        TreeNodeUse use = refer(predicates[p]);
        use.Inverted = inverted;
        return use;
    };
    auto registerUse = [&](std::uint32_t r) {
        if (r == 255) {
            return TreeNodeUse{nullptr, -1, false};
        }
        if (registers[r].Node == nullptr) {
            return TreeNodeUse{nullptr, -static_cast<std::int32_t>(r + 2), false};
        }
        return refer(registers[r]);
    };

    for (const Block* block : blocks) {
        // A block with several predecessors can be a loop head or a join, so it gets a label node
        // ahead of its instructions. The label takes the count before it is raised: the first
        // label has order 0 and the loads after it have order 1.
        if (block->Predecessors.size() > 1) {
            TreeNode& label = newNode();
            label.Type = TreeNodeType::Label;
            label.Order = labelCount;
            labels.emplace(block->Address, &label);
            labelCount = static_cast<std::uint8_t>(labelCount + 1);
        }
        for (const InstOp& op : block->Ops) {
            // Taken before newNode, so it is the index the new node will have.
            const std::size_t position = tree.Nodes.size();
            TreeNode& node = newNode();
            node.Op = op;
            node.Order = IsOrderDependant(op.Name) ? labelCount : 0;
            const std::uint64_t w = op.Word;
            const InstProps props = op.Props;
            if (!HasFlag(props, InstProps::NoPred)) {
                node.Uses.push_back(predicateUse(Field(w, 16, 3), Field(w, 19, 1) != 0));
            }
            if (HasFlag(props, InstProps::Ps)) {
                node.Uses.push_back(predicateUse(Field(w, 39, 3), Field(w, 42, 1) != 0));
            }
            if (HasFlag(props, InstProps::Ra)) {
                node.Uses.push_back(registerUse(Field(w, 8, 8)));
            }
            // Rb2 must be tested first: it places the second source in bits 0-7 instead of 20-27,
            // and an instruction gets at most one Rb use.
            if (HasFlag(props, InstProps::Rb2)) {
                node.Uses.push_back(registerUse(Field(w, 0, 8)));
            } else if (HasFlag(props, InstProps::Rb)) {
                node.Uses.push_back(registerUse(Field(w, 20, 8)));
            }
            if (HasFlag(props, InstProps::Rc)) {
                node.Uses.push_back(registerUse(Field(w, 39, 8)));
            }
            if (HasFlag(props, InstProps::Bra)) {
                // Finds labels of blocks already visited, the current one included, so a forward
                // branch adds no use. The use is made without refer, which leaves the label a root
                // although a branch points at it.
                if (auto label = labels.find(op.GetAbsoluteAddress()); label != labels.end()) {
                    node.Uses.push_back(TreeNodeUse{label->second, 0, false});
                }
            }

            // Definitions are recorded after the uses are read. An instruction that reads and
            // writes the same register is therefore linked to the earlier writer and not to
            // itself.
            const std::optional<int> pdBit = PredicateDestinationBit(props);
            if (pdBit) {
                const std::uint32_t pd = Field(w, *pdBit, 3);
                if (pd != 7) {
                    predicates[pd] = Definition{&node, 0, position};
                }
            }
            if (HasFlag(props, InstProps::Rd)) {
                const std::uint32_t rd = Field(w, 0, 8);
                if (rd != 255) {
                    registers[rd] = Definition{&node, pdBit ? 1 : 0, position};
                }
            }
        }
    }
    // What is left unread includes returns, branches and stores, but also results still in a
    // register at the end, which is how a function's outputs become roots.
    for (std::size_t i = 0; i < tree.Nodes.size(); ++i) {
        if (!used[i]) {
            tree.Roots.push_back(&tree.Nodes[i]);
        }
    }
    return tree;
}

bool FunctionMatch::Matches(const std::vector<const PatternTreeNode*>& patterns, const std::vector<TreeNode*>& roots,
                            const Context& context) {
    // The counts must agree, so one extra instruction whose result nobody reads is enough to
    // reject a function.
    if (patterns.size() != roots.size()) {
        return false;
    }
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (!NodeMatches(*patterns[i], *roots[i], context)) {
            return false;
        }
    }
    return true;
}

// Checks the called elect function first, because the pattern's A(0) is the predicate that
// function writes. A failed attempt may leave context[0] changed; that does no harm, since it is
// set again before the next pattern reads it.
bool FunctionMatch::MatchesFsi(const std::vector<const PatternTreeNode*>& pattern, DecodedFunction& function,
                               const Tree& tree, Context& context, const DecodedProgram& program) {
    if (function.Blocks().empty()) {
        return false;
    }
    const InstOp call = function.Blocks()[0]->GetLastOp();
    if (call.Name != InstName::Cal) {
        return false;
    }
    DecodedFunction* callee = program.GetFunctionByAddress(call.GetAbsoluteAddress());
    if (callee == nullptr) {
        return false;
    }
    const Tree calleeTree = BuildTree(callee->Blocks());
    if (!Matches(GetPatterns().FsiIsLastWarpThread, calleeTree.Roots, context)) {
        return false;
    }
    // Root 0 is the comparison of the elect pattern, whose only other root is the return.
    context[0] = static_cast<std::uint8_t>(calleeTree.Roots[0]->GetPd());
    if (!Matches(pattern, tree.Roots, context)) {
        return false;
    }
    // Done last, so that a failed match leaves the callee's list of callers as it was.
    callee->RemoveCaller(&function);
    return true;
}

void FunctionMatch::RunPass(DecodedProgram& program) {
    const Patterns& patterns = GetPatterns();
    Context context{};
    bool found = false;
    for (DecodedFunction* function : program) {
        if (function == program.MainFunction()) {
            continue;
        }
        const Tree tree = BuildTree(function->Blocks());
        std::uint32_t high = 0;
        // Neither address pattern uses an argument, so the context's contents don't matter at this
        // point.
        if (Matches(patterns.FsiGetAddress, tree.Roots, context)) {
            context[1] = static_cast<std::uint8_t>(DestRegister(tree.Roots[0]));
            context[3] = static_cast<std::uint8_t>(DestRegister(tree.Roots[1]));
            context[2] = static_cast<std::uint8_t>(DestRegister(tree.Roots[2]));
            high = DestRegister(tree.Roots[3]);
        } else if (Matches(patterns.FsiGetAddressV2, tree.Roots, context)) {
            context[1] = static_cast<std::uint8_t>(DestRegister(tree.Roots[2]));
            context[2] = static_cast<std::uint8_t>(DestRegister(tree.Roots[1]));
            context[3] = static_cast<std::uint8_t>(DestRegister(tree.Roots[0]));
            high = DestRegister(tree.Roots[3]);
        } else {
            continue;
        }
        const std::uint32_t low = context[1];
        const std::uint32_t increment = context[2];
        const std::uint32_t ticket = context[3];
        // The context identifies values by register number alone, so the three must not share a
        // register. The address must also be a pair, low and low + 1, that overlaps neither of the
        // others. Low 4, high 5, increment 2 and ticket 3 pass; ticket 5 fails because it is also
        // the high register. Low needs no check against RZ, since low + 1 would be 256 and could
        // not equal high.
        const bool distinct = low != increment && low != ticket && increment != ticket;
        const bool pair = low + 1 != increment && low + 1 != ticket && low + 1 == high;
        const bool real = increment != 255 && ticket != 255 && high != 255;
        if (distinct && pair && real) {
            function->Kind = DecodedFunctionKind::Skipped;
            found = true;
            // The first function that passes fixes the registers for the whole program. One that
            // has the shape but fails the register checks is passed over, and the search goes on.
            break;
        }
    }
    if (!found) {
        return;
    }
    for (DecodedFunction* function : program) {
        // The address function is already Skipped by now, so this leaves it out as well.
        if (function == program.MainFunction() || function->Kind != DecodedFunctionKind::Ordinary) {
            continue;
        }
        const Tree tree = BuildTree(function->Blocks());
        if (MatchesFsi(patterns.FsiBeginPattern, *function, tree, context, program)) {
            function->Kind = DecodedFunctionKind::InterlockBegin;
        } else if (MatchesFsi(patterns.FsiEndPattern, *function, tree, context, program)) {
            function->Kind = DecodedFunctionKind::InterlockEnd;
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation
