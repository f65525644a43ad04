#pragma once
// The debug comment the emit loops put before each guest instruction.
#include <string>
#include <string_view>

#include "shader/decoders/InstOp.h"

namespace Vesmorn::Graphics::Shader::Translation {

// The instruction's name as comments print it (EnumToString), without a new string.
std::string_view InstNameText(Decoders::InstName name);

// Sets text to "0x{:06X}: 0x{:016X} {name}" of the address and word; wide (Ampere) puts the
// high word's 16 digits in front of the word's.
void FormatInstComment(std::string& text, const Decoders::InstOp& op, std::string_view name, bool wide);

}  // namespace Vesmorn::Graphics::Shader::Translation
