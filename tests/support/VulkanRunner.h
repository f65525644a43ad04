#pragma once

// Runs compute shaders from SPIR-V words on a Vulkan device (Mesa's lavapipe in the tests):
// storage and uniform buffers in, one dispatch, buffers read back.
//
// The Vulkan loader is opened at run time, and VK_ICD_FILENAMES is pointed at lavapipe unless
// the caller set it, so test programs need no Vulkan link and no GPU.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VulkanTest {

// TexelUint and TexelSint are storage texel buffers of one 32-bit unsigned or signed integer per
// texel; UniformTexel is a uniform texel buffer viewed with the binding's TexelFormat.
enum class BufferKind { Storage, Uniform, TexelUint, TexelSint, UniformTexel };

// View formats of a uniform texel buffer: one 32-bit float or unsigned integer per texel, or
// one packed 10-10-10-2 word per texel (x in the low bits), normalised or as integers.
enum class TexelFormat { R32Float, R32Uint, Rgb10A2Unorm, Rgb10A2Uint };

// One dispatch of RunWithDeviceAddress: entry point "main" of the module with groups (x, y, z).
struct AddressDispatch {
    std::vector<uint32_t> Spirv;
    uint32_t GroupsX = 1;
    uint32_t GroupsY = 1;
    uint32_t GroupsZ = 1;
};

// One buffer bound at (Set, Binding). Data is uploaded before the dispatch and, for storage and
// storage texel buffers, replaced by the buffer's contents after it.
struct BufferBinding {
    uint32_t Set = 0;
    uint32_t Binding = 0;
    BufferKind Kind = BufferKind::Storage;
    std::vector<uint32_t> Data;
    TexelFormat Format = TexelFormat::R32Float;  // UniformTexel only
};

// A 32-bit float depth 2D array image bound at (Set, Binding) as a combined image sampler whose
// sampler compares (a texel passes when reference <= its depth), filters nearest and clamps to
// the edge. Depths holds Width x Height texels per layer, rows in order, layer after layer.
struct DepthArrayBinding {
    uint32_t Set = 0;
    uint32_t Binding = 0;
    uint32_t Width = 1;
    uint32_t Height = 1;
    uint32_t Layers = 1;
    std::vector<float> Depths;
};

class VulkanRunner {
public:
    // The process's runner, made on first use (instance and device live until the process ends).
    static VulkanRunner& Get();

    // False when no Vulkan device could be set up; Error() says why.
    bool Available() const;
    const std::string& Error() const;
    // The device name (for messages).
    std::string DeviceName() const;

    // Run with depth array images as well. Storage and uniform buffers only (texel kinds are
    // refused); the images are uploaded in the same submission before the dispatch. Returns an
    // empty text on success, else what failed. Not thread-safe.
    std::string RunWithDepthArrays(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers,
                                   const std::vector<DepthArrayBinding>& images, uint32_t groupsX);

    // Runs entry point "main" of the module with groups (x, y, z). Returns an empty text on
    // success, else what failed. Not thread-safe.
    std::string Run(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers, uint32_t groupsX,
                    uint32_t groupsY = 1, uint32_t groupsZ = 1);

    // True when the device was made with buffer device addresses (and SPIR-V 1.4 modules);
    // DeviceAddressError() says why not otherwise.
    bool DeviceAddressAvailable() const;
    const std::string& DeviceAddressError() const;
    // Whether the device has 64-bit integers in shaders (shaderInt64).
    bool ShaderInt64() const;

    // Runs the dispatches in order in one submission, with a compute-to-compute memory barrier
    // between consecutive ones, on one buffer of data.size() words that no descriptor binds: each
    // dispatch gets the buffer's device address as an 8-byte push constant at offset 0 (low word,
    // high word). data is uploaded before the first dispatch and replaced by the buffer's contents
    // after the last. address, when given, receives the device address. bound, when given, holds
    // buffers every dispatch sees at their bindings too (storage ones read back after the last).
    // Returns an empty text on success, else what failed. Not thread-safe.
    std::string RunWithDeviceAddress(const std::vector<AddressDispatch>& dispatches, std::vector<uint32_t>& data,
                                     uint64_t* address = nullptr, std::vector<BufferBinding>* bound = nullptr);

    ~VulkanRunner();
    VulkanRunner(const VulkanRunner&) = delete;
    VulkanRunner& operator=(const VulkanRunner&) = delete;

private:
    VulkanRunner();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace VulkanTest
