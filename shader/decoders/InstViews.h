/*
 * Turns a 64-bit Maxwell instruction word into named fields. The caller picks the view for a form
 * it has already identified, wraps the word in it and calls accessors; each call works from Word
 * again through the base's Bits, Bit and SignExtend, so there is no decode step and no order of
 * calls. No view checks that the word belongs to its form: a mismatched view returns values
 * without meaning, not an error. Forms reuse the same bits for different fields, and the base
 * accessors remain callable everywhere, so a common field may be read only where the form really
 * has it. Values come back raw; scaling, negation and predicate inversion are left to the caller.
 */
#pragma once

// Instruction-word views: one read-only value type per Maxwell instruction form, named
// Inst + instruction name + form suffix, whose members extract that form's fields. A view holds
// the 64-bit word only; every field is a constant shift and mask.

#include <cstdint>

#include "shader/decoders/InstFieldEnums.h"

namespace Vesmorn::Graphics::Shader::Decoders {

// The fields every form keeps at the same place, and the bit helpers the views use. A view
// that keeps a common field elsewhere (LDC's constant-buffer fields) hides it.
struct InstView {
    // The largest value an 8-bit register field can hold, which leaves 0 to 254 for the other
    // registers. Among the views only the Phys tests of InstAld and InstAst compare against it;
    // Dest, SrcA, SrcB and SrcC hand 255 back unchanged, so a caller has to test for it.
    static constexpr std::uint32_t RegisterZero = 255;
    // The largest value of a 3-bit predicate field, which leaves 0 to 6 for the other predicates.
    // No accessor here replaces it by a constant: Pred, SrcPred and DestPred return 7 as it
    // stands, next to an inversion bit where there is one.
    static constexpr std::uint32_t PredicateTrue = 7;

    // The only state of a view. It is public and not const, so assigning it changes what all
    // accessors report at once. The zero default makes extracted fields read 0 or false, but a
    // computed test can still be true: Phys on a zero word is true, since P is clear, Imm11 is 0
    // and SrcA is 0 rather than 255.
    std::uint64_t Word = 0;

    // Has to be declared, because the constructor below suppresses the implicit one. The derived
    // views depend on it for their own default construction: their using-declaration inherits the
    // word constructor but not a default constructor.
    constexpr InstView() = default;
    // Being explicit, it keeps a plain integer from turning into a view unnoticed. The derived
    // views inherit it with that property, so they too must be built by name from a word.
    constexpr explicit InstView(std::uint64_t word) : Word(word) {}

    // Bits 0..7. Forms without a destination register put other fields in this byte: the branch
    // views read Ccc from bits 0..4, and the set-predicate views read two predicate numbers from
    // bits 0..5. Calling Dest there returns a mixture of those fields.
    constexpr std::uint32_t Dest() const { return Bits(0, 8); }
    constexpr std::uint32_t SrcA() const { return Bits(8, 8); }
    // Bits 20..27, the bottom of the range that other forms fill with an immediate or a
    // constant-buffer reference. In a word whose CbufOffset is 0x123, for example, this returns
    // 0x23, which is no register number.
    constexpr std::uint32_t SrcB() const { return Bits(20, 8); }
    // Bits 39..46. Many two-source forms divide this range among flags, a source predicate or a
    // small immediate, so it names a register only in forms that have a third register operand.
    constexpr std::uint32_t SrcC() const { return Bits(39, 8); }
    // The predicate number in bits 16..18; its inversion flag is the next bit up and is not folded
    // in, so both must be read. With bits 16..19 all set, Pred gives 7 and PredInv gives true.
    constexpr std::uint32_t Pred() const { return Bits(16, 3); }
    constexpr bool PredInv() const { return Bit(19); }
    // Bits 34..38, slots 0 to 31. Together with CbufOffset it fills bits 20..38 exactly, the same
    // 19 bits that the split Imm20 of the immediate forms takes, so a word carries one or the
    // other.
    constexpr std::uint32_t CbufSlot() const { return Bits(34, 5); }
    // Bits 20..33, giving 0 to 16383. The number is returned as encoded, with no scaling to bytes.
    constexpr std::uint32_t CbufOffset() const { return Bits(20, 14); }

protected:
    // Bits lo .. lo + width - 1 (width 1..32).
    constexpr std::uint32_t Bits(int lo, int width) const {
        // The mask is built from a 64-bit one because width may be 32: the shift then gives
        // 0x100000000, and subtracting 1 leaves 0xFFFFFFFF, while shifting a 32-bit one by 32
        // would be undefined. For lo 20, width 8 and a word of 0x1200000, the shift leaves 0x12
        // and the mask keeps it. A width above 32 would lose its top bits in the cast.
        return static_cast<std::uint32_t>((Word >> lo) & ((std::uint64_t{1} << width) - 1));
    }
    // The position has to be 0..63, since shifting a 64-bit value by 64 or more is undefined. All
    // callers here pass constants in that range.
    constexpr bool Bit(int bit) const { return ((Word >> bit) & 1u) != 0; }
    // Expects a value with nothing set above its lowest width bits, which is what Bits returns for
    // the same width. Stray higher bits would survive the arithmetic and spoil the result.
    static constexpr std::int32_t SignExtend(std::uint32_t value, int width) {
        // The weight of the field's top bit; for width 24 it is 0x800000. A width of 0 would shift
        // by -1, which is undefined, so width has to be 1..32.
        std::uint32_t sign = std::uint32_t{1} << (width - 1);
        // Flipping the sign bit and then subtracting its weight leaves a non-negative value alone
        // and moves a negative one down by 2 to the power of width. For width 24, 0x000010 becomes
        // 0x800010 and then 0x10, while 0xFFFFF8 becomes 0x7FFFF8 and then 0xFFFFFFF8, which is
        // -8. The work is done unsigned so that the wrap below zero is defined.
        return static_cast<std::int32_t>((value ^ sign) - sign);
    }
};

// The immediate takes the place of a second register, so SrcB has no meaning of its own here: it
// would return the low eight bits of Imm11.
struct InstAl2p : InstView {
    using InstView::InstView;
    // Bits 20..30 as an unsigned number from 0 to 2047. It is not sign-extended.
    constexpr std::uint32_t Imm11() const { return Bits(20, 11); }
};

// P and O sit directly above the 11-bit immediate, in bits 31 and 32. AlSize is at 47..48, just
// past the SrcC range, so SrcC can be read as well.
struct InstAld : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm11() const { return Bits(20, 11); }
    constexpr bool P() const { return Bit(31); }
    constexpr bool O() const { return Bit(32); }
    // The two-bit code, 0 to 3, as it is encoded. Turning it into a number of registers or bytes
    // is the caller's work.
    constexpr std::uint32_t AlSize() const { return Bits(47, 2); }
    // Computed from three other fields; there is no single bit for it. It holds when P is clear,
    // the immediate is 0 and SrcA names a register other than 255. SrcA 4 with Imm11 0 and P clear
    // gives true; an Imm11 of 0x80, or SrcA 255, makes it false.
    constexpr bool Phys() const { return !P() && Imm11() == 0 && SrcA() != RegisterZero; }
};

// The fields lie where InstAld has them, except that no accessor reads bit 32 here.
struct InstAst : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm11() const { return Bits(20, 11); }
    constexpr bool P() const { return Bit(31); }
    constexpr std::uint32_t AlSize() const { return Bits(47, 2); }
    // The same test as InstAld::Phys, written out a second time because the two views share only
    // InstView. A change to one has to be made in the other if loads and stores are to agree.
    constexpr bool Phys() const { return !P() && Imm11() == 0 && SrcA() != RegisterZero; }
};

// The fields are packed without a gap from bit 28 to bit 55: Imm20, E, Size and Op. That leaves
// SrcB at 20..27 readable as a register, while SrcC falls inside the immediate.
struct InstAtom : InstView {
    using InstView::InstView;
    constexpr bool E() const { return Bit(48); }
    // One contiguous run, bits 28..47, unlike the Imm20 of the ALU immediate forms, which is put
    // together from two pieces. The value is unsigned, 0 to 0xFFFFF; a caller that wants a signed
    // offset has to extend it from bit 19.
    constexpr std::uint32_t Imm20() const { return Bits(28, 20); }
    // The cast does not check that the three bits name an enumerator, so a consumer needs a path
    // for values it does not know. The same goes for the other enum accessors in these views.
    constexpr Decoders::AtomSize Size() const { return static_cast<Decoders::AtomSize>(Bits(49, 3)); }
    constexpr Decoders::AtomOp Op() const { return static_cast<Decoders::AtomOp>(Bits(52, 4)); }
};

// Extracts nothing beyond the common fields. The separate type still names the form, and the base
// accessors work on it as on the other views.
struct InstAtomCas : InstView {
    using InstView::InstView;
};

// Size, Imm22 and Op fill bits 28..55 without a gap. Size and the immediate are placed and sized
// differently from InstAtom, so the two views cannot stand in for each other even though Op is at
// the same bits.
struct InstAtoms : InstView {
    using InstView::InstView;
    // A plain two-bit number, not the AtomSize that InstAtom returns from three bits. The two
    // codes must not be compared or cast into each other without a mapping.
    constexpr std::uint32_t Size() const { return Bits(28, 2); }
    // Bits 30..51, unsigned, 0 to 0x3FFFFF, returned as encoded with no scaling applied.
    constexpr std::uint32_t Imm22() const { return Bits(30, 22); }
    constexpr Decoders::AtomOp Op() const { return static_cast<Decoders::AtomOp>(Bits(52, 4)); }
};

struct InstAtomsCas : InstView {
    using InstView::InstView;
};

struct InstB2r : InstView {
    using InstView::InstView;
};

struct InstBar : InstView {
    using InstView::InstView;
    // The accessor has the same name as the enum it returns. Inside the struct the plain name
    // finds the function, so the enum must be written with its namespace. The later accessors
    // named after their enum, such as BoolOp, FComp and SReg, need the qualification for the same
    // reason.
    constexpr Decoders::BarOp BarOp() const { return static_cast<Decoders::BarOp>(Bits(32, 3)); }
};

// Brev is bit 40, inside the SrcC range, so SrcC gives no register number for this form.
struct InstBfeR : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool Brev() const { return Bit(40); }
};

struct InstBfeI : InstView {
    using InstView::InstView;
    // The immediate is stored in two pieces: its low 19 bits at 20..38 and its top bit alone at
    // bit 56. With 5 in bits 20..38 and bit 56 set, the result is 5 | 0x80000, that is 0x80005.
    // The value is raw, so whether bit 19 is a sign, and how the 20 bits widen to an operand, is
    // decided by the caller. The other views that read 19 bits at 20 plus bit 56 work the same
    // way.
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool Brev() const { return Bit(40); }
};

// The flags stay where the register form has them. The operand in bits 20..38 is read with the
// base's CbufSlot and CbufOffset instead of SrcB.
struct InstBfeC : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool Brev() const { return Bit(40); }
};

struct InstBfiR : InstView {
    using InstView::InstView;
};

// The split immediate, SrcC at 39..46 and WriteCC at bit 47 do not overlap, so a third register
// can be read beside the immediate.
struct InstBfiI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
};

struct InstBfiC : InstView {
    using InstView::InstView;
};

struct InstBfiRc : InstView {
    using InstView::InstView;
};

struct InstBpt : InstView {
    using InstView::InstView;
};

// A branch has no destination register, so Ccc takes the low five bits of the Dest byte, and the
// offset runs over the places of SrcB, the constant-buffer fields and the low part of SrcC.
struct InstBra : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Ccc() const { return Bits(0, 5); }
    // A signed 24-bit number from bits 20..43, ranging from -8388608 to 8388607; the raw value
    // 0x800000 gives the lower limit and 0x7FFFFF the upper. Only the distance is returned. What
    // it is counted from is not applied here, so the caller works out the target.
    constexpr std::int32_t Offset() const { return SignExtend(Bits(20, 24), 24); }
};

struct InstBrk : InstView {
    using InstView::InstView;
    // The same five bits as in InstBra. No offset is extracted for this form, so the view alone
    // does not give a destination.
    constexpr std::uint32_t Ccc() const { return Bits(0, 5); }
};

// The offset starts at bit 20, above SrcA at 8..15, so a register and a signed distance can both
// be read from the word. Ccc is not exposed for this form.
struct InstBrx : InstView {
    using InstView::InstView;
    constexpr std::int32_t Offset() const { return SignExtend(Bits(20, 24), 24); }
};

// The offset lies above the guard predicate in bits 16..19, so Pred and PredInv remain valid
// beside it.
struct InstCal : InstView {
    using InstView::InstView;
    constexpr std::int32_t Offset() const { return SignExtend(Bits(20, 24), 24); }
};

struct InstCctl : InstView {
    using InstView::InstView;
};

struct InstCctll : InstView {
    using InstView::InstView;
};

struct InstCctlt : InstView {
    using InstView::InstView;
};

struct InstCont : InstView {
    using InstView::InstView;
    // Placed as in InstBra and InstBrk, in the low part of the Dest byte, so Dest is not a
    // register number here.
    constexpr std::uint32_t Ccc() const { return Bits(0, 5); }
};

// Has both a destination register and a Ccc code. Since Dest needs bits 0..7, Ccc moves up into
// the SrcA byte, and SrcA is then not a register number.
struct InstCset : InstView {
    using InstView::InstView;
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool BVal() const { return Bit(44); }
    // Bits 8..12, not 0..4 as in the branch views. Reading this word through InstBra would return
    // the low bits of the destination register instead.
    constexpr std::uint32_t Ccc() const { return Bits(8, 5); }
    // Bits 39..41, with the inversion flag directly above at bit 42. Every view here that has the
    // SrcPred and SrcPredInv pair keeps it at these places, and none of them applies the inversion
    // to the number.
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
};

// Writes predicates where InstCset writes a register: the low six bits of the Dest byte become two
// 3-bit predicate numbers.
struct InstCsetp : InstView {
    using InstView::InstView;
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t Ccc() const { return Bits(8, 5); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    // A 3-bit number from 0 to 7, not a flag, although SrcPredInv with its similar name is a
    // single bit. For a low byte of 0x0F it gives 7 and DestPred gives 1. Testing it as a truth
    // value would treat predicate 0 as absent. The other set-predicate views use the same two
    // places.
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
};

struct InstCs2r : InstView {
    using InstView::InstView;
};

// The sign flags of one operand are not side by side: A has its negation at 48 and its absolute
// value at 46, while B has them at 45 and 49. Copying a position from one operand to the other by
// analogy would read the wrong flag.
struct InstDaddR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
};

// The immediate uses bits 20..38 and 56, none of which holds a flag, so the flags keep the
// positions of the register form.
struct InstDaddI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
};

// Same flags as InstDaddR. The second operand comes from CbufSlot and CbufOffset, whose bits end
// at 38, below the lowest flag at 45.
struct InstDaddC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
};

struct InstDepbar : InstView {
    using InstView::InstView;
};

// Bit 49 is NegC here, while InstDaddR reads AbsB from it. Code shared between the add and fused
// forms therefore cannot go by bit position alone. The flags start at 47, which leaves SrcC
// intact.
struct InstDfmaR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegC() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
};

// The third register at 39..46 lies between the two pieces of the immediate and is not touched by
// either.
struct InstDfmaI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegC() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
};

struct InstDfmaC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegC() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
};

// The flags are the same three as in InstDfmaC, at the same bits, so handling of the signs can be
// shared between these forms.
struct InstDfmaRc : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegC() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
};

// Adds a source predicate to the flag layout of InstDaddR. The predicate, its inversion and the
// flags at 45 and 46 all lie in the SrcC range, so there is no third register to read.
struct InstDmnmxR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// Combines the split immediate with the source predicate. The immediate's lower piece ends at bit
// 38 and the predicate begins at 39, so the boundary between them is exact.
struct InstDmnmxI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

struct InstDmnmxC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// The only sign flag read is NegA at bit 48, the same place as in InstDaddR.
struct InstDmulR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(48); }
};

struct InstDmulI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(48); }
};

struct InstDmulC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(48); }
};

// The four-bit comparison at 48..51 takes the bits where InstDaddR has NegA and AbsB, and BoolOp
// at 45..46 takes those of NegB and AbsA. The sign flags are therefore elsewhere: NegA at 43, AbsB
// at 44, NegB at 53 and AbsA at 54. Flags must be read through the view of the right family.
struct InstDsetR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsA() const { return Bit(54); }
    constexpr bool NegB() const { return Bit(53); }
    constexpr bool BVal() const { return Bit(52); }
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// Bit 56, the top of the immediate, lies above AbsA at bit 54, so the comparison flags need no
// other places than in the register form.
struct InstDsetI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsA() const { return Bit(54); }
    constexpr bool NegB() const { return Bit(53); }
    constexpr bool BVal() const { return Bit(52); }
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

struct InstDsetC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsA() const { return Bit(54); }
    constexpr bool NegB() const { return Bit(53); }
    constexpr bool BVal() const { return Bit(52); }
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// With no destination register, the whole Dest byte is reused: two predicate numbers in bits 0..5,
// NegB at 6 and AbsA at 7. A low byte of 0xC8 gives DestPredInv 0, DestPred 1, NegB true and AbsA
// true. The flags of InstDsetR at 53 and 54 are not read here; NegA and AbsB stay at 43 and 44.
struct InstDsetpR : InstView {
    using InstView::InstView;
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
    constexpr bool AbsA() const { return Bit(7); }
    constexpr bool NegB() const { return Bit(6); }
};

// Flags are spread over three areas: AbsA and NegB in the low byte, NegA and AbsB at 43 and 44,
// and the immediate's top bit at 56. Apart from Imm20 the layout is that of InstDsetpR.
struct InstDsetpI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
    constexpr bool AbsA() const { return Bit(7); }
    constexpr bool NegB() const { return Bit(6); }
};

// The constant-buffer reference replaces SrcB; the low byte is split exactly as in InstDsetpR, so
// Dest has no meaning here either.
struct InstDsetpC : InstView {
    using InstView::InstView;
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
    constexpr bool AbsA() const { return Bit(7); }
    constexpr bool NegB() const { return Bit(6); }
};

struct InstExit : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Ccc() const { return Bits(0, 5); }
};

// A one-source conversion, read from operand B. The SrcA byte is reused for the two formats, and
// part of the SrcC range for rounding and flags, so neither SrcA nor SrcC names a register.
struct InstF2fR : InstView {
    using InstView::InstView;
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr Decoders::IntegerRound RoundMode() const {
        // The mode is split around bit 41, which Sh occupies: bits 39..40 give the low two bits
        // and bit 42 gives the third. With 1 in bits 39..40 and bit 42 set, the result is 1 | 4,
        // that is 5. Reading three bits in a row from 39 would mix Sh into the mode.
        return static_cast<Decoders::IntegerRound>(Bits(39, 2) | (Bits(42, 1) << 2));
    }
    constexpr bool Sh() const { return Bit(41); }
    constexpr bool Sat() const { return Bit(50); }
    // Source and destination formats share the enum named DstFmt; only the bits differ, 10..11 for
    // the source and 8..9 for the destination. Both accessors can therefore be compared directly.
    constexpr Decoders::DstFmt SrcFmt() const { return static_cast<Decoders::DstFmt>(Bits(10, 2)); }
    constexpr Decoders::DstFmt DstFmt() const { return static_cast<Decoders::DstFmt>(Bits(8, 2)); }
};

// Bits 39..42, used for the rounding mode and Sh, start right after the immediate's lower piece,
// so the layout of the register form holds unchanged.
struct InstF2fI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr Decoders::IntegerRound RoundMode() const {
        return static_cast<Decoders::IntegerRound>(Bits(39, 2) | (Bits(42, 1) << 2));
    }
    constexpr bool Sh() const { return Bit(41); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr Decoders::DstFmt SrcFmt() const { return static_cast<Decoders::DstFmt>(Bits(10, 2)); }
    constexpr Decoders::DstFmt DstFmt() const { return static_cast<Decoders::DstFmt>(Bits(8, 2)); }
};

// The second operand is a constant-buffer reference. Bit 38 is the last bit of its slot and bit 39
// the first of the rounding mode, so neither field can be widened without running into the other.
struct InstF2fC : InstView {
    using InstView::InstView;
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr Decoders::IntegerRound RoundMode() const {
        return static_cast<Decoders::IntegerRound>(Bits(39, 2) | (Bits(42, 1) << 2));
    }
    constexpr bool Sh() const { return Bit(41); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr Decoders::DstFmt SrcFmt() const { return static_cast<Decoders::DstFmt>(Bits(10, 2)); }
    constexpr Decoders::DstFmt DstFmt() const { return static_cast<Decoders::DstFmt>(Bits(8, 2)); }
};

// Resembles InstF2fR, but the destination is an integer format of three bits and the rounding mode
// has only two, each with its own enum.
struct InstF2iR : InstView {
    using InstView::InstView;
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr bool Sh() const { return Bit(41); }
    constexpr Decoders::IDstFmt IDstFmt() const {
        // The format's low two bits are at 8..9 and its third is at 12, because bits 10..11
        // between them belong to SrcFmt. With 2 in bits 8..9 and bit 12 set, the result is 6.
        return static_cast<Decoders::IDstFmt>(Bits(8, 2) | (Bits(12, 1) << 2));
    }
    constexpr Decoders::DstFmt SrcFmt() const { return static_cast<Decoders::DstFmt>(Bits(10, 2)); }
    // Two bits only, as a RoundMode2. InstF2fR adds bit 42 and returns an IntegerRound, so a mode
    // from one view must not be handled as if it came from the other.
    constexpr Decoders::RoundMode2 RoundMode() const { return static_cast<Decoders::RoundMode2>(Bits(39, 2)); }
};

// The split parts of this word are unrelated to each other: the immediate joins bit 56 to 20..38,
// and the format joins bit 12 to 8..9.
struct InstF2iI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr bool Sh() const { return Bit(41); }
    constexpr Decoders::IDstFmt IDstFmt() const {
        return static_cast<Decoders::IDstFmt>(Bits(8, 2) | (Bits(12, 1) << 2));
    }
    constexpr Decoders::DstFmt SrcFmt() const { return static_cast<Decoders::DstFmt>(Bits(10, 2)); }
    constexpr Decoders::RoundMode2 RoundMode() const { return static_cast<Decoders::RoundMode2>(Bits(39, 2)); }
};

struct InstF2iC : InstView {
    using InstView::InstView;
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr bool Sh() const { return Bit(41); }
    constexpr Decoders::IDstFmt IDstFmt() const {
        return static_cast<Decoders::IDstFmt>(Bits(8, 2) | (Bits(12, 1) << 2));
    }
    constexpr Decoders::DstFmt SrcFmt() const { return static_cast<Decoders::DstFmt>(Bits(10, 2)); }
    constexpr Decoders::RoundMode2 RoundMode() const { return static_cast<Decoders::RoundMode2>(Bits(39, 2)); }
};

// The same flags at the same bits as InstDaddR, with Sat added at bit 50.
struct InstFaddR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
};

// Sat at 50 is the highest flag and bit 56 belongs to the immediate, so all flags match the
// register form.
struct InstFaddI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
};

struct InstFaddC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
};

