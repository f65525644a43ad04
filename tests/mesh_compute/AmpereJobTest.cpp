// Ampere task and mesh jobs emulated as compute, through the whole job front end: on lavapipe
// their modules fill the emulation buffer as the CPU model of its layout says, with a body that
// the model replays from the thread and workgroup ids.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "EmulationModel.h"
#include "support/AmpereEncoder.h"
#include "support/SpirvTools.h"
#include "support/VulkanRunner.h"
#include "tools/qarn_xlate/MeshPlan.h"
#include "tools/qarn_xlate/Translate.h"

namespace MeshComputeTest {
namespace {

namespace fs = std::filesystem;
using DorlXlate::Json;
using QarnTest::AmpereInst;

constexpr unsigned RZ = 255;
constexpr uint32_t HashA = 0x01000193u;
constexpr uint32_t HashB = 0x9E3779B9u;
constexpr uint32_t HashC = 0x7FEB352Du;

// ALU op with every predicate output discarded; Rb of an immediate form is overwritten by Imm32.
AmpereInst Op(uint32_t opcode, unsigned rd, unsigned ra, unsigned rb, unsigned rc) {
    return AmpereInst::Alu(opcode, rd, ra, rb, rc);
}
AmpereInst S2r(unsigned rd, unsigned sreg) { return AmpereInst(0x919).Rd(rd).Set(72, 8, sreg); }
AmpereInst Imad(unsigned rd, unsigned ra, unsigned rb, unsigned rc) { return Op(0x224, rd, ra, rb, rc); }
AmpereInst Iadd3(unsigned rd, unsigned ra, unsigned rb, unsigned rc) { return Op(0x210, rd, ra, rb, rc); }
AmpereInst AddImm(unsigned rd, unsigned ra, uint32_t value) { return Op(0x810, rd, ra, 0, RZ).Imm32(value); }
AmpereInst AndImm(unsigned rd, unsigned ra, uint32_t mask) {
    return Op(0x812, rd, ra, 0, RZ).Imm32(mask).Set(72, 8, 0xC0);
}
// ISETP.<cond>.U32 Pd = Ra, Rb (1: less, 2: equal).
AmpereInst Isetp(unsigned pd, unsigned ra, unsigned rb, unsigned cond) {
    return AmpereInst(0x20c).Ra(ra).Rb(rb).Set(76, 3, cond).Set(81, 3, pd).Set(84, 3, 7).Set(87, 3, 7);
}
// Stage-output store of Rb at Ra + imm (modes 0xb8/0xf8: a word after the payload or outputs
// start; 0x80: a byte after the header word).
AmpereInst StageStore(unsigned ra, unsigned rb, uint32_t imm, uint32_t mode) {
    return AmpereInst(0x927).Ra(ra).Rb(rb).Set(40, 24, imm).Set(72, 8, mode);
}
// ISBERD Rd = payload word at byte Ra.
AmpereInst PayloadLoad(unsigned rd, unsigned ra) { return AmpereInst(0x923).Rd(rd).Ra(ra).Set(72, 8, 0x38); }

// Registers every body sets up: R0 thread, R1 workgroup x, R2 workgroup y, R3 = 4 * thread,
// R4 = thread * HashA + x * HashB + y * HashC + salt.
void Common(std::vector<AmpereInst>& code, uint32_t salt) {
    code.push_back(S2r(0, 33));
    code.push_back(S2r(1, 37));
    code.push_back(S2r(2, 38));
    code.push_back(AmpereInst::MovImm(10, 4));
    code.push_back(Imad(3, 0, 10, RZ));
    code.push_back(AmpereInst::MovImm(10, HashA));
    code.push_back(Imad(4, 0, 10, RZ));
    code.push_back(AmpereInst::MovImm(10, HashB));
    code.push_back(Imad(4, 1, 10, 4));
    code.push_back(AmpereInst::MovImm(10, HashC));
    code.push_back(Imad(4, 2, 10, 4));
    code.push_back(AddImm(4, 4, salt));
}

uint32_t Hash(uint32_t thread, uint32_t group, uint32_t task, uint32_t salt) {
    return thread * HashA + group * HashB + task * HashC + salt;
}

constexpr uint32_t TaskSalt = 0x1234;
constexpr uint32_t CountStep = 33;

// Thread t writes payload word t: the hash, or in thread 1 (the task count word) (x & 3) * 33.
std::vector<AmpereInst> TaskCode() {
    std::vector<AmpereInst> code;
    Common(code, TaskSalt);
    code.push_back(AndImm(5, 1, 3));
    code.push_back(AmpereInst::MovImm(10, CountStep));
    code.push_back(Imad(5, 5, 10, RZ));
    code.push_back(AmpereInst::MovImm(10, 1));
    code.push_back(Isetp(0, 0, 10, 2));
    code.push_back(Iadd3(4, 5, RZ, RZ).Guard(0));
    code.push_back(StageStore(3, 4, 0, 0xf8));
    code.push_back(AmpereInst::Exit());
    return code;
}

void TaskBody(const MeshStage& plan, uint32_t group, uint32_t task, std::vector<uint32_t>& stage) {
    for (uint32_t t = 0; t < static_cast<uint32_t>(plan.Threads); t++) {
        stage.at(static_cast<uint32_t>(plan.Layout[2]) / 4 + t) =
            t == 1 ? (group & 3) * CountStep : Hash(t, group, task, TaskSalt);
    }
}

constexpr uint32_t MeshSalt = 0x5678;
constexpr uint32_t PrimStep = 7;

// Thread t: output j of vertex t = hash + j * 0x111 (+ payload word t & (words - 1) when fed);
// below MaxPrimitives, index bytes 3t + k = (3t + k + 5x + 7y) & 31; thread 0: the primitive
// count ((x + y) & 3) * 7 in the header's top byte.
std::vector<AmpereInst> MeshCode(const MeshStage& plan) {
    std::vector<AmpereInst> code;
    Common(code, MeshSalt);
    if (plan.Task) {
        code.push_back(AndImm(5, 0, static_cast<uint32_t>(plan.PayloadWords) - 1));
        code.push_back(AmpereInst::MovImm(10, 4));
        code.push_back(Imad(5, 5, 10, RZ));
        code.push_back(PayloadLoad(6, 5));
        code.push_back(Iadd3(4, 4, 6, RZ));
    }
    const size_t outputs = plan.Outputs.size();
    for (uint32_t j = 0; j < outputs; j++) {
        code.push_back(AddImm(6, 4, j * 0x111));
        code.push_back(StageStore(3, 6, 128 * j, 0xb8));
    }
    // R7 = 3t + 5x + 7y, R8 = 3t
    code.push_back(AmpereInst::MovImm(10, 3));
    code.push_back(Imad(8, 0, 10, RZ));
    code.push_back(AmpereInst::MovImm(10, 5));
    code.push_back(Imad(7, 1, 10, 8));
    code.push_back(AmpereInst::MovImm(10, 7));
    code.push_back(Imad(7, 2, 10, 7));
    code.push_back(AmpereInst::MovImm(10, static_cast<uint32_t>(plan.MaxPrimitives)));
    code.push_back(Isetp(1, 0, 10, 1));
    for (uint32_t k = 0; k < 3; k++) {
        code.push_back(AddImm(9, 7, k));
        code.push_back(AndImm(9, 9, 31));
        code.push_back(StageStore(8, 9, 4 + k, 0x80).Guard(1));
    }
    code.push_back(Iadd3(9, 1, 2, RZ));
    code.push_back(AndImm(9, 9, 3));
    code.push_back(AmpereInst::MovImm(10, PrimStep));
    code.push_back(Imad(9, 9, 10, RZ));
    code.push_back(Isetp(2, 0, RZ, 2));
    code.push_back(StageStore(RZ, 9, 3, 0x80).Guard(2));
    code.push_back(AmpereInst::Exit());
    return code;
}

void MeshBody(const MeshStage& plan, uint32_t group, uint32_t task, std::vector<uint32_t>& stage) {
    const uint32_t l1 = static_cast<uint32_t>(plan.Layout[1]) / 4;
    const uint32_t l2 = static_cast<uint32_t>(plan.Layout[2]) / 4;
    const uint32_t l3 = static_cast<uint32_t>(plan.Layout[3]);
    if (plan.Task) {
        stage.at(l1) = group;  // the prologue's workgroup index over payload word 0
    }
    const auto setByte = [&](uint32_t byte, uint32_t value) {
        uint32_t& word = stage.at(byte / 4);
        const uint32_t shift = byte % 4 * 8;
        word = (word & ~(0xFFu << shift)) | (value & 0xFF) << shift;
    };
    for (uint32_t t = 0; t < static_cast<uint32_t>(plan.Threads); t++) {
        uint32_t h = Hash(t, group, task, MeshSalt);
        if (plan.Task) {
            h += stage.at(l1 + (t & (static_cast<uint32_t>(plan.PayloadWords) - 1)));
        }
        for (uint32_t j = 0; j < plan.Outputs.size(); j++) {
            stage.at(l2 + t + 32 * j) = h + j * 0x111;
        }
        if (t < static_cast<uint32_t>(plan.MaxPrimitives)) {
            for (uint32_t k = 0; k < 3; k++) {
                setByte(l3 + 4 + 3 * t + k, (3 * t + k + 5 * group + 7 * task) & 31);
            }
        }
    }
    setByte(l3 + 3, ((group + task) & 3) * PrimStep);
}

const Json TaskMesh = {{"payload", 32}, {"as_compute", 1}};
constexpr int32_t TaskThreads = 8;
constexpr uint32_t Tasks = 5;
// Mesh: position and location 0 x, y; 30 vertices, 20 primitives, 32 threads.
constexpr uint8_t Position = 0xF0;
constexpr uint8_t LocationZeroXy = 0x03;
constexpr int32_t MeshThreads = 32;

// A scratch directory for the jobs' code and output files.
class AmpereMeshJob : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / ("mesh_compute." + std::to_string(getpid())) / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ignored;
            fs::remove_all(dir_.parent_path(), ignored);
        }
    }

    // The job (stage, mesh object, threads) of the code behind a 128-byte header with output
    // bytes 0x35 and 0x36, and the plan it makes.
    Json Job(const std::string& stage, const Json& mesh, int32_t threads, const std::vector<AmpereInst>& code,
             uint8_t builtins, uint8_t attributes, MeshStage* plan = nullptr) const {
        std::vector<uint8_t> bytes(128, 0);
        bytes[0x35] = builtins;
        bytes[0x36] = attributes;
        for (const AmpereInst& inst : code) {
            for (const uint64_t word : {inst.Low(), inst.High()}) {
                for (int i = 0; i < 8; i++) {
                    bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
                }
            }
        }
        const fs::path path = dir_ / (stage + ".bin");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const Json job = {{"key", stage},          {"arch", "sm86"}, {"stage", stage},
                          {"code", path.string()}, {"mesh", mesh},   {"local", {threads}}};
        if (plan != nullptr) {
            *plan = DorlXlate::MakeMeshStage(job, stage, bytes);
        }
        return job;
    }
    // The module of a job; it must pass spirv-val. Its constant buffers (zeros) join bound_.
    std::vector<uint32_t> Translate(const Json& job) {
        EXPECT_EQ(DorlXlate::Translate(job, dir_.string()), std::nullopt);
        const std::string key = job["key"];
        const Json result = Json::parse(std::ifstream(dir_ / (key + ".res.json")));
        for (const Json& cbuf : result["cbufs"]) {
            const uint32_t binding = cbuf["binding"];
            const bool known = std::any_of(bound_.begin(), bound_.end(),
                                           [&](const VulkanTest::BufferBinding& b) { return b.Binding == binding; });
            if (!known) {
                bound_.push_back({0, binding, VulkanTest::BufferKind::Uniform, std::vector<uint32_t>(0x4000, 0)});
            }
        }
        std::ifstream in(dir_ / (key + ".spv"), std::ios::binary);
        const std::vector<uint8_t> module{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(SpirvTest::Validate(module, "vulkan1.1spv1.4"), "");
        return SpirvTest::Words(module);
    }
    // The plan of a mesh job and the module of MeshCode for it.
    std::vector<uint32_t> MeshModule(bool fed, MeshStage& plan) {
        Json mesh = {{"max_vertices", 30}, {"max_primitives", 20}, {"as_compute", 1}};
        if (fed) {
            mesh["task"] = 1;
            mesh["payload"] = 32;
        }
        Job("ms", mesh, MeshThreads, {AmpereInst::Exit()}, Position, LocationZeroXy, &plan);
        return Translate(Job("ms", mesh, MeshThreads, MeshCode(plan), Position, LocationZeroXy));
    }
    std::vector<uint32_t> TaskModule(MeshStage& plan) {
        return Translate(Job("ts", TaskMesh, TaskThreads, TaskCode(), 0, 0, &plan));
    }

    // Runs the dispatches on buffer, the support buffer (binding 0) and the constant buffers
    // bound, all zero.
    std::vector<uint32_t> Run(const std::vector<VulkanTest::AddressDispatch>& dispatches,
                              std::vector<uint32_t> buffer) {
        VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
        EXPECT_TRUE(runner.DeviceAddressAvailable()) << runner.DeviceAddressError();
        std::vector<VulkanTest::BufferBinding> bound = {
            {0, 0, VulkanTest::BufferKind::Uniform, std::vector<uint32_t>(0x400, 0)}};
        bound.insert(bound.end(), bound_.begin(), bound_.end());
        EXPECT_EQ(runner.RunWithDeviceAddress(dispatches, buffer, nullptr, &bound), "");
        return buffer;
    }

private:
    fs::path dir_;
    std::vector<VulkanTest::BufferBinding> bound_;
};

