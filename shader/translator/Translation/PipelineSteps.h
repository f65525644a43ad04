#pragma once
// The seams of the translation pipeline: interlock matching, the optimizer,
// the transform passes, structuring and SPIR-V generation. Tests hand the
// pipeline a table with some of them replaced; every other step is called
// directly.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shader/decoders/DecodedProgram.h"
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/Translation/CodeGenParameters.h"
#include "shader/translator/Translation/TransformContext.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {
struct StructuredProgramInfo;
}

namespace Vesmorn::Graphics::Shader::Translation {

class AttributeUsage;
class ResourceManager;
class ShaderDefinitions;

// The steps tests replace; a default-constructed table holds the real ones.
struct PipelineSteps {
    PipelineSteps();

    // Marks fragment-shader-interlock helpers and skipped functions (Maxwell only).
    void (*MatchFunctions)(Decoders::DecodedProgram& program);
    // Optimizes one function's SSA form in place.
    void (*OptimizerRunPass)(TransformContext& context);
    // Runs the transform passes over one function.
    void (*TransformPassesRunPass)(TransformContext& context);
    // Structures every function (entry first).
    std::shared_ptr<StructuredIr::StructuredProgramInfo> (*MakeStructuredProgram)(
        IntermediateRepresentation::IrArena& arena, std::span<IntermediateRepresentation::Function* const> functions,
        const AttributeUsage& attributeUsage, const ShaderDefinitions& definitions, ResourceManager& resourceManager,
        TargetLanguage language, bool debugMode, bool ampere);
    std::vector<std::uint8_t> (*GenerateSpirv)(const StructuredIr::StructuredProgramInfo& program,
                                               const CodeGenParameters& parameters);
};

// The real steps.
const PipelineSteps& DefaultPipelineSteps();

}  // namespace Vesmorn::Graphics::Shader::Translation
