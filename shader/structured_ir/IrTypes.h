#pragma once

// The translation-core types the structured IR builds on, under the short names it uses.

#include <string>

#include <fmt/format.h>

#include "shader/translator/AggregateType.h"
#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/OperandType.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"
#include "shader/translator/IntermediateRepresentation/TextureFlags.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/SetBindingPair.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

namespace IR = IntermediateRepresentation;
using IR::TextureFlags;

[[noreturn]] inline void ThrowArgumentException(std::string message) { ThrowArgument(std::move(message)); }
[[noreturn]] inline void ThrowInvalidOperationException(std::string message) {
    ThrowInvalidOperation(std::move(message));
}
// The instruction as messages print it ("Add, FP32" with a type flag).
inline std::string InstructionName(IR::Instruction inst) { return EnumToString(inst); }
inline std::string OperandTypeName(IR::OperandType type) { return EnumToString(type); }

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
