/*
 * Declares one free function for each Maxwell instruction form, all with the same signature, so
 * their addresses can be bound to opcodes in a uniform way. The context is the only argument and
 * nothing is returned, which means an emitter must run while the context's current instruction is
 * the one it was bound for. The Ampere emitters share this namespace and signature, so reusing one
 * of these names there would define the same function twice. A declaration without a definition
 * still compiles and shows up only at link time, once something refers to it.
 */
#pragma once

// The Maxwell instruction emitters, one per instruction form; the opcode table binds each
// encoding to one of them. Each appends the IR of the context's current instruction and is
// defined in the file of its instruction family.

#include <string_view>

#include "shader/decoders/InstOp.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using Translation::EmitterContext;

void Al2p(EmitterContext& context);

void Ald(EmitterContext& context);

void Ast(EmitterContext& context);

// On Maxwell an Atom returns the old memory value in a register, while Red performs the operation
// without returning one.
void Atom(EmitterContext& context);

void AtomCas(EmitterContext& context);

void Atoms(EmitterContext& context);

void AtomsCas(EmitterContext& context);

void B2r(EmitterContext& context);

void Bar(EmitterContext& context);

// The Bfe forms take position and length packed in one source: the low byte is the start bit and
// the next byte the length, so 0x0804 extracts eight bits starting at bit 4.
void BfeR(EmitterContext& context);
void BfeI(EmitterContext& context);
void BfeC(EmitterContext& context);

void BfiR(EmitterContext& context);
void BfiI(EmitterContext& context);
void BfiC(EmitterContext& context);
// The Rc form appears only in some families, among them Bfi, Dfma, Ffma, Imad, Prmt and Xmad.
// Check that a form is declared before adding an encoding for it.
void BfiRc(EmitterContext& context);

void Bpt(EmitterContext& context);

// Bra takes its target relative to the instruction, while Jmp takes an absolute one; Cal and Jcal
// differ in the same way.
void Bra(EmitterContext& context);

// Jumps to the target that an earlier Pbk pushed, so the two only make sense together.
void Brk(EmitterContext& context);

void Brx(EmitterContext& context);

void Cal(EmitterContext& context);

void Cctl(EmitterContext& context);

void Cctll(EmitterContext& context);

void Cctlt(EmitterContext& context);

// The partner of Pcnt, which pushes the address that Cont continues at.
void Cont(EmitterContext& context);

void Cset(EmitterContext& context);

void Csetp(EmitterContext& context);

void Cs2r(EmitterContext& context);

// Double-precision operands occupy two consecutive 32-bit registers, which the D families here
// have to read and write as pairs.
void DaddR(EmitterContext& context);
void DaddI(EmitterContext& context);
void DaddC(EmitterContext& context);

void Depbar(EmitterContext& context);

void DfmaR(EmitterContext& context);
void DfmaI(EmitterContext& context);
void DfmaC(EmitterContext& context);
void DfmaRc(EmitterContext& context);

void DmnmxR(EmitterContext& context);
void DmnmxI(EmitterContext& context);
void DmnmxC(EmitterContext& context);

void DmulR(EmitterContext& context);
void DmulI(EmitterContext& context);
void DmulC(EmitterContext& context);

// The Dset forms leave their result in a register and the Dsetp forms in predicates; Fset, Hset2,
// Iset, Cset and Pset are split from their p versions in the same way.
void DsetR(EmitterContext& context);
void DsetI(EmitterContext& context);
void DsetC(EmitterContext& context);

void DsetpR(EmitterContext& context);
void DsetpI(EmitterContext& context);
void DsetpC(EmitterContext& context);

void Exit(EmitterContext& context);

void F2fR(EmitterContext& context);
void F2fI(EmitterContext& context);
void F2fC(EmitterContext& context);

void F2iR(EmitterContext& context);
void F2iI(EmitterContext& context);
void F2iC(EmitterContext& context);

void FaddR(EmitterContext& context);
void FaddI(EmitterContext& context);
void FaddC(EmitterContext& context);

// Declared apart from FaddI because the full 32-bit immediate leaves less room in the encoding, so
// the other fields are laid out differently.
void Fadd32i(EmitterContext& context);

void FchkR(EmitterContext& context);
void FchkI(EmitterContext& context);
void FchkC(EmitterContext& context);

// Compares the third operand with zero and selects one of the first two, so the result is a copy
// of an operand and not a truth value. Icmp does the same for integers.
void FcmpR(EmitterContext& context);
void FcmpI(EmitterContext& context);
void FcmpC(EmitterContext& context);
void FcmpRc(EmitterContext& context);

void FfmaR(EmitterContext& context);
void FfmaI(EmitterContext& context);
void FfmaC(EmitterContext& context);
void FfmaRc(EmitterContext& context);

void Ffma32i(EmitterContext& context);

void FloR(EmitterContext& context);
void FloI(EmitterContext& context);
void FloC(EmitterContext& context);

void FmnmxR(EmitterContext& context);
void FmnmxI(EmitterContext& context);
void FmnmxC(EmitterContext& context);

