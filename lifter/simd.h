// Provider of the C text of SIMD and floating-point instructions.
//
// Every operation takes the whole 32-bit instruction word (and, for the
// families that have a vector and a scalar form, the dispatcher's scalar
// flag) and returns C statement text or an error message. Operations are
// pure and safe on any number of threads.
#pragma once

#include <concepts>
#include <cstdint>

#include "lifter/insn.h"

namespace lifter {

// Operations shared by every provider.
struct Simd {
  // CRC32B/H/W/X and CRC32CB/H/W/X (general registers): one statement or
  // "crc size" when sf does not match the operand size.
  static Text crc(uint32_t word);
};

// The system's provider of SIMD and floating-point text.
struct SimdC : Simd {
  static Text three_same(uint32_t word, bool scalar);
  static Text three_diff(uint32_t word, bool scalar);
  static Text ext(uint32_t word);
  static Text misc2(uint32_t word, bool scalar);
  static Text misc2_fp16(uint32_t word);
  static Text shift_imm(uint32_t word, bool scalar);
  static Text indexed(uint32_t word, bool scalar);
  static Text across(uint32_t word);
  static Text scalar_pairwise(uint32_t word);
  static Text fp_dp1(uint32_t word);
  static Text fp_dp2(uint32_t word);
  static Text fp_dp3(uint32_t word);
  static Text fp_cmp(uint32_t word);
  static Text fp_ccmp(uint32_t word);
  static Text fp_csel(uint32_t word);
  static Text fp_imm(uint32_t word);
  static Text fp_int(uint32_t word);
  static Text fp_fixed(uint32_t word);
  static Text modimm(uint32_t word);
};

// What a provider offers.
template <class S>
concept SimdProvider = requires(uint32_t w, bool s) {
  { S::crc(w) } -> std::same_as<Text>;
  { S::three_same(w, s) } -> std::same_as<Text>;
  { S::three_diff(w, s) } -> std::same_as<Text>;
  { S::ext(w) } -> std::same_as<Text>;
  { S::misc2(w, s) } -> std::same_as<Text>;
  { S::misc2_fp16(w) } -> std::same_as<Text>;
  { S::shift_imm(w, s) } -> std::same_as<Text>;
  { S::indexed(w, s) } -> std::same_as<Text>;
  { S::across(w) } -> std::same_as<Text>;
  { S::scalar_pairwise(w) } -> std::same_as<Text>;
  { S::fp_dp1(w) } -> std::same_as<Text>;
  { S::fp_dp2(w) } -> std::same_as<Text>;
  { S::fp_dp3(w) } -> std::same_as<Text>;
  { S::fp_cmp(w) } -> std::same_as<Text>;
  { S::fp_ccmp(w) } -> std::same_as<Text>;
  { S::fp_csel(w) } -> std::same_as<Text>;
  { S::fp_imm(w) } -> std::same_as<Text>;
  { S::fp_int(w) } -> std::same_as<Text>;
  { S::fp_fixed(w) } -> std::same_as<Text>;
  { S::modimm(w) } -> std::same_as<Text>;
};

static_assert(SimdProvider<SimdC>);

}  // namespace lifter
