// Native task and mesh shaders: function 0 fills the stage memory, the wrapper main copies it to
// the TaskEXT / MeshEXT outputs. No driver here runs mesh shaders, so the modules are checked with
// spirv-val and by reading their disassembly.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CodeGenFixture.h"
#include "shader/translator/MeshStage.h"
#include "shader/translator/TranslatorException.h"
#include "support/SpirvTools.h"

namespace CodeGenTest {
namespace {

using Sh::FailureKind;
using Sh::MeshStage;
using Sh::TranslatorException;
using Sh::StructuredIr::BufferDefinition;
using Sh::StructuredIr::BufferLayout;
using Sh::StructuredIr::MemoryDefinition;
using Sh::StructuredIr::StructureField;
using Sh::StructuredIr::StructureType;
// Element type of the stage memory, and of the storage buffer that the interface test adds, so
// both are addressed in 32-bit words.
constexpr AggregateType U32Array = AggregateType::U32 | AggregateType::Array;
// Target environment handed to the validator. Mesh shader modules need SPIR-V 1.4, and from that
// version an entry point must list the globals it uses from all storage classes, not just inputs
// and outputs.
const std::string MeshEnv = "vulkan1.1spv1.4";

// Gives a task plan with its layout computed but StageMemoryId still unset: BuildStageProgram
// fills that in once the shared memory has been declared.
MeshStage TaskPlan(int threads, int payloadBytes) {
    MeshStage plan;
    plan.IsTask = true;
    plan.Threads = threads;
    plan.SetTaskLayout(payloadBytes);
    return plan;
}

// Inputs of MeshPlan. The defaults describe a 64-vertex, 42-triangle mesh without a task stage,
// with a full position and all four components of location 0; each test overrides just the fields
// it is about.
struct MeshShape {
    int MaxVertices = 64;
    int MaxPrimitives = 42;
    int PrimitiveVertices = 3;
    // Output codes: -1 to -4 are position x, y, z and w, -5 is the point size, and a code c >= 0
    // is component c % 4 of location c / 4, so 9 is component 1 of location 2. List order matters
    // as well, because entry j owns lane j of 32 words in a vertex block.
    std::vector<int32_t> Outputs = {-1, -2, -3, -4, 0, 1, 2, 3};
    // Uses the same location coding as Outputs: 21 is component 1 of location 5. These values live
    // in the primitive blocks, behind the vertex blocks.
    std::vector<int32_t> PerPrimitiveOutputs = {};
    bool Task = false;
    // When set, the wrapper stores a primitive's indices as one vector; otherwise it stores them
    // one uint at a time. For points both forms are a single uint.
    bool WholeIndices = false;
    int PayloadBytes = 0;
};

// Copies the shape into a plan with 32 threads. The layout call stays last, after the limits and
// output lists are in place. As with TaskPlan, StageMemoryId is left for BuildStageProgram.
MeshStage MeshPlan(const MeshShape& shape) {
    MeshStage plan;
    plan.Threads = 32;
    plan.MaxVertices = shape.MaxVertices;
    plan.MaxPrimitives = shape.MaxPrimitives;
    plan.PrimitiveVertices = shape.PrimitiveVertices;
    plan.Outputs = shape.Outputs;
    plan.PerPrimitiveOutputs = shape.PerPrimitiveOutputs;
    plan.Task = shape.Task;
    plan.WholeIndices = shape.WholeIndices;
    plan.SetMeshLayout(shape.PayloadBytes);
    return plan;
}

// A compute-like program whose function 0 writes the stage memory the way a translated task or
// mesh body does: the task count and payload, or the primitive count, one output word per
// vertex output and per-primitive output, and the index bytes.
void BuildStageProgram(ProgramBuilder& b, MeshStage& plan, bool withStageMemory = true, bool withThreadId = true) {
    // The thread count becomes the x size of the workgroup and y and z stay 1, so component 0 of
    // the thread id is enough to tell threads apart.
    b.Compute(plan.Threads, 1, 1);
    // Without the stage memory the body still writes a shared memory, just not the plan's.
    const int32_t id = b.Properties.AddSharedMemory(MemoryDefinition("stage_memory", U32Array, plan.StageMemory / 4));
    // With the flag off, the plan points one past the id just declared, which leaves it naming a
    // memory the program does not have. That is the condition the Failures test needs.
    plan.StageMemoryId = withStageMemory ? id : id + 1;
    // The program keeps a pointer, not a copy, so the plan must stay alive until the builder has
    // generated the module.
    b.Properties.MeshStage = &plan;
    if (withThreadId) {
        b.UseIo(StorageKind::Input, IoVariable::ThreadId);
    }
    // Declared although the body does not read it; the interface test expects it as
    // %gl_WorkGroupID.
    b.UseIo(StorageKind::Input, IoVariable::CtaId);

    StructuredFunction& main = b.AddFunction();
    AstBlock* m = main.MainBlock;
    AstOperand* tid = b.Local(main, AggregateType::U32);
    // Takes a word index, not a byte offset. Layout entries are byte offsets, which is why the
    // callers divide them by 4.
    auto store = [&](AstNode* word, AstNode* value) {
        b.Add(m, b.Mem(Instruction::Store, StorageKind::SharedMemory, {b.Const(id), word, value}));
    };
    // Word index plus thread id, so each thread writes its own slot of a 32-word lane.
    auto at = [&](int32_t word) { return b.Op(Instruction::Add, {tid, b.Const(word)}); };
    if (withThreadId) {
        AstOperand* thread = b.Const(static_cast<int32_t>(IoVariable::ThreadId));
        b.Assign(m, tid, b.Mem(Instruction::Load, StorageKind::Input, {thread, b.Const(0)}));
    } else {
        // Without the input the body still needs a defined index, so every thread uses slot 0 and
        // the missing ThreadId stays the one thing wrong with the program.
        b.Assign(m, tid, b.Const(0));
    }
    if (plan.IsTask) {
        // The task count sits one word after the start of the Layout[2] area. 0x12345 is 74565,
        // above the 65535 that the wrapper clamps to, so the clamp has something to do.
        store(b.Const(plan.Layout[2] / 4 + 1), b.Const(0x12345));
        store(b.Const(plan.Layout[2] / 4), tid);
        return;
    }
    // The primitive count travels in the top byte of the header word: 42 becomes 0x2A000000, and
    // the wrapper's right shift recovers 42. All threads store the same value.
    store(b.Const(plan.Layout[3] / 4), b.Const(plan.MaxPrimitives << 24));
    // Output j starts 32 * j words into the vertex area, so thread 5 writes output 2 at word 69 of
    // it. The values 0, 0.25, 0.5 and so on differ per output.
    for (size_t j = 0; j < plan.Outputs.size(); j++) {
        store(at(plan.Layout[2] / 4 + static_cast<int32_t>(32 * j)), b.ConstF(0.25f * static_cast<float>(j)));
    }
    // Same lane scheme, offset by PrimitiveAreaWord() so that per-primitive lanes start behind all
    // vertex blocks.
    for (size_t j = 0; j < plan.PerPrimitiveOutputs.size(); j++) {
        store(at(plan.Layout[2] / 4 + plan.PrimitiveAreaWord() + static_cast<int32_t>(32 * j)), b.ConstF(2.0f));
    }
    // Index words follow the primitive count, hence the + 1. Each one packs four index bytes, here
    // 0, 1, 2 and 3 from the lowest byte up.
    store(at(plan.Layout[3] / 4 + 1), b.Const(0x03020100));
}

// Splits on whitespace, which fixes the positions used throughout the tests. In "%r = OpLoad %uint
// %p", word 0 is the result id, word 2 the opcode, word 3 the type and word 4 the first operand.
// Instructions without a result start with the opcode at word 0.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The wrapper main (the entry point's function) and the stage memory (the Workgroup variable),
// whose ids carry no names, written as %main and %stage_memory.
std::string NameEntryAndStage(std::string dis) {
    const size_t entry = dis.find("OpEntryPoint ");
    const size_t memory = dis.find(" Workgroup\n");
    // Without both landmarks the text is returned as it came, so the caller's own expectations
    // fail and print it.
    if (entry == std::string::npos || memory == std::string::npos) {
        return dis;
    }
    // An entry point line reads opcode, execution model, function id, name, so the id wanted is
    // word 2.
    const std::vector<std::string> words = Words(dis.substr(entry, dis.find('\n', entry) - entry));
    // The search hit is at the end of the variable's line, because the storage class is its last
    // word there; a pointer type has its pointee after it and does not match. Stepping back to the
    // previous newline finds the line start, whose first word is the id.
    const size_t start = dis.rfind('\n', memory) + 1;
    const std::string memoryId = Words(dis.substr(start, memory - start))[0];
    if (words.size() < 3) {
        return dis;
    }
    const std::pair<std::string, std::string> names[] = {{words[2], "%main"}, {memoryId, "%stage_memory"}};
    for (const auto& [id, name] : names) {
        // Only a numeric id is replaced. One that already has a readable name is left alone.
        if (id[0] != '%' || !std::isdigit(static_cast<unsigned char>(id[1]))) {
            continue;
        }
        std::string out;
        size_t at = 0;
        for (size_t hit = dis.find(id); hit != std::string::npos; hit = dis.find(id, hit + 1)) {
            const size_t end = hit + id.size();
            // The hit is a prefix of a longer id, such as %4 inside %42. Since at does not move,
            // the skipped text is still copied by the next replacement or by the tail.
            if (end < dis.size() && std::isalnum(static_cast<unsigned char>(dis[end]))) {
                continue;
            }
            out += dis.substr(at, hit - at) + name;
            at = end;
        }
        // Appends what follows the last replacement. The next name is then searched for in the
        // updated text.
        dis = out + dis.substr(at);
    }
    return dis;
}

// Both forms of one generated module: the binary for the validator and the text for the
// expectations.
struct Built {
    std::vector<uint8_t> Module;
    std::string Dis;  // friendly names
};

// Builds, generates and disassembles in one go. The plan is taken by mutable reference because
// BuildStageProgram writes its StageMemoryId, and it outlives the local builder that points to it.
Built Generate(MeshStage& plan) {
    ProgramBuilder b;
    BuildStageProgram(b, plan);
    Built built;
    built.Module = b.Generate();
    built.Dis = NameEntryAndStage(SpirvTest::DisassembleFriendly(built.Module));
    return built;
}

// Result id to its defining line, over a friendly disassembly.
std::map<std::string, std::string> Definitions(const std::string& dis) {
    std::map<std::string, std::string> lines;
    std::istringstream in(dis);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find(" = ");
        // Stores, decorations and other lines without a result are skipped: a definition has to
        // begin with its id and contain " = ".
        if (!line.empty() && line[0] == '%' && eq != std::string::npos) {
            lines[line.substr(0, eq)] = line;
        }
    }
    return lines;
}

// The defining lines of every value stored through an access chain into variable.
std::vector<std::string> StoredInto(const std::string& dis, const std::string& variable) {
    const auto definitions = Definitions(dis);
    // Collected in map order, which is alphabetical by id. That is harmless because the list is
    // just used for membership tests.
    std::vector<std::string> chains;
    for (const auto& [id, line] : definitions) {
        const std::vector<std::string> words = Words(line);
        // Word 4 is the chain's base, so this matches chains that start directly at the variable.
        // A chain built on top of another chain would not be found, nor would a store straight to
        // the variable.
        if (words.size() > 4 && words[2] == "OpAccessChain" && words[4] == variable) {
            chains.push_back(id);
        }
    }
    std::vector<std::string> values;
    std::istringstream in(dis);
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> words = Words(line);
        // A plain store has exactly three words: opcode, pointer, value. Walking the text again
        // keeps the results in module order, on which PointSizeMember relies when it reads
        // sizes[1].
        if (words.size() == 3 && words[0] == "OpStore" &&
            std::find(chains.begin(), chains.end(), words[1]) != chains.end()) {
            auto it = definitions.find(words[2]);
            // A value without a defining line is returned as its bare id rather than dropped, so
            // the number of stores stays right.
            values.push_back(it == definitions.end() ? words[2] : it->second);
        }
    }
    return values;
}

