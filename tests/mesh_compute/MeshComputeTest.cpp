// Task and mesh stages emulated as compute: the generated modules validate, and on lavapipe they
// fill the emulation buffer exactly as the CPU model of its layout says.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "EmulationModel.h"
#include "shader/translator/TranslatorException.h"
#include "spirv_codegen/CodeGenFixture.h"
#include "support/SpirvTools.h"
#include "support/VulkanRunner.h"

namespace MeshComputeTest {
namespace {

using CodeGenTest::AstBlock;
using CodeGenTest::AstBlockType;
using CodeGenTest::AstNode;
using CodeGenTest::AstOperand;
using CodeGenTest::Instruction;
using CodeGenTest::IoVariable;
using CodeGenTest::ProgramBuilder;
using CodeGenTest::StorageKind;
using Vesmorn::Graphics::Shader::AggregateType;
using Vesmorn::Graphics::Shader::TranslatorException;
using Vesmorn::Graphics::Shader::StructuredIr::MemoryDefinition;

constexpr AggregateType U32Array = AggregateType::U32 | AggregateType::Array;

MeshStage TaskPlan(int32_t payloadBytes, int32_t threads) {
    MeshStage plan;
    plan.IsTask = true;
    plan.AsCompute = true;
    plan.Threads = threads;
    plan.SetTaskLayout(payloadBytes);
    return plan;
}

MeshStage MeshPlan(int32_t maxVertices, int32_t maxPrimitives, std::vector<int32_t> outputs,
                   std::vector<int32_t> perPrimitive, int32_t threads, bool task = false, int32_t payloadBytes = 0) {
    MeshStage plan;
    plan.AsCompute = true;
    plan.Task = task;
    plan.Threads = threads;
    plan.MaxVertices = maxVertices;
    plan.MaxPrimitives = maxPrimitives;
    plan.PrimitiveVertices = 3;
    plan.Outputs = std::move(outputs);
    plan.PerPrimitiveOutputs = std::move(perPrimitive);
    plan.SetMeshLayout(payloadBytes);
    return plan;
}

// A task or mesh program whose function 0 is the test body of EmulationModel.h, over a stage
// memory of StageMemory / 4 words, as the translator hands it to the code generator.
class MeshProgram {
public:
    MeshProgram(const MeshStage& plan, const BodyRule& rule, bool threadId = true, bool ctaId = true)
        : plan_(plan), rule_(rule) {
        b_.Compute(plan.Threads, 1, 1);
        plan_.StageMemoryId =
            b_.Properties.AddSharedMemory(MemoryDefinition("shared_memory", U32Array, plan.StageMemory / 4));
        b_.Properties.MeshStage = &plan_;
        if (threadId) b_.UseIo(StorageKind::Input, IoVariable::ThreadId);
        if (ctaId) b_.UseIo(StorageKind::Input, IoVariable::CtaId);
        BuildBody(threadId && ctaId);
    }

    std::vector<uint8_t> Generate() { return b_.Generate(); }

private:
    AstNode* C(uint32_t value) { return b_.Const(static_cast<int32_t>(value)); }
    AstNode* Op(Instruction inst, std::initializer_list<AstNode*> sources) { return b_.Op(inst, sources); }
    AstNode* Input(IoVariable io, int32_t component) {
        return b_.Mem(Instruction::Load, StorageKind::Input, {b_.Const(static_cast<int32_t>(io)), b_.Const(component)});
    }
    // table[index] by nested selects over the four entries.
    AstNode* Pick(const std::array<uint32_t, 4>& table, AstOperand* index) {
        AstNode* value = C(table[3]);
        for (int i = 2; i >= 0; i--) {
            AstNode* is = Op(Instruction::CompareEqual, {index, C(static_cast<uint32_t>(i))});
            value = Op(Instruction::ConditionalSelect, {is, C(table[static_cast<size_t>(i)]), value});
        }
        return value;
    }

