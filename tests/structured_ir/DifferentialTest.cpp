// The structured program must compute what the control-flow graph computes: random and
// hand-made IR functions are run by the IR evaluator, then structured and run by the syntax
// tree interpreter on the same arguments and memory.
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "IrBuild.h"
#include "TreeCheck.h"
#include "shader/structured_ir/StructuredProgram.h"
#include "tests/support/AstInterpreter.h"
#include "tests/support/IrEvaluator.h"
#include "tests/support/TestStructuringServices.h"

namespace StructuredIrTests {
namespace {

using TestSupport::EvalResult;
using TestSupport::ShaderMemory;
namespace SP = SIR::StructuredProgram;

// Constant buffer slot shared by StartMemory, which fills it with 8 words, and by the random Cb
// reads, whose index stays in 0 to 7.
constexpr int CbSlot = 1;

// Builds the memory a run begins with. The contents depend on the seed alone, so the IR run and
// the tree run get equal memories without sharing one. The fills draw from a single generator in
// sequence, so reordering them changes the data a seed stands for.
ShaderMemory StartMemory(std::uint32_t seed) {
    ShaderMemory m;
    std::mt19937 rng(seed);
    auto fill = [&](std::size_t n) {
        std::vector<std::uint32_t> v(n);
        for (auto& w : v) {
            // Small words, 0 to 15, make comparisons against the small constants of the generated
            // code go both ways.
            w = rng() % 16;
        }
        return v;
    };
    m.Shared[0] = fill(8);
    m.Shared[1] = fill(8);
    m.Local[0] = fill(8);
    // Storage is twice as large as the others: random statements touch words 0 to 7, and the final
    // results go to word 8 and up, where no later random load can read them.
    m.Storage[0] = fill(16);
    m.ConstantBuffers[CbSlot] = fill(8);
    return m;
}

// One configuration of the structuring step; CompareRuns hands the three values to
// MakeStructuredProgram. Generated functions do not depend on it.
struct Mode {
    bool Ampere;
    bool Debug;
    SIR::TargetLanguage Language;
};

// Found by GoogleTest through argument-dependent lookup, so it has to stay in the namespace of
// Mode. The text may hold spaces and hyphens because test names come from the name generator
// instead.
void PrintTo(const Mode& m, std::ostream* os) {
    *os << (m.Ampere ? "Ampere" : "Maxwell") << (m.Debug ? " debug" : "")
        << (m.Language == SIR::TargetLanguage::Glsl ? " GLSL" : " SPIR-V");
}

// Text for failure messages. Of the memories it prints storage buffer 0 alone, so two results that
// compare unequal can still look the same here if they differ elsewhere.
std::string Describe(const EvalResult& r) {
    std::string s = fmt::format("end={} ret={} out=[", static_cast<int>(r.How),
                                r.ReturnValue ? fmt::format("{}", *r.ReturnValue) : "none");
    for (auto v : r.OutArguments) {
        s += fmt::format("{} ", v);
    }
    s += "] storage=[";
    for (auto v : r.Memory.Storage.at(0)) {
        s += fmt::format("{} ", v);
    }
    return s + "]";
}

// Runs every function-0 argument set through the IR, structures, and runs the tree. Returns
// false when the IR run hit the step limit (the case proves nothing).
bool CompareRuns(std::vector<IR::Function*> functions, IR::IrArena& arena, const Mode& mode,
                 const std::vector<std::vector<std::uint32_t>>& argSets, std::uint32_t seed, const std::string& what) {
    // Must outlive both the structuring and the tree run: the binding lambda below holds a
    // reference to it.
    TestSupport::TestStructuringServices services;
    services.BindingBase = 3;
    TestSupport::EvalOptions irOptions;
    // Needed because an unconditional back edge is not guarded by fuel, so a random function can
    // keep looping. 5000 steps bound such a run.
    irOptions.StepLimit = 5000;
    std::vector<EvalResult> expected;
    {
        // The expected results are collected before MakeStructuredProgram receives the same
        // function objects, so whatever structuring does to them cannot influence the reference
        // run.
        TestSupport::IrEvaluator ir(functions, irOptions);
        for (const auto& args : argSets) {
            // Start memory is rebuilt for each argument set, so stores made under one set are not
            // visible to the next.
            expected.push_back(ir.Run(0, args, StartMemory(seed)));
            if (expected.back().How == EvalResult::End::StepLimit) {
                // One endless argument set drops the whole case, even if earlier sets finished,
                // and nothing is structured.
                return false;
            }
        }
    }
    auto program = SP::MakeStructuredProgram(arena, functions, services, mode.Language, mode.Debug, mode.Ampere);
    for (const auto& f : program->Functions) {
        // Correct results are not enough: the main block must also be free of gotos and pass the
        // tree check, whose empty string means no complaint. The loop covers called functions as
        // well as function 0.
        EXPECT_EQ(CountGotos(f->MainBlock), 0) << what;
        EXPECT_EQ(CheckTree(*f), "") << what << "\n" << Print(*f);
    }
    TestSupport::EvalOptions astOptions;
    // The tree has a budget 200 times that of the IR, since its steps need not match IR steps one
    // to one.
    astOptions.StepLimit = 1000000;
    // The tree refers to constant buffers by binding while ShaderMemory is keyed by slot. The
    // services object that took part in structuring translates back.
    astOptions.CbBindingToSlot = [&](int binding) { return services.SlotOfBinding(binding); };
    TestSupport::AstInterpreter ast(*program, astOptions);
    for (std::size_t i = 0; i < argSets.size(); ++i) {
        EvalResult actual;
        // An exception from the interpreter becomes a test failure with the tree printed. The
        // result is still true, because false is reserved for the step limit and would let the
        // caller skip the case silently.
        try {
            actual = ast.Run(0, argSets[i], StartMemory(seed));
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": " << e.what() << "\n" << Print(*program->Functions[0]);
            return true;
        }
        EXPECT_TRUE(actual == expected[i]) << what << " args #" << i << "\n expected " << Describe(expected[i])
                                           << "\n actual   " << Describe(actual) << "\n"
                                           << Print(*program->Functions[0]);
    }
    return true;
}

// ---- random functions ----

// A random function over a few variables: blocks of arithmetic, memory accesses and copies,
// ending in fall-through, forward branches, guarded backward branches or returns. Every block
// decrements a fuel counter, and every backward branch is only taken while fuel remains, so
// every run ends. In SSA form every block but the entry starts with one phi per variable.
class RandomFunction {
public:
    // maxBlocks must be at least 2, since Build takes a remainder by maxBlocks - 1. The ssa flag
    // changes how values are held but not how many random numbers are drawn, so one seed yields
    // the same program in both forms.
    RandomFunction(std::uint32_t seed, bool ssa, int maxBlocks = 8, int fuel = 12)
        : rng_(seed), ssa_(ssa), maxBlocks_(maxBlocks), fuel_(fuel) {}

