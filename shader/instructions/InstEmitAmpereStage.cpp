// Ampere attribute loads and stores, interpolation, geometry output control, the task/mesh
// stage-memory reads and writes, and LEPC.

#include <fmt/format.h>

#include "shader/instructions/InstEmitAmpere.h"
#include "shader/instructions/InstEmitAttribute.h"
#include "shader/instructions/InstEmitMemory.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/MeshStage.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::LsSize2;
using Decoders::RegisterType;

AmpereOp Current(const EmitterContext& context) { return AmpereOp(context.CurrentOp.Word, context.CurrentOp.HighWord); }

// The end is exclusive: Field(op, 16, 24) reads bits 16 to 23.
int Field(const AmpereOp& op, unsigned first, unsigned end) { return static_cast<int>(op.Field(first, end)); }

// The signed 24-bit immediate at bits 40..63.
std::int32_t Immediate24(const AmpereOp& op) {
    const std::uint32_t raw = static_cast<std::uint32_t>(op.Field(40, 64));
    return static_cast<std::int32_t>((raw ^ 0x800000u) - 0x800000u);
}

// The mesh plan with its layout, or null outside a task or mesh translation.
const MeshStage* Plan(EmitterContext& context) {
    if (context.TranslatorContext == nullptr) {
        return nullptr;
    }
    const MeshStage* plan = context.GpuAccessor().MeshStage();
    // An all-zero layout counts as no plan. Callers react differently to null: AIsberd becomes a
    // register move, while AStageOut throws.
    if (plan == nullptr || plan->Layout == std::array<std::int32_t, 4>{}) {
        return nullptr;
    }
    return plan;
}

// Ra + (area + immediate), the sum taken in unsigned arithmetic.
Operand* StageAddress(EmitterContext& context, const AmpereOp& op, std::int32_t area) {
    // Unsigned addition wraps, where signed overflow would be undefined. Area 0x100 with immediate
    // -4 gives 0xFC.
    const std::uint32_t sum = static_cast<std::uint32_t>(area) + static_cast<std::uint32_t>(Immediate24(op));
    Operand* base = AGpr(context, static_cast<std::uint32_t>(op.Field(24, 32)));
    Operand* offset = context.Const(sum);
    return context.IAdd(base, offset);
}

}  // namespace

void AIpa(EmitterContext& context) {
    const AmpereOp op = Current(context);
    // The 8-bit field counts words, and the offset is in bytes: 31 becomes 124.
    const std::int32_t offset = Field(op, 64, 72) * 4;
    if (op.Field(76, 78) == 2) {
        throw AFail(context, "IPA at an offset");
    }
    Operand* index = nullptr;
    // Opcode 0x526 adds a uniform register to the offset and passes the sum as the index.
    // Otherwise the index stays null and EmitIpa has the constant offset to go by. Uniform
    // register 63 still gives an index, made of constants.
    if (op.Opcode() == 0x526) {
        const int ur = Field(op, 24, 30);
        Operand* uniform = ur == 63 ? context.Const(0) : context.Register(ur, RegisterType::UniformGeneral);
        Operand* base = context.Const(offset);
        index = context.IAdd(uniform, base);
    }
    // Field value 1 becomes mode 2; 0 and 3 become mode 0, and 2 is also mapped to 0 here.
    const int mode = op.Field(78, 80) == 1 ? 2 : 0;
    EmitIpa(context, index, offset, mode, 255, false, Field(op, 16, 24));
}

void AAld(EmitterContext& context) {
    const AmpereOp op = Current(context);
    // Ra may name a register other than 255 only when bit 77 is set. The bit is also the last
    // argument to EmitAld.
    if (!op.Bit(77) && op.Field(24, 32) != 255) {
        throw AFail(context, "ALD with an offset register and an address");
    }
    EmitAld(context, Field(op, 16, 24), Field(op, 24, 32), Field(op, 32, 40), Field(op, 40, 50), Field(op, 74, 76),
            op.Bit(76), op.Bit(79), op.Bit(77));
}

