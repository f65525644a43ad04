/*
 * Builds small IR helper functions on demand and hands out their index in the shader's function
 * list. A GetOrCreate call rejects names of the wrong group, looks up a 32-bit key in the cache
 * and, on a miss, generates the function and passes it to Append. The generators here emit
 * operations through a Body in program order and close it with Finish, which turns the operation
 * list into blocks. The indices stay right as long as the shared list only grows at its end.
 */
#include "shader/translator/Translation/HelperFunctionManager.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/TranslatorException.h"

// These strings are used at run time: EnumToString supplies the names of the shuffle functions and
// the text of the invalid-name error.
VESMORN_DEFINE_ENUM_INFO(Vesmorn::Graphics::Shader::Translation::HelperFunctionName, {{0, "Invalid"},
                                                                                      {1, "ConvertDoubleToFloat"},
                                                                                      {2, "ConvertFloatToDouble"},
                                                                                      {3, "Hmma16816F16"},
                                                                                      {4, "SharedAtomicMaxS32"},
                                                                                      {5, "SharedAtomicMinS32"},
                                                                                      {6, "SharedStore8"},
                                                                                      {7, "SharedStore16"},
                                                                                      {8, "Shuffle"},
                                                                                      {9, "ShuffleDown"},
                                                                                      {10, "ShuffleUp"},
                                                                                      {11, "ShuffleXor"},
                                                                                      {12, "TexelFetchScale"},
                                                                                      {13, "TextureSizeUnscale"}})

namespace Vesmorn::Graphics::Shader::Translation {

namespace IR = IntermediateRepresentation;
using IR::Operand;
using I = IR::Instruction;
using SK = IR::StorageKind;
using IR::IoVariable;

namespace {

// A bare context for one helper body, with its argument operands.
class Body {
public:
    // Counts inputs and outputs together, inputs first. It should equal in + out as later given to
    // Finish: the float to double helper asks for 3 and finishes with 1 and 2.
    Body(IR::IrArena& arena, int argumentCount) : C(arena) {
        for (int i = 0; i < argumentCount; ++i) {
            args_.push_back(C.Argument(i));
        }
    }

    Operand* Arg(int index) const { return args_.at(static_cast<std::size_t>(index)); }
    Operand* K(std::int32_t value) { return C.Const(value); }
    Operand* K(std::uint32_t value) { return C.Const(value); }

    void Mark(Operand* label) { C.Add(I::MarkLabel, label, {}); }
    void ReturnVoid() { C.Add(I::Return, nullptr, {}); }

    // Call once, after the last operation: the graph is built from the operations emitted so far,
    // and its blocks are moved into the function.
    IR::Function* Finish(std::string name, bool returnsValue, int in, int out) {
        ControlFlowGraph graph = ControlFlowGraph::Create(C.Arena(), C.Operations);
        return IR::Function::New(C.Arena(), std::move(graph.Blocks), std::move(name), returnsValue, in, out);
    }

