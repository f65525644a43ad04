// Recognition of the guest's software interlock functions in decoded Maxwell programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "shader/decoders/Decoder.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/FunctionMatch.h"
#include "shader/translator/TranslatorException.h"
#include "support/MaxwellEncoder.h"
#include "support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Decoders;
using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;
using Translation::FunctionMatch;
using Kind = DecodedFunctionKind;

// The highest value of each field stands for a constant: register 255 reads as zero and discards
// writes, predicate 7 is always true.
constexpr unsigned RZ = 255;
constexpr unsigned PT = 7;

// ---- Encoders (guard PT unless set afterwards) -----------------------------------------

MaxwellWord Op(const char* pattern) { return MaxwellWord(pattern).Pred(PT); }
MaxwellWord S2r(unsigned rd, unsigned sr) { return Op("1111000011001x").Dest(rd).Set(20, 8, sr); }
MaxwellWord Lop32i(unsigned rd, unsigned ra, unsigned op, std::uint32_t imm) {
    return Op("000001xxxxxxxx").Dest(rd).SrcA(ra).Imm32(imm).Set(53, 2, op);
}
MaxwellWord IscaddR(unsigned rd, unsigned ra, unsigned rb, unsigned shift, bool cc) {
    // Computes (ra << shift) + rb; bit 47 makes the add write its carry, which a following
    // high-half add can use.
    return Op("0101110000011x").Dest(rd).SrcA(ra).SrcB(rb).Set(39, 5, shift).Bit(47, cc);
}
MaxwellWord IscaddC(unsigned rd, unsigned ra, unsigned slot, unsigned offset, unsigned shift, bool cc) {
    return Op("0100110000011x").Dest(rd).SrcA(ra).Cbuf(slot, offset).Set(39, 5, shift).Bit(47, cc);
}
MaxwellWord ShrI(unsigned rd, unsigned ra, std::uint32_t imm) {
    // Bit 48 stays clear for an unsigned shift; one near miss below sets it.
    return Op("0011100x00101x").Dest(rd).SrcA(ra).Imm20(imm).Bit(39);
}
MaxwellWord Iadd32i(unsigned rd, unsigned ra, std::uint32_t imm) {
    return Op("0001110xxxxxxx").Dest(rd).SrcA(ra).Imm32(imm);
}
MaxwellWord IaddC(unsigned rd, unsigned ra, unsigned slot, unsigned offset, bool x) {
    // Bit 43 adds the incoming carry, which turns this into the upper half of a 64-bit add.
    return Op("0100110000010x").Dest(rd).SrcA(ra).Cbuf(slot, offset).Bit(43, x);
}
MaxwellWord BfiI(unsigned rd, unsigned ra, std::uint32_t imm, unsigned rc) {
    // The immediate packs position and width in its two low bytes, so 0x808 inserts 8 bits at bit
    // 8 of rc.
    return Op("0011011x11110x").Dest(rd).SrcA(ra).Imm20(imm).SrcC(rc);
}
MaxwellWord LopR(unsigned rd, unsigned ra, unsigned rb, unsigned op, bool negB) {
    // PT in bits 48 to 50 means that no predicate result is kept.
    return Op("0101110001000x").Dest(rd).SrcA(ra).SrcB(rb).Set(41, 2, op).Bit(40, negB).Set(48, 3, PT);
}
MaxwellWord IsetpR(unsigned pd, unsigned ra, unsigned rb, unsigned compare) {
    // The second destination and the combining predicate are both PT, so pd receives the bare
    // comparison.
    return Op("010110110110xx").Set(3, 3, pd).Set(0, 3, PT).SrcA(ra).SrcB(rb).Set(39, 3, PT).Set(49, 3, compare);
}
MaxwellWord Vote(unsigned rd, unsigned mode, unsigned ps) {
    return Op("0101000011011x").Dest(rd).Set(45, 3, PT).Set(39, 3, ps).Set(48, 2, mode);
}
MaxwellWord FloR(unsigned rd, unsigned rb) { return Op("0101110000110x").Dest(rd).SrcB(rb); }
MaxwellWord PopcR(unsigned rd, unsigned rb) { return Op("0101110000001x").Dest(rd).SrcB(rb); }
MaxwellWord XmadR(unsigned rd, unsigned ra, unsigned rb, unsigned rc, unsigned mode, bool psl, bool mrg, bool hiloA,
                  bool hiloB) {
    return Op("0101101100xxxx")
        .Dest(rd)
        .SrcA(ra)
        .SrcB(rb)
        .SrcC(rc)
        .Set(50, 3, mode)
        .Bit(36, psl)
        .Bit(37, mrg)
        .Bit(53, hiloA)
        .Bit(35, hiloB);
}
MaxwellWord Ldg(unsigned rd, unsigned ra, unsigned cache, unsigned size) {
    // Bit 45 here, and bit 48 in Red, select a 64-bit address, so ra names the register pair
    // ra:ra+1.
    return Op("1110111011010x").Dest(rd).SrcA(ra).Bit(45).Set(46, 2, cache).Set(48, 3, size);
}
MaxwellWord Red(unsigned ra, unsigned rb, unsigned op, unsigned size) {
    // The value to combine sits in the field that other instructions use for their destination.
    return Op("1110101111111x").SrcA(ra).Dest(rb).Bit(48).Set(23, 3, op).Set(20, 3, size);
}
MaxwellWord Membar(unsigned level) { return Op("1110111110011x").Set(8, 2, level); }
MaxwellWord Ret(unsigned pred = PT, bool inverted = false) { return MaxwellWord::Ret().Pred(pred, inverted); }

