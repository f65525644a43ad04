/*
 * Turns a call for an unwritten emitter into a not-implemented exception that carries the
 * emitter's name, and never returns.
 */
#include <fmt/format.h>

#include "shader/translator/TranslatorException.h"
#include "shader/instructions/InstEmit.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

[[noreturn]] void NotImplementedEmitter(std::string_view emitterName) {
    ThrowNotImplemented(fmt::format("Instruction emitter {} is not implemented.", emitterName));
}

} // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
