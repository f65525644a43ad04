#pragma once
// Surface instruction words with rd r1, cursor A from r2, handle register r30 (bindless forms)
// and handle 5 (bound forms); SUATOM reads its data from r8 on. SULD, SUST and SURED have no
// SrcB field (their size and cache bits sit there). Other fields are set by the callers.

#include "support/MaxwellEncoder.h"

namespace EmitTexTest {

using QarnTest::MaxwellWord;

inline MaxwellWord SurfRegs(const char* pattern, unsigned dim) {
    return MaxwellWord(pattern).Dest(1).SrcA(2).Set(33, 3, dim);
}

inline MaxwellWord SuatomB(unsigned dim, unsigned op, unsigned size) {
    return SurfRegs("1110101001110", dim).SrcB(8).SrcC(30).Set(29, 4, op).Set(36, 3, size);
}
inline MaxwellWord Suatom(unsigned dim, unsigned op, unsigned size) {
    return SurfRegs("1110101000", dim).SrcB(8).Set(36, 13, 5).Set(29, 4, op).Set(51, 3, size);
}
inline MaxwellWord SuatomB2(unsigned dim, unsigned op, unsigned size, unsigned resultPred) {
    return SurfRegs("1110101110", dim).SrcB(8).SrcC(30).Set(29, 4, op).Set(36, 3, size).Set(51, 3, resultPred);
}
inline MaxwellWord SuatomCasB(unsigned dim, unsigned size) {
    return SurfRegs("1110101011010", dim).SrcB(8).SrcC(30).Set(36, 3, size);
}
inline MaxwellWord SuatomCas(unsigned dim, unsigned size) {
    return SurfRegs("1110101111", dim).SrcB(8).Set(36, 13, 5).Set(51, 3, size);
}
inline MaxwellWord SuredB(unsigned dim, unsigned op, unsigned size) {
    return SurfRegs("1110101101010", dim).SrcC(30).Set(24, 3, op).Set(20, 3, size);
}
inline MaxwellWord Sured(unsigned dim, unsigned op, unsigned size) {
    return SurfRegs("1110101101011", dim).Set(36, 13, 5).Set(24, 3, op).Set(20, 3, size);
}
// Raw (D) loads and stores: size in 20..22; formatted ones: component mask in 20..23.
inline MaxwellWord SuldDB(unsigned dim, unsigned size) {
    return SurfRegs("1110101100010", dim).SrcC(30).Set(20, 3, size);
}
inline MaxwellWord SuldD(unsigned dim, unsigned size) {
    return SurfRegs("1110101100011", dim).Set(36, 13, 5).Set(20, 3, size);
}
inline MaxwellWord SuldB(unsigned dim, unsigned rgba) {
    return SurfRegs("1110101100000", dim).SrcC(30).Set(20, 4, rgba);
}
inline MaxwellWord Suld(unsigned dim, unsigned rgba) {
    return SurfRegs("1110101100001", dim).Set(36, 13, 5).Set(20, 4, rgba);
}
inline MaxwellWord SustDB(unsigned dim, unsigned size) {
    return SurfRegs("1110101100110", dim).SrcC(30).Set(20, 3, size);
}
inline MaxwellWord SustD(unsigned dim, unsigned size) {
    return SurfRegs("1110101100111", dim).Set(36, 13, 5).Set(20, 3, size);
}
inline MaxwellWord SustB(unsigned dim, unsigned rgba) {
    return SurfRegs("1110101100100", dim).SrcC(30).Set(20, 4, rgba);
}
inline MaxwellWord Sust(unsigned dim, unsigned rgba) {
    return SurfRegs("1110101100101", dim).Set(36, 13, 5).Set(20, 4, rgba);
}

}  // namespace EmitTexTest
