#pragma once

// Operand makers the Maxwell emitters share: registers by index, the condition flags, the
// constant-buffer operand of a C form and immediate widening. None appends IR.

#include <cstdint>
#include <string>

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// General register rd (255 reads as the constant 0; a copy into it vanishes).
inline Operand* GetGpr(EmitterContext& context, std::uint32_t index) {
    return context.Register(static_cast<int>(index), Decoders::RegisterType::General);
}

// Predicate register (7 reads as the constant -1; a copy into it vanishes).
inline Operand* GetPred(EmitterContext& context, std::uint32_t index) {
    return context.Register(static_cast<int>(index), Decoders::RegisterType::Predicate);
}

// The condition flags: zero, negative, carry, signed overflow.
inline Operand* GetZF(EmitterContext& context) { return context.Register(0, Decoders::RegisterType::Flag); }
inline Operand* GetNF(EmitterContext& context) { return context.Register(1, Decoders::RegisterType::Flag); }
inline Operand* GetCF(EmitterContext& context) { return context.Register(2, Decoders::RegisterType::Flag); }
inline Operand* GetVF(EmitterContext& context) { return context.Register(3, Decoders::RegisterType::Flag); }
inline Operand* GetFlag(EmitterContext& context, int index) {
    return context.Register(index, Decoders::RegisterType::Flag);
}

// The constant-buffer word named by a view's CbufSlot and CbufOffset.
template <class View>
Operand* GetCbuf(EmitterContext& context, const View& op) {
    return context.Cbuf(static_cast<int>(op.CbufSlot()), static_cast<int>(op.CbufOffset()));
}

// A 20-bit immediate sign-extended to 32 bits.
constexpr std::int32_t SignExtend20(std::uint32_t imm20) {
    const std::uint32_t value = imm20 & 0xFFFFFu;
    return static_cast<std::int32_t>((value ^ 0x80000u) - 0x80000u);
}

inline Operand* GetImm20(EmitterContext& context, std::uint32_t imm20) { return context.Const(SignExtend20(imm20)); }

// A warning about the instruction being emitted; emission goes on.
inline void LogWarning(EmitterContext& context, const std::string& message) { context.GpuAccessor().Log(message); }

}  // namespace Vesmorn::Graphics::Shader::Instructions