void FmulR(EmitterContext& context);
void FmulI(EmitterContext& context);
void FmulC(EmitterContext& context);

void Fmul32i(EmitterContext& context);

void FsetR(EmitterContext& context);
void FsetI(EmitterContext& context);
void FsetC(EmitterContext& context);

void FsetpR(EmitterContext& context);
void FsetpI(EmitterContext& context);
void FsetpC(EmitterContext& context);

void Fswzadd(EmitterContext& context);

void Getcrsptr(EmitterContext& context);

void Getlmembase(EmitterContext& context);

// The Hadd2, Hfma2 and Hmul2 families work on two 16-bit floats packed in one 32-bit register.
void Hadd2R(EmitterContext& context);
void Hadd2I(EmitterContext& context);
void Hadd2C(EmitterContext& context);

void Hadd232i(EmitterContext& context);

void Hfma2R(EmitterContext& context);
void Hfma2I(EmitterContext& context);
void Hfma2C(EmitterContext& context);
void Hfma2Rc(EmitterContext& context);
void Hfma232i(EmitterContext& context);

void Hmul2R(EmitterContext& context);
void Hmul2I(EmitterContext& context);
void Hmul2C(EmitterContext& context);

void Hmul232i(EmitterContext& context);

void Hset2R(EmitterContext& context);
void Hset2I(EmitterContext& context);
void Hset2C(EmitterContext& context);

void Hsetp2R(EmitterContext& context);
void Hsetp2I(EmitterContext& context);
void Hsetp2C(EmitterContext& context);

void I2fR(EmitterContext& context);
void I2fI(EmitterContext& context);
void I2fC(EmitterContext& context);

void I2iR(EmitterContext& context);
void I2iI(EmitterContext& context);
void I2iC(EmitterContext& context);

void IaddR(EmitterContext& context);
void IaddI(EmitterContext& context);
void IaddC(EmitterContext& context);

void Iadd32i(EmitterContext& context);

void Iadd3R(EmitterContext& context);
void Iadd3I(EmitterContext& context);
void Iadd3C(EmitterContext& context);

void IcmpR(EmitterContext& context);
void IcmpI(EmitterContext& context);
void IcmpC(EmitterContext& context);
void IcmpRc(EmitterContext& context);

void Ide(EmitterContext& context);

void IdpR(EmitterContext& context);
void IdpC(EmitterContext& context);

void ImadR(EmitterContext& context);
void ImadI(EmitterContext& context);
void ImadC(EmitterContext& context);
void ImadRc(EmitterContext& context);

void Imad32i(EmitterContext& context);

void ImadspR(EmitterContext& context);
void ImadspI(EmitterContext& context);
void ImadspC(EmitterContext& context);
void ImadspRc(EmitterContext& context);

void ImnmxR(EmitterContext& context);
void ImnmxI(EmitterContext& context);
void ImnmxC(EmitterContext& context);

void ImulR(EmitterContext& context);
void ImulI(EmitterContext& context);
void ImulC(EmitterContext& context);

void Imul32i(EmitterContext& context);

void Ipa(EmitterContext& context);

void Isberd(EmitterContext& context);

// Shifts the first operand left before adding the second: with a shift of 2, operands 3 and 5 give
// 17.
void IscaddR(EmitterContext& context);
void IscaddI(EmitterContext& context);
void IscaddC(EmitterContext& context);

void Iscadd32i(EmitterContext& context);

void IsetR(EmitterContext& context);
void IsetI(EmitterContext& context);
void IsetC(EmitterContext& context);

void IsetpR(EmitterContext& context);
void IsetpI(EmitterContext& context);
void IsetpC(EmitterContext& context);

void Jcal(EmitterContext& context);

void Jmp(EmitterContext& context);

void Jmx(EmitterContext& context);

void Kil(EmitterContext& context);

void Ld(EmitterContext& context);

void Ldc(EmitterContext& context);

void Ldg(EmitterContext& context);

void Ldl(EmitterContext& context);

void Lds(EmitterContext& context);

void LeaR(EmitterContext& context);
void LeaI(EmitterContext& context);
void LeaC(EmitterContext& context);

void LeaHiR(EmitterContext& context);
void LeaHiC(EmitterContext& context);

void Lepc(EmitterContext& context);

void Longjmp(EmitterContext& context);

void LopR(EmitterContext& context);
void LopI(EmitterContext& context);
void LopC(EmitterContext& context);

// The operation is an eight-bit truth table. To find its value, apply the wanted expression to
// 0xF0, 0xCC and 0xAA: a & b is 0xF0 & 0xCC = 0xC0.
void Lop3R(EmitterContext& context);
void Lop3I(EmitterContext& context);
void Lop3C(EmitterContext& context);

void Lop32i(EmitterContext& context);

void Membar(EmitterContext& context);

void MovR(EmitterContext& context);
void MovI(EmitterContext& context);
void MovC(EmitterContext& context);

void Mov32i(EmitterContext& context);

// One emitter covers several functions, such as reciprocal, sine and logarithm, chosen by a field
// of the instruction.
void Mufu(EmitterContext& context);

void Nop(EmitterContext& context);

