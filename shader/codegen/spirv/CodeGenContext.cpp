/*
 * Turns syntax-tree operands and operations into SPIR-V values of a requested type, and keeps the
 * state that generation needs per function and per block. Get is the main path: it generates an
 * operation or reads an operand, and BitcastIfNeeded adapts the result. StartFunction has to run
 * before a function's parameters and locals are declared, because it empties both tables. A
 * declared local is found through its own Value field, which holds a table position until
 * ForgetLocals restores it. Blocks own growing lists of labels, so a branch can name a label
 * before it is placed.
 */
#include "shader/codegen/spirv/CodeGenContext.h"

#include <bit>
#include <fmt/format.h>

#include "shader/codegen/spirv/Instructions.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv {

using SG::Lit;

// Asking an empty list for position 2 creates labels 0, 1 and 2 and returns the last. A later
// request for the same position returns the same instruction, which ties an early branch to the
// label placed afterwards.
SpvInstruction* BlockState::GetLabel(CodeGenContext& context, int position) {
    while (static_cast<int>(Labels.size()) <= position) {
        Labels.push_back(context.Label());
    }
    return Labels[static_cast<size_t>(position)];
}

// IoDefinitions is a copy, so entries added during generation leave the program's own set
// unchanged, while Program, Definitions, Properties and AttributeUsage stay references.
CodeGenContext::CodeGenContext(const StructuredProgramInfo& program,
                               SG::GeneratorPool<SG::Instruction>* instructionPool,
                               SG::GeneratorPool<SG::LiteralInteger>* literalPool,
                               const Translation::CodeGenParameters& parameters)
    : Module(parameters.Properties.MeshStage != nullptr ? SG::SpirvVersion14 : SG::SpirvVersion13, instructionPool,
             literalPool),
      Program(program), IoDefinitions(program.IoDefinitions), AttributeUsage(parameters.AttributeUsage),
      Definitions(parameters.Definitions), Properties(parameters.Properties),
      HostCapabilities(parameters.HostCapabilities), GpuAccessor(parameters.GpuAccessor),
      TargetApi(parameters.TargetApi) {}

namespace {

// An operation used as a value must produce one.
OperationResult GenerateValue(CodeGenContext& context, AstOperation* operation) {
    OperationResult result = Instructions::Generate(context, operation);
    if (result.Type == AggregateType::Invalid || result.Type == AggregateType::Void || result.Value == nullptr) {
        ThrowInvalidOperation(fmt::format("{} used as a value produces none.", operation->Inst));
    }
    return result;
}

}  // namespace

// An operation reports its own result type, which is then converted to the requested one. A
// constant needs no conversion, because its bits are read as the requested type from the start.
SpvInstruction* CodeGenContext::Get(AggregateType type, AstNode* node) {
    if (StructuredIr::IsOperation(node)) {
        OperationResult result = GenerateValue(*this, static_cast<AstOperation*>(node));
        return BitcastIfNeeded(type, result.Type, result.Value);
    }
    if (const AstOperand* operand = StructuredIr::AsOperand(node)) {
        switch (operand->Type) {
        case IR::OperandType::Argument: return GetArgument(type, operand);
        case IR::OperandType::Constant: return GetConstant(type, operand);
        case IR::OperandType::LocalVariable: return GetLocal(type, operand);
        case IR::OperandType::Undefined: return GetUndefined(type);
        default: ThrowArgument(fmt::format("Invalid operand type \"{}\".", operand->Type));
        }
    }
    ThrowNotImplemented(node == nullptr ? "null" : (StructuredIr::IsBlock(node) ? "AstBlock" : "AstComment"));
}

// Among operands, only a local is accepted, and its declared type is returned with it. Other
// operand types throw, so callers that may hold a constant or an argument need Get with an
// explicit type.
std::pair<SpvInstruction*, AggregateType> CodeGenContext::GetWithType(AstNode* node) {
    if (StructuredIr::IsOperation(node)) {
        OperationResult result = GenerateValue(*this, static_cast<AstOperation*>(node));
        return {result.Value, result.Type};
    }
    if (const AstOperand* operand = StructuredIr::AsOperand(node)) {
        if (operand->Type == IR::OperandType::LocalVariable) {
            return {GetLocal(operand->VarType, operand), operand->VarType};
        }
        ThrowArgument(fmt::format("Invalid operand type \"{}\".", operand->Type));
    }
    ThrowNotImplemented(node == nullptr ? "null" : (StructuredIr::IsBlock(node) ? "AstBlock" : "AstComment"));
}

// An undefined value becomes a definite zero (false for a boolean) and not an OpUndef, so every
// use of it sees the same value.
SpvInstruction* CodeGenContext::GetUndefined(AggregateType type) {
    switch (type) {
    case AggregateType::Bool: {
        SpvInstruction* boolType = TypeBool();
        return ConstantFalse(boolType);
    }
    case AggregateType::FP32: {
        SpvInstruction* t = TypeFP32();
        return Constant(t, Lit(0.0f));
    }
    case AggregateType::FP64: {
        SpvInstruction* t = TypeFP64();
        return Constant(t, Lit(0.0));
    }
    default: {
        SpvInstruction* t = GetType(type);
        return Constant(t, Lit(0));
    }
    }
}

