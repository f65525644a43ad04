#pragma once
// The GPU accessor of one shader job: answers every translator question from the job's JSON and
// keeps what the job's result file reports (notes, queried slots, the previous-position result).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/MeshStage.h"
#include "tools/qarn_xlate/JobValues.h"

namespace DorlXlate {

namespace Shader = Vesmorn::Graphics::Shader;

class Accessor final : public Shader::IGpuAccessor {
public:
    // code: the job's code (for task and mesh jobs the code after its header); plan: the task/mesh
    // plan or none. Fails the job on a bad "c1" or a non-string "arch".
    Accessor(std::vector<std::uint8_t> code, const Json& job, std::optional<Shader::MeshStage> plan);

    Shader::CodeWords GetCode(std::uint64_t byteOffset, std::int32_t minimumBytes) override;
    std::int32_t ConstantBuffer1Read(std::int32_t byteOffset) override;
    std::int32_t ConstantBuffer1Size() override { return static_cast<std::int32_t>(c1_.size()); }
    Shader::SamplerType QuerySamplerType(std::int32_t handle, std::int32_t cbufSlot) override;
    Shader::TextureFormat QueryTextureFormat(std::int32_t handle, std::int32_t cbufSlot) override;
    Shader::TextureFormat QueryAnsweredImageFormat(std::int32_t handle, std::int32_t cbufSlot) override;
    std::int32_t Local(std::int32_t axis) override;
    std::int32_t QueryComputeSharedMemorySize() override;
    Shader::GpuGraphicsState QueryGraphicsState() override;
    bool QueryHostSupportsShaderFloat64() override;
    std::int32_t QueryHostGatherBiasPrecision() override;
    bool QueryHostReducedPrecision() override;
    bool QueryHasUnalignedStorageBuffer() override;
    std::int32_t QueryHostStorageBufferOffsetAlignment() override;
    std::int32_t QueryHostSubgroupSize() override;
    bool QueryMotionPrevious() override;
    void SetMotionPrevious(std::int32_t attribute, std::uint32_t bankMask) override;
    bool QueryZeroLocals() override;
    bool QueryHostSupportsFloatAtomicAdd() override;
    bool QueryHostSupportsCooperativeMatrix() override;
    bool QueryHostSupportsCooperativeMatrixKhr() override;
    bool QueryGlobalMemoryMap() override;
    std::optional<std::vector<std::int32_t>> QueryAmpereComputeC0Layout() override;
    Shader::MeshStage* MeshStage() override { return meshStage_ ? &*meshStage_ : nullptr; }
    std::int32_t CreateBinding(std::int32_t count) override;
    void Log(const std::string& message) override;

    // Job slot of a bindless handle read from constant-buffer slot cbufSlot (-1 for none);
    // image also admits the image table of Ampere jobs.
    std::int32_t TexSlot(std::int32_t handle, std::int32_t cbufSlot, bool image) const;

    const std::vector<std::string>& Notes() const { return notes_; }
    const std::set<std::int32_t>& TexQueried() const { return texQueried_; }
    const std::set<std::int32_t>& ImgQueried() const { return imgQueried_; }
    std::int32_t MotionPreviousAttribute() const { return motionPreviousAttribute_; }
    std::uint32_t MotionPreviousBanks() const { return motionPreviousBanks_; }
    bool IsAmpere() const { return isAmpere_; }

private:
    // The type string of table ("tex" or "img") for slot, or none.
    std::optional<std::string> Get(const char* table, std::int32_t slot) const;
    // The "fmt" string of the "img" entry of slot, or none.
    std::optional<std::string> ImageFormatText(std::int32_t slot) const;
    Shader::AttributeType Attr(const std::optional<std::string>& type) const;

    std::vector<std::uint8_t> code_;
    const Json& job_;
    std::vector<std::string> notes_;
    std::set<std::int32_t> texQueried_;
    std::set<std::int32_t> imgQueried_;
    std::vector<std::uint8_t> c1_;
    std::optional<Shader::MeshStage> meshStage_;
    std::int32_t nextBinding_ = 1;
    std::int32_t motionPreviousAttribute_ = -1;
    std::uint32_t motionPreviousBanks_ = 0;
    bool isAmpere_ = false;
};

}  // namespace DorlXlate
