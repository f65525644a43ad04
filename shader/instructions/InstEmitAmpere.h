#pragma once

// The Ampere instruction emitters, bound to their opcodes by the Ampere opcode table, and the
// operand helpers they share. Each emitter works on the context's current instruction
// (CurrentOp: address, low word, high word).

#include <array>
#include <cstdint>
#include <string_view>

#include "shader/decoders/AmpereOp.h"
#include "shader/decoders/InstOp.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {
class Operand;
}

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using Decoders::AmpereOp;
using Decoders::ASrc;
using IntermediateRepresentation::Operand;
using Translation::EmitterContext;

// ---- Operand forms and shared helpers ----

// A constant-bank address after the bank-0 remapping.
struct ACbufAddress {
    std::int32_t Bank = 0;
    std::int32_t Offset = 0;  // bytes
};

// The three operands of an ALU instruction in the order its form (bits 9..11) gives them.
// Refused forms: "ALU form {form}" or, for uniform instructions, "uniform ALU form {form}".
std::array<ASrc, 3> AAluSrcs(const EmitterContext& context, std::uint64_t low, std::uint64_t high, bool uniform,
                             bool allowNegate, bool allowAbsolute);

// Operand A and the operand from bits 32.. (Rb, immediate, constant or uniform register).
std::array<ASrc, 2> ASecond(const EmitterContext& context, std::uint64_t low, std::uint64_t high, bool uniform,
                            bool allowNegate, bool allowAbsolute);

// The constant operand (bank bits 54..58, byte offset bits 38..53), bank 0 remapped.
ASrc ACbufOperand(const EmitterContext& context, std::uint64_t low, std::uint64_t high, bool negate, bool absolute);

// Where the compute driver placed a bank-0 offset, from the job's bank-0 layout; other banks
// and jobs without a layout keep the address.
ACbufAddress AMapC0(const EmitterContext& context, std::int32_t bank, std::int32_t offset);

// The operand's 32-bit value, modifiers not applied.
Operand* AGet(EmitterContext& context, const ASrc& src);
// The following 32-bit word: the high half of a 64-bit operand.
Operand* AGetHigh(EmitterContext& context, const ASrc& src);
// An integer operand with its negation applied; the absolute-value modifier is refused.
Operand* AInt(EmitterContext& context, const ASrc& src);

// Destination register: bits 16..21 for uniform instructions, else bits 16..23.
std::uint32_t ARd(std::uint64_t low, std::uint64_t high, bool uniform);

// The current instruction belongs to the uniform datapath.
bool AUniform(const EmitterContext& context);

// The refusal of the current instruction:
// "Ampere {opcode:x3} at 0x{address:x}: {what} ({high:x16}{low:x16})", kind NotSupported.
[[nodiscard]] TranslatorException AFail(const EmitterContext& context, std::string_view what);

// Bound to every opcode without a table entry; always raises.
void AUnsupported(EmitterContext& context);
// Emits nothing.
void ANop(EmitterContext& context);

// Shared body of the emitters not written yet: a not-implemented failure naming the emitter.
[[noreturn]] void APending(const EmitterContext& context, std::string_view emitter);

// ---- Warp and memory helpers shared across families ----

// Register r when r < 255, else the constant 0.
Operand* AGpr(EmitterContext& context, std::uint32_t r);

// The host subgroup lane of lane 0 of the calling lane's 32-lane warp, or null when the host
// subgroup has at most 32 lanes (the warp is then the whole subgroup). Every stage addresses
// its own warp, so wide subgroups never mix the halves.
Operand* AWarpFirst(EmitterContext& context);

// The 32-bit mask of the active lanes of the calling lane's warp; `first` from AWarpFirst.
Operand* AWarpActive(EmitterContext& context, Operand* first);

// The absolute host lane of warp lane `lane`: first | lane, or the constant lane without `first`.
Operand* AWarpLane(EmitterContext& context, Operand* first, Operand* lane);

// The value scaled by the stride code in bits 78..79: unchanged for 0, else value << (code + 1).
Operand* AStride(EmitterContext& context, std::uint64_t low, std::uint64_t high, Operand* value);

// A local or shared memory byte address: Ra (0 for RZ), scaled by AStride when applyStride is
// set, plus the uniform register in the 6-bit field at uniformStart when bit 91 is set and the
// field is not URZ. The immediate offset is left to the caller.
Operand* ALocalAddress(EmitterContext& context, std::uint64_t low, std::uint64_t high, unsigned uniformStart,
                       bool applyStride);

