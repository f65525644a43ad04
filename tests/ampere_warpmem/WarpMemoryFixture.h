#pragma once
// Emits Ampere instructions of the predicate, warp and memory families in a fresh context, as
// IR text, as a refusal, or run through the Ampere instruction loop (guards and all) on the IR
// evaluator or the lockstep warp evaluator.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shader/decoders/AmpereTable.h"
#include "shader/decoders/Block.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/Translator.h"
#include "shader/translator/TranslatorException.h"
#include "support/AmpereEncoder.h"
#include "support/EmitFixture.h"
#include "support/IrDump.h"
#include "support/IrEvaluator.h"
#include "support/WarpEvaluator.h"

namespace WarpMemoryTest {

namespace Shader = Vesmorn::Graphics::Shader;
namespace IR = Shader::IntermediateRepresentation;
using QarnTest::AmpereInst;
using Shader::Decoders::AmpereTable;

// Register keys of the evaluators' register state (type << 24 | index).
constexpr std::int32_t R(int index) { return (1 << 24) | index; }
constexpr std::int32_t P(int index) { return (2 << 24) | index; }
constexpr std::int32_t UR(int index) { return (3 << 24) | index; }
constexpr std::int32_t UP(int index) { return (4 << 24) | index; }

struct Host {
    int Subgroup = 32;
    Shader::ShaderStage Stage = Shader::ShaderStage::Compute;
    bool FloatAtomics = false;
};

class Emitter {
public:
    EmitTest::EmitFixture Fixture;
    std::unique_ptr<Shader::Translation::ResourceManager> Resources;

    explicit Emitter(const Host& host = {}) {
        Fixture.Accessor.SubgroupSize = host.Subgroup;
        Fixture.Accessor.FloatAtomicAdd = host.FloatAtomics;
        Fixture.MakeContext(host.Stage);
        Resources = Fixture.Translator->CreateResourceManager(false);
        Resources->SetCurrentLocalMemory(64, true);
        Resources->SetCurrentSharedMemory(256, true);
        Fixture.Context->ResourceManager = Resources.get();
    }

    Shader::Translation::EmitterContext& Context() { return *Fixture.Context; }

    // Calls the instruction's emitter directly (no guard handling).
    void EmitOne(const AmpereInst& inst) {
        Context().CurrentOp = AmpereTable::GetOp(0, inst.Low(), inst.High());
        Context().CurrentOp.Emitter(Context());
    }

    // Runs the instructions through the Ampere instruction loop as one block.
    void EmitBlock(const std::vector<AmpereInst>& insts) {
        Shader::Decoders::Block block(0);
        for (const AmpereInst& inst : insts) {
            block.Ops.push_back(AmpereTable::GetOp(block.Ops.size() * 16, inst.Low(), inst.High()));
        }
        block.EndAddress = block.Ops.size() * 16;
        Shader::Translation::Translator::EmitOpsAmpere(Context(), block);
    }

    std::string Dump() { return TestSupport::DumpOperations(Context().Operations); }

    // The emitted operations as one function (registers kept, labels resolved).
    IR::Function& Function() {
        Context().Add(IR::Instruction::Return, nullptr, {});
        auto graph = Shader::Translation::ControlFlowGraph::Create(Context().Arena(), Context().Operations);
        return *IR::Function::New(Context().Arena(), graph.Blocks, "main", false, 0, 0);
    }
};

// The IR one instruction appends, or "refused: <message>".
inline std::string Emitted(const AmpereInst& inst, const Host& host = {}) {
    Emitter e(host);
    try {
        e.EmitOne(inst);
    } catch (const Shader::TranslatorException& failure) {
        EXPECT_EQ(failure.Kind(), Shader::FailureKind::NotSupported) << failure.Message();
        return "refused: " + failure.Message();
    }
    return e.Dump();
}

// Registers and global memory after running the instructions on the IR evaluator.
inline TestSupport::ShaderMemory Evaluate(const std::vector<AmpereInst>& insts, TestSupport::ShaderMemory memory,
                                          const Host& host = {}, TestSupport::EvalOptions options = {}) {
    Emitter e(host);
    e.EmitBlock(insts);
    IR::Function* function = &e.Function();
    std::vector<IR::Function*> functions{function};
    TestSupport::IrEvaluator evaluator(functions, std::move(options));
    TestSupport::EvalResult result = evaluator.Run(0, {}, std::move(memory));
    EXPECT_EQ(result.How, TestSupport::EvalResult::End::Returned);
    return result.Memory;
}

// Per-lane registers after running the instructions on `lanes` lanes in lockstep; `setup`
// gives lane i's registers.
template <class F>
std::vector<std::map<std::int32_t, std::uint32_t>> RunWarp(const std::vector<AmpereInst>& insts, int lanes, F setup,
                                                           const Host& host) {
    Emitter e(host);
    e.EmitBlock(insts);
    const IR::Function& function = e.Function();
    std::vector<TestSupport::Lane> warp(static_cast<std::size_t>(lanes));
    for (int i = 0; i < lanes; i++) {
        warp[static_cast<std::size_t>(i)].Registers = setup(i);
    }
    TestSupport::WarpEvaluator run;
    std::vector<std::map<std::int32_t, std::uint32_t>> out;
    for (TestSupport::LaneResult& r : run.Run(function, warp)) {
        out.push_back(std::move(r.Registers));
    }
    return out;
}

}  // namespace WarpMemoryTest
