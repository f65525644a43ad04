// The optimizer must not change what a function computes: random and hand-made functions run
// through the IR evaluator before and after the optimizer (the whole driver or only its
// fixpoint) on the same inputs, and the optimised IR is checked for leftovers and use-set
// consistency.
#include <bit>
#include <functional>
#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "shader/translation/Optimizations/Optimizer.h"
#include "support/PassBuild.h"
#include "tests/support/IrEvaluator.h"

namespace PassBuild {
namespace {

namespace Optimizer = Translation::Optimizations::Optimizer;

// Arguments 0 to 3 are inputs and 4 to 7 are outputs. The hand-made functions write b.Arg(4) and
// b.Arg(5) directly, so changing InArgs means changing them as well.
constexpr int InArgs = 4;
constexpr int OutArgs = 4;
// The generator's direct reads, the binding used by loads, and the evaluator's memory must all
// name this slot.
constexpr int CbSlot = 1;

std::uint32_t FBits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The order matters: JoinPhis draws from the first four entries only, which are 0, 1, all ones and
// 2.
const std::vector<std::uint32_t>& IntConstants() {
    static const std::vector<std::uint32_t> values = {
        0, 1, 0xFFFFFFFFu, 2, 16, 31, 0xFFFF, 0x10000, 0x80000000u, 0x7FFFFFFFu, 0x3C00BC00u, 7, 0xF0F0F0F0u};
    return values;
}

// Kept as words, like the integer set, so an integer instruction may receive a float pattern and a
// float instruction an integer one.
const std::vector<std::uint32_t>& FloatConstants() {
    static const std::vector<std::uint32_t> values = {FBits(0.0f), 0x80000000u, FBits(1.0f), FBits(-1.0f), FBits(0.5f),
                                                      FBits(3.0f), 0x7FC00000u, 0x7F800000u, FBits(1e30f), 0x00000003u};
    return values;
}

// Builds one random function from a seed; the same seed gives the same function.
class RandomFunction {
public:
    // Only the generator is seeded here. The builder b_ stays null until Make picks a shape, so
    // the helpers that use b_ depend on a shape method having run first.
    RandomFunction(IR::IrArena& arena, std::uint32_t seed, int cbBinding)
        : rng_(seed), arena_(arena), cbBinding_(cbBinding) {}

    // Kinds: 0 straight line, 1 diamond, 2 loop, 3 redundant branch, 4 a long straight line.
    IR::Function* Make(int kind) {
        switch (kind) {
        case 0: return StraightLine();
        case 1: return Diamond();
        case 2: return Loop();
        case 4: return StraightLine(60);
        default: return RedundantBranch();
        }
    }

private:
    // Returns 0 to n - 1, so n must be at least 1. The drawn values depend on the standard
    // library, so a seed repeats its function within one build but may name a different one
    // elsewhere.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // Takes one draw, as Pick does. Adding or removing a draw anywhere shifts the later ones and
    // so changes the functions that existing seeds stand for.
    bool Chance(int percent) { return Pick(100) < percent; }

    IR::Operand* Constant() {
        const auto& set = Chance(70) ? IntConstants() : FloatConstants();
        return b_->U(set[static_cast<std::size_t>(Pick(static_cast<int>(set.size())))]);
    }
    IR::Operand* Value(const std::vector<IR::Operand*>& pool) {
        // About three in ten operands are constants even when the pool has values, which gives
        // folding and simplification something to work on.
        if (pool.empty() || Chance(30)) {
            return Constant();
        }
        return pool[static_cast<std::size_t>(Pick(static_cast<int>(pool.size())))];
    }
    // Both ends are included: SmallConstant(0, 31) has 32 possible results.
    IR::Operand* SmallConstant(int low, int high) { return b_->C(low + Pick(high - low + 1)); }

