#pragma once
// Reference evaluator of IR functions for tests: runs a function's control-flow graph (blocks
// linked by Next/Branch, phis, SSA or not) on argument values and a fake memory.
//
// Values are 32-bit words; a Boolean is -1 (true) or 0. Memory accesses (sources as the IR
// builders make them):
//   LocalMemory / SharedMemory  (Const(id), word index[, value])
//   StorageBuffer               (Const(binding), Const(field 0), word index[, value])
//   ConstantBuffer Load         (Const(binding), Const(0), vector index, word in vector);
//                               ConstantBuffer operands read slot/word directly
//   Input / Output              every source but the stored value forms the key
//   GlobalMemory                (address low word, address high word[, value]): a host word at
//                               that byte address (a multiple of 4) of Global
// Atomics (AtomicAdd .. AtomicXor, AtomicAdd|FP32 as a float add) take the same address sources
// followed by the value, or by the compare and new values, and return the old word.
// An instruction the evaluator does not know, an out-of-range word, or a memory not present
// fails with std::runtime_error naming it. Extend EvaluatePure and the switch in Run for more.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"

namespace TestSupport {

namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;

struct ShaderMemory {
    std::map<int, std::vector<std::uint32_t>> Local;            // by memory id
    std::map<int, std::vector<std::uint32_t>> Shared;           // by memory id
    std::map<int, std::vector<std::uint32_t>> Storage;          // by binding
    std::map<int, std::vector<std::uint32_t>> ConstantBuffers;  // by slot
    std::map<std::vector<std::int32_t>, std::uint32_t> Inputs;  // missing keys read 0
    std::map<std::vector<std::int32_t>, std::uint32_t> Outputs;
    // Guest registers of IR not in SSA form, by Register operand value (type << 24 | index);
    // missing ones read 0.
    std::map<std::int32_t, std::uint32_t> Registers;
    // Host memory of 64-bit addressed accesses: words by byte address; missing words fail.
    std::map<std::uint64_t, std::uint32_t> Global;

    friend bool operator==(const ShaderMemory&, const ShaderMemory&) = default;
};

struct EvalOptions {
    // Operations (and tree nodes) executed before the run stops with End::StepLimit.
    std::uint64_t StepLimit = 200000;
    // Slot of a constant-buffer binding, for Load ConstantBuffer; identity when empty.
    std::function<int(int binding)> CbBindingToSlot;
    // Results of a texture or image operation (one word per destination) from its source words;
    // without it such an operation fails like an unknown instruction.
    std::function<std::vector<std::uint32_t>(const IR::Operation& op, std::span<const std::uint32_t> sources)> Texture;
    // Called before every atomic operation runs, e.g. to play another invocation's write.
    std::function<void(ShaderMemory& memory, const IR::Operation& atomic)> BeforeAtomic;
};

struct EvalResult {
    enum class End { Returned, Discarded, StepLimit };
    End How = End::Returned;
    std::optional<std::uint32_t> ReturnValue;
    std::vector<std::uint32_t> OutArguments;
    ShaderMemory Memory;
    std::uint64_t Steps = 0;

    friend bool operator==(const EvalResult& a, const EvalResult& b) {
        return a.How == b.How && a.ReturnValue == b.ReturnValue && a.OutArguments == b.OutArguments &&
               a.Memory == b.Memory;
    }
};

// Value of a side-effect-free instruction (integer, bit, comparison, logical, select, FP32
// arithmetic and conversions) on its argument words. Unknown instructions throw.
std::uint32_t EvaluatePure(IR::Instruction inst, std::span<const std::uint32_t> args);
// The same for instructions that also read the operation's Index (UnpackHalf2x16 selects the
// half with it); index 0 gives the form above.
std::uint32_t EvaluatePure(IR::Instruction inst, int index, std::span<const std::uint32_t> args);

// The word a memory access names; throws when it is out of range or not present. For loads
// of missing input/output keys the map entry is created as 0.
std::uint32_t& MemoryWord(ShaderMemory& memory, IR::StorageKind kind, std::span<const std::uint32_t> address,
                          const EvalOptions& options);

// Old word to new word of an atomic instruction (value: its last source; compare for
// AtomicCompareAndSwap). Other instructions throw.
std::uint32_t EvaluateAtomic(IR::Instruction inst, std::uint32_t old, std::uint32_t compare, std::uint32_t value);

// Whether the instruction is a barrier or another operation without effect on the fake state.
bool IsNoEffectInstruction(IR::Instruction inst);

class IrEvaluator {
public:
    explicit IrEvaluator(std::span<IR::Function* const> functions, EvalOptions options = {});

    // Runs function functionIndex; args holds its input arguments.
    EvalResult Run(int functionIndex, std::span<const std::uint32_t> args, ShaderMemory memory);

private:
    struct Frame;
    void RunFunction(Frame& frame, EvalResult& result);

    std::vector<IR::Function*> functions_;
    EvalOptions options_;
    int depth_ = 0;
};

}  // namespace TestSupport
