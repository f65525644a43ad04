#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader::Decoders {

// Kind of a guest register.
//  Flag: condition flags (0 zero, 1 sign, 2 carry, 3 overflow).
//  General: 0..254, 255 is RZ.     Predicate: 0..6, 7 is PT.
//  UniformGeneral: 0..62, 63 URZ.  UniformPredicate: 0..6, 7 is UPT.
//  Shadow: 0..255, holding registers of deferred writes.
enum class RegisterType : std::int32_t {
    Flag = 0,
    General = 1,
    Predicate = 2,
    UniformGeneral = 3,
    UniformPredicate = 4,
    Shadow = 5,
};

}  // namespace Vesmorn::Graphics::Shader::Decoders

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::RegisterType, false)
