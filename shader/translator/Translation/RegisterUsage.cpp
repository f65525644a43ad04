/*
 * Works out which registers a function takes from its caller and which it hands back, then writes
 * that agreement into the IR. Analyze solves the data flow of one function as bit masks, one bit
 * per register; RunPassForFunctions repeats it over the call graph until the masks of all callees
 * settle. Insert then places the argument copies and records the register lists, which FixupCalls
 * uses to extend the Calls. Copies and Calls agree on argument numbers because both follow the
 * order in which RegistersOf walks a mask. The masks must be final before copies are inserted,
 * since the copies themselves read and write registers.
 */
#include "shader/translator/Translation/RegisterUsage.h"

#include <algorithm>
#include <bit>

#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::RegisterUsage {

namespace IR = IntermediateRepresentation;
using Decoders::Register;
using Decoders::RegisterType;
using IR::BasicBlock;
using IR::Instruction;
using IR::Operand;
using IR::OperandType;
using IR::Operation;

// ---- Masks -------------------------------------------------------------------------

std::uint64_t RegisterMask::GetMask(int index) const {
    if (index < 0 || index >= 8) {
        ThrowArgumentOutOfRange("index");
    }
    return Words[static_cast<std::size_t>(index)];
}

bool RegisterMask::IsEmpty() const {
    return std::all_of(Words.begin(), Words.end(), [](std::uint64_t word) { return word == 0; });
}

RegisterMask RegisterMask::operator&(const RegisterMask& other) const {
    RegisterMask result;
    for (std::size_t i = 0; i < 8; i++) result.Words[i] = Words[i] & other.Words[i];
    return result;
}

RegisterMask RegisterMask::operator|(const RegisterMask& other) const {
    RegisterMask result;
    for (std::size_t i = 0; i < 8; i++) result.Words[i] = Words[i] | other.Words[i];
    return result;
}

// Flips all 512 bits, including those that stand for no register, so the result is useful just as
// the right side of an AND, which is how the analysis uses it.
RegisterMask RegisterMask::operator~() const {
    RegisterMask result;
    for (std::size_t i = 0; i < 8; i++) result.Words[i] = ~Words[i];
    return result;
}

// General registers spread over four words: index 70 gives word 70 / 64 = 1 and bit 70 % 64 = 6.
// The other types have one word each, with the index as the bit.
RegisterMask GetMask(Register reg) {
    int word = 0;
    int bit = reg.Index;
    switch (reg.Type) {
    case RegisterType::General:
        if (reg.Index < 0 || reg.Index >= 256) ThrowIndexOutOfRange();
        word = reg.Index / 64;
        bit = reg.Index % 64;
        break;
    case RegisterType::Predicate: word = 4; break;
    case RegisterType::Flag: word = 5; break;
    case RegisterType::UniformGeneral: word = 6; break;
    case RegisterType::UniformPredicate: word = 7; break;
    default: return RegisterMask();  // shadow registers never cross blocks
    }
    // Keeps the shift below defined: a predicate index of 64 would otherwise shift a 64-bit value
    // by its full width.
    if (bit < 0 || bit >= 64) {
        ThrowIndexOutOfRange();
    }
    RegisterMask mask;
    mask.Words[static_cast<std::size_t>(word)] = std::uint64_t{1} << bit;
    return mask;
}

// The inverse of GetMask(Register): bit b of the word is the register with index base + b, so word
// 1, bit 6 is general register 64 + 6 = 70.
std::pair<RegisterType, int> GetRegTypeAndBaseIndex(int word) {
    switch (word) {
    case 0:
    case 1:
    case 2:
    case 3: return {RegisterType::General, 64 * word};
    case 4: return {RegisterType::Predicate, 0};
    case 5: return {RegisterType::Flag, 0};
    case 6: return {RegisterType::UniformGeneral, 0};
    case 7: return {RegisterType::UniformPredicate, 0};
    default: ThrowArgumentOutOfRange("index");
    }
}

