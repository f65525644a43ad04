// Translation cost of generated Maxwell (or, with --arch sm86, Ampere) compute shaders of about 1k,
// 4k, 16k and 64k instructions:
// each goes through the front end (job, code file, translation, result file) several times in
// process, then a stream of jobs goes through `qarn_xlate --serve`. Prints the time per
// instruction per size, the serve time per job and whether the largest shader's cost per
// instruction stays within twice the smallest's.
//
//   usage: bench_qarn_xlate [--xlate <qarn_xlate path>] [--reps <n>] [--jobs <n>] [--sizes <n,n,..>]
//                           [--keep <dir>] [--no-val] [--arch sm50|sm86]
// Every size runs in rounds, each size in a process of its own; --reps n gives n rounds of one run
// (default: 3 rounds, a size of k instructions running max(2, largest / 4k) times); --no-val skips
// spirv-val (which takes ~20 s on the 64k module); --keep leaves the code and output files in dir.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "AmpereGen.h"
#include "shader/translator/Translation/Translator.h"
#include "support/MaxwellEncoder.h"
#include "support/SpirvTools.h"
#include "tools/qarn_xlate/Translate.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using DorlXlate::Json;
using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;

constexpr unsigned RZ = 255;
// As a guard, predicate 7 reads as true, so a default Guard leaves an instruction unconditional.
// The compare forms also name it as their second destination, where the result is dropped.
constexpr unsigned PT = 7;
constexpr unsigned TidX = 33;

// Register roles: R0..R15 values, R16/R17 and R18/R19 global pointers, R24.. loop counters,
// R26 thread id, R27 thread id * 4, R28 the thread's shared-memory base.
constexpr unsigned Values = 16;
constexpr unsigned PtrLo = 16;
constexpr unsigned PtrLo2 = 18;
// Loop adds its nesting depth to this number. Block starts loops only at depths 0 and 1, so R24
// and R25 are taken; a loop allowed at depth 2 would overwrite the thread id in R26.
constexpr unsigned Counter = 24;
constexpr unsigned Tid = 26;
constexpr unsigned Tid4 = 27;
constexpr unsigned SharedBase = 28;

// Threads per group, passed to the translator as the job's local size. Memory offsets are
// multiples of 4 * 64 = 256 bytes, so with tid * 4 added (0 to 252) each thread gets a word of its
// own in every 256-byte row.
constexpr std::uint32_t LocalSize = 64;
// Holds 8192 / 256 = 32 rows of one word per thread. The highest address Shared forms is 31 * 256
// + 252 = 8188, the last word. The size has to stay a power of two, because Shared also uses
// SharedBytes - 4 as an address mask.
constexpr std::uint32_t SharedBytes = 8192;
// The shaders' architecture: "sm50" (generated Maxwell code) or "sm86" (ptxas kernel bodies).
std::string Arch = "sm50";

// The condition an instruction runs under: predicate register Pred, negated when Inv is set.
// Writing {} gives an unconditional instruction.
struct Guard {
    unsigned Pred = PT;
    bool Inv = false;
};

// Every form below starts here, so the guard is set in one place and the callers only chain on
// their operand fields.
MaxwellWord Op(const char* pattern, Guard g) { return MaxwellWord(pattern).Pred(g.Pred, g.Inv); }

