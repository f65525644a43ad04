/*
 * Rewrites the gotos of one function into If and DoWhile blocks. For each goto it compares the
 * nesting of the goto and its label, moves the goto outward until its block holds the label's
 * block or the other way round, then outward or inward until both are siblings. On the way, code
 * that a taken goto would skip is wrapped in Ifs on the inverse of its condition, and a DoWhile
 * that is left gets a guarded break. Finally the stretch between the two becomes a block and the
 * goto is removed. The tree changes in place, so parents and levels read before a move may be
 * stale after it.
 */
#include "shader/structured_ir/GotoElimination.h"

#include "shader/common/PointerMap.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

namespace {

using I = IR::Instruction;

// Counts block and its ancestors, so a root block has level 1 and null has 0; EliminateOne takes a
// level below 1 as having climbed past the root.
int Level(const AstBlock* block) {
    int level = 0;
    for (; block != nullptr; block = block->Parent) {
        ++level;
    }
    return level;
}

bool IsBlockOfType(const AstNode* node, AstBlockType type) {
    const AstBlock* b = AsBlock(node);
    return b != nullptr && b->Type == type;
}

// True when the shallower block is an ancestor of the deeper one; false for equal levels.
bool DirectlyRelated(AstBlock* a, AstBlock* b, int levelA, int levelB) {
    if (levelA == levelB) {
        return false;
    }
    AstBlock* deeper = levelA > levelB ? a : b;
    AstBlock* shallower = levelA > levelB ? b : a;
    int level = levelA > levelB ? levelA : levelB;
    const int target = levelA > levelB ? levelB : levelA;
    // Climbs by the difference in levels: for levels 5 and 2 that is three steps, after which only
    // an ancestor can be the same pointer.
    while (deeper != nullptr && level > target) {
        deeper = deeper->Parent;
        --level;
    }
    return deeper == shallower;
}

// The blocks from bottom up to, but excluding, top; innermost first.
std::vector<AstBlock*> BackwardsPath(AstBlock* top, AstBlock* bottom) {
    std::vector<AstBlock*> path;
    for (AstBlock* b = bottom; b != nullptr && b != top; b = b->Parent) {
        path.push_back(b);
    }
    return path;
}

// Conditions are compared by pointer, except that two LogicalNot nodes are the same when they
// negate the same node. Without that, a freshly built inverse would not match an equal one already
// in the tree.
bool IsSameCond(AstNode* a, AstNode* b) {
    const AstOperation* na = AsOperation(a);
    if (na != nullptr && na->Inst == I::LogicalNot) {
        const AstOperation* nb = AsOperation(b);
        return nb != nullptr && nb->Inst == I::LogicalNot && nb->Sources.size() == 1 && na->Sources.size() == 1 &&
               nb->Sources[0] == na->Sources[0];
    }
    return a == b;
}

// Whether the left spine of condition holds (... inst c) as a right-hand operand.
bool ContainsCondComb(AstNode* condition, I inst, AstNode* c) {
    for (;;) {
        const AstOperation* op = AsOperation(condition);
        if (op == nullptr || op->Sources.size() != 2) {
            return false;
        }
        if (op->Inst == inst && IsSameCond(op->Sources[1], c)) {
            return true;
        }
        // In ((x || a) || b) the first round compares b and the second a; the walk ends at x if
        // that is no two-source operation, and x itself is not compared.
        condition = op->Sources[0];
    }
}

bool BlockMatches(AstNode* node, AstBlockType type, AstNode* condition) {
    const AstBlock* b = AsBlock(node);
    return b != nullptr && b->Type == type && IsSameCond(b->Condition(), condition);
}

// A LogicalNot built only to be compared is dropped again from the uses of its operand.
void Discard(AstOperation* unused) {
    for (AstNode* s : unused->Sources) {
        AstHelper::RemoveUse(s, unused);
    }
}

class Eliminator {
public:
    Eliminator(AstArena& arena, std::vector<GotoStatement>& gotos, bool ampere)
        : arena_(arena), gotos_(gotos), ampere_(ampere) {}

