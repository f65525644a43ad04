#pragma once

// Special generators of everything that touches memory: input, output, buffer and memory
// accesses (also the memory argument of atomics), image operations, texture sampling and
// queries. Sources are read one after another in a fixed order; resources are named as the
// declarations named them.

#include <cstddef>
#include <string>

#include "shader/codegen/glsl/AstTypes.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext;

namespace InstGenMemory {

// Load: the access; store: "access = value"; for an atomic (load mode) the memory argument.
// Non-constant resource operands fail with InvalidOperationException ("First input of ..." /
// "Second input of ..."), other storage kinds with "Invalid storage kind ...".
std::string GenerateLoadOrStore(CodeGenContext& context, const AstOperation* operation, bool isStore);

std::string ImageLoadOrStore(CodeGenContext& context, const AstOperation* operation);
std::string TextureSample(CodeGenContext& context, const AstOperation* operation);
std::string Lod(CodeGenContext& context, const AstOperation* operation);
std::string TextureQuerySamples(CodeGenContext& context, const AstOperation* operation);
std::string TextureQuerySize(CodeGenContext& context, const AstOperation* operation);

// The image (with its array index, taken at cursor) and the sampler (texture and, with a
// separate sampler, "samplerType(texture, sampler)") of the operation.
std::string GetImageName(CodeGenContext& context, const AstTextureOperation* operation, std::size_t& cursor);
std::string GetSamplerName(CodeGenContext& context, const AstTextureOperation* operation, std::size_t& cursor);

// "." and the colour letter of index (0..3; another fails with ArgumentOutOfRangeException).
std::string GetMask(int index);
// "." and the component letters of the set bits 0..3 of mask.
std::string GetMaskMultiDest(int mask);

}  // namespace InstGenMemory
}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
