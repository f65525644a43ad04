#pragma once
// The translator's public entry: decode a shader, then translate it.
//
//   auto context = Translator::DecodeShader(address, accessor, options);
//   ShaderProgram program = context->Translate(false);
//
// Failures raised by decoding, emission, the passes or the generators travel
// out unchanged as TranslatorException.
#include <cstdint>
#include <memory>
#include <vector>

#include "shader/decoders/Block.h"
#include "shader/decoders/DecodedProgram.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/ShaderHeader.h"
#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/TranslationOptions.h"
#include "shader/translator/Translation/TranslatorContext.h"


namespace Vesmorn::Graphics::Shader::Translation {

class AttributeUsage;
class ResourceManager;

namespace Translator {

// Reads the program header (graphics stages), builds the definitions and
// decodes the code: Maxwell code from address + 80 (graphics) or address
// (compute), Ampere code from address + 128 or address.
// steps: the pipeline steps the context will use (the Ampere decoder among them).
std::unique_ptr<TranslatorContext> DecodeShader(std::uint64_t address, IGpuAccessor& accessor,
                                                TranslationOptions options,
                                                const PipelineSteps& steps = DefaultPipelineSteps());

ShaderDefinitions CreateComputeDefinitions(IGpuAccessor& accessor);
ShaderDefinitions CreateGraphicsDefinitions(IGpuAccessor& accessor, const ShaderHeader& header);
// Low + high + call/return-stack size / 32.
std::int32_t GetLocalMemorySize(const ShaderHeader& header);

// Emits every Ordinary function of the program (numbered by address, the
// lowest the entry) into one operation list each. initializationOps receives
// the number of operations of the entry before its first guest block when
// outputs are initialised.
std::vector<std::vector<IntermediateRepresentation::Operation*>> EmitShader(
    TranslatorContext& context, ResourceManager& resourceManager, bool asCompute, bool initializeOutputs,
    Decoders::DecodedProgram& program, int& initializationOps);
// The same; with graphs (empty), each function's operations also go to a graph builder, appended
// to graphs in function order, as they are emitted.
std::vector<std::vector<IntermediateRepresentation::Operation*>> EmitShader(
    TranslatorContext& context, ResourceManager& resourceManager, bool asCompute, bool initializeOutputs,
    Decoders::DecodedProgram& program, int& initializationOps,
    std::vector<std::unique_ptr<ControlFlowGraphBuilder>>* graphs);

// The Maxwell instruction loop over one block: predicate branches, debug
// comments and one emitter call per instruction.
void EmitOps(EmitterContext& context, Decoders::Block& block);

// Defined values for the outputs the guest code may never write (entry only).
void EmitOutputsInitialization(EmitterContext& context, const AttributeUsage& attributeUsage,
                               IGpuAccessor& accessor, ShaderStage stage);
void InitializeOutputComponent(EmitterContext& context, int location, int component, ShaderStage stage);

// Thread 0 of an Ampere task or mesh shader writes the workgroup id into the
// stage memory; a barrier follows for all threads.
void EmitMeshStagePrologue(EmitterContext& context, ResourceManager& resourceManager, MeshStage& plan);

}  // namespace Translator

}  // namespace Vesmorn::Graphics::Shader::Translation
