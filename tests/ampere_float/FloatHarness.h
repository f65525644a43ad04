/*
 * Decodes encoded instructions, lets their emitters build IR, and gives a test the IR text, the
 * final register values or the refusal message. Append has to come before Dump and Run, because it
 * creates the context whose operation list they read. Run walks that list in order, resolves each
 * operation's sources, passes them to Evaluate and stores the result as a register or a local. The
 * free functions use a new harness per call, so no operations carry over between cases.
 * HostCompare and the half helpers supply expected values computed on the host instead of through
 * the IR.
 */
#pragma once
// Emits Ampere floating-point instructions into a fresh compute context and runs what they
// append on a register file. The straight-line runner keeps 64-bit values for the double
// operations the shared evaluator does not model (packed doubles, FP64 arithmetic, the
// transcendental FP32 functions) and hands every other instruction to that evaluator.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "shader/decoders/AmpereTable.h"
#include "shader/translator/TranslatorException.h"
#include "support/AmpereEncoder.h"
#include "support/EmitFixture.h"
#include "support/IrDump.h"
#include "support/IrEvaluator.h"

namespace AmpereFloatTest {

namespace Shader = Vesmorn::Graphics::Shader;
namespace IR = Shader::IntermediateRepresentation;
using QarnTest::AmpereInst;

inline std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
inline float Float(std::uint32_t u) { return std::bit_cast<float>(u); }
inline std::uint64_t Bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Run looks registers up by the operand's Value, so these keys must match its layout: a kind tag
// from bit 24 up and the index below it. R(2) is 0x1000002 and P(2) is 0x2000002, so the two kinds
// cannot collide in one map.
constexpr std::int32_t R(int index) { return (1 << 24) | index; }
constexpr std::int32_t P(int index) { return (2 << 24) | index; }
using Registers = std::map<std::int32_t, std::uint32_t>;

class Harness {
public:
    EmitTest::EmitFixture Fixture;

    // The first call creates the context and later calls add to the same operation list, so
    // several instructions can be run as one sequence. CurrentOp is stored first because the
    // emitter receives nothing but the context.
    void Append(const AmpereInst& inst, std::uint64_t address = 0) {
        if (!Fixture.Context) {
            Fixture.MakeContext();
        }
        Fixture.Context->CurrentOp = Shader::Decoders::AmpereTable::GetOp(address, inst.Low(), inst.High());
        Fixture.Context->CurrentOp.Emitter(*Fixture.Context);
    }

    std::string Dump() { return TestSupport::DumpOperations(Fixture.Context->Operations); }

    // Runs everything appended so far; registers missing from `registers` read 0.
    Registers Run(Registers registers) {
        // Locals are keyed by operand address and keep 64 bits, so a packed double survives from
        // one operation to the next.
        std::unordered_map<const IR::Operand*, std::uint64_t> locals;
        auto read = [&](const IR::Operand* o) -> std::uint64_t {
            switch (o->Type) {
            case IR::OperandType::Constant: return static_cast<std::uint32_t>(o->Value);
            case IR::OperandType::LocalVariable: return locals.at(o);
            case IR::OperandType::Register: {
                auto it = registers.find(o->Value);
                return it == registers.end() ? 0 : it->second;
            }
            default: throw std::runtime_error("runner: unsupported operand");
            }
        };
        for (IR::Operation* op : Fixture.Context->Operations) {
            std::vector<std::uint64_t> args;
            for (IR::Operand* source : op->Sources()) {
                args.push_back(read(source));
            }
            // Evaluated before the destination check, so an operation without a result still
            // throws if it is not modelled.
            const std::uint64_t value = Evaluate(*op, args);
            IR::Operand* dest = op->Dest();
            if (dest == nullptr) {
                continue;
            }
            if (dest->Type == IR::OperandType::Register) {
                // Registers are 32 bits wide, so a double has to be unpacked into words before it
                // is copied here.
                registers[dest->Value] = static_cast<std::uint32_t>(value);
            } else {
                locals[dest] = value;
            }
        }
        // The seeded inputs come back along with the writes, so a test that counts entries to
        // prove nothing was written must start from an empty map.
        return registers;
    }

