// Raw helpers of untraced global accesses, run on the IR evaluator over a fake memory pool table
// and host memory.
#include <fmt/format.h>

#include "GtsFixture.h"

namespace PassesGlobalTests {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Checks the helpers that handle global accesses with no known storage buffer, by running them
// against a hand-made translation table and fake host memory. PoolTable writes the table words,
// StandardTable fills in three records, and RawAccess builds a one-access shader, runs the pass on
// it and looks up the resulting helper. A guest address selects a level-1 entry, that entry gives
// a record directly or through a level-2 page, and the record's end and delta decide whether and
// where host memory is touched. The tests bind the table as storage slot 255 word 0 and the dirty
// bits as slot 255 word 1, after the pass has run.
u32 Lo(u64 v) { return static_cast<u32>(v); }
u32 Hi(u64 v) { return static_cast<u32>(v >> 32); }

// The host's table: records from word 0, level 1 from 0x10000, level-2 pages from 0x90000.
struct PoolTable {
    // The tail beyond 0x90000 has room for two level-2 pages of 0x200 entries, so page numbers
    // passed to Level2 must be 0 or 1. Words left at zero mean record 0, whose end is also 0 and
    // which therefore covers no address.
    std::vector<u32> W = std::vector<u32>(0x90000 + 0x200 * 2, 0);

    // A record takes eight words, of which only the end (words 2 and 3) and the delta (words 4 and
    // 5) are filled, low word first. Record 5 thus occupies words 40 to 47 with its end at 42 and
    // 43. The end is exclusive, and the delta is what must be added to a guest address to get the
    // host address.
    void Record(u32 m, u64 end, u64 delta) {
        W[8 * m + 2] = Lo(end);
        W[8 * m + 3] = Hi(end);
        W[8 * m + 4] = Lo(delta);
        W[8 * m + 5] = Hi(delta);
    }
    // The mask keeps 19 bits of granule number, which covers 40 address bits. GuestA >> 21 is
    // 0x91A2, so its entry is word 0x191A2; an address of 2^40 or more wraps onto the entry of a
    // lower one.
    void Level1(u64 address, u32 entry) { W[0x10000 + ((address >> 21) & 0x7FFFF)] = entry; }
    // Every 2 MiB granule of [from, to).
    void Level1(u64 from, u64 to, u32 entry) {
        // Rounding the start down includes the granule that from lies inside. For GuestA to EndA
        // the loop goes from 0x12'3440'0000 in 2 MiB steps and fills six entries; the granule
        // starting at EndA is not among them.
        for (u64 a = from & ~u64{0x1FFFFF}; a < to; a += 0x200000) {
            Level1(a, entry);
        }
    }
    // A page splits one 2 MiB granule into 512 entries of 4 KiB. GuestPaged has entry 2 in its
    // page, so on page 1 it is word 0x90202.
    void Level2(u32 page, u64 address, u32 record) { W[0x90000 + 0x200 * page + ((address >> 12) & 0x1FF)] = record; }
};

// Record 5 maps the guest range below 0x12_3500_0000 (level 1) to host 0x7F00_0000_1000 + ...;
// record 40 the 4 KiB page at 0x12_3480_2000 (through level-2 page 1); record 6 ends at
// 0x14_0000_0000 with a delta whose low word carries.
constexpr u64 GuestA = 0x12'3456'7000;
// A multiple of 2 MiB, so EndA itself belongs to a granule without an entry.
constexpr u64 EndA = 0x12'3500'0000;
constexpr u64 HostA = 0x7F00'0000'1000;
constexpr u64 GuestPaged = 0x12'3480'2000;
constexpr u64 HostPaged = 0x5000'0000'0000;
constexpr u64 GuestCarry = 0x13'FFFF'FFF0;

PoolTable StandardTable() {
    PoolTable t;
    // This must come before the entry for GuestPaged, which lies in the third of the six granules
    // filled here and has to replace the direct entry for record 5.
    t.Level1(GuestA, EndA, 5);
    t.Record(5, EndA, HostA - GuestA);
    // The top bit makes the entry name a level-2 page instead of a record; the remaining bits are
    // the page number, here 1.
    t.Level1(GuestPaged, 0x80000001u);
    t.Level2(1, GuestPaged, 40);
    t.Record(40, GuestPaged + 0x1000, HostPaged - GuestPaged);
    t.Level1(GuestCarry, 6);
    t.Record(6, 0x14'0000'0000, 0x10'0000'0020);
    return t;
}

// Holds a shader whose single block does one access at the 64-bit address arg0 (low word) and arg1
// (high word), with arg2 as the value where one is needed. Helper is the index of the function
// with the given name after the pass, or -1 when the pass made none, so a test must check it
// before running it. S is declared before B because B is built on S's arena.
struct RawAccess {
    Shader S;
    Build B{S.Arena, 1};
    int Helper = -1;

