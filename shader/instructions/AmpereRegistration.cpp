// The opcodes of the Ampere emitter families, handed to the opcode table as it is built.

#include "shader/decoders/AmpereTable.h"
#include "shader/instructions/InstEmitAmpere.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using Decoders::AmpereAluRegistrar;
using Decoders::AmpereRegistrar;
using Decoders::InstName;
using Decoders::InstProps;

namespace {
// U and Rd are plain bools with the same value, so the compiler cannot notice them in the wrong
// order. The uniform flag comes first and the register-write flag last in both registrars' calls.
constexpr bool U = true;   // uniform datapath
constexpr bool Rd = true;  // writes the register its Rd field names
constexpr bool NoRd = false;
}  // namespace

// The alu calls give opcode, decoded name, emitter, uniform flag and register-write flag; the x
// calls put instruction properties before the two flags. The opcodes differ in width too: those
// given to alu fit in nine bits, while those given to x have bits set above the ninth.
void RegisterAmpereAlu(const AmpereAluRegistrar& alu, const AmpereRegistrar& x) {
    alu(0x002, InstName::Mov, &AMov, false, Rd);
    alu(0x007, InstName::Sel, &ASel, false, Rd);
    // Most uniform opcodes lie 0x80 above the ordinary one, as 0x087 does for 0x007, and bind the
    // same emitter. That emitter therefore has to handle both register files.
    alu(0x087, InstName::Sel, &ASel, U, Rd);
    alu(0x008, InstName::Sel, &AFsel, false, Rd);
    alu(0x009, InstName::Fmnmx, &AFmnmx, false, Rd);
    alu(0x00A, InstName::Fset, &AFset, false, Rd);
    // A comparison that ends in predicates passes NoRd, while Fset just above leaves its result in
    // a register and passes Rd.
    alu(0x00B, InstName::Fsetp, &AFsetp, false, NoRd);
    alu(0x00C, InstName::Isetp, &AIsetp, false, NoRd);
    alu(0x08C, InstName::Isetp, &AIsetp, U, NoRd);
    alu(0x010, InstName::Iadd3, &AIadd3, false, Rd);
    alu(0x090, InstName::Iadd3, &AIadd3, U, Rd);
    alu(0x011, InstName::Lea, &ALea, false, Rd);
    alu(0x091, InstName::Lea, &ALea, U, Rd);
    alu(0x012, InstName::Lop3, &ALop3, false, Rd);
    alu(0x092, InstName::Lop3, &ALop3, U, Rd);
    // The decoded name is not a key to the emitter: AIabs is filed under I2i, as AFsel is under
    // Sel and AFrnd under F2f. Code that branches on InstName sees these as the same instruction.
    alu(0x013, InstName::I2i, &AIabs, false, Rd);
    alu(0x016, InstName::Prmt, &APrmt, false, Rd);
    alu(0x096, InstName::Prmt, &APrmt, U, Rd);
    alu(0x017, InstName::Imnmx, &AImnmx, false, Rd);
    // Breaks the 0x80 pattern: 0x017 would give 0x097, but the uniform form is 0x085. Flo, ABrev
    // and Popc, at 0x0BD to 0x0BF, are exceptions as well.
    alu(0x085, InstName::Imnmx, &AImnmx, U, Rd);
    alu(0x019, InstName::Shf, &AShf, false, Rd);
    alu(0x099, InstName::Shf, &AShf, U, Rd);
    alu(0x01A, InstName::Bfe, &ASgxt, false, Rd);
    alu(0x09A, InstName::Bfe, &ASgxt, U, Rd);
    // Bfe covers two emitters, ASgxt and ABmsk, and only ASgxt has a uniform opcode here.
    alu(0x01B, InstName::Bfe, &ABmsk, false, Rd);
    alu(0x020, InstName::Fmul, &AFmul, false, Rd);
    alu(0x021, InstName::Fadd, &AFadd, false, Rd);
    alu(0x023, InstName::Ffma, &AFfma, false, Rd);
    alu(0x024, InstName::Imad, &AImad, false, Rd);
    alu(0x0A4, InstName::Imad, &AImad, U, Rd);
    // Three emitters share the name Imad; the opcode alone picks between AImad, AImadWide and
    // AImadHi.
    alu(0x025, InstName::Imad, &AImadWide, false, Rd);
    alu(0x0A5, InstName::Imad, &AImadWide, U, Rd);
    alu(0x027, InstName::Imad, &AImadHi, false, Rd);
    alu(0x030, InstName::Hadd2, &AHadd2, false, Rd);
    alu(0x031, InstName::Hfma2, &AHfma2, false, Rd);
    alu(0x032, InstName::Hmul2, &AHmul2, false, Rd);
    alu(0x03E, InstName::F2f, &AF2fp, false, Rd);
    alu(0x043, InstName::F2i, &AF2ip, false, Rd);
    alu(0x045, InstName::I2f, &AI2fp, false, Rd);
    alu(0x100, InstName::Flo, &AFlo, false, Rd);
    alu(0x0BD, InstName::Flo, &AFlo, U, Rd);
    alu(0x101, InstName::Flo, &ABrev, false, Rd);
    alu(0x0BE, InstName::Flo, &ABrev, U, Rd);
    alu(0x104, InstName::F2f, &AF2f, false, Rd);
    alu(0x105, InstName::F2i, &AF2i, false, Rd);
    alu(0x106, InstName::I2f, &AI2f, false, Rd);
    alu(0x107, InstName::F2f, &AFrnd, false, Rd);
    alu(0x108, InstName::Mufu, &AMufu, false, Rd);
    alu(0x109, InstName::Popc, &APopc, false, Rd);
    alu(0x0BF, InstName::Popc, &APopc, U, Rd);
    alu(0x111, InstName::F2i, &AF2i64, false, Rd);
    alu(0x112, InstName::I2f, &AI2f64, false, Rd);

    constexpr InstProps none = InstProps::None;
    // P2r and R2p each have two full opcodes that agree in their low nine bits: 0x203 and 0x803
    // both end in 0x003. Because x takes whole opcodes, each one is listed.
    x(0x203, InstName::P2r, &AP2r, none, false, Rd);
    x(0x803, InstName::P2r, &AP2r, none, false, Rd);
    x(0x204, InstName::R2p, &AR2p, none, false, NoRd);
    x(0x804, InstName::R2p, &AR2p, none, false, NoRd);
    // The four opcodes share the low nine bits 0x189 and differ only in the top three, which are
    // 1, 2, 4 and 7.
    for (std::uint32_t opcode : {0x389u, 0x589u, 0x989u, 0xF89u}) {
        x(opcode, InstName::Shfl, &AShfl, none, false, Rd);
    }
    x(0x3C2, InstName::Mov, &AR2ur, none, false, Rd);
    x(0x805, InstName::Cs2r, &ACs2r, none, false, Rd);
    x(0x806, InstName::Vote, &AVote, none, false, Rd);
    x(0x886, InstName::Vote, &AVote, none, false, Rd);
    // Both Psetp opcodes reach APlop3 and write no Rd register; the uniform flag is what separates
    // them.
    x(0x81C, InstName::Psetp, &APlop3, none, false, NoRd);
    x(0x89C, InstName::Psetp, &APlop3, none, U, NoRd);
    x(0x822, InstName::Fswzadd, &AFswzadd, none, false, Rd);
    x(0x882, InstName::Mov, &AUMov, none, U, Rd);
    x(0xC82, InstName::Mov, &AUMov, none, U, Rd);
    x(0x883, InstName::P2r, &AUp2ur, none, U, Rd);
    x(0x919, InstName::S2r, &AS2r, none, false, Rd);
    x(0x9C3, InstName::S2r, &AS2r, none, U, Rd);
    x(0x925, InstName::Pixld, &APixelCovered, none, false, Rd);
    x(0xAB9, InstName::Ldc, &AUldc, none, U, Rd);
    x(0xABB, InstName::Ldc, &AUldc, none, U, Rd);
    x(0xB82, InstName::Ldc, &ALdc, none, false, Rd);
}

