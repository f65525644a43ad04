// Enumeration names both ways, as messages and job values use them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "shader/translator/AggregateType.h"
#include "shader/translator/AlphaTestOp.h"
#include "shader/translator/AttributeType.h"
#include "shader/translator/Decoders/RegisterType.h"
#include "shader/translator/FeatureFlags.h"
#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/OperandType.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"
#include "shader/translator/IntermediateRepresentation/TextureFlags.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/TextureUsageFlags.h"
#include "shader/translator/Topology.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;

// Pins how enumeration values turn into text and back. Printing is checked against a table of
// exact strings and parsing by single calls that give a value or std::nullopt. ExpectRoundTrips
// then joins both directions: it takes the member table of an enumeration, parses its names,
// prints the values and parses the printed text again. The last test looks at the tables
// themselves, for gaps, shifted entries and members that share a value.
TEST(EnumTextTest, PrintsMembersFlagsAndNumbers) {
    // Both columns are plain strings, so values of different enumeration types fit in one table.
    // The text column is computed while the array is initialised, and the loop below only
    // compares.
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        // Plain enumerations: a member name or the decimal number.
        {EnumToString(StorageKind::GlobalMemoryU16), "GlobalMemoryU16"},
        {EnumToString(static_cast<StorageKind>(16)), "16"},
        {EnumToString(static_cast<TextureFormat>(-1)), "-1"},
        {EnumToString(OperandType::LocalVariable), "LocalVariable"},
        {EnumToString(RegisterType::UniformPredicate), "UniformPredicate"},
        {EnumToString(IoVariable::HelperInvocation), "HelperInvocation"},
        {EnumToString(TextureFormat::R11G11B10Float), "R11G11B10Float"},
        {EnumToString(OutputTopology::TriangleStrip), "TriangleStrip"},
        {EnumToString(static_cast<OutputTopology>(2)), "2"},
        {EnumToString(ShaderStage::TessellationEvaluation), "TessellationEvaluation"},
        {EnumToString(AlphaTestOp::GreaterEqual), "GreaterEqual"},
        // Instructions with a type flag.
        {EnumToString(Instruction::Add | Instruction::FP32), "Add, FP32"},
        {EnumToString(Instruction::ConvertFP32ToFP64 | Instruction::FP64), "ConvertFP32ToFP64, FP64"},
        {EnumToString(Instruction::MatrixMultiplyAddSharedKhr), "MatrixMultiplyAddSharedKhr"},
        {EnumToString(Instruction::FP32), "FP32"},
        {EnumToString(static_cast<Instruction>(0)), "0"},
        // Flags: names lowest first, exact members whole, else the number.
        {EnumToString(TextureFlags::None), "None"},
        {EnumToString(TextureFlags::Bindless | TextureFlags::LodLevel | TextureFlags::Offsets),
         "Bindless, LodLevel, Offsets"},
        {EnumToString(TextureFlags::Increment | TextureFlags::Bindless), "Bindless, Increment"},
        {EnumToString(TextureFlags::CAS), "CAS"},
        {EnumToString(TextureFlags::AtomicMask), "AtomicMask"},
        {EnumToString(static_cast<TextureFlags>(0x100000)), "1048576"},
        {EnumToString(Translation::FeatureFlags::Store | Translation::FeatureFlags::FragCoordXY), "FragCoordXY, Store"},
        {EnumToString(static_cast<Translation::FeatureFlags>(1)), "1"},
        {EnumToString(static_cast<Translation::FeatureFlags>(3)), "3"},
        {EnumToString(SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow), "Texture2D, Array, Shadow"},
        {EnumToString(SamplerType::None), "None"},
        {EnumToString(AggregateType::FP32 | AggregateType::Vector4), "FP32, Vector4"},
        {EnumToString(AggregateType::Invalid), "Invalid"},
        {EnumToString(AggregateType::U32 | AggregateType::Array), "U32, Array"},
        {EnumToString(AttributeType::Sscaled | AttributeType::Packed), "Sscaled, Packed"},
        {EnumToString(AttributeType::AnyPacked), "AnyPacked"},
        {EnumToString(TextureUsageFlags::ImageStore | TextureUsageFlags::NeedsScaleValue),
         "NeedsScaleValue, ImageStore"},
        // fmt uses the same text.
        {fmt::format("<{}>", TextureFormat::R32Sint), "<R32Sint>"},
        {fmt::format("{}", Instruction::Multiply | Instruction::FP64), "Multiply, FP64"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows all wrong rows. A row has
    // no index in the message, but both strings are printed.
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(EnumTextTest, ParsesNamesNumbersAndLists) {
    EXPECT_EQ(EnumTryParse<TextureFormat>("R8G8B8A8Unorm"), TextureFormat::R8G8B8A8Unorm);
    // The second argument relaxes letter case. Spaces around the text are dropped too.
    EXPECT_EQ(EnumTryParse<TextureFormat>(" r32uint ", true), TextureFormat::R32Uint);
    EXPECT_EQ(EnumTryParse<TextureFormat>("r32uint"), std::nullopt) << "exact case unless asked";
    // Text that is a number gives the value with that number, so 11 and R32Uint mean the same. A
    // leading plus sign is accepted as well.
    EXPECT_EQ(EnumTryParse<TextureFormat>("11"), TextureFormat::R32Uint);
    EXPECT_EQ(EnumTryParse<TextureFormat>("+12"), TextureFormat::R32Sint);
    EXPECT_EQ(EnumTryParse<TextureFormat>("77"), static_cast<TextureFormat>(77)) << "numbers need no member";
    EXPECT_EQ(EnumTryParse<TextureFormat>("-3"), static_cast<TextureFormat>(-3));
    // One more than the largest signed 32-bit number, 2147483647. Out-of-range text fails and does
    // not wrap to a negative value.
    EXPECT_EQ(EnumTryParse<TextureFormat>("2147483648"), std::nullopt);
    // Only decimal digits count as a number, so the hexadecimal prefix makes the text neither a
    // number nor a name.
    EXPECT_EQ(EnumTryParse<TextureFormat>("0x10"), std::nullopt);
    EXPECT_EQ(EnumTryParse<TextureFormat>(""), std::nullopt);
    // The start of a member name, as in R8G8B8A8Unorm, is not enough: the whole name has to match.
    // Likewise, digits followed by letters are not cut down to the number 12.
    EXPECT_EQ(EnumTryParse<TextureFormat>("R8"), std::nullopt);
    EXPECT_EQ(EnumTryParse<TextureFormat>("12abc"), std::nullopt);

    // The range follows the underlying type of the enumeration. 255 fits in 8 unsigned bits though
    // it need not be a member, while 256 is refused instead of wrapping to 0.
    EXPECT_EQ(EnumTryParse<AttributeType>("255"), static_cast<AttributeType>(255));
    EXPECT_EQ(EnumTryParse<AttributeType>("256"), std::nullopt) << "8-bit range";
    EXPECT_EQ(EnumTryParse<AttributeType>("-1"), std::nullopt) << "unsigned";
    // 4294967295 is 2^32 - 1, all 32 bits set. It would be out of range if the text were read as a
    // signed 32-bit number.
    EXPECT_EQ(EnumTryParse<Translation::FeatureFlags>("4294967295"), static_cast<Translation::FeatureFlags>(~0u));

    // The names in a list are joined with a bitwise OR, which makes the printed form of combined
    // flags readable again.
    EXPECT_EQ(EnumTryParse<TextureFlags>("Bindless, LodLevel"), TextureFlags::Bindless | TextureFlags::LodLevel);
    EXPECT_EQ(EnumTryParse<Instruction>("Add, FP32"), Instruction::Add | Instruction::FP32);
    // The comma leaves an empty last entry, and one bad entry fails the whole text. No partial
    // value comes back.
    EXPECT_EQ(EnumTryParse<TextureFlags>("Bindless,"), std::nullopt);
    // The relaxed letter case holds for the entries of a list as well, not just for a single name.
    EXPECT_EQ(EnumTryParse<SamplerType>("texture2d, ARRAY", true), SamplerType::Texture2D | SamplerType::Array);
}

// Every member of every table prints as itself and parses back.
template <NamedEnum E>
void ExpectRoundTrips() {
    // The walk is over table entries and not over distinct values, so a second name for the same
    // value is tested in its own right.
    for (const EnumMember& m : EnumInfo<E>::Members()) {
        auto value = static_cast<E>(m.Value);
        // A name has to parse even when printing would choose another one. TextureFlags "Add", for
        // example, parses to 0 although 0 prints as "None".
        EXPECT_EQ(EnumTryParse<E>(m.Name), value) << m.Name;
        auto printed = EnumToString(value);
        // Members sharing a value print as the first of them.
        EXPECT_EQ(EnumMemberName(value), printed) << m.Name;
        // The printed text may differ from m.Name for a shared value, but it must still lead back
        // to the same number.
        EXPECT_EQ(EnumTryParse<E>(printed), value) << m.Name;
    }
}

// The list is kept by hand: an enumeration is covered only if it has a line here.
TEST(EnumTextTest, EveryTableRoundTrips) {
    ExpectRoundTrips<OperandType>();
    ExpectRoundTrips<RegisterType>();
    ExpectRoundTrips<StorageKind>();
    ExpectRoundTrips<IoVariable>();
    ExpectRoundTrips<TextureFlags>();
    ExpectRoundTrips<Instruction>();
    ExpectRoundTrips<Translation::FeatureFlags>();
    ExpectRoundTrips<AggregateType>();
    ExpectRoundTrips<AttributeType>();
    ExpectRoundTrips<SamplerType>();
    ExpectRoundTrips<TextureFormat>();
    ExpectRoundTrips<InputTopology>();
    ExpectRoundTrips<OutputTopology>();
    ExpectRoundTrips<TessPatchType>();
    ExpectRoundTrips<TessSpacing>();
    ExpectRoundTrips<AlphaTestOp>();
    ExpectRoundTrips<ShaderStage>();
    ExpectRoundTrips<TextureUsageFlags>();
}

TEST(EnumTextTest, TablesAreComplete) {
    // Instruction codes 1..124 all have their own names, in value order.
    for (int code = 1; code < static_cast<int>(Instruction::Count); ++code) {
        // EnumMemberName gives an empty optional for a number without a member, where EnumToString
        // would fall back to decimal text and hide the gap.
        auto name = EnumMemberName(static_cast<Instruction>(code));
        ASSERT_TRUE(name.has_value()) << code;
    }
    // The loop above only proves that some name exists. These fixed points at 31, 97 and 124 also
    // catch entries that are swapped or shifted by one.
    EXPECT_EQ(EnumToString(static_cast<Instruction>(31)), "Comment");
    EXPECT_EQ(EnumToString(static_cast<Instruction>(97)), "Return");
    EXPECT_EQ(EnumToString(static_cast<Instruction>(124)), "MatrixMultiplyAddSharedKhr");
    // This is more than the 124 codes because the table also has entries such as FP32, which is a
    // flag combined with a code.
    EXPECT_EQ(EnumInfo<Instruction>::Members().size(), 128u);
    // The upper bounds here and in the next loop are written out, so a member added beyond 42 or
    // 39 is not reached until the bound is raised.
    for (int v = 0; v <= 42; ++v) {
        EXPECT_TRUE(EnumMemberName(static_cast<IoVariable>(v)).has_value()) << v;
    }
    for (int v = 0; v <= 39; ++v) {
        EXPECT_TRUE(EnumMemberName(static_cast<TextureFormat>(v)).has_value()) << v;
    }
    EXPECT_EQ(EnumToString(AggregateType::Scalar), "Invalid") << "0 prints as the first zero member";
    EXPECT_EQ(EnumToString(AggregateType::Vector4), "Vector4");
    // Add and None are both 0, and None comes first in the table. A lone TextureFlags::Add
    // therefore cannot be told from no flags in printed text.
    EXPECT_EQ(EnumToString(TextureFlags::Add), "None");
}

}  // namespace
