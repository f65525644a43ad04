// BFE, BFI, FLO and POPC.

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/translator/IntermediateRepresentation/OperandType.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::OperandType;

namespace {

// A constant descriptor whose field ends at or below bit 32 needs no clamp.
bool IsInRangeDescriptor(const Operand* descriptor) {
    // A descriptor held in a register or constant buffer is known only when the shader runs, so it
    // counts as out of range and the callers emit the clamp.
    if (descriptor->Type != OperandType::Constant) {
        return false;
    }
    const auto value = static_cast<std::uint32_t>(descriptor->Value);
    // The two bytes are added as 32-bit values, so the sum cannot wrap. 0x1808 (start 8, width 24)
    // gives 32 and passes, while 0x1908 gives 33 and needs the clamp.
    return (value & 0xFFu) + ((value >> 8) & 0xFFu) <= 32;
}

// The members are operands of the shader being built, not numbers. ClampBitfield takes them by
// reference and puts new operands in their place.
struct Field {
    Operand* Position;
    Operand* Length;
};

// Start (bits 0..7) and width (bits 8..15) of a descriptor, both always appended.
Field ReadDescriptor(EmitterContext& context, Operand* descriptor) {
    // Bits 16 and up of the descriptor are ignored. IsInRangeDescriptor has to read the same two
    // bytes, or a constant field could skip a clamp it needs.
    Operand* positionMask = context.Const(0xFF);
    Operand* position = context.BitwiseAnd(descriptor, positionMask);
    Operand* lengthOffset = context.Const(8);
    Operand* lengthBits = context.Const(8);
    Operand* length = context.BitfieldExtractU32(descriptor, lengthOffset, lengthBits);
    return {position, length};
}

}  // namespace

// Cuts a field down to the part inside a 32-bit word, since extracting or inserting past bit 31 is
// undefined. Start 28 with width 8 becomes 28 and 4; start 40 with width 8 becomes 31 and 0. Both
// operands are replaced, so a caller that still needs the raw values must save them first.
void ClampBitfield(EmitterContext& context, Operand*& pos, Operand*& length) {
    Operand* thirtyTwo = context.Const(32);
    Operand* clampedStart = context.IMinimumU32(pos, thirtyTwo);
    Operand* thirtyTwoLeft = context.Const(32);
    // The start was limited to 32 just above, so this lies in 0..32 and cannot wrap below zero.
    Operand* room = context.ISubtract(thirtyTwoLeft, clampedStart);
    length = context.IMinimumU32(length, room);
    Operand* thirtyOne = context.Const(31);
    // The start may be lowered to 31 only after the length is settled. Done earlier, start 40
    // would leave room for one bit, and the field would wrongly pick up bit 31.
    pos = context.IMinimumU32(pos, thirtyOne);
}

