#pragma once

// Compiles GLSL the tests print with the installed glslangValidator.

#include <cstdint>
#include <string>
#include <vector>

namespace GlslTest {

struct CompileResult {
    bool Ok = false;
    std::string Log;              // the compiler's output
    std::vector<uint32_t> Spirv;  // the module (Vulkan mode only)
};

// Compiles source as a shader of stage ("comp", "vert", "frag", ...). vulkan: `-V` (Vulkan
// GLSL into SPIR-V 1.3, as the translator's modules), else the plain OpenGL GLSL check. Fails the calling test when the
// tool is missing.
CompileResult Compile(const std::string& source, const std::string& stage, bool vulkan = true);

// The source with line numbers, for failure messages.
std::string Numbered(const std::string& source);

}  // namespace GlslTest