    void Run() {
        // The signed index lets the loop end below 0, and an empty list does nothing. HasGotoInto
        // depends on this order: entries below the current index are gotos still to be eliminated.
        for (int i = static_cast<int>(gotos_.size()) - 1; i >= 0; --i) {
            EliminateOne(i);
        }
    }

private:
    void EliminateOne(int index) {
        GotoStatement& s = gotos_[static_cast<std::size_t>(index)];
        AstBlock* g = s.Goto->Parent;
        AstBlock* l = s.Label->Parent;
        if (g == nullptr || l == nullptr) {
            ThrowInvalidOperationException("A goto or its label is not placed in the tree.");
        }
        int lg = Level(g);
        int ll = Level(l);

        // With goto and label in separate branches, p becomes the innermost ancestor of the goto's
        // block that also holds the label's block. The goto climbs to p here and descends to the
        // label further down.
        if (g != l && !DirectlyRelated(g, l, lg, ll)) {
            AstBlock* p = g->Parent;
            int lp = lg - 1;
            while (p != nullptr && !DirectlyRelated(p, l, lp, ll)) {
                p = p->Parent;
                --lp;
            }
            if (p == nullptr || lp < 1) {
                ThrowInvalidOperationException("A goto and its label are in different trees.");
            }
            MoveOutward(index, s, lg, lp);
            g = p;
            lg = lp;
            // MoveOutward may have gathered the code after the goto, label included, into an Else
            // and put the goto behind it. The label then lies before the goto, so the jump has
            // become a backward one. The label's block is read again because it may sit deeper
            // now; e is a child of g, hence lg + 1.
            AstNode* prev = AstHelper::Previous(s.Goto);
            if (IsBlockOfType(prev, AstBlockType::Else)) {
                l = s.Label->Parent;
                ll = Level(l);
                AstBlock* e = static_cast<AstBlock*>(prev);
                if (e == l || DirectlyRelated(e, l, lg + 1, ll)) {
                    s.IsLoop = true;
                }
            }
        }

        // Skipped when both already share a block, since equal levels are not related. A backward
        // goto that must descend is lifted to the head of a loop first, because MoveInward needs
        // its target to come after the goto.
        if (DirectlyRelated(g, l, lg, ll)) {
            if (lg > ll) {
                MoveOutward(index, s, lg, ll);
            } else {
                if (s.IsLoop) {
                    Lift(s);
                }
                MoveInward(s);
            }
        }

        // The moves changed the goto's parent. Goto and label are siblings now: a backward goto
        // repeats the nodes from the label up to itself, a forward one skips the nodes in between.
        // If the label follows directly, the range is empty and Enclose makes no block.
        g = s.Goto->Parent;
        if (s.IsLoop) {
            EncloseDoWhile(s, g, s.Label);
        } else {
            Enclose(g, AstBlockType::If, s.Condition(), AstHelper::Next(s.Goto), s.Label);
        }
        g->Remove(s.Goto);
    }