    EmitterContext C;

private:
    std::vector<Operand*> args_;
};

// Arguments: low word, high word of a double. Returns the float rounded to
// nearest, ties to even: signed zeros, float denormals and overflow to
// infinity included; NaN stays NaN (quiet, sign and top payload bits kept).
IR::Function* GenerateConvertDoubleToFloat(IR::IrArena& arena) {
    Body b(arena, 2);
    EmitterContext& c = b.C;
    Operand* low = b.Arg(0);
    Operand* high = b.Arg(1);

    // The top 30 mantissa bits, a sticky bit for the 22 dropped ones, and the
    // implicit one at bit 30.
    Operand* highMantissa = c.BitwiseAnd(high, b.K(0xFFFFF));
    Operand* lowBits = c.BitwiseAnd(low, b.K(0x3FFFFF));
    Operand* lowPart = c.ShiftRightU32(low, b.K(22));
    // The 20 high mantissa bits land in bits 10-29 and the top ten bits of the low word in bits
    // 0-9, which leaves bit 30 free for the implicit one.
    Operand* highPart = c.ShiftLeft(highMantissa, b.K(10));
    Operand* m = c.BitwiseOr(lowPart, highPart);
    Operand* lowNonZero = c.ICompareNotEqual(lowBits, b.K(0));
    // Without the sticky bit, a value slightly above the midpoint of two floats would look like an
    // exact tie and could round down.
    Operand* sticky = c.ConditionalSelect(lowNonZero, b.K(1), b.K(0));
    m = c.BitwiseOr(m, sticky);
    m = c.BitwiseOr(m, b.K(0x40000000));

    Operand* exponentPart = c.ShiftRightU32(high, b.K(20));
    Operand* e = c.BitwiseAnd(exponentPart, b.K(0x7FF));
    Operand* sign = c.BitwiseAnd(high, b.K(0x80000000u));
    // Float exponent field minus one: the implicit one of the rounded mantissa
    // (bit 23) adds the one back.
    Operand* fe = c.ISubtract(e, b.K(0x381));

    // Rounding shift: 7 for a normal float, one more per step below the normal
    // range; past 31 nothing is left (rounds to zero).
    Operand* below = c.IMinimumS32(fe, b.K(0));
    // For fe = -1 the shift is 8, so 2^-127 becomes 0x40000000 >> 8 = 0x400000, a denormal with an
    // exponent field of zero.
    Operand* shift = c.ISubtract(b.K(7), below);
    Operand* tiny = c.ICompareGreaterUnsigned(shift, b.K(31));
    // Both sides of a select are computed, so the shift amount is capped at 31 even where tiny
    // later replaces the result with zero.
    Operand* s = c.IMinimumU32(shift, b.K(31));
    Operand* truncated = c.ShiftRightU32(m, s);
    Operand* odd = c.BitwiseAnd(truncated, b.K(1));
    Operand* halfShift = c.ISubtract(s, b.K(1));
    Operand* half = c.ShiftLeft(b.K(1), halfShift);
    Operand* halfMinusOne = c.ISubtract(half, b.K(1));
    // Adds half minus one, plus one more if the kept part is odd. With a shift of 7 and a
    // remainder of exactly 64, an even value gets 64 + 63 = 127 and stays, while an odd one gets
    // 128 and carries up. The sum fits in 32 bits, as m is below 2^31 and half is at most 2^30.
    Operand* biased = c.IAdd(m, halfMinusOne);
    biased = c.IAdd(biased, odd);
    Operand* r = c.ShiftRightU32(biased, s);
    r = c.ConditionalSelect(tiny, b.K(0), r);

    // A carry out of the mantissa moves into the exponent (up to infinity).
    Operand* exponentField = c.IMaximumS32(fe, b.K(0));
    Operand* exponentBits = c.ShiftLeft(exponentField, b.K(23));
    Operand* finite = c.IAdd(r, exponentBits);
    // 0xFE corresponds to 2^128. The largest finite exponent has fe = 253, and a rounding carry
    // there already adds up to 0x7F800000.
    Operand* overflow = c.ICompareGreaterOrEqual(fe, b.K(0xFE));
    Operand* magnitude = c.ConditionalSelect(overflow, b.K(0x7F800000), finite);

    // Narrows a NaN's payload to 23 bits: the 20 high mantissa bits go to bits 3-22 and the top
    // three bits of the low word to bits 0-2. The OR with 0x7FC00000 then sets the exponent and
    // the quiet bit.
    Operand* payloadHigh = c.ShiftLeft(highMantissa, b.K(3));
    Operand* payloadLow = c.ShiftRightU32(low, b.K(29));
    Operand* payload = c.BitwiseOr(payloadHigh, payloadLow);
    Operand* nan = c.BitwiseOr(payload, b.K(0x7FC00000));
    Operand* mantissaBits = c.BitwiseOr(highMantissa, low);
    Operand* isNan = c.ICompareNotEqual(mantissaBits, b.K(0));
    Operand* special = c.ConditionalSelect(isNan, nan, b.K(0x7F800000));
    // Applied after the overflow select, since an exponent of 0x7FF also counts as overflow there
    // and a NaN would otherwise come out as infinity.
    Operand* isSpecial = c.ICompareEqual(e, b.K(0x7FF));
    magnitude = c.ConditionalSelect(isSpecial, special, magnitude);

    Operand* result = c.BitwiseOr(magnitude, sign);
    c.Return(result);
    return b.Finish("ConvertDoubleToFloat", true, 2, 0);
}

// Argument: a float. Outputs: the low and high words of the same value as a
// double (exact; denormals normalised, NaN made quiet).
IR::Function* GenerateConvertFloatToDouble(IR::IrArena& arena) {
    Body b(arena, 3);
    EmitterContext& c = b.C;
    Operand* f = b.Arg(0);

    Operand* m = c.BitwiseAnd(f, b.K(0x7FFFFF));
    Operand* exponentPart = c.ShiftRightU32(f, b.K(23));
    Operand* e = c.BitwiseAnd(exponentPart, b.K(0xFF));
    Operand* sign = c.BitwiseAnd(f, b.K(0x80000000u));
    Operand* expNonZero = c.ICompareNotEqual(e, b.K(0));
    Operand* mantNonZero = c.ICompareNotEqual(m, b.K(0));
    Operand* finite = c.ICompareNotEqual(e, b.K(0xFF));

    // Moves the bias from 127 to 1023, a difference of 0x380: the exponent of 1.0 goes from 127 to
    // 1023. Infinity and NaN need the all-ones exponent 0x7FF instead.
    Operand* rebiased = c.IAdd(e, b.K(0x380));
    Operand* normalExp = c.ConditionalSelect(finite, rebiased, b.K(0x7FF));

    // Denormal: the leading one moves to bit 23 and becomes the implicit one;
    // m * 2^-149 = 2^(msb - 149) * 1.f, biased by 1023.
    Operand* msb = c.FindMSBU32(m);
    Operand* shift = c.ISubtract(b.K(23), msb);
    Operand* normalised = c.ShiftLeft(m, shift);
    Operand* denormMant = c.BitwiseAnd(normalised, b.K(0x7FFFFF));
    // The smallest denormal has m = 1 and msb = 0: the shift of 23 leaves a zero fraction and the
    // exponent is 874, which is 2^-149. For a zero mantissa the next select drops this exponent,
    // so zero stays zero.
    Operand* denormExp = c.IAdd(msb, b.K(1023 - 149));
    Operand* smallExp = c.ConditionalSelect(mantNonZero, denormExp, b.K(0));

    Operand* de = c.ConditionalSelect(expNonZero, normalExp, smallExp);
    Operand* dm = c.ConditionalSelect(expNonZero, m, denormMant);
    // 0x80000 is the top mantissa bit of the high word. It is set for an all-ones exponent with a
    // nonzero mantissa, so infinity isn't turned into a NaN.
    Operand* nanQuiet = c.ConditionalSelect(mantNonZero, b.K(0x80000), b.K(0));
    Operand* quiet = c.ConditionalSelect(finite, b.K(0), nanQuiet);

    // A double has 29 more mantissa bits than a float, so the lowest three bits of dm go to the
    // top of the low word and the other 20 into the high word.
    Operand* lowWord = c.ShiftLeft(dm, b.K(29));
    Operand* mantHigh = c.ShiftRightU32(dm, b.K(3));
    Operand* expHigh = c.ShiftLeft(de, b.K(20));
    Operand* highWord = c.BitwiseOr(mantHigh, expHigh);
    highWord = c.BitwiseOr(highWord, sign);
    highWord = c.BitwiseOr(highWord, quiet);
    c.Copy(b.Arg(1), lowWord);
    c.Copy(b.Arg(2), highWord);
    b.ReturnVoid();
    return b.Finish("ConvertFloatToDouble", false, 1, 2);
}

// Retries the exchange until no other writer changed the word in between;
// returns the value the successful exchange replaced.
template <class Step>
Operand* GenerateCasLoop(Body& b, std::int32_t memoryId, Operand* wordIndex, Step step) {
    EmitterContext& c = b.C;
    Operand* loop = c.Label();
    // The label comes before the load, so a failed exchange reads the word again and applies step
    // to the fresh value. step itself runs once, while the IR is built; the operations it emits
    // are what repeats.
    b.Mark(loop);
    Operand* old = c.Load(SK::SharedMemory, memoryId, wordIndex);
    Operand* updated = step(old);
    Operand* got = c.AtomicCompareAndSwap(SK::SharedMemory, memoryId, wordIndex, old, updated);
    Operand* changed = c.ICompareNotEqual(got, old);
    c.BranchIfTrue(loop, changed);
    // On leaving the loop old equals the value the exchange found, so either could be returned.
    return old;
}

// Argument 0 is used directly as a word index, unlike in GenerateSharedStore, which takes a byte
// offset. The memory id is built into the body and the name, so there is one function per memory
// and operation.
IR::Function* GenerateSharedAtomicMinMax(IR::IrArena& arena, std::int32_t memoryId, bool isMax) {
    Body b(arena, 2);
    EmitterContext& c = b.C;
    Operand* value = b.Arg(1);
    Operand* old = GenerateCasLoop(b, memoryId, b.Arg(0), [&](Operand* current) {
        return isMax ? c.IMaximumS32(current, value) : c.IMinimumS32(current, value);
    });
    c.Return(old);
    return b.Finish(fmt::format("SharedAtomic{}_{}", isMax ? "Max" : "Min", memoryId), true, 2, 0);
}

IR::Function* GenerateSharedStore(IR::IrArena& arena, std::int32_t memoryId, int bitSize) {
    Body b(arena, 2);
    EmitterContext& c = b.C;
    Operand* offset = b.Arg(0);
    Operand* value = b.Arg(1);
    // Splits a byte offset into a word and a position within it: offset 6 gives word 1, bit 16.
    // The stored field has to lie inside that one word.
    Operand* wordIndex = c.ShiftRightU32(offset, b.K(2));
    Operand* bitOffset = HelperFunctionManager::GetBitOffset(c, offset);
    // The word is exchanged as a whole because other invocations may be writing its other bytes; a
    // plain load, insert and store could undo their writes.
    GenerateCasLoop(b, memoryId, wordIndex, [&](Operand* current) {
        Operand* bits = b.K(bitSize);
        return c.BitfieldInsert(current, value, bitOffset, bits);
    });
    b.ReturnVoid();
    return b.Finish(fmt::format("SharedStore{}_{}", bitSize, memoryId), false, 2, 0);
}

// The lane within its 32-lane guest warp.
Operand* LoadWarpLane(Body& b, std::int32_t subgroupSize) {
    Operand* lane = b.C.Load(SK::Input, IoVariable::SubgroupLaneId);
    if (subgroupSize <= 32) {
        return lane;
    }
    return b.C.BitwiseAnd(lane, b.K(0x1F));
}

// A warp lane turned into a host lane index: on wider subgroups the lane's
// 32-lane group is kept.
Operand* HostLaneIndex(Body& b, std::int32_t subgroupSize, Operand* warpLane) {
    if (subgroupSize <= 32) {
        return warpLane;
    }
    Operand* lane = b.C.Load(SK::Input, IoVariable::SubgroupLaneId);
    // Bits 5 and 6 select the 32-lane group, which covers subgroups of up to 128 lanes. Host lane
    // 70 is in the group at 64, so warp lane 3 becomes host lane 67.
    Operand* group = b.C.BitwiseAnd(lane, b.K(0x60));
    return b.C.BitwiseOr(group, warpLane);
}

// Arguments: value, lane index or offset, mask (clamp in bits 0-4, segment mask
// in bits 8-12); output: whether the source lane is in range. Lanes whose
// source is out of range keep their own value.
IR::Function* GenerateShuffle(IR::IrArena& arena, HelperFunctionName name, std::int32_t subgroupSize) {
    Body b(arena, 4);
    EmitterContext& c = b.C;
    Operand* value = b.Arg(0);
    Operand* operand = b.Arg(1);
    Operand* mask = b.Arg(2);
    const bool isUp = name == HelperFunctionName::ShuffleUp;

    // ShuffleUp is bounded from below by minLane alone, so it needs neither the clamp nor maxLane.
    Operand* clamp = isUp ? nullptr : c.BitwiseAnd(mask, b.K(0x1F));
    Operand* segmentPart = c.ShiftRightU32(mask, b.K(8));
    Operand* segment = c.BitwiseAnd(segmentPart, b.K(0x1F));
    Operand* lane = LoadWarpLane(b, subgroupSize);
    // The set bits of segment are lane bits that the source must share with the current lane. With
    // segment 0x18 and clamp 7, lane 13 has minLane 8 and maxLane 15, which is its group of eight.
    Operand* minLane = c.BitwiseAnd(lane, segment);
    Operand* maxLane = nullptr;
    if (!isUp) {
        Operand* notSegment = c.BitwiseNot(segment);
        Operand* clampOutside = c.BitwiseAnd(clamp, notSegment);
        maxLane = c.BitwiseOr(clampOutside, minLane);
        if (subgroupSize >= 1 && subgroupSize < 32) {
            // A narrower host subgroup is the whole warp: lanes past it hold nothing to read.
            maxLane = c.IMinimumU32(maxLane, b.K(subgroupSize - 1));
        }
    }

    Operand* source = nullptr;
    Operand* valid = nullptr;
    switch (name) {
    case HelperFunctionName::Shuffle: {
        Operand* notSegment = c.BitwiseNot(segment);
        // The index chooses a lane within the segment and the current lane supplies the segment
        // bits. With segment 0x18 in lane 13, index 21 keeps 5, and 5 | 8 reads lane 13.
        Operand* indexOutside = c.BitwiseAnd(operand, notSegment);
        source = c.BitwiseOr(indexOutside, minLane);
        valid = c.ICompareLessOrEqualUnsigned(source, maxLane);
        break;
    }
    case HelperFunctionName::ShuffleDown:
        source = c.IAdd(lane, operand);
        valid = c.ICompareLessOrEqualUnsigned(source, maxLane);
        break;
    case HelperFunctionName::ShuffleUp:
        source = c.ISubtract(lane, operand);
        // Has to be a signed comparison: lane 2 minus 5 is -3, which is below minLane, whereas
        // read as unsigned it would be a large number and pass.
        valid = c.ICompareGreaterOrEqual(source, minLane);
        break;
    // Handles ShuffleXor, the one name left that GetOrCreateShuffleFunctionId lets through.
    default:
        source = c.BitwiseExclusiveOr(lane, operand);
        valid = c.ICompareLessOrEqualUnsigned(source, maxLane);
        break;
    }
    c.Copy(b.Arg(3), valid);
    Operand* hostIndex = HostLaneIndex(b, subgroupSize, source);
    // Emitted without a branch, so it also runs when the source is out of range; the select below
    // then discards what it read.
    Operand* shuffled = c.Shuffle(value, hostIndex);
    Operand* result = c.ConditionalSelect(valid, shuffled, value);
    c.Return(result);
    return b.Finish(EnumToString(name), true, 3, 1);
}

// Support-buffer index of a texture's render scale: 1 + scale index, past the
// fragment scales in a vertex shader.
Operand* RenderScaleIndex(Body& b, ShaderStage stage, Operand* scaleIndex) {
    EmitterContext& c = b.C;
    if (stage == ShaderStage::Vertex) {
        Operand* fragmentCount = c.Load(SK::ConstantBuffer, 0, b.K(4));
        Operand* index = c.IAdd(scaleIndex, fragmentCount);
        return c.IAdd(b.K(1), index);
    }
    return c.IAdd(b.K(1), scaleIndex);
}

// Returns value when scale is exactly 1.0.
void ReturnIfUnscaled(Body& b, Operand* scale, Operand* value) {
    EmitterContext& c = b.C;
    Operand* scaled = c.Label();
    Operand* isOne = c.FPCompareEqual(scale, c.ConstF(1.0f), I::FP32);
    c.BranchIfFalse(scaled, isOne);
    c.Return(value);
    b.Mark(scaled);
}

IR::Function* GenerateTexelFetchScale(IR::IrArena& arena, ShaderStage stage) {
    const bool fragment = stage == ShaderStage::Fragment;
    // The fragment variant takes a third argument that picks the axis, nonzero for Y. Callers must
    // pass it for that stage even if the scale turns out positive, as it is part of the signature.
    const int in = fragment ? 3 : 2;
    Body b(arena, in);
    EmitterContext& c = b.C;
    Operand* coordinate = b.Arg(0);
    Operand* index = RenderScaleIndex(b, stage, b.Arg(1));
    Operand* scale = c.Load(SK::ConstantBuffer, 0, b.K(5), index);
    ReturnIfUnscaled(b, scale, coordinate);

    if (fragment) {
        // A negative scale: the coordinate scales by its magnitude and keeps the
        // pixel's position inside the scaled texel.
        Operand* positive = c.Label();
        // The integer constant 0 has the same bits as 0.0f, so it can serve as a float operand
        // here.
        Operand* isNegative = c.FPCompareLess(scale, b.K(0), I::FP32);
        c.BranchIfFalse(positive, isNegative);
        Operand* magnitude = c.FPNegate(scale, I::FP32);
        Operand* asFloat = c.IConvertS32ToFP32(coordinate);
        Operand* base = c.FPMultiply(asFloat, magnitude, I::FP32);
        Operand* fx = c.Load(SK::Input, IoVariable::FragmentCoord, b.K(0));
        Operand* fy = c.Load(SK::Input, IoVariable::FragmentCoord, b.K(1));
        Operand* isY = c.ICompareNotEqual(b.Arg(2), b.K(0));
        Operand* position = c.ConditionalSelect(isY, fy, fx);
        // With scale -2, coordinate 10 and a fragment position of 7.5, the base is 20 and the
        // remainder 1.5, so texel 21 is fetched.
        Operand* inside = c.FPModulo(position, magnitude, I::FP32);
        Operand* sum = c.FPAdd(base, inside, I::FP32);
        Operand* result = c.FP32ConvertToS32(sum);
        c.Return(result);
        b.Mark(positive);
    }

    Operand* asFloat = c.IConvertS32ToFP32(coordinate);
    Operand* product = c.FPMultiply(asFloat, scale, I::FP32);
    Operand* result = c.FP32ConvertToS32(product);
    c.Return(result);
    return b.Finish("TexelFetchScale", true, in, 0);
}

IR::Function* GenerateTextureSizeUnscale(IR::IrArena& arena, ShaderStage stage) {
    Body b(arena, 2);
    EmitterContext& c = b.C;
    Operand* size = b.Arg(0);
    Operand* index = RenderScaleIndex(b, stage, b.Arg(1));
    Operand* rawScale = c.Load(SK::ConstantBuffer, 0, b.K(5), index);
    // The sign is dropped before the comparison with 1.0, so a scale of -1.0 returns the size
    // unchanged. TexelFetchScale compares the signed value, because there a negative scale has its
    // own path. A size of 1920 at scale 2 becomes 960.
    Operand* scale = c.FPAbsolute(rawScale, I::FP32);
    ReturnIfUnscaled(b, scale, size);
    Operand* asFloat = c.IConvertS32ToFP32(size);
    Operand* quotient = c.FPDivide(asFloat, scale, I::FP32);
    Operand* result = c.FP32ConvertToS32(quotient);
    c.Return(result);
    return b.Finish("TextureSizeUnscale", true, 2, 0);
}

[[noreturn]] void ThrowInvalidName(HelperFunctionName name) {
    ThrowArgument("Invalid function name " + EnumToString(name));
}

}  // namespace

// Generates into the caller's arena. Arena and function list are kept as pointers, so both must
// outlive the manager.
HelperFunctionManager::HelperFunctionManager(IR::IrArena& arena, std::vector<IR::Function*>& functions,
                                             std::int32_t coopMatrixMode, ShaderStage stage)
    : arena_(&arena), functions_(&functions), coopMatrixMode_(coopMatrixMode), stage_(stage) {}

// The manager owns the arena its helpers are built in, so it has to stay alive as long as the
// functions it added to the list are in use. ownArena_ must be initialised before arena_, which
// takes its pointer.
HelperFunctionManager::HelperFunctionManager(std::vector<IR::Function*>& functions, std::int32_t coopMatrixMode,
                                             ShaderStage stage)
    : ownArena_(std::make_unique<IR::IrArena>()), arena_(ownArena_.get()), functions_(&functions),
      coopMatrixMode_(coopMatrixMode), stage_(stage) {}

std::shared_ptr<HelperFunctionManager> CreateHelperFunctionManager(std::vector<IR::Function*>& functions,
                                                                   IGpuAccessor& accessor, ShaderStage stage) {
    return std::make_shared<HelperFunctionManager>(functions, HelperFunctionManager::CoopMatrixMode(accessor), stage);
}

// The first query wins when both kinds are supported; the KHR one is asked only if the first says
// no. The result is 1, 2, or 0 for neither.
std::int32_t HelperFunctionManager::CoopMatrixMode(IGpuAccessor& accessor) {
    if (accessor.QueryHostSupportsCooperativeMatrix()) {
        return 1;
    }
    return accessor.QueryHostSupportsCooperativeMatrixKhr() ? 2 : 0;
}

// Serves helpers that depend on nothing but the manager's own stage. The first switch admits four
// names, which is why the default of the second can stand for TextureSizeUnscale.
std::int32_t HelperFunctionManager::GetOrCreateFunctionId(HelperFunctionName name) {
    switch (name) {
    case HelperFunctionName::ConvertDoubleToFloat:
    case HelperFunctionName::ConvertFloatToDouble:
    case HelperFunctionName::TexelFetchScale:
    case HelperFunctionName::TextureSizeUnscale: break;
    default: ThrowInvalidName(name);
    }
    const auto key = static_cast<std::uint32_t>(name);
    if (auto found = cache_.find(key); found != cache_.end()) {
        return found->second;
    }
    IR::Function* function = nullptr;
    switch (name) {
    case HelperFunctionName::ConvertDoubleToFloat: function = GenerateConvertDoubleToFloat(*arena_); break;
    case HelperFunctionName::ConvertFloatToDouble: function = GenerateConvertFloatToDouble(*arena_); break;
    case HelperFunctionName::TexelFetchScale: function = GenerateTexelFetchScale(*arena_, stage_); break;
    default: function = GenerateTextureSizeUnscale(*arena_, stage_); break;
    }
    return Append(key, function);
}

std::int32_t HelperFunctionManager::GetOrCreateFunctionId(HelperFunctionName name, std::int32_t id) {
    switch (name) {
    case HelperFunctionName::Hmma16816F16:
    case HelperFunctionName::SharedAtomicMaxS32:
    case HelperFunctionName::SharedAtomicMinS32:
    case HelperFunctionName::SharedStore8:
    case HelperFunctionName::SharedStore16: break;
    default: ThrowInvalidName(name);
    }
    // The name takes the low 16 bits and the id the high ones: SharedStore8 with id 1 is 0x10006.
    // An id must fit in 16 bits, or two ids would share a key. Id 0 gives the bare name, which
    // can't clash with the other overloads because they accept different names.
    const std::uint32_t key = static_cast<std::uint32_t>(name) | (static_cast<std::uint32_t>(id) << 16);
    if (auto found = cache_.find(key); found != cache_.end()) {
        return found->second;
    }
    IR::Function* function = nullptr;
    switch (name) {
    case HelperFunctionName::Hmma16816F16: function = GenerateHmma16816F16(*arena_, id, coopMatrixMode_); break;
    case HelperFunctionName::SharedAtomicMaxS32: function = GenerateSharedAtomicMinMax(*arena_, id, true); break;
    case HelperFunctionName::SharedAtomicMinS32: function = GenerateSharedAtomicMinMax(*arena_, id, false); break;
    case HelperFunctionName::SharedStore8: function = GenerateSharedStore(*arena_, id, 8); break;
    default: function = GenerateSharedStore(*arena_, id, 16); break;
    }
    return Append(key, function);
}

std::int32_t HelperFunctionManager::GetOrCreateShuffleFunctionId(HelperFunctionName name, std::int32_t subgroupSize) {
    switch (name) {
    case HelperFunctionName::Shuffle:
    case HelperFunctionName::ShuffleDown:
    case HelperFunctionName::ShuffleUp:
    case HelperFunctionName::ShuffleXor: break;
    default: ThrowInvalidName(name);
    }
    // The key leaves out the subgroup size, so the size given on the first request for a name is
    // built into the function that later requests get. One manager should be used with a single
    // size.
    const auto key = static_cast<std::uint32_t>(name);
    if (auto found = cache_.find(key); found != cache_.end()) {
        return found->second;
    }
    return Append(key, GenerateShuffle(*arena_, name, subgroupSize));
}

// The byte's place in its word times eight: offset 6 is byte 2, so the result is 16.
Operand* HelperFunctionManager::GetBitOffset(EmitterContext& context, Operand* offset) {
    Operand* byteInWord = context.BitwiseAnd(offset, context.Const(3));
    return context.ShiftLeft(byteInWord, context.Const(3));
}

std::int32_t HelperFunctionManager::Append(std::uint32_t key, IR::Function* function) {
    // Taken before the push, so it is the new function's own index. The list may already hold
    // functions from elsewhere, so the first helper isn't necessarily 0.
    const auto index = static_cast<std::int32_t>(functions_->size());
    functions_->push_back(function);
    cache_.emplace(key, index);
    return index;
}

}  // namespace Vesmorn::Graphics::Shader::Translation