    // The failure message of emitting `inst`, or "" when it emits.
    std::string Failure(const AmpereInst& inst) {
        try {
            Append(inst);
        } catch (const Shader::TranslatorException& e) {
            EXPECT_EQ(e.Kind(), Shader::FailureKind::NotSupported) << e.Message();
            return e.Message();
        }
        return "";
    }

private:
    static std::uint64_t Evaluate(const IR::Operation& op, const std::vector<std::uint64_t>& a) {
        using I = IR::Instruction;
        // The instruction value combines an operation under Mask with type flags; both switches
        // need the bare operation, and the FP64 flag picks the width.
        const auto raw = static_cast<std::uint32_t>(op.Instruction);
        const auto base = static_cast<I>(raw & static_cast<std::uint32_t>(I::Mask));
        const bool fp64 = (raw & static_cast<std::uint32_t>(I::FP64)) != 0;
        auto f = [&](std::size_t i) { return Float(static_cast<std::uint32_t>(a[i])); };
        auto d = [&](std::size_t i) { return std::bit_cast<double>(a[i]); };
        auto fromF = [](float v) -> std::uint64_t { return Bits(v); };
        auto fromD = [](double v) { return Bits(v); };
        switch (base) {
        // The first source is the low word: packing 0x0 and 0x40000000 gives 0x4000000000000000,
        // which is 2.0.
        case I::PackDouble2x32: return a[1] << 32 | (a[0] & 0xFFFFFFFFu);
        case I::UnpackDouble2x32: return op.Index == 0 ? a[0] & 0xFFFFFFFFu : a[0] >> 32;
        case I::ConvertFP32ToFP64: return fromD(static_cast<double>(f(0)));
        case I::ConvertFP64ToFP32: return fromF(static_cast<float>(d(0)));
        case I::ConvertS32ToFP64: return fromD(static_cast<double>(static_cast<std::int32_t>(a[0])));
        case I::ConvertU32ToFP64: return fromD(static_cast<double>(static_cast<std::uint32_t>(a[0])));
        case I::Cosine: return fromF(std::cos(f(0)));
        case I::Sine: return fromF(std::sin(f(0)));
        case I::ExponentB2: return fromF(std::exp2(f(0)));
        case I::LogarithmB2: return fromF(std::log2(f(0)));
        case I::ReciprocalSquareRoot: return fp64 ? fromD(1.0 / std::sqrt(d(0))) : fromF(1.0f / std::sqrt(f(0)));
        default: break;
        }
        // FP64 work must end here, since the shared evaluator below receives words cut to 32 bits.
        if (fp64) {
            switch (base) {
            case I::Divide: return fromD(d(0) / d(1));
            case I::Absolute: return fromD(std::fabs(d(0)));
            case I::Negate: return fromD(-d(0));
            default: throw std::runtime_error("runner: FP64 instruction not modelled");
            }
        }
        std::vector<std::uint32_t> words;
        for (std::uint64_t v : a) {
            words.push_back(static_cast<std::uint32_t>(v));
        }
        return TestSupport::EvaluatePure(op.Instruction, op.Index, words);
    }
};

// The host's answer of condition `cond` for a, b.
inline bool HostCompare(unsigned cond, float a, float b) {
    const bool unordered = std::isnan(a) || std::isnan(b);
    bool ordered = false;
    switch (cond & 7) {
    case 1: ordered = a < b; break;
    case 2: ordered = a == b; break;
    case 3: ordered = a <= b; break;
    case 4: ordered = a > b; break;
    // Unlike !=, islessgreater is false for NaN, which keeps condition 5 distinct from condition
    // 13.
    case 5: ordered = std::islessgreater(a, b); break;
    case 6: ordered = a >= b; break;
    default: break;
    }
    switch (cond) {
    case 0: return false;
    case 7: return !unordered;
    case 8: return unordered;
    case 15: return true;
    // Bit 3 adds "or unordered" to the relation in the low three bits: 12 is 8 + 4, so it holds
    // for a > b or when either side is NaN.
    default: return cond < 8 ? ordered : (ordered || unordered);
    }
}

// Binary16 bits of a float (rounded to nearest even) and a pair of them, low lane first.
inline std::uint32_t Half(float f) { return std::bit_cast<std::uint16_t>(static_cast<_Float16>(f)); }
// HalfPairBits(1.0f, 2.0f) gives 0x40003C00.
inline std::uint32_t HalfPairBits(float low, float high) { return Half(low) | Half(high) << 16; }

// Emits one instruction in a fresh context and dumps its IR.
inline std::string Emit(const AmpereInst& inst) {
    Harness harness;
    harness.Append(inst);
    return harness.Dump();
}

// Emits one instruction in a fresh context and runs it.
inline Registers Exec(const AmpereInst& inst, Registers registers) {
    Harness harness;
    harness.Append(inst);
    return harness.Run(std::move(registers));
}

inline std::string Failure(const AmpereInst& inst) {
    Harness harness;
    return harness.Failure(inst);
}

// The refusal message of an instruction at address 0.
inline std::string Refusal(const AmpereInst& inst, const std::string& what) {
    return fmt::format("Ampere {:03x} at 0x0: {} ({:016x}{:016x})", inst.Low() & 0xFFF, what, inst.High(), inst.Low());
}

}  // namespace AmpereFloatTest