    // Appends one random computation to block blk, adding its result to pool.
    void Emit(int blk, std::vector<IR::Operand*>& pool) {
        static const I binary[] = {I::Add,
                                   I::Subtract,
                                   I::Multiply,
                                   I::BitwiseAnd,
                                   I::BitwiseOr,
                                   I::BitwiseExclusiveOr,
                                   I::Minimum,
                                   I::MinimumU32,
                                   I::Maximum,
                                   I::MaximumU32,
                                   I::Divide,
                                   I::CompareEqual,
                                   I::CompareNotEqual,
                                   I::CompareLess,
                                   I::CompareLessU32,
                                   I::CompareGreater,
                                   I::CompareGreaterU32,
                                   I::CompareLessOrEqual,
                                   I::CompareGreaterOrEqualU32,
                                   FP32(I::Add),
                                   FP32(I::Subtract),
                                   FP32(I::Multiply),
                                   FP32(I::Divide),
                                   FP32(I::CompareLess),
                                   FP32(I::CompareEqual),
                                   FP32(I::CompareNotEqual),
                                   FP32(I::CompareGreaterOrEqual)};
        static const I unary[] = {I::Negate, I::BitwiseNot, I::BitCount, FP32(I::Negate), FP32(I::IsNan), I::Copy};
        auto& b = *b_;
        IR::Operand* result = nullptr;
        // Four of the twelve outcomes are binary operations, and outcome 11 falls to the multiply
        // sequence at the end.
        switch (Pick(12)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const I inst = binary[Pick(static_cast<int>(std::size(binary)))];
            IR::Operand* x = Value(pool);
            IR::Operand* y = Value(pool);
            result = b.Op(blk, inst, {x, y});
            break;
        }
        case 4: {
            const I inst = unary[Pick(static_cast<int>(std::size(unary)))];
            result = b.Op(blk, inst, {Value(pool)});
            break;
        }
        case 5: {
            static const I shifts[] = {I::ShiftLeft, I::ShiftRightS32, I::ShiftRightU32};
            // Either way the count lies within 0 to 31: a constant from that range, or a value
            // masked with 31, so that 37 becomes 5.
            IR::Operand* count = Chance(50) ? SmallConstant(0, 31) : b.Op(blk, I::BitwiseAnd, {Value(pool), b.C(31)});
            // Drawing the shift and the value in separate statements fixes their order. Draws
            // placed in different arguments of one call could be taken in either order.
            const I shift = shifts[Pick(3)];
            IR::Operand* value = Value(pool);
            result = b.Op(blk, shift, {value, count});
            break;
        }
        case 6: {
            // A constant condition is made likely so that some selects have an outcome known
            // before the function runs.
            IR::Operand* cond = Chance(40) ? Constant() : Value(pool);
            IR::Operand* x = Value(pool);
            IR::Operand* y = Value(pool);
            result = b.Op(blk, I::ConditionalSelect, {cond, x, y});
            break;
        }
        case 7: {
            const I inst = Chance(50) ? I::BitfieldExtractU32 : I::BitfieldExtractS32;
            IR::Operand* v = Value(pool);
            // Offset and width are drawn independently, so a field may reach past bit 31, for
            // example offset 31 with width 31. A width of 0 is not generated.
            result = b.Op(blk, inst, {v, SmallConstant(0, 31), SmallConstant(1, 31)});
            break;
        }
        case 8: {
            const int form = Pick(3);
            IR::Operand* x = Value(pool);
            if (form == 0) {
                // The upper bound is the lower one plus 0 to 299, so the minimum cannot exceed the
                // maximum. The folder throws on such a clamp, which would end the test instead of
                // comparing results.
                const int lo = -100 + Pick(200);
                result = b.Op(blk, I::Clamp, {x, b.C(lo), b.C(lo + Pick(300))});
            } else if (form == 1) {
                // The largest lower bound is 999 * 0x400000 = 4190109696, so adding up to 999
                // cannot wrap. From a draw of 512 upward the bound is at least 0x80000000, where
                // signed and unsigned order differ.
                const std::uint32_t lo = static_cast<std::uint32_t>(Pick(1000)) * 0x400000u;
                result = b.Op(blk, I::ClampU32, {x, b.U(lo), b.U(lo + static_cast<std::uint32_t>(Pick(1000)))});
            } else {
                const float lo = static_cast<float>(Pick(9) - 4);
                result = b.Op(blk, FP32(I::Clamp), {x, b.CF(lo), b.CF(lo + static_cast<float>(Pick(5)))});
            }
            break;
        }
        case 9: {
            IR::Operand* packed = Value(pool);
            const int half = Pick(2);
            // The load reads vector 0 to 3 and component 0 to 3, at most word 3 * 4 + 3 = 15, the
            // last of the 16 words that Memory supplies.
            result = Chance(50) ? b.Op(blk, I::UnpackHalf2x16, {packed}, half)
                                : b.Load(blk, SK::ConstantBuffer,
                                         {b.C(cbBinding_), b.C(0), SmallConstant(0, 3), SmallConstant(0, 3)});
            break;
        }
        case 10: {
            // A comparison compared unequal to zero, or a three-XOR swap.
            if (Chance(50)) {
                IR::Operand* x = Value(pool);
                IR::Operand* y = Value(pool);
                // The comparison yields 0 or all ones, so testing it against zero, on either side,
                // gives back the same word and invites the optimizer to drop the second
                // comparison.
                IR::Operand* cmp = b.Op(blk, I::CompareLess, {x, y});
                result = b.Op(blk, I::CompareNotEqual,
                              Chance(50) ? IR::OperandView{cmp, b.C(0)} : IR::OperandView{b.C(0), cmp});
            } else {
                IR::Operand* x = Value(pool);
                IR::Operand* y = Value(pool);
                // With x = 5 and y = 3: x2 = 6, y2 = 6 ^ 3 = 5 and the last XOR gives 6 ^ 5 = 3,
                // so y2 holds x and the result holds y.
                IR::Operand* x2 = b.Op(blk, I::BitwiseExclusiveOr, {x, y});
                IR::Operand* y2 = b.Op(blk, I::BitwiseExclusiveOr, {x2, y});
                // The middle result joins the pool too, so later operations can read both halves
                // of the swap.
                pool.push_back(y2);
                result = b.Op(blk, I::BitwiseExclusiveOr, {x2, y2});
            }
            break;
        }
        default: result = Xmad(blk, pool); break;
        }
        // Later calls can pick this result as an operand, which is how separate computations grow
        // into chains.
        pool.push_back(result);
    }

    IR::Operand* Reg(int blk, IR::Operand* value) {
        // Six times in ten the value passes through a copy into a fresh local, so the multiply
        // patterns appear both with and without a copy in the middle.
        if (!Chance(60)) {
            return value;
        }
        IR::Operand* r = b_->Local();
        b_->Copy(blk, r, value);
        return r;
    }

