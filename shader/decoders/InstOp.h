#pragma once

// One decoded instruction: the raw instruction bits bound to the emitter that turns them
// into IR.

#include <cstdint>

#include "shader/decoders/InstName.h"
#include "shader/decoders/InstProps.h"

namespace Vesmorn::Graphics::Shader::Translation {
class EmitterContext;
}

namespace Vesmorn::Graphics::Shader::Decoders {

// An instruction emitter: appends the IR of the context's current instruction.
using InstEmitter = void (*)(Translation::EmitterContext& context);

struct InstOp {
    InstEmitter Emitter = nullptr;  // null when the opcode table has no entry for the word
    std::uint64_t Address = 0;      // byte offset of the instruction from the decode start
    std::uint64_t Word = 0;         // Maxwell: the word; Ampere: bits 0..63
    std::uint64_t HighWord = 0;     // Maxwell: 0; Ampere: bits 64..127
    InstProps Props = InstProps::None;
    std::uint8_t IsAmpere = 0;
    InstName Name = InstName::Invalid;

    InstOp() = default;

    InstOp(InstEmitter emitter, std::uint64_t address, std::uint64_t word, InstProps props, InstName name)
        : Emitter(emitter), Address(address), Word(word), Props(props), Name(name) {}

    InstOp(InstEmitter emitter, std::uint64_t address, std::uint64_t word, std::uint64_t highWord, InstProps props,
           InstName name)
        : Emitter(emitter), Address(address), Word(word), HighWord(highWord), Props(props), IsAmpere(1), Name(name) {}

    // Target of a Maxwell BRA, BRX (table base), CAL, PBK, PCNT or SSY: the address + 8 plus
    // the signed 24-bit offset in bits 20..43 (wraps modulo 2^64).
    std::uint64_t GetAbsoluteAddress() const {
        std::uint64_t offset = (Word >> 20) & 0xFFFFFFu;
        if ((offset & 0x800000u) != 0) {
            offset |= ~std::uint64_t{0xFFFFFF};
        }
        return Address + 8 + offset;
    }
};

}  // namespace Vesmorn::Graphics::Shader::Decoders
