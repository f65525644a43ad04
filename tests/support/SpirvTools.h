#pragma once

// Runs the installed SPIR-V tools on modules the tests build.

#include <cstdint>
#include <string>
#include <vector>

namespace SpirvTest {

struct ToolResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// True when the named tool (spirv-val, spirv-dis, spirv-as) can be run.
bool HasTool(const std::string& tool);

// Runs spirv-val on the module; an empty text means valid, otherwise the tool's complaint.
// Fails the calling test when the tool is missing.
std::string Validate(const std::vector<uint8_t>& module, const std::string& targetEnv = "vulkan1.1");

// spirv-dis with raw ids, no header, no indent.
std::string Disassemble(const std::vector<uint8_t>& module);

// spirv-dis with its friendly names (%uint, %float, %uint_1, %v4float, ...), no header, no indent.
std::string DisassembleFriendly(const std::vector<uint8_t>& module);

// The module as little-endian words.
std::vector<uint32_t> Words(const std::vector<uint8_t>& module);

}  // namespace SpirvTest
