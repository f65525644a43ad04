// Storage-buffer accesses and storage helpers, run on the IR evaluator over a fake memory.
#include <fmt/format.h>

#include "GtsFixture.h"
#include "shader/translator/TranslatorException.h"

namespace PassesGlobalTests {
namespace {

// Checks what becomes of global accesses whose address can be traced to storage buffers: inline
// buffer operations, single-target helpers, and helpers that choose among several buffers. A
// buffer is identified by a slot and the word where its address pair starts, packed here with the
// word in the upper half, so Key(3, 16) is 0x100003. The tests build a small function, run the
// pass, find the helper by its generated name and run it over fake buffers, with the memory filled
// in only after the pass because the bindings are looked up then. Helpers for one target take a
// byte offset, while multi-target ones take a full 64-bit address.
constexpr std::uint32_t Key(int slot, int word) {
    return static_cast<std::uint32_t>(word) << 16 | static_cast<std::uint32_t>(slot);
}

// The search resumes one character after each match, so overlapping matches count too.
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// One access of kind on the pair c[3][8] at byte offset arg0 (values arg1, arg2); returns the
// operation's result operand (none for a store).
IR::Operand* TracedAccess(Build& b, I inst, SK kind) {
    // Adding arg0 to the low word of the pair, with the high word used unchanged below, is the
    // form that lets the pass recognise buffer (3, 8) and use arg0 as the byte offset.
    IR::Operand* address = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(0)});
    if (inst == I::Store) {
        b.Store(0, kind, {address, b.Cb(3, 9), b.Arg(1)});
        return nullptr;
    }
    if (inst == I::AtomicCompareAndSwap) {
        return b.Atomic(0, inst, kind, {address, b.Cb(3, 9), b.Arg(1), b.Arg(2)});
    }
    if (inst == I::Load) {
        return b.Load(0, kind, {address, b.Cb(3, 9)});
    }
    return b.Atomic(0, inst, kind, {address, b.Cb(3, 9), b.Arg(1)});
}

