#pragma once

// Operands and instructions of the in-memory SPIR-V module.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "spirv_builder/GeneratorPool.h"
#include "spirv_builder/Spirv.h"

namespace Spv::Generator {

class BinaryWriter;
class Instruction;
class LiteralInteger;
class LiteralString;

// Kind of an operand; the values enter the literal hashes.
enum class OperandType : int32_t {
    Invalid = 0,
    Number = 1,
    String = 2,
    Instruction = 3,
};

enum class IntegerType : int32_t {
    UInt32 = 0,
    Int32 = 1,
    UInt64 = 2,
    Int64 = 3,
    Float32 = 4,
    Float64 = 5,
};

// Base of the three operand kinds (Instruction, LiteralInteger, LiteralString). Behaviour is
// chosen by Kind(); there are no virtual functions.
class IOperand {
public:
    OperandType Kind() const { return static_cast<OperandType>(kind_); }

    // Diagnostic text; nothing written depends on it.
    std::string ToString() const;
    // Content equality: same kind, then the kind's own rule.
    bool Equals(const IOperand& other) const;
    uint32_t GetHashCode() const;
    // Words the operand takes when written.
    uint16_t GetWordCount() const;
    // Writes the operand's words; an unbound instruction fails.
    void WriteOperand(BinaryWriter& writer) const;

protected:
    explicit IOperand(OperandType kind) : kind_(static_cast<uint8_t>(kind)) {}
    ~IOperand() = default;
    IOperand(const IOperand&) = default;
    IOperand& operator=(const IOperand&) = default;

private:
    // One byte, so that the derived classes place their first fields right after it.
    uint8_t kind_;
};

// A 32- or 64-bit numeric literal. Taken from the calling thread's current literal pool by the
// From conversions. Equal conversions may return the same object until the pool is rewound or
// changed, so a literal handed out is never modified.
class LiteralInteger : public IOperand {
public:
    LiteralInteger() : IOperand(OperandType::Number) {}

    uint64_t Data() const { return data_; }
    IntegerType Type() const { return static_cast<IntegerType>(type_); }
    uint16_t WordCount() const { return wordCount_; }

    static LiteralInteger* From(int32_t value);
    // The bits as a signed 32-bit value (the same literal as From(int32_t)).
    static LiteralInteger* From(uint32_t value);
    // Two-word 64-bit integer literals (for 64-bit integer constants).
    static LiteralInteger* From(int64_t value);
    static LiteralInteger* From(uint64_t value);
    static LiteralInteger* From(float value);
    static LiteralInteger* From(double value);
    static LiteralInteger* FromBool(bool value);
    template <class E>
        requires std::is_enum_v<E>
    static LiteralInteger* FromEnum(E value) {
        return From(static_cast<int32_t>(static_cast<uint32_t>(value)));
    }

    // Same type and same 64-bit data; the word count is not compared.
    bool Equals(const LiteralInteger& other) const { return type_ == other.type_ && data_ == other.data_; }
    uint32_t GetHashCode() const;
    std::string ToString() const;

    // Overwrites all three fields.
    void Reset(uint64_t data, IntegerType type, uint16_t wordCount) {
        data_ = data;
        type_ = static_cast<uint8_t>(type);
        wordCount_ = wordCount;
    }

private:
    // 16 bytes: the kind, type and word count share the first 8.
    uint8_t type_ = static_cast<uint8_t>(IntegerType::Int32);
    uint16_t wordCount_ = 1;
    uint64_t data_ = 0;
};

// Numeric literal conversions from plain values, taken from the thread's current literal pool.
// Calling them where no module is being built on the thread fails with InvalidOperationException.
inline LiteralInteger* Lit(int32_t value) { return LiteralInteger::From(value); }
inline LiteralInteger* Lit(uint32_t value) { return LiteralInteger::From(value); }
inline LiteralInteger* Lit(int64_t value) { return LiteralInteger::From(value); }
inline LiteralInteger* Lit(uint64_t value) { return LiteralInteger::From(value); }
inline LiteralInteger* Lit(float value) { return LiteralInteger::From(value); }
inline LiteralInteger* Lit(double value) { return LiteralInteger::From(value); }
template <class B>
    requires std::same_as<B, bool>
LiteralInteger* Lit(B value) {
    return LiteralInteger::FromBool(value);
}
template <class E>
    requires std::is_enum_v<E>
LiteralInteger* Lit(E value) {
    return LiteralInteger::FromEnum(value);
}

// The pool numeric literal conversions use on the calling thread, or null.
GeneratorPool<LiteralInteger>* CurrentLiteralPool();
void SetCurrentLiteralPool(GeneratorPool<LiteralInteger>* pool);

// A nul-terminated ASCII string literal.
class LiteralString : public IOperand {
public:
    explicit LiteralString(std::string text) : IOperand(OperandType::String), text_(std::move(text)) {}

