#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace Vesmorn::Graphics::Shader {

// Plan of one task or mesh shader: where its header, payload, outputs and primitive indices live in
// the workgroup-shared stage memory, and how far its compute emulation may grow. The front end
// fills every field but StageMemoryId, which the translator's prologue sets once.
//
// Output codes: attribute a (0..31), component c (0..3) is a * 4 + c (location = code >> 2);
// position x, y, z, w are -1..-4; -5 and -6 are two further built-in outputs.
class MeshStage {
public:
    bool IsTask = false;
    bool Task = false;          // mesh stage fed by a task stage
    bool WholeIndices = false;  // mesh stage: alternative primitive-index copy
    bool AsCompute = false;     // emulated by a compute dispatch
    int32_t Threads = 1;
    int32_t PayloadWords = 0;
    int32_t MaxVertices = 0;
    int32_t MaxPrimitives = 0;
    int32_t PrimitiveVertices = 3;
    std::vector<int32_t> Outputs;
    std::vector<int32_t> PerPrimitiveOutputs;
    std::array<int32_t, 4> Layout{};  // byte offsets: header, payload, outputs (or launch word), indices
    int32_t StageMemory = 0;
    int32_t WorkgroupIdBias = 2544;
    int32_t StageMemoryId = -1;

    // Byte offset of the output area (task: launch word) for a payload of payloadBytes:
    // the payload rounded up to 16, plus the 16-byte header.
    static int32_t OutputAreaOffset(int32_t payloadBytes);

    // Sets PayloadWords, Layout and StageMemory of a task plan with payloadBytes of payload.
    void SetTaskLayout(int32_t payloadBytes);

    // Sets PayloadWords, Layout and StageMemory of a mesh plan with payloadBytes of payload; reads
    // MaxVertices, MaxPrimitives, PrimitiveVertices, Outputs and PerPrimitiveOutputs, so these must
    // be set first.
    void SetMeshLayout(int32_t payloadBytes);

    // Words of one block of 32 vertices.
    int32_t VertexBlockWords() const;
    // First word of the primitive outputs, relative to the output area.
    int32_t PrimitiveAreaWord() const;
    // Per-primitive outputs are handed to every corner's vertex instead of being declared per primitive.
    bool PrimitiveOutputsPerVertex() const;
    int32_t EmuMaxTasks() const;
    int32_t EmuMeshletVertices() const;
    // Distinct locations of the non-negative per-vertex codes and of all per-primitive codes, ascending.
    std::vector<int32_t> EmuLocations() const;
    // vec4s: four-component vectors per emulated vertex (locations + 1 for the position).
    int32_t EmuMaxMeshlets(int32_t vec4s) const;
};

}  // namespace Vesmorn::Graphics::Shader