// Value holds raw 32-bit contents. With 0x3F800000, FP32 gives 1.0f, S32 gives 1065353216 and Bool
// gives true; FP64 reads the bits as a float first and then widens the number, giving 1.0.
SpvInstruction* CodeGenContext::GetConstant(AggregateType type, const AstOperand* operand) {
    const int32_t value = operand->Value;
    switch (type) {
    case AggregateType::Bool: {
        SpvInstruction* boolType = TypeBool();
        return value != 0 ? ConstantTrue(boolType) : ConstantFalse(boolType);
    }
    case AggregateType::FP32: {
        SpvInstruction* t = TypeFP32();
        return Constant(t, Lit(std::bit_cast<float>(value)));
    }
    case AggregateType::FP64: {
        SpvInstruction* t = TypeFP64();
        return Constant(t, Lit(static_cast<double>(std::bit_cast<float>(value))));
    }
    case AggregateType::S32: return ConstantS32(value);
    case AggregateType::U32: return ConstantU32(static_cast<uint32_t>(value));
    default: ThrowArgument(fmt::format("Invalid type \"{}\".", type));
    }
}

SpvInstruction* CodeGenContext::GetLocal(AggregateType type, const AstOperand* operand) {
    SpvInstruction* t = GetType(operand->VarType);
    SpvInstruction* variable = FindLocal(operand);
    if (variable == nullptr) {
        ThrowInvalidOperation("Local variable without a declaration.");
    }
    // The load must use the type the variable was declared with; the change to the requested type
    // comes afterwards, on the loaded value.
    SpvInstruction* value = Load(t, variable);
    return BitcastIfNeeded(type, operand->VarType, value);
}

// Arguments holds pointers, so the value has to be loaded. CurrentFunction must be the function
// whose parameters fill Arguments, since the type comes from one and the pointer from the other.
SpvInstruction* CodeGenContext::GetArgument(AggregateType type, const AstOperand* operand) {
    const int32_t index = operand->Value;
    if (index < 0 || static_cast<size_t>(index) >= Arguments.size()) {
        ThrowInvalidOperation(fmt::format("Argument {} without a parameter.", index));
    }
    AggregateType argumentType = CurrentFunction->GetArgumentType(index);
    SpvInstruction* t = GetType(argumentType);
    SpvInstruction* value = Load(t, Arguments[static_cast<size_t>(index)]);
    return BitcastIfNeeded(type, argumentType, value);
}

// Peels the type from the outside in: first the array flag, then the vector size, then the scalar.
// An array of FP32 Vector4 with length 8 recurses to the vector, which recurses to the float, and
// comes back as an array of eight vectors. A length of zero or less gives a runtime array; without
// the array flag, length is ignored.
SpvInstruction* CodeGenContext::GetType(AggregateType type, int length) {
    if (HasFlag(type, AggregateType::Array)) {
        SpvInstruction* element = GetType(type & ~AggregateType::Array);
        if (length > 0) {
            SpvInstruction* count = ConstantU32(static_cast<uint32_t>(length));
            return TypeArray(element, count);
        }
        return TypeRuntimeArray(element);
    }
    if (HasAny(type, AggregateType::ElementCountMask)) {
        SpvInstruction* component = GetType(type & ~AggregateType::ElementCountMask);
        const int32_t bits = static_cast<int32_t>(type & AggregateType::ElementCountMask);
        const uint32_t count = bits == 0x100 ? 2u : (bits == 0x200 ? 3u : 4u);
        return TypeVector(component, Lit(count));
    }
    switch (type & AggregateType::ElementTypeMask) {
    case AggregateType::Void: return TypeVoid();
    case AggregateType::Bool: return TypeBool();
    case AggregateType::FP32: return TypeFP32();
    case AggregateType::FP64: return TypeFP64();
    case AggregateType::S32: return TypeS32();
    case AggregateType::U32: return TypeU32();
    default: ThrowArgument(fmt::format("Invalid attribute type \"{}\".", type & AggregateType::ElementTypeMask));
    }
}

// Booleans have no bit pattern in SPIR-V, so they pass through S32. FP32 to Bool is a bitcast to
// S32 and a comparison with zero; Bool to FP32 is a select of -1 or 0 and then a bitcast. The
// recursion ends when both types are equal. OpBitcast needs operands of equal total width, so the
// remaining pairs must match in size.
SpvInstruction* CodeGenContext::BitcastIfNeeded(AggregateType destType, AggregateType srcType, SpvInstruction* value) {
    if (destType == srcType) {
        return value;
    }
    if (destType == AggregateType::Bool) {
        SpvInstruction* asInt = BitcastIfNeeded(AggregateType::S32, srcType, value);
        SpvInstruction* boolType = TypeBool();
        SpvInstruction* zero = ConstantS32(0);
        return INotEqual(boolType, asInt, zero);
    }
    if (srcType == AggregateType::Bool) {
        SpvInstruction* s32 = TypeS32();
        SpvInstruction* allOnes = ConstantS32(-1);
        SpvInstruction* zero = ConstantS32(0);
        value = Select(s32, value, allOnes, zero);
        return BitcastIfNeeded(destType, AggregateType::S32, value);
    }
    SpvInstruction* t = GetType(destType);
    return Bitcast(t, value);
}

