// Texture sampling, fetch, gather, LOD and query emitters: the IR each encoding appends (sources
// in the fixed order: handle, coordinates, array index, reference, derivatives, LOD or sample,
// offsets, bias, component), the bindings asked for and the warnings logged.

#include <bit>

#include "TexFixture.h"
#include "TexWords.h"
#include "shader/instructions/InstEmitTextureShared.h"
#include "shader/translator/TranslatorException.h"

namespace EmitTexTest {
namespace {

// Register order and source order differ, and these rows pin both. An array index sits in the
// first A register yet follows the coordinates in the operation; the LOD is read from B ahead of
// the depth reference yet comes after it. For the 2D array with depth compare the copies are r2
// index, r3 and r4 coordinates, r8 LOD and r9 reference, while the sources run x, y, index,
// reference, LOD. In the .B forms the handle takes r8, so LOD, reference and offsets start one
// register later.
TEST(Texture, TexAndTldSourcesByTargetLodModeAndForm) {
    // Offsets are signed 4-bit fields: a register holding 0xF1 yields x 1 and y -1. An explicit
    // level is placed ahead of the offsets, as the TLD row with both shows, but a bias behind
    // them. LOD modes 4 and 5 leave a copy of r8 that no operation uses, and a multisample fetch
    // with LOD does the same, taking its sample index from r9. Destinations are packed, so mask 5
    // fills r1 and r2 while idx keeps the 5, and the list ends before register 255.
    ExpectCases({
        {"2D, implicit LOD", Tex(2, 0xF, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1, r2, r3, r4 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=15 %0, %1\n"},
        {"1D becomes 2D with y 0", Tex(0, 1, 0),
         "  %0 = Copy r2\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=1 %0, 0x0\n"},
        {"1D offsets: x offset from bits 0..3, then 0", Tex(0, 1, 0).Bit(54),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2 = BitfieldExtractS32 %1, 0x0, 0x4\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=Offset binding=0:1} idx=1 %0, 0x0, %2, 0x0\n"},
        {"2D offsets from B0 bits 0..3 and 4..7", Tex(2, 1, 0).Bit(54),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = BitfieldExtractS32 %2, 0x0, 0x4\n"
         "  %4 = BitfieldExtractS32 %2, 0x4, 0x4\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=Offset binding=0:1} idx=1 %0, %1, %3, %4\n"},
        {"1D array: index A0 after x and 0", Tex(1, 1, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1 = TextureSample {Texture2D|Array fmt=Unknown flags=None binding=0:1} idx=1 %1, 0x0, %0\n"},
        {"2D array, LOD mode 3, depth compare: LOD B0 read before reference B1", Tex(3, 0xF, 3).Bit(50),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r8\n"
         "  %4 = Copy r9\n"
         "  r1, r2, r3, r4 = TextureSample {Texture2D|Array|Shadow fmt=Unknown flags=LodLevel binding=0:1} idx=15 %1, "
         "%2, %0, %4, %3\n"},
        {"3D", Tex(4, 1, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  r1 = TextureSample {Texture3D fmt=Unknown flags=None binding=0:1} idx=1 %0, %1, %2\n"},
        {"3D array", Tex(5, 1, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r5\n"
         "  r1 = TextureSample {Texture3D|Array fmt=Unknown flags=None binding=0:1} idx=1 %1, %2, %3, %0\n"},
        {"cube", Tex(6, 1, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  r1 = TextureSample {TextureCube fmt=Unknown flags=None binding=0:1} idx=1 %0, %1, %2\n"},
        {"cube array", Tex(7, 1, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r5\n"
         "  r1 = TextureSample {TextureCube|Array fmt=Unknown flags=None binding=0:1} idx=1 %1, %2, %3, %0\n"},
        {"LOD mode 1: constant LOD 0", Tex(2, 3, 1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1, r2 = TextureSample {Texture2D fmt=Unknown flags=LodLevel binding=0:1} idx=3 %0, %1, 0x0\n"},
        {"LOD mode 2: bias", Tex(2, 3, 2),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1, r2 = TextureSample {Texture2D fmt=Unknown flags=LodBias binding=0:1} idx=3 %0, %1, %2\n"},
        {"LOD mode 3: level", Tex(2, 3, 3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1, r2 = TextureSample {Texture2D fmt=Unknown flags=LodLevel binding=0:1} idx=3 %0, %1, %2\n"},
        {"LOD mode 4 reads B0 and drops it", Tex(2, 3, 4),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1, r2 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=3 %0, %1\n"},
        {"LOD mode 5 reads B0 and drops it", Tex(2, 3, 5),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1, r2 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=3 %0, %1\n"},
        {"LOD mode 6: bias", Tex(2, 3, 6),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1, r2 = TextureSample {Texture2D fmt=Unknown flags=LodBias binding=0:1} idx=3 %0, %1, %2\n"},
        {"LOD mode 7: level", Tex(2, 3, 7),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1, r2 = TextureSample {Texture2D fmt=Unknown flags=LodLevel binding=0:1} idx=3 %0, %1, %2\n"},
        {"bias after offsets", Tex(2, 1, 2).Bit(54),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = BitfieldExtractS32 %3, 0x0, 0x4\n"
         "  %5 = BitfieldExtractS32 %3, 0x4, 0x4\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=LodBias|Offset binding=0:1} idx=1 %0, %1, %4, %5, %2\n"},
        {"component mask 5: two destinations", Tex(2, 5, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r1, r2 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=5 %0, %1\n"},
        {"Dest 254 with mask 15: one destination", Tex(2, 0xF, 0).Dest(254),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  r254 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=15 %0, %1\n"},
        {"Dest RZ emits nothing", Tex(2, 0xF, 3).Dest(255), ""},
        {"TEX.B: handle B0, bias B1, offsets B2; no binding", TexB(2, 1, 2).Bit(36),
         "  %0 = Copy r8\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r9\n"
         "  %4 = Copy r10\n"
         "  %5 = BitfieldExtractS32 %4, 0x0, 0x4\n"
         "  %6 = BitfieldExtractS32 %4, 0x4, 0x4\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=Bindless|LodBias|Offset binding=0:0} idx=1 %0, %1, %2, %5, "
         "%6, %3\n"},
        {"TEX.B depth compare, LOD mode 7", TexB(3, 1, 7).Bit(50),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r4\n"
         "  %4 = Copy r9\n"
         "  %5 = Copy r10\n"
         "  r1 = TextureSample {Texture2D|Array|Shadow fmt=Unknown flags=Bindless|LodLevel binding=0:0} idx=1 %1, %2, "
         "%3, %0, %5, %4\n"},
        {"TLD 1D with LOD: 2D fetch, LOD B0", Tld(0, 1, true),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %0, 0x0, %1\n"},
        {"TLD 2D LOD and offsets", Tld(2, 1, true).Bit(35),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = BitfieldExtractS32 %3, 0x0, 0x4\n"
         "  %5 = BitfieldExtractS32 %3, 0x4, 0x4\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel|Offset binding=0:1} idx=1 %0, %1, %2, "
         "%4, %5\n"},
        {"TLD multisample with LOD: B0 dropped, B1 sample index", Tld(2, 0xF, true).Bit(50),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  r1, r2, r3, r4 = TextureSample {Texture2D|Multisample fmt=Unknown flags=IntCoords binding=0:1} idx=15 %0, "
         "%1, %3\n"},
        {"TLD multisample without LOD: B0 sample index", Tld(2, 1, false).Bit(50),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture2D|Multisample fmt=Unknown flags=IntCoords binding=0:1} idx=1 %0, %1, %2\n"},
        {"TLD.B 1D without LOD is always a buffer fetch", TldB(0, 1, false),
         "  %0 = Copy r8\n"
         "  %1 = Copy r2\n"
         "  r1 = TextureSample {TextureBuffer fmt=Unknown flags=Bindless|IntCoords binding=0:0} idx=1 %0, %1\n"},
        {"TLD.B 1D array stays a 2D array fetch", TldB(1, 1, false),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2 = Copy r3\n"
         "  r1 = TextureSample {Texture2D|Array fmt=Unknown flags=Bindless|IntCoords|LodLevel binding=0:0} idx=1 %1, "
         "%2, 0x0, %0, 0x0\n"},
    });
}

// Runs through all sixteen values of the 4-bit target field for TEXS and TLDS, with the default
// write mask giving the single destination r1. Scalar targets split coordinates across both
// cursors: TEXS target 1 takes x from r2 and y from r8, target 3 takes x and y from r2 and r3 and
// leaves r8 for the LOD, and target 7 spends r2 on the array index, then reads x from r3 and y
// from r8.
TEST(Texture, ScalarTargetsOverTheWholeField) {
    // A target that selects a level without having a LOD register gets the constant 0x0, as in
    // TEXS 0, 2, 6, 8, 9 and 11. TLDS puts LodLevel on each valid target, multisample target 6
    // included, where the r8 value is the last source. Its array target 8 takes both coordinates
    // from r8 and r9, unlike TEXS 7. TEXS 14 and 15 and TLDS 3, 9, 10, 11, 13, 14 and 15 have no
    // sampler type and emit nothing.
    ExpectCases({
        {"TEXS target 0", Texs(0),
         "  %0 = Copy r2\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=LodLevel binding=0:1} idx=1 %0, 0x0, 0x0\n"},
        {"TEXS target 1", Texs(1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=1 %0, %1\n"},
        {"TEXS target 2", Texs(2),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=LodLevel binding=0:1} idx=1 %0, %1, 0x0\n"},
        {"TEXS target 3", Texs(3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=LodLevel binding=0:1} idx=1 %0, %1, %2\n"},
        {"TEXS target 4", Texs(4),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture2D|Shadow fmt=Unknown flags=None binding=0:1} idx=1 %0, %1, %2\n"},
        {"TEXS target 5", Texs(5),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  r1 = TextureSample {Texture2D|Shadow fmt=Unknown flags=LodLevel binding=0:1} idx=1 %0, %1, %2, %3\n"},
        {"TEXS target 6", Texs(6),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture2D|Shadow fmt=Unknown flags=LodLevel binding=0:1} idx=1 %0, %1, %2, 0x0\n"},
        {"TEXS target 7", Texs(7),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture2D|Array fmt=Unknown flags=None binding=0:1} idx=1 %1, %2, %0\n"},
        {"TEXS target 8", Texs(8),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture2D|Array fmt=Unknown flags=LodLevel binding=0:1} idx=1 %1, %2, %0, 0x0\n"},
        {"TEXS target 9", Texs(9),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  r1 = TextureSample {Texture2D|Array|Shadow fmt=Unknown flags=LodLevel binding=0:1} idx=1 %1, %2, %0, %3, "
         "0x0\n"},
        {"TEXS target 10", Texs(10),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture3D fmt=Unknown flags=None binding=0:1} idx=1 %0, %1, %2\n"},
        {"TEXS target 11", Texs(11),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture3D fmt=Unknown flags=LodLevel binding=0:1} idx=1 %0, %1, %2, 0x0\n"},
        {"TEXS target 12", Texs(12),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {TextureCube fmt=Unknown flags=None binding=0:1} idx=1 %0, %1, %2\n"},
        {"TEXS target 13", Texs(13),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  r1 = TextureSample {TextureCube fmt=Unknown flags=LodLevel binding=0:1} idx=1 %0, %1, %2, %3\n"},
        {"TEXS target 14", Texs(14), ""},
        {"TEXS target 15", Texs(15), ""},
        {"TLDS target 0", Tlds(0),
         "  %0 = Copy r2\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %0, 0x0, 0x0\n"},
        {"TLDS target 1", Tlds(1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %0, 0x0, %1\n"},
        {"TLDS target 2", Tlds(2),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %0, %1, 0x0\n"},
        {"TLDS target 3", Tlds(3), ""},
        {"TLDS target 4", Tlds(4),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = BitfieldExtractS32 %2, 0x0, 0x4\n"
         "  %4 = BitfieldExtractS32 %2, 0x4, 0x4\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel|Offset binding=0:1} idx=1 %0, %1, 0x0, "
         "%3, %4\n"},
        {"TLDS target 5", Tlds(5),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %0, %1, %2\n"},
        {"TLDS target 6", Tlds(6),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture2D|Multisample fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %0, %1, "
         "%2\n"},
        {"TLDS target 7", Tlds(7),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1 = TextureSample {Texture3D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %0, %1, %2, 0x0\n"},
        {"TLDS target 8", Tlds(8),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2 = Copy r9\n"
         "  r1 = TextureSample {Texture2D|Array fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %1, %2, %0, "
         "0x0\n"},
        {"TLDS target 9", Tlds(9), ""},
        {"TLDS target 10", Tlds(10), ""},
        {"TLDS target 11", Tlds(11), ""},
        {"TLDS target 12", Tlds(12),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = BitfieldExtractS32 %3, 0x0, 0x4\n"
         "  %5 = BitfieldExtractS32 %3, 0x4, 0x4\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel|Offset binding=0:1} idx=1 %0, %1, %2, "
         "%4, %5\n"},
        {"TLDS target 13", Tlds(13), ""},
        {"TLDS target 14", Tlds(14), ""},
        {"TLDS target 15", Tlds(15), ""},
    });
}

// F16 forms sample into temporaries and then pack two results into each register. A missing
// partner is filled with 0x0: mask 13 returns x, z and w, so r1 gets x with z and r20 gets w with
// 0. Forms without F16 write the registers straight from the sample.
TEST(Texture, ScalarHalfPrecisionAndDestinations) {
    // Writing to RZ drops the copy but not the computation: the pack for an absent Dest2 stays in
    // the dump with no copy after it. Where the sample writes registers itself, an RZ destination
    // is kept as a 0x0 placeholder, because destinations pair up with the set bits of idx in
    // order. With Dest RZ and mask 15, x and y fall on placeholders, and z and w still reach r20
    // and r21.
    ExpectCases({
        {"TEXS F16 mask 1: Dest gets (x, 0); the copy to RZ vanishes", TexsF16(1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=1 %0, %1\n"
         "  %3 = PackHalf2x16 %2, 0x0\n"
         "  r1 = Copy %3\n"
         "  %4 = PackHalf2x16 0x0, 0x0\n"},
        {"TEXS F16 mask 13: (x, z) to Dest, (w, 0) to Dest2", TexsF16(1, 2, 20),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2, %3, %4 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=13 %0, %1\n"
         "  %5 = PackHalf2x16 %2, %3\n"
         "  r1 = Copy %5\n"
         "  %6 = PackHalf2x16 %4, 0x0\n"
         "  r20 = Copy %6\n"},
        {"TLDS F16 mask 7", TldsF16(2, 0, 20),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2, %3, %4 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=7 %0, %1, 0x0\n"
         "  %5 = PackHalf2x16 %2, %3\n"
         "  r1 = Copy %5\n"
         "  %6 = PackHalf2x16 %4, 0x0\n"
         "  r20 = Copy %6\n"},
        {"TEXS with Dest RZ writes only Dest2 registers", Texs(1, 4, 20).Dest(255),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  0x0, 0x0, r20, r21 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=15 %0, %1\n"},
        {"TEXS with both destinations RZ emits nothing", Texs(14, 4, 255).Dest(255), ""},
        {"TEXS Dest 254: Dest + 1 is RZ", Texs(1, 4).Dest(254),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  r254, 0x0 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=3 %0, %1\n"},
    });
}

// Gather sources end with the component number, which a depth compare leaves out. The reference
// precedes the offsets among the sources even when it is read later: with both in TLD4S, r8 holds
// the offsets and r9 the reference. In the 1D depth-compare row the closing 0x0 is the y offset of
// a 2D gather, not a component. Dest2 chooses the TLD4S mask: 255 gives idx=3 into r1 and r2, and
// 20 gives idx=15 with two more results in r20 and r21.
TEST(Texture, GatherSourcesAndOffsets) {
    // Gather offsets are signed 6-bit fields that start on byte boundaries, so a register value of
    // 0x3F02 means x 2 and y -1. Four offsets for a 2D gather need eight fields, which is exactly
    // what the bytes of r8 and r9 hold. A cube needs twelve, so after the eighth the extraction
    // starts over at r8, and %13 to %16 repeat the fields of %5 to %8. Offset mode 3 reads no B
    // register at all.
    ExpectCases({
        {"TLD4S: x A0, y B0, gather component", Tld4s(255, false, false, 3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  r1, r2 = TextureSample {Texture2D fmt=Unknown flags=Gather binding=0:1} idx=3 %0, %1, 0x3\n"},
        {"TLD4S offsets: y A1, 6-bit offsets from B0", Tld4s(255, false, true, 1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = BitfieldExtractS32 %2, 0x0, 0x6\n"
         "  %4 = BitfieldExtractS32 %2, 0x8, 0x6\n"
         "  r1, r2 = TextureSample {Texture2D fmt=Unknown flags=Gather|Offset binding=0:1} idx=3 %0, %1, %3, %4, "
         "0x1\n"},
        {"TLD4S depth compare: reference B0, no component", Tld4s(255, true, false, 2),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  r1, r2 = TextureSample {Texture2D|Shadow fmt=Unknown flags=Gather binding=0:1} idx=3 %0, %1, %2\n"},
        {"TLD4S depth compare and offsets: reference B1 before offsets of B0", Tld4s(20, true, true, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = BitfieldExtractS32 %2, 0x0, 0x6\n"
         "  %5 = BitfieldExtractS32 %2, 0x8, 0x6\n"
         "  r1, r2, r20, r21 = TextureSample {Texture2D|Shadow fmt=Unknown flags=Gather|Offset binding=0:1} idx=15 %0, "
         "%1, %3, %4, %5\n"},
        {"TLD4S F16", Tld4sF16(20, true, false, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3, %4, %5, %6 = TextureSample {Texture2D|Shadow fmt=Unknown flags=Gather binding=0:1} idx=15 %0, %1, %2\n"
         "  %7 = PackHalf2x16 %3, %4\n"
         "  r1 = Copy %7\n"
         "  %8 = PackHalf2x16 %5, %6\n"
         "  r20 = Copy %8\n"},
        {"TLD4 four offsets from the bytes of B0 and B1", Tld4(2, 0xF, 2, 1),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r8\n"
         "  %3 = Copy r9\n"
         "  %4 = BitfieldExtractS32 %2, 0x0, 0x6\n"
         "  %5 = BitfieldExtractS32 %2, 0x8, 0x6\n"
         "  %6 = BitfieldExtractS32 %2, 0x10, 0x6\n"
         "  %7 = BitfieldExtractS32 %2, 0x18, 0x6\n"
         "  %8 = BitfieldExtractS32 %3, 0x0, 0x6\n"
         "  %9 = BitfieldExtractS32 %3, 0x8, 0x6\n"
         "  %10 = BitfieldExtractS32 %3, 0x10, 0x6\n"
         "  %11 = BitfieldExtractS32 %3, 0x18, 0x6\n"
         "  r1, r2, r3, r4 = TextureSample {Texture2D fmt=Unknown flags=Gather|Offsets binding=0:1} idx=15 %0, %1, %4, "
         "%5, %6, %7, %8, %9, %10, %11, 0x1\n"},
        {"TLD4 1D, one offset, depth compare", Tld4(0, 1, 1, 0).Bit(50),
         "  %0 = Copy r2\n"
         "  %1 = Copy r8\n"
         "  %2 = Copy r9\n"
         "  %3 = BitfieldExtractS32 %1, 0x0, 0x6\n"
         "  r1 = TextureSample {Texture2D|Shadow fmt=Unknown flags=Gather|Offset binding=0:1} idx=1 %0, 0x0, %2, %3, "
         "0x0\n"},
        {"TLD4 2D array, offset mode 3 adds nothing", Tld4(3, 1, 3, 3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  r1 = TextureSample {Texture2D|Array fmt=Unknown flags=Gather binding=0:1} idx=1 %1, %2, %0, 0x3\n"},
        {"TLD4 cube four offsets wrap the packed registers", Tld4(6, 1, 2, 0),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r8\n"
         "  %4 = Copy r9\n"
         "  %5 = BitfieldExtractS32 %3, 0x0, 0x6\n"
         "  %6 = BitfieldExtractS32 %3, 0x8, 0x6\n"
         "  %7 = BitfieldExtractS32 %3, 0x10, 0x6\n"
         "  %8 = BitfieldExtractS32 %3, 0x18, 0x6\n"
         "  %9 = BitfieldExtractS32 %4, 0x0, 0x6\n"
         "  %10 = BitfieldExtractS32 %4, 0x8, 0x6\n"
         "  %11 = BitfieldExtractS32 %4, 0x10, 0x6\n"
         "  %12 = BitfieldExtractS32 %4, 0x18, 0x6\n"
         "  %13 = BitfieldExtractS32 %3, 0x0, 0x6\n"
         "  %14 = BitfieldExtractS32 %3, 0x8, 0x6\n"
         "  %15 = BitfieldExtractS32 %3, 0x10, 0x6\n"
         "  %16 = BitfieldExtractS32 %3, 0x18, 0x6\n"
         "  r1 = TextureSample {TextureCube fmt=Unknown flags=Gather|Offsets binding=0:1} idx=1 %0, %1, %2, %5, %6, "
         "%7, %8, %9, %10, %11, %12, %13, %14, %15, %16, 0x0\n"},
        {"TLD4.B handle B0, one offset", Tld4B(2, 1, 1, 2),
         "  %0 = Copy r8\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Copy r9\n"
         "  %4 = BitfieldExtractS32 %3, 0x0, 0x6\n"
         "  %5 = BitfieldExtractS32 %3, 0x8, 0x6\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=Bindless|Gather|Offset binding=0:0} idx=1 %0, %1, %2, %4, "
         "%5, 0x2\n"},
        {"TLD4 Dest RZ", Tld4(2, 1, 0, 0).Dest(255), ""},
    });
}

// TMML handles its mask bits in crossed order: bit 0 selects LOD component 1, and bit 1 component
// 0, which the dump shows without an idx. Each value is multiplied by 0x43800000, the FP32 bits of
// 256.0, and converted to an integer, so an LOD of 1.5 is stored as 384. A z or w bit stores 0
// behind an IR comment. Written registers stay packed, so mask 5 fills r1 and r2, and writing ends
// before register 255.
TEST(Texture, LodAndDerivativeForms) {
    // TXD packs array index and offsets into the A register after the coordinates: the low 16 bits
    // are the index, bits 16 to 19 the x offset and bits 20 to 23 the y offset. With r4 =
    // 0x00210003 that is layer 3 and offset (1, 2). The 3D row shows this register being read even
    // when nothing uses it. Derivatives come from r8 onwards, four values for 2D and six for 3D.
    // TXD.B has its handle in r2, unlike TMML.B, which has it in r8.
    ExpectCases({
        {"TMML mask 5: x gets LOD component 1, z a comment and 0", Tmml(2, 5),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Lod {Texture2D fmt=Unknown flags=None binding=0:1} idx=1 %0, %1\n"
         "  %3 = Multiply|FP32 %2, 0x43800000\n"
         "  %4 = ConvertFP32ToS32 %3\n"
         "  r1 = Copy %4\n"
         "  // Unsupported component z or w found\n"
         "  r2 = Copy 0x0\n"},
        {"TMML 1D array at Dest 254 stops before RZ", Tmml(1, 3).Dest(254),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Lod {Texture2D|Array fmt=Unknown flags=None binding=0:1} idx=1 %1, 0x0, %0\n"
         "  %3 = Multiply|FP32 %2, 0x43800000\n"
         "  %4 = ConvertFP32ToS32 %3\n"
         "  r254 = Copy %4\n"},
        {"TMML.B handle B0; mask bit 1 gets component 0", TmmlB(2, 2),
         "  %0 = Copy r8\n"
         "  %1 = Copy r2\n"
         "  %2 = Copy r3\n"
         "  %3 = Lod {Texture2D fmt=Unknown flags=Bindless binding=0:0} %0, %1, %2\n"
         "  %4 = Multiply|FP32 %3, 0x43800000\n"
         "  %5 = ConvertFP32ToS32 %4\n"
         "  r1 = Copy %5\n"},
        {"TMML Dest RZ", Tmml(2, 1).Dest(255), ""},
        {"TXD 2D array with offsets: index and offsets share the packed register", Txd(3, 1, true),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = BitwiseAnd %2, 0xFFFF\n"
         "  %4 = Copy r8\n"
         "  %5 = Copy r9\n"
         "  %6 = Copy r10\n"
         "  %7 = Copy r11\n"
         "  %8 = BitfieldExtractS32 %2, 0x10, 0x4\n"
         "  %9 = BitfieldExtractS32 %2, 0x14, 0x4\n"
         "  r1 = TextureSample {Texture2D|Array fmt=Unknown flags=Derivatives|Offset binding=0:1} idx=1 %0, %1, %3, "
         "%4, %5, %6, %7, %8, %9\n"},
        {"TXD 3D derivatives from six B registers", Txd(4, 1, false),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r5\n"
         "  %4 = Copy r8\n"
         "  %5 = Copy r9\n"
         "  %6 = Copy r10\n"
         "  %7 = Copy r11\n"
         "  %8 = Copy r12\n"
         "  %9 = Copy r13\n"
         "  r1 = TextureSample {Texture3D fmt=Unknown flags=Derivatives binding=0:1} idx=1 %0, %1, %2, %4, %5, %6, %7, "
         "%8, %9\n"},
        {"TXD.B 1D: handle A0, zeros after every x-only value", TxdB(0, 1, true),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r8\n"
         "  %4 = Copy r9\n"
         "  %5 = BitfieldExtractS32 %2, 0x10, 0x4\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=Bindless|Derivatives|Offset binding=0:0} idx=1 %0, %1, "
         "0x0, %3, 0x0, %4, 0x0, %5, 0x0\n"},
        {"TXD Dest RZ", Txd(2, 1, false).Dest(255), ""},
    });
}

// A dimension query emits one TextureQuerySize per mask bit, with idx naming the component, and
// stores the results in consecutive registers: mask 0xB asks for components 0, 1 and 3 and fills
// r1 to r3. The bound form reads its LOD from r2; the bindless form finds the handle there and the
// LOD in r3.
TEST(Texture, QueryForms) {
    // A texture-type query answers bit 2 of the mask with the sample count. Bits 0 and 1 produce
    // no write but still use up a destination, so mask 7 places the count in r3 while mask 4
    // places it in r1. A bindless query has no bound texture to take a type from, so the type
    // follows the request: Texture3D when z is asked for, Texture2D without it, and multisample
    // for a texture-type query.
    ExpectCases({
        {"TXQ dimension, mask 0xB", Txq(1, 0xB),
         "  %0 = Copy r2\n"
         "  %1 = TextureQuerySize {Texture2D fmt=Unknown flags=None binding=0:1} %0\n"
         "  r1 = Copy %1\n"
         "  %2 = TextureQuerySize {Texture2D fmt=Unknown flags=None binding=0:1} idx=1 %0\n"
         "  r2 = Copy %2\n"
         "  %3 = TextureQuerySize {Texture2D fmt=Unknown flags=None binding=0:1} idx=3 %0\n"
         "  r3 = Copy %3\n"},
        {"TXQ dimension at Dest 254", Txq(1, 0xF).Dest(254),
         "  %0 = Copy r2\n"
         "  %1 = TextureQuerySize {Texture2D fmt=Unknown flags=None binding=0:1} %0\n"
         "  r254 = Copy %1\n"},
        {"TXQ texture type, mask 7: samples to Dest + 2", Txq(2, 7),
         "  %0 = Copy r2\n"
         "  %1 = TextureQuerySamples {Texture2D fmt=Unknown flags=None binding=0:1} %0\n"
         "  r3 = Copy %1\n"},
        {"TXQ texture type, mask 3 writes nothing", Txq(2, 3), "  %0 = Copy r2\n"},
        {"TXQ sampler filter is unsupported", Txq(16, 1), ""},
        {"TXQ Dest RZ", Txq(1, 1).Dest(255), ""},
        {"TXQ.B dimension with z: 3D, handle A0, LOD A1", TxqB(1, 4),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = TextureQuerySize {Texture3D fmt=Unknown flags=Bindless binding=0:0} idx=2 %0, %1\n"
         "  r1 = Copy %2\n"},
        {"TXQ.B dimension without z: 2D", TxqB(1, 3),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = TextureQuerySize {Texture2D fmt=Unknown flags=Bindless binding=0:0} %0, %1\n"
         "  r1 = Copy %2\n"
         "  %3 = TextureQuerySize {Texture2D fmt=Unknown flags=Bindless binding=0:0} idx=1 %0, %1\n"
         "  r2 = Copy %3\n"},
        {"TXQ.B texture type: 2D multisample", TxqB(2, 4),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = TextureQuerySamples {Texture2D|Multisample fmt=Unknown flags=Bindless binding=0:0} %0, %1\n"
         "  r1 = Copy %2\n"},
    });
}

// Every (Dest2, write mask) pair: the mask on the operation and the destination registers
// (Dest r1, Dest2 r20; RZ for Dest2 selects row 0).
TEST(Texture, ScalarComponentMaskTable) {
    // Component masks for a Dest2 of RZ, indexed by the write-mask field. The first four columns
    // pick one component and the rest pick pairs: column 5 is 9, which is x and w. One or two
    // results fit in Dest and Dest + 1, so no second destination is needed.
    const int row0[8] = {1, 2, 4, 8, 3, 9, 10, 12};
    // Masks with Dest2 present select three or four components, for example column 2 with 13 for
    // x, z and w. The last three columns select nothing, yet the sample is still emitted, without
    // destinations.
    const int row1[8] = {7, 11, 13, 14, 15, 0, 0, 0};
    // The first two selected components go to Dest and Dest + 1 and the remainder to Dest2
    // onwards, whichever components they are. With mask 14, r1 gets y, r2 gets z and r20 gets w.
    const char* row1Dests[8] = {
        "r1, r2, r20", "r1, r2, r20", "r1, r2, r20", "r1, r2, r20", "r1, r2, r20, r21", "", "", ""};
    for (unsigned writeMask = 0; writeMask < 8; writeMask++) {
        for (unsigned dest2 : {255u, 20u}) {
            TexFixture fixture;
            const std::string dump = fixture.Emit(Texs(1, writeMask, dest2));
            const int mask = dest2 == 255 ? row0[writeMask] : row1[writeMask];
            // Row 0 holds no empty or three-component mask, so the bit count alone decides between
            // one and two registers: write mask 5 maps to 9, has two bits and expects r1 and r2.
            std::string dests = dest2 == 255 ? (std::popcount(static_cast<unsigned>(mask)) == 1 ? "r1" : "r1, r2")
                                             : row1Dests[writeMask];
            std::string prefix = dests.empty() ? "" : dests + " = ";
            // The dump leaves idx out when it is 0, so write mask 5 with Dest2 20 has to give a
            // bare TextureSample line. The two leading spaces matter in that case: they keep the
            // search from matching inside a line such as "r1 = TextureSample", where a single
            // space comes before the name.
            std::string expected = "  " + prefix + "TextureSample {Texture2D fmt=Unknown flags=None binding=0:1}" +
                                   (mask != 0 ? fmt::format(" idx={}", mask) : std::string()) + " %0, %1\n";
            EXPECT_NE(dump.find(expected), std::string::npos)
                << "write mask " << writeMask << ", Dest2 " << dest2 << ":\n"
                << dump;
        }
    }
}

// A bound 1D TLD without LOD or offsets can mean a buffer or a 1D texture, and the word does not
// tell which. The emitter asks the accessor for the type, and the answer changes the shape of the
// operation: a buffer fetch has one coordinate and neither y nor LOD.
TEST(Texture, TldOneDimensionalAsksWhetherItIsABuffer) {
    TexFixture buffer;
    buffer.Accessor.SetSamplerType(5, SamplerType::TextureBuffer);
    EXPECT_EQ(buffer.Emit(Tld(0, 1, false)),
              "  %0 = Copy r2\n"
              "  r1 = TextureSample {TextureBuffer fmt=Unknown flags=IntCoords binding=0:1} idx=1 %0\n");
    // One question per instruction: setting up the binding must not ask for the type a second
    // time.
    EXPECT_EQ(buffer.Accessor.CallCount("QuerySamplerType"), 1);
    EXPECT_EQ(buffer.Bindings(), "texture h=5 TextureBuffer binding=0:1 usage=ResScaleUnsupported, NeedsScaleValue\n");

    TexFixture plain;
    EXPECT_EQ(plain.Emit(Tld(0, 1, false)),
              "  %0 = Copy r2\n"
              "  r1 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel binding=0:1} idx=1 %0, 0x0, 0x0\n");
    EXPECT_EQ(plain.Accessor.CallCount("QuerySamplerType"), 1);

    // Any LOD, offset, array, multisample or TEX form keeps the question away.
    for (std::uint64_t word :
         {std::uint64_t(Tld(0, 1, true)), std::uint64_t(Tld(0, 1, false).Bit(35)), std::uint64_t(Tld(1, 1, false)),
          std::uint64_t(Tex(0, 1, 1)), std::uint64_t(TldB(0, 1, false))}) {
        TexFixture fixture;
        // The accessor would answer TextureBuffer here, so a word that did ask could also change
        // its output. TLD.B must skip the question too, although it is emitted as a buffer fetch,
        // because it has no bound handle to ask about.
        fixture.Accessor.SetSamplerType(5, SamplerType::TextureBuffer);
        fixture.Emit(word);
        EXPECT_EQ(fixture.Accessor.CallCount("QuerySamplerType"), 0) << std::hex << word;
    }

    // TLDS target 0 is the scalar counterpart, x alone with no LOD register, and has to ask in the
    // same way.
    TexFixture tlds;
    tlds.Accessor.SetSamplerType(5, SamplerType::TextureBuffer);
    EXPECT_EQ(tlds.Emit(Tlds(0)),
              "  %0 = Copy r2\n"
              "  r1 = TextureSample {TextureBuffer fmt=Unknown flags=IntCoords binding=0:1} idx=1 %0\n");
    TexFixture tldsOther;
    tldsOther.Accessor.SetSamplerType(5, SamplerType::TextureBuffer);
    // Target 1 takes a level from r8, and an explicit level already rules out the buffer form.
    tldsOther.Emit(Tlds(1));
    EXPECT_EQ(tldsOther.Accessor.CallCount("QuerySamplerType"), 0);
}

// A result that goes to RZ makes the whole instruction unnecessary, so the emitter has to leave
// before it looks at the texture. The words chosen are ones that consult the accessor about the
// type when they have a real destination.
TEST(Texture, DestinationRzAsksNothingAndReadsNothing) {
    for (std::uint64_t word : {std::uint64_t(Tld(0, 1, false).Dest(255)), std::uint64_t(Txq(1, 1).Dest(255)),
                               std::uint64_t(Tlds(0).Dest(255))}) {
        TexFixture fixture;
        EXPECT_EQ(fixture.Emit(word), "");
        // A lone CreateBinding call is accepted, since it asks nothing about the texture. Any
        // other entry, or a second one, fails the test.
        EXPECT_TRUE(fixture.Accessor.Calls.empty() ||
                    (fixture.Accessor.Calls.size() == 1 && fixture.Accessor.Calls[0] == "CreateBinding"))
            << fixture.Accessor.Calls.size();
        EXPECT_EQ(fixture.Bindings(), "");
    }
}

// A word with an unusable target or query is dropped with one warning instead of an exception. The
// binding list has to stay empty, or the shader would declare a texture that no operation uses.
TEST(Texture, InvalidTargetsAndQueriesAreWarnings) {
    struct Case {
        std::uint64_t Word;
        const char* Message;
    };
    // The destinations make no difference to the message, as the second TEXS row with its other
    // mask and Dest2 shows. Queries 16 and 22 are known by name and still unsupported; 9 has no
    // name, so the text falls back to its number.
    const Case cases[] = {
        {Texs(14), "Invalid texture sampler type."},
        {Texs(15, 3, 20), "Invalid texture sampler type."},
        {Tlds(3), "Invalid texel fetch sampler type."},
        {Tlds(13), "Invalid texel fetch sampler type."},
        {Txq(16, 1), "Invalid or unsupported query type \"TexSamplerFilter\"."},
        {TxqB(22, 1), "Invalid or unsupported query type \"TexSamplerBorderColor\"."},
        {Txq(9, 1), "Invalid or unsupported query type \"9\"."},
    };
    for (const Case& c : cases) {
        TexFixture fixture;
        EXPECT_EQ(fixture.Emit(c.Word), "");
        // ASSERT instead of EXPECT, because a line below indexes LogLines[0]; leaving the test
        // here avoids reading from an empty vector when no warning was logged.
        ASSERT_EQ(fixture.Accessor.LogLines.size(), 1u) << c.Message;
        EXPECT_EQ(fixture.Accessor.LogLines[0], c.Message);
        EXPECT_EQ(fixture.Bindings(), "");
    }
}

// A register cursor does not wrap after 255. Register 255 still counts as a read and produces a
// Copy of 0x0, whereas 256 and above hand back the constant without appending anything. The
// difference shifts the %n numbers, so the rows fix it: coordinates from r254 for a 3D texture
// give Copy r254, Copy 0x0 and a bare 0x0 for z.
TEST(Texture, CursorsPastRegister255YieldConstantZero) {
    // TXD from r252 asks for registers 252 to 257: three real copies, one RZ copy and two bare
    // constants. In the depth-compare row the LOD is read first and gets the RZ copy %2, so the
    // reference is the bare constant, which stands ahead of %2 because references precede levels.
    // TLD4 extracts its offset fields from a constant just as from a register, and those
    // extractions stay in the dump.
    ExpectCases({
        {"A from r254 for 3D: r254, RZ copy, then the constant", Tex(4, 1, 0).SrcA(254),
         "  %0 = Copy r254\n"
         "  %1 = Copy 0x0\n"
         "  r1 = TextureSample {Texture3D fmt=Unknown flags=None binding=0:1} idx=1 %0, %1, 0x0\n"},
        {"B from RZ: LOD copies RZ, the reference past it is the constant", Tex(2, 1, 3).Bit(50).SrcB(255),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy 0x0\n"
         "  r1 = TextureSample {Texture2D|Shadow fmt=Unknown flags=LodLevel binding=0:1} idx=1 %0, %1, 0x0, %2\n"},
        {"TXD 3D derivatives run past RZ", Txd(4, 1, false).SrcB(252),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy r4\n"
         "  %3 = Copy r5\n"
         "  %4 = Copy r252\n"
         "  %5 = Copy r253\n"
         "  %6 = Copy r254\n"
         "  %7 = Copy 0x0\n"
         "  r1 = TextureSample {Texture3D fmt=Unknown flags=Derivatives binding=0:1} idx=1 %0, %1, %2, %4, %5, %6, %7, "
         "0x0, 0x0\n"},
        {"TLD4 packed offsets past RZ are constants", Tld4(2, 1, 2, 0).SrcB(255),
         "  %0 = Copy r2\n"
         "  %1 = Copy r3\n"
         "  %2 = Copy 0x0\n"
         "  %3 = BitfieldExtractS32 %2, 0x0, 0x6\n"
         "  %4 = BitfieldExtractS32 %2, 0x8, 0x6\n"
         "  %5 = BitfieldExtractS32 %2, 0x10, 0x6\n"
         "  %6 = BitfieldExtractS32 %2, 0x18, 0x6\n"
         "  %7 = BitfieldExtractS32 0x0, 0x0, 0x6\n"
         "  %8 = BitfieldExtractS32 0x0, 0x8, 0x6\n"
         "  %9 = BitfieldExtractS32 0x0, 0x10, 0x6\n"
         "  %10 = BitfieldExtractS32 0x0, 0x18, 0x6\n"
         "  r1 = TextureSample {Texture2D fmt=Unknown flags=Gather|Offsets binding=0:1} idx=1 %0, %1, %3, %4, %5, %6, "
         "%7, %8, %9, %10, 0x0\n"},
    });
}

// Follows what the resource manager remembers across instructions, which is why later words go
// through EmitNext: Emit would rebuild the manager and start again at 0:1. The type printed in an
// operation is the one its own word asks for, while the type in the binding list belongs to the
// handle, and the two may differ.
TEST(Texture, BindingsFollowTheOperationTypeAndHandle) {
    // One shader: handles get bindings in order of first use; a repeated handle keeps its
    // binding; a query's type yields to a sample's.
    TexFixture fixture;
    fixture.Emit(Tex(3, 1, 3).Bit(50));
    fixture.EmitNext(Tmml(6, 1).Set(36, 13, 9));
    const std::string dump = fixture.EmitNext(Tex(3, 1, 0));
    // Shadow stays on handle 5 from its first use although the last word does not compare depth,
    // and no third line appears, since the same handle leads back to the existing entry.
    EXPECT_EQ(fixture.Bindings(), "texture h=5 Texture2D, Array, Shadow binding=0:1 usage=None\n"
                                  "texture h=9 TextureCube binding=0:2 usage=None\n");
    EXPECT_NE(dump.find("Lod {TextureCube fmt=Unknown flags=None binding=0:2}"), std::string::npos) << dump;
    EXPECT_NE(dump.find("TextureSample {Texture2D|Array fmt=Unknown flags=None binding=0:1}"), std::string::npos)
        << dump;

    TexFixture query;
    // A bound TXQ carries no dimensions in its word, so the type comes from the accessor and shows
    // up in both the operation and the binding.
    query.Accessor.SetSamplerType(5, SamplerType::Texture3D);
    EXPECT_EQ(query.Emit(Txq(1, 1)), "  %0 = Copy r2\n"
                                     "  %1 = TextureQuerySize {Texture3D fmt=Unknown flags=None binding=0:1} %0\n"
                                     "  r1 = Copy %1\n");
    EXPECT_EQ(query.Bindings(), "texture h=5 Texture3D binding=0:1 usage=ResScaleUnsupported, NeedsScaleValue\n");

    // A query's type yields to the type a sample asks for; the binding stays.
    TexFixture yielding;
    yielding.Emit(Txq(2, 4));
    EXPECT_EQ(yielding.Bindings(), "texture h=5 Texture2D binding=0:1 usage=None\n");
    const std::string both = yielding.EmitNext(Tex(4, 1, 0));
    // Texture3D replaces Texture2D in the same entry, and 0:1 has to stay because the query
    // emitted earlier already names that binding.
    EXPECT_EQ(yielding.Bindings(), "texture h=5 Texture3D binding=0:1 usage=None\n");
    EXPECT_NE(both.find("TextureSample {Texture3D fmt=Unknown flags=None binding=0:1}"), std::string::npos) << both;

    // Bindless forms never ask for a binding.
    for (std::uint64_t word :
         {std::uint64_t(TexB(2, 1, 0)), std::uint64_t(TldB(2, 1, true)), std::uint64_t(Tld4B(2, 1, 0, 0)),
          std::uint64_t(TmmlB(2, 1)), std::uint64_t(TxdB(2, 1, false)), std::uint64_t(TxqB(1, 1))}) {
        // The handle of these words lives in a register, so there is no fixed handle to look up;
        // their operations carry 0:0 and the Bindless flag instead.
        TexFixture bindless;
        bindless.Emit(word);
        EXPECT_EQ(bindless.Bindings(), "") << std::hex << word;
    }
}

// Unknown values fail in two ways: an unknown TexDim throws, while an unknown scalar target
// converts to None and leaves the warning to the emitter.
TEST(Texture, SamplerTypeConversions) {
    namespace Inst = Shader::Instructions::InstEmit;
    using Shader::Decoders::TexDim;
    EXPECT_EQ(Inst::ConvertSamplerType(TexDim::Array1d), SamplerType::Texture1D | SamplerType::Array);
    EXPECT_EQ(Inst::ConvertSamplerType(TexDim::ArrayCube), SamplerType::TextureCube | SamplerType::Array);
    try {
        // The dimension field is three bits wide, so no instruction word can produce 8; the cast
        // is needed to reach the failure path.
        Inst::ConvertSamplerType(static_cast<TexDim>(8));
        ADD_FAILURE() << "no failure";
    } catch (const Shader::TranslatorException& e) {
        EXPECT_EQ(e.Kind(), Shader::FailureKind::Argument);
        EXPECT_STREQ(e.what(), "Invalid texture dimensions \"8\".");
    }
    EXPECT_EQ(Inst::ConvertSamplerType(static_cast<Inst::TexsTarget>(16)), SamplerType::None);
    // Target 3 is one of the TLDS values without a sampler type, and its flags are empty too,
    // without even the IntCoords that the valid targets carry.
    EXPECT_EQ(Inst::ConvertTextureFlags(static_cast<Inst::TldsTarget>(3)),
              Shader::IntermediateRepresentation::TextureFlags::None);
}

// The TEXS type is an argument of the body and not part of the target field, so an unknown value
// points to a wrong call and not to a bad shader word. Hence an Argument exception here, where an
// invalid target merely logs a warning.
TEST(Texture, ScalarBodyRejectsAnUnknownType) {
    namespace Inst = Shader::Instructions::InstEmit;
    TexFixture fixture;
    // The body is called directly, bypassing the opcode table, so the context that Emit would
    // normally create has to be made by hand.
    fixture.MakeContext();
    fixture.Context->CurrentOp.Word = Texs(1);
    try {
        // Type 3 is the bad value. The others include what Texs(1) encodes: handle 5, registers 2
        // and 8 for A and B, Dest 1 and Dest2 255. With Dest a real register, the call cannot end
        // early for lack of a destination.
        Inst::EmitTexs(*fixture.Context, static_cast<Inst::TexsType>(3), 5, 0, 2, 8, 1, 255, false);
        ADD_FAILURE() << "no failure";
    } catch (const Shader::TranslatorException& e) {
        EXPECT_EQ(e.Kind(), Shader::FailureKind::Argument);
        EXPECT_STREQ(e.what(), "Invalid TEXS type \"3\".");
    }
    // The type is rejected before a single source has been copied, so the failed call leaves no
    // partial operations behind.
    EXPECT_TRUE(fixture.Context->Operations.empty());
}

}  // namespace
}  // namespace EmitTexTest
