/*
 * Forward-substitutes the expressions held by assignments into the places that read them, drops
 * assignments to locals that end up unread, then prunes empty If and Else blocks. For an
 * assignment, Optimize first rejects expressions that must not be moved or duplicated, then
 * gathers what the value depends on into Hazards and lets UseFollows walk forward to the use.
 * Clobbers tests what lies on the way, joining WritesMemory for memory with Redefines for locals
 * and arguments. The decisions rest on the Uses and Defs sets of the operands, so an edit of the
 * tree has to keep those sets current. Pruning comes last because deleting assignments can empty a
 * block.
 */
#include "shader/structured_ir/AstOptimizer.h"

#include <algorithm>
#include <functional>

#include "shader/structured_ir/InstructionInfo.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

namespace {

using I = IR::Instruction;
using SK = IR::StorageKind;

// Only the low 16 bits identify the instruction; comparing through here ignores whatever is set in
// the higher bits.
std::uint32_t Code(I inst) { return static_cast<std::uint32_t>(inst) & 0xFFFFu; }
bool Is(I inst, I code) { return Code(inst) == static_cast<std::uint32_t>(code); }
// Relies on the enum order: the atomics must stay contiguous from AtomicAdd to AtomicXor, with no
// other instruction placed between them.
bool IsAtomicCode(std::uint32_t code) {
    return code >= static_cast<std::uint32_t>(I::AtomicAdd) && code <= static_cast<std::uint32_t>(I::AtomicXor);
}

// What an expression depends on besides its own operands' values at the time it is computed:
// the memory it loads from, the locals it reads that are assigned more than once, and the
// arguments it reads.
struct Hazards {
    std::vector<MemoryLocation> Reads;
    std::vector<const AstOperand*> Locals;
    // Kept by number, since arguments are compared by Value, while Locals are compared by operand
    // identity. Duplicates are harmless.
    std::vector<std::int32_t> Arguments;

