/*
 * Runs a SPIR-V compute shader on a Vulkan device and copies its results back to the caller.
 * DispatchBound is the full path: buffers are created and filled through host mappings, set
 * layouts, pipeline layout, pipeline and descriptor sets are built, one command buffer is
 * submitted and waited for, and written buffers are read back into the caller's vectors. The steps
 * share the handle members of ComputeRun, so layouts must exist before pipelines and sets before
 * recording. Failures travel as non-empty strings, and the first one stops the remaining steps.
 * Created handles are stored in the run, and the destructor releases them.
 */
#include "support/VulkanCompute.h"

#include <algorithm>
#include <cstring>

namespace VulkanTest {

// Expands the entry-point list once, so a function added to the list in the header is both
// declared and loaded. Loading carries on after a null result, and missing keeps the first absent
// name because later ones find it already set. vkGetBufferDeviceAddressKHR is fetched outside the
// list, so its absence leaves missing empty and a caller has to test that pointer itself.
void DeviceFunctions::Load(PFN_vkGetDeviceProcAddr getProc, VkDevice device) {
#define LOAD_DEVICE_FUNCTION(name)                                                                                     \
    name = reinterpret_cast<PFN_##name>(getProc(device, #name));                                                       \
    if (name == nullptr && missing.empty()) missing = #name;
    VK_DEVICE_FUNCTIONS(LOAD_DEVICE_FUNCTION)
#undef LOAD_DEVICE_FUNCTION
    vkGetBufferDeviceAddressKHR =
        reinterpret_cast<PFN_vkGetBufferDeviceAddressKHR>(getProc(device, "vkGetBufferDeviceAddressKHR"));
}

// The numeric code is printed as it stands, so errors show up negative: Describe("vkMapMemory",
// VK_ERROR_MEMORY_MAP_FAILED) ends in "VkResult -5". Positive codes such as a timeout are also
// reported this way.
std::string Describe(const char* what, VkResult result) {
    return std::string(what) + " failed with VkResult " + std::to_string(static_cast<int>(result));
}

// Releases objects before those they depend on: pipelines before their layout, buffer views before
// their buffers, and buffers before the memory bound to them. The single handles may still be null
// after an early failure, while the vectors only received handles whose creation succeeded, so a
// partly built run can be torn down too.
ComputeRun::~ComputeRun() {
    const DeviceFunctions& f = d_.f;
    VkDevice device = d_.device;
    if (fence_ != VK_NULL_HANDLE) f.vkDestroyFence(device, fence_, nullptr);
    // Destroying the pool also frees the command buffer allocated from it, which is why Submit
    // keeps no handle to that buffer.
    if (commandPool_ != VK_NULL_HANDLE) f.vkDestroyCommandPool(device, commandPool_, nullptr);
    // The descriptor sets in sets_ go with their pool and need no call of their own.
    if (pool_ != VK_NULL_HANDLE) f.vkDestroyDescriptorPool(device, pool_, nullptr);
    for (VkPipeline pipeline : pipelines_) f.vkDestroyPipeline(device, pipeline, nullptr);
    for (VkShaderModule shader : shaders_) f.vkDestroyShaderModule(device, shader, nullptr);
    if (pipelineLayout_ != VK_NULL_HANDLE) f.vkDestroyPipelineLayout(device, pipelineLayout_, nullptr);
    for (VkDescriptorSetLayout layout : setLayouts_) f.vkDestroyDescriptorSetLayout(device, layout, nullptr);
    for (VkBufferView view : views_) f.vkDestroyBufferView(device, view, nullptr);
    for (VkBuffer buffer : buffers_) f.vkDestroyBuffer(device, buffer, nullptr);
    for (VkDeviceMemory memory : memories_) f.vkFreeMemory(device, memory, nullptr);
}

// Bit i of bits says that memory type i is allowed for the resource. The first allowed type with
// both wanted flags wins: with bits 0b1010, type 1 only host-visible and type 3 visible and
// coherent, the result is 3. No match gives -1.
int ComputeRun::FindMemoryType(uint32_t bits) const {
    // Coherence is required because MakeBuffer and ReadBack map and copy without flushing or
    // invalidating ranges.
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (uint32_t i = 0; i < d_.memory.memoryTypeCount; i++) {
        if ((bits & (1u << i)) != 0 && (d_.memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The run keeps ownership of the memory, so the caller uses the handle but must not free it.
// Whatever pNext points to has to stay alive only until this call returns.
std::string ComputeRun::AllocateHostMemory(const VkMemoryRequirements& requirements, const void* pNext,
                                           VkDeviceMemory& memory) {
    const int type = FindMemoryType(requirements.memoryTypeBits);
    if (type < 0) return "no host-visible memory";
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.pNext = pNext;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = static_cast<uint32_t>(type);
    const VkResult r = d_.f.vkAllocateMemory(d_.device, &allocate, nullptr, &memory);
    if (r != VK_SUCCESS) return Describe("vkAllocateMemory", r);
    // Recorded only after success, so the destructor never sees a handle from a failed allocation.
    memories_.push_back(memory);
    return "";
}

// size must be above 0 and at least byteCount, since the whole size is cleared and byteCount is
// then copied into the same mapping. The buffer and its memory are each handed to the run as soon
// as they exist, so the error returns further down need no cleanup.
std::string ComputeRun::MakeBuffer(VkBufferUsageFlags usage, const void* bytes, VkDeviceSize byteCount,
                                   VkDeviceSize size, bool deviceAddress, HostBuffer& buffer) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkResult r = d_.f.vkCreateBuffer(d_.device, &info, nullptr, &buffer.buffer);
    if (r != VK_SUCCESS) return Describe("vkCreateBuffer", r);
    buffers_.push_back(buffer.buffer);
    VkMemoryRequirements requirements{};
    d_.f.vkGetBufferMemoryRequirements(d_.device, buffer.buffer, &requirements);
    VkMemoryAllocateFlagsInfo flags{};
    flags.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
    flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
    // The flags structure is chained only on request. A caller that wants an address must also
    // pass the device-address bit in usage, because usage is forwarded unchanged.
    std::string error = AllocateHostMemory(requirements, deviceAddress ? &flags : nullptr, buffer.memory);
    if (!error.empty()) return error;
    r = d_.f.vkBindBufferMemory(d_.device, buffer.buffer, buffer.memory, 0);
    if (r != VK_SUCCESS) return Describe("vkBindBufferMemory", r);
    void* mapped = nullptr;
    r = d_.f.vkMapMemory(d_.device, buffer.memory, 0, size, 0, &mapped);
    if (r != VK_SUCCESS) return Describe("vkMapMemory", r);
    std::memset(mapped, 0, size);
    // Skipping the copy for an empty input matters because data() of an empty vector may be null,
    // and memcpy does not accept a null source even for zero bytes.
    if (byteCount != 0) {
        std::memcpy(mapped, bytes, byteCount);
    }
    d_.f.vkUnmapMemory(d_.device, buffer.memory);
    return "";
}

// Call after Submit has returned success, so the device has finished the work. byteCount must not
// be 0, as Vulkan does not allow mapping an empty range; DispatchBound skips empty buffers for
// that reason.
std::string ComputeRun::ReadBack(const HostBuffer& buffer, void* bytes, VkDeviceSize byteCount) {
    void* mapped = nullptr;
    const VkResult r = d_.f.vkMapMemory(d_.device, buffer.memory, 0, byteCount, 0, &mapped);
    if (r != VK_SUCCESS) return Describe("vkMapMemory", r);
    std::memcpy(bytes, mapped, byteCount);
    d_.f.vkUnmapMemory(d_.device, buffer.memory);
    return "";
}

// Layouts are appended in set order, so the index in setLayouts_ is the set number, which
// WriteDescriptors relies on. A set number with no descriptors still gets an empty layout:
// descriptors in sets 0 and 2 give three layouts, the middle one with no bindings. An empty
// descriptor list gives one empty layout for set 0.
std::string ComputeRun::MakeSetLayouts(const std::vector<Descriptor>& descriptors) {
    uint32_t maxSet = 0;
    for (const Descriptor& d : descriptors) maxSet = std::max(maxSet, d.Set);
    for (uint32_t set = 0; set <= maxSet; set++) {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const Descriptor& d : descriptors) {
            if (d.Set != set) continue;
            bindings.push_back({d.Binding, d.Type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
        }
        VkDescriptorSetLayoutCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        info.bindingCount = static_cast<uint32_t>(bindings.size());
        info.pBindings = bindings.data();
        VkDescriptorSetLayout layout = VK_NULL_HANDLE;
        const VkResult r = d_.f.vkCreateDescriptorSetLayout(d_.device, &info, nullptr, &layout);
        if (r != VK_SUCCESS) return Describe("vkCreateDescriptorSetLayout", r);
        setLayouts_.push_back(layout);
    }
    return "";
}

// Reads setLayouts_ as it is now, so MakeSetLayouts has to run first when the shader uses
// descriptors. The result replaces pipelineLayout_, which MakePipeline and RecordDispatch then
// use.
std::string ComputeRun::MakePipelineLayout(uint32_t pushBytes) {
    VkPushConstantRange range{};
    range.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    range.offset = 0;
    range.size = pushBytes;
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<uint32_t>(setLayouts_.size());
    info.pSetLayouts = setLayouts_.data();
    // A push constant range of size 0 is invalid in Vulkan, so the range is left out altogether in
    // that case.
    if (pushBytes != 0) {
        info.pushConstantRangeCount = 1;
        info.pPushConstantRanges = &range;
    }
    const VkResult r = d_.f.vkCreatePipelineLayout(d_.device, &info, nullptr, &pipelineLayout_);
    return r == VK_SUCCESS ? "" : Describe("vkCreatePipelineLayout", r);
}

// Needs pipelineLayout_ to be set. It may be called several times in one run to make pipelines
// that share that layout, since modules and pipelines are collected in vectors.
std::string ComputeRun::MakePipeline(const std::vector<uint32_t>& spirv, VkPipeline& pipeline) {
    VkShaderModuleCreateInfo shaderInfo{};
    shaderInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan takes the code size in bytes while the vector counts 32-bit words, so 100 words
    // become 400.
    shaderInfo.codeSize = spirv.size() * 4;
    shaderInfo.pCode = spirv.data();
    VkShaderModule shader = VK_NULL_HANDLE;
    VkResult r = d_.f.vkCreateShaderModule(d_.device, &shaderInfo, nullptr, &shader);
    if (r != VK_SUCCESS) return Describe("vkCreateShaderModule", r);
    shaders_.push_back(shader);
    VkComputePipelineCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = shader;
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = pipelineLayout_;
    r = d_.f.vkCreateComputePipelines(d_.device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline);
    if (r != VK_SUCCESS) return Describe("vkCreateComputePipelines", r);
    pipelines_.push_back(pipeline);
    return "";
}

// Allocates one set per layout and fills the sets from descriptors. It must follow MakeSetLayouts
// with the same set numbers, because d.Set indexes sets_ directly. The pool lists storage, uniform
// and uniform texel buffers itself; a descriptor of another type, such as a storage texel buffer
// or an image sampler, has to match extraPoolType to have room.
std::string ComputeRun::WriteDescriptors(const std::vector<Descriptor>& descriptors, VkDescriptorType extraPoolType) {
    // Each type gets room for the whole list, so the mix of types need not be counted. The extra
    // one keeps the counts above 0, as Vulkan requires: 3 descriptors give 4 of each type, and
    // none gives 1.
    const uint32_t count = static_cast<uint32_t>(descriptors.size()) + 1;
    const VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, count},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, count},
        {extraPoolType, count},
        {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, count},
    };
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = static_cast<uint32_t>(setLayouts_.size());
    poolInfo.poolSizeCount = 4;
    poolInfo.pPoolSizes = sizes;
    VkResult r = d_.f.vkCreateDescriptorPool(d_.device, &poolInfo, nullptr, &pool_);
    if (r != VK_SUCCESS) return Describe("vkCreateDescriptorPool", r);
    sets_.assign(setLayouts_.size(), VK_NULL_HANDLE);
    VkDescriptorSetAllocateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setInfo.descriptorPool = pool_;
    setInfo.descriptorSetCount = static_cast<uint32_t>(setLayouts_.size());
    setInfo.pSetLayouts = setLayouts_.data();
    r = d_.f.vkAllocateDescriptorSets(d_.device, &setInfo, sets_.data());
    if (r != VK_SUCCESS) return Describe("vkAllocateDescriptorSets", r);
    std::vector<VkWriteDescriptorSet> writes(descriptors.size());
    for (size_t i = 0; i < descriptors.size(); i++) {
        // A reference and not a copy, because the write stores pointers to its fields and
        // vkUpdateDescriptorSets reads them after the loop has ended.
        const Descriptor& d = descriptors[i];
        writes[i] = {};
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = sets_[d.Set];
        writes[i].dstBinding = d.Binding;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = d.Type;
        // Vulkan reads only the pointer that belongs to the descriptor type, so exactly one is set
        // here. Types not named fall to the buffer case, which suits storage and uniform buffers.
        switch (d.Type) {
        case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
        case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER: writes[i].pTexelBufferView = &d.TexelView; break;
        case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER: writes[i].pImageInfo = &d.Image; break;
        default: writes[i].pBufferInfo = &d.Buffer; break;
        }
    }
    d_.f.vkUpdateDescriptorSets(d_.device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
    return "";
}

// Each step runs only while error is empty, and the order follows the dependencies: the pipeline
// layout uses the set layouts, and the pipeline uses the pipeline layout. The layout has no push
// constants, so a pipeline made here must be recorded with pushBytes 0.
std::string ComputeRun::MakeBoundPipeline(const std::vector<uint32_t>& spirv,
                                          const std::vector<Descriptor>& descriptors, VkDescriptorType extraPoolType,
                                          VkPipeline& pipeline) {
    std::string error = MakeSetLayouts(descriptors);
    if (error.empty()) error = MakePipelineLayout(0);
    if (error.empty()) error = MakePipeline(spirv, pipeline);
    if (error.empty()) error = WriteDescriptors(descriptors, extraPoolType);
    return error;
}

// Meant for one call per run, since commandPool_ and fence_ each hold a single handle. record is
// called before this method returns, so it may capture the caller's locals by reference.
std::string ComputeRun::Submit(const std::function<void(VkCommandBuffer)>& record, uint64_t timeoutSeconds) {
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = d_.queueFamily;
    VkResult r = d_.f.vkCreateCommandPool(d_.device, &poolInfo, nullptr, &commandPool_);
    if (r != VK_SUCCESS) return Describe("vkCreateCommandPool", r);
    VkCommandBufferAllocateInfo commandInfo{};
    commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    commandInfo.commandPool = commandPool_;
    commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    commandInfo.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    r = d_.f.vkAllocateCommandBuffers(d_.device, &commandInfo, &commands);
    if (r != VK_SUCCESS) return Describe("vkAllocateCommandBuffers", r);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    d_.f.vkBeginCommandBuffer(commands, &begin);
    record(commands);
    d_.f.vkEndCommandBuffer(commands);
    VkFenceCreateInfo fenceInfo{};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    r = d_.f.vkCreateFence(d_.device, &fenceInfo, nullptr, &fence_);
    if (r != VK_SUCCESS) return Describe("vkCreateFence", r);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    r = d_.f.vkQueueSubmit(d_.queue, 1, &submit, fence_);
    if (r != VK_SUCCESS) return Describe("vkQueueSubmit", r);
    // The timeout is in nanoseconds: 30 seconds become 30,000,000,000. Running out of time returns
    // VK_TIMEOUT, which is not VK_SUCCESS and so is reported as a failure.
    r = d_.f.vkWaitForFences(d_.device, 1, &fence_, VK_TRUE, timeoutSeconds * 1000 * 1000 * 1000);
    return r == VK_SUCCESS ? "" : Describe("vkWaitForFences", r);
}

// Only records, so it can be called several times inside one Submit callback. It emits no
// barriers; dispatches that depend on each other's results need them recorded in between by the
// caller.
void ComputeRun::RecordDispatch(VkCommandBuffer commands, VkPipeline pipeline, uint32_t groupsX, uint32_t groupsY,
                                uint32_t groupsZ, const void* push, uint32_t pushBytes) const {
    d_.f.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    // sets_ stays empty until WriteDescriptors runs, which lets a run without descriptors skip
    // this. Binding starts at set 0 and covers the sets in order, matching the layout.
    if (!sets_.empty()) {
        d_.f.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout_, 0,
                                     static_cast<uint32_t>(sets_.size()), sets_.data(), 0, nullptr);
    }
    if (pushBytes != 0) {
        d_.f.vkCmdPushConstants(commands, pipelineLayout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, pushBytes, push);
    }
    d_.f.vkCmdDispatch(commands, groupsX, groupsY, groupsZ);
}

namespace {

// The packed formats keep red in the lowest 10 bits and alpha in the top 2, so the word 0x000003FF
// reads as red 1.0 and zeros elsewhere in the Unorm case. R32Float leaves the switch and shares
// the final return with values outside the enum.
VkFormat UniformTexelFormat(TexelFormat format) {
    switch (format) {
    case TexelFormat::R32Uint: return VK_FORMAT_R32_UINT;
    case TexelFormat::Rgb10A2Unorm: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case TexelFormat::Rgb10A2Uint: return VK_FORMAT_A2B10G10R10_UINT_PACK32;
    case TexelFormat::R32Float: break;
    }
    return VK_FORMAT_R32_SFLOAT;
}

}  // namespace

// made is reset to one entry per binding, so made[i] belongs to buffers[i] and DispatchBound can
// read results back by index. descriptors is only appended to, and entries already in it stay.
std::string ComputeRun::MakeBindingBuffers(const std::vector<BufferBinding>& buffers, std::vector<HostBuffer>& made,
                                           std::vector<Descriptor>& descriptors) {
    made.assign(buffers.size(), HostBuffer{});
    for (size_t i = 0; i < buffers.size(); i++) {
        const BufferBinding& b = buffers[i];
        const bool uniformTexel = b.Kind == BufferKind::UniformTexel;
        const bool texel = b.Kind == BufferKind::TexelUint || b.Kind == BufferKind::TexelSint || uniformTexel;
        const VkBufferUsageFlags usage = b.Kind == BufferKind::Storage   ? VK_BUFFER_USAGE_STORAGE_BUFFER_BIT
                                         : b.Kind == BufferKind::Uniform ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT
                                         : uniformTexel                  ? VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT
                                                                         : VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
        // Vulkan does not allow a zero-sized buffer, so an empty binding gets 4 zero bytes. Three
        // elements of data give 12 bytes.
        const VkDeviceSize size = std::max<VkDeviceSize>(4, b.Data.size() * 4);
        std::string error = MakeBuffer(usage, b.Data.data(), b.Data.size() * 4, size, false, made[i]);
        if (!error.empty()) return error;
        Descriptor descriptor;
        descriptor.Set = b.Set;
        descriptor.Binding = b.Binding;
        descriptor.Type = b.Kind == BufferKind::Storage   ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER
                          : b.Kind == BufferKind::Uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                          : uniformTexel                  ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER
                                                          : VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
        // Filled in for texel kinds as well, where WriteDescriptors ignores it and takes the view
        // instead.
        descriptor.Buffer = {made[i].buffer, 0, VK_WHOLE_SIZE};
        if (texel) {
            VkBufferViewCreateInfo view{};
            view.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
            view.buffer = made[i].buffer;
            // Format is consulted only for uniform texel buffers; the two storage texel kinds fix
            // their format by the kind alone.
            view.format = b.Kind == BufferKind::TexelUint   ? VK_FORMAT_R32_UINT
                          : b.Kind == BufferKind::TexelSint ? VK_FORMAT_R32_SINT
                                                            : UniformTexelFormat(b.Format);
            view.range = VK_WHOLE_SIZE;
            const VkResult r = d_.f.vkCreateBufferView(d_.device, &view, nullptr, &descriptor.TexelView);
            if (r != VK_SUCCESS) return Describe("vkCreateBufferView", r);
            views_.push_back(descriptor.TexelView);
        }
        descriptors.push_back(descriptor);
    }
    return "";
}

// The run owns the objects made here, while the results replace the contents of Data in buffers,
// whose sizes stay the same. Use a fresh ComputeRun for each call, as the layouts, pool and fence
// belong to a single dispatch.
std::string ComputeRun::DispatchBound(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers,
                                      const std::vector<Descriptor>& extra, VkDescriptorType extraPoolType,
                                      const std::function<void(VkCommandBuffer)>& prepare, uint32_t groupsX,
                                      uint32_t groupsY, uint32_t groupsZ) {
    std::vector<HostBuffer> made;
    std::vector<Descriptor> descriptors;
    std::string error = MakeBindingBuffers(buffers, made, descriptors);
    if (!error.empty()) return error;
    // extra comes after the buffers' own descriptors, and its set numbers count too when
    // MakeSetLayouts looks for the highest set.
    descriptors.insert(descriptors.end(), extra.begin(), extra.end());
    VkPipeline pipeline = VK_NULL_HANDLE;
    error = MakeBoundPipeline(spirv, descriptors, extraPoolType, pipeline);
    if (!error.empty()) return error;
    error = Submit(
        [&](VkCommandBuffer commands) {
            // An empty std::function would throw when called, hence the test. Any barrier between
            // the prepared work and the dispatch has to be recorded by prepare itself.
            if (prepare) prepare(commands);
            RecordDispatch(commands, pipeline, groupsX, groupsY, groupsZ);
        },
        30);
    // A failed submission leaves error non-empty, so nothing is read back and Data keeps its
    // input. A failed read-back ends the loop, with earlier buffers already updated.
    for (size_t i = 0; i < buffers.size() && error.empty(); i++) {
        // Shaders cannot write uniform or uniform texel buffers, so their contents are unchanged
        // and need no copy.
        if (buffers[i].Kind == BufferKind::Uniform || buffers[i].Kind == BufferKind::UniformTexel ||
            buffers[i].Data.empty()) {
            continue;
        }
        error = ReadBack(made[i], buffers[i].Data.data(), buffers[i].Data.size() * 4);
    }
    return error;
}

}  // namespace VulkanTest
