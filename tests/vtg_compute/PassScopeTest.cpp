// Where the as-compute passes act, and the failures and messages of the as-compute paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Harness.h"
#include "shader/translation/Transforms/TransformPasses.h"
#include "support/IrDump.h"
#include "support/SpirvTools.h"

namespace VtgComputeTest {
namespace {

using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;
using Shader::OutputTopology;
using Shader::ShaderStage;
namespace Tr = Shader::Translation;

// The entry function's IR before and after the transform passes of the last translation.
std::string Before;
// An empty Before doubles as the sign that the next pass run is to be recorded, so a test has to
// clear it before translating.
std::string After;

// Takes the place of the pipeline's transform step: it dumps the blocks, runs the real passes and
// dumps again. Only the first call after a clear is recorded; later calls in the same translation
// still run the passes but leave both texts alone.
void RecordTransforms(Tr::TransformContext& context) {
    // Decided before the first dump. Once Before is filled the same question would answer no, and
    // After would stay unwritten.
    const bool entry = Before.empty();
    if (entry) Before = TestSupport::DumpBlocks(context.Blocks);
    Tr::Transforms::TransformPasses::RunPass(context);
    if (entry) After = TestSupport::DumpBlocks(context.Blocks);
}

// The default steps with just the transform step replaced. They are built on first use and live
// for the whole run, so the reference stays valid.
const Tr::PipelineSteps& RecordingSteps() {
    static const Tr::PipelineSteps steps = [] {
        Tr::PipelineSteps s = Tr::DefaultPipelineSteps();
        s.TransformPassesRunPass = &RecordTransforms;
        return s;
    }();
    return steps;
}

// Reads an attribute and the vertex id, writes the position and an attribute; in a geometry
// shader also emits the vertex and ends the primitive.
MaxwellProgram Program(ShaderStage stage) {
    MaxwellProgram program;
    program.Add(MaxwellWord::Ald(0, RZ, 0x80, 3).SrcC(RZ));
    program.Add(MaxwellWord::Ald(4, RZ, 0x70, 3).SrcC(RZ));
    program.Add(MaxwellWord::Ast(0, RZ, 0x70, 3));
    program.Add(MaxwellWord::Ast(4, RZ, 0x80, 3));
    if (stage == ShaderStage::Geometry) {
        program.Add(MaxwellWord("1111101111100x").Pred(7).Dest(RZ).SrcA(RZ).SrcB(RZ).Bit(39).Bit(40));
    }
    program.Add(MaxwellWord::Exit());
    return program;
}

// Changed says whether the two dumps must differ for this stage and flag.
struct ScopeCase {
    std::string Name;
    ShaderStage Stage;
    bool AsCompute;
    bool Changed;
};

// Test names and parameter texts show the case by its name.
void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.Name; }

class AsComputePassScope : public testing::TestWithParam<ScopeCase> {};

// Asks only whether the passes altered anything, not what they wrote. This works as long as the
// test program gives the other transform passes nothing to do; if it did, the cases with Changed
// false would fail too.
TEST_P(AsComputePassScope, OnlyTheirStageAndOnlyWithTheFlag) {
    const ScopeCase& c = GetParam();
    Shader::Testing::TestGpuAccessor accessor;
    accessor.GraphicsState.Topology = Shader::InputTopology::Points;
    // Text left from the previous case would make RecordTransforms skip this one and compare old
    // dumps.
    Before.clear();
    After.clear();
    Translate(accessor, Header(c.Stage, 1, OutputTopology::PointList, 1), Program(c.Stage), c.AsCompute,
              RecordingSteps());
    // Translate returns a failure instead of throwing it, so a translation that stopped early
    // would leave two empty strings, which would pass for unchanged.
    ASSERT_FALSE(Before.empty());
    EXPECT_EQ(Before != After, c.Changed) << After;
}

// The last row shows that the flag alone is not enough: tessellation evaluation is translated as
// compute here and its IR still has to stay the same.
const ScopeCase ScopeCases[] = {
    {"VertexWithoutTheFlag", ShaderStage::Vertex, false, false},
    {"GeometryWithoutTheFlag", ShaderStage::Geometry, false, false},
    {"VertexAsCompute", ShaderStage::Vertex, true, true},
    {"GeometryAsCompute", ShaderStage::Geometry, true, true},
    {"TessellationEvaluationAsCompute", ShaderStage::TessellationEvaluation, true, false},
};

INSTANTIATE_TEST_SUITE_P(Stages, AsComputePassScope, testing::ValuesIn(ScopeCases),
                         [](const testing::TestParamInfo<ScopeCase>& info) { return info.param.Name; });

TEST(GeometryAsComputeFailure, NoInvocationsIsNotSupported) {
    Shader::Testing::TestGpuAccessor accessor;
    // The second argument puts zero into the top byte of header word 2. Translate's asCompute
    // keeps its default of true, so this goes down the compute path.
    const std::array<std::uint32_t, 20> header = Header(ShaderStage::Geometry, 0, OutputTopology::PointList, 1);
    const VtgComputeTest::Translation t = Translate(accessor, header, Program(ShaderStage::Geometry));
    EXPECT_EQ(t.Failure, "NotSupportedException: Geometry shader without invocations.");
}

// An input the vertex stage as compute has no source for stays and is reported.
TEST(VertexAsComputeMessages, UnsupportedInputIsLoggedAndKept) {
    Shader::Testing::TestGpuAccessor accessor;
    MaxwellProgram program;
    program.Add(MaxwellWord("1111000011001x").Pred(7).Dest(0).Set(20, 8, 33));  // S2R SR_TID.X
    program.Add(MaxwellWord::Ast(0, RZ, 0x80, 0));
    program.Add(MaxwellWord::Exit());
    // Clearing Before is enough to arm the recorder, which then overwrites After.
    Before.clear();
    const VtgComputeTest::Translation t =
        Translate(accessor, Header(ShaderStage::Vertex), program, true, RecordingSteps());
    EXPECT_EQ(t.Failure, "");
    EXPECT_NE(std::find(accessor.LogLines.begin(), accessor.LogLines.end(), "Invalid input \"ThreadId\"."),
              accessor.LogLines.end());
    // Searched in After because that dump is taken when the passes are done, which proves that the
    // load outlived them.
    EXPECT_NE(After.find("Load [Input] 0x23"), std::string::npos) << After;
}

}  // namespace
}  // namespace VtgComputeTest

