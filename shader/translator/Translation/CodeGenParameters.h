/*
 * Borrows the usage, definitions, properties and GPU accessor by reference, so those objects must
 * outlive it, while capabilities and target API are held by value.
 */
#pragma once
// What the translator hands to a code generator besides the structured program.
#include "shader/translator/HostCapabilities.h"
#include "shader/translator/Translation/TranslationOptions.h"

namespace Vesmorn::Graphics::Shader {
// A forward declaration is enough for a reference member.
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::StructuredIr {
class ShaderProperties;
}

namespace Vesmorn::Graphics::Shader::Translation {

class AttributeUsage;
class ShaderDefinitions;

struct CodeGenParameters {
    // Qualified because the member has the same name as its type.
    const Translation::AttributeUsage& AttributeUsage;
    const ShaderDefinitions& Definitions;
    const StructuredIr::ShaderProperties& Properties;
    Shader::HostCapabilities HostCapabilities;
    IGpuAccessor& GpuAccessor;
    Translation::TargetApi TargetApi;
};

}  // namespace Vesmorn::Graphics::Shader::Translation
