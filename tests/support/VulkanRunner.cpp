/*
 * Sets up one Vulkan device for the process through a loader opened at run time, and runs compute
 * shaders on it. The constructor calls Init once and keeps its error text in the shared State.
 * Each run method asks Unready first, so a failed set-up or a missing device function comes back
 * as text and not as a call through a null pointer. A run then builds its own short-lived objects
 * on the shared device, and only the instance, device, queue and function tables carry over to the
 * next. Errors travel as strings, where empty means success.
 */
#include "support/VulkanRunner.h"

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>

#include "support/VulkanCompute.h"
#include "support/VulkanDepthArrays.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Declares a scoped object: LeakSanitizer ignores what this thread allocates until the enclosing
// block ends. It must therefore stand as a statement ahead of the driver calls it covers, at most
// once in a block.
#define DRIVER_ALLOCATIONS_UNCHECKED() __lsan::ScopedDisabler driverAllocations
#else
#define DRIVER_ALLOCATIONS_UNCHECKED() (void)0
#endif

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace VulkanTest {

namespace {

constexpr const char* LavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// Expanded twice: in State to declare one null pointer per name, and in Init to load each of them
// from the instance. A name added here gets both. vkCreateInstance is not in the list because it
// is needed before an instance exists.
#define VK_INSTANCE_FUNCTIONS(X)                                                                                       \
    X(vkDestroyInstance)                                                                                               \
    X(vkEnumeratePhysicalDevices)                                                                                      \
    X(vkGetPhysicalDeviceProperties)                                                                                   \
    X(vkGetPhysicalDeviceQueueFamilyProperties)                                                                        \
    X(vkGetPhysicalDeviceMemoryProperties)                                                                             \
    X(vkGetPhysicalDeviceFeatures)                                                                                     \
    X(vkCreateDevice)                                                                                                  \
    X(vkGetDeviceProcAddr)                                                                                             \
    X(vkGetPhysicalDeviceFeatures2)                                                                                    \
    X(vkEnumerateDeviceExtensionProperties)

}  // namespace

// The header only declares this type, which keeps the Vulkan headers out of the test programs that
// include it.
struct VulkanRunner::State {
    void* library = nullptr;
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    PFN_vkCreateInstance vkCreateInstance = nullptr;
#define DECLARE(name) PFN_##name name = nullptr;
    VK_INSTANCE_FUNCTIONS(DECLARE)
#undef DECLARE
    DeviceFunctions functions;
    // Handles stay null until they are created, and the destructor reads from that how far Init
    // got.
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
    // Set only after the extensions and the feature have gone into the device's create info.
    bool deviceAddress = false;
    bool shaderInt64 = false;
    std::string deviceAddressError;

    std::string Init();
    // The device as one run sees it.
    ComputeDevice Device() const { return {functions, device, memory, queue, queueFamily}; }
    // Why no run can start (the set-up error, or a missing device entry point); empty if one can.
    std::string Unready() const;
    // Asks for VK_KHR_buffer_device_address (and VK_KHR_spirv_1_4 for the modules that use it)
    // when the device has them; the chain goes into deviceInfo.
    void RequestDeviceAddress(VkDeviceCreateInfo& deviceInfo);
};

// Lack of support is no set-up failure: both early returns leave deviceInfo untouched and store
// the reason in deviceAddressError, so the device is still created for ordinary runs.
void VulkanRunner::State::RequestDeviceAddress(VkDeviceCreateInfo& deviceInfo) {
    uint32_t count = 0;
    // Asked twice, as usual in Vulkan: with a null array the call reports the count, and with an
    // array of that size it fills it.
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, offered.data());
    auto has = [&](const char* name) {
        return std::any_of(offered.begin(), offered.end(),
                           [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
    };
    // VK_KHR_spirv_1_4 itself depends on the float controls extension, so that one must be present
    // and enabled too. The first name that is missing ends up in the error text.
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
    // The driver fills query because it hangs on the pNext chain; features2 itself receives the
    // core features.
    features2.pNext = &query;
    vkGetPhysicalDeviceFeatures2(physical, &features2);
    shaderInt64 = features2.features.shaderInt64 == VK_TRUE;
    if (query.bufferDeviceAddress != VK_TRUE) {
        deviceAddressError = "the device reports no bufferDeviceAddress";
        return;
    }
    deviceExtensions = {VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME, VK_KHR_SPIRV_1_4_EXTENSION_NAME,
                        VK_KHR_SHADER_FLOAT_CONTROLS_EXTENSION_NAME};
    // A separate structure from query, so that only bufferDeviceAddress is switched on and the
    // other features of the structure stay off even if the device reports them.
    addressFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES;
    addressFeatures.bufferDeviceAddress = VK_TRUE;
    // This chain may stand beside pEnabledFeatures because it holds no VkPhysicalDeviceFeatures2;
    // Vulkan forbids using both of those at once.
    deviceInfo.pNext = &addressFeatures;
    deviceInfo.enabledExtensionCount = static_cast<uint32_t>(deviceExtensions.size());
    deviceInfo.ppEnabledExtensionNames = deviceExtensions.data();
    deviceAddress = true;
}

// Each step needs the one before it: loader, instance, instance functions, physical device, queue
// family, device, device functions. An early return leaves the handles made so far in State for
// the destructor.
std::string VulkanRunner::State::Init() {
    // Has to happen before the loader looks for drivers. The last argument 0 keeps a value that is
    // already in the environment.
    setenv("VK_ICD_FILENAMES", LavapipeIcd, 0);
    library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return "libvulkan.so.1 not found";
    }
    // The only symbol looked up in the library itself; the other entry points are reached through
    // it, directly or by way of vkGetDeviceProcAddr.
    vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(library, "vkGetInstanceProcAddr"));
    if (vkGetInstanceProcAddr == nullptr) {
        return "vkGetInstanceProcAddr not found";
    }
    // Creating an instance is one of the few functions that may be asked for with a null instance.
    vkCreateInstance =
        reinterpret_cast<PFN_vkCreateInstance>(vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "compute tests";
    // vkGetPhysicalDeviceFeatures2 is core from 1.1 on, and VK_KHR_spirv_1_4 requires that version
    // as well.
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
    // Takes the first device listed, so with several drivers visible the choice follows the
    // loader's order.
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
    // Stops at the first family that can compute. If family 0 lacks the compute bit and family 1
    // has it, queueFamily becomes 1 and later families are not looked at.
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
    // Must come before vkCreateDevice, since extensions and features can only be enabled at
    // creation.
    RequestDeviceAddress(deviceInfo);
    result = vkCreateDevice(physical, &deviceInfo, nullptr, &device);
    if (result != VK_SUCCESS) {
        return Describe("vkCreateDevice", result);
    }
    functions.Load(vkGetDeviceProcAddr, device);
    // A missing device function does not fail Init. The pointer is checked here, and Unready later
    // reports the name kept in functions.missing.
    if (functions.vkGetDeviceQueue != nullptr) {
        functions.vkGetDeviceQueue(device, queueFamily, 0, &queue);
    }
    return "";
}

std::string VulkanRunner::State::Unready() const {
    // The set-up error comes first: if Init stopped early, the device functions were not loaded,
    // and the error tells the real cause.
    if (!error.empty()) return error;
    if (!functions.missing.empty()) return functions.missing + " not found";
    return "";
}

std::string VulkanRunner::RunWithDepthArrays(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers,
                                             const std::vector<DepthArrayBinding>& images, uint32_t groupsX) {
    const std::string unready = state_->Unready();
    if (!unready.empty()) {
        return unready;
    }
    // Covers the whole run, including the release of its objects inside RunDepthArrays.
    DRIVER_ALLOCATIONS_UNCHECKED();
    return RunDepthArrays(state_->Device(), spirv, buffers, images, groupsX);
}

// What the driver allocates is not this program's to leak-check (lavapipe keeps some of it).
VulkanRunner::VulkanRunner() : state_(std::make_unique<State>()) {
    DRIVER_ALLOCATIONS_UNCHECKED();
    // A failure is stored and not thrown, so Get returns a usable object even where there is no
    // Vulkan, and callers can ask Available.
    state_->error = state_->Init();
}

VulkanRunner::~VulkanRunner() {
    DRIVER_ALLOCATIONS_UNCHECKED();
    State& s = *state_;
    // The device goes before the instance it was created from. Its destroy function is checked
    // separately because loading it may have failed although the device exists.
    if (s.device != VK_NULL_HANDLE) {
        if (s.functions.vkDestroyDevice != nullptr) s.functions.vkDestroyDevice(s.device, nullptr);
    }
    if (s.instance != VK_NULL_HANDLE) {
        s.vkDestroyInstance(s.instance, nullptr);
    }
    // The loader stays open: drivers may keep threads that outlive this object.
}

VulkanRunner& VulkanRunner::Get() {
    // Constructed on the first call, and the language guards that against concurrent first calls.
    // A failed set-up is not tried again within the process.
    static VulkanRunner runner;
    return runner;
}

bool VulkanRunner::Available() const { return state_->error.empty(); }
const std::string& VulkanRunner::Error() const { return state_->error; }
std::string VulkanRunner::DeviceName() const { return state_->deviceName; }
bool VulkanRunner::DeviceAddressAvailable() const {
    // The function pointer is checked as well as the flag, because enabling the extension and
    // finding its entry point are separate steps.
    return Available() && state_->deviceAddress && state_->functions.vkGetBufferDeviceAddressKHR != nullptr;
}
const std::string& VulkanRunner::DeviceAddressError() const {
    return Available() ? state_->deviceAddressError : state_->error;
}
bool VulkanRunner::ShaderInt64() const { return state_->shaderInt64; }

std::string VulkanRunner::Run(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers, uint32_t groupsX,
                              uint32_t groupsY, uint32_t groupsZ) {
    const std::string unready = state_->Unready();
    if (!unready.empty()) {
        return unready;
    }
    DRIVER_ALLOCATIONS_UNCHECKED();
    ComputeRun run(state_->Device());
    // No extra descriptors and no commands ahead of the dispatch, hence the empty list and the
    // null callback.
    return run.DispatchBound(spirv, buffers, {}, VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, nullptr, groupsX, groupsY,
                             groupsZ);
}

// Builds the run from the single steps of ComputeRun and not through DispatchBound, because
// several pipelines share one layout, one push constant and one submission. Failures before Submit
// return without running anything, and data is replaced only after a submission that succeeded.
std::string VulkanRunner::RunWithDeviceAddress(const std::vector<AddressDispatch>& dispatches,
                                               std::vector<uint32_t>& data, uint64_t* address,
                                               std::vector<BufferBinding>* bound) {
    if (!DeviceAddressAvailable()) {
        return "no buffer device addresses: " + DeviceAddressError();
    }
    const std::string unready = state_->Unready();
    if (!unready.empty()) {
        return unready;
    }
    DRIVER_ALLOCATIONS_UNCHECKED();
    const DeviceFunctions& f = state_->functions;
    ComputeRun run(state_->Device());
    HostBuffer buffer;
    // Vulkan allows no buffer of size 0, so there are at least 16 bytes: empty data gives 16, 3
    // words (12 bytes) also give 16, and 5 words give 20. Only the bytes of data are uploaded.
    const VkDeviceSize size = std::max<VkDeviceSize>(16, data.size() * 4);
    std::string error = run.MakeBuffer(VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                       data.data(), data.size() * 4, size, true, buffer);
    if (!error.empty()) return error;
    VkBufferDeviceAddressInfo addressInfo{};
    addressInfo.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
    addressInfo.buffer = buffer.buffer;
    const uint64_t bufferAddress = f.vkGetBufferDeviceAddressKHR(state_->device, &addressInfo);
    if (bufferAddress == 0) return "vkGetBufferDeviceAddressKHR returned 0";
    if (address != nullptr) *address = bufferAddress;
    // The low word goes first: address 0x180002000 is pushed as 0x80002000, then 0x1.
    const uint32_t pushed[2] = {static_cast<uint32_t>(bufferAddress), static_cast<uint32_t>(bufferAddress >> 32)};

    std::vector<HostBuffer> made;
    std::vector<Descriptor> descriptors;
    if (bound != nullptr) {
        // made[i] belongs to (*bound)[i]; the read-back at the end depends on this order.
        error = run.MakeBindingBuffers(*bound, made, descriptors);
        // The set layouts have to exist before the pipeline layout that refers to them. Without
        // bound there are none, and the pipeline layout carries just the push constants.
        if (error.empty()) error = run.MakeSetLayouts(descriptors);
        if (!error.empty()) return error;
    }
    error = run.MakePipelineLayout(sizeof pushed);
    std::vector<VkPipeline> pipelines(dispatches.size(), VK_NULL_HANDLE);
    // Also skipped when the pipeline layout failed. It stops at the first pipeline that fails, and
    // the check below returns before a null pipeline could be recorded.
    for (size_t i = 0; i < dispatches.size() && error.empty(); i++) {
        error = run.MakePipeline(dispatches[i].Spirv, pipelines[i]);
    }
    if (error.empty() && bound != nullptr) {
        error = run.WriteDescriptors(descriptors, VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER);
    }
    if (!error.empty()) return error;
    // Makes the shader writes recorded so far visible to the given stage and access. It is used
    // between dispatches and once more for the host.
    auto barrier = [&](VkCommandBuffer commands, VkPipelineStageFlags dstStage, VkAccessFlags dstAccess) {
        VkMemoryBarrier memoryBarrier{};
        memoryBarrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
        memoryBarrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        memoryBarrier.dstAccessMask = dstAccess;
        f.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, dstStage, 0, 1, &memoryBarrier, 0,
                               nullptr, 0, nullptr);
    };
    error = run.Submit(
        [&](VkCommandBuffer commands) {
            for (size_t i = 0; i < dispatches.size(); i++) {
                // Nothing precedes the first dispatch, so three dispatches get two of these
                // barriers. Without them, a later dispatch could run alongside an earlier one and
                // miss its writes.
                if (i > 0) {
                    barrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                            VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
                }
                run.RecordDispatch(commands, pipelines[i], dispatches[i].GroupsX, dispatches[i].GroupsY,
                                   dispatches[i].GroupsZ, pushed, sizeof pushed);
            }
            // Waiting for the submission to finish does not by itself make shader writes visible
            // to the host, so this barrier comes before the read-back.
            barrier(commands, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
        },
        60);
    if (error.empty() && !data.empty()) {
        // Copies the words of data only; padding from the 16-byte minimum is left behind.
        error = run.ReadBack(buffer, data.data(), data.size() * 4);
    }
    // The null test stands first in the condition because the size test after it dereferences
    // bound. Uniform buffers are skipped, so their Data stays as the caller gave it.
    for (size_t i = 0; bound != nullptr && i < bound->size() && error.empty(); i++) {
        BufferBinding& binding = (*bound)[i];
        if (binding.Kind == BufferKind::Storage && !binding.Data.empty()) {
            error = run.ReadBack(made[i], binding.Data.data(), binding.Data.size() * 4);
        }
    }
    return error;
}

}  // namespace VulkanTest
