// Inline HMMA, LDSM and MOVM run on the lockstep warp evaluator, every lane holding its own
// fragment registers, against a CPU matrix product and CPU transposes.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ampere_stage/StageFixture.h"
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "support/WarpEvaluator.h"

namespace AmpereStageTest {
namespace {

namespace IR = Shader::IntermediateRepresentation;
using TestSupport::FloatToHalf;
using TestSupport::HalfToFloat;
using TestSupport::Lane;
using TestSupport::WarpEvaluator;
using u32 = std::uint32_t;

// Index of the built-in input that holds the lane id; the emitted IR shows it as Load [Input]
// 0x1C.
constexpr int SubgroupLaneIdInput = 28;

// Emits one instruction and runs it with `registers` per host lane; the registers after the run.
std::vector<std::vector<u32>> RunWarp(StageFixture& fixture, const AmpereInst& inst,
                                      const std::vector<std::vector<u32>>& registers,
                                      std::map<int, std::vector<u32>>* shared = nullptr) {
    fixture.Emit(inst);
    Translation::EmitterContext& context = *fixture.Context;
    IR::BasicBlock* block = IR::BasicBlock::New(context.Arena(), 0);
    for (IR::Operation* op : context.Operations) {
        // A register operand keeps its kind in the top byte and its index below. Kind 1 becomes
        // the function argument of the same index, so 0x01000005 turns into argument 5. This is
        // how a lane's starting values reach the code and how its final values come back in
        // Outputs. Other operands pass through as they are.
        auto rename = [&](IR::Operand* operand) -> IR::Operand* {
            if (operand != nullptr && operand->Type == IR::OperandType::Register && (operand->Value >> 24) == 1) {
                return context.Argument(operand->Value & 0xFFFFFF);
            }
            return operand;
        };
        for (int i = 0; i < op->SourcesCount(); i++) {
            op->SetSource(i, rename(op->GetSource(i)));
        }
        // Destinations need the same renaming as sources, or results would not land in the
        // arguments that the tests read back.
        for (int i = 0; i < op->DestsCount(); i++) {
            op->SetDest(i, rename(op->GetDest(i)));
        }
        block->Operations.AddLast(op);
    }
    // The 256 matches the length of the register vectors the tests fill, one argument for each of
    // R0..R255.
    IR::Function* function = IR::Function::New(context.Arena(), {block}, "warp", false, 0, 256);
    std::vector<Lane> lanes;
    // The lane id counts through the whole host subgroup, not the warp: at 64 lanes the second
    // warp sees ids 32..63, and its exchanges have to stay within those lanes.
    for (std::size_t l = 0; l < registers.size(); l++) {
        lanes.push_back(Lane{registers[l], {{{SubgroupLaneIdInput}, static_cast<u32>(l)}}});
    }
    WarpEvaluator run;
    if (shared != nullptr) {
        run.Shared = *shared;
    }
    std::vector<std::vector<u32>> out;
    for (const auto& result : run.Run(*function, lanes)) {
        out.push_back(result.Outputs);
    }
    return out;
}

// The lower column goes in the low half: Pack(0x3C00, 0x4000) is 0x40003C00, the halves 1.0 and
// 2.0.
u32 Pack(std::uint16_t low, std::uint16_t high) { return u32{low} | (u32{high} << 16); }

// The second index of A and the first of B run over k. Cases with K 8 use only the first eight k
// entries of both.
struct Matrices {
    std::uint16_t A[16][16];
    std::uint16_t B[16][8];
    std::uint16_t C[16][8];
};

// Small halves (multiples of 1/8 in -2..2) with a per-warp seed.
Matrices Make(u32 seed) {
    // Unsigned arithmetic wraps in a defined way, so a seed gives the same matrices on every run.
    // The draw is 0..32, then -16..16 after the subtraction, and a half holds each of these values
    // over 8 exactly.
    Matrices m{};
    u32 s = seed * 2654435761u + 1;
    auto next = [&]() {
        s = s * 1103515245u + 12345u;
        const int v = static_cast<int>((s >> 16) % 33) - 16;
        return FloatToHalf(static_cast<float>(v) / 8.0f);
    };
    for (auto& row : m.A)
        for (auto& v : row) v = next();
    for (auto& row : m.B)
        for (auto& v : row) v = next();
    for (auto& row : m.C)
        for (auto& v : row) v = next();
    return m;
}

float F(std::uint16_t h) { return HalfToFloat(h); }

// D = A * B + C in FP32 with the products fused in k order.
float Product(const Matrices& m, int k, int row, int col, float start) {
    // Each product is a multiple of 1/64 no larger than 4, so 16 of them plus C stay within 66 and
    // FP32 holds every partial sum exactly. That is why the test can compare bits; only narrowing
    // the finished sum to a half may round.
    float acc = start;
    for (int i = 0; i < k; i++) {
        acc = std::fma(F(m.A[row][i]), F(m.B[i][col]), acc);
    }
    return acc;
}

struct HmmaCase {
    const char* Name;
    int K;
    bool Single;
    Shader::ShaderStage Stage;
};

// Registers: A from R4, B from R8, C from R10, D to R16.
TEST(AmpereTensorWarp, InlineHmmaMatchesTheCpuProduct) {
    // K 16 with a half accumulator runs in the fragment stage here, because in compute that shape
    // becomes a MatrixMultiplyAdd and not inline code.
    const HmmaCase cases[] = {
        {"K 8 half accumulator, compute", 8, false, Shader::ShaderStage::Compute},
        {"K 8 single accumulator", 8, true, Shader::ShaderStage::Compute},
        {"K 16 single accumulator", 16, true, Shader::ShaderStage::Compute},
        {"K 16 half accumulator, fragment", 16, false, Shader::ShaderStage::Fragment},
    };
    for (const HmmaCase& c : cases) {
        for (const int width : {32, 64}) {
            SCOPED_TRACE(std::string(c.Name) + ", " + std::to_string(width) + " lanes");
            StageFixture fixture;
            fixture.Stage = c.Stage;
            fixture.Accessor.SubgroupSize = width;
            AmpereInst inst = AmpereInst(0x23C).Rd(16).Ra(4).Rb(8).Rc(10).Bit(75, c.K == 16).Bit(76, c.Single);
            std::vector<Matrices> warps;
            std::vector<std::vector<u32>> regs;
            for (int l = 0; l < width; l++) {
                // Each run of 32 lanes gets matrices from its own seed, so results that mix the
                // two warps of a 64-lane subgroup come out wrong.
                if (l % 32 == 0) {
                    warps.push_back(Make(static_cast<u32>(l / 32 + c.K)));
                }
                const Matrices& m = warps.back();
                // g is the group of four lanes (0..7) and t the place within it (0..3). Lane 45 is
                // lane 13 of the second warp, so g = 3 and t = 1.
                const int g = (l % 32) >> 2;
                const int t = l & 3;
                std::vector<u32> r(256, 0xDEAD0000u);
                // g picks the row and t a pair of k columns. Odd w adds 8 to the row, w of 2 or 3
                // adds 8 to the column: for g = 3, t = 1, R7 holds A[11][10] and A[11][11].
                for (int w = 0; w < c.K / 4; w++) {
                    const int row = g + 8 * (w & 1);
                    const int col = 2 * t + 8 * (w >> 1);
                    r[4 + w] = Pack(m.A[row][col], m.A[row][col + 1]);
                }
                // B is laid out the other way round, with t picking two k rows and g the column:
                // for g = 3, t = 1, R9 holds B[10][3] and B[11][3].
                for (int b = 0; b < c.K / 8; b++) {
                    r[8 + b] = Pack(m.B[2 * t + 8 * b][g], m.B[2 * t + 1 + 8 * b][g]);
                }
                // q counts the four elements a lane owns, two columns in rows 0..7 and then two in
                // rows 8..15. As floats they fill R10..R13; as halves each even q is packed with
                // its odd neighbour, which leaves R10 and R11.
                for (int q = 0; q < 4; q++) {
                    const int row = g + 8 * (q >> 1);
                    const int col = 2 * t + (q & 1);
                    if (c.Single) {
                        r[10 + q] = std::bit_cast<u32>(F(m.C[row][col]));
                    } else if ((q & 1) == 0) {
                        r[10 + (q >> 1)] = Pack(m.C[row][col], m.C[row][col + 1]);
                    }
                }
                regs.push_back(r);
            }
            const auto out = RunWarp(fixture, inst, regs);
            for (int l = 0; l < width; l++) {
                const Matrices& m = warps[static_cast<std::size_t>(l / 32)];
                const int g = (l % 32) >> 2;
                const int t = l & 3;
                float d[4];
                for (int q = 0; q < 4; q++) {
                    const int row = g + 8 * (q >> 1);
                    const int col = 2 * t + (q & 1);
                    d[q] = Product(m, c.K, row, col, F(m.C[row][col]));
                }
                if (c.Single) {
                    for (int q = 0; q < 4; q++) {
                        EXPECT_EQ(out[l][16 + q], std::bit_cast<u32>(d[q])) << "lane " << l << " q " << q;
                    }
                } else {
                    EXPECT_EQ(out[l][16], Pack(FloatToHalf(d[0]), FloatToHalf(d[1]))) << "lane " << l;
                    EXPECT_EQ(out[l][17], Pack(FloatToHalf(d[2]), FloatToHalf(d[3]))) << "lane " << l;
                    // Half results end at R17, so R18 must still hold the fill value.
                    EXPECT_EQ(out[l][18], 0xDEAD0000u) << "lane " << l;
                }
            }
        }
    }
}

// Four 8x8 matrices of 16-bit elements in shared memory, rows 48 bytes apart; lane 8i + r
// supplies the address of row r of matrix i (minus the immediate 0x10), each warp its own copy.
TEST(AmpereTensorWarp, LdsmPlainAndTransposed) {
    for (const bool transposed : {false, true}) {
        for (const int width : {32, 64}) {
            SCOPED_TRACE(std::string(transposed ? "transposed" : "plain") + ", " + std::to_string(width) + " lanes");
            StageFixture fixture;
            fixture.Accessor.SubgroupSize = width;
            fixture.Accessor.SharedMemorySize = 4096;
            // The context is made ahead of the run because the id of the shared memory is the key
            // under which the evaluator finds its contents.
            fixture.MakeContext();
            const int memory = fixture.Resources->SharedMemoryId();
            // Each element spells out its own position: warp 1, matrix 2, row 3, column 5 is
            // 0x1235.
            auto element = [](int warp, int matrix, int row, int col) {
                return static_cast<std::uint16_t>(warp << 12 | matrix << 8 | row << 4 | col);
            };
            // A row takes 16 bytes. The last row of a matrix starts 352 bytes in, past the
            // 256-byte step, so neighbouring matrices interleave without colliding: row 0 of
            // matrix 1 at byte 272 fits between rows of matrix 0 at 256 and 304.
            auto rowByte = [](int warp, int matrix, int row) { return 1024 * warp + 256 * matrix + 48 * row + 16; };
            // No element equals 0xFFFF, so a load from a gap between rows stands out.
            std::vector<u32> words(1024, 0xFFFFFFFFu);
            for (int warp = 0; warp < width / 32; warp++) {
                for (int i = 0; i < 4; i++) {
                    for (int r = 0; r < 8; r++) {
                        for (int col = 0; col < 8; col += 2) {
                            words[static_cast<std::size_t>(rowByte(warp, i, r) + 2 * col) / 4] =
                                Pack(element(warp, i, r, col), element(warp, i, r, col + 1));
                        }
                    }
                }
            }
            std::map<int, std::vector<u32>> shared{{memory, words}};
            // Rd = R252: the fourth matrix would land in RZ and is not written.
            const AmpereInst inst =
                AmpereInst(0x83B).Rd(252).Ra(2).Set(40, 24, 0x10).Set(72, 2, 2).Set(78, 2, transposed ? 1 : 0);
            std::vector<std::vector<u32>> regs;
            for (int l = 0; l < width; l++) {
                std::vector<u32> r(256, 0);
                const int warpLane = l % 32;
                // Lane 13 supplies matrix 1, row 5: 256 + 240 + 16 = 512, less the immediate,
                // gives 496 in R2.
                r[2] = static_cast<u32>(rowByte(l / 32, warpLane >> 3, warpLane & 7) - 0x10);
                regs.push_back(r);
            }
            const auto out = RunWarp(fixture, inst, regs, &shared);
            for (int l = 0; l < width; l++) {
                const int warp = l / 32;
                // Results follow the fragment layout, not the address layout: lane 13 supplied row
                // 5 of matrix 1, but receives row 3, columns 2 and 3, of every matrix written.
                const int g = (l % 32) >> 2;
                const int t = l & 3;
                for (int i = 0; i < 3; i++) {
                    const u32 expected = transposed ? Pack(element(warp, i, 2 * t, g), element(warp, i, 2 * t + 1, g))
                                                    : Pack(element(warp, i, g, 2 * t), element(warp, i, g, 2 * t + 1));
                    EXPECT_EQ(out[l][252 + i], expected) << "lane " << l << " matrix " << i;
                }
                // Registers start at zero and matrix 3 has no zero element, so a write to R255
                // would show.
                EXPECT_EQ(out[l][255], 0u) << "lane " << l;
            }
        }
    }
}

TEST(AmpereTensorWarp, MovmTransposesAndTwiceIsTheIdentity) {
    for (const int width : {32, 64}) {
        SCOPED_TRACE(std::to_string(width) + " lanes");
        auto element = [](int warp, int row, int col) {
            return static_cast<std::uint16_t>(warp << 8 | row << 4 | col);
        };
        std::vector<std::vector<u32>> regs;
        for (int l = 0; l < width; l++) {
            std::vector<u32> r(256, 0);
            const int g = (l % 32) >> 2;
            const int t = l & 3;
            r[3] = Pack(element(l / 32, g, 2 * t), element(l / 32, g, 2 * t + 1));
            regs.push_back(r);
        }
        const AmpereInst once = AmpereInst(0x23A).Rd(5).Ra(3);
        StageFixture first;
        first.Accessor.SubgroupSize = width;
        const auto transposed = RunWarp(first, once, regs);
        // Lane 13 starts with row 3, columns 2 and 3, and must end with column 3 of rows 2 and 3.
        for (int l = 0; l < width; l++) {
            const int g = (l % 32) >> 2;
            const int t = l & 3;
            EXPECT_EQ(transposed[l][5], Pack(element(l / 32, 2 * t, g), element(l / 32, 2 * t + 1, g))) << l;
        }
        StageFixture second;
        second.Accessor.SubgroupSize = width;
        // The complete register state of the first run goes in, with R5 as the source, and R6 is
        // then compared with the R3 the lane began with.
        const auto back = RunWarp(second, AmpereInst(0x23A).Rd(6).Ra(5), transposed);
        for (int l = 0; l < width; l++) {
            EXPECT_EQ(back[l][6], regs[l][3]) << "lane " << l;
        }
    }
}

}  // namespace
}  // namespace AmpereStageTest