    // Works in two passes: first out of each DoWhile on the way, then block by block up to
    // toLevel. fromLevel must be the level of the goto's present block; index serves only to look
    // at the gotos listed before this one.
    void MoveOutward(int index, GotoStatement& s, int fromLevel, int toLevel) {
        AstBlock* origin = s.Goto->Parent;

        // Leaving loops: a break block stays behind in each loop the goto leaves.
        AstBlock* cur = origin;
        for (int level = fromLevel; level > toLevel && cur != nullptr; --level) {
            AstBlock* parent = cur->Parent;
            if (cur->Type == AstBlockType::DoWhile) {
                // The break goes right after the goto, then the goto itself continues behind the
                // loop. The rest of the loop body needs no extra If, since the break already skips
                // it.
                EncloseSingleInst(s, I::LoopBreak);
                s.Goto->Parent->Remove(s.Goto);
                parent->AddAfter(cur, s.Goto);
            }
            cur = parent;
        }

        const bool unconditional = s.Goto->Inst == I::Branch && origin->Type == AstBlockType::If;

        // Each round guards what follows the goto in b, so that a taken goto skips it, and then
        // puts the goto behind b. Only the round that leaves origin can also make an Else; further
        // up, the Ifs on the inverse condition do the work.
        while (Level(s.Goto->Parent) > toLevel) {
            AstBlock* b = s.Goto->Parent;
            Enclose(b, AstBlockType::If, s.Condition(), AstHelper::Next(s.Goto), nullptr);
            b->Remove(s.Goto);
            AstNode* a = b;
            AstNode* next = AstHelper::Next(b);
            // An Else must stay directly behind its If, so the goto goes after the pair.
            if (IsBlockOfType(next, AstBlockType::Else)) {
                a = next;
            }
            AstBlock* parent = b->Parent;
            parent->AddAfter(a, s.Goto);

            // The code after the If only runs when the If did not, unless some label inside the
            // If lets control fall off its end: then no Else is made.
            if (unconditional && a == origin && !HoldsLabel(origin)) {
                // A forward label in parent ends the Else, because code from the label on must run
                // on both paths. Otherwise null lets the range reach the end of parent.
                AstNode* last = (s.Label->Parent == parent && !s.IsLoop) ? s.Label : nullptr;
                if (ampere_ && HasGotoInto(index, origin, parent, AstHelper::Next(s.Goto), last)) {
                    continue;
                }
                AstBlock* e = Enclose(parent, AstBlockType::Else, nullptr, AstHelper::Next(s.Goto), last);
                if (e != nullptr) {
                    parent->Remove(s.Goto);
                    parent->AddAfter(e, s.Goto);
                }
            }
        }
    }

    static bool IsAncestor(const AstBlock* ancestor, const AstNode* node) {
        for (const AstBlock* b = node->Parent; b != nullptr; b = b->Parent) {
            if (b == ancestor) {
                return true;
            }
        }
        return false;
    }

    // Whether block holds the label of any goto of the function, eliminated or not. A walk up
    // from every label costs the same for a small block as for a big one: a small block's
    // children are looked at instead, until they would cost more.
    bool HoldsLabel(const AstBlock* block) {
        // With 3 gotos up to 24 nodes are looked at; a 25th gives Unknown, and the walk up from
        // the 3 labels decides instead.
        switch (FindLabelBelow(block, gotos_.size() * 8)) {
        case Found::Yes: return true;
        case Found::No: return false;
        case Found::Unknown: break;
        }
        for (const GotoStatement& g : gotos_) {
            if (IsAncestor(block, g.Label)) {
                return true;
            }
        }
        return false;
    }

    enum class Found { Yes, No, Unknown };

    // Looks for a label among the nodes below block, giving up after budget nodes.
    Found FindLabelBelow(const AstBlock* block, std::size_t budget) {
        // Filled once, which is enough because the list of gotos and their labels stay the same
        // throughout.
        if (labels_.empty()) {
            for (const GotoStatement& g : gotos_) {
                labels_.TryAdd(g.Label, true);
            }
        }
        // A search that ended early leaves blocks behind, and they must not leak into this one.
        pending_.clear();
        pending_.push_back(block);
        while (!pending_.empty()) {
            const AstBlock* b = pending_.back();
            pending_.pop_back();
            for (const AstNode* n = b->First(); n != nullptr; n = n->NextSibling) {
                if (budget == 0) {
                    return Found::Unknown;
                }
                --budget;
                if (const AstBlock* child = AsBlock(n)) {
                    pending_.push_back(child);
                } else if (IsAssignment(n) && labels_.Find(n) != nullptr) {
                    return Found::Yes;
                }
            }
        }
        return Found::No;
    }

    static bool InRange(AstNode* node, AstNode* first, AstNode* last) {
        for (AstNode* n = first; n != nullptr && n != last; n = n->NextSibling) {
            if (n == node) {
                return true;
            }
        }
        return false;
    }

    // Tells whether this goto, or one of those listed just before it that still sit inside origin,
    // has its label between first and last. Each label is climbed to its ancestor directly under
    // parent, since InRange compares siblings only. The goto at index has already left origin, so
    // its label is tested without the ancestor check; the walk ends at the first earlier goto
    // outside origin.
    bool HasGotoInto(int index, AstBlock* origin, AstBlock* parent, AstNode* first, AstNode* last) {
        if (first == last) {
            return false;
        }
        int j = index;
        for (;;) {
            AstNode* node = gotos_[static_cast<std::size_t>(j)].Label;
            while (node != nullptr && node->Parent != parent) {
                node = node->Parent;
            }
            if (node != nullptr && InRange(node, first, last)) {
                return true;
            }
            --j;
            if (j < 0) {
                return false;
            }
            if (!IsAncestor(origin, gotos_[static_cast<std::size_t>(j)].Goto)) {
                return false;
            }
        }
    }

