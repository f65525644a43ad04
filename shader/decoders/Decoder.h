#pragma once

// The Maxwell decoder: turns shader code into functions of basic blocks of decoded
// instructions. The block search, the branch tests and the attribute bookkeeping are shared
// with the Ampere decoder.

#include <cstdint>
#include <set>
#include <vector>

#include "shader/decoders/Block.h"
#include "shader/decoders/DecodedProgram.h"
#include "shader/translator/FeatureFlags.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {
class AttributeUsage;
class ShaderDefinitions;
}  // namespace Vesmorn::Graphics::Shader::Translation

namespace Vesmorn::Graphics::Shader::Decoders {

using Translation::AttributeUsage;
using Translation::ShaderDefinitions;

class Decoder {
public:
    enum class MergeType : std::uint8_t {
        Brk = 0,   // PBK pushes, BRK pops
        Cont = 1,  // PCNT / CONT
        Sync = 2,  // SSY / SYNC
    };

    // What one decoder run gathers besides the blocks; it becomes part of the program.
    struct Context {
        Translation::AttributeUsage& AttributeUsage;
        IGpuAccessor& GpuAccessor;
        Translation::FeatureFlags UsedFeatures = Translation::FeatureFlags::None;
        std::uint8_t ClipDistancesWritten = 0;
        int Cb1DataSize = 0;
    };

    // Decodes the Maxwell code at `startAddress` (the code address, plus the program header
    // for graphics stages) into functions and blocks; all addresses in the result are relative
    // to it. Fails with an index-out-of-range error when the code ends inside a block, and
    // with an invalid-operation error on a duplicate block; undecodable words become Invalid
    // ops. Sets the indexing flags of `definitions`.
    static DecodedProgram Decode(ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor, std::uint64_t startAddress);

    // Decodes the Ampere code at `startAddress` (16-byte instructions) into functions and
    // blocks. Runs passes until the set of called functions that never return (no block ends in
    // RET) is stable; calls into such a function become branches into its body.
    static DecodedProgram DecodeAmpere(ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor,
                                       std::uint64_t startAddress);

    // One Ampere pass with a known set of functions that never return.
    static DecodedProgram DecodeAmpere(ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor,
                                       std::uint64_t startAddress, const std::set<std::uint64_t>& noReturn);

    // Target of an Ampere BRA, CALL or BRX (table base): the address + 16 plus four times the
    // signed 48-bit offset in bits 34..81 (wraps modulo 2^64).
    static std::uint64_t AmpereTarget(const InstOp& op);

    // Byte offset in constant buffer 1 of the jump table an Ampere BRX (or BRXU when `uniform`)
    // in `block` indexes with register `reg`: the one immediate bank-1 constant load that gave
    // the register its value on every path into the block. -1 when there is none.
    static int FindBrxTableAmpere(Block* block, std::uint32_t reg, bool uniform);

    // Records the attribute use of one ALD, AST or IPA word.
    static void SetUserAttributeUses(ShaderDefinitions& definitions, Context& context, InstName name,
                                     std::uint64_t word);

    // Records `count` attribute words from byte `offset`.
    static void SetUserAttributeUses(ShaderDefinitions& definitions, Context& context, int offset, int count,
                                     bool isOutput, bool isIndexed, bool isPerPatch);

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
        return name == InstName::Pbk ? MergeType::Brk : name == InstName::Pcnt ? MergeType::Cont : MergeType::Sync;
    }

    static MergeType GetMergeTypeFromPop(InstName name) {
        return name == InstName::Brk ? MergeType::Brk : name == InstName::Cont ? MergeType::Cont : MergeType::Sync;
    }

private:
    static bool IsUnconditional(const InstOp& op);
};

}  // namespace Vesmorn::Graphics::Shader::Decoders
