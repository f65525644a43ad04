// Ampere tensor-core code: HMMA as one matrix multiply-add for the shared helper or emulated
// with warp shuffles, LDSM matrix loads from shared memory, and MOVM transposition.

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "shader/instructions/InstEmitAmpere.h"
#include "shader/instructions/InstEmitShared.h"
#include "shader/instructions/InstEmitTextureShared.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/HelperFunctionManager.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::RegisterType;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;

// Emits warp-wide matrix operations by treating the 32 lanes of a warp as eight groups of four,
// where lane / 4 picks the group and lane % 4 the place inside it. The entry points decode the
// current instruction word, throw on modes they do not handle, and then build IR that moves 16-bit
// elements between lanes. A multiply goes either to one helper instruction backed by per-warp
// scratch memory or to an inline expansion made of shuffles and fused multiply-adds. Matrix loads
// and transposition reuse the same lane coordinates, shuffle and half-word helpers.
AmpereOp Current(const EmitterContext& context) { return AmpereOp(context.CurrentOp.Word, context.CurrentOp.HighWord); }

// Makes no check for register 255, so callers test the number first and skip the write when the
// result is discarded.
void SetRegister(EmitterContext& context, std::uint32_t r, Operand* value) {
    Operand* dest = context.Register(static_cast<int>(r), RegisterType::General);
    context.Copy(dest, value);
}

// The lane coordinates of the fragment layout and the calling lane's warp.
struct WarpLanes {
    Operand* G = nullptr;      // lane >> 2
    Operand* T = nullptr;      // lane & 3
    Operand* First = nullptr;  // AWarpFirst
};

// The arithmetic is emitted where this is called, so a caller takes the lanes once and reuses the
// operands. Lane 13 gives G = 3 and T = 1.
WarpLanes Lanes(EmitterContext& context) {
    WarpLanes lanes;
    Operand* lane = EmitLoadSubgroupLaneId(context);
    Operand* two = context.Const(2);
    lanes.G = context.ShiftRightU32(lane, two);
    Operand* three = context.Const(3);
    lanes.T = context.BitwiseAnd(lane, three);
    lanes.First = AWarpFirst(context);
    return lanes;
}

// value as held by warp lane (base << shift) + add.
Operand* ShuffleFrom(EmitterContext& context, const WarpLanes& lanes, Operand* value, Operand* base, int shift,
                     int add) {
    // With base G, shift 2 and add 2, lane 5 (G = 1) reads from warp lane 1 * 4 + 2 = 6. A zero
    // shift or add emits no instruction.
    Operand* index = base;
    if (shift != 0) {
        Operand* amount = context.Const(shift);
        index = context.ShiftLeft(index, amount);
    }
    if (add != 0) {
        Operand* addend = context.Const(add);
        index = context.IAdd(index, addend);
    }
    // The index counts from the start of the warp, not of the subgroup, so it is combined with the
    // warp's first lane before it can drive the shuffle.
    Operand* lane = AWarpLane(context, lanes.First, index);
    return context.Shuffle(value, lane);
}

Operand* Half(EmitterContext& context, Operand* packed, int half) { return context.UnpackHalf2x16(packed, half); }

