/*
 * Evaluates the operations of an IR function for a group of lanes, on plain 32-bit words. Run
 * first flattens the blocks into operation lists and builds one LaneState per lane. It then
 * alternates two phases: the step lambda runs each lane by itself until that lane finishes or
 * parks at a collective, and the loop at the end of Run carries out that collective for all lanes
 * together and releases them. Lanes run one after another in index order, so between two
 * collectives a lane sees the shared-memory stores of lower lanes. Shared and ConstantBuffer
 * outlive a Run, while Steps starts again from zero.
 */
#include "support/WarpEvaluator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

#include <fmt/format.h>

#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "support/IrEvaluator.h"

namespace TestSupport {

namespace {

using I = IR::Instruction;
using SK = IR::StorageKind;
using u32 = std::uint32_t;

// Being noreturn lets value-returning lambdas such as read end in Fail without a return of their
// own.
[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error("warp evaluator: " + message); }

// Decides where step parks a lane. An instruction that needs values of other lanes has to be
// listed here and handled in the collective part of Run. If it is not listed, it goes to
// EvaluatePure with one lane's values; if it is listed without a branch of its own, it ends in the
// SharedMatrixMultiply case.
bool IsCollective(I inst) {
    switch (inst) {
    case I::SubgroupBarrier:
    case I::Ballot:
    case I::VoteAll:
    case I::VoteAny:
    case I::VoteAllEqual:
    case I::Shuffle:
    case I::ShuffleUp:
    case I::ShuffleDown:
    case I::ShuffleXor:
    case I::MatrixMultiplyAddShared:
    case I::MatrixMultiplyAddSharedKhr: return true;
    default: return false;
    }
}

// Everything that belongs to one lane while Run works. After step returns, a lane is either Done
// or has Waiting set, and the collective phase relies on this.
struct LaneState {
    const IR::BasicBlock* Block = nullptr;
    // Index into the operation list of Block. It stays on a collective while the lane waits, and
    // Run moves it on after the collective is done.
    std::size_t Position = 0;
    // Inputs first, then outputs, so an Argument operand's value indexes both kinds directly.
    std::vector<u32> Args;
    // Keyed by the operand's address, so a write and a later read meet only if they use the same
    // operand object.
    std::unordered_map<const IR::Operand*, u32> Locals;
    // Borrowed from the caller's lanes vector, which outlives Run; the registers are copied
    // instead because the lane changes them.
    const std::map<Key, u32>* Inputs = nullptr;
    std::map<std::int32_t, u32> Registers;
    u32 Index = 0;
    bool Done = false;
    const IR::Operation* Waiting = nullptr;
    std::optional<u32> ReturnValue;
};

}  // namespace

// Scales the integer mantissa with ldexp and puts the sign on as a bit at the end, which keeps
// negative zero. For 0x3C00 the exponent is 15 and the mantissa 0, giving 1024 * 2^-10 = 1.0.
float HalfToFloat(std::uint16_t half) {
    const u32 sign = static_cast<u32>(half & 0x8000u) << 16;
    const int exponent = (half >> 10) & 0x1F;
    const u32 mantissa = half & 0x3FFu;
    float magnitude;
    if (exponent == 0) {
        // Denormals have no implicit bit and count in steps of 2^-24, so 0x0001 becomes 2^-24 and
        // a zero mantissa becomes 0.
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        // The payload of a NaN is dropped; only its sign survives.
        magnitude = mantissa == 0 ? INFINITY : NAN;
    } else {
        magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), exponent - 25);
    }
    return std::bit_cast<float>(std::bit_cast<u32>(magnitude) | sign);
}

