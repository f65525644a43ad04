#pragma once
// The task/mesh emulation plan of a "ts" or "ms" job.
#include <cstdint>
#include <string>
#include <vector>

#include "shader/translator/MeshStage.h"
#include "tools/qarn_xlate/JobValues.h"

namespace DorlXlate {

// Largest task payload in bytes: the payload region of the compute emulation.
inline constexpr std::int32_t MaxPayloadBytes = 0x7F0000;

// Builds the plan of job for stage ("ts" or "ms") from its "mesh" object, "local", "c1" and the
// program header in the first 128 bytes of code; refuses shapes the emulation cannot handle
// (ArgumentException or NotSupportedException). On success code becomes the code after its header.
Vesmorn::Graphics::Shader::MeshStage MakeMeshStage(const Json& job, const std::string& stage,
                                                   std::vector<std::uint8_t>& code);

}  // namespace DorlXlate
