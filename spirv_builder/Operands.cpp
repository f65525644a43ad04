/*
 * Turns plain values into pooled numeric literals, and stores, compares, hashes, prints and
 * serialises the operands and instructions of a SPIR-V module. Conversions go through a per-thread
 * literal pool fronted by a small value cache, so a pool must be set on the thread first. An
 * instruction collects tagged operand words, inline at first and then in a heap array, and its
 * write, hash and equality methods walk them. The IOperand methods switch on the stored kind and
 * forward to the concrete class; instruction operands lead back into Instruction, so hashing,
 * comparing and printing recurse through the operand graph while writing stops at ids.
 */
#include "spirv_builder/Operands.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "shader/translator/TranslatorException.h"
#include "spirv_builder/BinaryWriter.h"
#include "spirv_builder/BuilderTables.h"
#include "spirv_builder/DeterministicHashCode.h"

namespace Spv::Generator {

using Vesmorn::Graphics::Shader::ThrowInvalidOperation;

namespace {

thread_local GeneratorPool<LiteralInteger>* currentLiteralPool = nullptr;

// The literals handed out lately on this thread, by value: the same few values (widths, counts,
// small constants, enumerants) are converted over and over, and sharing one object per value keeps
// the literal pool small. Valid only while the current pool is neither changed nor rewound.
struct LiteralCache {
    // The full value and type are kept because different keys can share a slot; the slot number
    // alone doesn't prove a match.
    struct Entry {
        uint64_t data;
        LiteralInteger* literal;  // null: empty
        IntegerType type;
    };
    static constexpr unsigned Bits = 9;

    // Pool and generation together tell which pool state the entries belong to. If either differs
    // from the current pool, the stored pointers must not be used.
    const GeneratorPool<LiteralInteger>* pool = nullptr;
    uint64_t generation = 0;
    std::array<Entry, size_t{1} << Bits> entries{};

    void Reset(const GeneratorPool<LiteralInteger>* owner) {
        pool = owner;
        generation = owner != nullptr ? owner->Generation() : 0;
        entries.fill(Entry{0, nullptr, IntegerType::Int32});
    }
};

thread_local LiteralCache literalCache;

// Direct-mapped index: the type goes into bits 59 to 61, so equal bits of different types usually
// land apart. The multiplication carries the low bits upwards and the shift keeps the top 9,
// giving 0 to 511, which always fits the table.
size_t LiteralSlot(uint64_t data, IntegerType type) {
    const uint64_t key = data ^ (static_cast<uint64_t>(type) << 59);
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - LiteralCache::Bits));
}

// The slow path of NextLiteral: a new literal from the pool, recorded in the table.
[[gnu::noinline]] LiteralInteger* MakeLiteral(uint64_t data, IntegerType type, uint16_t wordCount) {
    GeneratorPool<LiteralInteger>* pool = currentLiteralPool;
    // Has to come before the cache check, which dereferences the pool.
    if (pool == nullptr) {
        ThrowInvalidOperation("No SPIR-V module is being built on this thread.");
    }
    LiteralCache& cache = literalCache;
    // A stale table is emptied whole before the new entry goes in. Updating only the generation
    // would make old pointers look valid again.
    if (cache.pool != pool || cache.generation != pool->Generation()) {
        cache.Reset(pool);
    }
    LiteralInteger* literal = pool->Allocate();
    literal->Reset(data, type, wordCount);
    // Overwrites whatever held the slot. The evicted literal stays in the pool and usable, but a
    // later conversion of its value makes a second object, so literals must be compared with
    // Equals and not by address.
    cache.entries[LiteralSlot(data, type)] = LiteralCache::Entry{data, literal, type};
    return literal;
}

// Fast path, needing no lock because both the pool pointer and the cache are per thread. The word
// count isn't part of the match because the From conversions tie it to the type: one word for
// Int32 and Float32, two for Int64, UInt64 and Float64. A null pool falls through to MakeLiteral,
// which throws.
LiteralInteger* NextLiteral(uint64_t data, IntegerType type, uint16_t wordCount) {
    const GeneratorPool<LiteralInteger>* pool = currentLiteralPool;
    const LiteralCache& cache = literalCache;
    if (pool != nullptr && cache.pool == pool && cache.generation == pool->Generation()) {
        const LiteralCache::Entry& entry = cache.entries[LiteralSlot(data, type)];
        if (entry.literal != nullptr && entry.data == data && entry.type == type) {
            return entry.literal;
        }
    }
    return MakeLiteral(data, type, wordCount);
}

