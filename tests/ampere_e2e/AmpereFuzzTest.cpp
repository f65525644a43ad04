// Random Ampere compute programs through the whole front end: opcode-table encodings with random
// fields and control bits, control-flow words aimed at the program's own instructions, and the
// ptxas kernels with a few bits flipped, under random job values. Every job writes both files and
// a module spirv-val accepts, or ends in a typed failure. QARN_FUZZ_COUNT, QARN_FUZZ_START,
// QARN_FUZZ_SEED, QARN_FUZZ_VERBOSE and QARN_FUZZ_KEEP work as in the Maxwell fuzz tests.

#include <chrono>
#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "qarn_fuzz/FuzzSupport.h"
#include "shader/decoders/AmpereTable.h"
#include "support/AmpereEncoder.h"
#include "support/SpirvTools.h"

namespace {

using namespace QarnFuzz;
using QarnTest::AmpereInst;
using Vesmorn::Graphics::Shader::Decoders::AmpereTable;

const char* const FixtureKernels[] = {"branchy", "caller",    "shared_cas", "store_const", "switcher",
                                      "int_ops", "float_ops", "diverge",    "shared_rev",  "widths",
                                      "atomics", "warp_ops",  "scale"};

// Each line holds an offset, the high word and the low word, while the result has the low word
// first. A file that can't be opened gives an empty vector.
std::vector<std::uint64_t> FixtureWords(const std::string& kernel) {
    const char* root = std::getenv("TEST_SRC_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/tests/fixtures/sm86/" + kernel + ".code");
    std::vector<std::uint64_t> words;
    std::string offset, high, low;
    while (in >> offset >> high >> low) {
        words.push_back(std::stoull(low, nullptr, 16));
        words.push_back(std::stoull(high, nullptr, 16));
    }
    return words;
}

// Every 12-bit opcode the table knows, ALU bases in each of their eight forms.
const std::vector<std::uint32_t>& KnownOpcodes() {
    // Built once, on the first call; later calls return the same list.
    static const std::vector<std::uint32_t> opcodes = [] {
        std::vector<std::uint32_t> result;
        for (const auto& [opcode, entry] : AmpereTable::Opcodes()) {
            result.push_back(opcode);
        }
        for (const auto& [base, entry] : AmpereTable::AluOpcodes()) {
            for (std::uint32_t form = 0; form < 8; form++) {
                // Base 0x010 in form 3 gives 0x610. An ALU form that also has a 12-bit entry
                // appears twice in the list, which just makes it likelier to be drawn.
                result.push_back((base & 0x1FF) | form << 9);
            }
        }
        return result;
    }();
    return opcodes;
}

// Mostly registers 0 to 15, so that instructions often touch each other's values; 255 is the zero
// register.
unsigned Reg(Random& random) {
    return OneIn(random, 6) ? 255 : static_cast<unsigned>(Below(random, OneIn(random, 8) ? 256 : 16));
}

AmpereInst RandomInst(Random& random, std::size_t count, std::size_t at) {
    // Byte distance from the end of the instruction at `at` to a random instruction: from 2 to 5
    // it is (5 - 2 - 1) * 16 = 32, and to itself -16. The index may equal `count`, which is the
    // place of the EXIT that Generate usually appends.
    const std::int64_t toInstruction =
        (static_cast<std::int64_t>(Below(random, count + 1)) - static_cast<std::int64_t>(at) - 1) * 16;
    switch (Below(random, 12)) {
    case 0:
        // One branch in ten gets a multiple of four bytes instead, which can fall inside an
        // instruction or beyond the program.
        return AmpereInst::Bra(OneIn(random, 10) ? static_cast<std::int64_t>(random() % 4096) * 4 : toInstruction)
            .Condition(OneIn(random, 2) ? 7 : static_cast<unsigned>(Below(random, 7)), OneIn(random, 4));
    case 1: return AmpereInst::Exit().Guard(OneIn(random, 2) ? 7 : static_cast<unsigned>(Below(random, 7)));
    case 2: {
        static const std::uint32_t flow[] = {0x944, 0x950, 0x945, 0x941, 0x948, 0x918, 0xB1D, 0x949, 0x958, 0x942};
        // Offset takes the distance in units of four bytes, so 32 becomes 8. The distance is a
        // multiple of 16, which keeps the division exact for backward targets too.
        AmpereInst inst = AmpereInst(Pick(random, flow)).Offset(toInstruction / 4).Ra(Reg(random)).Rb(Reg(random));
        return inst.Condition(7).Set(16, 8, Below(random, 16));
    }
    default: break;
    }
    const std::vector<std::uint32_t>& opcodes = KnownOpcodes();
    // All 128 bits start random and the opcode then replaces the low twelve. Fields that no later
    // step sets keep their random bits, so reserved and unusual encodings come up as well.
    AmpereInst inst(random(), random());
    inst.Set(0, 12, opcodes[Below(random, opcodes.size())]);
    // One instruction in four skips this and keeps random register and guard fields. Guard 7 is
    // the constant true predicate.
    if (!OneIn(random, 4)) {
        inst.Rd(Reg(random)).Ra(Reg(random)).Rb(Reg(random)).Rc(Reg(random));
        inst.Guard(OneIn(random, 4) ? static_cast<unsigned>(Below(random, 8)) : 7, OneIn(random, 8));
    }
    if (!OneIn(random, 4)) {
        // Plausible scoreboard use: mostly no barriers, a wait on a few.
        inst.WriteBarrier(OneIn(random, 3) ? static_cast<unsigned>(Below(random, 6)) : 7)
            .Set(113, 3, 7)
            .WaitMask(static_cast<unsigned>(Below(random, 64)) & (OneIn(random, 2) ? 0 : 63));
    }
    // Clearing the low two bits keeps the constant buffer offset aligned to a word, at most 0x3FC.
    if (OneIn(random, 3)) {
        inst.Cbuf(OneIn(random, 2) ? 0 : static_cast<unsigned>(Below(random, 32)),
                  static_cast<unsigned>(Below(random, 0x400)) & ~3U);
    }
    return inst;
}

// Writes the lowest byte first, whatever the byte order of the host: 0x0102 becomes 02 01 and six
// zero bytes.
std::vector<std::uint8_t> Bytes(const std::vector<std::uint64_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t word : words) {
        for (int i = 0; i < 8; i++) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    return bytes;
}

struct Program {
    Json Job;
    std::vector<std::uint8_t> Code;
};

// The program depends on `base` and `index` alone, so one index can be replayed without the
// programs before it. Adding, removing or reordering a random draw changes what later draws give,
// and so the programs that known indices stand for.
Program Generate(std::uint64_t base, std::uint64_t index) {
    Random random = EngineFor(base, index);
    std::vector<std::uint64_t> words;
    if (OneIn(random, 3)) {
        words = FixtureWords(Pick(random, FixtureKernels));
        for (std::size_t flips = 1 + Below(random, 4); flips > 0 && !words.empty(); flips--) {
            const std::size_t word = Below(random, words.size());
            // Even indices are low words, where any bit may flip. In high words the top six bits
            // stay as they are. Two flips may hit the same bit and cancel out.
            words[word] ^= std::uint64_t{1} << Below(random, word % 2 == 0 ? 64 : 58);
        }
    } else {
        const std::size_t count = 1 + Below(random, OneIn(random, 4) ? 96 : 24);
        for (std::size_t at = 0; at < count; at++) {
            const AmpereInst inst = RandomInst(random, count, at);
            words.push_back(inst.Low());
            words.push_back(inst.High());
        }
        // One generated program in eight gets no final EXIT, so its code may run off the end.
        if (!OneIn(random, 8)) {
            const AmpereInst exit = AmpereInst::Exit();
            words.push_back(exit.Low());
            words.push_back(exit.High());
        }
    }
    Program p;
    p.Code = Bytes(words);
    if (OneIn(random, 8)) {
        // Cuts at most 15 bytes, which leaves the last instruction incomplete.
        p.Code.resize(p.Code.size() - Below(random, std::min<std::size_t>(p.Code.size(), 16)));
    }
    AddJobValues(random, p.Job);
    if (OneIn(random, 3)) {
        Json layout = Json::array();
        for (std::size_t i = Below(random, 9); i > 0; i--) {
            layout.push_back(JobInt(random, {0, 1, 2, 4, 8, 16, 64}));
        }
        p.Job["nvn2_cs"] = layout;
    }
    // Set after AddJobValues, so these two values hold whatever the random job contains.
    p.Job["arch"] = "sm86";
    p.Job["stage"] = "cs";
    return p;
}

class AmpereFuzz : public FuzzDir {};

TEST_F(AmpereFuzz, RandomProgramsEndInModulesOrTypedFailures) {
    const std::uint64_t seed = EnvNumber("QARN_FUZZ_SEED", 0xA3BE5EEDull);
    const std::uint64_t count = EnvNumber("QARN_FUZZ_COUNT", Sanitized() ? 800 : 2000);
    const std::uint64_t first = EnvNumber("QARN_FUZZ_START", 0);
    std::map<std::string, int> kinds;
    int translated = 0;
    int faults = 0;
    double slowest = 0;
    const fs::path code = Dir() / "code.bin";
    for (std::uint64_t index = first; index < first + count; index++) {
        Program p = Generate(seed, index);
        WriteFile(code, p.Code);
        p.Job["key"] = "p";
        p.Job["code"] = code.string();
        // The output names are the same for each program. Files left by the previous one would
        // otherwise pass for the output of this job.
        fs::remove(Dir() / "p.spv");
        fs::remove(Dir() / "p.res.json");
        const auto start = std::chrono::steady_clock::now();
        const std::optional<std::string> error = DorlXlate::Translate(p.Job, Dir().string());
        slowest = std::max(slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (std::getenv("QARN_FUZZ_VERBOSE") != nullptr) {
            std::printf("%llu %s\n", static_cast<unsigned long long>(index), error.value_or("ok").c_str());
        }
        std::string fault;
        if (error) {
            // Failures are grouped by the text before the first colon, or by the whole message if
            // it has none.
            kinds[error->substr(0, error->find(':'))]++;
            if (!IsTypedFailure(*error)) {
                fault = "untyped failure: " + *error;
            }
        } else {
            translated++;
            if (!fs::is_regular_file(Dir() / "p.spv") || !fs::is_regular_file(Dir() / "p.res.json")) {
                fault = "a successful job left no .spv or .res.json";
            } else {
                const std::string spv = ReadFile(Dir() / "p.spv");
                // Validate gives an empty string for a valid module, so its result can serve as
                // the fault text directly.
                fault = SpirvTest::Validate(std::vector<std::uint8_t>(spv.begin(), spv.end()));
            }
        }
        // Every fault is counted, but only the first ten are reported in full. The final check on
        // `faults` still sees the others.
        if (!fault.empty() && ++faults <= 10) {
            ADD_FAILURE() << "program " << index << " (QARN_FUZZ_START=" << index << " QARN_FUZZ_COUNT=1): " << fault
                          << "\njob: " << p.Job.dump() << "\ncode: " << QarnTest::HexBytes(p.Code);
        }
    }
    std::printf("%d of %llu programs translated; failures:", translated, static_cast<unsigned long long>(count));
    for (const auto& [kind, n] : kinds) {
        std::printf(" %s %d", kind.c_str(), n);
    }
    std::printf("; slowest %.2f s\n", slowest);
    EXPECT_EQ(faults, 0);
    // The limit applies to the slowest single translation, not to the whole run.
    EXPECT_LT(slowest, Sanitized() ? 30.0 : 10.0);
}

}  // namespace

namespace {

// Every opcode of the table, with plain register fields and no barriers, before an EXIT: the job
// gives a valid module or a typed failure, and none reaches a placeholder emitter.
TEST_F(AmpereFuzz, EveryTableOpcodeHasItsEmitter) {
    std::map<std::string, int> pending;
    const fs::path code = Dir() / "code.bin";
    for (std::uint32_t opcode : KnownOpcodes()) {
        const AmpereInst inst = AmpereInst(opcode).Rd(0).Ra(1).Rb(2).Rc(3);
        const AmpereInst exit = AmpereInst::Exit();
        WriteFile(code, Bytes({inst.Low(), inst.High(), exit.Low(), exit.High()}));
        const Json job{
            {"key", "op"}, {"arch", "sm86"}, {"stage", "cs"}, {"local", {32, 1, 1}}, {"code", code.string()}};
        const std::optional<std::string> error = DorlXlate::Translate(job, Dir().string());
        if (!error) {
            const std::string spv = ReadFile(Dir() / "op.spv");
            EXPECT_EQ(SpirvTest::Validate(std::vector<std::uint8_t>(spv.begin(), spv.end())), "")
                << fmt::format("opcode {:03x}", opcode);
        } else if (error->find("is not implemented yet") != std::string::npos) {
            // The name runs from after "emitter ", which is 8 characters long, to the next space.
            // Counting by name merges the eight forms of an ALU base that share an emitter into
            // one entry.
            const std::size_t from = error->find("emitter ") + 8;
            pending[error->substr(from, error->find(' ', from) - from)]++;
        } else {
            EXPECT_TRUE(IsTypedFailure(*error)) << fmt::format("opcode {:03x}: ", opcode) << *error;
        }
    }
    if (!pending.empty()) {
        std::string names;
        for (const auto& [name, n] : pending) {
            names += " " + name;
        }
        ADD_FAILURE() << pending.size() << " emitters are placeholders:" << names;
    }
}

}  // namespace