// The full 32-bit immediate covers bits 20..51, which swallows the usual flag places at 45..50.
// The flags move above it, to 52..57. WriteCC in particular is bit 52 here, as in the other 32i
// views that have it, instead of 47.
struct InstFadd32i : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(52); }
    constexpr bool AbsB() const { return Bit(57); }
    constexpr bool NegA() const { return Bit(56); }
    constexpr bool AbsA() const { return Bit(54); }
    constexpr bool NegB() const { return Bit(53); }
    // The whole operand as one field, returned bit for bit: an encoded 0x3F800000 comes back as
    // 0x3F800000. Unlike Imm20, it needs no joining or widening. This is the width-32 case that
    // Bits has to support.
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
};

struct InstFchkR : InstView {
    using InstView::InstView;
};

struct InstFchkI : InstView {
    using InstView::InstView;
    // The only field added to the common ones; read it in place of SrcB, whose bits are the low
    // byte of this immediate.
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
};

struct InstFchkC : InstView {
    using InstView::InstView;
};

// The comparison at 48..51 lies above the SrcC range, so three registers and a comparison can all
// be read. There is no source predicate in this form, unlike InstFsetR.
struct InstFcmpR : InstView {
    using InstView::InstView;
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
};

struct InstFcmpI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
};

struct InstFcmpC : InstView {
    using InstView::InstView;
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
};

// Exposes the same comparison field as the other FCMP forms, so code that decodes the comparison
// can be shared among the four.
struct InstFcmpRc : InstView {
    using InstView::InstView;
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
};

// Bit 49 is NegC here but AbsB in InstFaddR; bits 47, 48 and 50 have the same names in both.
struct InstFfmaR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool NegC() const { return Bit(49); }
    constexpr bool Sat() const { return Bit(50); }
};

// The immediate leaves SrcC at 39..46 untouched, so this form can still name a third register.
struct InstFfmaI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool NegC() const { return Bit(49); }
    constexpr bool Sat() const { return Bit(50); }
};

struct InstFfmaC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool NegC() const { return Bit(49); }
    constexpr bool Sat() const { return Bit(50); }
};

struct InstFfmaRc : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool NegC() const { return Bit(49); }
    constexpr bool Sat() const { return Bit(50); }
};

// Bits 39..46 fall inside Imm32, so SrcC would return part of the immediate, not a third register.
// The flags sit above the immediate, and their order is not that of InstFfmaR, where NegA, NegC
// and Sat follow one another from bit 48.
struct InstFfma32i : InstView {
    using InstView::InstView;
    constexpr bool NegC() const { return Bit(57); }
    constexpr bool NegA() const { return Bit(56); }
    constexpr bool Sat() const { return Bit(55); }
    constexpr bool WriteCC() const { return Bit(52); }
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
};

// A one-source form on operand B. NegB and Sh at bits 40 and 41 lie in the SrcC range, so SrcC
// does not apply. NegB is at 40 here, not at 45 as in InstFaddR.
struct InstFloR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool Sh() const { return Bit(41); }
    constexpr bool NegB() const { return Bit(40); }
};

// Bits 40 and 41 come just after the end of the immediate's lower piece at 38, so the flags need
// no move.
struct InstFloI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool Sh() const { return Bit(41); }
    constexpr bool NegB() const { return Bit(40); }
};

struct InstFloC : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool Sh() const { return Bit(41); }
    constexpr bool NegB() const { return Bit(40); }
};

// Field for field the same layout as InstDmnmxR; the two views differ only in type.
struct InstFmnmxR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// The predicate at 39..41 selects together with its inversion at 42; both must be read, since the
// number alone does not tell which sense is encoded.
struct InstFmnmxI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

struct InstFmnmxC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// Scale takes bits 41..43, in the SrcC range, so this form has no third register. NegA is the only
// sign flag read.
struct InstFmulR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool Sat() const { return Bit(50); }
    // Returned as the encoded three-bit choice. The factor it stands for is not worked out here,
    // so the caller must map the enumerator before multiplying.
    constexpr Decoders::MultiplyScale Scale() const { return static_cast<Decoders::MultiplyScale>(Bits(41, 3)); }
};

struct InstFmulI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr Decoders::MultiplyScale Scale() const { return static_cast<Decoders::MultiplyScale>(Bits(41, 3)); }
};

struct InstFmulC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr Decoders::MultiplyScale Scale() const { return static_cast<Decoders::MultiplyScale>(Bits(41, 3)); }
};

// The flags are above the immediate, with Sat at 55 as in InstFfma32i. InstIadd32i also has a Sat
// but at bit 54, so the position cannot be carried over between 32i views.
struct InstFmul32i : InstView {
    using InstView::InstView;
    constexpr bool Sat() const { return Bit(55); }
    constexpr bool WriteCC() const { return Bit(52); }
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
};

// Shares its layout with InstDsetR, including the moved sign flags. BVal at bit 52 lies between
// the comparison at 48..51 and NegB at 53.
struct InstFsetR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool NegB() const { return Bit(53); }
    constexpr bool AbsA() const { return Bit(54); }
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool BVal() const { return Bit(52); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// The immediate adds bit 56 above the highest flag, AbsA at 54; all other fields are as in the
// register form.
struct InstFsetI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool NegB() const { return Bit(53); }
    constexpr bool AbsA() const { return Bit(54); }
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool BVal() const { return Bit(52); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

struct InstFsetC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool NegB() const { return Bit(53); }
    constexpr bool AbsA() const { return Bit(54); }
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool BVal() const { return Bit(52); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// The layout of InstDsetpR with WriteCC added at bit 47. As there, the Dest byte is divided into
// two predicate numbers and two sign flags.
struct InstFsetpR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
    constexpr bool AbsA() const { return Bit(7); }
    constexpr bool NegB() const { return Bit(6); }
};

// Because AbsA and NegB come from bits 7 and 6, and not from 54 and 53 as in InstFsetI, the set
// and set-predicate forms cannot share their flag reading.
struct InstFsetpI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
    constexpr bool AbsA() const { return Bit(7); }
    constexpr bool NegB() const { return Bit(6); }
};

struct InstFsetpC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsB() const { return Bit(44); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(48, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
    constexpr bool AbsA() const { return Bit(7); }
    constexpr bool NegB() const { return Bit(6); }
};

struct InstFswzadd : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    // Bits 28..35, directly above SrcB, so both can be read from one word. All eight bits are
    // returned together; splitting them into parts is left to the caller.
    constexpr std::uint32_t PnWord() const { return Bits(28, 8); }
};

struct InstGetcrsptr : InstView {
    using InstView::InstView;
};

struct InstGetlmembase : InstView {
    using InstView::InstView;
};

// The modifiers of operand B follow its register number: swizzle at 28..29, AbsB at 30 and NegB at
// 31, then Sat at 32. That works only while bits 20..38 are free of an immediate or
// constant-buffer reference, which is why the other HADD2 forms place them differently.
struct InstHadd2R : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool Sat() const { return Bit(32); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::HalfSwizzle BSwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(28, 2)); }
    constexpr bool AbsB() const { return Bit(30); }
    constexpr bool NegB() const { return Bit(31); }
    constexpr Decoders::OFmt OFmt() const { return static_cast<Decoders::OFmt>(Bits(49, 2)); }
};

struct InstHadd2I : InstView {
    using InstView::InstView;
    // Ten bits in two pieces: 30..38 give the low nine and bit 56 the tenth. With 0x0F0 in bits
    // 30..38 and bit 56 set, the result is 0x2F0. BimmH0 and BimmH1 divide the same bits that
    // other forms read as Imm20, so BimmH1 << 10 | BimmH0 equals that value.
    constexpr std::uint32_t BimmH1() const { return Bits(30, 9) | (Bits(56, 1) << 9); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsA() const { return Bit(44); }
    // Moved to bit 52, since bit 32, the place in the register form, now belongs to BimmH1.
    constexpr bool Sat() const { return Bit(52); }
    constexpr std::uint32_t BimmH0() const { return Bits(20, 10); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::OFmt OFmt() const { return static_cast<Decoders::OFmt>(Bits(49, 2)); }
};

// The constant-buffer reference covers the places that InstHadd2R uses for the modifiers of B, so
// AbsB is at 54 and NegB at 56. No swizzle for B is read here.
struct InstHadd2C : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool NegB() const { return Bit(56); }
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool AbsB() const { return Bit(54); }
    constexpr bool Sat() const { return Bit(52); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::OFmt OFmt() const { return static_cast<Decoders::OFmt>(Bits(49, 2)); }
};

// Everything sits above Imm32. The swizzle of A moves from 47..48 to 53..54 because the immediate
// runs up to bit 51.
struct InstHadd232i : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(56); }
    constexpr bool Sat() const { return Bit(52); }
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(53, 2)); }
};

// Has three operands, and packs the modifiers of B and C into bits 28..36 between SrcB and SrcC.
// Bit 30 is NegC here, while InstHadd2R reads AbsB from it.
struct InstHfma2R : InstView {
    using InstView::InstView;
    constexpr bool Sat() const { return Bit(32); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::HalfSwizzle BSwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(28, 2)); }
    constexpr bool NegB() const { return Bit(31); }
    constexpr Decoders::HalfSwizzle CSwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(35, 2)); }
    constexpr bool NegC() const { return Bit(30); }
    constexpr Decoders::OFmt OFmt() const { return static_cast<Decoders::OFmt>(Bits(49, 2)); }
};

// The immediate halves take over bits 20..38, so NegC, Sat and the swizzle of C move from 30, 32
// and 35..36 to 51, 52 and 53..54. SrcC itself still lies free at 39..46.
struct InstHfma2I : InstView {
    using InstView::InstView;
    constexpr std::uint32_t BimmH1() const { return Bits(30, 9) | (Bits(56, 1) << 9); }
    constexpr bool NegC() const { return Bit(51); }
    constexpr bool Sat() const { return Bit(52); }
    constexpr std::uint32_t BimmH0() const { return Bits(20, 10); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::HalfSwizzle CSwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(53, 2)); }
    constexpr Decoders::OFmt OFmt() const { return static_cast<Decoders::OFmt>(Bits(49, 2)); }
};

// NegA is at bit 56, which is NegB in InstHadd2C and the top of BimmH1 in InstHfma2I. The bit can
// be read correctly only when the form is known.
struct InstHfma2C : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(56); }
    constexpr bool NegC() const { return Bit(51); }
    constexpr bool Sat() const { return Bit(52); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::HalfSwizzle CSwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(53, 2)); }
    constexpr Decoders::OFmt OFmt() const { return static_cast<Decoders::OFmt>(Bits(49, 2)); }
};

// The accessors match those of InstHfma2C bit for bit, so reading the modifiers of both forms can
// share one path.
struct InstHfma2Rc : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(56); }
    constexpr bool NegC() const { return Bit(51); }
    constexpr bool Sat() const { return Bit(52); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::HalfSwizzle CSwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(53, 2)); }
    constexpr Decoders::OFmt OFmt() const { return static_cast<Decoders::OFmt>(Bits(49, 2)); }
};

struct InstHfma232i : InstView {
    using InstView::InstView;
    constexpr bool NegC() const { return Bit(51); }
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
};

// The modifiers of operand B are placed as in InstHadd2R: swizzle, AbsB, NegB and then Sat, from
// bit 28 to bit 32.
struct InstHmul2R : InstView {
    using InstView::InstView;
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool Sat() const { return Bit(32); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::HalfSwizzle BSwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(28, 2)); }
    constexpr bool AbsB() const { return Bit(30); }
    constexpr bool NegB() const { return Bit(31); }
    constexpr Decoders::OFmt OFmt() const { return static_cast<Decoders::OFmt>(Bits(49, 2)); }
};

// Both halves of the immediate are raw ten-bit values. Since BimmH1 ends in bit 56 while BimmH0 is
// contiguous, their accessors cannot be swapped or merged into one shift.
struct InstHmul2I : InstView {
    using InstView::InstView;
    constexpr std::uint32_t BimmH1() const { return Bits(30, 9) | (Bits(56, 1) << 9); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool Sat() const { return Bit(52); }
    constexpr std::uint32_t BimmH0() const { return Bits(20, 10); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::OFmt OFmt() const { return static_cast<Decoders::OFmt>(Bits(49, 2)); }
};

struct InstHmul2C : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool AbsB() const { return Bit(54); }
    constexpr bool Sat() const { return Bit(52); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::OFmt OFmt() const { return static_cast<Decoders::OFmt>(Bits(49, 2)); }
};

// The swizzle of A and Sat have the places of InstHadd232i, above the immediate.
struct InstHmul232i : InstView {
    using InstView::InstView;
    constexpr bool Sat() const { return Bit(52); }
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(53, 2)); }
};

// The comparison goes into bits 35..38, above the modifiers of B at 28..31 and below the source
// predicate at 39. Bval is at 49, next to the swizzle of A at 47..48.
struct InstHset2R : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool Bval() const { return Bit(49); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::HalfSwizzle BSwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(28, 2)); }
    constexpr bool AbsB() const { return Bit(30); }
    constexpr bool NegB() const { return Bit(31); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(35, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// The immediate needs bits 35..38, so the comparison moves to 49..52, and Bval moves from 49 to 53
// to make room for it. Reading this form through InstHset2R would return immediate bits as a
// comparison.
struct InstHset2I : InstView {
    using InstView::InstView;
    constexpr std::uint32_t BimmH1() const { return Bits(30, 9) | (Bits(56, 1) << 9); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool Bval() const { return Bit(53); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t BimmH0() const { return Bits(20, 10); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(49, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// The comparison and Bval are placed as in the immediate form, because the slot of the constant
// buffer also needs bits 34..38. Bit 56 is free for NegB here, as there is no immediate to end in
// it.
struct InstHset2C : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool NegB() const { return Bit(56); }
    constexpr bool Bval() const { return Bit(53); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(49, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// The set-predicate partner of InstHset2R. HAnd takes bit 49, which is Bval there, and the low
// byte holds two predicate numbers in place of a register.
struct InstHsetp2R : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool HAnd() const { return Bit(49); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::HalfSwizzle BSwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(28, 2)); }
    constexpr bool AbsB() const { return Bit(30); }
    constexpr bool NegB() const { return Bit(31); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(35, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
};

// HAnd is at 53, not 49, since the comparison occupies 49..52; it moves for the same reason as
// Bval in InstHset2I.
struct InstHsetp2I : InstView {
    using InstView::InstView;
    constexpr std::uint32_t BimmH1() const { return Bits(30, 9) | (Bits(56, 1) << 9); }
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool HAnd() const { return Bit(53); }
    constexpr std::uint32_t BimmH0() const { return Bits(20, 10); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(49, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
};

// B keeps both modifiers, AbsB at 54 and NegB at 56, on either side of bit 55, which is not read.
// HAnd at 53 comes directly below them.
struct InstHsetp2C : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(43); }
    constexpr bool NegB() const { return Bit(56); }
    constexpr bool AbsA() const { return Bit(44); }
    constexpr bool AbsB() const { return Bit(54); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool HAnd() const { return Bit(53); }
    constexpr Decoders::HalfSwizzle ASwizzle() const { return static_cast<Decoders::HalfSwizzle>(Bits(47, 2)); }
    constexpr Decoders::FComp FComp() const { return static_cast<Decoders::FComp>(Bits(49, 4)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
};

// Operand B is the only source. The SrcA byte holds the formats and the SrcC range holds ByteSel
// and NegB, so neither names a register.
struct InstI2fR : InstView {
    using InstView::InstView;
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr Decoders::ISrcDstFmt ISrcFmt() const {
        // Bits 10..11 are the low part and bit 13 the third bit. Bit 12 is skipped; in InstI2iR it
        // belongs to the destination format. With 1 in bits 10..11 and bit 13 set, the result is
        // 5.
        return static_cast<Decoders::ISrcDstFmt>(Bits(10, 2) | (Bits(13, 1) << 2));
    }
    constexpr Decoders::DstFmt DstFmt() const { return static_cast<Decoders::DstFmt>(Bits(8, 2)); }
    // A number from 0 to 3. It is read whatever the source format is, so the caller decides for
    // which formats it matters.
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

// Only the operand differs from InstI2fR; the source format is still split around bit 12, and
// ByteSel at 41..42 lies above the immediate's lower piece.
struct InstI2fI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr Decoders::ISrcDstFmt ISrcFmt() const {
        return static_cast<Decoders::ISrcDstFmt>(Bits(10, 2) | (Bits(13, 1) << 2));
    }
    constexpr Decoders::DstFmt DstFmt() const { return static_cast<Decoders::DstFmt>(Bits(8, 2)); }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

struct InstI2fC : InstView {
    using InstView::InstView;
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr Decoders::ISrcDstFmt ISrcFmt() const {
        return static_cast<Decoders::ISrcDstFmt>(Bits(10, 2) | (Bits(13, 1) << 2));
    }
    constexpr Decoders::DstFmt DstFmt() const { return static_cast<Decoders::DstFmt>(Bits(8, 2)); }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

// Source and destination formats interleave in bits 8..13: destination low bits, source low bits,
// destination third bit, source third bit. With binary 100110 in bits 13 down to 8, IDstFmt is 2
// and ISrcFmt is 1 | 4, that is 5. Both return the same enum, so the caller can compare them
// directly.
struct InstI2iR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr Decoders::ISrcDstFmt IDstFmt() const {
        return static_cast<Decoders::ISrcDstFmt>(Bits(8, 2) | (Bits(12, 1) << 2));
    }
    constexpr Decoders::ISrcDstFmt ISrcFmt() const {
        return static_cast<Decoders::ISrcDstFmt>(Bits(10, 2) | (Bits(13, 1) << 2));
    }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

// Bits 8..13 interleave the two formats exactly as in the register form. A change to one of the
// split reads has to be repeated in all three I2I views, as they share no code for it.
struct InstI2iI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr Decoders::ISrcDstFmt IDstFmt() const {
        return static_cast<Decoders::ISrcDstFmt>(Bits(8, 2) | (Bits(12, 1) << 2));
    }
    constexpr Decoders::ISrcDstFmt ISrcFmt() const {
        return static_cast<Decoders::ISrcDstFmt>(Bits(10, 2) | (Bits(13, 1) << 2));
    }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

struct InstI2iC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
    constexpr Decoders::ISrcDstFmt IDstFmt() const {
        return static_cast<Decoders::ISrcDstFmt>(Bits(8, 2) | (Bits(12, 1) << 2));
    }
    constexpr Decoders::ISrcDstFmt ISrcFmt() const {
        return static_cast<Decoders::ISrcDstFmt>(Bits(10, 2) | (Bits(13, 1) << 2));
    }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

// AvgMode covers bits 48..49, the places of NegA and AbsB in InstFaddR. It is returned as one
// two-bit number and not taken apart into flags per operand.
struct InstIaddR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool X() const { return Bit(43); }
    constexpr std::uint32_t AvgMode() const { return Bits(48, 2); }
};

// AvgMode and X lie outside the immediate, which uses 20..38 and 56, so they are read as in the
// register form.
struct InstIaddI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool X() const { return Bit(43); }
    constexpr std::uint32_t AvgMode() const { return Bits(48, 2); }
};

struct InstIaddC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr bool X() const { return Bit(43); }
    constexpr std::uint32_t AvgMode() const { return Bits(48, 2); }
};

// The flags follow Imm32 in the order WriteCC, X, Sat, AvgMode, from bit 52 to bit 56. AvgMode is
// at 55..56 here and not at 48..49, which the immediate covers.
struct InstIadd32i : InstView {
    using InstView::InstView;
    constexpr bool Sat() const { return Bit(54); }
    constexpr bool WriteCC() const { return Bit(52); }
    constexpr bool X() const { return Bit(53); }
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
    constexpr std::uint32_t AvgMode() const { return Bits(55, 2); }
};

// The part fields fill bits 31..38 in reverse operand order: Cpart, Bpart, Apart, then Lrs. With
// 0x61 in those eight bits, Cpart is 1, Bpart is 0, Apart is 2 and Lrs is 1. The negation flags
// are reversed too, with C at 49 and A at 51. SrcC remains readable.
struct InstIadd3R : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(51); }
    constexpr bool NegB() const { return Bit(50); }
    constexpr bool NegC() const { return Bit(49); }
    constexpr std::uint32_t Lrs() const { return Bits(37, 2); }
    constexpr std::uint32_t Apart() const { return Bits(35, 2); }
    constexpr std::uint32_t Bpart() const { return Bits(33, 2); }
    constexpr std::uint32_t Cpart() const { return Bits(31, 2); }
};

// Bits 31..38 belong to the immediate, so the part fields and Lrs of the register form cannot
// exist here. The three negation flags stay.
struct InstIadd3I : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool NegA() const { return Bit(51); }
    constexpr bool NegB() const { return Bit(50); }
    constexpr bool NegC() const { return Bit(49); }
};

// The slot and offset of the constant buffer cover the same bits as the immediate does, so only
// the negation flags remain here as well.
struct InstIadd3C : InstView {
    using InstView::InstView;
    constexpr bool NegA() const { return Bit(51); }
    constexpr bool NegB() const { return Bit(50); }
    constexpr bool NegC() const { return Bit(49); }
};

// The integer comparison has three bits at 49..51, and bit 48 below it is Signed. InstFcmpR reads
// a four-bit comparison from 48, so taking one for the other would mix the sign flag into the
// code.
struct InstIcmpR : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr Decoders::IComp IComp() const { return static_cast<Decoders::IComp>(Bits(49, 3)); }
};

struct InstIcmpI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr Decoders::IComp IComp() const { return static_cast<Decoders::IComp>(Bits(49, 3)); }
};

struct InstIcmpC : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr Decoders::IComp IComp() const { return static_cast<Decoders::IComp>(Bits(49, 3)); }
};

// Both added fields lie above bit 46, so the three-operand ICMP forms all read them alike.
struct InstIcmpRc : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr Decoders::IComp IComp() const { return static_cast<Decoders::IComp>(Bits(49, 3)); }
};

struct InstIde : InstView {
    using InstView::InstView;
};

struct InstIdpR : InstView {
    using InstView::InstView;
};

struct InstIdpC : InstView {
    using InstView::InstView;
};

// ASigned at 48 and BSigned at 53 stand apart, with AvgMode at 51..52 between them. All are above
// SrcC, which names the third register.
struct InstImadR : InstView {
    using InstView::InstView;
    constexpr bool Hilo() const { return Bit(54); }
    constexpr bool BSigned() const { return Bit(53); }
    constexpr bool ASigned() const { return Bit(48); }
    constexpr std::uint32_t AvgMode() const { return Bits(51, 2); }
};

// The highest field, Hilo at 54, stays clear of the immediate's top bit at 56, so the layout
// equals that of InstImadR.
struct InstImadI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool Hilo() const { return Bit(54); }
    constexpr bool BSigned() const { return Bit(53); }
    constexpr bool ASigned() const { return Bit(48); }
    constexpr std::uint32_t AvgMode() const { return Bits(51, 2); }
};

struct InstImadC : InstView {
    using InstView::InstView;
    constexpr bool Hilo() const { return Bit(54); }
    constexpr bool BSigned() const { return Bit(53); }
    constexpr bool ASigned() const { return Bit(48); }
    constexpr std::uint32_t AvgMode() const { return Bits(51, 2); }
};

struct InstImadRc : InstView {
    using InstView::InstView;
    constexpr bool Hilo() const { return Bit(54); }
    constexpr bool BSigned() const { return Bit(53); }
    constexpr bool ASigned() const { return Bit(48); }
    constexpr std::uint32_t AvgMode() const { return Bits(51, 2); }
};

// The order of the fields changes as well as their place: Hilo at 53, ASigned at 54, AvgMode at
// 55..56 and BSigned at 57. Bits 53 and 54 are BSigned and Hilo in InstImadR, so reading through
// the wrong view swaps meanings without any sign of it. SrcC lies inside Imm32.
struct InstImad32i : InstView {
    using InstView::InstView;
    constexpr bool BSigned() const { return Bit(57); }
    constexpr bool ASigned() const { return Bit(54); }
    constexpr bool Hilo() const { return Bit(53); }
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
    constexpr std::uint32_t AvgMode() const { return Bits(55, 2); }
};

struct InstImadspR : InstView {
    using InstView::InstView;
};

struct InstImadspI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
};

struct InstImadspC : InstView {
    using InstView::InstView;
};

struct InstImadspRc : InstView {
    using InstView::InstView;
};

// Uses the usual source predicate pair at 39..42. Signed is bit 48, which the floating-point
// partner InstFmnmxR reads as NegA.
struct InstImnmxR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// The predicate pair begins at bit 39, right after the immediate's lower piece, and Signed and
// WriteCC are as in the register form.
struct InstImnmxI : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
};

struct InstImnmxC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// A two-source form that puts its three flags in the lowest bits of the SrcC range, 39..41. The
// IMAD forms need that range for a register and keep the flags of the same names above it.
struct InstImulR : InstView {
    using InstView::InstView;
    constexpr bool ASigned() const { return Bit(40); }
    constexpr bool BSigned() const { return Bit(41); }
    constexpr bool Hilo() const { return Bit(39); }
};

struct InstImulI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool ASigned() const { return Bit(40); }
    constexpr bool BSigned() const { return Bit(41); }
    constexpr bool Hilo() const { return Bit(39); }
};

