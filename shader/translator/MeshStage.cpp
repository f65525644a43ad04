#include "shader/translator/MeshStage.h"

#include <algorithm>

namespace Vesmorn::Graphics::Shader {

namespace {

// The plan's sizes come from job values; the arithmetic is done in 64 bits and stored back as the
// 32-bit fields the plan keeps.
int32_t Narrow(int64_t value) { return static_cast<int32_t>(value); }

int64_t PayloadWordsOf(int64_t payloadBytes) { return (payloadBytes + 3) >> 2; }

}  // namespace

int32_t MeshStage::OutputAreaOffset(int32_t payloadBytes) {
    return Narrow(((int64_t{payloadBytes} + 15) & ~int64_t{15}) + 16);
}

void MeshStage::SetTaskLayout(int32_t payloadBytes) {
    const int64_t c = OutputAreaOffset(payloadBytes);
    PayloadWords = Narrow(PayloadWordsOf(payloadBytes));
    Layout = {0, 16, Narrow(c), Narrow(c + payloadBytes)};
    // The output area holds at least the launch and task count words (bytes c to c + 8), which
    // the wrappers read also when the payload is shorter.
    StageMemory = Narrow(std::max(((int64_t{payloadBytes} + 3) & ~int64_t{3}) + c, c + 8));
}

void MeshStage::SetMeshLayout(int32_t payloadBytes) {
    const int64_t c = OutputAreaOffset(payloadBytes);
    const int64_t g = std::max(MaxVertices, MaxPrimitives);
    const int64_t w = static_cast<int64_t>(Outputs.size() + PerPrimitiveOutputs.size());
    const int64_t z = (g + 31) / 32 * std::max<int64_t>(w, 1) * 128 + c;
    PayloadWords = Narrow(PayloadWordsOf(payloadBytes));
    Layout = {0, 16, Narrow(c), Narrow(z)};
    const int64_t indexBytes = int64_t{MaxPrimitives} * PrimitiveVertices;
    StageMemory = Narrow(z + ((indexBytes + 7) & ~int64_t{3}));
}

int32_t MeshStage::VertexBlockWords() const {
    return Narrow(std::max<int64_t>(static_cast<int64_t>(Outputs.size()), 1) * 32);
}

int32_t MeshStage::PrimitiveAreaWord() const { return Narrow((int64_t{MaxVertices} + 31) / 32 * VertexBlockWords()); }

bool MeshStage::PrimitiveOutputsPerVertex() const {
    return !PerPrimitiveOutputs.empty() && int64_t{MaxPrimitives} * PrimitiveVertices <= 256;
}

int32_t MeshStage::EmuMaxTasks() const {
    const int64_t p = std::max(PayloadWords, 1);
    const int64_t t = 0x7F0000 / (p * 4);
    if (t >= 15360) {
        return 15360;
    }
    return t > 1 ? Narrow(t) : 1;
}

int32_t MeshStage::EmuMeshletVertices() const {
    if (!PerPrimitiveOutputs.empty()) {
        return Narrow(int64_t{MaxPrimitives} * 3);
    }
    return MaxVertices;
}

std::vector<int32_t> MeshStage::EmuLocations() const {
    std::vector<int32_t> locations;
    for (int32_t code : Outputs) {
        if (code >= 0) {
            locations.push_back(code >> 2);
        }
    }
    for (int32_t code : PerPrimitiveOutputs) {
        locations.push_back(code >> 2);
    }
    std::sort(locations.begin(), locations.end());
    locations.erase(std::unique(locations.begin(), locations.end()), locations.end());
    return locations;
}

int32_t MeshStage::EmuMaxMeshlets(int32_t vec4s) const {
    // A plan without primitives or vertices (a task plan) has no meshlet bound to compute: one.
    const int64_t primitiveBytes = int64_t{MaxPrimitives} * 12;
    const int64_t vertexBytes = int64_t{vec4s} * EmuMeshletVertices() * 16;
    if (primitiveBytes <= 0 || vertexBytes <= 0) {
        return 1;
    }
    const int64_t a = 0x1000000 / primitiveBytes;
    const int64_t b = 0x2800000 / vertexBytes;
    const int64_t m = std::min(a, b);
    return m >= 2 ? Narrow(m) : 1;
}

}  // namespace Vesmorn::Graphics::Shader
