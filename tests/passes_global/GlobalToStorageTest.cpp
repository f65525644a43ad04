// Tracing of global addresses to constant-buffer base pairs, spilled bases, and the fallback of
// operations that cannot be rewritten.
#include <functional>

#include <fmt/format.h>

#include "GtsFixture.h"
#include "shader/translation/Optimizations/BindlessElimination.h"
#include "shader/translation/Optimizations/BindlessToArray.h"
#include "shader/translation/Optimizations/Optimizer.h"
#include "shader/translation/Optimizations/XmadOptimizer.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/TransformContext.h"

namespace PassesGlobalTests {
namespace {

// One address shape and the base it should trace to. Word and ConstOffset count only when a base
// is expected, because the test stops after the slot check for a negative slot.
struct TraceCase {
    const char* Name;
    // Builds the address in block 0; sets offset to the operand the result must name (none: a
    // constant 0 is expected).
    std::function<IR::Operand*(Build& b, IR::Operand*& offset)> Make;
    int Slot;  // -1: not found
    int Word;
    // Constant added on top of the offset operand. It stays 0 when the constant is itself the
    // offset operand.
    int ConstOffset;
};

TEST(GlobalToStorageTrace, BaseChoiceAndOffsets) {
    // A base address takes two constant-buffer words, low then high, and the trace accepts only an
    // even word as the low one. That is why word 8 is found and words 9 and 7 are not.
    const TraceCase cases[] = {
        {"even constant-buffer word", [](Build& b, IR::Operand*&) { return b.Cb(3, 8); }, 3, 8, 0},
        {"odd constant-buffer word", [](Build& b, IR::Operand*&) { return b.Cb(3, 9); }, -1, 0, 0},
        {"base plus constant",
         [](Build& b, IR::Operand*& offset) {
             // With nothing else added to the base, the constant itself is the offset operand and
             // no separate constant part is reported.
             offset = b.C(12);
             return b.Op(0, I::Add, {b.Cb(3, 8), offset});
         },
         3, 8, 0},
        {"(base plus local) plus constant",
         [](Build& b, IR::Operand*& offset) {
             offset = b.Load(0, SK::Input, {b.C(0), b.C(0)});
             IR::Operand* sum = b.Op(0, I::Add, {b.Cb(3, 8), offset});
             // The outer constant is split off: the result names the inner local as offset and
             // reports 12 separately. The constant comes first here, so the trace must look at
             // both sides of an addition.
             return b.Op(0, I::Add, {b.C(12), sum});
         },
         3, 8, 12},
        {"slot 0 yields to another slot",
         [](Build& b, IR::Operand*& offset) {
             // Both operands are constant-buffer words at even positions, so evenness cannot
             // decide. The expected base is word 4 of slot 0, with the slot 5 word as the offset.
             offset = b.Cb(5, 2);
             return b.Op(0, I::Add, {b.Cb(0, 4), offset});
         },
         0, 4, 0},
        {"slot 1 is the offset (first)",
         [](Build& b, IR::Operand*& offset) {
             // Word 0 of slot 1 is even too, yet it must be taken as the offset. The next case
             // swaps the operands to show that their order does not matter.
             offset = b.Cb(1, 0);
             return b.Op(0, I::Add, {offset, b.Cb(2, 6)});
         },
         2, 6, 0},
        {"slot 1 is the offset (second)",
         [](Build& b, IR::Operand*& offset) {
             offset = b.Cb(1, 0);
             return b.Op(0, I::Add, {b.Cb(2, 6), offset});
         },
         2, 6, 0},
        {"two locals",
         [](Build& b, IR::Operand*&) {
             // Neither side comes from a constant buffer, so there is nothing to use as a base.
             IR::Operand* x = b.Load(0, SK::Input, {b.C(0), b.C(0)});
             IR::Operand* y = b.Load(0, SK::Input, {b.C(0), b.C(1)});
             return b.Op(0, I::Add, {x, y});
         },
         -1, 0, 0},
        {"constant-buffer base at an odd word plus constant",
         [](Build& b, IR::Operand*&) {
             return b.Op(0, I::Add, {b.Cb(3, 7), b.C(4)});
         },
         -1, 0, 0},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Shader shader;
        Build b(shader.Arena, 1);
        IR::Operand* offset = nullptr;
        IR::Operand* address = c.Make(b, offset);
        Gts::GtsContext context(shader.Arena, &shader.Hfm);
        const Gts::SearchResult r = Gts::FindUniqueBaseAddressCb(context, b.Block(0), address, true);
        EXPECT_EQ(r.CbSlot, c.Slot);
        // Without a base the other fields of the result carry no meaning for the test.
        if (c.Slot < 0) {
            continue;
        }
        EXPECT_EQ(r.CbOffset, c.Word);
        EXPECT_EQ(r.ConstOffset, c.ConstOffset);
        if (offset != nullptr) {
            // Compares operand identity, not value: the trace must return the very operand used in
            // the address.
            EXPECT_EQ(r.Offset, offset);
        } else {
            // An address that is the bare base still needs an offset operand, and a constant 0
            // takes that place.
            ASSERT_NE(r.Offset, nullptr);
            EXPECT_EQ(r.Offset->Type, IR::OperandType::Constant);
            EXPECT_EQ(r.Offset->Value, 0);
        }
    }
}

// A base spilled to local memory word 3 is known to later loads of the walk only.
TEST(GlobalToStorageTrace, SpilledToLocalMemoryAndReadBackLater) {
    for (const bool loadFirst : {false, true}) {
        SCOPED_TRACE(loadFirst ? "load before the store" : "store before the load");
        Shader shader;
        Build b(shader.Arena, 1);
        IR::Operand* base = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(0)});
        // The stored value is the low address word with arg0 already added, so the reload has to
        // bring back both the base pair and the offset.
        auto spill = [&] { b.Store(0, SK::LocalMemory, {b.C(0), b.C(3), base}); };
        if (!loadFirst) {
            spill();
        }
        IR::Operand* reloaded = b.Load(0, SK::LocalMemory, {b.C(0), b.C(3)});
        IR::Operand* address = b.Op(0, I::Add, {reloaded, b.C(16)});
        // A global access takes the low address word first and the high word second, here words 8
        // and 9 of slot 3.
        IR::Operand* value = b.Load(0, SK::GlobalMemory, {address, b.Cb(3, 9)});
        if (loadFirst) {
            // Emitted after the access, so when the walk reaches the global load it has not yet
            // met a store to word 3.
            spill();
        }
        b.Store(0, SK::Output, {b.C(0), value});
        b.Return(0);
        RunGts(shader, b);

