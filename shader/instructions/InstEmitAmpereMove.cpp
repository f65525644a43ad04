// Ampere MOV, UMOV, R2UR, SEL, S2R, CS2R, ULDC and LDC: register and special-register moves,
// predicate selects and constant-bank loads, with run-time banks chosen among the banks the
// program reads.

#include <fmt/format.h>

#include "shader/decoders/AmpereTable.h"
#include "shader/decoders/Block.h"
#include "shader/instructions/InstEmitAmpereAlu.h"
#include "shader/instructions/InstEmitMemory.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/TranslatorContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::RegisterType;

constexpr std::uint32_t UldcImmediateOpcode = 0xAB9;
constexpr std::uint32_t UldcUniformAddressOpcode = 0xABB;

RegisterType GeneralType(bool uniform) { return uniform ? RegisterType::UniformGeneral : RegisterType::General; }

// Bits 38..53 as a signed byte offset.
std::int32_t SignedOffset(const AmpereOp& op) {
    // The step through int16_t extends the sign: 0xFFFC becomes -4.
    return static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(op.Field(38, 54))));
}

// The banks named by the constant operands and loads of every decoded instruction, after the
// bank-0 remapping.
std::uint32_t ProgramBanks(EmitterContext& context) {
    // Bit n stands for bank n. A program that is not valid yields 0, so callers see no banks
    // instead of a failure.
    std::uint32_t banks = 0;
    if (!context.Program.IsValid()) {
        return banks;
    }
    for (const Decoders::DecodedFunction* function : context.Program) {
        for (const Decoders::Block* block : function->Blocks()) {
            for (const Decoders::InstOp& inst : block->Ops) {
                const AmpereOp op(inst.Word, inst.HighWord);
                // With bit 91 set, bits 54 to 58 are not taken as a bank number, so nothing is
                // added to the mask; ALdc refuses such loads outright.
                if (!Decoders::AmpereTable::ReadsConstantBank(inst.Word, inst.HighWord) || op.Bit(91)) {
                    continue;
                }
                const ACbufAddress address =
                    AMapC0(context, static_cast<std::int32_t>(op.Field(54, 59)), SignedOffset(op));
                // Masking with 31 keeps the shift inside the 32-bit mask; a negative or larger
                // count would be undefined.
                banks |= 1u << (static_cast<std::uint32_t>(address.Bank) & 31);
            }
        }
    }
    return banks;
}

void Write(EmitterContext& context, std::uint32_t rd, bool uniform, Operand* value) {
    Operand* dest = context.Register(static_cast<int>(rd), GeneralType(uniform));
    context.Copy(dest, value);
}

}  // namespace

// Gives the set of banks a run-time bank number may select, one bit each, which ALdc hands on to
// ALoadConstant. The program is walked once per translator context and the result kept there;
// without a context it is walked again at each call.
std::uint32_t ARuntimeBanks(EmitterContext& context, std::uint32_t bankField) {
    std::uint32_t banks = 0;
    if (context.TranslatorContext == nullptr) {
        banks = ProgramBanks(context);
    } else {
        std::optional<std::uint32_t>& cached = context.TranslatorContext->AmpereConstantBanks;
        if (!cached.has_value()) {
            cached = ProgramBanks(context);
        }
        banks = *cached;
    }
    // Bank 1 and the bank of the instruction go in whatever the program reads, and bank 0 is then
    // removed even if it was named. With bankField 3 and program banks 0 and 5, 0x2B becomes 0x2A:
    // banks 1, 3 and 5. Because of bank 1 the mask is never empty.
    const std::uint32_t mask = (1u << (bankField & 31)) | 2u | banks;
    return mask & ~1u;
}

