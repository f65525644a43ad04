/*
 * Walks a structured tree in three separate ways: to check its links and local bookkeeping, to
 * count remaining gotos, and to print it as text. All three follow First and NextSibling and
 * recurse into nested blocks; the checker and the printer also descend into conditions and
 * sources, which hang off nodes instead of standing in child lists. Both gather state while
 * walking, so each call builds a fresh one.
 */
#include "TreeCheck.h"

#include <unordered_map>

#include <fmt/format.h>

namespace StructuredIrTests {

namespace {

using I = Vesmorn::Graphics::Shader::IntermediateRepresentation::Instruction;
using OT = Vesmorn::Graphics::Shader::IntermediateRepresentation::OperandType;

struct Checker {
    const SIR::StructuredFunction& Function;
    std::string Error;

    // Keeps the first message only, so errors found later in the walk cannot hide it.
    void Note(const std::string& e) {
        if (Error.empty()) {
            Error = e;
        }
    }

    // The user is the node that reads this expression: a block for its condition, an assignment
    // for its source, an operation for its sources. Null means the position is written, not read,
    // so the Uses test is skipped while the Locals test still applies.
    void Expression(const SIR::AstNode* e, const SIR::AstNode* user) {
        if (e == nullptr) {
            Note("absent expression");
            return;
        }
        if (e->Parent != nullptr) {
            Note("an expression is a child of a block");
        }
        if (const SIR::AstOperand* o = SIR::AsOperand(e)) {
            if (o->Type == OT::LocalVariable) {
                if (!Function.Locals.Contains(const_cast<SIR::AstOperand*>(o))) {
                    Note("a local of the tree is missing from Locals");
                }
                if (user != nullptr && !o->Uses.Contains(const_cast<SIR::AstNode*>(user))) {
                    Note("a reader is missing from a local's Uses");
                }
            }
            return;
        }
        const SIR::AstOperation* op = SIR::AsOperation(e);
        if (op == nullptr) {
            Note("an expression that is neither operand nor operation");
            return;
        }
        for (const SIR::AstNode* s : op->Sources) {
            // A source whose Defs holds this operation is written by it, so it is not expected to
            // list the operation in Uses.
            if (SIR::IsOperand(s) && SIR::AsOperand(s)->Defs.Contains(const_cast<SIR::AstOperation*>(op))) {
                Expression(s, nullptr);  // an output argument
            } else {
                Expression(s, op);
            }
        }
    }

    void Block(const SIR::AstBlock* b) {
        if (b->Condition() != nullptr) {
            Expression(b->Condition(), b);
        }
        const SIR::AstNode* prev = nullptr;
        for (const SIR::AstNode* c = b->First(); c != nullptr; prev = c, c = c->NextSibling) {
            // Both links are tested before the child is used. Leaving here ends only this block;
            // enclosing blocks go on, but the noted error stays.
            if (c->Parent != b || c->PrevSibling != prev) {
                Note("broken child links");
                return;
            }
            if (const SIR::AstBlock* nb = SIR::AsBlock(c)) {
                Block(nb);
            } else if (const SIR::AstAssignment* a = SIR::AsAssignment(c)) {
                Expression(a->Source(), a);
                Expression(a->Destination, nullptr);
            } else if (const SIR::AstOperation* op = SIR::AsOperation(c)) {
                // The operation is itself a block child, so passing it to Expression would report
                // its parent link; its sources are checked directly instead.
                for (const SIR::AstNode* s : op->Sources) {
                    Expression(s, op);
                }
            }
        }
        // In an empty block prev is still null, so Last must be null too.
        if (prev != b->Last()) {
            Note("last child link is wrong");
        }
    }
};

struct Printer {
    std::unordered_map<const SIR::AstOperand*, int> Numbers;
    std::string Out;

    void Expression(const SIR::AstNode* e) {
        if (const SIR::AstOperand* o = SIR::AsOperand(e)) {
            switch (o->Type) {
            case OT::LocalVariable: {
                // The size is read before the insertion, and emplace leaves an existing entry
                // alone. Meeting locals a, b, a therefore prints %0, %1, %0.
                auto [it, added] = Numbers.emplace(o, static_cast<int>(Numbers.size()));
                Out += fmt::format("%{}", it->second);
                return;
            }
            case OT::Constant: Out += fmt::format("#{}", o->Value); return;
            case OT::Argument: Out += fmt::format("arg{}", o->Value); return;
            default: Out += "?"; return;
            }
        }
        const SIR::AstOperation* op = SIR::AsOperation(e);
        if (op == nullptr) {
            Out += "<null>";
            return;
        }
        Out += Vesmorn::Graphics::Shader::EnumToString(op->Inst);
        Out += "(";
        for (std::size_t i = 0; i < op->Sources.size(); ++i) {
            if (i > 0) {
                Out += ",";
            }
            Expression(op->Sources[i]);
        }
        Out += ")";
    }

    void Block(const SIR::AstBlock* b) {
        for (const SIR::AstNode* c = b->First(); c != nullptr; c = c->NextSibling) {
            if (const SIR::AstBlock* nb = SIR::AsBlock(c)) {
                Out += SIR::ToString(nb->Type);
                if (nb->Condition() != nullptr) {
                    Out += "(";
                    Expression(nb->Condition());
                    Out += ")";
                }
                Out += "{";
                Block(nb);
                Out += "}";
            } else if (const SIR::AstAssignment* a = SIR::AsAssignment(c)) {
                // The destination is printed before the source and so takes the lower number when
                // both are new, as in %0=Add(%1,#1);
                Expression(a->Destination);
                Out += "=";
                Expression(a->Source());
                Out += ";";
            } else if (SIR::IsOperation(c)) {
                Expression(c);
                Out += ";";
            } else if (const auto* comment = SIR::AsComment(const_cast<SIR::AstNode*>(c))) {
                Out += "//" + std::string(comment->Comment) + ";";
            }
        }
    }
};

}  // namespace

// Looks at operations that are direct children of a block; conditions and operation sources are
// not searched.
int CountGotos(const SIR::AstBlock* block) {
    int count = 0;
    for (const SIR::AstNode* c = block->First(); c != nullptr; c = c->NextSibling) {
        if (const SIR::AstBlock* b = SIR::AsBlock(c)) {
            count += CountGotos(b);
        } else if (const SIR::AstOperation* op = SIR::AsOperation(c)) {
            if (op->Inst == I::Branch || op->Inst == I::BranchIfTrue || op->Inst == I::BranchIfFalse) {
                ++count;
            }
        }
    }
    return count;
}

std::string CheckTree(const SIR::StructuredFunction& function) {
    Checker checker{function, {}};
    // The child walk compares parents of children only, so the root's own parent needs this
    // separate test.
    if (function.MainBlock->Parent != nullptr) {
        return "the main block has a parent";
    }
    checker.Block(function.MainBlock);
    return checker.Error;
}

std::string Print(const SIR::StructuredFunction& function) {
    Printer p;
    p.Block(function.MainBlock);
    return p.Out;
}

}  // namespace StructuredIrTests
