// Writes three small Maxwell shaders (compute, vertex, fragment) and a jobs file naming them; given
// the text of a ptxas-compiled sm_86 kernel ("offset: high low" lines, as tests/fixtures/sm86 keeps
// them), an Ampere compute job of it too.
//   usage: qarn_examples_gen <output dir> [<sm86 kernel .code>]
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/MaxwellEncoder.h"

namespace {

using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;

constexpr unsigned RZ = 255;

std::uint32_t FloatBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// STS [ra + offset], rd (32-bit).
MaxwellWord Sts(unsigned rd, unsigned ra, std::uint32_t offset) {
    return MaxwellWord("1110111101011x").Pred(7).Dest(rd).SrcA(ra).Set(20, 24, offset).Set(48, 3, 4);
}

// The 80-byte program header: word 0 holds the header type and the stage, word 18 the
// fragment output mask (four components per render target).
std::vector<std::uint8_t> Header(std::uint32_t sphType, std::uint32_t stage, std::uint32_t omap) {
    std::array<std::uint32_t, 20> words{};
    words[0] = sphType | (3u << 5) | (stage << 10);
    words[18] = omap;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t word : words) {
        for (int i = 0; i < 4; i++) {
            bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
        }
    }
    return bytes;
}

std::vector<std::uint8_t> WithHeader(std::vector<std::uint8_t> header, const MaxwellProgram& program) {
    const std::vector<std::uint8_t> code = program.Bytes();
    header.insert(header.end(), code.begin(), code.end());
    return header;
}

// Integer arithmetic stored to shared memory: s[0] = (7 + 5) << 2, s[4] = max(s[0], 40).
std::vector<std::uint8_t> Compute() {
    MaxwellProgram program;
    program.Add(MaxwellWord::MovI(0, 7));
    program.Add(MaxwellWord::MovI(1, 5));
    program.Add(MaxwellWord::IaddR(2, 0, 1));
    program.Add(MaxwellWord::ShlI(3, 2, 2));
    program.Add(MaxwellWord::ImnmxI(4, 3, 40, true, 7, true));
    program.Add(Sts(3, RZ, 0));
    program.Add(Sts(4, RZ, 4));
    program.Add(MaxwellWord::Exit());
    return program.Bytes();
}

// Copies vertex attribute 0 to the position.
std::vector<std::uint8_t> Vertex() {
    MaxwellProgram program;
    program.Add(MaxwellWord::Ald(0, RZ, 0x80, 3));
    program.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
    program.Add(MaxwellWord::Exit());
    return WithHeader(Header(1, 1, 0), program);
}

// Writes a constant colour to render target 0 (R0..R3 at exit).
std::vector<std::uint8_t> Fragment() {
    MaxwellProgram program;
    program.Add(MaxwellWord::Mov32I(0, FloatBits(1.0f)));
    program.Add(MaxwellWord::Mov32I(1, FloatBits(0.5f)));
    program.Add(MaxwellWord::Mov32I(2, FloatBits(0.25f)));
    program.Add(MaxwellWord::Mov32I(3, FloatBits(1.0f)));
    program.Add(MaxwellWord::Exit());
    return WithHeader(Header(2, 5, 0xF), program);
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// The code bytes of a kernel's text, in memory order; empty when it cannot be read.
std::vector<std::uint8_t> KernelBytes(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::uint8_t> bytes;
    std::string offset, high, low;
    while (in >> offset >> high >> low) {
        for (const std::string* word : {&low, &high}) {
            const std::uint64_t value = std::stoull(*word, nullptr, 16);
            for (int i = 0; i < 8; i++) {
                bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
            }
        }
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: qarn_examples_gen <output dir> [<sm86 kernel .code>]\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    struct Shader {
        const char* key;
        const char* stage;
        std::vector<std::uint8_t> code;
        const char* arch = "sm50";
    };
    std::vector<Shader> shaders = {
        {"compute_alu", "cs", Compute()},
        {"vertex_copy", "vs", Vertex()},
        {"fragment_colour", "ps", Fragment()},
    };
    if (argc == 3) {
        shaders.push_back({"compute_sm86", "cs", KernelBytes(argv[2]), "sm86"});
        if (shaders.back().code.empty()) {
            std::cerr << "cannot read the kernel " << argv[2] << "\n";
            return 1;
        }
    }

    nlohmann::ordered_json jobs = nlohmann::ordered_json::array();
    for (const Shader& shader : shaders) {
        const std::filesystem::path code = dir / (std::string(shader.key) + ".bin");
        if (!WriteBytes(code, shader.code)) {
            std::cerr << "cannot write " << code.string() << "\n";
            return 1;
        }
        nlohmann::ordered_json job = {
            {"key", shader.key}, {"arch", shader.arch}, {"stage", shader.stage}, {"code", code.string()}};
        if (std::string(shader.arch) == "sm86") {
            job["local"] = {64, 1, 1};
        } else if (std::string(shader.stage) == "cs") {
            job["local"] = {4, 1, 1};
            job["shared"] = 16;
        }
        jobs.push_back(job);
    }
    std::ofstream file(dir / "jobs.json");
    file << jobs.dump(2) << "\n";
    if (!file) {
        std::cerr << "cannot write jobs.json\n";
        return 1;
    }
    std::cout << "jobs: " << (dir / "jobs.json").string() << " (" << jobs.size() << " shaders)\n";
    return 0;
}