    // a * b (+ c) as the emitters write it with XMADs.
    IR::Operand* Xmad(int blk, std::vector<IR::Operand*>& pool) {
        auto& b = *b_;
        IR::Operand* a = Value(pool);
        IR::Operand* c = Chance(50) ? b.C(0) : Value(pool);
        if (Chance(40)) {
            // k fits in 16 bits, so two partial products are enough: a * k + c = (low(a) * k + c)
            // + ((high(a) * k) << 16). With a = 0x20003, k = 5 and c = 1 that is 16 + 0xA0000 =
            // 0xA0010.
            IR::Operand* k = b.U(static_cast<std::uint32_t>(Pick(0x10000)));
            IR::Operand* aLo = b.Op(blk, I::BitwiseAnd, {a, b.C(0xFFFF)});
            IR::Operand* kLo = b.Op(blk, I::BitwiseAnd, {k, b.C(0xFFFF)});
            IR::Operand* t0 = Reg(blk, b.Op(blk, I::Add, {b.Op(blk, I::Multiply, {aLo, kLo}), c}));
            IR::Operand* aHi = b.Op(blk, I::ShiftRightU32, {a, b.C(16)});
            // The mask of k is written a second time from its value instead of reusing kLo, so the
            // sequence holds two separate AND operations for the same factor.
            IR::Operand* kLo2 = b.Op(blk, I::BitwiseAnd, {b.U(static_cast<std::uint32_t>(k->Value)), b.C(0xFFFF)});
            IR::Operand* p2 = b.Op(blk, I::Multiply, {aHi, kLo2});
            IR::Operand* p2s = b.Op(blk, I::ShiftLeft, {p2, b.C(16)});
            return b.Op(blk, I::Add, {p2s, t0});
        }
        // The general form needs three partial products, since high(a) * high(b) would be shifted
        // out of 32 bits. With a = 0x20003, b = 0x40005 and c = 1: t0 = 3 * 5 + 1 = 16, the second
        // product is 3 * 4 = 12 and the third is 2 * 5 = 10. The sum 16 + (12 << 16) + (10 << 16)
        // is 0x160010, equal to a * b + c.
        IR::Operand* bv = Value(pool);
        IR::Operand* aLo = b.Op(blk, I::BitwiseAnd, {a, b.C(0xFFFF)});
        IR::Operand* bLo = b.Op(blk, I::BitwiseAnd, {bv, b.C(0xFFFF)});
        IR::Operand* p = b.Op(blk, I::Multiply, {aLo, bLo});
        IR::Operand* t0 = Reg(blk, b.Op(blk, I::Add, {p, c}));
        IR::Operand* aLo2 = b.Op(blk, I::BitwiseAnd, {a, b.C(0xFFFF)});
        IR::Operand* bHi = b.Op(blk, I::ShiftRightU32, {bv, b.C(16)});
        IR::Operand* p2 = b.Op(blk, I::Multiply, {aLo2, bHi});
        IR::Operand* r2 = b.Op(blk, I::Add, {p2, b.C(0)});
        IR::Operand* r2Lo = b.Op(blk, I::BitwiseAnd, {r2, b.C(0xFFFF)});
        IR::Operand* bShl = b.Op(blk, I::ShiftLeft, {bv, b.C(16)});
        // Packs two things into one word: the low half of the second product below, the low half
        // of b above. In the example it is 0x5000C; shifting it right by 16 returns the 5 for the
        // third product, and shifting it left by 16 leaves 0xC0000 for the sum.
        IR::Operand* t1 = Reg(blk, b.Op(blk, I::BitwiseOr, {r2Lo, bShl}));
        IR::Operand* aHi = b.Op(blk, I::ShiftRightU32, {a, b.C(16)});
        IR::Operand* t1Hi = b.Op(blk, I::ShiftRightU32, {t1, b.C(16)});
        IR::Operand* p3 = b.Op(blk, I::Multiply, {aHi, t1Hi});
        IR::Operand* p3s = b.Op(blk, I::ShiftLeft, {p3, b.C(16)});
        // Now and then a near miss: the merged word added without its shift.
        IR::Operand* t1Shl = Chance(85) ? b.Op(blk, I::ShiftLeft, {t1, b.C(16)}) : t1;
        // When t1 was left unshifted this sum is not a * b + c, so a recogniser that accepts the
        // pattern without checking the shift would change the outputs.
        IR::Operand* inner = b.Op(blk, I::Add, {t0, t1Shl});
        return b.Op(blk, I::Add, {p3s, inner});
    }

    std::vector<IR::Operand*> Arguments() {
        std::vector<IR::Operand*> pool;
        for (int i = 0; i < InArgs; ++i) {
            pool.push_back(b_->Arg(i));
        }
        // Any of the 16 words in Memory may be read, here as a direct constant-buffer operand
        // rather than through a load with a binding.
        pool.push_back(b_->Cb(CbSlot, Pick(16)));
        pool.push_back(b_->InputLoad(0, IR::IoVariable::UserDefined, Pick(2)));
        return pool;
    }

    void EmitMany(int blk, std::vector<IR::Operand*>& pool, int count) {
        for (int i = 0; i < count; ++i) {
            Emit(blk, pool);
        }
    }

    // The output arguments are what the evaluator's results are compared on, so a computation
    // matters only if it reaches one of these copies. The return ends the block, so this comes
    // last.
    void Outputs(int blk, std::vector<IR::Operand*>& pool) {
        for (int i = 0; i < OutArgs; ++i) {
            b_->Copy(blk, b_->Arg(InArgs + i), Value(pool));
        }
        b_->Return(blk);
    }

    IR::Function* Finish() { return b_->Function(InArgs, OutArgs); }

    IR::Function* StraightLine(int least = 4) {
        b_ = std::make_unique<Build>(arena_, 1);
        std::vector<IR::Operand*> pool = Arguments();
        // Emits least to least + 11 computations: 4 to 15 by default, 60 to 71 for the long kind.
        EmitMany(0, pool, least + Pick(12));
        Outputs(0, pool);
        return Finish();
    }

