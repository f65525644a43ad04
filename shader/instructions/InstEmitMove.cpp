// MOV, MOV32I, SEL, S2R and NOP, and the special-register reads the Ampere emitters share.

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitHelper.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/translator/ShaderDefinitions.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;
using Translation::ShaderDefinitions;

namespace {

// Turns moves, selects and special-register reads into IR; the emitters that write a result read
// their decoded view, obtain source operands and copy the result to the destination register. The
// SEL forms differ only in where B comes from and meet in EmitSel. S2R goes through EmitSReg,
// which first answers 0 for thread and workgroup ids outside workgroup stages, then maps the
// register to an input load, a constant or a helper. The subgroup helpers present a larger host
// subgroup as groups of 32 lanes, so the lane id and the masks have to keep the same split.
Operand* LoadInput(EmitterContext& context, IoVariable input) { return context.Load(StorageKind::Input, input); }

// Reads one component of a vector input; index 0 of ThreadId, for example, is x.
Operand* LoadInput(EmitterContext& context, IoVariable input, int index) {
    Operand* element = context.Const(index);
    return context.Load(StorageKind::Input, input, element);
}

// The invocation's position in the primitive or patch, as the guest reads it (vertex count
// in bits 16 and up).
Operand* EmitInvocationInfo(EmitterContext& context) {
    const ShaderDefinitions& definitions = context.Definitions();
    switch (definitions.Stage) {
    case ShaderStage::Compute:
    case ShaderStage::Fragment: return context.Const(0);
    case ShaderStage::TessellationControl:
    case ShaderStage::TessellationEvaluation: {
        // The patch size is read as an input here, so the shift has to be emitted as IR rather
        // than folded during translation.
        Operand* patchVertices = LoadInput(context, IoVariable::PatchVertices);
        Operand* sixteen = context.Const(16);
        return context.ShiftLeft(patchVertices, sixteen);
    }
    default: {
        // The topology is known while translating, so the whole value folds to a constant: 3
        // vertices give 0x30000. The shift is done unsigned to keep a large count from overflowing
        // a signed int.
        const int vertices = InputTopologyExtensions::InputVertexCount(definitions.InputTopology());
        return context.Const(static_cast<std::int32_t>(static_cast<std::uint32_t>(vertices) << 16));
    }
    }
}

// Thread id x | y << 16 | z << 26.
Operand* EmitPackedThreadId(EmitterContext& context) {
    // Separate statements fix the order in which the loads are appended; nested as call arguments,
    // their order would be left unspecified by C++.
    Operand* x = LoadInput(context, IoVariable::ThreadId, 0);
    Operand* y = LoadInput(context, IoVariable::ThreadId, 1);
    Operand* z = LoadInput(context, IoVariable::ThreadId, 2);
    Operand* sixteen = context.Const(16);
    Operand* shiftedY = context.ShiftLeft(y, sixteen);
    Operand* twentySix = context.Const(26);
    Operand* shiftedZ = context.ShiftLeft(z, twentySix);
    // Nothing is masked, so the fields stay apart only while x is below 65536 and y below 1024.
    // For x = 5, y = 2, z = 1 the result is 0x04020005.
    Operand* yz = context.BitwiseOr(shiftedY, shiftedZ);
    return context.BitwiseOr(x, yz);
}

}  // namespace

// On hosts with more than 32 lanes the id wraps within its group of 32: host lane 37 reads as 5.
Operand* EmitLoadSubgroupLaneId(EmitterContext& context) {
    const std::int32_t subgroupSize = context.GpuAccessor().QueryHostSubgroupSize();
    Operand* laneId = LoadInput(context, IoVariable::SubgroupLaneId);
    if (subgroupSize <= 32) {
        return laneId;
    }
    Operand* thirtyOne = context.Const(31);
    return context.BitwiseAnd(laneId, thirtyOne);
}

// Picks the mask word by the host lane id, not the wrapped one from EmitLoadSubgroupLaneId,
// because the upper bits say which group of 32 the lane is in.
Operand* EmitLoadSubgroupMask(EmitterContext& context, IoVariable input) {
    const std::int32_t subgroupSize = context.GpuAccessor().QueryHostSubgroupSize();
    if (subgroupSize <= 32) {
        return LoadInput(context, input, 0);
    }
    if (subgroupSize == 64) {
        Operand* laneId = LoadInput(context, IoVariable::SubgroupLaneId);
        Operand* low = LoadInput(context, input, 0);
        Operand* high = LoadInput(context, input, 1);
        Operand* thirtyTwo = context.Const(32);
        // Bit 5 alone decides between the two words, and the select takes the nonzero value as
        // true: lane 40 gives 32 and picks the high word, lane 20 gives 0 and picks the low one.
        Operand* isHigh = context.BitwiseAnd(laneId, thirtyTwo);
        return context.ConditionalSelect(isHigh, high, low);
    }
    // Any other size above 32 is handled as up to four words. Lane 70 gives word 2, so the select
    // for k = 2 replaces the default, component 0, and the later select leaves it alone.
    Operand* laneId = LoadInput(context, IoVariable::SubgroupLaneId);
    Operand* five = context.Const(5);
    Operand* word = context.ShiftRightU32(laneId, five);
    Operand* res = LoadInput(context, input, 0);
    for (int k = 1; k < 4; k++) {
        Operand* wordIndex = context.Const(k);
        Operand* isWord = context.ICompareEqual(word, wordIndex);
        Operand* value = LoadInput(context, input, k);
        res = context.ConditionalSelect(isWord, value, res);
    }
    return res;
}