        const int binding = shader.StorageBinding(3, 8);
        TestSupport::ShaderMemory memory;
        // Word 3 starts at zero, which is what the early reload reads when the store comes later.
        memory.Local[0] = std::vector<std::uint32_t>(4, 0);
        // Words 8 and 9 hold the base address, low word 0x4000 and high word 0.
        memory.ConstantBuffers[3] = {0, 0, 0, 0, 0, 0, 0, 0, 0x4000, 0, 0x100};
        memory.Storage[binding] = std::vector<std::uint32_t>(64);
        for (std::uint32_t i = 0; i < 64; ++i) {
            // Every storage word holds a different value, so the output tells which word was read.
            memory.Storage[binding][i] = 0x500 + i;
        }
        if (!loadFirst) {
            EXPECT_TRUE(shader.Accessor.LogLines.empty());
            const TestSupport::EvalResult run = Evaluate(shader, b, 0, {0x20}, memory);
            // Byte offset 0x20 + 16 from the base: word 12.
            EXPECT_EQ(run.Memory.Outputs.at({3, 0}), 0x50Cu) << b.Dump();
        } else {
            // The failed trace is logged once, but the access is still replaced, by the general
            // helper that has no pair in its name.
            EXPECT_EQ(shader.Accessor.LogLines,
                      std::vector<std::string>{"Failed to find storage buffer for global memory operation \"Load\"."});
            EXPECT_NE(shader.FunctionIndex("LoadMulti"), -1);
            const TestSupport::EvalResult run = Evaluate(shader, b, 0, {0x20}, memory);
            // The reloaded word is 0, so the address is 0 + 16. That lies below the base 0x4000,
            // and the load yields 0.
            EXPECT_EQ(run.Memory.Outputs.at({3, 0}), 0u);
        }
    }
}