const char* IntegerTypeName(IntegerType type) {
    switch (type) {
    case IntegerType::UInt32: return "UInt32";
    case IntegerType::Int32: return "Int32";
    case IntegerType::UInt64: return "UInt64";
    case IntegerType::Int64: return "Int64";
    case IntegerType::Float32: return "Float32";
    case IntegerType::Float64: return "Float64";
    }
    return "Invalid";
}

// Picks the message by opcode, since variables and labels get their ids from separate add calls
// that the caller may have left out.
[[noreturn]] void ThrowUnbound(const Instruction& instruction) {
    constexpr const char* opening = "Id wasn't bound to the module, please make sure to call ";
    switch (instruction.Opcode()) {
    case Op::OpVariable: ThrowInvalidOperation(std::string(opening) + "AddLocalVariable or AddGlobalVariable");
    case Op::OpLabel: ThrowInvalidOperation(std::string(opening) + "AddLabel");
    default: ThrowInvalidOperation("Internal error");
    }
}

}  // namespace

GeneratorPool<LiteralInteger>* CurrentLiteralPool() { return currentLiteralPool; }

// Empties the cache even when the same pool is set again, so no literal from before the call is
// handed out after it.
void SetCurrentLiteralPool(GeneratorPool<LiteralInteger>* pool) {
    currentLiteralPool = pool;
    literalCache.Reset(pool);
}

// Drops this thread's references to the given pool and leaves another current pool alone. The
// cache has to be cleared too: a later pool at the same address with the same generation would
// otherwise match the old entries.
void Detail::ForgetCurrentLiteralPool(const GeneratorPool<LiteralInteger>* pool) {
    if (currentLiteralPool == pool) {
        currentLiteralPool = nullptr;
    }
    if (literalCache.pool == pool) {
        literalCache.Reset(nullptr);
    }
}

// ---- IOperand: dispatch by kind ----

std::string IOperand::ToString() const {
    // The casts pick the derived class's own method, which hides the one here. If a derived class
    // lost its version, the call would resolve to this function again and recurse without end.
    switch (Kind()) {
    case OperandType::Instruction: return static_cast<const Instruction*>(this)->ToString();
    case OperandType::Number: return static_cast<const LiteralInteger*>(this)->ToString();
    case OperandType::String: return static_cast<const LiteralString*>(this)->ToString();
    case OperandType::Invalid: break;
    }
    return "Invalid";
}

bool IOperand::Equals(const IOperand& other) const {
    // Checked first because the casts below apply this object's kind to the other operand as well.
    if (kind_ != other.kind_) {
        return false;
    }
    switch (Kind()) {
    case OperandType::Instruction:
        return static_cast<const Instruction*>(this)->Equals(static_cast<const Instruction&>(other));
    case OperandType::Number:
        return static_cast<const LiteralInteger*>(this)->Equals(static_cast<const LiteralInteger&>(other));
    case OperandType::String:
        return static_cast<const LiteralString*>(this)->Equals(static_cast<const LiteralString&>(other));
    case OperandType::Invalid: break;
    }
    return false;
}

uint32_t IOperand::GetHashCode() const {
    switch (Kind()) {
    case OperandType::Instruction: return static_cast<const Instruction*>(this)->GetHashCode();
    case OperandType::Number: return static_cast<const LiteralInteger*>(this)->GetHashCode();
    case OperandType::String: return static_cast<const LiteralString*>(this)->GetHashCode();
    case OperandType::Invalid: break;
    }
    return 0;
}

uint16_t IOperand::GetWordCount() const {
    switch (Kind()) {
    // As an operand, an instruction is just its id, however long its own encoding is.
    case OperandType::Instruction: return 1;
    case OperandType::Number: return static_cast<const LiteralInteger*>(this)->WordCount();
    case OperandType::String: return static_cast<const LiteralString*>(this)->GetWordCount();
    case OperandType::Invalid: break;
    }
    return 0;
}

