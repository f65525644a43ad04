#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/MeshStage.h"

namespace Vesmorn::Graphics::Shader::Testing {

// An accessor for tests answering from a small in-memory description of one shader. Every field
// is public: a test sets what it needs and reads back what the translator recorded. Unset fields
// give the answers of a job without optional keys.
class TestGpuAccessor : public IGpuAccessor {
public:
    // cbufSlot of the texture tables that matches every slot.
    static constexpr int32_t AnySlot = INT32_MIN;

    std::vector<uint8_t> Code;
    std::vector<int32_t> ConstantBuffer1Words;

    // Answers by (cbufSlot, handle); an entry under AnySlot answers every slot of its handle.
    std::map<std::pair<int32_t, int32_t>, SamplerType> SamplerTypes;
    std::map<std::pair<int32_t, int32_t>, TextureFormat> TextureFormats;
    std::map<std::pair<int32_t, int32_t>, TextureFormat> AnsweredImageFormats;
    SamplerType DefaultSamplerType = SamplerType::Texture2D;
    TextureFormat DefaultTextureFormat = TextureFormat::R8G8B8A8Unorm;

    GpuGraphicsState GraphicsState = DefaultGraphicsState();
    int32_t LocalSize[3] = {1, 1, 1};
    int32_t SharedMemorySize = 0;

    // Host capabilities and switches.
    bool SupportsShaderFloat64 = true;
    int32_t GatherBiasPrecision = 0;
    bool ReducedPrecision = false;
    bool UnalignedStorageBuffer = false;
    int32_t StorageBufferOffsetAlignment = 16;
    int32_t SubgroupSize = 32;
    bool MotionPrevious = false;
    bool ZeroLocals = false;
    bool FloatAtomicAdd = false;
    bool CooperativeMatrix = false;
    bool CooperativeMatrixKhr = false;
    bool GlobalMemoryMap = false;
    std::optional<std::vector<int32_t>> AmpereComputeC0Layout;
    std::optional<::Vesmorn::Graphics::Shader::MeshStage> Plan;

    // Recorded: the next binding, log lines, the previous-position result, and the name of every
    // operation called, in call order.
    int32_t NextBinding = 1;
    std::vector<std::string> LogLines;
    int32_t MotionPreviousAttribute = -1;
    uint32_t MotionPreviousBanks = 0;
    int32_t SetMotionPreviousCalls = 0;
    std::vector<std::string> Calls;

    // Code as 64-bit little-endian words.
    void SetCodeWords(const std::vector<uint64_t>& words);
    void AppendCodeWords(const std::vector<uint64_t>& words);
    // Code of a graphics shader: the 20 program-header words (word 0 first), then the instructions.
    void SetGraphicsCode(const std::array<uint32_t, 20>& header, const std::vector<uint64_t>& instructions);
    void SetSamplerType(int32_t handle, SamplerType type, int32_t cbufSlot = AnySlot);
    void SetTextureFormat(int32_t handle, TextureFormat format, int32_t cbufSlot = AnySlot);
    // How often the named operation was called.
    int32_t CallCount(const std::string& name) const;

    // Past the end of the code the answer is empty.
    CodeWords GetCode(uint64_t byteOffset, int32_t minimumBytes) override;
    int32_t ConstantBuffer1Read(int32_t byteOffset) override;
    int32_t ConstantBuffer1Size() override;
    SamplerType QuerySamplerType(int32_t handle, int32_t cbufSlot) override;
    TextureFormat QueryTextureFormat(int32_t handle, int32_t cbufSlot) override;
    TextureFormat QueryAnsweredImageFormat(int32_t handle, int32_t cbufSlot) override;
    int32_t Local(int32_t axis) override;
    int32_t QueryComputeSharedMemorySize() override;
    GpuGraphicsState QueryGraphicsState() override;
    bool QueryHostSupportsShaderFloat64() override;
    int32_t QueryHostGatherBiasPrecision() override;
    bool QueryHostReducedPrecision() override;
    bool QueryHasUnalignedStorageBuffer() override;
    int32_t QueryHostStorageBufferOffsetAlignment() override;
    int32_t QueryHostSubgroupSize() override;
    bool QueryMotionPrevious() override;
    void SetMotionPrevious(int32_t attribute, uint32_t bankMask) override;
    bool QueryZeroLocals() override;
    bool QueryHostSupportsFloatAtomicAdd() override;
    bool QueryHostSupportsCooperativeMatrix() override;
    bool QueryHostSupportsCooperativeMatrixKhr() override;
    bool QueryGlobalMemoryMap() override;
    std::optional<std::vector<int32_t>> QueryAmpereComputeC0Layout() override;
    ::Vesmorn::Graphics::Shader::MeshStage* MeshStage() override;
    int32_t CreateBinding(int32_t count) override;
    void Log(const std::string& message) override;

private:
    template <class V>
    static std::optional<V> Lookup(const std::map<std::pair<int32_t, int32_t>, V>& table, int32_t handle,
                                   int32_t cbufSlot);
};

}  // namespace Vesmorn::Graphics::Shader::Testing