constexpr unsigned And = 0, PassB = 3;
constexpr unsigned Eq = 2, Ne = 5;

// One instruction of a function body; CallTo names a body, BranchTo a position in the same body.
struct W {
    std::uint64_t Word;
    // Indices start at 0, so -1 marks an instruction without a target; Build looks at CallTo
    // first.
    int CallTo = -1;
    int BranchTo = -1;
};
// Guard bits P0: a CAL whose guard bits read PT would not fall through.
MaxwellWord CalWord() { return MaxwellWord::Cal(0).Pred(0).Bit(6); }
// The word still has offset zero; Build fills in the real one once the address of the body is
// known.
W Call(int body) { return W{CalWord(), body}; }
W Branch(int position, unsigned pred, bool inverted) {
    return W{MaxwellWord::Bra(0).Pred(pred, inverted), -1, position};
}

using Body = std::vector<W>;

struct Decoded {
    Testing::TestGpuAccessor Accessor;
    Translation::ShaderDefinitions Definitions{ShaderStage::Compute, 1, 1, 1};
    DecodedProgram Program;
    // Start address of each body, in the order given to Build, so a body's index is enough to find
    // its function.
    std::vector<std::uint64_t> Starts;

    Kind KindOf(int body) const {
        // The lookup result is dereferenced unchecked, so ask only for bodies that the decoder
        // reaches from main.
        return Program.GetFunctionByAddress(Starts.at(static_cast<std::size_t>(body)))->Kind;
    }
};