    // Brings a goto down to its label one block per round, outermost first. Each round makes sure
    // that a taken goto enters the next block and skips the code ahead of it, then makes the goto
    // the first node there. The goto has to stand before the path to its label.
    void MoveInward(GotoStatement& s) {
        AstBlock* b = s.Goto->Parent;
        std::vector<AstBlock*> path = BackwardsPath(b, s.Label->Parent);
        AstNode* temp = s.Condition();
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            AstBlock* p = *it;
            AstNode* target = p;
            if (p->Type == AstBlockType::If) {
                // If (x) becomes If (x || temp), so a taken goto gets in; a temp that was combined
                // earlier is not added again.
                if (!ContainsCondComb(p->Condition(), I::LogicalOr, temp)) {
                    p->OrCondition(arena_, temp);
                }
            } else if (p->Type == AstBlockType::Else) {
                AstBlock* q = AsBlock(AstHelper::Previous(p));
                if (q == nullptr || q->Type != AstBlockType::If) {
                    ThrowInvalidOperationException("Found an else without a matching if.");
                }
                // An Else has no condition to widen, so its If becomes x && !temp: a taken goto
                // fails the If and falls into the Else. The skipped range ends before the If to
                // keep the pair adjacent.
                AstOperation* c = AstHelper::InverseCond(arena_, temp);
                if (!ContainsCondComb(q->Condition(), I::LogicalAnd, c)) {
                    q->AndCondition(arena_, c);
                } else {
                    Discard(c);
                }
                target = q;
            }
            Enclose(b, AstBlockType::If, temp, AstHelper::Next(s.Goto), target);
            b->Remove(s.Goto);
            p->AddFirst(s.Goto);
            b = p;
        }
    }

    // Turns a backward jump to a nested label into a forward one. The nodes from the outermost
    // block around the label up to the goto are put in a DoWhile on the goto's condition, and the
    // goto moves to its head, where the next pass meets it ahead of the label. With IsLoop
    // cleared, EliminateOne then finishes with an If.
    void Lift(GotoStatement& s) {
        AstBlock* b = s.Goto->Parent;
        std::vector<AstBlock*> path = BackwardsPath(b, s.Label->Parent);
        if (path.empty()) {
            return;
        }
        AstNode* f = path.back();
        if (IsBlockOfType(f, AstBlockType::Else)) {
            AstNode* q = AstHelper::Previous(f);
            if (!IsBlockOfType(q, AstBlockType::If)) {
                ThrowInvalidOperationException("Found an else without a matching if.");
            }
            f = q;
        }
        AstBlock* n = EncloseDoWhile(s, b, f);
        s.Goto->Parent->Remove(s.Goto);
        n->AddFirst(s.Goto);
        s.IsLoop = false;
    }

    // Reuses b when it is a DoWhile that begins with first, and adds temp to its condition.
    // Otherwise a new loop takes the nodes from first up to the goto, which stays behind it.
    AstBlock* EncloseDoWhile(GotoStatement& s, AstBlock* b, AstNode* first) {
        AstNode* temp = s.Condition();
        if (b->Type == AstBlockType::DoWhile && first == b->First()) {
            // The continue keeps a taken goto from running the rest of the body. It is left out
            // only when the goto is the last node and the loop already repeats on temp alone.
            if (AstHelper::Next(s.Goto) != nullptr || b->Condition() != temp) {
                EncloseSingleInst(s, I::LoopContinue);
            }
            if (!ContainsCondComb(b->Condition(), I::LogicalOr, temp)) {
                b->OrCondition(arena_, temp);
            }
            return b;
        }
        return Enclose(b, AstBlockType::DoWhile, temp, first, s.Goto);
    }

