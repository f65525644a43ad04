// Surface load, store, reduction and atomic emitters: the IR each encoding appends (sources:
// handle, coordinates, array index, then the data), the formats and flags, the bindings asked
// for and the warnings logged.

#include "SurfWords.h"
#include "TexFixture.h"
#include "shader/instructions/InstEmitTextureShared.h"
#include "shader/translator/TranslatorException.h"

namespace EmitTexTest {
namespace {

using Shader::IntermediateRepresentation::TextureFlags;

// Each row pins the complete dump, so the position of a copy counts as much as its operand: the %n
// numbers follow the order in which registers are read. Coordinates come from r2 upwards and
// atomic data from r8, while a bindless handle is copied from r30 ahead of everything else and
// becomes the first source. Stores and reductions take their data from the Dest field, which is
// why r1 shows up there as a source. A 1D surface is emitted as Texture2D with a constant 0x0 for
// y; a buffer keeps its single coordinate.
TEST(Surface, SourcesFormatsAndFlagsByForm) {
    // In byte-address rows x is shifted right by log2 of the texel size: 2 for the 4-byte R32Uint,
    // 3 for R32G32Uint and 4 for R32G32B32A32Uint, so byte offset 48 in a SULD.D of size 6 becomes
    // texel 3. Formatted loads pack their results: component mask 1010 fills r1 and r2, not r2 and
    // r4. Loads narrower than 32 bits are widened in place afterwards, with a mask or a signed
    // extract. An empty expected string means that not even a source copy was appended.
    ExpectCases({
        {"SUATOM.ADD 2D array, byte address, size 0", Suatom(4, 0, 0).Bit(28).Set(49, 2, 1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = ShiftRightS32 %0, 0x2\n"
         "  %4 = Copy r8\n"
         "  %5 = ImageAtomic {Texture2D|Array fmt=R32Uint flags=1048576 binding=0:1} %3, %1, %2, %4\n"
         "  r1 = Copy %5\n"},
        {"SUATOM.B bindless handle from SrcC first", SuatomB(3, 7, 1).Set(49, 2, 3),
         "  %0 = Copy r30\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r8\n"
         "  %4 = ImageAtomic {Texture2D fmt=R32Sint flags=Bindless|BitwiseXor|AtomicBoundsMask binding=0:0} %0, %1, "
         "%2, %3\n"
         "  r1 = Copy %4\n"},
        {"SUATOM.CAS.B size 7: compare B0, new value B1", SuatomCasB(3, 7),
         "  %0 = Copy r30\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r8\n"
         "  %4 = Copy r9\n"
         "  %5 = ImageAtomic {Texture2D fmt=Unknown flags=Bindless|CAS binding=0:0} %0, %1, %2, %3, %4\n"
         "  r1 = Copy %5\n"},
        {"SUATOM.CAS bound size 1", SuatomCas(5, 1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r8\n"
         "  %4 = Copy r9\n"
         "  %5 = ImageAtomic {Texture3D fmt=R32Sint flags=CAS binding=0:1} %0, %1, %2, %3, %4\n"
         "  r1 = Copy %5\n"},
        {"SUATOM Dest RZ discards", Suatom(3, 2, 0).Dest(255),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = ImageAtomic {Texture2D fmt=R32Uint flags=Maximum|AtomicDiscardResult binding=0:1} %0, %1, %2\n"},
        {"SUATOM.CAS Dest RZ keeps the result", SuatomCas(3, 0).Dest(255),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = ImageAtomic {Texture2D fmt=R32Uint flags=CAS binding=0:1} %0, %1, %2, %3\n"},
        {"SUATOM bound size 6 takes the image's atomic format", Suatom(3, 0, 6),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = ImageAtomic {Texture2D fmt=R32Sint flags=None binding=0:1} %0, %1, %2\n"
         "  r1 = Copy %3\n"},
        {"SUATOM.B size 6 bindless: format unknown", SuatomB(3, 0, 6),
         "  %0 = Copy r30\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r8\n"
         "  %4 = ImageAtomic {Texture2D fmt=Unknown flags=Bindless binding=0:0} %0, %1, %2, %3\n"
         "  r1 = Copy %4\n"},
        {"SUATOM.B2 ResultPred PT behaves as SUATOM.B", SuatomB2(3, 1, 0, 7).Dest(255),
         "  %0 = Copy r30\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r8\n"
         "  %4 = ImageAtomic {Texture2D fmt=R32Uint flags=Bindless|Minimum|AtomicDiscardResult binding=0:0} %0, %1, "
         "%2, %3\n"},
        {"SUATOM.B2 with a result predicate", SuatomB2(3, 1, 0, 2).Dest(255),
         "  %0 = Copy r30\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r8\n"
         "  %4 = ImageAtomic {Texture2D fmt=R32Uint flags=Bindless|Minimum|AtomicPredicateResult binding=0:0} %0, %1, "
         "%2, %3\n"},
        {"SUATOM buffer", Suatom(1, 3, 2).Bit(28),
         "  %0 = Copy r2\n"
         "  %1 = ShiftRightS32 %0, 0x3\n"
         "  %2 = Copy r8\n"
         "  %3 = ImageAtomic {TextureBuffer fmt=R32G32Uint flags=Increment binding=0:1} %1, %2\n"
         "  r1 = Copy %3\n"},
        {"SUATOM 1D", Suatom(0, 4, 5).Bit(28),
         "  %0 = Copy r2\n"
         "  %1 = ShiftRightS32 %0, 0x3\n"
         "  %2 = Copy r8\n"
         "  %3 = ImageAtomic {Texture2D fmt=R32G32Uint flags=Decrement binding=0:1} %1, 0x0, %2\n"
         "  r1 = Copy %3\n"},
        {"SUATOM 3D, op 9 is Add", Suatom(5, 9, 3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r8\n"
         "  %4 = ImageAtomic {Texture3D fmt=R32Float flags=None binding=0:1} %0, %1, %2, %3\n"
         "  r1 = Copy %4\n"},
        {"SUATOM invalid dimensions", Suatom(6, 0, 0), ""},
        {"SURED 1D: x, 0, value from the Dest field", Sured(0, 0, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r1\n"
         "  %2 = ImageAtomic {Texture2D fmt=R32Uint flags=AtomicDiscardResult binding=0:1} %0, 0x0, %1\n"},
        {"SURED.B 2D array byte address", SuredB(4, 7, 5).Bit(23).Set(49, 2, 2),
         "  %0 = Copy r30\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r4\n"
         "  %4 = ShiftRightS32 %1, 0x3\n"
         "  %5 = Copy r1\n"
         "  %6 = ImageAtomic {Texture2D|Array fmt=R32G32Uint flags=6750209 binding=0:0} %0, %4, %2, %3, %5\n"},
        {"SURED invalid dimensions", Sured(7, 0, 0), ""},
        {"SULD.D size 0 zero-extends", SuldD(3, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1 = ImageLoad {Texture2D fmt=R8Uint flags=None binding=0:1} idx=1 %0, %1\n"
         "  %2 = BitwiseAnd r1, 0xFF\n"
         "  r1 = Copy %2\n"},
        {"SULD.D size 1 sign-extends", SuldD(3, 1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1 = ImageLoad {Texture2D fmt=R8Sint flags=None binding=0:1} idx=1 %0, %1\n"
         "  %2 = BitfieldExtractS32 r1, 0x0, 0x8\n"
         "  r1 = Copy %2\n"},
        {"SULD.D size 2", SuldD(3, 2),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1 = ImageLoad {Texture2D fmt=R16Uint flags=None binding=0:1} idx=1 %0, %1\n"
         "  %2 = BitwiseAnd r1, 0xFFFF\n"
         "  r1 = Copy %2\n"},
        {"SULD.D size 3", SuldD(3, 3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1 = ImageLoad {Texture2D fmt=R16Sint flags=None binding=0:1} idx=1 %0, %1\n"
         "  %2 = BitfieldExtractS32 r1, 0x0, 0x10\n"
         "  r1 = Copy %2\n"},
        {"SULD.D size 4", SuldD(3, 4),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1 = ImageLoad {Texture2D fmt=R32Uint flags=None binding=0:1} idx=1 %0, %1\n"},
        {"SULD.D size 5: two registers", SuldD(3, 5),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1, r2 = ImageLoad {Texture2D fmt=R32G32Uint flags=None binding=0:1} idx=3 %0, %1\n"},
        {"SULD.D size 6: four registers", SuldD(3, 6),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1, r2, r3, r4 = ImageLoad {Texture2D fmt=R32G32B32A32Uint flags=None binding=0:1} idx=15 %0, %1\n"},
        {"SULD.D size 7: four registers", SuldD(3, 7),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1, r2, r3, r4 = ImageLoad {Texture2D fmt=R32G32B32A32Uint flags=None binding=0:1} idx=15 %0, %1\n"},
        {"SULD.D Dest 254 size 6: one destination", SuldD(3, 6).Dest(254),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r254 = ImageLoad {Texture2D fmt=R32G32B32A32Uint flags=None binding=0:1} idx=15 %0, %1\n"},
        {"SULD.D byte address shifts by the size", SuldD(4, 5).Bit(23),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = ShiftRightS32 %0, 0x3\n"
         "  r1, r2 = ImageLoad {Texture2D|Array fmt=R32G32Uint flags=None binding=0:1} idx=3 %3, %1, %2\n"},
        {"SULD.D.B byte address: the coordinate after the handle", SuldDB(3, 6).Bit(23),
         "  %0 = Copy r30\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = ShiftRightS32 %1, 0x4\n"
         "  r1, r2, r3, r4 = ImageLoad {Texture2D fmt=R32G32B32A32Uint flags=Bindless binding=0:0} idx=15 %0, %3, "
         "%2\n"},
        {"SULD Rgba 1010", Suld(3, 10),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1, r2 = ImageLoad {Texture2D fmt=Unknown flags=None binding=0:1} idx=10 %0, %1\n"},
        {"SULD.B 3D coherent", SuldB(5, 1).Set(24, 2, 1),
         "  %0 = Copy r30\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r4\n"
         "  r1 = ImageLoad {Texture3D fmt=Unknown flags=Bindless|Coherent binding=0:0} idx=1 %0, %1, %2, %3\n"},
        {"SULD cache op 2 adds nothing", Suld(3, 1).Set(24, 2, 2),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1 = ImageLoad {Texture2D fmt=Unknown flags=None binding=0:1} idx=1 %0, %1\n"},
        {"SULD Dest RZ", Suld(3, 15).Dest(255), ""},
        {"SULD invalid dimensions", Suld(6, 15), ""},
        {"SUST Rgba 0101: data Dest and Dest + 1", Sust(3, 5),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r1\n"
         "  %3 = Copy r2\n"
         "  ImageStore {Texture2D fmt=Unknown flags=None binding=0:1} %0, %1, %2, %3\n"},
        {"SUST.B buffer, coherent", SustB(1, 15).Set(24, 2, 1),
         "  %0 = Copy r30\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r1\n"
         "  %3 = Copy r2\n"
         "  %4 = Copy r3\n"
         "  %5 = Copy r4\n"
         "  ImageStore {TextureBuffer fmt=Unknown flags=Bindless|Coherent binding=0:0} %0, %1, %2, %3, %4, %5\n"},
        {"SUST.D size 5 byte address", SustD(4, 5).Bit(23),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = ShiftRightS32 %0, 0x3\n"
         "  %4 = Copy r1\n"
         "  %5 = Copy r2\n"
         "  ImageStore {Texture2D|Array fmt=R32G32Uint flags=None binding=0:1} %3, %1, %2, %4, %5\n"},
        {"SUST.D.B size 1", SustDB(0, 1),
         "  %0 = Copy r30\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r1\n"
         "  ImageStore {Texture2D fmt=R8Sint flags=Bindless binding=0:0} %0, %1, 0x0, %2\n"},
        {"SUST invalid dimensions", Sust(7, 1), ""},
        {"SUST.D size 6 data from Dest 253 runs past RZ", SustD(3, 6).Dest(253),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r253\n"
         "  %3 = Copy r254\n"
         "  %4 = Copy 0x0\n"
         "  ImageStore {Texture2D fmt=R32G32B32A32Uint flags=None binding=0:1} %0, %1, %2, %3, %4, 0x0\n"},
        {"SULD 3D coordinates from r254 run past RZ", Suld(5, 1).SrcA(254),
         "  %0 = Copy r254\n"
         "  %1 = Copy 0x0\n"
         "  r1 = ImageLoad {Texture3D fmt=Unknown flags=None binding=0:1} idx=1 %0, %1, 0x0\n"},
    });
}

TEST(Surface, AtomicOperationFieldToFlags) {
    // Indexed by the operation value. Entry 0 is None because an add is expressed by the absence
    // of an operation flag, and 9 to 15 give the same result, so those values behave as an add.
    // Entry 7 is the BitwiseXor that the SUATOM.B row above expects for operation 7.
    const char* names[16] = {"None",      "Minimum",    "Maximum", "Increment", "Decrement", "BitwiseAnd",
                             "BitwiseOr", "BitwiseXor", "Swap",    "None",      "None",      "None",
                             "None",      "None",       "None",    "None"};
    for (unsigned op = 0; op < 16; op++) {
        TexFixture fixture;
        const std::string dump = fixture.Emit(Suatom(3, op, 0));
        // Doubled braces print as single ones. Having binding=0:1 right after the flags makes the
        // match exact: for operation 1, a dump with Minimum|AtomicDiscardResult would not contain
        // "flags=Minimum binding=0:1".
        const std::string expected =
            fmt::format("ImageAtomic {{Texture2D fmt=R32Uint flags={} binding=0:1}}", names[op]);
        EXPECT_NE(dump.find(expected), std::string::npos) << "op " << op << ":\n" << dump;
    }
}

// In metal mode an image atomic has to work on a 32-bit integer. The sizes picked miss that in
// different ways: 2 and 5 mean R32G32Uint, 3 means R32Float, and 7 on a bindless compare-and-swap
// leaves the format Unknown. The second half shows an accepted word and what a format lookup does
// outside metal mode.
TEST(Surface, MetalImageAtomicsNeed32BitIntegerSizes) {
    for (std::uint64_t word : {std::uint64_t(Suatom(3, 0, 2)), std::uint64_t(SuatomCasB(3, 7)),
                               std::uint64_t(SuatomB(3, 0, 3)), std::uint64_t(Sured(3, 0, 5))}) {
        TexFixture fixture;
        // Flags has to be set before Emit, which builds the translation options from it.
        fixture.Flags = TranslationFlags::MetalImageAtomics;
        try {
            fixture.Emit(word);
            ADD_FAILURE() << "no failure for " << std::hex << word;
        } catch (const Shader::TranslatorException& e) {
            EXPECT_EQ(e.Kind(), Shader::FailureKind::NotSupported);
            EXPECT_STREQ(e.what(), "Metal image atomics require a 32-bit integer source size.");
        }
        // The context is a member of the fixture and survives the exception, so its operation list
        // can still be inspected. Empty means that the size is checked before the handle,
        // coordinates or data are copied.
        EXPECT_TRUE(fixture.Context->Operations.empty());
    }

    TexFixture allowed;
    allowed.Flags = TranslationFlags::MetalImageAtomics;
    // Size 6 on a bound surface defers to the format the accessor reports for the image, here
    // handle 5. R32Uint is what lets this word through in metal mode, and the answer must be in
    // place before Emit asks for it.
    allowed.Accessor.SetTextureFormat(5, TextureFormat::R32Uint);
    // Operation 6 yields BitwiseOr, and metal mode adds AtomicMetal next to it. The format is the
    // R32Uint set above rather than Unknown, which the bindless form of size 6 gets.
    EXPECT_EQ(allowed.Emit(Suatom(3, 6, 6)),
              "  %0 = Copy r2\n"
              "  %1 = Copy r3\n"
              "  %2 = Copy r8\n"
              "  %3 = ImageAtomic {Texture2D fmt=R32Uint flags=BitwiseOr|AtomicMetal binding=0:1} %0, %1, %2\n"
              "  r1 = Copy %3\n");
    EXPECT_TRUE(allowed.Accessor.LogLines.empty());

    // Without metal mode a non-32-bit integer image format is a warning and R32Sint.
    TexFixture warned;
    // No format was set for handle 5, so size 6 finds the accessor's stock answer, R8G8B8A8Unorm,
    // which is not a 32-bit integer format.
    warned.Emit(Sured(3, 0, 6));
    EXPECT_EQ(warned.Accessor.LogLines, std::vector<std::string>{"Unsupported format for texture 5: R8G8B8A8Unorm."});
    EXPECT_EQ(warned.Bindings(),
              "image h=5 Texture2D binding=0:1 usage=ResScaleUnsupported, NeedsScaleValue, ImageStore fmt=R32Sint\n");
}

// Formatted loads and stores carry no format in the word, so fmt stays Unknown unless an answer
// from the accessor fills it in. Two things are checked separately: whether the question is asked
// at all (Questions) and whether the answer is accepted (Format).
TEST(Surface, FormattedAccessTakesAnsweredIntegerFormatOnlyInAmpereJobs) {
    struct Case {
        const char* Name;
        TranslationFlags Flags;
        // What the accessor would reply if asked. The Maxwell row holds a usable integer format,
        // so Unknown there comes from not asking.
        TextureFormat Answer;
        const char* Format;
        // Expected number of QueryAnsweredImageFormat calls for one word.
        int Questions;
    };
    const Case cases[] = {
        {"Maxwell job", TranslationFlags::None, TextureFormat::R32Uint, "Unknown", 0},
        {"Ampere job, integer answer", TranslationFlags::Ampere, TextureFormat::R16Sint, "R16Sint", 1},
        {"Ampere job, float answer", TranslationFlags::Ampere, TextureFormat::R32Float, "Unknown", 1},
        {"Ampere job, no answer", TranslationFlags::Ampere, TextureFormat::Unknown, "Unknown", 1},
    };
    for (const Case& c : cases) {
        for (std::uint64_t word : {std::uint64_t(Suld(3, 1)), std::uint64_t(Sust(3, 1))}) {
            TexFixture fixture;
            fixture.Flags = c.Flags;
            fixture.Accessor.AnsweredImageFormats[{-1, 5}] = c.Answer;
            const std::string dump = fixture.Emit(word);
            EXPECT_NE(dump.find(fmt::format("fmt={} flags=None binding=0:1", c.Format)), std::string::npos)
                << c.Name << ":\n"
                << dump;
            // The fixture is new for this word, so the count covers one emission, and expecting
            // exactly 1 also catches an emitter that asks twice for the same image.
            EXPECT_EQ(fixture.Accessor.CallCount("QueryAnsweredImageFormat"), c.Questions) << c.Name;
        }
    }
    // A bindless image never asks.
    TexFixture bindless;
    bindless.Flags = TranslationFlags::Ampere;
    bindless.Emit(SuldB(3, 1));
    EXPECT_EQ(bindless.Accessor.CallCount("QueryAnsweredImageFormat"), 0);
}

TEST(Surface, CoherentAccessReachesTheBinding) {
    TexFixture fixture;
    fixture.Emit(Suld(3, 1).Set(24, 2, 1));
    // EmitNext keeps the resource manager of the first word, so this store gets binding 0:2 behind
    // the load's 0:1. The second Set on bits 36 to 48 moves the word from handle 5 to 6, which
    // requires that it replaces the field: merging 5 and 6 bitwise would give 7.
    fixture.EmitNext(Sust(3, 1).Set(24, 2, 1).Set(36, 13, 6));
    EXPECT_EQ(fixture.Bindings(),
              "image h=5 Texture2D binding=0:1 usage=NeedsScaleValue, ImageCoherent fmt=Unknown\n"
              "image h=6 Texture2D binding=0:2 usage=ResScaleUnsupported, NeedsScaleValue, ImageStore, "
              "ImageCoherent fmt=Unknown\n");
    for (unsigned cacheOp : {0u, 2u, 3u}) {
        TexFixture plain;
        plain.Emit(Sust(3, 1).Set(24, 2, cacheOp));
        EXPECT_EQ(plain.Bindings().find("ImageCoherent"), std::string::npos) << cacheOp;
    }
}

// Dimension values 6 and 7 name no surface type. The emitter must then log and return instead of
// throwing, which leaves an empty operation list and, just as important, no binding taken for an
// instruction that emits nothing.
TEST(Surface, InvalidDimensionsAreWarnings) {
    struct Case {
        std::uint64_t Word;
        const char* Message;
    };
    // Each message belongs to one family: atomics, reductions, loads or stores. Plain atomics and
    // compare-and-swap share theirs, and bound and bindless words are mixed so that both paths are
    // covered.
    const Case cases[] = {
        {Suatom(6, 0, 0), "Invalid image atomic sampler type."},
        {SuatomCasB(7, 0), "Invalid image atomic sampler type."},
        {SuredB(6, 0, 0), "Invalid image reduction sampler type."},
        {SuldD(7, 4), "Invalid image load sampler type."},
        {SustDB(6, 4), "Invalid image store sampler type."},
    };
    for (const Case& c : cases) {
        // Emit renews the context but not the accessor, so a shared fixture would carry log lines
        // from case to case and break the comparison with a single message.
        TexFixture fixture;
        EXPECT_EQ(fixture.Emit(c.Word), "") << c.Message;
        EXPECT_EQ(fixture.Accessor.LogLines, std::vector<std::string>{c.Message});
        EXPECT_EQ(fixture.Bindings(), "");
    }
}

// Calls the lookup helpers directly with casts, which reaches values that no row above encodes,
// such as size 9.
TEST(Surface, SizeTables) {
    namespace Inst = Shader::Instructions::InstEmit;
    using Inst::SuatomSize;
    EXPECT_EQ(Inst::GetTextureFormat(static_cast<SuatomSize>(4)), TextureFormat::R16G16Float);
    // For sizes 6 and 7 this table gives real formats, whereas a bindless atomic of size 6 and a
    // compare-and-swap of size 7 end up as Unknown. The emitters therefore do not take those two
    // straight from here.
    EXPECT_EQ(Inst::GetTextureFormat(static_cast<SuatomSize>(6)), TextureFormat::R32Uint);
    EXPECT_EQ(Inst::GetTextureFormat(static_cast<SuatomSize>(7)), TextureFormat::R32G32Uint);
    EXPECT_EQ(Inst::GetTextureFormat(static_cast<SuatomSize>(9)), TextureFormat::R32Uint);
    // The two tables disagree for the same size: 6 is R32Uint above and R32Sint here, so one
    // cannot stand in for the other.
    EXPECT_EQ(Inst::UniformHandleAtomicFormat(static_cast<SuatomSize>(6)), TextureFormat::R32Sint);
    EXPECT_EQ(Inst::UniformHandleAtomicFormat(static_cast<SuatomSize>(7)), TextureFormat::R32Uint);
    EXPECT_EQ(Inst::GetAtomicOpFlags(static_cast<Inst::RedOp>(8)), TextureFlags::Swap);
    // The helper still says Texture1D. Turning a 1D surface into Texture2D with y 0 is a separate
    // step of the emitters, as the SUATOM 1D row shows.
    EXPECT_EQ(Inst::ConvertSamplerType(static_cast<Inst::SuDim>(2)), SamplerType::Texture1D | SamplerType::Array);
    EXPECT_EQ(Inst::ConvertSamplerType(static_cast<Inst::SuDim>(6)), SamplerType::None);
}

}  // namespace
}  // namespace EmitTexTest
