#pragma once
// Hand-built functions for the global-memory and previous-position pass tests: blocks linked
// explicitly, a resource manager and helper-function manager over a test accessor, and a run of
// the result (main function plus generated helpers) on the tests' IR evaluator.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shader/translation/Optimizations/GlobalToStorage.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/IoUsage.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/HelperFunctionManager.h"
#include "tests/support/IrDump.h"
#include "tests/support/IrEvaluator.h"
#include "tests/support/PassBuild.h"
#include "tests/support/TestGpuAccessor.h"

namespace PassesGlobalTests {

namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
namespace Translation = Vesmorn::Graphics::Shader::Translation;
namespace Gts = Translation::Optimizations::GlobalToStorage;
using I = IR::Instruction;
using SK = IR::StorageKind;
using Vesmorn::Graphics::Shader::ShaderStage;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

// One shader: accessor, resource manager, function list (slot 0 the function under test) and
// its helper-function manager.
struct Shader {
    explicit Shader(ShaderStage stage = ShaderStage::Compute)
        : Manager(stage, Accessor,
                  Translation::ResourceReservations(Accessor, false, false, std::nullopt,
                                                    Vesmorn::Graphics::Shader::IoUsage())),
          Functions(1, nullptr), Hfm(Arena, Functions, 0, stage) {}

    IR::IrArena Arena;
    TestGpuAccessor Accessor;
    Translation::ResourceManager Manager;
    std::vector<IR::Function*> Functions;
    Translation::HelperFunctionManager Hfm;

    int StorageBinding(int slot, int wordOffset) {
        int binding = -1;
        EXPECT_TRUE(Manager.TryGetStorageBufferBinding(slot, wordOffset, false, binding));
        return binding;
    }
    // Index of the function named name, -1 when none.
    int FunctionIndex(const std::string& name) const {
        for (std::size_t i = 0; i < Functions.size(); ++i) {
            if (Functions[i] != nullptr && Functions[i]->Name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

// The pass tests' block builder, with storage-kind nodes, atomics and explicit jumps.
class Build : public PassBuild::Build {
public:
    using PassBuild::Build::BranchIf;
    using PassBuild::Build::Build;
    using PassBuild::Build::Node;

    IR::Operation* Node(int b, I inst, SK kind, IR::OperandView sources, IR::Operand* dest = nullptr) {
        IR::Operation* op = IR::Operation::New(Arena(), inst, kind, dest, sources);
        Block(b)->Operations.AddLast(op);
        return op;
    }
    IR::Operation* Store(int b, SK kind, IR::OperandView sources) { return Node(b, I::Store, kind, sources); }
    IR::Operand* Atomic(int b, I inst, SK kind, IR::OperandView sources) {
        IR::Operand* dest = Local();
        Node(b, inst, kind, sources, dest);
        return dest;
    }
    // An explicit branch, for a successor that is not the next block.
    void Jump(int b, int to) { Branch(b, to, Label()); }
    void BranchIf(int b, IR::Operand* condition, int target, int next) {
        BranchIf(b, true, condition, target, Label(), next);
    }
    // A phi placed before the block's earlier phis.
    IR::PhiNode* Phi(int b, IR::Operand* dest, std::vector<std::pair<int, IR::Operand*>> sources) {
        IR::PhiNode* phi = IR::PhiNode::New(Arena(), dest);
        for (auto& [pred, value] : sources) {
            phi->AddSource(Block(pred), value);
        }
        Block(b)->Operations.AddFirst(phi);
        return phi;
    }
};

inline void RunGts(Shader& shader, Build& build,
                   Translation::TargetLanguage language = Translation::TargetLanguage::Spirv) {
    Gts::RunPass(shader.Arena, &shader.Hfm, build.Blocks(), shader.Manager, shader.Accessor, language);
}

// Runs function index of the shader (slot 0: build's blocks) on the evaluator.
inline TestSupport::EvalResult Evaluate(Shader& shader, Build& build, int index, std::vector<std::uint32_t> args,
                                        TestSupport::ShaderMemory memory, int inArgs = 8, int outArgs = 0,
                                        TestSupport::EvalOptions options = {}) {
    shader.Functions[0] = build.Function(inArgs, outArgs);
    TestSupport::IrEvaluator evaluator(shader.Functions, std::move(options));
    return evaluator.Run(index, args, std::move(memory));
}

}  // namespace PassesGlobalTests
