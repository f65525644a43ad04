#pragma once

// A CPU model of the emulation buffer that task and mesh stages run as compute fill, and of the
// test body whose stage memory they copy out. Tests run the generated modules on the device and
// compare the whole buffer against this model.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shader/translator/MeshStage.h"

namespace MeshComputeTest {

using Vesmorn::Graphics::Shader::MeshStage;

inline constexpr uint32_t BufferWords = 0x1000000;  // 64 MiB
inline constexpr uint32_t SlotCounterWord = 12;

// What the test body writes: every stage word w gets
//   h = ((w * 0x01000193) ^ (group * 0x9E3779B9 + task * 0x7FEB352D + Salt)) + old * 3
//       + payload[w & (PayloadWords - 1)] * 5 (mesh fed by a task: its payload input)
// where old is the word's value before the body (0, or the payload the wrapper copied in), except:
//   mesh: words of the index bytes get h & IndexMask; the header word gets
//         Prims[(group + task) & 3] << 24 | (h & 0xFFFFFF); a mesh fed by a task keeps its
//         payload input words (PayloadWords is a power of two there);
//   task: the count word gets Counts[group & 3].
struct BodyRule {
    uint32_t Salt = 0x1234;
    std::array<uint32_t, 4> Counts{};
    std::array<uint32_t, 4> Prims{};
    uint32_t IndexMask = 0x1F1F1F1F;
};

// Word of the task count (task) and first word of the index bytes (mesh).
uint32_t CountWord(const MeshStage& plan);
uint32_t IndexWord(const MeshStage& plan);
// Whether stage word w is a payload input word of a mesh fed by a task.
bool IsPayloadInput(const MeshStage& plan, uint32_t w);

// Applies the body for workgroup (group, task) to the stage memory (StageMemory / 4 words).
void RunBody(const MeshStage& plan, const BodyRule& rule, uint32_t group, uint32_t task, std::vector<uint32_t>& stage);

// Any other body: what workgroup (group, task) leaves in the stage memory it is handed (zero, or
// the payload input of a mesh fed by a task).
using Body = std::function<void(uint32_t group, uint32_t task, std::vector<uint32_t>& stage)>;

// The initial buffer of a run: every word a pattern of its index, words 0 and 12 (the index count
// and the slot counter the mesh pass fed by a task counts on) zero.
std::vector<uint32_t> InitialBuffer();

// The buffer after the task pass of `groups` workgroups.
void ModelTaskPass(const MeshStage& plan, const BodyRule& rule, uint32_t groups, std::vector<uint32_t>& buffer);
void ModelTaskPass(const MeshStage& plan, const Body& body, uint32_t groups, std::vector<uint32_t>& buffer);

// One meshlet's records (vec4s * 4 words each) and index words, the indices relative to the
// meshlet's first record.
struct Meshlet {
    std::vector<uint32_t> Records;
    std::vector<uint32_t> Indices;
    int Degenerate = 0;   // triangles written degenerate because of a stage index >= MaxVertices
    int BeyondCount = 0;  // triangles at or beyond the primitive count
    bool operator<(const Meshlet& other) const {
        return Records != other.Records ? Records < other.Records : Indices < other.Indices;
    }
};

// The meshlet that a stage memory (after the body) makes.
Meshlet ModelMeshlet(const MeshStage& plan, const std::vector<uint32_t>& stage);
void WriteMeshlet(const MeshStage& plan, uint32_t slot, const Meshlet& meshlet, std::vector<uint32_t>& buffer);
Meshlet ReadMeshlet(const MeshStage& plan, uint32_t slot, const std::vector<uint32_t>& buffer);

// The buffer after the mesh pass without a task of `groups` workgroups. Returns the written
// meshlets' Degenerate and BeyondCount totals (as a Meshlet without records).
Meshlet ModelMeshPass(const MeshStage& plan, const BodyRule& rule, uint32_t groups, std::vector<uint32_t>& buffer);
Meshlet ModelMeshPass(const MeshStage& plan, const Body& body, uint32_t groups, std::vector<uint32_t>& buffer);

// The meshlets the mesh pass fed by a task makes from the task pass's results in buffer: one per
// workgroup (x, t) with t below launch word 9 and x below the task's count, in (t, x) order. Their
// slots are handed out in an order the device picks.
std::vector<Meshlet> ModelTaskMeshlets(const MeshStage& plan, const BodyRule& rule,
                                       const std::vector<uint32_t>& buffer);
std::vector<Meshlet> ModelTaskMeshlets(const MeshStage& plan, const Body& body, const std::vector<uint32_t>& buffer);

// The header words the mesh pass fed by a task leaves when `made` workgroups took a slot,
// counting from the slot counter's value in buffer.
void ModelTaskMeshHeader(const MeshStage& plan, uint32_t made, std::vector<uint32_t>& buffer);

// Empty when equal; else the first mismatches, each with its word, region and both values.
std::string CompareBuffers(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& actual);

}  // namespace MeshComputeTest
