#pragma once
// One shader between decoding and code generation: its definitions, the
// caller's accessor and options, and the per-shader IR arena.
#include <cstdint>

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IoUsage.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader::Translation {

class TranslatorContext {
public:
    TranslatorContext(ShaderDefinitions definitions, IGpuAccessor& gpuAccessor, TranslationOptions options);
    TranslatorContext(const TranslatorContext&) = delete;
    TranslatorContext& operator=(const TranslatorContext&) = delete;

    ShaderDefinitions Definitions;
    IGpuAccessor& GpuAccessor;
    std::uint64_t Address = 0;
    // Bytes of guest local memory.
    std::int32_t LocalMemorySize = 0;
    // End of the decoded code (plus the header for graphics stages).
    std::int32_t Size = 0;
    // Read only when the resource reservations are built.
    IoUsage VertexOutput = IoUsage(FeatureFlags::None, 0, 0xFFFFFFFFu);
    TranslationOptions Options;

    TranslationFlags Flags() const { return Options.Flags; }
    bool HasFlag(TranslationFlags flag) const { return Shader::Translation::HasFlag(Options.Flags, flag); }

    // Every IR object of this shader lives here until the context is dropped.
    IntermediateRepresentation::IrArena& Arena() { return arena_; }

    // The general register holding a fragment shader's depth: 4 per enabled
    // colour target (non-zero 4-bit field of the output map), plus 1 with the
    // sample mask, plus 1.
    int GetDepthRegister() const;

    bool IsTransformFeedbackEmulated() const { return false; }

private:
    IntermediateRepresentation::IrArena arena_;
};

}  // namespace Vesmorn::Graphics::Shader::Translation