// Expects "%r = OpExtInst %uint %set UMin value limit", eight words with the limit last. A minimum
// with its operands swapped is rejected.
bool IsUMinWith(const std::string& line, const std::string& limit) {
    const std::vector<std::string> words = Words(line);
    return words.size() == 8 && words[2] == "OpExtInst" && words[5] == "UMin" && words[7] == limit;
}

// Broad coverage by validation alone: each plan shape must give a module that spirv-val accepts.
// The tests after this one look at the generated instructions.
TEST(MeshStage, PlanShapesValidate) {
    struct Case {
        const char* name;
        MeshStage plan;
    };
    MeshShape fed;
    fed.Task = true;
    fed.PayloadBytes = 24;
    MeshShape points;
    points.PrimitiveVertices = 1;
    points.MaxPrimitives = 64;
    MeshShape pointsWithSize = points;
    // Code -5 adds a point size taken from the stage memory, where the plain points case supplies
    // none.
    pointsWithSize.Outputs = {-6, -5, -1, -2, -3, -4};
    MeshShape lines;
    lines.PrimitiveVertices = 2;
    // Codes 8 and 9 fill just two components of location 2 and leave location 1 unused.
    lines.Outputs = {-1, -2, -3, -4, -5, 8, 9};
    MeshShape whole;
    whole.WholeIndices = true;
    MeshShape wholePoints = points;
    wholePoints.WholeIndices = true;
    MeshShape perVertexPrimitives;
    // 32 triangles have 96 corners, few enough for the wrapper to give each corner its own vertex
    // and write per-primitive values there.
    perVertexPrimitives.MaxPrimitives = 32;
    perVertexPrimitives.PerPrimitiveOutputs = {16, 17, 18, 19, 21};
    MeshShape perPrimitive = perVertexPrimitives;
    // 128 triangles would need 384 corners, so this shape takes the other route, with outputs
    // declared per primitive.
    perPrimitive.MaxPrimitives = 128;
    perPrimitive.WholeIndices = true;
    MeshShape oddVertices;
    // 40 vertices fill one 32-vertex block and 8 slots of a second. The output list also has gaps:
    // codes 4 and 6 give components 0 and 2 of location 1.
    oddVertices.MaxVertices = 40;
    oddVertices.Outputs = {-1, -2, 4, 6, 12, 13, 14, 15};
    oddVertices.PerPrimitiveOutputs = {20};
    oddVertices.MaxPrimitives = 100;
    MeshShape noPosition;
    noPosition.Outputs = {-6, 0};
    MeshShape negativePrimitiveCode;  // a per-primitive code below zero has no location to go to
    negativePrimitiveCode.PerPrimitiveOutputs = {-4, -7, 20};
    std::vector<Case> cases = {
        {"task without payload", TaskPlan(32, 0)},
        {"task with payload", TaskPlan(64, 40)},
        {"mesh", MeshPlan(MeshShape{})},
        {"mesh fed by a task", MeshPlan(fed)},
        {"points", MeshPlan(points)},
        {"points with a point size", MeshPlan(pointsWithSize)},
        {"lines", MeshPlan(lines)},
        {"whole indices", MeshPlan(whole)},
        {"whole indices of points", MeshPlan(wholePoints)},
        {"per-primitive outputs per vertex", MeshPlan(perVertexPrimitives)},
        {"per-primitive outputs", MeshPlan(perPrimitive)},
        {"40 vertices", MeshPlan(oddVertices)},
        {"no position", MeshPlan(noPosition)},
        {"negative per-primitive codes", MeshPlan(negativePrimitiveCode)},
    };
    // Not const, since Generate writes to the plan.
    for (Case& c : cases) {
        Built built = Generate(c.plan);
        // Validate returns the validator's message, so an empty string means the module was
        // accepted.
        EXPECT_EQ(SpirvTest::Validate(built.Module, MeshEnv), "") << c.name << "\n" << built.Dis;
        // A minus sign here would mean that a negative code was turned into a location, as -4 / 4
        // would give -1.
        EXPECT_EQ(built.Dis.find("_attr-"), std::string::npos) << c.name;
    }
}

