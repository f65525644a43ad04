// Compute runs with depth 2D array images bound as comparing combined image samplers.

#include "support/VulkanDepthArrays.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace VulkanTest {

namespace {

std::string Describe(const char* what, VkResult result) {
    return std::string(what) + " failed with VkResult " + std::to_string(static_cast<int>(result));
}

// The entry points of RunWithDepthArrays, resolved from the device on its first call.
#define VK_DEPTH_RUN_FUNCTIONS(X)       \
    X(vkCreateBuffer)                   \
    X(vkDestroyBuffer)                  \
    X(vkGetBufferMemoryRequirements)    \
    X(vkBindBufferMemory)               \
    X(vkCreateImage)                    \
    X(vkDestroyImage)                   \
    X(vkGetImageMemoryRequirements)     \
    X(vkBindImageMemory)                \
    X(vkCreateImageView)                \
    X(vkDestroyImageView)               \
    X(vkCreateSampler)                  \
    X(vkDestroySampler)                 \
    X(vkAllocateMemory)                 \
    X(vkFreeMemory)                     \
    X(vkMapMemory)                      \
    X(vkUnmapMemory)                    \
    X(vkCreateShaderModule)             \
    X(vkDestroyShaderModule)            \
    X(vkCreateDescriptorSetLayout)      \
    X(vkDestroyDescriptorSetLayout)     \
    X(vkCreatePipelineLayout)           \
    X(vkDestroyPipelineLayout)          \
    X(vkCreateComputePipelines)         \
    X(vkDestroyPipeline)                \
    X(vkCreateDescriptorPool)           \
    X(vkDestroyDescriptorPool)          \
    X(vkAllocateDescriptorSets)         \
    X(vkUpdateDescriptorSets)           \
    X(vkCreateCommandPool)              \
    X(vkDestroyCommandPool)             \
    X(vkAllocateCommandBuffers)         \
    X(vkBeginCommandBuffer)             \
    X(vkEndCommandBuffer)               \
    X(vkCmdPipelineBarrier)             \
    X(vkCmdCopyBufferToImage)           \
    X(vkCmdBindPipeline)                \
    X(vkCmdBindDescriptorSets)          \
    X(vkCmdDispatch)                    \
    X(vkCreateFence)                    \
    X(vkDestroyFence)                   \
    X(vkQueueSubmit)                    \
    X(vkWaitForFences)

struct DepthRunFunctions {
#define DECLARE_DEPTH(name) PFN_##name name = nullptr;
    VK_DEPTH_RUN_FUNCTIONS(DECLARE_DEPTH)
#undef DECLARE_DEPTH
    std::string missing;  // the first entry point the device did not give

    DepthRunFunctions(PFN_vkGetDeviceProcAddr getProc, VkDevice device) {
#define LOAD_DEPTH(name)                                                            \
    name = reinterpret_cast<PFN_##name>(getProc(device, #name));                    \
    if (name == nullptr && missing.empty()) missing = #name;
        VK_DEPTH_RUN_FUNCTIONS(LOAD_DEPTH)
#undef LOAD_DEPTH
    }
};

// One run with depth array images: every object it makes, destroyed by the destructor.
class DepthArrayRun {
public:
    DepthArrayRun(const DepthRunFunctions& f, VkDevice device, const VkPhysicalDeviceMemoryProperties& memory,
                  VkQueue queue, uint32_t queueFamily)
        : f_(f), device_(device), memory_(memory), queue_(queue), queueFamily_(queueFamily) {}
    DepthArrayRun(const DepthArrayRun&) = delete;
    DepthArrayRun& operator=(const DepthArrayRun&) = delete;
    ~DepthArrayRun();

    std::string Run(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers,
                    const std::vector<DepthArrayBinding>& images, uint32_t groupsX);

private:
    struct Image {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        VkBuffer staging = VK_NULL_HANDLE;
        VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
    };

