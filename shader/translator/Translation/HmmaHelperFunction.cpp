// The 16x8x16 half-precision tensor multiply-add as an IR function run by the
// 32 lanes of a warp together. Every lane stores its fragment registers into
// the warp's area of the scratch shared memory; the product is then made by the
// host's cooperative-matrix operation on that area (modes 1 and 2) or lane by
// lane with 32-bit fused multiply-adds (mode 0).
//
// Area layout in 32-bit words from the base (two halves per word, low first):
//   A, 16 rows x 16 halves     row * 8 + w
//   B, 8 columns x 16 halves   0x80 + column * 8 + w
//   C and result               0xC0 + row * 4 + q (modes 0, 1); 0x100 + row * 8 + q (mode 2)
// Lane l holds g = l >> 2, q = l & 3: A rows g and g + 8, words q and q + 4;
// B column g, words q and q + 4; C rows g and g + 8, columns 2q and 2q + 1.
#include <string>

#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/HelperFunctionManager.h"

namespace Vesmorn::Graphics::Shader::Translation {

namespace IR = IntermediateRepresentation;
using IR::Operand;
using I = IR::Instruction;
using SK = IR::StorageKind;

namespace {

class HmmaBuilder {
public:
    HmmaBuilder(IR::IrArena& arena, std::int32_t memoryId, std::int32_t mode)
        : c(arena), memoryId_(memoryId), mode_(mode) {
        for (int i = 0; i < 11; ++i) {
            args_[i] = c.Argument(i);
        }
    }

    IR::Function* Build() {
        g_ = c.ShiftRightU32(Arg(0), c.Const(2));
        q_ = c.BitwiseAnd(Arg(0), c.Const(3));
        g8_ = c.IAdd(g_, c.Const(8));

        StoreFragments();
        c.Add(I::SubgroupBarrier, nullptr, {});
        if (mode_ == 1 || mode_ == 2) {
            MultiplyShared();
        } else {
            MultiplyInIr();
        }

        ControlFlowGraph graph = ControlFlowGraph::Create(c.Arena(), c.Operations);
        return IR::Function::New(c.Arena(), std::move(graph.Blocks), "pelk_hmma16816_f16", true, 10, 1);
    }

private:
    Operand* Arg(int index) const { return args_[index]; }

    // base + row * 8 + q + k: word q + k of an A row (or, offset by 0x80, of a B column).
    Operand* AreaWord(Operand* row, std::int32_t k) {
        Operand* rowWords = c.ShiftLeft(row, c.Const(3));
        Operand* word = c.IAdd(q_, c.Const(k));
        Operand* offset = c.IAdd(rowWords, word);
        return c.IAdd(Arg(1), offset);
    }

    // The C word of row for this lane's columns 2q and 2q + 1.
    Operand* CWord(Operand* row) {
        const bool khr = mode_ == 2;
        Operand* rowWords = c.ShiftLeft(row, c.Const(khr ? 3 : 2));
        Operand* inRow = c.IAdd(rowWords, q_);
        Operand* offset = c.IAdd(c.Const(khr ? 0x100 : 0xC0), inRow);
        return c.IAdd(Arg(1), offset);
    }

    void Store(Operand* address, Operand* value) { c.Store(SK::SharedMemory, memoryId_, address, value); }

    void StoreFragments() {
        Operand* a0 = AreaWord(g_, 0);
        Store(a0, Arg(2));
        Operand* a1 = AreaWord(g8_, 0);
        Store(a1, Arg(3));
        Operand* a2 = AreaWord(g_, 4);
        Store(a2, Arg(4));
        Operand* a3 = AreaWord(g8_, 4);
        Store(a3, Arg(5));
        Operand* b0Row = AreaWord(g_, 0);
        Operand* b0 = c.IAdd(c.Const(0x80), b0Row);
        Store(b0, Arg(6));
        Operand* b1Row = AreaWord(g_, 4);
        Operand* b1 = c.IAdd(c.Const(0x80), b1Row);
        Store(b1, Arg(7));
        Operand* c0 = CWord(g_);
        Store(c0, Arg(8));
        Operand* c1 = CWord(g8_);
        Store(c1, Arg(9));
    }

    // The host multiplies the whole area and leaves the result where C was.
    void MultiplyShared() {
        const I inst = mode_ == 1 ? I::MatrixMultiplyAddShared : I::MatrixMultiplyAddSharedKhr;
        Operand* id = c.Const(memoryId_);
        c.Add(inst, nullptr, {id, Arg(1)});
        c.Add(I::SubgroupBarrier, nullptr, {});
        Operand* d0Address = CWord(g_);
        Operand* d0 = c.Load(SK::SharedMemory, memoryId_, d0Address);
        Operand* d1Address = CWord(g8_);
        Operand* d1 = c.Load(SK::SharedMemory, memoryId_, d1Address);
        c.Add(I::SubgroupBarrier, nullptr, {});
        c.Copy(Arg(10), d1);
        c.Return(d0);
    }

    // D[row][2q + pos] = C[row][2q + pos] + sum over k of A[row][k] * B[k][2q + pos],
    // k ascending, one rounding per fused multiply-add; C comes from the arguments.
    void MultiplyInIr() {
        Operand* d[2];
        for (int i = 0; i < 2; ++i) {
            Operand* row = i == 0 ? g_ : g8_;
            Operand* acc[2];
            acc[0] = c.UnpackHalf2x16(Arg(8 + i), 0);
            acc[1] = c.UnpackHalf2x16(Arg(8 + i), 1);
            Operand* rowWords = c.ShiftLeft(row, c.Const(3));
            Operand* aBase = c.IAdd(Arg(1), rowWords);
            for (int pos = 0; pos < 2; ++pos) {
                Operand* twoQ = c.ShiftLeft(q_, c.Const(1));
                Operand* column = c.IAdd(twoQ, c.Const(pos));
                Operand* columnWords = c.ShiftLeft(column, c.Const(3));
                Operand* bOffset = c.IAdd(c.Const(0x80), columnWords);
                Operand* bBase = c.IAdd(Arg(1), bOffset);
                for (int k = 0; k < 8; ++k) {
                    Operand* aAddress = c.IAdd(aBase, c.Const(k));
                    Operand* a = c.Load(SK::SharedMemory, memoryId_, aAddress);
                    Operand* bAddress = c.IAdd(bBase, c.Const(k));
                    Operand* b = c.Load(SK::SharedMemory, memoryId_, bAddress);
                    for (int half = 0; half < 2; ++half) {
                        Operand* aHalf = c.UnpackHalf2x16(a, half);
                        Operand* bHalf = c.UnpackHalf2x16(b, half);
                        acc[pos] = c.FPFusedMultiplyAdd(aHalf, bHalf, acc[pos], I::FP32);
                    }
                }
            }
            d[i] = c.PackHalf2x16(acc[0], acc[1]);
        }
        c.Add(I::SubgroupBarrier, nullptr, {});
        c.Copy(Arg(10), d[1]);
        c.Return(d[0]);
    }

    EmitterContext c;
    std::int32_t memoryId_;
    std::int32_t mode_;
    Operand* args_[11] = {};
    Operand* g_ = nullptr;
    Operand* q_ = nullptr;
    Operand* g8_ = nullptr;
};

}  // namespace

IR::Function* GenerateHmma16816F16(IR::IrArena& arena, std::int32_t memoryId, std::int32_t mode) {
    HmmaBuilder builder(arena, memoryId, mode);
    return builder.Build();
}

}  // namespace Vesmorn::Graphics::Shader::Translation