    IR::Function* Build(IR::IrArena& arena) {
        // Gives 2 to maxBlocks blocks: with maxBlocks 8 the remainder is 0 to 6, so the count is 2
        // to 8.
        const int blockCount = 2 + static_cast<int>(rng_() % static_cast<unsigned>(maxBlocks_ - 1));
        IrBuild b(arena, blockCount);
        // Points at a local, so the private methods that use build_ may run only while Build is
        // active.
        build_ = &b;
        // The shape is drawn before any statement, so targets are known up front and Terminate
        // merely carries out the plan.
        PlanTerminators(blockCount);

        vars_.assign(VarCount, nullptr);
        // The operands holding the variables at the end of each block. The phis need them per
        // predecessor, and a back edge's predecessor is built later than the block it enters.
        std::vector<std::vector<IR::Operand*>> endValues(static_cast<std::size_t>(blockCount));
        std::vector<std::vector<IR::Operand*>> phiDests(static_cast<std::size_t>(blockCount));
        nonSsaVars_.clear();
        for (int v = 0; v < VarCount; ++v) {
            nonSsaVars_.push_back(b.Local());
        }
        for (int blk = 0; blk < blockCount; ++blk) {
            if (blk == 0) {
                for (int v = 0; v < VarCount; ++v) {
                    // Variables 0 and 1 start from the two input arguments, 2 and 3 from constants
                    // 0 to 4. The fuel variable draws a constant too, which is then replaced by
                    // fuel_.
                    IR::Operand* init = v < 2 ? b.Arg(v) : b.C(static_cast<int>(rng_() % 5));
                    if (v == Fuel) {
                        init = b.C(fuel_);
                    }
                    vars_[static_cast<std::size_t>(v)] = Assign(0, v, I::Copy, {init});
                }
            } else if (ssa_) {
                for (int v = 0; v < VarCount; ++v) {
                    // The phi destination exists before the phi does, so the block's statements
                    // can already read it. Restarting from such destinations also means that no
                    // block reads a variable straight from another block, which might not dominate
                    // it.
                    IR::Operand* d = b.Local();
                    phiDests[static_cast<std::size_t>(blk)].push_back(d);
                    vars_[static_cast<std::size_t>(v)] = d;
                }
            }
            IR::Operand* one = b.C(1);
            // Runs before the statements and the terminator, so a guarded back edge tests the
            // reduced value. With fuel 12, the twelfth block executed brings it to 0 and a guarded
            // back edge there is not taken.
            vars_[Fuel] = Assign(blk, Fuel, I::Subtract, {vars_[Fuel], one});
            const int statements = static_cast<int>(rng_() % 5);
            for (int s = 0; s < statements; ++s) {
                Statement(blk);
            }
            Terminate(blk, blockCount);
            endValues[static_cast<std::size_t>(blk)] = vars_;
        }
        // Phis are filled in last, when all branches have set the predecessor lists and every
        // endValues entry exists. The entry block is skipped, as it has no phis. A block without
        // predecessors gets phis with an empty source list.
        if (ssa_) {
            for (int blk = 1; blk < blockCount; ++blk) {
                for (int v = 0; v < VarCount; ++v) {
                    std::vector<std::pair<int, IR::Operand*>> sources;
                    for (IR::BasicBlock* pred : b.Block(blk)->Predecessors) {
                        sources.emplace_back(
                            pred->Index, endValues[static_cast<std::size_t>(pred->Index)][static_cast<std::size_t>(v)]);
                    }
                    b.Phi(blk, phiDests[static_cast<std::size_t>(blk)][static_cast<std::size_t>(v)], sources);
                }
            }
        }
        return b.Function("fun0", true, 2, 1);
    }

