#pragma once

// Enumerated fields of Maxwell instruction words, shared by the Maxwell and Ampere emitters.
// Messages print a value by its member name, or by its number when no member has it.

#include "shader/decoders/EnumNames.h"

namespace Vesmorn::Graphics::Shader::Decoders {

// The tables below are laid out by hand, one field per definition.
// clang-format off

// How a predicate is folded into a result.
#define QARN_ENUM_BoolOp(X) X(And, 0) X(Or, 1) X(Xor, 2)
QARN_DEFINE_NAMED_ENUM(BoolOp, std::uint8_t, QARN_ENUM_BoolOp)

// Floating-point formats of conversions.
#define QARN_ENUM_DstFmt(X) X(F16, 1) X(F32, 2) X(F64, 3)
QARN_DEFINE_NAMED_ENUM(DstFmt, std::uint8_t, QARN_ENUM_DstFmt)

// Integer destination of FP-to-integer conversion (bit 2: signed).
#define QARN_ENUM_IDstFmt(X) X(U16, 1) X(U32, 2) X(U64, 3) X(S16, 5) X(S32, 6) X(S64, 7)
QARN_DEFINE_NAMED_ENUM(IDstFmt, std::uint8_t, QARN_ENUM_IDstFmt)

// 8/16/32-bit integer formats (bit 2: signed).
#define QARN_ENUM_ISrcDstFmt(X) X(U8, 0) X(U16, 1) X(U32, 2) X(S8, 4) X(S16, 5) X(S32, 6)
QARN_DEFINE_NAMED_ENUM(ISrcDstFmt, std::uint8_t, QARN_ENUM_ISrcDstFmt)

// Rounding of F2F to an integral value; 0..3 convert without it.
#define QARN_ENUM_IntegerRound(X) X(Round, 4) X(Floor, 5) X(Ceil, 6) X(Trunc, 7)
QARN_DEFINE_NAMED_ENUM(IntegerRound, std::uint8_t, QARN_ENUM_IntegerRound)

// Rounding of F2I.
#define QARN_ENUM_RoundMode2(X) X(Round, 0) X(Floor, 1) X(Ceil, 2) X(Trunc, 3)
QARN_DEFINE_NAMED_ENUM(RoundMode2, std::uint8_t, QARN_ENUM_RoundMode2)

// Sub-word operand selection of the video instructions.
#define QARN_ENUM_VectorSelect(X)                                                                  \
    X(U8B0, 0) X(U8B1, 1) X(U8B2, 2) X(U8B3, 3) X(U16H0, 4) X(U16H1, 5) X(U32, 6)                  \
    X(S8B0, 8) X(S8B1, 9) X(S8B2, 10) X(S8B3, 11) X(S16H0, 12) X(S16H1, 13) X(S32, 14)
QARN_DEFINE_NAMED_ENUM(VectorSelect, std::uint8_t, QARN_ENUM_VectorSelect)

// Integer comparison condition.
#define QARN_ENUM_IComp(X) X(F, 0) X(Lt, 1) X(Eq, 2) X(Le, 3) X(Gt, 4) X(Ne, 5) X(Ge, 6) X(T, 7)
QARN_DEFINE_NAMED_ENUM(IComp, std::uint8_t, QARN_ENUM_IComp)

// Floating-point comparison condition; bit 3 marks the unordered variants.
#define QARN_ENUM_FComp(X)                                                                         \
    X(F, 0) X(Lt, 1) X(Eq, 2) X(Le, 3) X(Gt, 4) X(Ne, 5) X(Ge, 6) X(Num, 7)                        \
    X(Nan, 8) X(Ltu, 9) X(Equ, 10) X(Leu, 11) X(Gtu, 12) X(Neu, 13) X(Geu, 14) X(T, 15)
QARN_DEFINE_NAMED_ENUM(FComp, std::uint8_t, QARN_ENUM_FComp)

// FMUL result scaling and the MUFU operation.
#define QARN_ENUM_MultiplyScale(X) X(NoScale, 0) X(D2, 1) X(D4, 2) X(D8, 3) X(M8, 4) X(M4, 5) X(M2, 6)
QARN_DEFINE_NAMED_ENUM(MultiplyScale, std::uint8_t, QARN_ENUM_MultiplyScale)
#define QARN_ENUM_MufuOp(X)                                                                        \
    X(Cos, 0) X(Sin, 1) X(Ex2, 2) X(Lg2, 3) X(Rcp, 4) X(Rsq, 5) X(Rcp64h, 6) X(Rsq64h, 7) X(Sqrt, 8)
QARN_DEFINE_NAMED_ENUM(MufuOp, std::uint8_t, QARN_ENUM_MufuOp)

// Special registers S2R reads; other numbers read as 0.
#define QARN_ENUM_SReg(X)                                                                          \
    X(LaneId, 0) X(InvocationId, 17) X(YDirection, 18) X(ThreadKill, 19) X(InvocationInfo, 29)     \
    X(TId, 32) X(TIdX, 33) X(TIdY, 34) X(TIdZ, 35) X(CtaIdX, 37) X(CtaIdY, 38) X(CtaIdZ, 39)       \
    X(EqMask, 56) X(LtMask, 57) X(LeMask, 58) X(GtMask, 59) X(GeMask, 60)
QARN_DEFINE_NAMED_ENUM(SReg, std::uint8_t, QARN_ENUM_SReg)

// Barrier operation, shuffle mode and vote mode.
#define QARN_ENUM_BarOp(X) X(Sync, 0) X(Arv, 1) X(Red, 2) X(Scan, 3) X(SyncAll, 4)
QARN_DEFINE_NAMED_ENUM(BarOp, std::uint8_t, QARN_ENUM_BarOp)
#define QARN_ENUM_ShflMode(X) X(Idx, 0) X(Up, 1) X(Down, 2) X(Bfly, 3)
QARN_DEFINE_NAMED_ENUM(ShflMode, std::uint8_t, QARN_ENUM_ShflMode)
#define QARN_ENUM_VoteMode(X) X(All, 0) X(Any, 1) X(Eq, 2)
QARN_DEFINE_NAMED_ENUM(VoteMode, std::uint8_t, QARN_ENUM_VoteMode)

// C-operand mode of XMAD (register and immediate forms, then constant-buffer forms).
#define QARN_ENUM_XmadCop(X) X(Cfull, 0) X(Clo, 1) X(Chi, 2) X(Csfu, 3) X(Cbcc, 4)
QARN_DEFINE_NAMED_ENUM(XmadCop, std::uint8_t, QARN_ENUM_XmadCop)
#define QARN_ENUM_XmadCop2(X) X(Cfull, 0) X(Clo, 1) X(Chi, 2) X(Csfu, 3)
QARN_DEFINE_NAMED_ENUM(XmadCop2, std::uint8_t, QARN_ENUM_XmadCop2)

// LOP operation and the LOP/LOP3 predicate output.
#define QARN_ENUM_LogicOp(X) X(And, 0) X(Or, 1) X(Xor, 2) X(PassB, 3)
QARN_DEFINE_NAMED_ENUM(LogicOp, std::uint8_t, QARN_ENUM_LogicOp)
#define QARN_ENUM_PredicateOp(X) X(F, 0) X(T, 1) X(Z, 2) X(Nz, 3)
QARN_DEFINE_NAMED_ENUM(PredicateOp, std::uint8_t, QARN_ENUM_PredicateOp)

// SHF width and signedness.
#define QARN_ENUM_MaxShift(X) X(U32, 0) X(Undefined, 1) X(U64, 2) X(S64, 3)
QARN_DEFINE_NAMED_ENUM(MaxShift, std::uint8_t, QARN_ENUM_MaxShift)

// Half-precision source swizzle and output format.
#define QARN_ENUM_HalfSwizzle(X) X(F16, 0) X(F32, 1) X(H0H0, 2) X(H1H1, 3)
QARN_DEFINE_NAMED_ENUM(HalfSwizzle, std::uint8_t, QARN_ENUM_HalfSwizzle)
#define QARN_ENUM_OFmt(X) X(F16, 0) X(F32, 1) X(MrgH0, 2) X(MrgH1, 3)
QARN_DEFINE_NAMED_ENUM(OFmt, std::uint8_t, QARN_ENUM_OFmt)

// Memory access sizes and atomic operations.
#define QARN_ENUM_LsSize(X) X(U8, 0) X(S8, 1) X(U16, 2) X(S16, 3) X(B32, 4) X(B64, 5) X(B128, 6) X(UB128, 7)
QARN_DEFINE_NAMED_ENUM(LsSize, std::uint8_t, QARN_ENUM_LsSize)
#define QARN_ENUM_LsSize2(X) X(U8, 0) X(S8, 1) X(U16, 2) X(S16, 3) X(B32, 4) X(B64, 5) X(B128, 6)
QARN_DEFINE_NAMED_ENUM(LsSize2, std::uint8_t, QARN_ENUM_LsSize2)
#define QARN_ENUM_AtomSize(X) X(U32, 0) X(S32, 1) X(U64, 2) X(F32FtzRn, 3) X(F16x2FtzRn, 4) X(S64, 5)
QARN_DEFINE_NAMED_ENUM(AtomSize, std::uint8_t, QARN_ENUM_AtomSize)
#define QARN_ENUM_AtomOp(X)                                                                        \
    X(Add, 0) X(Min, 1) X(Max, 2) X(Inc, 3) X(Dec, 4) X(And, 5) X(Or, 6) X(Xor, 7) X(Exch, 8) X(Safeadd, 10)
QARN_DEFINE_NAMED_ENUM(AtomOp, std::uint8_t, QARN_ENUM_AtomOp)

// Texture dimensions and queries.
#define QARN_ENUM_TexDim(X)                                                                        \
    X(_1d, 0) X(Array1d, 1) X(_2d, 2) X(Array2d, 3) X(_3d, 4) X(Array3d, 5) X(Cube, 6) X(ArrayCube, 7)
QARN_DEFINE_NAMED_ENUM(TexDim, std::uint8_t, QARN_ENUM_TexDim)
#define QARN_ENUM_TexQuery(X)                                                                      \
    X(TexHeaderDimension, 1) X(TexHeaderTextureType, 2) X(TexHeaderSamplerPos, 5)                  \
    X(TexSamplerFilter, 16) X(TexSamplerLod, 18) X(TexSamplerWrap, 20) X(TexSamplerBorderColor, 22)
QARN_DEFINE_NAMED_ENUM(TexQuery, std::uint8_t, QARN_ENUM_TexQuery)

// clang-format on

}  // namespace Vesmorn::Graphics::Shader::Decoders

QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::BoolOp)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::DstFmt)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::IDstFmt)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::ISrcDstFmt)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::IntegerRound)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::RoundMode2)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::VectorSelect)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::IComp)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::XmadCop)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::XmadCop2)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::LogicOp)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::PredicateOp)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::MaxShift)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::HalfSwizzle)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::OFmt)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::LsSize)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::LsSize2)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::AtomSize)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::AtomOp)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::TexDim)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::TexQuery)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::FComp)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::MultiplyScale)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::MufuOp)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::SReg)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::BarOp)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::ShflMode)
QARN_NAMED_ENUM_INFO(Vesmorn::Graphics::Shader::Decoders::VoteMode)