// Handles only K = 16 with half-precision accumulators: four registers of A, two of B and two of C
// go in, and two packed registers come out.
void HmmaHelper(EmitterContext& context, const AmpereOp& op) {
    const Translation::ShaderDefinitions& definitions = context.Definitions();
    const std::int32_t mode = Translation::HelperFunctionManager::CoopMatrixMode(context.GpuAccessor());
    const std::int32_t words = mode == 2 ? 384 : 256;
    const std::int32_t sizeX = definitions.ComputeLocalSizeX();
    const std::int32_t sizeY = definitions.ComputeLocalSizeY();
    const std::int32_t sizeZ = definitions.ComputeLocalSizeZ();
    // The product is formed in 64 bits so that large local sizes cannot overflow before the
    // division.
    const std::int64_t threads = std::int64_t{sizeX} * sizeY * sizeZ;
    // Rounds up, so a partly filled warp still gets its own scratch: 33 threads give (33 + 31) /
    // 32 = 2 warps. The lower bound of 1 keeps the allocation from being empty.
    const std::int32_t warps = static_cast<std::int32_t>(std::max<std::int64_t>(1, (threads + 31) / 32));
    const std::int32_t id = Resources(context).GetHmmaScratchMemoryId(warps, words);

    Operand* index0 = context.Const(0);
    Operand* x = context.Load(StorageKind::Input, IoVariable::ThreadId, index0);
    Operand* index1 = context.Const(1);
    Operand* y = context.Load(StorageKind::Input, IoVariable::ThreadId, index1);
    Operand* index2 = context.Const(2);
    Operand* z = context.Load(StorageKind::Input, IoVariable::ThreadId, index2);
    Operand* width = context.Const(sizeX);
    Operand* yRow = context.IMultiply(y, width);
    // Multiplied as unsigned because signed overflow would be undefined; the low 32 bits are the
    // same.
    Operand* plane =
        context.Const(static_cast<std::int32_t>(static_cast<std::uint32_t>(sizeX) * static_cast<std::uint32_t>(sizeY)));
    Operand* zPlane = context.IMultiply(z, plane);
    Operand* rest = context.IAdd(yRow, zPlane);
    // The flat index is x + y * sizeX + z * sizeX * sizeY. In an 8 by 8 by 1 group, thread (3, 5,
    // 0) has index 43 and so belongs to warp 43 >> 5 = 1.
    Operand* flat = context.IAdd(x, rest);
    Operand* five = context.Const(5);
    Operand* warp = context.ShiftRightU32(flat, five);
    Operand* base = nullptr;
    // Each warp owns a separate run of words, so base is warp * words. The shift by 8 in the other
    // branch equals a multiply by 256 and is right only while words has no third value.
    if (words == 384) {
        Operand* stride = context.Const(384);
        base = context.IMultiply(warp, stride);
    } else {
        Operand* eight = context.Const(8);
        base = context.ShiftLeft(warp, eight);
    }

    const std::uint32_t ra = static_cast<std::uint32_t>(op.Field(24, 32));
    const std::uint32_t rb = static_cast<std::uint32_t>(op.Field(32, 40));
    const std::uint32_t rc = static_cast<std::uint32_t>(op.Field(64, 72));
    const std::uint32_t rd = static_cast<std::uint32_t>(op.Field(16, 24));
    // The positions are a contract with the helper: scratch id, lane, scratch base, four A
    // registers, two B registers, two C registers. Reordering them here means changing the helper
    // too.
    std::vector<Operand*> sources(11);
    sources[0] = context.Const(id);
    sources[1] = EmitLoadSubgroupLaneId(context);
    sources[2] = base;
    for (std::uint32_t w = 0; w < 4; w++) {
        sources[3 + w] = AGpr(context, ra + w);
    }
    sources[7] = AGpr(context, rb);
    sources[8] = AGpr(context, rb + 1);
    sources[9] = AGpr(context, rc);
    sources[10] = AGpr(context, rc + 1);
    Operand* d0 = context.Local();
    Operand* d1 = context.Local();
    // The results land in locals first, and the registers are written afterwards. With rd = 254
    // only the first result is kept, and with rd = 255 neither is.
    const auto [r0, r1] = context.Add(Instruction::MatrixMultiplyAdd, std::make_pair(d0, d1), sources);
    if (rd < 255) {
        SetRegister(context, rd, r0);
    }
    if (rd + 1 < 255) {
        SetRegister(context, rd + 1, r1);
    }
}