// Loads and value-returning atomics pass Rd, while stores and barriers pass NoRd. Texture opcodes
// carry InstProps::Tex; the surface opcodes further down do not.
void RegisterAmpereMemory(const AmpereRegistrar& x) {
    constexpr InstProps none = InstProps::None;
    constexpr InstProps tex = InstProps::Tex;
    x(0x321, InstName::Ald, &AAld, none, false, Rd);
    x(0x322, InstName::Ast, &AAst, none, false, NoRd);
    x(0x326, InstName::Ipa, &AIpa, none, false, Rd);
    x(0x526, InstName::Ipa, &AIpa, none, false, Rd);
    x(0x381, InstName::Ldg, &ALdg, none, false, Rd);
    x(0x981, InstName::Ldg, &ALdg, none, false, Rd);
    x(0x386, InstName::Stg, &AStg, none, false, NoRd);
    x(0x986, InstName::Stg, &AStg, none, false, NoRd);
    // Red goes to its own emitter and passes NoRd, unlike the Atom opcodes below, which return a
    // value in Rd.
    x(0x98E, InstName::Red, &ARed, none, false, NoRd);
    x(0x3A8, InstName::Atom, &AAtomg, none, false, Rd);
    x(0x9A8, InstName::Atom, &AAtomg, none, false, Rd);
    x(0x3A9, InstName::Atom, &AAtomgCas, none, false, Rd);
    // Local and shared loads keep separate names but share one emitter, and the stores below
    // follow the same scheme.
    x(0x983, InstName::Ldl, &ALdLocalShared, none, false, Rd);
    x(0x984, InstName::Lds, &ALdLocalShared, none, false, Rd);
    x(0x387, InstName::Stl, &AStLocalShared, none, false, NoRd);
    x(0x987, InstName::Stl, &AStLocalShared, none, false, NoRd);
    x(0x388, InstName::Sts, &AStLocalShared, none, false, NoRd);
    x(0x988, InstName::Sts, &AStLocalShared, none, false, NoRd);
    x(0x38C, InstName::Atoms, &AAtoms, none, false, Rd);
    x(0xF8C, InstName::Atoms, &AAtoms, none, false, Rd);
    x(0x38D, InstName::Atoms, &AAtomsCas, none, false, Rd);
    x(0x992, InstName::Membar, &AMembar, none, false, NoRd);
    x(0x9AB, InstName::Membar, &AErrbar, none, false, NoRd);
    // ATex serves Tex, Tld4, Tld, Tmml and Txd, so it has to tell them apart from the instruction
    // itself. Txq alone among the texture names has another emitter.
    for (std::uint32_t opcode : {0x361u, 0xB60u, 0xF60u}) {
        x(opcode, InstName::Tex, &ATex, tex, false, Rd);
    }
    for (std::uint32_t opcode : {0x364u, 0xB63u, 0xF63u}) {
        x(opcode, InstName::Tld4, &ATex, tex, false, Rd);
    }
    x(0x367, InstName::Tld, &ATex, tex, false, Rd);
    x(0xB66, InstName::Tld, &ATex, tex, false, Rd);
    x(0xB69, InstName::Tmml, &ATex, tex, false, Rd);
    x(0xB6C, InstName::Txd, &ATex, tex, false, Rd);
    x(0xF6C, InstName::Txd, &ATex, tex, false, Rd);
    x(0x370, InstName::Txq, &ATxq, tex, false, Rd);
    x(0xB6F, InstName::Txq, &ATxq, tex, false, Rd);
    // Surface loads and stores share ASurface and differ in the register-write flag: Suld passes
    // Rd, Sust passes NoRd.
    x(0xB97, InstName::Suld, &ASurface, none, false, Rd);
    x(0xB99, InstName::Suld, &ASurface, none, false, Rd);
    x(0xB9B, InstName::Sust, &ASurface, none, false, NoRd);
    x(0xB9D, InstName::Sust, &ASurface, none, false, NoRd);
    x(0x593, InstName::Suatom, &ASuatom, none, false, Rd);
    x(0x59F, InstName::Sured, &ASured, none, false, NoRd);
    x(0xB1D, InstName::Bar, &ABar, none, false, NoRd);
}

