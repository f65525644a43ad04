#pragma once
// The translator's public entry: decode a shader, then translate it.
//
//   auto context = Translator::DecodeShader(address, accessor, options);
//   ShaderProgram program = context->Translate(false);
//
// Failures raised by decoding, emission, the passes or the generators travel
// out unchanged as TranslatorException.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "shader/decoders/Block.h"
#include "shader/decoders/DecodedProgram.h"
#include "shader/translator/Decoders/Register.h"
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
// steps: the pipeline seams the context will use.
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
std::vector<std::vector<IntermediateRepresentation::Operation*>>
EmitShader(TranslatorContext& context, ResourceManager& resourceManager, bool asCompute, bool initializeOutputs,
           Decoders::DecodedProgram& program, int& initializationOps);
// The same; with graphs (empty), each function's operations also go to a graph builder, appended
// to graphs in function order, as they are emitted.
std::vector<std::vector<IntermediateRepresentation::Operation*>>
EmitShader(TranslatorContext& context, ResourceManager& resourceManager, bool asCompute, bool initializeOutputs,
           Decoders::DecodedProgram& program, int& initializationOps,
           std::vector<std::unique_ptr<ControlFlowGraphBuilder>>* graphs);

// The Maxwell instruction loop over one block: predicate branches, debug
// comments and one emitter call per instruction.
void EmitOps(EmitterContext& context, Decoders::Block& block);

// ---- Ampere instruction loop ------------------------------------------------------------
//
// An Ampere instruction may name a write barrier (scoreboard 0..5) for its results; they reach
// the registers only when a later instruction waits on that scoreboard, and until then the old
// contents stay readable. The loop sends such writes to shadow registers and copies them to the
// registers (commits) on a wait, before branches and the commit-all no-op, and at the block end.

// A write held back: the shadow register holding the value, the shadow holding 1.0 when the
// guarded instruction ran (null for an unguarded one) and the register it goes to.
struct DeferredWrite {
    IntermediateRepresentation::Operand* Shadow = nullptr;
    IntermediateRepresentation::Operand* Flag = nullptr;
    Decoders::Register Target;
};

// The writes pending per write barrier, in the order they were deferred (slot 6 stays empty).
using PendingWrites = std::array<std::vector<DeferredWrite>, 7>;

// Emits one Ampere block: wait-mask commits, debug comments, guard branches (none for BRA,
// whose emitter tests its guard, nor for warp-collective instructions), one emitter call per
// instruction, deferral of results with a write barrier, and a commit of every scoreboard
// after the last instruction. The block's operations reach the context's graph builder only
// once the block is done, as the deferral inserts operations before earlier ones. Fails
// (invalid operation) when more than 256 shadow registers would be pending at once.
void EmitOpsAmpere(EmitterContext& context, Decoders::Block& block);

// SHFL, VOTE, MATCH and REDUX: every lane must run them, whatever its guard.
bool IsWarpCollective(std::uint32_t opcode);

// Rewrites operations start.. of the context to write locals instead of registers (later
// reads inside take the locals), then appends the register copies under the guard predicate
// (run when predicate is false with negate set, when true otherwise). Nothing is appended
// when the operations write no register.
void GuardWarpWrites(EmitterContext& context, std::size_t start, IntermediateRepresentation::Operand* predicate,
                     bool negate);

// Moves the register writes of operations start.. of the context to shadow registers and
// records them in pending[writeBarrier] (0..5). Each shadow is first set from its register by
// an operation inserted at start; with a guard predicate a flag shadow records whether the
// instruction ran; an unguarded write drops the older pending writes of the same register.
// Shadow indexes come from freeShadows (last first), else nextShadow, which stops at 256 with
// an invalid-operation failure. The operations from start on must not have reached a graph
// builder yet.
void DeferAmpereWrites(EmitterContext& context, std::size_t start, PendingWrites& pending, int writeBarrier,
                       int& nextShadow, std::vector<int>& freeShadows, IntermediateRepresentation::Operand* predicate,
                       bool negate);

// Defined values for the outputs the guest code may never write (entry only).
void EmitOutputsInitialization(EmitterContext& context, const AttributeUsage& attributeUsage, IGpuAccessor& accessor,
                               ShaderStage stage);
void InitializeOutputComponent(EmitterContext& context, int location, int component, ShaderStage stage);

// Thread 0 of an Ampere task or mesh shader writes the workgroup id into the
// stage memory; a barrier follows for all threads.
void EmitMeshStagePrologue(EmitterContext& context, ResourceManager& resourceManager, MeshStage& plan);

}  // namespace Translator

}  // namespace Vesmorn::Graphics::Shader::Translation
