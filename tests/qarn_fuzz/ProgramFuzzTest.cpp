// Random Maxwell programs (opcode-table encodings with random fields, decoder-steering words,
// jump-table sequences, EXIT) for compute jobs and graphics jobs of every stage with random job
// values, through the whole front end. Every job writes a module that spirv-val accepts, or ends in a
// typed failure. QARN_FUZZ_COUNT sets the number of programs, QARN_FUZZ_START the first one
// (to replay a reported program), QARN_FUZZ_SEED the run's seed; QARN_FUZZ_VERBOSE prints every
// outcome with its job and code, QARN_FUZZ_SHOW the number of faults reported in full (10), and
// QARN_FUZZ_KEEP keeps the scratch files.
#include <array>
#include <chrono>
#include <map>

#include "FuzzSupport.h"
#include "support/SpirvTools.h"

namespace {

using namespace QarnFuzz;

struct Outcome {
    std::optional<std::string> Error;
    std::string Complaint;  // spirv-val's, or a missing file
    double Seconds = 0;
};

// Runs job with its code file written from code, and validates the module when validate is set.
Outcome RunJob(const fs::path& dir, Json job, const std::vector<std::uint8_t>& code, bool validate) {
    const fs::path codePath = dir / "code.bin";
    WriteFile(codePath, code);
    job["key"] = "p";
    job["code"] = codePath.string();
    fs::remove(dir / "p.spv");
    fs::remove(dir / "p.res.json");
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    outcome.Error = DorlXlate::Translate(job, dir.string());
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome.Error) {
        return outcome;
    }
    if (!fs::is_regular_file(dir / "p.res.json") || !fs::is_regular_file(dir / "p.spv")) {
        outcome.Complaint = "a successful job left no .spv or .res.json";
        return outcome;
    }
    if (validate) {
        const std::string spv = ReadFile(dir / "p.spv");
        outcome.Complaint = SpirvTest::Validate(std::vector<std::uint8_t>(spv.begin(), spv.end()));
    }
    return outcome;
}

class ProgramFuzz : public FuzzDir {};

TEST_F(ProgramFuzz, RandomProgramsEndInModulesOrTypedFailures) {
    const std::uint64_t seed = EnvNumber("QARN_FUZZ_SEED", 0x51A7E5EEDull);
    const std::uint64_t count = EnvNumber("QARN_FUZZ_COUNT", Sanitized() ? 2000 : 3000);
    const std::uint64_t first = EnvNumber("QARN_FUZZ_START", 0);
    std::map<std::string, int> kinds;
    int translated = 0;
    int faults = 0;
    double slowest = 0;
    std::uint64_t slowestIndex = 0;
    for (std::uint64_t index = first; index < first + count; index++) {
        const Generated g = Generate(seed, index);
        const Outcome outcome = RunJob(Dir(), g.Job, g.Code, true);
        if (outcome.Seconds > slowest) {
            slowest = outcome.Seconds;
            slowestIndex = index;
        }
        if (std::getenv("QARN_FUZZ_VERBOSE") != nullptr) {
            std::printf("%llu %s\njob: %s\ncode: %s\n", static_cast<unsigned long long>(index),
                        outcome.Error.value_or("ok").c_str(), g.Job.dump().c_str(), QarnTest::HexBytes(g.Code).c_str());
        }
        std::string fault;
        if (outcome.Error) {
            kinds[outcome.Error->substr(0, outcome.Error->find(':'))]++;
            if (!IsTypedFailure(*outcome.Error)) {
                fault = "untyped failure: " + *outcome.Error;
            }
        } else {
            translated++;
            fault = outcome.Complaint;
        }
        if (!fault.empty()) {
            faults++;
            if (faults <= static_cast<int>(EnvNumber("QARN_FUZZ_SHOW", 10))) {
                ADD_FAILURE() << "program " << index << " (QARN_FUZZ_START=" << index
                              << " QARN_FUZZ_COUNT=1): " << fault << "\njob: " << g.Job.dump()
                              << "\ncode: " << QarnTest::HexBytes(g.Code);
            }
        }
    }
    std::printf("%d of %llu programs translated; failures:", translated, static_cast<unsigned long long>(count));
    for (const auto& [kind, n] : kinds) {
        std::printf(" %s %d", kind.c_str(), n);
    }
    std::printf("; slowest %.2f s (program %llu)\n", slowest, static_cast<unsigned long long>(slowestIndex));
    EXPECT_EQ(faults, 0);
    // Every job is a matter of milliseconds: a slow one is close to a hang.
    EXPECT_LT(slowest, Sanitized() ? 30.0 : 10.0) << "program " << slowestIndex;
    // Both outcomes are common: the programs reach past the decoder into the emitters and the
    // code generator.
    if (count >= 100) {
        EXPECT_GT(translated, static_cast<int>(count / 5));
        EXPECT_GT(static_cast<int>(count) - translated, static_cast<int>(count / 10));
    }
}