    int FindMemoryType(uint32_t bits) const;
    std::string AllocateBound(VkMemoryRequirements requirements, VkDeviceMemory& memory);
    // A host-visible buffer holding bytes (zeros after them up to size).
    std::string MakeBuffer(VkBufferUsageFlags usage, const void* bytes, VkDeviceSize byteCount, VkDeviceSize size,
                           VkBuffer& buffer, VkDeviceMemory& memory);
    std::string MakeImage(const DepthArrayBinding& binding, Image& image);
    std::string MakeSampler();
    std::string MakePipeline(const std::vector<uint32_t>& spirv, const std::vector<BufferBinding>& buffers,
                             const std::vector<DepthArrayBinding>& images);
    std::string WriteDescriptors(const std::vector<BufferBinding>& buffers,
                                 const std::vector<DepthArrayBinding>& images);
    // Uploads the images, then dispatches, in one submission.
    std::string Submit(const std::vector<DepthArrayBinding>& images, uint32_t groupsX);
    void ReadBack(std::vector<BufferBinding>& buffers);

    const DepthRunFunctions& f_;
    VkDevice device_;
    const VkPhysicalDeviceMemoryProperties& memory_;
    VkQueue queue_;
    uint32_t queueFamily_;

    std::vector<VkBuffer> buffers_;
    std::vector<VkDeviceMemory> bufferMemories_;
    std::vector<Image> images_;
    VkSampler sampler_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayout> setLayouts_;
    VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
    VkShaderModule shader_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> sets_;
    VkCommandPool commandPool_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
};

DepthArrayRun::~DepthArrayRun() {
    if (fence_ != VK_NULL_HANDLE) f_.vkDestroyFence(device_, fence_, nullptr);
    if (commandPool_ != VK_NULL_HANDLE) f_.vkDestroyCommandPool(device_, commandPool_, nullptr);
    if (pool_ != VK_NULL_HANDLE) f_.vkDestroyDescriptorPool(device_, pool_, nullptr);
    if (pipeline_ != VK_NULL_HANDLE) f_.vkDestroyPipeline(device_, pipeline_, nullptr);
    if (shader_ != VK_NULL_HANDLE) f_.vkDestroyShaderModule(device_, shader_, nullptr);
    if (pipelineLayout_ != VK_NULL_HANDLE) f_.vkDestroyPipelineLayout(device_, pipelineLayout_, nullptr);
    for (VkDescriptorSetLayout layout : setLayouts_) f_.vkDestroyDescriptorSetLayout(device_, layout, nullptr);
    if (sampler_ != VK_NULL_HANDLE) f_.vkDestroySampler(device_, sampler_, nullptr);
    for (const Image& image : images_) {
        if (image.view != VK_NULL_HANDLE) f_.vkDestroyImageView(device_, image.view, nullptr);
        if (image.image != VK_NULL_HANDLE) f_.vkDestroyImage(device_, image.image, nullptr);
        if (image.memory != VK_NULL_HANDLE) f_.vkFreeMemory(device_, image.memory, nullptr);
        if (image.staging != VK_NULL_HANDLE) f_.vkDestroyBuffer(device_, image.staging, nullptr);
        if (image.stagingMemory != VK_NULL_HANDLE) f_.vkFreeMemory(device_, image.stagingMemory, nullptr);
    }
    for (VkBuffer buffer : buffers_) {
        if (buffer != VK_NULL_HANDLE) f_.vkDestroyBuffer(device_, buffer, nullptr);
    }
    for (VkDeviceMemory memory : bufferMemories_) {
        if (memory != VK_NULL_HANDLE) f_.vkFreeMemory(device_, memory, nullptr);
    }
}

int DepthArrayRun::FindMemoryType(uint32_t bits) const {
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (uint32_t i = 0; i < memory_.memoryTypeCount; i++) {
        if ((bits & (1u << i)) != 0 && (memory_.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string DepthArrayRun::AllocateBound(VkMemoryRequirements requirements, VkDeviceMemory& memory) {
    const int type = FindMemoryType(requirements.memoryTypeBits);
    if (type < 0) return "no host-visible memory";
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = static_cast<uint32_t>(type);
    const VkResult r = f_.vkAllocateMemory(device_, &allocate, nullptr, &memory);
    return r == VK_SUCCESS ? "" : Describe("vkAllocateMemory", r);
}

std::string DepthArrayRun::MakeBuffer(VkBufferUsageFlags usage, const void* bytes, VkDeviceSize byteCount,
                                      VkDeviceSize size, VkBuffer& buffer, VkDeviceMemory& memory) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = f_.vkCreateBuffer(device_, &info, nullptr, &buffer);
    if (r != VK_SUCCESS) return Describe("vkCreateBuffer", r);
    VkMemoryRequirements requirements{};
    f_.vkGetBufferMemoryRequirements(device_, buffer, &requirements);
    std::string error = AllocateBound(requirements, memory);
    if (!error.empty()) return error;
    f_.vkBindBufferMemory(device_, buffer, memory, 0);
    void* mapped = nullptr;
    r = f_.vkMapMemory(device_, memory, 0, size, 0, &mapped);
    if (r != VK_SUCCESS) return Describe("vkMapMemory", r);
    std::memset(mapped, 0, size);
    if (byteCount != 0) {
        std::memcpy(mapped, bytes, byteCount);
    }
    f_.vkUnmapMemory(device_, memory);
    return "";
}

std::string DepthArrayRun::MakeImage(const DepthArrayBinding& binding, Image& image) {
    const size_t texels = static_cast<size_t>(binding.Width) * binding.Height * binding.Layers;
    if (binding.Width == 0 || binding.Height == 0 || binding.Layers == 0 || binding.Depths.size() != texels) {
        return "depth array data does not match its size";
    }
    const VkDeviceSize bytes = texels * sizeof(float);
    std::string error = MakeBuffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, binding.Depths.data(), bytes, bytes,
                                   image.staging, image.stagingMemory);
    if (!error.empty()) return error;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_D32_SFLOAT;
    info.extent = {binding.Width, binding.Height, 1};
    info.mipLevels = 1;
    info.arrayLayers = binding.Layers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult r = f_.vkCreateImage(device_, &info, nullptr, &image.image);
    if (r != VK_SUCCESS) return Describe("vkCreateImage", r);
    VkMemoryRequirements requirements{};
    f_.vkGetImageMemoryRequirements(device_, image.image, &requirements);
    error = AllocateBound(requirements, image.memory);
    if (!error.empty()) return error;
    f_.vkBindImageMemory(device_, image.image, image.memory, 0);
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = image.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    view.format = VK_FORMAT_D32_SFLOAT;
    view.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, binding.Layers};
    r = f_.vkCreateImageView(device_, &view, nullptr, &image.view);
    return r == VK_SUCCESS ? "" : Describe("vkCreateImageView", r);
}

std::string DepthArrayRun::MakeSampler() {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_NEAREST;
    info.minFilter = VK_FILTER_NEAREST;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.compareEnable = VK_TRUE;
    info.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    info.minLod = 0.0f;
    info.maxLod = 0.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    const VkResult r = f_.vkCreateSampler(device_, &info, nullptr, &sampler_);
    return r == VK_SUCCESS ? "" : Describe("vkCreateSampler", r);
}

std::string DepthArrayRun::MakePipeline(const std::vector<uint32_t>& spirv, const std::vector<BufferBinding>& buffers,
                                        const std::vector<DepthArrayBinding>& images) {
    // One layout per set from 0 to the highest set used.
    uint32_t maxSet = 0;
    for (const BufferBinding& b : buffers) maxSet = std::max(maxSet, b.Set);
    for (const DepthArrayBinding& image : images) maxSet = std::max(maxSet, image.Set);
    for (uint32_t set = 0; set <= maxSet; set++) {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const BufferBinding& b : buffers) {
            if (b.Set != set) continue;
            const VkDescriptorType type = b.Kind == BufferKind::Uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                                                        : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            bindings.push_back({b.Binding, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        }
        for (const DepthArrayBinding& image : images) {
            if (image.Set != set) continue;
            bindings.push_back(
                {image.Binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        }
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = static_cast<uint32_t>(bindings.size());
        info.pBindings = bindings.data();
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        const VkResult r = f_.vkCreateDescriptorSetLayout(device_, &info, nullptr, &layout);
        if (r != VK_SUCCESS) return Describe("vkCreateDescriptorSetLayout", r);
        setLayouts_.push_back(layout);
    }
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = static_cast<uint32_t>(setLayouts_.size());
    layoutInfo.pSetLayouts = setLayouts_.data();
    VkResult r = f_.vkCreatePipelineLayout(device_, &layoutInfo, nullptr, &pipelineLayout_);
    if (r != VK_SUCCESS) return Describe("vkCreatePipelineLayout", r);
    VkShaderModuleCreateInfo shaderInfo{};
    shaderInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    shaderInfo.codeSize = spirv.size() * 4;
    shaderInfo.pCode = spirv.data();
    r = f_.vkCreateShaderModule(device_, &shaderInfo, nullptr, &shader_);
    if (r != VK_SUCCESS) return Describe("vkCreateShaderModule", r);
    VkComputePipelineCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = shader_;
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = pipelineLayout_;
    r = f_.vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline_);
    return r == VK_SUCCESS ? "" : Describe("vkCreateComputePipelines", r);
}

std::string DepthArrayRun::WriteDescriptors(const std::vector<BufferBinding>& buffers,
                                            const std::vector<DepthArrayBinding>& images) {
    const uint32_t count = static_cast<uint32_t>(buffers.size() + images.size()) + 1;
    const VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, count},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, count},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, count},
    };
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = static_cast<uint32_t>(setLayouts_.size());
    poolInfo.poolSizeCount = 3;
    poolInfo.pPoolSizes = sizes;
    VkResult r = f_.vkCreateDescriptorPool(device_, &poolInfo, nullptr, &pool_);
    if (r != VK_SUCCESS) return Describe("vkCreateDescriptorPool", r);
    sets_.assign(setLayouts_.size(), VK_NULL_HANDLE);
    VkDescriptorSetAllocateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setInfo.descriptorPool = pool_;
    setInfo.descriptorSetCount = static_cast<uint32_t>(setLayouts_.size());
    setInfo.pSetLayouts = setLayouts_.data();
    r = f_.vkAllocateDescriptorSets(device_, &setInfo, sets_.data());
    if (r != VK_SUCCESS) return Describe("vkAllocateDescriptorSets", r);
    std::vector<VkDescriptorBufferInfo> bufferInfos(buffers.size());
    std::vector<VkDescriptorImageInfo> imageInfos(images.size());
    std::vector<VkWriteDescriptorSet> writes;
    for (size_t i = 0; i < buffers.size(); i++) {
        bufferInfos[i] = {buffers_[i], 0, VK_WHOLE_SIZE};
        VkWriteDescriptorSet write{};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = sets_[buffers[i].Set];
        write.dstBinding = buffers[i].Binding;
        write.descriptorCount = 1;
        write.descriptorType = buffers[i].Kind == BufferKind::Uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                                                      : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        write.pBufferInfo = &bufferInfos[i];
        writes.push_back(write);
    }
    for (size_t i = 0; i < images.size(); i++) {
        imageInfos[i] = {sampler_, images_[i].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet write{};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = sets_[images[i].Set];
        write.dstBinding = images[i].Binding;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &imageInfos[i];
        writes.push_back(write);
    }
    f_.vkUpdateDescriptorSets(device_, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
    return "";
}

std::string DepthArrayRun::Submit(const std::vector<DepthArrayBinding>& images, uint32_t groupsX) {
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = queueFamily_;
    VkResult r = f_.vkCreateCommandPool(device_, &poolInfo, nullptr, &commandPool_);
    if (r != VK_SUCCESS) return Describe("vkCreateCommandPool", r);
    VkCommandBufferAllocateInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commandInfo.commandPool = commandPool_;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    r = f_.vkAllocateCommandBuffers(device_, &commandInfo, &commands);
    if (r != VK_SUCCESS) return Describe("vkAllocateCommandBuffers", r);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    f_.vkBeginCommandBuffer(commands, &begin);
    for (size_t i = 0; i < images.size(); i++) {
        const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, images[i].Layers};
        VkImageMemoryBarrier toCopy{};
        toCopy.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        toCopy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toCopy.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        toCopy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        toCopy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toCopy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toCopy.image = images_[i].image;
        toCopy.subresourceRange = range;
        f_.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                                nullptr, 0, nullptr, 1, &toCopy);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, images[i].Layers};
        region.imageExtent = {images[i].Width, images[i].Height, 1};
        f_.vkCmdCopyBufferToImage(commands, images_[i].staging, images_[i].image,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        VkImageMemoryBarrier toRead = toCopy;
        toRead.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toRead.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        toRead.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        toRead.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        f_.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0,
                                0, nullptr, 0, nullptr, 1, &toRead);
    }
    f_.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
    f_.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout_, 0,
                               static_cast<uint32_t>(sets_.size()), sets_.data(), 0, nullptr);
    f_.vkCmdDispatch(commands, groupsX, 1, 1);
    f_.vkEndCommandBuffer(commands);
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    r = f_.vkCreateFence(device_, &fenceInfo, nullptr, &fence_);
    if (r != VK_SUCCESS) return Describe("vkCreateFence", r);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    r = f_.vkQueueSubmit(queue_, 1, &submit, fence_);
    if (r != VK_SUCCESS) return Describe("vkQueueSubmit", r);
    r = f_.vkWaitForFences(device_, 1, &fence_, VK_TRUE, 30ull * 1000 * 1000 * 1000);
    return r == VK_SUCCESS ? "" : Describe("vkWaitForFences", r);
}