// Main calls mainCalls in order and exits; the bodies follow it.
std::unique_ptr<Decoded> Build(const std::vector<Body>& bodies, const std::vector<int>& mainCalls) {
    // Works in two passes. The first emits all words with zero offsets and records their
    // addresses; the second patches calls and branches. This is needed because main calls bodies
    // that come after it, and bodies may refer to one another in either direction.
    MaxwellProgram program;
    std::vector<std::uint64_t> callSites;
    for (std::size_t i = 0; i < mainCalls.size(); ++i) {
        callSites.push_back(program.Add(CalWord()));
    }
    // Ends main, so control can't run on into the first body.
    program.Add(MaxwellWord::Exit());
    std::vector<std::uint64_t> starts;
    std::vector<std::vector<std::uint64_t>> addresses;
    for (const Body& body : bodies) {
        starts.push_back(program.NextAddress());
        auto& at = addresses.emplace_back();
        for (const W& w : body) {
            at.push_back(program.Add(w.Word));
        }
    }
    for (std::size_t i = 0; i < mainCalls.size(); ++i) {
        const std::uint64_t target = starts.at(static_cast<std::size_t>(mainCalls[i]));
        program.Patch(callSites[i], CalWord().Offset(MaxwellProgram::OffsetTo(callSites[i], target)));
    }
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        for (std::size_t i = 0; i < bodies[b].size(); ++i) {
            const W& w = bodies[b][i];
            const std::uint64_t at = addresses[b][i];
            if (w.CallTo >= 0) {
                const std::uint64_t target = starts.at(static_cast<std::size_t>(w.CallTo));
                // The call word is built anew, so a guard set on the W of a call would be lost
                // here. The branch below starts from its own word and keeps its predicate.
                program.Patch(at, CalWord().Offset(MaxwellProgram::OffsetTo(at, target)));
            } else if (w.BranchTo >= 0) {
                const std::uint64_t target = addresses[b].at(static_cast<std::size_t>(w.BranchTo));
                program.Patch(at, MaxwellWord(w.Word).Offset(MaxwellProgram::OffsetTo(at, target)));
            }
        }
    }
    auto decoded = std::make_unique<Decoded>();
    decoded->Accessor.Code = program.Bytes();
    // The definitions are created for compute; the stage has to change before Decode receives
    // them.
    decoded->Definitions.Stage = ShaderStage::Fragment;
    decoded->Program = Decoder::Decode(decoded->Definitions, decoded->Accessor, 0);
    decoded->Starts = starts;
    return decoded;
}

// The interlock functions with the ticket address in R2:R3, the increment in R4 and the
// ticket in R5; the elect function leaves its answer in P1.
struct Interlock {
    // With a = S28 & 255 and b = S15 & 255, the address is the 64-bit base in words 404 and 405
    // plus ((a << 8) + b) * 4: a = 2 and b = 3 give element 515, byte offset 2060. The carry of
    // the low add feeds the high one, so the two must stay in this order. The ticket is S15 >> 16,
    // the increment (S15 & 0xFE00) + 512. The near-miss tests replace entries by position.
    Body GetAddress{
        {S2r(0, 28)},
        {S2r(1, 15)},
        {Lop32i(0, 0, And, 255)},
        {Lop32i(6, 1, And, 255)},
        {IscaddR(0, 0, 6, 8, false)},
        {IscaddC(2, 0, 0, 404, 2, true)},
        {ShrI(5, 1, 16)},
        {Lop32i(4, 1, And, 0xFE00)},
        {Iadd32i(4, 4, 512)},
        {IaddC(3, RZ, 0, 405, true)},
        {Ret()},
    };
    // R1 is the complement of special register 19, so P0 holds unless that register reads all
    // ones. Vote gathers the threads with P0 into a mask, and FloR yields its highest set bit:
    // mask 0110 gives 2. P1 thus becomes true in the one thread whose special register 0 equals
    // that number.
    Body IsLastWarpThread{
        {S2r(0, 19)},           {LopR(1, RZ, 0, PassB, true)},
        {IsetpR(0, 1, RZ, Ne)}, {Vote(2, 1, 0)},
        {FloR(3, 2)},           {S2r(4, 0)},
        {IsetpR(1, 3, 4, Eq)},  {Ret()},
    };
    // Threads without P1 return at once. The elected one loads the word at R2:R3 and compares its
    // upper 16 bits with the ticket in R5. If they differ, it repeats the load from position 6
    // until they agree. Position 2 and position 6 hold the same load, which is why the matcher
    // needs an order to tell them apart.
    Body Begin{
        Call(IsLast),          {Ret(1, true)},     {Ldg(6, 2, 1, 4)}, {ShrI(7, 6, 16)},
        {IsetpR(0, 7, 5, Eq)}, {Ret(0)},           {Ldg(6, 2, 1, 4)}, {ShrI(7, 6, 16)},
        {IsetpR(0, 7, 5, Eq)}, Branch(6, 0, true), {Ret()},
    };
    // After the elect check and the barrier, Vote with PT gives the mask of active threads and
    // PopcR their number. The three XmadR build the low 32 bits of R4 * R10 from 16-bit halves.
    // Only the thread matching the highest mask bit runs the add, so an increment of 512 with 4
    // threads adds 2048 once.
    Body End{
        Call(IsLast),
        {Ret(1, true)},
        {Membar(3)},
        {S2r(8, 19)},
        {IsetpR(0, 8, RZ, Ne)},
        {Ret(0)},
        {Vote(9, 0, PT)},
        {PopcR(10, 9)},
        {XmadR(11, 4, 10, RZ, 0, false, true, false, true)},
        {XmadR(12, 4, 10, RZ, 0, false, false, false, false)},
        {XmadR(11, 4, 11, 12, 4, true, false, true, true)},
        {FloR(13, 9)},
        {S2r(14, 0)},
        {IsetpR(0, 13, 14, Eq)},
        {Red(2, 11, 0, 0).Pred(0)},
        {Ret()},
    };

