#pragma once

// Builds Maxwell instruction words and programs for tests.
//
//   uint64_t add = MaxwellWord("0101110000010x").Dest(1).SrcA(2).SrcB(3);
//   MaxwellProgram program;
//   uint64_t at = program.Add(MaxwellWord::Exit());
//   std::vector<uint64_t> words = program.Words();   // control words in place

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QarnTest {

class MaxwellWord {
public:
    MaxwellWord() = default;
    explicit MaxwellWord(std::uint64_t word) : word_(word) {}

    // The opcode bits from a pattern spelling bits 63 down ('1' set, anything else clear;
    // only the first 14 characters are read).
    explicit MaxwellWord(std::string_view pattern);

    operator std::uint64_t() const { return word_; }
    std::uint64_t Word() const { return word_; }

    // Sets bits lo .. lo + width - 1 to the low bits of value.
    MaxwellWord& Set(int lo, int width, std::uint64_t value);
    MaxwellWord& Bit(int bit, bool value = true) { return Set(bit, 1, value ? 1 : 0); }

    MaxwellWord& Dest(unsigned reg) { return Set(0, 8, reg); }
    MaxwellWord& SrcA(unsigned reg) { return Set(8, 8, reg); }
    MaxwellWord& SrcB(unsigned reg) { return Set(20, 8, reg); }
    MaxwellWord& SrcC(unsigned reg) { return Set(39, 8, reg); }
    MaxwellWord& Pred(unsigned pred, bool inverted = false) { return Set(16, 3, pred).Bit(19, inverted); }
    MaxwellWord& Ccc(unsigned code) { return Set(0, 5, code); }
    MaxwellWord& Cbuf(unsigned slot, unsigned wordOffset) { return Set(34, 5, slot).Set(20, 14, wordOffset); }
    MaxwellWord& Imm20(std::uint32_t value) { return Set(20, 19, value).Set(56, 1, value >> 19); }
    MaxwellWord& Imm32(std::uint32_t value) { return Set(20, 32, value); }
    // The signed 24-bit branch offset in bits 20..43 (target = address + 8 + offset).
    MaxwellWord& Offset(std::int64_t offset) { return Set(20, 24, static_cast<std::uint64_t>(offset)); }

    // Common instructions, guard PT. Branch-like ones take the byte offset from the next word.
    static MaxwellWord Exit(unsigned ccc = 15);
    static MaxwellWord Bra(std::int64_t offset, unsigned ccc = 15);
    static MaxwellWord Brx(unsigned ra, std::int64_t offset);
    static MaxwellWord Cal(std::int64_t offset);
    static MaxwellWord Ret();
    static MaxwellWord Ssy(std::int64_t offset);
    static MaxwellWord Sync();
    static MaxwellWord Pbk(std::int64_t offset);
    static MaxwellWord Brk();
    static MaxwellWord Pcnt(std::int64_t offset);
    static MaxwellWord Cont();
    static MaxwellWord Nop();
    static MaxwellWord MovI(unsigned rd, std::uint32_t imm);
    // MOV32I rd, imm: all 32 bits of imm (MovI keeps only its low 20).
    static MaxwellWord Mov32I(unsigned rd, std::uint32_t imm);
    static MaxwellWord IaddR(unsigned rd, unsigned ra, unsigned rb);
    static MaxwellWord ShlI(unsigned rd, unsigned ra, std::uint32_t imm);
    static MaxwellWord ImnmxI(unsigned rd, unsigned ra, std::uint32_t imm, bool isSigned, unsigned srcPred = 7,
                              bool srcPredInv = false);
    // LDC rd, c[slot][ra + byteOffset] (address mode 0).
    static MaxwellWord Ldc(unsigned rd, unsigned ra, unsigned slot, unsigned byteOffset);
    // ALD/AST of (size + 1) words at byte offset; IPA at byte offset.
    static MaxwellWord Ald(unsigned rd, unsigned ra, unsigned offset, unsigned size, bool perPatch = false,
                           bool output = false);
    static MaxwellWord Ast(unsigned rs, unsigned ra, unsigned offset, unsigned size, bool perPatch = false);
    static MaxwellWord Ipa(unsigned rd, unsigned ra, unsigned offset, bool indexed = false);

private:
    std::uint64_t word_ = 0;
};

// Lays instructions out as the hardware does: a scheduling control word at every offset that
// is a multiple of 32, instructions in the three slots after it.
class MaxwellProgram {
public:
    // Appends one instruction; returns its byte offset.
    std::uint64_t Add(std::uint64_t word);

    // The offset the next added instruction gets.
    std::uint64_t NextAddress() const;

    // Replaces the instruction at `address` (for patching branch offsets).
    void Patch(std::uint64_t address, std::uint64_t word);

    // The branch offset field value that makes an instruction at `from` target `to`.
    static std::int64_t OffsetTo(std::uint64_t from, std::uint64_t to) {
        return static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from) - 8;
    }

    const std::vector<std::uint64_t>& Words() const { return words_; }

    // Little-endian bytes of the words, after `prefix` bytes of zeros (e.g. a program header).
    std::vector<std::uint8_t> Bytes(std::size_t prefix = 0) const;

    static constexpr std::uint64_t ControlWord = 0x001F8000FC0007E0ull;

private:
    std::vector<std::uint64_t> words_;
};

// Lower-case hex text of bytes, and of 32-bit words as their little-endian bytes (the form of a
// job's "c1" value).
std::string HexBytes(const std::vector<std::uint8_t>& bytes);
std::string HexWords(const std::vector<std::uint32_t>& words);

}  // namespace QarnTest
