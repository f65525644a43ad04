/*
 * Encodes 128-bit instructions as two 64-bit words and collects them into a program. Target
 * patches a branch after both ends have been added, then Words or Bytes flattens the result.
 */
#include "support/AmpereEncoder.h"

#include <stdexcept>

namespace QarnTest {

AmpereInst::AmpereInst(std::uint32_t opcode) {
    Set(0, 12, opcode);
    Guard(7);
    WriteBarrier(7);
}

// Works bit by bit so a field may cross the word boundary: Offset puts 30 bits in low_ and 18 in
// high_. Zero bits are cleared too, so setting a field again replaces it.
AmpereInst& AmpereInst::Set(int lo, int width, std::uint64_t value) {
    if (lo < 0 || width <= 0 || width > 64 || lo + width > 128) {
        throw std::invalid_argument("AmpereInst::Set: field outside the instruction");
    }
    for (int i = 0; i < width; i++) {
        const int bit = lo + i;
        std::uint64_t& word = bit < 64 ? low_ : high_;
        const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
        word = ((value >> i) & 1) != 0 ? (word | mask) : (word & ~mask);
    }
    return *this;
}

std::size_t AmpereProgram::Add(const AmpereInst& inst) {
    insts_.push_back(inst);
    return insts_.size() - 1;
}

void AmpereProgram::Target(std::size_t index, std::uint64_t target) {
    const std::uint64_t next = (index + 1) * 16;
    // The unsigned difference may wrap; the cast makes it negative. Index 2 with target 0 gives
    // -48, an offset of -12.
    const auto delta = static_cast<std::int64_t>(target - next);
    insts_.at(index).Offset(delta / 4);
}

std::vector<std::uint64_t> AmpereProgram::Words() const {
    std::vector<std::uint64_t> words;
    for (const AmpereInst& inst : insts_) {
        words.push_back(inst.Low());
        words.push_back(inst.High());
    }
    return words;
}

std::vector<std::uint8_t> AmpereProgram::Bytes() const {
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t word : Words()) {
        for (int i = 0; i < 8; i++) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    return bytes;
}

}  // namespace QarnTest