    // Phis in block join over (from, value) pairs, drawn from the two arms or shared values.
    void JoinPhis(int join, int left, const std::vector<IR::Operand*>& leftPool, int right,
                  const std::vector<IR::Operand*>& rightPool, std::vector<IR::Operand*>& pool) {
        const int count = 1 + Pick(3);
        for (int i = 0; i < count; ++i) {
            IR::Operand* dest = b_->Local();
            if (Chance(25)) {
                // Both edges carry the same constant, requested separately for each edge, so the
                // phi can be replaced by that value.
                const std::uint32_t v = IntConstants()[static_cast<std::size_t>(Pick(4))];
                b_->Phi(join, dest, {{left, b_->U(v)}, {right, b_->U(v)}});
            } else if (Chance(20)) {
                // The same operand arrives on both edges, which makes the phi redundant whichever
                // arm ran.
                IR::Operand* shared = Value(pool);
                b_->Phi(join, dest, {{left, shared}, {right, shared}});
            } else {
                // Each edge draws from its own arm's pool, because a value defined in one arm does
                // not exist when the other was taken.
                b_->Phi(join, dest, {{left, Value(leftPool)}, {right, Value(rightPool)}});
            }
            pool.push_back(dest);
        }
    }

    IR::Function* Diamond() {
        // b0: if (cond) goto b2; b1: ...; goto b3; b2: ...; b3: phis.
        b_ = std::make_unique<Build>(arena_, 4);
        std::vector<IR::Operand*> pool = Arguments();
        EmitMany(0, pool, 2 + Pick(6));
        IR::Operand* cond = b_->Op(0, I::CompareLess, {Value(pool), Value(pool)});
        // The flag chooses whether the branch is taken on a true or a false condition, so both
        // senses are covered.
        b_->BranchIf(0, Chance(50), cond, 2, b_->Label(), 1);
        // Each arm extends its own copy of the pool. The original keeps only the values from b0,
        // and block 3 may read those and the phi results but not what an arm defined.
        std::vector<IR::Operand*> left = pool;
        EmitMany(1, left, 1 + Pick(5));
        b_->Branch(1, 3, b_->Label());
        std::vector<IR::Operand*> right = pool;
        EmitMany(2, right, 1 + Pick(5));
        b_->Fall(2, 3);
        JoinPhis(3, 1, left, 2, right, pool);
        EmitMany(3, pool, 1 + Pick(5));
        Outputs(3, pool);
        return Finish();
    }

    IR::Function* Loop() {
        // b0 -> b1 (header: phis, exit test) -> b2 (body, back to b1) ; b1 exits to b3.
        b_ = std::make_unique<Build>(arena_, 4);
        std::vector<IR::Operand*> pool = Arguments();
        EmitMany(0, pool, 1 + Pick(5));
        b_->Fall(0, 1);
        // These locals exist before anything defines them, because the header's phis and the body
        // refer to each other around the loop.
        IR::Operand* i = b_->Local();
        IR::Operand* acc = b_->Local();
        IR::Operand* same = b_->Local();
        IR::Operand* iNext = b_->Local();
        IR::Operand* accNext = b_->Local();
        // Only the entry edge is given now; the source for the back edge is added once the body
        // has defined iNext.
        IR::PhiNode* iPhi = b_->Phi(1, i, {{0, b_->C(0)}});
        IR::PhiNode* accPhi = b_->Phi(1, acc, {{0, Value(pool)}});
        IR::Operand* invariant = Value(pool);
        // Both edges carry a value from before the loop, so this phi is redundant even though it
        // sits in a loop header.
        b_->Phi(1, same, {{0, invariant}, {2, invariant}});
        // The bound is 1 to 4 and i counts up from 0, so the loop ends after that many passes:
        // with bound 3 the body runs for i = 0, 1 and 2.
        IR::Operand* more = b_->Op(1, I::CompareLess, {i, b_->C(1 + Pick(4))});
        // The false flag takes the branch to block 3 when i has reached the bound; otherwise
        // control falls through to the body.
        b_->BranchIf(1, false, more, 3, b_->Label(), 2);
        // Body values go into a copy of the pool, since block 3 is entered from the header and
        // cannot rely on them. What the loop computed reaches it only through acc and same.
        std::vector<IR::Operand*> body = pool;
        body.push_back(i);
        body.push_back(acc);
        body.push_back(same);
        EmitMany(2, body, 1 + Pick(5));
        static const I mix[] = {I::Add, I::BitwiseExclusiveOr, I::Multiply, I::Subtract};
        const I mixInst = mix[Pick(4)];
        IR::Operand* mixed = Value(body);
        IR::Operand* step = b_->Op(2, mixInst, {acc, mixed});
        // The phi will read this copy and not step itself, so copy propagation has to rewrite phi
        // sources as well as operation sources.
        b_->Copy(2, accNext, step);
        b_->Node(2, I::Add, {i, b_->C(1)}, iNext);
        b_->Branch(2, 1, b_->Label());
        // Completes the two phis with their back-edge values; until then they have a source for
        // the entry edge only.
        iPhi->AddSource(b_->Block(2), iNext);
        accPhi->AddSource(b_->Block(2), accNext);
        pool.push_back(acc);
        pool.push_back(same);
        EmitMany(3, pool, 1 + Pick(4));
        Outputs(3, pool);
        return Finish();
    }