// Shared-memory location: byte offset base + 8 of a local base, word index (base + 8) >> 2.
IR::Operand* SharedWord(Build& b, IR::Operand* base) {
    // Each call emits its own addition and shift. Two locations built from the same base are
    // therefore different operands, and the pass has to recognise them as equal by how they are
    // computed.
    IR::Operand* bytes = b.Op(0, I::Add, {b.C(8), base});
    return b.Op(0, I::ShiftRightU32, {bytes, b.C(2)});
}

TEST(GlobalToStorageTrace, SharedLocationHoldingOnePairWithTwoOffsetsGoesMultiTarget) {
    Shader shader;
    Build b(shader.Arena, 1);
    IR::Operand* base = b.Load(0, SK::Input, {b.C(0), b.C(0)});
    IR::Operand* first = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(0)});
    // Same base pair as the first value but a different offset. The reload then has one known base
    // and no single known offset.
    IR::Operand* second = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(1)});
    b.Store(0, SK::SharedMemory, {b.C(0), SharedWord(b, base), first});
    b.Store(0, SK::SharedMemory, {b.C(0), SharedWord(b, base), second});
    IR::Operand* reloaded = b.Load(0, SK::SharedMemory, {b.C(0), SharedWord(b, base)});
    IR::Operand* value = b.Load(0, SK::GlobalMemory, {reloaded, b.Cb(3, 9)});
    b.Store(0, SK::Output, {b.C(0), value});
    b.Return(0);
    RunGts(shader, b);
    // This counts as a successful trace: nothing is logged, although the address has to be
    // resolved at run time.
    EXPECT_TRUE(shader.Accessor.LogLines.empty());
    // The helper's name carries the pair it was made for, slot 3 and word 8, unlike the general
    // helper used when no pair is known.
    const int helper = shader.FunctionIndex("LoadMulti_c3o8");
    ASSERT_NE(helper, -1) << b.Dump();
    EXPECT_NE(b.Dump().find(fmt::format("Call 0x{:X}", helper)), std::string::npos) << b.Dump();
}

TEST(GlobalToStorageTrace, SharedLocationHoldingTwoPairsIsNotTraced) {
    Shader shader;
    Build b(shader.Arena, 1);
    IR::Operand* base = b.Load(0, SK::Input, {b.C(0), b.C(0)});
    IR::Operand* first = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(0)});
    // The offset is the same as before and only the pair differs, so it is the second pair that
    // defeats the trace.
    IR::Operand* second = b.Op(0, I::Add, {b.Cb(4, 0), b.Arg(0)});
    b.Store(0, SK::SharedMemory, {b.C(0), SharedWord(b, base), first});
    b.Store(0, SK::SharedMemory, {b.C(0), SharedWord(b, base), second});
    IR::Operand* reloaded = b.Load(0, SK::SharedMemory, {b.C(0), SharedWord(b, base)});
    b.Load(0, SK::GlobalMemory, {reloaded, b.Cb(3, 9)});
    b.Return(0);
    RunGts(shader, b);
    EXPECT_EQ(shader.Accessor.LogLines,
              std::vector<std::string>{"Failed to find storage buffer for global memory operation \"Load\"."});
    // The load falls back to the general helper, whose name has no pair suffix.
    EXPECT_NE(shader.FunctionIndex("LoadMulti"), -1);
}

