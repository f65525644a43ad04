#pragma once

// Attribute loads, stores, interpolation and vertex emission, shared by the Maxwell and Ampere
// attribute emitters.

#include <cstdint>

#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// size is the word count minus 1 (0..3); rb holds the primitive vertex.
void EmitAld(EmitterContext& context, int rd, int ra, int rb, std::int32_t offset, int size, bool isPerPatch,
             bool isOutput, bool indexed);
void EmitAst(EmitterContext& context, int ra, int rd, std::int32_t offset, int size, bool isPerPatch, bool indexed);
// index is the attribute-address register operand, or null.
void EmitIpa(EmitterContext& context, Operand* index, std::int32_t offset, int mode, int rb, bool saturate, int rd);
void EmitOut(EmitterContext& context, bool emit, bool cut);

// The user attribute a fixed-function varying (colours, fog, texture coordinates) is moved
// to; any other offset, or one with no free user attribute left, is returned unchanged.
std::int32_t FixedFuncToUserAttribute(EmitterContext& context, std::int32_t offset, bool isOutput);

// False for the words read once per primitive (primitive id, tessellation coordinate).
bool HasPrimitiveVertex(std::int32_t offset);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
