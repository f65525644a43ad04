/*
 * Keeps the table that says how each IR instruction prints in GLSL, and decides from it where an
 * operand needs parentheses. The entries form a plain list that BuildTable spreads, at compile
 * time, into an array indexed by instruction code, so a lookup is one masked array access.
 * NeedsParenthesis looks up the child's row and weighs it against the parent's row, which the
 * caller passes in. The data is constant, so nothing has to be set up first.
 */
#include "shader/codegen/glsl/InstGenHelper.h"

#include <array>

#include <fmt/format.h>

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

namespace {
using I = IR::Instruction;
using T = InstType;

// Must stay greater than the largest instruction code in Entries. A larger code there stops the
// build, because BuildTable would write outside the array while Table is computed as a constant;
// at run time such codes get EmptyRow.
constexpr std::size_t RowCount = 125;

// Ties a row to its instruction, so the list may have gaps and stand in any order: the place in
// the table comes from Inst, not from the position in the list.
struct Entry {
    I Inst;
    InstInfo Info;
};

// One line per instruction. Rows not listed stay empty; the signed atomic minimum and maximum
// are among them, so they fail like any instruction without a row.
constexpr Entry Entries[] = {
    {I::Absolute, {"abs", T::CallUnary, 0}},
    {I::Add, {"+", T::OpBinaryCom, 2}},
    {I::AtomicAdd, {"atomicAdd", T::AtomicBinary, 0}},
    {I::AtomicAnd, {"atomicAnd", T::AtomicBinary, 0}},
    {I::AtomicCompareAndSwap, {"atomicCompSwap", T::AtomicTernary, 0}},
    {I::AtomicMinU32, {"atomicMin", T::AtomicBinary, 0}},
    {I::AtomicMaxU32, {"atomicMax", T::AtomicBinary, 0}},
    {I::AtomicOr, {"atomicOr", T::AtomicBinary, 0}},
    {I::AtomicSwap, {"atomicExchange", T::AtomicBinary, 0}},
    {I::AtomicXor, {"atomicXor", T::AtomicBinary, 0}},
    {I::Ballot, {nullptr, T::Special, 0}},
    {I::Barrier, {"barrier", T::CallNullary, 0}},
    {I::BitCount, {"bitCount", T::CallUnary, 0}},
    {I::BitfieldExtractS32, {"bitfieldExtract", T::CallTernary, 0}},
    {I::BitfieldExtractU32, {"bitfieldExtract", T::CallTernary, 0}},
    {I::BitfieldInsert, {"bitfieldInsert", T::CallQuaternary, 0}},
    {I::BitfieldReverse, {"bitfieldReverse", T::CallUnary, 0}},
    {I::BitwiseAnd, {"&", T::OpBinaryCom, 6}},
    {I::BitwiseExclusiveOr, {"^", T::OpBinaryCom, 7}},
    {I::BitwiseNot, {"~", T::OpUnary, 0}},
    {I::BitwiseOr, {"|", T::OpBinaryCom, 8}},
    {I::Call, {nullptr, T::Special, 0}},
    {I::Ceiling, {"ceil", T::CallUnary, 0}},
    {I::Clamp, {"clamp", T::CallTernary, 0}},
    {I::ClampU32, {"clamp", T::CallTernary, 0}},
    {I::CompareEqual, {"==", T::OpBinaryCom, 5}},
    {I::CompareGreater, {">", T::OpBinary, 4}},
    {I::CompareGreaterOrEqual, {">=", T::OpBinary, 4}},
    {I::CompareGreaterOrEqualU32, {">=", T::OpBinary, 4}},
    {I::CompareGreaterU32, {">", T::OpBinary, 4}},
    {I::CompareLess, {"<", T::OpBinary, 4}},
    {I::CompareLessOrEqual, {"<=", T::OpBinary, 4}},
    {I::CompareLessOrEqualU32, {"<=", T::OpBinary, 4}},
    {I::CompareLessU32, {"<", T::OpBinary, 4}},
    {I::CompareNotEqual, {"!=", T::OpBinaryCom, 5}},
    {I::ConditionalSelect, {"?:", T::OpTernary, 12}},
    {I::ConvertFP32ToFP64, {"double", T::CallUnary, 0}},
    {I::ConvertFP64ToFP32, {"float", T::CallUnary, 0}},
    {I::ConvertFP32ToS32, {"int", T::CallUnary, 0}},
    {I::ConvertFP32ToU32, {"uint", T::CallUnary, 0}},
    {I::ConvertFP64ToS32, {"int", T::CallUnary, 0}},
    {I::ConvertFP64ToU32, {"uint", T::CallUnary, 0}},
    {I::ConvertS32ToFP32, {"float", T::CallUnary, 0}},
    {I::ConvertS32ToFP64, {"double", T::CallUnary, 0}},
    {I::ConvertU32ToFP32, {"float", T::CallUnary, 0}},
    {I::ConvertU32ToFP64, {"double", T::CallUnary, 0}},
    {I::Cosine, {"cos", T::CallUnary, 0}},
    {I::Ddx, {"dFdx", T::CallUnary, 0}},
    {I::Ddy, {"dFdy", T::CallUnary, 0}},
    {I::Discard, {"discard", T::OpNullary, 0}},
    {I::Divide, {"/", T::OpBinary, 1}},
    {I::EmitVertex, {"EmitVertex", T::CallNullary, 0}},
    {I::EndPrimitive, {"EndPrimitive", T::CallNullary, 0}},
    {I::ExponentB2, {"exp2", T::CallUnary, 0}},
    {I::FSIBegin, {nullptr, T::Special, 0}},
    {I::FSIEnd, {nullptr, T::Special, 0}},
    {I::FindLSB, {"findLSB", T::CallUnary, 0}},
    {I::FindMSBS32, {"findMSB", T::CallUnary, 0}},
    {I::FindMSBU32, {"findMSB", T::CallUnary, 0}},
    {I::Floor, {"floor", T::CallUnary, 0}},
    {I::FusedMultiplyAdd, {"fma", T::CallTernary, 0}},
    {I::GroupMemoryBarrier, {"groupMemoryBarrier", T::CallNullary, 0}},
    {I::ImageLoad, {nullptr, T::Special, 0}},
    {I::ImageStore, {nullptr, T::Special, 0}},
    {I::ImageAtomic, {nullptr, T::Special, 0}},
    {I::IsNan, {"isnan", T::CallUnary, 0}},
    {I::Load, {nullptr, T::Special, 0}},
    {I::Lod, {nullptr, T::Special, 0}},
    {I::LogarithmB2, {"log2", T::CallUnary, 0}},
    {I::LogicalAnd, {"&&", T::OpBinaryCom, 9}},
    {I::LogicalExclusiveOr, {"^^", T::OpBinaryCom, 10}},
    {I::LogicalNot, {"!", T::OpUnary, 0}},
    {I::LogicalOr, {"||", T::OpBinaryCom, 11}},
    {I::LoopBreak, {"break", T::OpNullary, 0}},
    {I::LoopContinue, {"continue", T::OpNullary, 0}},
    {I::Maximum, {"max", T::CallBinary, 0}},
    {I::MaximumU32, {"max", T::CallBinary, 0}},
    {I::MemoryBarrier, {"memoryBarrier", T::CallNullary, 0}},
    {I::Minimum, {"min", T::CallBinary, 0}},
    {I::MinimumU32, {"min", T::CallBinary, 0}},
    {I::Modulo, {"mod", T::CallBinary, 0}},
    {I::Multiply, {"*", T::OpBinaryCom, 1}},
    {I::MultiplyHighS32, {"Helper_MultiplyHighS32", T::CallBinary, 0}},
    {I::MultiplyHighU32, {"Helper_MultiplyHighU32", T::CallBinary, 0}},
    // A prefix minus: "zero - x" would bind looser than the operators around it and, for floats,
    // 0.0 - (+0.0) is +0.0 where the negation gives -0.0.
    {I::Negate, {"-", T::OpUnary, 0}},
    {I::PackDouble2x32, {nullptr, T::Special, 0}},
    {I::PackHalf2x16, {nullptr, T::Special, 0}},
    {I::ReciprocalSquareRoot, {"inversesqrt", T::CallUnary, 0}},
    {I::Return, {"return", T::OpNullary, 0}},
    {I::Round, {"roundEven", T::CallUnary, 0}},
    {I::ShiftLeft, {"<<", T::OpBinary, 3}},
    {I::ShiftRightS32, {">>", T::OpBinary, 3}},
    {I::ShiftRightU32, {">>", T::OpBinary, 3}},
    {I::Shuffle, {nullptr, T::Special, 0}},
    {I::ShuffleDown, {"subgroupShuffleDown", T::CallBinary, 0}},
    {I::ShuffleUp, {"subgroupShuffleUp", T::CallBinary, 0}},
    {I::ShuffleXor, {"subgroupShuffleXor", T::CallBinary, 0}},
    {I::Sine, {"sin", T::CallUnary, 0}},
    {I::SquareRoot, {"sqrt", T::CallUnary, 0}},
    {I::Store, {nullptr, T::Special, 0}},
    {I::Subtract, {"-", T::OpBinary, 2}},
    {I::SwizzleAdd, {"Helper_SwizzleAdd", T::CallTernary, 0}},
    {I::TextureSample, {nullptr, T::Special, 0}},
    {I::TextureQuerySamples, {nullptr, T::Special, 0}},
    {I::TextureQuerySize, {nullptr, T::Special, 0}},
    {I::Truncate, {"trunc", T::CallUnary, 0}},
    {I::UnpackDouble2x32, {nullptr, T::Special, 0}},
    {I::UnpackHalf2x16, {nullptr, T::Special, 0}},
    {I::VectorExtract, {nullptr, T::Special, 0}},
    {I::VoteAll, {"allInvocationsARB", T::CallUnary, 0}},
    {I::VoteAllEqual, {"allInvocationsEqualARB", T::CallUnary, 0}},
    {I::VoteAny, {"anyInvocationARB", T::CallUnary, 0}},
    {I::SubgroupBarrier, {"subgroupBarrier", T::CallNullary, 0}},
};

constexpr InstInfo EmptyRow{nullptr, static_cast<T>(0), 0};

constexpr std::array<InstInfo, RowCount> BuildTable() {
    std::array<InstInfo, RowCount> table{};
    for (InstInfo& row : table) {
        row = EmptyRow;
    }
    for (const Entry& entry : Entries) {
        // The instruction code is the index. If an instruction were listed twice, the later line
        // would win without a message.
        table[static_cast<std::size_t>(entry.Inst)] = entry.Info;
    }
    return table;
}

// Being constexpr, the table is ready before any dynamic initialiser could ask for a row.
constexpr std::array<InstInfo, RowCount> Table = BuildTable();

// Needs the full instruction value: one already masked with I::Mask has lost the floating-point
// bits.
bool HasFpFlag(I inst) { return (inst & (I::FP32 | I::FP64)) != static_cast<I>(0); }
}  // namespace