    IR::Function* RedundantBranch() {
        // b0: if (cond) goto L; b1: empty; b2: goto L; b3 = L. Both edges carry the same values.
        b_ = std::make_unique<Build>(arena_, 4);
        std::vector<IR::Operand*> pool = Arguments();
        EmitMany(0, pool, 2 + Pick(6));
        IR::Operand* label = b_->Label();
        IR::Operand* cond = b_->Op(0, I::CompareLessU32, {Value(pool), Value(pool)});
        b_->BranchIf(0, Chance(50), cond, 3, label, 1);
        // Block 1 has no operations, so both ways out of block 0 end at block 3 with nothing
        // computed in between.
        b_->Fall(1, 2);
        b_->Branch(2, 3, label);
        IR::Operand* merged = b_->Local();
        IR::Operand* value = Value(pool);
        // The predecessors of block 3 are 0 and 2, not 1. With the same value on both edges,
        // neither the phi nor the branch affects the result.
        b_->Phi(3, merged, {{0, value}, {2, value}});
        pool.push_back(merged);
        EmitMany(3, pool, 1 + Pick(5));
        Outputs(3, pool);
        return Finish();
    }

    std::mt19937 rng_;
    IR::IrArena& arena_;
    int cbBinding_;
    // Replaced by the shape method on each Make call, so operands and blocks from one function do
    // not mix with the next.
    std::unique_ptr<Build> b_;
};

TestSupport::ShaderMemory Memory(std::uint32_t seed) {
    TestSupport::ShaderMemory memory;
    // The 16 words match the highest word the generator can read. Contents depend only on the
    // seed, and the unsigned arithmetic wraps, so two calls with one seed give equal memory.
    std::vector<std::uint32_t> words(16);
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = seed * 0x9E3779B9u + static_cast<std::uint32_t>(i) * 0x01000193u;
    }
    memory.ConstantBuffers[CbSlot] = words;
    memory.Inputs[{static_cast<int>(SK::Input), static_cast<int>(IR::IoVariable::UserDefined), 0}] = seed ^ 0x3F800000u;
    return memory;
}

const std::vector<std::vector<std::uint32_t>>& InputSets() {
    // Each set supplies one word for each of the InArgs inputs.
    static const std::vector<std::vector<std::uint32_t>> sets = {
        {0, 0, 0, 0},
        {1, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu},
        {0x12345678u, 0x9ABCDEF0u, FBits(1.5f), FBits(-2.0f)},
        {0x7FC00000u, 0x80000000u, 0xFFFF, 0x10000},
        {5, 5, 3, 0x3C003C00u},
    };
    return sets;
}

// No copies into locals and no dead nodes are left, and the use sets agree with the sources.
void ExpectCleanResult(const std::vector<IR::BasicBlock*>& blocks) {
    for (IR::BasicBlock* block : blocks) {
        for (IR::INode* node : block->Operations) {
            // The node list also holds nodes that are not operations, for which the cast gives
            // null. Those skip the copy check but still go through the dead-node check below.
            const IR::Operation* op = IR::As<IR::Operation>(node);
            if (op != nullptr && op->Instruction == I::Copy) {
                // Only copies into locals count as leftovers. A copy into an output argument is
                // how a function returns a value and has to stay.
                EXPECT_NE(op->Dest()->Type, IR::OperandType::LocalVariable) << TestSupport::DumpBlocks(blocks);
            }
            const bool dead =
                !Optimizer::HasSideEffects(node) && Optimizer::DestIsLocalVar(node) && Optimizer::DestHasNoUses(node);
            EXPECT_FALSE(dead) << TestSupport::DumpBlocks(blocks);
        }
    }
    ExpectConsistentUses(blocks);
}

// Evaluates make() before and after optimisation (the whole driver, XMAD recognition included,
// or only the fixpoint) on every input set; make is called twice and must build the same
// function both times.
void CheckSameResults(const std::function<IR::Function*(IR::IrArena&, int cbBinding)>& make, bool wholeDriver,
                      const std::string& what) {
    IR::IrArena arena;
    Resources resources;
    // Obtained before the functions are built, since their constant-buffer loads carry the binding
    // as a constant source.
    const int binding = resources.Manager.GetConstantBufferBinding(CbSlot);
    // The optimizer edits IR in place, so the reference has to be a second function built the same
    // way, not a pointer to the first.
    IR::Function* before = make(arena, binding);
    IR::Function* after = make(arena, binding);
    if (wholeDriver) {
        Translation::TransformContext context = resources.Context(arena, after->Blocks, ShaderStage::Compute);
        Optimizer::RunPass(context);
    } else {
        Optimizer::RunOptimizationPasses(arena, after->Blocks, resources.Manager);
    }
    ExpectCleanResult(after->Blocks);

    TestSupport::EvalOptions options;
    // The evaluator sees loads by binding while Memory is keyed by slot, so this translates one to
    // the other and reports an unknown binding as -1.
    options.CbBindingToSlot = [&](int b) {
        std::int32_t slot = -1;
        return resources.Manager.TryGetConstantBufferSlot(b, slot) ? slot : -1;
    };
    TestSupport::IrEvaluator evalBefore(std::span<IR::Function* const>(&before, 1), options);
    TestSupport::IrEvaluator evalAfter(std::span<IR::Function* const>(&after, 1), options);
    for (std::size_t k = 0; k < InputSets().size(); ++k) {
        const auto& in = InputSets()[k];
        // Each run gets newly built memory from the same seed, so neither run can see what the
        // other left behind.
        const TestSupport::EvalResult x = evalBefore.Run(0, in, Memory(static_cast<std::uint32_t>(k)));
        const TestSupport::EvalResult y = evalAfter.Run(0, in, Memory(static_cast<std::uint32_t>(k)));
        // The reference must return normally, or comparing outputs would mean nothing. This
        // failure only leaves the helper, so the random test checks HasFailure after each call.
        ASSERT_EQ(x.How, TestSupport::EvalResult::End::Returned) << what;
        EXPECT_EQ(x.How, y.How) << what;
        EXPECT_EQ(x.OutArguments, y.OutArguments) << what << " inputs " << k << "\nbefore:\n"
                                                  << TestSupport::DumpBlocks(before->Blocks) << "after:\n"
                                                  << TestSupport::DumpBlocks(after->Blocks);
        // One differing input set is enough; stopping avoids printing both functions again for the
        // remaining sets.
        if (x.OutArguments != y.OutArguments) {
            return;
        }
    }
}

