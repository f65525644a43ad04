#pragma once
// One shader between decoding and code generation: its definitions, the
// caller's accessor and options, the decoded program and the per-shader IR
// arena. Made by Translator::DecodeShader (or directly by tests); translated
// once and dropped with everything it produced.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "shader/decoders/DecodedProgram.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IoUsage.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/PipelineSteps.h"
#include "shader/translator/Translation/ShaderProgram.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader::Translation {

class ControlFlowGraphBuilder;
class HelperFunctionManager;
class ResourceManager;

// The IR of a shader after the per-function passes, before structuring.
struct TranslatedShader {
    std::unique_ptr<Translation::ResourceManager> ResourceManager;
    // Entry first, then the other guest functions, then helper functions.
    std::vector<IntermediateRepresentation::Function*> Functions;
    std::shared_ptr<HelperFunctionManager> Hfm;
    FeatureFlags UsedFeatures = FeatureFlags::None;
    std::uint8_t ClipDistanceMask = 0;

    TranslatedShader();
    TranslatedShader(TranslatedShader&&) noexcept;
    TranslatedShader& operator=(TranslatedShader&&) noexcept;
    ~TranslatedShader();
};

class TranslatorContext {
public:
    TranslatorContext(ShaderDefinitions definitions, IGpuAccessor& gpuAccessor, TranslationOptions options);
    TranslatorContext(ShaderDefinitions definitions, IGpuAccessor& gpuAccessor, std::uint64_t address,
                      std::int32_t size, std::int32_t localMemorySize, Decoders::DecodedProgram program,
                      TranslationOptions options);
    TranslatorContext(const TranslatorContext&) = delete;
    TranslatorContext& operator=(const TranslatorContext&) = delete;

    ShaderDefinitions Definitions;
    IGpuAccessor& GpuAccessor;
    std::uint64_t Address = 0;
    // Bytes of guest local memory.
    std::int32_t LocalMemorySize = 0;
    // End of the decoded code (plus the header for graphics stages).
    std::int32_t Size = 0;
    Decoders::DecodedProgram Program;
    // Read only when the resource reservations are built.
    IoUsage VertexOutput = IoUsage(FeatureFlags::None, 0, 0xFFFFFFFFu);
    TranslationOptions Options;
    // The seams tests may replace.
    const PipelineSteps* Steps = &DefaultPipelineSteps();
    // Ampere: the constant banks the program's instructions name, found on the first load
    // whose bank is chosen at run time.
    std::optional<std::uint32_t> AmpereConstantBanks;

    TranslationFlags Flags() const { return Options.Flags; }
    bool HasFlag(TranslationFlags flag) const { return Shader::Translation::HasFlag(Options.Flags, flag); }

    // Every IR object of this shader lives here until Generate has the syntax tree built (it then
    // empties the arena) or the context is dropped.
    IntermediateRepresentation::IrArena& Arena() { return arena_; }

    // Emits, builds graphs, register usage and SSA, and runs the optimizer,
    // transform and previous-position passes, then structures the shader and
    // generates its code. asCompute asks for the vertex-as-compute variant.
    ShaderProgram Translate(bool asCompute);

    // Translate without structuring and code generation.
    TranslatedShader TranslateFunctions(bool asCompute);

    // The per-function passes over emitted operation lists (function 0 the
    // entry): graphs, register usage, call fix-up, dominance, SSA and the
    // optimizer, transform and previous-position passes.
    TranslatedShader RunFunctionPasses(std::vector<std::vector<IntermediateRepresentation::Operation*>> functions,
                                       std::unique_ptr<ResourceManager> resourceManager, FeatureFlags usedFeatures,
                                       std::uint8_t clipDistanceMask, bool asCompute);

    // Structures the translated shader and generates its code.
    ShaderProgram Generate(TranslatedShader& shader, bool asCompute);

    // The resource manager of the shader; asCompute also declares the buffers,
    // textures and local memories of the vertex/geometry-as-compute variant.
    std::unique_ptr<ResourceManager> CreateResourceManager(bool asCompute);

    // Definitions unless asCompute; then compute definitions of 32 x 32 x 1.
    const ShaderDefinitions& GetDefinitions(bool asCompute);

    // The general register holding a fragment shader's depth: 4 per enabled
    // colour target (non-zero 4-bit field of the output map), plus 1 with the
    // sample mask, plus 1.
    int GetDepthRegister() const;

    bool UsesViewportMask() const;
    bool IsTransformFeedbackEmulated() const { return false; }

private:
    // With graphs, the graph of function i is graphs[i] (fed while emitting) instead of one made
    // from functions[i].
    TranslatedShader RunFunctionPasses(std::vector<std::vector<IntermediateRepresentation::Operation*>> functions,
                                       std::vector<std::unique_ptr<ControlFlowGraphBuilder>>* graphs,
                                       std::unique_ptr<ResourceManager> resourceManager, FeatureFlags usedFeatures,
                                       std::uint8_t clipDistanceMask, bool asCompute);

    IntermediateRepresentation::IrArena arena_;
    std::optional<ShaderDefinitions> computeDefinitions_;
};

}  // namespace Vesmorn::Graphics::Shader::Translation
