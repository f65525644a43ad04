#pragma once
// The steps of the translation pipeline that other parts of the translator
// provide: the Ampere decoder and instruction loop, interlock matching,
// helper functions, the optimizer, the transform passes, the previous-position
// pass, structuring and the code generators. DefaultPipelineSteps() names the
// one implementation of each (PipelineSteps.cpp); a step not connected there
// yet is null, and the pipeline stops with a not-implemented failure when it
// needs it. Tests may hand the pipeline steps of their own.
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

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::StructuredIr {
struct StructuredProgramInfo;
}

namespace Vesmorn::Graphics::Shader::Translation {

class AttributeUsage;
class EmitterContext;
class HelperFunctionManager;
class ResourceManager;
class ShaderDefinitions;

struct PipelineSteps {
    // Decodes Ampere code from startAddress.
    Decoders::DecodedProgram (*DecodeAmpere)(ShaderDefinitions& definitions, IGpuAccessor& accessor,
                                             std::uint64_t startAddress) = nullptr;
    // Emits one Ampere block (the scoreboard-emulating instruction loop).
    void (*EmitOpsAmpere)(EmitterContext& context, Decoders::Block& block) = nullptr;
    // Marks fragment-shader-interlock helpers and skipped functions (Maxwell only;
    // skipped when null).
    void (*MatchFunctions)(Decoders::DecodedProgram& program) = nullptr;
    // The helper-function manager over the shader's function list (helpers it
    // makes are appended); TransformContext::Hfm stays null when this is null.
    std::shared_ptr<HelperFunctionManager> (*CreateHelperFunctionManager)(
        std::vector<IntermediateRepresentation::Function*>& functions, IGpuAccessor& accessor,
        ShaderStage stage) = nullptr;
    // Optimizes one function's SSA form in place.
    void (*OptimizerRunPass)(TransformContext& context) = nullptr;
    // Runs the transform passes over one function.
    void (*TransformPassesRunPass)(TransformContext& context) = nullptr;
    // Adds the previous-frame position output to a vertex shader's entry;
    // returns the output attribute used (-1 for none) and the retargeted banks.
    std::int32_t (*MotionPreviousRun)(IntermediateRepresentation::IrArena& arena,
                                      std::span<IntermediateRepresentation::BasicBlock* const> blocks,
                                      ResourceManager& resourceManager, const AttributeUsage& attributeUsage,
                                      std::uint32_t& bankMask) = nullptr;
    // Structures every function (entry first).
    std::shared_ptr<StructuredIr::StructuredProgramInfo> (*MakeStructuredProgram)(
        IntermediateRepresentation::IrArena& arena, std::span<IntermediateRepresentation::Function* const> functions,
        const AttributeUsage& attributeUsage, const ShaderDefinitions& definitions, ResourceManager& resourceManager,
        TargetLanguage language, bool debugMode, bool ampere) = nullptr;
    std::vector<std::uint8_t> (*GenerateSpirv)(const StructuredIr::StructuredProgramInfo& program,
                                               const CodeGenParameters& parameters) = nullptr;
    std::string (*GenerateGlsl)(const StructuredIr::StructuredProgramInfo& program,
                                const CodeGenParameters& parameters) = nullptr;
};

// The steps connected in this build.
const PipelineSteps& DefaultPipelineSteps();

}  // namespace Vesmorn::Graphics::Shader::Translation
