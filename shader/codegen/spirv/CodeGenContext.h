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
    // Gives the declared locals their values back.
    ~CodeGenContext();
    CodeGenContext(const CodeGenContext&) = delete;
    CodeGenContext& operator=(const CodeGenContext&) = delete;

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
    std::vector<SpvInstruction*> Arguments;  // by argument index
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

    // The current function's variable of a local, or null when the function declared none.
    SpvInstruction* FindLocal(const AstOperand* operand) const {
        const std::size_t position = static_cast<std::uint32_t>(operand->Value) - 1u;
        if (position < locals_.size() && locals_[position].Operand == operand) {
            return locals_[position].Variable;
        }
        return nullptr;
    }
    // Declares the variable of a local for the current function; false when it has one.
    bool AddLocal(AstOperand* operand, SpvInstruction* variable);
    // Makes room for count more locals.
    void ReserveLocals(std::size_t count) { locals_.reserve(locals_.size() + count); }
    // Ends the current function's locals; keepValues false: their Values are left as they are
    // (for trees nothing reads again).
    void ForgetLocals(bool keepValues = true);
    // Asks for the entry a FindLocal of operand reads (operand itself should be at hand).
    void PrefetchLocal(const AstOperand* operand) const {
        const std::size_t position = static_cast<std::uint32_t>(operand->Value) - 1u;
        if (position < locals_.size()) {
            __builtin_prefetch(&locals_[position]);
        }
    }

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
    // The current function's locals in declaration order. While a local is declared, its Value
    // holds its position + 1 (the value it had is kept here and given back when the function
    // ends): finding a local's variable reads one entry of a dense table instead of a search.
    struct DeclaredLocal {
        AstOperand* Operand;
        SpvInstruction* Variable;
        std::int32_t Value;
    };
    std::vector<DeclaredLocal> locals_;

    Common::PointerMap<const AstBlock*, BlockState*> blockStates_;
    std::deque<BlockState> blockStateStorage_;  // stable addresses
    BlockState nullBlockState_;
};

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv
