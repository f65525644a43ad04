/*
 * Maps a 64-bit Maxwell instruction word to its emitter, operand properties and name by indexing a
 * flat table with the word's top SlotBits bits. Each encoding is a text pattern of fixed and
 * don't-care bits, which Add expands into the slots it matches. Where patterns overlap, the one
 * with fewer don't-care bits keeps the slot, so lookup is a single index with no search. Table
 * builds the slots on first use and hands out the same read-only table afterwards. GetOp is the
 * step that joins an entry to an address and word as an InstOp, with a null emitter for a word
 * that matches no row.
 */
#include "shader/decoders/InstTable.h"

#include <fmt/format.h>

#include "shader/instructions/InstEmit.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Decoders {

namespace {

namespace InstEmit = Instructions::InstEmit;
using P = InstProps;

// Every Maxwell encoding, in registration order. Rows with equal don't-care counts never
// overlap, so only the more specific rows override others.
void RegisterAll(InstTable::Slots& slots) {
    // Binds the slots so that each row below reads as pattern, name, emitter, properties. The
    // pattern literals are used during the call and not stored, so a slot keeps no reference to
    // its text.
    auto add = [&slots](std::string_view pattern, InstName name, InstEmitter emitter, InstProps props) {
        InstTable::Add(slots, pattern, name, emitter, props);
    };

    // The leftmost pattern character stands for word bit 63 and each following one for the next
    // lower bit. Here thirteen characters are fixed and the last, bit 50, is x, so with fourteen
    // slot bits the row fills two slots.
    add("1110111110100x", InstName::Al2p, &InstEmit::Al2p, P::Rd | P::Ra);
    add("1110111111011x", InstName::Ald, &InstEmit::Ald, P::Rd | P::Ra);
    add("1110111111110x", InstName::Ast, &InstEmit::Ast, P::Ra | P::Rb2 | P::Rc);
    // Atom and Atoms differ in bit 56 alone, the eighth character, and each leaves six characters
    // open, which makes 64 slots apiece. Bits that are x here stay in the word, and the emitter
    // can still read them from InstOp::Word.
    add("11101101xxxxxx", InstName::Atom, &InstEmit::Atom, P::Rd | P::Ra | P::Rb);
    add("111011101111xx", InstName::AtomCas, &InstEmit::AtomCas, P::Rd | P::Ra | P::Rb);
    add("11101100xxxxxx", InstName::Atoms, &InstEmit::Atoms, P::Rd | P::Ra | P::Rb);
    add("111011100xxxxx", InstName::AtomsCas, &InstEmit::AtomsCas, P::Rd | P::Ra | P::Rb);
    // A row may carry one predicate-destination value at most, because these values share one
    // three-bit field. Combining two of them with | makes a different one: Pd | LPd is 1 | 2 = 3
    // in that field, which reads back as SPd.
    add("1111000010111x", InstName::B2r, &InstEmit::B2r, P::Rd | P::Ra | P::VPd);
    add("1111000010101x", InstName::Bar, &InstEmit::Bar, P::Ra | P::Ps);
    // Many instructions come as a group of rows under one name, one row per operand form. The
    // three Bfe rows end in the same six characters and differ in the first eight: 01011100 for
    // BfeR, 0011100x for BfeI and 01001100 for BfeC. The properties follow the form: Rb for the
    // first, Ib for the second and neither for the third. A change to the operation's own bits has
    // to be made in each row of the group.
    add("0101110000000x", InstName::Bfe, &InstEmit::BfeR, P::Rd | P::Ra | P::Rb);
    // The x in the eighth character leaves word bit 56 open, so both of its values reach the same
    // emitter. With the trailing x this gives four slots, against two for BfeR and BfeC. Fixing
    // that character would leave half of the encodings without an emitter.
    add("0011100x00000x", InstName::Bfe, &InstEmit::BfeI, P::Rd | P::Ra | P::Ib);
    add("0100110000000x", InstName::Bfe, &InstEmit::BfeC, P::Rd | P::Ra);
    add("0101101111110x", InstName::Bfi, &InstEmit::BfiR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011011x11110x", InstName::Bfi, &InstEmit::BfiI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("0100101111110x", InstName::Bfi, &InstEmit::BfiC, P::Rd | P::Ra | P::Rc);
    // The fourth form of a group that also has an Rc operand. It lists the same properties as
    // BfiC, so the emitter, not the properties, tells the two apart.
    add("0101001111110x", InstName::Bfi, &InstEmit::BfiRc, P::Rd | P::Ra | P::Rc);
    add("111000111010xx", InstName::Bpt, &InstEmit::Bpt, P::NoPred);
    // P::Bra is a property and InstName::Bra a name; the two are independent. Brk, Cont, Exit,
    // Ret, Kil and Sync carry the property as well, so testing for it does not single out this
    // instruction.
    add("111000100100xx", InstName::Bra, &InstEmit::Bra, P::Bra);
    add("111000110100xx", InstName::Brk, &InstEmit::Brk, P::Bra);
    add("111000100101xx", InstName::Brx, &InstEmit::Brx, P::Ra | P::Bra);
    // Bra and NoPred are separate single bits, 14 and 15, so they combine freely, unlike the
    // predicate-destination values.
    add("111000100110xx", InstName::Cal, &InstEmit::Cal, P::Bra | P::NoPred);
    add("11101111011xxx", InstName::Cctl, &InstEmit::Cctl, P::Ra);
    add("1110111110000x", InstName::Cctll, &InstEmit::Cctll, P::Ra);
    // Both Cctlt rows use the same name and emitter. They are kept apart for their properties: the
    // second lists Rc and this one lists none, so merging them into a wider pattern would lose
    // that difference.
    add("1110101111110x", InstName::Cctlt, &InstEmit::Cctlt, P::None);
    add("1110101111101x", InstName::Cctlt, &InstEmit::Cctlt, P::Rc);
    add("111000110101xx", InstName::Cont, &InstEmit::Cont, P::Bra);
    add("0101000010011x", InstName::Cset, &InstEmit::Cset, P::Rd | P::Ps);
    // Pd and Pdn can stand together because Pdn is bit 10, outside the three-bit field that holds
    // Pd.
    add("0101000010100x", InstName::Csetp, &InstEmit::Csetp, P::Pd | P::Pdn | P::Ps);
    add("0101000011001x", InstName::Cs2r, &InstEmit::Cs2r, P::Rd);
    add("0101110001110x", InstName::Dadd, &InstEmit::DaddR, P::Rd | P::Ra | P::Rb);
    add("0011100x01110x", InstName::Dadd, &InstEmit::DaddI, P::Rd | P::Ra | P::Ib);
    add("0100110001110x", InstName::Dadd, &InstEmit::DaddC, P::Rd | P::Ra);
    add("1111000011110x", InstName::Depbar, &InstEmit::Depbar, P::None);
    add("010110110111xx", InstName::Dfma, &InstEmit::DfmaR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011011x0111xx", InstName::Dfma, &InstEmit::DfmaI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("010010110111xx", InstName::Dfma, &InstEmit::DfmaC, P::Rd | P::Ra | P::Rc);
    add("010100110111xx", InstName::Dfma, &InstEmit::DfmaRc, P::Rd | P::Ra | P::Rc);
    add("0101110001010x", InstName::Dmnmx, &InstEmit::DmnmxR, P::Rd | P::Ra | P::Rb | P::Ps);
    add("0011100x01010x", InstName::Dmnmx, &InstEmit::DmnmxI, P::Rd | P::Ra | P::Ib | P::Ps);
    add("0100110001010x", InstName::Dmnmx, &InstEmit::DmnmxC, P::Rd | P::Ra | P::Ps);
    add("0101110010000x", InstName::Dmul, &InstEmit::DmulR, P::Rd | P::Ra | P::Rb);
    add("0011100x10000x", InstName::Dmul, &InstEmit::DmulI, P::Rd | P::Ra | P::Ib);
    add("0100110010000x", InstName::Dmul, &InstEmit::DmulC, P::Rd | P::Ra);
    // DsetR and FfmaR share their first eight characters, 01011001, and are split by the ninth,
    // word bit 55: 0 for Dset and 1 for Ffma. Opening that character in either row would make the
    // two compete for the same slots.
    add("010110010xxxxx", InstName::Dset, &InstEmit::DsetR, P::Rd | P::Ra | P::Rb | P::Ps);
    add("0011001x0xxxxx", InstName::Dset, &InstEmit::DsetI, P::Rd | P::Ra | P::Ib | P::Ps);
    add("010010010xxxxx", InstName::Dset, &InstEmit::DsetC, P::Rd | P::Ra | P::Ps);
    add("010110111000xx", InstName::Dsetp, &InstEmit::DsetpR, P::Ra | P::Rb | P::Pd | P::Pdn | P::Ps);
    add("0011011x1000xx", InstName::Dsetp, &InstEmit::DsetpI, P::Ra | P::Ib | P::Pd | P::Pdn | P::Ps);
    add("010010111000xx", InstName::Dsetp, &InstEmit::DsetpC, P::Ra | P::Pd | P::Pdn | P::Ps);
    add("111000110000xx", InstName::Exit, &InstEmit::Exit, P::Bra);
    add("0101110010101x", InstName::F2f, &InstEmit::F2fR, P::Rd | P::Rb);
    add("0011100x10101x", InstName::F2f, &InstEmit::F2fI, P::Rd | P::Ib);
    add("0100110010101x", InstName::F2f, &InstEmit::F2fC, P::Rd);
    add("0101110010110x", InstName::F2i, &InstEmit::F2iR, P::Rd | P::Rb);
    add("0011100x10110x", InstName::F2i, &InstEmit::F2iI, P::Rd | P::Ib);
    add("0100110010110x", InstName::F2i, &InstEmit::F2iC, P::Rd);
    add("0101110001011x", InstName::Fadd, &InstEmit::FaddR, P::Rd | P::Ra | P::Rb);
    add("0011100x01011x", InstName::Fadd, &InstEmit::FaddI, P::Rd | P::Ra | P::Ib);
    add("0100110001011x", InstName::Fadd, &InstEmit::FaddC, P::Rd | P::Ra);
    // Six fixed characters and eight open ones make 256 slots. The row lists neither Rb nor Ib,
    // and the same holds for the other 32i rows, so code that looks for an immediate through Ib
    // will not find one here.
    add("000010xxxxxxxx", InstName::Fadd32i, &InstEmit::Fadd32i, P::Rd | P::Ra);
    add("0101110010001x", InstName::Fchk, &InstEmit::FchkR, P::Ra | P::Rb | P::Pd);
    add("0011100x10001x", InstName::Fchk, &InstEmit::FchkI, P::Ra | P::Ib | P::Pd);
    add("0100110010001x", InstName::Fchk, &InstEmit::FchkC, P::Ra | P::Pd);
    add("010110111010xx", InstName::Fcmp, &InstEmit::FcmpR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011011x1010xx", InstName::Fcmp, &InstEmit::FcmpI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("010010111010xx", InstName::Fcmp, &InstEmit::FcmpC, P::Rd | P::Ra | P::Rc);
    add("010100111010xx", InstName::Fcmp, &InstEmit::FcmpRc, P::Rd | P::Ra | P::Rc);
    add("010110011xxxxx", InstName::Ffma, &InstEmit::FfmaR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011001x1xxxxx", InstName::Ffma, &InstEmit::FfmaI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("010010011xxxxx", InstName::Ffma, &InstEmit::FfmaC, P::Rd | P::Ra | P::Rc);
    add("010100011xxxxx", InstName::Ffma, &InstEmit::FfmaRc, P::Rd | P::Ra | P::Rc);
    add("000011xxxxxxxx", InstName::Ffma32i, &InstEmit::Ffma32i, P::Rd | P::Ra);
    add("0101110000110x", InstName::Flo, &InstEmit::FloR, P::Rd | P::Rb);
    add("0011100x00110x", InstName::Flo, &InstEmit::FloI, P::Rd | P::Ib);
    add("0100110000110x", InstName::Flo, &InstEmit::FloC, P::Rd);
    add("0101110001100x", InstName::Fmnmx, &InstEmit::FmnmxR, P::Rd | P::Ra | P::Rb | P::Ps);
    add("0011100x01100x", InstName::Fmnmx, &InstEmit::FmnmxI, P::Rd | P::Ra | P::Ib | P::Ps);
    add("0100110001100x", InstName::Fmnmx, &InstEmit::FmnmxC, P::Rd | P::Ra | P::Ps);
    add("0101110001101x", InstName::Fmul, &InstEmit::FmulR, P::Rd | P::Ra | P::Rb);
    add("0011100x01101x", InstName::Fmul, &InstEmit::FmulI, P::Rd | P::Ra | P::Ib);
    add("0100110001101x", InstName::Fmul, &InstEmit::FmulC, P::Rd | P::Ra);
    add("00011110xxxxxx", InstName::Fmul32i, &InstEmit::Fmul32i, P::Rd | P::Ra);
    add("01011000xxxxxx", InstName::Fset, &InstEmit::FsetR, P::Rd | P::Ra | P::Rb | P::Ps);
    add("0011000xxxxxxx", InstName::Fset, &InstEmit::FsetI, P::Rd | P::Ra | P::Ib | P::Ps);
    add("01001000xxxxxx", InstName::Fset, &InstEmit::FsetC, P::Rd | P::Ra | P::Ps);
    add("010110111011xx", InstName::Fsetp, &InstEmit::FsetpR, P::Ra | P::Rb | P::Pd | P::Pdn | P::Ps);
    add("0011011x1011xx", InstName::Fsetp, &InstEmit::FsetpI, P::Ra | P::Ib | P::Pd | P::Pdn | P::Ps);
    add("010010111011xx", InstName::Fsetp, &InstEmit::FsetpC, P::Ra | P::Pd | P::Pdn | P::Ps);
    add("0101000011111x", InstName::Fswzadd, &InstEmit::Fswzadd, P::Rd | P::Ra | P::Rb);
    add("111000101100xx", InstName::Getcrsptr, &InstEmit::Getcrsptr, P::Rd | P::NoPred);
    add("111000101101xx", InstName::Getlmembase, &InstEmit::Getlmembase, P::Rd | P::NoPred);
    add("0101110100010x", InstName::Hadd2, &InstEmit::Hadd2R, P::Rd | P::Ra);
    add("0111101x0xxxxx", InstName::Hadd2, &InstEmit::Hadd2I, P::Rd | P::Ra | P::Ib);
    add("0111101x1xxxxx", InstName::Hadd2, &InstEmit::Hadd2C, P::Rd | P::Ra);
    add("0010110xxxxxxx", InstName::Hadd232i, &InstEmit::Hadd232i, P::Rd | P::Ra);
    add("0101110100000x", InstName::Hfma2, &InstEmit::Hfma2R, P::Rd | P::Ra | P::Rb | P::Rc);
    // The open characters are not all at the end: three stand before the fixed 0 in the ninth
    // place and five after it. The 256 matching slots are therefore not one continuous range,
    // which is why Add walks combinations of open bits rather than filling from a first slot to a
    // last.
    add("01110xxx0xxxxx", InstName::Hfma2, &InstEmit::Hfma2I, P::Rd | P::Ra | P::Ib | P::Rc);
    add("01110xxx1xxxxx", InstName::Hfma2, &InstEmit::Hfma2C, P::Rd | P::Ra | P::Rc);
    add("01100xxx1xxxxx", InstName::Hfma2, &InstEmit::Hfma2Rc, P::Rd | P::Ra | P::Rc);
    // This row uses the name Hfma2, while Hadd232i and Hmul232i have names of their own. Code that
    // switches on InstName sees it as the same instruction as the four Hfma2 rows above; the
    // emitter is what differs.
    add("0010100xxxxxxx", InstName::Hfma2, &InstEmit::Hfma232i, P::Rd | P::Ra);
    add("0101110100001x", InstName::Hmul2, &InstEmit::Hmul2R, P::Rd | P::Ra | P::Rb);
    add("0111100x0xxxxx", InstName::Hmul2, &InstEmit::Hmul2I, P::Rd | P::Ra | P::Ib);
    add("0111100x1xxxxx", InstName::Hmul2, &InstEmit::Hmul2C, P::Rd | P::Ra);
    add("0010101xxxxxxx", InstName::Hmul232i, &InstEmit::Hmul232i, P::Rd | P::Ra);
    add("0101110100011x", InstName::Hset2, &InstEmit::Hset2R, P::Rd | P::Ra | P::Rb | P::Ps);
    add("0111110x0xxxxx", InstName::Hset2, &InstEmit::Hset2I, P::Rd | P::Ra | P::Ib | P::Ps);
    add("0111110x1xxxxx", InstName::Hset2, &InstEmit::Hset2C, P::Rd | P::Ra | P::Ps);
    add("0101110100100x", InstName::Hsetp2, &InstEmit::Hsetp2R, P::Ra | P::Rb | P::Pd | P::Pdn | P::Ps);
    add("0111111x0xxxxx", InstName::Hsetp2, &InstEmit::Hsetp2I, P::Ra | P::Ib | P::Pd | P::Pdn | P::Ps);
    add("0111111x1xxxxx", InstName::Hsetp2, &InstEmit::Hsetp2C, P::Ra | P::Pd | P::Pdn | P::Ps);
    add("0101110010111x", InstName::I2f, &InstEmit::I2fR, P::Rd | P::Rb);
    add("0011100x10111x", InstName::I2f, &InstEmit::I2fI, P::Rd | P::Ib);
    add("0100110010111x", InstName::I2f, &InstEmit::I2fC, P::Rd);
    add("0101110011100x", InstName::I2i, &InstEmit::I2iR, P::Rd | P::Rb);
    add("0011100x11100x", InstName::I2i, &InstEmit::I2iI, P::Rd | P::Ib);
    add("0100110011100x", InstName::I2i, &InstEmit::I2iC, P::Rd);
    add("0101110000010x", InstName::Iadd, &InstEmit::IaddR, P::Rd | P::Ra | P::Rb);
    add("0011100x00010x", InstName::Iadd, &InstEmit::IaddI, P::Rd | P::Ra | P::Ib);
    add("0100110000010x", InstName::Iadd, &InstEmit::IaddC, P::Rd | P::Ra);
    add("0001110xxxxxxx", InstName::Iadd32i, &InstEmit::Iadd32i, P::Rd | P::Ra);
    add("010111001100xx", InstName::Iadd3, &InstEmit::Iadd3R, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011100x1100xx", InstName::Iadd3, &InstEmit::Iadd3I, P::Rd | P::Ra | P::Ib | P::Rc);
    add("010011001100xx", InstName::Iadd3, &InstEmit::Iadd3C, P::Rd | P::Ra | P::Rc);
    add("010110110100xx", InstName::Icmp, &InstEmit::IcmpR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011011x0100xx", InstName::Icmp, &InstEmit::IcmpI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("010010110100xx", InstName::Icmp, &InstEmit::IcmpC, P::Rd | P::Ra | P::Rc);
    add("010100110100xx", InstName::Icmp, &InstEmit::IcmpRc, P::Rd | P::Ra | P::Rc);
    add("111000111001xx", InstName::Ide, &InstEmit::Ide, P::NoPred);
    add("0101001111111x", InstName::Idp, &InstEmit::IdpR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0101001111011x", InstName::Idp, &InstEmit::IdpC, P::Rd | P::Ra | P::Rc);
    add("010110100xxxxx", InstName::Imad, &InstEmit::ImadR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011010x0xxxxx", InstName::Imad, &InstEmit::ImadI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("010010100xxxxx", InstName::Imad, &InstEmit::ImadC, P::Rd | P::Ra | P::Rc);
    add("010100100xxxxx", InstName::Imad, &InstEmit::ImadRc, P::Rd | P::Ra | P::Rc);
    add("000100xxxxxxxx", InstName::Imad32i, &InstEmit::Imad32i, P::Rd | P::Ra);
    // Imadsp mirrors the four Imad forms and differs from each of them in the ninth character
    // alone, word bit 55. The two groups have equal don't-care counts, so that fixed bit is what
    // keeps them from claiming the same slots.
    add("010110101xxxxx", InstName::Imadsp, &InstEmit::ImadspR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011010x1xxxxx", InstName::Imadsp, &InstEmit::ImadspI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("010010101xxxxx", InstName::Imadsp, &InstEmit::ImadspC, P::Rd | P::Ra | P::Rc);
    add("010100101xxxxx", InstName::Imadsp, &InstEmit::ImadspRc, P::Rd | P::Ra | P::Rc);
    add("0101110000100x", InstName::Imnmx, &InstEmit::ImnmxR, P::Rd | P::Ra | P::Rb | P::Ps);
    add("0011100x00100x", InstName::Imnmx, &InstEmit::ImnmxI, P::Rd | P::Ra | P::Ib | P::Ps);
    add("0100110000100x", InstName::Imnmx, &InstEmit::ImnmxC, P::Rd | P::Ra | P::Ps);
    add("0101110000111x", InstName::Imul, &InstEmit::ImulR, P::Rd | P::Ra | P::Rb);
    add("0011100x00111x", InstName::Imul, &InstEmit::ImulI, P::Rd | P::Ra | P::Ib);
    add("0100110000111x", InstName::Imul, &InstEmit::ImulC, P::Rd | P::Ra);
    add("00011111xxxxxx", InstName::Imul32i, &InstEmit::Imul32i, P::Rd | P::Ra);
    add("11100000xxxxxx", InstName::Ipa, &InstEmit::Ipa, P::Rd | P::Ra | P::Rb | P::Rc);
    add("1110111111010x", InstName::Isberd, &InstEmit::Isberd, P::Rd | P::Ra);
    add("0101110000011x", InstName::Iscadd, &InstEmit::IscaddR, P::Rd | P::Ra | P::Rb);
    add("0011100x00011x", InstName::Iscadd, &InstEmit::IscaddI, P::Rd | P::Ra | P::Ib);
    add("0100110000011x", InstName::Iscadd, &InstEmit::IscaddC, P::Rd | P::Ra);
    add("000101xxxxxxxx", InstName::Iscadd32i, &InstEmit::Iscadd32i, P::Rd | P::Ra);
    add("010110110101xx", InstName::Iset, &InstEmit::IsetR, P::Rd | P::Ra | P::Rb | P::Ps);
    add("0011011x0101xx", InstName::Iset, &InstEmit::IsetI, P::Rd | P::Ra | P::Ib | P::Ps);
    add("010010110101xx", InstName::Iset, &InstEmit::IsetC, P::Rd | P::Ra | P::Ps);
    add("010110110110xx", InstName::Isetp, &InstEmit::IsetpR, P::Ra | P::Rb | P::Pd | P::Pdn | P::Ps);
    add("0011011x0110xx", InstName::Isetp, &InstEmit::IsetpI, P::Ra | P::Ib | P::Pd | P::Pdn | P::Ps);
    add("010010110110xx", InstName::Isetp, &InstEmit::IsetpC, P::Ra | P::Pd | P::Pdn | P::Ps);
    add("111000100010xx", InstName::Jcal, &InstEmit::Jcal, P::Bra);
    add("111000100001xx", InstName::Jmp, &InstEmit::Jmp, P::Ra | P::Bra);
    add("111000100000xx", InstName::Jmx, &InstEmit::Jmx, P::Ra | P::Bra);
    add("111000110011xx", InstName::Kil, &InstEmit::Kil, P::Bra);
    // Ld and St are the widest rows, with three fixed characters and eleven open ones. At fourteen
    // slot bits each fills 2048 slots, so the two take a quarter of the 16384. A new encoding that
    // starts with 100 or 101 needs fewer than eleven open characters to win its slots from them.
    add("100xxxxxxxxxxx", InstName::Ld, &InstEmit::Ld, P::Rd | P::Ra);
    add("1110111110010x", InstName::Ldc, &InstEmit::Ldc, P::Rd | P::Ra);
    add("1110111011010x", InstName::Ldg, &InstEmit::Ldg, P::Rd | P::Ra);
    add("1110111101000x", InstName::Ldl, &InstEmit::Ldl, P::Rd | P::Ra);
    add("1110111101001x", InstName::Lds, &InstEmit::Lds, P::Rd | P::Ra);
    add("0101101111010x", InstName::Lea, &InstEmit::LeaR, P::Rd | P::Ra | P::Rb | P::LPd);
    add("0011011x11010x", InstName::Lea, &InstEmit::LeaI, P::Rd | P::Ra | P::Ib | P::LPd);
    add("0100101111010x", InstName::Lea, &InstEmit::LeaC, P::Rd | P::Ra | P::LPd);
    add("0101101111011x", InstName::LeaHi, &InstEmit::LeaHiR, P::Rd | P::Ra | P::Rb | P::Rc | P::LPd);
    // LeaHi has just two forms, and this one does not follow the 0100 prefix of the other C rows.
    // Its eight open characters give it 256 slots, against two for LeaHiR.
    add("000110xxxxxxxx", InstName::LeaHi, &InstEmit::LeaHiC, P::Rd | P::Ra | P::Rc | P::LPd);
    add("0101000011010x", InstName::Lepc, &InstEmit::Lepc, P::None);
    add("111000110001xx", InstName::Longjmp, &InstEmit::Longjmp, P::Bra);
    add("0101110001000x", InstName::Lop, &InstEmit::LopR, P::Rd | P::Ra | P::Rb | P::LPd);
    add("0011100x01000x", InstName::Lop, &InstEmit::LopI, P::Rd | P::Ra | P::Ib | P::LPd);
    add("0100110001000x", InstName::Lop, &InstEmit::LopC, P::Rd | P::Ra | P::LPd);
    // The three Lop3 forms have unrelated patterns and very different sizes: 2, 256 and 128 slots.
    // LPd is listed for the register form alone, so the other two report no predicate destination.
    add("0101101111100x", InstName::Lop3, &InstEmit::Lop3R, P::Rd | P::Ra | P::Rb | P::Rc | P::LPd);
    add("001111xxxxxxxx", InstName::Lop3, &InstEmit::Lop3I, P::Rd | P::Ra | P::Ib | P::Rc);
    add("0000001xxxxxxx", InstName::Lop3, &InstEmit::Lop3C, P::Rd | P::Ra | P::Rc);
    add("000001xxxxxxxx", InstName::Lop32i, &InstEmit::Lop32i, P::Rd | P::Ra);
    add("1110111110011x", InstName::Membar, &InstEmit::Membar, P::None);
    add("0101110010011x", InstName::Mov, &InstEmit::MovR, P::Rd | P::Ra);
    add("0011100x10011x", InstName::Mov, &InstEmit::MovI, P::Rd | P::Ib);
    add("0100110010011x", InstName::Mov, &InstEmit::MovC, P::Rd);
    // The seventh character keeps this row clear of Lop3C above, which has a 1 there where this
    // one has a 0.
    add("000000010000xx", InstName::Mov32i, &InstEmit::Mov32i, P::Rd);
    add("0101000010000x", InstName::Mufu, &InstEmit::Mufu, P::Rd | P::Ra);
    add("0101000010110x", InstName::Nop, &InstEmit::Nop, P::None);
    add("1111101111100x", InstName::Out, &InstEmit::OutR, P::Rd | P::Ra | P::Rb);
    add("1111011x11100x", InstName::Out, &InstEmit::OutI, P::Rd | P::Ra | P::Ib);
    // OutC lies inside the wide SuatomCas pattern further down, as do both Cctlt rows and Red.
    // Each of these has one open character against six for SuatomCas, so it keeps its two slots.
    add("1110101111100x", InstName::Out, &InstEmit::OutC, P::Rd | P::Ra);
    add("0101110011101x", InstName::P2r, &InstEmit::P2rR, P::Rd | P::Ra | P::Rb);
    add("0011100x11101x", InstName::P2r, &InstEmit::P2rI, P::Rd | P::Ra | P::Ib);
    add("0100110011101x", InstName::P2r, &InstEmit::P2rC, P::Rd | P::Ra);
    // Pbk, Pcnt and Ssy hold a relative target that InstOp::GetAbsoluteAddress reads from bits
    // 20..43. Those bits lie below the ones covered by the patterns, so the offset has no
    // influence on which row is chosen.
    add("111000101010xx", InstName::Pbk, &InstEmit::Pbk, P::NoPred);
    add("111000101011xx", InstName::Pcnt, &InstEmit::Pcnt, P::NoPred);
    add("111000100011xx", InstName::Pexit, &InstEmit::Pexit, P::None);
    add("1110111111101x", InstName::Pixld, &InstEmit::Pixld, P::Rd | P::Ra | P::VPd);
    add("111000101000xx", InstName::Plongjmp, &InstEmit::Plongjmp, P::Bra | P::NoPred);
    add("0101110000001x", InstName::Popc, &InstEmit::PopcR, P::Rd | P::Rb);
    add("0011100x00001x", InstName::Popc, &InstEmit::PopcI, P::Rd | P::Ib);
    add("0100110000001x", InstName::Popc, &InstEmit::PopcC, P::Rd);
    add("111000100111xx", InstName::Pret, &InstEmit::Pret, P::NoPred);
    add("010110111100xx", InstName::Prmt, &InstEmit::PrmtR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011011x1100xx", InstName::Prmt, &InstEmit::PrmtI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("010010111100xx", InstName::Prmt, &InstEmit::PrmtC, P::Rd | P::Ra | P::Rc);
    add("010100111100xx", InstName::Prmt, &InstEmit::PrmtRc, P::Rd | P::Ra | P::Rc);
    add("0101000010001x", InstName::Pset, &InstEmit::Pset, P::Rd | P::Ps);
    add("0101000010010x", InstName::Psetp, &InstEmit::Psetp, P::Pd | P::Pdn | P::Ps);
    add("1111000011000x", InstName::R2b, &InstEmit::R2b, P::Rb);
    add("0101110011110x", InstName::R2p, &InstEmit::R2pR, P::Ra | P::Rb);
    add("0011100x11110x", InstName::R2p, &InstEmit::R2pI, P::Ra | P::Ib);
    add("0100110011110x", InstName::R2p, &InstEmit::R2pC, P::Ra);
    add("111000111000xx", InstName::Ram, &InstEmit::Ram, P::NoPred);
    add("1110101111111x", InstName::Red, &InstEmit::Red, P::Ra | P::Rb2);
    add("111000110010xx", InstName::Ret, &InstEmit::Ret, P::Bra);
    add("0101110010010x", InstName::Rro, &InstEmit::RroR, P::Rd | P::Rb);
    add("0011100x10010x", InstName::Rro, &InstEmit::RroI, P::Rd | P::Ib);
    add("0100110010010x", InstName::Rro, &InstEmit::RroC, P::Rd);
    add("111000110110xx", InstName::Rtt, &InstEmit::Rtt, P::NoPred);
    add("1111000011001x", InstName::S2r, &InstEmit::S2r, P::Rd);
    add("111000110111xx", InstName::Sam, &InstEmit::Sam, P::NoPred);
    add("0101110010100x", InstName::Sel, &InstEmit::SelR, P::Rd | P::Ra | P::Rb | P::Ps);
    add("0011100x10100x", InstName::Sel, &InstEmit::SelI, P::Rd | P::Ra | P::Ib | P::Ps);
    add("0100110010100x", InstName::Sel, &InstEmit::SelC, P::Rd | P::Ra | P::Ps);
    add("111000101110xx", InstName::Setcrsptr, &InstEmit::Setcrsptr, P::Ra | P::NoPred);
    add("111000101111xx", InstName::Setlmembase, &InstEmit::Setlmembase, P::Ra | P::NoPred);
    // The four Shf rows share one name, so the name does not say which variant was decoded. ShfLR
    // and ShfRR list the same properties too, which leaves the emitter as the one field that
    // separates them.
    add("0101101111111x", InstName::Shf, &InstEmit::ShfLR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0101110011111x", InstName::Shf, &InstEmit::ShfRR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011011x11111x", InstName::Shf, &InstEmit::ShfLI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("0011100x11111x", InstName::Shf, &InstEmit::ShfRI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("1110111100010x", InstName::Shfl, &InstEmit::Shfl, P::Rd | P::Ra | P::Rb | P::Rc | P::LPd);
    add("0101110001001x", InstName::Shl, &InstEmit::ShlR, P::Rd | P::Ra | P::Rb);
    add("0011100x01001x", InstName::Shl, &InstEmit::ShlI, P::Rd | P::Ra | P::Ib);
    add("0100110001001x", InstName::Shl, &InstEmit::ShlC, P::Rd | P::Ra);
    add("0101110000101x", InstName::Shr, &InstEmit::ShrR, P::Rd | P::Ra | P::Rb);
    add("0011100x00101x", InstName::Shr, &InstEmit::ShrI, P::Rd | P::Ra | P::Ib);
    add("0100110000101x", InstName::Shr, &InstEmit::ShrC, P::Rd | P::Ra);
    add("111000101001xx", InstName::Ssy, &InstEmit::Ssy, P::NoPred);
    add("101xxxxxxxxxxx", InstName::St, &InstEmit::St, P::Rd | P::Ra);
    add("1110111011011x", InstName::Stg, &InstEmit::Stg, P::Rd | P::Ra);
    add("1110111101010x", InstName::Stl, &InstEmit::Stl, P::Rd | P::Ra);
    add("1110111010100x", InstName::Stp, &InstEmit::Stp, P::NoPred);
    add("1110111101011x", InstName::Sts, &InstEmit::Sts, P::Rd | P::Ra);
    add("1110101001110x", InstName::SuatomB, &InstEmit::SuatomB, P::Rd | P::Ra | P::Rb | P::Rc);
    // The ninth character is open, so this row reaches into the SuatomCas pattern where bit 56 is
    // 0, bit 55 is 1 and bit 54 is 0. It has five open characters against six there and keeps
    // those 16 slots.
    add("11101010x0xxxx", InstName::Suatom, &InstEmit::Suatom, P::Rd | P::Ra | P::Rb);
    add("1110101110xxxx", InstName::SuatomB2, &InstEmit::SuatomB2, P::Rd | P::Ra | P::Rb | P::Rc);
    // Registered before the wider SuatomCas row that covers it. When that row is added, its count
    // of 6 is not below the stored 1, so these two slots stay as they are.
    add("1110101011010x", InstName::SuatomCasB, &InstEmit::SuatomCasB, P::Rd | P::Ra | P::Rb | P::Rc | P::SPd);
    // A catch-all for what more specific rows leave over. The pattern matches 64 slots, of which
    // Suatom and SuatomB2 hold 16 each, SuatomCasB 2, and the two Cctlt rows, OutC and Red 2 each,
    // so 22 remain. Giving it fewer open characters, or one of those rows more, can change which
    // emitter gets the shared slots.
    add("1110101x1xxxxx", InstName::SuatomCas, &InstEmit::SuatomCas, P::Rd | P::Ra | P::Rb | P::SPd);
    // The four Suld rows differ in two bits. Bit 52 selects the D variants and bit 51 separates
    // the B variants (0) from the others (1). The B rows list Rc and TexB, the others Tex and no
    // Rc; the Sust rows follow the same scheme.
    add("1110101100010x", InstName::SuldDB, &InstEmit::SuldDB, P::Rd | P::Ra | P::Rc | P::SPd | P::TexB);
    add("1110101100011x", InstName::SuldD, &InstEmit::SuldD, P::Rd | P::Ra | P::SPd | P::Tex);
    add("1110101100000x", InstName::SuldB, &InstEmit::SuldB, P::Rd | P::Ra | P::Rc | P::SPd | P::TexB);
    add("1110101100001x", InstName::Suld, &InstEmit::Suld, P::Rd | P::Ra | P::SPd | P::Tex);
    add("1110101101010x", InstName::SuredB, &InstEmit::SuredB, P::Rd | P::Ra | P::Rc);
    add("1110101101011x", InstName::Sured, &InstEmit::Sured, P::Rd | P::Ra);
    add("1110101100110x", InstName::SustDB, &InstEmit::SustDB, P::Rd | P::Ra | P::Rc | P::TexB);
    add("1110101100111x", InstName::SustD, &InstEmit::SustD, P::Rd | P::Ra | P::Tex);
    add("1110101100100x", InstName::SustB, &InstEmit::SustB, P::Rd | P::Ra | P::Rc | P::TexB);
    add("1110101100101x", InstName::Sust, &InstEmit::Sust, P::Rd | P::Ra | P::Tex);
    add("1111000011111x", InstName::Sync, &InstEmit::Sync, P::Bra);
    // Tex and TexB are separate property bits and no row sets both. A test for Tex alone therefore
    // misses the B variants, which have to be asked for through TexB.
    add("11000xxxxxxxxx", InstName::Tex, &InstEmit::Tex, P::Rd | P::Ra | P::Rb | P::TPd | P::Tex);
    add("1101111010xxxx", InstName::TexB, &InstEmit::TexB, P::Rd | P::Ra | P::Rb | P::TPd | P::TexB);
    // Rd2 marks the rows that list a second destination: Texs, Tlds, Tld4s and their F16 variants.
    // These rows list no TPd.
    add("1101100xxxxxxx", InstName::Texs, &InstEmit::Texs, P::Rd | P::Rd2 | P::Ra | P::Rb | P::Tex);
    add("1101000xxxxxxx", InstName::TexsF16, &InstEmit::TexsF16, P::Rd | P::Rd2 | P::Ra | P::Rb | P::Tex);
    add("11011100xxxxxx", InstName::Tld, &InstEmit::Tld, P::Rd | P::Ra | P::Rb | P::TPd | P::Tex);
    add("11011101xxxxxx", InstName::TldB, &InstEmit::TldB, P::Rd | P::Ra | P::Rb | P::TPd | P::TexB);
    add("1101101xxxxxxx", InstName::Tlds, &InstEmit::Tlds, P::Rd | P::Rd2 | P::Ra | P::Rb | P::Tex);
    add("1101001xxxxxxx", InstName::TldsF16, &InstEmit::TldsF16, P::Rd | P::Rd2 | P::Ra | P::Rb | P::Tex);
    add("110010xxxxxxxx", InstName::Tld4, &InstEmit::Tld4, P::Rd | P::Ra | P::Rb | P::TPd | P::Tex);
    add("1101111011xxxx", InstName::Tld4B, &InstEmit::Tld4B, P::Rd | P::Ra | P::Rb | P::TPd | P::TexB);
    add("1101111100xxxx", InstName::Tld4s, &InstEmit::Tld4s, P::Rd | P::Rd2 | P::Ra | P::Rb | P::Tex);
    add("1101111110xxxx", InstName::Tld4sF16, &InstEmit::Tld4sF16, P::Rd | P::Rd2 | P::Ra | P::Rb | P::Tex);
    add("1101111101011x", InstName::Tmml, &InstEmit::Tmml, P::Rd | P::Ra | P::Rb | P::Tex);
    add("1101111101100x", InstName::TmmlB, &InstEmit::TmmlB, P::Rd | P::Ra | P::Rb | P::TexB);
    add("1101111101000x", InstName::Txa, &InstEmit::Txa, P::Rd | P::Ra | P::Tex);
    // Matches 32 slots, but the 16 with bit 54 set also match TxdB on the next row. That row has
    // four open characters against five here, so it replaces these entries, and Txd keeps the
    // slots where bit 54 is 0.
    add("110111100xxxxx", InstName::Txd, &InstEmit::Txd, P::Rd | P::Ra | P::Rb | P::TPd | P::Tex);
    add("1101111001xxxx", InstName::TxdB, &InstEmit::TxdB, P::Rd | P::Ra | P::Rb | P::TPd | P::TexB);
    add("1101111101001x", InstName::Txq, &InstEmit::Txq, P::Rd | P::Ra | P::Tex);
    add("1101111101010x", InstName::TxqB, &InstEmit::TxqB, P::Rd | P::Ra | P::TexB);
    add("01010100xxxxxx", InstName::Vabsdiff, &InstEmit::Vabsdiff, P::Rd | P::Ra | P::Rb | P::Rc);
    add("010100000xxxxx", InstName::Vabsdiff4, &InstEmit::Vabsdiff4, P::Rd | P::Ra | P::Rb | P::Rc);
    add("001000xxxxxxxx", InstName::Vadd, &InstEmit::Vadd, P::Rd | P::Ra | P::Rb | P::Rc);
    add("01011111xxxxxx", InstName::Vmad, &InstEmit::Vmad, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011101xxxxxxx", InstName::Vmnmx, &InstEmit::Vmnmx, P::Rd | P::Ra | P::Rb | P::Rc);
    // VPd is 5 in the predicate-destination field, so it contains the bits of both Pd (1) and TPd
    // (4). A plain flag test for either would succeed here by mistake; PredicateDestination gives
    // the exact value.
    add("0101000011011x", InstName::Vote, &InstEmit::Vote, P::Rd | P::VPd | P::Ps);
    add("0101000011100x", InstName::Votevtg, &InstEmit::Votevtg, P::None);
    add("0100000xxxxxxx", InstName::Vset, &InstEmit::Vset, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0101000011110x", InstName::Vsetp, &InstEmit::Vsetp, P::Ra | P::Rb | P::Pd | P::Pdn | P::Ps);
    add("01010111xxxxxx", InstName::Vshl, &InstEmit::Vshl, P::Rd | P::Ra | P::Rb | P::Rc);
    add("01010110xxxxxx", InstName::Vshr, &InstEmit::Vshr, P::Rd | P::Ra | P::Rb | P::Rc);
    // The Xmad forms vary in width: 16 slots for XmadR, 32 for XmadI and XmadRc, and 128 for
    // XmadC. The emitters must take their modes from differently placed bits of the word, since
    // the patterns fix different amounts of it.
    add("0101101100xxxx", InstName::Xmad, &InstEmit::XmadR, P::Rd | P::Ra | P::Rb | P::Rc);
    add("0011011x00xxxx", InstName::Xmad, &InstEmit::XmadI, P::Rd | P::Ra | P::Ib | P::Rc);
    add("0100111xxxxxxx", InstName::Xmad, &InstEmit::XmadC, P::Rd | P::Ra | P::Rc);
    add("010100010xxxxx", InstName::Xmad, &InstEmit::XmadRc, P::Rd | P::Ra | P::Rc);
}

}  // namespace

// Writes one encoding into each slot it matches, subject to the rule that fewer open bits win.
// Because the comparison uses the stored count, two overlapping rows with different counts give
// the same table in either order of registration.
void InstTable::Add(Slots& slots, std::string_view pattern, InstName name, InstEmitter emitter, InstProps props) {
    // Checked before a slot is touched, since the loop below reads SlotBits characters and would
    // run past the end of a shorter pattern. A longer pattern is accepted and its extra characters
    // are ignored.
    if (pattern.size() < SlotBits) {
        ThrowArgumentOutOfRange("length");
    }

    // Starts with the fixed 1 bits; the open bits are left at 0 here and switched on per
    // combination below.
    std::uint32_t base = 0;
    // Holds the slot bit of each x, highest first. The array can hold SlotBits entries, enough for
    // a pattern made of x alone.
    std::array<std::uint32_t, SlotBits> dontCare{};
    int dontCareCount = 0;
    for (int i = 0; i < SlotBits; i++) {
        // Turns a left-to-right character position into a slot bit. With fourteen slot bits,
        // character 0 gives 0x2000 and character 13 gives 1, which matches the order left by the
        // right shift in GetEntry.
        std::uint32_t bit = 1u << (SlotBits - 1 - i);
        // A character other than 1 or x changes nothing and so counts as a fixed 0. This includes
        // an uppercase X or a stray separator, so a mistyped pattern is not rejected but matches
        // different words.
        if (pattern[i] == '1') {
            base |= bit;
        } else if (pattern[i] == 'x') {
            dontCare[dontCareCount++] = bit;
        }
    }

    // With no open bits this is 1, and the loop writes the base slot alone.
    const std::uint32_t combinations = 1u << dontCareCount;
    // Bit n of j decides whether the n-th open bit is set, so counting j upwards visits each
    // matching slot once. For Bra, 111000100100xx, the base is 0x3890 and the open bits are 2 and
    // 1, so j = 0, 1, 2, 3 gives slots 0x3890, 0x3892, 0x3891 and 0x3893.
    for (std::uint32_t j = 0; j < combinations; j++) {
        std::uint32_t slot = base;
        for (int n = 0; n < dontCareCount; n++) {
            if ((j >> n) & 1u) {
                slot |= dontCare[n];
            }
        }
        TableEntry& entry = slots[slot];
        // A null emitter marks a free slot, so a row must not be registered with one: its slots
        // would still count as free. The comparison is strict, which means that on equal counts
        // the earlier row stays. At a slot shared by Txd and TxdB, the stored 5 is greater than 4
        // and the entry is replaced.
        if (entry.Emitter == nullptr || entry.DontCareBits > dontCareCount) {
            // Stores the open-bit count with the entry, because later rows are compared against
            // it.
            entry = TableEntry{emitter, dontCareCount, props, name};
        }
    }
}

const InstTable::Slots& InstTable::Table() {
    // A function-local static is initialised once, on the first call, and C++ makes concurrent
    // first calls wait for it. If a pattern is rejected and the exception leaves the lambda, the
    // table is not considered built and the next call tries again.
    static const Slots table = [] {
        // The braces initialise the entries before registration. This matters because Add reads a
        // slot's Emitter before it has written anything there.
        Slots slots{};
        RegisterAll(slots);
        return slots;
    }();
    return table;
}

// The shift keeps the top SlotBits bits, so the index is always below 1 << SlotBits. With fourteen
// slot bits, the word 0xE240000000000000 gives 0x3890, the first slot of Bra. The result may be a
// free slot with a null emitter, which the caller has to check.
const InstTable::TableEntry& InstTable::GetEntry(std::uint64_t word) { return Table()[word >> (64 - SlotBits)]; }

// Builds the instruction with the constructor that leaves HighWord at 0 and IsAmpere at 0, as this
// table covers Maxwell words.
InstOp InstTable::GetOp(std::uint64_t address, std::uint64_t word) {
    const TableEntry& entry = GetEntry(word);
    // An unmatched word is reported through the result, not as an exception. The address and word
    // are kept so that the caller can still name the instruction, but Emitter has to be tested
    // before it is called.
    if (entry.Emitter == nullptr) {
        return InstOp(nullptr, address, word, InstProps::None, InstName::Invalid);
    }
    return InstOp(entry.Emitter, address, word, entry.Props, entry.Name);
}

}  // namespace Vesmorn::Graphics::Shader::Decoders