// Runs with and without a payload and checks the task wrapper from its entry point to the
// terminating emit. 24 threads give the loops a stride that is easy to find in the text.
TEST(MeshStage, TaskEmitsClampedCountWithItsPayload) {
    for (int payloadBytes : {0, 40}) {
        MeshStage plan = TaskPlan(24, payloadBytes);
        Built built = Generate(plan);
        const std::string& dis = built.Dis;
        // The payload is counted in words: 40 bytes are 10. With 0 bytes an array of one word is
        // still declared, and the emit still passes it.
        const std::string length = payloadBytes == 0 ? "uint_1" : "uint_10";
        EXPECT_NE(dis.find("OpEntryPoint TaskEXT %main \"main\""), std::string::npos) << dis;
        EXPECT_NE(dis.find("OpExecutionMode %main LocalSize 24 1 1"), std::string::npos) << dis;
        // LocalSize is the single mode of a task shader; the output modes belong to mesh shaders.
        EXPECT_EQ(Count(dis, "OpExecutionMode"), 1) << dis;
        // Both loops (zeroing, payload copy) stride by the workgroup size.
        EXPECT_EQ(Count(LinesWith(dis, {"OpIAdd %uint", "%uint_24"}), "\n"), 2) << dis;
        EXPECT_NE(dis.find("%_arr_uint_" + length + " = OpTypeArray %uint %" + length), std::string::npos) << dis;
        EXPECT_NE(dis.find("%payload = OpVariable %_ptr_TaskPayloadWorkgroupEXT__arr_uint_" + length +
                           " TaskPayloadWorkgroupEXT"),
                  std::string::npos)
            << dis;
        // The count word is Layout[2] / 4 + 1, clamped to 0xFFFF; the emit passes the payload.
        const std::string emit = LinesWith(dis, {"OpEmitMeshTasksEXT"});
        // Asserted because the words of this line are indexed below. They are the opcode, the
        // three group counts and the payload variable.
        ASSERT_FALSE(emit.empty()) << dis;
        const std::vector<std::string> words = Words(emit);
        ASSERT_EQ(words.size(), 5u) << emit;
        // The whole count goes into x, with y and z fixed at 1.
        EXPECT_EQ(words[2], "%uint_1");
        EXPECT_EQ(words[3], "%uint_1");
        EXPECT_EQ(words[4], "%payload");
        const auto definitions = Definitions(dis);
        EXPECT_TRUE(IsUMinWith(definitions.at(words[1]), "%uint_65535")) << definitions.at(words[1]);
        const std::string countWord = "%uint_" + std::to_string(plan.Layout[2] / 4 + 1);
        EXPECT_NE(LinesWith(dis, {"OpAccessChain %_ptr_Workgroup_uint %stage_memory " + countWord}), "") << dis;
        // The emit ends the wrapper main; only the body returns.
        EXPECT_NE(dis.find(emit + "OpFunctionEnd"), std::string::npos) << dis;
        EXPECT_EQ(Count(dis, "OpReturn"), 1) << dis;
        EXPECT_EQ(dis.find("MeshEXT "), std::string::npos);
    }
}

