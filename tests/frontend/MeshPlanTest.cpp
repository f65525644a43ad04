// Task and mesh plans: sizes and layouts of accepted jobs and the text of every refusal, in one table.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/qarn_xlate/JobFailure.h"
#include "tools/qarn_xlate/MeshPlan.h"

namespace {

using namespace DorlXlate;
using Vesmorn::Graphics::Shader::MeshStage;

// Hex of c1 bytes: n bytes of zero with the given bytes set.
std::string C1Hex(std::size_t n, std::vector<std::pair<std::size_t, std::uint8_t>> set) {
    // Positions in set must be below n, since the write below is not range-checked. A position
    // given twice keeps its last value.
    std::vector<std::uint8_t> bytes(n, 0);
    for (auto [at, value] : set) {
        bytes[at] = value;
    }
    std::string hex;
    for (std::uint8_t b : bytes) {
        // Two digits a byte, zero-padded, so n bytes give 2n characters: C1Hex(0x7F, {}) is 254
        // characters, an even length that decodes cleanly to one byte less than a 128-byte header.
        hex += fmt::format("{:02x}", b);
    }
    return hex;
}

// Rows fill this aggregate by position, so a member moved or inserted here shifts the values of
// the rows in Cases(). Refused rows stop after Error, and the accepted-plan members then keep
// defaults that are not compared.
struct PlanCase {
    const char* Name;
    const char* Stage;
    Json Job;
    // Counts the 128-byte header as well: 160 leaves 32 bytes of instructions. The rows accept 16
    // and 32 bytes after the header and refuse 0 and 24.
    std::size_t CodeBytes = 160;
    std::uint8_t Builtins = 0xF0;    // header byte 0x35: position x, y, z, w
    std::uint8_t Attributes = 0x00;  // header byte 0x36
    // -1 leaves the instructions zero. Otherwise CodeBytes must reach past 129 + OpcodeAt, because
    // the test writes two bytes there. The refusal text gives the same offset, counted after the
    // header.
    int OpcodeAt = -1;               // offset after the header of a 16-bit opcode word
    std::uint16_t Opcode = 0;
    std::string Error;  // empty: accepted with the fields below
    std::int32_t Threads = 1;
    std::int32_t PayloadWords = 0;
    // Expected region starts in bytes. The third follows the payload rounded up to 16: payload 20
    // gives 16 + 32 = 48. In a mesh row the fourth follows the outputs, each taking 4 bytes per
    // vertex in blocks of 32 vertices: 64 vertices and one output give 16 + 256 = 272. In a task
    // row it follows the unrounded payload: 48 + 20 = 68.
    std::array<std::int32_t, 4> Layout{};
    // For a mesh row this is the fourth layout entry plus one byte per primitive corner, rounded
    // up to 4, plus 4 more. 64 triangles give 192 + 4 = 196, so 272 + 196 = 468; one triangle
    // gives 3, rounded to 4, plus 4 = 8.
    std::int32_t StageMemory = 0;
    // One entry per enabled header bit, lowest bit first. Position x to w come out as -1 to -4,
    // and an attribute component as 4 * attribute + component, so Attributes 0x03 gives 0 and 1.
    std::vector<std::int32_t> Outputs = {};
    // Same numbering, read from the per-primitive header and counted in bits from its byte 0x36.
    // Byte 0x37 bit 0 is 8, and byte 0x45 bit 7 is 15 * 8 + 7 = 127.
    std::vector<std::int32_t> PerPrimitive = {};
};

// The members of extra land beside "mesh" at the top level of the job, not inside it. Mesh(Mesh64,
// {{"local", {129, 1}}}) gives a job with the two keys "mesh" and "local".
Json Mesh(Json mesh, Json extra = Json::object()) {
    Json job = {{"mesh", std::move(mesh)}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        job[it.key()] = it.value();
    }
    return job;
}

// Holds no payload and no prim_verts, so rows built on it also cover the defaults: a payload of 0
// and three vertices a primitive.
const Json Mesh64 = {{"max_vertices", 64}, {"max_primitives", 64}};

std::vector<PlanCase> Cases() {
    // The size is exact: the header starts at 0x1040 - 0x1000 = 0x40 in c1 and takes 0x80 bytes,
    // ending at 0xC0. The refusal row with 0xBF bytes is one byte short of that.
    const std::string c1Table = C1Hex(0xC0, {{0x40 + 0x36, 0x10}});      // attribute 1 x per primitive
    // Collides with location 0 per vertex when a row sets Attributes to 0x01. c1Table names
    // location 4 instead and is accepted beside Attributes 0x03.
    const std::string c1Clash = C1Hex(0xC0, {{0x40 + 0x36, 0x01}});      // attribute 0 x per primitive
    // This pair differs in the first byte: a header at the start of c1 is taken with 0x81 there
    // and refused with 0x80. Byte 0x37 bit 0 then gives the expected per-primitive output 8.
    const std::string c1Magic = C1Hex(0x80, {{0, 0x81}, {0x37, 0x01}});  // header at c1 start: attribute 2 x
    const std::string c1NoMagic = C1Hex(0x80, {{0, 0x80}});
    // The per-primitive output shares the output region with the per-vertex ones. With six vertex
    // outputs and this one, 32 vertices and 16 primitives need 7 blocks of 128 bytes, hence 16 +
    // 128 * 7 in the accepted row.
    Json perPrimitive = {
        {"max_vertices", 32}, {"max_primitives", 16}, {"primitive_sph", 0x1040}, {"c1_offset", 0x1000}};
    Json magic = {{"max_vertices", 32}, {"max_primitives", 16}, {"primitive_sph", 0x40}};
    // A refused row must pass the checks listed before its own, or it would report an earlier
    // error. That is why the later mesh rows set Builtins to 0x10: without a position bit they
    // would stop at the missing position component.
    return {
        // Accepted plans.
        {"task, empty mesh",
         "ts",
         Mesh(Json::object(), {{"local", {32}}}),
         160,
         0,
         0,
         -1,
         0,
         "",
         32,
         0,
         {0, 16, 16, 16},
         24},
        {"task payload 20", "ts", Mesh({{"payload", 20}}), 160, 0, 0, -1, 0, "", 1, 5, {0, 16, 48, 68}, 68},
        {"task payload at the limit",
         "ts",
         Mesh({{"payload", 0x7F0000}}),
         160,
         0,
         0,
         -1,
         0,
         "",
         1,
         0x1FC000,
         {0, 16, 0x7F0010, 0xFE0010},
         0xFE0010},
        {"task: triangles-only rule is for mesh",
         "ts",
         Mesh({{"prim_verts", 2}, {"as_compute", 1}}),
         144,
         0,
         0,
         -1,
         0,
         "",
         1,
         0,
         {0, 16, 16, 16},
         24},
        {"mesh, position x only", "ms", Mesh(Mesh64), 160, 0x10, 0, -1, 0, "", 1, 0, {0, 16, 16, 272}, 468, {-1}},
        {"mesh, all built-ins in bit order",
         "ms",
         Mesh(Mesh64),
         160,
         0xFF,
         0,
         -1,
         0,
         "",
         1,
         0,
         {0, 16, 16, 16 + 256 * 8},
         16 + 256 * 8 + 196,
         {-6, -6, -6, -5, -1, -2, -3, -4}},
        {"mesh, per-primitive header in c1",
         "ms",
         Mesh(perPrimitive, {{"c1", c1Table}}),
         160,
         0xF0,
         0x03,
         -1,
         0,
         "",
         1,
         0,
         {0, 16, 16, 16 + 128 * 7},
         16 + 128 * 7 + 52,
         {-1, -2, -3, -4, 0, 1},
         {4}},
        {"mesh, per-primitive header at c1 start",
         "ms",
         Mesh(magic, {{"c1", c1Magic}}),
         160,
         0x10,
         0,
         -1,
         0,
         "",
         1,
         0,
         {0, 16, 16, 16 + 128 * 2},
         16 + 256 + 52,
         {-1},
         {8}},
        {"mesh, per-primitive header given",
         "ms",
         Mesh({{"max_vertices", 1},
               {"max_primitives", 1},
               {"primitive_sph", 8},
               {"primitive_sph_hex", C1Hex(0x80, {{0x45, 0x80}})}}),
         160,
         0x10,
         0,
         -1,
         0,
         "",
         1,
         0,
         {0, 16, 16, 16 + 256},
         16 + 256 + 8,
         {-1},
         {127}},

        // Refusals, in the order the checks run.
        {"no mesh object", "ts", Json::object(), 160, 0, 0, -1, 0, "ArgumentException: stage ts without \"mesh\""},
        {"mesh not an object", "ms", {{"mesh", {1}}}, 160, 0, 0, -1, 0, "ArgumentException: stage ms without \"mesh\""},
        {"payload of the wrong kind", "ts", Mesh({{"payload", "20"}}), 160, 0, 0, -1, 0,
         "ArgumentException: job value \"payload\" is not a 32-bit integer: \"20\""},
        {"prim_verts 0", "ms", Mesh({{"prim_verts", 0}}), 160, 0, 0, -1, 0,
         "NotSupportedException: mesh shader with 0 vertices a primitive"},
        {"prim_verts 4", "ts", Mesh({{"prim_verts", 4}}), 160, 0, 0, -1, 0,
         "NotSupportedException: mesh shader with 4 vertices a primitive"},
        {"mesh as compute, lines", "ms", Mesh({{"prim_verts", 2}, {"as_compute", 1}}), 160, 0, 0, -1, 0,
         "NotSupportedException: mesh shader as compute: only triangles"},
        {"code 128 bytes", "ms", Mesh(Mesh64), 128, 0x10, 0, -1, 0,
         "ArgumentException: stage ms code of 128 bytes: no SPH and instructions"},
        {"code 152 bytes", "ts", Mesh(Json::object()), 152, 0, 0, -1, 0,
         "ArgumentException: stage ts code of 152 bytes: no SPH and instructions"},
        {"local [0]", "ts", Mesh(Json::object(), {{"local", {0}}}), 160, 0, 0, -1, 0,
         "NotSupportedException: stage ts with 0 threads"},
        {"local [129]", "ms", Mesh(Mesh64, {{"local", {129, 1}}}), 160, 0x10, 0, -1, 0,
         "NotSupportedException: stage ms with 129 threads"},
        {"negative payload", "ts", Mesh({{"payload", -4}}), 160, 0, 0, -1, 0,
         "NotSupportedException: stage ts with a payload of -4 bytes (0 to 0x7f0000)"},
        {"payload past the region", "ms", Mesh({{"payload", 0x7F0001}, {"max_vertices", 1}, {"max_primitives", 1}}),
         160, 0x10, 0, -1, 0, "NotSupportedException: stage ms with a payload of 8323073 bytes (0 to 0x7f0000)"},
        {"shared memory opcode", "ts", Mesh(Json::object()), 192, 0, 0, 0x20, 0x7984,
         "NotSupportedException: stage ts with shared memory of its own (opcode at 0x20)"},
        {"shared compare-and-swap opcode", "ts", Mesh(Json::object()), 192, 0, 0, 0x20, 0x738D,
         "NotSupportedException: stage ts with shared memory of its own (opcode at 0x20)"},
        {"matrix load opcode", "ms", Mesh(Mesh64), 192, 0x10, 0, 0x30, 0x783B,
         "NotSupportedException: stage ms with shared memory of its own (opcode at 0x30)"},
        {"no position", "ms", Mesh(Mesh64), 160, 0x0F, 0xFF, -1, 0,
         "NotSupportedException: mesh shader whose SPH enables no position component"},
        {"per-primitive header outside c1", "ms", Mesh(perPrimitive, {{"c1", C1Hex(0xBF, {})}}), 160, 0x10, 0, -1, 0,
         "NotSupportedException: mesh shader whose per-primitive SPH (+0x1040) is not in the job"},
        {"per-primitive header before c1", "ms",
         Mesh({{"primitive_sph", 0xFF0}, {"c1_offset", 0x1000}}, {{"c1", c1Table}}), 160, 0x10, 0, -1, 0,
         "NotSupportedException: mesh shader whose per-primitive SPH (+0xff0) is not in the job"},
        {"c1 start without the header mark", "ms", Mesh({{"primitive_sph", -1}}, {{"c1", c1NoMagic}}), 160, 0x10, 0, -1,
         0, "NotSupportedException: mesh shader whose per-primitive SPH (+0xffffffff) is not in the job"},
        {"given per-primitive header too short", "ms",
         Mesh({{"primitive_sph", 8}, {"primitive_sph_hex", C1Hex(0x7F, {})}}), 160, 0x10, 0, -1, 0,
         "NotSupportedException: mesh shader whose per-primitive SPH (+0x8) is not in the job"},
        {"location per vertex and per primitive", "ms", Mesh(perPrimitive, {{"c1", c1Clash}}), 160, 0x10, 0x01, -1, 0,
         "NotSupportedException: mesh shader with a location both per vertex and per primitive"},
        {"no vertices", "ms", Mesh({{"max_primitives", 64}}), 160, 0x10, 0, -1, 0,
         "NotSupportedException: mesh shader with 0 vertices and 64 primitives"},
        {"257 primitives", "ms", Mesh({{"max_vertices", 3}, {"max_primitives", 257}}), 160, 0x10, 0, -1, 0,
         "NotSupportedException: mesh shader with 3 vertices and 257 primitives"},
    };
}

TEST(MeshPlan, SizesAndRefusals) {
    // Each row gets a fresh buffer, because MakeMeshStage changes the one it is given.
    for (const PlanCase& c : Cases()) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> code(c.CodeBytes, 0);
        // Keeps a row with a very short CodeBytes from writing past the buffer.
        if (code.size() > 0x36) {
            code[0x35] = c.Builtins;
            code[0x36] = c.Attributes;
        }
        if (c.OpcodeAt >= 0) {
            // Low byte first, after the 128-byte header: opcode 0x7984 at 0x20 puts 0x84 into byte
            // 160 and 0x79 into byte 161.
            code[128 + c.OpcodeAt] = static_cast<std::uint8_t>(c.Opcode);
            code[129 + c.OpcodeAt] = static_cast<std::uint8_t>(c.Opcode >> 8);
        }
        try {
            const MeshStage plan = MakeMeshStage(c.Job, c.Stage, code);
            // Reaching this line means the job was accepted. For a row that expects a refusal the
            // assertion fails and leaves the test, so the plan is not compared with defaults that
            // mean nothing.
            ASSERT_EQ(c.Error, "") << "accepted";
            // The call takes the header off the caller's buffer, leaving just the instructions.
            EXPECT_EQ(code.size(), c.CodeBytes - 128);
            EXPECT_EQ(plan.IsTask, std::string(c.Stage) == "ts");
            EXPECT_EQ(plan.Threads, c.Threads);
            EXPECT_EQ(plan.PayloadWords, c.PayloadWords);
            EXPECT_EQ(plan.Layout, c.Layout);
            EXPECT_EQ(plan.StageMemory, c.StageMemory);
            EXPECT_EQ(plan.Outputs, c.Outputs);
            EXPECT_EQ(plan.PerPrimitiveOutputs, c.PerPrimitive);
            EXPECT_EQ(plan.WorkgroupIdBias, 2544);
            EXPECT_EQ(plan.StageMemoryId, -1);
        } catch (...) {
            // Also catches a row that should have been accepted: its Error is empty, so the
            // unexpected message is printed as the difference.
            EXPECT_EQ(ErrorString(std::current_exception()), c.Error);
        }
    }
}