// Op and Call have the same values as OpNullary and CallNullary, so they print under those names
// and cannot have cases of their own. A value without a case prints in decimal: Atomic alone,
// 0x800, gives 2048.
std::string InstTypeName(InstType type) {
    switch (type) {
    case T::OpNullary: return "OpNullary";
    case T::OpUnary: return "OpUnary";
    case T::OpBinary: return "OpBinary";
    case T::OpBinaryCom: return "OpBinaryCom";
    case T::OpTernary: return "OpTernary";
    case T::CallNullary: return "CallNullary";
    case T::CallUnary: return "CallUnary";
    case T::CallBinary: return "CallBinary";
    case T::CallTernary: return "CallTernary";
    case T::CallQuaternary: return "CallQuaternary";
    case T::AtomicBinary: return "AtomicBinary";
    case T::AtomicTernary: return "AtomicTernary";
    case T::Commutative: return "Commutative";
    case T::Special: return "Special";
    default: return fmt::format("{}", static_cast<std::int32_t>(type));
    }
}

namespace InstGenHelper {

const InstInfo& GetInstructionInfo(IR::Instruction inst) {
    // The mask drops the modifier bits such as FP32 and FP64, so a float add and an integer add
    // share one row.
    const auto code = static_cast<std::uint32_t>(inst & I::Mask);
    return code < RowCount ? Table[code] : EmptyRow;
}

// Tests plain operands first, then calls, then precedence, then grouping among equals. Whatever no
// test clears ends up in parentheses, so a new exception has to be an early return of false.
bool NeedsParenthesis(const AstNode* operand, IR::Instruction parentInst, const InstInfo& parentInfo,
                      bool isLeftOperand) {
    const AstOperation* operation = StructuredIr::AsOperation(operand);
    if (operation == nullptr) {
        // A negative constant would run into a prefix operator: minus applied to -5 would give
        // --5, which GLSL reads as a decrement. With parentheses it is -(-5).
        return IsNegativeConst(operand) && parentInfo.Type == T::OpUnary;
    }
    // Commas and the call's own brackets separate arguments, so operators inside them cannot bind
    // to anything outside. Atomic rows also leave here, since 0xC03 contains the Call bit 0x400.
    if (HasFlag(parentInfo.Type, T::Call) || HasFlag(parentInfo.Type, T::Special)) {
        return false;
    }
    const InstInfo& info = GetInstructionInfo(operation->Inst);
    if (HasFlag(info.Type, T::Call) || HasFlag(info.Type, T::Special)) {
        return false;
    }
    // A smaller number binds tighter. In a * b + c the product has 1 against 2 for the sum and
    // stays bare; in (a + b) * c it is 2 against 1, so the tests go on.
    if (info.Precedence < parentInfo.Precedence) {
        return false;
    }
    // Binary operators of equal precedence group from the left, so (a - b) - c can print as a - b
    // - c. On the right, as in a - (b - c), dropping the parentheses would change the result.
    if (info.Precedence == parentInfo.Precedence && isLeftOperand) {
        return false;
    }
    // Regrouping is exact for integers only: floating-point sums and products keep the order
    // the IR gives them.
    if (operation->Inst == parentInst && info.Type == T::OpBinaryCom && !HasFpFlag(parentInst)) {
        // Lets an integer a + (b + c) print as a + b + c. The instructions must be equal including
        // their modifier bits, so a + (b - c) does not get here.
        return false;
    }
    return true;
}

// Looks only at the sign of the stored integer, not at the type the constant will print as, so any
// constant with its sign bit set counts. A node that is not an operand gives false.
bool IsNegativeConst(const AstNode* node) {
    const AstOperand* operand = StructuredIr::AsOperand(node);
    return operand != nullptr && operand->Type == IR::OperandType::Constant && operand->Value < 0;
}

}  // namespace InstGenHelper
}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
