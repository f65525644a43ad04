/*
 * Collects the instructions of a SPIR-V module and turns them into bytes. Instructions and
 * literals come from two pools, result ids from the counter bound_, and each placed instruction
 * joins the list of its section. Types, constants and imports are looked up by content first, so
 * that equal requests share one id. Generate puts the lists into the order SPIR-V demands,
 * measures them, writes them, then closes the module and rewinds the pools. From then on the
 * pooled objects may be handed out again, so everything has to be placed before that call.
 */
#include "spirv_builder/Module.h"

#include <algorithm>

#include "shader/translator/TranslatorException.h"
#include "spirv_builder/BinaryWriter.h"
#include "spirv_builder/DeterministicHashCode.h"

namespace Spv::Generator {

using Vesmorn::Graphics::Shader::ThrowInvalidOperation;

namespace {

constexpr uint32_t MagicNumber = 0x07230203u;

// Must cover no more than TypeKey::operator== compares (opcode and content); otherwise equal types
// could land in different buckets and be declared twice.
uint32_t TypeKeyHash(const Instruction& type) {
    return DeterministicHashCode::Combine(static_cast<uint32_t>(type.Opcode()), type.GetHashCodeContent());
}

// The result type is mixed in because the same operand content under two types makes two different
// constants.
uint32_t ConstantKeyHash(const Instruction& constant) {
    return DeterministicHashCode::Combine(static_cast<uint32_t>(constant.Opcode()), constant.GetHashCodeContent(),
                                          constant.GetHashCodeResultType());
}

}  // namespace

bool Module::TypeKey::operator==(const TypeKey& other) const {
    return instruction->Opcode() == other.instruction->Opcode() && instruction->EqualsContent(*other.instruction);
}

// Linear probing from the hash's home slot, wrapping at the end by the mask. The walk ends because
// Add keeps at least half of the slots empty. The check for an empty table is needed: with no
// slots the mask would wrap to all ones and the index would point at nothing.
Instruction* Module::ConstantTable::Find(const Instruction& constant, uint32_t hash) const {
    if (count_ == 0) {
        return nullptr;
    }
    for (size_t i = SlotOf(hash);; i = (i + 1) & (slots_.size() - 1)) {
        const Slot& slot = slots_[i];
        if (slot.instruction == nullptr) {
            return nullptr;
        }
        // The stored hash is compared first, so that colliding neighbours are mostly passed over
        // without reading their instructions.
        if (slot.hash == hash && slot.instruction->Opcode() == constant.Opcode() &&
            slot.instruction->EqualsContent(constant) && slot.instruction->EqualsResultType(constant)) {
            return slot.instruction;
        }
    }
}

void Module::ConstantTable::Add(Instruction* constant, uint32_t hash) {
    // Keeps the table at most half full. The first Add finds 2 > 0 and makes 64 slots; the 33rd
    // finds 66 > 64 and doubles them to 128.
    if (2 * (count_ + 1) > slots_.size()) {
        Grow();
    }
    // The home slot depends on the table size, so it is computed only after a possible Grow.
    size_t i = SlotOf(hash);
    while (slots_[i].instruction != nullptr) {
        i = (i + 1) & (slots_.size() - 1);
    }
    slots_[i] = Slot{constant, hash};
    ++count_;
}

// Places every entry anew, as the wider mask changes home slots. The hashes kept in the slots are
// enough for this; no instruction is hashed again, and count_ stays as it is.
void Module::ConstantTable::Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
    for (const Slot& slot : old) {
        if (slot.instruction != nullptr) {
            size_t i = SlotOf(slot.hash);
            while (slots_[i].instruction != nullptr) {
                i = (i + 1) & (slots_.size() - 1);
            }
            slots_[i] = slot;
        }
    }
}

