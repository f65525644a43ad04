// Builder operations of Module: one per SPIR-V instruction the code generator writes.

#include "spirv_builder/Module.h"

namespace Spv::Generator {

namespace {
// Takes scoped enums as well as integers, so storage classes, masks and decorations can all go
// through it to become literal words or cache key fields.
constexpr uint32_t U32(auto value) { return static_cast<uint32_t>(value); }

// The one-word integer literal's value when operand is one, else -1.
int64_t SmallLiteralValue(const IOperand* operand) {
    // The kind test has to come before the downcast below, which is unchecked. Null also ends
    // here, so callers may pass an operand they have not tested.
    if (operand == nullptr || operand->Kind() != OperandType::Number) {
        return -1;
    }
    const auto* literal = static_cast<const LiteralInteger*>(operand);
    // The upper bound keeps a real value from being confused with -1 and keeps it small enough to
    // serve as a table index. An Int32 literal of 70000 gives -1, and so does a 32 stored with
    // another literal type; the callers then just skip their cache.
    if (literal->Type() != IntegerType::Int32 || literal->Data() > 0xFFFFu) {
        return -1;
    }
    return static_cast<int64_t>(literal->Data());
}

// Index of a width of 8, 16, 32 or 64 bits, or -1.
int WidthIndex(const IOperand* width) {
    // The result is the first index into the int and float tables of frequentTypes_. A width of 24
    // and the -1 for an unusable operand both fall to the default case.
    switch (SmallLiteralValue(width)) {
    case 8: return 0;
    case 16: return 1;
    case 32: return 2;
    case 64: return 3;
    default: return -1;
    }
}
}  // namespace

// Shared path of the builders that produce a value: take an id, build the instruction with it, add
// the operands in list order, append it to the body. Since the instruction is appended at once,
// the order of builder calls is the order in the body. Callers with a variable-length tail add it
// to the returned instruction afterwards.
Instruction* Module::BodyWithResult(Op opcode, Instruction* resultType, std::initializer_list<IOperand*> operands) {
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(opcode, id, resultType);
    for (IOperand* operand : operands) {
        instruction->AddOperand(operand);
    }
    return AppendToBody(instruction);
}

// Counterpart of BodyWithResult for instructions that yield no value: InvalidId and a null result
// type stand in for the two fields, and TakeId is not called, so a statement uses up no id here.
Instruction* Module::Statement(Op opcode, std::initializer_list<IOperand*> operands) {
    Instruction* instruction = NewInstruction(opcode, Instruction::InvalidId, nullptr);
    for (IOperand* operand : operands) {
        instruction->AddOperand(operand);
    }
    return AppendToBody(instruction);
}

Instruction* Module::GlslInstruction(uint32_t number, Instruction* resultType,
                                     std::initializer_list<IOperand*> operands) {
    // The import and the number literal are obtained before TakeId, so an id taken while importing
    // the set comes ahead of this instruction's own id. Swapping the steps would change the
    // numbering.
    Instruction* import = AddExtInstImport("GLSL.std.450");
    LiteralInteger* instructionNumber = EnumLiteral(number);
    uint32_t id = TakeId();
    Instruction* instruction = NewInstruction(Op::OpExtInst, id, resultType);
    // OpExtInst expects the set first, then the instruction number, then the arguments.
    instruction->AddOperand(import);
    instruction->AddOperand(instructionNumber);
    for (IOperand* operand : operands) {
        instruction->AddOperand(operand);
    }
    return AppendToBody(instruction);
}

void Module::AppendOptionalImageOperands(Instruction* instruction, ImageOperandsMask mask, OperandList imageOperands) {
    // With no mask the operand list is dropped as well, even if it has entries: the bits of the
    // mask are what tell a reader how to interpret the words after it.
    if (IsAbsent(mask)) {
        return;
    }
    // The mask word must come directly before its operands, and these must follow the order of the
    // mask bits, lowest first. The order is the caller's task, as the list is copied in as given.
    instruction->AddOperand(EnumLiteral(U32(mask)));
    instruction->AddOperand(imageOperands);
}

// ---- Types ----

namespace {
// Lets fixed operands be written as one braced list, mixing Instruction and IOperand pointers. The
// list order is the operand order in the instruction.
void AddAll(Instruction* instruction, std::initializer_list<IOperand*> operands) {
    for (IOperand* operand : operands) {
        instruction->AddOperand(operand);
    }
}
}  // namespace

// Builds the declaration on the first call and keeps the result in a slot of frequentTypes_; later
// calls return that same pointer without creating an instruction.
Instruction* Module::TypeVoid() {
    // Called ahead of the lookup so that the check also runs when the cached type is returned and
    // AddTypeDeclaration is not reached.
    CheckOpen();
    // A reference to the slot, not a copy of the pointer, so the assignment below fills the cache.
    Instruction*& known = frequentTypes_.voidType;
    if (known == nullptr) {
        known = AddTypeDeclaration(NewInstruction(Op::OpTypeVoid, Instruction::InvalidId, nullptr), false);
    }
    return known;
}

Instruction* Module::TypeBool() {
    CheckOpen();
    Instruction*& known = frequentTypes_.boolType;
    if (known == nullptr) {
        known = AddTypeDeclaration(NewInstruction(Op::OpTypeBool, Instruction::InvalidId, nullptr), false);
    }
    return known;
}

// Has no slot in front of it, so each call builds an instruction and hands it to
// AddTypeDeclaration. The pointer to use is the one that call returns.
Instruction* Module::TypeSampler() {
    return AddTypeDeclaration(NewInstruction(Op::OpTypeSampler, Instruction::InvalidId, nullptr), false);
}

// Looks in a small table first and declares the type only on a miss. Width 32 with signedness 1
// uses ints[2][1]. With forceIdAllocation the table is neither read nor written, so a type forced
// to be separate cannot become the one that ordinary calls share.
Instruction* Module::TypeInt(IOperand* width, IOperand* signedness, bool forceIdAllocation) {
    Instruction** known = nullptr;
    if (!forceIdAllocation) {
        const int widthIndex = WidthIndex(width);
        const int64_t sign = SmallLiteralValue(signedness);
        // Both indexes are checked before use: either can be -1, and a signedness literal such as
        // 2 would run past the second dimension. Such operands still get a type, only without the
        // table.
        if (widthIndex >= 0 && (sign == 0 || sign == 1)) {
            CheckOpen();
            known = &frequentTypes_.ints[widthIndex][sign];
            if (*known != nullptr) {
                return *known;
            }
        }
    }
    Instruction* type = NewInstruction(Op::OpTypeInt, Instruction::InvalidId, nullptr);
    AddAll(type, {width, signedness});
    Instruction* declared = AddTypeDeclaration(type, forceIdAllocation);
    // A null pointer here means the request was forced or did not fit the table, so nothing is
    // stored.
    if (known != nullptr) {
        *known = declared;
    }
    return declared;
}

// Works like TypeInt with a table indexed by width alone: 16 uses floats[1] and 64 uses floats[3].
// Other widths, and forced requests, go straight to AddTypeDeclaration.
Instruction* Module::TypeFloat(IOperand* width, bool forceIdAllocation) {
    Instruction** known = nullptr;
    if (!forceIdAllocation) {
        const int widthIndex = WidthIndex(width);
        if (widthIndex >= 0) {
            CheckOpen();
            known = &frequentTypes_.floats[widthIndex];
            if (*known != nullptr) {
                return *known;
            }
        }
    }
    Instruction* type = NewInstruction(Op::OpTypeFloat, Instruction::InvalidId, nullptr);
    AddAll(type, {width});
    Instruction* declared = AddTypeDeclaration(type, forceIdAllocation);
    if (known != nullptr) {
        *known = declared;
    }
    return declared;
}

// The component count is a literal operand in SPIR-V, unlike the length in TypeArray, which is the
// id of a constant.
Instruction* Module::TypeVector(Instruction* componentType, IOperand* componentCount, bool forceIdAllocation) {
    Instruction* type = NewInstruction(Op::OpTypeVector, Instruction::InvalidId, nullptr);
    AddAll(type, {componentType, componentCount});
    return AddTypeDeclaration(type, forceIdAllocation);
}

// The operands follow the fixed order of OpTypeImage, with the two enums turned into literals at
// their places: dim after the sampled type, format last. Four neighbouring parameters share one
// type, so the compiler will not notice if two are swapped.
Instruction* Module::TypeImage(Instruction* sampledType, Dim dim, IOperand* depth, IOperand* arrayed,
                               IOperand* multisampled, IOperand* sampled, ImageFormat imageFormat) {
    Instruction* type = NewInstruction(Op::OpTypeImage, Instruction::InvalidId, nullptr);
    type->AddOperand(sampledType);
    type->AddOperand(EnumLiteral(U32(dim)));
    AddAll(type, {depth, arrayed, multisampled, sampled});
    type->AddOperand(EnumLiteral(U32(imageFormat)));
    return AddTypeDeclaration(type, false);
}

Instruction* Module::TypeSampledImage(Instruction* imageType, bool forceIdAllocation) {
    Instruction* type = NewInstruction(Op::OpTypeSampledImage, Instruction::InvalidId, nullptr);
    type->AddOperand(imageType);
    return AddTypeDeclaration(type, forceIdAllocation);
}

// The length must be a constant instruction, not a plain literal, because OpTypeArray refers to it
// by id. That constant therefore has to be declared before the array type.
Instruction* Module::TypeArray(Instruction* elementType, IOperand* length, bool forceIdAllocation) {
    Instruction* type = NewInstruction(Op::OpTypeArray, Instruction::InvalidId, nullptr);
    AddAll(type, {elementType, length});
    return AddTypeDeclaration(type, forceIdAllocation);
}

Instruction* Module::TypeRuntimeArray(Instruction* elementType, bool forceIdAllocation) {
    Instruction* type = NewInstruction(Op::OpTypeRuntimeArray, Instruction::InvalidId, nullptr);
    type->AddOperand(elementType);
    return AddTypeDeclaration(type, forceIdAllocation);
}

// Members are added in list order, and the position in that list is the index that MemberName,
// MemberDecorate and access chains use. Here the force flag comes first, ahead of the list. SPIR-V
// allows two structs with equal members to be distinct types, which matters when their decorations
// differ.
Instruction* Module::TypeStruct(bool forceIdAllocation, OperandList memberTypes) {
    Instruction* type = NewInstruction(Op::OpTypeStruct, Instruction::InvalidId, nullptr);
    type->AddOperand(memberTypes);
    return AddTypeDeclaration(type, forceIdAllocation);
}

// Keeps recent results in a hashed table with one entry per slot. A new pair that lands on an
// occupied slot replaces the entry, so a later request for the old pair simply takes the longer
// way through AddTypeDeclaration again.
Instruction* Module::TypePointer(StorageClass storageClass, Instruction* pointeeType, bool forceIdAllocation) {
    FrequentTypes::PointerEntry* known = nullptr;
    if (!forceIdAllocation && pointeeType != nullptr) {
        CheckOpen();
        // The key mixes the pointee's address with the storage class, so it identifies a type by
        // its Instruction object, not its contents. After the multiplication the shift by 58
        // leaves the top 6 bits, an index from 0 to 63: a key of 1 gives 39. The pointer table
        // must have at least 64 entries.
        const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointeeType)) ^ U32(storageClass);
        known = &frequentTypes_.pointers[static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 58)];
        // Different pairs can share a slot, so both parts of the key are compared in full before
        // the entry is used. A null pointer field marks an entry not yet filled.
        if (known->pointer != nullptr && known->pointee == pointeeType && known->storageClass == U32(storageClass)) {
            return known->pointer;
        }
    }
    Instruction* type = NewInstruction(Op::OpTypePointer, Instruction::InvalidId, nullptr);
    type->AddOperand(EnumLiteral(U32(storageClass)));
    type->AddOperand(pointeeType);
    Instruction* declared = AddTypeDeclaration(type, forceIdAllocation);
    // Overwrites whatever the slot held. Pointee, storage class and result are replaced together,
    // so an entry cannot pair an old key with a new type.
    if (known != nullptr) {
        *known = FrequentTypes::PointerEntry{pointeeType, U32(storageClass), declared};
    }
    return declared;
}

