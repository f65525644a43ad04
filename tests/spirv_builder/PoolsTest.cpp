// Generator pools, pools of pools, and reuse of pooled objects across modules and threads.

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "shader/translator/TranslatorException.h"
#include "spirv_builder/Module.h"
#include "spirv_builder/SharedPools.h"

using namespace Spv::Generator;
using Vesmorn::Graphics::Shader::TranslatorException;

namespace {

struct Counted {
    int value = 0;
};

TEST(GeneratorPool, HandsOutChunksInOrderAndRewinds) {
    // The second argument is the chunk size: 200 objects fit the first chunk and the 201st opens
    // another.
    GeneratorPool<Counted> pool(1000, 200);
    EXPECT_EQ(pool.ChunkCount(), 1u);
    std::set<Counted*> distinct;
    Counted* first = nullptr;
    for (int i = 0; i < 200; ++i) {
        Counted* object = pool.Allocate();
        if (i == 0) {
            first = object;
        }
        object->value = i;
        distinct.insert(object);
    }
    EXPECT_EQ(distinct.size(), 200u);
    EXPECT_EQ(pool.ChunkCount(), 1u);
    pool.Allocate();
    EXPECT_EQ(pool.ChunkCount(), 2u);
    // 201 objects are out already; 399 more make 600, which fills three chunks exactly.
    for (int i = 0; i < 399; ++i) {
        pool.Allocate();
    }
    EXPECT_EQ(pool.ChunkCount(), 3u);  // 600 objects in use

    // Rewinding starts again at the first object but keeps the chunks and does not reset what is
    // in them, so a user of the pool must set an object up afresh.
    pool.Rewind();
    Counted* again = pool.Allocate();
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->value, 0);  // as its last user left it
    // Together with `again` this makes 600 objects, which the three existing chunks can serve; the
    // 601st needs a fourth.
    for (int i = 1; i < 600; ++i) {
        pool.Allocate();
    }
    EXPECT_EQ(pool.ChunkCount(), 3u);
    pool.Allocate();
    EXPECT_EQ(pool.ChunkCount(), 4u);
}

// The pool works like a stack. With chunks of two, a and b fill the first and c opens the second,
// so returning c and then b steps back over a chunk boundary.
TEST(GeneratorPool, TakesBackOnlyTheLastObjectAcrossChunks) {
    GeneratorPool<Counted> pool(10, 2);
    Counted* a = pool.Allocate();
    EXPECT_TRUE(pool.GiveBack(a));
    EXPECT_FALSE(pool.GiveBack(a));  // nothing handed out
    EXPECT_EQ(pool.Allocate(), a);
    Counted* b = pool.Allocate();
    Counted* c = pool.Allocate();  // first of the second chunk
    EXPECT_EQ(pool.ChunkCount(), 2u);
    // c was handed out after b, so b is refused until c has gone back.
    EXPECT_FALSE(pool.GiveBack(b));
    EXPECT_TRUE(pool.GiveBack(c));
    EXPECT_TRUE(pool.GiveBack(b));
    EXPECT_EQ(pool.Allocate(), b);
    EXPECT_EQ(pool.Allocate(), c);  // the chunk is reused, not made again
    EXPECT_EQ(pool.ChunkCount(), 2u);
    // With a, b and c in use again, d is the second object of the second chunk.
    Counted* d = pool.Allocate();
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    EXPECT_NE(d, c);
}

TEST(Module, DeduplicatedDeclarationsTakeNoPoolObject) {
    // Declared before the module so that they outlive it. Chunks of four make a leak visible: only
    // two instructions stay in use, and 200 duplicates that were not given back would need many
    // more chunks.
    GeneratorPool<Instruction> instructions(10, 4);
    GeneratorPool<LiteralInteger> literals(10, 200);
    Module m(SpirvVersion13, &instructions, &literals);
    Instruction* s32 = m.TypeInt(Lit(32), Lit(1));
    Instruction* one = m.Constant(s32, Lit(1));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(m.TypeInt(Lit(32), Lit(1)), s32);
        EXPECT_EQ(m.Constant(s32, Lit(1)), one);
    }
    EXPECT_EQ(instructions.ChunkCount(), 1u);
    // The object that the duplicates kept borrowing is now really used, and it must not disturb
    // the constant made before it.
    Instruction* two = m.Constant(s32, Lit(2));
    EXPECT_NE(two->Id(), one->Id());
}

