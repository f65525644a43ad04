// Building and writing a module of about 10,000 instructions.

#include <benchmark/benchmark.h>

#include "spirv_builder/Module.h"
#include "spirv_builder/SharedPools.h"

using namespace Spv::Generator;

namespace {

constexpr int Rounds = 1000;  // ten function-body instructions per round

// Builds and writes the module; returns its size in bytes.
size_t BuildAndWrite(GeneratorPool<Instruction>* instructions, GeneratorPool<LiteralInteger>* literals) {
    // Both pool pointers may be null, as in the fresh-pool benchmark; the rented variant passes
    // pointers it still owns, so the pools must outlive this Module.
    Module m(SpirvVersion13, instructions, literals);
    m.AddCapability(Capability::Shader);
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);
    Instruction* voidType = m.TypeVoid();
    Instruction* functionType = m.TypeFunction(voidType, false, {});
    Instruction* u32 = m.TypeInt(Lit(32), Lit(0));
    Instruction* f32 = m.TypeFloat(Lit(32));
    Instruction* boolType = m.TypeBool();
    Instruction* pointer = m.TypePointer(StorageClass::Private, u32);
    Instruction* variable = m.Variable(pointer, StorageClass::Private);
    // Creating the variable and placing it among the globals are two separate calls; the function
    // and its label below follow the same pattern.
    m.AddGlobalVariable(variable);
    m.Name(variable, "state");
    Instruction* main = m.Function(voidType, FunctionControlMask::MaskNone, functionType);
    m.AddFunction(main);
    Instruction* entry = m.Label();
    m.AddLabel(entry);
    Instruction* value = m.Load(u32, variable);
    for (int i = 0; i < Rounds; ++i) {
        // Types and constants repeat, so most of them are de-duplicated lookups.
        Instruction* sameType = m.TypeInt(Lit(32), Lit(0));
        // The remainder gives 64 distinct constants, 0 to 63. Round 64 asks for 0 again, so 936 of
        // the 1000 requests repeat an earlier value.
        Instruction* constant = m.Constant(sameType, Lit(i % 64));
        Instruction* sum = m.IAdd(u32, value, constant);
        Instruction* shifted = m.ShiftLeftLogical(u32, sum, constant);
        Instruction* asFloat = m.ConvertUToF(f32, shifted);
        Instruction* root = m.GlslSqrt(f32, asFloat);
        Instruction* back = m.ConvertFToU(u32, root);
        Instruction* less = m.ULessThan(boolType, back, sum);
        Instruction* chosen = m.Select(u32, less, back, sum);
        m.Store(variable, chosen);
        // Carries the result into the next round, so the rounds form one dependency chain that
        // starts at the load above the loop.
        value = m.BitwiseXor(u32, chosen, shifted);
    }
    m.Return();
    m.FunctionEnd();
    // The interface list can stay empty: in SPIR-V 1.3 it names Input and Output variables, and
    // the one global here is Private.
    m.AddEntryPoint(ExecutionModel::GLCompute, main, "main", {});
    m.AddExecutionMode(main, ExecutionMode::LocalSize, {Lit(1), Lit(1), Lit(1)});
    return m.Generate().size();
}

// Steady state of the translator: pools rented and returned around every module.
void BM_BuildAndWriteRentedPools(benchmark::State& state) {
    // Declared outside the loop because the throughput figure after it needs the size.
    size_t bytes = 0;
    for (auto _ : state) {
        RentedPools pools = RentGeneratorPools();
        bytes = BuildAndWrite(pools.instructions.get(), pools.literals.get());
        // The Module is local to BuildAndWrite and already destroyed here, so nothing built on the
        // pools is alive when they go back.
        ReturnGeneratorPools(std::move(pools));
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["instructions"] = benchmark::Counter(static_cast<double>(Rounds * 10));
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(Rounds * 10) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // The size from the last iteration stands for all of them, since each iteration builds from
    // the same inputs.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_BuildAndWriteRentedPools)->Unit(benchmark::kMicrosecond);

// The same with pools made afresh for every module.
void BM_BuildAndWriteFreshPools(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildAndWrite(nullptr, nullptr));
    }
}
BENCHMARK(BM_BuildAndWriteFreshPools)->Unit(benchmark::kMicrosecond);

}  // namespace
