#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shader/decoders/Decoder.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/TranslatorException.h"
#include "support/AmpereEncoder.h"
#include "support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Decoders;
using QarnTest::AmpereInst;
using QarnTest::AmpereProgram;
using Testing::TestGpuAccessor;
using Translation::FeatureFlags;
using Translation::ShaderDefinitions;

struct Decoded {
    TestGpuAccessor Accessor;
    ShaderDefinitions Definitions;
    DecodedProgram Program;
};

ShaderDefinitions MakeDefinitions(ShaderStage stage) {
    if (stage == ShaderStage::Compute) {
        return ShaderDefinitions(stage, 1, 1, 1);
    }
    return ShaderDefinitions(stage, false, 1, OutputTopology::TriangleStrip, 3, IGpuAccessor::DefaultGraphicsState(),
                             {}, 0xF, false, false, true);
}

std::unique_ptr<Decoded> Decode(const AmpereProgram& program, std::vector<std::int32_t> cb1 = {},
                                ShaderStage stage = ShaderStage::Compute,
                                const std::set<std::uint64_t>* noReturn = nullptr) {
    auto decoded = std::unique_ptr<Decoded>(new Decoded{TestGpuAccessor(), MakeDefinitions(stage), {}});
    decoded->Accessor.SetCodeWords(program.Words());
    decoded->Accessor.ConstantBuffer1Words = std::move(cb1);
    decoded->Program = noReturn == nullptr
                           ? Decoder::DecodeAmpere(decoded->Definitions, decoded->Accessor, 0)
                           : Decoder::DecodeAmpere(decoded->Definitions, decoded->Accessor, 0, *noReturn);
    return decoded;
}

// "start-end>successor,successor" for every block of the function, by address.
std::string Shape(const DecodedFunction* function) {
    std::string text;
    for (const Block* block : function->Blocks()) {
        text += fmt::format("{}{:x}-{:x}", text.empty() ? "" : " ", block->Address, block->EndAddress);
        std::string successors;
        for (const Block* successor : block->Successors) {
            successors += fmt::format("{}{:x}", successors.empty() ? "" : ",", successor->Address);
        }
        if (!successors.empty()) {
            text += ">" + successors;
        }
    }
    return text;
}

std::string Functions(const DecodedProgram& program) {
    std::string text;
    for (const DecodedFunction* function : program) {
        text += fmt::format("{}{:x}: {}", text.empty() ? "" : " | ", function->Address, Shape(function));
    }
    return text;
}

const Block* BlockAt(const DecodedFunction* function, std::uint64_t address) {
    for (const Block* block : function->Blocks()) {
        if (block->Address == address) {
            return block;
        }
    }
    return nullptr;
}

AmpereInst Mov(unsigned rd) { return AmpereInst::MovImm(rd, 1); }

TEST(AmpereDecoder, BlockCutAtTheNextBlockFallsThrough) {
    // The guarded branch queues its target first, so 0x10 is filled up to the listed 0x20 and
    // ends in a plain MOV that must still fall into 0x20.
    AmpereProgram program;
    program.Target(program.Add(AmpereInst::Bra().Guard(0)), 0x20);
    program.Add(Mov(1));
    program.Add(AmpereInst::Exit());
    auto d = Decode(program);
    EXPECT_EQ(Functions(d->Program), "0: 0-10>10,20 10-20>20 20-30");
}

TEST(AmpereDecoder, GuardsAndConditionsOfBranches) {
    struct Case {
        const char* Name;
        AmpereInst Inst;
        bool FallsThrough;
    };
    const std::vector<Case> cases = {
        {"BRA", AmpereInst::Bra(), false},
        {"@P0 BRA", AmpereInst::Bra().Guard(0), true},
        {"@!PT BRA", AmpereInst::Bra().Guard(7, true), true},
        {"BRA P1", AmpereInst::Bra().Condition(1), true},
        {"BRA !PT", AmpereInst::Bra().Condition(7, true), true},
        {"EXIT", AmpereInst::Exit(), false},
        {"@P2 EXIT", AmpereInst::Exit().Guard(2), true},
        {"EXIT P3", AmpereInst::Exit().Condition(3), true},
        {"EXIT with a zero condition field", AmpereInst(0x94D), true},
        {"KILL", AmpereInst::Kill(), false},
        {"@!P0 KILL", AmpereInst::Kill().Guard(0, true), true},
        {"KILL !PT", AmpereInst::Kill().Condition(7, true), true},
        {"RET", AmpereInst::Ret(), false},
        {"@P0 RET", AmpereInst::Ret().Guard(0), true},
        {"BRX without a table", AmpereInst::Brx(4), false},
        {"@P1 BRX", AmpereInst::Brx(4).Guard(1), true},
    };
    for (const Case& c : cases) {
        AmpereProgram program;
        program.Add(c.Inst);
        program.Add(AmpereInst::Exit());
        program.Add(AmpereInst::Exit());
        if (c.Inst.Low() % 0x1000 == 0x947) {
            program.Target(0, 0x20);
        }
        auto d = Decode(program);
        const Block* first = d->Program.MainFunction()->Blocks().at(0);
        const bool fallsThrough = !first->Successors.empty() && first->Successors[0]->Address == 0x10;
        EXPECT_EQ(fallsThrough, c.FallsThrough) << c.Name << ": " << Functions(d->Program);
        EXPECT_EQ(first->HasNext(), c.FallsThrough) << c.Name;
    }
}

