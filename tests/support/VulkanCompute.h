#pragma once

// The plumbing the compute runs of VulkanRunner share: the device's entry points and one run's
// objects (host-visible buffers, descriptor sets, pipelines, one submission), all destroyed with
// the run.

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/VulkanRunner.h"

namespace VulkanTest {

// The core device entry points the runs call.
#define VK_DEVICE_FUNCTIONS(X)                                                                                         \
    X(vkDestroyDevice)                                                                                                 \
    X(vkGetDeviceQueue)                                                                                                \
    X(vkCreateBuffer)                                                                                                  \
    X(vkDestroyBuffer)                                                                                                 \
    X(vkGetBufferMemoryRequirements)                                                                                   \
    X(vkAllocateMemory)                                                                                                \
    X(vkFreeMemory)                                                                                                    \
    X(vkBindBufferMemory)                                                                                              \
    X(vkMapMemory)                                                                                                     \
    X(vkUnmapMemory)                                                                                                   \
    X(vkCreateBufferView)                                                                                              \
    X(vkDestroyBufferView)                                                                                             \
    X(vkCreateImage)                                                                                                   \
    X(vkDestroyImage)                                                                                                  \
    X(vkGetImageMemoryRequirements)                                                                                    \
    X(vkBindImageMemory)                                                                                               \
    X(vkCreateImageView)                                                                                               \
    X(vkDestroyImageView)                                                                                              \
    X(vkCreateSampler)                                                                                                 \
    X(vkDestroySampler)                                                                                                \
    X(vkCreateShaderModule)                                                                                            \
    X(vkDestroyShaderModule)                                                                                           \
    X(vkCreateDescriptorSetLayout)                                                                                     \
    X(vkDestroyDescriptorSetLayout)                                                                                    \
    X(vkCreatePipelineLayout)                                                                                          \
    X(vkDestroyPipelineLayout)                                                                                         \
    X(vkCreateComputePipelines)                                                                                        \
    X(vkDestroyPipeline)                                                                                               \
    X(vkCreateDescriptorPool)                                                                                          \
    X(vkDestroyDescriptorPool)                                                                                         \
    X(vkAllocateDescriptorSets)                                                                                        \
    X(vkUpdateDescriptorSets)                                                                                          \
    X(vkCreateCommandPool)                                                                                             \
    X(vkDestroyCommandPool)                                                                                            \
    X(vkAllocateCommandBuffers)                                                                                        \
    X(vkBeginCommandBuffer)                                                                                            \
    X(vkEndCommandBuffer)                                                                                              \
    X(vkCmdPipelineBarrier)                                                                                            \
    X(vkCmdCopyBufferToImage)                                                                                          \
    X(vkCmdBindPipeline)                                                                                               \
    X(vkCmdBindDescriptorSets)                                                                                         \
    X(vkCmdPushConstants)                                                                                              \
    X(vkCmdDispatch)                                                                                                   \
    X(vkCreateFence)                                                                                                   \
    X(vkDestroyFence)                                                                                                  \
    X(vkQueueSubmit)                                                                                                   \
    X(vkWaitForFences)

struct DeviceFunctions {
#define DECLARE_DEVICE_FUNCTION(name) PFN_##name name = nullptr;
    VK_DEVICE_FUNCTIONS(DECLARE_DEVICE_FUNCTION)
#undef DECLARE_DEVICE_FUNCTION
    // Null unless the device was made with VK_KHR_buffer_device_address.
    PFN_vkGetBufferDeviceAddressKHR vkGetBufferDeviceAddressKHR = nullptr;
    // The first core entry point the device did not give (empty when it gave all).
    std::string missing;

    void Load(PFN_vkGetDeviceProcAddr getProc, VkDevice device);
};

// The runner's device as one run sees it; what it refers to outlives every run.
struct ComputeDevice {
    const DeviceFunctions& f;
    VkDevice device;
    const VkPhysicalDeviceMemoryProperties& memory;
    VkQueue queue;
    uint32_t queueFamily;
};

// "<what> failed with VkResult <n>".
std::string Describe(const char* what, VkResult result);

struct HostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
};

// One descriptor to bind at (Set, Binding): Buffer for storage and uniform buffers, TexelView for
// storage texel buffers, Image for combined image samplers.
struct Descriptor {
    uint32_t Set = 0;
    uint32_t Binding = 0;
    VkDescriptorType Type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    VkDescriptorBufferInfo Buffer{};
    VkBufferView TexelView = VK_NULL_HANDLE;
    VkDescriptorImageInfo Image{};
};