// Each lane computes four sums: two rows of A against two columns of B. The inner length k is 8 or
// 16, and single selects FP32 accumulators in four registers instead of packed halves in two.
void HmmaInline(EmitterContext& context, const AmpereOp& op, int k, bool single) {
    const WarpLanes lanes = Lanes(context);
    const std::uint32_t ra = static_cast<std::uint32_t>(op.Field(24, 32));
    const std::uint32_t rb = static_cast<std::uint32_t>(op.Field(32, 40));
    const std::uint32_t rc = static_cast<std::uint32_t>(op.Field(64, 72));
    const std::uint32_t rd = static_cast<std::uint32_t>(op.Field(16, 24));

    // Rows g and g + 8 of A, columns 2t and 2t + 1 of B, K values each.
    std::array<std::array<Operand*, 16>, 2> a{};
    // A row of A is spread over the four lanes of a group, two elements to a register. Bit 0 of w
    // picks row g or g + 8, and the bits above it pick the block of eight columns: w = 3, i = 2
    // fills a[1][12] and a[1][13].
    for (int i = 0; i < 4; i++) {
        for (int w = 0; w < k / 4; w++) {
            Operand* reg = AGpr(context, ra + static_cast<std::uint32_t>(w));
            Operand* x = ShuffleFrom(context, lanes, reg, lanes.G, 2, i);
            const int row = w & 1;
            const int column = (w >> 1) * 8 + 2 * i;
            a[row][column] = Half(context, x, 0);
            a[row][column + 1] = Half(context, x, 1);
        }
    }
    std::array<std::array<Operand*, 16>, 2> b{};
    // B is held with its columns across groups, so column 2t + kk starts at warp lane (2t + kk) *
    // 4. For t = 1, kk = 1, l = 2, m = 1 the source is lane 12 + 2 = 14, which supplies rows 12
    // and 13 of column 3.
    for (int kk = 0; kk < 2; kk++) {
        Operand* three = context.Const(3);
        Operand* t8 = context.ShiftLeft(lanes.T, three);
        Operand* column = context.Const(kk * 4);
        Operand* n = context.IAdd(t8, column);  // (2t + kk) << 2
        for (int l = 0; l < 4; l++) {
            for (int m = 0; m < k / 8; m++) {
                Operand* reg = AGpr(context, rb + static_cast<std::uint32_t>(m));
                Operand* x = ShuffleFrom(context, lanes, reg, n, 0, l);
                b[kk][2 * l + 8 * m] = Half(context, x, 0);
                b[kk][2 * l + 8 * m + 1] = Half(context, x, 1);
            }
        }
    }
    std::array<Operand*, 4> acc{};
    // Bit 1 of q selects the row and bit 0 the column. With packed accumulators, q = 2 therefore
    // reads the low half of rc + 1.
    for (int q = 0; q < 4; q++) {
        if (single) {
            acc[q] = AGpr(context, rc + static_cast<std::uint32_t>(q));
        } else {
            Operand* packed = AGpr(context, rc + static_cast<std::uint32_t>(q >> 1));
            acc[q] = Half(context, packed, q & 1);
        }
        // The products are added one after another in FP32, starting from the accumulator; a
        // half-precision result is narrowed only when it is packed below.
        for (int kk = 0; kk < k; kk++) {
            acc[q] = context.FPFusedMultiplyAdd(a[q >> 1][kk], b[q & 1][kk], acc[q], Instruction::FP32);
        }
    }
    // All sums are emitted before the first register write, so rd may overlap the A, B or C
    // registers without changing an input. Writing stops after R254.
    if (single) {
        for (std::uint32_t q = 0; q < 4 && rd + q <= 254; q++) {
            SetRegister(context, rd + q, acc[q]);
        }
        return;
    }
    for (std::uint32_t i = 0; i < 2 && rd + i <= 254; i++) {
        Operand* packed = context.PackHalf2x16(acc[2 * i], acc[2 * i + 1]);
        SetRegister(context, rd + i, packed);
    }
}

// The low 16 bits of value at bit `at` (a shift amount operand).
Operand* Half16(EmitterContext& context, Operand* value, Operand* at) {
    // The extract is unsigned, leaving the upper 16 bits zero, which JoinHalves relies on for its
    // low operand.
    Operand* sixteen = context.Const(16);
    return context.BitfieldExtractU32(value, at, sixteen);
}

// low must already have clear upper bits, since the two are merged with OR; any upper bits of high
// are shifted out.
Operand* JoinHalves(EmitterContext& context, Operand* low, Operand* high) {
    Operand* sixteen = context.Const(16);
    Operand* shifted = context.ShiftLeft(high, sixteen);
    return context.BitwiseOr(low, shifted);
}

}  // namespace

void AHmma(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const int size = static_cast<int>(op.Field(75, 76) + 2 * op.Field(78, 79));
    const int sourceType = static_cast<int>(op.Field(82, 84));
    // Bits 75 and 78 form the size: 0 means K = 8 and 1 means K = 16. Other values have no
    // expansion here.
    if (size > 1 || sourceType != 0) {
        throw AFail(context, fmt::format("HMMA size {} source type {}", size, sourceType));
    }
    const bool single = op.Bit(76);
    // The helper needs the compute local size to lay out its scratch, so other stages take the
    // inline path even for the same operand shapes.
    if (size == 1 && !single && context.Definitions().Stage == ShaderStage::Compute) {
        HmmaHelper(context, op);
        return;
    }
    HmmaInline(context, op, size == 1 ? 16 : 8, single);
}

