// Maxwell vertex and fragment shaders (program header, then code) through qarn_xlate's front
// end: spirv-val passes, and the interface the pipeline binds against is in the module and the
// result file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "E2eFixture.h"
#include "MaxwellOps.h"

namespace {

using namespace QarnE2e;
using QarnTest::MaxwellProgram;

// The 80-byte program header: header type and stage in word 0, input interpolation bytes from
// byte 24 (one per user attribute, two bits per component), the fragment output mask in
// word 18 and the depth output flag in word 19.
struct Header {
    std::uint32_t type = 1;
    std::uint32_t stage = 1;
    std::array<std::uint8_t, 32> imap{};
    std::uint32_t omap = 0;
    bool depth = false;

    std::vector<std::uint8_t> Bytes() const {
        std::array<std::uint32_t, 20> words{};
        words[0] = type | (3u << 5) | (stage << 10);
        for (int i = 0; i < 32; i++) {
            words[6 + i / 4] |= std::uint32_t{imap[i]} << (8 * (i % 4));
        }
        words[18] = omap;
        words[19] = depth ? 2u : 0u;
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t word : words) {
            for (int i = 0; i < 4; i++) {
                bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
            }
        }
        return bytes;
    }
};

std::vector<std::uint8_t> WithHeader(const Header& header, const MaxwellProgram& program) {
    std::vector<std::uint8_t> bytes = header.Bytes();
    const std::vector<std::uint8_t> code = program.Bytes();
    bytes.insert(bytes.end(), code.begin(), code.end());
    return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The words of an instruction line of the disassembly ("%a = OpVariable %b Input").
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The operands after "<id> = <op>", or empty when no line defines id with that op.
std::vector<std::string> Definition(const std::string& dis, const std::string& id, const std::string& op) {
    for (const std::string& line : Lines(dis)) {
        const std::vector<std::string> w = Words(line);
        if (w.size() >= 3 && w[0] == id && w[1] == "=" && w[2] == op) {
            return {w.begin() + 3, w.end()};
        }
    }
    return {};
}

// The id of the variable decorated with this text ("Location 1") in the given storage class,
// or "" when there is none.
std::string Variable(const std::string& dis, const std::string& decoration, const std::string& storage) {
    for (const std::string& line : Lines(dis)) {
        const std::vector<std::string> w = Words(line);
        if (w.size() < 3 || w[0] != "OpDecorate" || line.substr(line.find(w[1]) + w[1].size() + 1) != decoration) {
            continue;
        }
        const std::vector<std::string> variable = Definition(dis, w[1], "OpVariable");
        if (variable.size() >= 2 && variable[1] == storage) {
            return w[1];
        }
    }
    return "";
}

bool Decorated(const std::string& dis, const std::string& id, const std::string& decoration) {
    return dis.find("OpDecorate " + id + " " + decoration + "\n") != std::string::npos;
}

// The type the variable points to, e.g. "%v4float".
std::string PointeeType(const std::string& dis, const std::string& id) {
    const std::vector<std::string> variable = Definition(dis, id, "OpVariable");
    if (variable.empty()) {
        return "";
    }
    const std::vector<std::string> pointer = Definition(dis, variable[0], "OpTypePointer");
    return pointer.size() == 2 ? pointer[1] : "";
}

class GraphicsTranslate : public ComputeRun {};

// Position from attribute 0 scaled by 2, attribute 1 (signed integers by "attr") passed on as
// output attribute 2.
TEST_F(GraphicsTranslate, VertexShaderInputsAndOutputs) {
    MaxwellProgram program;
    program.Add(MaxwellWord::Ald(0, RZ, 0x80, 3));
    program.Add(MaxwellWord::Ald(4, RZ, 0x90, 3));
    program.Add(Fmul32i(0, 0, 2.0f));
    program.Add(Fmul32i(1, 1, 2.0f));
    program.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
    program.Add(MaxwellWord::Ast(4, RZ, 0xA0, 3));
    program.Add(MaxwellWord::Exit());

    const Translated t = TranslateCode(WithHeader(Header{}, program), {{"stage", "vs"}, {"attr", {{"1", "sint"}}}});
    ASSERT_FALSE(t.Spirv.empty());
    EXPECT_EQ(t.Result.at("stage"), "vs");
    EXPECT_FALSE(t.Result.contains("mvprev"));
    const std::string dis = SpirvTest::DisassembleFriendly(t.Spirv);
    EXPECT_NE(dis.find("OpEntryPoint Vertex"), std::string::npos) << dis;

    const std::string in0 = Variable(dis, "Location 0", "Input");
    const std::string in1 = Variable(dis, "Location 1", "Input");
    const std::string out2 = Variable(dis, "Location 2", "Output");
    ASSERT_NE(in0, "") << dis;
    ASSERT_NE(in1, "") << dis;
    ASSERT_NE(out2, "") << dis;
    EXPECT_EQ(PointeeType(dis, in0), "%v4float");
    EXPECT_EQ(PointeeType(dis, in1), "%v4int") << "attribute 1 is declared sint";
    EXPECT_EQ(Variable(dis, "Location 0", "Output"), "") << "only output attribute 2 is written";
    EXPECT_NE(dis.find("OpMemberDecorate %gl_PerVertex 0 BuiltIn Position"), std::string::npos) << dis;
}

// With "mvprev" the position, computed from constant buffer 3, is computed a second time from
// slot 18 (the previous frame's copy) into the highest free output attribute.
TEST_F(GraphicsTranslate, VertexShaderWithPreviousPosition) {
    MaxwellProgram program;
    program.Add(MaxwellWord::Ald(0, RZ, 0x80, 3));
    program.Add(MaxwellWord("0100110001101x").Pred(PT).Dest(0).SrcA(0).Cbuf(3, 4));  // FMUL R0, R0, c[3][4]
    program.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
    program.Add(MaxwellWord::Ast(0, RZ, 0x80, 3));
    program.Add(MaxwellWord::Exit());

    const Translated t = TranslateCode(WithHeader(Header{}, program), {{"stage", "vs"}, {"mvprev", true}});
    ASSERT_FALSE(t.Spirv.empty());
    EXPECT_EQ(t.Result.value("mvprev", -2), 15) << t.Result.dump();
    EXPECT_EQ(t.Result.value("mvprev_banks", 0u), 1u << 3);
    std::vector<int> slots;
    for (const Json& cbuf : t.Result.at("cbufs")) {
        slots.push_back(cbuf.at("slot").get<int>());
    }
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<int>{3, 18}));
    const std::string dis = SpirvTest::DisassembleFriendly(t.Spirv);
    EXPECT_NE(Variable(dis, "Location 0", "Output"), "");
    EXPECT_NE(Variable(dis, "Location 15", "Output"), "")
        << "the previous position is an output at the location the result file names";
}

