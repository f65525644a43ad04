#pragma once

// What the translation core hands a code generator besides the structured program.

#include "shader/translator/AttributeUsage.h"
#include "shader/translator/HostCapabilities.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/ShaderProperties.h"

namespace Vesmorn::Graphics::Shader::CodeGen {

// Target API numbers; the front end always asks for Vulkan.
inline constexpr int TargetApiVulkan = 1;

struct CodeGenParameters {
    const Translation::AttributeUsage* AttributeUsage = nullptr;
    const Translation::ShaderDefinitions* Definitions = nullptr;
    const StructuredIr::ShaderProperties* Properties = nullptr;
    Shader::HostCapabilities HostCapabilities;
    IGpuAccessor* GpuAccessor = nullptr;
    int TargetApi = TargetApiVulkan;
};

}  // namespace Vesmorn::Graphics::Shader::CodeGen