void ALdsm(EmitterContext& context) {
    const AmpereOp op = Current(context);
    // The field gives 1, 2, 4 or 8 registers, and 8 is refused: four blocks of eight row addresses
    // already use all 32 lanes.
    const int count = 1 << op.Field(72, 74);
    const int mode = static_cast<int>(op.Field(78, 80));
    if (count > 4 || mode > 1) {
        throw AFail(context, fmt::format("LDSM mode {} count {}", mode, count));
    }
    const std::uint32_t raw = static_cast<std::uint32_t>(op.Field(40, 64));
    // Sign-extends 24 bits: 0xFFFFF0 becomes 0x7FFFF0 after the XOR, and subtracting 0x800000
    // leaves -16.
    const std::int32_t immediate = static_cast<std::int32_t>((raw ^ 0x800000u) - 0x800000u);
    Operand* base = ALocalAddress(context, op.Low, op.High, 32, false);
    Operand* offset = context.Const(immediate);
    // Computed once before the loop, so a destination that overwrites the address register does
    // not disturb later rows.
    Operand* row = context.IAdd(base, offset);
    const WarpLanes lanes = Lanes(context);
    Operand* memory = context.Const(Resources(context).SharedMemoryId());
    Operand* two = context.Const(2);

    const std::uint32_t rd = static_cast<std::uint32_t>(op.Field(16, 24));
    for (int i = 0; i < count && rd + static_cast<std::uint32_t>(i) <= 254; i++) {
        Operand* value = nullptr;
        if (mode == 0) {
            // Lanes 8i to 8i + 7 hold the row addresses of register i, and each lane reads one
            // word of its group's row. For i = 1, lane 13 (G = 3, T = 1) takes the address of lane
            // 11 and adds 4 bytes.
            Operand* r = ShuffleFrom(context, lanes, row, lanes.G, 0, 8 * i);
            Operand* t4 = context.ShiftLeft(lanes.T, two);
            Operand* byte = context.IAdd(r, t4);
            Operand* word = context.ShiftRightU32(byte, two);
            value = context.Load(StorageKind::SharedMemory, memory, word);
        } else {
            std::array<Operand*, 2> halves{};
            // The transposed load gathers column g from rows 2t and 2t + 1. For i = 0, lane 13
            // reads the addresses of lanes 2 and 3 and adds 6 bytes to each.
            for (int j = 0; j < 2; j++) {
                Operand* one = context.Const(1);
                Operand* t2 = context.ShiftLeft(lanes.T, one);
                Operand* r = ShuffleFrom(context, lanes, row, t2, 0, j + 8 * i);
                Operand* g2 = context.ShiftLeft(lanes.G, one);
                Operand* byte = context.IAdd(r, g2);
                Operand* wordIndex = context.ShiftRightU32(byte, two);
                Operand* word = context.Load(StorageKind::SharedMemory, memory, wordIndex);
                // Shared memory is read in whole words, so bit 1 of the byte address picks the
                // half: 2 << 3 gives a shift of 16, and 0 gives the low half.
                Operand* halfBit = context.BitwiseAnd(byte, two);
                Operand* three = context.Const(3);
                Operand* at = context.ShiftLeft(halfBit, three);
                halves[j] = Half16(context, word, at);
            }
            value = JoinHalves(context, halves[0], halves[1]);
        }
        SetRegister(context, rd + static_cast<std::uint32_t>(i), value);
    }
}

void AMovm(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const int mode = static_cast<int>(op.Field(78, 80));
    if (mode != 0) {
        throw AFail(context, fmt::format("MOVM mode {}", mode));
    }
    Operand* v = AGpr(context, static_cast<std::uint32_t>(op.Field(24, 32)));
    const WarpLanes lanes = Lanes(context);
    Operand* one = context.Const(1);
    // Element (row n, column g) sits in warp lane 4n + g / 2, in the high half when g is odd.
    // Swapping the roles of row and column is what transposes the matrix.
    Operand* gHalf = context.ShiftRightU32(lanes.G, one);
    Operand* gOdd = context.BitwiseAnd(lanes.G, one);
    Operand* four = context.Const(4);
    Operand* at = context.ShiftLeft(gOdd, four);
    std::array<Operand*, 2> halves{};
    // Lane 13 (g = 3, t = 1) needs column 3 of rows 2 and 3, so it takes the high halves of lanes
    // 9 and 13 and stores them as its low and high half.
    for (int i = 0; i < 2; i++) {
        Operand* t2 = context.ShiftLeft(lanes.T, one);
        Operand* column = context.Const(i);
        Operand* n = context.IAdd(t2, column);
        Operand* two = context.Const(2);
        Operand* shifted = context.ShiftLeft(n, two);
        Operand* index = context.IAdd(shifted, gHalf);
        Operand* lane = AWarpLane(context, lanes.First, index);
        Operand* x = context.Shuffle(v, lane);
        halves[i] = Half16(context, x, at);
    }
    const std::uint32_t rd = static_cast<std::uint32_t>(op.Field(16, 24));
    if (rd <= 254) {
        SetRegister(context, rd, JoinHalves(context, halves[0], halves[1]));
    }
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