namespace {

// Words 0..5 set: uniform registers are never common outputs.
constexpr RegisterMask StartCommonOutputs(std::array<std::uint64_t, 8>{~0ull, ~0ull, ~0ull, ~0ull, ~0ull, ~0ull, 0, 0});

// The registers of mask in argument order.
std::vector<Register> RegistersOf(const RegisterMask& mask) {
    std::vector<Register> registers;
    for (int word = 0; word < 8; word++) {
        const auto [type, base] = GetRegTypeAndBaseIndex(word);
        std::uint64_t bits = mask.Words[static_cast<std::size_t>(word)];
        while (bits != 0) {
            const int bit = std::countr_zero(bits);
            // Clears the lowest set bit, so bits come out in ascending order: 0b1010 yields bit 1,
            // then bit 3. Argument numbers depend on this order.
            bits &= bits - 1;
            registers.emplace_back(base + bit, type);
        }
    }
    return registers;
}

// Callee index of a Call (its constant source 0), or -1.
int CalleeOf(const Operation* operation) {
    if (operation->Instruction != Instruction::Call || operation->SourcesCount() == 0) {
        return -1;
    }
    const Operand* target = operation->GetSource(0);
    // With a target that is not a constant the analysis treats the Call as a plain operation,
    // while FixupCall throws for it.
    return target->Type == OperandType::Constant ? target->Value : -1;
}

// Views of the masks RunPassForFunctions is still growing, indexed by function, so each new
// Analyze sees the latest values without a copy.
struct CalleeMasks {
    std::span<const RegisterMask> In;
    std::span<const RegisterMask> Out;
};

// Inputs is per block: registers whose value from before the block may still matter. AllOutputs
// collects what the function writes on some path, AllCommonOutputs what is written on every path
// to the returns.
struct Analysis {
    std::vector<RegisterMask> Inputs;
    RegisterMask AllOutputs;
    RegisterMask AllCommonOutputs = StartCommonOutputs;

