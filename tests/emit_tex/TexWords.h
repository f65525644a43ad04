/*
 * Builds instruction words field by field, so that a test row names just the operands it cares
 * about. Each builder starts from Regs with the opcode's bit pattern and chains Set(position,
 * width, value) or Bit calls, returning a word that a test can extend further or override, for
 * example with another Dest. Bound forms place handle 5 in bits 36 to 48; the .B forms have no
 * such field, since their handle comes from a register.
 */
#pragma once
// Texture instruction words with rd r1, cursor A from r2, cursor B from r8 and handle 5;
// fields beyond these are set by the callers.

#include "support/MaxwellEncoder.h"

namespace EmitTexTest {

using QarnTest::MaxwellWord;

// The register numbers are far enough apart for a dump to show which cursor a copy came from: r2
// upwards is A, r8 upwards is B.
inline MaxwellWord Regs(const char* pattern) { return MaxwellWord(pattern).Dest(1).SrcA(2).SrcB(8); }

// dim: TexDim; mask: component mask; lodMode: TEX LOD mode.
inline MaxwellWord Tex(unsigned dim, unsigned mask, unsigned lodMode) {
    return Regs("11000").Set(28, 3, dim).Set(31, 4, mask).Set(36, 13, 5).Set(55, 3, lodMode);
}
inline MaxwellWord TexB(unsigned dim, unsigned mask, unsigned lodMode) {
    // The LOD mode moves to bits 37 to 39, inside the bound form's handle field. Bits added by
    // callers move too: offsets are switched on by bit 36 here and by bit 54 in Tex.
    return Regs("1101111010").Set(28, 3, dim).Set(31, 4, mask).Set(37, 3, lodMode);
}
inline MaxwellWord Tld(unsigned dim, unsigned mask, bool lod) {
    return Regs("11011100").Set(28, 3, dim).Set(31, 4, mask).Set(36, 13, 5).Bit(55, lod);
}
inline MaxwellWord TldB(unsigned dim, unsigned mask, bool lod) {
    return Regs("11011101").Set(28, 3, dim).Set(31, 4, mask).Bit(55, lod);
}
// Scalar forms: second destination, write-mask column, target.
inline MaxwellWord Texs(unsigned target, unsigned writeMask = 0, unsigned dest2 = 255) {
    // A dest2 of 255 is RZ, which also changes how writeMask is read: value 0 means x alone, but
    // x, y and z once dest2 is a real register.
    return Regs("1101100").Set(28, 8, dest2).Set(36, 13, 5).Set(50, 3, writeMask).Set(53, 4, target);
}
inline MaxwellWord TexsF16(unsigned target, unsigned writeMask = 0, unsigned dest2 = 255) {
    return Regs("1101000").Set(28, 8, dest2).Set(36, 13, 5).Set(50, 3, writeMask).Set(53, 4, target);
}
inline MaxwellWord Tlds(unsigned target, unsigned writeMask = 0, unsigned dest2 = 255) {
    return Regs("1101101").Set(28, 8, dest2).Set(36, 13, 5).Set(50, 3, writeMask).Set(53, 4, target);
}
inline MaxwellWord TldsF16(unsigned target, unsigned writeMask = 0, unsigned dest2 = 255) {
    return Regs("1101001").Set(28, 8, dest2).Set(36, 13, 5).Set(50, 3, writeMask).Set(53, 4, target);
}
inline MaxwellWord Tld4s(unsigned dest2, bool dc, bool aoffi, unsigned component) {
    return Regs("1101111100").Set(28, 8, dest2).Set(36, 13, 5).Bit(50, dc).Bit(51, aoffi).Set(52, 2, component);
}
inline MaxwellWord Tld4sF16(unsigned dest2, bool dc, bool aoffi, unsigned component) {
    return Regs("1101111110").Set(28, 8, dest2).Set(36, 13, 5).Bit(50, dc).Bit(51, aoffi).Set(52, 2, component);
}
inline MaxwellWord Tld4(unsigned dim, unsigned mask, unsigned offsetMode, unsigned component) {
    return Regs("110010").Set(28, 3, dim).Set(31, 4, mask).Set(36, 13, 5).Set(54, 2, offsetMode).Set(56, 2, component);
}
inline MaxwellWord Tld4B(unsigned dim, unsigned mask, unsigned offsetMode, unsigned component) {
    // Offset mode and component sit at bits 36 and 38 instead of 54 and 56.
    return Regs("1101111011").Set(28, 3, dim).Set(31, 4, mask).Set(36, 2, offsetMode).Set(38, 2, component);
}
inline MaxwellWord Tmml(unsigned dim, unsigned mask) {
    return Regs("1101111101011").Set(28, 3, dim).Set(31, 4, mask).Set(36, 13, 5);
}
inline MaxwellWord TmmlB(unsigned dim, unsigned mask) { return Regs("1101111101100").Set(28, 3, dim).Set(31, 4, mask); }
inline MaxwellWord Txd(unsigned dim, unsigned mask, bool toff) {
    return Regs("110111100").Set(28, 3, dim).Set(31, 4, mask).Set(36, 13, 5).Bit(35, toff);
}
inline MaxwellWord TxdB(unsigned dim, unsigned mask, bool toff) {
    return Regs("1101111001").Set(28, 3, dim).Set(31, 4, mask).Bit(35, toff);
}
inline MaxwellWord Txq(unsigned query, unsigned mask) {
    return Regs("1101111101001").Set(22, 6, query).Set(31, 4, mask).Set(36, 13, 5);
}
inline MaxwellWord TxqB(unsigned query, unsigned mask) {
    return Regs("1101111101010").Set(22, 6, query).Set(31, 4, mask);
}

}  // namespace EmitTexTest
