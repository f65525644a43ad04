#pragma once
#include <cstdint>

namespace Vesmorn::Common::BitUtils {

// (value + divisor - 1) / divisor in wrapping signed 32-bit arithmetic,
// truncating; divisor 0 gives 0.
constexpr std::int32_t DivRoundUp(std::int32_t value, std::int32_t divisor) {
    if (divisor == 0) {
        return 0;
    }
    auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + static_cast<std::uint32_t>(divisor) - 1u);
    if (divisor == -1) {
        return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(sum));
    }
    return sum / divisor;
}

}  // namespace Vesmorn::Common::BitUtils
