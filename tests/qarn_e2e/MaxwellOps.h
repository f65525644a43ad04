#pragma once

// Maxwell instruction words for the end-to-end programs, guard PT unless the caller sets
// .Pred(p) afterwards. Operand order follows the assembly: destination first.

#include <cstdint>
#include <cstring>

#include "support/MaxwellEncoder.h"

namespace QarnE2e {

using QarnTest::MaxwellWord;

constexpr unsigned RZ = 255;
constexpr unsigned PT = 7;
constexpr unsigned SrTidX = 33;
constexpr unsigned SrCtaIdX = 37;

inline std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline float BitsFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline MaxwellWord Op(const char* pattern) { return MaxwellWord(pattern).Pred(PT); }

// Moves and special registers.
inline MaxwellWord S2r(unsigned rd, unsigned sr) { return Op("1111000011001x").Dest(rd).Set(20, 8, sr); }
inline MaxwellWord MovR(unsigned rd, unsigned rb) { return Op("0101110010011x").Dest(rd).SrcB(rb); }
inline MaxwellWord MovC(unsigned rd, unsigned slot, unsigned word) {
    return Op("0100110010011x").Dest(rd).Cbuf(slot, word);
}
inline MaxwellWord Mov32i(unsigned rd, std::uint32_t imm) { return MaxwellWord::Mov32I(rd, imm); }
// SEL rd, ra, rb, [!]p: p ? ra : rb.
inline MaxwellWord SelR(unsigned rd, unsigned ra, unsigned rb, unsigned p, bool inv = false) {
    return Op("0101110010100x").Dest(rd).SrcA(ra).SrcB(rb).Set(39, 3, p).Bit(42, inv);
}

// Integer arithmetic. imm20 values are sign-extended from 20 bits.
inline MaxwellWord IaddI(unsigned rd, unsigned ra, std::uint32_t imm20) {
    return Op("0011100x00010x").Dest(rd).SrcA(ra).Imm20(imm20);
}
inline MaxwellWord IaddC(unsigned rd, unsigned ra, unsigned slot, unsigned word) {
    return Op("0100110000010x").Dest(rd).SrcA(ra).Cbuf(slot, word);
}
// IADD with negation mode (1: -b, 2: -a).
inline MaxwellWord IaddNeg(unsigned rd, unsigned ra, unsigned rb, unsigned neg) {
    return Op("0101110000010x").Dest(rd).SrcA(ra).SrcB(rb).Set(48, 2, neg);
}
inline MaxwellWord Iadd32i(unsigned rd, unsigned ra, std::uint32_t imm) {
    return Op("0001110xxxxxxx").Dest(rd).SrcA(ra).Imm32(imm);
}
inline MaxwellWord Iadd3R(unsigned rd, unsigned ra, unsigned rb, unsigned rc, bool negB = false) {
    return Op("010111001100xx").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc).Bit(50, negB);
}
inline MaxwellWord ImadR(unsigned rd, unsigned ra, unsigned rb, unsigned rc, bool hi = false, bool aSigned = false,
                         bool bSigned = false) {
    return Op("010110100xxxxx").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc).Bit(54, hi).Bit(48, aSigned).Bit(53, bSigned);
}
// XMAD rd, ra[.H1], rb[.H1], rc with the C mode (0 full, 4 CBCC), PSL and MRG.
inline MaxwellWord XmadR(unsigned rd, unsigned ra, bool hiA, unsigned rb, bool hiB, unsigned rc, unsigned cop = 0,
                         bool psl = false, bool mrg = false) {
    return Op("0101101100xxxx")
        .Dest(rd)
        .SrcA(ra)
        .SrcB(rb)
        .SrcC(rc)
        .Bit(53, hiA)
        .Bit(35, hiB)
        .Set(50, 3, cop)
        .Bit(36, psl)
        .Bit(37, mrg);
}
inline MaxwellWord IscaddR(unsigned rd, unsigned ra, unsigned rb, unsigned shift) {
    return Op("0101110000011x").Dest(rd).SrcA(ra).SrcB(rb).Set(39, 5, shift);
}
// LEA[.CC] rd, [-]ra, rb, shift: ([-]ra << shift) + rb.
inline MaxwellWord LeaR(unsigned rd, unsigned ra, unsigned rb, unsigned shift, bool negA = false, bool cc = false) {
    return Op("0101101111010x").Dest(rd).SrcA(ra).SrcB(rb).Set(39, 5, shift).Bit(45, negA).Bit(47, cc);
}
inline MaxwellWord LeaC(unsigned rd, unsigned ra, unsigned slot, unsigned word, unsigned shift, bool negA = false,
                        bool cc = false) {
    return Op("0100101111010x").Dest(rd).SrcA(ra).Cbuf(slot, word).Set(39, 5, shift).Bit(45, negA).Bit(47, cc);
}
// IMNMX: the minimum, or with max set the maximum.
inline MaxwellWord ImnmxR(unsigned rd, unsigned ra, unsigned rb, bool isSigned, bool max) {
    return Op("0101110000100x").Dest(rd).SrcA(ra).SrcB(rb).Bit(48, isSigned).Set(39, 3, PT).Bit(42, max);
}