    const std::string& Text() const { return text_; }
    uint16_t GetWordCount() const { return static_cast<uint16_t>(text_.size() / 4 + 1); }
    bool Equals(const LiteralString& other) const { return text_ == other.text_; }
    uint32_t GetHashCode() const;
    std::string ToString() const { return text_; }

private:
    std::string text_;
};

// A non-owning view of operands for the list parameters of builders: built from a braced list or
// a vector of IOperand*, Instruction* or LiteralInteger*. Valid only during the call it is
// passed to.
class OperandList {
public:
    OperandList() = default;
    OperandList(std::initializer_list<IOperand*> list) : OperandList(list.begin(), list.size()) {}
    OperandList(std::initializer_list<Instruction*> list) : OperandList(list.begin(), list.size()) {}
    OperandList(std::initializer_list<LiteralInteger*> list) : OperandList(list.begin(), list.size()) {}
    OperandList(const std::vector<IOperand*>& list) : OperandList(list.data(), list.size()) {}
    OperandList(const std::vector<Instruction*>& list) : OperandList(list.data(), list.size()) {}
    OperandList(const std::vector<LiteralInteger*>& list) : OperandList(list.data(), list.size()) {}
    OperandList(std::span<IOperand* const> list) : OperandList(list.data(), list.size()) {}
    OperandList(std::span<Instruction* const> list) : OperandList(list.data(), list.size()) {}
    OperandList(std::span<LiteralInteger* const> list) : OperandList(list.data(), list.size()) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    IOperand* operator[](size_t index) const;

private:
    enum class Element : uint8_t { Operand, Instruction, Literal };

    OperandList(IOperand* const* data, size_t size) : data_(data), size_(size), element_(Element::Operand) {}
    OperandList(Instruction* const* data, size_t size) : data_(data), size_(size), element_(Element::Instruction) {}
    OperandList(LiteralInteger* const* data, size_t size) : data_(data), size_(size), element_(Element::Literal) {}

    const void* data_ = nullptr;
    size_t size_ = 0;
    Element element_ = Element::Operand;
};

// A read-only view of one instruction's operands, valid until operands are added to it. The
// operands are stored as tagged words: the low bit marks an operand that is not an instruction.
class InstructionOperands {
public:
    static constexpr uintptr_t LiteralTag = 1;

    InstructionOperands(const uintptr_t* items, int32_t count, int32_t overflowLength)
        : items_(items), count_(count), overflowLength_(overflowLength) {}

    int32_t Count() const { return count_; }
    IOperand* operator[](int32_t index) const { return reinterpret_cast<IOperand*>(items_[index] & ~LiteralTag); }
    // The operand is an instruction (one word: its id); known without reading the operand.
    bool IsInstruction(int32_t index) const { return (items_[index] & LiteralTag) == 0; }
    // Length of the overflow array (0 while the operands are inline).
    int32_t OverflowLength() const { return overflowLength_; }

private:
    const uintptr_t* items_;
    int32_t count_;
    int32_t overflowLength_;
};

// One SPIR-V instruction. Operands that are instructions stand for their result ids. Made only
// by the module's builder operations from its instruction pool.
class Instruction : public IOperand {
public:
    static constexpr uint32_t InvalidId = 0xFFFFFFFFu;