// The return type is the first operand and the parameter types follow, so an empty list describes
// a function without parameters.
Instruction* Module::TypeFunction(Instruction* returnType, bool forceIdAllocation, OperandList parameterTypes) {
    Instruction* type = NewInstruction(Op::OpTypeFunction, Instruction::InvalidId, nullptr);
    type->AddOperand(returnType);
    type->AddOperand(parameterTypes);
    return AddTypeDeclaration(type, forceIdAllocation);
}

Instruction* Module::TypeCooperativeMatrixNV(Instruction* componentType, IOperand* scope, IOperand* rows,
                                             IOperand* columns) {
    Instruction* type = NewInstruction(Op::OpTypeCooperativeMatrixNV, Instruction::InvalidId, nullptr);
    AddAll(type, {componentType, scope, rows, columns});
    return AddTypeDeclaration(type, false);
}

// Takes one more operand than the NV form, the use of the matrix, which goes last.
Instruction* Module::TypeCooperativeMatrixKHR(Instruction* componentType, IOperand* scope, IOperand* rows,
                                              IOperand* columns, IOperand* use) {
    Instruction* type = NewInstruction(OpTypeCooperativeMatrixKHR, Instruction::InvalidId, nullptr);
    AddAll(type, {componentType, scope, rows, columns, use});
    return AddTypeDeclaration(type, false);
}