    // These are positions in the list that Run passes to Build; Begin and End call the elect
    // function through IsLast, so a reordering must change both places.
    static constexpr int Address = 0, IsLast = 1, BeginFn = 2, EndFn = 3;

    std::unique_ptr<Decoded> Run() const {
        // Main doesn't call the elect function: it is reached through Begin and End alone.
        auto d = Build({GetAddress, IsLastWarpThread, Begin, End}, {Address, BeginFn, EndFn});
        FunctionMatch::RunPass(d->Program);
        return d;
    }
};

TEST(FunctionMatch, MarksTheInterlockFunctions) {
    auto d = Interlock{}.Run();
    // The pass looks at called functions; main keeps its kind even though it calls all the matched
    // ones.
    EXPECT_EQ(d->Program.MainFunction()->Kind, Kind::Ordinary);
    EXPECT_EQ(d->KindOf(Interlock::Address), Kind::Skipped);
    EXPECT_EQ(d->KindOf(Interlock::BeginFn), Kind::InterlockBegin);
    EXPECT_EQ(d->KindOf(Interlock::EndFn), Kind::InterlockEnd);
    // Both of its callers are gone, so the elect function is not emitted either.
    EXPECT_EQ(d->KindOf(Interlock::IsLast), Kind::Skipped);
}

TEST(FunctionMatch, SecondFormOfTheAddressFunction) {
    Interlock fsi;
    // The ticket and increment come first here, and BfiI replaces the mask, shift and add: it
    // places the low 8 bits of R0 at bit 8 above the masked R6, which is the same (a << 8) + b.
    // The result registers are unchanged, so Begin and End still fit.
    fsi.GetAddress = {
        {S2r(0, 28)},
        {S2r(1, 15)},
        {ShrI(5, 1, 16)},
        {Lop32i(4, 1, And, 0xFE00)},
        {Iadd32i(4, 4, 512)},
        {Lop32i(6, 1, And, 255)},
        {BfiI(0, 0, 0x808, 6)},
        {IscaddC(2, 0, 0, 404, 2, true)},
        {IaddC(3, RZ, 0, 405, true)},
        {Ret()},
    };
    auto d = fsi.Run();
    EXPECT_EQ(d->KindOf(Interlock::Address), Kind::Skipped);
    EXPECT_EQ(d->KindOf(Interlock::BeginFn), Kind::InterlockBegin);
    EXPECT_EQ(d->KindOf(Interlock::EndFn), Kind::InterlockEnd);
}

