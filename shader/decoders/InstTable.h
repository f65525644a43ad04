#pragma once

// The Maxwell opcode table: bits 63..50 of an instruction word select one of 16,384 slots,
// each holding the instruction's name, properties and emitter. Built on first use.

#include <array>
#include <cstdint>
#include <string_view>

#include "shader/decoders/InstOp.h"

namespace Vesmorn::Graphics::Shader::Decoders {

class InstTable {
public:
    static constexpr int SlotBits = 14;
    static constexpr std::size_t SlotCount = std::size_t{1} << SlotBits;

    struct TableEntry {
        InstEmitter Emitter = nullptr;
        int DontCareBits = 0;  // 'x' positions of the registration that wrote the slot
        InstProps Props = InstProps::None;
        InstName Name = InstName::Invalid;
    };

    using Slots = std::array<TableEntry, SlotCount>;

    // The decoded instruction for `word` at `address`; a word whose slot is empty gives an op
    // with no emitter, name Invalid and props None (never a failure).
    static InstOp GetOp(std::uint64_t address, std::uint64_t word);

    // The slot of `word` as registered (empty slot: null emitter).
    static const TableEntry& GetEntry(std::uint64_t word);

    // Registers one encoding into `slots`. `pattern` spells the word's bits from bit 63 down;
    // only its first 14 characters are read ('1' set, 'x' don't care, anything else clear). A
    // slot takes the entry when it is empty or was written by a registration with more
    // don't-care bits. A pattern shorter than 14 characters is an argument-out-of-range failure
    // and writes nothing.
    static void Add(Slots& slots, std::string_view pattern, InstName name, InstEmitter emitter, InstProps props);

private:
    static const Slots& Table();
};

}  // namespace Vesmorn::Graphics::Shader::Decoders