// Checks the wrapper's declarations first, then follows stored values back through the text to the
// stage memory words they come from.
TEST(MeshStage, TriangleMeshOutputsAndModes) {
    MeshShape shape;
    shape.Outputs = {-6, -1, -2, -4, 0, 1, 2, 9, 10};  // position z missing; locations 0 and 2
    MeshStage plan = MeshPlan(shape);
    Built built = Generate(plan);
    const std::string& dis = built.Dis;
    ASSERT_EQ(SpirvTest::Validate(built.Module, MeshEnv), "") << dis;
    EXPECT_NE(dis.find("OpCapability MeshShadingEXT"), std::string::npos);
    EXPECT_NE(dis.find("OpExtension \"SPV_EXT_mesh_shader\""), std::string::npos);
    EXPECT_NE(dis.find("OpExecutionMode %main LocalSize 32 1 1"), std::string::npos) << dis;
    EXPECT_NE(dis.find("OpExecutionMode %main OutputVertices 64"), std::string::npos) << dis;
    // The two fragments are matched separately, which leaves the exact spelling of the mode open.
    EXPECT_NE(LinesWith(dis, {"OpExecutionMode %main OutputPrimitives", " 42"}), "") << dis;
    EXPECT_NE(dis.find("OpExecutionMode %main OutputTriangles"), std::string::npos) << dis;
    // No point size code and triangles: the per-vertex struct has the position only.
    EXPECT_NE(dis.find("OpMemberDecorate %_struct_"), std::string::npos);
    EXPECT_EQ(LinesWith(dis, {"OpMemberDecorate", "BuiltIn PointSize"}), "") << dis;
    EXPECT_NE(LinesWith(dis, {"OpMemberDecorate", "0 BuiltIn Position"}), "") << dis;
    EXPECT_EQ(LinesWith(dis, {"OpDecorate", "Block"}).size() > 0, true);
    // The struct's number depends on id assignment, so the match is split around it.
    EXPECT_NE(LinesWith(dis, {"%mesh_vertices = OpVariable %_ptr_Output__arr__struct_", "_uint_64 Output"}), "") << dis;
    EXPECT_NE(dis.find("OpDecorate %mesh_indices BuiltIn PrimitiveTriangleIndicesEXT"), std::string::npos);
    EXPECT_NE(dis.find("%mesh_indices = OpVariable %_ptr_Output__arr_v3uint_uint_42 Output"), std::string::npos) << dis;
    EXPECT_NE(dis.find("%mesh_attr0 = OpVariable %_ptr_Output__arr_v4float_uint_64 Output"), std::string::npos);
    EXPECT_NE(dis.find("%mesh_attr2 = OpVariable %_ptr_Output__arr_v4float_uint_64 Output"), std::string::npos);
    EXPECT_NE(dis.find("OpDecorate %mesh_attr2 Location 2"), std::string::npos);
    // No code from 4 to 7 is in the list, so location 1 must not be declared at all.
    EXPECT_EQ(dis.find("mesh_attr1"), std::string::npos);
    EXPECT_EQ(dis.find("PerPrimitive"), std::string::npos);
    EXPECT_EQ(dis.find("%payload"), std::string::npos);

    // The position takes stage words of outputs 1, 2 and 3 for x, y and w, and 0.0 for z;
    // attribute 2 takes outputs 7 and 8 for its components 1 and 2, 0.0 and 1.0 elsewhere.
    const auto definitions = Definitions(dis);
    const std::vector<std::string> positions = StoredInto(dis, "%mesh_vertices");
    // The position is written as one vector by a single store inside the vertex loop.
    ASSERT_EQ(positions.size(), 1u) << dis;
    const std::vector<std::string> position = Words(positions[0]);
    ASSERT_EQ(position.size(), 8u) << positions[0];
    EXPECT_EQ(position[2], "OpCompositeConstruct");
    // The components are words 4 to 7, so word 6 is z, the one missing from the list. Word 7, w,
    // comes from code -4 and must be a loaded value, not a default.
    EXPECT_EQ(position[6], "%float_0");
    EXPECT_NE(definitions.at(position[7]).find("OpBitcast %float"), std::string::npos);
    const std::vector<std::string> attributes = StoredInto(dis, "%mesh_attr2");
    ASSERT_EQ(attributes.size(), 1u);
    const std::vector<std::string> attribute = Words(attributes[0]);
    ASSERT_EQ(attribute.size(), 8u);
    // Codes 9 and 10 cover components 1 and 2 of location 2. The missing first component falls
    // back to 0.0 and the missing fourth to 1.0.
    EXPECT_EQ(attribute[4], "%float_0");
    EXPECT_EQ(attribute[7], "%float_1");
    // Component 1 is the bit-cast stage word vertex base + 32 * 7.
    const std::vector<std::string> cast = Words(definitions.at(attribute[5]));
    // From here the chain is walked backwards, from bitcast to load to access chain to index. The
    // operand followed is word 4 of the cast and of the load, then word 5 of the chain, its index
    // into the memory.
    ASSERT_EQ(cast[2], "OpBitcast");
    const std::vector<std::string> load = Words(definitions.at(cast[4]));
    const std::vector<std::string> chain = Words(definitions.at(load[4]));
    ASSERT_EQ(chain[2], "OpAccessChain");
    const std::vector<std::string> word = Words(definitions.at(chain[5]));
    EXPECT_EQ(word[2], "OpIAdd");
    // Code 9 is entry 7 of the output list, and 32 * 7 = 224. The list position selects the lane,
    // not the code itself.
    EXPECT_EQ(word[5], "%uint_224");

    // The primitive count is the header's top byte, clamped to MaxPrimitives.
    const std::string outputs = LinesWith(dis, {"OpSetMeshOutputsEXT"});
    const std::vector<std::string> counts = Words(outputs);
    ASSERT_EQ(counts.size(), 3u) << dis;
    // The vertex count is the constant MaxVertices; just the primitive count is read from the
    // stage memory.
    EXPECT_EQ(counts[1], "%uint_64");
    EXPECT_TRUE(IsUMinWith(definitions.at(counts[2]), "%uint_42")) << definitions.at(counts[2]);
    // Word 6 is the value being limited, which must come from the shift that extracts the header's
    // top byte.
    const std::vector<std::string> umin = Words(definitions.at(counts[2]));
    EXPECT_NE(definitions.at(umin[6]).find("OpShiftRightLogical %uint"), std::string::npos);
}