namespace VtgComputeTest {
namespace {

// Every (set, binding) pair the module decorates, once per variable.
std::vector<std::pair<std::string, std::string>> Bindings(const std::string& disassembly) {
    // Set and binding arrive in separate OpDecorate lines, so both are gathered by variable id and
    // joined at the end, whatever their order.
    std::map<std::string, std::string> sets;
    std::map<std::string, std::string> bindings;
    std::istringstream lines(disassembly);
    for (std::string line; std::getline(lines, line);) {
        // Splitting on blanks turns "OpDecorate %buf Binding 3" into the four words. A shorter
        // line leaves the remaining strings empty.
        std::istringstream in(line);
        std::string op, id, decoration, value;
        in >> op >> id >> decoration >> value;
        if (op != "OpDecorate") continue;
        if (decoration == "DescriptorSet") sets[id] = value;
        if (decoration == "Binding") bindings[id] = value;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // A variable with a binding but no set is paired with an empty set text; one with a set but no
    // binding gives no pair.
    for (const auto& [id, binding] : bindings) pairs.emplace_back(sets[id], binding);
    return pairs;
}

// The shader's own constant buffer and the reserved buffers of both stages share no binding.
TEST(AsComputeBindings, ReservedBindingsAreNotHandedOut) {
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Geometry}) {
        Shader::Testing::TestGpuAccessor accessor;
        MaxwellProgram program;
        program.Add(MaxwellWord::Ldc(0, RZ, 1, 0));
        program.Add(MaxwellWord::Ast(0, RZ, 0x80, 0));
        if (stage == ShaderStage::Geometry) {
            program.Add(MaxwellWord("1111101111100x").Pred(7).Dest(RZ).SrcA(RZ).SrcB(RZ).Bit(39));
        }
        program.Add(MaxwellWord::Exit());
        const VtgComputeTest::Translation t =
            Translate(accessor, Header(stage, 1, OutputTopology::PointList, 1), program);
        ASSERT_EQ(t.Failure, "");
        std::vector<std::pair<std::string, std::string>> pairs = Bindings(SpirvTest::Disassemble(t.Module));
        // The lower bound keeps the duplicate check below from passing merely because few or no
        // decorations were found.
        EXPECT_GE(pairs.size(), stage == ShaderStage::Vertex ? 4u : 6u);
        // adjacent_find sees only neighbours, so equal pairs must be brought together first:
        // (1,0), (2,0), (1,0) sorts to (1,0), (1,0), (2,0) and is caught.
        std::sort(pairs.begin(), pairs.end());
        EXPECT_EQ(std::adjacent_find(pairs.begin(), pairs.end()), pairs.end()) << SpirvTest::Disassemble(t.Module);
    }
}

}  // namespace
}  // namespace VtgComputeTest