    RawAccess(I inst, SK kind, const char* name) {
        // Has to be set before RunGts, since the pass reads the accessor while it rewrites the
        // access.
        S.Accessor.GlobalMemoryMap = true;
        if (inst == I::Load) {
            IR::Operand* value = B.Load(0, kind, {B.Arg(0), B.Arg(1)});
            B.Store(0, SK::Output, {B.C(0), value});
        } else if (inst == I::Store) {
            B.Store(0, kind, {B.Arg(0), B.Arg(1), B.Arg(2)});
        } else {
            B.Atomic(0, inst, kind, {B.Arg(0), B.Arg(1), B.Arg(2)});
        }
        B.Return(0);
        RunGts(S, B);
        Helper = S.FunctionIndex(name);
    }

    // Copies the table into a new memory, so a test can alter one case's table without affecting
    // the next.
    TestSupport::ShaderMemory Memory(const PoolTable& table) {
        TestSupport::ShaderMemory memory;
        memory.Storage[S.StorageBinding(255, 0)] = table.W;
        return memory;
    }
};

TEST(MemoryPoolTable, LoadsTranslateThroughBothLevelsAndTheRecordBound) {
    RawAccess load(I::Load, SK::GlobalMemory, "LoadMultiRaw");
    ASSERT_NE(load.Helper, -1) << load.B.Dump();
    EXPECT_TRUE(load.S.Manager.Properties().UsesRawGlobalMemory);
    EXPECT_EQ(load.S.Accessor.LogLines,
              std::vector<std::string>{"Global memory operation \"Load\" traced to no storage buffer: it goes "
                                       "through the memory pool table."});
    struct Case {
        const char* What;
        u64 Address;
        u32 Expected;
        bool WholeSpace;  // record 0 covers every address
    } const cases[] = {
        {"level-1 entry is the record", GuestA, 0xA0000001u, false},
        {"level-1 entry names a level-2 page", GuestPaged + 0x40, 0xB0000002u, false},
        {"one word below the record's end", EndA - 4, 0xA0000003u, false},
        {"the record's end", EndA, 0, false},
        {"no entry: record 0 with end 0", 0x20'0000'0000, 0, false},
        {"low word carries into the high word", GuestCarry, 0xC0000004u, false},
        {"from 2^40 the table is not read: record 0", 0x100'0020'0000, 0xD0000005u, true},
    };
    // The host words for all the rows are present in each run, so a wrong translation that lands
    // on another row's word returns a recognisable wrong value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        PoolTable table = StandardTable();
        table.Level1(0x100'0020'0000, 5);  // ignored: the high word is out of the table's space
        TestSupport::ShaderMemory memory = load.Memory(table);
        if (c.WholeSpace) {
            // Record 0 gets the largest possible end and a delta of 2^32, so 0x100'0020'0000
            // becomes 0x101'0020'0000. Following the level-1 entry planted above would select
            // record 5 instead, as the address wraps onto granule 1.
            memory.Storage[load.S.StorageBinding(255, 0)][3] = 0xFFFFFFFFu;
            memory.Storage[load.S.StorageBinding(255, 0)][2] = 0xFFFFFFFFu;
            memory.Storage[load.S.StorageBinding(255, 0)][5] = 0x1;  // delta 2^32
        }
        memory.Global[HostA] = 0xA0000001u;
        memory.Global[HostPaged + 0x40] = 0xB0000002u;
        memory.Global[EndA - 4 + (HostA - GuestA)] = 0xA0000003u;
        memory.Global[0x24'0000'0010] = 0xC0000004u;  // lo 0xFFFFFFF0 + 0x20, hi 0x13 + 0x10 + 1
        memory.Global[0x101'0020'0000] = 0xD0000005u;
        const TestSupport::EvalResult run =
            Evaluate(load.S, load.B, load.Helper, {Lo(c.Address), Hi(c.Address)}, memory);
        EXPECT_EQ(run.ReturnValue, c.Expected);
    }
}