// Carry chain: .CC writes the flags, .X adds the carry in.
inline MaxwellWord IaddCcX(unsigned rd, unsigned ra, unsigned rb, bool cc, bool x) {
    return Op("0101110000010x").Dest(rd).SrcA(ra).SrcB(rb).Bit(47, cc).Bit(43, x);
}
// IADD3 with part selections of A and B (0 whole, 1 low half, 2 high half) and the shift of
// the partial sum (1 right by 16, 2 left by 16).
inline MaxwellWord Iadd3Parts(unsigned rd, unsigned ra, unsigned aPart, unsigned rb, unsigned bPart, unsigned rc,
                              unsigned shift) {
    return Op("010111001100xx")
        .Dest(rd)
        .SrcA(ra)
        .SrcB(rb)
        .SrcC(rc)
        .Set(35, 2, aPart)
        .Set(33, 2, bPart)
        .Set(37, 2, shift);
}
// LEA.HI[.X] rd, [-]ra (low), rb, rc (high), shift: the high word of [-](rc:ra) << shift, plus rb
// (and the carry flag with x).
inline MaxwellWord LeaHiR(unsigned rd, unsigned ra, unsigned rb, unsigned rc, unsigned shift, bool negA = false,
                          bool x = false) {
    return Op("0101101111011x").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc).Set(28, 5, shift).Bit(37, negA).Bit(38, x);
}
inline MaxwellWord LeaHiC(unsigned rd, unsigned ra, unsigned slot, unsigned word, unsigned rc, unsigned shift,
                          bool negA = false, bool x = false) {
    return Op("000110xxxxxxxx").Dest(rd).SrcA(ra).Cbuf(slot, word).SrcC(rc).Set(51, 5, shift).Bit(56, negA).Bit(57, x);
}

