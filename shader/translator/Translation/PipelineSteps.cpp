/*
 * Fills the table of function pointers the pipeline calls its replaceable steps through, and hands
 * out one shared table of the real ones. Four slots take a pass's address directly; structuring
 * goes through a local adapter that converts the language argument.
 */
#include "shader/translator/Translation/PipelineSteps.h"

#include "shader/codegen/spirv/SpirvGenerator.h"
#include "shader/structured_ir/StructuredProgram.h"
#include "shader/translation/Optimizations/Optimizer.h"
#include "shader/translation/Transforms/TransformPasses.h"
#include "shader/translator/Translation/FunctionMatch.h"

namespace Vesmorn::Graphics::Shader::Translation {

namespace {
namespace IR = IntermediateRepresentation;

std::shared_ptr<StructuredIr::StructuredProgramInfo>
Structure(IR::IrArena& arena, std::span<IR::Function* const> functions, const AttributeUsage& attributeUsage,
          const ShaderDefinitions& definitions, ResourceManager& resourceManager, TargetLanguage language,
          bool debugMode, bool ampere) {
    // The cast keeps the numeric value, so both TargetLanguage types must number their languages
    // alike.
    return StructuredIr::StructuredProgram::MakeStructuredProgram(
        arena, functions, attributeUsage, definitions, resourceManager,
        static_cast<StructuredIr::TargetLanguage>(language), debugMode, ampere);
}
}  // namespace

// The cast on the optimizer's RunPass selects the overload taking just a TransformContext.
PipelineSteps::PipelineSteps()
    : MatchFunctions(&FunctionMatch::RunPass),
      OptimizerRunPass(static_cast<void (*)(TransformContext&)>(&Optimizations::Optimizer::RunPass)),
      TransformPassesRunPass(&Transforms::TransformPasses::RunPass), MakeStructuredProgram(Structure),
      GenerateSpirv(&CodeGen::Spirv::SpirvGenerator::Generate) {}

// Built on the first call and const, so replacing a step takes a separate table.
const PipelineSteps& DefaultPipelineSteps() {
    static const PipelineSteps steps;
    return steps;
}

}  // namespace Vesmorn::Graphics::Shader::Translation