    bool Empty() const { return Reads.empty() && Locals.empty() && Arguments.empty(); }
};

// inputCount: arguments below it are inputs, which nothing assigns.
void CollectOperands(const AstNode* e, Hazards& h, std::int32_t inputCount) {
    if (const AstOperand* o = AsOperand(e)) {
        if (o->Type == IR::OperandType::LocalVariable) {
            // A local with exactly one definition holds the same value wherever its expression may
            // be moved, so it is no hazard.
            if (o->Defs.Count() != 1) {
                for (const AstOperand* seen : h.Locals) {
                    if (seen == o) {
                        return;
                    }
                }
                h.Locals.push_back(o);
            }
        } else if (o->Type == IR::OperandType::Argument && o->Value >= inputCount) {
            h.Arguments.push_back(o->Value);
        }
        return;
    }
    if (const AstOperation* op = AsOperation(e)) {
        for (const AstNode* s : op->Sources) {
            CollectOperands(s, h, inputCount);
        }
    }
}

Hazards HazardsOf(const AstNode* e, std::int32_t inputCount) {
    Hazards h;
    h.Reads = AstOptimizer::MutableReads(e);
    CollectOperands(e, h, inputCount);
    return h;
}

// Whether node assigns one of the hazard locals or arguments.
bool Redefines(const AstNode* node, const Hazards& h) {
    if (h.Locals.empty() && h.Arguments.empty()) {
        return false;
    }
    if (const AstAssignment* a = AsAssignment(node)) {
        if (const AstOperand* d = AsOperand(a->Destination)) {
            for (const AstOperand* l : h.Locals) {
                if (l == d) {
                    return true;
                }
            }
            if (d->Type == IR::OperandType::Argument) {
                for (std::int32_t v : h.Arguments) {
                    if (v == d->Value) {
                        return true;
                    }
                }
            }
        }
        // The destination is not a hazard, but an operation nested in the source may still assign
        // one.
        return Redefines(a->Source(), h);
    }
    if (const AstBlock* b = AsBlock(node)) {
        if (b->Condition() != nullptr && Redefines(b->Condition(), h)) {
            return true;
        }
        for (const AstNode* c = b->First(); c != nullptr; c = c->NextSibling) {
            if (Redefines(c, h)) {
                return true;
            }
        }
        return false;
    }
    if (const AstOperation* op = AsOperation(node)) {
        for (const AstNode* s : op->Sources) {
            const AstOperand* so = AsOperand(s);
            if (so != nullptr) {
                for (const AstOperand* l : h.Locals) {
                    // An operation can also assign a local that it takes as a source; it then
                    // appears in that local's Defs. The cast is only for the lookup, as the set
                    // holds non-const pointers.
                    if (l == so && so->Defs.Contains(const_cast<AstOperation*>(op))) {
                        return true;
                    }
                }
            } else if (Redefines(s, h)) {
                return true;
            }
        }
    }
    return false;
}

bool Clobbers(const AstNode* node, const Hazards& h) {
    return AstOptimizer::WritesMemory(node, h.Reads) || Redefines(node, h);
}

bool IsLoopBlock(const AstBlock* b) { return b->Type == AstBlockType::DoWhile || b->Type == AstBlockType::While; }

// Whether the use of x is reached, walking forward from node within block, before anything
// clobbers the hazards. The walk never leaves the block it started in (or descended into),
// except that reaching the end of the starting block counts when that block is a loop whose
// condition reads x.
bool UseFollows(AstNode* node, AstBlock* block, const AstOperand* x, const Hazards& h) {
    bool descended = false;
    for (AstNode* n = node;;) {
        if (n == nullptr) {
            // The condition of a loop runs right after the last statement of its body, so it is
            // the next reader of x. After a descent the end of the inner block gives no such
            // answer.
            return !descended && IsLoopBlock(block) && block->Condition() != nullptr &&
                   AstOptimizer::Contains(block->Condition(), x);
        }
        if (AstBlock* b = AsBlock(n)) {
            const bool c = b->Condition() != nullptr && AstOptimizer::Contains(b->Condition(), x);
            if (!IsLoopBlock(b)) {
                if (c) {
                    // The condition of an If or ElseIf is evaluated on arrival, before its body,
                    // so nothing inside the block can come between the assignment and this use.
                    return b->Type == AstBlockType::If || b->Type == AstBlockType::ElseIf;
                }
                if (AstOptimizer::Contains(b, x)) {
                    if (b->First() == nullptr) {
                        return false;
                    }
                    // The use is somewhere in the body, so the walk goes on inside and checks only
                    // the statements that precede it there.
                    n = b->First();
                    block = b;
                    descended = true;
                    continue;
                }
            } else if (c || AstOptimizer::Contains(b, x)) {
                // A use in a loop is evaluated again on later iterations, so the whole loop must
                // be free of clobbers, even after the use. With t = load; loop { use(t); store },
                // folding the load would make the second iteration read the stored value.
                return !Clobbers(b, h);
            }
        } else if (AstOptimizer::Contains(n, x)) {
            // Tested before Clobbers: a statement that both reads x and writes memory, such as a
            // store of x, takes its operands before it writes.
            return true;
        }
        if (Clobbers(n, h)) {
            return false;
        }
        n = AstHelper::Next(n);
    }
}

void ReplaceSources(AstOperation* u, AstOperand* x, AstNode* e) {
    // Goes through all the sources, because x may occur more than once in one operation.
    for (AstNode*& s : u->Sources) {
        if (s == x) {
            s = e;
            AstHelper::RemoveUse(x, u);
            AstHelper::AddUse(e, u);
        }
    }
}

void PropagateExpression(AstOperand* x, AstNode* e) {
    // Iterates over a copy, since rewriting a user removes it from x->Uses during the loop.
    for (AstNode* u : x->Uses.Snapshot()) {
        if (AstBlock* b = AsBlock(u)) {
            b->SetCondition(e);
        } else if (AstOperation* op = AsOperation(u)) {
            ReplaceSources(op, x, e);
        } else if (AstAssignment* a = AsAssignment(u)) {
            a->SetSource(e);
        }
    }
}

// Expressions at least this deep are not folded into their uses, which keeps every tree (and
// the recursion of whoever walks it) shallow however long a chain of single uses is.
constexpr int MaxFoldedDepth = 64;

// The depth of e, counted up to limit.
int DepthOf(const AstNode* e, int limit) {
    const AstOperation* op = AsOperation(e);
    // An operand counts as 1. Stopping at the limit bounds the recursion: with limit 3 a chain of
    // five nested operations returns 3, so a result equal to the limit means "at least this deep".
    if (op == nullptr || limit <= 1) {
        return 1;
    }
    int deepest = 0;
    for (const AstNode* s : op->Sources) {
        const int d = DepthOf(s, limit - 1);
        if (d > deepest) {
            deepest = d;
        }
    }
    return 1 + deepest;
}

bool HasCallUse(const AstOperand* x) {
    for (AstNode* u : x->Uses) {
        const AstOperation* op = AsOperation(u);
        if (op != nullptr && op->Inst == I::Call) {
            return true;
        }
    }
    return false;
}

void CollectReads(const AstNode* e, std::vector<MemoryLocation>& out) {
    const AstOperation* op = AsOperation(e);
    if (op == nullptr) {
        return;
    }
    if (Is(op->Inst, I::ImageLoad) || Is(op->Inst, I::Load)) {
        // A load whose storage kind has no MemoryClass is not recorded, so no write is taken to
        // change its value.
        if (auto loc = AstOptimizer::MemoryOf(op)) {
            out.push_back(*loc);
        }
    }
    for (const AstNode* s : op->Sources) {
        CollectReads(s, out);
    }
}

bool AnyConflict(const std::vector<MemoryLocation>& reads, const MemoryLocation& w) {
    for (const MemoryLocation& r : reads) {
        if (r.ConflictsWith(w)) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace AstOptimizer {

// All the global memory widths and storage buffers share one class, so an access through one kind
// conflicts with an access through another. No value means the kind is not tracked as mutable
// memory.
std::optional<MemoryClass> ClassOf(IR::StorageKind kind) {
    switch (kind) {
    case SK::Output:
    case SK::OutputPerPatch: return MemoryClass::Output;
    case SK::StorageBuffer:
    case SK::GlobalMemory:
    case SK::GlobalMemoryS8:
    case SK::GlobalMemoryS16:
    case SK::GlobalMemoryU8:
    case SK::GlobalMemoryU16: return MemoryClass::Global;
    case SK::LocalMemory: return MemoryClass::Local;
    case SK::SharedMemory:
    case SK::SharedMemory8:
    case SK::SharedMemory16: return MemoryClass::Shared;
    default: return std::nullopt;
    }
}

std::optional<MemoryLocation> MemoryOf(const AstOperation* operation) {
    const I inst = operation->Inst;
    // Images are recognised by instruction, not storage kind, and are not told apart: any image
    // write conflicts with any image read.
    if (Is(inst, I::ImageLoad) || Is(inst, I::ImageStore) || Is(inst, I::ImageAtomic)) {
        return MemoryLocation{MemoryClass::Image, -1};
    }
    const std::optional<MemoryClass> cls = ClassOf(operation->StorageKind);
    if (!cls) {
        return std::nullopt;
    }
    std::int32_t id = -1;
    // Only shared and local memory get a specific Id, and only from a constant first source. A
    // load with constant 3 gives {Shared, 3}, which a store to {Shared, 4} leaves alone, while a
    // store with a computed first source gives {Shared, -1} and conflicts.
    if ((*cls == MemoryClass::Shared || *cls == MemoryClass::Local) && !operation->Sources.empty()) {
        const AstOperand* first = AsOperand(operation->Sources[0]);
        if (first != nullptr && first->Type == IR::OperandType::Constant) {
            id = first->Value;
        }
    }
    return MemoryLocation{*cls, id};
}

// Looks at the root operation only. Optimize neither folds nor deletes an expression for which
// this holds, so the operation still runs exactly where it stood, even if its result is unread.
bool HasSideEffects(const AstNode* e) {
    const AstOperation* op = AsOperation(e);
    if (op == nullptr) {
        return false;
    }
    const std::uint32_t code = Code(op->Inst);
    return IsAtomicCode(code) || code == Code(I::Call) || code == Code(I::ImageAtomic);
}

// The result of these operations depends on which invocations are active where they run, so moving
// one into a branch or loop could change it. Sources are searched too, since a nested one moves
// along with its parent.
bool HasWarpCollective(const AstNode* e) {
    const AstOperation* op = AsOperation(e);
    if (op == nullptr) {
        return false;
    }
    switch (static_cast<I>(Code(op->Inst))) {
    case I::Ballot:
    case I::Shuffle:
    case I::ShuffleDown:
    case I::ShuffleUp:
    case I::ShuffleXor:
    case I::VoteAll:
    case I::VoteAllEqual:
    case I::VoteAny: return true;
    default: break;
    }
    for (const AstNode* s : op->Sources) {
        if (HasWarpCollective(s)) {
            return true;
        }
    }
    return false;
}

// Decides whether an expression is cheap enough to be repeated at several uses: a unary operation
// directly on an operand, or a Copy of anything.
bool IsWorthPropagating(const AstNode* e) {
    const AstOperation* op = AsOperation(e);
    if (op == nullptr || !InstructionInfo::IsUnary(op->Inst)) {
        return false;
    }
    return (!op->Sources.empty() && IsOperand(op->Sources[0])) || op->Inst == I::Copy;
}

std::vector<MemoryLocation> MutableReads(const AstNode* e) {
    std::vector<MemoryLocation> out;
    CollectReads(e, out);
    return out;
}

bool WritesMemory(const AstNode* node, const std::vector<MemoryLocation>& reads) {
    // An assignment is judged by its source; changes to its destination are what Redefines looks
    // for.
    while (const AstAssignment* a = AsAssignment(node)) {
        node = a->Source();
    }
    if (const AstBlock* b = AsBlock(node)) {
        if (b->Condition() != nullptr && WritesMemory(b->Condition(), reads)) {
            return true;
        }
        for (const AstNode* c = b->First(); c != nullptr; c = c->NextSibling) {
            if (WritesMemory(c, reads)) {
                return true;
            }
        }
        return false;
    }
    const AstOperation* op = AsOperation(node);
    if (op == nullptr) {
        return false;
    }
    const std::uint32_t code = Code(op->Inst);
    if (IsAtomicCode(code) || code == Code(I::ImageStore) || code == Code(I::ImageAtomic) || code == Code(I::Store)) {
        const std::optional<MemoryLocation> w = MemoryOf(op);
        // A write whose location is unknown counts as a conflict, even when reads is empty.
        if (!w || AnyConflict(reads, *w)) {
            return true;
        }
    } else if (code == Code(I::Call) || code == Code(I::MatrixMultiplyAddShared) ||
               code == Code(I::MatrixMultiplyAddSharedKhr)) {
        // These block whatever reads holds, so a call also stops an expression that depends only
        // on a reassigned local.
        return true;
    } else if (code == Code(I::Barrier) || code == Code(I::FSIBegin) || code == Code(I::FSIEnd) ||
               code == Code(I::GroupMemoryBarrier) || code == Code(I::MemoryBarrier) ||
               code == Code(I::SubgroupBarrier)) {
        // Past a barrier, writes of other invocations may become visible, so a load must not cross
        // it. Local memory is private to the invocation and is exempt.
        for (const MemoryLocation& r : reads) {
            if (r.Class != MemoryClass::Local) {
                return true;
            }
        }
    } else if (code == Code(I::EmitVertex) || code == Code(I::EndPrimitive)) {
        // Outputs become undefined once a vertex is emitted, so reading them later would not give
        // the same value.
        for (const MemoryLocation& r : reads) {
            if (r.Class == MemoryClass::Output) {
                return true;
            }
        }
    }
    for (const AstNode* s : op->Sources) {
        if (WritesMemory(s, reads)) {
            return true;
        }
    }
    return false;
}

bool Contains(const AstNode* node, const AstOperand* operand) {
    if (node == nullptr) {
        return false;
    }
    if (IsOperand(node)) {
        return node == operand;
    }
    if (const AstAssignment* a = AsAssignment(node)) {
        // A destination counts as an occurrence too. Optimize folds only an x with a single
        // definition, so there a match further on is a real use.
        return Contains(a->Source(), operand) || Contains(a->Destination, operand);
    }
    if (const AstBlock* b = AsBlock(node)) {
        if (b->Condition() != nullptr && Contains(b->Condition(), operand)) {
            return true;
        }
        for (const AstNode* c = b->First(); c != nullptr; c = c->NextSibling) {
            if (Contains(c, operand)) {
                return true;
            }
        }
        return false;
    }
    if (const AstOperation* op = AsOperation(node)) {
        for (const AstNode* s : op->Sources) {
            if (Contains(s, operand)) {
                return true;
            }
        }
    }
    return false;
}

void RemoveEmptyBlocks(AstArena& arena, AstBlock* mainBlock) { RemoveEmptyBlocks(arena, mainBlock, arena.Blocks()); }

void RemoveEmptyBlocks(AstArena& arena, AstBlock* mainBlock, std::span<AstBlock* const> candidates) {
    // A block is judged before any block inside it is removed, and nothing is added, so the
    // blocks that go are among those empty now; finding them needs no walk over the statements.
    std::vector<AstBlock*> empty;
    for (AstBlock* b : candidates) {
        // Skips detached blocks and the root itself. The test sees the tree as it is now: an If
        // that holds nothing but an empty If stays, although it is empty once the inner one is
        // gone.
        if (b->Parent == nullptr || b->HasChildren()) {
            continue;
        }
        const AstBlock* root = b;
        while (root->Parent != nullptr) {
            root = root->Parent;
        }
        // The root found has no parent, so mainBlock must be the top of its tree; otherwise
        // nothing is removed. Blocks of other functions end at another root and drop out here.
        if (root == mainBlock) {
            empty.push_back(b);
        }
    }
    if (empty.empty()) {
        return;
    }
    std::vector<AstBlock*> sorted = empty;
    // Sorted by address for binary search; std::less gives a total order even for unrelated
    // pointers. The addresses do not affect the result, because the removal loop follows the order
    // of empty.
    std::sort(sorted.begin(), sorted.end(), std::less<AstBlock*>());
    // Indexed by position in sorted, not in empty.
    std::vector<bool> done(sorted.size(), false);
    auto indexOf = [&](AstNode* n) -> std::ptrdiff_t {
        AstBlock* b = AsBlock(n);
        if (b == nullptr) {
            return -1;
        }
        auto it = std::lower_bound(sorted.begin(), sorted.end(), b, std::less<AstBlock*>());
        return it != sorted.end() && *it == b ? it - sorted.begin() : -1;
    };
    // An empty If hands its negated condition to the Else after it, so each run of adjacent
    // empty siblings goes front to back, as in a breadth-first walk; runs do not meet.
    for (AstBlock* b : empty) {
        if (done[static_cast<std::size_t>(indexOf(b))]) {
            continue;
        }
        AstNode* head = b;
        // Moves back to the first block of the run, whichever member was met first.
        while (indexOf(AstHelper::Previous(head)) >= 0) {
            head = AstHelper::Previous(head);
        }
        for (AstNode* n = head; n != nullptr;) {
            const std::ptrdiff_t k = indexOf(n);
            if (k < 0) {
                break;
            }
            done[static_cast<std::size_t>(k)] = true;
            AstBlock* block = static_cast<AstBlock*>(n);
            // Taken before the block is unlinked, as its sibling link is needed to go on.
            n = AstHelper::Next(block);
            if (block->Type == AstBlockType::If) {
                AstBlock* next = AsBlock(AstHelper::Next(block));
                if (next != nullptr && next->Type == AstBlockType::Else) {
                    // An empty If (c) followed by Else { s } becomes If (!c) { s }. If the Else is
                    // empty as well, it is next in the run and is then removed as an If. This must
                    // precede the removal, which would cut the link to the Else.
                    AstOperation* inverse = AstHelper::InverseCond(arena, block->Condition());
                    next->SetCondition(inverse);
                    next->Type = AstBlockType::If;
                }
                block->Parent->Remove(block);
            } else if (block->Type == AstBlockType::Else) {
                block->Parent->Remove(block);
            }
        }
    }
}

void Optimize(AstArena& arena, StructuredFunction& function, bool debugMode, bool ampere) {
    Optimize(arena, function, debugMode, ampere, arena.Blocks());
}

void Optimize(AstArena& arena, StructuredFunction& function, bool debugMode, bool /*ampere*/,
              std::span<AstBlock* const> blocks) {
    if (!debugMode) {
        AstBlockVisitor visitor(function.MainBlock);
        for (AstNode* node : visitor.Visit()) {
            AstAssignment* assignment = AsAssignment(node);
            if (assignment == nullptr) {
                continue;
            }
            AstOperand* x = AsOperand(assignment->Destination);
            if (x == nullptr) {
                continue;
            }
            // Read at the time of the visit, so it includes whatever earlier folds have put into
            // this source.
            AstNode* e = assignment->Source();
            const bool side = HasSideEffects(e);
            bool worth = false;
            // Depth 63 may still be folded, 64 may not. A long chain of single uses thus folds
            // until its tree reaches the limit, then stays in a temporary from which a new tree
            // starts.
            if (!side && DepthOf(e, MaxFoldedDepth) < MaxFoldedDepth && !HasWarpCollective(e)) {
                worth = x->Uses.Count() == 1 || IsWorthPropagating(e);
            }
            // One call among the uses keeps x in place for all of its uses, not just for the call.
            const bool callUse = HasCallUse(x);
            bool blocked = false;
            if (worth) {
                const Hazards h = HazardsOf(e, static_cast<std::int32_t>(function.InArguments.size()));
                if (!h.Empty()) {
                    // UseFollows vouches only for the first use it meets, so an expression with
                    // hazards needs x to have exactly one. Without hazards the value is the same
                    // everywhere and the walk is skipped.
                    blocked =
                        x->Uses.Count() != 1 || !UseFollows(AstHelper::Next(assignment), assignment->Parent, x, h);
                }
            }
            // With a second definition, a use could be reached by a different value than e.
            if (worth && x->Defs.Count() == 1 && !callUse && !blocked) {
                PropagateExpression(x, e);
            }
            // Checked after propagation, which may just have taken away the last use. Arguments
            // are kept, and so is an assignment whose source has side effects.
            if (x->Type == IR::OperandType::LocalVariable && !side && x->Uses.Count() == 0) {
                visitor.Block->Remove(assignment);
                function.Locals.Remove(x);
            }
        }
    }
    RemoveEmptyBlocks(arena, function.MainBlock, blocks);
}

void Optimize(StructuredProgramContext& context) {
    // Limits the search for empty blocks to those from the current function's first block onward,
    // so earlier functions in the same arena are not scanned again.
    const std::span<AstBlock* const> blocks = context.Arena().Blocks().subspan(context.FirstBlockOfFunction());
    Optimize(context.Arena(), context.CurrentFunction(), context.DebugMode(), context.Ampere(), blocks);
}

}  // namespace AstOptimizer

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
