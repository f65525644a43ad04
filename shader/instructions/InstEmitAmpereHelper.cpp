// Operand forms of the Ampere ALU instructions, the bank-0 remapping of compute shaders, and the
// refusal texts shared by the Ampere emitters.

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "shader/decoders/AmpereTable.h"
#include "shader/instructions/InstEmitAmpere.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::RegisterType;

// Describes where Ampere operands come from and turns the descriptions into IR values. AAluSrcs
// sorts the encoded fields into positions A, B and C by operand form, and ASecond cuts that down
// to two operands. Constant buffer operands pass through AMapC0, which may redirect bank 0. AGet
// and AGetHigh then load the words without applying the Neg and Abs flags, so the caller must do
// that, as AInt does for negation. AFail builds the exception for encodings that are refused.
ASrc Register(const AmpereOp& op, unsigned first, bool uniform, bool negate, bool absolute) {
    ASrc src;
    src.Kind = uniform ? ASrc::KindUniformRegister : ASrc::KindRegister;
    src.Value = static_cast<std::uint32_t>(op.Field(first, first + (uniform ? 6 : 8)));
    src.Neg = negate;
    src.Abs = absolute;
    return src;
}

ASrc Immediate(const AmpereOp& op) {
    ASrc src;
    src.Kind = ASrc::KindImmediate;
    src.Value = static_cast<std::uint32_t>(op.Field(32, 64));
    return src;
}

}  // namespace

std::array<ASrc, 3> AAluSrcs(const EmitterContext& context, std::uint64_t low, std::uint64_t high, bool uniform,
                             bool allowNegate, bool allowAbsolute) {
    const AmpereOp op(low, high);
    const std::uint32_t form = op.Form();
    const ASrc a = Register(op, 24, uniform, allowNegate && op.Bit(72), allowAbsolute && op.Bit(73));
    const ASrc c = Register(op, 64, uniform, allowNegate && op.Bit(75), allowAbsolute && op.Bit(74));
    const bool negateB = allowNegate && op.Bit(63);
    const bool absoluteB = allowAbsolute && op.Bit(62);

    if (uniform) {
        // Uniform instructions accept just the register and immediate forms; constant buffer forms
        // and the mixed forms 6 and 7 are refused.
        switch (form) {
        case 1: return {a, Register(op, 32, true, negateB, absoluteB), c};
        case 2: return {a, c, Immediate(op)};
        case 4: return {a, Immediate(op), c};
        default: throw AFail(context, fmt::format("uniform ALU form {}", form));
        }
    }

    switch (form) {
    case 1: return {a, Register(op, 32, false, negateB, absoluteB), c};
    // The immediate takes position C here, and the register of bits 64..71 moves to B. Its
    // modifier bits 75 and 74 move with it, so modifiers belong to the field, not to the position.
    case 2: return {a, c, Immediate(op)};
    case 3: return {a, c, ACbufOperand(context, low, high, negateB, absoluteB)};
    case 4: return {a, Immediate(op), c};
    case 5: return {a, ACbufOperand(context, low, high, negateB, absoluteB), c};
    case 6: return {a, Register(op, 32, true, negateB, absoluteB), c};
    case 7: return {a, c, Register(op, 32, true, negateB, absoluteB)};
    default: throw AFail(context, fmt::format("ALU form {}", form));
    }
}

std::array<ASrc, 2> ASecond(const EmitterContext& context, std::uint64_t low, std::uint64_t high, bool uniform,
                            bool allowNegate, bool allowAbsolute) {
    const std::array<ASrc, 3> srcs = AAluSrcs(context, low, high, uniform, allowNegate, allowAbsolute);
    const std::uint32_t form = AmpereOp(low, high).Form();
    // In these forms the operand encoded from bit 32 on sits in C. Picking it there gives
    // two-operand emitters the same pair for any form; the register of bits 64..71 is dropped.
    const bool third = form == 2 || form == 3 || form == 7;
    return {srcs[0], third ? srcs[2] : srcs[1]};
}

ASrc ACbufOperand(const EmitterContext& context, std::uint64_t low, std::uint64_t high, bool negate, bool absolute) {
    const AmpereOp op(low, high);
    if (op.Bit(91)) {
        throw AFail(context, "constant buffer operand with its bank in a uniform register");
    }
    // The bank is bits 54..58 and the byte offset bits 38..53. Both may change in the mapping, so
    // later steps must use the returned address.
    const ACbufAddress address =
        AMapC0(context, static_cast<std::int32_t>(op.Field(54, 59)), static_cast<std::int32_t>(op.Field(38, 54)));
    ASrc src;
    src.Kind = ASrc::KindConstant;
    src.Value = static_cast<std::uint32_t>(address.Offset);
    src.Slot = static_cast<std::uint32_t>(address.Bank);
    src.Neg = negate;
    src.Abs = absolute;
    return src;
}