// An index byte can hold up to 255 while the mesh has fewer vertices. With 40 vertices the limit
// is 39, so a byte of 200 ends up as 39. Both storage forms are checked for all three primitive
// types.
TEST(MeshStage, StoredIndicesAreClampedBelowMaxVertices) {
    struct Case {
        const char* name;
        int primitiveVertices;
        bool whole;
        const char* pointer;  // of the stores into mesh_indices
    };
    const Case cases[] = {
        {"triangles", 3, false, "%_ptr_Output_uint"}, {"whole triangles", 3, true, "%_ptr_Output_v3uint"},
        {"lines", 2, false, "%_ptr_Output_uint"},     {"whole lines", 2, true, "%_ptr_Output_v2uint"},
        {"points", 1, false, "%_ptr_Output_uint"},    {"whole points", 1, true, "%_ptr_Output_uint"},
    };
    for (const Case& c : cases) {
        MeshShape shape;
        // Differs from the default 64, so the expected limit shows that it follows the plan.
        shape.MaxVertices = 40;
        shape.PrimitiveVertices = c.primitiveVertices;
        shape.WholeIndices = c.whole;
        MeshStage plan = MeshPlan(shape);
        Built built = Generate(plan);
        const std::string& dis = built.Dis;
        ASSERT_EQ(SpirvTest::Validate(built.Module, MeshEnv), "") << c.name << "\n" << dis;
        const auto definitions = Definitions(dis);
        const std::vector<std::string> stored = StoredInto(dis, "%mesh_indices");
        ASSERT_EQ(stored.size(), 1u) << c.name << "\n" << dis;
        std::vector<std::string> values;
        const std::vector<std::string> words = Words(stored[0]);
        // A vector store hides the clamps behind a composite, so each component is looked up by
        // itself. A whole point is a scalar and takes the other branch.
        if (c.whole && c.primitiveVertices > 1) {
            ASSERT_EQ(words[2], "OpCompositeConstruct") << c.name;
            // Four words come before the components: result, equals sign, opcode and type.
            ASSERT_EQ(words.size(), 4u + static_cast<size_t>(c.primitiveVertices)) << c.name;
            for (size_t i = 4; i < words.size(); i++) {
                values.push_back(definitions.at(words[i]));
            }
        } else {
            values.push_back(stored[0]);
        }
        for (const std::string& value : values) {
            EXPECT_TRUE(IsUMinWith(value, "%uint_39")) << c.name << ": " << value;
        }
        // The pointer type separates the two forms: a uint pointer for single indices, a vector
        // pointer for whole lines and triangles.
        EXPECT_NE(LinesWith(dis, {"OpAccessChain " + std::string(c.pointer) + " %mesh_indices"}), "") << c.name;
        const char* builtIn = c.primitiveVertices == 1   ? "PrimitivePointIndicesEXT"
                              : c.primitiveVertices == 2 ? "PrimitiveLineIndicesEXT"
                                                         : "PrimitiveTriangleIndicesEXT";
        EXPECT_NE(dis.find(std::string("OpDecorate %mesh_indices BuiltIn ") + builtIn), std::string::npos) << c.name;
        const char* mode = c.primitiveVertices == 1   ? "OutputPoints"
                           : c.primitiveVertices == 2 ? "OutputLines"
                                                      : "OutputTriangles";
        EXPECT_NE(dis.find(std::string("OpExecutionMode %main ") + mode), std::string::npos) << c.name;
    }
}

