/*
 * Checks that the typed views over a 64-bit instruction word read each field from the right bits.
 * Words come from the MaxwellWord builder, or from raw shifts where the exact position is the
 * point of the check; a view is then built over the word and queried. Split fields, fields that
 * move between forms and sign handling have tests of their own, and the last test covers how
 * enumeration values print.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <fmt/format.h>

#include "shader/decoders/InstName.h"
#include "shader/decoders/InstViews.h"
#include "support/MaxwellEncoder.h"

namespace {

using namespace Vesmorn::Graphics::Shader::Decoders;
using QarnTest::MaxwellWord;
using Vesmorn::Graphics::Shader::EnumToString;

// The constant must be 64 bits wide: positions go up to 56 here, and shifting a plain int that far
// is undefined.
constexpr std::uint64_t Bit(int n) { return std::uint64_t{1} << n; }

TEST(InstViews, CommonFields) {
    // Each field gets a different value, so two swapped positions cannot go unnoticed.
    std::uint64_t word = MaxwellWord(0).Dest(0x12).SrcA(0x34).SrcB(0x56).SrcC(0x78).Pred(5, true);
    InstIaddR view(word);
    EXPECT_EQ(view.Dest(), 0x12u);
    EXPECT_EQ(view.SrcA(), 0x34u);
    EXPECT_EQ(view.SrcB(), 0x56u);
    EXPECT_EQ(view.SrcC(), 0x78u);
    EXPECT_EQ(view.Pred(), 5u);
    EXPECT_TRUE(view.PredInv());

    // 31 and 0x3FFF are the largest 5-bit and 14-bit values; a mask that is too narrow would drop
    // their top bit.
    InstIaddC cbuf(MaxwellWord(0).Cbuf(31, 0x3FFF));
    EXPECT_EQ(cbuf.CbufSlot(), 31u);
    EXPECT_EQ(cbuf.CbufOffset(), 0x3FFFu);
}

TEST(InstViews, TwoPartFields) {
    // The sign bit of the 20-bit immediate is bit 56 and is not extended by the view.
    EXPECT_EQ(InstIaddI(Bit(56)).Imm20(), 0x80000u);
    EXPECT_EQ(InstIaddI(MaxwellWord(0).Imm20(0xFFFFF)).Imm20(), 0xFFFFFu);
    // The low nine bits sit at bit 30 and the tenth at bit 56, where it is worth 0x200.
    EXPECT_EQ(InstHadd2I(0x1FFull << 30).BimmH1(), 0x1FFu);
    EXPECT_EQ(InstHadd2I(Bit(56)).BimmH1(), 0x200u);
    // A detached bit supplies the top of these small fields too. For F2i, 2 at bit 8 plus bit 12,
    // worth 4, gives 6; for Vmad, 7 at bit 36 plus bit 48, worth 8, gives 15.
    EXPECT_EQ(static_cast<int>(InstF2iR((2ull << 8) | Bit(12)).IDstFmt()), 6);
    EXPECT_EQ(static_cast<int>(InstF2fR((1ull << 39) | Bit(42)).RoundMode()), 5);
    EXPECT_EQ(static_cast<int>(InstI2fR((3ull << 10) | Bit(13)).ISrcFmt()), 7);
    EXPECT_EQ(static_cast<int>(InstVmad((7ull << 36) | Bit(48)).ASelect()), 15);
    EXPECT_EQ(static_cast<int>(InstVsetp(Bit(47)).VComp()), 4);
}

// Reading a word through the wrong form's view gives a wrong flag without an error: NegA is bit 48
// for FaddI but bit 43 for FsetI.
TEST(InstViews, SameNameDifferentPlacePerForm) {
    EXPECT_TRUE(InstFaddI(Bit(48)).NegA());
    EXPECT_FALSE(InstFsetI(Bit(48)).NegA());
    EXPECT_TRUE(InstFsetI(Bit(43)).NegA());
    EXPECT_TRUE(InstFadd32i(Bit(52)).WriteCC());
    EXPECT_FALSE(InstFadd32i(Bit(47)).WriteCC());
}

TEST(InstViews, DecoderFields) {
    // Set puts address mode 2 at bit 44 on top of the encoded load. The offset here spans 16 bits,
    // not the 14 tested on InstIaddC, so 0xFFFF must come back whole.
    InstLdc ldc(MaxwellWord::Ldc(1, 2, 1, 0xFFFF).Set(44, 2, 2));
    EXPECT_EQ(ldc.CbufSlot(), 1u);
    EXPECT_EQ(ldc.CbufOffset(), 0xFFFFu);
    EXPECT_EQ(ldc.AddressMode(), 2u);

    InstImnmxI imnmx(MaxwellWord::ImnmxI(1, 2, 3, true, 4, true));
    EXPECT_TRUE(imnmx.Signed());
    EXPECT_EQ(imnmx.SrcPred(), 4u);
    EXPECT_TRUE(imnmx.SrcPredInv());
    EXPECT_EQ(imnmx.Imm20(), 3u);

    // An attribute is addressed by register only with offset 0, no patch bit and a real SrcA.
    EXPECT_TRUE(InstAld(MaxwellWord::Ald(0, 1, 0, 0)).Phys());
    // Register 255 does not count as a real SrcA. The next two lines break the other conditions
    // one at a time, with offset 4 and with the patch bit.
    EXPECT_FALSE(InstAld(MaxwellWord::Ald(0, 255, 0, 0)).Phys());
    EXPECT_FALSE(InstAld(MaxwellWord::Ald(0, 1, 4, 0)).Phys());
    EXPECT_FALSE(InstAst(MaxwellWord::Ast(0, 1, 0, 0, true)).Phys());
    InstAld ald(MaxwellWord::Ald(0, 1, 0x7FF, 3, true, true));
    EXPECT_EQ(ald.Imm11(), 0x7FFu);
    EXPECT_EQ(ald.AlSize(), 3u);
    EXPECT_TRUE(ald.P());
    EXPECT_TRUE(ald.O());

    InstIpa ipa(MaxwellWord::Ipa(0, 1, 0x3FF, true));
    EXPECT_EQ(ipa.Imm10(), 0x3FFu);
    EXPECT_TRUE(ipa.Idx());
}

TEST(InstViews, BranchOffsetIsSigned24Bits) {
    // Bit 43 is the sign of a 24-bit field that starts at bit 20, so alone it reads as -2^23.
    // Without sign extension, -8 would come back as 0xFFFFF8 = 16777208.
    EXPECT_EQ(InstBra(Bit(43)).Offset(), -8388608);
    EXPECT_EQ(InstBra(MaxwellWord(0).Offset(-8)).Offset(), -8);
    EXPECT_EQ(InstSsy(MaxwellWord(0).Offset(0x7FFFFF)).Offset(), 0x7FFFFF);
}

// Fields the emitters read beyond the shared table, where forms place them differently.
TEST(InstViews, EmitterFields) {
    EXPECT_EQ(InstTex(4ull << 28).Dimensions(), TexDim::_3d);
    EXPECT_EQ(InstTex(0x1FFFull << 36).TexHandle(), 0x1FFFu);
    // The component is at bit 56 for Tld4 and at bit 38 for Tld4B. The pairs Suatom and SuatomB,
    // FsetpR and FsetR, and Hset2R and Hset2I differ in the same way.
    EXPECT_EQ(InstTld4(3ull << 56).Component(), 3u);
    EXPECT_EQ(InstTld4B(3ull << 38).Component(), 3u);
    EXPECT_EQ(InstTxq(22ull << 22).Query(), TexQuery::TexSamplerBorderColor);
    EXPECT_EQ(InstSuatom(5ull << 51).AtomicSize(), 5u);
    EXPECT_EQ(InstSuatomB(5ull << 36).AtomicSize(), 5u);
    // The word has 24 ones from bit 28 up but only 20 come back, so the view has to mask the
    // immediate.
    EXPECT_EQ(InstAtom((0xFFFFFull << 28) | (8ull << 52)).Imm20(), 0xFFFFFu);
    EXPECT_EQ(InstAtom(8ull << 52).Op(), AtomOp::Exch);
    // Both loads keep the size at bit 48 but decode it into different enumerations.
    EXPECT_EQ(InstLdg(5ull << 48).LsSize(), LsSize::B64);
    EXPECT_EQ(InstLdc(6ull << 48).LsSize(), LsSize2::B128);
    EXPECT_EQ(InstFsetpR(Bit(7)).AbsA(), true);
    EXPECT_EQ(InstFsetR(Bit(54)).AbsA(), true);
    EXPECT_EQ(InstFsetR(15ull << 48).FComp(), FComp::T);
    EXPECT_EQ(InstIsetpR(6ull << 49).IComp(), IComp::Ge);
    EXPECT_EQ(InstHset2R(9ull << 35).FComp(), FComp::Ltu);
    EXPECT_EQ(InstHset2I(9ull << 49).FComp(), FComp::Ltu);
    EXPECT_EQ(InstXmadC(3ull << 50).XmadCop2(), XmadCop2::Csfu);
    EXPECT_EQ(InstXmadR(4ull << 50).XmadCop(), XmadCop::Cbcc);
    EXPECT_EQ(InstVote(2ull << 48).VoteMode(), VoteMode::Eq);
    EXPECT_EQ(InstS2r(57ull << 20).SReg(), SReg::LtMask);
    EXPECT_EQ(InstCset(0x1Full << 8).Ccc(), 0x1Fu);
}

TEST(InstViews, EnumerationNamesPrintOrNumber) {
    EXPECT_EQ(EnumToString(ISrcDstFmt::S16), "S16");
    // No member has the value 3, so the number is printed; fmt::format follows the same rule
    // below.
    EXPECT_EQ(EnumToString(static_cast<ISrcDstFmt>(3)), "3");
    EXPECT_EQ(EnumToString(AtomOp::Safeadd), "Safeadd");
    EXPECT_EQ(EnumToString(static_cast<AtomOp>(9)), "9");
    EXPECT_EQ(EnumToString(InstName::Shf_2), "Shf_2");
    EXPECT_EQ(EnumToString(InstName::Xmad), "Xmad");
    EXPECT_EQ(fmt::format("{} {}", LsSize::UB128, static_cast<IDstFmt>(4)), "UB128 4");
}

}  // namespace
