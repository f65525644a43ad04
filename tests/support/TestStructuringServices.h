#pragma once
// A structuring host for tests: no geometry passthrough, per-location user attributes and
// colour outputs, no transform feedback; constant-buffer slot s has binding s + BindingBase.
#include <cstdint>
#include <set>
#include <vector>

#include "shader/structured_ir/StructuredProgramContext.h"

namespace TestSupport {

class TestStructuringServices final : public Vesmorn::Graphics::Shader::StructuredIr::IStructuringServices {
public:
    using IoVariable = Vesmorn::Graphics::Shader::IntermediateRepresentation::IoVariable;

    bool GeometryPassthrough = false;
    std::uint32_t PassthroughMask = 0;
    bool TransformFeedback = false;
    int BindingBase = 0;
    std::vector<int> RequestedSlots;  // in request order
    std::set<int> UsedBindings;

    bool IsGeometryPassthrough() const override { return GeometryPassthrough; }
    std::uint32_t PassthroughAttributeMask() const override { return PassthroughMask; }
    bool HasPerLocationInputOrOutput(IoVariable variable, bool) const override {
        return variable == IoVariable::FragmentOutputColor || variable == IoVariable::UserDefined;
    }
    bool HasTransformFeedbackOutputs(bool) const override { return TransformFeedback; }
    int GetTransformFeedbackOutputComponents(int, int) const override { return 1; }
    int GetConstantBufferBinding(int slot) override {
        RequestedSlots.push_back(slot);
        return slot + BindingBase;
    }
    void SetUsedConstantBufferBinding(int binding) override { UsedBindings.insert(binding); }
    // The slot of a binding this host handed out (for EvalOptions::CbBindingToSlot).
    int SlotOfBinding(int binding) const { return binding - BindingBase; }
};

}  // namespace TestSupport