// Shifts, bit fields and logic.
inline MaxwellWord ShlI(unsigned rd, unsigned ra, std::uint32_t imm) { return MaxwellWord::ShlI(rd, ra, imm); }
inline MaxwellWord ShlR(unsigned rd, unsigned ra, unsigned rb) {
    return Op("0101110001001x").Dest(rd).SrcA(ra).SrcB(rb);
}
inline MaxwellWord ShrI(unsigned rd, unsigned ra, std::uint32_t imm, bool isSigned) {
    return Op("0011100x00101x").Dest(rd).SrcA(ra).Imm20(imm).Bit(48, isSigned);
}
inline MaxwellWord ShrR(unsigned rd, unsigned ra, unsigned rb, bool isSigned) {
    return Op("0101110000101x").Dest(rd).SrcA(ra).SrcB(rb).Bit(48, isSigned);
}
// SHF.L rd, ra (low), imm, rc (high), 32-bit mode: the high word of (rc:ra) << imm.
inline MaxwellWord ShfLI(unsigned rd, unsigned ra, unsigned imm, unsigned rc) {
    return Op("0011011x11111x").Dest(rd).SrcA(ra).Set(20, 6, imm).SrcC(rc);
}
// SHF.R rd, ra (low), rb, rc (high), 32-bit mode: the low word of (rc:ra) >> rb.
inline MaxwellWord ShfRR(unsigned rd, unsigned ra, unsigned rb, unsigned rc) {
    return Op("0101110011111x").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc);
}
// SHF.L/R rd, ra (low), rb, rc (high) with the width mode (0 32-bit, 2 unsigned 64, 3 signed 64).
inline MaxwellWord ShfLR(unsigned rd, unsigned ra, unsigned rb, unsigned rc, unsigned mode) {
    return Op("0101101111111x").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc).Set(37, 2, mode);
}
inline MaxwellWord ShfRRMode(unsigned rd, unsigned ra, unsigned rb, unsigned rc, unsigned mode) {
    return ShfRR(rd, ra, rb, rc).Set(37, 2, mode);
}
// LOP3.LUT rd, ra, rb, rc, table (a = 0xF0, b = 0xCC, c = 0xAA).
inline MaxwellWord Lop3R(unsigned rd, unsigned ra, unsigned rb, unsigned rc, unsigned table) {
    return Op("0101101111100x").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc).Set(28, 8, table);
}
// LOP.op rd, [~]ra, [~]rb (op 0 and, 1 or, 2 xor, 3 pass b).
inline MaxwellWord LopR(unsigned rd, unsigned ra, unsigned rb, unsigned op, bool invA = false, bool invB = false) {
    return Op("0101110001000x").Dest(rd).SrcA(ra).SrcB(rb).Set(41, 2, op).Bit(39, invA).Bit(40, invB).Set(48, 3, PT);
}
inline MaxwellWord Lop32i(unsigned rd, unsigned ra, std::uint32_t imm, unsigned op) {
    return Op("000001xxxxxxxx").Dest(rd).SrcA(ra).Imm32(imm).Set(53, 2, op);
}
// BFE rd, ra, rb (start | width << 8).
inline MaxwellWord BfeR(unsigned rd, unsigned ra, unsigned rb, bool isSigned) {
    return Op("0101110000000x").Dest(rd).SrcA(ra).SrcB(rb).Bit(48, isSigned);
}
inline MaxwellWord BfeI(unsigned rd, unsigned ra, std::uint32_t desc, bool isSigned) {
    return Op("0011100x00000x").Dest(rd).SrcA(ra).Imm20(desc).Bit(48, isSigned);
}
// BFI rd, ra (field), rb (start | width << 8), rc (base).
inline MaxwellWord BfiR(unsigned rd, unsigned ra, unsigned rb, unsigned rc) {
    return Op("0101101111110x").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc);
}
inline MaxwellWord PopcR(unsigned rd, unsigned rb) { return Op("0101110000001x").Dest(rd).SrcB(rb); }
inline MaxwellWord FloR(unsigned rd, unsigned rb, bool sh = false) {
    return Op("0101110000110x").Dest(rd).SrcB(rb).Bit(41, sh);
}
// PRMT rd, ra, rb (selector), rc: byte i of the result from nibble i of rb over (rc:ra).
inline MaxwellWord PrmtR(unsigned rd, unsigned ra, unsigned rb, unsigned rc) {
    return Op("010110111100xx").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc);
}

// Comparisons: ISETP/FSETP.cmp.AND pd, PT, a, b, PT.
enum ICmp : unsigned { ILt = 1, IEq = 2, ILe = 3, IGt = 4, INe = 5, IGe = 6 };
inline MaxwellWord IsetpR(unsigned pd, unsigned ra, unsigned rb, ICmp cmp, bool isSigned = true) {
    return Op("010110110110xx")
        .Set(3, 3, pd)
        .Set(0, 3, PT)
        .SrcA(ra)
        .SrcB(rb)
        .Set(49, 3, cmp)
        .Bit(48, isSigned)
        .Set(39, 3, PT);
}
// ISETP.cmp.bool pd, PT, a, imm, [!]ps (bool 0 and, 1 or, 2 xor).
inline MaxwellWord IsetpI(unsigned pd, unsigned ra, std::uint32_t imm20, ICmp cmp, bool isSigned = true,
                          unsigned ps = PT, bool psInv = false, unsigned boolOp = 0) {
    return Op("0011011x0110xx")
        .Set(3, 3, pd)
        .Set(0, 3, PT)
        .SrcA(ra)
        .Imm20(imm20)
        .Set(49, 3, cmp)
        .Bit(48, isSigned)
        .Set(39, 3, ps)
        .Bit(42, psInv)
        .Set(45, 2, boolOp);
}
// ISET.cmp.AND rd, a, b, PT: -1 or 0, with bf 1.0 or 0.0.
inline MaxwellWord IsetR(unsigned rd, unsigned ra, unsigned rb, ICmp cmp, bool isSigned, bool bf = false) {
    return Op("010110110101xx").Dest(rd).SrcA(ra).SrcB(rb).Set(49, 3, cmp).Bit(48, isSigned).Bit(44, bf).Set(39, 3, PT);
}
// PSETP.AND.bool pd, PT, pa, pb, PT (boolAB 0 and, 1 or, 2 xor).
inline MaxwellWord PsetpAB(unsigned pd, unsigned pa, bool paInv, unsigned pb, bool pbInv, unsigned boolAB) {
    return Op("0101000010010x")
        .Set(3, 3, pd)
        .Set(0, 3, PT)
        .Set(12, 3, pa)
        .Bit(15, paInv)
        .Set(29, 3, pb)
        .Bit(32, pbInv)
        .Set(24, 2, boolAB)
        .Set(39, 3, PT);
}
enum FCmp : unsigned { FLt = 1, FEq = 2, FLe = 3, FGt = 4, FNe = 5, FGe = 6, FNum = 7, FNan = 8, FNeu = 13 };
inline MaxwellWord FsetpR(unsigned pd, unsigned ra, unsigned rb, FCmp cmp) {
    return Op("010110111011xx").Set(3, 3, pd).Set(0, 3, PT).SrcA(ra).SrcB(rb).Set(48, 4, cmp).Set(39, 3, PT);
}