// Copies the bytes instead of casting the pointer, which would break the aliasing rules. For
// example, 1.0f gives 0x3F800000.
std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Instruction forms (guard first, then destination and sources).
MaxwellWord S2r(unsigned rd, unsigned sr) { return Op("1111000011001x", {}).Dest(rd).Set(20, 8, sr); }
MaxwellWord IaddR(Guard g, unsigned rd, unsigned ra, unsigned rb) {
    return Op("0101110000010x", g).Dest(rd).SrcA(ra).SrcB(rb);
}
// The immediate is a full 32 bits wide, so adding 0xFFFFFFFF subtracts one; Loop counts down that
// way.
MaxwellWord Iadd32i(Guard g, unsigned rd, unsigned ra, std::uint32_t imm) {
    return Op("0001110xxxxxxx", g).Dest(rd).SrcA(ra).Imm32(imm);
}
// Here slot is the constant buffer and word counts 32-bit words, not bytes: (1, 4) reads the c1[4]
// that MakeJob fills in.
MaxwellWord IaddC(Guard g, unsigned rd, unsigned ra, unsigned slot, unsigned word) {
    return Op("0100110000010x", g).Dest(rd).SrcA(ra).Cbuf(slot, word);
}
MaxwellWord ShlI(Guard g, unsigned rd, unsigned ra, std::uint32_t imm) {
    return Op("0011100x01001x", g).Dest(rd).SrcA(ra).Imm20(imm);
}
// Bit 48 chooses between an arithmetic shift, which copies the sign bit in, and a logical one,
// which shifts in zeros.
MaxwellWord ShrI(Guard g, unsigned rd, unsigned ra, std::uint32_t imm, bool isSigned) {
    return Op("0011100x00101x", g).Dest(rd).SrcA(ra).Imm20(imm).Bit(48, isSigned);
}
MaxwellWord XmadR(Guard g, unsigned rd, unsigned ra, unsigned rb, unsigned rc) {
    return Op("0101101100xxxx", g).Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc);
}
// LOP32I: op 0 and, 1 or, 2 xor.
MaxwellWord Lop32i(Guard g, unsigned rd, unsigned ra, std::uint32_t imm, unsigned op) {
    return Op("000001xxxxxxxx", g).Dest(rd).SrcA(ra).Imm32(imm).Set(53, 2, op);
}
// The selecting predicate is fixed to PT, so bit 42, which negates it, decides alone: clear gives
// the minimum, set gives the maximum. Loop relies on the maximum to keep its counter at 1 or more.
MaxwellWord ImnmxI(Guard g, unsigned rd, unsigned ra, std::uint32_t imm, bool max) {
    return Op("0011100x00100x", g).Dest(rd).SrcA(ra).Imm20(imm).Bit(48).Set(39, 3, PT).Bit(42, max);
}
MaxwellWord I2fR(Guard g, unsigned rd, unsigned rb) {
    return Op("0101110010111x", g).Dest(rd).SrcB(rb).Set(8, 2, 2).Set(10, 2, 2).Bit(13);
}
MaxwellWord F2iR(Guard g, unsigned rd, unsigned rb) {
    return Op("0101110010110x", g).Dest(rd).SrcB(rb).Set(8, 2, 2).Bit(12).Set(10, 2, 2).Set(39, 2, 3);
}
MaxwellWord FaddR(Guard g, unsigned rd, unsigned ra, unsigned rb) {
    return Op("0101110001011x", g).Dest(rd).SrcA(ra).SrcB(rb);
}
MaxwellWord FmulR(Guard g, unsigned rd, unsigned ra, unsigned rb) {
    return Op("0101110001101x", g).Dest(rd).SrcA(ra).SrcB(rb);
}
// The immediate field holds the raw bits of the float, hence FloatBits rather than a conversion to
// an integer.
MaxwellWord Fmul32i(Guard g, unsigned rd, unsigned ra, float imm) {
    return Op("00011110xxxxxx", g).Dest(rd).SrcA(ra).Imm32(FloatBits(imm));
}
MaxwellWord FfmaR(Guard g, unsigned rd, unsigned ra, unsigned rb, unsigned rc) {
    return Op("010110011xxxxx", g).Dest(rd).SrcA(ra).SrcB(rb).SrcC(rc);
}
MaxwellWord FfmaC(Guard g, unsigned rd, unsigned ra, unsigned slot, unsigned word, unsigned rc) {
    return Op("010010011xxxxx", g).Dest(rd).SrcA(ra).Cbuf(slot, word).SrcC(rc);
}
MaxwellWord MovC(Guard g, unsigned rd, unsigned slot, unsigned word) {
    return Op("0100110010011x", g).Dest(rd).Cbuf(slot, word);
}
MaxwellWord MovI(Guard g, unsigned rd, std::uint32_t imm) { return Op("0011100x10011x", g).Dest(rd).Imm20(imm); }
// The predicate ps is an operand here, not the guard: the instruction runs either way and takes ra
// when ps, after inv, is true, otherwise rb.
MaxwellWord SelR(Guard g, unsigned rd, unsigned ra, unsigned rb, unsigned ps, bool inv) {
    return Op("0101110010100x", g).Dest(rd).SrcA(ra).SrcB(rb).Set(39, 3, ps).Bit(42, inv);
}
// ISETP/FSETP pd = a <cmp> b, combined with PT by AND.
MaxwellWord IsetpI(unsigned pd, unsigned ra, std::uint32_t imm, unsigned cmp, bool isSigned) {
    return Op("0011011x0110xx", {})
        .SrcA(ra)
        .Imm20(imm)
        .Set(3, 3, pd)
        .Set(0, 3, PT)
        .Set(39, 3, PT)
        .Set(49, 3, cmp)
        .Bit(48, isSigned);
}
// Same layout as IsetpI with a register as second operand, but the compare is fixed to signed
// through bit 48.
MaxwellWord IsetpR(unsigned pd, unsigned ra, unsigned rb, unsigned cmp) {
    return Op("010110110110xx", {})
        .SrcA(ra)
        .SrcB(rb)
        .Set(3, 3, pd)
        .Set(0, 3, PT)
        .Set(39, 3, PT)
        .Set(49, 3, cmp)
        .Bit(48);
}
// The comparison field differs from ISETP: four bits from bit 48, where ISETP has three bits from
// 49 and the signedness at 48. The two Set calls are therefore not interchangeable.
MaxwellWord FsetpR(unsigned pd, unsigned ra, unsigned rb, unsigned cmp) {
    return Op("010110111011xx", {}).SrcA(ra).SrcB(rb).Set(3, 3, pd).Set(0, 3, PT).Set(39, 3, PT).Set(48, 4, cmp);
}
// 32-bit LDG/STG/LDS/STS rd, [ra + offset].
MaxwellWord Mem(const char* pattern, Guard g, unsigned rd, unsigned ra, std::uint32_t offset, bool e) {
    return Op(pattern, g).Dest(rd).SrcA(ra).Set(20, 24, offset).Bit(45, e).Set(48, 3, 4);
}
// The last argument sets the extended-address bit: ra names a register pair with a 64-bit address,
// which is why GlobalPointers fills both PtrLo and PtrLo + 1.
MaxwellWord Ldg(Guard g, unsigned rd, unsigned ra, std::uint32_t off) {
    return Mem("1110111011010x", g, rd, ra, off, true);
}
MaxwellWord Stg(Guard g, unsigned rd, unsigned ra, std::uint32_t off) {
    return Mem("1110111011011x", g, rd, ra, off, true);
}
// Shared memory is addressed by the single 32-bit register ra, so the extended-address bit stays
// clear.
MaxwellWord Lds(Guard g, unsigned rd, unsigned ra, std::uint32_t off) {
    return Mem("1110111101001x", g, rd, ra, off, false);
}
MaxwellWord Sts(Guard g, unsigned rd, unsigned ra, std::uint32_t off) {
    return Mem("1110111101011x", g, rd, ra, off, false);
}
MaxwellWord BarSync() { return Op("1111000010101x", {}); }

// A compute shader of roughly the target instruction count, built from a seeded mix of blocks:
// arithmetic, predicated runs, SSY/SYNC if-else, counted loops (backward branch or PBK/BRK with
// a data-dependent break), forward skips, shared and global memory.
class ShaderGen {
public:
    // The shift-and-xor steps in Next would keep a zero state at zero for good, so the lowest bit
    // is forced on. As a result seeds 4 and 5 give the same sequence.
    explicit ShaderGen(std::uint64_t seed) : state_(seed | 1) {}

    // Adds whole blocks until the target is near, so the result can end above or below it; take
    // the real number from Count. The prologue and epilogue alone make 23 + 9 = 32 instructions,
    // which is what targets up to 39 give. Code and count accumulate in the object, so use one
    // object per shader.
    std::vector<std::uint8_t> Generate(std::size_t target) {
        Prologue();
        // The margin of 16 leaves room for the 9 instructions of the epilogue: four for the
        // pointers, four stores and the EXIT.
        while (count_ + 16 < target) {
            Block(0);
        }
        Epilogue();
        return program_.Bytes();
    }