    // The helper the random functions call: returns arg0 * 3 + 1, output argument arg0 ^ 5.
    static IR::Function* Helper(IR::IrArena& arena) {
        IrBuild b(arena, 1);
        IR::Operand* times = b.Op(0, I::Multiply, {b.Arg(0), b.C(3)});
        IR::Operand* r = b.Op(0, I::Add, {times, b.C(1)});
        IR::Operand* o = b.Op(0, I::BitwiseExclusiveOr, {b.Arg(0), b.C(5)});
        b.Copy(0, b.Arg(1), o);
        // The functions under test reach this one by its position in the list, so it must be
        // passed to CompareRuns at index 1.
        b.Return(0, r);
        return b.Function("helper", true, 1, 1);
    }

private:
    static constexpr int VarCount = 5;
    // Index of the fuel counter, the last variable. Statements pick their destination from the
    // variables below it, so they can read the fuel but not change it.
    static constexpr std::size_t Fuel = 4;

    enum class Term { Fall, Forward, Backward, Return };
    // The planned end of one block. Target matters for Forward and Backward alone, and OnTrue, the
    // condition value that takes the branch, matters only when Conditional is set.
    struct Plan {
        Term Kind;
        int Target;
        bool OnTrue;
        bool Conditional;
    };

    // Draws one ending per block. Beyond the entry and before the last block, r gives 30% back
    // edges, 30% forward branches, 10% returns and 30% fall-through. The entry may not branch
    // back, so there r below 3 goes to the forward case.
    void PlanTerminators(int blockCount) {
        plans_.clear();
        for (int blk = 0; blk < blockCount; ++blk) {
            Plan p{Term::Fall, blk + 1, true, false};
            const unsigned r = rng_() % 10;
            // The last block has no later block to branch to, so it returns or, for r below 4,
            // ends in a conditional back edge.
            if (blk == blockCount - 1) {
                p = Plan{Term::Return, 0, true, false};
                if (r < 4 && blk > 0) {
                    // The target lies in 1 to blk, so a block can loop to itself, but the entry,
                    // which sets the initial values and the fuel, is not re-entered.
                    p = Plan{Term::Backward, 1 + static_cast<int>(rng_() % static_cast<unsigned>(blk)), rng_() % 2 == 0,
                             true};
                }
            } else if (r < 3 && blk > 0) {
                // A few back edges are unconditional: such loops end only through a forward exit.
                p = Plan{Term::Backward, 1 + static_cast<int>(rng_() % static_cast<unsigned>(blk)), rng_() % 2 == 0,
                         rng_() % 6 != 0};
            } else if (r < 6) {
                // Lands in blk + 1 to blockCount - 1. With 8 blocks and blk 5 the remainder is
                // taken by 2, giving 6 or 7. The divisor is at least 1 because the last block was
                // handled above.
                const int target = blk + 1 + static_cast<int>(rng_() % static_cast<unsigned>(blockCount - blk - 1));
                p = Plan{Term::Forward, target, rng_() % 2 == 0, rng_() % 3 != 0};
            } else if (r < 7) {
                p = Plan{Term::Return, 0, true, false};
            }
            plans_.push_back(p);
        }
    }

    IR::Operand* Var() { return vars_[rng_() % VarCount]; }

    // Assigns variable v: a fresh local in SSA form, the variable's one local otherwise.
    IR::Operand* Assign(int blk, int v, I inst, IR::OperandView sources) {
        // In SSA form the null destination leaves it to Op to supply the operand. The caller has
        // to store the result in vars_, as this method does not update it.
        IR::Operand* dest = ssa_ ? nullptr : nonSsaVars_[static_cast<std::size_t>(v)];
        return build_->Op(blk, inst, sources, dest);
    }