// ---- Constants ----

Instruction* Module::Constant(Instruction* resultType, IOperand* value) {
    // Repeated scalar constants are answered from a one-entry-per-slot table, as in TypePointer.
    // The key is the result type's address, the literal's bits and the literal's own type.
    ConstantEntry* known = nullptr;
    // Only number operands have the data the key needs, and the downcast below depends on this
    // test. Anything else skips the table and is still declared through AddConstant.
    if (resultType != nullptr && value != nullptr && value->Kind() == OperandType::Number) {
        CheckOpen();
        const auto* literal = static_cast<const LiteralInteger*>(value);
        // The literal's type is moved up to bits 59 to 63, away from the low bits where small
        // values differ. XOR can still fold two different keys into the same bits, which is
        // harmless because the result only selects a slot.
        const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(resultType)) ^ literal->Data() ^
                              (static_cast<uint64_t>(literal->Type()) << 59);
        // The shift by 56 leaves 8 bits, an index from 0 to 255, so the table must have at least
        // 256 entries. A key of 1 gives 158.
        known = &frequentConstants_[static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 56)];
        // The literal type is compared along with the data because equal bits under another type
        // are a different constant.
        if (known->constant != nullptr && known->resultType == resultType && known->data == literal->Data() &&
            known->type == literal->Type()) {
            return known->constant;
        }
    }
    Instruction* constant = NewInstruction(Op::OpConstant, Instruction::InvalidId, resultType);
    constant->AddOperand(value);
    Instruction* declared = AddConstant(constant);
    // A non-null slot implies that the value passed the number test above, which makes the
    // repeated downcast valid.
    if (known != nullptr) {
        const auto* literal = static_cast<const LiteralInteger*>(value);
        *known = ConstantEntry{resultType, literal->Data(), literal->Type(), declared};
    }
    return declared;
}