// Equal conversions may share one literal; different types of equal bits never do, and a pool
// that is rewound or takes an object back never hands out a literal that may be overwritten.
TEST(GeneratorPool, SharedLiteralsKeepTheirValueAndType) {
    GeneratorPool<Instruction> instructions(10, 4);
    GeneratorPool<LiteralInteger> literals(10, 4);
    Module m(SpirvVersion13, &instructions, &literals);
    struct Case {
        LiteralInteger* literal;
        IntegerType type;
        uint64_t data;
        uint16_t words;
    };
    // Each call converts the values again, so a later call shows what Lit returns at that moment,
    // not what an earlier one stored.
    auto convertAll = [] {
        return std::vector<Case>{
            {Lit(0), IntegerType::Int32, 0, 1},
            {Lit(0u), IntegerType::Int32, 0, 1},
            {Lit(0.0f), IntegerType::Float32, 0, 1},
            {Lit(int64_t{0}), IntegerType::Int64, 0, 2},
            {Lit(uint64_t{0}), IntegerType::UInt64, 0, 2},
            {Lit(0.0), IntegerType::Float64, 0, 2},
            {Lit(-1), IntegerType::Int32, ~uint64_t{0}, 1},
            {Lit(int64_t{-1}), IntegerType::Int64, ~uint64_t{0}, 2},
            {Lit(true), IntegerType::Int32, 1, 1},
        };
    };
    auto check = [](const std::vector<Case>& cases, const char* when) {
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(cases[i].literal->Type(), cases[i].type) << when << " case " << i;
            EXPECT_EQ(cases[i].literal->Data(), cases[i].data) << when << " case " << i;
            EXPECT_EQ(cases[i].literal->WordCount(), cases[i].words) << when << " case " << i;
        }
    };
    check(convertAll(), "first");
    // This round may get literals shared with the first; their content must still match.
    check(convertAll(), "again");

    // Lit(0) was the very first conversion, and this repeat returns the same object. After the
    // rewind Lit(7) overwrites it, so `zero` then reads 7, and a shared zero remembered from
    // before has to be forgotten.
    LiteralInteger* zero = Lit(0);
    literals.Rewind();
    LiteralInteger* seven = Lit(7);
    EXPECT_EQ(seven, zero);  // the pool's first object again
    check(convertAll(), "after rewind");
    EXPECT_EQ(seven->Data(), 7u);

    LiteralInteger* eight = Lit(8);
    // Succeeds only if the literal was the last one handed out. Lit(9) then takes its object, so
    // the next Lit(8) must find other storage instead of the remembered one.
    ASSERT_TRUE(literals.GiveBack(eight));
    LiteralInteger* nine = Lit(9);
    EXPECT_EQ(nine, eight);
    EXPECT_EQ(Lit(8)->Data(), 8u);
    EXPECT_EQ(nine->Data(), 9u);
}

TEST(ObjectPool, KeepsAtMostMaxCountIdleObjects) {
    int made = 0;
    // The first argument makes an object when none is idle; the second limits how many idle ones
    // are kept.
    Vesmorn::Common::ObjectPool<Counted> pool(
        [&made] {
            ++made;
            return std::make_unique<Counted>();
        },
        1);
    std::unique_ptr<Counted> a = pool.Allocate();
    std::unique_ptr<Counted> b = pool.Allocate();
    EXPECT_EQ(made, 2);
    // The address is noted before the move empties `a`.
    Counted* kept = a.get();
    pool.Release(std::move(a));
    pool.Release(std::move(b));  // dropped: one is already idle
    EXPECT_EQ(pool.IdleCount(), 1u);
    std::unique_ptr<Counted> c = pool.Allocate();
    EXPECT_EQ(c.get(), kept);
    EXPECT_EQ(made, 2);
    std::unique_ptr<Counted> d = pool.Allocate();  // bag empty: factory
    EXPECT_EQ(made, 3);

    // With -1 there is no limit, so both objects stay, although another pool made them.
    Vesmorn::Common::ObjectPool<Counted> unlimited([] { return std::make_unique<Counted>(); }, -1);
    unlimited.Release(std::move(c));
    unlimited.Release(std::move(d));
    EXPECT_EQ(unlimited.IdleCount(), 2u);
}

// A module whose size and content depend on n (n * 20 arithmetic instructions).
std::vector<uint8_t> BuildModule(int n, GeneratorPool<Instruction>* instructions,
                                 GeneratorPool<LiteralInteger>* literals) {
    // Null pools make the module use its own. Either way the bytes must depend on n alone, which
    // the tests below rely on.
    Module m(SpirvVersion13, instructions, literals);
    m.AddCapability(Capability::Shader);
    m.SetMemoryModel(AddressingModel::Logical, MemoryModel::GLSL450);
    Instruction* voidType = m.TypeVoid();
    Instruction* functionType = m.TypeFunction(voidType, false, {});
    Instruction* u32 = m.TypeInt(Lit(32), Lit(0));
    Instruction* f32 = m.TypeFloat(Lit(32));
    Instruction* main = m.Function(voidType, FunctionControlMask::MaskNone, functionType);
    m.AddFunction(main);
    Instruction* entry = m.Label();
    m.AddLabel(entry);
    Instruction* value = m.Constant(u32, Lit(n));
    for (int i = 0; i < n * 20; ++i) {
        // Only seven different values occur, so from the eighth round on this finds an existing
        // constant and gives its pool object back while new arithmetic is being added.
        Instruction* constant = m.Constant(u32, Lit(i % 7));
        Instruction* sum = m.IAdd(u32, value, constant);
        // Feeding the result into the next round chains the instructions, so a wrong id or
        // leftover operand changes the output.
        value = m.ShiftLeftLogical(u32, sum, constant);
        Instruction* asFloat = m.ConvertUToF(f32, value);
        m.GlslSqrt(f32, asFloat);
    }
    m.Return();
    m.FunctionEnd();
    m.AddEntryPoint(ExecutionModel::GLCompute, main, "main", {});
    m.AddExecutionMode(main, ExecutionMode::LocalSize, {Lit(1), Lit(1), Lit(1)});
    return m.Generate();
}

