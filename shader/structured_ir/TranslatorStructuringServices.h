/*
 * Lets the structuring walk query the translation core through one small interface, by forwarding
 * each call to one of three objects held by reference. It keeps no state and caches nothing, so an
 * answer reflects the object at the time of the call. Only the two constant-buffer calls can
 * change the core, through the resource manager.
 */
#pragma once

#include "shader/structured_ir/StructuredProgramContext.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderDefinitions.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

// Structuring services answered by the translation core's attribute usage, shader definitions
// and resource manager. The three objects must outlive it.
class TranslatorStructuringServices final : public IStructuringServices {
public:
    TranslatorStructuringServices(const Translation::AttributeUsage& attributeUsage,
                                  const Translation::ShaderDefinitions& definitions,
                                  Translation::ResourceManager& resourceManager)
        : attributeUsage_(attributeUsage), definitions_(definitions), resourceManager_(resourceManager) {}

    bool IsGeometryPassthrough() const override { return definitions_.GeometryPassthrough(); }
    // Returned as stored, without a look at the geometry passthrough flag; the caller checks
    // IsGeometryPassthrough first.
    std::uint32_t PassthroughAttributeMask() const override { return attributeUsage_.PassthroughAttributes; }
    bool HasPerLocationInputOrOutput(IR::IoVariable variable, bool isOutput) const override {
        return definitions_.HasPerLocationInputOrOutput(variable, isOutput);
    }
    bool HasTransformFeedbackOutputs(bool isOutput) const override {
        return definitions_.HasTransformFeedbackOutputs(isOutput);
    }
    int GetTransformFeedbackOutputComponents(int location, int component) const override {
        return definitions_.GetTransformFeedbackOutputComponents(location, component);
    }
    int GetConstantBufferBinding(int slot) override { return resourceManager_.GetConstantBufferBinding(slot); }
    // Kept apart from the lookup above, so asking for a binding does not by itself add it to the
    // used set.
    void SetUsedConstantBufferBinding(int binding) override {
        resourceManager_.UsedConstantBufferBindings.insert(binding);
    }

private:
    const Translation::AttributeUsage& attributeUsage_;
    const Translation::ShaderDefinitions& definitions_;
    // The one reference that is not const, as bindings are declared and marked through it.
    Translation::ResourceManager& resourceManager_;
};

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