// The second literal is the signedness: 1 makes a signed integer type, 0 an unsigned one.
SpvInstruction* CodeGenContext::TypeS32() { return TypeInt(Lit(32), Lit(1)); }
SpvInstruction* CodeGenContext::TypeU32() { return TypeInt(Lit(32), Lit(0)); }
SpvInstruction* CodeGenContext::TypeFP32() { return TypeFloat(Lit(32)); }
SpvInstruction* CodeGenContext::TypeFP64() { return TypeFloat(Lit(64)); }

SpvInstruction* CodeGenContext::ConstantS32(int32_t value) {
    SpvInstruction* t = TypeS32();
    return Constant(t, Lit(value));
}

SpvInstruction* CodeGenContext::ConstantU32(uint32_t value) {
    SpvInstruction* t = TypeU32();
    return Constant(t, Lit(value));
}

std::vector<SpvInstruction*> CodeGenContext::GetMainInterface() const {
    std::vector<SpvInstruction*> result;
    for (const auto* map : {&Inputs, &Outputs, &InputsPerPatch, &OutputsPerPatch}) {
        for (const auto& entry : *map) {
            result.push_back(entry.second);
        }
    }
    return result;
}

// Arguments must start empty because parameters are appended and then looked up by index from
// zero. Dropping the locals also gives the previous function's operands their original Values
// back.
void CodeGenContext::StartFunction(bool isMainFunction) {
    IsMainFunction = isMainFunction;
    MayHaveReturned = false;
    ForgetLocals();
    Arguments.clear();
}

// This covers the last function, whose locals no later StartFunction restores.
CodeGenContext::~CodeGenContext() { ForgetLocals(); }

// For a first local with Value 7, the table keeps 7 and Value becomes 1, so FindLocal reads
// position 0. FindLocal also compares the operand pointer, so an undeclared local whose own Value
// happens to be 1 is not mistaken for it.
bool CodeGenContext::AddLocal(AstOperand* operand, SpvInstruction* variable) {
    if (FindLocal(operand) != nullptr) {
        return false;
    }
    locals_.push_back(DeclaredLocal{operand, variable, operand->Value});
    operand->Value = static_cast<std::int32_t>(locals_.size());
    return true;
}

// The values must be written back before the table is cleared, as it holds the only copy. With
// keepValues false, no operand is dereferenced.
void CodeGenContext::ForgetLocals(bool keepValues) {
    if (keepValues) {
        for (const DeclaredLocal& local : locals_) {
            local.Operand->Value = local.Value;
        }
    }
    locals_.clear();
}

// The first entry places label 0 and raises EntryCount to 1, so NextLabel then answers with label
// 1 for branches to the following entry.
void CodeGenContext::EnterBlock(AstBlock* block) {
    CurrentBlock = block;
    BlockState& state = GetBlockStateLazy(block);
    SpvInstruction* label = state.GetLabel(*this, state.EntryCount);
    AddLabel(label);
    state.EntryCount++;
}

BlockState& CodeGenContext::GetBlockStateLazy(AstBlock* block) {
    if (block == nullptr) {
        return nullBlockState_;
    }
    BlockState*& state = blockStates_.GetOrAdd(block);
    if (state == nullptr) {
        // The map stores only a pointer into a deque, whose elements do not move when more are
        // appended, so references returned earlier stay valid.
        state = &blockStateStorage_.emplace_back();
    }
    return *state;
}

// SPIR-V requires a block to end in a terminator before the next label begins, hence the branch
// directly ahead of the label.
SpvInstruction* CodeGenContext::NewBlock() {
    SpvInstruction* label = Label();
    Branch(label);
    AddLabel(label);
    return label;
}

// This does not advance EntryCount, so repeated calls return the same label until EnterBlock
// places it.
SpvInstruction* CodeGenContext::NextLabel(AstBlock* block) {
    BlockState& state = GetBlockStateLazy(block);
    return state.GetLabel(*this, state.EntryCount);
}

bool CodeGenContext::AddCapabilityOnce(SG::Capability capability) {
    if (!addedOnce_.insert(capability).second) {
        return false;
    }
    AddCapability(capability);
    return true;
}

bool CodeGenContext::IsVertexProcessingStage() const {
    switch (Definitions.Stage) {
    case ShaderStage::Vertex:
    case ShaderStage::TessellationControl:
    case ShaderStage::TessellationEvaluation:
    case ShaderStage::Geometry: return true;
    default: return false;
    }
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv
