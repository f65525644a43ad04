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

// True when one line of the disassembly contains every word.
inline bool HasLineWithAll(const std::string& disassembly, const std::vector<std::string>& words) {
    size_t start = 0;
    while (start < disassembly.size()) {
        size_t end = disassembly.find('\n', start);
        if (end == std::string::npos) {
            end = disassembly.size();
        }
        const std::string line = disassembly.substr(start, end - start);
        bool all = true;
        for (const std::string& word : words) {
            all = all && line.find(word) != std::string::npos;
        }
        if (all) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace CodeGenTest
