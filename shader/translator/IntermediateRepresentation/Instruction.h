/*
 * Numbers the IR's operations and sorts them into families. The family tests drop the type flags
 * first, so a flagged code falls in the same family as the bare one. Three of the tests check a
 * range between two enumerators, which makes numeric order part of their meaning: a code placed
 * inside such a range joins the family. Renumbering a code also moves its slot in tables indexed
 * by it.
 */
#pragma once
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

// IR operation code. The low 16 bits (Mask) hold the code, whose value indexes
// per-instruction tables; FP32 or FP64 marks a floating-point form.
// Prints as "Add, FP32" when a type flag is present.
enum class Instruction : std::int32_t {
    Absolute = 1,
    Add = 2,
    // Start of the run 3 to 12 that IsAtomic accepts. ImageAtomic (72) lies outside it and counts
    // as an image operation instead.
    AtomicAdd = 3,
    AtomicAnd = 4,
    AtomicCompareAndSwap = 5,
    AtomicMinS32 = 6,
    AtomicMinU32 = 7,
    AtomicMaxS32 = 8,
    AtomicMaxU32 = 9,
    AtomicOr = 10,
    AtomicSwap = 11,
    AtomicXor = 12,
    Ballot = 13,
    Barrier = 14,
    BitCount = 15,
    BitfieldExtractS32 = 16,
    BitfieldExtractU32 = 17,
    BitfieldInsert = 18,
    BitfieldReverse = 19,
    BitwiseAnd = 20,
    BitwiseExclusiveOr = 21,
    BitwiseNot = 22,
    BitwiseOr = 23,
    Branch = 24,
    BranchIfFalse = 25,
    BranchIfTrue = 26,
    Call = 27,
    Ceiling = 28,
    Clamp = 29,
    ClampU32 = 30,
    Comment = 31,
    // Start of the run 32 to 41 that IsComparison accepts, unsigned forms included.
    CompareEqual = 32,
    CompareGreater = 33,
    CompareGreaterOrEqual = 34,
    CompareGreaterOrEqualU32 = 35,
    CompareGreaterU32 = 36,
    CompareLess = 37,
    CompareLessOrEqual = 38,
    CompareLessOrEqualU32 = 39,
    CompareLessU32 = 40,
    CompareNotEqual = 41,
    ConditionalSelect = 42,
    ConvertFP32ToFP64 = 43,
    ConvertFP64ToFP32 = 44,
    ConvertFP32ToS32 = 45,
    ConvertFP32ToU32 = 46,
    ConvertFP64ToS32 = 47,
    ConvertFP64ToU32 = 48,
    ConvertS32ToFP32 = 49,
    ConvertS32ToFP64 = 50,
    ConvertU32ToFP32 = 51,
    ConvertU32ToFP64 = 52,
    Copy = 53,
    Cosine = 54,
    Ddx = 55,
    Ddy = 56,
    Discard = 57,
    Divide = 58,
    EmitVertex = 59,
    EndPrimitive = 60,
    ExponentB2 = 61,
    FSIBegin = 62,
    FSIEnd = 63,
    FindLSB = 64,
    FindMSBS32 = 65,
    FindMSBU32 = 66,
    Floor = 67,
    FusedMultiplyAdd = 68,
    GroupMemoryBarrier = 69,
    // The three image codes must stay adjacent, with ImageLoad first and ImageAtomic last, for
    // IsImage to hold.
    ImageLoad = 70,
    ImageStore = 71,
    ImageAtomic = 72,
    IsNan = 73,
    Load = 74,
    Lod = 75,
    LogarithmB2 = 76,
    LogicalAnd = 77,
    LogicalExclusiveOr = 78,
    LogicalNot = 79,
    LogicalOr = 80,
    LoopBreak = 81,
    LoopContinue = 82,
    MarkLabel = 83,
    Maximum = 84,
    MaximumU32 = 85,
    MemoryBarrier = 86,
    Minimum = 87,
    MinimumU32 = 88,
    Modulo = 89,
    Multiply = 90,
    MultiplyHighS32 = 91,
    MultiplyHighU32 = 92,
    Negate = 93,
    PackDouble2x32 = 94,
    PackHalf2x16 = 95,
    ReciprocalSquareRoot = 96,
    Return = 97,
    Round = 98,
    ShiftLeft = 99,
    ShiftRightS32 = 100,
    ShiftRightU32 = 101,
    Shuffle = 102,
    ShuffleDown = 103,
    ShuffleUp = 104,
    ShuffleXor = 105,
    Sine = 106,
    SquareRoot = 107,
    Store = 108,
    Subtract = 109,
    SwizzleAdd = 110,
    TextureSample = 111,
    TextureQuerySamples = 112,
    TextureQuerySize = 113,
    Truncate = 114,
    UnpackDouble2x32 = 115,
    UnpackHalf2x16 = 116,
    VectorExtract = 117,
    VoteAll = 118,
    VoteAllEqual = 119,
    VoteAny = 120,
    // Placed after the vote codes, this and the codes below leave the earlier numbers and the
    // family ranges unchanged.
    MatrixMultiplyAdd = 121,
    SubgroupBarrier = 122,
    MatrixMultiplyAddShared = 123,
    MatrixMultiplyAddSharedKhr = 124,
    // One past the last code, so a table of this size has a slot for each code, while slot 0
    // matches no named one. The number is written out and must be raised by hand when a code is
    // added.
    Count = 125,