TEST(FunctionMatch, AddressFunctionNearMissesMarkNothing) {
    struct Case {
        const char* What;
        std::function<void(Body&)> Change;
    };
    // Every row spoils one property of the first form, addressing instructions by position. The
    // last row inserts an add before the return whose result nobody reads, which gives the tree
    // one root too many although the address is still computed correctly.
    const Case cases[] = {
        {"high half not next to the low half", [](Body& b) { b[9] = {IaddC(7, RZ, 0, 405, true)}; }},
        {"increment into RZ", [](Body& b) { b[8] = {Iadd32i(RZ, 4, 512)}; }},
        {"ticket in the high half's register", [](Body& b) { b[6] = {ShrI(3, 1, 16)}; }},
        {"low add without carry out", [](Body& b) { b[5] = {IscaddC(2, 0, 0, 404, 2, false)}; }},
        {"other constant-buffer word", [](Body& b) { b[5] = {IscaddC(2, 0, 0, 403, 2, true)}; }},
        {"other mask", [](Body& b) { b[7] = {Lop32i(4, 1, And, 0xFF00)}; }},
        {"high add reads a register instead of RZ", [](Body& b) { b[9] = {IaddC(3, 9, 0, 405, true)}; }},
        {"signed shift", [](Body& b) { b[6] = {ShrI(5, 1, 16).Bit(48)}; }},
        {"other special register", [](Body& b) { b[0] = {S2r(0, 27)}; }},
        {"an extra root", [](Body& b) { b.insert(b.end() - 1, W{Iadd32i(9, 9, 1)}); }},
    };
    for (const Case& c : cases) {
        // A new set per case, so that changes don't pile up.
        Interlock fsi;
        c.Change(fsi.GetAddress);
        auto d = fsi.Run();
        for (int body = 0; body < 4; ++body) {
            // Begin and End are intact in these cases, but without an accepted address function
            // there are no registers to match them against, so they stay Ordinary too.
            EXPECT_EQ(d->KindOf(body), Kind::Ordinary) << c.What << ", function " << body;
        }
    }
}

TEST(FunctionMatch, OnlyTheFirstAcceptedAddressFunctionCounts) {
    Interlock fsi;
    // Body 4 is a second copy of the address function, and main calls it after the first. Its code
    // would match just as well, yet it stays Ordinary.
    auto d = Build({fsi.GetAddress, fsi.IsLastWarpThread, fsi.Begin, fsi.End, fsi.GetAddress},
                   {Interlock::Address, 4, Interlock::BeginFn, Interlock::EndFn});
    FunctionMatch::RunPass(d->Program);
    EXPECT_EQ(d->KindOf(Interlock::Address), Kind::Skipped);
    EXPECT_EQ(d->KindOf(4), Kind::Ordinary);
    EXPECT_EQ(d->KindOf(Interlock::BeginFn), Kind::InterlockBegin);
}

TEST(FunctionMatch, BeginAndEndNearMissesStayOrdinary) {
    struct Case {
        const char* What;
        std::function<void(Interlock&)> Change;
        Kind Begin, End;
    };
    // Each row spoils one function and names the kinds then expected for Begin and End, which are
    // matched independently of each other. Replacing the barrier by a Nop keeps the positions of
    // all other instructions. Spoiling the elect function costs both matches, as both call it.
    const Case cases[] = {
        {"begin compares with another ticket register",
         [](Interlock& f) {
             // Both comparisons change, the first check and the one in the loop, so the body
             // remains consistent and only the register differs from the ticket in R5.
             f.Begin[4] = {IsetpR(0, 7, 6, Eq)};
             f.Begin[8] = {IsetpR(0, 7, 6, Eq)};
         },
         Kind::Ordinary, Kind::InterlockEnd},
        {"begin loads from RZ instead of the address register", [](Interlock& f) { f.Begin[2] = {Ldg(6, RZ, 1, 4)}; },
         Kind::Ordinary, Kind::InterlockEnd},
        {"begin loop load of another size", [](Interlock& f) { f.Begin[6] = {Ldg(6, 2, 1, 5)}; }, Kind::Ordinary,
         Kind::InterlockEnd},
        {"begin returns on the other sense of the elect predicate", [](Interlock& f) { f.Begin[1] = {Ret(1, false)}; },
         Kind::Ordinary, Kind::InterlockEnd},
        {"end adds with another size", [](Interlock& f) { f.End[14] = {Red(2, 11, 0, 1).Pred(0)}; },
         Kind::InterlockBegin, Kind::Ordinary},
        {"end merges the wrong products",
         [](Interlock& f) { f.End[8] = {XmadR(11, 4, 10, RZ, 0, false, false, false, true)}; }, Kind::InterlockBegin,
         Kind::Ordinary},
        {"end without the memory barrier", [](Interlock& f) { f.End[2] = {MaxwellWord::Nop().Pred(PT)}; },
         Kind::InterlockBegin, Kind::Ordinary},
        {"elect function compares with the wrong lane", [](Interlock& f) { f.IsLastWarpThread[5] = {S2r(4, 1)}; },
         Kind::Ordinary, Kind::Ordinary},
    };
    for (const Case& c : cases) {
        Interlock fsi;
        c.Change(fsi);
        auto d = fsi.Run();
        EXPECT_EQ(d->KindOf(Interlock::Address), Kind::Skipped) << c.What;
        EXPECT_EQ(d->KindOf(Interlock::BeginFn), c.Begin) << c.What;
        EXPECT_EQ(d->KindOf(Interlock::EndFn), c.End) << c.What;
        // The elect function is dropped only when neither of its callers is left.
        const bool bothMatched = c.Begin != Kind::Ordinary && c.End != Kind::Ordinary;
        EXPECT_EQ(d->KindOf(Interlock::IsLast), bothMatched ? Kind::Skipped : Kind::Ordinary) << c.What;
    }
}