// Points get the size member whether or not the stage writes one, with 1.0 as the default. Lines
// and triangles get it just when code -5 is among the outputs.
TEST(MeshStage, PointSizeMember) {
    struct Case {
        int primitiveVertices;
        std::vector<int32_t> outputs;
        bool member;
        bool fromStage;
    };
    const Case cases[] = {
        {1, {-1, -2, -3, -4}, true, false},    {1, {-1, -2, -3, -4, -5}, true, true},
        {2, {-1, -2, -3, -4, -5}, true, true}, {3, {-5, -1, -2, -3, -4}, true, true},
        {2, {-1, -2, -3, -4}, false, false},   {3, {-6, -1, -2, -3, -4}, false, false},
    };
    for (const Case& c : cases) {
        MeshShape shape;
        shape.PrimitiveVertices = c.primitiveVertices;
        shape.Outputs = c.outputs;
        MeshStage plan = MeshPlan(shape);
        Built built = Generate(plan);
        const std::string& dis = built.Dis;
        const std::string label =
            std::to_string(c.primitiveVertices) + " vertices, " + std::to_string(c.outputs.size()) + " outputs";
        ASSERT_EQ(SpirvTest::Validate(built.Module, MeshEnv), "") << label << "\n" << dis;
        EXPECT_EQ(LinesWith(dis, {"OpMemberDecorate", "1 BuiltIn PointSize"}) != "", c.member) << label;
        const std::vector<std::string> sizes = StoredInto(dis, "%mesh_vertices");
        // One store for the position, plus one for the size if the member exists.
        ASSERT_EQ(sizes.size(), c.member ? 2u : 1u) << label;
        if (!c.member) {
            continue;
        }
        // The second store goes to member 1: the constant 1.0 or a bit-cast stage word.
        if (c.fromStage) {
            EXPECT_NE(sizes[1].find("OpBitcast %float"), std::string::npos) << label << ": " << sizes[1];
        } else {
            // StoredInto resolves the stored id to its definition, so the constant's whole line is
            // compared.
            EXPECT_EQ(sizes[1], "%float_1 = OpConstant %float 1") << label;
        }
        EXPECT_NE(LinesWith(dis, {"OpAccessChain %_ptr_Output_float %mesh_vertices", "%int_1"}), "") << label;
    }
}