    // What the argument loads of an entry block load.
    RegisterMask EntryLoads(const BasicBlock* block) const {
        // Returns store every output, even on a path that did not write it. Such a register must
        // be loaded first so that the store gives the caller its old value back. A function
        // writing general register 5 in just one arm of a branch therefore also takes it as an
        // input.
        return Inputs[static_cast<std::size_t>(block->Index)] | (AllOutputs & ~AllCommonOutputs);
    }
};

// The data flow of one function. With callees, a Call also reads the callee's
// inputs and writes its outputs (before its own operands are completed).
Analysis Analyze(const ControlFlowGraph& graph, const CalleeMasks* callees) {
    // Block indexes must run from 0 to count - 1, since they index all the per-block arrays.
    const std::size_t count = graph.Blocks.size();
    std::vector<RegisterMask> localInputs(count);
    std::vector<RegisterMask> localOutputs(count);

    for (const BasicBlock* block : graph.Blocks) {
        const auto b = static_cast<std::size_t>(block->Index);
        for (const IR::INode* node : block->Operations) {
            const auto* operation = IR::As<Operation>(node);
            if (operation == nullptr) {
                continue;
            }
            // Sources go before destinations because an operation reads before it writes: in r0 =
            // r0 + 1 the read still needs the earlier r0. A read after a write in the same block
            // is no input.
            for (Operand* source : operation->Sources()) {
                if (source->Type == OperandType::Register) {
                    localInputs[b] |= GetMask(source->GetRegister()) & ~localOutputs[b];
                }
            }
            const int callee = callees != nullptr ? CalleeOf(operation) : -1;
            const bool knownCallee = callee >= 0 && static_cast<std::size_t>(callee) < callees->In.size();
            if (knownCallee) {
                localInputs[b] |= callees->In[static_cast<std::size_t>(callee)] & ~localOutputs[b];
            }
            for (Operand* dest : operation->Dests()) {
                if (dest != nullptr && dest->Type == OperandType::Register) {
                    localOutputs[b] |= GetMask(dest->GetRegister());
                }
            }
            // The callee's outputs count as surely written, even those it sets on some paths only,
            // because it loads these as inputs and stores them back unchanged. They are added
            // after its inputs, as the callee reads before it returns.
            if (knownCallee) {
                localOutputs[b] |= callees->Out[static_cast<std::size_t>(callee)];
            }
        }
    }

    Analysis analysis;
    analysis.Inputs.assign(count, RegisterMask());
    std::vector<RegisterMask> outputs(count);
    std::vector<RegisterMask> commonOutputs(count);
    bool firstPass = true;
    bool changed = true;
    // Each round sends writes forward, then needs backward, until nothing changes. It ends because
    // Inputs and outputs only gain bits and, after the first round, commonOutputs only loses them.
    while (changed) {
        changed = false;
        for (auto i = graph.PostOrder.rbegin(); i != graph.PostOrder.rend(); ++i) {
            const BasicBlock* block = *i;
            const auto b = static_cast<std::size_t>(block->Index);
            // Nothing runs before such a block, so its commonOutputs stay empty and its outputs
            // are just its own writes.
            if (block->Predecessors.empty()) {
                if (outputs[b] != localOutputs[b]) {
                    outputs[b] = localOutputs[b];
                    analysis.AllOutputs |= localOutputs[b];
                    changed = true;
                }
                continue;
            }
            const auto p0 = static_cast<std::size_t>(block->Predecessors[0]->Index);
            // common holds what every path into the block has written (intersection over
            // predecessors), out what at least one path has (union).
            RegisterMask common = localOutputs[p0] | commonOutputs[p0];
            RegisterMask out = outputs[p0];
            for (std::size_t p = 1; p < block->Predecessors.size(); p++) {
                const auto pi = static_cast<std::size_t>(block->Predecessors[p]->Index);
                common &= localOutputs[pi] | commonOutputs[pi];
                out |= outputs[pi];
            }
            // A register written on some incoming paths only still carries its older value on the
            // others, so that value has to reach this block. If B writes r1, C does not, and both
            // lead to D, then out has r1 and common lacks it, which makes r1 an input of D.
            analysis.Inputs[b] |= out & ~common;
            // commonOutputs start empty, so intersecting with them in the first round would leave
            // them empty for good. From the second round on the intersection lets them shrink
            // only.
            if (!firstPass) {
                common &= commonOutputs[b];
            }
            // Each return narrows the set, so a register missing on the way to one return is
            // dropped for the whole function.
            if (EndsWithReturn(block)) {
                analysis.AllCommonOutputs &= common | localOutputs[b];
            }
            if (commonOutputs[b] != common) {
                commonOutputs[b] = common;
                changed = true;
            }
            out |= localOutputs[b];
            const RegisterMask before = outputs[b];
            outputs[b] |= out;
            if (outputs[b] != before) {
                analysis.AllOutputs |= out;
                changed = true;
            }
        }
        // Postorder tends to visit successors first, so needs travel towards the entry in few
        // rounds.
        for (const BasicBlock* block : graph.PostOrder) {
            const auto b = static_cast<std::size_t>(block->Index);
            RegisterMask need = localInputs[b];
            if (block->Next != nullptr) need |= analysis.Inputs[static_cast<std::size_t>(block->Next->Index)];
            if (block->Branch != nullptr) need |= analysis.Inputs[static_cast<std::size_t>(block->Branch->Index)];
            // Registers written on every path into the block need no older value. The block's own
            // writes need no removal here: a successor whose predecessors all write a register has
            // already dropped it from its Inputs.
            need &= ~commonOutputs[b];
            const RegisterMask before = analysis.Inputs[b];
            analysis.Inputs[b] |= need;
            if (analysis.Inputs[b] != before) {
                changed = true;
            }
        }
        firstPass = false;
    }
    return analysis;
}

// Inserts the argument copies: loads at blocks without predecessors (with
// their own mask, or entryMask when given), stores before every return.
FunctionRegisters Insert(IR::IrArena& arena, ControlFlowGraph& graph, const Analysis& analysis,
                         const RegisterMask* entryMask, const RegisterMask& outputMask) {
    FunctionRegisters lists;
    for (BasicBlock* block : graph.Blocks) {
        if (block->Predecessors.empty()) {
            // In the multi-function case the settled mask is used, so the loads match the
            // arguments callers will pass.
            const RegisterMask mask = entryMask != nullptr ? *entryMask : analysis.EntryLoads(block);
            LoadLocals(arena, block, lists.InArguments, mask);
        }
        if (EndsWithReturn(block)) {
            // Output numbers start after the inputs, so InArguments must be filled by now: the
            // block that loads them has to come no later in Blocks than the first return. With 3
            // inputs the first output is Argument(3).
            StoreLocals(arena, block, static_cast<int>(lists.InArguments.size()), lists.OutArguments, outputMask);
        }
    }
    return lists;
}

// Functions ordered so that every callee comes before its callers (cycles in
// some order), by a depth-first walk from each function in index order.
std::vector<int> CalleeFirstOrder(std::span<ControlFlowGraph* const> graphs) {
    const std::size_t count = graphs.size();
    std::vector<std::vector<int>> callees(count);
    for (std::size_t f = 0; f < count; f++) {
        auto note = [&](const Operation* operation) {
            const int callee = operation != nullptr ? CalleeOf(operation) : -1;
            // Targets outside the given functions are left out, and repeated calls to one function
            // are noted once.
            if (callee >= 0 && static_cast<std::size_t>(callee) < count &&
                std::find(callees[f].begin(), callees[f].end(), callee) == callees[f].end()) {
                callees[f].push_back(callee);
            }
        };
        if (const std::vector<Operation*>* calls = graphs[f]->KnownCalls()) {
            for (const Operation* operation : *calls) {
                note(operation);
            }
            continue;
        }
        for (const BasicBlock* block : graphs[f]->Blocks) {
            for (const IR::INode* node : block->Operations) {
                note(IR::As<Operation>(node));
            }
        }
    }
    std::vector<int> order;
    std::vector<bool> visited(count, false);
    for (std::size_t root = 0; root < count; root++) {
        if (visited[root]) continue;
        // (function, next callee position)
        std::vector<std::pair<int, std::size_t>> stack{{static_cast<int>(root), 0}};
        visited[root] = true;
        while (!stack.empty()) {
            auto& [function, next] = stack.back();
            const auto& list = callees[static_cast<std::size_t>(function)];
            if (next < list.size()) {
                // next is advanced before the push below, because emplace_back may move the
                // stack's storage and leave function and next dangling.
                const int callee = list[next++];
                if (!visited[static_cast<std::size_t>(callee)]) {
                    // Marked when pushed, not when finished, so a recursive cycle meets a visited
                    // function and the walk ends.
                    visited[static_cast<std::size_t>(callee)] = true;
                    stack.emplace_back(callee, 0);
                }
            } else {
                // A function is added once its callee list is used up. If 0 calls 1 and 2, and 1
                // calls 2, the order is 2, 1, 0.
                order.push_back(function);
                stack.pop_back();
            }
        }
    }
    return order;
}

}  // namespace