TEST(FunctionMatch, BeginWhoseFirstBlockDoesNotEndInACall) {
    Interlock fsi;
    // A return under P3 ends the first block, so the call now opens the second one. Nothing else
    // in the body changes, apart from the branch target below.
    fsi.Begin.insert(fsi.Begin.begin(), W{Ret(3)});
    fsi.Begin[10] = Branch(7, 0, true);  // the loop start moved by one
    auto d = fsi.Run();
    EXPECT_EQ(d->KindOf(Interlock::BeginFn), Kind::Ordinary);
    EXPECT_EQ(d->KindOf(Interlock::EndFn), Kind::InterlockEnd);
}

// ---- Trees -------------------------------------------------------------------------------

InstOp Iadd32iOp(std::uint64_t address, unsigned rd, unsigned ra, std::uint32_t imm) {
    // Rd and Ra declare one written and one read register. The immediate is no use, so each node
    // ends up with two: the guard and Ra.
    return InstOp(nullptr, address, Iadd32i(rd, ra, imm), InstProps::Rd | InstProps::Ra, InstName::Iadd32i);
}

TEST(FunctionMatchTree, UsesBindToTheLatestDefinitionAndInputsGetTheirOwnIndex) {
    Block block(0);
    block.Ops = {
        Iadd32iOp(0, 1, 2, 1),    // R1 = R2 + 1: R2 is an input
        Iadd32iOp(8, 1, 1, 2),    // R1 = R1 + 2
        Iadd32iOp(16, 4, 1, 3),   // reads the second R1
        Iadd32iOp(24, 5, RZ, 4),  // RZ
    };
    const FunctionMatch::Tree tree = FunctionMatch::BuildTree({&block});
    ASSERT_EQ(tree.Nodes.size(), 4u);
    // A root is a node whose result no later node reads: R4 and R5 here, while both versions of R1
    // are consumed.
    ASSERT_EQ(tree.Roots.size(), 2u);
    EXPECT_EQ(tree.Roots[0], &tree.Nodes[2]);
    EXPECT_EQ(tree.Roots[1], &tree.Nodes[3]);
    const auto& first = tree.Nodes[0].Uses;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].Index, -1);  // guard PT
    EXPECT_EQ(first[1].Node, nullptr);
    // R2 has no definition in the block. Its index is -(2 + register), here -4, which keeps inputs
    // apart from the -1 used for constants.
    EXPECT_EQ(first[1].Index, -(2 + 2));
    EXPECT_EQ(tree.Nodes[1].Uses[1].Node, &tree.Nodes[0]);
    // The second write of R1 hides the first one, so this use must lead to node 1 and not node 0.
    EXPECT_EQ(tree.Nodes[2].Uses[1].Node, &tree.Nodes[1]);
    EXPECT_EQ(tree.Nodes[2].Uses[1].Index, 0);
    EXPECT_EQ(tree.Nodes[3].Uses[1].Node, nullptr);
    // RZ is no input: it gets no node and the same -1 as the guard PT.
    EXPECT_EQ(tree.Nodes[3].Uses[1].Index, -1);
}