// Interpolated attribute 0 (perspective) and flat attribute 1 written to render targets 0 and
// 1 (unsigned by "fout"), and depth from the fragment x. Depth is read from the register two
// after the colours (R9 here: R8 would hold the sample mask).
TEST_F(GraphicsTranslate, FragmentShaderInputsAndRenderTargets) {
    MaxwellProgram program;
    for (unsigned c = 0; c < 4; c++) {
        program.Add(MaxwellWord::Ipa(c, RZ, 0x80 + 4 * c));
        program.Add(MaxwellWord::Ipa(4 + c, RZ, 0x90 + 4 * c));
    }
    program.Add(MaxwellWord::Ipa(9, RZ, 0x70));
    program.Add(Fmul32i(9, 9, 0.001f));
    program.Add(MaxwellWord::Exit());

    Header header;
    header.type = 2;
    header.stage = 5;
    header.imap[0] = 0xAA;  // perspective
    header.imap[1] = 0x55;  // constant
    header.omap = 0xFF;
    header.depth = true;
    const Translated t = TranslateCode(WithHeader(header, program), {{"stage", "ps"}, {"fout", {{"1", "uint"}}}});
    ASSERT_FALSE(t.Spirv.empty());
    EXPECT_EQ(t.Result.at("stage"), "ps");
    EXPECT_EQ(t.Result.at("uses_frag_coord"), true);
    EXPECT_EQ(t.Result.at("frag_out_map"), 0xFF);
    const std::string dis = SpirvTest::DisassembleFriendly(t.Spirv);
    EXPECT_NE(dis.find("OpEntryPoint Fragment"), std::string::npos) << dis;
    EXPECT_NE(dis.find("OriginUpperLeft"), std::string::npos);

    const std::string in0 = Variable(dis, "Location 0", "Input");
    const std::string in1 = Variable(dis, "Location 1", "Input");
    ASSERT_NE(in0, "") << dis;
    ASSERT_NE(in1, "") << dis;
    EXPECT_FALSE(Decorated(dis, in0, "Flat"));
    EXPECT_TRUE(Decorated(dis, in1, "Flat")) << dis;

    const std::string rt0 = Variable(dis, "Location 0", "Output");
    const std::string rt1 = Variable(dis, "Location 1", "Output");
    ASSERT_NE(rt0, "") << dis;
    ASSERT_NE(rt1, "") << dis;
    EXPECT_EQ(PointeeType(dis, rt0), "%v4float");
    EXPECT_EQ(PointeeType(dis, rt1), "%v4uint") << "render target 1 is declared uint";
    EXPECT_EQ(Variable(dis, "Location 2", "Output"), "");
    EXPECT_NE(Variable(dis, "BuiltIn FragDepth", "Output"), "") << dis;
    EXPECT_NE(dis.find("DepthReplacing"), std::string::npos);
    EXPECT_NE(dis.find("%float_0_00100000005"), std::string::npos) << "the depth product is live";
}

