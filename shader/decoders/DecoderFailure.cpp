/*
 * Raises a decoder failure as a std::runtime_error that carries just the message; the kind is
 * dropped.
 */
#include "shader/decoders/DecoderFailure.h"

#include <stdexcept>
#include <utility>

namespace Vesmorn::Graphics::Shader::Decoders {

[[noreturn]] void ThrowFailure(FailureKind kind, std::string message) {
    (void)kind;
    throw std::runtime_error(std::move(message));
}

} // namespace Vesmorn::Graphics::Shader::Decoders