    // The flags lie above the 16 code bits, so Add with FP32 is 0x10002 and masking gives back 2.
    FP32 = 0x10000,
    FP64 = 0x20000,
    Mask = 0xFFFF,
};

// A scoped enum has no built-in bitwise operators, and the functions below apply & to it directly.
VESMORN_ENUM_BITWISE(Instruction)

// The code without the type flags.
constexpr Instruction BaseInstruction(Instruction inst) { return inst & Instruction::Mask; }

namespace InstructionExtensions {
// All of these test the low 16 bits.
constexpr bool IsAtomic(Instruction inst) {
    auto code = static_cast<std::int32_t>(inst & Instruction::Mask);
    return code >= static_cast<std::int32_t>(Instruction::AtomicAdd) &&
           code <= static_cast<std::int32_t>(Instruction::AtomicXor);
}
constexpr bool IsComparison(Instruction inst) {
    // CompareLess with FP32 is 0x10025; masked it is 37, inside 32 to 41. Unmasked it would lie
    // above the range and fail.
    auto code = static_cast<std::int32_t>(inst & Instruction::Mask);
    return code >= static_cast<std::int32_t>(Instruction::CompareEqual) &&
           code <= static_cast<std::int32_t>(Instruction::CompareNotEqual);
}
constexpr bool IsTextureQuery(Instruction inst) {
    // Compared one by one because the codes 75, 112 and 113 do not form a run; TextureSample
    // (111), just before two of them, is not a query.
    auto code = inst & Instruction::Mask;
    return code == Instruction::Lod || code == Instruction::TextureQuerySamples ||
           code == Instruction::TextureQuerySize;
}
constexpr bool IsImage(Instruction inst) {
    auto code = static_cast<std::int32_t>(inst & Instruction::Mask);
    return code >= static_cast<std::int32_t>(Instruction::ImageLoad) &&
           code <= static_cast<std::int32_t>(Instruction::ImageAtomic);
}
// ImageStore and ImageAtomic.
constexpr bool IsImageStore(Instruction inst) {
    // ImageLoad passes IsImage but fails here.
    auto code = inst & Instruction::Mask;
    return code == Instruction::ImageStore || code == Instruction::ImageAtomic;
}
}  // namespace InstructionExtensions

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::IntermediateRepresentation::Instruction, true)
