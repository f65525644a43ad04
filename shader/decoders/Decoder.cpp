#include "shader/decoders/Decoder.h"

namespace Vesmorn::Graphics::Shader::Decoders {

bool Decoder::BinarySearch(const std::vector<Block*>& blocks, std::uint64_t address, int& index) {
    index = 0;
    int lo = 0;
    int hi = static_cast<int>(blocks.size()) - 1;
    while (lo <= hi) {
        int mid = lo + ((hi - lo) >> 1);
        index = mid;
        const Block* block = blocks[static_cast<std::size_t>(mid)];
        if (address < block->Address) {
            hi = mid - 1;
        } else if (address < block->EndAddress) {
            return true;
        } else {
            lo = mid + 1;
        }
    }
    return false;
}

bool Decoder::IsUnconditional(const InstOp& op) {
    if ((op.Name == InstName::Bra || op.Name == InstName::Exit) && (op.Word & 0x1F) != 15) {
        return false;
    }
    return ((op.Word >> 16) & 7) == 7 && ((op.Word >> 19) & 1) == 0;
}

bool Decoder::IsUnconditionalBranch(const InstOp& op) {
    if (!HasFlag(op.Props, InstProps::Bra)) {
        return false;
    }
    return op.IsAmpere != 0 ? IsUnconditionalAmpere(op.Word, op.HighWord) : IsUnconditional(op);
}

bool Decoder::IsUnconditionalAmpere(std::uint64_t lowWord, std::uint64_t highWord) {
    const std::uint64_t opcode = lowWord & 0xFFF;
    if (opcode == 0x944) {
        return false;
    }
    if (((lowWord >> 12) & 7) != 7 || ((lowWord >> 15) & 1) != 0) {
        return false;
    }
    if (opcode == 0x947 || opcode == 0x94D || opcode == 0x95B) {
        // Condition predicate in bits 87..89 of the 128-bit value, its negation in bit 90.
        return ((highWord >> 23) & 7) == 7 && ((highWord >> 26) & 1) == 0;
    }
    return true;
}

} // namespace Vesmorn::Graphics::Shader::Decoders
