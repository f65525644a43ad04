#pragma once

// Shared bodies of the floating-point, conversion and half-precision emitters, and the FP
// operand makers they use. The Maxwell emitters of each form read their view and call one of
// these; the Ampere emitters call the conversion and comparison bodies with operands of their
// own. rd and predicate arguments are register indexes (255 RZ and 7 PT drop the write).

#include <cstdint>

#include "shader/decoders/InstFieldEnums.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using InstEmitHelper::HalfPair;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// ---- FP operands -------------------------------------------------------------------------

// The FP32 value of a 20-bit immediate: the field as the top 20 bits of a binary32 number.
Operand* GetFPImm20(EmitterContext& context, std::uint32_t imm20);
// The double of register pair (r, r | 1), low word in r.
Operand* GetDoubleReg(EmitterContext& context, std::uint32_t index);
// The double whose high word is imm20 << 12 and low word 0.
Operand* GetDoubleImm20(EmitterContext& context, std::uint32_t imm20);
// The double of constant-buffer words (slot, offset) low and (slot, offset + 1) high.
Operand* GetDoubleCbuf(EmitterContext& context, int slot, int offset);

// ---- Arithmetic --------------------------------------------------------------------------

// FMUL and DMUL: negate negates B; the scale multiplies the product.
void EmitFmul(EmitterContext& context, Instruction fpType, Decoders::MultiplyScale scale, Operand* srcA, Operand* srcB,
              int rd, bool negate, bool saturate, bool writeCC);

// ---- Comparison --------------------------------------------------------------------------

// The IR boolean of `cond` between srcA and srcB (fpType Instruction::FP32 or FP64); F and
// T are constants without IR.
Operand* GetFPComparison(EmitterContext& context, Decoders::FComp cond, Operand* srcA, Operand* srcB,
                         Instruction fpType);
void EmitFset(EmitterContext& context, Decoders::FComp cond, Decoders::BoolOp logicOp, Operand* srcA, Operand* srcB,
              int srcPred, bool srcPredInv, int rd, bool absoluteA, bool absoluteB, bool negateA, bool negateB,
              bool boolFloat, bool writeCC, bool isFP64);
void EmitFsetp(EmitterContext& context, Decoders::FComp cond, Decoders::BoolOp logicOp, Operand* srcA, Operand* srcB,
               int srcPred, bool srcPredInv, int destPred, int destPredInv, bool absoluteA, bool absoluteB,
               bool negateA, bool negateB, bool writeCC, bool isFP64);
// rd := cond(srcC, 0) ? srcA : srcB.
void EmitFcmp(EmitterContext& context, Decoders::FComp cond, Operand* srcA, Operand* srcB, Operand* srcC, int rd);

// ---- Conversion --------------------------------------------------------------------------

// FP sources by format (F16 lane `high` widened to FP32, F64 as a pair); format 0 is an
// argument failure "Invalid floating point type \"0\".".
Operand* UnpackReg(EmitterContext& context, Decoders::DstFmt format, bool high, int reg);
Operand* UnpackCbuf(EmitterContext& context, Decoders::DstFmt format, bool high, int slot, int offset);
Operand* UnpackImm(EmitterContext& context, Decoders::DstFmt format, bool high, std::int32_t imm);
// Writes an FP value by format: F16 into the low lane (high lane +0.0), F64 to the pair.
void WriteFP(EmitterContext& context, Decoders::DstFmt format, Operand* value, int rd);

void EmitF2F(EmitterContext& context, Decoders::DstFmt srcType, Decoders::DstFmt dstType,
             Decoders::IntegerRound roundingMode, Operand* src, int rd, bool absolute, bool negate, bool saturate);
void EmitF2I(EmitterContext& context, Decoders::DstFmt srcType, Decoders::IDstFmt dstType,
             Decoders::RoundMode2 roundingMode, Operand* src, int rd, bool absolute, bool negate);
// srcType: bit 2 signed, bits 0..1 the width (8, 16, 32, 64 bits; 64 converts the low word);
// a sub-word source starts at bit 8 * byteSelection.
void EmitI2F(EmitterContext& context, Decoders::ISrcDstFmt srcType, Decoders::DstFmt dstType, Operand* src,
             std::uint32_t byteSelection, int rd, bool absolute, bool negate);
void EmitI2I(EmitterContext& context, Decoders::ISrcDstFmt srcType, Decoders::ISrcDstFmt dstType, Operand* src,
             std::uint32_t byteSelection, int rd, bool absolute, bool negate, bool saturate, bool writeCC);

// ---- Half precision ----------------------------------------------------------------------

// add selects HADD2 (FPAdd per lane), else HMUL2 (FPMultiply).
void EmitHadd2Hmul2(EmitterContext& context, Decoders::OFmt swizzle, const HalfPair& srcA, const HalfPair& srcB,
                    bool isAdd, int rd, bool saturate);
void EmitHfma2(EmitterContext& context, Decoders::OFmt swizzle, const HalfPair& srcA, const HalfPair& srcB,
               const HalfPair& srcC, int rd, bool saturate);
void EmitHset2(EmitterContext& context, Decoders::FComp cond, Decoders::BoolOp logicOp, const HalfPair& srcA,
               const HalfPair& srcB, int srcPred, bool srcPredInv, int rd, bool boolFloat);
void EmitHsetp2(EmitterContext& context, Decoders::FComp cond, Decoders::BoolOp logicOp, const HalfPair& srcA,
                const HalfPair& srcB, int srcPred, bool srcPredInv, int destPred, int destPredInv, bool hAnd);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