// CSETP.code.AND pd, PT, CC, PT (condition code over the flags Z, N, C, V).
inline MaxwellWord Csetp(unsigned pd, unsigned code) {
    return Op("0101000010100x").Set(3, 3, pd).Set(0, 3, PT).Set(8, 5, code).Set(39, 3, PT);
}
// P2R rd, PR, ra, mask: ra with the mask bits replaced by P0..P6 (byte 0).
inline MaxwellWord P2rI(unsigned rd, unsigned ra, std::uint32_t mask) {
    return Op("0011100x11101x").Dest(rd).SrcA(ra).Imm20(mask);
}
// R2P PR, ra, mask: P0..P6 from the mask bits of ra (byte 0).
inline MaxwellWord R2pI(unsigned ra, std::uint32_t mask) { return Op("0011100x11110x").SrcA(ra).Imm20(mask); }

// Floating point.
inline MaxwellWord FaddR(unsigned rd, unsigned ra, unsigned rb, bool negB = false, bool absA = false) {
    return Op("0101110001011x").Dest(rd).SrcA(ra).SrcB(rb).Bit(45, negB).Bit(46, absA);
}
inline MaxwellWord Fadd32i(unsigned rd, unsigned ra, float imm) {
    return Op("000010xxxxxxxx").Dest(rd).SrcA(ra).Imm32(FloatBits(imm));
}
// FMUL with the result scale (0 none, 1 /2, 2 /4, 3 /8, 4 *8, 5 *4, 6 *2).
inline MaxwellWord FmulR(unsigned rd, unsigned ra, unsigned rb, unsigned scale = 0) {
    return Op("0101110001101x").Dest(rd).SrcA(ra).SrcB(rb).Set(41, 3, scale);
}
inline MaxwellWord Fmul32i(unsigned rd, unsigned ra, float imm) {
    return Op("00011110xxxxxx").Dest(rd).SrcA(ra).Imm32(FloatBits(imm));
}
inline MaxwellWord FfmaR(unsigned rd, unsigned ra, unsigned rb, unsigned rc, bool negC = false) {
    return Op("010110011xxxxx").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc).Bit(49, negC);
}
// FMNMX: the minimum, or with max set the maximum.
inline MaxwellWord FmnmxR(unsigned rd, unsigned ra, unsigned rb, bool max) {
    return Op("0101110001100x").Dest(rd).SrcA(ra).SrcB(rb).Set(39, 3, PT).Bit(42, max);
}
enum Mufu : unsigned { MCos = 0, MSin = 1, MEx2 = 2, MLg2 = 3, MRcp = 4, MRsq = 5, MSqrt = 8 };
inline MaxwellWord MufuR(unsigned rd, unsigned ra, Mufu op) {
    return Op("0101000010000x").Dest(rd).SrcA(ra).Set(20, 4, op);
}
// F2I.S32.F32 rd, rb with rounding (0 nearest even, 1 floor, 2 ceiling, 3 truncate).
inline MaxwellWord F2iR(unsigned rd, unsigned rb, unsigned round, bool isSigned = true) {
    return Op("0101110010110x").Dest(rd).SrcB(rb).Set(8, 2, 2).Bit(12, isSigned).Set(10, 2, 2).Set(39, 2, round);
}
// I2F.F32.[SU]32 rd, rb.
inline MaxwellWord I2fR(unsigned rd, unsigned rb, bool isSigned = true) {
    return Op("0101110010111x").Dest(rd).SrcB(rb).Set(8, 2, 2).Set(10, 2, 2).Bit(13, isSigned);
}

