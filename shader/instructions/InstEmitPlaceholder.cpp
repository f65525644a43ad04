#include <fmt/format.h>

#include "shader/decoders/DecoderFailure.h"
#include "shader/instructions/InstEmit.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

[[noreturn]] void NotImplementedEmitter(std::string_view emitterName) {
    Decoders::ThrowFailure(Decoders::FailureKind::NotImplemented,
                           fmt::format("Instruction emitter {} is not implemented.", emitterName));
}

} // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