// The reversal comes first, so the start and width in srcB count bits of the reversed word.
void EmitBfe(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, bool bitReverse, bool isSigned) {
    if (bitReverse) {
        srcA = context.BitfieldReverse(srcA);
    }
    Field field = ReadDescriptor(context, srcB);
    const bool inRange = IsInRangeDescriptor(srcB);
    // ClampBitfield overwrites the members of field, and the sign handling below needs the raw
    // start and width.
    Operand* unclampedPosition = field.Position;
    Operand* unclampedLength = field.Length;
    if (!inRange) {
        ClampBitfield(context, field.Position, field.Length);
    }

    Operand* res = isSigned ? context.BitfieldExtractS32(srcA, field.Position, field.Length)
                            : context.BitfieldExtractU32(srcA, field.Position, field.Length);

    // A signed field that starts past bit 31 has been clamped to width 0 and so extracts 0, but
    // the result must be copies of the sign bit. With srcA 0x80000000, start 40 and width 8 the
    // result is 0xFFFFFFFF; with width 0 it stays 0. A field that starts inside the word and runs
    // past its end needs no help, because the shortened field already has bit 31 as its top bit.
    if (!inRange && isSigned) {
        Operand* zero = context.Const(0);
        Operand* emptyField = context.ICompareEqual(unclampedLength, zero);
        Operand* thirtyOne = context.Const(31);
        Operand* signCopies = context.ShiftRightS32(srcA, thirtyOne);
        Operand* zeroFill = context.Const(0);
        Operand* fill = context.ConditionalSelect(emptyField, zeroFill, signCopies);
        Operand* thirtyTwo = context.Const(32);
        Operand* pastEnd = context.ICompareGreaterOrEqualUnsigned(unclampedPosition, thirtyTwo);
        res = context.ConditionalSelect(pastEnd, fill, res);
    }
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// Puts the low bits of srcA into srcC at the field srcB describes. With srcA 0x12, srcB 0x0808 and
// srcC 0xFFFFFFFF the result is 0xFFFF12FF. A start of 32 or more is clamped to width 0, which
// leaves srcC as it was.
void EmitBfi(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcC, int rd) {
    Field field = ReadDescriptor(context, srcB);
    if (!IsInRangeDescriptor(srcB)) {
        ClampBitfield(context, field.Position, field.Length);
    }
    Operand* res = context.BitfieldInsert(srcC, srcA, field.Position, field.Length);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// Finds the highest significant bit, either as its index or, with shiftAmount, as the left shift
// that would bring it to bit 31. For 0x00010000 unsigned the index is 16 and the shift is 15. An
// input of 0 has no such bit and gives all ones in both forms.
void EmitFlo(EmitterContext& context, Operand* src, int rd, bool invert, bool shiftAmount, bool isSigned) {
    if (invert) {
        src = context.BitwiseNot(src);
    }
    Operand* res = nullptr;
    if (shiftAmount) {
        // After the reversal bit 31 is bit 0, so the lowest set bit counts the zeros above the
        // highest set one.
        Operand* reversed = context.BitfieldReverse(src);
        res = context.FindLSB(reversed);
    } else {
        // For a negative value the signed search looks for the highest 0 bit instead of the
        // highest 1 bit.
        res = isSigned ? context.FindMSBS32(src) : context.FindMSBU32(src);
    }
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// With invert the zero bits of the source are counted: 0x0000000F gives 4, or 28 inverted.
void EmitPopc(EmitterContext& context, Operand* src, int rd, bool invert) {
    if (invert) {
        src = context.BitwiseNot(src);
    }
    Operand* res = context.BitCount(src);
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, res);
}

// ---- Emitters ----------------------------------------------------------------------------

void BfeR(EmitterContext& context) {
    InstBfeR op = context.GetOp<InstBfeR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    EmitBfe(context, srcA, srcB, static_cast<int>(op.Dest()), op.Brev(), op.Signed());
}

void BfeI(EmitterContext& context) {
    InstBfeI op = context.GetOp<InstBfeI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // When this descriptor arrives as a constant that stays within the word, EmitBfe emits neither
    // the clamp nor the sign fill.
    Operand* srcB = GetImm20(context, op.Imm20());
    EmitBfe(context, srcA, srcB, static_cast<int>(op.Dest()), op.Brev(), op.Signed());
}

void BfeC(EmitterContext& context) {
    InstBfeC op = context.GetOp<InstBfeC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    EmitBfe(context, srcA, srcB, static_cast<int>(op.Dest()), op.Brev(), op.Signed());
}

void BfiR(EmitterContext& context) {
    InstBfiR op = context.GetOp<InstBfiR>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetGpr(context, op.SrcB());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitBfi(context, srcA, srcB, srcC, static_cast<int>(op.Dest()));
}

void BfiI(EmitterContext& context) {
    InstBfiI op = context.GetOp<InstBfiI>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetImm20(context, op.Imm20());
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitBfi(context, srcA, srcB, srcC, static_cast<int>(op.Dest()));
}

void BfiC(EmitterContext& context) {
    InstBfiC op = context.GetOp<InstBfiC>();
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* srcB = GetCbuf(context, op);
    Operand* srcC = GetGpr(context, op.SrcC());
    EmitBfi(context, srcA, srcB, srcC, static_cast<int>(op.Dest()));
}

void BfiRc(EmitterContext& context) {
    InstBfiRc op = context.GetOp<InstBfiRc>();
    Operand* srcA = GetGpr(context, op.SrcA());
    // The roles differ from BfiC: here the descriptor comes from the SrcC register, and the word
    // inserted into comes from the constant buffer.
    Operand* srcB = GetGpr(context, op.SrcC());
    Operand* srcC = GetCbuf(context, op);
    EmitBfi(context, srcA, srcB, srcC, static_cast<int>(op.Dest()));
}

void FloR(EmitterContext& context) {
    InstFloR op = context.GetOp<InstFloR>();
    Operand* src = GetGpr(context, op.SrcB());
    // NegB is passed as invert, so it means a bitwise complement here, not an arithmetic negation.
    EmitFlo(context, src, static_cast<int>(op.Dest()), op.NegB(), op.Sh(), op.Signed());
}

void FloI(EmitterContext& context) {
    InstFloI op = context.GetOp<InstFloI>();
    Operand* src = GetImm20(context, op.Imm20());
    EmitFlo(context, src, static_cast<int>(op.Dest()), op.NegB(), op.Sh(), op.Signed());
}

void FloC(EmitterContext& context) {
    InstFloC op = context.GetOp<InstFloC>();
    Operand* src = GetCbuf(context, op);
    EmitFlo(context, src, static_cast<int>(op.Dest()), op.NegB(), op.Sh(), op.Signed());
}

void PopcR(EmitterContext& context) {
    InstPopcR op = context.GetOp<InstPopcR>();
    Operand* src = GetGpr(context, op.SrcB());
    // As in FloR, NegB asks for the complement of the source.
    EmitPopc(context, src, static_cast<int>(op.Dest()), op.NegB());
}

void PopcI(EmitterContext& context) {
    InstPopcI op = context.GetOp<InstPopcI>();
    Operand* src = GetImm20(context, op.Imm20());
    EmitPopc(context, src, static_cast<int>(op.Dest()), op.NegB());
}

void PopcC(EmitterContext& context) {
    InstPopcC op = context.GetOp<InstPopcC>();
    Operand* src = GetCbuf(context, op);
    EmitPopc(context, src, static_cast<int>(op.Dest()), op.NegB());
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