    // Operands that fit in the instruction itself; more move to one array (4 slots, doubled
    // whenever full) whose place the inline slots take.
    static constexpr int32_t InlineCount = 2;

    Instruction() : IOperand(OperandType::Instruction) {}
    ~Instruction() { ClearOperands(); }
    Instruction(const Instruction&) = delete;
    Instruction& operator=(const Instruction&) = delete;

    // Re-initialises a pooled instruction: opcode, id (InvalidId for none), result type (or null);
    // drops every operand.
    void Set(Op opcode, uint32_t id, Instruction* resultType);

    Op Opcode() const { return static_cast<Op>(static_cast<uint32_t>(opcode_)); }
    uint32_t Id() const { return id_; }
    void SetId(uint32_t id) { id_ = id; }
    bool IsBound() const { return id_ != InvalidId; }
    Instruction* ResultType() const { return resultType_; }
    InstructionOperands Operands() const {
        if (inlineCount_ != Spilled) {
            return InstructionOperands(storage_.slots, inlineCount_, 0);
        }
        return InstructionOperands(storage_.spill->Items(), storage_.spill->Count, storage_.spill->Capacity);
    }

    void AddOperand(IOperand* operand) {
        const uintptr_t item = Tagged(operand);
        if (inlineCount_ < InlineCount) {
            storage_.slots[inlineCount_++] = item;
        } else {
            AddSpilled(item);
        }
    }
    void AddOperand(OperandList operands);

    // Words of the whole instruction (16-bit arithmetic).
    uint16_t GetTotalWordCount() const;
    // Writes the instruction; fails if its result type or an operand is an unbound instruction.
    // Each operand is read once: the word count is filled in after the operands are written.
    void Write(BinaryWriter& writer) const;
    // Writes the id as an operand of another instruction; fails when unbound.
    void WriteOperand(BinaryWriter& writer) const;

    // Same id, equal result types (both absent or equal by this rule) and equal operand lists.
    bool Equals(const Instruction& other) const;
    // Equal operand counts and pairwise equal operands.
    bool EqualsContent(const Instruction& other) const;
    // Both result types have the same opcode and equal operand lists (ids not compared).
    bool EqualsResultType(const Instruction& other) const;
    uint32_t GetHashCode() const;
    uint32_t GetHashCodeContent() const;
    uint32_t GetHashCodeResultType() const;

    std::string ToString() const;

private:
    // The operands past InlineCount, with their count, in one allocation.
    struct Spill {
        int32_t Count;
        int32_t Capacity;
        uintptr_t* Items() { return reinterpret_cast<uintptr_t*>(this + 1); }
        const uintptr_t* Items() const { return reinterpret_cast<const uintptr_t*>(this + 1); }
    };
    static_assert(sizeof(Spill) % alignof(uintptr_t) == 0);

    // The stored word of an operand (operands are at least 8-byte aligned).
    static uintptr_t Tagged(IOperand* operand) {
        const auto bits = reinterpret_cast<uintptr_t>(operand);
        const bool literal = operand != nullptr && operand->Kind() != OperandType::Instruction;
        return literal ? bits | InstructionOperands::LiteralTag : bits;
    }
    // inlineCount_ while the operands are in storage_.spill.
    static constexpr uint8_t Spilled = 0xFF;

    void AddSpilled(uintptr_t item);
    // Drops every operand and releases the spill array.
    void ClearOperands();

    // 32 bytes: the kind, the inline operand count, the opcode and the id share the first 8.
    uint8_t inlineCount_ = 0;
    uint16_t opcode_ = 0;
    uint32_t id_ = InvalidId;
    Instruction* resultType_ = nullptr;
    union Storage {
        uintptr_t slots[InlineCount] = {};  // while inlineCount_ != Spilled
        Spill* spill;                       // afterwards
    } storage_;
};

static_assert(sizeof(LiteralInteger) == 16);
static_assert(sizeof(Instruction) == 32);

// The grammar name of an opcode the builder writes ("OpTypeInt"), or "Op<number>".
std::string OpName(Op opcode);

}  // namespace Spv::Generator