// ---- Emitters ----

// Control flow
void ABra(EmitterContext& context);
void ABrx(EmitterContext& context);
void AExit(EmitterContext& context);
void AKill(EmitterContext& context);
void ARet(EmitterContext& context);
void ACall(EmitterContext& context);

// Moves, special registers and constant loads
void ACs2r(EmitterContext& context);
void ALdc(EmitterContext& context);
void AMov(EmitterContext& context);
void AR2ur(EmitterContext& context);
void AS2r(EmitterContext& context);
void ASel(EmitterContext& context);
void AUMov(EmitterContext& context);
void AUldc(EmitterContext& context);

// Integer arithmetic
void AIabs(EmitterContext& context);
void AIadd3(EmitterContext& context);
void AImad(EmitterContext& context);
void AImadHi(EmitterContext& context);
void AImadWide(EmitterContext& context);
void AImnmx(EmitterContext& context);
void AIsetp(EmitterContext& context);
void ALea(EmitterContext& context);

// Logic, shifts, permutes and bit fields
void ABmsk(EmitterContext& context);
void ABrev(EmitterContext& context);
void AFlo(EmitterContext& context);
void ALop3(EmitterContext& context);
void APopc(EmitterContext& context);
void APrmt(EmitterContext& context);
void ASgxt(EmitterContext& context);
void AShf(EmitterContext& context);

// FP32 arithmetic, comparisons and multi-function
void AFadd(EmitterContext& context);
void AFfma(EmitterContext& context);
void AFmnmx(EmitterContext& context);
void AFmul(EmitterContext& context);
void AFsel(EmitterContext& context);
void AFset(EmitterContext& context);
void AFsetp(EmitterContext& context);
void AFswzadd(EmitterContext& context);
void AMufu(EmitterContext& context);

// Conversions
void AF2f(EmitterContext& context);
void AF2fp(EmitterContext& context);
void AF2i(EmitterContext& context);
void AF2i64(EmitterContext& context);
void AF2ip(EmitterContext& context);
void AFrnd(EmitterContext& context);
void AI2f(EmitterContext& context);
void AI2f64(EmitterContext& context);
void AI2fp(EmitterContext& context);

// Half-precision pairs
void AHadd2(EmitterContext& context);
void AHfma2(EmitterContext& context);
void AHmul2(EmitterContext& context);

// Half-precision pair comparisons and min/max
void AHmnmx2(EmitterContext& context);
void AHset2(EmitterContext& context);
void AHsetp2(EmitterContext& context);

// Predicates, covered pixels, votes and shuffles
void AP2r(EmitterContext& context);
void APixelCovered(EmitterContext& context);
void APlop3(EmitterContext& context);
void AR2p(EmitterContext& context);
void AShfl(EmitterContext& context);
void AUp2ur(EmitterContext& context);
void AVote(EmitterContext& context);

// Warp reductions and matches
void AMatch(EmitterContext& context);
void ARedux(EmitterContext& context);

// Global memory
void AAtomg(EmitterContext& context);
void AAtomgCas(EmitterContext& context);
void AErrbar(EmitterContext& context);
void ALdg(EmitterContext& context);
void AMembar(EmitterContext& context);
void ARed(EmitterContext& context);
void AStg(EmitterContext& context);

// Local and shared memory
void AAtoms(EmitterContext& context);
void AAtomsCas(EmitterContext& context);
void ALdLocalShared(EmitterContext& context);
void AStLocalShared(EmitterContext& context);

// Stage inputs and outputs
void AAld(EmitterContext& context);
void AAst(EmitterContext& context);
void AIpa(EmitterContext& context);
void AIsberd(EmitterContext& context);
void ALepc(EmitterContext& context);
void AOut(EmitterContext& context);
void AStageOut(EmitterContext& context);

// Textures
void ATex(EmitterContext& context);
void ATxq(EmitterContext& context);

// Surfaces and the workgroup barrier
void ABar(EmitterContext& context);
void ASuatom(EmitterContext& context);
void ASured(EmitterContext& context);
void ASurface(EmitterContext& context);

// Tensor cores
void AHmma(EmitterContext& context);
void ALdsm(EmitterContext& context);
void AMovm(EmitterContext& context);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
