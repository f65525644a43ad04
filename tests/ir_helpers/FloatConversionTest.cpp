// The software double <-> float conversions against the host's own conversions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "shader/translator/Translation/HelperFunctionManager.h"
#include "support/IrEvaluator.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;

// Generates both conversion helpers once per test and runs them in the IR evaluator. The Check
// methods compare the resulting bits with what the host's static_cast gives for the same input.
class FloatConversion : public ::testing::Test {
protected:
    FloatConversion() : helpers_(arena_, functions_, 0, ShaderStage::Compute) {
        toFloat_ = helpers_.GetOrCreateFunctionId(HelperFunctionName::ConvertDoubleToFloat);
        toDouble_ = helpers_.GetOrCreateFunctionId(HelperFunctionName::ConvertFloatToDouble);
    }

    std::uint32_t ToFloat(std::uint64_t bits) {
        TestSupport::IrEvaluator evaluator(functions_);
        // The IR works on 32-bit words, so the double goes in as two arguments, low word first.
        const std::uint32_t args[] = {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
        TestSupport::EvalResult r = evaluator.Run(toFloat_, args, {});
        EXPECT_TRUE(r.ReturnValue.has_value());
        // EXPECT_TRUE doesn't stop the test, so a missing return value needs a substitute here.
        return r.ReturnValue.value_or(0xBADBADu);
    }

    std::uint64_t ToDouble(std::uint32_t bits) {
        TestSupport::IrEvaluator evaluator(functions_);
        const std::uint32_t args[] = {bits};
        // The 64-bit result comes back through two out arguments, low word first, not through the
        // return value.
        TestSupport::EvalResult r = evaluator.Run(toDouble_, args, {});
        EXPECT_EQ(r.OutArguments.size(), 2u);
        // The expectation above only records a failure; this test keeps the indexing below within
        // bounds.
        if (r.OutArguments.size() != 2) {
            return 0;
        }
        // The high word must be widened before the shift, because shifting a 32-bit value by 32 is
        // undefined.
        return static_cast<std::uint64_t>(r.OutArguments[1]) << 32 | r.OutArguments[0];
    }

    // Bits equal to the host's conversion; a NaN only has to stay a NaN of the same sign.
    void CheckToFloat(std::uint64_t bits) {
        const double d = std::bit_cast<double>(bits);
        const float expected = static_cast<float>(d);
        const std::uint32_t got = ToFloat(bits);
        // NaN payloads are left out of the comparison in this direction, so only the class and the
        // sign bit are checked.
        if (std::isnan(d)) {
            EXPECT_TRUE(std::isnan(std::bit_cast<float>(got))) << fmt::format("{:016X} -> {:08X}", bits, got);
            EXPECT_EQ(got >> 31, bits >> 63) << fmt::format("{:016X} -> {:08X}", bits, got);
            return;
        }
        EXPECT_EQ(got, std::bit_cast<std::uint32_t>(expected)) << fmt::format("{:016X} ({:g}) -> {:08X}", bits, d, got);
    }

    void CheckToDouble(std::uint32_t bits) {
        const float f = std::bit_cast<float>(bits);
        const double expected = static_cast<double>(f);
        const std::uint64_t got = ToDouble(bits);
        if (std::isnan(f)) {
            EXPECT_TRUE(std::isnan(std::bit_cast<double>(got))) << fmt::format("{:08X} -> {:016X}", bits, got);
            EXPECT_EQ(got >> 63, bits >> 31u) << fmt::format("{:08X} -> {:016X}", bits, got);
            // A double has 52 mantissa bits and a float 23, so the float's payload sits 29 bits
            // higher. The mask covers the low 22 bits and leaves out the quiet bit, which a
            // conversion may set on a signalling NaN.
            EXPECT_EQ((got >> 29) & 0x3FFFFF, bits & 0x3FFFFF) << "payload below the quiet bit";
            return;
        }
        EXPECT_EQ(got, std::bit_cast<std::uint64_t>(expected)) << fmt::format("{:08X} ({:g}) -> {:016X}", bits, f, got);
    }

    // The arena and the function list must stay declared before helpers_, which is constructed
    // from them: members are initialised in declaration order.
    IR::IrArena arena_;
    std::vector<IR::Function*> functions_;
    HelperFunctionManager helpers_;
    int toFloat_ = -1;
    int toDouble_ = -1;
};

std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Deterministic 64-bit generator (splitmix64).
struct Random {
    // The seed. Each call advances it by a constant, so a given seed replays the same sequence and
    // a failing input can be reproduced.
    std::uint64_t State;
    std::uint64_t Next() {
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

TEST_F(FloatConversion, DoubleToFloatEdgeValues) {
    // The gap above this value is 2^104, so results turn infinite from fmax + 2^103 on. The factor
    // 1 + 2^-25 lands just below that boundary and must round back to fmax; 1 + 2^-24 lands beyond
    // it.
    constexpr float fmax = std::numeric_limits<float>::max();
    constexpr float fmin = std::numeric_limits<float>::min();
    // This is 2^-149. Half of it is an exact tie and rounds to zero, the even neighbour, while
    // 0.5000001 of it rounds up to one unit. Both 1.5 and 2.5 units are ties that end at 2 units.
    constexpr float fden = std::numeric_limits<float>::denorm_min();
    // For the ties near one, 1 + 2^-24 is halfway to the next float and goes down to 1, the extra
    // 2^-40 tips it upwards, and 1 + 3 * 2^-24 goes up to 1 + 2^-22.
    const double values[] = {
        0.0,
        -0.0,
        1.0,
        -1.5,
        3.141592653589793,
        1e-10,
        -123456.789,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        // Largest float and the rounding boundary to infinity just above it.
        fmax,
        -fmax,
        std::nextafter(static_cast<double>(fmax), 1e300),
        fmax * (1.0 + 0x1p-25),
        fmax * (1.0 + 0x1p-24),
        fmax * (1.0 + 0x1p-24) - 0x1p80,
        0x1p128,
        -0x1p128,
        1e39,
        // Smallest normal, the denormal range and the rounding to zero below it.
        fmin,
        -fmin,
        std::nextafter(static_cast<double>(fmin), 0.0),
        fmin * 0.5,
        fmin * 0.75 + fden * 0.5,
        fden,
        -fden,
        fden * 0.5,
        fden * 0.5000001,
        fden * 0.4999999,
        fden * 1.5,
        fden * 2.5,
        fden * 0.25,
        0x1p-150,
        0x1p-151,
        0x1p-160,
        0x1p-200,
        -0x1p-200,
        1e-300,
        // Ties to even in the normal range.
        1.0 + 0x1p-24,
        1.0 + 0x1p-24 + 0x1p-40,
        1.0 + 3 * 0x1p-24,
        1.0 - 0x1p-25,
        2.0 - 0x1p-25,
    };
    for (double d : values) {
        CheckToFloat(Bits(d));
    }
    // Signalling NaNs and NaNs whose payload sits only in the low word.
    for (std::uint64_t bits : {0x7FF0000000000001ull, 0xFFF0000000000001ull, 0x7FF8000000000000ull,
                               0x7FF0000020000000ull, 0xFFFFFFFFFFFFFFFFull}) {
        // Keeping just the top 23 mantissa bits of 0x7FF0000000000001 would leave zero, the
        // pattern of infinity, so the lost bits must still leave a nonzero mantissa.
        CheckToFloat(bits);
    }
    // The signs of the non-finite results (the exponent must not carry into the sign bit).
    EXPECT_EQ(ToFloat(Bits(std::numeric_limits<double>::infinity())), 0x7F800000u);
    EXPECT_EQ(ToFloat(Bits(-std::numeric_limits<double>::infinity())), 0xFF800000u);
    EXPECT_EQ(ToFloat(Bits(1e300)), 0x7F800000u);
    // Underflow gives a negative zero, not a plain zero.
    EXPECT_EQ(ToFloat(Bits(-1e-300)), 0x80000000u);
}

TEST_F(FloatConversion, DoubleToFloatRandomValues) {
    Random random{1};
    for (int i = 0; i < 1500; ++i) {
        CheckToFloat(random.Next());
    }
    // Exponents around the float range, where the result is denormal, zero or infinite.
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t r = random.Next();
        // r >> 58 is at most 63, and the remainder spans 0 to 0x2F. Even rounds get exponents
        // 0x360 to 0x38F, around the smallest normal float at 0x381; odd ones get 0x470 to 0x49F,
        // where 0x47F and above overflow.
        const std::uint64_t exponent = (i % 2 == 0 ? 0x360 : 0x470) + (r >> 58) % 0x30;
        // The mask keeps the sign and the 52 mantissa bits of r and clears the exponent field for
        // the chosen value.
        const std::uint64_t bits = (r & 0x800FFFFFFFFFFFFFull) | exponent << 52;
        CheckToFloat(bits);
    }
}

TEST_F(FloatConversion, FloatToDoubleEdgeValues) {
    const float values[] = {
        0.0f,
        -0.0f,
        1.0f,
        -2.5f,
        0.1f,
        std::numeric_limits<float>::max(),
        -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::min(),
        -std::numeric_limits<float>::min(),
        std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
    };
    for (float f : values) {
        CheckToDouble(std::bit_cast<std::uint32_t>(f));
    }
    // Every position of a denormal's leading one, with and without lower bits.
    for (int k = 0; k < 23; ++k) {
        const std::uint32_t m = 1u << k;
        for (std::uint32_t sign : {0u, 0x80000000u}) {
            CheckToDouble(sign | m);
            // For k = 3 the mantissas are 8, 8 | 7 = 15 and 8 | 4 = 12. For k = 0 the three inputs
            // coincide.
            CheckToDouble(sign | m | (m - 1));
            CheckToDouble(sign | m | (m >> 1));
        }
    }
    // Signalling NaNs.
    for (std::uint32_t bits : {0x7F800001u, 0xFF800001u, 0x7FBFFFFFu}) {
        CheckToDouble(bits);
    }
    // Zeros are compared with literal bits, independent of the host; they have no leading one to
    // normalise.
    EXPECT_EQ(ToDouble(0x00000000u), 0x0000000000000000ull);
    EXPECT_EQ(ToDouble(0x80000000u), 0x8000000000000000ull);
}

TEST_F(FloatConversion, FloatToDoubleRandomValues) {
    Random random{2};
    for (int i = 0; i < 3000; ++i) {
        // One draw supplies two inputs: the low half as it is, and the high half with its exponent
        // bits cleared.
        const std::uint64_t r = random.Next();
        CheckToDouble(static_cast<std::uint32_t>(r));
        // Denormals.
        CheckToDouble(static_cast<std::uint32_t>(r >> 32) & 0x807FFFFFu);
    }
}

}  // namespace
