#pragma once
// Vertex and geometry shaders from Maxwell code, translated to run as compute work.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shader/translator/GpuGraphicsState.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/Translation/PipelineSteps.h"
#include "support/MaxwellEncoder.h"
#include "support/TestGpuAccessor.h"

namespace VtgComputeTest {

namespace Shader = Vesmorn::Graphics::Shader;

constexpr unsigned RZ = 255;

// A program header of the stage; the geometry fields only matter for a geometry shader.
std::array<std::uint32_t, 20> Header(Shader::ShaderStage stage, int invocations = 1,
                                     Shader::OutputTopology topology = Shader::OutputTopology::PointList,
                                     int maxVertices = 0);

struct Translation {
    std::vector<std::uint8_t> Module;
    std::string Failure;  // empty on success
};

// Translates the code with Translate(asCompute) (SPIR-V for Vulkan).
Translation Translate(Shader::Testing::TestGpuAccessor& accessor, const std::array<std::uint32_t, 20>& header,
                      const QarnTest::MaxwellProgram& program, bool asCompute = true,
                      const Shader::Translation::PipelineSteps& steps = Shader::Translation::DefaultPipelineSteps());

}  // namespace VtgComputeTest
