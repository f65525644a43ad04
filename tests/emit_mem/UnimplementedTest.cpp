// Every instruction form without IR logs its one line and appends nothing; VOTE.VTG leaves
// no trace at all.

#include "MemFixture.h"

#include <set>

#include "shader/instructions/InstEmit.h"

namespace EmitTest {
namespace {

namespace InstEmit = Shader::Instructions::InstEmit;
using Shader::Decoders::InstEmitter;
using Shader::Decoders::InstTable;

// The emitter is both the key WordsOf searches the opcode table with and, through its identifier,
// the source of the log text the test expects.
struct Unimplemented {
    InstEmitter Emitter;
    const char* Name;
};

// Stringizing the identifier keeps pointer and name in step, so a renamed emitter changes the
// expected log line with it.
#define QARN_CASE(name)                                                                                                \
    { &InstEmit::name, #name }
const Unimplemented kUnimplemented[] = {
    QARN_CASE(AtomCas), QARN_CASE(AtomsCas),  QARN_CASE(B2r),         QARN_CASE(Bpt),       QARN_CASE(Cctl),
    QARN_CASE(Cctll),   QARN_CASE(Cctlt),     QARN_CASE(Cs2r),        QARN_CASE(FchkR),     QARN_CASE(FchkI),
    QARN_CASE(FchkC),   QARN_CASE(Getcrsptr), QARN_CASE(Getlmembase), QARN_CASE(Ide),       QARN_CASE(IdpR),
    QARN_CASE(IdpC),    QARN_CASE(ImadspR),   QARN_CASE(ImadspI),     QARN_CASE(ImadspC),   QARN_CASE(ImadspRc),
    QARN_CASE(Jcal),    QARN_CASE(Jmp),       QARN_CASE(Jmx),         QARN_CASE(Ld),        QARN_CASE(Lepc),
    QARN_CASE(Longjmp), QARN_CASE(Pexit),     QARN_CASE(Pixld),       QARN_CASE(Plongjmp),  QARN_CASE(Pret),
    QARN_CASE(PrmtR),   QARN_CASE(PrmtI),     QARN_CASE(PrmtC),       QARN_CASE(PrmtRc),    QARN_CASE(R2b),
    QARN_CASE(Ram),     QARN_CASE(Rtt),       QARN_CASE(Sam),         QARN_CASE(Setcrsptr), QARN_CASE(Setlmembase),
    QARN_CASE(St),      QARN_CASE(Stp),       QARN_CASE(Txa),         QARN_CASE(Vabsdiff),  QARN_CASE(Vabsdiff4),
    QARN_CASE(Vadd),    QARN_CASE(Vset),      QARN_CASE(Vshl),        QARN_CASE(Vshr),
};
#undef QARN_CASE

// One word per registration (pattern) of the opcode table that binds `emitter`, with all
// operand bits set so that no field is read as RZ or PT.
std::vector<std::uint64_t> WordsOf(InstEmitter emitter) {
    std::vector<std::uint64_t> words;
    // Patterns already taken, keyed by don't-care count and properties. A pattern with don't-care
    // bits fills several slots, and only the first of them yields a word. Two registrations of one
    // emitter that agree in both values count as one.
    std::set<std::pair<int, unsigned>> seen;
    for (std::uint64_t slot = 0; slot < InstTable::SlotCount; slot++) {
        // The slot number supplies bits 50 and up. Below it, bits 1 to 49 are set and bit 0 is
        // clear, so the lowest byte reads 0xFE, not 0xFF, and the lowest three bits read 6, not 7.
        const std::uint64_t word = slot << 50 | 0x0003'FFFF'FFFF'FFFEull;
        const InstTable::TableEntry& entry = InstTable::GetEntry(word);
        if (entry.Emitter != emitter) {
            continue;
        }
        if (seen.insert({entry.DontCareBits, static_cast<unsigned>(entry.Props)}).second) {
            words.push_back(word);
        }
    }
    return words;
}

TEST(Unimplemented, EachFormLogsItsNameAndEmitsNothing) {
    for (const Unimplemented& u : kUnimplemented) {
        const std::vector<std::uint64_t> words = WordsOf(u.Emitter);
        // Without this check a form absent from the table would pass, because the loop below would
        // have nothing to run.
        ASSERT_FALSE(words.empty()) << u.Name << " is not in the opcode table";
        for (std::uint64_t word : words) {
            // A new fixture for each word keeps earlier log lines out of the comparison, which
            // demands exactly one line.
            MemFixture fixture;
            EXPECT_EQ(fixture.EmitIn(word), "") << u.Name;
            EXPECT_EQ(fixture.Accessor.LogLines,
                      std::vector<std::string>{std::string("Shader instruction ") + u.Name + " is not implemented."})
                << u.Name;
        }
    }
    // Checks the search itself: Cctlt has two registrations, and the key in WordsOf must not merge
    // them.
    EXPECT_EQ(WordsOf(&InstEmit::Cctlt).size(), 2u);
}

// Unlike the forms above, these must leave the log empty as well as the IR. DEPBAR is held to the
// same rule as VOTE.VTG.
TEST(Unimplemented, SilentForms) {
    for (InstEmitter emitter : {&InstEmit::Votevtg, &InstEmit::Depbar}) {
        for (std::uint64_t word : WordsOf(emitter)) {
            MemFixture fixture;
            EXPECT_EQ(fixture.EmitIn(word), "");
            EXPECT_TRUE(fixture.Accessor.LogLines.empty());
        }
    }
}

// The compare-and-swap forms never reach the atomic routine.
TEST(Unimplemented, CompareAndSwapAtomicsAreOnlyLogged) {
    // Each row holds a name, the word, the expected IR listing and the expected log lines; the
    // empty listing means that nothing was appended.
    ExpectLoggedCases({
        {"ATOM.CAS",
         MaxwellWord("111011101111xx").Dest(1).SrcA(2).SrcB(3),
         "",
         {"Shader instruction AtomCas is not implemented."}},
        {"ATOMS.CAS",
         MaxwellWord("111011100xxxxx").Dest(1).SrcA(2).SrcB(3),
         "",
         {"Shader instruction AtomsCas is not implemented."}},
    });
}

}  // namespace
}  // namespace EmitTest