// A small load reads the whole word at offset / 4 and takes its bits from there, starting at bit 8
// * (offset % 4). Offset 6 is byte 2 of word 1, 0xAABBCCDD, which gives 0xBB. The signed kinds
// extend the top bit: 0x8001 becomes 0xFFFF8001, while 0x3344 stays as it is.
TEST(StorageOperations, SmallIntegerLoadsExtractTheirBytesFromTheWord) {
    struct Case {
        SK Kind;
        std::uint32_t Offset;
        std::uint32_t Expected;
        const char* Name;
    } const cases[] = {
        {SK::GlobalMemoryU8, 6, 0xBBu, "LoadU8_c3o8"},          // word 1, bits 16..23
        {SK::GlobalMemoryS8, 7, 0xFFFFFFAAu, "LoadS8_c3o8"},    // word 1, bits 24..31, negative
        {SK::GlobalMemoryS8, 4, 0xFFFFFFDDu, "LoadS8_c3o8"},    // word 1, bits 0..7
        {SK::GlobalMemoryS16, 2, 0xFFFF8001u, "LoadS16_c3o8"},  // ShiftRightS32 by 16, sign of 0x8001
        {SK::GlobalMemoryU16, 2, 0x8001u, "LoadU16_c3o8"},     {SK::GlobalMemoryS16, 0, 0x3344u, "LoadS16_c3o8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SCOPED_TRACE(c.Offset);
        Shader shader;
        Build b(shader.Arena, 1);
        // The loaded value is not used by this function, since the helper is run directly and its
        // return value is checked.
        TracedAccess(b, I::Load, c.Kind);
        b.Return(0);
        RunGts(shader, b);
        const int helper = shader.FunctionIndex(c.Name);
        ASSERT_NE(helper, -1) << b.Dump();
        TestSupport::ShaderMemory memory;
        memory.Storage[shader.StorageBinding(3, 8)] = {0x80013344u, 0xAABBCCDDu};
        // The helper already knows its buffer, so the byte offset is its only argument.
        const TestSupport::EvalResult run = Evaluate(shader, b, helper, {c.Offset}, memory);
        EXPECT_EQ(run.ReturnValue, c.Expected) << TestSupport::DumpFunction(*shader.Functions[helper]);
    }
}

// Byte and half-word stores go through a compare-and-swap loop; a write by someone else between
// the read and the swap makes it try again and keep that write.
TEST(StorageOperations, SmallIntegerStoresRetryTheirSwapAndKeepOtherBytes) {
    // In the first row only the low 16 bits of 0x1234BEEF are stored, replacing the upper half of
    // 0x12345678. With interference the word's lower half becomes 0x9999 before the first swap,
    // and the result has to contain both writes. In the last row word 1 goes from 0 to 0x00009999
    // and then, with byte 1 replaced by 0x80, to 0x00008099.
    struct Case {
        SK Kind;
        std::uint32_t Offset;
        std::uint32_t Value;
        bool Interfere;
        std::uint32_t Expected;
    } const cases[] = {
        {SK::GlobalMemoryU16, 2, 0x1234BEEFu, false, 0xBEEF5678u},
        {SK::GlobalMemoryU16, 2, 0xBEEFu, true, 0xBEEF9999u},
        {SK::GlobalMemoryU8, 3, 0xABu, false, 0xAB345678u},
        {SK::GlobalMemoryS8, 5, 0xFFFFFF80u, true, 0x00008099u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Offset);
        Shader shader;
        Build b(shader.Arena, 1);
        TracedAccess(b, I::Store, c.Kind);
        b.Return(0);
        RunGts(shader, b);
        const std::string name = fmt::format("Store{}_c3o8", c.Kind == SK::GlobalMemoryU16  ? "U16"
                                                             : c.Kind == SK::GlobalMemoryU8 ? "U8"
                                                                                            : "S8");
        const int helper = shader.FunctionIndex(name);
        ASSERT_NE(helper, -1) << b.Dump();
        const int binding = shader.StorageBinding(3, 8);
        TestSupport::ShaderMemory memory;
        memory.Storage[binding] = {0x12345678u, 0x00000000u};
        int swaps = 0;
        TestSupport::EvalOptions options;
        // Plays the part of another invocation by changing the word after the helper has read it
        // and before its first swap. The counter rises on each compare-and-swap, with or without
        // interference, because the check below uses it.
        options.BeforeAtomic = [&](TestSupport::ShaderMemory& m, const IR::Operation& atomic) {
            if (atomic.Instruction == I::AtomicCompareAndSwap && swaps++ == 0 && c.Interfere) {
                std::uint32_t& word = m.Storage[binding][c.Offset / 4];
                word = (word & 0xFFFF0000u) | 0x9999u;
            }
        };
        const TestSupport::EvalResult run = Evaluate(shader, b, helper, {c.Offset, c.Value}, memory, 8, 0, options);
        EXPECT_EQ(run.Memory.Storage.at(binding)[c.Offset / 4], c.Expected);
        // An undisturbed store succeeds at its first swap. One interference makes that swap fail,
        // and the second, based on the newly read word, succeeds.
        EXPECT_EQ(swaps, c.Interfere ? 2 : 1);
        EXPECT_FALSE(run.ReturnValue.has_value());
    }
}

// For Spirv the access becomes a native atomic in the block itself, with the byte offset shifted
// right by 2 to a word index. For Glsl the same access becomes a helper that reads the word,
// computes the signed maximum and swaps it in.
TEST(StorageOperations, SignedAtomicMaxIsInlineForSpirvAndACasLoopHelperElsewhere) {
    {
        Shader shader;
        Build b(shader.Arena, 1);
        TracedAccess(b, I::AtomicMaxS32, SK::GlobalMemory);
        b.Return(0);
        RunGts(shader, b);
        // The address addition stays in the block although nothing uses its result any more; the
        // atomic takes its index from arg0 directly.
        EXPECT_EQ(b.Dump(), "b0:\n"
                            "  %0 = Add cb3[8], arg0\n"
                            "  %1 = ShiftRightU32 arg0, 0x2\n"
                            "  %2 = AtomicMaxS32 [StorageBuffer] 0x1, 0x0, %1, arg1\n"
                            "  Return\n");
    }
    Shader shader;
    Build b(shader.Arena, 1);
    TracedAccess(b, I::AtomicMaxS32, SK::GlobalMemory);
    b.Return(0);
    RunGts(shader, b, Translation::TargetLanguage::Glsl);
    const int helper = shader.FunctionIndex("AtomicMaxS32_c3o8");
    ASSERT_NE(helper, -1) << b.Dump();
    const std::string body = TestSupport::DumpFunction(*shader.Functions[static_cast<std::size_t>(helper)]);
    EXPECT_EQ(CountOf(body, "AtomicMaxS32"), 1) << body;  // the name only
    EXPECT_EQ(CountOf(body, "AtomicCompareAndSwap [StorageBuffer]"), 1) << body;
    const int binding = shader.StorageBinding(3, 8);
    // The values tell signed from unsigned comparison: max(-5, 3) must be 3, where an unsigned one
    // would keep 0xFFFFFFFB, and the largest positive value must win over 0x80000000, the smallest
    // negative one. In the second row -5 stays, being greater than -9.
    struct Case {
        std::uint32_t Old, Value, After;
    } const cases[] = {
        {0xFFFFFFFBu, 3, 3}, {0xFFFFFFFBu, 0xFFFFFFF7u, 0xFFFFFFFBu}, {0x7FFFFFFFu, 0x80000000u, 0x7FFFFFFFu}};
    for (const Case& c : cases) {
        TestSupport::ShaderMemory memory;
        // Byte offset 12 selects word 3, so a helper that used the offset without dividing it by 4
        // would miss the value.
        memory.Storage[binding] = {0, 0, 0, c.Old};
        const TestSupport::EvalResult run = Evaluate(shader, b, helper, {12, c.Value}, memory);
        // Like the native atomic, the loop helper returns the value from before the operation,
        // whether or not the maximum changed it.
        EXPECT_EQ(run.ReturnValue, c.Old);
        EXPECT_EQ(run.Memory.Storage.at(binding)[3], c.After);
    }
}

TEST(StorageOperations, TheSameAccessTwiceSharesOneHelper) {
    Shader shader;
    Build b(shader.Arena, 1);
    TracedAccess(b, I::Load, SK::GlobalMemoryU8);
    TracedAccess(b, I::Load, SK::GlobalMemoryU8);
    TracedAccess(b, I::Load, SK::GlobalMemoryU16);
    b.Return(0);
    RunGts(shader, b);
    // Slot 0 for the function under test, one helper for both byte loads and one for the half-word
    // load.
    ASSERT_EQ(shader.Functions.size(), 3u);
    const std::string dump = b.Dump();
    const std::string u8Call = fmt::format("Call 0x{:X}, ", shader.FunctionIndex("LoadU8_c3o8"));
    const std::size_t first = dump.find(u8Call);
    ASSERT_NE(first, std::string::npos) << dump;
    EXPECT_NE(dump.find(u8Call, first + 1), std::string::npos) << dump;
    EXPECT_NE(shader.FunctionIndex("LoadU16_c3o8"), -1);
}

// Candidates of a load through a phi of two traced addresses: pairs (1, 8) and (2, 4), tested in
// ascending key order by one helper.
struct MultiTarget {
    // S has to be declared before B, which is built on its arena.
    Shader S;
    Build B{S.Arena, 4};
    int Helper = -1;

    explicit MultiTarget(bool unaligned = false) {
        // The option must be in place before RunGts at the end of the constructor, as it affects
        // how the helper is generated.
        S.Accessor.UnalignedStorageBuffer = unaligned;
        // A nonzero arg0 leads to the address based on pair (2, 4), zero to the one based on pair
        // (1, 8).
        B.BranchIf(0, B.Arg(0), 2, 1);
        IR::Operand* a1 = B.Op(1, I::Add, {B.Cb(1, 8), B.Arg(1)});
        B.Fall(1, 3);
        IR::Operand* a2 = B.Op(2, I::Add, {B.Cb(2, 4), B.Arg(1)});
        B.Fall(2, 3);
        IR::Operand* low = B.Local();
        IR::Operand* high = B.Local();
        B.Phi(3, high, {{1, B.Cb(1, 9)}, {2, B.Cb(2, 5)}});
        B.Phi(3, low, {{1, a1}, {2, a2}});
        IR::Operand* value = B.Load(3, SK::GlobalMemory, {low, high});
        B.Store(3, SK::Output, {B.C(0), value});
        B.Return(3);
        RunGts(S, B);
        // Keys sort by word offset first because it is in the upper half: (2, 4) is 0x40002 and
        // (1, 8) is 0x80001, so c2o4 leads in the name. Helper stays -1 if no such function was
        // made.
        Helper = S.FunctionIndex("LoadMulti_c2o4_c1o8");
    }
};

TEST(StorageOperations, MultiTargetHelperTestsEachRangeAtItsEdges) {
    MultiTarget m;
    ASSERT_NE(m.Helper, -1) << m.B.Dump();
    const int b1 = m.S.StorageBinding(1, 8);
    const int b2 = m.S.StorageBinding(2, 4);
    TestSupport::ShaderMemory memory;
    // Pair (1, 8): base 0x1_0000_0100 with a size so large that only the high word rejects
    // addresses just below the base. Pair (2, 4): base 0x5000, 32 bytes.
    memory.ConstantBuffers[1] = std::vector<std::uint32_t>(11, 0);
    memory.ConstantBuffers[1][8] = 0x100;
    memory.ConstantBuffers[1][9] = 1;
    memory.ConstantBuffers[1][10] = 0xFFFFFF00u;
    // Words 4 and 5 are the base address, low word first, and word 6 is the size in bytes, 0x20
    // for the eight words of this buffer.
    memory.ConstantBuffers[2] = {0, 0, 0, 0, 0x5000, 0, 0x20};
    memory.Storage[b1] = {0x1000, 0x1001, 0x1002};
    // Every word differs from those of the other buffer, so the result shows both which range
    // matched and which word was read.
    memory.Storage[b2] = {0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007};
    struct Case {
        std::uint32_t Low, High, Expected;
        const char* What;
    } const cases[] = {
        {0x100, 1, 0x1000, "base of the first pair"},
        {0x108, 1, 0x1002, "inside the first pair"},
        {0xFC, 1, 0, "just below the base: the borrow fails the high word"},
        {0x108, 2, 0, "high word above"},
        {0x108, 0, 0, "high word below"},
        {0x5000, 0, 0x2000, "base of the second pair"},
        {0x501C, 0, 0x2007, "last word of the second pair"},
        {0x5020, 0, 0, "base + size"},
        {0x4FFC, 0, 0, "below the second pair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // The helper is called directly with an address, without going through the branches.
        // Address 0x501C is 0x1C bytes past the base, so word 7 with 0x2007 is read; 0x5020 is
        // 0x20 bytes past it, equal to the size, and gives 0.
        const TestSupport::EvalResult run = Evaluate(m.S, m.B, m.Helper, {c.Low, c.High}, memory);
        EXPECT_EQ(run.ReturnValue, c.Expected);
    }
}

// The inline path and the multi-target helper reach the same host word for one address, with
// the exact base when unaligned buffers are not declared and the aligned-down base when they are.
TEST(StorageOperations, InlineAndMultiTargetMeasureOffsetsFromTheSameBase) {
    for (const bool unaligned : {false, true}) {
        SCOPED_TRACE(unaligned ? "unaligned storage buffers" : "exact bases");
        Shader shader;
        shader.Accessor.UnalignedStorageBuffer = unaligned;
        // The alignment is set in both rounds, but it changes the result only when unaligned
        // buffers are enabled.
        shader.Accessor.StorageBufferOffsetAlignment = 16;
        Build b(shader.Arena, 4);
        IR::Operand* direct = b.Op(0, I::Add, {b.Cb(3, 8), b.Arg(1)});
        // This load has a single possible buffer and is rewritten in place, while the one in block
        // 3 can come from two and goes through the helper. Both read the same address when arg0 is
        // 0.
        IR::Operand* inlineValue = b.Load(0, SK::GlobalMemory, {direct, b.Cb(3, 9)});
        b.Store(0, SK::Output, {b.C(0), inlineValue});
        b.BranchIf(0, b.Arg(0), 2, 1);
        IR::Operand* a1 = b.Op(1, I::Add, {b.Cb(3, 8), b.Arg(1)});
        b.Fall(1, 3);
        IR::Operand* a2 = b.Op(2, I::Add, {b.Cb(4, 0), b.Arg(1)});
        b.Fall(2, 3);
        IR::Operand* low = b.Local();
        IR::Operand* high = b.Local();
        b.Phi(3, high, {{1, b.Cb(3, 9)}, {2, b.Cb(4, 1)}});
        b.Phi(3, low, {{1, a1}, {2, a2}});
        IR::Operand* multiValue = b.Load(3, SK::GlobalMemory, {low, high});
        b.Store(3, SK::Output, {b.C(1), multiValue});
        b.Return(3);
        RunGts(shader, b);
        // The name lists (4, 0) first, because its key 0x4 is below 0x80003.
        ASSERT_NE(shader.FunctionIndex("LoadMulti_c4o0_c3o8"), -1) << b.Dump();

        const int binding = shader.StorageBinding(3, 8);
        TestSupport::ShaderMemory memory;
        memory.ConstantBuffers[3] = std::vector<std::uint32_t>(11, 0);
        memory.ConstantBuffers[3][8] = 0x1008;  // not a multiple of 16
        memory.ConstantBuffers[3][10] = 0x100;
        memory.ConstantBuffers[4] = {0x9000, 0, 0x100};
        // Eight words more than the 0x100 bytes of the declared size, because with a base rounded
        // down to 0x1000 the buffer's data starts two words in and ends later.
        memory.Storage[binding] = std::vector<std::uint32_t>(0x48);
        for (std::uint32_t i = 0; i < 0x48; ++i) {
            memory.Storage[binding][i] = 0x100 + i;
        }
        memory.Storage[shader.StorageBinding(4, 0)] = std::vector<std::uint32_t>(0x40, 0);
        // Address 0x1010: word 2 of a buffer bound at 0x1008, word 4 of one bound at 0x1000.
        const TestSupport::EvalResult run = Evaluate(shader, b, 0, {0, 8}, memory);
        const std::uint32_t expected = unaligned ? 0x104u : 0x102u;
        EXPECT_EQ(run.Memory.Outputs.at({3, 0}), expected) << b.Dump();
        EXPECT_EQ(run.Memory.Outputs.at({3, 1}), expected) << TestSupport::DumpFunction(
            *shader.Functions[static_cast<std::size_t>(shader.FunctionIndex("LoadMulti_c4o0_c3o8"))]);
    }
}

// Unlike a small-integer atomic with no traced buffer, which the pass replaces by 0 and logs, one
// on a known buffer ends the pass with an exception.
TEST(StorageOperations, SmallIntegerAtomicOnATracedBufferIsNotImplemented) {
    Shader shader;
    Build b(shader.Arena, 1);
    TracedAccess(b, I::AtomicAdd, SK::GlobalMemoryU16);
    b.Return(0);
    try {
        RunGts(shader, b);
        // Reached only if the pass returns normally, which must count as a failure here.
        FAIL() << "no failure";
    } catch (const Vesmorn::Graphics::Shader::TranslatorException& e) {
        EXPECT_EQ(e.KindName(), "NotImplementedException");
        EXPECT_EQ(e.Message(), "The method or operation is not implemented.");
    }
}

// A name is made of the instruction, the small-integer type if there is one, "Multi" for several
// targets, and then slot and word of each key in the order given. A floating-point flag stays part
// of the instruction's text, and an empty key list leaves out the buffer part.
TEST(StorageOperations, HelperNames) {
    struct Case {
        I Inst;
        SK Kind;
        bool Multi;
        std::vector<std::uint32_t> Keys;
        const char* Expected;
    } const cases[] = {
        {I::Load, SK::GlobalMemoryU8, false, {Key(3, 16)}, "LoadU8_c3o16"},
        {I::AtomicAdd, SK::GlobalMemory, true, {Key(2, 4), Key(1, 8)}, "AtomicAddMulti_c2o4_c1o8"},
        {I::AtomicAdd | I::FP32, SK::GlobalMemory, false, {Key(1, 0)}, "AtomicAdd, FP32_c1o0"},
        {I::Store, SK::GlobalMemoryS16, true, {}, "StoreS16Multi"},
    };
    IR::IrArena arena;
    for (const Case& c : cases) {
        // The operation has neither a destination nor sources, so the name has to come from the
        // instruction and storage kind alone, together with the flag and keys passed beside it.
        IR::Operation* op = IR::Operation::New(arena, c.Inst, c.Kind, nullptr, {});
        EXPECT_EQ(Gts::GetFunctionName(op, c.Multi, c.Keys), c.Expected);
    }
}

}  // namespace
}  // namespace PassesGlobalTests