TEST(AmpereDecoder, CallsAndFunctionsThatNeverReturn) {
    AmpereProgram program;
    program.Target(program.Add(AmpereInst::Call().Guard(0)), 0x50);  // 0x00 guarded: keeps its fall-through
    program.Target(program.Add(AmpereInst::Call()), 0x70);           // 0x10 into a returning function
    program.Target(program.Add(AmpereInst::Call()), 0x50);           // 0x20 into a function without RET
    program.Add(AmpereInst::Exit());                                 // 0x30
    program.Add(AmpereInst::Exit());                                 // 0x40
    program.Add(Mov(1));                                             // 0x50 never returns
    program.Add(AmpereInst::Exit());                                 // 0x60
    program.Add(AmpereInst::Ret());                                  // 0x70

    const std::set<std::uint64_t> none;
    auto first = Decode(program, {}, ShaderStage::Compute, &none);
    EXPECT_EQ(Functions(first->Program), "0: 0-10>10 10-20>20 20-30>30 30-40 | 50: 50-70 | 70: 70-80");

    // Calls into 0x50 become branches; only the unguarded one loses its fall-through.
    auto d = Decode(program);
    EXPECT_EQ(Functions(d->Program), "0: 0-10>10,50 10-20>20 20-30>50 50-70 | 70: 70-80");
    const DecodedFunction* returning = d->Program.GetFunctionByAddress(0x70);
    ASSERT_NE(returning, nullptr);
    EXPECT_TRUE(returning->Callers.contains(d->Program.MainFunction()));
    EXPECT_EQ(d->Program.GetFunctionByAddress(0x50), nullptr);
}

TEST(AmpereDecoder, NoReturnReachesTheCallersOfCallers) {
    // A calls B and then returns; B never returns, so A's RET becomes unreachable and A never
    // returns either: three passes.
    AmpereProgram program;
    program.Target(program.Add(AmpereInst::Call()), 0x20);  // main: CALL A
    program.Add(AmpereInst::Exit());
    program.Target(program.Add(AmpereInst::Call()), 0x40);  // A: CALL B
    program.Add(AmpereInst::Ret());
    program.Add(AmpereInst::Exit());  // B
    auto d = Decode(program);
    EXPECT_EQ(Functions(d->Program), "0: 0-10>20 20-30>40 40-50");
}

// Code that loads the index and ends in the BRX (whose table base is the next instruction),
// followed by four EXITs the table entries point at.
struct BrxCase {
    const char* Name;
    std::vector<AmpereInst> Code;  // ends with the BRX
    std::vector<std::int32_t> Cb1;
    const char* Expected;  // the function's shape
    int BytesRead;
};