// With 31 buffers taken, the first pair gets the last binding; an access to another pair fails,
// is logged and neutralised, and the walk goes on with the accesses after it.
TEST(GlobalToStorageFallback, FailedAccessesAreNeutralisedAndTheWalkGoesOn) {
    Shader shader;
    for (int i = 0; i < 31; ++i) {
        // Takes 31 distinct pairs, at the even words 0 to 60 of slot 7. None of them is a pair
        // used below, so exactly one binding is left for the accesses under test.
        shader.StorageBinding(7, 2 * i);
    }
    Build b(shader.Arena, 1);
    IR::Operand* a = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(0)});
    IR::Operand* first = b.Load(0, SK::GlobalMemory, {a, b.Cb(3, 9)});
    IR::Operand* other = b.Op(0, I::Add, {b.Cb(4, 0), b.Arg(0)});
    b.Store(0, SK::GlobalMemory, {other, b.Cb(4, 1), first});
    // Uses the pair that already has a binding, so it must still be rewritten after the failed
    // store before it.
    IR::Operand* again = b.Load(0, SK::GlobalMemory, {a, b.Cb(3, 9)});
    IR::Operand* lost = b.Atomic(0, I::AtomicAdd, SK::GlobalMemory, {other, b.Cb(4, 1), again});
    // Reads the result of the failing atomic, which therefore has to remain defined after the
    // access is removed.
    b.Store(0, SK::Output, {b.C(0), lost});
    b.Return(0);
    RunGts(shader, b);
    // One line for each failed access, in program order; the two loads of the first pair log
    // nothing.
    EXPECT_EQ(
        shader.Accessor.LogLines,
        (std::vector<std::string>{"Failed to reserve storage buffer for global memory operation \"Store\".",
                                  "Failed to reserve storage buffer for global memory operation \"AtomicAdd\"."}));
    // The failed store disappears, while the failed atomic becomes a copy of 0 so that its reader
    // still has a source. Both loads use binding 0x20 with arg0 >> 2 as word index. The two
    // address additions stay even though nothing reads them, as removing them is not the job of
    // this pass.
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = Add cb3[8], arg0\n"
                        "  %1 = ShiftRightU32 arg0, 0x2\n"
                        "  %2 = Load [StorageBuffer] 0x20, 0x0, %1\n"
                        "  %3 = Add cb4[0], arg0\n"
                        "  %4 = ShiftRightU32 arg0, 0x2\n"
                        "  %5 = Load [StorageBuffer] 0x20, 0x0, %4\n"
                        "  %6 = Copy [GlobalMemory] 0x0\n"
                        "  Store [Output] 0x0, %6\n"
                        "  Return\n");
}

TEST(GlobalToStorageFallback, HelperNeededWithoutAFunctionListFails) {
    Shader shader;
    Build b(shader.Arena, 1);
    IR::Operand* a = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(0)});
    // A byte load is not done inline as a word load is; it needs a helper function.
    b.Load(0, SK::GlobalMemoryU8, {a, b.Cb(3, 9)});
    b.Return(0);
    // Called directly so that null can be passed as the second argument, which leaves the pass
    // nowhere to add the helper.
    Gts::RunPass(shader.Arena, nullptr, b.Blocks(), shader.Manager, shader.Accessor,
                 Translation::TargetLanguage::Spirv);
    EXPECT_EQ(shader.Accessor.LogLines,
              std::vector<std::string>{"Failed to reserve storage buffer for global memory operation \"Load\"."});
    // The result is replaced by 0, and the copy keeps the storage kind of the original load.
    EXPECT_NE(b.Dump().find("Copy [GlobalMemoryU8] 0x0"), std::string::npos) << b.Dump();
}

