#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {

// A 128-bit component mask: bit 4 * attribute + component.
struct ComponentMask128 {
    uint64_t Low = 0;
    uint64_t High = 0;

    // Bits outside 0..127 are ignored.
    void Set(int32_t bit);
    bool Test(int32_t bit) const;

    friend constexpr bool operator==(const ComponentMask128&, const ComponentMask128&) = default;
};

// The user attributes a shader reads and writes; the decoder fills it. Nothing tells it about the
// next stage, so the queries that would depend on the next stage's inputs answer as if nothing
// were known.
class AttributeUsage {
public:
    explicit AttributeUsage(IGpuAccessor& accessor);

    uint32_t InputMask = 0;
    uint32_t OutputMask = 0;
    uint32_t SingleInputMask = 0;  // read one by one, not through the all-inputs case
    ComponentMask128 InputComponentMask;
    std::set<int32_t> PerPatchInputs;
    std::set<int32_t> PerPatchOutputs;
    std::optional<std::map<int32_t, int32_t>> PerPatchLocations;  // none in this system
    // User attributes a geometry passthrough shader passes through (bit i: attribute i).
    uint32_t PassthroughAttributes = 0;

    IGpuAccessor& Accessor() const { return *accessor_; }

    void SetInputUserAttribute(int32_t index, int32_t component);
    void SetOutputUserAttribute(int32_t index);
    void SetAllInputUserAttributes();
    void SetAllOutputUserAttributes();

    int32_t GetPerPatchAttributeLocation(int32_t index) const;
    // True for every attribute byte offset: the next stage's inputs are never known.
    bool IsUsedOutputAttribute(int32_t offset) const;
    // The index-th clear bit (from 0) of the output mask the next stage leaves free (empty) or of
    // SingleInputMask; the last clear bit when they run out first; -1 when the mask is full.
    int32_t GetFreeUserAttribute(bool isOutput, int32_t index) const;

private:
    IGpuAccessor* accessor_;
};

}  // namespace Vesmorn::Graphics::Shader::Translation