// The constituents must themselves be constants and are added in list order. There is no table in
// front; the complete instruction goes to AddConstant on each call.
Instruction* Module::ConstantComposite(Instruction* resultType, OperandList constituents) {
    Instruction* constant = NewInstruction(Op::OpConstantComposite, Instruction::InvalidId, resultType);
    constant->AddOperand(constituents);
    return AddConstant(constant);
}

// Takes no value operand: in SPIR-V the opcode itself says true or false, so booleans do not go
// through Constant.
Instruction* Module::ConstantTrue(Instruction* resultType) {
    return AddConstant(NewInstruction(Op::OpConstantTrue, Instruction::InvalidId, resultType));
}

Instruction* Module::ConstantFalse(Instruction* resultType) {
    return AddConstant(NewInstruction(Op::OpConstantFalse, Instruction::InvalidId, resultType));
}

Instruction* Module::ConstantNull(Instruction* resultType) {
    return AddConstant(NewInstruction(Op::OpConstantNull, Instruction::InvalidId, resultType));
}

// ---- Debug and annotations ----

Instruction* Module::Name(IOperand* target, std::string_view name) {
    // Debug instructions go into their own list instead of the body, so names can be given at any
    // point while a function is being written. Nothing is looked up first, so naming a target
    // twice adds two entries.
    Instruction* instruction = NewInstruction(Op::OpName, Instruction::InvalidId, nullptr);
    instruction->AddOperand(target);
    instruction->AddOperand(MakeString(name));
    debug_.push_back(instruction);
    return instruction;
}

Instruction* Module::MemberName(Instruction* type, IOperand* member, std::string_view name) {
    Instruction* instruction = NewInstruction(Op::OpMemberName, Instruction::InvalidId, nullptr);
    AddAll(instruction, {type, member});
    instruction->AddOperand(MakeString(name));
    debug_.push_back(instruction);
    return instruction;
}

// Appends to the annotation list, apart from the body, and returns the instruction so that further
// operands can still be added.
Instruction* Module::Decorate(IOperand* target, Decoration decoration) {
    Instruction* instruction = NewInstruction(Op::OpDecorate, Instruction::InvalidId, nullptr);
    instruction->AddOperand(target);
    instruction->AddOperand(EnumLiteral(U32(decoration)));
    annotations_.push_back(instruction);
    return instruction;
}

// The extra operand is added after the instruction is already in annotations_. This works because
// the list holds pointers, so the stored entry and the returned one are the same object.
Instruction* Module::Decorate(IOperand* target, Decoration decoration, IOperand* extra) {
    Instruction* instruction = Decorate(target, decoration);
    instruction->AddOperand(extra);
    return instruction;
}

Instruction* Module::MemberDecorate(Instruction* type, IOperand* member, Decoration decoration) {
    Instruction* instruction = NewInstruction(Op::OpMemberDecorate, Instruction::InvalidId, nullptr);
    AddAll(instruction, {type, member});
    instruction->AddOperand(EnumLiteral(U32(decoration)));
    annotations_.push_back(instruction);
    return instruction;
}