// A phi whose other sources are undefined stands for its one defined source.
TEST(GlobalToStorageTrace, ThroughAPhiWithOneDefinedSource) {
    Shader shader;
    Build b(shader.Arena, 3);
    // Block 2 is reached either directly from block 0, where no address exists, or through block
    // 1, which computes it. This gives the phi one undefined and one defined source.
    b.BranchIf(0, b.Arg(0), 2, 1);
    IR::Operand* defined = b.Op(1, I::Add, {b.Cb(3, 8), b.Arg(1)});
    b.Fall(1, 2);
    IR::Operand* merged = b.Local();
    b.Phi(2, merged, {{0, IR::OperandHelper::Undef(shader.Arena)}, {1, defined}});
    Gts::GtsContext context(shader.Arena, &shader.Hfm);
    const Gts::SearchResult r = Gts::FindUniqueBaseAddressCb(context, b.Block(2), merged, true);
    EXPECT_EQ(r.CbSlot, 3);
    EXPECT_EQ(r.CbOffset, 8);
    ASSERT_NE(r.Offset, nullptr);
    // The offset is the argument added in block 1, so the trace went through the phi and then
    // through the addition.
    EXPECT_EQ(r.Offset->Type, IR::OperandType::Argument);
}

// The optimizer driver runs the rewrite between its two clean-up runs: a byte load through a
// helper and a word store inline still compute the same afterwards.
TEST(GlobalToStorageTrace, OptimizerDriverRewritesEveryAccess) {
    Shader shader;
    Build b(shader.Arena, 1);
    IR::Operand* from = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(0)});
    IR::Operand* byte = b.Load(0, SK::GlobalMemoryU8, {from, b.Cb(3, 9)});
    IR::Operand* to = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(1)});
    // The byte just loaded is stored as a full word, which ties the helper call and the inline
    // store together in one result.
    b.Store(0, SK::GlobalMemory, {to, b.Cb(3, 9), byte});
    b.Return(0);
    Translation::ShaderDefinitions definitions{ShaderStage::Compute, 1, 1, 1};
    Translation::FeatureFlags features = Translation::FeatureFlags::None;
    Translation::TransformContext context{&shader.Hfm,
                                          b.Blocks(),
                                          definitions,
                                          shader.Manager,
                                          shader.Accessor,
                                          features,
                                          Translation::TargetApi::Vulkan,
                                          Translation::TargetLanguage::Spirv,
                                          ShaderStage::Compute,
                                          shader.Arena};
    Translation::Optimizations::Optimizer::RunPass(context);
    const std::string dump = b.Dump();
    // The closing bracket is left out of the search text so that the byte-sized kind is found as
    // well.
    EXPECT_EQ(dump.find("[GlobalMemory"), std::string::npos) << dump;
    ASSERT_NE(shader.FunctionIndex("LoadU8_c3o8"), -1);

    const int binding = shader.StorageBinding(3, 8);
    TestSupport::ShaderMemory memory;
    memory.Storage[binding] = {0x11223344u, 0xAABBCCDDu, 0, 0};
    const TestSupport::EvalResult run = Evaluate(shader, b, 0, {6, 12}, memory);
    // Byte 6 lies in word 1, 0xAABBCCDD, at bits 16 to 23, which gives 0xBB. It is stored at byte
    // offset 12, which is word 3.
    EXPECT_EQ(run.Memory.Storage.at(binding)[3], 0xBBu) << dump;
}

}  // namespace
}  // namespace PassesGlobalTests

