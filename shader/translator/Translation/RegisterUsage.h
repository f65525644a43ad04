#pragma once
// Guest functions share the caller's registers; IR functions only have
// arguments. Register usage turns every register a callee may read into an
// input argument and every register it may write into an output argument:
// argument copies at the callee's entry, stores before each of its returns,
// and the matching sources and destinations on every Call.
//
// Argument order: mask word 0..7 (general registers 0..255 in words 0..3,
// then predicates, condition flags, uniform registers, uniform predicates),
// ascending bit within a word; outputs are numbered after the inputs.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "shader/translator/Decoders/Register.h"
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/Translation/ControlFlowGraph.h"

namespace Vesmorn::Graphics::Shader::Translation::RegisterUsage {

struct RegisterMask {
    std::array<std::uint64_t, 8> Words{};

    constexpr RegisterMask() = default;
    constexpr explicit RegisterMask(const std::array<std::uint64_t, 8>& words) : Words(words) {}

    // Word i (0..7); another index is an argument-out-of-range failure ("index").
    std::uint64_t GetMask(int index) const;
    bool IsEmpty() const;

    RegisterMask operator&(const RegisterMask& other) const;
    RegisterMask operator|(const RegisterMask& other) const;
    RegisterMask operator~() const;
    RegisterMask& operator&=(const RegisterMask& other) { return *this = *this & other; }
    RegisterMask& operator|=(const RegisterMask& other) { return *this = *this | other; }
    friend bool operator==(const RegisterMask&, const RegisterMask&) = default;
};

// The register lists of one function: the array position is the argument number.
struct FunctionRegisters {
    std::vector<Decoders::Register> InArguments;
    std::vector<Decoders::Register> OutArguments;
};

// The one bit of reg; shadow registers give the empty mask. A general register
// of index 256 or more (or any index outside its word) is an
// index-out-of-range failure.
RegisterMask GetMask(Decoders::Register reg);
// Register type and first index of mask word 0..7.
std::pair<Decoders::RegisterType, int> GetRegTypeAndBaseIndex(int word);

// Usage of one function on its own: computes its lists, inserts the argument
// loads at its entry and the argument stores before its returns.
FunctionRegisters RunPass(IntermediateRepresentation::IrArena& arena, ControlFlowGraph& graph);

// Usage of every function of a shader (graphs[0] is the entry, which gets no
// arguments and an empty entry in the result). Callees are analysed before
// their callers, a Call counting as a read of the callee's inputs and a write
// of its outputs, and recursive cycles are iterated until the lists settle;
// then the argument copies are inserted into every function but the entry.
// The Calls themselves are completed afterwards with FixupCalls.
std::vector<FunctionRegisters> RunPassForFunctions(IntermediateRepresentation::IrArena& arena,
                                                   std::span<ControlFlowGraph* const> graphs);

// Completes every Call of the blocks: the callee's input registers are
// appended to its sources; an empty result slot, then the callee's output
// registers, to its destinations. The callee is the Call's constant source 0;
// an index outside registers is an index-out-of-range failure.
void FixupCalls(IntermediateRepresentation::IrArena& arena,
                std::span<IntermediateRepresentation::BasicBlock* const> blocks,
                std::span<const FunctionRegisters> registers);

// The same for the blocks of graph; uses the graph's known Calls when it has them.
void FixupCalls(IntermediateRepresentation::IrArena& arena, const ControlFlowGraph& graph,
                std::span<const FunctionRegisters> registers);

// Copies register = Argument(n) for the registers of mask at the start of
// block; list is filled from the mask when empty.
void LoadLocals(IntermediateRepresentation::IrArena& arena, IntermediateRepresentation::BasicBlock* block,
                std::vector<Decoders::Register>& list, const RegisterMask& mask);
// Copies Argument(first + n) = register before the block's last node (its Return).
void StoreLocals(IntermediateRepresentation::IrArena& arena, IntermediateRepresentation::BasicBlock* block, int first,
                 std::vector<Decoders::Register>& list, const RegisterMask& mask);

bool EndsWithReturn(const IntermediateRepresentation::BasicBlock* block);

}  // namespace Vesmorn::Graphics::Shader::Translation::RegisterUsage