TEST(MemoryPoolTable, SmallIntegerLoadAtTheLastByteOfARecord) {
    RawAccess load(I::Load, SK::GlobalMemoryS8, "LoadS8MultiRaw");
    ASSERT_NE(load.Helper, -1) << load.B.Dump();
    TestSupport::ShaderMemory memory = load.Memory(StandardTable());
    memory.Global[EndA - 4 + (HostA - GuestA)] = 0x80123456u;
    // The address EndA - 1 is still below the exclusive end. It selects byte 3 of the host word at
    // EndA - 4, which is 0x80, and sign extension makes that 0xFFFFFF80.
    const TestSupport::EvalResult run = Evaluate(load.S, load.B, load.Helper, {Lo(EndA - 1), Hi(EndA - 1)}, memory);
    EXPECT_EQ(run.ReturnValue, 0xFFFFFF80u);
}

// A store through record r sets bit r % 32 of dirty word r / 32: record 5 gives bit 5 of word 0,
// record 40 gives bit 8 of word 1. The byte store also shows that only the low 8 bits of 0x1AB are
// written, into byte 3, turning 0x11223344 into 0xAB223344. At EndA neither host memory nor the
// dirty words may change.
TEST(MemoryPoolTable, StoresMarkTheRecordDirtyAndSkipAddressesOutside) {
    struct Case {
        const char* What;
        SK Kind;
        const char* Helper;
        u64 Address;
        u32 Value;
        u64 HostWord;
        u32 After;
        int DirtyWord;  // -1: no bit
        u32 DirtyBits;
    } const cases[] = {
        {"byte 3 of a word through record 5", SK::GlobalMemoryU8, "StoreU8MultiRaw", GuestA + 3, 0x1AB, HostA,
         0xAB223344u, 0, 1u << 5},
        {"word through record 40", SK::GlobalMemory, "StoreMultiRaw", GuestPaged + 8, 0xFEEDu, HostPaged + 8, 0xFEEDu,
         1, 1u << 8},
        {"outside every record", SK::GlobalMemory, "StoreMultiRaw", EndA, 0xFEEDu, HostA, 0x11223344u, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        RawAccess store(I::Store, c.Kind, c.Helper);
        ASSERT_NE(store.Helper, -1) << store.B.Dump();
        const int dirty = store.S.StorageBinding(255, 1);
        TestSupport::ShaderMemory memory = store.Memory(StandardTable());
        memory.Storage[dirty] = std::vector<u32>(4, 0);
        memory.Global[HostA] = 0x11223344u;
        memory.Global[HostPaged + 8] = 0;
        const TestSupport::EvalResult run =
            Evaluate(store.S, store.B, store.Helper, {Lo(c.Address), Hi(c.Address), c.Value}, memory);
        EXPECT_EQ(run.Memory.Global.at(c.HostWord), c.After);
        std::vector<u32> expectedDirty(4, 0);
        if (c.DirtyWord >= 0) {
            expectedDirty[static_cast<std::size_t>(c.DirtyWord)] = c.DirtyBits;
        }
        EXPECT_EQ(run.Memory.Storage.at(dirty), expectedDirty);
    }
}

TEST(MemoryPoolTable, VectorLoadIsOneCallAndItsLaterElementsBecomeCopies) {
    Shader shader;
    shader.Accessor.GlobalMemoryMap = true;
    Build b(shader.Arena, 1);
    std::vector<IR::Operand*> elements;
    for (int k = 0; k < 4; ++k) {
        IR::Operand* low = k == 0 ? b.Arg(0) : b.Op(0, I::Add, {b.Arg(0), b.C(4 * k)});
        IR::Operand* value = b.Load(0, SK::GlobalMemory, {low, b.Arg(1)});
        IR::Operation* load = IR::As<IR::Operation>(value->Assigner);
        load->VectorGroup = 7;
        load->VectorElement = k;
        load->VectorCount = 4;
        elements.push_back(value);
    }
    for (int k = 0; k < 4; ++k) {
        b.Store(0, SK::Output, {b.C(k), elements[static_cast<std::size_t>(k)]});
    }
    b.Return(0);
    RunGts(shader, b);
    const int helper = shader.FunctionIndex("LoadGlobalRawX4");
    ASSERT_NE(helper, -1) << b.Dump();
    // The first element is the helper's return value and the other three come back through output
    // arguments, which is why the call below lists %1, %2 and %3 after the address.
    EXPECT_EQ(shader.Functions[static_cast<std::size_t>(helper)]->OutArgumentsCount, 3);
    const std::string dump = b.Dump();
    EXPECT_NE(dump.find(fmt::format("%0 = Call 0x{:X}, arg0, arg1, %1, %2, %3\n", helper)), std::string::npos) << dump;
    EXPECT_EQ(dump.find("Load [GlobalMemory]"), std::string::npos) << dump;

    TestSupport::ShaderMemory memory;
    memory.Storage[shader.StorageBinding(255, 0)] = StandardTable().W;
    for (u32 k = 0; k < 4; ++k) {
        memory.Global[HostA + 4 * k] = 0x100 + k;
    }
    // Function 0 is run here rather than the helper, so the copies that replace the later loads
    // are tested together with the call.
    const TestSupport::EvalResult inside = Evaluate(shader, b, 0, {Lo(GuestA), Hi(GuestA)}, memory);
    const TestSupport::EvalResult outside = Evaluate(shader, b, 0, {Lo(EndA), Hi(EndA)}, memory);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(inside.Memory.Outputs.at({3, k}), 0x100u + static_cast<u32>(k));
        EXPECT_EQ(outside.Memory.Outputs.at({3, k}), 0u);
    }
}

TEST(MemoryPoolTable, SmallIntegerAtomicWithoutATracedBufferIsNeutralised) {
    RawAccess atomic(I::AtomicAdd, SK::GlobalMemoryU16, "AtomicAddU16MultiRaw");
    EXPECT_EQ(atomic.Helper, -1);
    EXPECT_EQ(atomic.S.Accessor.LogLines,
              (std::vector<std::string>{
                  "Global memory operation \"AtomicAdd\" traced to no storage buffer: it goes through the memory "
                  "pool table.",
                  "Global memory operation \"AtomicAdd\" on a small integer traced to no storage buffer: not "
                  "implemented.",
                  "Failed to reserve storage buffer for global memory operation \"AtomicAdd\"."}));
    // The access is gone, but its result stays defined as 0 so that later uses of it would still
    // have a value.
    EXPECT_EQ(atomic.B.Dump(), "b0:\n"
                               "  %0 = Copy [GlobalMemoryU16] 0x0\n"
                               "  Return\n");
}

}  // namespace
}  // namespace PassesGlobalTests
