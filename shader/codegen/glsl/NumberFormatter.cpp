/*
 * Turns 32-bit constants into GLSL literal text, with TryFormat choosing the formatter by type.
 * Integers near zero are written in decimal and others as hexadecimal bit patterns, while floats
 * carry enough digits to be read back unchanged. Only a float can make TryFormat return false; an
 * unsupported type throws.
 */
#include "shader/codegen/glsl/NumberFormatter.h"

#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::NumberFormatter {

namespace {
[[noreturn]] void ThrowInvalidType(AggregateType type) {
    ThrowArgument(fmt::format("Invalid variable type \"{}\".", EnumToString(type)));
}
}  // namespace

bool TryFormat(std::int32_t value, AggregateType type, std::string& text) {
    switch (type) {
    case AggregateType::Bool: text = value != 0 ? "true" : "false"; return true;
    // The integer carries the float's bits, so 0x3F800000 becomes "1.0".
    case AggregateType::FP32: return TryFormatFloat(std::bit_cast<float>(value), text);
    case AggregateType::S32: text = FormatInt(value); return true;
    case AggregateType::U32: text = FormatUint(static_cast<std::uint32_t>(value)); return true;
    default: ThrowInvalidType(type);
    }
}

bool TryFormatFloat(float value, std::string& text) {
    if (!std::isfinite(value)) {
        return false;
    }
    // fmt's general form with a precision follows printf's %G and ignores the locale.
    text = fmt::format("{:.9G}", static_cast<double>(value));
    // The general form turns 1.0f into "1", which GLSL would read as an int, so it becomes "1.0".
    // An exponent already marks a float literal.
    if (text.find_first_of(".eE") == std::string::npos) {
        text += ".0";
    }
    return true;
}

std::string FormatFloat(float value) {
    std::string text;
    if (!TryFormatFloat(value, text)) {
        ThrowArgument("Failed to convert float value to string.");
    }
    return text;
}

std::string FormatInt(std::int32_t value) {
    if (value >= -256 && value <= 256) {
        return fmt::format("{}", value);
    }
    // The cast exposes the two's complement bits: -257 gives "0xFFFFFEFF", not a minus sign.
    return fmt::format("0x{:X}", static_cast<std::uint32_t>(value));
}

std::string FormatUint(std::uint32_t value) {
    if (value <= 256) {
        return fmt::format("{}u", value);
    }
    return fmt::format("0x{:X}u", value);
}

std::string FormatInt(std::int32_t value, AggregateType type) {
    switch (type) {
    case AggregateType::S32: return FormatInt(value);
    case AggregateType::U32: return FormatUint(static_cast<std::uint32_t>(value));
    default: ThrowInvalidType(type);
    }
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::NumberFormatter
