/*
 * Executes a structured tree directly, so tests can observe what a function computes. Run builds
 * the outermost frame, Execute walks the statements of a block and Evaluate computes expressions,
 * entering further functions through Call. Loop exits and returns travel back as Flow values,
 * whereas a discard or the step limit throws Stop, which Run catches. Memory, step count and
 * outcome live in one EvalResult shared by all frames, while arguments and locals belong to a
 * single frame.
 */
#include "tests/support/AstInterpreter.h"

#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

namespace TestSupport {

namespace {
using I = IR::Instruction;
using u32 = std::uint32_t;

// A malformed tree or unsupported node raises runtime_error, which Run does not catch, so it
// reaches the caller instead of looking like a result.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("interpreter: " + what); }

// Thrown to unwind a discard or a stop at the step limit through nested expressions.
struct Stop {};
}  // namespace

// State of one activation. Locals are keyed by operand node address, so two nodes are two
// variables, and a recursive call gets its own values.
struct AstInterpreter::Frame {
    const SIR::StructuredFunction* Function;
    // Output j has argument index inputs + j: with two inputs and one output, the output is
    // argument 2.
    std::vector<u32> Args;  // inputs then outputs
    std::unordered_map<const SIR::AstOperand*, u32> Locals;
    // Stays empty until a Return that carries a source is executed.
    std::optional<u32> ReturnValue;
};

AstInterpreter::AstInterpreter(const SIR::StructuredProgramInfo& program, EvalOptions options)
    : program_(program), options_(std::move(options)) {}

EvalResult AstInterpreter::Run(int functionIndex, std::span<const std::uint32_t> args, ShaderMemory memory) {
    if (functionIndex < 0 || static_cast<std::size_t>(functionIndex) >= program_.Functions.size()) {
        Fail("no such function");
    }
    const SIR::StructuredFunction* f = program_.Functions[static_cast<std::size_t>(functionIndex)].get();
    Frame frame{f, std::vector<u32>(f->InArguments.size() + f->OutArguments.size(), 0u), {}, std::nullopt};
    // Surplus arguments are ignored and absent ones stay zero.
    for (std::size_t i = 0; i < args.size() && i < f->InArguments.size(); ++i) {
        frame.Args[i] = args[i];
    }
    EvalResult result;
    result.Memory = std::move(memory);
    // A Stop or failure thrown inside a call skips the decrement in Call, so the depth must be
    // reset for each run.
    depth_ = 0;
    stopped_ = false;
    try {
        RunFunction(frame, result);
    } catch (const Stop&) {
    }
    // This also runs after a Stop, so the result then holds what the outermost frame and memory
    // contained at that moment.
    result.ReturnValue = frame.ReturnValue;
    result.OutArguments.assign(frame.Args.begin() + static_cast<std::ptrdiff_t>(f->InArguments.size()),
                               frame.Args.end());
    return result;
}

// Counts child nodes, loop iterations and evaluated operations. With a limit of 100, step 101
// throws and Steps reads 101.
bool AstInterpreter::Step(EvalResult& result) {
    if (++result.Steps > options_.StepLimit) {
        result.How = EvalResult::End::StepLimit;
        throw Stop{};
    }
    return true;
}

// A loop consumes Break and Continue itself, so either one arriving here had no enclosing loop.
// Running off the end counts as a return without a value.
AstInterpreter::Flow AstInterpreter::RunFunction(Frame& frame, EvalResult& result) {
    const Flow flow = Execute(frame.Function->MainBlock, frame, result);
    if (flow == Flow::Break || flow == Flow::Continue) {
        Fail("break or continue outside a loop");
    }
    return flow;
}

AstInterpreter::Flow AstInterpreter::Execute(const SIR::AstBlock* block, Frame& frame, EvalResult& result) {
    // Both variables belong to this block's walk, so ifs nested inside a taken branch cannot
    // disturb the pairing of an If with its Else.
    bool previousIfTaken = false;
    const SIR::AstNode* previous = nullptr;
    for (const SIR::AstNode* node = block->First(); node != nullptr; previous = node, node = node->NextSibling) {
        if (node->Parent != block) {
            Fail("child with a wrong parent");
        }
        Step(result);
        if (const SIR::AstBlock* b = SIR::AsBlock(node)) {
            switch (b->Type) {
            case SIR::AstBlockType::If: {
                if (b->Condition() == nullptr) {
                    Fail("if without condition");
                }
                previousIfTaken = Evaluate(b->Condition(), frame, result) != 0;
                if (previousIfTaken) {
                    const Flow f = Execute(b, frame, result);
                    // Break, Continue and Return all leave this block at once; the nearest
                    // enclosing DoWhile handles the first two.
                    if (f != Flow::Normal) {
                        return f;
                    }
                }
                continue;
            }
            case SIR::AstBlockType::Else: {
                const SIR::AstBlock* p = SIR::AsBlock(previous);
                // The Else must directly follow its If; even a comment node between them fails.
                if (p == nullptr || p->Type != SIR::AstBlockType::If) {
                    Fail("else without a preceding if");
                }
                if (!previousIfTaken) {
                    const Flow f = Execute(b, frame, result);
                    if (f != Flow::Normal) {
                        return f;
                    }
                }
                continue;
            }
            case SIR::AstBlockType::DoWhile: {
                if (b->Condition() == nullptr) {
                    Fail("do-while without condition");
                }
                for (;;) {
                    // An empty body with a constant condition takes no other step, so without this
                    // one such a loop would never reach the limit.
                    Step(result);
                    const Flow f = Execute(b, frame, result);
                    if (f == Flow::Break) {
                        break;
                    }
                    if (f == Flow::Return) {
                        return f;
                    }
                    // Reached after Normal and Continue alike, so a continue still tests the
                    // condition, while a break skips it.
                    if (Evaluate(b->Condition(), frame, result) == 0) {
                        break;
                    }
                }
                continue;
            }
            default: Fail(fmt::format("unexpected block type {}", SIR::ToString(b->Type)));
            }
        }
        if (const SIR::AstAssignment* a = SIR::AsAssignment(node)) {
            const u32 v = Evaluate(a->Source(), frame, result);
            const SIR::AstOperand* d = SIR::AsOperand(a->Destination);
            if (d == nullptr) {
                Fail("assignment to a non-operand");
            }
            if (d->Type == IR::OperandType::LocalVariable) {
                frame.Locals[d] = v;
            } else if (d->Type == IR::OperandType::Argument) {
                if (d->Value < 0 || static_cast<std::size_t>(d->Value) >= frame.Args.size()) {
                    Fail("argument index out of range");
                }
                // Changes the frame's own copy; a caller sees output slots only, once they are
                // copied back.
                frame.Args[static_cast<std::size_t>(d->Value)] = v;
            }
            continue;
        }
        if (const SIR::AstOperation* op = SIR::AsOperation(node)) {
            const I inst = op->Inst;
            if (inst == I::Branch || inst == I::BranchIfTrue || inst == I::BranchIfFalse) {
                Fail("a goto remains in the tree");
            }
            if (inst == I::LoopBreak) {
                return Flow::Break;
            }
            if (inst == I::LoopContinue) {
                return Flow::Continue;
            }
            if (inst == I::Return) {
                if (!op->Sources.empty()) {
                    frame.ReturnValue = Evaluate(op->Sources[0], frame, result);
                }
                return Flow::Return;
            }
            if (inst == I::Discard) {
                result.How = EvalResult::End::Discarded;
                throw Stop{};
            }
            // The statement's value is dropped; it is run for its effects on memory, on outputs or
            // through a call.
            Evaluate(op, frame, result);
            continue;
        }
        if (SIR::IsComment(node)) {
            continue;
        }
        Fail("unexpected child node");
    }
    return Flow::Normal;
}

// Sources hold the function index, then the inputs, then the outputs. For two inputs and one
// output they are index, a, b, out, which places the output at 1 + 2 + 0 = 3.
std::uint32_t AstInterpreter::Call(const SIR::AstOperation* op, Frame& frame, EvalResult& result) {
    if (op->Sources.empty()) {
        Fail("call without function");
    }
    const u32 index = Evaluate(op->Sources[0], frame, result);
    // The index is tested first, so a bad one leaves the depth alone. Depth 64 is accepted and 65
    // fails, which bounds the native recursion.
    if (index >= program_.Functions.size() || ++depth_ > 64) {
        Fail("bad call");
    }
    const SIR::StructuredFunction* callee = program_.Functions[index].get();
    const std::size_t inCount = callee->InArguments.size();
    Frame inner{callee, std::vector<u32>(inCount + callee->OutArguments.size(), 0u), {}, std::nullopt};
    for (std::size_t i = 0; i < inCount && i + 1 < op->Sources.size(); ++i) {
        // Arguments are evaluated in the caller's frame, since their locals and argument indices
        // refer to it.
        inner.Args[i] = Evaluate(op->Sources[i + 1], frame, result);
    }
    RunFunction(inner, result);
    --depth_;
    for (std::size_t j = 0; j < callee->OutArguments.size() && 1 + inCount + j < op->Sources.size(); ++j) {
        const SIR::AstOperand* d = SIR::AsOperand(op->Sources[1 + inCount + j]);
        // Outputs are copied back after the callee finishes, and into locals only; other operands
        // in these positions are left unchanged.
        if (d != nullptr && d->Type == IR::OperandType::LocalVariable) {
            frame.Locals[d] = inner.Args[inCount + j];
        }
    }
    return inner.ReturnValue.value_or(0);
}

std::uint32_t AstInterpreter::Evaluate(const SIR::AstNode* node, Frame& frame, EvalResult& result) {
    if (node == nullptr) {
        Fail("absent expression");
    }
    // Operations are exempt because Execute passes statement operations here, and those do have a
    // block as parent.
    if (node->Parent != nullptr && !SIR::IsOperation(node)) {
        Fail("expression placed in a block");
    }
    if (const SIR::AstOperand* o = SIR::AsOperand(node)) {
        switch (o->Type) {
        case IR::OperandType::Constant: return static_cast<u32>(o->Value);
        case IR::OperandType::Undefined: return 0;
        case IR::OperandType::LocalVariable: {
            auto it = frame.Locals.find(o);
            // A local read before its first assignment yields zero, as an undefined operand does.
            return it == frame.Locals.end() ? 0u : it->second;
        }
        case IR::OperandType::Argument:
            if (o->Value < 0 || static_cast<std::size_t>(o->Value) >= frame.Args.size()) {
                Fail("argument index out of range");
            }
            return frame.Args[static_cast<std::size_t>(o->Value)];
        default: Fail("unsupported operand type");
        }
    }
    const SIR::AstOperation* op = SIR::AsOperation(node);
    if (op == nullptr || SIR::IsTextureOperation(node)) {
        Fail("unsupported expression");
    }
    Step(result);
    const I inst = op->Inst;
    // Handled before the sources are evaluated below, because a call's output operands are
    // destinations, not values to read.
    if (inst == I::Call) {
        return Call(op, frame, result);
    }
    std::vector<u32> values;
    values.reserve(op->Sources.size());
    for (const SIR::AstNode* s : op->Sources) {
        values.push_back(Evaluate(s, frame, result));
    }
    if (inst == I::Load) {
        return MemoryWord(result.Memory, op->StorageKind, values, options_);
    }
    if (inst == I::Store) {
        if (values.empty()) {
            Fail("store without value");
        }
        // The value comes last; what remains after removing it locates the word, just as for a
        // load.
        const u32 v = values.back();
        values.pop_back();
        MemoryWord(result.Memory, op->StorageKind, values, options_) = v;
        return 0;
    }
    if (IR::InstructionExtensions::IsAtomic(inst)) {
        // The mask strips extra bits from the instruction before the comparison. A
        // compare-and-swap ends with compare, then new value: from a, c, v it takes compare c and
        // value v, leaving a to locate the word.
        const bool cas = (inst & I::Mask) == I::AtomicCompareAndSwap;
        const std::size_t operands = cas ? 2 : 1;
        if (values.size() < operands) {
            Fail("atomic without value");
        }
        const u32 v = values.back();
        const u32 compare = cas ? values[values.size() - 2] : 0;
        values.resize(values.size() - operands);
        u32& word = MemoryWord(result.Memory, op->StorageKind, values, options_);
        // Copied before the write because word refers to the memory itself, and an atomic returns
        // the previous content.
        const u32 old = word;
        word = EvaluateAtomic(inst, old, compare, v);
        return old;
    }
    // The sources have already been evaluated, so any effects inside them still happen.
    if (IsNoEffectInstruction(inst)) {
        return 0;
    }
    return EvaluatePure(inst, values);
}

}  // namespace TestSupport