Module::Module(uint32_t version, GeneratorPool<Instruction>* instructionPool,
               GeneratorPool<LiteralInteger>* literalPool)
    : instructionPool_(instructionPool), literalPool_(literalPool), version_(version) {
    if (instructionPool_ == nullptr) {
        ownedInstructionPool_ = std::make_unique<GeneratorPool<Instruction>>(1000, 200);
        instructionPool_ = ownedInstructionPool_.get();
    }
    if (literalPool_ == nullptr) {
        ownedLiteralPool_ = std::make_unique<GeneratorPool<LiteralInteger>>(1000, 200);
        literalPool_ = ownedLiteralPool_.get();
    }
    SetCurrentLiteralPool(literalPool_);
}

Module::~Module() = default;

void Module::CheckOpen() const {
    if (written_) {
        ThrowInvalidOperation("The SPIR-V module was already written.");
    }
}

// The pool returns objects as their last user left them, so Set has to run before anything else
// touches the instruction. CheckOpen comes first so that a refused call takes nothing from the
// pool.
Instruction* Module::NewInstruction(Op opcode, uint32_t id, Instruction* resultType) {
    CheckOpen();
    Instruction* instruction = instructionPool_->Allocate();
    instruction->Set(opcode, id, resultType);
    return instruction;
}

// Literals have to come from this module's own pool, because another module's pool may be rewound
// while this one is still being built. From serves only while this pool is the thread's current
// one; otherwise the literal is allocated here directly.
LiteralInteger* Module::EnumLiteral(uint32_t value) {
    if (literalPool_ == CurrentLiteralPool()) {
        return LiteralInteger::From(static_cast<int32_t>(value));
    }
    LiteralInteger* literal = literalPool_->Allocate();
    // Going through int32_t extends the sign: 0x80000000 is stored as 0xFFFFFFFF80000000.
    literal->Reset(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))), IntegerType::Int32, 1);
    return literal;
}

// Copies the text, so the caller's view may end. Appending to a deque leaves earlier elements
// where they are, which keeps the returned pointers valid for the module's life.
LiteralString* Module::MakeString(std::string_view text) { return &strings_.emplace_back(std::string(text)); }

Instruction* Module::AppendToBody(Instruction* instruction) {
    functionDefinitions_.push_back(instruction);
    return instruction;
}

Instruction* Module::Reuse(Instruction* duplicate, Instruction* earlier) {
    // The duplicate was made by the builder that called us and is known to nobody else: when it
    // is the pool's last, the pool takes it back and the earlier declaration is returned.
    if (instructionPool_->GiveBack(duplicate)) {
        return earlier;
    }
    // The duplicate joins no section list, so the id is still declared only once in the output.
    duplicate->SetId(earlier->Id());
    return duplicate;
}

// ---- Module-level operations ----

void Module::AddCapability(Capability capability) {
    CheckOpen();
    // Repeated requests are not merged: each one becomes an instruction of its own in Preamble.
    capabilities_.push_back(capability);
}

void Module::AddExtension(std::string_view name) {
    CheckOpen();
    extensions_.emplace_back(name);
}

// A later call replaces the earlier choice; Preamble reads the values only when the module is
// written.
void Module::SetMemoryModel(AddressingModel addressingModel, MemoryModel memoryModel) {
    CheckOpen();
    addressingModel_ = addressingModel;
    memoryModel_ = memoryModel;
}

Instruction* Module::AddExtInstImport(std::string_view name) {
    for (const ImportEntry& entry : extInstImports_) {
        if (entry.name == name) {
            return entry.instruction;
        }
    }
    Instruction* import = NewInstruction(Op::OpExtInstImport, Instruction::InvalidId, nullptr);
    import->AddOperand(MakeString(name));
    import->SetId(TakeId());
    // Kept apart from the function body, because Preamble has to place imports before the memory
    // model.
    extInstImports_.push_back(ImportEntry{std::string(name), import});
    return import;
}

void Module::AddEntryPoint(ExecutionModel executionModel, Instruction* function, std::string_view name,
                           OperandList interfaces) {
    Instruction* entryPoint = NewInstruction(Op::OpEntryPoint, Instruction::InvalidId, nullptr);
    entryPoint->AddOperand(EnumLiteral(static_cast<uint32_t>(executionModel)));
    entryPoint->AddOperand(function);
    entryPoint->AddOperand(MakeString(name));
    // The interface ids go last: their number varies, and SPIR-V reads them up to the end of the
    // instruction.
    entryPoint->AddOperand(interfaces);
    entryPoints_.push_back(entryPoint);
}