// Common end of ULDC and LDC. It adds the offset, turns the byte address into a word index and
// writes one or two registers. The instruction words supply just the size and the destination;
// bank and offset must come from the parameters, since the caller may have remapped them. The
// callers here leave the mask empty when the bank is a constant.
void ALoadConstant(EmitterContext& context, std::uint64_t low, std::uint64_t high, Operand* bank, Operand* address,
                   std::int32_t offset, bool uniformDestination, std::optional<std::uint32_t> mask) {
    const AmpereOp op(low, high);
    const std::uint32_t size = static_cast<std::uint32_t>(op.Field(73, 76));
    if (size > 5) {
        throw AFail(context, fmt::format("constant load size {}", size));
    }
    Operand* offsetValue = context.Const(offset);
    Operand* byteAddress = context.IAdd(address, offsetValue);
    Operand* two = context.Const(2);
    Operand* wordAddress = context.ShiftRightU32(byteAddress, two);

    const std::uint32_t rd = ARd(low, high, uniformDestination);
    // The limit is the index of the zero register in each file, so a two-word load at 62 or 254
    // writes just its first word.
    const std::uint32_t limit = uniformDestination ? 63 : 255;
    const std::uint32_t count = size == 5 ? 2 : 1;
    for (std::uint32_t i = 0; i < count && rd + i < limit; i++) {
        Operand* word = wordAddress;
        if (i != 0) {
            Operand* step = context.Const(i);
            word = context.IAdd(wordAddress, step);
        }
        Operand* value = EmitLoadConstant(context, bank, word, mask);
        // Sizes 0 to 3 go through ExtractSmallInt: byte address 0x16 lies in word 5 at byte 2, so
        // the shift is 2 * 8 = 16 bits. These sizes run the loop once, so byteAddress still
        // belongs to the word just read.
        if (size <= 3) {
            Operand* three = context.Const(3);
            Operand* byteInWord = context.BitwiseAnd(byteAddress, three);
            Operand* toBits = context.Const(3);
            Operand* shift = context.ShiftLeft(byteInWord, toBits);
            value = ExtractSmallInt(context, static_cast<Decoders::LsSize>(size), shift, value);
        }
        Write(context, rd + i, uniformDestination, value);
    }
}

void AMov(EmitterContext& context) {
    const Decoders::InstOp& op = context.CurrentOp;
    const std::array<ASrc, 3> srcs = AAluSrcs(context, op.Word, op.HighWord, false, false, false);
    // MOV goes through the ALU source decoding, and its operand is the middle one of the three.
    Operand* value = AGet(context, srcs[1]);
    Write(context, ARd(op.Word, op.HighWord, false), false, value);
}

void AUMov(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    // Form 4 carries a 32-bit literal in bits 32 to 63; otherwise the lowest six of those bits
    // name a uniform register.
    Operand* value = op.Form() == 4
                         ? context.Const(static_cast<std::uint32_t>(op.Field(32, 64)))
                         : context.Register(static_cast<int>(op.Field(32, 38)), RegisterType::UniformGeneral);
    Write(context, ARd(op.Low, op.High, true), true, value);
}

void AR2ur(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    Operand* value = context.Register(static_cast<int>(op.Field(24, 32)), RegisterType::General);
    Write(context, ARd(op.Low, op.High, true), true, value);
}

void ASel(EmitterContext& context) {
    const Decoders::InstOp& op = context.CurrentOp;
    const bool uniform = AUniform(context);
    const std::array<ASrc, 2> srcs = ASecond(context, op.Word, op.HighWord, uniform, false, false);
    // The first source is taken when the predicate holds. The same uniform flag goes to the source
    // decoding, the predicate and the destination, and these must agree.
    Operand* predicate = APredicate(context, op.Word, op.HighWord, 87, 90, uniform);
    Operand* a = AGet(context, srcs[0]);
    Operand* b = AGet(context, srcs[1]);
    Operand* result = context.ConditionalSelect(predicate, a, b);
    Write(context, ARd(op.Word, op.HighWord, uniform), uniform, result);
}

void AS2r(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const bool uniform = AUniform(context);
    Operand* value = EmitSReg(context, static_cast<Decoders::SReg>(op.Field(72, 80)));
    Write(context, ARd(op.Low, op.High, uniform), uniform, value);
}

