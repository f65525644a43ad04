#pragma once

// The depth-array part of VulkanRunner (RunWithDepthArrays), on the runner's device.

#include <cstdint>
#include <string>
#include <vector>

#include "support/VulkanCompute.h"
#include "support/VulkanRunner.h"

namespace VulkanTest {

// Runs entry point "main" with groups (groupsX, 1, 1): storage and uniform buffers and depth
// arrays bound, the images uploaded in the same submission before the dispatch, storage buffers
// read back. Returns an empty text on success, else what failed.
std::string RunDepthArrays(const ComputeDevice& device, const std::vector<uint32_t>& spirv,
                           std::vector<BufferBinding>& buffers, const std::vector<DepthArrayBinding>& images,
                           uint32_t groupsX);

}  // namespace VulkanTest
