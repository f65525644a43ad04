#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "shader/translator/GpuGraphicsState.h"
#include "shader/translator/MeshStage.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/TextureFormat.h"

namespace Vesmorn::Graphics::Shader {

// A read-only run of 64-bit little-endian code words over bytes owned by the accessor. Word i is
// the 8 bytes at offset 8i of the run, whatever the alignment of the bytes; reading past the end
// is an index-out-of-range failure.
class CodeWords {
public:
    CodeWords() = default;
    CodeWords(const uint8_t* bytes, size_t wordCount) : bytes_(bytes), count_(wordCount) {}

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    uint64_t operator[](size_t index) const;

private:
    const uint8_t* bytes_ = nullptr;
    size_t count_ = 0;
};

// What the translator asks its caller about one shader, and the channel for the caller's binding
// counter, the log and the previous-position result. One accessor serves one translation on one
// thread and outlives it. The defaults answer as a caller that knows nothing beyond the code: the
// values a job with no optional keys gets.
class IGpuAccessor {
public:
    virtual ~IGpuAccessor() = default;

    // Words from byteOffset (low 32 bits count) to the end of the code; minimumBytes is what the
    // caller needs at least and may be ignored. Empty only at the end of the code.
    virtual CodeWords GetCode(uint64_t byteOffset, int32_t minimumBytes) = 0;

    // Signed little-endian word of constant buffer 1; 0 (never a failure) outside the buffer.
    virtual int32_t ConstantBuffer1Read(int32_t byteOffset) {
        (void)byteOffset;
        return 0;
    }
    virtual int32_t ConstantBuffer1Size() { return 0; }

    // cbufSlot -1: a bound texture whose handle is not read from a constant buffer.
    virtual SamplerType QuerySamplerType(int32_t handle, int32_t cbufSlot) {
        (void)handle;
        (void)cbufSlot;
        return SamplerType::Texture2D;
    }
    virtual TextureFormat QueryTextureFormat(int32_t handle, int32_t cbufSlot) {
        (void)handle;
        (void)cbufSlot;
        return TextureFormat::R8G8B8A8Unorm;
    }
    // Unknown when the caller has no answer.
    virtual TextureFormat QueryAnsweredImageFormat(int32_t handle, int32_t cbufSlot) {
        (void)handle;
        (void)cbufSlot;
        return TextureFormat::Unknown;
    }

    // Workgroup size along axis 0 (X), 1 (Y) or 2 (Z).
    virtual int32_t Local(int32_t axis) {
        (void)axis;
        return 1;
    }
    // 0 or less: the default of 4096 bytes.
    virtual int32_t QueryComputeSharedMemorySize() { return 0; }
    // Must give the same answer every time it is asked.
    virtual GpuGraphicsState QueryGraphicsState() { return DefaultGraphicsState(); }

    virtual bool QueryHostSupportsShaderFloat64() { return true; }
    virtual int32_t QueryHostGatherBiasPrecision() { return 0; }
    virtual bool QueryHostReducedPrecision() { return false; }
    virtual bool QueryHasUnalignedStorageBuffer() { return false; }
    virtual int32_t QueryHostStorageBufferOffsetAlignment() { return 16; }
    virtual int32_t QueryHostSubgroupSize() { return 32; }
    virtual bool QueryMotionPrevious() { return false; }
    // attribute: output user attribute of the previous position, -1 for none.
    virtual void SetMotionPrevious(int32_t attribute, uint32_t bankMask) {
        (void)attribute;
        (void)bankMask;
    }
    virtual bool QueryZeroLocals() { return false; }
    virtual bool QueryHostSupportsFloatAtomicAdd() { return false; }
    virtual bool QueryHostSupportsCooperativeMatrix() { return false; }
    virtual bool QueryHostSupportsCooperativeMatrixKhr() { return false; }
    virtual bool QueryGlobalMemoryMap() { return false; }
    virtual std::optional<std::vector<int32_t>> QueryAmpereComputeC0Layout() { return std::nullopt; }

    // The task/mesh plan, owned by the accessor; none unless the shader is a task or mesh stage.
    virtual ::Vesmorn::Graphics::Shader::MeshStage* MeshStage() { return nullptr; }

    // First number of a run of count consecutive bindings; the next call returns that plus count.
    virtual int32_t CreateBinding(int32_t count) = 0;

    // A warning; never fails and never stops the translation.
    virtual void Log(const std::string& message) { (void)message; }

    // The graphics state of a caller that supplies none: triangles, equal spacing, point size 1,
    // alpha test off, float attributes and outputs, origin upper-left.
    static GpuGraphicsState DefaultGraphicsState();
};

}  // namespace Vesmorn::Graphics::Shader