void AAst(EmitterContext& context) {
    const AmpereOp op = Current(context);
    // The same condition as in AAld, applied before EmitAst gets the fields.
    if (!op.Bit(77) && op.Field(24, 32) != 255) {
        throw AFail(context, "AST with an offset register and an address");
    }
    EmitAst(context, Field(op, 24, 32), Field(op, 32, 40), Field(op, 40, 50), Field(op, 74, 76), op.Bit(76),
            op.Bit(77));
}

void AOut(EmitterContext& context) {
    const AmpereOp op = Current(context);
    // The two mode bits are separate requests: 3 passes both flags to EmitOut, and 0 skips the
    // call. The copy from Ra to Rd below does not depend on the mode, so later readers of Rd get
    // their value either way.
    const std::uint64_t mode = op.Field(78, 80);
    if (mode != 0) {
        EmitOut(context, (mode & 1) != 0, (mode & 2) != 0);
    }
    const std::uint32_t rd = static_cast<std::uint32_t>(op.Field(16, 24));
    if (rd < 255) {
        Operand* value = AGpr(context, static_cast<std::uint32_t>(op.Field(24, 32)));
        Operand* dest = context.Register(static_cast<int>(rd), RegisterType::General);
        context.Copy(dest, value);
    }
}

void AIsberd(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t rd = static_cast<std::uint32_t>(op.Field(16, 24));
    const MeshStage* plan = Plan(context);
    // Without a plan the instruction passes Ra through to Rd and its mode is not looked at.
    if (plan == nullptr) {
        if (rd < 255) {
            Operand* value = AGpr(context, static_cast<std::uint32_t>(op.Field(24, 32)));
            Operand* dest = context.Register(static_cast<int>(rd), RegisterType::General);
            context.Copy(dest, value);
        }
        return;
    }
    const std::uint32_t mode = static_cast<std::uint32_t>(op.Field(72, 80));
    Operand* address = nullptr;
    switch (mode) {
    // Mode 0x78 reads one fixed word and ignores Ra and the immediate, unlike the two modes below.
    case 0x78: address = context.Const(plan->Layout[0]); break;
    case 0x38: address = StageAddress(context, op, plan->Layout[1]); break;
    case 0xb8: address = StageAddress(context, op, plan->Layout[2]); break;
    default: throw AFail(context, fmt::format("ISBERD mode {:02x} in a task or mesh shader", mode));
    }
    // StageAddress has already added the immediate, so the offset is 0; passing it again would
    // count it twice.
    EmitLoad(context, StorageKind::SharedMemory, LsSize2::B32, address, static_cast<int>(rd), 0);
}

void AStageOut(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t mode = static_cast<std::uint32_t>(op.Field(72, 80));
    const MeshStage* plan = Plan(context);
    if (plan == nullptr || (mode != 0x80 && mode != 0x88 && mode != 0xb8 && mode != 0xf8)) {
        throw AFail(context, fmt::format("stage output store mode {:02x} outside a task or mesh shader", mode));
    }
    const int rb = Field(op, 32, 40);
    // Mode 0x88 with register 255 as its value stores nothing. The test comes after the mode
    // check, so a null plan still throws.
    if (mode == 0x88 && rb == 255) {
        return;
    }
    // Modes 0xb8 and 0xf8 store a 32-bit word in the area that AIsberd reads in its mode 0xb8;
    // 0x80 and 0x88 store one byte in the area of Layout[3].
    const bool word = mode == 0xb8 || mode == 0xf8;
    Operand* address = StageAddress(context, op, word ? plan->Layout[2] : plan->Layout[3]);
    EmitStore(context, StorageKind::SharedMemory, word ? LsSize2::B32 : LsSize2::U8, address, rb, 0);
}

void ALepc(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t rd = static_cast<std::uint32_t>(op.Field(16, 24));
    // The result is a pair: the low 32 bits of the instruction's address, then zero as the high
    // word. Rd 254 gets the low word alone, because its partner would be register 255, and Rd 255
    // gets nothing.
    if (rd < 255) {
        Operand* address = context.Const(static_cast<std::uint32_t>(context.CurrentOp.Address));
        Operand* dest = context.Register(static_cast<int>(rd), RegisterType::General);
        context.Copy(dest, address);
    }
    if (rd < 254) {
        Operand* zero = context.Const(0);
        Operand* dest = context.Register(static_cast<int>(rd + 1), RegisterType::General);
        context.Copy(dest, zero);
    }
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