void DepthArrayRun::ReadBack(std::vector<BufferBinding>& buffers) {
    for (size_t i = 0; i < buffers.size(); i++) {
        if (buffers[i].Kind == BufferKind::Uniform || buffers[i].Data.empty()) continue;
        void* mapped = nullptr;
        if (f_.vkMapMemory(device_, bufferMemories_[i], 0, buffers[i].Data.size() * 4, 0, &mapped) != VK_SUCCESS) {
            continue;
        }
        std::memcpy(buffers[i].Data.data(), mapped, buffers[i].Data.size() * 4);
        f_.vkUnmapMemory(device_, bufferMemories_[i]);
    }
}

std::string DepthArrayRun::Run(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers,
                               const std::vector<DepthArrayBinding>& images, uint32_t groupsX) {
    buffers_.assign(buffers.size(), VK_NULL_HANDLE);
    bufferMemories_.assign(buffers.size(), VK_NULL_HANDLE);
    for (size_t i = 0; i < buffers.size(); i++) {
        if (buffers[i].Kind != BufferKind::Storage && buffers[i].Kind != BufferKind::Uniform) {
            return "texel buffers are not bound together with depth arrays";
        }
        const VkDeviceSize size = std::max<VkDeviceSize>(4, buffers[i].Data.size() * 4);
        const VkBufferUsageFlags usage = buffers[i].Kind == BufferKind::Uniform ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT
                                                                                : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        std::string error =
            MakeBuffer(usage, buffers[i].Data.data(), buffers[i].Data.size() * 4, size, buffers_[i], bufferMemories_[i]);
        if (!error.empty()) return error;
    }
    images_.assign(images.size(), Image{});
    for (size_t i = 0; i < images.size(); i++) {
        std::string error = MakeImage(images[i], images_[i]);
        if (!error.empty()) return error;
    }
    std::string error = MakeSampler();
    if (error.empty()) error = MakePipeline(spirv, buffers, images);
    if (error.empty()) error = WriteDescriptors(buffers, images);
    if (error.empty()) error = Submit(images, groupsX);
    if (error.empty()) ReadBack(buffers);
    return error;
}

}  // namespace

std::string RunDepthArrays(const DeviceHandles& device, const std::vector<uint32_t>& spirv,
                           std::vector<BufferBinding>& buffers, const std::vector<DepthArrayBinding>& images,
                           uint32_t groupsX) {
    static const DepthRunFunctions functions(device.getProc, device.device);
    if (!functions.missing.empty()) {
        return functions.missing + " not found";
    }
    DepthArrayRun run(functions, device.device, *device.memory, device.queue, device.queueFamily);
    return run.Run(spirv, buffers, images, groupsX);
}

}  // namespace VulkanTest