void Module::AddExecutionMode(Instruction* function, ExecutionMode mode, OperandList parameters) {
    Instruction* executionMode = NewInstruction(Op::OpExecutionMode, Instruction::InvalidId, nullptr);
    executionMode->AddOperand(function);
    executionMode->AddOperand(EnumLiteral(static_cast<uint32_t>(mode)));
    executionMode->AddOperand(parameters);
    executionModes_.push_back(executionMode);
}

// The hash is taken on entry, so operands that tell this type from others must be present before
// the call.
Instruction* Module::AddTypeDeclaration(Instruction* type, bool forceIdAllocation) {
    CheckOpen();
    TypeKey key{type, TypeKeyHash(*type)};
    if (forceIdAllocation) {
        frequentTypes_ = FrequentTypes{};  // the forced type may replace an equal entry
    } else {
        auto found = typeMap_.find(key);
        if (found != typeMap_.end()) {
            return Reuse(type, found->second);
        }
    }
    type->SetId(TakeId());
    // With an equal entry present, only the mapped instruction changes. If a struct has id 5 and
    // an equal one is forced as id 9, later unforced requests get 9, while both stay in types_ and
    // are written.
    typeMap_.insert_or_assign(key, type);
    types_.push_back(type);
    return type;
}

Instruction* Module::AddConstant(Instruction* constant) {
    CheckOpen();
    const uint32_t hash = ConstantKeyHash(*constant);
    if (Instruction* found = constantMap_.Find(*constant, hash)) {
        return Reuse(constant, found);
    }
    constant->SetId(TakeId());
    // Find has just shown that no equal constant is present, which Add requires; the same hash
    // serves both calls.
    constantMap_.Add(constant, hash);
    constants_.push_back(constant);
    return constant;
}

Instruction* Module::AddLabel(Instruction* label) {
    CheckOpen();
    label->SetId(TakeId());
    return AppendToBody(label);
}

// The new id replaces the one given when the variable was made: made as 7, placed as 8, it leaves
// 7 unused. Record its id only after this call. SPIR-V wants local variables at the start of a
// function's first block, and the body keeps call order, so place them right after that label.
Instruction* Module::AddLocalVariable(Instruction* variable) {
    CheckOpen();
    variable->SetId(TakeId());
    return AppendToBody(variable);
}

Instruction* Module::AddGlobalVariable(Instruction* variable) {
    CheckOpen();
    variable->SetId(TakeId());
    // Its place among types and constants is decided later by its id, not by this list.
    globals_.push_back(variable);
    return variable;
}

// The body is one flat sequence in call order, so the function has to be appended before its
// parameters, labels and statements.
Instruction* Module::AddFunction(Instruction* function) {
    CheckOpen();
    return AppendToBody(function);
}

// ---- Writer ----

namespace {

// Words the instruction takes when written (the count is not cut to 16 bits here).
size_t WrittenWords(const Instruction& instruction) {
    // One word holds opcode and length; result type, result id and operands follow. A 32-bit
    // integer OpConstant takes 1 + 1 + 1 + 1 = 4.
    size_t words = 1;
    if (instruction.ResultType() != nullptr) {
        ++words;
    }
    if (instruction.IsBound()) {
        ++words;
    }
    const InstructionOperands operands = instruction.Operands();
    for (int32_t i = 0; i < operands.Count(); ++i) {
        // An instruction operand is its id: the operand itself is not read.
        words += operands.IsInstruction(i) ? 1 : operands[i]->GetWordCount();
    }
    return words;
}

}  // namespace