namespace PassesGlobalTests {
namespace {

namespace Optimizer = Translation::Optimizations::Optimizer;

// The optimizer's driver as full sweeps: every block swept until nothing changes, before and
// after global-to-storage and the bindless passes.
void RunDriverWithFullSweeps(Shader& shader, Build& b) {
    const auto sweepAll = [&] {
        bool modified;
        // Goes round until a whole round changes nothing, because a change in one block can open
        // up work in a block already swept.
        do {
            modified = false;
            for (IR::BasicBlock* block : b.Blocks()) {
                // The sweep stands on the left of the || on purpose: with the operands swapped,
                // short-circuiting would skip the remaining blocks of a round once one had
                // changed.
                modified = Optimizer::SweepBlock(shader.Arena, block, shader.Manager) || modified;
            }
        } while (modified);
    };
    // Runs once per block ahead of the first sweep and is not repeated in the fixpoint loop.
    for (IR::BasicBlock* block : b.Blocks()) {
        Translation::Optimizations::XmadOptimizer::RunPass(shader.Arena, block);
    }
    sweepAll();
    RunGts(shader, b);
    // Both bindless passes finish one block before the next, and only after the global accesses
    // are gone. The last sweep then cleans up after all three.
    for (IR::BasicBlock* block : b.Blocks()) {
        Translation::Optimizations::BindlessToArray::RunPass(shader.Arena, block, shader.Manager, shader.Accessor);
        Translation::Optimizations::BindlessElimination::RunPass(shader.Arena, block, shader.Manager, shader.Accessor);
    }
    sweepAll();
}

// Global accesses in later blocks whose rewrite leaves work for the second fixpoint in earlier
// blocks (an address left without readers) and in the rewritten ones.
void BuildRewrittenAccesses(Build& b, bool unaligned) {
    // These two additions serve only as global addresses. Once the accesses in blocks 2 and 3
    // index storage directly, they lose their readers in a block that has no access of its own.
    IR::Operand* address = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(0)});
    IR::Operand* other = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(1)});
    // Multiplying by 1 can be reduced to arg2, and the reader is in the next block, so this
    // simplification crosses a block boundary.
    IR::Operand* scaled = b.Op(0, I::Multiply, {b.Arg(2), b.C(1)});
    b.Fall(0, 1);
    IR::Operand* sum = b.Op(1, I::Add, {scaled, b.Arg(3)});
    b.Fall(1, 2);
    IR::Operand* loaded = b.Load(2, SK::GlobalMemory, {address, b.Cb(3, 9)});
    IR::Operand* mixed = b.Op(2, I::BitwiseExclusiveOr, {loaded, sum});
    b.Store(2, SK::GlobalMemory, {other, b.Cb(3, 9), mixed});
    b.Jump(2, 3);
    // In the aligned case this reads the address that block 2 has just stored to; in the unaligned
    // case it repeats the address block 2 loaded from.
    IR::Operand* again = b.Load(3, SK::GlobalMemory, {unaligned ? address : other, b.Cb(3, 9)});
    b.Copy(3, b.Arg(4), again);
    // Read at the base itself: the rewrite's own nodes fold.
    IR::Operand* first = b.Load(3, SK::GlobalMemory, {b.Cb(3, 8), b.Cb(3, 9)});
    b.Copy(3, b.Arg(5), first);
    b.Return(3);
}

TEST(GlobalToStorageDriver, SecondFixpointStartingFromRewrittenBlocksMatchesFullSweeps) {
    for (const bool unaligned : {false, true}) {
        SCOPED_TRACE(unaligned);
        // The same program is built twice in separate arenas, because both drivers edit their
        // blocks in place. The capability must be set alike on both, or the dumps would differ for
        // that reason alone.
        Shader skipping;
        Shader full;
        skipping.Accessor.UnalignedStorageBuffer = unaligned;
        full.Accessor.UnalignedStorageBuffer = unaligned;
        Build a(skipping.Arena, 4);
        Build b(full.Arena, 4);
        BuildRewrittenAccesses(a, unaligned);
        BuildRewrittenAccesses(b, unaligned);
        Translation::ShaderDefinitions definitions{ShaderStage::Compute, 1, 1, 1};
        Translation::FeatureFlags features = Translation::FeatureFlags::None;
        Translation::TransformContext context{&skipping.Hfm,
                                              a.Blocks(),
                                              definitions,
                                              skipping.Manager,
                                              skipping.Accessor,
                                              features,
                                              Translation::TargetApi::Vulkan,
                                              Translation::TargetLanguage::Spirv,
                                              ShaderStage::Compute,
                                              skipping.Arena};
        Optimizer::RunPass(context);
        RunDriverWithFullSweeps(full, b);
        // Equal dumps mean that the real driver reached the same final program as sweeping every
        // block until nothing changes.
        EXPECT_EQ(a.Dump(), b.Dump());
        // Matching dumps alone would also pass if neither run had rewritten anything, so the
        // absence of global accesses is checked separately.
        EXPECT_EQ(a.Dump().find("[GlobalMemory"), std::string::npos) << a.Dump();
    }
}

}  // namespace
}  // namespace PassesGlobalTests