// Builds on the shorter overload, as Decorate does; the extra operand must come after the
// decoration literal.
Instruction* Module::MemberDecorate(Instruction* type, IOperand* member, Decoration decoration, IOperand* extra) {
    Instruction* instruction = MemberDecorate(type, member, decoration);
    instruction->AddOperand(extra);
    return instruction;
}

// ---- Unplaced ----

Instruction* Module::Function(Instruction* resultType, FunctionControlMask control, Instruction* functionType) {
    // The id is taken now although the function is not placed in the body. The caller has to place
    // the returned instruction, and the ids follow the order of creation, not of placement.
    uint32_t id = TakeId();
    Instruction* function = NewInstruction(Op::OpFunction, id, resultType);
    function->AddOperand(EnumLiteral(U32(control)));
    function->AddOperand(functionType);
    return function;
}

// Like Function, this takes an id and leaves placement to the caller, since a variable belongs at
// module level or at the start of a function's first block, depending on its storage class.
Instruction* Module::Variable(Instruction* resultType, StorageClass storageClass, IOperand* initializer) {
    uint32_t id = TakeId();
    Instruction* variable = NewInstruction(Op::OpVariable, id, resultType);
    variable->AddOperand(EnumLiteral(U32(storageClass)));
    // The initializer is optional in OpVariable, so null means that the operand is left out
    // entirely.
    if (initializer != nullptr) {
        variable->AddOperand(initializer);
    }
    return variable;
}

// Created with InvalidId and without a TakeId call, unlike Function and Variable, and also not
// placed. A label can thus be made early and used as a branch target before its block begins.
Instruction* Module::Label() { return NewInstruction(Op::OpLabel, Instruction::InvalidId, nullptr); }

// ---- Function body with a result ----

Instruction* Module::FunctionParameter(Instruction* resultType) {
    // Goes into the body straight away, so the function must be placed first and the parameters
    // created in the order of its function type.
    return BodyWithResult(Op::OpFunctionParameter, resultType, {});
}