TEST(MeshPlan, MeshFieldsAndSwitches) {
    std::vector<std::uint8_t> code(160, 0);
    code[0x35] = 0x10;
    // Switches are given as numbers: "task" is 7 to show that a value other than 1 also turns it
    // on, and "as_compute" is left out to show that it defaults to off.
    const Json job = Mesh({{"max_vertices", 40},
                           {"max_primitives", 20},
                           {"prim_verts", 2},
                           {"task", 7},
                           {"whole_indices", 1},
                           {"payload", 6}},
                          {{"local", {64}}});
    const MeshStage plan = MakeMeshStage(job, "ms", code);
    EXPECT_EQ(plan.MaxVertices, 40);
    EXPECT_EQ(plan.MaxPrimitives, 20);
    EXPECT_EQ(plan.PrimitiveVertices, 2);
    EXPECT_TRUE(plan.Task);
    EXPECT_TRUE(plan.WholeIndices);
    EXPECT_FALSE(plan.AsCompute);
    EXPECT_EQ(plan.Threads, 64);
    // 6 bytes round up to two 4-byte words.
    EXPECT_EQ(plan.PayloadWords, 2);
    // C = 32; 40 vertices take two blocks of 32: Z = 32 + 256; indices 40 bytes.
    EXPECT_EQ(plan.Layout, (std::array<std::int32_t, 4>{0, 16, 32, 288}));
    // 20 primitives of 2 vertices make 40 index bytes, already a multiple of 4, plus 4.
    EXPECT_EQ(plan.StageMemory, 288 + 44);

    // A new buffer is needed: the first call has cut the other one down to 32 bytes.
    std::vector<std::uint8_t> taskCode(160, 0);
    // For a task stage just the last of these members takes effect. The vertex count stays 0, the
    // primitive size stays 3 and Task stays false.
    const Json task = Mesh({{"max_vertices", 999}, {"prim_verts", 1}, {"task", 1}, {"as_compute", 1}});
    const MeshStage t = MakeMeshStage(task, "ts", taskCode);
    EXPECT_EQ(t.MaxVertices, 0);
    EXPECT_EQ(t.PrimitiveVertices, 3);
    EXPECT_FALSE(t.Task);
    EXPECT_TRUE(t.AsCompute);
}

}  // namespace