    // Counts the instructions that went through Emit, so it is meaningful after Generate. Patching
    // a branch replaces a word and does not count again.
    std::size_t Count() const { return count_; }

private:
    // One xorshift step on the state, followed by a multiplication of which the upper 32 bits are
    // returned. The numbers depend on the seed alone.
    std::uint32_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<std::uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
    }
    // A number from 0 to n - 1; n must not be zero.
    unsigned Pick(unsigned n) { return Next() % n; }
    bool Chance(unsigned percent) { return Pick(100) < percent; }
    unsigned Val() { return Pick(Values); }
    // Draws P0 to P5 only. P6 is kept for the loop condition and P7 is PT, so a random compare
    // cannot disturb either.
    unsigned Pred() { return Pick(6); }
    // Words 16 to 63, which end exactly at the 64 words MakeJob gives c1. Starting at 16 keeps
    // random reads off the pointers and the loop count in words 4, 8 and 12.
    std::uint32_t CbufWord() { return 16 + Pick(48); }

    // All instructions have to be added through here, or the count that the per-instruction costs
    // are divided by would be too low. The returned address is what PatchTo needs later for a
    // forward branch.
    std::uint64_t Emit(std::uint64_t word) {
        count_++;
        return program_.Add(word);
    }
    // A branch-like instruction at `at` now made to target the next address.
    void PatchTo(std::uint64_t at, MaxwellWord (*make)(std::int64_t), Guard g, std::uint64_t target) {
        // The word is built anew with the real offset, so the guard must be given again; without
        // it a conditional branch would turn into an unconditional one.
        program_.Patch(at, make(MaxwellProgram::OffsetTo(at, target)).Pred(g.Pred, g.Inv));
    }

    // Sets up the registers the blocks take for granted: thread id, its byte offset, the shared
    // base, all sixteen values and both pointers. That makes 3 + 16 + 4 = 23 instructions, and it
    // has to come before any block.
    void Prologue() {
        Emit(S2r(Tid, TidX));
        Emit(ShlI({}, Tid4, Tid, 2));
        Emit(Iadd32i({}, SharedBase, Tid4, 0));
        for (unsigned r = 0; r < Values; r++) {
            // Even registers get a constant, the same for all threads; odd ones add the thread id
            // to the register before, such as R1 = tid + R0. The blocks so start from a mix of
            // uniform and per-thread values, and r - 1 is already written when it is read.
            if (r % 2 == 0) {
                Emit(MovC({}, r, 1, CbufWord()));
            } else {
                Emit(IaddR({}, r, Tid, r - 1));
            }
        }
        GlobalPointers();
    }

    // Stores R0 to R3 so that values computed by the blocks reach an output. Each register gets a
    // row of its own at 0, 256, 512 and 768 bytes, plus the thread's offset.
    void Epilogue() {
        GlobalPointers();
        for (unsigned r = 0; r < 4; r++) {
            Emit(Stg({}, r, PtrLo2, 4 * LocalSize * r));
        }
        Emit(MaxwellWord::Exit());
    }

    // R16:R17 = c1[4..5] + tid * 4 (input), R18:R19 = c1[8..9] + tid * 4 (output).
    void GlobalPointers() {
        // The low word is added without a carry into the high word, so c1[4] + 252 must not pass
        // 32 bits. With the 0x10000 from MakeJob, thread 3 gets 0x10000 + 12 = 0x1000C.
        Emit(IaddC({}, PtrLo, Tid4, 1, 4));
        Emit(MovC({}, PtrLo + 1, 1, 5));
        Emit(IaddC({}, PtrLo2, Tid4, 1, 8));
        Emit(MovC({}, PtrLo2 + 1, 1, 9));
    }

    // Emits one random instruction under g. It writes only R0 to R15 and no predicate, so callers
    // may put it anywhere without losing pointers, loop counters or the predicate they guard with.
    void Alu(Guard g) {
        // All four registers are drawn first, whether the chosen case needs them or not. They may
        // coincide, so an instruction can overwrite its own source.
        const unsigned d = Val(), a = Val(), b = Val(), c = Val();
        switch (Pick(16)) {
        case 0: Emit(IaddR(g, d, a, b)); break;
        case 1: Emit(Iadd32i(g, d, a, Next() & 0xFFFF)); break;
        case 2: Emit(IaddC(g, d, a, 1, CbufWord())); break;
        case 3: Emit(ShlI(g, d, a, 1 + Pick(8))); break;
        case 4: Emit(ShrI(g, d, a, 1 + Pick(8), Chance(50))); break;
        case 5: Emit(XmadR(g, d, a, b, c)); break;
        case 6: Emit(Lop32i(g, d, a, Next(), Pick(3))); break;
        case 7: Emit(ImnmxI(g, d, a, Pick(1000), Chance(50))); break;
        case 8: Emit(I2fR(g, d, a)); break;
        case 9: Emit(F2iR(g, d, a)); break;
        case 10: Emit(FaddR(g, d, a, b)); break;
        case 11: Emit(FmulR(g, d, a, b)); break;
        // The factors are 0.5, 1.5 and so on up to 7.5.
        case 12: Emit(Fmul32i(g, d, a, 0.5f + static_cast<float>(Pick(8)))); break;
        case 13: Emit(FfmaR(g, d, a, b, c)); break;
        // Seven in ten reads go to c1, the rest to c2, for which MakeJob supplies no contents.
        case 14: Emit(FfmaC(g, d, a, Chance(70) ? 1 : 2, CbufWord(), c)); break;
        default: Emit(MovC(g, d, Chance(70) ? 1 : 2, CbufWord())); break;
        }
    }

    // Writes predicate p from an integer compare with an immediate, an integer compare of two
    // registers or a float compare, with equal chance. The codes 1 to 6 leave out 0 and 7, which
    // for ISETP are the constant false and true.
    void Condition(unsigned p) {
        switch (Pick(3)) {
        case 0: Emit(IsetpI(p, Val(), Pick(512), 1 + Pick(6), Chance(50))); break;
        case 1: Emit(IsetpR(p, Val(), Val(), 1 + Pick(6))); break;
        default: Emit(FsetpR(p, Val(), Val(), 1 + Pick(6))); break;
        }
    }

    // Between 6 and 17 unconditional instructions in a row.
    void Arithmetic() {
        const unsigned n = 6 + Pick(12);
        for (unsigned i = 0; i < n; i++) {
            Alu({});
        }
    }

    // A run of 3 to 8 instructions under one predicate, each in either sense. Where the guard
    // fails, the destination keeps its old value, so the translator has to merge the old and new
    // values without any branch in the code.
    void Predicated() {
        const unsigned p = Pred();
        Condition(p);
        const unsigned n = 3 + Pick(6);
        for (unsigned i = 0; i < n; i++) {
            Alu({p, Chance(50)});
        }
        // Reads p once more after the guarded run; this works because Alu leaves predicates alone.
        Emit(SelR({}, Val(), Val(), Val(), p, Chance(50)));
    }

    // One to four stores to the thread's own words, then as many loads, and last a load from a
    // computed address. Depth is needed only to decide about the barrier.
    void Shared(int depth) {
        const unsigned n = 1 + Pick(4);
        for (unsigned i = 0; i < n; i++) {
            Emit(Sts({}, Val(), SharedBase, 4 * LocalSize * Pick(SharedBytes / (4 * LocalSize))));
        }
        // A barrier has to be reached by all threads of the group. At depth 0 the code is outside
        // every branch and loop, so that holds; deeper down some threads might skip it and the
        // others would wait.
        if (depth == 0 && Chance(50)) {
            Emit(BarSync());
        }
        for (unsigned i = 0; i < n; i++) {
            Emit(Lds({}, Val(), SharedBase, 4 * LocalSize * Pick(SharedBytes / (4 * LocalSize))));
        }
        // An address computed from a value.
        const unsigned t = Val();
        // ANDing with 8188 (0x1FFC) turns any value into a word-aligned address inside shared
        // memory: 0x12345 becomes 0x344. The result overwrites one of R0 to R15.
        Emit(Lop32i({}, t, Val(), SharedBytes - 4, 0));
        Emit(Lds({}, Val(), t, 0));
    }

    // One to three loads through the input pointer, one arithmetic instruction and a store through
    // the output pointer. Offsets reach 15 * 256, so with the thread offset the accesses stay
    // within 4096 bytes of each base, and the bases 0x10000 and 0x40000 keep the two ranges apart.
    void Global() {
        if (Chance(30)) {
            // Recomputes the same addresses, so that the accesses that follow use fresh
            // definitions of the pointer registers.
            GlobalPointers();
        }
        const unsigned n = 1 + Pick(3);
        for (unsigned i = 0; i < n; i++) {
            Emit(Ldg({}, Val(), PtrLo, 4 * LocalSize * Pick(16)));
        }
        Alu({});
        Emit(Stg({}, Val(), PtrLo2, 4 * LocalSize * Pick(16)));
    }

    // SSY pushes the address where the paths join, and each path ends in a SYNC that pops it and
    // goes there. The join is not known until the bodies are out, so SSY and the forward branch
    // are emitted with offset 0 and patched afterwards.
    void IfElse(int depth) {
        const unsigned p = Pred();
        Condition(p);
        const std::uint64_t ssy = Emit(MaxwellWord::Ssy(0));
        // The guard is fixed before the bodies are emitted: they may overwrite p, but the guarded
        // SYNC or branch ahead of them has read it by then.
        const Guard g{p, Chance(50)};
        if (Chance(30)) {
            // if only: a predicated SYNC leaves early.
            Emit(MaxwellWord::Sync().Pred(g.Pred, g.Inv));
            Body(depth + 1);
            Emit(MaxwellWord::Sync());
        } else {
            // Threads for which the guard holds jump to the second body; the others fall through
            // into the first.
            const std::uint64_t bra = Emit(MaxwellWord::Bra(0).Pred(g.Pred, g.Inv));
            Body(depth + 1);
            Emit(MaxwellWord::Sync());
            PatchTo(
                bra, [](std::int64_t o) { return MaxwellWord::Bra(o); }, g, program_.NextAddress());
            Body(depth + 1);
            // The join is the very next address, yet the SYNC is still needed: it takes the SSY
            // entry off the stack, which falling through would leave there.
            Emit(MaxwellWord::Sync());
        }
        // Both bodies are complete now, so the next address is the join. SSY itself is
        // unconditional, hence the empty guard.
        PatchTo(ssy, MaxwellWord::Ssy, {}, program_.NextAddress());
    }

    // A loop counting R24+depth down from a constant-buffer value or an immediate.
    void Loop(int depth) {
        // Loops inside this one have a greater depth and so another counter register; sharing one
        // would upset the outer count.
        const unsigned counter = Counter + static_cast<unsigned>(depth);
        if (Chance(50)) {
            Emit(MovC({}, counter, 1, 12));
            // The loop tests its counter at the end, after subtracting. A count of 0 would wrap to
            // 0xFFFFFFFF and run some four billion times, so it is raised to at least 1. The jobs
            // supply 7 in c1[12].
            Emit(ImnmxI({}, counter, counter, 1, true));
        } else {
            // Between 2 and 31 iterations, known from the code itself, unlike the count read from
            // the constant buffer.
            Emit(MovI({}, counter, 2 + Pick(30)));
        }
        const bool withBreak = Chance(40);
        std::uint64_t pbk = 0;
        if (withBreak) {
            // PBK pushes the address that BRK will jump to. It is emitted with offset 0 and
            // patched once the end of the loop is known.
            pbk = Emit(MaxwellWord::Pbk(0));
        }
        // Taken after the PBK, so that going round again does not push another break address.
        const std::uint64_t top = program_.NextAddress();
        Body(depth + 1);
        if (withBreak) {
            const unsigned p = Pred();
            Condition(p);
            // Leaves the loop early depending on computed data, so threads may drop out in
            // different iterations.
            Emit(MaxwellWord::Brk().Pred(p, Chance(50)));
            Body(depth + 1);
        }
        Emit(Iadd32i({}, counter, counter, 0xFFFFFFFFu));
        // P6 is written right before the branch that reads it, so nested loops can share it.
        Emit(IsetpI(6, counter, 0, 5, true));  // P6 = counter != 0
        if (withBreak) {
            // The normal end also leaves through BRK, on P6 false, because it must pop the address
            // pushed by PBK; falling out of the loop would leave that on the stack.
            Emit(MaxwellWord::Brk().Pred(6, true));
            const std::uint64_t bra = program_.NextAddress();
            Emit(MaxwellWord::Bra(MaxwellProgram::OffsetTo(bra, top)));
            PatchTo(pbk, MaxwellWord::Pbk, {}, program_.NextAddress());
        } else {
            // The offset is relative to the branch itself, so its address is taken before it is
            // emitted. The target lies behind, already known, and needs no patch.
            const std::uint64_t bra = program_.NextAddress();
            Emit(MaxwellWord::Bra(MaxwellProgram::OffsetTo(bra, top)).Pred(6));
        }
    }

    // A uniform forward branch over straight-line code.
    void Skip(int depth) {
        const unsigned p = Pred();
        Condition(p);
        const Guard g{p, Chance(50)};
        const std::uint64_t bra = Emit(MaxwellWord::Bra(0).Pred(g.Pred, g.Inv));
        // The code is conditional now, and the raised depth keeps Shared from putting a barrier
        // into it.
        Straight(depth + 1);
        PatchTo(
            bra, [](std::int64_t o) { return MaxwellWord::Bra(o); }, g, program_.NextAddress());
    }

    // Picks one of four kinds of code without branches, each with the same chance. As none of them
    // calls Block, this is where the nesting ends.
    void Straight(int depth) {
        switch (Pick(4)) {
        case 0: Predicated(); break;
        case 1: Shared(depth); break;
        case 2: Global(); break;
        default: Arithmetic(); break;
        }
    }

    // One roll is held against rising limits. At depth 0 that gives 14% if-else, 8% loops, 6%
    // skips, 1% guarded EXITs and 71% straight code. At depth 2 loops are barred and their share
    // goes to skips; at depth 3 only straight code is left, which bounds the recursion.
    void Block(int depth) {
        const unsigned roll = Pick(100);
        if (depth < 3 && roll < 14) {
            IfElse(depth);
        } else if (depth < 2 && roll < 22) {
            Loop(depth);
        } else if (depth < 3 && roll < 28) {
            Skip(depth);
        } else if (depth == 0 && roll < 29) {
            const unsigned p = Pred();
            // The immediate is 64 to 127 while thread ids end at 63. The EXIT is never taken, so
            // all threads still reach later barriers, but the translator has to handle an exit in
            // mid-program.
            Emit(IsetpI(p, Tid, LocalSize + Pick(64), 6, false));  // never true: tid < local size
            Emit(MaxwellWord::Exit().Pred(p));
        } else {
            Straight(depth);
        }
    }

    // One to three blocks, so a branch arm or loop body has at least one.
    void Body(int depth) {
        const unsigned n = 1 + Pick(3);
        for (unsigned i = 0; i < n; i++) {
            Block(depth);
        }
    }

    std::uint64_t state_;
    MaxwellProgram program_;
    std::size_t count_ = 0;
};