void OutR(EmitterContext& context);
void OutI(EmitterContext& context);
void OutC(EmitterContext& context);

void P2rR(EmitterContext& context);
void P2rI(EmitterContext& context);
void P2rC(EmitterContext& context);

// Pushes the break target before a loop body is entered; Brk takes it off again.
void Pbk(EmitterContext& context);

void Pcnt(EmitterContext& context);

void Pexit(EmitterContext& context);

void Pixld(EmitterContext& context);

void Plongjmp(EmitterContext& context);

void PopcR(EmitterContext& context);
void PopcI(EmitterContext& context);
void PopcC(EmitterContext& context);

void Pret(EmitterContext& context);

// Builds a word from four bytes picked out of the two source registers, one selector for each
// result byte.
void PrmtR(EmitterContext& context);
void PrmtI(EmitterContext& context);
void PrmtC(EmitterContext& context);
void PrmtRc(EmitterContext& context);

void Pset(EmitterContext& context);

void Psetp(EmitterContext& context);

void R2b(EmitterContext& context);

void R2pR(EmitterContext& context);
void R2pI(EmitterContext& context);
void R2pC(EmitterContext& context);

void Ram(EmitterContext& context);

void Red(EmitterContext& context);

void Ret(EmitterContext& context);

// Prepares an operand for the sine, cosine or exponent function of Mufu, so the two emitters have
// to agree on what the prepared value looks like.
void RroR(EmitterContext& context);
void RroI(EmitterContext& context);
void RroC(EmitterContext& context);

void Rtt(EmitterContext& context);

void S2r(EmitterContext& context);

void Sam(EmitterContext& context);

void SelR(EmitterContext& context);
void SelI(EmitterContext& context);
void SelC(EmitterContext& context);

void Setcrsptr(EmitterContext& context);

void Setlmembase(EmitterContext& context);

// Names of this family carry two letters after Shf, the first for the shift direction, so ShfLR
// and ShfRR are both separate emitters and not variants of one.
void ShfLR(EmitterContext& context);
void ShfRR(EmitterContext& context);
void ShfLI(EmitterContext& context);
void ShfRI(EmitterContext& context);

void Shfl(EmitterContext& context);

void ShlR(EmitterContext& context);
void ShlI(EmitterContext& context);
void ShlC(EmitterContext& context);

void ShrR(EmitterContext& context);
void ShrI(EmitterContext& context);
void ShrC(EmitterContext& context);

// Pushes the point where diverged threads meet again; Sync later jumps to it.
void Ssy(EmitterContext& context);

void St(EmitterContext& context);

void Stg(EmitterContext& context);

void Stl(EmitterContext& context);

void Stp(EmitterContext& context);

void Sts(EmitterContext& context);

// The surface and texture instructions have B versions as separate emitters, so an encoding must
// be bound to the right one of the pair.
void SuatomB(EmitterContext& context);

void Suatom(EmitterContext& context);

void SuatomB2(EmitterContext& context);

void SuatomCasB(EmitterContext& context);

void SuatomCas(EmitterContext& context);

void SuldDB(EmitterContext& context);

void SuldD(EmitterContext& context);

void SuldB(EmitterContext& context);

void Suld(EmitterContext& context);

void SuredB(EmitterContext& context);

void Sured(EmitterContext& context);

void SustDB(EmitterContext& context);

void SustD(EmitterContext& context);

void SustB(EmitterContext& context);

void Sust(EmitterContext& context);

void Sync(EmitterContext& context);

void Tex(EmitterContext& context);

void TexB(EmitterContext& context);

void Texs(EmitterContext& context);

void TexsF16(EmitterContext& context);

void Tld(EmitterContext& context);

void TldB(EmitterContext& context);

void Tlds(EmitterContext& context);

void TldsF16(EmitterContext& context);

void Tld4(EmitterContext& context);

void Tld4B(EmitterContext& context);

void Tld4s(EmitterContext& context);

void Tld4sF16(EmitterContext& context);

void Tmml(EmitterContext& context);

void TmmlB(EmitterContext& context);

void Txa(EmitterContext& context);

void Txd(EmitterContext& context);

void TxdB(EmitterContext& context);

void Txq(EmitterContext& context);

void TxqB(EmitterContext& context);

void Vabsdiff(EmitterContext& context);

// Works on the four bytes of its operands separately, unlike Vabsdiff, which takes one difference.
void Vabsdiff4(EmitterContext& context);

void Vadd(EmitterContext& context);

void Vmad(EmitterContext& context);

void Vmnmx(EmitterContext& context);

void Vote(EmitterContext& context);

void Votevtg(EmitterContext& context);

void Vset(EmitterContext& context);

void Vsetp(EmitterContext& context);

void Vshl(EmitterContext& context);

void Vshr(EmitterContext& context);

// Multiplies 16-bit halves and adds a third operand, so a full 32-bit product takes several of
// them: the low 32 bits are aLo * bLo + ((aHi * bLo + aLo * bHi) << 16).
void XmadR(EmitterContext& context);
void XmadI(EmitterContext& context);
void XmadC(EmitterContext& context);
void XmadRc(EmitterContext& context);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
