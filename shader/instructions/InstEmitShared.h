#pragma once

// Shared bodies of the integer, logic, move, condition-code, predicate and flow-control
// emitters. The Maxwell emitters of each form read their view and call one of these; the
// Ampere emitters call them with operands of their own. rd and predicate arguments are
// register indexes (255 RZ and 7 PT drop the write); every body appends IR in the order of
// its steps and writes results through copies.

#include <cstdint>

#include "shader/decoders/InstFieldEnums.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// ---- Integer arithmetic ------------------------------------------------------------------

// negateMode 1 negates B, 2 negates A; extended adds the carry flag; writeFlags sets C, V, Z, N.
void EmitIadd(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, std::uint32_t negateMode, bool extended,
              bool writeFlags);
// Carry, overflow, zero and sign flags of res = srcA + srcB (+ carry when extended).
void SetIaddFlags(EmitterContext& context, Operand* res, Operand* srcA, Operand* srcB, bool writeFlags, bool extended);
// shiftMode 1 shifts A + B right by 16, 2 left by 16; part 1 selects the low, 2 the high half.
void EmitIadd3(EmitterContext& context, std::uint32_t shiftMode, Operand* srcA, Operand* srcB, Operand* srcC,
               std::uint32_t partA, std::uint32_t partB, std::uint32_t partC, int rd, bool negateA, bool negateB,
               bool negateC);
// negateMode 1 negates C, 2 negates B; highHalf takes the high word of the product.
void EmitImad(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcC, int rd, std::uint32_t negateMode,
              bool signedA, bool signedB, bool highHalf);
void EmitIscadd(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, int shift, std::uint32_t negateMode,
                bool writeFlags);
// (A << shift, negated when negateA) + B; with writeFlags the flags of that sum, as IADD.CC sets them.
void EmitLea(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, bool negateA, int shift, bool writeFlags);
// High word of ((srcAHigh:srcA) << shift, negated when negateA) + B, plus the carry flag when extended.
void EmitLeaHi(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcAHigh, int rd, bool negateA,
               int shift, bool extended);
void EmitXmad(EmitterContext& context, Decoders::XmadCop2 mode, Operand* srcA, Operand* srcB, Operand* srcC, int rd,
              bool signedA, bool signedB, bool highA, bool highB, bool productShiftLeft, bool merge, bool extended,
              bool writeFlags);
void EmitXmad(EmitterContext& context, Decoders::XmadCop mode, Operand* srcA, Operand* srcB, Operand* srcC, int rd,
              bool signedA, bool signedB, bool highA, bool highB, bool productShiftLeft, bool merge, bool extended,
              bool writeFlags);
// A true predicate picks the minimum.
void EmitImnmx(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcPred, int rd, bool isSigned,
               bool writeFlags);

// ---- Integer comparison ------------------------------------------------------------------

// One compare of srcA and srcB (F and T: constants, no IR). A condition outside 0..7 is an
// invalid-operation failure.
Operand* GetIntComparison(EmitterContext& context, Decoders::IComp cond, Operand* srcA, Operand* srcB, bool isSigned);
// The compare of the upper words of multi-word values, the lower words' outcome taken from
// flags Z and C. A condition outside 0..7 is an argument failure.
Operand* GetIntComparisonExtended(EmitterContext& context, Decoders::IComp cond, Operand* srcA, Operand* srcB,
                                  bool isSigned);
void EmitIcmp(EmitterContext& context, Decoders::IComp cond, Operand* srcA, Operand* srcB, Operand* srcC, int rd,
              bool isSigned);
void EmitIset(EmitterContext& context, Decoders::IComp cond, Decoders::BoolOp logicOp, Operand* srcA, Operand* srcB,
              int srcPred, bool srcPredInv, int rd, bool boolFloat, bool isSigned, bool extended, bool writeFlags);
void EmitIsetp(EmitterContext& context, Decoders::IComp cond, Decoders::BoolOp logicOp, Operand* srcA, Operand* srcB,
               int srcPred, bool srcPredInv, int destPred, int destPredInv, bool isSigned, bool extended);

// ---- Bit-field, logic and shift ----------------------------------------------------------

void EmitBfe(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, bool bitReverse, bool isSigned);
// Clamps a field to bits 0..31: start <= 31 and start + width <= 32.
void ClampBitfield(EmitterContext& context, Operand*& pos, Operand*& length);
void EmitBfi(EmitterContext& context, Operand* srcA, Operand* srcB, Operand* srcC, int rd);
void EmitFlo(EmitterContext& context, Operand* src, int rd, bool invert, bool shiftAmount, bool isSigned);
void EmitPopc(EmitterContext& context, Operand* src, int rd, bool invert);
void EmitLop(EmitterContext& context, Decoders::LogicOp logicOp, Decoders::PredicateOp predOp, Operand* srcA,
             Operand* srcB, int rd, int destPred, bool invertA, bool invertB, bool extended, bool writeFlags);
// Writes the LOP/LOP3 predicate output (nothing for destination PT).
void EmitLopPredWrite(EmitterContext& context, Operand* result, Decoders::PredicateOp predOp, int pd);
void EmitShf(EmitterContext& context, Decoders::MaxShift maxShift, Operand* srcA, Operand* srcB, Operand* srcC, int rd,
             bool mask, bool left, bool writeFlags);
void EmitShl(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, bool mask);
void EmitShr(EmitterContext& context, Operand* srcA, Operand* srcB, int rd, bool mask, bool bitReverse, bool isSigned);

// ---- Special registers -------------------------------------------------------------------

// The 32-bit value of special register `name` (unlisted numbers read as the constant 0).
Operand* EmitSReg(EmitterContext& context, Decoders::SReg name);
// The lane index within a 32-lane group.
Operand* EmitLoadSubgroupLaneId(EmitterContext& context);
// The 32-bit word of a subgroup mask input that covers the invocation's lane.
Operand* EmitLoadSubgroupMask(EmitterContext& context, IntermediateRepresentation::IoVariable input);

// ---- Condition codes and predicates ------------------------------------------------------

// The condition code over flags Z, N, C, V; codes without a flag function give
// Const(defaultCond).
Operand* GetCondition(EmitterContext& context, std::uint32_t cond, std::int32_t defaultCond = -1);
// dest receives srcA with the masked bits of byte `byteSel` replaced by P0..P6 (or Z, N, C, V).
void EmitP2r(EmitterContext& context, Operand* srcA, Operand* dest, Operand* mask, std::uint32_t byteSel, bool ccpr);
// Each predicate (or flag) whose mask bit is set receives its bit of byte `byteSel` of value.
void EmitR2p(EmitterContext& context, Operand* value, Operand* mask, std::uint32_t byteSel, bool ccpr);

// ---- Flow control ------------------------------------------------------------------------

// The current instruction's branch to the block at `address`, guarded by its predicate and
// condition code; nothing for a branch to the next instruction.
void EmitBranch(EmitterContext& context, std::uint64_t address);
void EmitPbkPcntSsy(EmitterContext& context);
void EmitBrkContSync(EmitterContext& context);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