// A file that cannot be opened gives an empty string, not an error, so callers notice it by
// comparing the contents.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The key also names the result: the runs below read <key>.spv from the output folder. Word 4 of
// c1 is the low half of the input address, word 8 that of the output address and word 12 the loop
// count; these must match GlobalPointers and Loop.
Json MakeJob(const std::string& key, const fs::path& code) {
    std::vector<std::uint32_t> c1(64, 0);
    c1[4] = 0x10000;
    c1[8] = 0x40000;
    c1[12] = 7;
    return {{"key", key},
            {"arch", Arch},
            {"stage", "cs"},
            {"code", code.string()},
            {"local", {LocalSize, 1, 1}},
            {"shared", SharedBytes},
            {"c1", QarnTest::HexWords(c1)}};
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Processor time of the whole process (user and system, in seconds) and its page faults.
struct Usage {
    double User = 0;
    double System = 0;
    // Minor and major faults together. The count only grows, so a run's share is the difference of
    // two readings.
    double Faults = 0;
    double PeakMegabytes = 0;  // the largest resident set so far
};

// The resident set now.
double ResidentMegabytes() {
    // The second field of statm is the resident size in pages: 2560 pages of 4096 bytes are 10 MB.
    // If the file cannot be read, the result is 0.
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

Usage ProcessUsage() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    // Linux gives ru_maxrss in kilobytes, hence the division by 1024. It is a high-water mark that
    // does not fall when memory is freed.
    return {seconds(u.ru_utime), seconds(u.ru_stime), static_cast<double>(u.ru_minflt + u.ru_majflt),
            static_cast<double>(u.ru_maxrss) / 1024};
}

namespace Tr = Vesmorn::Graphics::Shader::Translation;

// Wall time spent in each pipeline step of the translations run through TimedStep.
struct StepTimes {
    double Decode = 0;     // Translator::DecodeShader
    double Translate = 0;  // TranslatorContext::Translate, all of it
    // This and the next three steps run inside TranslatorContext::Translate, so their times are
    // part of Translate as well; main subtracts them to get what is left for emitting.
    double Optimizer = 0;
    double Transforms = 0;
    double Structure = 0;
    double Spirv = 0;
    double Job = 0;  // DorlXlate::Translate, all of it
};
// RunSteps clears this, translates once and copies it out. The timers add to it without a lock.
StepTimes g_steps;

// Adds the time from construction to destruction to one field of g_steps.
class StepTimer {
public:
    // The pointer to member says which field to add to. Times are added, not assigned, so a step
    // that runs several times in one translation is summed.
    explicit StepTimer(double StepTimes::*field) : field_(field), start_(Clock::now()) {}
    ~StepTimer() { g_steps.*field_ += Seconds(Clock::now() - start_); }

private:
    double StepTimes::*field_;
    Clock::time_point start_;
};

// The default pipeline steps, each timed into g_steps.
const Tr::PipelineSteps& TimedSteps() {
    // Built once and kept for the life of the program, so the returned reference stays valid. Each
    // replaced step starts a timer and calls the default step; the rest of the table stays as it
    // was.
    static const Tr::PipelineSteps steps = [] {
        Tr::PipelineSteps s = Tr::DefaultPipelineSteps();
        s.OptimizerRunPass = [](Tr::TransformContext& context) {
            StepTimer timer(&StepTimes::Optimizer);
            Tr::DefaultPipelineSteps().OptimizerRunPass(context);
        };
        s.TransformPassesRunPass = [](Tr::TransformContext& context) {
            StepTimer timer(&StepTimes::Transforms);
            Tr::DefaultPipelineSteps().TransformPassesRunPass(context);
        };
        s.MakeStructuredProgram =
            [](Vesmorn::Graphics::Shader::IntermediateRepresentation::IrArena& arena,
               std::span<Vesmorn::Graphics::Shader::IntermediateRepresentation::Function* const> functions,
               const Tr::AttributeUsage& usage, const Tr::ShaderDefinitions& definitions,
               Tr::ResourceManager& resources, Tr::TargetLanguage language, bool debug, bool ampere) {
                StepTimer timer(&StepTimes::Structure);
                return Tr::DefaultPipelineSteps().MakeStructuredProgram(arena, functions, usage, definitions, resources,
                                                                        language, debug, ampere);
            };
        s.GenerateSpirv = [](const Vesmorn::Graphics::Shader::StructuredIr::StructuredProgramInfo& program,
                             const Tr::CodeGenParameters& parameters) {
            StepTimer timer(&StepTimes::Spirv);
            return Tr::DefaultPipelineSteps().GenerateSpirv(program, parameters);
        };
        return s;
    }();
    return steps;
}

// The front end's translation step with the timed pipeline steps.
Tr::ShaderProgram TimedTranslation(DorlXlate::Accessor& accessor, Tr::TranslationOptions options) {
    // Declared outside the inner block, which ends the decode timer before translating starts. It
    // is also declared before the second timer, so that timer stops before the context is
    // destroyed and the clean-up counts as neither decoding nor translating.
    std::unique_ptr<Tr::TranslatorContext> context;
    {
        StepTimer timer(&StepTimes::Decode);
        context = Tr::Translator::DecodeShader(0, accessor, options, TimedSteps());
    }
    StepTimer timer(&StepTimes::Translate);
    return context->Translate(false);
}

// Takes a copy because it sorts, and needs at least one value. For an even count it averages the
// middle two: 3, 1, 2, 10 gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The figures for one shader size, gathered over all rounds. Target is the size asked for and
// names the files; Instructions is what the generator really made and is the divisor for all
// costs.
struct SizeResult {
    std::size_t Target = 0;
    std::size_t Instructions = 0;
    fs::path Code;
    std::vector<double> Times;   // wall seconds per run
    std::vector<double> Cpu;     // processor seconds per run
    std::vector<double> System;  // of which in the kernel
    std::vector<double> Faults;  // page faults per run
    // Reference bytes. In the parent they stay empty until the first child succeeds, and later
    // children are compared with them.
    std::string Spirv;
    StepTimes Steps;           // one more run, step by step
    double PeakMegabytes = 0;  // growth of the resident set while translating it once
    bool Failed = false;
    // The fastest run is the one least disturbed by other load. Times must not be empty, which
    // holds for every size not marked Failed.
    double MinPerInstr() const { return *std::min_element(Times.begin(), Times.end()) / Instructions; }
    double MedianPerInstr() const { return Median(Times) / Instructions; }
    double MinCpuPerInstr() const { return *std::min_element(Cpu.begin(), Cpu.end()) / Instructions; }
};

// Translates r's shader once. The first run (not timed) keeps the SPIR-V bytes and the peak
// resident set; later runs are timed and must give the same bytes.
bool RunOnce(SizeResult& r, const fs::path& dir, bool first) {
    const Json job = MakeJob("size" + std::to_string(r.Target), r.Code);
    // Usage is read outside the two clock readings, so the system calls do not add to the wall
    // time.
    const Usage u0 = ProcessUsage();
    const Clock::time_point t0 = Clock::now();
    const std::optional<std::string> error = DorlXlate::Translate(job, dir.string());
    const Clock::time_point t1 = Clock::now();
    const Usage u1 = ProcessUsage();
    if (error) {
        std::cerr << "translation of " << r.Target << " failed: " << *error << "\n";
        return false;
    }
    const std::string spirv = ReadFile(dir / (job["key"].get<std::string>() + ".spv"));
    if (first) {
        r.Spirv = spirv;
        // Read after the first translation only, since more runs in the same process could push
        // the high-water mark up.
        r.PeakMegabytes = u1.PeakMegabytes;
        return true;
    }
    if (spirv != r.Spirv) {
        std::cerr << "size " << r.Target << ": a run gave other SPIR-V bytes\n";
        return false;
    }
    r.Times.push_back(Seconds(t1 - t0));
    // User plus system time of all threads of the process, so it can exceed the wall time.
    r.Cpu.push_back(u1.User + u1.System - u0.User - u0.System);
    r.System.push_back(u1.System - u0.System);
    r.Faults.push_back(u1.Faults - u0.Faults);
    return true;
}

// One more run of r's shader with every pipeline step timed.
bool RunSteps(SizeResult& r, const fs::path& dir) {
    const Json job = MakeJob("size" + std::to_string(r.Target), r.Code);
    // Cleared first, as the timers only add.
    g_steps = StepTimes{};
    const Clock::time_point t0 = Clock::now();
    const std::optional<std::string> error = DorlXlate::Translate(job, dir.string(), TimedTranslation);
    g_steps.Job = Seconds(Clock::now() - t0);
    r.Steps = g_steps;
    // Comparing the bytes shows that the timed steps translate just as the default ones do.
    if (error || ReadFile(dir / (job["key"].get<std::string>() + ".spv")) != r.Spirv) {
        std::cerr << "size " << r.Target << ": the step-timed run failed or differs\n";
        return false;
    }
    return true;
}

// Runs r's shader in a child process with a heap of its own: one untimed run (process-wide
// tables, reference bytes, peak resident set), `runs` timed ones and, when `steps`, one step-timed
// run. Appends the child's figures to r and checks its output file against r's reference (taken
// from the first child).
bool RunInChild(SizeResult& r, const fs::path& dir, std::size_t runs, bool steps) {
    // The child sends its figures back as plain doubles: three header values (success, peak
    // growth, number of runs), four values per run, then seven step times. Both sides must agree
    // on this order.
    int channel[2];
    if (pipe(channel) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Empties the buffer before the fork; otherwise the child would inherit the text and could
    // print it a second time.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        close(channel[0]);
        // Only what the runs need: a copy of r's reference SPIR-V (made from the second round on)
        // would stay resident through the translation and count in its peak. The parent checks
        // the bytes against the reference.
        SizeResult child;
        child.Target = r.Target;
        child.Instructions = r.Instructions;
        child.Code = r.Code;
        // The child starts out with pages inherited from the parent. Subtracting them leaves the
        // growth caused by the translation.
        const double residentAtStart = ResidentMegabytes();
        bool good = RunOnce(child, dir, true);
        for (std::size_t i = 0; good && i < runs; i++) {
            good = RunOnce(child, dir, false);
        }
        if (good && steps) {
            good = RunSteps(child, dir);
        }
        std::vector<double> out = {good ? 1.0 : 0.0, child.PeakMegabytes - residentAtStart,
                                   static_cast<double>(child.Times.size())};
        for (std::size_t i = 0; i < child.Times.size(); i++) {
            out.insert(out.end(), {child.Times[i], child.Cpu[i], child.System[i], child.Faults[i]});
        }
        const StepTimes& t = child.Steps;
        out.insert(out.end(), {t.Decode, t.Translate, t.Optimizer, t.Transforms, t.Structure, t.Spirv, t.Job});
        const char* bytes = reinterpret_cast<const char*>(out.data());
        std::size_t left = out.size() * sizeof(double);
        // A write to a pipe may take only part of the data, so it goes on from where the last one
        // stopped.
        while (left > 0) {
            const ssize_t n = write(channel[1], bytes, left);
            if (n <= 0) {
                _exit(1);
            }
            bytes += n;
            left -= static_cast<std::size_t>(n);
        }
        // _exit ends the child without running the parent's exit handlers or flushing the stdio
        // buffers copied from it.
        _exit(good ? 0 : 1);
    }
    // While the parent held the write end open, the read below would not see the end of the data
    // and would wait forever.
    close(channel[1]);
    std::string data;
    char buffer[4096];
    ssize_t n;
    // Reads to the end before waiting for the child. The other way round, a child with more data
    // than the pipe holds would block in write while the parent waits for it to exit.
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<double> in(data.size() / sizeof(double));
    std::memcpy(in.data(), data.data(), in.size() * sizeof(double));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || in.size() < 3 || in[0] != 1.0) {
        return false;
    }
    const std::size_t count = static_cast<std::size_t>(in[2]);
    // Guards the indexing below against a short message. Two runs, for instance, need exactly 3 +
    // 4 * 2 + 7 = 18 values.
    if (in.size() != 3 + 4 * count + 7) {
        return false;
    }
    r.PeakMegabytes = std::max(r.PeakMegabytes, in[1]);  // the same in every round, but for noise
    for (std::size_t i = 0; i < count; i++) {
        r.Times.push_back(in[3 + 4 * i]);
        r.Cpu.push_back(in[4 + 4 * i]);
        r.System.push_back(in[5 + 4 * i]);
        r.Faults.push_back(in[6 + 4 * i]);
    }
    if (steps) {
        const double* t = &in[3 + 4 * count];
        // The child sends the step times in the order of the fields of StepTimes, and this fills
        // them in that same order. Without a step-timed run they are zeros and are not taken.
        r.Steps = {t[0], t[1], t[2], t[3], t[4], t[5], t[6]};
    }
    // The name has to match the key that RunOnce and RunSteps build. Each run replaces the file,
    // so this is the output of the child's last one.
    const std::string spirv = ReadFile(dir / fmt::format("size{}.spv", r.Target));
    if (r.Spirv.empty()) {
        r.Spirv = spirv;
    } else if (spirv != r.Spirv) {
        std::cerr << "size " << r.Target << ": another process gave other SPIR-V bytes\n";
        return false;
    }
    return true;
}