    void BuildBody(bool withInputs) {
        CodeGenTest::StructuredFunction& main = b_.AddFunction();
        AstBlock* m = main.MainBlock;
        if (!withInputs) {
            return;
        }
        const uint32_t words = static_cast<uint32_t>(plan_.StageMemory / 4);
        const int32_t memory = plan_.StageMemoryId;
        AstOperand* w = b_.Local(main, AggregateType::U32);
        AstOperand* group = b_.Local(main, AggregateType::U32);
        AstOperand* task = b_.Local(main, AggregateType::U32);
        AstOperand* h = b_.Local(main, AggregateType::U32);
        AstOperand* v = b_.Local(main, AggregateType::U32);
        AstOperand* pick = b_.Local(main, AggregateType::U32);
        b_.Assign(m, group, Input(IoVariable::CtaId, 0));
        b_.Assign(m, task, Input(IoVariable::CtaId, 1));
        b_.Assign(m, w, Input(IoVariable::ThreadId, 0));
        if (plan_.IsTask) {
            b_.Assign(m, pick, Op(Instruction::BitwiseAnd, {group, C(3)}));
        } else {
            b_.Assign(m, pick, Op(Instruction::BitwiseAnd, {Op(Instruction::Add, {group, task}), C(3)}));
        }
        AstBlock* guard = b_.Block(m, AstBlockType::If, Op(Instruction::CompareLessU32, {w, C(words)}));
        AstBlock* loop = b_.Block(guard, AstBlockType::DoWhile, Op(Instruction::CompareLessU32, {w, C(words)}));

        AstNode* old = b_.Mem(Instruction::Load, StorageKind::SharedMemory, {b_.Const(memory), w});
        AstNode* mixed =
            Op(Instruction::Add, {Op(Instruction::Add, {Op(Instruction::Multiply, {group, C(0x9E3779B9u)}),
                                                        Op(Instruction::Multiply, {task, C(0x7FEB352Du)})}),
                                  C(rule_.Salt)});
        AstNode* hashed = Op(Instruction::BitwiseExclusiveOr, {Op(Instruction::Multiply, {w, C(0x01000193u)}), mixed});
        b_.Assign(loop, h, Op(Instruction::Add, {hashed, Op(Instruction::Multiply, {old, C(3)})}));
        const uint32_t payloadWord = static_cast<uint32_t>(plan_.Layout[1] / 4);
        const uint32_t payloadWords = static_cast<uint32_t>(plan_.PayloadWords);
        const bool fed = !plan_.IsTask && plan_.Task && payloadWords > 0;
        if (fed) {
            AstNode* at = Op(Instruction::Add, {Op(Instruction::BitwiseAnd, {w, C(payloadWords - 1)}), C(payloadWord)});
            AstNode* payload = b_.Mem(Instruction::Load, StorageKind::SharedMemory, {b_.Const(memory), at});
            b_.Assign(loop, h, Op(Instruction::Add, {h, Op(Instruction::Multiply, {payload, C(5)})}));
        }
        b_.Assign(loop, v, h);
        if (plan_.IsTask) {
            AstNode* isCount = Op(Instruction::CompareEqual, {w, C(CountWord(plan_))});
            b_.Assign(loop, v, Op(Instruction::ConditionalSelect, {isCount, Pick(rule_.Counts, pick), v}));
        } else {
            AstNode* isIndex = Op(Instruction::CompareGreaterOrEqualU32, {w, C(IndexWord(plan_))});
            AstNode* masked = Op(Instruction::BitwiseAnd, {h, C(rule_.IndexMask)});
            b_.Assign(loop, v, Op(Instruction::ConditionalSelect, {isIndex, masked, v}));
            AstNode* isHeader = Op(Instruction::CompareEqual, {w, C(static_cast<uint32_t>(plan_.Layout[3] / 4))});
            AstNode* count = Op(Instruction::ShiftLeft, {Pick(rule_.Prims, pick), C(24)});
            AstNode* header = Op(Instruction::BitwiseOr, {count, Op(Instruction::BitwiseAnd, {h, C(0xFFFFFF)})});
            b_.Assign(loop, v, Op(Instruction::ConditionalSelect, {isHeader, header, v}));
        }
        AstBlock* store = loop;
        if (fed) {
            AstNode* below = Op(Instruction::CompareLessU32, {w, C(payloadWord)});
            AstNode* above = Op(Instruction::CompareGreaterOrEqualU32, {w, C(payloadWord + payloadWords)});
            store = b_.Block(loop, AstBlockType::If, Op(Instruction::LogicalOr, {below, above}));
        }
        b_.Add(store, b_.Mem(Instruction::Store, StorageKind::SharedMemory, {b_.Const(memory), w, v}));
        b_.Assign(loop, w, Op(Instruction::Add, {w, C(static_cast<uint32_t>(plan_.Threads))}));
    }

