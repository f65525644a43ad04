#pragma once

// Literal text of constants.

#include <cstdint>
#include <string>

#include "shader/translator/AggregateType.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::NumberFormatter {

// The 32 bits of value as a literal of type: Bool "true"/"false", FP32 a float literal (false for
// NaN and infinities), S32 / U32 as FormatInt / FormatUint. Another type fails with
// ArgumentException "Invalid variable type ...".
bool TryFormat(std::int32_t value, AggregateType type, std::string& text);

// At most nine significant digits, correctly rounded, trailing zeros dropped; scientific form
// ("1E+09") below 1e-4 and from 1e9 on; ".0" appended when the text has no '.' and no exponent.
// False for NaN and infinities.
bool TryFormatFloat(float value, std::string& text);
// The same; NaN and infinities fail with ArgumentException.
std::string FormatFloat(float value);

// -256..256 in decimal, otherwise "0x" and the upper-case hexadecimal bit pattern.
std::string FormatInt(std::int32_t value);
// Up to 256 in decimal with "u", otherwise "0x", upper-case hexadecimal, "u".
std::string FormatUint(std::uint32_t value);
// FormatInt for S32, FormatUint for U32; another type fails with ArgumentException.
std::string FormatInt(std::int32_t value, AggregateType type);

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::NumberFormatter
