/*
 * Recycles generator pools between module builds. Renting moves ownership of one instruction pool
 * and one literal pool to the caller, and returning moves it back into a process-wide store. One
 * mutex is held across both halves of either exchange, so a pair is taken or given back as a unit.
 */
#include "spirv_builder/SharedPools.h"

#include <mutex>

namespace Spv::Generator {

namespace {

struct SharedPools {
    std::mutex lock;
    Vesmorn::Common::ObjectPool<GeneratorPool<Instruction>> instructionPools{
        [] { return std::make_unique<GeneratorPool<Instruction>>(1000, 200); }, 1};
    Vesmorn::Common::ObjectPool<GeneratorPool<LiteralInteger>> literalPools{
        [] { return std::make_unique<GeneratorPool<LiteralInteger>>(1000, 200); }, 1};
};

SharedPools& Shared() {
    // Built on the first call; C++ makes this initialization thread-safe.
    static SharedPools shared;
    return shared;
}

}  // namespace

RentedPools RentGeneratorPools() {
    SharedPools& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.lock);
    RentedPools pools;
    pools.instructions = shared.instructionPools.Allocate();
    pools.literals = shared.literalPools.Allocate();
    return pools;
}

void ReturnGeneratorPools(RentedPools pools) {
    SharedPools& shared = Shared();
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.instructionPools.Release(std::move(pools.instructions));
    shared.literalPools.Release(std::move(pools.literals));
}

size_t IdleInstructionPoolCount() { return Shared().instructionPools.IdleCount(); }
size_t IdleLiteralPoolCount() { return Shared().literalPools.IdleCount(); }

}  // namespace Spv::Generator