// Compute-only instructions in graphics stages: a workgroup barrier and the thread and
// workgroup id registers have no meaning there. The module stays valid: the barrier is
// dropped, the ids read 0.
TEST_F(GraphicsTranslate, ComputeOnlyInstructionsInGraphicsStages) {
    constexpr unsigned SrTid = 32;
    struct Case {
        const char* name;
        std::uint32_t stage;  // 1 vertex, 5 fragment
    };
    for (const Case& c : {Case{"vertex", 1}, Case{"fragment", 5}}) {
        SCOPED_TRACE(c.name);
        MaxwellProgram program;
        program.Add(S2r(0, SrTidX));
        program.Add(S2r(1, SrCtaIdX));
        program.Add(S2r(2, SrTid));
        program.Add(BarSync());
        program.Add(Mov32i(3, FloatBits(1.0f)));
        if (c.stage == 1) {
            program.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
        }
        program.Add(MaxwellWord::Exit());
        Header header;
        header.type = c.stage == 5 ? 2 : 1;
        header.stage = c.stage;
        header.omap = c.stage == 5 ? 0xF : 0;
        const Translated t = TranslateCode(WithHeader(header, program), {{"stage", c.stage == 5 ? "ps" : "vs"}});
        ASSERT_FALSE(t.Spirv.empty());
        const std::string dis = SpirvTest::DisassembleFriendly(t.Spirv);
        EXPECT_EQ(dis.find("OpControlBarrier"), std::string::npos);
        EXPECT_EQ(dis.find("LocalInvocationId"), std::string::npos);
        EXPECT_EQ(dis.find("WorkgroupId"), std::string::npos);
    }
}

// Instructions of one stage in the others: OUT outside geometry shaders, MEMBAR.CTA where
// there is no workgroup memory. Every module stays valid.
TEST_F(GraphicsTranslate, StageBoundInstructionsElsewhere) {
    struct Instruction {
        const char* name;
        MaxwellWord word;
    };
    const Instruction instructions[] = {
        {"OUT.EMIT", MaxwellWord("1111101111100x").Pred(PT).Dest(0).SrcA(RZ).SrcB(RZ).Set(39, 2, 1)},
        {"MEMBAR.CTA", MaxwellWord("1110111110011x").Pred(PT)},
    };
    for (const Instruction& instruction : instructions) {
        for (const char* stage : {"cs", "vs", "ps"}) {
            SCOPED_TRACE(std::string(instruction.name) + " in " + stage);
            MaxwellProgram program;
            program.Add(S2r(0, SrTidX));
            program.Add(instruction.word);
            program.Add(MaxwellWord::Exit());
            Header header;
            header.type = std::string(stage) == "ps" ? 2 : 1;
            header.stage = std::string(stage) == "ps" ? 5 : 1;
            header.omap = std::string(stage) == "ps" ? 0xF : 0;
            const std::vector<std::uint8_t> code =
                std::string(stage) == "cs" ? program.Bytes() : WithHeader(header, program);
            const Translated t = TranslateCode(code, {{"stage", stage}, {"local", {4, 1, 1}}});
            EXPECT_FALSE(t.Spirv.empty());
        }
    }
}

}  // namespace