void IOperand::WriteOperand(BinaryWriter& writer) const {
    switch (Kind()) {
    case OperandType::Instruction: static_cast<const Instruction*>(this)->WriteOperand(writer); return;
    case OperandType::Number: {
        const auto* literal = static_cast<const LiteralInteger*>(this);
        if (literal->WordCount() == 1) {
            // Keeps the low 32 bits. A negative Int32 is stored sign-extended, so -1 is held as 64
            // one bits and written as 0xFFFFFFFF.
            writer.Write32(static_cast<uint32_t>(literal->Data()));
        } else {
            writer.Write64(literal->Data());
        }
        return;
    }
    case OperandType::String: {
        const std::string& text = static_cast<const LiteralString*>(this)->Text();
        writer.WriteAscii(text);
        // Adds one to four zero bytes, so there is always a terminator and the text ends on a word
        // boundary. "abc" gets one zero and takes one word; "main" gets four and takes two. This
        // must agree with LiteralString::GetWordCount, which computes size / 4 + 1.
        writer.WriteZeros(4 - text.size() % 4);
        return;
    }
    case OperandType::Invalid: break;
    }
}

// ---- Literals ----

LiteralInteger* LiteralInteger::From(int32_t value) {
    // Sign extension gives each 32-bit value one 64-bit form, which the cache lookup and Equals
    // rely on.
    return NextLiteral(static_cast<uint64_t>(static_cast<int64_t>(value)), IntegerType::Int32, 1);
}

LiteralInteger* LiteralInteger::From(uint32_t value) { return From(static_cast<int32_t>(value)); }

LiteralInteger* LiteralInteger::From(int64_t value) {
    return NextLiteral(static_cast<uint64_t>(value), IntegerType::Int64, 2);
}

LiteralInteger* LiteralInteger::From(uint64_t value) { return NextLiteral(value, IntegerType::UInt64, 2); }

LiteralInteger* LiteralInteger::From(float value) {
    // Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000. Equality is
    // therefore bitwise, so 0.0f and -0.0f are different literals.
    return NextLiteral(std::bit_cast<uint32_t>(value), IntegerType::Float32, 1);
}

LiteralInteger* LiteralInteger::From(double value) {
    return NextLiteral(std::bit_cast<uint64_t>(value), IntegerType::Float64, 2);
}

// The conditional yields an int, so true gives the same kind of literal as From(1).
LiteralInteger* LiteralInteger::FromBool(bool value) { return From(value ? 1 : 0); }

uint32_t LiteralInteger::GetHashCode() const {
    // The type is left out, so Int64 5 and UInt64 5 hash alike although Equals tells them apart.
    // Equal literals still get equal hashes.
    return DeterministicHashCode::Combine(static_cast<uint32_t>(OperandType::Number), data_);
}

std::string LiteralInteger::ToString() const { return fmt::format("{} {}", IntegerTypeName(Type()), data_); }

uint32_t LiteralString::GetHashCode() const {
    return DeterministicHashCode::Combine(static_cast<uint32_t>(OperandType::String),
                                          DeterministicHashCode::GetHashCode(text_));
}

// ---- Operand lists ----

IOperand* OperandList::operator[](size_t index) const {
    // The list keeps an untyped pointer to an array of concrete pointers, so the array must be
    // read as its real element type before the element is converted to IOperand*. The index isn't
    // checked against the size.
    switch (element_) {
    case Element::Instruction: return static_cast<Instruction* const*>(data_)[index];
    case Element::Literal: return static_cast<LiteralInteger* const*>(data_)[index];
    case Element::Operand: break;
    }
    return static_cast<IOperand* const*>(data_)[index];
}

// ---- Instruction ----

void Instruction::Set(Op opcode, uint32_t id, Instruction* resultType) {
    // The opcode is kept in 16 bits, the width it has in the first word of an encoded instruction.
    opcode_ = static_cast<uint16_t>(opcode);
    id_ = id;
    resultType_ = resultType;
    ClearOperands();
}

