#pragma once

// The state of one SPIR-V generation. The context is the module under construction: every
// builder operation is called on it. It also maps the program's entities (buffers, memories,
// textures, inputs and outputs, locals, functions, blocks) to the instructions declared for them.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shader/common/PointerMap.h"
#include "shader/structured_ir/StructuredProgramInfo.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/HostCapabilities.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/InsertionOrderedMap.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/ShaderProperties.h"
#include "shader/translator/Translation/CodeGenParameters.h"
#include "spirv_builder/Module.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv {

namespace SG = ::Spv::Generator;
namespace IR = ::Vesmorn::Graphics::Shader::IntermediateRepresentation;
using SpvInstruction = SG::Instruction;
using StructuredIr::AstBlock;
using StructuredIr::AstNode;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::IoDefinition;
using StructuredIr::StructuredFunction;
using StructuredIr::StructuredProgramInfo;

class CodeGenContext;

// The labels of one syntax-tree block: the label at position EntryCount is placed the next time
// the block is entered.
struct BlockState {
    std::vector<SpvInstruction*> Labels;
    int EntryCount = 0;

    // The label at position, making unbound labels up to it on demand.
    SpvInstruction* GetLabel(CodeGenContext& context, int position);
};

struct SamplerDeclaration {
    SpvInstruction* ImageType = nullptr;
    SpvInstruction* SampledImageType = nullptr;
    SpvInstruction* ImagePointerType = nullptr;
    SpvInstruction* Image = nullptr;
    bool IsIndexed = false;
};

struct ImageDeclaration {
    SpvInstruction* ImageType = nullptr;
    SpvInstruction* ImagePointerType = nullptr;
    SpvInstruction* Image = nullptr;
    bool IsIndexed = false;
};

class CodeGenContext : public SG::Module {
public:
    // Version 1.4 when the properties have a mesh stage, else 1.3. What the parameters refer to
    // must outlive the context.
    CodeGenContext(const StructuredProgramInfo& program, SG::GeneratorPool<SG::Instruction>* instructionPool,
                   SG::GeneratorPool<SG::LiteralInteger>* literalPool,
                   const Translation::CodeGenParameters& parameters);

    const StructuredProgramInfo& Program;
    // The program's inputs and outputs, plus those the generators add (the subgroup lane).
    StructuredIr::InsertionOrderedSet<IoDefinition> IoDefinitions;
    const Translation::AttributeUsage& AttributeUsage;
    const Translation::ShaderDefinitions& Definitions;
    const StructuredIr::ShaderProperties& Properties;
    const Shader::HostCapabilities HostCapabilities;
    IGpuAccessor& GpuAccessor;
    const Translation::TargetApi TargetApi;

private:
    std::set<SG::Capability> addedOnce_;

public:
    std::map<int32_t, SpvInstruction*> ConstantBuffers;
    std::map<int32_t, SpvInstruction*> StorageBuffers;
    std::map<int32_t, SpvInstruction*> StorageBuffersF32;
    std::map<int32_t, SpvInstruction*> LocalMemories;
    std::map<int32_t, SpvInstruction*> SharedMemories;
    std::map<SetBindingPair, SamplerType> SamplersTypes;
    std::map<SetBindingPair, SamplerDeclaration> Samplers;
    std::map<SetBindingPair, ImageDeclaration> Images;
    InsertionOrderedMap<IoDefinition, SpvInstruction*> Inputs;
    InsertionOrderedMap<IoDefinition, SpvInstruction*> Outputs;
    InsertionOrderedMap<IoDefinition, SpvInstruction*> InputsPerPatch;
    InsertionOrderedMap<IoDefinition, SpvInstruction*> OutputsPerPatch;

    StructuredFunction* CurrentFunction = nullptr;
    Common::PointerMap<const AstOperand*, SpvInstruction*> Locals;  // the current function's variables
    std::vector<SpvInstruction*> Arguments;                         // by argument index
    // Function index to (function, its OpFunction).
    std::vector<std::pair<StructuredFunction*, SpvInstruction*>> Functions;
    // Loop block to (header label, continue label); replaced per function.
    std::unordered_map<const AstBlock*, std::pair<SpvInstruction*, SpvInstruction*>> LoopTargets;
    AstBlock* CurrentBlock = nullptr;

    bool FloatAtomicAddAdded = false;
    bool CooperativeMatrixNvAdded = false;
    bool CooperativeMatrixKhrAdded = false;
    bool IsMainFunction = false;
    bool MayHaveReturned = false;
    bool NonUniformIndexingAdded = false;

    // Adds the capability unless this function added it before; true when it added it now.
    bool AddCapabilityOnce(SG::Capability capability);

    // The node's value as a SPIR-V value of `type`; operations are generated on the way.
    SpvInstruction* Get(AggregateType type, AstNode* node);
    // An operation's or local's value with its own type.
    std::pair<SpvInstruction*, AggregateType> GetWithType(AstNode* node);
    SpvInstruction* GetUndefined(AggregateType type);
    SpvInstruction* GetConstant(AggregateType type, const AstOperand* operand);
    SpvInstruction* GetLocal(AggregateType type, const AstOperand* operand);
    SpvInstruction* GetArgument(AggregateType type, const AstOperand* operand);

    SpvInstruction* GetType(AggregateType type, int length = 1);
    SpvInstruction* BitcastIfNeeded(AggregateType destType, AggregateType srcType, SpvInstruction* value);
    SpvInstruction* TypeS32();
    SpvInstruction* TypeU32();
    SpvInstruction* TypeFP32();
    SpvInstruction* TypeFP64();
    SpvInstruction* ConstantS32(int32_t value);
    SpvInstruction* ConstantU32(uint32_t value);

    // Inputs, outputs, per-patch inputs, per-patch outputs, each in declaration order.
    std::vector<SpvInstruction*> GetMainInterface() const;

    void StartFunction(bool isMainFunction);
    // Makes block current and places its next label.
    void EnterBlock(AstBlock* block);
    BlockState& GetBlockStateLazy(AstBlock* block);
    // A branch to a new label, which is placed and returned.
    SpvInstruction* NewBlock();
    SpvInstruction* NextLabel(AstBlock* block);

    bool IsVertexProcessingStage() const;

private:
    Common::PointerMap<const AstBlock*, BlockState*> blockStates_;
    std::deque<BlockState> blockStateStorage_;  // stable addresses
    BlockState nullBlockState_;
};

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv
