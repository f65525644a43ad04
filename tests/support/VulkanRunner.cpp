#include "support/VulkanRunner.h"

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "support/VulkanDepthArrays.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define DRIVER_ALLOCATIONS_UNCHECKED() __lsan::ScopedDisabler driverAllocations
#else
#define DRIVER_ALLOCATIONS_UNCHECKED() (void)0
#endif

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>

namespace VulkanTest {

namespace {

constexpr const char* LavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

#define VK_INSTANCE_FUNCTIONS(X)             \
    X(vkDestroyInstance)                     \
    X(vkEnumeratePhysicalDevices)            \
    X(vkGetPhysicalDeviceProperties)         \
    X(vkGetPhysicalDeviceQueueFamilyProperties) \
    X(vkGetPhysicalDeviceMemoryProperties)   \
    X(vkGetPhysicalDeviceFeatures)           \
    X(vkCreateDevice)                        \
    X(vkGetDeviceProcAddr)                   \
    X(vkGetPhysicalDeviceFeatures2)          \
    X(vkEnumerateDeviceExtensionProperties)

#define VK_DEVICE_FUNCTIONS(X)          \
    X(vkDestroyDevice)                  \
    X(vkGetDeviceQueue)                 \
    X(vkCreateBuffer)                   \
    X(vkDestroyBuffer)                  \
    X(vkGetBufferMemoryRequirements)    \
    X(vkAllocateMemory)                 \
    X(vkFreeMemory)                     \
    X(vkBindBufferMemory)               \
    X(vkMapMemory)                      \
    X(vkUnmapMemory)                    \
    X(vkCreateShaderModule)             \
    X(vkCreateBufferView)               \
    X(vkDestroyBufferView)              \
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
    X(vkCmdBindPipeline)                \
    X(vkCmdBindDescriptorSets)          \
    X(vkCmdDispatch)                    \
    X(vkCreateFence)                    \
    X(vkDestroyFence)                   \
    X(vkQueueSubmit)                    \
    X(vkWaitForFences)                  \
    X(vkCmdPushConstants)               \
    X(vkCmdPipelineBarrier)             \
    X(vkGetBufferDeviceAddressKHR)

std::string Describe(const char* what, VkResult result) {
    return std::string(what) + " failed with VkResult " + std::to_string(static_cast<int>(result));
}

}  // namespace

struct VulkanRunner::State {
    void* library = nullptr;
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    PFN_vkCreateInstance vkCreateInstance = nullptr;
#define DECLARE(name) PFN_##name name = nullptr;
    VK_INSTANCE_FUNCTIONS(DECLARE)
    VK_DEVICE_FUNCTIONS(DECLARE)
#undef DECLARE
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkPhysicalDeviceMemoryProperties memory{};
    std::string deviceName;
    std::string error;

    // Buffer device addresses: the extensions asked for and the feature chain, kept alive for
    // vkCreateDevice.
    std::vector<const char*> deviceExtensions;
    VkPhysicalDeviceBufferDeviceAddressFeatures addressFeatures{};
    bool deviceAddress = false;
    bool shaderInt64 = false;
    std::string deviceAddressError;

    std::string Init();
    int FindMemoryType(uint32_t bits) const;
    // Asks for VK_KHR_buffer_device_address (and VK_KHR_spirv_1_4 for the modules that use it)
    // when the device has them; the chain goes into deviceInfo.
    void RequestDeviceAddress(VkDeviceCreateInfo& deviceInfo);
};

void VulkanRunner::State::RequestDeviceAddress(VkDeviceCreateInfo& deviceInfo) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, offered.data());
    auto has = [&](const char* name) {
        return std::any_of(offered.begin(), offered.end(),
                           [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
    };
    for (const char* name : {VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME, VK_KHR_SPIRV_1_4_EXTENSION_NAME,
                             VK_KHR_SHADER_FLOAT_CONTROLS_EXTENSION_NAME}) {
        if (!has(name)) {
            deviceAddressError = std::string("the device lacks ") + name;
            return;
        }
    }
    VkPhysicalDeviceBufferDeviceAddressFeatures query{};
    query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES;
    VkPhysicalDeviceFeatures2 features2{};
    features2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features2.pNext = &query;
    vkGetPhysicalDeviceFeatures2(physical, &features2);
    shaderInt64 = features2.features.shaderInt64 == VK_TRUE;
    if (query.bufferDeviceAddress != VK_TRUE) {
        deviceAddressError = "the device reports no bufferDeviceAddress";
        return;
    }
    deviceExtensions = {VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME, VK_KHR_SPIRV_1_4_EXTENSION_NAME,
                        VK_KHR_SHADER_FLOAT_CONTROLS_EXTENSION_NAME};
    addressFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES;
    addressFeatures.bufferDeviceAddress = VK_TRUE;
    deviceInfo.pNext = &addressFeatures;
    deviceInfo.enabledExtensionCount = static_cast<uint32_t>(deviceExtensions.size());
    deviceInfo.ppEnabledExtensionNames = deviceExtensions.data();
    deviceAddress = true;
}

std::string VulkanRunner::State::Init() {
    setenv("VK_ICD_FILENAMES", LavapipeIcd, 0);
    library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return "libvulkan.so.1 not found";
    }
    vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
    if (vkGetInstanceProcAddr == nullptr) {
        return "vkGetInstanceProcAddr not found";
    }
    vkCreateInstance = reinterpret_cast<PFN_vkCreateInstance>(vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "compute tests";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instanceInfo{};
    instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instanceInfo.pApplicationInfo = &app;
    VkResult result = vkCreateInstance(&instanceInfo, nullptr, &instance);
    if (result != VK_SUCCESS) {
        return Describe("vkCreateInstance", result);
    }
#define LOAD_INSTANCE(name) name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(instance, #name));
    VK_INSTANCE_FUNCTIONS(LOAD_INSTANCE)
#undef LOAD_INSTANCE
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    if (count == 0) {
        return "no Vulkan device";
    }
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    physical = devices[0];
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(physical, &properties);
    deviceName = properties.deviceName;
    vkGetPhysicalDeviceMemoryProperties(physical, &memory);
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());
    bool found = false;
    for (uint32_t i = 0; i < familyCount && !found; i++) {
        if ((families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) != 0) {
            queueFamily = i;
            found = true;
        }
    }
    if (!found) {
        return "no compute queue";
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = queueFamily;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    // Every feature the device has, so that modules declaring optional capabilities load.
    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceFeatures(physical, &features);
    VkDeviceCreateInfo deviceInfo{};
    deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.pEnabledFeatures = &features;
    RequestDeviceAddress(deviceInfo);
    result = vkCreateDevice(physical, &deviceInfo, nullptr, &device);
    if (result != VK_SUCCESS) {
        return Describe("vkCreateDevice", result);
    }
#define LOAD_DEVICE(name) name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name));
    VK_DEVICE_FUNCTIONS(LOAD_DEVICE)
#undef LOAD_DEVICE
    vkGetDeviceQueue(device, queueFamily, 0, &queue);
    return "";
}

int VulkanRunner::State::FindMemoryType(uint32_t bits) const {
    const VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    for (uint32_t i = 0; i < memory.memoryTypeCount; i++) {
        if ((bits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string VulkanRunner::RunWithDepthArrays(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers,
                                             const std::vector<DepthArrayBinding>& images, uint32_t groupsX) {
    if (!Available()) {
        return state_->error;
    }
    DRIVER_ALLOCATIONS_UNCHECKED();
    const State& s = *state_;
    return RunDepthArrays({s.vkGetDeviceProcAddr, s.device, &s.memory, s.queue, s.queueFamily}, spirv, buffers, images,
                          groupsX);
}

// What the driver allocates is not this program's to leak-check (lavapipe keeps some of it).
VulkanRunner::VulkanRunner() : state_(std::make_unique<State>()) {
    DRIVER_ALLOCATIONS_UNCHECKED();
    state_->error = state_->Init();
}

VulkanRunner::~VulkanRunner() {
    DRIVER_ALLOCATIONS_UNCHECKED();
    State& s = *state_;
    if (s.device != VK_NULL_HANDLE) {
        s.vkDestroyDevice(s.device, nullptr);
    }
    if (s.instance != VK_NULL_HANDLE) {
        s.vkDestroyInstance(s.instance, nullptr);
    }
    // The loader stays open: drivers may keep threads that outlive this object.
}

VulkanRunner& VulkanRunner::Get() {
    static VulkanRunner runner;
    return runner;
}

bool VulkanRunner::Available() const { return state_->error.empty(); }
const std::string& VulkanRunner::Error() const { return state_->error; }
std::string VulkanRunner::DeviceName() const { return state_->deviceName; }
bool VulkanRunner::DeviceAddressAvailable() const {
    return Available() && state_->deviceAddress && state_->vkGetBufferDeviceAddressKHR != nullptr;
}
const std::string& VulkanRunner::DeviceAddressError() const {
    return Available() ? state_->deviceAddressError : state_->error;
}
bool VulkanRunner::ShaderInt64() const { return state_->shaderInt64; }

std::string VulkanRunner::Run(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers,
                              uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ) {
    if (!Available()) {
        return state_->error;
    }
    DRIVER_ALLOCATIONS_UNCHECKED();
    State& s = *state_;
    VkDevice device = s.device;
    std::vector<VkBuffer> vkBuffers(buffers.size(), VK_NULL_HANDLE);
    std::vector<VkDeviceMemory> memories(buffers.size(), VK_NULL_HANDLE);
    std::vector<VkBufferView> views(buffers.size(), VK_NULL_HANDLE);
    auto descriptorType = [](BufferKind kind) {
        switch (kind) {
        case BufferKind::Storage: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        case BufferKind::Uniform: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        default: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
        }
    };
    std::map<uint32_t, VkDescriptorSetLayout> layouts;
    VkShaderModule shader = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    std::string error;

    auto run = [&]() -> std::string {
        for (size_t i = 0; i < buffers.size(); i++) {
            const VkDeviceSize size = std::max<VkDeviceSize>(4, buffers[i].Data.size() * 4);
            VkBufferCreateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
            info.size = size;
            info.usage = buffers[i].Kind == BufferKind::Storage   ? VK_BUFFER_USAGE_STORAGE_BUFFER_BIT
                         : buffers[i].Kind == BufferKind::Uniform ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT
                                                                  : VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
            info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
            VkResult r = s.vkCreateBuffer(device, &info, nullptr, &vkBuffers[i]);
            if (r != VK_SUCCESS) return Describe("vkCreateBuffer", r);
            VkMemoryRequirements requirements{};
            s.vkGetBufferMemoryRequirements(device, vkBuffers[i], &requirements);
            const int type = s.FindMemoryType(requirements.memoryTypeBits);
            if (type < 0) return "no host-visible memory";
            VkMemoryAllocateInfo allocate{};
            allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
            allocate.allocationSize = requirements.size;
            allocate.memoryTypeIndex = static_cast<uint32_t>(type);
            r = s.vkAllocateMemory(device, &allocate, nullptr, &memories[i]);
            if (r != VK_SUCCESS) return Describe("vkAllocateMemory", r);
            s.vkBindBufferMemory(device, vkBuffers[i], memories[i], 0);
            void* mapped = nullptr;
            s.vkMapMemory(device, memories[i], 0, size, 0, &mapped);
            std::memset(mapped, 0, size);
            if (!buffers[i].Data.empty()) {
                std::memcpy(mapped, buffers[i].Data.data(), buffers[i].Data.size() * 4);
            }
            s.vkUnmapMemory(device, memories[i]);
            if (buffers[i].Kind == BufferKind::TexelUint || buffers[i].Kind == BufferKind::TexelSint) {
                VkBufferViewCreateInfo view{};
                view.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
                view.buffer = vkBuffers[i];
                view.format = buffers[i].Kind == BufferKind::TexelUint ? VK_FORMAT_R32_UINT : VK_FORMAT_R32_SINT;
                view.range = VK_WHOLE_SIZE;
                r = s.vkCreateBufferView(device, &view, nullptr, &views[i]);
                if (r != VK_SUCCESS) return Describe("vkCreateBufferView", r);
            }
        }
        // One layout per set from 0 to the highest set used.
        uint32_t maxSet = 0;
        for (const BufferBinding& b : buffers) maxSet = std::max(maxSet, b.Set);
        std::vector<VkDescriptorSetLayout> setLayouts;
        for (uint32_t set = 0; set <= maxSet; set++) {
            std::vector<VkDescriptorSetLayoutBinding> bindings;
            for (const BufferBinding& b : buffers) {
                if (b.Set != set) continue;
                VkDescriptorSetLayoutBinding binding{};
                binding.binding = b.Binding;
                binding.descriptorType = descriptorType(b.Kind);
                binding.descriptorCount = 1;
                binding.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
                bindings.push_back(binding);
            }
            VkDescriptorSetLayoutCreateInfo info{};
            info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
            info.bindingCount = static_cast<uint32_t>(bindings.size());
            info.pBindings = bindings.data();
            VkDescriptorSetLayout layout = VK_NULL_HANDLE;
            VkResult r = s.vkCreateDescriptorSetLayout(device, &info, nullptr, &layout);
            if (r != VK_SUCCESS) return Describe("vkCreateDescriptorSetLayout", r);
            layouts[set] = layout;
            setLayouts.push_back(layout);
        }
        VkPipelineLayoutCreateInfo layoutInfo{};
        layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layoutInfo.setLayoutCount = static_cast<uint32_t>(setLayouts.size());
        layoutInfo.pSetLayouts = setLayouts.data();
        VkResult r = s.vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout);
        if (r != VK_SUCCESS) return Describe("vkCreatePipelineLayout", r);
        VkShaderModuleCreateInfo shaderInfo{};
        shaderInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
        shaderInfo.codeSize = spirv.size() * 4;
        shaderInfo.pCode = spirv.data();
        r = s.vkCreateShaderModule(device, &shaderInfo, nullptr, &shader);
        if (r != VK_SUCCESS) return Describe("vkCreateShaderModule", r);
        VkComputePipelineCreateInfo pipelineInfo{};
        pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
        pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
        pipelineInfo.stage.module = shader;
        pipelineInfo.stage.pName = "main";
        pipelineInfo.layout = pipelineLayout;
        r = s.vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline);
        if (r != VK_SUCCESS) return Describe("vkCreateComputePipelines", r);

        const VkDescriptorPoolSize sizes[] = {
            {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, static_cast<uint32_t>(buffers.size()) + 1},
            {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, static_cast<uint32_t>(buffers.size()) + 1},
            {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, static_cast<uint32_t>(buffers.size()) + 1},
        };
        VkDescriptorPoolCreateInfo poolInfo{};
        poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        poolInfo.maxSets = static_cast<uint32_t>(setLayouts.size());
        poolInfo.poolSizeCount = 3;
        poolInfo.pPoolSizes = sizes;
        r = s.vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool);
        if (r != VK_SUCCESS) return Describe("vkCreateDescriptorPool", r);
        std::vector<VkDescriptorSet> sets(setLayouts.size(), VK_NULL_HANDLE);
        VkDescriptorSetAllocateInfo setInfo{};
        setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
        setInfo.descriptorPool = pool;
        setInfo.descriptorSetCount = static_cast<uint32_t>(setLayouts.size());
        setInfo.pSetLayouts = setLayouts.data();
        r = s.vkAllocateDescriptorSets(device, &setInfo, sets.data());
        if (r != VK_SUCCESS) return Describe("vkAllocateDescriptorSets", r);
        std::vector<VkDescriptorBufferInfo> infos(buffers.size());
        std::vector<VkWriteDescriptorSet> writes(buffers.size());
        for (size_t i = 0; i < buffers.size(); i++) {
            infos[i] = {vkBuffers[i], 0, VK_WHOLE_SIZE};
            writes[i] = {};
            writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[i].dstSet = sets[buffers[i].Set];
            writes[i].dstBinding = buffers[i].Binding;
            writes[i].descriptorCount = 1;
            writes[i].descriptorType = descriptorType(buffers[i].Kind);
            if (views[i] != VK_NULL_HANDLE) {
                writes[i].pTexelBufferView = &views[i];
            } else {
                writes[i].pBufferInfo = &infos[i];
            }
        }
        s.vkUpdateDescriptorSets(device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);

        VkCommandPoolCreateInfo commandPoolInfo{};

        commandPoolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        commandPoolInfo.queueFamilyIndex = s.queueFamily;
        r = s.vkCreateCommandPool(device, &commandPoolInfo, nullptr, &commandPool);
        if (r != VK_SUCCESS) return Describe("vkCreateCommandPool", r);
        VkCommandBufferAllocateInfo commandInfo{};
        commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        commandInfo.commandPool = commandPool;
        commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        commandInfo.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        r = s.vkAllocateCommandBuffers(device, &commandInfo, &commands);
        if (r != VK_SUCCESS) return Describe("vkAllocateCommandBuffers", r);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        s.vkBeginCommandBuffer(commands, &begin);
        s.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        s.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelineLayout, 0,
                                  static_cast<uint32_t>(sets.size()), sets.data(), 0, nullptr);
        s.vkCmdDispatch(commands, groupsX, groupsY, groupsZ);
        s.vkEndCommandBuffer(commands);
        VkFenceCreateInfo fenceInfo{};
        fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        r = s.vkCreateFence(device, &fenceInfo, nullptr, &fence);
        if (r != VK_SUCCESS) return Describe("vkCreateFence", r);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        r = s.vkQueueSubmit(s.queue, 1, &submit, fence);
        if (r != VK_SUCCESS) return Describe("vkQueueSubmit", r);
        r = s.vkWaitForFences(device, 1, &fence, VK_TRUE, 30ull * 1000 * 1000 * 1000);
        if (r != VK_SUCCESS) return Describe("vkWaitForFences", r);
        for (size_t i = 0; i < buffers.size(); i++) {
            if (buffers[i].Kind == BufferKind::Uniform || buffers[i].Data.empty()) continue;
            void* mapped = nullptr;
            s.vkMapMemory(device, memories[i], 0, buffers[i].Data.size() * 4, 0, &mapped);
            std::memcpy(buffers[i].Data.data(), mapped, buffers[i].Data.size() * 4);
            s.vkUnmapMemory(device, memories[i]);
        }
        return "";
    };
    error = run();

    if (fence != VK_NULL_HANDLE) s.vkDestroyFence(device, fence, nullptr);
    if (commandPool != VK_NULL_HANDLE) s.vkDestroyCommandPool(device, commandPool, nullptr);
    if (pool != VK_NULL_HANDLE) s.vkDestroyDescriptorPool(device, pool, nullptr);
    if (pipeline != VK_NULL_HANDLE) s.vkDestroyPipeline(device, pipeline, nullptr);
    if (shader != VK_NULL_HANDLE) s.vkDestroyShaderModule(device, shader, nullptr);
    if (pipelineLayout != VK_NULL_HANDLE) s.vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
    for (auto& [set, layout] : layouts) s.vkDestroyDescriptorSetLayout(device, layout, nullptr);
    for (size_t i = 0; i < buffers.size(); i++) {
        if (views[i] != VK_NULL_HANDLE) s.vkDestroyBufferView(device, views[i], nullptr);
        if (vkBuffers[i] != VK_NULL_HANDLE) s.vkDestroyBuffer(device, vkBuffers[i], nullptr);
        if (memories[i] != VK_NULL_HANDLE) s.vkFreeMemory(device, memories[i], nullptr);
    }
    return error;
}

std::string VulkanRunner::RunWithDeviceAddress(const std::vector<AddressDispatch>& dispatches,
                                               std::vector<uint32_t>& data, uint64_t* address) {
    if (!DeviceAddressAvailable()) {
        return "no buffer device addresses: " + DeviceAddressError();
    }
    DRIVER_ALLOCATIONS_UNCHECKED();
    State& s = *state_;
    VkDevice device = s.device;
    const VkDeviceSize size = std::max<VkDeviceSize>(16, data.size() * 4);
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    std::vector<VkShaderModule> shaders(dispatches.size(), VK_NULL_HANDLE);
    std::vector<VkPipeline> pipelines(dispatches.size(), VK_NULL_HANDLE);
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;

    auto run = [&]() -> std::string {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = size;
        info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VkResult r = s.vkCreateBuffer(device, &info, nullptr, &buffer);
        if (r != VK_SUCCESS) return Describe("vkCreateBuffer", r);
        VkMemoryRequirements requirements{};
        s.vkGetBufferMemoryRequirements(device, buffer, &requirements);
        const int type = s.FindMemoryType(requirements.memoryTypeBits);
        if (type < 0) return "no host-visible memory";
        VkMemoryAllocateFlagsInfo flags{};
        flags.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
        flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        VkMemoryAllocateInfo allocate{};
        allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocate.pNext = &flags;
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = static_cast<uint32_t>(type);
        r = s.vkAllocateMemory(device, &allocate, nullptr, &memory);
        if (r != VK_SUCCESS) return Describe("vkAllocateMemory", r);
        r = s.vkBindBufferMemory(device, buffer, memory, 0);
        if (r != VK_SUCCESS) return Describe("vkBindBufferMemory", r);
        void* mapped = nullptr;
        r = s.vkMapMemory(device, memory, 0, size, 0, &mapped);
        if (r != VK_SUCCESS) return Describe("vkMapMemory", r);
        std::memset(mapped, 0, size);
        if (!data.empty()) {
            std::memcpy(mapped, data.data(), data.size() * 4);
        }
        s.vkUnmapMemory(device, memory);
        VkBufferDeviceAddressInfo addressInfo{};
        addressInfo.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
        addressInfo.buffer = buffer;
        const uint64_t bufferAddress = s.vkGetBufferDeviceAddressKHR(device, &addressInfo);
        if (bufferAddress == 0) return "vkGetBufferDeviceAddressKHR returned 0";
        if (address != nullptr) *address = bufferAddress;
        const uint32_t pushed[2] = {static_cast<uint32_t>(bufferAddress), static_cast<uint32_t>(bufferAddress >> 32)};

        VkPushConstantRange range{};
        range.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
        range.offset = 0;
        range.size = sizeof pushed;
        VkPipelineLayoutCreateInfo layoutInfo{};
        layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layoutInfo.pushConstantRangeCount = 1;
        layoutInfo.pPushConstantRanges = &range;
        r = s.vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout);
        if (r != VK_SUCCESS) return Describe("vkCreatePipelineLayout", r);
        for (size_t i = 0; i < dispatches.size(); i++) {
            VkShaderModuleCreateInfo shaderInfo{};
            shaderInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
            shaderInfo.codeSize = dispatches[i].Spirv.size() * 4;
            shaderInfo.pCode = dispatches[i].Spirv.data();
            r = s.vkCreateShaderModule(device, &shaderInfo, nullptr, &shaders[i]);
            if (r != VK_SUCCESS) return Describe("vkCreateShaderModule", r);
            VkComputePipelineCreateInfo pipelineInfo{};
            pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
            pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
            pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
            pipelineInfo.stage.module = shaders[i];
            pipelineInfo.stage.pName = "main";
            pipelineInfo.layout = pipelineLayout;
            r = s.vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipelines[i]);
            if (r != VK_SUCCESS) return Describe("vkCreateComputePipelines", r);
        }

        VkCommandPoolCreateInfo commandPoolInfo{};
        commandPoolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        commandPoolInfo.queueFamilyIndex = s.queueFamily;
        r = s.vkCreateCommandPool(device, &commandPoolInfo, nullptr, &commandPool);
        if (r != VK_SUCCESS) return Describe("vkCreateCommandPool", r);
        VkCommandBufferAllocateInfo commandInfo{};
        commandInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        commandInfo.commandPool = commandPool;
        commandInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        commandInfo.commandBufferCount = 1;
        VkCommandBuffer commands = VK_NULL_HANDLE;
        r = s.vkAllocateCommandBuffers(device, &commandInfo, &commands);
        if (r != VK_SUCCESS) return Describe("vkAllocateCommandBuffers", r);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        s.vkBeginCommandBuffer(commands, &begin);
        for (size_t i = 0; i < dispatches.size(); i++) {
            if (i > 0) {
                VkMemoryBarrier barrier{};
                barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
                barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
                barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
                s.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
            }
            s.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipelines[i]);
            s.vkCmdPushConstants(commands, pipelineLayout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pushed, pushed);
            s.vkCmdDispatch(commands, dispatches[i].GroupsX, dispatches[i].GroupsY, dispatches[i].GroupsZ);
        }
        {
            VkMemoryBarrier barrier{};
            barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
            barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
            barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
            s.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                                   &barrier, 0, nullptr, 0, nullptr);
        }
        s.vkEndCommandBuffer(commands);
        VkFenceCreateInfo fenceInfo{};
        fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        r = s.vkCreateFence(device, &fenceInfo, nullptr, &fence);
        if (r != VK_SUCCESS) return Describe("vkCreateFence", r);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        r = s.vkQueueSubmit(s.queue, 1, &submit, fence);
        if (r != VK_SUCCESS) return Describe("vkQueueSubmit", r);
        r = s.vkWaitForFences(device, 1, &fence, VK_TRUE, 60ull * 1000 * 1000 * 1000);
        if (r != VK_SUCCESS) return Describe("vkWaitForFences", r);
        if (!data.empty()) {
            r = s.vkMapMemory(device, memory, 0, size, 0, &mapped);
            if (r != VK_SUCCESS) return Describe("vkMapMemory", r);
            std::memcpy(data.data(), mapped, data.size() * 4);
            s.vkUnmapMemory(device, memory);
        }
        return "";
    };
    const std::string error = run();

    if (fence != VK_NULL_HANDLE) s.vkDestroyFence(device, fence, nullptr);
    if (commandPool != VK_NULL_HANDLE) s.vkDestroyCommandPool(device, commandPool, nullptr);
    for (VkPipeline pipeline : pipelines) {
        if (pipeline != VK_NULL_HANDLE) s.vkDestroyPipeline(device, pipeline, nullptr);
    }
    for (VkShaderModule shader : shaders) {
        if (shader != VK_NULL_HANDLE) s.vkDestroyShaderModule(device, shader, nullptr);
    }
    if (pipelineLayout != VK_NULL_HANDLE) s.vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
    if (buffer != VK_NULL_HANDLE) s.vkDestroyBuffer(device, buffer, nullptr);
    if (memory != VK_NULL_HANDLE) s.vkFreeMemory(device, memory, nullptr);
    return error;
}

}  // namespace VulkanTest
