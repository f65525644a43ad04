#pragma once

// How each IR instruction prints: an operator, a function call, an atomic call or a special
// generator; and when an operand must be put in parentheses.

#include <cstdint>
#include <string>

#include "shader/codegen/glsl/AstTypes.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

enum class InstType : std::int32_t {
    OpNullary = 0x200,
    OpUnary = 0x201,
    OpBinary = 0x202,
    OpBinaryCom = 0x302,
    OpTernary = 0x203,
    CallNullary = 0x400,
    CallUnary = 0x401,
    CallBinary = 0x402,
    CallTernary = 0x403,
    CallQuaternary = 0x404,
    AtomicBinary = 0xC03,
    AtomicTernary = 0xC04,

    Commutative = 0x100,
    Op = 0x200,
    Call = 0x400,
    Atomic = 0x800,
    Special = 0x1000,
    ArityMask = 0xFF,
};

constexpr bool HasFlag(InstType type, InstType flag) {
    return (static_cast<std::int32_t>(type) & static_cast<std::int32_t>(flag)) != 0;
}
constexpr int Arity(InstType type) { return static_cast<std::int32_t>(type) & 0xFF; }

// The member name of the type, or its number ("0" for an empty row).
std::string InstTypeName(InstType type);

struct InstInfo {
    const char* OpName;  // null for special and empty rows
    InstType Type;
    // Operators: smaller binds tighter (1 * /, 2 + -, ... 12 ?:); 0 for calls and special rows.
    int Precedence;
};

namespace InstGenHelper {

// The row of inst & 0xFFFF; instructions without a row (and values past the table) get an
// empty row: no name, type 0, precedence 0.
const InstInfo& GetInstructionInfo(IR::Instruction inst);

// Whether the text of operand must be put in parentheses under an operation of parentInst
// printed by parentInfo; isLeftOperand for the first operand of a binary operator.
bool NeedsParenthesis(const AstNode* operand, IR::Instruction parentInst, const InstInfo& parentInfo,
                      bool isLeftOperand);

// A constant operand whose value is negative.
bool IsNegativeConst(const AstNode* node);

}  // namespace InstGenHelper
}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