TEST_F(AmpereMeshJob, TaskPassWritesPayloadsAndCounts) {
    MeshStage plan;
    const std::vector<uint32_t> module = TaskModule(plan);
    ASSERT_EQ(plan.PayloadWords, TaskThreads);
    std::vector<uint32_t> actual = Run({{module, Tasks, 1, 1}}, InitialBuffer());
    std::vector<uint32_t> expected = InitialBuffer();
    ModelTaskPass(
        plan, [&](uint32_t g, uint32_t t, std::vector<uint32_t>& s) { TaskBody(plan, g, t, s); }, Tasks, expected);
    const std::string differences = CompareBuffers(expected, actual);
    EXPECT_TRUE(differences.empty()) << differences;
}

TEST_F(AmpereMeshJob, MeshPassWritesRecordsAndIndices) {
    MeshStage plan;
    const std::vector<uint32_t> module = MeshModule(false, plan);
    ASSERT_EQ(plan.Outputs.size(), 6u);
    const uint32_t groups = 6;
    std::vector<uint32_t> actual = Run({{module, groups, 1, 1}}, InitialBuffer());
    std::vector<uint32_t> expected = InitialBuffer();
    const Meshlet made = ModelMeshPass(
        plan, [&](uint32_t g, uint32_t t, std::vector<uint32_t>& s) { MeshBody(plan, g, t, s); }, groups, expected);
    EXPECT_GT(made.Degenerate, 0) << "no index byte >= MaxVertices";
    EXPECT_GT(made.BeyondCount, 0) << "no triangle beyond the primitive count";
    const std::string differences = CompareBuffers(expected, actual);
    EXPECT_TRUE(differences.empty()) << differences;
}