// These opcodes borrow existing names, such as Hfma2 for AHmma and Lds for ALdsm, so the name
// alone does not mark them as different from the instructions registered elsewhere under it.
void RegisterAmpereTensor(const AmpereRegistrar& x) {
    constexpr InstProps none = InstProps::None;
    x(0x23C, InstName::Hfma2, &AHmma, none, false, Rd);
    x(0x83B, InstName::Lds, &ALdsm, none, false, Rd);
    x(0x23A, InstName::Mov, &AMovm, none, false, Rd);
    x(0x3A1, InstName::Vote, &AMatch, none, false, Rd);
    x(0x3C4, InstName::Vote, &ARedux, none, false, NoRd);
}

// Needs only the alu registrar. AHset2 writes a register and AHsetp2 does not, the same split as
// Fset and Fsetp.
void RegisterAmpereHalfCompare(const AmpereAluRegistrar& alu) {
    alu(0x033, InstName::Hset2, &AHset2, false, Rd);
    alu(0x034, InstName::Hsetp2, &AHsetp2, false, NoRd);
    // Shares the name Hadd2 with opcode 0x030, whose emitter is AHadd2.
    alu(0x040, InstName::Hadd2, &AHmnmx2, false, Rd);
}

// Out is the one entry here that goes through alu; the others are registered by their full
// opcodes.
void RegisterAmpereGeometry(const AmpereAluRegistrar& alu, const AmpereRegistrar& x) {
    constexpr InstProps none = InstProps::None;
    alu(0x124, InstName::Out, &AOut, false, Rd);
    x(0x923, InstName::Isberd, &AIsberd, none, false, Rd);
    // Filed under Ast, the name opcode 0x322 uses for AAst, but bound to a different emitter.
    x(0x927, InstName::Ast, &AStageOut, none, false, NoRd);
    x(0x34E, InstName::Lepc, &ALepc, none, false, Rd);
    x(0x357, InstName::Nop, &ANop, none, false, NoRd);
    x(0x957, InstName::Nop, &ANop, none, false, NoRd);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
