/*
 * Records attribute use in bit masks, one bit per attribute and one per component, and answers
 * location queries from them. Single reads also mark SingleInputMask, which GetFreeUserAttribute
 * searches for free inputs.
 */
#include "shader/translator/AttributeUsage.h"

namespace Vesmorn::Graphics::Shader::Translation {

void ComponentMask128::Set(int32_t bit) {
    if (bit < 0 || bit >= 128) {
        return;
    }
    // The split at 64 keeps each shift below the word width; bit 70 lands in High as bit 6.
    if (bit < 64) {
        Low |= uint64_t{1} << bit;
    } else {
        High |= uint64_t{1} << (bit - 64);
    }
}

bool ComponentMask128::Test(int32_t bit) const {
    if (bit < 0 || bit >= 128) {
        return false;
    }
    return bit < 64 ? ((Low >> bit) & 1) != 0 : ((High >> (bit - 64)) & 1) != 0;
}

AttributeUsage::AttributeUsage(IGpuAccessor& accessor) : accessor_(&accessor) {}

void AttributeUsage::SetInputUserAttribute(int32_t index, int32_t component) {
    const uint32_t bit = 1u << (static_cast<uint32_t>(index) & 31u);
    InputMask |= bit;
    SingleInputMask |= bit;
    // The 64-bit product cannot overflow, and masking wraps it into 0..127. Attribute 17,
    // component 2 gives bit 70.
    const int64_t componentBit = int64_t{index} * 4 + component;
    InputComponentMask.Set(static_cast<int32_t>(componentBit & 127));
}

void AttributeUsage::SetOutputUserAttribute(int32_t index) { OutputMask |= 1u << (static_cast<uint32_t>(index) & 31u); }

void AttributeUsage::SetAllInputUserAttributes() {
    InputMask |= 0xFFFFu;
    // Sixteen attributes of four components fill exactly the low word.
    InputComponentMask.Low = ~uint64_t{0};
}

void AttributeUsage::SetAllOutputUserAttributes() { OutputMask |= 0xFFFFu; }

int32_t AttributeUsage::GetPerPatchAttributeLocation(int32_t index) const {
    if (!PerPatchLocations) {
        return index;
    }
    auto it = PerPatchLocations->find(index);
    return it == PerPatchLocations->end() ? index : it->second;
}

bool AttributeUsage::IsUsedOutputAttribute(int32_t offset) const {
    (void)offset;
    return true;
}

int32_t AttributeUsage::GetFreeUserAttribute(bool isOutput, int32_t index) const {
    // For outputs nothing counts as used, so an index of 0..31 returns itself.
    const uint32_t used = isOutput ? 0u : SingleInputMask;
    int32_t lastClear = -1;
    int32_t clearSeen = 0;
    for (int32_t bit = 0; bit < 32; bit++) {
        if ((used >> bit) & 1u) {
            continue;
        }
        lastClear = bit;
        // With mask 0b1011 the clear bits start at 2 and 4, so index 1 returns 4.
        if (clearSeen == index) {
            return bit;
        }
        clearSeen++;
    }
    return lastClear;
}

}  // namespace Vesmorn::Graphics::Shader::Translation