ACbufAddress AMapC0(const EmitterContext& context, std::int32_t bank, std::int32_t offset) {
    if (bank != 0) {
        return {bank, offset};
    }
    const std::optional<std::vector<std::int32_t>> layout = context.GpuAccessor().QueryAmpereComputeC0Layout();
    // Entries 0..4 must be present, while entries 5 and 6 may be missing and then count as 0.
    // Without a usable layout the address stays as it is.
    if (!layout.has_value() || layout->size() < 5) {
        return {bank, offset};
    }
    // 64-bit arithmetic: the layout comes from the job and may hold any 32-bit values.
    const std::vector<std::int32_t>& l = *layout;
    auto at = [&l](std::size_t i) -> std::int64_t { return i < l.size() ? std::int64_t{l[i]} : 0; };
    // With entry 4 = 20, rounding up to 16 gives 32, plus 16 makes a = 48. With entry 0 = 2, b is
    // 48 + 32 = 80.
    const std::int64_t a = ((at(4) + 15) & ~std::int64_t{15}) + 16;
    const std::int64_t b = a + 16 * at(0);
    const std::int64_t c = b + 16 * at(1);
    const std::int64_t d = c + 8 * at(2);
    const std::int64_t e = d + 8 * at(5);
    const std::int64_t f = e + 8 * at(6);
    const std::int64_t g = at(3);
    const std::int64_t x = offset;

    struct Region {
        std::int64_t From, To;
        std::int32_t Bank;
        std::int64_t Base;
    };
    const Region regions[] = {
        {16, a, 24, 0}, {a, b, 0, 528}, {b, c, 0, 784}, {c, d, 2, 32}, {d, e, 2, 360}, {e, f, 2, 1384}, {f, g, 2, 288},
    };
    // With a = 48 and b = 80, offset 20 maps to bank 24, offset 4, and offset 52 to bank 0, offset
    // 532. A region whose end is not above its start matches nothing, the first match wins, and an
    // unmatched offset is kept.
    for (const Region& region : regions) {
        if (region.From <= x && x < region.To) {
            return {region.Bank, static_cast<std::int32_t>(x - region.From + region.Base)};
        }
    }
    return {bank, offset};
}

Operand* AGet(EmitterContext& context, const ASrc& src) {
    switch (src.Kind) {
    case ASrc::KindRegister: return context.Register(static_cast<int>(src.Value), RegisterType::General);
    case ASrc::KindUniformRegister: return context.Register(static_cast<int>(src.Value), RegisterType::UniformGeneral);
    case ASrc::KindImmediate: return context.Const(src.Value);
    default:
        // Value is a byte offset but Cbuf takes a word index: byte 8 is word 2. An offset inside a
        // word has no such index.
        if ((src.Value & 3) != 0) {
            throw AFail(context, "unaligned constant buffer operand");
        }
        return context.Cbuf(static_cast<int>(src.Slot), static_cast<int>(src.Value / 4));
    }
}

Operand* AGetHigh(EmitterContext& context, const ASrc& src) {
    switch (src.Kind) {
    case ASrc::KindRegister:
        // Registers 254 and 255 have no usable successor in the pair, so their high word is 0; for
        // uniform registers the same holds from 62 on.
        return src.Value >= 254 ? context.Const(0)
                                : context.Register(static_cast<int>(src.Value + 1), RegisterType::General);
    case ASrc::KindUniformRegister:
        return src.Value >= 62 ? context.Const(0)
                               : context.Register(static_cast<int>(src.Value + 1), RegisterType::UniformGeneral);
    // The 32-bit immediate is sign-extended: 0x80000000 has the high word -1, 0x7FFFFFFF has 0.
    case ASrc::KindImmediate: return context.Const((src.Value & 0x80000000u) != 0 ? -1 : 0);
    default: return context.Cbuf(static_cast<int>(src.Slot), static_cast<int>(src.Value / 4 + 1));
    }
}

Operand* AInt(EmitterContext& context, const ASrc& src) {
    if (src.Abs) {
        throw AFail(context, "integer absolute value modifier");
    }
    Operand* value = AGet(context, src);
    return src.Neg ? context.INegate(value) : value;
}

std::uint32_t ARd(std::uint64_t low, std::uint64_t high, bool uniform) {
    return static_cast<std::uint32_t>(AmpereOp(low, high).Field(16, uniform ? 22 : 24));
}

bool AUniform(const EmitterContext& context) {
    return Decoders::AmpereTable::HasUniformGuard(static_cast<std::uint32_t>(context.CurrentOp.Word & 0xFFF));
}

// Returns the exception instead of throwing it, so callers write throw themselves and the compiler
// sees that the path ends. The high half is printed first, which makes the 32 hex digits read as
// one 128-bit number.
TranslatorException AFail(const EmitterContext& context, std::string_view what) {
    const Decoders::InstOp& op = context.CurrentOp;
    return TranslatorException(FailureKind::NotSupported,
                               fmt::format("Ampere {:03x} at 0x{:x}: {} ({:016x}{:016x})", op.Word & 0xFFF, op.Address,
                                           what, op.HighWord, op.Word));
}

void AUnsupported(EmitterContext& context) {
    const Decoders::InstOp& op = context.CurrentOp;
    ThrowNotSupported(fmt::format("Ampere instruction {:03x} at 0x{:x} ({:016x}{:016x}) is not implemented",
                                  op.Word & 0xFFF, op.Address, op.HighWord, op.Word));
}

void ANop(EmitterContext& /*context*/) {}

void APending(const EmitterContext& context, std::string_view emitter) {
    const Decoders::InstOp& op = context.CurrentOp;
    ThrowNotImplemented(fmt::format("Ampere emitter {} is not implemented yet (opcode {:03x} at 0x{:x}).", emitter,
                                    op.Word & 0xFFF, op.Address));
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
