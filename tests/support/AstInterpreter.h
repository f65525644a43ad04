#pragma once
// Interpreter of structured programs for tests, with the inputs and outputs of IrEvaluator:
// argument words and a ShaderMemory in, an EvalResult out. DoWhile, If and Else blocks,
// LoopBreak and LoopContinue, assignments, calls, atomics (without EvalOptions::BeforeAtomic)
// and the instructions of EvaluatePure are executed; a goto node left in the tree (Branch, BranchIfTrue, BranchIfFalse)
// or an unknown instruction fails with std::runtime_error.
#include <span>

#include "shader/structured_ir/StructuredProgramInfo.h"
#include "tests/support/IrEvaluator.h"

namespace TestSupport {

namespace SIR = Vesmorn::Graphics::Shader::StructuredIr;

class AstInterpreter {
public:
    explicit AstInterpreter(const SIR::StructuredProgramInfo& program, EvalOptions options = {});

    EvalResult Run(int functionIndex, std::span<const std::uint32_t> args, ShaderMemory memory);

private:
    struct Frame;
    enum class Flow { Normal, Break, Continue, Return };

    Flow RunFunction(Frame& frame, EvalResult& result);
    Flow Execute(const SIR::AstBlock* block, Frame& frame, EvalResult& result);
    std::uint32_t Evaluate(const SIR::AstNode* node, Frame& frame, EvalResult& result);
    std::uint32_t Call(const SIR::AstOperation* op, Frame& frame, EvalResult& result);
    bool Step(EvalResult& result);

    const SIR::StructuredProgramInfo& program_;
    EvalOptions options_;
    int depth_ = 0;
    bool stopped_ = false;
};

}  // namespace TestSupport
