#pragma once

// Special generators: subgroup ballot and shuffle (ARB or KHR form by the host's subgroup
// switch), packing, vector element extraction, calls of the program's functions and the
// fragment-shader interlock brackets.

#include <optional>
#include <string>

#include "shader/codegen/glsl/AstTypes.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

class CodeGenContext;

namespace InstGenBallot {
// The 32-bit word Index (0..3) of the ballot of source 0.
std::string Ballot(CodeGenContext& context, const AstOperation* operation);
}  // namespace InstGenBallot

namespace InstGenShuffle {
// Source 0 (as a float) of the lane source 1.
std::string Shuffle(CodeGenContext& context, const AstOperation* operation);
}  // namespace InstGenShuffle

namespace InstGenPacking {
std::string PackDouble2x32(CodeGenContext& context, const AstOperation* operation);
std::string PackHalf2x16(CodeGenContext& context, const AstOperation* operation);
// Word or half Index (0 or 1) of source 0.
std::string UnpackDouble2x32(CodeGenContext& context, const AstOperation* operation);
std::string UnpackHalf2x16(CodeGenContext& context, const AstOperation* operation);
// ".x" for 0, ".y" for 1; another index fails with ArgumentOutOfRangeException.
std::string GetMask(int index);
}  // namespace InstGenPacking

namespace InstGenVector {
// Element source 1 of the vector source 0: ".x".. ".w" for a constant index, "[i]" otherwise.
std::string VectorExtract(CodeGenContext& context, const AstOperation* operation);
}  // namespace InstGenVector

namespace InstGenCall {
// Source 0 is the callee's index; sources 1.. are its arguments, in-arguments first.
std::string Call(CodeGenContext& context, const AstOperation* operation);
}  // namespace InstGenCall

namespace InstGenFSI {
// None when the host has neither interlock nor ordering (FSIEnd: no interlock).
std::optional<std::string> FSIBegin(CodeGenContext& context);
std::optional<std::string> FSIEnd(CodeGenContext& context);
}  // namespace InstGenFSI

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