TEST(FunctionMatchTree, LoadsAfterALabelGetItsOrder) {
    // Begin calls body 1, so the elect function has to be second in this list as well.
    auto d = Build({Interlock{}.Begin, Interlock{}.IsLastWarpThread}, {0});
    const DecodedFunction* begin = d->Program.GetFunctionByAddress(d->Starts[0]);
    const FunctionMatch::Tree tree = FunctionMatch::BuildTree(begin->Blocks());
    // The roots are the call, the two conditional returns, the loop label, the branch and the
    // final return. Loads, shifts and comparisons hang below the nodes that use them.
    ASSERT_EQ(tree.Roots.size(), 6u);
    EXPECT_EQ(tree.Roots[3]->Type, FunctionMatch::TreeNodeType::Label);
    EXPECT_EQ(tree.Roots[3]->Order, 0);
    int loads = 0;
    for (const FunctionMatch::TreeNode& node : tree.Nodes) {
        if (node.Op.Name == InstName::Ldg) {
            // The load ahead of the label gets 0 and the one in the loop 1; other operations stay
            // at 0, even behind the label.
            EXPECT_EQ(node.Order, loads++ == 0 ? 0 : 1);
        } else if (node.Type == FunctionMatch::TreeNodeType::Op) {
            EXPECT_EQ(node.Order, 0) << static_cast<int>(node.Op.Name);
        }
    }
    EXPECT_EQ(loads, 2);
}

TEST(FunctionMatchTree, SwappingTheOrdersOfTheTwoTicketLoadsBreaksTheMatch) {
    auto d = Build({Interlock{}.Begin, Interlock{}.IsLastWarpThread}, {0});
    FunctionMatch::Tree tree = FunctionMatch::BuildTree(d->Program.GetFunctionByAddress(d->Starts[0])->Blocks());
    // The values follow the registers of the Interlock bodies: P1 for the elect answer, then
    // address R2, increment R4 and ticket R5.
    const FunctionMatch::Context context{1, 2, 4, 5};
    const auto& pattern = FunctionMatch::GetPatterns().FsiBeginPattern;
    EXPECT_TRUE(FunctionMatch::Matches(pattern, tree.Roots, context));
    // Only the ticket register differs, so this failure shows that the pattern checks it.
    const FunctionMatch::Context otherTicket{1, 2, 4, 6};
    EXPECT_FALSE(FunctionMatch::Matches(pattern, tree.Roots, otherTicket));
    std::vector<FunctionMatch::TreeNode*> loads;
    for (FunctionMatch::TreeNode& node : tree.Nodes) {
        if (node.Op.Name == InstName::Ldg) {
            // Pointers into the tree are needed, since the swap below must alter the nodes that
            // the roots lead to.
            loads.push_back(&node);
        }
    }
    ASSERT_EQ(loads.size(), 2u);
    // Both loads are the same instruction with the same operands; their order is all that tells
    // the check before the loop from the one inside it.
    std::swap(loads[0]->Order, loads[1]->Order);
    EXPECT_FALSE(FunctionMatch::Matches(pattern, tree.Roots, context));
}

TEST(FunctionMatchTree, UnknownPredicateDestinationKindFails) {
    // 6 << 7 is 768, a value of the predicate destination field with no known meaning. The message
    // prints it unshifted.
    const auto props = static_cast<InstProps>(6 << 7) | InstProps::Rd;
    Block block(0);
    block.Ops = {InstOp(nullptr, 0, Iadd32i(1, 2, 3), props, InstName::Iadd32i)};
    try {
        FunctionMatch::BuildTree({&block});
        // Reached only when BuildTree returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.Kind(), FailureKind::InvalidOperation);
        EXPECT_EQ(e.Message(), "Table has unknown predicate destination 768.");
    }
}

}  // namespace