// The task pass and the mesh pass it feeds, in one submission: every written slot holds a
// distinct one of the model's meshlets.
TEST_F(AmpereMeshJob, MeshPassFedByTaskFillsTheSlotsItTakes) {
    MeshStage task;
    const std::vector<uint32_t> taskModule = TaskModule(task);
    MeshStage plan;
    const std::vector<uint32_t> meshModule = MeshModule(true, plan);
    ASSERT_TRUE(plan.Task);

    std::vector<uint32_t> actual = Run({{taskModule, Tasks, 1, 1}, {meshModule, 64, Tasks, 1}}, InitialBuffer());
    std::vector<uint32_t> expected = InitialBuffer();
    ModelTaskPass(
        task, [&](uint32_t g, uint32_t t, std::vector<uint32_t>& s) { TaskBody(task, g, t, s); }, Tasks, expected);
    const std::vector<Meshlet> meshlets = ModelTaskMeshlets(
        plan, [&](uint32_t g, uint32_t t, std::vector<uint32_t>& s) { MeshBody(plan, g, t, s); }, expected);
    ASSERT_EQ(meshlets.size(), 0u + 33 + 64 + 64 + 0);
    std::map<Meshlet, int> unclaimed;
    for (const Meshlet& meshlet : meshlets) {
        unclaimed[meshlet]++;
    }
    for (uint32_t slot = 0; slot < meshlets.size(); slot++) {
        const Meshlet found = ReadMeshlet(plan, slot, actual);
        auto it = unclaimed.find(found);
        ASSERT_NE(it, unclaimed.end()) << "slot " << slot << " holds no meshlet of the model";
        WriteMeshlet(plan, slot, it->first, expected);
        if (--it->second == 0) {
            unclaimed.erase(it);
        }
    }
    ModelTaskMeshHeader(plan, static_cast<uint32_t>(meshlets.size()), expected);
    const std::string differences = CompareBuffers(expected, actual);
    EXPECT_TRUE(differences.empty()) << differences;
}

}  // namespace
}  // namespace MeshComputeTest