// Paired halves: swizzles 0 both lanes, 2 lane 0 twice, 3 lane 1 twice; output format 0
// packed, 1 one FP32 (lane 0).
inline MaxwellWord Hadd2R(unsigned rd, unsigned ra, unsigned rb, unsigned bSwizzle = 0, bool negB = false,
                          unsigned ofmt = 0) {
    return Op("0101110100010x").Dest(rd).SrcA(ra).SrcB(rb).Set(28, 2, bSwizzle).Bit(31, negB).Set(49, 2, ofmt);
}
inline MaxwellWord Hmul2R(unsigned rd, unsigned ra, unsigned rb, unsigned aSwizzle = 0) {
    return Op("0101110100001x").Dest(rd).SrcA(ra).SrcB(rb).Set(47, 2, aSwizzle);
}
inline MaxwellWord Hfma2R(unsigned rd, unsigned ra, unsigned rb, unsigned rc, bool negC = false) {
    return Op("0101110100000x").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc).Bit(30, negC);
}

// Doubles in register pairs.
inline MaxwellWord DaddR(unsigned rd, unsigned ra, unsigned rb, bool negB = false) {
    return Op("0101110001110x").Dest(rd).SrcA(ra).SrcB(rb).Bit(45, negB);
}
inline MaxwellWord DmulR(unsigned rd, unsigned ra, unsigned rb) {
    return Op("0101110010000x").Dest(rd).SrcA(ra).SrcB(rb);
}
inline MaxwellWord DfmaR(unsigned rd, unsigned ra, unsigned rb, unsigned rc, bool negC = false) {
    return Op("010110110111xx").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc).Bit(49, negC);
}
// F2F rd, rb between formats (1 F16, 2 F32, 3 F64) with rounding (0 none, 4 nearest, 5 floor,
// 6 ceiling, 7 truncate; only within one format).
inline MaxwellWord F2fR(unsigned rd, unsigned rb, unsigned dst, unsigned src, unsigned round = 0) {
    return Op("0101110010101x")
        .Dest(rd)
        .SrcB(rb)
        .Set(8, 2, dst)
        .Set(10, 2, src)
        .Set(39, 2, round & 3)
        .Bit(42, (round & 4) != 0);
}

// Integer formats of I2I and I2F: 0 U8, 1 U16, 2 U32, 4 S8, 5 S16, 6 S32; byte selects the
// source byte (sub-word sources start at bit 8 * byte).
inline MaxwellWord I2iR(unsigned rd, unsigned rb, unsigned dst, unsigned src, unsigned byte = 0, bool sat = false,
                        bool neg = false) {
    return Op("0101110011100x")
        .Dest(rd)
        .SrcB(rb)
        .Set(8, 2, dst & 3)
        .Bit(12, (dst & 4) != 0)
        .Set(10, 2, src & 3)
        .Bit(13, (src & 4) != 0)
        .Set(41, 2, byte)
        .Bit(50, sat)
        .Bit(45, neg);
}
inline MaxwellWord I2fSub(unsigned rd, unsigned rb, unsigned src, unsigned byte) {
    return Op("0101110010111x")
        .Dest(rd)
        .SrcB(rb)
        .Set(8, 2, 2)
        .Set(10, 2, src & 3)
        .Bit(13, (src & 4) != 0)
        .Set(41, 2, byte);
}
// FSET.cmp.AND rd, a, b, PT: -1 or 0, with bf 1.0 or 0.0.
inline MaxwellWord FsetR(unsigned rd, unsigned ra, unsigned rb, FCmp cmp, bool bf) {
    return Op("01011000xxxxxx").Dest(rd).SrcA(ra).SrcB(rb).Set(48, 4, cmp).Bit(52, bf).Set(39, 3, PT);
}
// FCMP/ICMP rd, a, b, c: cmp(c, 0) ? a : b.
inline MaxwellWord FcmpR(unsigned rd, unsigned ra, unsigned rb, unsigned rc, FCmp cmp) {
    return Op("010110111010xx").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc).Set(48, 4, cmp);
}
inline MaxwellWord IcmpR(unsigned rd, unsigned ra, unsigned rb, unsigned rc, ICmp cmp, bool isSigned) {
    return Op("010110110100xx").Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc).Set(49, 3, cmp).Bit(48, isSigned);
}