// One run on the device: every object it makes is destroyed by the destructor, so a method that
// fails half-way leaves nothing behind. Each method returns an empty text on success, else what
// failed ("no host-visible memory" or Describe of the failing call).
class ComputeRun {
public:
    explicit ComputeRun(const ComputeDevice& device) : d_(device) {}
    ComputeRun(const ComputeRun&) = delete;
    ComputeRun& operator=(const ComputeRun&) = delete;
    ~ComputeRun();

    const ComputeDevice& Device() const { return d_; }

    // Host-visible, coherent memory for requirements; pNext goes into the allocate info.
    std::string AllocateHostMemory(const VkMemoryRequirements& requirements, const void* pNext, VkDeviceMemory& memory);
    // A buffer of size bytes in host memory bound to it, holding byteCount bytes from bytes and
    // zeros after them. deviceAddress allocates the memory for device addresses.
    std::string MakeBuffer(VkBufferUsageFlags usage, const void* bytes, VkDeviceSize byteCount, VkDeviceSize size,
                           bool deviceAddress, HostBuffer& buffer);
    // Copies the first byteCount bytes of buffer to bytes.
    std::string ReadBack(const HostBuffer& buffer, void* bytes, VkDeviceSize byteCount);

    // Pipeline of entry point "main" on the current pipeline layout.
    std::string MakePipeline(const std::vector<uint32_t>& spirv, VkPipeline& pipeline);
    // The pipeline layout: the set layouts made so far and, when pushBytes is not 0, one compute
    // push constant range of pushBytes at offset 0.
    std::string MakePipelineLayout(uint32_t pushBytes);
    // Set layouts for sets 0 to the highest set in descriptors (bindings in the order given), the
    // pipeline layout, the pipeline of entry point "main", then the descriptor sets written. The
    // pool holds descriptors.size() + 1 storage buffers, uniform buffers and extraPoolType each.
    std::string MakeBoundPipeline(const std::vector<uint32_t>& spirv, const std::vector<Descriptor>& descriptors,
                                  VkDescriptorType extraPoolType, VkPipeline& pipeline);

    // Records one command buffer with record, submits it and waits up to timeoutSeconds.
    std::string Submit(const std::function<void(VkCommandBuffer)>& record, uint64_t timeoutSeconds);
    // Binds pipeline and the descriptor sets (when there are any), pushes pushBytes of push
    // (when not 0) at offset 0, and dispatches groups (x, y, z).
    void RecordDispatch(VkCommandBuffer commands, VkPipeline pipeline, uint32_t groupsX, uint32_t groupsY,
                        uint32_t groupsZ, const void* push = nullptr, uint32_t pushBytes = 0) const;

    // One dispatch of entry point "main" with groups (x, y, z): the buffers bound (storage,
    // uniform and texel kinds) and then extra, prepare (if any) recorded before the dispatch in
    // the same submission, storage and texel buffers read back. extraPoolType as for
    // MakeBoundPipeline.
    std::string DispatchBound(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers,
                              const std::vector<Descriptor>& extra, VkDescriptorType extraPoolType,
                              const std::function<void(VkCommandBuffer)>& prepare, uint32_t groupsX, uint32_t groupsY,
                              uint32_t groupsZ);

    // The parts of MakeBoundPipeline, for runs that make their own pipeline layout: set layouts,
    // then (after the pipelines) the descriptor sets written.
    std::string MakeSetLayouts(const std::vector<Descriptor>& descriptors);
    std::string WriteDescriptors(const std::vector<Descriptor>& descriptors, VkDescriptorType extraPoolType);
    // Buffers for the bindings (texel kinds with their views), their descriptors appended.
    std::string MakeBindingBuffers(const std::vector<BufferBinding>& buffers, std::vector<HostBuffer>& made,
                                   std::vector<Descriptor>& descriptors);

private:
    int FindMemoryType(uint32_t bits) const;

    const ComputeDevice d_;
    std::vector<VkBuffer> buffers_;
    std::vector<VkDeviceMemory> memories_;
    std::vector<VkBufferView> views_;
    std::vector<VkDescriptorSetLayout> setLayouts_;
    VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
    std::vector<VkShaderModule> shaders_;
    std::vector<VkPipeline> pipelines_;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> sets_;
    VkCommandPool commandPool_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
};

}  // namespace VulkanTest