    MeshStage plan_;
    BodyRule rule_;
    ProgramBuilder b_;
};

// The module of the plan with the test body; every one must pass spirv-val, and a second
// generation gives the same bytes.
std::vector<uint32_t> Module(const MeshStage& plan, const BodyRule& rule) {
    MeshProgram program(plan, rule);
    std::vector<uint8_t> bytes = program.Generate();
    EXPECT_EQ(SpirvTest::Validate(bytes, "vulkan1.1spv1.4"), "");
    MeshProgram again(plan, rule);
    EXPECT_EQ(again.Generate(), bytes);
    return SpirvTest::Words(bytes);
}

VulkanTest::VulkanRunner& Runner() {
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    EXPECT_TRUE(runner.DeviceAddressAvailable()) << runner.DeviceAddressError();
    return runner;
}

// Runs the dispatches on buffer (InitialBuffer unless said otherwise) and returns it.
std::vector<uint32_t> RunPasses(const std::vector<VulkanTest::AddressDispatch>& dispatches,
                                std::vector<uint32_t> buffer = InitialBuffer()) {
    uint64_t address = 0;
    const std::string error = Runner().RunWithDeviceAddress(dispatches, buffer, &address);
    EXPECT_EQ(error, "");
    EXPECT_EQ(address % 16, 0u) << "vertex vectors are stored 16-byte aligned";
    return buffer;
}

struct TaskCase {
    const char* Name;
    int32_t PayloadBytes;
    int32_t Threads;
    uint32_t Groups;  // 0: four more than EmuMaxTasks
    std::array<uint32_t, 4> Counts;
};

// Header words 8 to 10, the task count table and the payload area; nothing else changes. Counts
// above 64 are stored as 64; payloads under two words have no count word inside the stage
// memory, whose tasks count 0.
TEST(MeshComputeTask, TaskPassWritesLaunchSizeCountsAndPayloads) {
    const TaskCase cases[] = {
        {"more tasks than the table holds", 8192, 64, 0, {0, 3, 70, 64}},
        {"counts 0, 65, 1, 0xFFFFFFFF", 20, 32, 9, {0, 65, 1, 0xFFFFFFFFu}},
        {"one payload word, spaced one apart", 4, 8, 5, {5, 5, 5, 5}},
        {"no payload", 0, 8, 5, {5, 5, 5, 5}},
    };
    for (const TaskCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const MeshStage plan = TaskPlan(c.PayloadBytes, c.Threads);
        const uint32_t groups = c.Groups != 0 ? c.Groups : static_cast<uint32_t>(plan.EmuMaxTasks()) + 4;
        BodyRule rule;
        rule.Counts = c.Counts;
        std::vector<uint32_t> actual = RunPasses({{Module(plan, rule), groups, 1, 1}});
        std::vector<uint32_t> expected = InitialBuffer();
        ModelTaskPass(plan, rule, groups, expected);
        const std::string differences = CompareBuffers(expected, actual);
        EXPECT_TRUE(differences.empty()) << differences;
    }
}

// Component x of every location 0 to 31.
std::vector<int32_t> ThirtyTwoLocations() {
    std::vector<int32_t> codes;
    for (int32_t location = 0; location < 32; location++) {
        codes.push_back(location * 4);
    }
    return codes;
}

struct MeshCase {
    const char* Name;
    MeshStage Plan;
    uint32_t Groups;
    std::array<uint32_t, 4> Prims;
};

// Words 0 to 4 and every record and index word of the meshlets, nothing else: all MaxVertices
// records (or three per declared triangle with per-primitive outputs), degenerate triangles
// beyond the primitive count and for index bytes >= MaxVertices, 0/0/0/1.0 for components the
// body does not write, a later equal output code over an earlier one.
TEST(MeshComputeMesh, MeshPassWritesDrawArgumentsRecordsAndIndices) {
    const MeshCase cases[] = {
        {"vertices only, 30 of them",
         MeshPlan(30, 20, {-6, -5, -1, -2, -3, 0, 1, 2, 9, 11, 2}, {}, 32),
         5,
         {20, 0, 200, 7}},
        {"per-primitive outputs", MeshPlan(28, 24, {-1, -2, -3, -4, 0, 1}, {4, 5, 6, 13}, 64), 4, {24, 3, 0, 255}},
        {"more workgroups than meshlet slots",
         MeshPlan(32, 200, {-1}, ThirtyTwoLocations(), 128),
         134,
         {200, 0, 150, 1}},
    };
    Meshlet totals;
    for (const MeshCase& c : cases) {
        SCOPED_TRACE(c.Name);
        BodyRule rule;
        rule.Prims = c.Prims;
        std::vector<uint32_t> actual = RunPasses({{Module(c.Plan, rule), c.Groups, 1, 1}});
        std::vector<uint32_t> expected = InitialBuffer();
        const Meshlet made = ModelMeshPass(c.Plan, rule, c.Groups, expected);
        totals.Degenerate += made.Degenerate;
        totals.BeyondCount += made.BeyondCount;
        const std::string differences = CompareBuffers(expected, actual);
        EXPECT_TRUE(differences.empty()) << differences;
    }
    EXPECT_GT(totals.Degenerate, 0) << "no triangle with an index byte >= MaxVertices";
    EXPECT_GT(totals.BeyondCount, 0) << "no triangle beyond the primitive count";
}

// Workgroup rows at or beyond EmuMaxTasks have no task count or payload in the buffer (there the
// payload area ends or the buffer does): they leave without reading either, even when the
// dispatch has more rows than launch word 9 says.
TEST(MeshComputeTaskMesh, RowsBeyondTheTaskTableLeave) {
    const MeshStage plan = MeshPlan(8, 4, {-1, -2, -3, -4}, {}, 32, true, 8192);
    const uint32_t maxTasks = static_cast<uint32_t>(plan.EmuMaxTasks());
    ASSERT_EQ(maxTasks, 1016u);
    std::vector<uint32_t> initial = InitialBuffer();
    initial[8] = 1;
    initial[9] = maxTasks;
    initial[10] = 1;
    for (uint32_t t = 0; t < maxTasks; t++) {
        initial[0x400 + t] = t == 0 ? 1 : 0;
    }
    ASSERT_NE(initial[0x400 + maxTasks], 0u);
    BodyRule rule;
    rule.Prims = {4, 4, 4, 4};
    std::vector<uint32_t> actual = RunPasses({{Module(plan, rule), 1, maxTasks + 1, 1}}, initial);

    std::vector<uint32_t> expected = initial;
    const std::vector<Meshlet> meshlets = ModelTaskMeshlets(plan, rule, expected);
    ASSERT_EQ(meshlets.size(), 1u);
    WriteMeshlet(plan, 0, meshlets[0], expected);
    ModelTaskMeshHeader(plan, 1, expected);
    const std::string differences = CompareBuffers(expected, actual);
    EXPECT_TRUE(differences.empty()) << differences;
}

// Without the ThreadId or the CtaId input the wrapper has nothing to index the workgroup by.
TEST(MeshComputeFailures, MissingInputsFailWithTheirNames) {
    const MeshStage plans[] = {TaskPlan(16, 8), MeshPlan(8, 4, {-1, -2}, {}, 8),
                               MeshPlan(8, 4, {-1, -2}, {}, 8, true, 16)};
    for (const MeshStage& plan : plans) {
        for (const bool threadId : {false, true}) {
            MeshProgram program(plan, BodyRule{}, threadId, !threadId);
            const std::string expected =
                std::string("task or mesh shader without the ") + (threadId ? "CtaId" : "ThreadId") + " input";
            try {
                program.Generate();
                ADD_FAILURE() << "no failure, expected: " << expected;
            } catch (const TranslatorException& failure) {
                EXPECT_EQ(failure.KindName(), "InvalidOperationException");
                EXPECT_EQ(failure.Message(), expected);
            }
        }
    }
}

// The largest plan (256 primitives, 32 locations, per-primitive outputs) needs more shared
// memory than lavapipe has; its modules are checked by spirv-val and their module settings only.
TEST(MeshComputeModules, LargestPlanValidates) {
    std::vector<int32_t> outputs = {-1, -2, -3, -4};
    std::vector<int32_t> perPrimitive;
    for (int32_t code = 0; code < 128; code++) {
        (code < 64 ? outputs : perPrimitive).push_back(code);
    }
    const MeshStage plan = MeshPlan(256, 256, outputs, perPrimitive, 128);
    EXPECT_EQ(plan.EmuMaxMeshlets(33), 103);
    BodyRule rule;
    Module(plan, rule);
    MeshStage fed = plan;
    fed.Task = true;
    const std::vector<uint32_t> words = Module(fed, rule);
    ASSERT_GT(words.size(), 5u);
    EXPECT_EQ(words[1], 0x00010400u) << "SPIR-V 1.4";
    MeshProgram program(fed, rule);
    const std::string text = SpirvTest::DisassembleFriendly(program.Generate());
    for (const char* line :
         {"OpCapability Int64", "OpCapability PhysicalStorageBufferAddresses",
          "OpMemoryModel PhysicalStorageBuffer64 GLSL450", "OpEntryPoint GLCompute", "LocalSize 128 1 1"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(text.find("MeshShadingEXT"), std::string::npos);
}

struct FedCase {
    const char* Name;
    MeshStage Plan;
    bool LastSlots;  // the slot counter starts two below EmuMaxMeshlets
};

// The task pass and then the mesh pass fed by it, in one submission on one buffer. Workgroups
// at or beyond their task's count leave; the others take slots from word 12 in the order the
// device picks, so each written slot must hold a distinct one of the model's meshlets. Slots at
// or beyond EmuMaxMeshlets write nothing, but the counter still counts them.
TEST(MeshComputeTaskMesh, MeshPassFedByTaskFillsTheSlotsItTakes) {
    const MeshStage task = TaskPlan(32, 16);
    BodyRule taskRule;
    taskRule.Counts = {2, 0, 70, 1};
    const uint32_t tasks = 6;
    const std::vector<uint32_t> taskModule = Module(task, taskRule);
    const FedCase cases[] = {
        {"vertices only, counter from 0", MeshPlan(16, 10, {-1, -2, -3, -4, 4, 5, 6, 7}, {}, 16, true, 32), false},
        {"per-primitive outputs, the last two slots",
         MeshPlan(12, 8, {-1, -2, -3, 0, 1}, {8, 9, 10, 11, 14}, 16, true, 32), true},
    };
    for (const FedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        BodyRule meshRule;
        meshRule.Salt = 0x5678;
        meshRule.Prims = {10, 0, 3, 255};
        const int32_t vec4s = static_cast<int32_t>(c.Plan.EmuLocations().size()) + 1;
        const uint32_t maxMeshlets = static_cast<uint32_t>(c.Plan.EmuMaxMeshlets(vec4s));
        const uint32_t counter = c.LastSlots ? maxMeshlets - 2 : 0;
        std::vector<uint32_t> initial = InitialBuffer();
        initial[SlotCounterWord] = counter;
        std::vector<uint32_t> actual =
            RunPasses({{taskModule, tasks, 1, 1}, {Module(c.Plan, meshRule), 64, tasks, 1}}, initial);

        std::vector<uint32_t> expected = initial;
        ModelTaskPass(task, taskRule, tasks, expected);
        const std::vector<Meshlet> meshlets = ModelTaskMeshlets(c.Plan, meshRule, expected);
        ASSERT_EQ(meshlets.size(), 2u + 0 + 64 + 1 + 2 + 0);
        std::map<Meshlet, int> unclaimed;
        for (const Meshlet& meshlet : meshlets) {
            unclaimed[meshlet]++;
        }
        const uint32_t end = std::min(counter + static_cast<uint32_t>(meshlets.size()), maxMeshlets);
        for (uint32_t slot = counter; slot < end; slot++) {
            const Meshlet found = ReadMeshlet(c.Plan, slot, actual);
            auto it = unclaimed.find(found);
            ASSERT_NE(it, unclaimed.end()) << "slot " << slot << " holds no meshlet of the model";
            WriteMeshlet(c.Plan, slot, it->first, expected);
            if (--it->second == 0) {
                unclaimed.erase(it);
            }
        }
        ModelTaskMeshHeader(c.Plan, static_cast<uint32_t>(meshlets.size()), expected);
        const std::string differences = CompareBuffers(expected, actual);
        EXPECT_TRUE(differences.empty()) << differences;
    }
}

TEST(MeshComputeDevice, LavapipeHasDeviceAddressesAndInt64) {
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    ASSERT_TRUE(runner.Available()) << runner.Error();
    EXPECT_TRUE(runner.DeviceAddressAvailable()) << runner.DeviceAddressError();
    EXPECT_TRUE(runner.ShaderInt64());
}

}  // namespace
}  // namespace MeshComputeTest