    void EncloseSingleInst(GotoStatement& s, I inst) {
        AstBlock* block = s.Goto->Parent;
        AstBlock* ifBlock = arena_.NewBlock(AstBlockType::If, s.Condition());
        block->AddAfter(s.Goto, ifBlock);
        AstOperation* op = arena_.NewOperation(inst, IR::StorageKind::None, false, {}, 0);
        ifBlock->AddLast(op);
    }

    // Moves the nodes from first up to (excluding) last, or to the end of b, into a new block
    // placed where first was. An If takes the inverse of condition. Returns null for an empty
    // range; a single node that already is such a block is returned as it is.
    AstBlock* Enclose(AstBlock* b, AstBlockType type, AstNode* condition, AstNode* first, AstNode* last) {
        if (first == last) {
            return nullptr;
        }
        AstOperation* inverted = nullptr;
        // The If guards code that a taken goto skips, hence the inverse. It is kept in inverted so
        // that its use of the condition can be dropped when an existing block is returned.
        if (type == AstBlockType::If) {
            inverted = AstHelper::InverseCond(arena_, condition);
            condition = inverted;
        }
        if (AstHelper::Next(first) == last && BlockMatches(first, type, condition)) {
            if (inverted != nullptr) {
                Discard(inverted);
            }
            return static_cast<AstBlock*>(first);
        }
        AstBlock* block = arena_.NewBlock(type, condition);
        b->AddBefore(first, block);
        for (AstNode* n = first; n != nullptr && n != last;) {
            // Remove and AddLast relink n, so its successor is read first.
            AstNode* next = n->NextSibling;
            b->Remove(n);
            block->AddLast(n);
            n = next;
        }
        if (type == AstBlockType::DoWhile) {
            KeepLoopExitTargets(block);
        }
        return block;
    }

    // Breaks and continues made for earlier gotos that now sit directly in the new loop would
    // leave or repeat it instead of the loop they were made for. Each becomes a break of the
    // new loop, followed after it by the original exit under the same condition.
    void KeepLoopExitTargets(AstBlock* loop) {
        // The loop is new, so exits found here were meant for a loop further out. For example, If
        // (c) { continue } becomes If (c) { break }, and If (c) { continue } follows behind the
        // loop.
        std::vector<AstOperation*> exits;
        CollectLoopExits(loop, exits);
        AstNode* after = loop;
        for (AstOperation* exit : exits) {
            AstNode* condition = exit->Parent != nullptr ? exit->Parent->Condition() : nullptr;
            if (condition == nullptr) {
                ThrowInvalidOperationException("A loop exit is not guarded by a goto condition.");
            }
            const I inst = exit->Inst;
            exit->Inst = I::LoopBreak;
            AstBlock* check = arena_.NewBlock(AstBlockType::If, condition);
            check->AddLast(arena_.NewOperation(inst, IR::StorageKind::None, false, {}, 0));
            loop->Parent->AddAfter(after, check);
            after = check;
        }
    }

    static void CollectLoopExits(AstBlock* block, std::vector<AstOperation*>& exits) {
        for (AstNode* n = block->First(); n != nullptr; n = n->NextSibling) {
            if (AstBlock* b = AsBlock(n)) {
                // Exits inside a nested loop belong to that loop and stay as they are.
                if (b->Type != AstBlockType::DoWhile && b->Type != AstBlockType::While) {
                    CollectLoopExits(b, exits);
                }
            } else if (AstOperation* op = AsOperation(n)) {
                if (op->Inst == I::LoopBreak || op->Inst == I::LoopContinue) {
                    exits.push_back(op);
                }
            }
        }
    }

    AstArena& arena_;
    std::vector<GotoStatement>& gotos_;
    bool ampere_;
    // Every goto's label (made on first use) and the blocks a search below a block has yet to
    // look at.
    Common::PointerMap<const AstNode*, bool> labels_;
    std::vector<const AstBlock*> pending_;
};

}  // namespace

// The list keeps its entries, but their Goto nodes are out of the tree afterwards and IsLoop may
// have changed.
void GotoElimination::Eliminate(AstArena& arena, std::vector<GotoStatement>& gotos, bool ampere) {
    Eliminator(arena, gotos, ampere).Run();
}

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
