#pragma once
// Random Maxwell programs, program headers and job values for the front-end fuzz tests, and the
// check that a job ended in a typed failure. Every generator draws only from the engine it is
// handed, so one seed gives one input on every machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "shader/decoders/InstTable.h"
#include "support/MaxwellEncoder.h"
#include "tools/qarn_xlate/Translate.h"

namespace QarnFuzz {

namespace fs = std::filesystem;
using DorlXlate::Json;
using Random = std::mt19937_64;

// The engine of input number index of a run: inputs can be replayed one by one.
inline Random EngineFor(std::uint64_t base, std::uint64_t index) {
    std::seed_seq seq{static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(base >> 32),
                      static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(index >> 32)};
    return Random(seq);
}

inline std::uint64_t Below(Random& random, std::uint64_t bound) { return bound == 0 ? 0 : random() % bound; }
inline bool OneIn(Random& random, std::uint64_t n) { return Below(random, n) == 0; }

template <typename T, std::size_t N>
const T& Pick(Random& random, const T (&items)[N]) {
    return items[Below(random, N)];
}

// A number from an environment variable, or fallback.
inline std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// True in the sanitizer build, where everything runs several times slower.
constexpr bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

// Opcode-table slots grouped by the encoding that registered them, in slot order: picking a
// group first gives every registration the same chance, however many don't-care bits it has.
inline const std::vector<std::vector<std::uint32_t>>& EncodingGroups() {
    using Vesmorn::Graphics::Shader::Decoders::InstTable;
    static const std::vector<std::vector<std::uint32_t>> groups = [] {
        std::vector<std::vector<std::uint32_t>> result;
        std::vector<std::pair<const void*, int>> keys;
        for (std::uint32_t slot = 0; slot < InstTable::SlotCount; slot++) {
            const InstTable::TableEntry& entry = InstTable::GetEntry(std::uint64_t{slot} << 50);
            if (entry.Emitter == nullptr) {
                continue;
            }
            const std::pair<const void*, int> key{reinterpret_cast<const void*>(entry.Emitter),
                                                  static_cast<int>(entry.Name)};
            auto it = std::find(keys.begin(), keys.end(), key);
            if (it == keys.end()) {
                keys.push_back(key);
                result.emplace_back();
                it = keys.end() - 1;
            }
            result[static_cast<std::size_t>(it - keys.begin())].push_back(slot);
        }
        return result;
    }();
    return groups;
}

// Patterns of the words that steer the decoder: branches, pushes, pops, calls, returns, sync,
// LDC, IPA, ALD/AST, SHL and IMNMX (the jump-table pattern).
inline constexpr const char* SteeringPatterns[] = {
    "111000100100xx", "111000100101xx", "111000100110xx", "111000101001xx", "111000101010xx", "111000101011xx",
    "1111000011111x", "111000110100xx", "111000110101xx", "111000110000xx", "111000110010xx", "1110111110010x",
    "0011100x01001x", "0011100x00100x", "1110111111011x", "1110111111110x", "11100000xxxxxx",
};

// A register number: mostly low registers, sometimes RZ or anything.
inline unsigned RandomRegister(Random& random) {
    switch (Below(random, 8)) {
    case 0: return 255;
    case 1: return static_cast<unsigned>(Below(random, 256));
    default: return static_cast<unsigned>(Below(random, 16));
    }
}

// One instruction of a table encoding with random fields; registers and the guard are mostly
// plausible so that more of each word reaches the emitters.
inline std::uint64_t RandomTableWord(Random& random) {
    const auto& groups = EncodingGroups();
    const std::vector<std::uint32_t>& group = groups[Below(random, groups.size())];
    const std::uint64_t slot = group[Below(random, group.size())];
    QarnTest::MaxwellWord word(slot << 50 | (random() & ((std::uint64_t{1} << 50) - 1)));
    if (!OneIn(random, 4)) {
        word.Dest(RandomRegister(random)).SrcA(RandomRegister(random));
        if (OneIn(random, 2)) {
            word.SrcB(RandomRegister(random));
        }
        if (OneIn(random, 2)) {
            word.SrcC(RandomRegister(random));
        }
    }
    if (!OneIn(random, 4)) {
        word.Pred(7);
    }
    return word;
}

// A branch offset to some instruction of a program of wordCount words, now and then anywhere.
inline std::int64_t RandomOffset(Random& random, std::size_t wordCount) {
    const std::int64_t span = static_cast<std::int64_t>(wordCount) * 8;
    if (OneIn(random, 16)) {
        return static_cast<std::int64_t>(Below(random, 1u << 24)) - (1 << 23);
    }
    return static_cast<std::int64_t>(Below(random, 2 * wordCount + 1)) * 8 - span;
}

// The instruction words of a random program (control words not included), mostly ending in EXIT.
inline std::vector<std::uint64_t> RandomInstructions(Random& random) {
    using QarnTest::MaxwellWord;
    const std::size_t count = 1 + Below(random, OneIn(random, 4) ? 64 : 24);
    const std::size_t wordCount = count + count / 3 + 2;
    std::vector<std::uint64_t> words;
    while (words.size() < count) {
        switch (Below(random, 20)) {
        case 0: words.push_back(random()); break;
        case 1:
            words.push_back(MaxwellWord::Exit(static_cast<unsigned>(OneIn(random, 4) ? Below(random, 32) : 15))
                                .Pred(OneIn(random, 2) ? 7u : static_cast<unsigned>(Below(random, 8))));
            break;
        case 2: {
            // A jump-table sequence whose registers and fields are often, not always, right.
            const bool chained = !OneIn(random, 3);
            auto reg = [&](unsigned chainedReg) {
                return chained ? chainedReg : static_cast<unsigned>(1 + Below(random, 3));
            };
            words.push_back(
                MaxwellWord::ImnmxI(reg(1), 0, static_cast<std::uint32_t>(Below(random, 8)), OneIn(random, 4)));
            words.push_back(MaxwellWord::ShlI(reg(2), reg(1), OneIn(random, 4) ? 3 : 2));
            words.push_back(MaxwellWord::Ldc(reg(3), reg(2), OneIn(random, 4) ? 0 : 1,
                                             static_cast<unsigned>(Below(random, 16)) * 4));
            words.push_back(MaxwellWord::Brx(reg(3), static_cast<std::int64_t>(Below(random, 8)) * 8)
                                .Pred(OneIn(random, 2) ? 7 : 0));
            break;
        }
        case 3:
        case 4:
        case 5:
        case 6: {
            const char* pattern = Pick(random, SteeringPatterns);
            words.push_back(MaxwellWord(pattern).Set(0, 50, random()).Offset(RandomOffset(random, wordCount)));
            break;
        }
        default: words.push_back(RandomTableWord(random)); break;
        }
    }
    if (!OneIn(random, 16)) {
        words.push_back(MaxwellWord::Exit());
    }
    return words;
}

// Little-endian bytes of words laid out with a control word before every three instructions.
inline std::vector<std::uint8_t> ProgramBytes(const std::vector<std::uint64_t>& words) {
    QarnTest::MaxwellProgram program;
    for (std::uint64_t word : words) {
        program.Add(word);
    }
    return program.Bytes();
}

// An 80-byte program header: a plausible one for stage (1 vertex .. 5 fragment) with random
// attribute, output and local-memory fields, or now and then random bytes.
inline std::vector<std::uint8_t> RandomHeader(Random& random, std::uint32_t stage) {
    std::array<std::uint32_t, 20> words{};
    if (OneIn(random, 6)) {
        for (std::uint32_t& word : words) {
            word = static_cast<std::uint32_t>(random());
        }
    } else {
        const std::uint32_t sphType = stage == 5 ? 2 : 1;
        words[0] = sphType | 3u << 5 | stage << 10 | static_cast<std::uint32_t>(Below(random, 2)) << 14 |
                   static_cast<std::uint32_t>(Below(random, 2)) << 15 |
                   static_cast<std::uint32_t>(Below(random, 2)) << 24;
        words[1] = static_cast<std::uint32_t>(OneIn(random, 2) ? Below(random, 0x1000) : 0);
        words[2] = static_cast<std::uint32_t>(Below(random, 33)) << 24;
        words[3] = static_cast<std::uint32_t>(Below(random, 8)) << 24;
        words[4] = static_cast<std::uint32_t>(Below(random, 257));
        for (int i = 5; i < 18; i++) {
            words[i] = OneIn(random, 3) ? static_cast<std::uint32_t>(random()) : 0;
        }
        words[18] = OneIn(random, 2) ? 0xF : static_cast<std::uint32_t>(random());
        words[19] = static_cast<std::uint32_t>(Below(random, 4));
    }
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words) {
        for (int i = 0; i < 4; i++) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    return bytes;
}

// A 32-bit job integer: usually from the plausible values, now and then an extreme one.
inline std::int32_t JobInt(Random& random, std::initializer_list<std::int32_t> plausible) {
    static const std::int32_t extremes[] = {0, -1, 1, 3, INT32_MAX, INT32_MIN, 0x10000, -0x10000};
    if (OneIn(random, 10)) {
        return Pick(random, extremes);
    }
    return *(plausible.begin() + Below(random, plausible.size()));
}

// Random, correctly typed job values for every key a Maxwell job reads.
inline void AddJobValues(Random& random, Json& job) {
    if (!OneIn(random, 3)) {
        std::vector<std::uint8_t> c1(Below(random, 5) * 32 + Below(random, 8));
        const bool table = OneIn(random, 2);
        for (std::size_t i = 0; i < c1.size(); i++) {
            // Jump-table entries are words holding small multiples of 8.
            c1[i] = table ? static_cast<std::uint8_t>(i % 4 == 0 ? Below(random, 32) * 8 : 0)
                          : static_cast<std::uint8_t>(random());
        }
        job["c1"] = QarnTest::HexBytes(c1);
    }
    if (!OneIn(random, 4)) {
        Json local = Json::array();
        const std::size_t axes = Below(random, 4);
        for (std::size_t i = 0; i < axes; i++) {
            local.push_back(JobInt(random, {1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 1024}));
        }
        job["local"] = local;
    }
    if (OneIn(random, 2)) {
        job["shared"] = JobInt(random, {0, 4, 16, 256, 1024, 4096, 16384, 49152});
    }
    if (OneIn(random, 2)) {
        job["subgroup"] = JobInt(random, {8, 16, 32, 32, 64});
    }
    if (OneIn(random, 3)) {
        job["sbuf_align"] = JobInt(random, {1, 4, 16, 64, 256});
    }
    if (OneIn(random, 4)) {
        job["gather_bias"] = JobInt(random, {0, 1, 2, 8});
    }
    if (OneIn(random, 3)) {
        job["debug"] = OneIn(random, 2);
    }
    if (OneIn(random, 4)) {
        job["reduced"] = OneIn(random, 2);
    }
    for (const char* lenient :
         {"softfloat64", "mvprev", "zero_locals", "float_atomics", "gmem_map", "early_fragment_tests"}) {
        if (OneIn(random, 4)) {
            job[lenient] = OneIn(random, 2);
        }
    }
    if (OneIn(random, 4)) {
        job["coop_matrix"] = OneIn(random, 2) ? Json("khr") : Json(OneIn(random, 2));
    }
    static const char* const types[] = {
        "1d",        "2d",   "3d",        "cube",     "buffer",     "1darray",       "2darray",
        "cubearray", "2dms", "2dmsarray", "2d_depth", "cube_depth", "2darray_depth", "weird"};
    static const char* const formats[] = {
        "R8G8B8A8Unorm", "r32float", "R32G32B32A32Uint", "R16Sint", "R11G11B10Float", "0", "25", "9999", "-1", "bogus"};
    if (OneIn(random, 2)) {
        Json tex = Json::object();
        for (std::size_t i = Below(random, 6); i > 0; i--) {
            const std::string slot = std::to_string(Below(random, OneIn(random, 2) ? 4 : 128));
            tex[slot] = OneIn(random, 3) ? Json{{"type", Pick(random, types)}} : Json(Pick(random, types));
        }
        job["tex"] = tex;
    }
    if (OneIn(random, 2)) {
        Json img = Json::object();
        for (std::size_t i = Below(random, 6); i > 0; i--) {
            const std::string slot = std::to_string(Below(random, OneIn(random, 2) ? 4 : 128));
            img[slot] = Json{{"type", Pick(random, types)}, {"fmt", Pick(random, formats)}};
        }
        job["img"] = img;
    }
    static const char* const attributeTypes[] = {"sint", "uint", "float", "other"};
    if (OneIn(random, 3)) {
        Json attr = Json::object();
        for (std::size_t i = Below(random, 8); i > 0; i--) {
            attr[std::to_string(Below(random, 32))] = Pick(random, attributeTypes);
        }
        job["attr"] = attr;
    }
    if (OneIn(random, 3)) {
        Json fout = Json::object();
        for (std::size_t i = Below(random, 4); i > 0; i--) {
            fout[std::to_string(Below(random, 8))] = Pick(random, attributeTypes);
        }
        job["fout"] = fout;
    }
}

// A random program job (no "key" or "code" yet) and its code file bytes.
struct Generated {
    Json Job;
    std::vector<std::uint8_t> Code;
};

// Program number index of the run with seed base.
inline Generated Generate(std::uint64_t base, std::uint64_t index) {
    Random random = EngineFor(base, index);
    Generated g;
    const std::vector<std::uint64_t> words = RandomInstructions(random);
    g.Code = ProgramBytes(words);
    // Graphics jobs take their stage from the header: every one of them is drawn alike, and the
    // job's stage text now and then names another (it does not change the translation).
    static const char* const graphicsStages[] = {"vs", "tcs", "tes", "gs", "ps"};
    if (OneIn(random, 3)) {
        g.Job["stage"] = "cs";
    } else {
        const auto headerStage = static_cast<std::uint32_t>(1 + Below(random, 5));
        g.Job["stage"] = OneIn(random, 8) ? Pick(random, graphicsStages) : graphicsStages[headerStage - 1];
        std::vector<std::uint8_t> code = RandomHeader(random, headerStage);
        code.insert(code.end(), g.Code.begin(), g.Code.end());
        g.Code = std::move(code);
    }
    if (OneIn(random, 2)) {
        g.Job["arch"] = "sm50";
    }
    AddJobValues(random, g.Job);
    return g;
}

// The failure kinds a job may end in: the translator's own. "Exception" (an escaped standard
// exception), "JsonException" for a job that is valid JSON, and "IOException" for files the test
// wrote itself are faults.
inline bool IsTypedFailure(const std::string& error) {
    static const char* const kinds[] = {
        "ArgumentException: ",         "ArgumentOutOfRangeException: ", "IndexOutOfRangeException: ",
        "InvalidOperationException: ", "NotImplementedException: ",     "NotSupportedException: "};
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* kind) { return error.rfind(kind, 0) == 0; });
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A scratch directory per test, removed after a pass unless QARN_FUZZ_KEEP is set.
class FuzzDir : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / ("qarn_fuzz." + std::to_string(getpid())) /
               (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure() && std::getenv("QARN_FUZZ_KEEP") == nullptr) {
            fs::remove_all(dir_);
            std::error_code ignored;
            fs::remove(dir_.parent_path(), ignored);  // the process's directory, once empty
        }
    }
    const fs::path& Dir() const { return dir_; }

private:
    fs::path dir_;
};

}  // namespace QarnFuzz
