/*
 * Checks the memory plan for task and mesh shaders: the byte offsets of the areas in stage memory,
 * its total size and the limits used for emulation. A plan gets its counts and output codes first;
 * SetTaskLayout or SetMeshLayout then derives the offsets from them and the payload size, and the
 * query methods compute from that state.
 */
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "shader/translator/MeshStage.h"

namespace {

using Vesmorn::Graphics::Shader::MeshStage;

TEST(MeshStage, TaskLayoutTable) {
    struct Case {
        int payload;
        int payloadWords;
        std::array<int32_t, 4> layout;
        int stageMemory;
        int maxTasks;
    };
    // Layout[2] is 16 plus the payload, rounded up to a multiple of 16, and Layout[3] adds the
    // payload again: for 100, 116 becomes 128, and 128 + 100 = 228. The last two rows straddle a
    // limit: 0x7F0000 / 0x3F8000 is 2, while four bytes more leave 1.
    const Case cases[] = {
        {100, 25, {0, 16, 128, 228}, 228, 15360},  // 0x7F0000 / 100 = 83230, capped
        {0, 0, {0, 16, 16, 16}, 24, 15360},        // P counts as 1; room for the count word
        {1, 1, {0, 16, 32, 33}, 40, 15360},
        {16, 4, {0, 16, 32, 48}, 48, 15360},
        {0x3F8000, 0xFE000, {0, 16, 0x3F8010, 0x7F0010}, 0x7F0010, 2},
        {0x3F8004, 0xFE001, {0, 16, 0x3F8020, 0x7F0024}, 0x7F0024, 1},
    };
    for (const Case& c : cases) {
        MeshStage plan;
        plan.IsTask = true;
        plan.SetTaskLayout(c.payload);
        EXPECT_EQ(plan.PayloadWords, c.payloadWords) << c.payload;
        EXPECT_EQ(plan.Layout, c.layout) << c.payload;
        EXPECT_EQ(plan.StageMemory, c.stageMemory) << c.payload;
        EXPECT_EQ(plan.EmuMaxTasks(), c.maxTasks) << c.payload;
        EXPECT_EQ(plan.StageMemoryId, -1);
        EXPECT_EQ(plan.WorkgroupIdBias, 2544);
    }
}

// The task count word (word Layout[2] / 4 + 1) lies inside the stage memory for every payload.
TEST(MeshStage, TaskStageMemoryHoldsTheCountWord) {
    for (int payload = 0; payload <= 40; payload++) {
        MeshStage plan;
        plan.IsTask = true;
        plan.SetTaskLayout(payload);
        // Word index n needs n + 1 words, hence the + 2. Payload 0 meets the bound exactly:
        // Layout[2] is 16, the count is word 5, and 24 bytes hold words 0 to 5.
        EXPECT_GE(plan.StageMemory / 4, plan.Layout[2] / 4 + 2) << payload;
        EXPECT_GE(plan.StageMemory, plan.Layout[3]) << payload;
    }
}

// The fields must be set before SetMeshLayout, which sizes the areas from them; changing a count
// afterwards would leave Layout and StageMemory stale.
MeshStage MeshPlan(int maxVertices, int maxPrimitives, int primitiveVertices, std::vector<int32_t> outputs,
                   std::vector<int32_t> perPrimitive, int payload = 0) {
    MeshStage plan;
    plan.MaxVertices = maxVertices;
    plan.MaxPrimitives = maxPrimitives;
    plan.PrimitiveVertices = primitiveVertices;
    plan.Outputs = std::move(outputs);
    plan.PerPrimitiveOutputs = std::move(perPrimitive);
    plan.SetMeshLayout(payload);
    return plan;
}

TEST(MeshStage, MeshLayoutAndDerivedSizes) {
    // 64 vertices, 126 triangles, four per-vertex codes: G = 126 -> 4 blocks of 32, W = 4.
    const MeshStage plan = MeshPlan(64, 126, 3, {-1, -2, -3, -4}, {});
    EXPECT_EQ(plan.Layout, (std::array<int32_t, 4>{0, 16, 16, 16 + 4 * 4 * 128}));
    // 126 triangles have 378 corners, and (378 + 7) & ~3 = 384, so the total is 2448.
    EXPECT_EQ(plan.StageMemory, 2064 + ((126 * 3 + 7) & ~3));
    EXPECT_EQ(plan.VertexBlockWords(), 128);
    // 64 vertices fill two blocks of 32 at 4 * 32 = 128 words each, which puts the primitive area
    // at word 256.
    EXPECT_EQ(plan.PrimitiveAreaWord(), 256);
    EXPECT_FALSE(plan.PrimitiveOutputsPerVertex());
    EXPECT_EQ(plan.EmuMeshletVertices(), 64);

    // Without codes the area still counts one output per block; a payload moves the output area.
    const MeshStage bare = MeshPlan(1, 1, 1, {}, {}, 20);
    EXPECT_EQ(bare.PayloadWords, 5);
    EXPECT_EQ(bare.Layout, (std::array<int32_t, 4>{0, 16, 48, 48 + 128}));
    EXPECT_EQ(bare.StageMemory, 176 + 8);
    EXPECT_EQ(bare.VertexBlockWords(), 32);
}

TEST(MeshStage, PerPrimitiveOutputsGoToTheVerticesOnlyUpTo256Corners) {
    // 86 triangles have 258 corners and 85 have 255, on either side of the limit. In both plans
    // the meshlet size is the corner count, not the 32 vertices.
    const MeshStage at258 = MeshPlan(32, 86, 3, {-1}, {4});
    EXPECT_FALSE(at258.PrimitiveOutputsPerVertex());
    EXPECT_EQ(at258.EmuMeshletVertices(), 258);
    const MeshStage at255 = MeshPlan(32, 85, 3, {-1}, {4});
    EXPECT_TRUE(at255.PrimitiveOutputsPerVertex());
    EXPECT_EQ(at255.EmuMeshletVertices(), 255);
}

TEST(MeshStage, EmulationBounds) {
    const MeshStage plan = MeshPlan(64, 126, 3, {-1, -2, -3, -4, 0, 1, 2, 3, 8}, {4, 9});
    // A code divided by 4 gives its location, and negative codes have none. Codes 8 and 9 both
    // give 2, which is listed once.
    EXPECT_EQ(plan.EmuLocations(), (std::vector<int32_t>{0, 1, 2}));

    // a = 0x1000000 / (126 * 12) = 11096; b = 0x2800000 / (4 * 378 * 16) = 1733.
    EXPECT_EQ(plan.EmuMaxMeshlets(4), 1733);
    // The quotient b drops to 0 here and the result is raised to 1. With 0x7FFFFFFF the divisor
    // exceeds 32 bits, so the product needs wider arithmetic.
    EXPECT_EQ(plan.EmuMaxMeshlets(1 << 20), 1);
    EXPECT_EQ(plan.EmuMaxMeshlets(0x7FFFFFFF), 1);

    // A task plan has no primitives: no meshlet bound, and no division by zero.
    MeshStage task;
    task.IsTask = true;
    task.SetTaskLayout(64);
    EXPECT_EQ(task.EmuMaxMeshlets(1), 1);
}

}  // namespace