TEST(AmpereDecoder, JumpTables) {
    auto ldc = [](unsigned rd, unsigned offset) { return AmpereInst::Ldc(rd, 1, offset); };
    auto uldc = [](unsigned rd, unsigned offset) { return AmpereInst::Ldc(rd, 1, offset, true); };
    // Table at 0x10 of constant buffer 1 (words 4 on).
    auto table = [](std::vector<std::int32_t> entries) {
        std::vector<std::int32_t> cb1(4, 0);
        cb1.insert(cb1.end(), entries.begin(), entries.end());
        return cb1;
    };
    const AmpereInst exitOp = AmpereInst::Exit();
    const std::vector<BrxCase> cases = {
        // BRX at 0x10, base 0x20: entries 0x00, 0x10, 0x10 again, -0x20 (target 0: skipped), 0x20.
        {"reads every entry",
         {ldc(4, 0x10), AmpereInst::Brx(4)},
         table({0, 0x10, 0x10, -0x20, 0x20}),
         "0-20>20,30,40 20-30 30-40 40-50",
         0x24},
        {"uniform", {uldc(4, 0x10), AmpereInst::Brx(4, 0, true)}, table({0, 0x10}), "0-20>20,30 20-30 30-40", 0x18},
        {"unaligned entry ends the table",
         {ldc(4, 0x10), AmpereInst::Brx(4)},
         table({0x10, 0x8, 0x20}),
         "0-20>30 30-40",
         0x18},
        {"negative target", {ldc(4, 0x10), AmpereInst::Brx(4)}, table({-0x100, 0x10}), "0-20", 0x14},
        {"target outside the code", {ldc(4, 0x10), AmpereInst::Brx(4)}, table({0x1000, 0x10}), "0-20", 0x14},
        {"bank 0", {AmpereInst::Ldc(4, 0, 0x10), AmpereInst::Brx(4)}, table({0x10}), "0-20", 0},
        {"indirect addressing", {ldc(4, 0x10).Set(78, 2, 1), AmpereInst::Brx(4)}, table({0x10}), "0-20", 0},
        {"negative offset", {ldc(4, 0x8010), AmpereInst::Brx(4)}, table({0x10}), "0-20", 0},
        {"other register", {ldc(5, 0x10), AmpereInst::Brx(4)}, table({0x10}), "0-20", 0},
        {"overwritten after the load", {ldc(4, 0x10), Mov(4), AmpereInst::Brx(4)}, table({0x10}), "0-30", 0},
        {"unknown opcode after the load",
         {ldc(4, 0x10), AmpereInst(0x001).Rd(4), AmpereInst::Brx(4)},
         table({0x10}),
         "0-30",
         0},
        {"instruction without a destination",
         {ldc(4, 0x10), AmpereInst(0x20C).Rd(4), AmpereInst::Brx(4)},
         table({0x10}),
         "0-30>40 40-50",
         0x14},
        // Writes of the other register file leave the index alone.
        {"uniform write over a general index",
         {ldc(4, 0x10), AmpereInst(0x3C2).Rd(4), AmpereInst::Brx(4)},
         table({0x10}),
         "0-30>40 40-50",
         0x14},
        {"general write over a uniform index",
         {uldc(4, 0x10), Mov(4), AmpereInst::Brx(4, 0, true)},
         table({0x10}),
         "0-30>40 40-50",
         0x14},
        {"R2UR over a uniform index",
         {uldc(4, 0x10), AmpereInst(0x3C2).Rd(4), AmpereInst::Brx(4, 0, true)},
         table({0x10}),
         "0-30",
         0},
        {"VOTEU over a uniform index",
         {uldc(4, 0x10), AmpereInst(0x886).Rd(4), AmpereInst::Brx(4, 0, true)},
         table({0x10}),
         "0-30",
         0},
        {"REDUX over a uniform index",
         {uldc(4, 0x10), AmpereInst(0x3C4).Rd(4), AmpereInst::Brx(4, 0, true)},
         table({0x10}),
         "0-30",
         0},
        {"UMOV over a uniform index",
         {uldc(4, 0x10), AmpereInst(0xC82).Rd(4), AmpereInst::Brx(4, 0, true)},
         table({0x10}),
         "0-30",
         0},
        {"LDC does not load a uniform index", {ldc(4, 0x10), AmpereInst::Brx(4, 0, true)}, table({0x10}), "0-20", 0},
    };
    for (const BrxCase& c : cases) {
        AmpereProgram program;
        for (const AmpereInst& inst : c.Code) {
            program.Add(inst);
        }
        for (int i = 0; i < 4; i++) {
            program.Add(exitOp);
        }
        auto d = Decode(program, c.Cb1);
        EXPECT_EQ(Shape(d->Program.MainFunction()), c.Expected) << c.Name;
        EXPECT_EQ(d->Program.ConstantBuffer1BytesRead(), c.BytesRead) << c.Name;
    }
}