// The serve-mode program's reply lines for the request lines, and the wall time from start to exit.
struct ServeResult {
    std::vector<std::string> Replies;
    double Seconds = 0;
    // The raw status from waitpid, to be taken apart with WIFEXITED and WEXITSTATUS; it is -1
    // until then.
    int Status = -1;
};

ServeResult RunServe(const std::string& program, const std::vector<std::string>& requests) {
    ServeResult result;
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // The pipe ends become standard input and output, and the original descriptors are then
        // closed. An inherited write end left open would keep the program from ever seeing the end
        // of its input.
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[0]);
        close(toChild[1]);
        close(fromChild[0]);
        close(fromChild[1]);
        execl(program.c_str(), program.c_str(), "--serve", static_cast<char*>(nullptr));
        // Reached only when execl fails; main then sees a status other than 0.
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    // Requests are written from a second thread while this one reads replies. With one thread
    // doing both in turn, the two pipes could fill up and each process would wait for the other.
    std::thread writer([&] {
        for (const std::string& line : requests) {
            const std::string text = line + "\n";
            std::size_t done = 0;
            while (done < text.size()) {
                const ssize_t n = write(toChild[1], text.data() + done, text.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<std::size_t>(n);
            }
        }
        // Closing the pipe ends the program's input, which tells it that no more jobs will come.
        close(toChild[1]);
    });
    FILE* in = fdopen(fromChild[0], "r");
    char* line = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, in)) > 0) {
        std::string reply(line, static_cast<std::size_t>(length));
        while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) {
            reply.pop_back();
        }
        result.Replies.push_back(reply);
    }
    // getline allocates this buffer and enlarges it as needed across calls, so it is freed once
    // after the loop.
    std::free(line);
    std::fclose(in);
    // The thread uses this function's locals by reference, so it must end before the function
    // returns.
    writer.join();
    waitpid(pid, &result.Status, 0);
    result.Seconds = Seconds(Clock::now() - start);
    return result;
}