// Reached from AddOperand once the two inline slots are full, and on each later add because
// Spilled is larger than InlineCount. The third operand allocates four slots and the fifth moves
// to eight. Growing frees the old array, so views taken earlier from Operands() no longer hold.
void Instruction::AddSpilled(uintptr_t item) {
    Spill* spill = nullptr;
    if (inlineCount_ != Spilled) {
        constexpr int32_t capacity = 2 * InlineCount;
        spill = static_cast<Spill*>(::operator new(sizeof(Spill) + capacity * sizeof(uintptr_t)));
        spill->Count = InlineCount;
        spill->Capacity = capacity;
        // The slots share memory with the spill pointer, so they are copied out before the pointer
        // is stored at the end.
        std::copy(storage_.slots, storage_.slots + InlineCount, spill->Items());
        inlineCount_ = Spilled;
    } else {
        spill = storage_.spill;
        if (spill->Count == spill->Capacity) {
            const int32_t capacity = 2 * spill->Capacity;
            auto* grown =
                static_cast<Spill*>(::operator new(sizeof(Spill) + static_cast<size_t>(capacity) * sizeof(uintptr_t)));
            grown->Count = spill->Count;
            grown->Capacity = capacity;
            std::copy(spill->Items(), spill->Items() + spill->Count, grown->Items());
            ::operator delete(spill);
            spill = grown;
        }
    }
    spill->Items()[spill->Count++] = item;
    storage_.spill = spill;
}

void Instruction::ClearOperands() {
    // The array is freed before the slots are zeroed, because zeroing overwrites the pointer to
    // it. The count then returns to 0, so a second call, such as the one in the destructor, frees
    // nothing.
    if (inlineCount_ == Spilled) {
        ::operator delete(storage_.spill);
    }
    storage_.slots[0] = 0;
    storage_.slots[1] = 0;
    inlineCount_ = 0;
}

void Instruction::AddOperand(OperandList operands) {
    for (size_t i = 0; i < operands.size(); ++i) {
        AddOperand(operands[i]);
    }
}

// Starts at one for the word holding opcode and length, then adds one each for a present id and
// result type. An OpTypeInt with an id and two one-word literals gives 1 + 1 + 2 = 4.
uint16_t Instruction::GetTotalWordCount() const {
    uint16_t count = 1;
    if (id_ != InvalidId) {
        ++count;
    }
    if (resultType_ != nullptr) {
        ++count;
    }
    const InstructionOperands operands = Operands();
    for (int32_t i = 0; i < operands.Count(); ++i) {
        count = static_cast<uint16_t>(count + operands[i]->GetWordCount());
    }
    return count;
}

void Instruction::WriteOperand(BinaryWriter& writer) const {
    // The sentinel id must not reach the output as if it were a real reference.
    if (id_ == InvalidId) {
        ThrowUnbound(*this);
    }
    writer.Write32(id_);
}

// Follows the SPIR-V layout: opcode and length, result type id, result id, operands. Unlike use as
// an operand, writing an instruction that has no id is allowed, and the id word is simply omitted.
void Instruction::Write(BinaryWriter& writer) const {
    const size_t start = writer.Size();
    writer.Write16(static_cast<uint16_t>(opcode_));
    writer.Write16(0);  // the word count, filled in below
    if (resultType_ != nullptr) {
        resultType_->WriteOperand(writer);
    }
    if (id_ != InvalidId) {
        writer.Write32(id_);
    }
    const InstructionOperands operands = Operands();
    const int32_t count = operands.Count();
    for (int32_t i = 0; i < count; ++i) {
        const IOperand* operand = operands[i];
        if (operand->Kind() == OperandType::Instruction) {
            static_cast<const Instruction*>(operand)->WriteOperand(writer);  // the common case, inline
        } else {
            operand->WriteOperand(writer);
        }
    }
    // The length sits two bytes after the start, behind the opcode, and counts words including the
    // first one. 16 bytes written give 4.
    writer.Patch16(start + 2, static_cast<uint16_t>((writer.Size() - start) / 4));
}

bool Instruction::Equals(const Instruction& other) const {
    if (this == &other) {
        return true;
    }
    // The ids are compared before the recursive checks, so most differing instructions are settled
    // without walking their types and operands.
    if (id_ != other.id_) {
        return false;
    }
    if ((resultType_ == nullptr) != (other.resultType_ == nullptr)) {
        return false;
    }
    if (resultType_ != nullptr && !resultType_->Equals(*other.resultType_)) {
        return false;
    }
    return EqualsContent(other);
}