    // Emits one random statement into the block. Cases that produce a value break and reach the
    // vars_ update at the end; cases without one must return early, or the update would put a null
    // operand into vars_.
    void Statement(int blk) {
        IrBuild& b = *build_;
        const int v = static_cast<int>(rng_() % (VarCount - 1));
        IR::Operand* x = Var();
        // A third of the time a constant from -2 to 4, otherwise a variable. It is drawn even for
        // statements that ignore it.
        IR::Operand* y = rng_() % 3 == 0 ? b.C(static_cast<int>(rng_() % 7) - 2) : Var();
        IR::Operand* result = nullptr;
        switch (rng_() % 16) {
        case 0: result = Assign(blk, v, I::Add, {x, y}); break;
        case 1: result = Assign(blk, v, I::Subtract, {x, y}); break;
        case 2: result = Assign(blk, v, I::Multiply, {x, y}); break;
        case 3: result = Assign(blk, v, I::BitwiseExclusiveOr, {x, y}); break;
        case 4: {
            IR::Operand* amount = b.C(static_cast<int>(rng_() % 4));
            result = Assign(blk, v, I::ShiftLeft, {x, amount});
            break;
        }
        case 5: {
            IR::Operand* c = b.Op(blk, I::CompareLess, {x, y});
            IR::Operand* z = Var();
            result = Assign(blk, v, I::ConditionalSelect, {c, z, x});
            break;
        }
        case 6: result = Assign(blk, v, I::Copy, {x}); break;
        case 7: {
            // Swap two variables.
            const int w = static_cast<int>(rng_() % (VarCount - 1));
            // SSA form emits no code: the two names trade operands, and the crossing shows up in
            // the phis of the successors. The plain form needs the temporary, since the first copy
            // overwrites the old value of v.
            if (ssa_) {
                std::swap(vars_[static_cast<std::size_t>(v)], vars_[static_cast<std::size_t>(w)]);
            } else {
                IR::Operand* t = b.Op(blk, I::Copy, {vars_[static_cast<std::size_t>(v)]});
                b.Copy(blk, nonSsaVars_[static_cast<std::size_t>(v)], vars_[static_cast<std::size_t>(w)]);
                b.Copy(blk, nonSsaVars_[static_cast<std::size_t>(w)], t);
            }
            return;
        }
        case 8: {
            IR::Operand* id = b.C(static_cast<int>(rng_() % 2));
            // The mask keeps a computed index within the 8 words of the shared memory, whatever x
            // holds.
            IR::Operand* index = b.Op(blk, I::BitwiseAnd, {x, b.C(7)});
            result = build_->Load(blk, SK::SharedMemory, {id, index},
                                  ssa_ ? nullptr : nonSsaVars_[static_cast<std::size_t>(v)]);
            break;
        }
        case 9: {
            IR::Operand* id = b.C(static_cast<int>(rng_() % 2));
            IR::Operand* index = b.C(static_cast<int>(rng_() % 8));
            b.Store(blk, SK::SharedMemory, {id, index, x});
            return;
        }
        case 10: {
            IR::Operand* index = b.C(static_cast<int>(rng_() % 8));
            b.Store(blk, SK::StorageBuffer, {b.C(0), b.C(0), index, x});
            return;
        }
        case 11: {
            IR::Operand* index = b.Op(blk, I::BitwiseAnd, {x, b.C(7)});
            IR::Operand* zero = b.C(0);
            IR::Operand* field = b.C(0);
            result = build_->Load(blk, SK::StorageBuffer, {zero, field, index},
                                  ssa_ ? nullptr : nonSsaVars_[static_cast<std::size_t>(v)]);
            break;
        }
        case 12:
            if (rng_() % 2 == 0) {
                b.Effect(blk, I::Barrier);
                return;
            } else {
                // A call of the helper (function 1) with one output argument.
                IR::Operand* r = ssa_ ? b.Local() : nonSsaVars_[static_cast<std::size_t>(v)];
                IR::Operand* o = b.Local();
                // Destinations are the return value and then the output argument; the constant 1
                // picks the callee by its index in the function list. For x = 3 the helper gives r
                // = 10 and o = 6, and the exclusive or below makes 12, so a mistake in either one
                // changes the variable.
                b.Block(blk)->Operations.AddLast(IR::Operation::New(b.Arena(), I::Call, 0, {r, o}, {b.C(1), x}));
                result = Assign(blk, v, I::BitwiseExclusiveOr, {r, o});
            }
            break;
        case 13: result = Assign(blk, v, I::Add, {x, b.Cb(CbSlot, static_cast<int>(rng_() % 8))}); break;
        case 14: {
            IR::Operand* f = b.Op(blk, I::ConvertS32ToFP32, {x});
            IR::Operand* g = b.Op(blk, I::Multiply | I::FP32, {f, b.CF(0.5f)});
            result = Assign(blk, v, I::ConvertFP32ToS32, {g});
            break;
        }
        default: {
            // The store and the load draw their indexes separately, so the load sees x when they
            // happen to match and an older word otherwise. Moving the load over the store would
            // then change the result in some cases.
            IR::Operand* index = b.C(static_cast<int>(rng_() % 8));
            b.Store(blk, SK::LocalMemory, {b.C(0), index, x});
            IR::Operand* back = b.Load(blk, SK::LocalMemory, {b.C(0), b.C(static_cast<int>(rng_() % 8))});
            result = Assign(blk, v, I::BitwiseOr, {back, y});
            break;
        }
        }
        vars_[static_cast<std::size_t>(v)] = result;
    }

    // Emits the comparison into the block itself, after its statements, so it sees the variables'
    // final values there. The mask with 1 in the last form tests whether x is even.
    IR::Operand* Condition(int blk) {
        IrBuild& b = *build_;
        IR::Operand* x = Var();
        IR::Operand* y = rng_() % 2 == 0 ? b.C(static_cast<int>(rng_() % 6)) : Var();
        switch (rng_() % 3) {
        case 0: return b.Op(blk, I::CompareLess, {x, y});
        case 1: return b.Op(blk, I::CompareNotEqual, {x, y});
        default: {
            IR::Operand* masked = b.Op(blk, I::BitwiseAnd, {x, b.C(1)});
            return b.Op(blk, I::CompareEqual, {masked, b.C(0)});
        }
        }
    }

