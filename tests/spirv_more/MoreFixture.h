#pragma once

// Helpers of the atomic, subgroup, texture and image generator tests.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spirv_codegen/CodeGenFixture.h"
#include "support/SpirvTools.h"

namespace CodeGenTest {

using Sh::StructuredIr::BufferDefinition;
using Sh::StructuredIr::BufferLayout;
using Sh::StructuredIr::StructureField;
using Sh::StructuredIr::StructureType;
inline constexpr AggregateType U32Array = AggregateType::U32 | AggregateType::Array;

// A storage buffer "cp_s<binding>" of one runtime word array, at set 0.
inline void AddStorage(ProgramBuilder& b, int binding) {
    b.Properties.AddOrUpdateStorageBuffer(BufferDefinition("cp_s" + std::to_string(binding), 0, binding,
                                                           BufferLayout::Std430,
                                                           StructureType({StructureField(U32Array, "data", 0)})));
}

// Generates the module, checks it with spirv-val and returns its disassembly with
// friendly names.
inline std::string ValidDisassembly(ProgramBuilder& b, std::vector<uint8_t>* module = nullptr) {
    std::vector<uint8_t> bytes = b.Generate();
    EXPECT_EQ(SpirvTest::Validate(bytes), "");
    std::string dis = SpirvTest::DisassembleFriendly(bytes);
    if (module != nullptr) {
        *module = std::move(bytes);
    }
    return dis;
}

}  // namespace CodeGenTest
