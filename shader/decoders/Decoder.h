#pragma once

// The Maxwell decoder: turns shader code into functions of basic blocks of decoded
// instructions. The block search, the branch tests and the attribute bookkeeping are shared
// with the Ampere decoder.

#include <cstdint>
#include <vector>

#include "shader/decoders/Block.h"

namespace Vesmorn::Graphics::Shader::Decoders {

class Decoder {
public:
    enum class MergeType : std::uint8_t {
        Brk = 0,  // PBK pushes, BRK pops
        Cont = 1, // PCNT / CONT
        Sync = 2, // SSY / SYNC
    };

    // True when some block has Address <= address < EndAddress, with `index` its position;
    // otherwise false with `index` the last position probed (0 for an empty list). `blocks` is
    // sorted by address.
    static bool BinarySearch(const std::vector<Block*>& blocks, std::uint64_t address, int& index);

    // True when `op` ends its block and control never falls through it.
    static bool IsUnconditionalBranch(const InstOp& op);

    // The Ampere test of an instruction's guard and condition (low and high 64 bits).
    static bool IsUnconditionalAmpere(std::uint64_t lowWord, std::uint64_t highWord);

    static bool IsPopBranch(InstName name) {
        return name == InstName::Brk || name == InstName::Cont || name == InstName::Sync;
    }

    static MergeType GetMergeTypeFromPush(InstName name) {
        return name == InstName::Pbk ? MergeType::Brk
             : name == InstName::Pcnt ? MergeType::Cont
                                      : MergeType::Sync;
    }

    static MergeType GetMergeTypeFromPop(InstName name) {
        return name == InstName::Brk ? MergeType::Brk
             : name == InstName::Cont ? MergeType::Cont
                                      : MergeType::Sync;
    }

private:
    static bool IsUnconditional(const InstOp& op);
};

} // namespace Vesmorn::Graphics::Shader::Decoders
