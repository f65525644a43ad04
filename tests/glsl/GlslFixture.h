#pragma once

// Builds structured programs node by node and prints them as GLSL.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shader/codegen/glsl/CodeGenContext.h"
#include "shader/codegen/glsl/GlslGenerator.h"
#include "shader/codegen/glsl/InstGen.h"
#include "support/StructuredProgramBuilder.h"

namespace GlslTest {

namespace Sh = ::Vesmorn::Graphics::Shader;
namespace IR = Sh::IntermediateRepresentation;
namespace Glsl = Sh::CodeGen::Glsl;
using IR::Instruction;
using IR::IoVariable;
using IR::StorageKind;
using Sh::AggregateType;
using Sh::ShaderStage;
using Sh::StructuredIr::AstBlock;
using Sh::StructuredIr::AstBlockType;
using Sh::StructuredIr::AstNode;
using Sh::StructuredIr::AstOperand;
using Sh::StructuredIr::AstOperation;
using Sh::StructuredIr::StructuredFunction;
using Sh::StructuredIr::StructuredProgramInfo;

class ProgramBuilder : public Sh::Testing::StructuredProgramBuilder {
public:
    Sh::Translation::TargetApi Api = Sh::Translation::TargetApi::Vulkan;

    ProgramBuilder() { Compute(1, 1, 1); }

    void Graphics(ShaderStage stage, const Sh::GpuGraphicsState& state = Sh::IGpuAccessor::DefaultGraphicsState(),
                  bool passthrough = false, std::array<Sh::Translation::ImapPixelType, 32> imap = {},
                  std::optional<std::vector<Sh::Translation::TransformFeedbackOutput>> feedback = std::nullopt) {
        Definitions = std::make_unique<Sh::Translation::ShaderDefinitions>(
            stage, passthrough, stage == ShaderStage::TessellationControl ? 3 : 1, Sh::OutputTopology::TriangleStrip, 3,
            state, imap, 0xF, false, false, false, 0, std::move(feedback));
    }

    AstOperand* Operand(IR::OperandType type, int32_t value) { return Program->Arena->NewOperand(type, value); }

    Sh::Translation::CodeGenParameters Parameters() {
        return Sh::Translation::CodeGenParameters{Usage, *Definitions, Properties, Host, Accessor, Api};
    }

    // A context over the program as built so far; its current function is function 0 when there
    // is one. The builder must outlive it.
    std::unique_ptr<Glsl::CodeGenContext> Context() {
        parameters_ = std::make_unique<Sh::Translation::CodeGenParameters>(Parameters());
        auto context = std::make_unique<Glsl::CodeGenContext>(*Program, *parameters_);
        if (!Program->Functions.empty()) {
            context->CurrentFunction = Program->Functions[0].get();
        }
        return context;
    }

    // The text of one node, printed in a fresh context where function 0's locals are declared.
    std::string Expr(const AstNode* node) {
        auto context = Context();
        DeclareLocals(*context);
        return Glsl::InstGen::GetExpression(*context, node);
    }
    void DeclareLocals(Glsl::CodeGenContext& context) {
        if (!Program->Functions.empty()) {
            for (const AstOperand* local : Program->Functions[0]->Locals) {
                context.OperandManager.DeclareLocal(local);
            }
        }
    }

    // The whole program text.
    std::string Generate() { return Glsl::GlslGenerator::Generate(*Program, Parameters()); }

    // Every function as PrintFunctions lays them out.
    std::string Functions() {
        auto context = Context();
        Glsl::GlslGenerator::PrintFunctions(*context);
        return context->Text();
    }

private:
    std::unique_ptr<Sh::Translation::CodeGenParameters> parameters_;
};

}  // namespace GlslTest