// The name is pasted twice, as the method and as the opcode: an entry Foo defines Module::Foo and
// emits Opcodes::OpFoo. An entry must therefore be spelled exactly like its opcode without the
// prefix.
#define SPV_DEFINE_UNARY(name)                                                                                         \
    Instruction* Module::name(Instruction* resultType, IOperand* value) {                                              \
        return BodyWithResult(Opcodes::Op##name, resultType, {value});                                                 \
    }
#define SPV_DEFINE_BINARY(name)                                                                                        \
    Instruction* Module::name(Instruction* resultType, IOperand* a, IOperand* b) {                                     \
        return BodyWithResult(Opcodes::Op##name, resultType, {a, b});                                                  \
    }
#define SPV_DEFINE_TERNARY(name)                                                                                       \
    Instruction* Module::name(Instruction* resultType, IOperand* a, IOperand* b, IOperand* c) {                        \
        return BodyWithResult(Opcodes::Op##name, resultType, {a, b, c});                                               \
    }
#define SPV_DEFINE_QUATERNARY(name)                                                                                    \
    Instruction* Module::name(Instruction* resultType, IOperand* a, IOperand* b, IOperand* c, IOperand* d) {           \
        return BodyWithResult(Opcodes::Op##name, resultType, {a, b, c, d});                                            \
    }
// Each list expands the macro once per entry, so a new instruction with a fixed number of operands
// needs a list entry and no handwritten body.
SPV_UNARY_BUILDERS(SPV_DEFINE_UNARY)
SPV_BINARY_BUILDERS(SPV_DEFINE_BINARY)
SPV_TERNARY_BUILDERS(SPV_DEFINE_TERNARY)
SPV_QUATERNARY_BUILDERS(SPV_DEFINE_QUATERNARY)
#undef SPV_DEFINE_UNARY
#undef SPV_DEFINE_BINARY
#undef SPV_DEFINE_TERNARY
#undef SPV_DEFINE_QUATERNARY

Instruction* Module::AccessChain(Instruction* resultType, IOperand* base, IOperand* index) {
    return BodyWithResult(Op::OpAccessChain, resultType, {base, index});
}

Instruction* Module::AccessChain(Instruction* resultType, IOperand* base, IOperand* index0, IOperand* index1) {
    return BodyWithResult(Op::OpAccessChain, resultType, {base, index0, index1});
}

Instruction* Module::AccessChain(Instruction* resultType, IOperand* base, IOperand* index0, IOperand* index1,
                                 IOperand* index2) {
    return BodyWithResult(Op::OpAccessChain, resultType, {base, index0, index1, index2});
}

// Adds the indexes once the instruction is already in the body. This relies on AppendToBody
// returning the very instruction it placed, as do the other builders that take an OperandList.
Instruction* Module::AccessChain(Instruction* resultType, IOperand* base, OperandList indexes) {
    Instruction* instruction = BodyWithResult(Op::OpAccessChain, resultType, {base});
    instruction->AddOperand(indexes);
    return instruction;
}

// The new value comes before the comparator, as SPIR-V orders them. This is the reverse of the C++
// compare-exchange functions, where the expected value is first.
Instruction* Module::AtomicCompareExchange(Instruction* resultType, IOperand* pointer, IOperand* memoryScope,
                                           IOperand* equalSemantics, IOperand* unequalSemantics, IOperand* value,
                                           IOperand* comparator) {
    return BodyWithResult(Op::OpAtomicCompareExchange, resultType,
                          {pointer, memoryScope, equalSemantics, unequalSemantics, value, comparator});
}

// SPIR-V gives a call a result id even when the function returns void, so this uses BodyWithResult
// and the result type is then the void type.
Instruction* Module::FunctionCall(Instruction* resultType, Instruction* function, OperandList arguments) {
    Instruction* instruction = BodyWithResult(Op::OpFunctionCall, resultType, {function});
    instruction->AddOperand(arguments);
    return instruction;
}

Instruction* Module::CompositeConstruct(Instruction* resultType, OperandList constituents) {
    Instruction* instruction = BodyWithResult(Op::OpCompositeConstruct, resultType, {});
    instruction->AddOperand(constituents);
    return instruction;
}

// The indexes are literals here, whereas AccessChain takes ids of index values.
Instruction* Module::CompositeExtract(Instruction* resultType, IOperand* composite, OperandList indexes) {
    Instruction* instruction = BodyWithResult(Op::OpCompositeExtract, resultType, {composite});
    instruction->AddOperand(indexes);
    return instruction;
}

// The component literals count through both vectors in sequence: with two four-component inputs, 0
// to 3 select from vector1 and 5 selects the second component of vector2.
Instruction* Module::VectorShuffle(Instruction* resultType, IOperand* vector1, IOperand* vector2,
                                   OperandList components) {
    Instruction* instruction = BodyWithResult(Op::OpVectorShuffle, resultType, {vector1, vector2});
    instruction->AddOperand(components);
    return instruction;
}

// The list is flat, with each value followed by the label of the block it comes from, so two
// predecessors make four operands. SPIR-V wants phis at the start of their block, and since this
// appends at the current end, call it before the block's other instructions.
Instruction* Module::Phi(Instruction* resultType, OperandList pairs) {
    Instruction* instruction = BodyWithResult(Op::OpPhi, resultType, {});
    instruction->AddOperand(pairs);
    return instruction;
}

// General form of GlslInstruction: the caller supplies the imported set and the number instead of
// having them looked up.
Instruction* Module::ExtInst(Instruction* resultType, Instruction* set, IOperand* instructionNumber,
                             OperandList operands) {
    Instruction* instruction = BodyWithResult(Op::OpExtInst, resultType, {set, instructionNumber});
    instruction->AddOperand(operands);
    return instruction;
}

Instruction* Module::Load(Instruction* resultType, IOperand* pointer, MemoryAccessMask memoryAccess) {
    Instruction* instruction = BodyWithResult(Op::OpLoad, resultType, {pointer});
    // Without memory access flags the word is omitted, not written as zero. A flag that carries a
    // parameter, such as Aligned, needs that operand added to the returned instruction.
    if (!IsAbsent(memoryAccess)) {
        instruction->AddOperand(EnumLiteral(U32(memoryAccess)));
    }
    return instruction;
}

Instruction* Module::ImageSampleImplicitLod(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                            ImageOperandsMask mask, OperandList imageOperands) {
    Instruction* instruction = BodyWithResult(Op::OpImageSampleImplicitLod, resultType, {sampledImage, coordinate});
    AppendOptionalImageOperands(instruction, mask, imageOperands);
    return instruction;
}

Instruction* Module::ImageFetch(Instruction* resultType, IOperand* image, IOperand* coordinate, ImageOperandsMask mask,
                                OperandList imageOperands) {
    Instruction* instruction = BodyWithResult(Op::OpImageFetch, resultType, {image, coordinate});
    AppendOptionalImageOperands(instruction, mask, imageOperands);
    return instruction;
}

// The depth reference is a fixed operand and must come before the mask, so it is part of the list
// given to BodyWithResult.
Instruction* Module::ImageSampleDrefImplicitLod(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                                IOperand* depthReference, ImageOperandsMask mask,
                                                OperandList imageOperands) {
    Instruction* instruction =
        BodyWithResult(Op::OpImageSampleDrefImplicitLod, resultType, {sampledImage, coordinate, depthReference});
    AppendOptionalImageOperands(instruction, mask, imageOperands);
    return instruction;
}

Instruction* Module::ImageDrefGather(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                     IOperand* depthReference, ImageOperandsMask mask, OperandList imageOperands) {
    Instruction* instruction =
        BodyWithResult(Op::OpImageDrefGather, resultType, {sampledImage, coordinate, depthReference});
    AppendOptionalImageOperands(instruction, mask, imageOperands);
    return instruction;
}

// The component operand selects which channel is gathered. ImageDrefGather has the depth reference
// in that position instead.
Instruction* Module::ImageGather(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                 IOperand* component, ImageOperandsMask mask, OperandList imageOperands) {
    Instruction* instruction = BodyWithResult(Op::OpImageGather, resultType, {sampledImage, coordinate, component});
    AppendOptionalImageOperands(instruction, mask, imageOperands);
    return instruction;
}

Instruction* Module::ImageRead(Instruction* resultType, IOperand* image, IOperand* coordinate, ImageOperandsMask mask,
                               OperandList imageOperands) {
    Instruction* instruction = BodyWithResult(Op::OpImageRead, resultType, {image, coordinate});
    // The mask is written without an absence test, unlike in ImageFetch, so the caller must pass
    // the mask to be encoded and a list that matches its bits.
    instruction->AddOperand(EnumLiteral(U32(mask)));
    instruction->AddOperand(imageOperands);
    return instruction;
}

Instruction* Module::ImageSampleExplicitLod(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                            ImageOperandsMask mask, OperandList imageOperands) {
    Instruction* instruction = BodyWithResult(Op::OpImageSampleExplicitLod, resultType, {sampledImage, coordinate});
    // Explicit-lod sampling must state a Lod or Grad operand, so SPIR-V makes the mask word
    // mandatory here, while the implicit forms may omit it.
    instruction->AddOperand(EnumLiteral(U32(mask)));
    if (!IsAbsent(mask)) {
        instruction->AddOperand(imageOperands);
    }
    return instruction;
}

Instruction* Module::ImageSampleDrefExplicitLod(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                                IOperand* depthReference, ImageOperandsMask mask,
                                                OperandList imageOperands) {
    Instruction* instruction =
        BodyWithResult(Op::OpImageSampleDrefExplicitLod, resultType, {sampledImage, coordinate, depthReference});
    instruction->AddOperand(EnumLiteral(U32(mask)));
    if (!IsAbsent(mask)) {
        instruction->AddOperand(imageOperands);
    }
    return instruction;
}

// ---- Function body without a result ----

#define SPV_DEFINE_NULLARY(name)                                                                                       \
    Instruction* Module::name() { return Statement(Opcodes::Op##name, {}); }
// These statements consist of the opcode alone. Pasting works as in the lists above, with
// Statement in place of BodyWithResult.
SPV_NULLARY_STATEMENT_BUILDERS(SPV_DEFINE_NULLARY)
#undef SPV_DEFINE_NULLARY

Instruction* Module::Store(IOperand* pointer, IOperand* object, MemoryAccessMask memoryAccess) {
    Instruction* instruction = Statement(Op::OpStore, {pointer, object});
    if (!IsAbsent(memoryAccess)) {
        instruction->AddOperand(EnumLiteral(U32(memoryAccess)));
    }
    return instruction;
}

// Ends the current block, so the next thing placed in the body has to be a label or the end of the
// function.
Instruction* Module::Branch(Instruction* targetLabel) { return Statement(Op::OpBranch, {targetLabel}); }

// The weights are either left out, as an empty list, or given as exactly two literals, for the
// true and the false label in that order.
Instruction* Module::BranchConditional(IOperand* condition, Instruction* trueLabel, Instruction* falseLabel,
                                       OperandList branchWeights) {
    Instruction* instruction = Statement(Op::OpBranchConditional, {condition, trueLabel, falseLabel});
    instruction->AddOperand(branchWeights);
    return instruction;
}

// The merge must be the second-last instruction of the loop header, so call this directly before
// the Branch or BranchConditional that ends the block. The control word is required by SPIR-V and
// is written in all cases.
Instruction* Module::LoopMerge(Instruction* mergeBlock, Instruction* continueTarget, LoopControlMask loopControl) {
    Instruction* instruction = Statement(Op::OpLoopMerge, {mergeBlock, continueTarget});
    instruction->AddOperand(EnumLiteral(U32(loopControl)));
    return instruction;
}

// Has the same placement rule as LoopMerge: the conditional branch or switch that it describes
// must follow immediately.
Instruction* Module::SelectionMerge(Instruction* mergeBlock, SelectionControlMask selectionControl) {
    Instruction* instruction = Statement(Op::OpSelectionMerge, {mergeBlock});
    instruction->AddOperand(EnumLiteral(U32(selectionControl)));
    return instruction;
}

Instruction* Module::ReturnValue(IOperand* value) { return Statement(Op::OpReturnValue, {value}); }

// Scopes and semantics are ids of integer constants, not literals, so they have to come from
// Constant or a similar builder.
Instruction* Module::ControlBarrier(IOperand* executionScope, IOperand* memoryScope, IOperand* semantics) {
    return Statement(Op::OpControlBarrier, {executionScope, memoryScope, semantics});
}

Instruction* Module::MemoryBarrier(IOperand* memoryScope, IOperand* semantics) {
    return Statement(Op::OpMemoryBarrier, {memoryScope, semantics});
}

Instruction* Module::ImageWrite(IOperand* image, IOperand* coordinate, IOperand* texel, ImageOperandsMask mask,
                                OperandList imageOperands) {
    Instruction* instruction = Statement(Op::OpImageWrite, {image, coordinate, texel});
    // As in ImageRead, the mask word is written unconditionally and the list after it has to agree
    // with its bits.
    instruction->AddOperand(EnumLiteral(U32(mask)));
    instruction->AddOperand(imageOperands);
    return instruction;
}

Instruction* Module::CooperativeMatrixStoreNV(IOperand* pointer, IOperand* object, IOperand* stride,
                                              IOperand* columnMajor) {
    return Statement(Op::OpCooperativeMatrixStoreNV, {pointer, object, stride, columnMajor});
}

// The layout comes before the stride here, while the NV form has the stride first and its
// column-major flag last, so arguments cannot be carried over from one call to the other in the
// same order.
Instruction* Module::CooperativeMatrixStoreKHR(IOperand* pointer, IOperand* object, IOperand* memoryLayout,
                                               IOperand* stride) {
    return Statement(OpCooperativeMatrixStoreKHR, {pointer, object, memoryLayout, stride});
}

// This instruction terminates its block in SPIR-V, so no separate return or branch may follow it
// there.
Instruction* Module::EmitMeshTasksEXT(IOperand* groupCountX, IOperand* groupCountY, IOperand* groupCountZ,
                                      IOperand* payload) {
    return Statement(Op::OpEmitMeshTasksEXT, {groupCountX, groupCountY, groupCountZ, payload});
}

Instruction* Module::SetMeshOutputsEXT(IOperand* vertexCount, IOperand* primitiveCount) {
    return Statement(Op::OpSetMeshOutputsEXT, {vertexCount, primitiveCount});
}

// ---- GLSL.std.450 ----

#define SPV_DEFINE_GLSL_UNARY(name)                                                                                    \
    Instruction* Module::Glsl##name(Instruction* resultType, IOperand* x) {                                            \
        return GlslInstruction(GLSLstd450##name, resultType, {x});                                                     \
    }
// Pastes the name into both the method and the GLSLstd450 constant: an entry Foo defines
// Module::GlslFoo and passes GLSLstd450Foo as the instruction number.
#define SPV_DEFINE_GLSL_BINARY(name)                                                                                   \
    Instruction* Module::Glsl##name(Instruction* resultType, IOperand* x, IOperand* y) {                               \
        return GlslInstruction(GLSLstd450##name, resultType, {x, y});                                                  \
    }
#define SPV_DEFINE_GLSL_TERNARY(name)                                                                                  \
    Instruction* Module::Glsl##name(Instruction* resultType, IOperand* x, IOperand* y, IOperand* z) {                  \
        return GlslInstruction(GLSLstd450##name, resultType, {x, y, z});                                               \
    }
// GlslInstruction requests the import itself, so these builders need no earlier setup call by the
// user of Module.
SPV_GLSL_UNARY_BUILDERS(SPV_DEFINE_GLSL_UNARY)
SPV_GLSL_BINARY_BUILDERS(SPV_DEFINE_GLSL_BINARY)
SPV_GLSL_TERNARY_BUILDERS(SPV_DEFINE_GLSL_TERNARY)
#undef SPV_DEFINE_GLSL_UNARY
#undef SPV_DEFINE_GLSL_BINARY
#undef SPV_DEFINE_GLSL_TERNARY

}  // namespace Spv::Generator