// Covers both ways of delivering per-primitive values: copied to unshared vertices when the
// corners fit, or declared with the PerPrimitive decoration when they do not.
TEST(MeshStage, PerPrimitiveOutputs) {
    // 32 triangles: 96 corners fit, so per-primitive values go to every corner's vertex.
    {
        MeshShape shape;
        shape.MaxPrimitives = 32;
        // Codes 16 to 19 fill location 4; 21 is component 1 of location 5 alone.
        shape.PerPrimitiveOutputs = {16, 17, 18, 19, 21};
        MeshStage plan = MeshPlan(shape);
        Built built = Generate(plan);
        const std::string& dis = built.Dis;
        ASSERT_EQ(SpirvTest::Validate(built.Module, MeshEnv), "") << dis;
        EXPECT_EQ(dis.find("PerPrimitive"), std::string::npos) << dis;
        // The limit becomes 32 * 3 = 96 instead of the plan's 64, because corners no longer share
        // vertices.
        EXPECT_NE(dis.find("OpExecutionMode %main OutputVertices 96"), std::string::npos) << dis;
        EXPECT_NE(LinesWith(dis, {"%mesh_vertices = OpVariable %_ptr_Output__arr__struct_", "_uint_96 Output"}), "");
        // Ordinary attributes grow to 96 too: each corner receives a copy of its source vertex.
        EXPECT_NE(dis.find("%mesh_attr0 = OpVariable %_ptr_Output__arr_v4float_uint_96 Output"), std::string::npos);
        EXPECT_NE(dis.find("%mesh_prim_attr4 = OpVariable %_ptr_Output__arr_v4float_uint_96 Output"),
                  std::string::npos);
        EXPECT_NE(dis.find("%mesh_prim_attr5 = OpVariable %_ptr_Output__arr_v4float_uint_96 Output"),
                  std::string::npos);
        EXPECT_NE(dis.find("OpDecorate %mesh_prim_attr5 Location 5"), std::string::npos);
        const auto definitions = Definitions(dis);
        // Vertex count prims * 3; indices (3p, 3p + 1, 3p + 2), no clamp needed.
        const std::vector<std::string> counts = Words(LinesWith(dis, {"OpSetMeshOutputsEXT"}));
        ASSERT_EQ(counts.size(), 3u);
        const std::vector<std::string> vertexCount = Words(definitions.at(counts[1]));
        EXPECT_EQ(vertexCount[2], "OpIMul");
        // The factor is the same id as the primitive count operand, so the two counts cannot
        // disagree: 10 primitives give 30 vertices.
        EXPECT_EQ(vertexCount[4], counts[2]);
        EXPECT_EQ(vertexCount[5], "%uint_3");
        const std::vector<std::string> stored = StoredInto(dis, "%mesh_indices");
        ASSERT_EQ(stored.size(), 1u);
        const std::vector<std::string> corners = Words(stored[0]);
        ASSERT_EQ(corners.size(), 7u);
        // The first corner is 3p and the others add 1 and 2, so primitive 5 uses vertices 15, 16
        // and 17.
        EXPECT_NE(definitions.at(corners[4]).find("OpIMul %uint"), std::string::npos);
        EXPECT_NE(definitions.at(corners[5]).find("OpIAdd %uint " + corners[4] + " %uint_1"), std::string::npos);
        EXPECT_NE(definitions.at(corners[6]).find("OpIAdd %uint " + corners[4] + " %uint_2"), std::string::npos);
        // The corner's source vertex is its index byte clamped to MaxVertices - 1.
        EXPECT_EQ(Count(dis, "UMin"), 2) << dis;  // the primitive count and the source vertex
        // 63 and not 95: the index byte selects one of the 64 vertices the stage wrote, not one of
        // the 96 that are output.
        EXPECT_NE(LinesWith(dis, {"UMin", "%uint_63"}), "") << dis;
        // The fourth component of location 5 is missing: 1.0.
        const std::vector<std::string> values = StoredInto(dis, "%mesh_prim_attr5");
        ASSERT_EQ(values.size(), 1u);
        const std::vector<std::string> vector = Words(values[0]);
        ASSERT_EQ(vector.size(), 8u);
        // Component 2 is missing as well and defaults to 0.0; just the fourth defaults to 1.0.
        EXPECT_EQ(vector[6], "%float_0");
        EXPECT_EQ(vector[7], "%float_1");
    }
    // 128 triangles: per-primitive outputs are declared per primitive.
    {
        MeshShape shape;
        shape.MaxPrimitives = 128;
        shape.PerPrimitiveOutputs = {16, 17};
        MeshStage plan = MeshPlan(shape);
        Built built = Generate(plan);
        const std::string& dis = built.Dis;
        ASSERT_EQ(SpirvTest::Validate(built.Module, MeshEnv), "") << dis;
        EXPECT_NE(dis.find("OpDecorate %mesh_prim_attr4 PerPrimitive"), std::string::npos) << dis;
        EXPECT_NE(dis.find("%mesh_prim_attr4 = OpVariable %_ptr_Output__arr_v4float_uint_128 Output"),
                  std::string::npos);
        // Vertices stay shared on this route, so the limit is the plan's own 64.
        EXPECT_NE(dis.find("OpExecutionMode %main OutputVertices 64"), std::string::npos) << dis;
        EXPECT_NE(LinesWith(dis, {"OpExecutionMode %main OutputPrimitives", " 128"}), "") << dis;
        EXPECT_EQ(Words(LinesWith(dis, {"OpSetMeshOutputsEXT"}))[1], "%uint_64");
    }
}

// Pins down the block arithmetic when the vertex count is not a multiple of 32: a started block
// takes its full size.
TEST(MeshStage, VertexBlocksOfAPartialLastBlock) {
    // 40 vertices, 3 vertex outputs: two blocks of 96 words; the primitive blocks start at 192.
    MeshShape shape;
    // 40 vertices need two blocks of 3 * 32 = 96 words. Vertex 35 is slot 3 of block 1, so its
    // first output is at word 96 + 3 = 99 of the area.
    shape.MaxVertices = 40;
    shape.Outputs = {-1, -2, 0};
    shape.PerPrimitiveOutputs = {4, 5};
    shape.MaxPrimitives = 100;
    MeshStage plan = MeshPlan(shape);
    Built built = Generate(plan);
    const std::string& dis = built.Dis;
    ASSERT_EQ(SpirvTest::Validate(built.Module, MeshEnv), "") << dis;
    // Layout[2] is in bytes, while the generated indices count words.
    const uint32_t area = static_cast<uint32_t>(plan.Layout[2] / 4);
    // Block(v): (v / 32) * 96 + v % 32 + area; PrimitiveBlock(p): (p / 32) * 64 + p % 32 + area + 192.
    EXPECT_NE(LinesWith(dis, {"OpIMul %uint", "%uint_96"}), "") << dis;
    // Two per-primitive outputs make a block of 64 words. Primitive 70 is slot 6 of block 2, so
    // its first value is at 192 + 2 * 64 + 6 = 326 words into the area.
    EXPECT_NE(LinesWith(dis, {"OpIMul %uint", "%uint_64"}), "") << dis;
    // The trailing space ends the number, so a longer constant that begins with the same digits
    // does not match.
    EXPECT_NE(LinesWith(dis, {"OpIAdd %uint %uint_" + std::to_string(area) + " "}), "") << dis;
    EXPECT_NE(LinesWith(dis, {"OpIAdd %uint %uint_" + std::to_string(area + 192) + " "}), "") << dis;
    // Every one of the 40 vertices is written: the vertex loop runs to the constant 40.
    EXPECT_NE(LinesWith(dis, {"OpULessThan %bool", "%uint_40"}), "") << dis;
}

