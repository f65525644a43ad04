#pragma once

#include <memory>

#include "spirv_builder/GeneratorPool.h"
#include "spirv_builder/ObjectPool.h"
#include "spirv_builder/Operands.h"

namespace Spv::Generator {

// One instruction pool and one literal pool rented for building one module.
struct RentedPools {
    std::unique_ptr<GeneratorPool<Instruction>> instructions;
    std::unique_ptr<GeneratorPool<LiteralInteger>> literals;
};

// Takes one pool of each kind from the process-wide pools of pools under their one lock; a new
// GeneratorPool(1000, 200) is made when none is idle.
RentedPools RentGeneratorPools();

// Returns both pools under the lock. At most one idle pool of each kind is kept; a surplus one is
// destroyed. Pools that are never returned (their module failed) are simply destroyed with
// their RentedPools.
void ReturnGeneratorPools(RentedPools pools);

// Idle pools of each kind currently kept (diagnostics and tests).
size_t IdleInstructionPoolCount();
size_t IdleLiteralPoolCount();

}  // namespace Spv::Generator
