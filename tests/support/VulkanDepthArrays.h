#pragma once

// The depth-array part of VulkanRunner (RunWithDepthArrays), on the runner's device.

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/VulkanRunner.h"

namespace VulkanTest {

// The runner's device; memory must outlive the call.
struct DeviceHandles {
    PFN_vkGetDeviceProcAddr getProc = nullptr;
    VkDevice device = VK_NULL_HANDLE;
    const VkPhysicalDeviceMemoryProperties* memory = nullptr;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
};

// Runs entry point "main" with groups (groupsX, 1, 1): storage and uniform buffers and depth
// arrays bound, the images uploaded in the same submission before the dispatch, storage buffers
// read back. The entry points are resolved once per process from the first device given. Returns
// an empty text on success, else what failed.
std::string RunDepthArrays(const DeviceHandles& device, const std::vector<uint32_t>& spirv,
                           std::vector<BufferBinding>& buffers, const std::vector<DepthArrayBinding>& images,
                           uint32_t groupsX);

}  // namespace VulkanTest
