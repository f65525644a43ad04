#include "shader/translator/Translation/PipelineSteps.h"

#include "shader/codegen/glsl/GlslGenerator.h"
#include "shader/codegen/spirv/SpirvGenerator.h"
#include "shader/decoders/Decoder.h"
#include "shader/structured_ir/StructuredProgram.h"
#include "shader/translator/Translation/FunctionMatch.h"
#include "shader/translator/Translation/HelperFunctionManager.h"
#include "shader/translator/Translation/Translator.h"
#include "shader/translation/MotionPrevious.h"
#include "shader/translation/Optimizations/Optimizer.h"
#include "shader/translation/Transforms/TransformPasses.h"

namespace Vesmorn::Graphics::Shader::Translation {

namespace {
namespace IR = IntermediateRepresentation;

std::shared_ptr<StructuredIr::StructuredProgramInfo> Structure(IR::IrArena& arena,
                                                               std::span<IR::Function* const> functions,
                                                               const AttributeUsage& attributeUsage,
                                                               const ShaderDefinitions& definitions,
                                                               ResourceManager& resourceManager,
                                                               TargetLanguage language, bool debugMode, bool ampere) {
    return StructuredIr::StructuredProgram::MakeStructuredProgram(
        arena, functions, attributeUsage, definitions, resourceManager,
        static_cast<StructuredIr::TargetLanguage>(language), debugMode, ampere);
}
}  // namespace

// Connect each step here when it lands, one line per step.
const PipelineSteps& DefaultPipelineSteps() {
    static const PipelineSteps steps = [] {
        PipelineSteps s;
        s.DecodeAmpere = &Decoders::Decoder::DecodeAmpere;
        s.EmitOpsAmpere = &Translator::EmitOpsAmpere;
        s.MatchFunctions = &FunctionMatch::RunPass;
        s.CreateHelperFunctionManager = &CreateHelperFunctionManager;
        s.OptimizerRunPass = static_cast<void (*)(TransformContext&)>(&Optimizations::Optimizer::RunPass);
        s.TransformPassesRunPass = &Transforms::TransformPasses::RunPass;
        s.MotionPreviousRun = &MotionPrevious::RunStep;
        s.MakeStructuredProgram = Structure;
        s.GenerateSpirv = &CodeGen::Spirv::SpirvGenerator::Generate;
        s.GenerateGlsl = &CodeGen::Glsl::GlslGenerator::Generate;
        return s;
    }();
    return steps;
}

}  // namespace Vesmorn::Graphics::Shader::Translation