// A plausible 80-byte header for stage (1 vertex, 2 tessellation control, 4 geometry, 5 fragment;
// 6 a tessellation control header without output vertices).
std::vector<std::uint8_t> Header(std::uint32_t stage) {
    std::array<std::uint32_t, 20> words{};
    if (stage == 6) {
        stage = 2;  // a tessellation control header without output vertices
    } else if (stage == 2) {
        words[2] = 3u << 24;  // three output vertices a patch
    }
    words[0] = (stage == 5 ? 2u : 1u) | 3u << 5 | stage << 10;
    if (stage == 4) {
        words[3] = 1u << 24;  // point list
        words[4] = 4;         // at most 4 vertices
    }
    words[18] = 0xF;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words) {
        for (int i = 0; i < 4; i++) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    return bytes;
}

using QarnTest::MaxwellWord;

MaxwellWord Op(const char* pattern) { return MaxwellWord(pattern).Pred(7); }
MaxwellWord Kil() { return Op("111000110011xx").Ccc(15); }
MaxwellWord Out(bool emit, bool cut) {
    return Op("1111101111100x").Dest(0).SrcA(255).SrcB(255).Bit(39, emit).Bit(40, cut);
}
MaxwellWord Bar() { return Op("1111000010101x"); }
MaxwellWord MembarCta() { return Op("1110111110011x"); }
MaxwellWord Ret() { return MaxwellWord::Ret(); }
// SUATOM.ADD on the bound image at handle 0x5A (job slot 0); size 0 U32, 2 U64, 3 F32, 6 the job's format.
MaxwellWord SuatomAdd(unsigned size) {
    return Op("11101010x0xxxx").Dest(0).SrcA(1).SrcB(2).Set(36, 13, 0x5A).Set(51, 3, size).Set(29, 4, 0);
}
// Writes R5 from a buffer image at handle 0x1ABC (outside the texture table: no format known).
MaxwellWord SuldP() { return MaxwellWord(0xEB0FABC39AC70505ull); }
// STS [RZ], rd (32-bit), which keeps rd's value alive.
MaxwellWord Sts(unsigned rd) { return Op("1110111101011x").Dest(rd).SrcA(255).Set(48, 3, 4); }
// Texture words found by the fuzzing, results into R0: TLD4.DC of a 3D texture, TLD of a cube
// texture, TMML (a level-of-detail query).
MaxwellWord Tld4Dc3d() { return MaxwellWord(0xCAB4793253370203ull).Dest(0); }
MaxwellWord TldCube() { return MaxwellWord(0xDC054FC075D2FF0Dull).Dest(0); }
MaxwellWord Tmml() { return MaxwellWord(0xDF5D258DF577FF0Cull).Dest(0); }
// TLD4 of a 1D texture; TXD with a texel offset of a cube texture.
MaxwellWord Tld4Of1d() { return MaxwellWord(0xCB138FE7D54743ACull).Dest(0); }
MaxwellWord TexCubeOffset() { return MaxwellWord(0xDE18905BF9B7FF0Eull).Dest(0); }
// DMNMX R0, R2, R4, P0 (a select the optimizer cannot fold).
// SUATOM.CAS.B (found by the fuzzing) on the bindless image whose handle is in R9: no format known.
MaxwellWord SuatomCasBindless() { return MaxwellWord(0xEAD684F3B25605FFull); }
// S2R of the thread id X (found by the fuzzing), into R0; TXQ of a sample count (found by the
// fuzzing) of a texture that is not multisampled, into R0.
MaxwellWord S2rTid() { return MaxwellWord(0xF0CE638D7216060Cull).Dest(0); }
MaxwellWord TxqSamples() { return MaxwellWord(0xDF4F731320970B01ull).Dest(0); }
MaxwellWord DmnmxR() { return Op("0101110001010x").Dest(0).SrcA(2).SrcB(4).Set(39, 3, 0); }
// TEX.DC of texture handle 5 with the component mask given (R0 up), cursors R2 and R8; dim 2 is
// 2D, 3 a 2D array; LOD mode 3 reads an explicit level.
MaxwellWord TexDc(unsigned dim, unsigned mask, unsigned lodMode) {
    return Op("11000")
        .Dest(0)
        .SrcA(2)
        .SrcB(8)
        .Set(28, 3, dim)
        .Set(31, 4, mask)
        .Set(36, 13, 5)
        .Set(55, 3, lodMode)
        .Bit(50);
}