TEST(AmpereDecoder, JumpTablePaths) {
    // 0x00 @P0 BRA 0x30; 0x10 LDC R4 (first offset); 0x20 BRA 0x40; 0x30 LDC R4 (second offset);
    // 0x40 BRX R4, base 0x50. The table runs to the end of the buffer: zero words name the base.
    auto build = [](unsigned first, unsigned second) {
        AmpereProgram program;
        program.Target(program.Add(AmpereInst::Bra().Guard(0)), 0x30);
        program.Add(AmpereInst::Ldc(4, 1, first));
        program.Target(program.Add(AmpereInst::Bra()), 0x40);
        program.Add(AmpereInst::Ldc(4, 1, second));
        program.Add(AmpereInst::Brx(4));
        program.Add(AmpereInst::Exit());
        program.Add(AmpereInst::Exit());
        return program;
    };
    std::vector<std::int32_t> cb1(0x40, 0);
    cb1[0x40 / 4] = 0x10;
    cb1[0x80 / 4] = 0x10;
    auto same = Decode(build(0x40, 0x40), cb1);
    EXPECT_EQ(Shape(same->Program.MainFunction()), "0-10>10,30 10-30>40 30-40>40 40-50>60,50 50-60 60-70");
    auto different = Decode(build(0x40, 0x80), cb1);
    EXPECT_EQ(Shape(different->Program.MainFunction()), "0-10>10,30 10-30>40 30-40>40 40-50");
}

TEST(AmpereDecoder, AdjacentTablesBoundEachOther) {
    // Two BRX: table A at 0x40, table B at 0x48. A reads at most its two entries.
    AmpereProgram program;
    program.Target(program.Add(AmpereInst::Bra().Guard(0)), 0x30);  // 0x00
    program.Add(AmpereInst::Ldc(4, 1, 0x40));                       // 0x10
    program.Add(AmpereInst::Brx(4));                                // 0x20, base 0x30
    program.Add(AmpereInst::Ldc(5, 1, 0x48));                       // 0x30
    program.Add(AmpereInst::Brx(5));                                // 0x40, base 0x50
    for (int i = 0; i < 5; i++) {
        program.Add(AmpereInst::Exit());  // 0x50 .. 0x90
    }
    std::vector<std::int32_t> cb1(0x20, 0);
    cb1[0x40 / 4] = 0x20;  // A: 0x50
    cb1[0x44 / 4] = 0x30;  // A: 0x60
    cb1[0x48 / 4] = 0x40;  // B: 0x90, A would reach 0x70
    cb1[0x4C / 4] = 0x20;  // B: 0x70
    auto d = Decode(program, cb1);
    const DecodedFunction* main = d->Program.MainFunction();
    const Block* brxA = BlockAt(main, 0x10);
    const Block* brxB = BlockAt(main, 0x30);
    ASSERT_NE(brxA, nullptr);
    ASSERT_NE(brxB, nullptr);
    std::vector<std::uint64_t> a, b;
    for (const Block* s : brxA->Successors) {
        a.push_back(s->Address);
    }
    for (const Block* s : brxB->Successors) {
        b.push_back(s->Address);
    }
    EXPECT_EQ(a, (std::vector<std::uint64_t>{0x50, 0x60}));
    EXPECT_EQ(b, (std::vector<std::uint64_t>{0x90, 0x70, 0x50}));  // B runs to the end of the buffer
    EXPECT_EQ(d->Program.ConstantBuffer1BytesRead(), 0x80);
}

TEST(AmpereDecoder, SharedCodeHasItsJumpTableInEveryFunction) {
    // F never returns, so main and G both branch into it; its BRX has its targets in both.
    AmpereProgram program;
    program.Target(program.Add(AmpereInst::Call()), 0x40);           // 0x00 main: CALL G
    program.Target(program.Add(AmpereInst::Call()), 0x70);           // 0x10 CALL F
    program.Add(AmpereInst::Exit());                                 // 0x20
    program.Add(AmpereInst::Exit());                                 // 0x30
    program.Target(program.Add(AmpereInst::Call().Guard(0)), 0x70);  // 0x40 G: @P0 CALL F
    program.Add(AmpereInst::Ret());                                  // 0x50
    program.Add(AmpereInst::Exit());                                 // 0x60
    program.Add(AmpereInst::Ldc(4, 1, 0));                           // 0x70 F
    program.Add(AmpereInst::Brx(4));                                 // 0x80, base 0x90
    program.Add(AmpereInst::Exit());                                 // 0x90
    program.Add(AmpereInst::Exit());                                 // 0xa0
    auto d = Decode(program, {0, 0x10});
    EXPECT_EQ(Functions(d->Program),
              "0: 0-10>10 10-20>70 70-90>90,a0 90-a0 a0-b0 | 40: 40-50>50,70 50-60 70-90>90,a0 90-a0 a0-b0");
}