bool EndsWithReturn(const BasicBlock* block) {
    const auto* last = IR::As<Operation>(block->GetLastOp());
    return last != nullptr && last->Instruction == Instruction::Return;
}

void LoadLocals(IR::IrArena& arena, BasicBlock* block, std::vector<Register>& list, const RegisterMask& mask) {
    // Decided once before the loop, as the list stops being empty after its first register. When
    // several blocks share a list, the first one fills it.
    const bool fill = list.empty();
    IR::INode* previous = nullptr;
    int argument = 0;
    for (Register reg : RegistersOf(mask)) {
        if (fill) list.push_back(reg);
        Operand* dest = IR::OperandHelper::Register(arena, reg);
        Operand* source = IR::OperandHelper::Argument(arena, argument++);
        Operation* copy = Operation::New(arena, Instruction::Copy, dest, {source});
        // Chaining each copy behind the previous one keeps argument order; adding every copy at
        // the front would reverse it.
        previous = previous == nullptr ? block->Operations.AddFirst(copy) : block->Operations.AddAfter(previous, copy);
    }
}

void StoreLocals(IR::IrArena& arena, BasicBlock* block, int first, std::vector<Register>& list,
                 const RegisterMask& mask) {
    const bool fill = list.empty();
    IR::INode* previous = nullptr;
    int argument = first;
    for (Register reg : RegistersOf(mask)) {
        if (fill) list.push_back(reg);
        Operand* dest = IR::OperandHelper::Argument(arena, argument++);
        Operand* source = IR::OperandHelper::Register(arena, reg);
        Operation* copy = Operation::New(arena, Instruction::Copy, dest, {source});
        // The first copy goes in front of the Return and the rest follow it, so all of them run
        // before control leaves. The block must already end with its Return.
        previous = previous == nullptr ? block->Operations.AddBefore(block->GetLastOp(), copy)
                                       : block->Operations.AddAfter(previous, copy);
    }
}