struct InstImulC : InstView {
    using InstView::InstView;
    constexpr bool ASigned() const { return Bit(40); }
    constexpr bool BSigned() const { return Bit(41); }
    constexpr bool Hilo() const { return Bit(39); }
};

// The three flags keep the order of InstImulR, Hilo, ASigned, BSigned, but each sits 14 bits
// higher, at 53..55, to clear the immediate that ends at 51.
struct InstImul32i : InstView {
    using InstView::InstView;
    constexpr bool ASigned() const { return Bit(54); }
    constexpr bool BSigned() const { return Bit(55); }
    constexpr bool Hilo() const { return Bit(53); }
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
};

// The fields are arranged around the registers: Imm10 and Idx fill 28..38 between SrcB and SrcC,
// and Sat and Mode are above SrcC. SrcA, SrcB and SrcC can all be read.
struct InstIpa : InstView {
    using InstView::InstView;
    // Ten bits, 28..37, as an unsigned number from 0 to 1023; the bit directly above is Idx and
    // not part of it.
    constexpr std::uint32_t Imm10() const { return Bits(28, 10); }
    constexpr bool Idx() const { return Bit(38); }
    constexpr bool Sat() const { return Bit(51); }
    constexpr std::uint32_t Mode() const { return Bits(54, 2); }
};

struct InstIsberd : InstView {
    using InstView::InstView;
};

// Imm5 takes the low five bits of the SrcC range, so this form has no third register; values run
// from 0 to 31.
struct InstIscaddR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr std::uint32_t AvgMode() const { return Bits(48, 2); }
    constexpr std::uint32_t Imm5() const { return Bits(39, 5); }
};

// Carries two immediates that touch: Imm20 ends its lower piece at 38 and Imm5 starts at 39. An
// error of one bit in either width would leak into the other.
struct InstIscaddI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr std::uint32_t AvgMode() const { return Bits(48, 2); }
    constexpr std::uint32_t Imm5() const { return Bits(39, 5); }
};

struct InstIscaddC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr std::uint32_t AvgMode() const { return Bits(48, 2); }
    constexpr std::uint32_t Imm5() const { return Bits(39, 5); }
};

// Imm5 moves to 53..57, above the 32-bit operand and WriteCC at 52. Reading it at 39, as in the
// other ISCADD forms, would return bits of the operand.
struct InstIscadd32i : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(52); }
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
    constexpr std::uint32_t Imm5() const { return Bits(53, 5); }
};

// BVal is at 44 here but at 52 in InstFsetR, where bit 44 is AbsB; likewise bit 43 is X here and
// NegA there. Integer and floating-point set forms share only WriteCC, BoolOp and the source
// predicate pair.
struct InstIsetR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool BVal() const { return Bit(44); }
    constexpr bool X() const { return Bit(43); }
    constexpr Decoders::IComp IComp() const { return static_cast<Decoders::IComp>(Bits(49, 3)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// All fields except Imm20 are as in the register form, since the highest of them, IComp, ends at
// bit 51.
struct InstIsetI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool BVal() const { return Bit(44); }
    constexpr bool X() const { return Bit(43); }
    constexpr Decoders::IComp IComp() const { return static_cast<Decoders::IComp>(Bits(49, 3)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

struct InstIsetC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool BVal() const { return Bit(44); }
    constexpr bool X() const { return Bit(43); }
    constexpr Decoders::IComp IComp() const { return static_cast<Decoders::IComp>(Bits(49, 3)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

// The low byte holds two predicate numbers in bits 0..5. Unlike InstFsetpR, nothing is read from
// bits 6 and 7.
struct InstIsetpR : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool X() const { return Bit(43); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::IComp IComp() const { return static_cast<Decoders::IComp>(Bits(49, 3)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
};

// Extracts the same comparison as InstIsetI, but the result goes to predicates, so neither BVal
// nor WriteCC is exposed.
struct InstIsetpI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool X() const { return Bit(43); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::IComp IComp() const { return static_cast<Decoders::IComp>(Bits(49, 3)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
};

struct InstIsetpC : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool X() const { return Bit(43); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr Decoders::IComp IComp() const { return static_cast<Decoders::IComp>(Bits(49, 3)); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
};

struct InstJcal : InstView {
    using InstView::InstView;
};

struct InstJmp : InstView {
    using InstView::InstView;
};

struct InstJmx : InstView {
    using InstView::InstView;
};

struct InstKil : InstView {
    using InstView::InstView;
};

struct InstLd : InstView {
    using InstView::InstView;
};

// The offset is two bits wider than in the ALU forms, which pushes the slot up by two. Both
// accessors hide those of InstView by name only and are not virtual, so a call through an InstView
// reference or a copy of that type still uses the old places.
struct InstLdc : InstView {
    using InstView::InstView;
    // Bits 36..40. For slot 3 with a small offset, the base accessor at 34..38 would see the value
    // shifted up by two and return 12.
    constexpr std::uint32_t CbufSlot() const { return Bits(36, 5); }
    constexpr std::uint32_t AddressMode() const { return Bits(44, 2); }
    // Bits 20..35, unsigned, 0 to 65535. The base accessor reads only the low 14 of them and would
    // silently wrap a larger offset: 0x4004 would come back as 4.
    constexpr std::uint32_t CbufOffset() const { return Bits(20, 16); }
    // The position matches the LsSize of the other load and store views, but the enum is a
    // different one, LsSize2. The codes must not be passed between them by cast.
    constexpr Decoders::LsSize2 LsSize() const { return static_cast<Decoders::LsSize2>(Bits(48, 3)); }
};

struct InstLdg : InstView {
    using InstView::InstView;
    constexpr bool E() const { return Bit(45); }
    // Bits 20..43 returned unsigned. The branch views sign-extend the same bits, and this accessor
    // does not: 0xFFFFFC comes back as 16777212, not -4. A caller that wants a signed displacement
    // has to extend it from bit 23.
    constexpr std::uint32_t Imm24() const { return Bits(20, 24); }
    constexpr Decoders::LsSize LsSize() const { return static_cast<Decoders::LsSize>(Bits(48, 3)); }
};

// Laid out as InstLdg, apart from bit 45, which is not read here.
struct InstLdl : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm24() const { return Bits(20, 24); }
    constexpr Decoders::LsSize LsSize() const { return static_cast<Decoders::LsSize>(Bits(48, 3)); }
};

// The same immediate and size fields as InstLdl, so the address and size handling of the two can
// be shared.
struct InstLds : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm24() const { return Bits(20, 24); }
    constexpr Decoders::LsSize LsSize() const { return static_cast<Decoders::LsSize>(Bits(48, 3)); }
};

// The five-bit ImmU5 takes the low part of the SrcC range and NegA sits at 45, so only two
// registers apply.
struct InstLeaR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(45); }
    constexpr std::uint32_t ImmU5() const { return Bits(39, 5); }
};

struct InstLeaI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(45); }
    constexpr std::uint32_t ImmU5() const { return Bits(39, 5); }
};

// The slot of the constant buffer ends at 38, directly below ImmU5 at 39..43.
struct InstLeaC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool NegA() const { return Bit(45); }
    constexpr std::uint32_t ImmU5() const { return Bits(39, 5); }
};

// Keeps SrcC for a third register, so the fields that InstLeaR has there move between SrcB and
// SrcC: ImmU5 to 28..32, NegA to 37 and X to 38.
struct InstLeaHiR : InstView {
    using InstView::InstView;
    constexpr bool X() const { return Bit(38); }
    constexpr bool NegA() const { return Bit(37); }
    constexpr std::uint32_t ImmU5() const { return Bits(28, 5); }
};

// Bits 20..38 hold the constant-buffer reference and 39..46 a register, so the three fields move
// to the top, 51..57, in the same order as in InstLeaHiR.
struct InstLeaHiC : InstView {
    using InstView::InstView;
    constexpr bool X() const { return Bit(57); }
    constexpr bool NegA() const { return Bit(56); }
    constexpr std::uint32_t ImmU5() const { return Bits(51, 5); }
};

struct InstLepc : InstView {
    using InstView::InstView;
};

struct InstLongjmp : InstView {
    using InstView::InstView;
};

// The SrcC range and the bits above are packed with NegA, NegB, LogicOp, X and PredicateOp, from
// 39 to 45. The form has both a destination register and a destination predicate.
struct InstLopR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool X() const { return Bit(43); }
    constexpr bool NegA() const { return Bit(39); }
    constexpr bool NegB() const { return Bit(40); }
    constexpr Decoders::LogicOp LogicOp() const { return static_cast<Decoders::LogicOp>(Bits(41, 2)); }
    constexpr Decoders::PredicateOp PredicateOp() const { return static_cast<Decoders::PredicateOp>(Bits(44, 2)); }
    // Bits 48..50, not 3..5 as in the set-predicate views, because the low byte is taken by the
    // destination register.
    constexpr std::uint32_t DestPred() const { return Bits(48, 3); }
};

// The immediate's two pieces enclose the logic fields and DestPred without touching them, so those
// read as in InstLopR.
struct InstLopI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool X() const { return Bit(43); }
    constexpr bool NegA() const { return Bit(39); }
    constexpr bool NegB() const { return Bit(40); }
    constexpr Decoders::LogicOp LogicOp() const { return static_cast<Decoders::LogicOp>(Bits(41, 2)); }
    constexpr Decoders::PredicateOp PredicateOp() const { return static_cast<Decoders::PredicateOp>(Bits(44, 2)); }
    constexpr std::uint32_t DestPred() const { return Bits(48, 3); }
};

struct InstLopC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool X() const { return Bit(43); }
    constexpr bool NegA() const { return Bit(39); }
    constexpr bool NegB() const { return Bit(40); }
    constexpr Decoders::LogicOp LogicOp() const { return static_cast<Decoders::LogicOp>(Bits(41, 2)); }
    constexpr Decoders::PredicateOp PredicateOp() const { return static_cast<Decoders::PredicateOp>(Bits(44, 2)); }
    constexpr std::uint32_t DestPred() const { return Bits(48, 3); }
};

// A three-register form. Imm, PredicateOp and X fill 28..38 between SrcB and SrcC, so PredicateOp
// is at 36..37 here and not at 44..45 as in InstLopR.
struct InstLop3R : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool X() const { return Bit(38); }
    // Eight bits, 28..35, returned as one number from 0 to 255. It is a separate field from the
    // Imm20 operand of the immediate form.
    constexpr std::uint32_t Imm() const { return Bits(28, 8); }
    constexpr Decoders::PredicateOp PredicateOp() const { return static_cast<Decoders::PredicateOp>(Bits(36, 2)); }
    constexpr std::uint32_t DestPred() const { return Bits(48, 3); }
};

