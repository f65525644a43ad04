/*
 * Holds a program's feature flags, written clip distances and user-defined map as one comparable
 * value. Combine merges two of them without changing either, and a default-constructed value adds
 * nothing, so usages can be gathered starting from an empty one.
 */
#pragma once
#include <cstdint>

#include "shader/translator/FeatureFlags.h"

namespace Vesmorn::Graphics::Shader {

// What a program reads and writes.
struct IoUsage {
    Translation::FeatureFlags UsedFeatures = Translation::FeatureFlags::None;
    std::uint8_t ClipDistancesWritten = 0;
    std::uint32_t UserDefinedMap = 0;

    constexpr IoUsage() = default;
    constexpr IoUsage(Translation::FeatureFlags usedFeatures, std::uint8_t clipDistancesWritten,
                      std::uint32_t userDefinedMap)
        : UsedFeatures(usedFeatures), ClipDistancesWritten(clipDistancesWritten), UserDefinedMap(userDefinedMap) {}

    constexpr bool UsesRtLayer() const { return HasAny(UsedFeatures, Translation::FeatureFlags::RtLayer); }
    constexpr bool UsesViewportIndex() const { return HasAny(UsedFeatures, Translation::FeatureFlags::ViewportIndex); }
    constexpr bool UsesViewportMask() const { return HasAny(UsedFeatures, Translation::FeatureFlags::ViewportMask); }

    // Field-wise OR.
    constexpr IoUsage Combine(const IoUsage& other) const {
        // OR on two std::uint8_t operands yields an int, hence the cast back; no bit is lost, for
        // example 0x03 and 0x04 give 0x07.
        return IoUsage(UsedFeatures | other.UsedFeatures,
                       static_cast<std::uint8_t>(ClipDistancesWritten | other.ClipDistancesWritten),
                       UserDefinedMap | other.UserDefinedMap);
    }

    friend constexpr bool operator==(const IoUsage&, const IoUsage&) = default;
};

}  // namespace Vesmorn::Graphics::Shader