    void Terminate(int blk, int blockCount) {
        IrBuild& b = *build_;
        const Plan& p = plans_[static_cast<std::size_t>(blk)];
        switch (p.Kind) {
        case Term::Fall: b.Fall(blk); return;
        case Term::Return: Finish(blk); return;
        case Term::Forward:
            if (!p.Conditional) {
                b.Branch(blk, p.Target);
                return;
            }
            b.BranchIf(blk, p.OnTrue, Condition(blk), p.Target, rng_() % 2 == 0);
            return;
        case Term::Backward: {
            if (!p.Conditional) {
                b.Branch(blk, p.Target);
                return;
            }
            IR::Operand* c = Condition(blk);
            // Fuel is combined with the condition so that running out forces the exit whichever
            // way the branch is taken. A branch on true needs c and fuel left.
            IR::Operand* fuelLeft = b.Op(blk, I::CompareGreater, {vars_[Fuel], b.C(0)});
            if (p.OnTrue) {
                IR::Operand* taken = b.Op(blk, I::BitwiseAnd, {c, fuelLeft});
                b.BranchIf(blk, true, taken, p.Target, rng_() % 2 == 0);
            } else {
                // A branch on false is taken when its operand is false, so the guard is inverted:
                // c or no fuel is false exactly when c is false and fuel remains.
                IR::Operand* noFuel = b.Op(blk, I::LogicalNot, {fuelLeft});
                IR::Operand* notTaken = b.Op(blk, I::BitwiseOr, {c, noFuel});
                b.BranchIf(blk, false, notTaken, p.Target, rng_() % 2 == 0);
            }
            (void)blockCount;
            return;
        }
        }
    }

    // Makes the final state observable: variables 0 to 3 go to storage words 8 to 11, variable 1
    // also to the output argument, which follows the two inputs as argument 2, and variable 0 is
    // returned. The fuel counter is not stored.
    void Finish(int blk) {
        IrBuild& b = *build_;
        for (int v = 0; v < 4; ++v) {
            b.Store(blk, SK::StorageBuffer, {b.C(0), b.C(0), b.C(8 + v), vars_[static_cast<std::size_t>(v)]});
        }
        b.Copy(blk, b.Arg(2), vars_[1]);
        b.Return(blk, vars_[0]);
    }

