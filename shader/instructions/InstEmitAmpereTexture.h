#pragma once

// Texture decoding helpers shared by the Ampere texture and surface emitters.

#include <cstdint>
#include <utility>
#include <vector>

#include "shader/decoders/InstFieldEnums.h"
#include "shader/instructions/InstEmitAmpere.h"
#include "shader/translator/IntermediateRepresentation/TextureFlags.h"
#include "shader/translator/SamplerType.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

// The texture dimension of code 0..7 (6 refused: "texture dimension 6").
Decoders::TexDim ATexDim(const EmitterContext& context, std::uint32_t code);

struct ATexBinding {
    std::int32_t Handle = 0;
    std::int32_t Slot = -1;
};

// The bound handle (word at bits 40..53 of the bank at bits 54..58, bank 0 remapped); bank 2
// is reported as slot -1.
ATexBinding ATexHandle(const EmitterContext& context, std::uint64_t low, std::uint64_t high);

// a values from the Ra block and b from the Rb block (copies, constant 0 past R254). With .SCR
// (bit 60) the Ra block supplies min(n, n < 3 ? 1 : 2) of the n = a + b values and the Rb block
// the rest; the first a values and the other b are handed back either way.
std::pair<std::vector<Operand*>, std::vector<Operand*>> ATexBlocks(EmitterContext& context, std::uint64_t low,
                                                                   std::uint64_t high, int a, int b);

// Writes texture results to Rd.. and Rd2.., or packed as half pairs with fp16.
void ATexResults(EmitterContext& context, std::uint64_t low, std::uint64_t high, const std::vector<Operand*>& results,
                 bool fp16);

// The LOD query: 8.8 fixed-point levels, components 0 and 1 swapped, 0 for components 2 and 3.
void ATmml(EmitterContext& context, SamplerType type, IntermediateRepresentation::TextureFlags flags, int handle,
           int slot, int mask, std::vector<Operand*>& results, const std::vector<Operand*>& sources);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