// Holds two immediates. The operand takes 20..38, which drives Imm up to 48..55, just below the
// operand's own top bit at 56. Those bits include 48..50, so no DestPred is read in this form.
struct InstLop3I : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr std::uint32_t Imm() const { return Bits(48, 8); }
};

// Imm is at 48..55, as in the immediate form, because the constant-buffer reference covers 28..35,
// its place in InstLop3R.
struct InstLop3C : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr std::uint32_t Imm() const { return Bits(48, 8); }
};

// The fields go above the 32-bit operand: LogicOp at 53..54, NegA at 55, NegB at 56 and X at 57.
// LogicOp keeps its two bits and its enum, so it can be handled like that of InstLopR.
struct InstLop32i : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(52); }
    constexpr bool X() const { return Bit(57); }
    constexpr bool NegA() const { return Bit(55); }
    constexpr bool NegB() const { return Bit(56); }
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
    constexpr Decoders::LogicOp LogicOp() const { return static_cast<Decoders::LogicOp>(Bits(53, 2)); }
};

struct InstMembar : InstView {
    using InstView::InstView;
    // The two-bit level is stored in the SrcA byte, so SrcA is not a register number here. It is
    // returned as a number from 0 to 3.
    constexpr std::uint32_t Membar() const { return Bits(8, 2); }
};

struct InstMovR : InstView {
    using InstView::InstView;
};

struct InstMovI : InstView {
    using InstView::InstView;
    // Only 20 bits of the value are in the word; a constant that does not fit needs the full-width
    // field of InstMov32i.
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
};

struct InstMovC : InstView {
    using InstView::InstView;
};

struct InstMov32i : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm32() const { return Bits(20, 32); }
};

// The operation code takes the low four bits of the SrcB byte, so SrcA is the only register
// source. AbsA, NegA and Sat are at the bits where InstFaddR has them.
struct InstMufu : InstView {
    using InstView::InstView;
    constexpr bool AbsA() const { return Bit(46); }
    constexpr bool NegA() const { return Bit(48); }
    constexpr bool Sat() const { return Bit(50); }
    constexpr Decoders::MufuOp MufuOp() const { return static_cast<Decoders::MufuOp>(Bits(20, 4)); }
};

struct InstNop : InstView {
    using InstView::InstView;
};

// Emit and Cut are independent bits, so a word can carry neither, either or both, and both have to
// be tested.
struct InstOutR : InstView {
    using InstView::InstView;
    constexpr bool Emit() const { return Bit(39); }
    constexpr bool Cut() const { return Bit(40); }
};

struct InstOutI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool Emit() const { return Bit(39); }
    constexpr bool Cut() const { return Bit(40); }
};

struct InstOutC : InstView {
    using InstView::InstView;
    constexpr bool Emit() const { return Bit(39); }
    constexpr bool Cut() const { return Bit(40); }
};

// Ccpr and ByteSel lie in the SrcC range at 40..42. Bit 42 is the top of ByteSel here, not a
// predicate inversion.
struct InstP2rR : InstView {
    using InstView::InstView;
    constexpr bool Ccpr() const { return Bit(40); }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

// The immediate ends at 38 and leaves bit 39 unread before Ccpr at 40, so the two extra fields
// match the register form.
struct InstP2rI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool Ccpr() const { return Bit(40); }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

struct InstP2rC : InstView {
    using InstView::InstView;
    constexpr bool Ccpr() const { return Bit(40); }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

// The offset is the same signed 24-bit field as in InstBra, but no Ccc is exposed; the only
// condition fields are the base's Pred and PredInv.
struct InstPbk : InstView {
    using InstView::InstView;
    constexpr std::int32_t Offset() const { return SignExtend(Bits(20, 24), 24); }
};

struct InstPcnt : InstView {
    using InstView::InstView;
    constexpr std::int32_t Offset() const { return SignExtend(Bits(20, 24), 24); }
};

struct InstPexit : InstView {
    using InstView::InstView;
};

struct InstPixld : InstView {
    using InstView::InstView;
};

struct InstPlongjmp : InstView {
    using InstView::InstView;
};

// NegB is at bit 40 as in InstFloR, not at 45 where the floating-point forms have it.
struct InstPopcR : InstView {
    using InstView::InstView;
    constexpr bool NegB() const { return Bit(40); }
};

struct InstPopcI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool NegB() const { return Bit(40); }
};

struct InstPopcC : InstView {
    using InstView::InstView;
    constexpr bool NegB() const { return Bit(40); }
};

struct InstPret : InstView {
    using InstView::InstView;
};

struct InstPrmtR : InstView {
    using InstView::InstView;
};

struct InstPrmtI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
};

struct InstPrmtC : InstView {
    using InstView::InstView;
};

struct InstPrmtRc : InstView {
    using InstView::InstView;
};

struct InstPset : InstView {
    using InstView::InstView;
    constexpr bool Src1PredInv() const { return Bit(32); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool BVal() const { return Bit(44); }
    constexpr std::uint32_t Src0Pred() const { return Bits(12, 3); }
    constexpr bool Src0PredInv() const { return Bit(15); }
    constexpr std::uint32_t Src1Pred() const { return Bits(29, 3); }
    constexpr Decoders::BoolOp BoolOpAB() const { return static_cast<Decoders::BoolOp>(Bits(24, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr Decoders::BoolOp BoolOpC() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
};

// The sources are read as in InstPset, but the Dest byte holds two predicate numbers, so BVal has
// no counterpart here.
struct InstPsetp : InstView {
    using InstView::InstView;
    constexpr bool Src1PredInv() const { return Bit(32); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t Src0Pred() const { return Bits(12, 3); }
    constexpr bool Src0PredInv() const { return Bit(15); }
    constexpr std::uint32_t Src1Pred() const { return Bits(29, 3); }
    constexpr Decoders::BoolOp BoolOpAB() const { return static_cast<Decoders::BoolOp>(Bits(24, 2)); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr Decoders::BoolOp BoolOpC() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
};

struct InstR2b : InstView {
    using InstView::InstView;
};

// Ccpr and ByteSel have the same places as in InstP2rR, so both directions can decode them alike.
struct InstR2pR : InstView {
    using InstView::InstView;
    constexpr bool Ccpr() const { return Bit(40); }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

struct InstR2pI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool Ccpr() const { return Bit(40); }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

struct InstR2pC : InstView {
    using InstView::InstView;
    constexpr bool Ccpr() const { return Bit(40); }
    constexpr std::uint32_t ByteSel() const { return Bits(41, 2); }
};

struct InstRam : InstView {
    using InstView::InstView;
};

// Size and Op move into bits 20..25, inside the SrcB byte, so SrcB is no register here. InstAtom
// has fields of the same names at 49 and 52.
struct InstRed : InstView {
    using InstView::InstView;
    constexpr bool E() const { return Bit(48); }
    constexpr Decoders::AtomSize Size() const { return static_cast<Decoders::AtomSize>(Bits(20, 3)); }
    // Three bits, so only codes 0 to 7 of AtomOp can appear, while the four-bit field of InstAtom
    // can give up to 15.
    constexpr Decoders::AtomOp Op() const { return static_cast<Decoders::AtomOp>(Bits(23, 3)); }
    // Contiguous at 28..47 as in InstAtom, with no part at bit 56.
    constexpr std::uint32_t Imm20() const { return Bits(28, 20); }
};

struct InstRet : InstView {
    using InstView::InstView;
};

// Reads the sign flags of B from the places used by InstFaddR, 49 for AbsB and 45 for NegB.
struct InstRroR : InstView {
    using InstView::InstView;
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
};

struct InstRroI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
};

struct InstRroC : InstView {
    using InstView::InstView;
    constexpr bool AbsB() const { return Bit(49); }
    constexpr bool NegB() const { return Bit(45); }
};

struct InstRtt : InstView {
    using InstView::InstView;
};

struct InstS2r : InstView {
    using InstView::InstView;
    // The number of the special register occupies the whole SrcB byte, 0 to 255. The cast accepts
    // all of them, so the caller has to deal with numbers that have no enumerator.
    constexpr Decoders::SReg SReg() const { return static_cast<Decoders::SReg>(Bits(20, 8)); }
};

struct InstSam : InstView {
    using InstView::InstView;
};

// The predicate pair chooses between the operands, so ignoring SrcPredInv would choose the
// opposite one whenever bit 42 is set.
struct InstSelR : InstView {
    using InstView::InstView;
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

struct InstSelI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

struct InstSelC : InstView {
    using InstView::InstView;
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
};

struct InstSetcrsptr : InstView {
    using InstView::InstView;
};

struct InstSetlmembase : InstView {
    using InstView::InstView;
};

// MaxShift is at 37..38, below the SrcC range, so three registers remain readable. M is at bit 50
// here, while the SHL and SHR views have it at 39.
struct InstShfLR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool M() const { return Bit(50); }
    constexpr Decoders::MaxShift MaxShift() const { return static_cast<Decoders::MaxShift>(Bits(37, 2)); }
};

struct InstShfRR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool M() const { return Bit(50); }
    constexpr Decoders::MaxShift MaxShift() const { return static_cast<Decoders::MaxShift>(Bits(37, 2)); }
};

struct InstShfLI : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool M() const { return Bit(50); }
    // Six bits at 20..25, 0 to 63, in the place of the SrcB register.
    constexpr std::uint32_t Imm6() const { return Bits(20, 6); }
    constexpr Decoders::MaxShift MaxShift() const { return static_cast<Decoders::MaxShift>(Bits(37, 2)); }
};

// Field for field equal to InstShfLI; only the type tells the two apart, so the caller must keep
// it.
struct InstShfRI : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool M() const { return Bit(50); }
    constexpr std::uint32_t Imm6() const { return Bits(20, 6); }
    constexpr Decoders::MaxShift MaxShift() const { return static_cast<Decoders::MaxShift>(Bits(37, 2)); }
};

// B and C can each be seen as a register or as an immediate, and the views overlap. The flags
// BFixShfl and CFixShfl are reported separately; no accessor consults them, so picking the right
// reading is up to the caller.
struct InstShfl : InstView {
    using InstView::InstView;
    constexpr std::uint32_t SrcBImm() const { return Bits(20, 5); }
    // Thirteen bits at 34..46, of which the top eight are also SrcC. An immediate of 0xA0
    // therefore makes SrcC read 5, which is 0xA0 >> 5.
    constexpr std::uint32_t SrcCImm() const { return Bits(34, 13); }
    constexpr bool BFixShfl() const { return Bit(28); }
    constexpr bool CFixShfl() const { return Bit(29); }
    constexpr Decoders::ShflMode ShflMode() const { return static_cast<Decoders::ShflMode>(Bits(30, 2)); }
    // At 48..50 as in InstLopR, since the low byte holds the destination register.
    constexpr std::uint32_t DestPred() const { return Bits(48, 3); }
};

// M is the lowest bit of the SrcC range, so the form has two registers only.
struct InstShlR : InstView {
    using InstView::InstView;
    constexpr bool M() const { return Bit(39); }
};

struct InstShlI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool M() const { return Bit(39); }
};

struct InstShlC : InstView {
    using InstView::InstView;
    constexpr bool M() const { return Bit(39); }
};

// Adds Signed at 48 and Brev at 40 to the field of InstShlR; both match the places in InstBfeR.
struct InstShrR : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool Brev() const { return Bit(40); }
    constexpr bool M() const { return Bit(39); }
};

// Returns all 20 bits of the immediate, unlike the six-bit Imm6 of InstShfRI, so limiting the
// shift amount is left to the caller.
struct InstShrI : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm20() const { return Bits(20, 19) | (Bits(56, 1) << 19); }
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool Brev() const { return Bit(40); }
    constexpr bool M() const { return Bit(39); }
};