    std::mt19937 rng_;
    bool ssa_;
    int maxBlocks_;
    int fuel_;
    IrBuild* build_ = nullptr;
    std::vector<Plan> plans_;
    std::vector<IR::Operand*> vars_;
    std::vector<IR::Operand*> nonSsaVars_;
};

class RandomFunctions : public testing::TestWithParam<Mode> {};

// Runs each seed in SSA and plain form, 2 * seeds cases in total, and stops at the first failure
// so that its message names one seed. That seed also fills the start memory.
void CompareRandomFunctions(const Mode& mode, int maxBlocks, int fuel, std::uint32_t seeds, int minCompared) {
    const std::vector<std::vector<std::uint32_t>> argSets = {{0, 0}, {3, 5}, {7, 2}, {1, 6}};
    int compared = 0;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        for (bool ssa : {true, false}) {
            IR::IrArena arena;
            RandomFunction gen(seed, ssa, maxBlocks, fuel);
            IR::Function* f = gen.Build(arena);
            IR::Function* helper = RandomFunction::Helper(arena);
            const std::string what = fmt::format("seed {} {}", seed, ssa ? "ssa" : "plain");
            // The helper has to come second, because generated calls name function 1.
            if (CompareRuns({f, helper}, arena, mode, argSets, seed, what)) {
                ++compared;
            }
            if (testing::Test::HasFailure()) {
                return;
            }
        }
    }
    // Guards against a test that passes by skipping: cases dropped at the step limit are not
    // counted, and too many of them fail the test.
    EXPECT_GT(compared, minCompared);
}

// 1000 seeds in two forms make 2000 cases, of which more than 1500 must have been compared.
TEST_P(RandomFunctions, SmallFunctions) { CompareRandomFunctions(GetParam(), 8, 12, 1000, 1500); }

// Deeper nesting: many gotos whose elimination builds loops around earlier breaks and labels.
TEST_P(RandomFunctions, LargeFunctions) { CompareRandomFunctions(GetParam(), 24, 60, 800, 1000); }

INSTANTIATE_TEST_SUITE_P(Modes, RandomFunctions,
                         testing::Values(Mode{false, false, SIR::TargetLanguage::Spirv},
                                         Mode{true, false, SIR::TargetLanguage::Spirv},
                                         Mode{false, true, SIR::TargetLanguage::Spirv},
                                         Mode{false, false, SIR::TargetLanguage::Glsl}),
                         [](const testing::TestParamInfo<Mode>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs distinct names, so the parts are joined without separators,
                             // as in MaxwellDebugSpirv.
                             std::string name = info.param.Ampere ? "Ampere" : "Maxwell";
                             name += info.param.Debug ? "Debug" : "";
                             name += info.param.Language == SIR::TargetLanguage::Glsl ? "Glsl" : "Spirv";
                             return name;
                         });

// ---- hand-made functions ----

using FixtureBuilder = std::vector<IR::Function*> (*)(IR::IrArena&);

// Stores the values from word 8 of storage buffer 0 upward, leaving words 0 to 7 as they were. The
// buffer has 16 words, so at most 8 values fit.
void StoreResults(IrBuild& b, int blk, std::initializer_list<IR::Operand*> values) {
    int word = 8;
    for (IR::Operand* v : values) {
        b.Store(blk, SK::StorageBuffer, {b.C(0), b.C(0), b.C(word++), v});
    }
}

// Two loop-carried values swapped on every iteration (phis reading each other).
std::vector<IR::Function*> SwapLoop(IR::IrArena& arena) {
    IrBuild b(arena, 3);
    IR::Operand* a0 = b.Op(0, I::Copy, {b.Arg(0)});
    IR::Operand* c0 = b.Op(0, I::Copy, {b.Arg(1)});
    IR::Operand* i0 = b.Op(0, I::Copy, {b.C(0)});
    b.Fall(0);
    IR::Operand* a = b.Local();
    IR::Operand* c = b.Local();
    IR::Operand* i = b.Local();
    IR::Operand* i1 = b.Op(1, I::Add, {i, b.C(1)});
    IR::Operand* more = b.Op(1, I::CompareLess, {i1, b.C(4)});
    b.BranchIf(1, true, more, 1);
    // Both phis must read the values from before the iteration. With arguments 1 and 3, c is 3, 1,
    // 3, 1 over the four iterations and 1 is returned. Copying a = c and then c = a in sequence
    // would leave 3 in both.
    b.Phi(1, a, {{0, a0}, {1, c}});
    b.Phi(1, c, {{0, c0}, {1, a}});
    b.Phi(1, i, {{0, i0}, {1, i1}});
    // a is read once, by the phi of c: folding it into that read would see a's new value.
    StoreResults(b, 2, {c, i1});
    b.Return(2, c);
    return {b.Function("fun0", true, 2, 1)};
}

// The loop condition is the predicate computed by the previous iteration.
std::vector<IR::Function*> LoopCarriedPredicate(IR::IrArena& arena) {
    IrBuild b(arena, 3);
    IR::Operand* p0 = b.Op(0, I::CompareLess, {b.Arg(0), b.C(4)});
    IR::Operand* n0 = b.Op(0, I::Copy, {b.C(0)});
    b.Fall(0);
    IR::Operand* p = b.Local();
    IR::Operand* n = b.Local();
    IR::Operand* n1 = b.Op(1, I::Add, {n, b.C(1)});
    IR::Operand* q = b.Op(1, I::CompareLess, {n1, b.Arg(1)});
    // Branches on p, not on the fresh q, so the loop runs once more after q turns false. With
    // arguments 1 and 3, q is false at n1 = 3 but the exit comes at n1 = 4; testing q instead
    // would return 3.
    b.BranchIf(1, true, p, 1);
    b.Phi(1, p, {{0, p0}, {1, q}});
    b.Phi(1, n, {{0, n0}, {1, n1}});
    StoreResults(b, 2, {n1});
    b.Return(2, n1);
    return {b.Function("fun0", true, 2, 1)};
}

// One loop head reached by two back edges.
std::vector<IR::Function*> TwoBackEdges(IR::IrArena& arena) {
    IrBuild b(arena, 5);
    IR::Operand* i = b.Local();
    IR::Operand* s = b.Local();
    b.Copy(0, i, b.Arg(0));
    b.Copy(0, s, b.C(0));
    b.Fall(0);
    b.Op(1, I::Add, {i, b.C(1)}, i);
    IR::Operand* odd = b.Op(1, I::BitwiseAnd, {i, b.C(1)});
    IR::Operand* even = b.Op(1, I::CompareEqual, {odd, b.C(0)});
    // Even values skip block 2, and both 2 and 3 can go back to 1. From argument 5: i = 6 gives s
    // = 100, 7 gives 107, 8 gives 207, 9 gives 216, and then block 2 falls into 3 for 316.
    b.BranchIf(1, true, even, 3);
    b.Op(2, I::Add, {s, i}, s);
    IR::Operand* more2 = b.Op(2, I::CompareLess, {i, b.C(9)});
    b.BranchIf(2, true, more2, 1);
    b.Op(3, I::Add, {s, b.C(100)}, s);
    IR::Operand* more3 = b.Op(3, I::CompareLess, {i, b.C(9)});
    b.BranchIf(3, true, more3, 1);
    StoreResults(b, 4, {s, i});
    b.Return(4, s);
    return {b.Function("fun0", true, 2, 1)};
}

// A branch out of an inner loop to the code after the outer loop.
std::vector<IR::Function*> BreakOutOfNestedLoops(IR::IrArena& arena) {
    IrBuild b(arena, 6);
    IR::Operand* i = b.Local();
    IR::Operand* j = b.Local();
    IR::Operand* s = b.Local();
    b.Copy(0, i, b.C(0));
    b.Copy(0, s, b.C(0));
    b.Fall(0);
    b.Copy(1, j, b.C(0));
    b.Fall(1);
    b.Op(2, I::Add, {j, b.C(1)}, j);
    b.Op(2, I::Add, {s, j}, s);
    IR::Operand* limit = b.Op(2, I::Add, {b.Arg(0), b.C(12)});
    IR::Operand* out = b.Op(2, I::CompareGreater, {s, limit});
    // Leaves both loops at once. With arguments 1 and 3 the limit is 13: the first outer pass ends
    // at s = 10, the second reaches 11, 13 and 16, and exits with i = 1 and j = 3. Arguments 0 and
    // 0 leave through the outer condition instead.
    b.BranchIf(2, true, out, 5);
    IR::Operand* inner = b.Op(3, I::CompareLess, {j, b.C(4)});
    b.BranchIf(3, true, inner, 2);
    b.Op(4, I::Add, {i, b.C(1)}, i);
    IR::Operand* outer = b.Op(4, I::CompareLess, {i, b.Arg(1)});
    b.BranchIf(4, true, outer, 1);
    StoreResults(b, 5, {s, i, j});
    b.Return(5, s);
    return {b.Function("fun0", true, 2, 1)};
}

// Returns before the end, one of them from inside a loop.
std::vector<IR::Function*> EarlyReturns(IR::IrArena& arena) {
    IrBuild b(arena, 5);
    IR::Operand* x = b.Local();
    b.Op(0, I::Multiply, {b.Arg(0), b.C(3)}, x);
    IR::Operand* small = b.Op(0, I::CompareLess, {x, b.C(10)});
    // Branches when the comparison is false, so x below 10 falls into the return of block 1.
    // Arguments 5 and 2 start at 15 and go 13, 11, 9, 7 in the loop of blocks 2 and 3, then return
    // 1007. An input that gets here needs a positive second argument, or x would not shrink.
    b.BranchIf(0, false, small, 2);
    StoreResults(b, 1, {x});
    b.Return(1, x);
    b.Op(2, I::Subtract, {x, b.Arg(1)}, x);
    IR::Operand* low = b.Op(2, I::CompareLess, {x, b.C(8)});
    b.BranchIf(2, true, low, 4);
    IR::Operand* positive = b.Op(3, I::CompareGreater, {x, b.C(0)});
    b.BranchIf(3, true, positive, 2);
    IR::Operand* r = b.Op(4, I::Add, {x, b.C(1000)});
    StoreResults(b, 4, {r});
    b.Return(4, r);
    return {b.Function("fun0", true, 2, 1)};
}

// A branch into the middle of a loop.
std::vector<IR::Function*> JumpIntoLoop(IR::IrArena& arena) {
    IrBuild b(arena, 4);
    IR::Operand* s = b.Local();
    IR::Operand* i = b.Local();
    b.Copy(0, s, b.Arg(1));
    b.Copy(0, i, b.C(0));
    IR::Operand* skip = b.Op(0, I::CompareLess, {b.Arg(0), b.C(3)});
    // Gives the loop of blocks 1 and 2 two entries, so neither block dominates the other.
    // Arguments 1 and 3 enter at block 2 and end with 62; entering at block 1 would give 78.
    b.BranchIf(0, true, skip, 2);
    b.Op(1, I::Add, {s, b.C(1)}, s);
    b.Fall(1);
    b.Op(2, I::Multiply, {s, b.C(2)}, s);
    b.Op(2, I::Add, {i, b.C(1)}, i);
    IR::Operand* more = b.Op(2, I::CompareLess, {i, b.C(4)});
    b.BranchIf(2, true, more, 1);
    StoreResults(b, 3, {s, i});
    b.Return(3, s);
    return {b.Function("fun0", true, 2, 1)};
}

// A call of a function with an output argument.
std::vector<IR::Function*> CallWithOutput(IR::IrArena& arena) {
    IrBuild callee(arena, 1);
    IR::Operand* twice = callee.Op(0, I::Multiply, {callee.Arg(0), callee.C(2)});
    callee.Copy(0, callee.Arg(1), twice);
    IR::Operand* next = callee.Op(0, I::Add, {callee.Arg(0), callee.C(1)});
    callee.Return(0, next);
    IR::Function* helper = callee.Function("helper", true, 1, 1);

    IrBuild b(arena, 1);
    IR::Operand* r = b.Local();
    IR::Operand* o = b.Local();
    IR::Operand* arg = b.Op(0, I::Add, {b.Arg(0), b.Arg(1)});
    // The helper must be at index 1 of the returned list to match the constant. With arguments 1
    // and 3 the call gets 4, giving r = 5, o = 8 and a returned sum of 13.
    b.Block(0)->Operations.AddLast(IR::Operation::New(arena, I::Call, 0, {r, o}, {b.C(1), arg}));
    IR::Operand* sum = b.Op(0, I::Add, {r, o});
    StoreResults(b, 0, {r, o});
    b.Return(0, sum);
    return {b.Function("fun0", true, 2, 1), helper};
}

// A control-flow skeleton: every block folds its index into a trace (t = t * 3 + index) and
// ends as its row says; conditions test bits of the trace, back edges only while fuel lasts.
struct Edge {
    enum Kind { Fall, Jump, IfTrue, IfFalse, Ret } What;
    int Target;
};

std::vector<IR::Function*> TraceCfg(IR::IrArena& arena, const std::vector<Edge>& edges) {
    const int n = static_cast<int>(edges.size());
    IrBuild b(arena, n);
    IR::Operand* t = b.Local();
    IR::Operand* fuel = b.Local();
    b.Copy(0, t, b.Arg(0));
    b.Copy(0, fuel, b.C(30));
    for (int i = 0; i < n; ++i) {
        IR::Operand* m = b.Op(i, I::Multiply, {t, b.C(3)});
        // The multiplication makes the trace depend on the order of visits and not just on their
        // number. Starting from 0, visiting blocks 0, 1, 2 gives 0, 1, 5, while 0, 2, 1 gives 0,
        // 2, 7.
        b.Op(i, I::Add, {m, b.C(i)}, t);
        b.Op(i, I::Subtract, {fuel, b.C(1)}, fuel);
        const Edge& e = edges[static_cast<std::size_t>(i)];
        IR::Operand* mixed = b.Op(i, I::Add, {t, b.Arg(1)});
        IR::Operand* bit = b.Op(i, I::BitwiseAnd, {mixed, b.C(2)});
        IR::Operand* c = b.Op(i, I::CompareEqual, {bit, b.C(0)});
        // A target at or before the block itself counts as a back edge and gets the fuel guard.
        // Jump rows are not guarded, so a backward Jump would need another way out of its loop.
        if ((e.What == Edge::IfTrue || e.What == Edge::IfFalse) && e.Target <= i) {
            IR::Operand* left = b.Op(i, I::CompareGreater, {fuel, b.C(0)});
            if (e.What == Edge::IfTrue) {
                c = b.Op(i, I::BitwiseAnd, {c, left});
            } else {
                IR::Operand* none = b.Op(i, I::LogicalNot, {left});
                c = b.Op(i, I::BitwiseOr, {c, none});
            }
        }
        switch (e.What) {
        case Edge::Fall: b.Fall(i); break;
        case Edge::Jump: b.Branch(i, e.Target); break;
        case Edge::IfTrue: b.BranchIf(i, true, c, e.Target); break;
        case Edge::IfFalse: b.BranchIf(i, false, c, e.Target); break;
        case Edge::Ret:
            StoreResults(b, i, {t, fuel});
            b.Return(i, t);
            break;
        }
    }
    return {b.Function("fun0", true, 2, 1)};
}

// A goto leaving two loops whose break ends up inside a loop made later for another goto.
std::vector<IR::Function*> BreakInsideALaterLoop(IR::IrArena& arena) {
    // Blocks 4 and 6 both go back to 2, row 0 enters that loop at block 6, past its head, and row
    // 5 leaves it for 7. Arguments 0 and 0 visit 0, 6, 7 and return 25.
    return TraceCfg(arena, {{Edge::IfTrue, 6},
                            {Edge::Fall, 0},
                            {Edge::Fall, 0},
                            {Edge::IfTrue, 6},
                            {Edge::IfFalse, 2},
                            {Edge::IfTrue, 7},
                            {Edge::IfTrue, 2},
                            {Edge::Ret, 0}});
}

// An unconditional goto out of an If whose later code is entered through a label and falls
// through to the code after the If: that code must not become the If's Else.
std::vector<IR::Function*> LabelInsideAnIfWithAJumpOut(IR::IrArena& arena) {
    // Block 5 is reached only from row 1, as row 4 jumps over it to 8. Arguments 2 and 7 take that
    // jump, visiting 0, 1, 2, 3, 4, 8 and returning 1640; arguments 0 and 0 go through 5, 6, 7 and
    // return 299.
    return TraceCfg(arena, {{Edge::Fall, 0},
                            {Edge::IfTrue, 5},
                            {Edge::IfTrue, 1},
                            {Edge::IfTrue, 7},
                            {Edge::Jump, 8},
                            {Edge::Fall, 0},
                            {Edge::Fall, 0},
                            {Edge::Fall, 0},
                            {Edge::Ret, 0}});
}

// Name doubles as the GoogleTest test name, so it must be unique and made of letters, digits or
// underscores.
struct Fixture {
    const char* Name;
    FixtureBuilder Build;
};

// Test names and parameter texts show the case by its name.
void PrintTo(const Fixture& c, std::ostream* os) { *os << c.Name; }

class HandMadeFunctions : public testing::TestWithParam<Fixture> {};

TEST_P(HandMadeFunctions, TreeComputesWhatTheGraphComputes) {
    const std::vector<std::vector<std::uint32_t>> argSets = {{0, 0}, {1, 3}, {2, 7}, {5, 2}, {9, 9}};
    for (Mode mode : {Mode{false, false, SIR::TargetLanguage::Spirv}, Mode{true, false, SIR::TargetLanguage::Spirv},
                      Mode{false, false, SIR::TargetLanguage::Glsl}, Mode{false, true, SIR::TargetLanguage::Spirv}}) {
        // The functions are built anew in a fresh arena for each mode, so no mode works on objects
        // that an earlier structuring has already received.
        IR::IrArena arena;
        std::vector<IR::Function*> functions = GetParam().Build(arena);
        // Unlike the random tests, a run that hits the step limit fails here, so a new fixture has
        // to end for all five argument sets.
        EXPECT_TRUE(CompareRuns(functions, arena, mode, argSets, 99, GetParam().Name));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HandMadeFunctions,
    testing::Values(Fixture{"SwapLoop", SwapLoop}, Fixture{"LoopCarriedPredicate", LoopCarriedPredicate},
                    Fixture{"TwoBackEdges", TwoBackEdges}, Fixture{"BreakOutOfNestedLoops", BreakOutOfNestedLoops},
                    Fixture{"EarlyReturns", EarlyReturns}, Fixture{"JumpIntoLoop", JumpIntoLoop},
                    Fixture{"CallWithOutput", CallWithOutput}, Fixture{"BreakInsideALaterLoop", BreakInsideALaterLoop},
                    Fixture{"LabelInsideAnIfWithAJumpOut", LabelInsideAnIfWithAJumpOut}),
    [](const testing::TestParamInfo<Fixture>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace StructuredIrTests
