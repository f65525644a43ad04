/*
 * Builds 64-bit shader instruction words and lays them out as a program image. The static
 * MaxwellWord builders start from an opcode pattern and chain setters that fill in bit fields.
 * MaxwellProgram then stores finished words in groups of four, the first of each being a control
 * word, and hands out byte addresses that account for it. Bytes serializes the result in
 * little-endian order, and the hex helpers turn such data into text.
 */
#include "support/MaxwellEncoder.h"

#include <stdexcept>

namespace QarnTest {

// The first character is bit 63 and the fourteenth bit 50. Only '1' sets a bit, so '0' and 'x'
// look the same here and an 'x' position is left to later setters.
MaxwellWord::MaxwellWord(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size() && i < 14; i++) {
        if (pattern[i] == '1') {
            word_ |= std::uint64_t{1} << (63 - i);
        }
    }
}

// Replaces the field rather than OR-ing into it, so a later call wins where fields overlap. Excess
// high bits of value are cut off: Set(12, 4, 15) fills bits 12 to 15 and nothing else.
MaxwellWord& MaxwellWord::Set(int lo, int width, std::uint64_t value) {
    // A shift by 64 is undefined, so the full-width mask is a separate case.
    std::uint64_t mask = width >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << width) - 1);
    word_ = (word_ & ~(mask << lo)) | ((value & mask) << lo);
    return *this;
}

namespace {
// Common start of the builders, giving each word the same Pred(7) before its own fields are set.
MaxwellWord Op(std::string_view pattern) { return MaxwellWord(pattern).Pred(7); }
}  // namespace

MaxwellWord MaxwellWord::Exit(unsigned ccc) { return Op("111000110000xx").Ccc(ccc); }
MaxwellWord MaxwellWord::Bra(std::int64_t offset, unsigned ccc) { return Op("111000100100xx").Ccc(ccc).Offset(offset); }
MaxwellWord MaxwellWord::Brx(unsigned ra, std::int64_t offset) {
    return Op("111000100101xx").Ccc(15).SrcA(ra).Offset(offset);
}
MaxwellWord MaxwellWord::Cal(std::int64_t offset) { return Op("111000100110xx").Offset(offset); }
MaxwellWord MaxwellWord::Ret() { return Op("111000110010xx").Ccc(15); }
MaxwellWord MaxwellWord::Ssy(std::int64_t offset) { return Op("111000101001xx").Offset(offset); }
MaxwellWord MaxwellWord::Sync() { return Op("1111000011111x").Ccc(15); }
MaxwellWord MaxwellWord::Pbk(std::int64_t offset) { return Op("111000101010xx").Offset(offset); }
MaxwellWord MaxwellWord::Brk() { return Op("111000110100xx").Ccc(15); }
MaxwellWord MaxwellWord::Pcnt(std::int64_t offset) { return Op("111000101011xx").Offset(offset); }
MaxwellWord MaxwellWord::Cont() { return Op("111000110101xx").Ccc(15); }
MaxwellWord MaxwellWord::Nop() { return Op("0101000010110x"); }
MaxwellWord MaxwellWord::MovI(unsigned rd, std::uint32_t imm) { return Op("0011100x10011x").Dest(rd).Imm20(imm); }
MaxwellWord MaxwellWord::Mov32I(unsigned rd, std::uint32_t imm) {
    return Op("000000010000xx").Dest(rd).Imm32(imm).Set(12, 4, 15);
}
MaxwellWord MaxwellWord::IaddR(unsigned rd, unsigned ra, unsigned rb) {
    return Op("0101110000010x").Dest(rd).SrcA(ra).SrcB(rb);
}
MaxwellWord MaxwellWord::ShlI(unsigned rd, unsigned ra, std::uint32_t imm) {
    return Op("0011100x01001x").Dest(rd).SrcA(ra).Imm20(imm);
}
MaxwellWord MaxwellWord::ImnmxI(unsigned rd, unsigned ra, std::uint32_t imm, bool isSigned, unsigned srcPred,
                                bool srcPredInv) {
    return Op("0011100x00100x").Dest(rd).SrcA(ra).Imm20(imm).Bit(48, isSigned).Set(39, 3, srcPred).Bit(42, srcPredInv);
}
MaxwellWord MaxwellWord::Ldc(unsigned rd, unsigned ra, unsigned slot, unsigned byteOffset) {
    return Op("1110111110010x").Dest(rd).SrcA(ra).Set(36, 5, slot).Set(20, 16, byteOffset).Set(44, 2, 0);
}
MaxwellWord MaxwellWord::Ald(unsigned rd, unsigned ra, unsigned offset, unsigned size, bool perPatch, bool output) {
    return Op("1110111111011x")
        .Dest(rd)
        .SrcA(ra)
        .Set(20, 11, offset)
        .Set(47, 2, size)
        .Bit(31, perPatch)
        .Bit(32, output);
}
MaxwellWord MaxwellWord::Ast(unsigned rs, unsigned ra, unsigned offset, unsigned size, bool perPatch) {
    return Op("1110111111110x").Dest(rs).SrcA(ra).Set(20, 11, offset).Set(47, 2, size).Bit(31, perPatch);
}
MaxwellWord MaxwellWord::Ipa(unsigned rd, unsigned ra, unsigned offset, bool indexed) {
    return Op("11100000xxxxxx").Dest(rd).SrcA(ra).Set(28, 10, offset).Bit(38, indexed);
}

// Predicts what the next Add will return, so a branch offset can be worked out beforehand. With
// four words stored the raw address is 32, a control slot, so the answer is 40.
std::uint64_t MaxwellProgram::NextAddress() const {
    std::uint64_t address = words_.size() * 8;
    return (address % 32) == 0 ? address + 8 : address;
}

std::uint64_t MaxwellProgram::Add(std::uint64_t word) {
    // Every fourth slot, from slot 0, holds a control word. The first three instructions therefore
    // land at 8, 16 and 24, and the fourth at 40.
    if ((words_.size() % 4) == 0) {
        words_.push_back(ControlWord);
    }
    std::uint64_t address = words_.size() * 8;
    words_.push_back(word);
    return address;
}

// Overwrites an instruction already added, for instance a forward branch whose target was not yet
// known. Multiples of 32 are refused because control words live there.
void MaxwellProgram::Patch(std::uint64_t address, std::uint64_t word) {
    std::size_t index = static_cast<std::size_t>(address / 8);
    if ((address % 8) != 0 || (address % 32) == 0 || index >= words_.size()) {
        throw std::out_of_range("no instruction at that address");
    }
    words_[index] = word;
}

// Zero bytes come first, so program address n is found at index prefix + n.
std::vector<std::uint8_t> MaxwellProgram::Bytes(std::size_t prefix) const {
    std::vector<std::uint8_t> bytes(prefix, 0);
    for (std::uint64_t word : words_) {
        for (int i = 0; i < 8; i++) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    return bytes;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// Words are split low byte first, matching Bytes: 0x12345678 prints as 78563412.
std::string HexWords(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * 4);
    for (std::uint32_t word : words) {
        for (int i = 0; i < 4; i++) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    return HexBytes(bytes);
}

}  // namespace QarnTest
