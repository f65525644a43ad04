#include <functional>

#include <gtest/gtest.h>

#include "shader/translation/Optimizations/Optimizer.h"
#include "shader/translation/Optimizations/XmadOptimizer.h"
#include "support/PassBuild.h"
#include "tests/support/IrEvaluator.h"

namespace PassBuild {
namespace {

namespace Optimizer = Translation::Optimizations::Optimizer;
namespace XmadOptimizer = Translation::Optimizations::XmadOptimizer;

// Shapes of the emitted sequence; the defaults are what the emitters and SSA leave.
struct Shape {
    bool WithAddend = true;      // low product + c (else + RZ, an Add of 0)
    bool CopyLowProduct = true;  // register copy between the inner Add and the low product
    bool CopyMerged = true;      // register copy between the shift by 16 and the merged word
    bool CopyInnerAdd = false;   // register copy between the final Add and the inner Add
    bool ShiftMerged = true;     // the inner Add adds the merged word shifted by 16 (else unshifted)
    int Multiplier = -1;         // >= 0: 32x16 form with this constant multiplier
};

// d = a * b (+ c) as three XMADs (32x32) or two (32x16), written to arg3. a, b, c are args 0-2.
void EmitMultiply(Build& b, const Shape& s) {
    IR::Operand* a = b.Arg(0);
    IR::Operand* bv = b.Arg(1);
    IR::Operand* c = s.WithAddend ? b.Arg(2) : b.C(0);
    auto reg = [&](IR::Operand* value, bool copy) {
        if (!copy) {
            return value;
        }
        IR::Operand* r = b.Local();
        b.Copy(0, r, value);
        return r;
    };
    if (s.Multiplier >= 0) {
        // XMAD t0, a, k, c ; XMAD.PSL d, a.H1, k, t0
        IR::Operand* aLo = b.Op(0, I::BitwiseAnd, {a, b.C(0xFFFF)});
        IR::Operand* kLo = b.Op(0, I::BitwiseAnd, {b.C(s.Multiplier), b.C(0xFFFF)});
        IR::Operand* p = b.Op(0, I::Multiply, {aLo, kLo});
        IR::Operand* t0 = reg(b.Op(0, I::Add, {p, c}), s.CopyLowProduct);
        IR::Operand* aHi = b.Op(0, I::ShiftRightU32, {a, b.C(16)});
        IR::Operand* kLo2 = b.Op(0, I::BitwiseAnd, {b.C(s.Multiplier), b.C(0xFFFF)});
        IR::Operand* p2 = b.Op(0, I::Multiply, {aHi, kLo2});
        IR::Operand* p2s = b.Op(0, I::ShiftLeft, {p2, b.C(16)});
        IR::Operand* d = b.Op(0, I::Add, {p2s, t0});
        b.Copy(0, b.Arg(3), d);
        return;
    }
    // XMAD t0, a, b, c
    IR::Operand* aLo = b.Op(0, I::BitwiseAnd, {a, b.C(0xFFFF)});
    IR::Operand* bLo = b.Op(0, I::BitwiseAnd, {bv, b.C(0xFFFF)});
    IR::Operand* p = b.Op(0, I::Multiply, {aLo, bLo});
    IR::Operand* t0 = reg(b.Op(0, I::Add, {p, c}), s.CopyLowProduct);
    // XMAD.MRG t1, a, b.H1, RZ
    IR::Operand* aLo2 = b.Op(0, I::BitwiseAnd, {a, b.C(0xFFFF)});
    IR::Operand* bHi = b.Op(0, I::ShiftRightU32, {bv, b.C(16)});
    IR::Operand* p2 = b.Op(0, I::Multiply, {aLo2, bHi});
    IR::Operand* r2 = b.Op(0, I::Add, {p2, b.C(0)});
    IR::Operand* r2Lo = b.Op(0, I::BitwiseAnd, {r2, b.C(0xFFFF)});
    IR::Operand* bShl = b.Op(0, I::ShiftLeft, {bv, b.C(16)});
    IR::Operand* t1 = reg(b.Op(0, I::BitwiseOr, {r2Lo, bShl}), s.CopyMerged);
    // XMAD.PSL.CBCC d, a.H1, t1.H1, t0
    IR::Operand* aHi = b.Op(0, I::ShiftRightU32, {a, b.C(16)});
    IR::Operand* t1Hi = b.Op(0, I::ShiftRightU32, {t1, b.C(16)});
    IR::Operand* p3 = b.Op(0, I::Multiply, {aHi, t1Hi});
    IR::Operand* p3s = b.Op(0, I::ShiftLeft, {p3, b.C(16)});
    IR::Operand* t1Shl = s.ShiftMerged ? b.Op(0, I::ShiftLeft, {t1, b.C(16)}) : t1;
    IR::Operand* inner = reg(b.Op(0, I::Add, {t0, t1Shl}), s.CopyInnerAdd);
    IR::Operand* d = b.Op(0, I::Add, {p3s, inner});
    b.Copy(0, b.Arg(3), d);
}

// Runs the sequence before and after XMAD recognition and the fixpoint on the same inputs and
// returns the optimised dump.
std::string CheckAndOptimize(const Shape& shape) {
    const std::vector<std::vector<std::uint32_t>> inputs = {
        {3, 5, 7}, {0xFFFFFFFFu, 0xFFFFFFFFu, 1}, {0x12345678u, 0x9ABCDEF0u, 0xDEADBEEFu}, {0x10000u, 0xFFFFu, 0}};
    IR::IrArena arena;
    Build original(arena, 1);
    EmitMultiply(original, shape);
    original.Effect(0, I::Return);
    Build optimized(arena, 1);
    EmitMultiply(optimized, shape);
    optimized.Effect(0, I::Return);
    XmadOptimizer::RunPass(arena, optimized.Block(0));
    Resources resources;
    Optimizer::RunOptimizationPasses(arena, optimized.Blocks(), resources.Manager);
    ExpectConsistentUses(optimized.Blocks());

    IR::Function* before = original.Function(3, 1);
    IR::Function* after = optimized.Function(3, 1);
    TestSupport::IrEvaluator evalBefore(std::span<IR::Function* const>(&before, 1));
    TestSupport::IrEvaluator evalAfter(std::span<IR::Function* const>(&after, 1));
    for (const auto& in : inputs) {
        const TestSupport::EvalResult x = evalBefore.Run(0, in, {});
        const TestSupport::EvalResult y = evalAfter.Run(0, in, {});
        EXPECT_EQ(x.OutArguments, y.OutArguments) << in[0] << " " << in[1] << " " << in[2];
        if (shape.Multiplier < 0 && shape.ShiftMerged) {
            const std::uint32_t c = shape.WithAddend ? in[2] : 0;
            EXPECT_EQ(x.OutArguments[0], in[0] * in[1] + c);  // the sequence is a real multiply
        }
    }
    return optimized.Dump();
}

TEST(Xmad, ThirtyTwoByThirtyTwoSequenceBecomesOneMultiply) {
    EXPECT_EQ(CheckAndOptimize({}), "b0:\n"
                                    "  %0 = Multiply arg0, arg1\n"
                                    "  %1 = Add %0, arg2\n"
                                    "  arg3 = Copy %1\n"
                                    "  Return\n");
    const std::string single = "b0:\n"
                               "  %0 = Multiply arg0, arg1\n"
                               "  arg3 = Copy %0\n"
                               "  Return\n";
    Shape noAddend;
    noAddend.WithAddend = false;
    EXPECT_EQ(CheckAndOptimize(noAddend), single);
    Shape noCopies;
    noCopies.WithAddend = false;
    noCopies.CopyLowProduct = false;
    noCopies.CopyMerged = false;
    EXPECT_EQ(CheckAndOptimize(noCopies), single);
}

TEST(Xmad, ThirtyTwoBySixteenWithConstantMultiplierBecomesOneMultiply) {
    Shape withAddend;
    withAddend.Multiplier = 0x1234;
    EXPECT_EQ(CheckAndOptimize(withAddend), "b0:\n"
                                            "  %0 = Multiply arg0, 0x1234\n"
                                            "  %1 = Add %0, arg2\n"
                                            "  arg3 = Copy %1\n"
                                            "  Return\n");
    Shape plain = withAddend;
    plain.WithAddend = false;
    plain.Multiplier = 0xFFFF;
    EXPECT_EQ(CheckAndOptimize(plain), "b0:\n"
                                       "  %0 = Multiply arg0, 0xFFFF\n"
                                       "  arg3 = Copy %0\n"
                                       "  Return\n");
}

TEST(Xmad, NearMissesAreLeftAsTheyAre) {
    Shape wide;
    wide.Multiplier = 0x10000;  // not a 16-bit multiplier
    Shape copiedInner;
    copiedInner.CopyInnerAdd = true;
    Shape unshifted;
    unshifted.ShiftMerged = false;
    for (const Shape& shape : {wide, copiedInner, unshifted}) {
        const std::string dump = CheckAndOptimize(shape);
        EXPECT_EQ(dump.find("Multiply arg0, arg1"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("Multiply arg0, 0x10000"), std::string::npos) << dump;
        EXPECT_NE(dump.find("ShiftLeft"), std::string::npos) << dump;
    }
}

}  // namespace
}  // namespace PassBuild
