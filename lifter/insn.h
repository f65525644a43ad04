// The lifted form of one AArch64 instruction word and the result type of
// every lifter operation (a value or an error message).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace lifter {

// Control-flow kind of a lifted instruction; the numeric order is fixed.
enum class InsnKind : uint8_t { op, b, bcond, bl, blr, br, ret, trap };

// Listing name of a kind: "op", "b", "bcond", "bl", "blr", "br", "ret", "trap".
std::string_view kind_name(InsnKind kind);

// Where control goes after the instruction: nowhere special, an absolute
// address, or the value of a C expression.
struct InsnTarget {
  enum Kind : uint8_t { None, Direct, Reg };

  Kind kind = None;
  uint64_t addr = 0;  // Direct only
  std::string reg;    // Reg only

  static InsnTarget none() { return {}; }
  static InsnTarget direct(uint64_t a) { return {Direct, a, {}}; }
  static InsnTarget reg_expr(std::string e) { return {Reg, 0, std::move(e)}; }

  bool operator==(const InsnTarget&) const = default;
};

struct Insn {
  std::string code;                 // C statements; empty for pure branches
  std::optional<std::string> cond;  // present only for kind bcond
  InsnTarget target;
  InsnKind kind = InsnKind::op;

  bool operator==(const Insn&) const = default;
};

// An error message, carried instead of a value.
struct Err {
  std::string msg;
};

inline Err err(std::string msg) { return Err{std::move(msg)}; }

// Either a value or an error message. Reading the side that is not held
// throws std::bad_variant_access.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Err e) : v_(std::in_place_index<1>, std::move(e.msg)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, std::string> v_;
};

// Statement text of a family operation, or its error message.
using Text = Result<std::string>;
// Result of lifting one word.
using Lifted = Result<Insn>;

// An Insn of kind op with the given statements, no target, no condition.
inline Insn op_insn(std::string code) {
  Insn i;
  i.code = std::move(code);
  return i;
}

}  // namespace lifter