TEST(OptimizerDifferential, RandomFunctionsComputeTheSameAfterOptimisation) {
    for (int kind = 0; kind < 4; ++kind) {
        for (std::uint32_t seed = 1; seed <= 150; ++seed) {
            // Kinds 0 to 3 fill the gaps between multiples of four, so no seed repeats: seed 1
            // with kind 3 is 7, seed 2 with kind 0 is 8.
            const std::uint32_t s = seed * 4u + static_cast<std::uint32_t>(kind);
            // The lambda constructs a new RandomFunction per call, which restarts the generator
            // and makes both builds identical. Even seeds take the whole driver and odd ones only
            // the fixpoint.
            CheckSameResults(
                [&](IR::IrArena& arena, int binding) { return RandomFunction(arena, s, binding).Make(kind); },
                seed % 2 == 0, "kind " + std::to_string(kind) + " seed " + std::to_string(s));
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

// The fixpoint visits only blocks an edit may have changed; that must give exactly the IR of
// sweeping every block until nothing changes (same edits in the same order). parts(arena,
// binding, i) builds function i of a block list (null when there are no more); make is called
// twice per function and must build the same one both times. Block leftOut of each function is
// not put in the list.
void ExpectSameIrAsFullSweeps(const std::function<IR::Function*(IR::IrArena&, int, int)>& parts,
                              const std::string& what, int leftOut = -1) {
    IR::IrArena arena;
    Resources resources;
    const int binding = resources.Manager.GetConstantBufferBinding(CbSlot);
    std::vector<IR::BasicBlock*> skipping;
    std::vector<IR::BasicBlock*> full;
    // Adds functions until parts returns null, so the caller decides how many share one list.
    for (int i = 0;; ++i) {
        IR::Function* a = parts(arena, binding, i);
        if (a == nullptr) {
            break;
        }
        IR::Function* b = parts(arena, binding, i);
        // Walks both builds in step, which relies on them having the same number of blocks, and
        // leaves the same index out of each list.
        for (std::size_t k = 0; k < a->Blocks.size(); ++k) {
            if (static_cast<int>(k) != leftOut) {
                skipping.push_back(a->Blocks[k]);
                full.push_back(b->Blocks[k]);
            }
        }
    }
    // Checks that the two builds start out equal; otherwise a difference after optimisation would
    // say nothing about skipping blocks.
    ASSERT_EQ(TestSupport::DumpBlocks(skipping), TestSupport::DumpBlocks(full)) << what;
    Optimizer::RunOptimizationPasses(arena, skipping, resources.Manager);
    bool modified;
    do {
        modified = false;
        for (IR::BasicBlock* block : full) {
            // The call stands to the left of the OR on purpose: the other way round, one modified
            // block would stop the remaining blocks in that round from being swept.
            modified = Optimizer::SweepBlock(arena, block, resources.Manager) || modified;
        }
    } while (modified);
    EXPECT_EQ(TestSupport::DumpBlocks(skipping), TestSupport::DumpBlocks(full)) << what;
    ExpectConsistentUses(skipping);
}

IR::Function* BranchMadeRedundantLater(IR::IrArena& arena, int) {
    // b0: if (a < b) goto L; b1: empty; b2: dead add; goto L; b3 = L. The branch of b0 becomes
    // redundant only once the sweep has removed the add from b2, after visiting b0.
    Build b(arena, 4);
    IR::Operand* cond = b.Op(0, I::CompareLess, {b.Arg(0), b.Arg(1)});
    IR::Operand* label = b.Label();
    b.BranchIf(0, true, cond, 3, label, 1);
    b.Fall(1, 2);
    // Nothing reads the result, so the add is dead; while it is there, b2 is not empty and the
    // branch in b0 still skips something.
    b.Op(2, I::Add, {b.Arg(0), b.Arg(1)});
    b.Branch(2, 3, label);
    b.Copy(3, b.Arg(4), b.Arg(2));
    b.Return(3);
    return b.Function(InArgs, OutArgs);
}

IR::Function* SwapMatchedOnceAThirdReaderIsGone(IR::IrArena& arena, int) {
    // The three-XOR swap in b1 needs x2 read twice; the dead add reading it a third time is
    // removed from b2 after b1 was visited.
    Build b(arena, 3);
    IR::Operand* x = b.Op(0, I::Add, {b.Arg(0), b.C(3)});
    IR::Operand* y = b.Op(0, I::Add, {b.Arg(1), b.C(5)});
    IR::Operand* x2 = b.Op(0, I::BitwiseExclusiveOr, {x, y});
    IR::Operand* y2 = b.Op(0, I::BitwiseExclusiveOr, {x2, y});
    b.Fall(0, 1);
    // The last XOR of the swap. With arguments 2 and 4, x = 5 and y = 9, so x2 = 12, y2 = 5 and x3
    // = 9: outputs 4 and 5 receive y and x.
    IR::Operand* x3 = b.Op(1, I::BitwiseExclusiveOr, {x2, y2});
    b.Branch(1, 2, b.Label());
    // Reads x2 a third time, after the XORs that produce y2 and x3, but its own result has no
    // reader.
    b.Op(2, I::Add, {x2, b.C(1)});
    b.Copy(2, b.Arg(4), x3);
    b.Copy(2, b.Arg(5), y2);
    b.Return(2);
    return b.Function(InArgs, OutArgs);
}

IR::Function* SwapMatchedOnceItsFeederIsRewritten(IR::IrArena& arena, int) {
    // b0 jumps to b2, which computes the swap's first two XORs and jumps back to b1 with the
    // third. The second XOR reads a copy of y until b2, visited after b1, propagates it.
    Build b(arena, 3);
    b.Branch(0, 2, b.Label());
    IR::Operand* x = b.Op(2, I::Add, {b.Arg(0), b.C(3)});
    IR::Operand* y = b.Op(2, I::Add, {b.Arg(1), b.C(5)});
    IR::Operand* x2 = b.Op(2, I::BitwiseExclusiveOr, {x, y});
    IR::Operand* w = b.Local();
    b.Copy(2, w, y);
    // Reads w instead of y, so the three XORs form a swap only after the copy has been propagated
    // into this operation.
    IR::Operand* y2 = b.Op(2, I::BitwiseExclusiveOr, {x2, w});
    b.Branch(2, 1, b.Label());
    // Block 1 runs after block 2 but stands before it in the list, so the first sweep meets this
    // XOR while its feeder still reads the copy.
    IR::Operand* x3 = b.Op(1, I::BitwiseExclusiveOr, {x2, y2});
    b.Copy(1, b.Arg(4), x3);
    b.Copy(1, b.Arg(5), y2);
    b.Return(1);
    return b.Function(InArgs, OutArgs);
}

TEST(OptimizerDifferential, SkippingUnchangedBlocksGivesTheSameIrAsFullSweeps) {
    // Several random functions share one block list, so some blocks stay unchanged while
    // others are edited.
    for (std::uint32_t seed = 1; seed <= 120; ++seed) {
        ExpectSameIrAsFullSweeps(
            [&](IR::IrArena& arena, int binding, int part) -> IR::Function* {
                // Six functions go into each list before null ends it.
                if (part == 6) {
                    return nullptr;
                }
                // At most six parts per seed fit within the step of 8, so each function gets its
                // own seed. The kind advances with the part, so a list of six contains all four
                // short kinds.
                const std::uint32_t s = seed * 8u + static_cast<std::uint32_t>(part);
                return RandomFunction(arena, s, binding)
                    .Make(static_cast<int>((seed + static_cast<std::uint32_t>(part)) % 4));
            },
            "seed " + std::to_string(seed));
        if (testing::Test::HasFailure()) {
            return;
        }
    }
    // Blocks long enough that a visit has passed many nodes when an edit reaches one of them.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        ExpectSameIrAsFullSweeps(
            [&](IR::IrArena& arena, int binding, int part) -> IR::Function* {
                // Two long straight-line functions per list, with seeds that do not repeat across
                // the loop.
                return part < 2 ? RandomFunction(arena, seed * 2u + static_cast<std::uint32_t>(part), binding).Make(4)
                                : nullptr;
            },
            "long block, seed " + std::to_string(seed));
        if (testing::Test::HasFailure()) {
            return;
        }
    }
    const std::vector<std::pair<const char*, IR::Function* (*)(IR::IrArena&, int)>> cases = {
        {"branch made redundant later", BranchMadeRedundantLater},
        {"swap matched once a third reader is gone", SwapMatchedOnceAThirdReaderIsGone},
        {"swap matched once its feeder is rewritten", SwapMatchedOnceItsFeederIsRewritten},
    };
    for (const auto& [name, make] : cases) {
        // The function pointer is copied out of the structured binding into the lambda. Part 0
        // builds the function and part 1 returns null, so the list holds a single function.
        ExpectSameIrAsFullSweeps([make = make](IR::IrArena& arena, int binding,
                                               int part) { return part == 0 ? make(arena, binding) : nullptr; },
                                 name);
    }
    // The empty block the branch falls through is not in the list swept.
    ExpectSameIrAsFullSweeps([](IR::IrArena& arena, int binding,
                                int part) { return part == 0 ? BranchMadeRedundantLater(arena, binding) : nullptr; },
                             "fall-through block outside the list", 1);
}

// Hand-made functions, each built by a function of (arena, constant-buffer binding).
IR::Function* SwapInLoop(IR::IrArena& arena, int) {
    // x, y swapped with three XORs on each of arg2 & 3 iterations.
    Build b(arena, 4);
    b.Fall(0, 1);
    IR::Operand *i = b.Local(), *x = b.Local(), *y = b.Local(), *iNext = b.Local();
    // The three phis start with their entry values only; the back-edge sources follow once block 2
    // has defined them.
    IR::PhiNode* iPhi = b.Phi(1, i, {{0, b.C(0)}});
    IR::PhiNode* xPhi = b.Phi(1, x, {{0, b.Arg(0)}});
    IR::PhiNode* yPhi = b.Phi(1, y, {{0, b.Arg(1)}});
    // The mask limits the loop to 0 to 3 passes, whatever the input, so it ends and may also skip
    // the body entirely.
    IR::Operand* count = b.Op(1, I::BitwiseAnd, {b.Arg(2), b.C(3)});
    IR::Operand* more = b.Op(1, I::CompareLessU32, {i, count});
    b.BranchIf(1, false, more, 3, b.Label(), 2);
    IR::Operand* x2 = b.Op(2, I::BitwiseExclusiveOr, {x, y});
    IR::Operand* y2 = b.Op(2, I::BitwiseExclusiveOr, {x2, y});
    IR::Operand* x3 = b.Op(2, I::BitwiseExclusiveOr, {x2, y2});
    b.Node(2, I::Add, {i, b.C(1)}, iNext);
    b.Branch(2, 1, b.Label());
    iPhi->AddSource(b.Block(2), iNext);
    // x takes the last XOR, which is the old y, and y takes the old x. In the fourth input set
    // arg2 is 0xFFFF, giving three passes: the values swap, swap back and swap again, so they come
    // out exchanged.
    xPhi->AddSource(b.Block(2), x3);
    yPhi->AddSource(b.Block(2), y2);
    b.Copy(3, b.Arg(4), x);
    b.Copy(3, b.Arg(5), y);
    b.Return(3);
    return b.Function(InArgs, OutArgs);
}

IR::Function* BranchOnCompareOfCompare(IR::IrArena& arena, int binding) {
    // if ((a < cb1[3]) != 0) out = a * 1 + 0; else out = cb load - 0; with a copy read by the phi.
    Build b(arena, 4);
    // Vector 0 and component 3 address word 3, and the result is read in both block 0 and block 2.
    IR::Operand* cbWord = b.Load(0, SK::ConstantBuffer, {b.C(binding), b.C(0), b.C(0), b.C(3)});
    IR::Operand* less = b.Op(0, I::CompareLess, {b.Arg(0), cbWord});
    IR::Operand* cond = b.Op(0, I::CompareNotEqual, {b.C(0), less});
    b.BranchIf(0, true, cond, 2, b.Label(), 1);
    IR::Operand* left = b.Op(1, I::Add, {b.Op(1, I::Multiply, {b.Arg(0), b.C(1)}), b.C(0)});
    IR::Operand* leftCopy = b.Local();
    // The phi reads this copy instead of left, so removing the copy requires updating the phi's
    // source.
    b.Copy(1, leftCopy, left);
    b.Branch(1, 3, b.Label());
    IR::Operand* right = b.Op(2, I::Subtract, {cbWord, b.C(0)});
    b.Fall(2, 3);
    IR::Operand* merged = b.Local();
    b.Phi(3, merged, {{1, leftCopy}, {2, right}});
    // Comparing 4 with 4 is true without running anything, so the select can become merged and
    // b.Arg(1) is not chosen.
    IR::Operand* selected =
        b.Op(3, I::ConditionalSelect, {b.Op(3, I::CompareEqual, {b.C(4), b.C(4)}), merged, b.Arg(1)});
    b.Copy(3, b.Arg(4), selected);
    // The condition is also an output, so simplifying it for the branch must keep its exact word,
    // 0 or all ones, and not just whether it is zero.
    b.Copy(3, b.Arg(5), cond);
    b.Return(3);
    return b.Function(InArgs, OutArgs);
}

IR::Function* NestedPhis(IR::IrArena& arena, int) {
    // Two nested diamonds; the inner join's phi feeds the outer one, constant arms fold.
    Build b(arena, 6);
    b.BranchIf(0, true, b.Arg(0), 5, b.Label(), 1);
    IR::Operand* inner = b.Op(1, I::CompareGreaterU32, {b.Arg(1), b.Arg(2)});
    b.BranchIf(1, false, inner, 3, b.Label(), 2);
    // The count wraps to 1, as in the folding table, so this arm contributes the constant 2.
    IR::Operand* two = b.Op(2, I::ShiftLeft, {b.C(1), b.C(33)});
    b.Fall(2, 3);
    IR::Operand* innerPhi = b.Local();
    b.Phi(3, innerPhi, {{1, b.Arg(3)}, {2, two}});
    // Coming from block 1 the phi holds arg3, and adding its negation gives 0; coming from block 2
    // the sum is 2 - arg3.
    IR::Operand* sum = b.Op(3, I::Add, {innerPhi, b.Op(3, I::Negate, {b.Arg(3)})});
    b.Fall(3, 4);
    b.Branch(4, 5, b.Label());
    IR::Operand* outer = b.Local();
    // The inner join reaches this phi through block 4, which only jumps, so the second source is
    // tied to block 4 and not to block 3.
    b.Phi(5, outer, {{0, b.C(9)}, {4, sum}});
    b.Copy(5, b.Arg(4), outer);
    // The divisor is a constant zero but the dividend is a phi result. Integer division by zero
    // gives 0 in the folding table, and the second output has to be the same before and after
    // optimisation.
    b.Copy(5, b.Arg(5), b.Op(5, I::Divide, {outer, b.C(0)}));
    b.Return(5);
    return b.Function(InArgs, OutArgs);
}

TEST(OptimizerDifferential, HandMadeFunctionsComputeTheSameAfterOptimisation) {
    const std::vector<std::pair<const char*, IR::Function* (*)(IR::IrArena&, int)>> cases = {
        {"swap in loop", SwapInLoop},
        {"branch on compare of compare", BranchOnCompareOfCompare},
        {"nested phis", NestedPhis},
    };
    for (const auto& [name, make] : cases) {
        // These run through the whole driver on all input sets. There is no early exit between
        // cases, so one failing function does not hide the others.
        CheckSameResults(make, true, name);
    }
}

}  // namespace
}  // namespace PassBuild