// The payload has to be in the stage memory before the body runs, so the wrapper copies it after
// zeroing and before the call.
TEST(MeshStage, MeshFedByATaskCopiesThePayloadIn) {
    MeshShape shape;
    shape.Task = true;
    // 24 bytes make 6 words, the size of the payload array and the bound of the copy loop.
    shape.PayloadBytes = 24;
    MeshStage plan = MeshPlan(shape);
    Built built = Generate(plan);
    const std::string& dis = built.Dis;
    ASSERT_EQ(SpirvTest::Validate(built.Module, MeshEnv), "") << dis;
    EXPECT_NE(dis.find("OpEntryPoint MeshEXT %main \"main\""), std::string::npos);
    EXPECT_NE(dis.find("%payload = OpVariable %_ptr_TaskPayloadWorkgroupEXT__arr_uint_uint_6 TaskPayloadWorkgroupEXT"),
              std::string::npos)
        << dis;
    // payload[i] is loaded and stored to stage word Layout[1] / 4 + i, in a loop of 6.
    EXPECT_NE(LinesWith(dis, {"OpAccessChain %_ptr_TaskPayloadWorkgroupEXT_uint %payload"}), "") << dis;
    EXPECT_NE(LinesWith(dis, {"OpIAdd %uint %uint_" + std::to_string(plan.Layout[1] / 4) + " "}), "") << dis;
    EXPECT_NE(LinesWith(dis, {"OpULessThan %bool", "%uint_6"}), "") << dis;
    // Zeroing, payload, body: a barrier after each.
    EXPECT_EQ(Count(dis, "OpControlBarrier %uint_2 %uint_2 %uint_264"), 3) << dis;
    // The contrast case: without a task stage the payload step disappears together with its
    // barrier, leaving those after zeroing and after the body.
    MeshStage unfed = MeshPlan(MeshShape{});
    Built other = Generate(unfed);
    EXPECT_EQ(Count(other.Dis, "OpControlBarrier %uint_2 %uint_2 %uint_264"), 2);
    EXPECT_EQ(other.Dis.find("payload"), std::string::npos);
}

// Compares the entry point's interface with the module-scope variables read from the text, so a
// global that is added but not listed makes the test fail.
TEST(MeshStage, InterfaceListsEveryGlobalInDeclarationOrder) {
    MeshShape shape;
    shape.Task = true;
    shape.PayloadBytes = 8;
    shape.PerPrimitiveOutputs = {20};
    shape.MaxPrimitives = 126;
    MeshStage plan = MeshPlan(shape);
    // The builder is used directly because Generate keeps its own to itself, and this test has to
    // add a buffer first.
    ProgramBuilder b;
    // A global unrelated to the mesh stage. It is added before the stage memory and so is expected
    // first in the interface.
    b.Properties.AddOrUpdateStorageBuffer(
        BufferDefinition("cp_s0", 0, 0, BufferLayout::Std430, StructureType({StructureField(U32Array, "data", 0)})));
    BuildStageProgram(b, plan);
    const std::vector<uint8_t> module = b.Generate();
    ASSERT_EQ(SpirvTest::Validate(module, MeshEnv), "");
    const std::string dis = NameEntryAndStage(SpirvTest::DisassembleFriendly(module));
    std::vector<std::string> globals;  // module-scope variables, in id (= declaration) order
    std::istringstream in(dis);
    std::string line;
    bool inFunction = false;
    while (std::getline(in, line)) {
        // Once the first function is seen the flag stays set, which keeps function-local variables
        // out of the list.
        inFunction = inFunction || line.find("OpFunction ") != std::string::npos;
        const std::vector<std::string> words = Words(line);
        if (!inFunction && words.size() >= 4 && words[2] == "OpVariable") {
            globals.push_back(words[0]);
        }
    }
    const std::vector<std::string> entry = Words(LinesWith(dis, {"OpEntryPoint"}));
    // Guards the iterator arithmetic below. The first four words are the opcode, the model, the
    // function and its name; the interface ids follow.
    ASSERT_GE(entry.size(), 4u);
    const std::vector<std::string> interfaces(entry.begin() + 4, entry.end());
    EXPECT_EQ(interfaces, globals) << dis;
    // The declarations' variables (buffer, stage memory, inputs), then the wrapper's own.
    ASSERT_EQ(interfaces.size(), 9u) << dis;
    // The buffer's generated name is not fixed here, so the comparison starts at the second entry
    // and the first is checked by its storage class.
    EXPECT_EQ((std::vector<std::string>(interfaces.begin() + 1, interfaces.end())),
              (std::vector<std::string>{"%stage_memory", "%gl_LocalInvocationID", "%gl_WorkGroupID", "%payload",
                                        "%mesh_vertices", "%mesh_indices", "%mesh_attr0", "%mesh_prim_attr5"}))
        << dis;
    EXPECT_NE(LinesWith(dis, {interfaces[0] + " = OpVariable", "StorageBuffer"}), "") << dis;
}

// Both preconditions of the wrapper, the stage memory and the ThreadId input, must be reported as
// an InvalidOperation with the exact message, for task and mesh plans alike.
TEST(MeshStage, Failures) {
    // Generation must throw; coming back normally is recorded as a failure. An exception of
    // another type is not caught here and fails the test through gtest.
    auto expectFailure = [](ProgramBuilder& b, const std::string& message) {
        try {
            b.Generate();
            ADD_FAILURE() << message;
        } catch (const TranslatorException& e) {
            EXPECT_EQ(e.Kind(), FailureKind::InvalidOperation);
            EXPECT_EQ(e.Message(), message);
        }
    };
    for (bool task : {true, false}) {
        {
            MeshStage plan = task ? TaskPlan(32, 8) : MeshPlan(MeshShape{});
            plan.StageMemoryId = 3;
            ProgramBuilder b;
            // The false flag leaves StageMemoryId one past the declared memory, so looking up the
            // plan's memory finds nothing.
            BuildStageProgram(b, plan, false);
            expectFailure(b, "task or mesh shader without its stage memory");
        }
        {
            MeshStage plan = task ? TaskPlan(32, 8) : MeshPlan(MeshShape{});
            ProgramBuilder b;
            // The stage memory is valid here, which leaves the missing input as the cause of the
            // error.
            BuildStageProgram(b, plan, true, false);
            expectFailure(b, "task or mesh shader without the ThreadId input");
        }
    }
}

}  // namespace
}  // namespace CodeGenTest
