#pragma once
// Runs one IR function (not in SSA form) on the lanes of a host subgroup in lockstep. Each lane
// runs on its own until it reaches a collective operation (SubgroupBarrier, Ballot, the votes,
// the shuffles, MatrixMultiplyAddShared[Khr]); the collective runs once every unfinished lane
// waits at that same operation. Ballot word k holds the predicates of lanes 32k..32k+31; votes
// take every lane; a shuffle with a lane index only reads that subgroup lane (0xDEADBEEF past
// the end); the shuffles with a clamp/segment word work in the lane's 32-lane group as CUDA's
// shfl does (result, validity). A lane that finishes while others wait, lanes
// waiting at different operations, a read of an unwritten local, a missing memory word or an
// unknown instruction fail with std::runtime_error.
//
// Guest registers (Register operands) live per lane and read 0 until written. The input
// SubgroupLaneId reads the lane's index unless the lane gives it.
// Memory: SharedMemory (Const(id), word index[, value]); ConstantBuffer and Input loads look up
// every source value as one key (Input per lane, keyed by the IoVariable first).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/Instruction.h"

namespace TestSupport {

namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;

using Key = std::vector<std::int32_t>;

struct Lane {
    std::vector<std::uint32_t> Args;                  // the function's inputs
    std::map<Key, std::uint32_t> Inputs;              // (IoVariable, indexes...) -> value
    std::map<std::int32_t, std::uint32_t> Registers;  // by Register operand value
};

struct LaneResult {
    std::optional<std::uint32_t> ReturnValue;
    std::vector<std::uint32_t> Outputs;
    std::map<std::int32_t, std::uint32_t> Registers;
};

// IEEE half <-> float, round to nearest even (as the evaluator packs).
float HalfToFloat(std::uint16_t half);
std::uint16_t FloatToHalf(float value);

class WarpEvaluator {
public:
    std::map<int, std::vector<std::uint32_t>> Shared;
    std::map<Key, std::uint32_t> ConstantBuffer;
    // Called before each compare-and-swap of a lane; may change Shared like another writer.
    std::function<void(int lane)> BeforeCompareAndSwap;
    // The cooperative shared-memory multiply-add (instruction, memory id, base word), run once.
    std::function<void(IR::Instruction inst, int memoryId, std::uint32_t base)> SharedMatrixMultiply;
    std::uint64_t StepLimit = 200000;
    // Operations each lane executed, collectives included.
    std::vector<std::uint64_t> Steps;

    std::vector<LaneResult> Run(const IR::Function& function, const std::vector<Lane>& lanes);

    // One lane, no collectives needed.
    LaneResult RunOne(const IR::Function& function, std::vector<std::uint32_t> args,
                      std::map<Key, std::uint32_t> inputs = {}) {
        return Run(function, {Lane{std::move(args), std::move(inputs)}}).at(0);
    }
};

}  // namespace TestSupport
