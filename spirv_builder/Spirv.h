#pragma once

// SPIR-V and GLSL.std.450 enumerations used by the module builder.
// Values come from the unified grammar headers; the few the installed headers lack are defined here.

#include <cstdint>

#include <spirv/unified1/GLSL.std.450.h>
#include <spirv/unified1/spirv.hpp11>

namespace Spv::Generator {

using spv::AccessQualifier;
using spv::AddressingModel;
using spv::BuiltIn;
using spv::Capability;
using spv::Decoration;
using spv::Dim;
using spv::ExecutionMode;
using spv::ExecutionModel;
using spv::FunctionControlMask;
using spv::ImageFormat;
using spv::ImageOperandsMask;
using spv::LoopControlMask;
using spv::MemoryAccessMask;
using spv::MemoryModel;
using spv::MemorySemanticsMask;
using spv::Op;
using spv::Scope;
using spv::SelectionControlMask;
using spv::StorageClass;

// KHR cooperative-matrix values (SPV_KHR_cooperative_matrix registry values).
inline constexpr Op OpTypeCooperativeMatrixKHR = static_cast<Op>(4456);
inline constexpr Op OpCooperativeMatrixLoadKHR = static_cast<Op>(4457);
inline constexpr Op OpCooperativeMatrixStoreKHR = static_cast<Op>(4458);
inline constexpr Op OpCooperativeMatrixMulAddKHR = static_cast<Op>(4459);
inline constexpr Op OpCooperativeMatrixLengthKHR = static_cast<Op>(4460);
inline constexpr Capability CapabilityCooperativeMatrixKHR = static_cast<Capability>(6022);

enum class CooperativeMatrixUse : uint32_t {
    MatrixAKHR = 0,
    MatrixBKHR = 1,
    MatrixAccumulatorKHR = 2,
};

enum class CooperativeMatrixLayout : uint32_t {
    RowMajorKHR = 0,
    ColumnMajorKHR = 1,
};

// Every opcode the builder writes, by its grammar name (OpIAdd, OpTypeCooperativeMatrixKHR, ...).
namespace Opcodes {
using enum spv::Op;
using Spv::Generator::OpCooperativeMatrixLengthKHR;
using Spv::Generator::OpCooperativeMatrixLoadKHR;
using Spv::Generator::OpCooperativeMatrixMulAddKHR;
using Spv::Generator::OpCooperativeMatrixStoreKHR;
using Spv::Generator::OpTypeCooperativeMatrixKHR;
}  // namespace Opcodes

// The value that marks an optional enumeration operand of a builder as absent.
template <class E>
inline constexpr E Absent = static_cast<E>(0x7FFFFFFF);

template <class E>
constexpr bool IsAbsent(E value) {
    return static_cast<uint32_t>(value) == 0x7FFFFFFFu;
}

}  // namespace Spv::Generator