FunctionRegisters RunPass(IR::IrArena& arena, ControlFlowGraph& graph) {
    // Without callee masks a Call counts for its own operands only.
    const Analysis analysis = Analyze(graph, nullptr);
    return Insert(arena, graph, analysis, nullptr, analysis.AllOutputs);
}

std::vector<FunctionRegisters> RunPassForFunctions(IR::IrArena& arena, std::span<ControlFlowGraph* const> graphs) {
    const std::size_t count = graphs.size();
    std::vector<RegisterMask> inMasks(count);
    std::vector<RegisterMask> outMasks(count);
    const std::vector<int> order = CalleeFirstOrder(graphs);
    const CalleeMasks callees{inMasks, outMasks};

    // Masks only grow, so this ends; without recursion the second sweep
    // only confirms the first.
    bool changed = true;
    while (changed) {
        changed = false;
        for (int f : order) {
            // The entry's masks stay empty, so a Call to function 0 would gain no register
            // arguments.
            if (f == 0) continue;
            const auto fi = static_cast<std::size_t>(f);
            const ControlFlowGraph& graph = *graphs[fi];
            const Analysis analysis = Analyze(graph, &callees);
            const BasicBlock* entry = graph.Blocks[0];
            // The same condition as in Insert, which loads arguments at blocks without
            // predecessors only, so callers are not asked for arguments the entry block does not
            // load.
            const RegisterMask in =
                inMasks[fi] | (entry->Predecessors.empty() ? analysis.EntryLoads(entry) : RegisterMask());
            const RegisterMask out = outMasks[fi] | analysis.AllOutputs;
            if (in != inMasks[fi] || out != outMasks[fi]) {
                // Written in place, so callers later in this same sweep already see the new masks
                // through callees.
                inMasks[fi] = in;
                outMasks[fi] = out;
                changed = true;
            }
        }
    }

    std::vector<FunctionRegisters> result(count);
    for (std::size_t f = 1; f < count; f++) {
        const Analysis analysis = Analyze(*graphs[f], &callees);
        // Copies are inserted only after the sweeps, using the settled masks. Callers were
        // analysed against these same masks, so what they pass and expect back matches the lists.
        result[f] = Insert(arena, *graphs[f], analysis, &inMasks[f], outMasks[f]);
    }
    return result;
}

namespace {
// Run it once per Call, as a second run would append the registers again. For a callee with inputs
// r0, r1 and output r1, the sources become target, r0, r1 and the slots added to the destinations
// are null, r1; the callee itself stores that r1 to Argument(2).
void FixupCall(IR::IrArena& arena, Operation* operation, std::span<const FunctionRegisters> registers) {
    const int callee = CalleeOf(operation);
    if (callee < 0 || static_cast<std::size_t>(callee) >= registers.size()) {
        ThrowIndexOutOfRange();
    }
    const FunctionRegisters& lists = registers[static_cast<std::size_t>(callee)];
    for (Register reg : lists.InArguments) {
        Operand* source = IR::OperandHelper::Register(arena, reg);
        operation->AppendSources({source});
    }
    operation->AppendDests({nullptr});
    for (Register reg : lists.OutArguments) {
        Operand* dest = IR::OperandHelper::Register(arena, reg);
        operation->AppendDests({dest});
    }
}
}  // namespace

void FixupCalls(IR::IrArena& arena, std::span<BasicBlock* const> blocks, std::span<const FunctionRegisters> registers) {
    for (BasicBlock* block : blocks) {
        for (IR::INode* node : block->Operations) {
            auto* operation = IR::As<Operation>(node);
            if (operation == nullptr || operation->Instruction != Instruction::Call) {
                continue;
            }
            FixupCall(arena, operation, registers);
        }
    }
}

void FixupCalls(IR::IrArena& arena, const ControlFlowGraph& graph, std::span<const FunctionRegisters> registers) {
    const std::vector<Operation*>* calls = graph.KnownCalls();
    // Null means the graph keeps no list of its Calls, so its blocks are searched instead.
    if (calls == nullptr) {
        FixupCalls(arena, graph.Blocks, registers);
        return;
    }
    for (Operation* operation : *calls) {
        // Listed operations are checked again, so one whose instruction is not Call is passed
        // over, just as in the block search.
        if (operation->Instruction == Instruction::Call) {
            FixupCall(arena, operation, registers);
        }
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation::RegisterUsage