void ACs2r(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    const std::uint32_t number = static_cast<std::uint32_t>(op.Field(72, 80));
    // Bit 80 asks for a pair: number 80 with Rd 4 puts special register 80 in R4 and 81 in R5.
    // Number 255 gives zero, and since it is tested before i is added, both halves become 0.
    const std::uint32_t count = op.Bit(80) ? 2 : 1;
    const std::uint32_t rd = ARd(op.Low, op.High, false);
    for (std::uint32_t i = 0; i < count && rd + i <= 254; i++) {
        Operand* value =
            number == 255 ? context.Const(0) : EmitSReg(context, static_cast<Decoders::SReg>((number + i) & 0xFF));
        Write(context, rd + i, false, value);
    }
}

void AUldc(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    if (op.Opcode() == UldcImmediateOpcode && op.Bit(91)) {
        throw AFail(context, "ULDC with its bank in a uniform register");
    }
    ACbufAddress at{static_cast<std::int32_t>(op.Field(54, 59)), SignedOffset(op)};
    Operand* address = nullptr;
    if (op.Opcode() == UldcUniformAddressOpcode) {
        address = context.Register(static_cast<int>(op.Field(24, 30)), RegisterType::UniformGeneral);
    } else {
        // Here the whole location is known during translation, so AMapC0 can remap bank and offset
        // together. With a uniform address the final offset is known only at run time, and both
        // stay as encoded.
        at = AMapC0(context, at.Bank, at.Offset);
        address = context.Const(0);
    }
    Operand* bank = context.Const(at.Bank);
    ALoadConstant(context, op.Low, op.High, bank, address, at.Offset, true, std::nullopt);
}

void ALdc(EmitterContext& context) {
    const AmpereOp op(context.CurrentOp.Word, context.CurrentOp.HighWord);
    // Mode 0 takes the bank from the instruction, modes 2 and 3 add the high half of Ra to it, and
    // mode 1 is refused.
    const std::uint32_t mode = static_cast<std::uint32_t>(op.Field(78, 80));
    if (op.Bit(91) || mode == 1) {
        throw AFail(context, "LDC with a bindless bank or the .IL address mode");
    }
    const std::uint32_t bankField = static_cast<std::uint32_t>(op.Field(54, 59));
    const std::int32_t offset = SignedOffset(op);
    const int ra = static_cast<int>(op.Field(24, 32));

    if (mode == 0) {
        ACbufAddress at{static_cast<std::int32_t>(bankField), offset};
        Operand* address = nullptr;
        // The zero register makes the address a constant, so the location is remapped as in AUldc;
        // with a real register it is not.
        if (ra == Decoders::Register::ZeroIndex) {
            at = AMapC0(context, at.Bank, at.Offset);
            address = context.Const(0);
        } else {
            address = context.Register(ra, RegisterType::General);
        }
        Operand* bank = context.Const(at.Bank);
        ALoadConstant(context, op.Low, op.High, bank, address, at.Offset, false, std::nullopt);
        return;
    }

    // The bank is chosen at run time: the high half of Ra is added to the bank field.
    Operand* x = context.Register(ra, RegisterType::General);
    Operand* sixteen = context.Const(16);
    // For example, Ra 0x00020010 with bank field 1 selects bank 1 + 2 = 3 and address 0x10.
    Operand* bankStep = context.ShiftRightU32(x, sixteen);
    Operand* bankBase = context.Const(bankField);
    Operand* bank = context.IAdd(bankBase, bankStep);
    Operand* lowHalf = context.Const(0xFFFF);
    // The offset is added later, in ALoadConstant, to the masked half alone, so a sum beyond
    // 0xFFFF does not spill into the bank number.
    Operand* address = context.BitwiseAnd(x, lowHalf);
    const std::uint32_t mask = ARuntimeBanks(context, bankField);
    ALoadConstant(context, op.Low, op.High, bank, address, offset, false, mask);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