// Memory: 32-bit LDG/STG (64-bit address in ra, ra + 1) and LDS/STS, [ra + offset].
inline MaxwellWord Mem(const char* pattern, unsigned rd, unsigned ra, std::uint32_t offset, bool e) {
    return Op(pattern).Dest(rd).SrcA(ra).Set(20, 24, offset).Bit(45, e).Set(48, 3, 4);
}
inline MaxwellWord Stg(unsigned rd, unsigned ra, std::uint32_t offset = 0) {
    return Mem("1110111011011x", rd, ra, offset, true);
}
inline MaxwellWord Ldg(unsigned rd, unsigned ra, std::uint32_t offset = 0) {
    return Mem("1110111011010x", rd, ra, offset, true);
}
inline MaxwellWord Sts(unsigned rd, unsigned ra, std::uint32_t offset = 0) {
    return Mem("1110111101011x", rd, ra, offset, false);
}
inline MaxwellWord Lds(unsigned rd, unsigned ra, std::uint32_t offset = 0) {
    return Mem("1110111101001x", rd, ra, offset, false);
}
// The same with an access size (0 U8, 1 S8, 2 U16, 3 S16, 4 32, 5 64, 6 128 bits).
enum LsSize : unsigned { U8 = 0, S8 = 1, U16 = 2, S16 = 3, B32 = 4, B64 = 5, B128 = 6 };
inline MaxwellWord StgN(unsigned rd, unsigned ra, std::uint32_t offset, LsSize size) {
    return Stg(rd, ra, offset).Set(48, 3, size);
}
inline MaxwellWord LdgN(unsigned rd, unsigned ra, std::uint32_t offset, LsSize size) {
    return Ldg(rd, ra, offset).Set(48, 3, size);
}
inline MaxwellWord StsN(unsigned rd, unsigned ra, std::uint32_t offset, LsSize size) {
    return Sts(rd, ra, offset).Set(48, 3, size);
}
inline MaxwellWord LdsN(unsigned rd, unsigned ra, std::uint32_t offset, LsSize size) {
    return Lds(rd, ra, offset).Set(48, 3, size);
}
inline MaxwellWord Stl(unsigned rd, unsigned ra, std::uint32_t offset = 0) {
    return Mem("1110111101010x", rd, ra, offset, false);
}
inline MaxwellWord Ldl(unsigned rd, unsigned ra, std::uint32_t offset = 0) {
    return Mem("1110111101000x", rd, ra, offset, false);
}
inline MaxwellWord BarSync() { return Op("1111000010101x"); }
inline MaxwellWord XorI(unsigned rd, unsigned ra, std::uint32_t imm) { return Lop32i(rd, ra, imm, 2); }
// ATOM.op.32 rd, [ra + 0], rb (64-bit address); op 0 add, 1 min, 2 max, 5 and, 6 or, 7 xor, 8 exch.
inline MaxwellWord Atom(unsigned rd, unsigned ra, unsigned rb, unsigned op, bool isSigned = false) {
    return Op("11101101xxxxxx").Dest(rd).SrcA(ra).SrcB(rb).Bit(48, true).Set(49, 3, isSigned ? 1 : 0).Set(52, 4, op);
}
// RED.op.32 [ra + 0], rs.
inline MaxwellWord Red(unsigned ra, unsigned rs, unsigned op) {
    return Op("1110101111111x").Dest(rs).SrcA(ra).Bit(48, true).Set(20, 3, 0).Set(23, 3, op);
}
// ATOMS.op.32 rd, [ra], rb.
inline MaxwellWord Atoms(unsigned rd, unsigned ra, unsigned rb, unsigned op) {
    return Op("11101100xxxxxx").Dest(rd).SrcA(ra).SrcB(rb).Set(28, 2, 0).Set(52, 4, op);
}

}  // namespace QarnE2e