namespace {

// Thread and workgroup ids exist only where the shader runs in workgroups: graphics stages
// read them as 0 (SPIR-V has those built-ins in compute-like stages only).
bool HasWorkgroupIds(EmitterContext& context) {
    return context.Definitions().Stage == ShaderStage::Compute || context.VtgAsCompute;
}

}  // namespace

Operand* EmitSReg(EmitterContext& context, SReg name) {
    // This first switch only filters: ids that the stage lacks return 0 before any load of them is
    // emitted, and everything else goes on to the second switch. A new id that depends on
    // workgroups needs a case in both.
    switch (name) {
    case SReg::TId:
    case SReg::TIdX:
    case SReg::TIdY:
    case SReg::TIdZ:
    case SReg::CtaIdX:
    case SReg::CtaIdY:
    case SReg::CtaIdZ:
        if (!HasWorkgroupIds(context)) {
            return context.Const(0);
        }
        break;
    default: break;
    }
    switch (name) {
    case SReg::LaneId: return EmitLoadSubgroupLaneId(context);
    case SReg::InvocationId: return LoadInput(context, IoVariable::InvocationId);
    case SReg::YDirection: return context.Const(0x3F800000);
    case SReg::ThreadKill:
        // The input is loaded in fragment shaders only; other stages get the constant 0.
        if (context.Definitions().Stage == ShaderStage::Fragment) {
            return LoadInput(context, IoVariable::ThreadKill);
        }
        return context.Const(0);
    case SReg::InvocationInfo: return EmitInvocationInfo(context);
    case SReg::TId: return EmitPackedThreadId(context);
    case SReg::TIdX: return LoadInput(context, IoVariable::ThreadId, 0);
    case SReg::TIdY: return LoadInput(context, IoVariable::ThreadId, 1);
    case SReg::TIdZ: return LoadInput(context, IoVariable::ThreadId, 2);
    case SReg::CtaIdX: return LoadInput(context, IoVariable::CtaId, 0);
    case SReg::CtaIdY: return LoadInput(context, IoVariable::CtaId, 1);
    case SReg::CtaIdZ: return LoadInput(context, IoVariable::CtaId, 2);
    case SReg::EqMask: return EmitLoadSubgroupMask(context, IoVariable::SubgroupEqMask);
    case SReg::LtMask: return EmitLoadSubgroupMask(context, IoVariable::SubgroupLtMask);
    case SReg::LeMask: return EmitLoadSubgroupMask(context, IoVariable::SubgroupLeMask);
    case SReg::GtMask: return EmitLoadSubgroupMask(context, IoVariable::SubgroupGtMask);
    case SReg::GeMask: return EmitLoadSubgroupMask(context, IoVariable::SubgroupGeMask);
    default: return context.Const(0);
    }
}

// ---- Emitters ----------------------------------------------------------------------------

void MovR(EmitterContext& context) {
    InstMovR op = context.GetOp<InstMovR>();
    Operand* src = GetGpr(context, op.SrcB());
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, src);
}

void MovI(EmitterContext& context) {
    InstMovI op = context.GetOp<InstMovI>();
    Operand* src = context.Const(op.Imm20());
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, src);
}

void MovC(EmitterContext& context) {
    InstMovC op = context.GetOp<InstMovC>();
    Operand* src = GetCbuf(context, op);
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, src);
}

void Mov32i(EmitterContext& context) {
    InstMov32i op = context.GetOp<InstMov32i>();
    Operand* src = context.Const(op.Imm32());
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, src);
}

namespace {

// Works for any view with SrcA, SrcPred, SrcPredInv and Dest; a true predicate, after the optional
// inversion, picks A. The select finishes before the copy, so the destination may also be one of
// the sources.
template <class View>
void EmitSel(EmitterContext& context, const View& op, Operand* srcB) {
    Operand* srcA = GetGpr(context, op.SrcA());
    Operand* pred = InstEmitHelper::GetPredicate(context, static_cast<int>(op.SrcPred()), op.SrcPredInv());
    Operand* res = context.ConditionalSelect(pred, srcA, srcB);
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, res);
}

}  // namespace

void SelR(EmitterContext& context) {
    InstSelR op = context.GetOp<InstSelR>();
    EmitSel(context, op, GetGpr(context, op.SrcB()));
}

void SelI(EmitterContext& context) {
    InstSelI op = context.GetOp<InstSelI>();
    // The immediate is sign-extended from 20 bits, so 0xFFFFF selects as -1.
    EmitSel(context, op, GetImm20(context, op.Imm20()));
}

void SelC(EmitterContext& context) {
    InstSelC op = context.GetOp<InstSelC>();
    EmitSel(context, op, GetCbuf(context, op));
}

void S2r(EmitterContext& context) {
    InstS2r op = context.GetOp<InstS2r>();
    // A special register that EmitSReg does not list writes 0 to the destination instead of
    // failing.
    Operand* src = EmitSReg(context, op.SReg());
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, src);
}

// Appends no IR.
void Nop(EmitterContext&) {}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