// Rounds the magnitude to a whole number of mantissa steps and then assembles the fields. For 1.0,
// frexp gives exponent 1, so unbiased is 0, steps is 1024 and field is 15, which packs to 0x3C00.
std::uint16_t FloatToHalf(float value) {
    const u32 bits = std::bit_cast<u32>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const float magnitude = std::fabs(value);
    if (std::isnan(value)) {
        return static_cast<std::uint16_t>(sign | 0x7E00u);
    }
    // 65520 lies halfway between the largest half, 65504, and 65536. The tie goes to the even
    // side, which is out of range, so infinity starts here.
    if (magnitude >= 65520.0f) {
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    }
    // Scale so that one half ulp of the result's exponent is an integer step, then round.
    int exponent = 0;
    std::frexp(magnitude, &exponent);  // magnitude = f * 2^exponent, f in [0.5, 1)
    // frexp's fraction starts at 0.5, so its exponent is one above the usual one. Clamping to -14
    // makes small values share the denormal step of 2^-24: 2^-24 itself gives steps = 1 and packs
    // to 0x0001.
    const int unbiased = std::max(exponent - 1, -14);
    const float steps = std::nearbyint(std::ldexp(magnitude, 10 - unbiased));  // mantissa with implicit bit
    u32 mantissa = static_cast<u32>(steps);
    int field = unbiased + 15;
    if (mantissa < 0x400u) {
        field = 0;  // denormal
    } else if (mantissa >= 0x800u) {
        // Rounding can carry into the next power of two. 2047.5 / 1024 gives 2047.5 steps, which
        // round to 2048; halving that and raising field to 16 yields 0x4000, which is 2.0.
        mantissa >>= 1;
        ++field;
    }
    return static_cast<std::uint16_t>(sign | (static_cast<u32>(field) << 10) | (mantissa & 0x3FFu));
}