// Mean latency of dependent random reads over a buffer of the given size, in nanoseconds: what a
// pointer-chasing walk over a working set that large pays per miss on this machine.
double ReadLatency(double megabytes) {
    // One slot per 64 bytes, so 1 MB gives 16384 slots. At least two are needed to form a cycle.
    const std::size_t slots = std::max<std::size_t>(2, static_cast<std::size_t>(megabytes * 1024 * 1024 / 64));
    std::vector<std::uint32_t> next(slots * 16);
    std::vector<std::uint32_t> order(slots);
    for (std::size_t i = 0; i < slots; i++) {
        order[i] = static_cast<std::uint32_t>(i);
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = slots - 1; i > 0; i--) {  // one cycle through every slot
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Shuffling the order keeps the hardware from predicting the next address. The generator
        // starts from a fixed state, so a given size has the same walk each time.
        std::swap(order[i], order[(state >> 33) % i]);
    }
    for (std::size_t i = 0; i < slots; i++) {
        // The first word of each slot holds the index of the next slot's first word, 16 words
        // being 64 bytes. The modulo links the last slot to the first, so the walk can go on for
        // any number of reads.
        next[order[i] * 16] = order[(i + 1) % slots] * 16;
    }
    constexpr std::size_t Reads = 4000000;
    std::uint32_t at = 0;
    const Clock::time_point t0 = Clock::now();
    for (std::size_t i = 0; i < Reads; i++) {
        // Each index comes from the read before, so the reads cannot overlap and the time per step
        // is the full latency.
        at = next[at];
    }
    const double ns = Seconds(Clock::now() - t0) * 1e9 / Reads;
    return at < next.size() ? ns : -1;  // reading `at` keeps the walk
}