TEST(GeneratorPool, ReusedPoolsDoNotChangeTheNextModule) {
    // Built with fresh pools of its own, so no earlier module can have influenced it.
    const std::vector<uint8_t> reference = BuildModule(3, nullptr, nullptr);

    GeneratorPool<Instruction> instructions(1000, 200);
    GeneratorPool<LiteralInteger> literals(1000, 200);
    // 40 * 20 = 800 rounds add at least 3200 instructions, which is at least 16 chunks of 200.
    BuildModule(40, &instructions, &literals);  // dirties many more objects than the next one uses
    size_t chunks = instructions.ChunkCount();
    EXPECT_GT(chunks, 1u);
    EXPECT_EQ(BuildModule(3, &instructions, &literals), reference);
    // The second run starts from leftovers of an equal module, the first from those of a larger
    // one.
    EXPECT_EQ(BuildModule(3, &instructions, &literals), reference);
    EXPECT_EQ(instructions.ChunkCount(), chunks);  // nothing new made

    // After a failed write the pools are not rewound; the next module still comes out the same.
    {
        // The label is never added, so Generate throws before it reaches the rewind. The block
        // ends this module before the next one takes over the same pools.
        Module failing(SpirvVersion13, &instructions, &literals);
        Instruction* label = failing.Label();
        failing.Branch(label);
        EXPECT_THROW(failing.Generate(), TranslatorException);
    }
    EXPECT_EQ(BuildModule(3, &instructions, &literals), reference);
}

TEST(SharedPools, RentedPoolsAreReturnedAndReused) {
    RentedPools first = RentGeneratorPools();
    // At most one pool of each kind is kept idle, so after two rents none is left, whatever ran
    // before. The first return below is therefore the one that is kept.
    RentedPools second = RentGeneratorPools();
    ASSERT_TRUE(first.instructions && first.literals && second.instructions && second.literals);
    EXPECT_NE(first.instructions.get(), second.instructions.get());
    GeneratorPool<Instruction>* kept = first.instructions.get();
    // Uses the pool before it goes back, so the one rented again is not fresh.
    BuildModule(2, first.instructions.get(), first.literals.get());
    ReturnGeneratorPools(std::move(first));
    ReturnGeneratorPools(std::move(second));  // surplus, dropped
    EXPECT_EQ(IdleInstructionPoolCount(), 1u);
    EXPECT_EQ(IdleLiteralPoolCount(), 1u);
    RentedPools again = RentGeneratorPools();
    EXPECT_EQ(again.instructions.get(), kept);
    EXPECT_EQ(IdleInstructionPoolCount(), 0u);
    ReturnGeneratorPools(std::move(again));
}

TEST(SharedPools, ModulesBuiltOnSeveralThreadsAtOnceAreIdentical) {
    const std::vector<uint8_t> reference = BuildModule(5, nullptr, nullptr);
    constexpr int threadCount = 4;
    // Sized before the threads start, so each thread writes its own element and needs no lock.
    std::vector<std::vector<uint8_t>> results(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // `t` is captured by value because the loop changes it while threads run; `results` can be
        // a reference because it lives until after the joins.
        threads.emplace_back([&results, t] {
            for (int round = 0; round < 5; ++round) {
                RentedPools pools = RentGeneratorPools();
                // Interleave sizes so that the pools carry leftovers of a different module.
                int size = round % 2 == 0 ? 5 : 9;
                std::vector<uint8_t> bytes = BuildModule(size, pools.instructions.get(), pools.literals.get());
                // BuildModule's module has ended by now, so nothing on this thread still uses the
                // pools when another thread rents them.
                ReturnGeneratorPools(std::move(pools));
                if (size == 5) {
                    results[static_cast<size_t>(t)] = std::move(bytes);
                }
            }
        });
    }
    // The results may be read only once the threads have finished, and a std::thread still
    // joinable when destroyed would terminate the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::vector<uint8_t>& result : results) {
        EXPECT_EQ(result, reference);
    }
}

}  // namespace
