#pragma once

// Typed failures raised by the decoders.

#include <string>

namespace Vesmorn::Graphics::Shader::Decoders {

enum class FailureKind {
    Argument,
    ArgumentOutOfRange,
    IndexOutOfRange,
    InvalidOperation,
    KeyNotFound,
    NotImplemented,
};

[[noreturn]] void ThrowFailure(FailureKind kind, std::string message);

} // namespace Vesmorn::Graphics::Shader::Decoders