struct InstShrC : InstView {
    using InstView::InstView;
    constexpr bool Signed() const { return Bit(48); }
    constexpr bool Brev() const { return Bit(40); }
    constexpr bool M() const { return Bit(39); }
};

struct InstSsy : InstView {
    using InstView::InstView;
    // Signed, from the same 24 bits as in InstBra. A target behind the instruction therefore comes
    // back negative and must be kept in a signed type.
    constexpr std::int32_t Offset() const { return SignExtend(Bits(20, 24), 24); }
};

struct InstSt : InstView {
    using InstView::InstView;
};

// Mirrors InstLdg field for field, so address and size decoding can be common to global loads and
// stores.
struct InstStg : InstView {
    using InstView::InstView;
    constexpr bool E() const { return Bit(45); }
    constexpr std::uint32_t Imm24() const { return Bits(20, 24); }
    constexpr Decoders::LsSize LsSize() const { return static_cast<Decoders::LsSize>(Bits(48, 3)); }
};

struct InstStl : InstView {
    using InstView::InstView;
    // Unsigned like the Imm24 of the loads; if the load side extends the sign, the store side has
    // to do so too, or the two reach different addresses for the same encoding.
    constexpr std::uint32_t Imm24() const { return Bits(20, 24); }
    constexpr Decoders::LsSize LsSize() const { return static_cast<Decoders::LsSize>(Bits(48, 3)); }
};

struct InstStp : InstView {
    using InstView::InstView;
};

struct InstSts : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Imm24() const { return Bits(20, 24); }
    constexpr Decoders::LsSize LsSize() const { return static_cast<Decoders::LsSize>(Bits(48, 3)); }
};

// Carries no TexHandle, and uses the freed bits 36..38 for AtomicSize.
struct InstSuatomB : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    // Bits 29..32 as a plain number, not as AtomOp, so the caller maps the codes itself.
    constexpr std::uint32_t AtomicOp() const { return Bits(29, 4); }
    constexpr std::uint32_t AtomicSize() const { return Bits(36, 3); }
    constexpr bool Ba() const { return Bit(28); }
    constexpr std::uint32_t BoundsMode() const { return Bits(49, 2); }
};

// The 13-bit TexHandle covers 36..48, so AtomicSize moves from 36..38 to 51..53. Reading this word
// through InstSuatomB would return the low bits of the handle as a size.
struct InstSuatom : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    // Bits 36..48, 0 to 8191. The field runs across the SrcC range and the usual WriteCC bit, so
    // neither can be read in the views that have it.
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t AtomicOp() const { return Bits(29, 4); }
    constexpr std::uint32_t AtomicSize() const { return Bits(51, 3); }
    constexpr bool Ba() const { return Bit(28); }
    constexpr std::uint32_t BoundsMode() const { return Bits(49, 2); }
};

// Like InstSuatomB with ResultPred added at 51..53, the bits that InstSuatom reads as AtomicSize.
struct InstSuatomB2 : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t AtomicOp() const { return Bits(29, 4); }
    constexpr std::uint32_t AtomicSize() const { return Bits(36, 3); }
    constexpr bool Ba() const { return Bit(28); }
    constexpr std::uint32_t BoundsMode() const { return Bits(49, 2); }
    constexpr std::uint32_t ResultPred() const { return Bits(51, 3); }
};

// No operation field is read, since the form itself fixes the operation as compare-and-swap; the
// other fields are as in InstSuatomB.
struct InstSuatomCasB : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t AtomicSize() const { return Bits(36, 3); }
    constexpr bool Ba() const { return Bit(28); }
    constexpr std::uint32_t BoundsMode() const { return Bits(49, 2); }
};

// The handle and the moved AtomicSize are as in InstSuatom, and bits 29..32 are not read.
struct InstSuatomCas : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t AtomicSize() const { return Bits(51, 3); }
    constexpr bool Ba() const { return Bit(28); }
    constexpr std::uint32_t BoundsMode() const { return Bits(49, 2); }
};

// Size, Ba and CacheOp share bits 20..25, so SrcB is not a register here. Ba is at 23, while the
// SUATOM views have it at 28.
struct InstSuldDB : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr bool Ba() const { return Bit(23); }
    constexpr std::uint32_t Size() const { return Bits(20, 3); }
    constexpr std::uint32_t CacheOp() const { return Bits(24, 2); }
};

// InstSuldDB with the handle added at 36..48; the handle starts right after Dimensions at 33..35,
// so no other field has to move.
struct InstSuldD : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr bool Ba() const { return Bit(23); }
    constexpr std::uint32_t Size() const { return Bits(20, 3); }
    constexpr std::uint32_t CacheOp() const { return Bits(24, 2); }
};

// Rgba takes the four bits that the D views divide into Size and Ba. Binary 1010 there is Rgba 10
// in this view, but Size 2 and Ba true in InstSuldDB.
struct InstSuldB : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t Rgba() const { return Bits(20, 4); }
    constexpr std::uint32_t CacheOp() const { return Bits(24, 2); }
};

struct InstSuld : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t Rgba() const { return Bits(20, 4); }
    constexpr std::uint32_t CacheOp() const { return Bits(24, 2); }
};

// The reduction counterpart of InstSuatomB, with the operation and size in the low area instead,
// at 24..26 and 20..22.
struct InstSuredB : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t BoundsMode() const { return Bits(49, 2); }
    // Three bits, against four in the SUATOM views, so the operation number ranges from 0 to 7
    // only.
    constexpr std::uint32_t AtomicOp() const { return Bits(24, 3); }
    constexpr std::uint32_t AtomicSize() const { return Bits(20, 3); }
    constexpr bool Ba() const { return Bit(23); }
};

// The size is at 20..22 here, clear of the handle, so unlike the SUATOM pair the two SURED forms
// read it at the same place.
struct InstSured : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t BoundsMode() const { return Bits(49, 2); }
    constexpr std::uint32_t AtomicOp() const { return Bits(24, 3); }
    constexpr std::uint32_t AtomicSize() const { return Bits(20, 3); }
    constexpr bool Ba() const { return Bit(23); }
};

// The same layout as InstSuldDB, so store and load can share the decoding of Dimensions, Size and
// CacheOp.
struct InstSustDB : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr bool Ba() const { return Bit(23); }
    constexpr std::uint32_t Size() const { return Bits(20, 3); }
    constexpr std::uint32_t CacheOp() const { return Bits(24, 2); }
};

struct InstSustD : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr bool Ba() const { return Bit(23); }
    constexpr std::uint32_t Size() const { return Bits(20, 3); }
    constexpr std::uint32_t CacheOp() const { return Bits(24, 2); }
};

// As with InstSuldB, bits 20..23 are one mask here and must not be read as the Size and Ba of the
// D form.
struct InstSustB : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t Rgba() const { return Bits(20, 4); }
    constexpr std::uint32_t CacheOp() const { return Bits(24, 2); }
};

// Rgba at 20..23 and the handle at 36..48 do not meet, so both are read at their usual places.
struct InstSust : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dimensions() const { return Bits(33, 3); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t Rgba() const { return Bits(20, 4); }
    constexpr std::uint32_t CacheOp() const { return Bits(24, 2); }
};

struct InstSync : InstView {
    using InstView::InstView;
    // The same five bits of the Dest byte as in the other branch views with a Ccc.
    constexpr std::uint32_t Ccc() const { return Bits(0, 5); }
};

// With the handle at 36..48, the mode fields go above it: Dc at 50, Aoffi at 54 and LodMode at
// 55..57.
struct InstTex : InstView {
    using InstView::InstView;
    constexpr bool Aoffi() const { return Bit(54); }
    constexpr bool Dc() const { return Bit(50); }
    constexpr Decoders::TexDim Dimensions() const { return static_cast<Decoders::TexDim>(Bits(28, 3)); }
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t LodMode() const { return Bits(55, 3); }
};

// There is no handle, and its bits hold Aoffib at 36 and LodMode at 37..39 instead of 54 and
// 55..57. Using InstTex for this form would report those fields as part of a handle.
struct InstTexB : InstView {
    using InstView::InstView;
    constexpr bool Aoffib() const { return Bit(36); }
    constexpr bool Dc() const { return Bit(50); }
    constexpr Decoders::TexDim Dimensions() const { return static_cast<Decoders::TexDim>(Bits(28, 3)); }
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
    constexpr std::uint32_t LodMode() const { return Bits(37, 3); }
};

// Writes up to two registers: Dest in the low byte and Dest2 at 28..35. Those bits are Dimensions
// and ComponentMask in InstTex, so the short form has neither.
struct InstTexs : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dest2() const { return Bits(28, 8); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    // Three bits, so it cannot be a plain mask of four components like ComponentMask. It is a code
    // that the caller has to expand.
    constexpr std::uint32_t WriteMask() const { return Bits(50, 3); }
    // A raw number from 0 to 15. It takes the place of Dimensions in the short form, so the caller
    // maps it to whatever it needs.
    constexpr std::uint32_t Target() const { return Bits(53, 4); }
};

// Has the fields of InstTexs at the same bits; the difference between the forms is carried by the
// type alone.
struct InstTexsF16 : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dest2() const { return Bits(28, 8); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t WriteMask() const { return Bits(50, 3); }
    constexpr std::uint32_t Target() const { return Bits(53, 4); }
};

// Bit 50 is Ms here and Dc in InstTex, and Lod is a single bit at 55 where InstTex has a three-bit
// LodMode.
struct InstTld : InstView {
    using InstView::InstView;
    constexpr bool Lod() const { return Bit(55); }
    constexpr bool Toff() const { return Bit(35); }
    constexpr bool Ms() const { return Bit(50); }
    constexpr Decoders::TexDim Dimensions() const { return static_cast<Decoders::TexDim>(Bits(28, 3)); }
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
};

// Only the handle is dropped; the flags keep their places, unlike InstTexB, where the mode fields
// move down.
struct InstTldB : InstView {
    using InstView::InstView;
    constexpr bool Lod() const { return Bit(55); }
    constexpr bool Toff() const { return Bit(35); }
    constexpr bool Ms() const { return Bit(50); }
    constexpr Decoders::TexDim Dimensions() const { return static_cast<Decoders::TexDim>(Bits(28, 3)); }
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
};

// Shares the bit layout of InstTexs. Target is again returned unmapped, and its codes need not
// mean the same for the two instructions.
struct InstTlds : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dest2() const { return Bits(28, 8); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t WriteMask() const { return Bits(50, 3); }
    constexpr std::uint32_t Target() const { return Bits(53, 4); }
};