std::string DefaultXlatePath() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        // Without the link the bare name is used, which both the existence check and execl take
        // relative to the current directory.
        return "qarn_xlate";
    }
    // build/bench/qarn_xlate/bench_qarn_xlate -> build/qarn_xlate
    return (self.parent_path().parent_path().parent_path() / "qarn_xlate").string();
}

std::string Load() {
    std::ifstream file("/proc/loadavg");
    std::string a, b, c;
    file >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
    std::string xlate = DefaultXlatePath();
    // Zero stands for the default plan of three rounds with several runs for small sizes.
    int reps = 0;
    int serveJobs = 48;
    std::vector<std::size_t> sizes = {1024, 4096, 16384, 65536};
    std::string keep;
    bool validate = true;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--xlate" && hasValue) {
            xlate = argv[++i];
        } else if (arg == "--reps" && hasValue) {
            reps = std::atoi(argv[++i]);
        } else if (arg == "--jobs" && hasValue) {
            serveJobs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--arch" && hasValue &&
                   (std::string(argv[i + 1]) == "sm50" || std::string(argv[i + 1]) == "sm86")) {
            Arch = argv[++i];
        } else if (arg == "--no-val") {
            validate = false;
        } else if (arg == "--keep" && hasValue) {
            keep = argv[++i];
        } else if (arg == "--sizes" && hasValue) {
            sizes.clear();
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ',')) {
                sizes.push_back(static_cast<std::size_t>(std::stoul(item)));
            }
        } else {
            std::cerr << "usage: bench_qarn_xlate [--xlate <qarn_xlate path>] [--reps <n>] [--jobs <n>]"
                         " [--sizes <n,n,..>] [--keep <dir>] [--no-val] [--arch sm50|sm86]\n";
            return 2;
        }
    }
    // Later code takes the first entry as the smallest size and the last as the largest.
    std::sort(sizes.begin(), sizes.end());
    // The size names the code and result files, so the same size twice would share them.
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    if (sizes.empty() || sizes.front() == 0) {
        std::cerr << "sizes must be positive\n";
        return 2;
    }

    const fs::path dir =
        keep.empty() ? fs::temp_directory_path() / fmt::format("bench_qarn_xlate.{}", getpid()) : fs::path(keep);
    fs::create_directories(dir);
    std::cout << "load average before: " << Load() << "\n";

    std::vector<SizeResult> results;
    for (std::size_t target : sizes) {
        SizeResult r;
        r.Target = target;
        std::vector<std::uint8_t> code;
        if (Arch == "sm86") {
            // The seed depends on the size alone, so every start of the benchmark measures the
            // same sequence for a given size.
            AmpereBench::AmpereGen gen(0x5EED0000 + target, QARN_SOURCE_DIR "/tests/fixtures/sm86");
            code = gen.Generate(target);
            r.Instructions = gen.Count();
            if (code.empty()) {
                std::cerr << "cannot read the sm86 kernels under " QARN_SOURCE_DIR "/tests/fixtures/sm86\n";
                return 2;
            }
        } else {
            ShaderGen gen(0x5EED0000 + target);
            code = gen.Generate(target);
            r.Instructions = gen.Count();
        }
        r.Code = dir / fmt::format("size{}.bin", target);
        WriteFile(r.Code, code);
        results.push_back(r);
    }

    // Timed rounds, each running every size in a process of its own (small sizes several times),
    // so that every size starts from a fresh heap and all see the same machine load.
    bool ok = true;
    const std::size_t largest = std::max_element(results.begin(), results.end(), [](const auto& a, const auto& b) {
                                    return a.Instructions < b.Instructions;
                                })->Instructions;
    const int rounds = reps > 0 ? reps : 3;
    for (int round = 0; round < rounds; round++) {
        for (SizeResult& r : results) {
            // Small shaders run more often, so that their short times are measured better. With
            // about 65536 instructions as the largest, the default sizes get 16, 4, 2 and 2 runs
            // per round.
            const std::size_t runs = reps > 0 ? 1 : std::max<std::size_t>(2, largest / (4 * r.Instructions));
            // A size that failed once is left out of later rounds. The step-timed run is asked for
            // in the last round only.
            if (!r.Failed && !RunInChild(r, dir, runs, round == rounds - 1)) {
                std::cerr << "size " << r.Target << " failed\n";
                r.Failed = true;
                ok = false;
            }
        }
    }

    fmt::print("{:>7} {:>7} {:>5} {:>10} {:>10} {:>11} {:>11} {:>11} {:>11} {:>11} {:>8} {:>10} {}\n", "size", "instrs",
               "runs", "min ms", "median ms", "us/ins min", "us/ins med", "cpu us/ins", "sys us/ins", "faults/ins",
               "job MB", "spv bytes", "spirv-val");
    for (SizeResult& r : results) {
        // A failed size may have no times at all, and the minimum and median below need at least
        // one.
        if (r.Failed) {
            continue;
        }
        std::string valid = "not run";
        if (validate && SpirvTest::HasTool("spirv-val")) {
            const std::string complaint =
                SpirvTest::Validate(std::vector<std::uint8_t>(r.Spirv.begin(), r.Spirv.end()));
            valid = complaint.empty() ? "valid" : "INVALID: " + complaint.substr(0, complaint.find('\n'));
            ok = ok && complaint.empty();
        }
        const double minMs = *std::min_element(r.Times.begin(), r.Times.end()) * 1e3;
        const double systemPerInstr = Median(r.System) * 1e6 / r.Instructions;
        const double faultsPerInstr = Median(r.Faults) / r.Instructions;
        fmt::print("{:>7} {:>7} {:>5} {:>10.2f} {:>10.2f} {:>11.3f} {:>11.3f} {:>11.3f} {:>11.3f} {:>11.2f} {:>8.0f} "
                   "{:>10} {}\n",
                   r.Target, r.Instructions, r.Times.size(), minMs, Median(r.Times) * 1e3, r.MinPerInstr() * 1e6,
                   r.MedianPerInstr() * 1e6, r.MinCpuPerInstr() * 1e6, systemPerInstr, faultsPerInstr, r.PeakMegabytes,
                   r.Spirv.size(), valid);
        std::fflush(stdout);
    }

    // One more run per size, step by step (wall time per instruction).
    fmt::print("\nsteps, us/ins: {:>7} {:>7} {:>9} {:>10} {:>10} {:>9} {:>7} {:>7}\n", "size", "decode", "emit+ssa",
               "optimizer", "transforms", "structure", "spirv", "files");
    for (const SizeResult& r : results) {
        if (r.Failed) {
            continue;
        }
        const StepTimes& t = r.Steps;
        // Millions of instructions, so seconds divided by this give microseconds per instruction:
        // 0.2 s over 65536 instructions is about 3.05.
        const double n = static_cast<double>(r.Instructions) / 1e6;
        // What is left of Translate once its four timed steps are taken out, shown as emit+ssa.
        // The files column is likewise the job's time less decoding and translating.
        const double emit = t.Translate - t.Optimizer - t.Transforms - t.Structure - t.Spirv;
        fmt::print("               {:>7} {:>7.2f} {:>9.2f} {:>10.2f} {:>10.2f} {:>9.2f} {:>7.2f} {:>7.2f}\n", r.Target,
                   t.Decode / n, emit / n, t.Optimizer / n, t.Transforms / n, t.Structure / n, t.Spirv / n,
                   (t.Job - t.Decode - t.Translate) / n);
    }
    std::cout << "\n";

    // Serve mode: a stream of jobs over the two smallest shaders, alternating.
    if (!fs::exists(xlate)) {
        std::cerr << "no qarn_xlate at " << xlate << " (give --xlate <path>)\n";
        ok = false;
    } else {
        const fs::path serveDir = dir / "serve";
        std::vector<std::string> requests;
        std::size_t instructions = 0;
        for (int i = 0; i < serveJobs; i++) {
            // Takes turns between the first two sizes, or repeats the only one when a single size
            // was given.
            const SizeResult& r = results[static_cast<std::size_t>(i) % std::min<std::size_t>(2, results.size())];
            Json request = {{"job", MakeJob(fmt::format("job{}", i), r.Code)}, {"out", serveDir.string()}};
            // dump without an indent gives a single line, as needed for one request per line.
            requests.push_back(request.dump());
            instructions += r.Instructions;
        }
        const ServeResult serve = RunServe(xlate, requests);
        std::size_t good = 0;
        for (std::size_t i = 0; i < serve.Replies.size(); i++) {
            if (serve.Replies[i] == fmt::format("ok job{}", i)) {
                good++;
            } else if (good == i) {
                // good equals i only as long as all earlier replies were right, so just the first
                // wrong reply is printed.
                std::cerr << "serve reply " << i << ": " << serve.Replies[i] << "\n";
            }
        }
        const bool exited = WIFEXITED(serve.Status) && WEXITSTATUS(serve.Status) == 0;
        // The served files match the in-process translation of the same shader.
        const bool same = ReadFile(serveDir / "job0.spv") == results[0].Spirv;
        fmt::print("serve: {} jobs ({} instructions) in {:.3f} s: {:.2f} ms/job, {:.3f} us/instruction; {} ok "
                   "replies, exit {}, output {}\n",
                   serveJobs, instructions, serve.Seconds, serve.Seconds * 1e3 / serveJobs,
                   serve.Seconds * 1e6 / static_cast<double>(instructions), good, exited ? "0" : "not 0",
                   same ? "same as in process" : "DIFFERS from in process");
        ok = ok && good == static_cast<std::size_t>(serveJobs) && exited && same;
    }

    if (results.size() >= 2 && !results.front().Failed && !results.back().Failed) {
        const SizeResult& small = results.front();
        const SizeResult& large = results.back();
        // Compares the fastest runs of the largest and smallest shader. A value above 2 is only
        // reported and does not change the exit status.
        const double ratio = large.MinPerInstr() / small.MinPerInstr();
        const double medianRatio = large.MedianPerInstr() / small.MedianPerInstr();
        const double cpuRatio = large.MinCpuPerInstr() / small.MinCpuPerInstr();
        fmt::print("cost per instruction, {} vs {} instructions: {:.2f}x wall (medians {:.2f}x), {:.2f}x processor "
                   "time: {}\n",
                   large.Instructions, small.Instructions, ratio, medianRatio, cpuRatio,
                   ratio <= 2.0 ? "within 2x" : "MORE THAN 2x");
        // Peak resident growth of one translation, per instruction of the largest shader.
        const double kbPerInstr = large.PeakMegabytes * 1024 / static_cast<double>(large.Instructions);
        fmt::print("peak memory per instruction at {} instructions: {:.2f} KB ({:.2f} KB at {})\n", large.Instructions,
                   kbPerInstr, small.PeakMegabytes * 1024 / static_cast<double>(small.Instructions),
                   small.Instructions);
        // The latency at each shader's own memory growth helps to tell a cost that rises through
        // cache misses from one that rises through extra work.
        fmt::print("random-read latency over the jobs' resident growth: {:.0f} MB {:.1f} ns, {:.0f} MB {:.1f} ns\n",
                   small.PeakMegabytes, ReadLatency(small.PeakMegabytes), large.PeakMegabytes,
                   ReadLatency(large.PeakMegabytes));
    }
    std::cout << "load average after: " << Load() << "\n";
    // A folder given with --keep stays, with the code and results in it; the temporary one is
    // removed even after a failed size.
    if (keep.empty()) {
        fs::remove_all(dir);
    }
    return ok ? 0 : 1;
}
