// ALD, AST, IPA, OUT, AL2P and ISBERD through the attribute map, by stage.

#include "MemFixture.h"

#include <functional>

#include "shader/instructions/AttributeMap.h"

namespace EmitTest {
namespace {

using QarnTest::MaxwellWord;
using Shader::ShaderStage;

// Encodes an IPA into r1 with r3 as the multiplier operand. With mode 1 the cases below multiply
// by r3, and with mode 0 r3 stays out of the IR. Register r2 is encoded too, but it matters just
// for indexed addressing, so the indexed case calls MaxwellWord::Ipa itself to pass that flag.
MaxwellWord Ipa(unsigned offset, unsigned mode = 0, bool sat = false) {
    return MaxwellWord::Ipa(1, 2, offset).SrcB(3).Set(54, 2, mode).Bit(51, sat);
}
// Emit and cut are independent bits, 39 and 40, so the helper can also build the word with neither
// set, which the emitter refuses.
MaxwellWord Out(bool emit, bool cut) { return MaxwellWord("1111101111100x").Bit(39, emit).Bit(40, cut); }

// One case in a fresh context of `stage`, with `setUp` applied to it before emission.
struct StageCase {
    // Printed when an expectation fails; cases run in a loop, so this is what identifies the
    // failing one.
    const char* Name;
    ShaderStage Stage;
    std::uint64_t Word;
    // Compared with the whole dump as text, so temporary numbering and operation order are part of
    // the expectation. An empty string means that nothing may be emitted.
    const char* Expected;
    // Compared for exact equality and order. Leaving it out therefore asserts that the emission
    // logs nothing.
    std::vector<std::string> Log = {};
    // Runs after Make and before Emit, so it can change the context, the program's attribute usage
    // or the definitions. A null function is skipped.
    std::function<void(MemFixture&)> SetUp = nullptr;
};

// Emits the word of each case and compares both the IR dump and the log. The checks are EXPECT
// ones, so a failing case does not hide the results of those after it.
void ExpectStageCases(const std::vector<StageCase>& cases) {
    for (const StageCase& c : cases) {
        // A fixture per case keeps attribute usage and graphics state changed by one case out of
        // the next, and lets each expected dump count its temporaries from %0.
        MemFixture fixture;
        fixture.Make(c.Stage);
        // Calling an empty std::function throws std::bad_function_call, so cases without a set-up
        // have to be filtered out here.
        if (c.SetUp) {
            c.SetUp(fixture);
        }
        // Uses Emit and not EmitIn: EmitIn would call Make again, which replaces the program and
        // with it the attribute usage that SetUp may have filled.
        EXPECT_EQ(fixture.Emit(c.Word), c.Expected) << c.Name;
        EXPECT_EQ(fixture.Accessor.LogLines, c.Log) << c.Name;
    }
}

// Returns a reference, so that a set-up lambda's assignment reaches the translator's own
// definitions and not a copy.
Translation::ShaderDefinitions& Definitions(MemFixture& fixture) { return fixture.Translator->Definitions; }

// Covers ALD. A refused load logs its reason and still writes 0 to the destination, so later code
// reads a defined value; a refused store, tested further down, emits nothing.
TEST(Attribute, Loads) {
    // The last number given to Ald is the word count less one. User attributes start at 0x80 and
    // take 16 bytes: 0x94 is 0x14 past the start, hence location 1, component 1. Indexed loads do
    // the same sum at run time: r2 = 0x98 gives 0x18, so location 1 and component 2. Their second
    // word subtracts 0x7C, which equals adding 4 first. A load that starts at r254 ends after one
    // word, because the next register is RZ.
    ExpectStageCases({
        {"instance id is instance index minus base instance", ShaderStage::Vertex,
         MaxwellWord::Ald(1, 255, 0x2F8, 0).SrcC(255),
         "  %0 = Load [Input] 0x11\n"
         "  %1 = Load [Input] 0x3\n"
         "  %2 = Subtract %0, %1\n"
         "  r1 = Copy %2\n"},
        {"vertex id is the vertex index", ShaderStage::Vertex, MaxwellWord::Ald(1, 255, 0x2FC, 0).SrcC(255),
         "  %0 = Load [Input] 0x27\n"
         "  r1 = Copy %0\n"},
        {"four words of a user attribute", ShaderStage::Vertex, MaxwellWord::Ald(4, 255, 0x90, 3),
         "  %0 = Load [Input] 0x25, 0x1, 0x0\n"
         "  r4 = Copy %0\n"
         "  %1 = Load [Input] 0x25, 0x1, 0x1\n"
         "  r5 = Copy %1\n"
         "  %2 = Load [Input] 0x25, 0x1, 0x2\n"
         "  r6 = Copy %2\n"
         "  %3 = Load [Input] 0x25, 0x1, 0x3\n"
         "  r7 = Copy %3\n"},
        {"stops at RZ", ShaderStage::Vertex, MaxwellWord::Ald(254, 255, 0x90, 3),
         "  %0 = Load [Input] 0x25, 0x1, 0x0\n"
         "  r254 = Copy %0\n"},
        {"first texture coordinate moves to a user attribute", ShaderStage::Fragment,
         MaxwellWord::Ald(1, 255, 0x304, 0),
         "  %0 = Load [Input] 0x25, 0x5, 0x1\n"
         "  r1 = Copy %0\n"},
        {"second texture coordinate without a free user attribute",
         ShaderStage::Vertex,
         MaxwellWord::Ald(1, 255, 0x310, 0),
         "  r1 = Copy 0x0\n",
         {"No enough user attributes for fixed attribute offset 0x310.", "Attribute offset 0x310 is not valid."},
         [](MemFixture& f) { f.Context->Program.GetAttributeUsage().SingleInputMask = 0xFFFF; }},
        {"front facing is not a vertex input",
         ShaderStage::Vertex,
         MaxwellWord::Ald(1, 255, 0x3FC, 0),
         "  r1 = Copy 0x0\n",
         {"Attribute offset 0x3FC (FrontFacing) is not valid for stage Vertex."}},
        {"geometry user attribute: location before vertex", ShaderStage::Geometry,
         MaxwellWord::Ald(1, 255, 0x94, 0).SrcC(5),
         "  %0 = Copy r5\n"
         "  %1 = Load [Input] 0x25, 0x1, %0, 0x1\n"
         "  r1 = Copy %1\n"},
        {"geometry primitive id takes no vertex", ShaderStage::Geometry, MaxwellWord::Ald(1, 255, 0x60, 0).SrcC(5),
         "  %0 = Load [Input] 0x18\n"
         "  r1 = Copy %0\n"},
        {"halved primitive id",
         ShaderStage::Fragment,
         MaxwellWord::Ald(1, 255, 0x60, 0).SrcC(255),
         "  %0 = Load [Input] 0x18\n"
         "  %1 = ShiftRightS32 %0, 0x1\n"
         "  r1 = Copy %1\n",
         {},
         [](MemFixture& f) { Definitions(f).GraphicsState.HalvePrimitiveId = true; }},
        {"output tessellation coordinate reads the input", ShaderStage::TessellationEvaluation,
         MaxwellWord::Ald(1, 255, 0x2F0, 1, false, true),
         "  %0 = Load [Input] 0x1F, 0x0\n"
         "  r1 = Copy %0\n"
         "  %1 = Load [Input] 0x1F, 0x1\n"
         "  r2 = Copy %1\n"},
        {"tessellation control output is indexed by invocation", ShaderStage::TessellationControl,
         MaxwellWord::Ald(1, 255, 0x74, 0, false, true),
         "  %0 = Load [Input] 0x12\n"
         "  %1 = Load [Output] 0x17, %0, 0x1\n"
         "  r1 = Copy %1\n"},
        {"per-patch input", ShaderStage::TessellationEvaluation, MaxwellWord::Ald(1, 255, 0x14, 0, true),
         "  %0 = Load [InputPerPatch] 0x20, 0x1\n"
         "  r1 = Copy %0\n"},
        {"indexed, two words: consecutive elements", ShaderStage::Vertex, MaxwellWord::Ald(1, 2, 0, 1),
         "  %0 = Subtract r2, 0x80\n"
         "  %1 = ShiftRightU32 %0, 0x4\n"
         "  %2 = ShiftRightU32 %0, 0x2\n"
         "  %3 = BitwiseAnd %2, 0x3\n"
         "  %4 = Load [Input] 0x25, %1, %3\n"
         "  r1 = Copy %4\n"
         "  %5 = Subtract r2, 0x7C\n"
         "  %6 = ShiftRightU32 %5, 0x4\n"
         "  %7 = ShiftRightU32 %5, 0x2\n"
         "  %8 = BitwiseAnd %7, 0x3\n"
         "  %9 = Load [Input] 0x25, %6, %8\n"
         "  r2 = Copy %9\n"},
    });
}

// Covers AST, including the order of indices: in tessellation control the invocation comes before
// the location, whereas the geometry input loads above put the location before the vertex.
TEST(Attribute, Stores) {
    // RZ as a source stores 0. The four-word store from r254 emits r254 and one zero for RZ and
    // then ends, while a load ends before RZ. Per-patch user words start at 0x18: 0x1FC is (0x1FC
    // - 0x18) / 4 = 121 words on, which is location 30 (0x1E), component 1. The next word, 0x200,
    // lies outside the table and is refused.
    ExpectStageCases({
        {"position from R254 and RZ", ShaderStage::Vertex, MaxwellWord::Ast(254, 255, 0x78, 3),
         "  Store [Output] 0x17, 0x2, r254\n"
         "  Store [Output] 0x17, 0x3, 0x0\n"},
        {"RZ stores zero", ShaderStage::Vertex, MaxwellWord::Ast(255, 255, 0x84, 0),
         "  Store [Output] 0x25, 0x0, 0x1, 0x0\n"},
        {"fog moves to user attribute 0", ShaderStage::Vertex, MaxwellWord::Ast(1, 255, 0x2E8, 0),
         "  Store [Output] 0x25, 0x0, 0x2, r1\n"},
        {"indexed, four words: four elements", ShaderStage::Vertex, MaxwellWord::Ast(4, 2, 0, 3),
         "  %0 = Subtract r2, 0x80\n"
         "  %1 = ShiftRightU32 %0, 0x4\n"
         "  %2 = ShiftRightU32 %0, 0x2\n"
         "  %3 = BitwiseAnd %2, 0x3\n"
         "  Store [Output] 0x25, %1, %3, r4\n"
         "  %4 = Subtract r2, 0x7C\n"
         "  %5 = ShiftRightU32 %4, 0x4\n"
         "  %6 = ShiftRightU32 %4, 0x2\n"
         "  %7 = BitwiseAnd %6, 0x3\n"
         "  Store [Output] 0x25, %5, %7, r5\n"
         "  %8 = Subtract r2, 0x78\n"
         "  %9 = ShiftRightU32 %8, 0x4\n"
         "  %10 = ShiftRightU32 %8, 0x2\n"
         "  %11 = BitwiseAnd %10, 0x3\n"
         "  Store [Output] 0x25, %9, %11, r6\n"
         "  %12 = Subtract r2, 0x74\n"
         "  %13 = ShiftRightU32 %12, 0x4\n"
         "  %14 = ShiftRightU32 %12, 0x2\n"
         "  %15 = BitwiseAnd %14, 0x3\n"
         "  Store [Output] 0x25, %13, %15, r7\n"},
        {"indexed in tessellation control: per invocation", ShaderStage::TessellationControl,
         MaxwellWord::Ast(4, 2, 0, 0),
         "  %0 = Subtract r2, 0x80\n"
         "  %1 = ShiftRightU32 %0, 0x4\n"
         "  %2 = ShiftRightU32 %0, 0x2\n"
         "  %3 = BitwiseAnd %2, 0x3\n"
         "  %4 = Load [Input] 0x12\n"
         "  Store [Output] 0x25, %4, %1, %3, r4\n"},
        {"per-patch last user word", ShaderStage::TessellationControl, MaxwellWord::Ast(1, 255, 0x1FC, 0, true),
         "  Store [OutputPerPatch] 0x25, 0x1E, 0x1, r1\n"},
        {"per-patch past the table",
         ShaderStage::TessellationControl,
         MaxwellWord::Ast(1, 255, 0x200, 0, true),
         "",
         {"Attribute offset 0x200 is not valid."}},
        {"per-patch tessellation level", ShaderStage::TessellationControl, MaxwellWord::Ast(1, 255, 0x4, 0, true),
         "  Store [OutputPerPatch] 0x21, 0x1, r1\n"},
        {"vertex id is not an output",
         ShaderStage::Vertex,
         MaxwellWord::Ast(1, 255, 0x2FC, 0),
         "",
         {"Attribute offset 0x2FC (VertexId) is not valid for stage Vertex."}},
    });
}

// Covers IPA, where the order of steps matters: the attribute is loaded, then multiplied by w or
// r3, and clamped to 0..1 last.
TEST(Attribute, Interpolation) {
    // Offset 0x84 is component 1 of user attribute 0, so the perspective case has to set
    // ImapTypes[0].Y; another component would leave the multiply by w out. The indexed form
    // multiplies by w without any such set-up. The back diffuse colour is a constant: 0x2AC is
    // component 3 and gives 1.0 (0x3F800000), while 0x2A0 is component 0 and gives 0.
    ExpectStageCases({
        {"back diffuse alpha is one, multiply ignored", ShaderStage::Fragment, Ipa(0x2AC, 1),
         "  r1 = Copy 0x3F800000\n"},
        {"back diffuse red is zero", ShaderStage::Fragment, Ipa(0x2A0), "  r1 = Copy 0x0\n"},
        {"linear user attribute times R3", ShaderStage::Fragment, Ipa(0x84, 1),
         "  %0 = Load [Input] 0x25, 0x0, 0x1\n"
         "  %1 = Multiply|FP32 %0, r3\n"
         "  r1 = Copy %1\n"},
        {"perspective user attribute times w, saturated",
         ShaderStage::Fragment,
         Ipa(0x84, 0, true),
         "  %0 = Load [Input] 0x25, 0x0, 0x1\n"
         "  %1 = Load [Input] 0x9, 0x3\n"
         "  %2 = Multiply|FP32 %0, %1\n"
         "  %3 = Clamp|FP32 %2, 0x0, 0x3F800000\n"
         "  r1 = Copy %3\n",
         {},
         [](MemFixture& f) { Definitions(f).ImapTypes[0].Y = Translation::PixelImap::Perspective; }},
        {"position y with y negation",
         ShaderStage::Fragment,
         Ipa(0x74),
         "  %0 = Load [Input] 0x9, 0x1\n"
         "  %1 = Load [ConstantBuffer] 0x0, 0x5, 0x0\n"
         "  %2 = Divide|FP32 %0, %1\n"
         "  %3 = Load [ConstantBuffer] 0x0, 0x3, 0x1\n"
         "  %4 = Subtract|FP32 %3, %2\n"
         "  r1 = Copy %4\n",
         {},
         [](MemFixture& f) { Definitions(f).GraphicsState.YNegate = true; }},
        {"position x", ShaderStage::Fragment, Ipa(0x70),
         "  %0 = Load [Input] 0x9, 0x0\n"
         "  %1 = Load [ConstantBuffer] 0x0, 0x5, 0x0\n"
         "  %2 = Divide|FP32 %0, %1\n"
         "  r1 = Copy %2\n"},
        {"indexed", ShaderStage::Fragment, MaxwellWord::Ipa(1, 2, 0, true),
         "  %0 = Subtract r2, 0x80\n"
         "  %1 = ShiftRightU32 %0, 0x4\n"
         "  %2 = ShiftRightU32 %0, 0x2\n"
         "  %3 = BitwiseAnd %2, 0x3\n"
         "  %4 = Load [Input] 0x25, %1, %3\n"
         "  %5 = Load [Input] 0x9, 0x3\n"
         "  %6 = Multiply|FP32 %4, %5\n"
         "  r1 = Copy %6\n"},
        {"front colour moves to user attribute 1", ShaderStage::Fragment, Ipa(0x288),
         "  %0 = Load [Input] 0x25, 0x1, 0x2\n"
         "  r1 = Copy %0\n"},
    });
}

// Covers OUT, AL2P and ISBERD. With both OUT bits set, the vertex has to be emitted before the
// primitive ends, or it would fall into the next primitive.
TEST(Attribute, VertexEmissionAndAddresses) {
    // With the viewport transform off, x and y are first copied to %1 and %3, then replaced by
    // value * scale - 1.0 (0xBF800000) for the emission, and restored afterwards, so that later
    // shader code sees the position it wrote. The AL2P offset 0x7FC has the top bit of its 11-bit
    // field set and still appears as 0x7FC, which shows that it is not sign-extended.
    ExpectStageCases({
        {"emit and cut", ShaderStage::Geometry, Out(true, true),
         "  EmitVertex\n"
         "  EndPrimitive\n"},
        {"emit with the viewport transform off",
         ShaderStage::Geometry,
         Out(true, false),
         "  %0 = Load [Output] 0x17, 0x0\n"
         "  %1 = Copy %0\n"
         "  %2 = Load [Output] 0x17, 0x1\n"
         "  %3 = Copy %2\n"
         "  %4 = Load [Output] 0x17, 0x0\n"
         "  %5 = Load [Output] 0x17, 0x1\n"
         "  %6 = Load [ConstantBuffer] 0x0, 0x2, 0x0\n"
         "  %7 = Load [ConstantBuffer] 0x0, 0x2, 0x1\n"
         "  %8 = FusedMultiplyAdd|FP32 %4, %6, 0xBF800000\n"
         "  Store [Output] 0x17, 0x0, %8\n"
         "  %9 = FusedMultiplyAdd|FP32 %5, %7, 0xBF800000\n"
         "  Store [Output] 0x17, 0x1, %9\n"
         "  EmitVertex\n"
         "  Store [Output] 0x17, 0x0, %1\n"
         "  Store [Output] 0x17, 0x1, %3\n",
         {},
         [](MemFixture& f) { Definitions(f).GraphicsState.ViewportTransformOff = true; }},
        {"neither", ShaderStage::Geometry, Out(false, false), "", {"Invalid OUT encoding."}},
        {"AL2P", ShaderStage::Geometry, MaxwellWord("1110111110100x").Dest(1).SrcA(2).Set(20, 11, 0x7FC),
         "  %0 = Add r2, 0x7FC\n"
         "  r1 = Copy %0\n"},
        {"ISBERD", ShaderStage::Geometry, MaxwellWord("1110111111010x").Dest(1).SrcA(2), "  r1 = Copy r2\n"},
    });
}

// Checks the lookup from an output's byte offset to its IR variable and location.
TEST(Attribute, TransformFeedbackVariables) {
    MemFixture fixture;
    fixture.Make(ShaderStage::Vertex);
    // Starts at a value that none of the checks expect, so a lookup that leaves it alone is
    // noticed.
    std::int32_t location = -1;
    // 0xA4 is 0x24 past the first user attribute at 0x80, and 0x24 / 16 gives location 2; the
    // remaining 4 bytes select a component and do not change the location.
    EXPECT_EQ(Shader::Instructions::AttributeMap::GetIoVariable(Definitions(fixture), 0xA4, location),
              Shader::IntermediateRepresentation::IoVariable::UserDefined);
    EXPECT_EQ(location, 2);
    EXPECT_EQ(Shader::Instructions::AttributeMap::GetIoVariable(Definitions(fixture), 0x74, location),
              Shader::IntermediateRepresentation::IoVariable::Position);
    // The previous lookup left 2 here, so this proves that a built-in variable resets the
    // location.
    EXPECT_EQ(location, 0);
    // An offset that is known as an input but cannot be a vertex output gives Invalid. The
    // location is not checked for Invalid results.
    EXPECT_EQ(Shader::Instructions::AttributeMap::GetIoVariable(Definitions(fixture), 0x2FC, location),
              Shader::IntermediateRepresentation::IoVariable::Invalid);
    // This offset has no entry in the per-vertex table, as the next test confirms, and the lookup
    // reports that instead of assigning a user attribute.
    EXPECT_EQ(Shader::Instructions::AttributeMap::GetIoVariable(Definitions(fixture), 0x310, location),
              Shader::IntermediateRepresentation::IoVariable::Invalid);
}

TEST(Attribute, PerPatchTableStopsAtItsBound) {
    const auto& table = Shader::Instructions::AttributeMap::PerPatchTable();
    // Four words of one tessellation level, two of the other and 122 user words: 128 words of 4
    // bytes fill offsets 0 to 0x1FF.
    EXPECT_EQ(table.size(), 4u + 2u + 122u);
    // The last key is the last whole word below 0x200, which is why the store to 0x200 above is
    // refused.
    EXPECT_EQ(table.rbegin()->first, 0x1FC);
    EXPECT_EQ(Shader::Instructions::AttributeMap::PerVertexTable().count(0x310), 0u);
}

}  // namespace
}  // namespace EmitTest