struct InstTldsF16 : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dest2() const { return Bits(28, 8); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t WriteMask() const { return Bits(50, 3); }
    constexpr std::uint32_t Target() const { return Bits(53, 4); }
};

// Component at 56..57 is a number from 0 to 3, separate from the four-bit ComponentMask at 31..34.
// OffsetMode has two bits at 54..55, where InstTex has Aoffi and the start of LodMode.
struct InstTld4 : InstView {
    using InstView::InstView;
    constexpr bool Dc() const { return Bit(50); }
    constexpr Decoders::TexDim Dimensions() const { return static_cast<Decoders::TexDim>(Bits(28, 3)); }
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t OffsetMode() const { return Bits(54, 2); }
    constexpr std::uint32_t Component() const { return Bits(56, 2); }
};

// OffsetMode and Component move from 54..57 down to 36..39, into the bits freed by the missing
// handle. Dc stays at 50.
struct InstTld4B : InstView {
    using InstView::InstView;
    constexpr bool Dc() const { return Bit(50); }
    constexpr Decoders::TexDim Dimensions() const { return static_cast<Decoders::TexDim>(Bits(28, 3)); }
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
    constexpr std::uint32_t OffsetMode() const { return Bits(36, 2); }
    constexpr std::uint32_t Component() const { return Bits(38, 2); }
};

// Bits 50..53 hold Dc, Aoffi and Component, which overlap the places of WriteMask and Target in
// InstTexs. The two short forms agree only on Dest2 and TexHandle.
struct InstTld4s : InstView {
    using InstView::InstView;
    constexpr bool Aoffi() const { return Bit(51); }
    constexpr bool Dc() const { return Bit(50); }
    constexpr std::uint32_t Dest2() const { return Bits(28, 8); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr std::uint32_t Component() const { return Bits(52, 2); }
};

// Equal to InstTld4s in all fields; as with the other F16 views, only the type records the
// difference.
struct InstTld4sF16 : InstView {
    using InstView::InstView;
    constexpr std::uint32_t Dest2() const { return Bits(28, 8); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
    constexpr bool Dc() const { return Bit(50); }
    constexpr bool Aoffi() const { return Bit(51); }
    constexpr std::uint32_t Component() const { return Bits(52, 2); }
};

struct InstTmml : InstView {
    using InstView::InstView;
    constexpr Decoders::TexDim Dimensions() const { return static_cast<Decoders::TexDim>(Bits(28, 3)); }
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
};

// As InstTmml without the handle; nothing else is moved into the freed bits here.
struct InstTmmlB : InstView {
    using InstView::InstView;
    constexpr Decoders::TexDim Dimensions() const { return static_cast<Decoders::TexDim>(Bits(28, 3)); }
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
};

struct InstTxa : InstView {
    using InstView::InstView;
};

// Toff is at 35, directly between ComponentMask at 31..34 and the handle at 36.
struct InstTxd : InstView {
    using InstView::InstView;
    constexpr bool Toff() const { return Bit(35); }
    constexpr Decoders::TexDim Dimensions() const { return static_cast<Decoders::TexDim>(Bits(28, 3)); }
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
};

struct InstTxdB : InstView {
    using InstView::InstView;
    constexpr bool Toff() const { return Bit(35); }
    constexpr Decoders::TexDim Dimensions() const { return static_cast<Decoders::TexDim>(Bits(28, 3)); }
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
};

struct InstTxq : InstView {
    using InstView::InstView;
    // Six bits, 22..27, the upper part of the SrcB byte, so SrcB is not a register here. The
    // handle bits 36..48 are not exposed by this view.
    constexpr Decoders::TexQuery Query() const { return static_cast<Decoders::TexQuery>(Bits(22, 6)); }
};

struct InstTxqB : InstView {
    using InstView::InstView;
    constexpr Decoders::TexQuery Query() const { return static_cast<Decoders::TexQuery>(Bits(22, 6)); }
};

struct InstVabsdiff : InstView {
    using InstView::InstView;
};

struct InstVabsdiff4 : InstView {
    using InstView::InstView;
};

struct InstVadd : InstView {
    using InstView::InstView;
};

// The selectors, the immediate and the flags partly overlap. Imm16 at 20..35 covers both SrcB and
// the low part of BSelect, and BVideo is only reported, not applied, so the caller has to choose
// which reading of B to use.
struct InstVmad : InstView {
    using InstView::InstView;
    constexpr Decoders::VectorSelect ASelect() const {
        // Four bits in two pieces: 36..38 are the low three and bit 48 is the fourth. With 5 in
        // bits 36..38 and bit 48 set, the result is 13.
        return static_cast<Decoders::VectorSelect>(Bits(36, 3) | (Bits(48, 1) << 3));
    }
    constexpr Decoders::VectorSelect BSelect() const {
        // Built like ASelect, from 28..30 and bit 49. The two high bits are neighbours at 48 and
        // 49, so swapping them would give each operand the other's top bit.
        return static_cast<Decoders::VectorSelect>(Bits(28, 3) | (Bits(49, 1) << 3));
    }
    constexpr bool Sat() const { return Bit(55); }
    constexpr bool BVideo() const { return Bit(50); }
    constexpr std::uint32_t Imm16() const { return Bits(20, 16); }
    constexpr std::uint32_t Scale() const { return Bits(51, 2); }
    constexpr std::uint32_t MadMode() const { return Bits(53, 2); }
};

// The selectors and Imm16 are as in InstVmad, but bits 51..54 are divided differently: three bits
// of PostOp and then DFormat, instead of Scale and MadMode.
struct InstVmnmx : InstView {
    using InstView::InstView;
    constexpr bool DFormat() const { return Bit(54); }
    constexpr Decoders::VectorSelect ASelect() const {
        return static_cast<Decoders::VectorSelect>(Bits(36, 3) | (Bits(48, 1) << 3));
    }
    constexpr Decoders::VectorSelect BSelect() const {
        return static_cast<Decoders::VectorSelect>(Bits(28, 3) | (Bits(49, 1) << 3));
    }
    constexpr bool Sat() const { return Bit(55); }
    constexpr bool Mn() const { return Bit(56); }
    constexpr bool BVideo() const { return Bit(50); }
    constexpr std::uint32_t Imm16() const { return Bits(20, 16); }
    constexpr std::uint32_t PostOp() const { return Bits(51, 3); }
};

// Can name a register in Dest and a predicate in VpDest. The latter is at 45..47, so bit 47 is not
// WriteCC and bits 45..46 are not a BoolOp in this form.
struct InstVote : InstView {
    using InstView::InstView;
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr std::uint32_t VpDest() const { return Bits(45, 3); }
    constexpr Decoders::VoteMode VoteMode() const { return static_cast<Decoders::VoteMode>(Bits(48, 2)); }
};

struct InstVotevtg : InstView {
    using InstView::InstView;
};

struct InstVset : InstView {
    using InstView::InstView;
};

// A video comparison with predicate results: the selectors come from the layout of InstVmad, the
// predicates from that of the set-predicate views.
struct InstVsetp : InstView {
    using InstView::InstView;
    constexpr Decoders::VectorSelect ASelect() const {
        return static_cast<Decoders::VectorSelect>(Bits(36, 3) | (Bits(48, 1) << 3));
    }
    constexpr Decoders::VectorSelect BSelect() const {
        return static_cast<Decoders::VectorSelect>(Bits(28, 3) | (Bits(49, 1) << 3));
    }
    // The comparison is split around BoolOp at 45..46: bits 43..44 are its low part and bit 47 its
    // third bit. With 1 in bits 43..44 and bit 47 set, the result is 5. Bit 47 must therefore not
    // be read as WriteCC here.
    constexpr Decoders::IComp VComp() const { return static_cast<Decoders::IComp>(Bits(43, 2) | (Bits(47, 1) << 2)); }
    constexpr bool SrcPredInv() const { return Bit(42); }
    constexpr bool BVideo() const { return Bit(50); }
    constexpr std::uint32_t Imm16() const { return Bits(20, 16); }
    constexpr std::uint32_t SrcPred() const { return Bits(39, 3); }
    constexpr Decoders::BoolOp BoolOp() const { return static_cast<Decoders::BoolOp>(Bits(45, 2)); }
    constexpr std::uint32_t DestPred() const { return Bits(3, 3); }
    constexpr std::uint32_t DestPredInv() const { return Bits(0, 3); }
};

struct InstVshl : InstView {
    using InstView::InstView;
};

struct InstVshr : InstView {
    using InstView::InstView;
};

// Four flags, HiloB, Psl, Mrg and X, fill bits 35..38 just below SrcC. The operation mode has
// three bits at 50..52, with HiloA directly above it at 53.
struct InstXmadR : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool HiloA() const { return Bit(53); }
    constexpr bool BSigned() const { return Bit(49); }
    constexpr bool ASigned() const { return Bit(48); }
    constexpr bool X() const { return Bit(38); }
    constexpr bool Mrg() const { return Bit(37); }
    constexpr bool Psl() const { return Bit(36); }
    constexpr bool HiloB() const { return Bit(35); }
    constexpr Decoders::XmadCop XmadCop() const { return static_cast<Decoders::XmadCop>(Bits(50, 3)); }
};

// Imm16 ends at bit 35, which is HiloB in the register form, so that flag is gone; an immediate of
// 16 bits has no upper half to select. Psl, Mrg and X stay at 36..38.
struct InstXmadI : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool HiloA() const { return Bit(53); }
    constexpr bool BSigned() const { return Bit(49); }
    constexpr bool ASigned() const { return Bit(48); }
    constexpr bool X() const { return Bit(38); }
    constexpr bool Mrg() const { return Bit(37); }
    constexpr bool Psl() const { return Bit(36); }
    constexpr std::uint32_t Imm16() const { return Bits(20, 16); }
    constexpr Decoders::XmadCop XmadCop() const { return static_cast<Decoders::XmadCop>(Bits(50, 3)); }
};

// The constant-buffer reference covers 35..38, so the four flags move up: HiloB to 52, X to 54,
// Psl to 55 and Mrg to 56. Their order changes as well, as X comes before Psl here.
struct InstXmadC : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool Mrg() const { return Bit(56); }
    constexpr bool Psl() const { return Bit(55); }
    constexpr bool X() const { return Bit(54); }
    constexpr bool HiloA() const { return Bit(53); }
    constexpr bool HiloB() const { return Bit(52); }
    constexpr bool BSigned() const { return Bit(49); }
    constexpr bool ASigned() const { return Bit(48); }
    // Only two bits, 50..51, because HiloB has taken bit 52. The codes 0 to 3 belong to the
    // separate enum XmadCop2 and should not be cast to XmadCop.
    constexpr Decoders::XmadCop2 XmadCop2() const { return static_cast<Decoders::XmadCop2>(Bits(50, 2)); }
};

// Follows InstXmadC for the shared fields, including the two-bit mode, but nothing is read from
// bits 55 and 56, so there is no Psl or Mrg to apply.
struct InstXmadRc : InstView {
    using InstView::InstView;
    constexpr bool WriteCC() const { return Bit(47); }
    constexpr bool X() const { return Bit(54); }
    constexpr bool HiloA() const { return Bit(53); }
    constexpr bool HiloB() const { return Bit(52); }
    constexpr bool BSigned() const { return Bit(49); }
    constexpr bool ASigned() const { return Bit(48); }
    constexpr Decoders::XmadCop2 XmadCop2() const { return static_cast<Decoders::XmadCop2>(Bits(50, 2)); }
};

}  // namespace Vesmorn::Graphics::Shader::Decoders