// Throws on input it can't evaluate, and Shared then keeps what the lanes stored up to that point.
// With no lanes it returns an empty vector.
std::vector<LaneResult> WarpEvaluator::Run(const IR::Function& function, const std::vector<Lane>& lanes) {
    if (function.Blocks.empty()) {
        Fail("function without blocks");
    }
    std::unordered_map<const IR::BasicBlock*, std::vector<const IR::Operation*>> blockOps;
    for (const IR::BasicBlock* block : function.Blocks) {
        // The entry is created even for a block without operations, because step looks up each
        // block it enters with at().
        auto& ops = blockOps[block];
        for (IR::INode* node : block->Operations) {
            const auto* op = IR::As<IR::Operation>(node);
            if (op == nullptr) {
                Fail("phi nodes are not supported");
            }
            ops.push_back(op);
        }
    }

    const auto argCount = static_cast<std::size_t>(function.InArgumentsCount + function.OutArgumentsCount);
    std::vector<LaneState> states(lanes.size());
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        states[i].Block = function.Blocks[0];
        states[i].Args.assign(argCount, 0);
        // Surplus arguments are ignored and missing ones stay 0, as do the output slots unless the
        // caller fills them.
        for (std::size_t a = 0; a < lanes[i].Args.size() && a < argCount; ++a) {
            states[i].Args[a] = lanes[i].Args[a];
        }
        states[i].Inputs = &lanes[i].Inputs;
        states[i].Registers = lanes[i].Registers;
        states[i].Index = static_cast<u32>(i);
    }
    Steps.assign(lanes.size(), 0);

    auto read = [](LaneState& lane, const IR::Operand* o) -> u32 {
        if (o == nullptr) {
            Fail("absent source");
        }
        switch (o->Type) {
        case IR::OperandType::Constant: return static_cast<u32>(o->Value);
        case IR::OperandType::Argument: return lane.Args.at(static_cast<std::size_t>(o->Value));
        // The subscript inserts a 0 for a register not seen before, so a register that was only
        // read also shows up in the lane's result.
        case IR::OperandType::Register: return lane.Registers[o->Value];
        case IR::OperandType::LocalVariable: {
            auto it = lane.Locals.find(o);
            if (it == lane.Locals.end()) {
                Fail("local read before it is written");
            }
            return it->second;
        }
        default: Fail("unsupported operand type");
        }
    };
    auto write = [](LaneState& lane, const IR::Operand* d, u32 value) {
        // An operation without a destination still runs; only its result is dropped.
        if (d == nullptr) {
            return;
        }
        if (d->Type == IR::OperandType::LocalVariable) {
            lane.Locals[d] = value;
        } else if (d->Type == IR::OperandType::Register) {
            lane.Registers[d->Value] = value;
        } else if (d->Type == IR::OperandType::Argument) {
            lane.Args.at(static_cast<std::size_t>(d->Value)) = value;
        } else {
            Fail("unsupported destination");
        }
    };
    auto sources = [&](LaneState& lane, const IR::Operation* op) {
        std::vector<u32> values;
        for (const IR::Operand* s : op->Sources()) {
            values.push_back(read(lane, s));
        }
        return values;
    };
    // Takes the memory id and word index from the first two values and ignores the rest, so load,
    // store and compare-and-swap can pass their whole source list. The reference points into
    // Shared and holds only while that vector isn't resized.
    auto sharedWord = [this](const std::vector<u32>& address) -> u32& {
        if (address.size() < 2) {
            Fail("shared access without index");
        }
        auto it = Shared.find(static_cast<int>(address[0]));
        if (it == Shared.end() || address[1] >= it->second.size()) {
            Fail(fmt::format("shared memory {} word {} out of range", address[0], address[1]));
        }
        return it->second[address[1]];
    };
    auto keyOf = [](const std::vector<u32>& values) {
        Key key;
        for (u32 v : values) {
            key.push_back(static_cast<std::int32_t>(v));
        }
        return key;
    };

    // Runs lane i up to a collective or its end.
    auto step = [&](std::size_t i) {
        LaneState& lane = states[i];
        while (!lane.Done && lane.Waiting == nullptr) {
            const auto& ops = blockOps.at(lane.Block);
            // Running off the end of a block falls through to Next. A null Next ends the lane
            // without a return value.
            if (lane.Position >= ops.size()) {
                lane.Block = lane.Block->Next;
                lane.Position = 0;
                if (lane.Block == nullptr) {
                    lane.Done = true;
                }
                continue;
            }
            const IR::Operation* op = ops[lane.Position];
            // Counts before comparing, so exactly StepLimit operations may run and the next one
            // fails. This ends loops that would never leave. A collective is counted once, when
            // the lane arrives at it.
            if (++Steps[i] > StepLimit) {
                Fail("step limit reached");
            }
            const I inst = op->Instruction;
            if (IsCollective(inst)) {
                // Returns without moving Position, because the release at the end of the round
                // does that for every lane.
                lane.Waiting = op;
                return;
            }
            // Moves on before the operation runs, so straight-line cases need no more bookkeeping;
            // the branches overwrite Position with 0 for their new block.
            ++lane.Position;
            switch (inst) {
            case I::Branch:
                lane.Block = lane.Block->Branch;
                lane.Position = 0;
                continue;
            case I::BranchIfTrue:
            case I::BranchIfFalse: {
                const bool condition = read(lane, op->GetSource(0)) != 0;
                // Takes Branch when the condition matches the instruction's sense, else Next. A
                // zero condition under BranchIfFalse gives false == false and so takes Branch.
                lane.Block = condition == (inst == I::BranchIfTrue) ? lane.Block->Branch : lane.Block->Next;
                lane.Position = 0;
                if (lane.Block == nullptr) {
                    Fail("branch without target");
                }
                continue;
            }
            case I::Return:
                if (op->SourcesCount() > 0) {
                    lane.ReturnValue = read(lane, op->GetSource(0));
                }
                lane.Done = true;
                return;
            case I::Load: {
                const std::vector<u32> s = sources(lane, op);
                u32 value = 0;
                if (op->StorageKind == SK::SharedMemory) {
                    value = sharedWord(s);
                } else if (op->StorageKind == SK::ConstantBuffer) {
                    auto it = ConstantBuffer.find(keyOf(s));
                    if (it == ConstantBuffer.end()) {
                        Fail("constant buffer word not present");
                    }
                    value = it->second;
                } else if (op->StorageKind == SK::Input) {
                    auto it = lane.Inputs->find(keyOf(s));
                    // The lane's own index is only the fallback: an entry in Inputs under this key
                    // is found first and wins.
                    if (it == lane.Inputs->end() && s.size() == 1 &&
                        s[0] == static_cast<u32>(IR::IoVariable::SubgroupLaneId)) {
                        write(lane, op->Dest(), lane.Index);
                        continue;
                    }
                    if (it == lane.Inputs->end()) {
                        Fail("input not present");
                    }
                    value = it->second;
                } else {
                    Fail("unsupported load");
                }
                write(lane, op->Dest(), value);
                continue;
            }
            case I::Store: {
                std::vector<u32> s = sources(lane, op);
                if (op->StorageKind != SK::SharedMemory || s.size() != 3) {
                    Fail("unsupported store");
                }
                // Sources are memory id, word index and value; the first two choose the word that
                // receives the third.
                sharedWord(s) = s[2];
                continue;
            }
            case I::AtomicCompareAndSwap: {
                // The hook runs before the sources are read and the word is looked up, so its
                // changes to Shared take part in the comparison and no reference is held across
                // it.
                if (BeforeCompareAndSwap) {
                    BeforeCompareAndSwap(static_cast<int>(i));
                }
                const std::vector<u32> s = sources(lane, op);
                if (op->StorageKind != SK::SharedMemory || s.size() != 4) {
                    Fail("unsupported compare-and-swap");
                }
                u32& word = sharedWord(s);
                const u32 old = word;
                if (old == s[2]) {
                    word = s[3];
                }
                // The old value is written whether or not the swap happened, so the lane can
                // compare it with what it expected to learn if it won.
                write(lane, op->Dest(), old);
                continue;
            }
            case I::UnpackHalf2x16: {
                const u32 v = read(lane, op->GetSource(0));
                // Index selects the half to unpack: 0 takes the low 16 bits, any other value the
                // high ones.
                const auto half = static_cast<std::uint16_t>(op->Index == 0 ? v & 0xFFFFu : v >> 16);
                write(lane, op->Dest(), std::bit_cast<u32>(HalfToFloat(half)));
                continue;
            }
            case I::PackHalf2x16: {
                const std::vector<u32> s = sources(lane, op);
                const u32 low = FloatToHalf(std::bit_cast<float>(s.at(0)));
                const u32 high = FloatToHalf(std::bit_cast<float>(s.at(1)));
                write(lane, op->Dest(), low | (high << 16));
                continue;
            }
            // What is left depends on the lane's source values alone, so the evaluator gets just
            // the instruction and those values.
            default: write(lane, op->Dest(), TestSupport::EvaluatePure(inst, sources(lane, op))); continue;
            }
        }
    };

    for (;;) {
        // Each pass takes every lane to its next stop; lanes that are already done return at once.
        for (std::size_t i = 0; i < states.size(); ++i) {
            step(i);
        }
        const IR::Operation* collective = nullptr;
        bool anyDone = false;
        for (const LaneState& lane : states) {
            if (lane.Done) {
                anyDone = true;
            } else if (collective == nullptr) {
                collective = lane.Waiting;
            } else if (collective != lane.Waiting) {
                Fail("lanes wait at different collectives");
            }
        }
        // No lane waits, so all of them are done.
        if (collective == nullptr) {
            break;
        }
        if (anyDone) {
            Fail("a lane finished while others wait at a collective");
        }
        const I inst = collective->Instruction;
        const std::size_t count = states.size();
        if (inst == I::Ballot) {
            std::vector<u32> words(4, 0);
            for (std::size_t i = 0; i < count && i < 128; ++i) {
                if (read(states[i], collective->GetSource(0)) != 0) {
                    // Lane 37 sets bit 5 of word 1. All predicates are gathered before the first
                    // write, so a destination that is also the source can't disturb the ballot.
                    // Lanes from 128 on have no bit.
                    words[i >> 5] |= 1u << (i & 31);
                }
            }
            for (LaneState& lane : states) {
                write(lane, collective->Dest(), words.at(static_cast<std::size_t>(collective->Index) & 3));
            }
        } else if (inst == I::VoteAll || inst == I::VoteAny || inst == I::VoteAllEqual) {
            std::size_t trues = 0;
            for (LaneState& lane : states) {
                trues += read(lane, collective->GetSource(0)) != 0 ? 1 : 0;
            }
            // VoteAllEqual compares truth, not values: lanes holding 1 and 2 are both true and
            // count as equal.
            const bool result = inst == I::VoteAll   ? trues == count
                                : inst == I::VoteAny ? trues != 0
                                                     : trues == 0 || trues == count;
            for (LaneState& lane : states) {
                write(lane, collective->Dest(), result ? 0xFFFFFFFFu : 0u);
            }
        } else if (collective->SourcesCount() == 3) {
            // shfl: clamp in bits 0..4 of the third source, segment mask in bits 8..12.
            std::vector<u32> values;
            std::vector<u32> results(count);
            std::vector<bool> valid(count);
            for (LaneState& lane : states) {
                values.push_back(read(lane, collective->GetSource(0)));
            }
            for (std::size_t i = 0; i < count; ++i) {
                const u32 b = read(states[i], collective->GetSource(1)) & 31;
                const u32 c = read(states[i], collective->GetSource(2));
                const u32 lane = static_cast<u32>(i) & 31;
                const u32 segment = (c >> 8) & 31;
                // The segment bits fix which part of the group a lane stays in. With segment 24
                // and clamp 31, lane 13 gets minLane 8 and maxLane 8 | 7 = 15.
                const u32 minLane = lane & segment;
                const u32 maxLane = minLane | (c & 31 & ~segment);
                std::int64_t j = 0;
                bool p = false;
                switch (inst) {
                case I::ShuffleUp:
                    // The difference is signed because it can drop below 0. Here maxLane acts as
                    // the lower bound: with segment 24 and clamp 0 it is 8 for lane 13, so a shift
                    // of 2 reads lane 11 and a shift of 6 gives 7, which is invalid.
                    j = static_cast<std::int64_t>(lane) - b;
                    p = j >= maxLane;
                    break;
                case I::ShuffleDown:
                    j = lane + b;
                    p = j <= maxLane;
                    break;
                case I::ShuffleXor:
                    j = lane ^ b;
                    p = j <= maxLane;
                    break;
                default:
                    j = minLane | (b & ~segment);
                    p = j <= maxLane;
                    break;
                }
                if (!p) {
                    // An invalid lane reads its own value back.
                    j = lane;
                }
                // Adds the start of the lane's 32-lane group: lane 45 works as lane 13 above base
                // 32, so j = 11 reads lane 43.
                results[i] = values[(i & ~std::size_t{31}) + static_cast<std::size_t>(j)];
                valid[i] = p;
            }
            // Writing starts only after every result is known, since the destination may be an
            // operand that other lanes still had to read.
            for (std::size_t i = 0; i < count; ++i) {
                write(states[i], collective->GetDest(0), results[i]);
                if (collective->DestsCount() > 1) {
                    write(states[i], collective->GetDest(1), valid[i] ? 0xFFFFFFFFu : 0u);
                }
            }
        } else if (inst == I::Shuffle) {
            std::vector<u32> values;
            std::vector<u32> indexes;
            for (LaneState& lane : states) {
                values.push_back(read(lane, collective->GetSource(0)));
                indexes.push_back(read(lane, collective->GetSource(1)));
            }
            for (std::size_t i = 0; i < states.size(); ++i) {
                // The index counts over all lanes, not within a group of 32.
                const u32 value = indexes[i] < values.size() ? values[indexes[i]] : 0xDEADBEEFu;
                write(states[i], collective->Dest(), value);
            }
        } else if (inst != I::SubgroupBarrier) {
            if (!SharedMatrixMultiply) {
                Fail("no shared matrix multiply given");
            }
            // Memory id and base come from lane 0 alone, and the callback runs once for the whole
            // group.
            SharedMatrixMultiply(inst, static_cast<int>(read(states[0], collective->GetSource(0))),
                                 read(states[0], collective->GetSource(1)));
        }
        // Releases the lanes together. Without the step past the collective, they would park at
        // the same operation again.
        for (LaneState& lane : states) {
            lane.Waiting = nullptr;
            ++lane.Position;
        }
    }

    std::vector<LaneResult> results;
    for (const LaneState& lane : states) {
        LaneResult r;
        r.ReturnValue = lane.ReturnValue;
        r.Registers = lane.Registers;
        // The outputs are the tail of Args behind the inputs.
        r.Outputs.assign(lane.Args.begin() + function.InArgumentsCount, lane.Args.end());
        results.push_back(std::move(r));
    }
    return results;
}

}  // namespace TestSupport