std::vector<uint8_t> Module::Generate() {
    CheckOpen();
    // The module is walked twice, first for its size: the bytes are written once, into storage
    // of the exact size.
    const std::vector<const Instruction*> preamble = Preamble();
    // Both lists are made once and used for both walks, so the measured and the written
    // instructions are the same. Preamble allocates from the pools and therefore has to run while
    // the module is open.
    const std::vector<const Instruction*> declarations = Declarations();
    // The header's five words. A module to which nothing was added has only the three-word memory
    // model besides: 8 words, 32 bytes.
    size_t words = 5;
    ForEachInstruction(preamble, declarations,
                       [&words](const Instruction& instruction) { words += WrittenWords(instruction); });
    BinaryWriter writer(4 * words);
    writer.Write32(MagicNumber);
    writer.Write32(version_);
    writer.Write32(0);
    // bound_ is the next free id, hence one above the highest given, as SPIR-V requires: after ids
    // 1 to 9 it is 10.
    writer.Write32(bound_);
    writer.Write32(0);
    ForEachInstruction(preamble, declarations,
                       [&writer](const Instruction& instruction) { instruction.Write(writer); });

    // Reached only when every instruction was written; an exception before this leaves the module
    // open. The rewinds must follow the last write, which still reads pooled objects, while the
    // finished bytes no longer depend on them.
    written_ = true;
    instructionPool_->Rewind();
    literalPool_->Rewind();
    Detail::ForgetCurrentLiteralPool(literalPool_);
    return writer.Take();
}

// Builds the sections in SPIR-V's order: capabilities, extensions, imports, memory model. Each
// call makes new instructions, apart from the imports, which already carry ids.
std::vector<const Instruction*> Module::Preamble() {
    std::vector<const Instruction*> preamble;
    for (Capability capability : capabilities_) {
        Instruction* instruction = NewInstruction(Op::OpCapability, Instruction::InvalidId, nullptr);
        instruction->AddOperand(EnumLiteral(static_cast<uint32_t>(capability)));
        preamble.push_back(instruction);
    }
    for (const std::string& extension : extensions_) {
        Instruction* instruction = NewInstruction(Op::OpExtension, Instruction::InvalidId, nullptr);
        instruction->AddOperand(MakeString(extension));
        preamble.push_back(instruction);
    }
    for (const ImportEntry& entry : extInstImports_) {
        preamble.push_back(entry.instruction);
    }
    Instruction* memoryModel = NewInstruction(Op::OpMemoryModel, Instruction::InvalidId, nullptr);
    memoryModel->AddOperand(EnumLiteral(static_cast<uint32_t>(addressingModel_)));
    memoryModel->AddOperand(EnumLiteral(static_cast<uint32_t>(memoryModel_)));
    preamble.push_back(memoryModel);
    return preamble;
}

std::vector<const Instruction*> Module::Declarations() const {
    std::vector<const Instruction*> declarations;
    declarations.reserve(types_.size() + globals_.size() + constants_.size());
    declarations.insert(declarations.end(), types_.begin(), types_.end());
    declarations.insert(declarations.end(), globals_.begin(), globals_.end());
    declarations.insert(declarations.end(), constants_.begin(), constants_.end());
    // SPIR-V wants a declaration before its use, and ids follow the order of placement. With an
    // int type as 1, a length constant as 2 and an array type as 3, the joined lists read 1, 3, 2;
    // sorting puts the length back before the array.
    std::stable_sort(declarations.begin(), declarations.end(),
                     [](const Instruction* a, const Instruction* b) { return a->Id() < b->Id(); });
    return declarations;
}

// Sets the layout for measuring and writing alike, so a new section added here is counted and
// written together.
template <class Visit>
void Module::ForEachInstruction(const std::vector<const Instruction*>& preamble,
                                const std::vector<const Instruction*>& declarations, Visit visit) const {
    for (const Instruction* instruction : preamble) {
        visit(*instruction);
    }
    // These sections name ids declared further down, such as functions and variables; SPIR-V
    // allows that here and requires them ahead of the types.
    for (const std::vector<Instruction*>* section : {&entryPoints_, &executionModes_, &debug_, &annotations_}) {
        for (const Instruction* instruction : *section) {
            visit(*instruction);
        }
    }
    for (const Instruction* instruction : declarations) {
        visit(*instruction);
    }
    for (const Instruction* instruction : functionDeclarations_) {
        visit(*instruction);
    }
    for (const Instruction* instruction : functionDefinitions_) {
        visit(*instruction);
    }
}

}  // namespace Spv::Generator