TEST(AmpereDecoder, SideFacts) {
    struct Case {
        std::uint32_t Opcode;
        FeatureFlags Feature;
    };
    const std::vector<Case> cases = {
        {0x983, FeatureFlags::LocalMemory},  {0x387, FeatureFlags::LocalMemory},  {0x984, FeatureFlags::SharedMemory},
        {0x38C, FeatureFlags::SharedMemory}, {0x38D, FeatureFlags::SharedMemory}, {0x83B, FeatureFlags::SharedMemory},
        {0xF8C, FeatureFlags::SharedMemory}, {0x386, FeatureFlags::Store},        {0x9A8, FeatureFlags::Store},
        {0xB9B, FeatureFlags::Store},        {0x989, FeatureFlags::Shuffle},      {0xF89, FeatureFlags::Shuffle},
        {0x981, FeatureFlags::None},         {0x3A9, FeatureFlags::None},
    };
    for (const Case& c : cases) {
        AmpereProgram program;
        program.Add(AmpereInst(c.Opcode));
        program.Add(AmpereInst::Exit());
        auto d = Decode(program);
        EXPECT_EQ(d->Program.UsedFeatures(), c.Feature) << std::hex << c.Opcode;
    }

    AmpereProgram vertex;
    vertex.Add(AmpereInst(0x322).Ra(255).Set(40, 10, 0x90).Set(74, 2, 1));  // AST a[0x90], 2 words: attribute 1
    vertex.Add(AmpereInst(0x321).Ra(255).Set(40, 10, 0xA0).Bit(79));        // ALD output a[0xa0]: attribute 2
    vertex.Add(AmpereInst(0x321).Ra(255).Set(40, 10, 0x2F8));               // ALD instance id
    vertex.Add(AmpereInst::Exit());
    auto v = Decode(vertex, {}, ShaderStage::Vertex);
    const Translation::AttributeUsage& vu = v->Program.GetAttributeUsage();
    EXPECT_EQ(vu.OutputMask, 0x6u);  // attributes 1 and 2
    EXPECT_EQ(vu.InputMask, 0u);
    EXPECT_EQ(v->Program.UsedFeatures(), FeatureFlags::InstanceId);
    EXPECT_FALSE(v->Definitions.OutputsIndexed);

    AmpereProgram fragment;
    fragment.Add(AmpereInst(0x326).Rc(0x24));                 // IPA a[0x90]: attribute 1, component 0
    fragment.Add(AmpereInst(0x526));                          // IPA indexed
    fragment.Add(AmpereInst(0x321).Ra(3).Set(40, 10, 0x80));  // ALD indexed by R3
    fragment.Add(AmpereInst::Exit());
    auto f = Decode(fragment, {}, ShaderStage::Fragment);
    EXPECT_TRUE(f->Definitions.InputsIndexed);
    EXPECT_NE(f->Program.GetAttributeUsage().InputMask & 0x2u, 0u);
}

TEST(AmpereDecoder, PartialInstructionsAndSplits) {
    // A trailing half instruction is not decoded.
    TestGpuAccessor accessor;
    accessor.SetCodeWords({AmpereInst(0x918).Low(), AmpereInst(0x918).High(), AmpereInst::Exit().Low()});
    ShaderDefinitions definitions = MakeDefinitions(ShaderStage::Compute);
    DecodedProgram program = Decoder::DecodeAmpere(definitions, accessor, 0);
    EXPECT_EQ(Shape(program.MainFunction()), "0-10>10 10-10");

    // A backward branch into a filled block splits it.
    AmpereProgram loop;
    loop.Add(Mov(1));
    loop.Add(Mov(2));
    loop.Target(loop.Add(AmpereInst::Bra().Guard(0)), 0x10);
    loop.Add(AmpereInst::Exit());
    auto d = Decode(loop);
    EXPECT_EQ(Shape(d->Program.MainFunction()), "0-10>10 10-30>30,10 30-40");

    // A target inside the last instruction of a block is no instruction boundary.
    AmpereProgram inside;
    inside.Add(Mov(1));
    inside.Target(inside.Add(AmpereInst::Bra().Guard(0)), 0x18);
    inside.Add(AmpereInst::Exit());
    try {
        Decode(inside);
        ADD_FAILURE() << "no failure";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.Kind(), FailureKind::Argument);
    }

    // Start offsets: addresses are relative to the decode start.
    TestGpuAccessor graphics;
    std::vector<std::uint64_t> words(16, 0);
    AmpereProgram body;
    body.Target(body.Add(AmpereInst::Bra()), 0x10);
    body.Add(AmpereInst::Exit());
    for (std::uint64_t w : body.Words()) {
        words.push_back(w);
    }
    graphics.SetCodeWords(words);
    ShaderDefinitions vertex = MakeDefinitions(ShaderStage::Vertex);
    EXPECT_EQ(Shape(Decoder::DecodeAmpere(vertex, graphics, 128).MainFunction()), "0-10>10 10-20");
}

}  // namespace