// Minimal programs of the faults the fuzzing found, fixed: each now ends as it should.
TEST_F(ProgramFuzz, FoundFaultsStayMended) {
    const Json r32g32 = {{"img", {{"0", {{"type", "2d"}, {"fmt", "R32G32Uint"}}}}}};
    struct Case {
        const char* Name;
        std::uint32_t HeaderStage;  // 0: compute job
        std::vector<std::uint64_t> Words;
        Json Values;
        std::string Error;  // empty: a module spirv-val accepts
    };
    const Case cases[] = {
        // OpKill outside fragment shaders; OUT, BAR and the compute ids outside their stages are
        // dropped (read as 0) by the Maxwell emitters, so their modules stay valid.
        {"KIL in a compute shader",
         0,
         {Kil(), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Discard in a Compute shader."},
        {"KIL in a fragment shader", 5, {Kil(), MaxwellWord::Exit()}, {}, ""},
        {"OUT.EMIT in a vertex shader", 1, {Out(true, false), MaxwellWord::Exit()}, {}, ""},
        {"OUT.CUT in a fragment shader", 5, {Out(false, true), MaxwellWord::Exit()}, {}, ""},
        {"OUT.EMIT in a geometry shader", 4, {Out(true, true), MaxwellWord::Exit()}, {}, ""},
        {"BAR.SYNC in a vertex shader", 1, {Bar(), MaxwellWord::Exit()}, {}, ""},
        {"BAR.SYNC in a compute shader", 0, {Bar(), MaxwellWord::Exit()}, {}, ""},
        {"MEMBAR.CTA in a vertex shader", 1, {MembarCta(), MaxwellWord::Exit()}, {}, ""},
        {"MEMBAR.CTA in a compute shader", 0, {MembarCta(), MaxwellWord::Exit()}, {}, ""},
        // The GLSL memory model has no workgroup memory scope in tessellation control shaders.
        {"BAR.SYNC in a tessellation control shader", 2, {Bar(), MaxwellWord::Exit()}, {}, ""},
        {"tessellation control header without output vertices",
         6,
         {MaxwellWord::Exit()},
         {},
         "NotSupportedException: Tessellation control shader without output vertices."},
        {"MEMBAR.CTA in a tessellation control shader", 2, {MembarCta(), MaxwellWord::Exit()}, {}, ""},
        // Recursion: f at 0x18 calls itself; main calls main.
        {"CAL of the calling function",
         0,
         {MaxwellWord::Cal(8), MaxwellWord::Exit(), MaxwellWord::Cal(-8), Ret()},
         {},
         "NotSupportedException: Recursive call of the function at 0x18."},
        {"CAL of the entry",
         0,
         {MaxwellWord::Cal(-16), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Recursive call of the function at 0x0."},
        {"CAL of a leaf", 0, {MaxwellWord::Cal(8), MaxwellWord::Exit(), Ret()}, {}, ""},
        // Image atomics exist for single 32-bit components only.
        {"SUATOM.ADD.U64",
         0,
         {SuatomAdd(2), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Image atomic on an image of format R32G32Uint."},
        {"SUATOM.ADD.F32",
         0,
         {SuatomAdd(3), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Image atomic on an image of format R32Float."},
        {"SUATOM.ADD.U32", 0, {SuatomAdd(0), MaxwellWord::Exit()}, {}, ""},
        {"SUATOM.ADD.SD32 of an R32G32Uint image", 0, {SuatomAdd(6), MaxwellWord::Exit()}, r32g32, ""},
        {"SUATOM.CAS.B",
         5,
         {MaxwellWord::Ipa(9, 255, 0x80), SuatomCasBindless(), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Image atomic on an image of format Unknown."},
        // Texture operations Vulkan has no form of.
        {"TLD4.DC of a 3D texture",
         5,
         {Tld4Dc3d(), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Gather from a texture that is neither 2D nor cube."},
        {"TLD of a cube texture",
         0,
         {TldCube(), Sts(0), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Texel fetch from a cube texture."},
        {"TMML in a vertex shader",
         1,
         {Tmml(), MaxwellWord::Ast(0, 255, 0x80, 0), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Level-of-detail query in a Vertex shader."},
        {"TMML in a compute shader",
         0,
         {Tmml(), Sts(0), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Level-of-detail query in a Compute shader."},
        {"TMML in a fragment shader", 5, {Tmml(), MaxwellWord::Exit()}, {}, ""},
        {"TLD4 of a 1D texture",
         5,
         {Tld4Of1d(), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Gather from a texture that is neither 2D nor cube."},
        {"TXD.AOFFI of a cube texture",
         5,
         {TexCubeOffset(), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Texel offset on a cube texture."},
        // An indexed IPA (found by the fuzzing) in a compute shader reaches the fragment coordinate.
        {"indexed IPA in a compute shader",
         0,
         {MaxwellWord(0xE0D30D7C90A70907ull).Dest(0), Sts(0), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Fragment coordinate read in a Compute shader."},
        {"S2R SR_TID in a fragment shader", 5, {S2rTid(), MaxwellWord::Exit()}, {}, ""},
        {"TXQ of the sample count of a 2D texture", 5, {TxqSamples(), MaxwellWord::Exit()}, {}, ""},
        {"AST of the viewport index in a tessellation control shader",
         2,
         {MaxwellWord::Ast(0, 255, 0x68, 0), MaxwellWord::Exit()},
         {},
         "NotSupportedException: ViewportIndex in a TessellationControl shader."},
        // AST.128 [R0 + 0x0] (found by the fuzzing): a store at a register-indexed attribute.
        {"indexed AST in a compute shader",
         0,
         {MaxwellWord(0xEFF182B400070002ull), MaxwellWord::Exit()},
         {},
         "NotSupportedException: Stage output UserDefined in a compute shader."},
        {"AST of the viewport index in a vertex shader",
         1,
         {MaxwellWord::Ast(0, 255, 0x68, 0), MaxwellWord::Exit()},
         {},
         ""},
        // A formatted load of an image without a known format needs its capability.
        {"SULD.P of an image without a format", 0, {SuldP(), Sts(5), MaxwellWord::Exit()}, {}, ""},
        // DMNMX selected its double result through a 32-bit integer bitcast.
        {"DMNMX", 0, {DmnmxR(), Sts(0), MaxwellWord::Exit()}, {}, ""},
        // A depth comparison gives one value; a mask of several components reads it in each.
        {"TEX.DC of three components", 5, {TexDc(2, 7, 0), MaxwellWord::Exit()}, {}, ""},
        {"TEX.DC.LL of two components of a 2D array", 5, {TexDc(3, 3, 3), MaxwellWord::Exit()}, {}, ""},
        // The vertex and instance indices exist in vertex shaders only.
        {"ALD of the instance and vertex ids in a fragment shader",
         5,
         {MaxwellWord::Ald(0, 255, 0x2F8, 1).Set(39, 8, 255), MaxwellWord::Exit()},
         {},
         ""},
        {"ALD of the instance and vertex ids in a vertex shader",
         1,
         {MaxwellWord::Ald(0, 255, 0x2F8, 1).Set(39, 8, 255), MaxwellWord::Ast(0, 255, 0x80, 1), MaxwellWord::Exit()},
         {},
         ""},
        {"ALD of the ids with a vertex register in a vertex shader",
         1,
         {MaxwellWord::Ald(0, 255, 0x2F8, 1), MaxwellWord::Ast(0, 255, 0x80, 1), MaxwellWord::Exit()},
         {},
         ""},
        {"ALD of the ids with a vertex register in a geometry shader",
         4,
         {MaxwellWord::Ald(0, 255, 0x2F8, 1), MaxwellWord::Ast(0, 255, 0x80, 1), MaxwellWord::Exit()},
         {},
         ""},
        {"ALD of the ids in a tessellation evaluation shader",
         3,
         {MaxwellWord::Ald(0, 255, 0x2F8, 1).Set(39, 8, 255), MaxwellWord::Ast(0, 255, 0x80, 1), MaxwellWord::Exit()},
         {},
         ""},
        {"indexed AST in a fragment shader", 5, {MaxwellWord(0xEFF182B400070002ull), MaxwellWord::Exit()}, {}, ""},
        // Indexed outputs are initialised as one array of vectors, per location and component.
        {"indexed AST in a tessellation evaluation shader",
         3,
         {MaxwellWord(0xEFF182B400070002ull), MaxwellWord::Exit()},
         {},
         ""},
        {"indexed AST in a tessellation control shader",
         2,
         {MaxwellWord(0xEFF182B400070002ull), MaxwellWord::Exit()},
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> code = ProgramBytes(c.Words);
        Json job = c.Values.is_object() ? c.Values : Json::object();
        job["stage"] = "cs";
        if (c.HeaderStage != 0) {
            static const char* const stages[] = {"cs", "vs", "tcs", "tes", "gs", "ps", "tcs"};
            job["stage"] = stages[c.HeaderStage];
            std::vector<std::uint8_t> header = Header(c.HeaderStage);
            code.insert(code.begin(), header.begin(), header.end());
        }
        const Outcome outcome = RunJob(Dir(), job, code, true);
        EXPECT_EQ(outcome.Error.value_or(""), c.Error);
        EXPECT_EQ(outcome.Complaint, "");
    }
}

}  // namespace