// Leaves out this instruction's own id, opcode and result type, so callers compare those
// themselves where they matter. Operands that are instructions still go through Equals, which does
// compare their ids.
bool Instruction::EqualsContent(const Instruction& other) const {
    const InstructionOperands operands = Operands();
    const InstructionOperands others = other.Operands();
    if (operands.Count() != others.Count()) {
        return false;
    }
    for (int32_t i = 0; i < operands.Count(); ++i) {
        if (!operands[i]->Equals(*others[i])) {
            return false;
        }
    }
    return true;
}

bool Instruction::EqualsResultType(const Instruction& other) const {
    // Two instructions that both lack a result type count as different here, whereas Equals treats
    // that case as a match.
    if (resultType_ == nullptr || other.resultType_ == nullptr) {
        return false;
    }
    return resultType_->opcode_ == other.resultType_->opcode_ && resultType_->EqualsContent(*other.resultType_);
}

// Counterpart of EqualsContent: it covers the operand count and the operands in order, but not
// this instruction's id or opcode. That lets a lookup find an instruction with the same content
// under another id.
uint32_t Instruction::GetHashCodeContent() const {
    const InstructionOperands operands = Operands();
    DeterministicHashCode::Combiner combiner(static_cast<uint32_t>(operands.Count()));
    for (int32_t i = 0; i < operands.Count(); ++i) {
        combiner.Add(operands[i]->GetHashCode());
    }
    return combiner.Finish();
}

uint32_t Instruction::GetHashCode() const {
    uint32_t resultTypeHash = resultType_ != nullptr ? resultType_->GetHashCode() : 0;
    return DeterministicHashCode::Combine(static_cast<uint32_t>(opcode_), id_, resultTypeHash, GetHashCodeContent());
}

// Leaves out the type's id, as EqualsResultType does, so result types that match by that rule hash
// alike.
uint32_t Instruction::GetHashCodeResultType() const {
    if (resultType_ == nullptr) {
        return 0;
    }
    return DeterministicHashCode::Combine(static_cast<uint32_t>(resultType_->opcode_),
                                          resultType_->GetHashCodeContent());
}

// Nested instructions are printed in full, not as ids. A 32-bit unsigned integer type reads
// "OpTypeInt(Width: Int32 32, Signed: Int32 0)".
std::string Instruction::ToString() const {
    static constexpr const char* constantLabels[] = {"Value"};
    static constexpr const char* intLabels[] = {"Width", "Signed"};
    static constexpr const char* floatLabels[] = {"Width"};
    std::span<const char* const> labels;
    switch (Opcode()) {
    case Op::OpConstant: labels = constantLabels; break;
    case Op::OpTypeInt: labels = intLabels; break;
    case Op::OpTypeFloat: labels = floatLabels; break;
    default: break;
    }
    std::string text;
    if (resultType_ != nullptr) {
        text += resultType_->ToString();
        text += ' ';
    }
    text += OpName(Opcode());
    text += '(';
    const InstructionOperands operands = Operands();
    for (int32_t i = 0; i < operands.Count(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        // Operands beyond the label list, and those of opcodes without one, are printed bare.
        if (static_cast<size_t>(i) < labels.size()) {
            text += labels[static_cast<size_t>(i)];
            text += ": ";
        }
        text += operands[i]->ToString();
    }
    text += ')';
    return text;
}

std::string OpName(Op opcode) {
// Each list entry expands to a case that returns the entry's name as text. An opcode value may
// appear only once across the lists, since a repeated case label doesn't compile.
#define SPV_OP_NAME_CASE(name)                                                                                         \
    case static_cast<uint32_t>(Opcodes::Op##name): return "Op" #name;
    switch (static_cast<uint32_t>(opcode)) {
        SPV_UNARY_BUILDERS(SPV_OP_NAME_CASE)
        SPV_BINARY_BUILDERS(SPV_OP_NAME_CASE)
        SPV_TERNARY_BUILDERS(SPV_OP_NAME_CASE)
        SPV_QUATERNARY_BUILDERS(SPV_OP_NAME_CASE)
        SPV_NULLARY_STATEMENT_BUILDERS(SPV_OP_NAME_CASE)
        SPV_OTHER_OPCODES(SPV_OP_NAME_CASE)
    default: break;
    }
#undef SPV_OP_NAME_CASE
    // Opcodes outside the lists still get a readable name built from their number, such as
    // "Op9999" for the value 9999.
    return fmt::format("Op{}", static_cast<uint32_t>(opcode));
}

}  // namespace Spv::Generator
