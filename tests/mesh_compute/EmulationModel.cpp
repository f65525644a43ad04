/*
 * Predicts on the CPU, word by word, what task and mesh passes leave in the emulation buffer, for
 * comparison with a device's result. Each modelled workgroup gets a fresh stage memory, a Body
 * fills it, and the outcome is copied out: payloads and counts for tasks, records and indices
 * through ModelMeshlet for meshes. For a mesh fed by a task, ModelTaskPass must come first, since
 * ModelTaskMeshlets reads the launch size, counts and payloads back from the buffer; WriteMeshlet
 * and ModelTaskMeshHeader then add the slots and header. The plan's Layout entries are byte
 * offsets, divided by 4 to index stage words.
 */
#include "EmulationModel.h"

#include <algorithm>

#include <fmt/format.h>

namespace MeshComputeTest {

namespace {

// Word offsets into the buffer. The gaps between them are the limits used below: 15360 task
// counts, 0x7F0000 payload bytes, 0x2800000 vertex bytes, and 0x1000000 index bytes up to
// BufferWords. Moving one means changing MaxTasks or MaxMeshlets too.
constexpr uint32_t TaskCountTable = 0x400;
constexpr uint32_t PayloadArea = 0x4000;
constexpr uint32_t VertexArea = 0x200000;
constexpr uint32_t IndexArea = 0xC00000;

uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }

uint32_t PayloadStride(const MeshStage& plan) { return U(std::max(plan.PayloadWords, 1)); }

// Sorted and free of duplicates, because this order is the order of the vec4s in a record. Codes
// 0, 1, 2, 9, 11 give locations 0 and 2; negative codes are left out, as the position has its own
// vec4.
std::vector<int32_t> Locations(const MeshStage& plan) {
    std::vector<int32_t> locations;
    for (int32_t code : plan.Outputs) {
        if (code >= 0) locations.push_back(code / 4);
    }
    for (int32_t code : plan.PerPrimitiveOutputs) {
        locations.push_back(code / 4);
    }
    std::sort(locations.begin(), locations.end());
    locations.erase(std::unique(locations.begin(), locations.end()), locations.end());
    return locations;
}

uint32_t Vec4s(const MeshStage& plan) { return static_cast<uint32_t>(Locations(plan).size()) + 1; }

// Per-primitive values are stored in the vertex records, so triangles cannot share records then
// and each takes three of its own.
uint32_t MeshletVertices(const MeshStage& plan) {
    return plan.PerPrimitiveOutputs.empty() ? U(plan.MaxVertices) : U(plan.MaxPrimitives) * 3;
}

// The tighter of the two areas decides. With 256 primitives, 33 vec4s and per-primitive outputs,
// indices allow 5461 meshlets but records of 33 * 768 * 16 bytes allow 103. The products are
// 64-bit so that they cannot wrap.
uint32_t MaxMeshlets(const MeshStage& plan) {
    const uint64_t indexBytes = uint64_t{U(plan.MaxPrimitives)} * 12;
    const uint64_t recordBytes = uint64_t{Vec4s(plan)} * MeshletVertices(plan) * 16;
    return static_cast<uint32_t>(std::max<uint64_t>(1, std::min(0x1000000 / indexBytes, 0x2800000 / recordBytes)));
}

uint32_t MaxTasks(const MeshStage& plan) {
    // A payload of 2048 words gives 0x7F0000 / 8192 = 1016 tasks; small payloads are held to 15360
    // by the count table instead.
    return std::clamp<uint32_t>(0x7F0000 / (PayloadStride(plan) * 4), 1, 15360);
}

// Stage word of output j of vertex v, and of per-primitive output j of primitive p.
uint32_t VertexWord(const MeshStage& plan, uint32_t v, uint32_t j) {
    // Vertices are stored in blocks of 32, each output taking 32 consecutive words of a block.
    // With 5 outputs, vertex 33 and output 2 give 160 + 1 + 64 = word 225 of the area. An empty
    // output list still takes one output's room, and PrimitiveWord must count it the same way.
    const uint32_t blockWords = std::max<uint32_t>(static_cast<uint32_t>(plan.Outputs.size()), 1) * 32;
    return U(plan.Layout[2]) / 4 + v / 32 * blockWords + v % 32 + 32 * j;
}
uint32_t PrimitiveWord(const MeshStage& plan, uint32_t p, uint32_t j) {
    const uint32_t blockWords = std::max<uint32_t>(static_cast<uint32_t>(plan.Outputs.size()), 1) * 32;
    // Primitive blocks start after whole vertex blocks: 28 vertices round up to one block.
    const uint32_t area = (U(plan.MaxVertices) + 31) / 32 * blockWords;
    const uint32_t primitiveBlockWords = static_cast<uint32_t>(plan.PerPrimitiveOutputs.size()) * 32;
    return U(plan.Layout[2]) / 4 + area + p / 32 * primitiveBlockWords + p % 32 + 32 * j;
}

// Component c of location (-1: the position) of vertex v (or, perPrimitive, of primitive v):
// the last code naming it, or the default.
uint32_t Component(const MeshStage& plan, const std::vector<uint32_t>& stage, int32_t location, uint32_t c, uint32_t v,
                   bool perPrimitive) {
    const std::vector<int32_t>& codes = perPrimitive ? plan.PerPrimitiveOutputs : plan.Outputs;
    uint32_t value = c == 3 ? 0x3F800000u : 0u;
    for (size_t j = 0; j < codes.size(); j++) {
        const int32_t code = codes[j];
        // Codes -1 to -4 are the position's x to w. The loop runs on after a match, which lets a
        // later equal code win.
        const bool names =
            location < 0 ? code == -1 - static_cast<int32_t>(c) : code >= 0 && code / 4 == location && U(code % 4) == c;
        if (names) {
            const uint32_t j32 = static_cast<uint32_t>(j);
            value = stage.at(perPrimitive ? PrimitiveWord(plan, v, j32) : VertexWord(plan, v, j32));
        }
    }
    return value;
}

bool WrittenPerVertex(const MeshStage& plan, int32_t location) {
    return std::any_of(plan.Outputs.begin(), plan.Outputs.end(), [&](int32_t code) {
        return location < 0 ? code <= -1 && code >= -4 : code >= 0 && code / 4 == location;
    });
}

// One record: position and locations of vertex v; per-primitive locations from primitive p.
void AppendRecord(const MeshStage& plan, const std::vector<uint32_t>& stage, uint32_t v, uint32_t p,
                  std::vector<uint32_t>& records) {
    std::vector<int32_t> locations = Locations(plan);
    locations.insert(locations.begin(), -1);
    for (int32_t location : locations) {
        // A location with any per-vertex code is read wholly from the per-vertex outputs; its
        // components named only per primitive get the default.
        const bool perPrimitive = location >= 0 && !WrittenPerVertex(plan, location);
        for (uint32_t c = 0; c < 4; c++) {
            records.push_back(Component(plan, stage, location, c, perPrimitive ? p : v, perPrimitive));
        }
    }
}

uint32_t IndexByte(const MeshStage& plan, const std::vector<uint32_t>& stage, uint32_t k) {
    // The index bytes follow the 4-byte header, lowest byte of a word first. With Layout[3] a
    // multiple of 4, k = 5 is bits 8 to 15 of the second index word.
    const uint32_t byte = U(plan.Layout[3]) + 4 + k;
    return stage.at(byte / 4) >> (byte % 4 * 8) & 0xFF;
}

std::string Region(uint32_t w) {
    if (w < 5) return "draw arguments";
    if (w >= 8 && w <= 10) return "launch size";
    if (w == SlotCounterWord) return "slot counter";
    if (w >= TaskCountTable && w < PayloadArea) return fmt::format("task count {}", w - TaskCountTable);
    if (w >= PayloadArea && w < VertexArea) return fmt::format("payload word {}", w - PayloadArea);
    if (w >= VertexArea && w < IndexArea) return fmt::format("vertex area word {}", w - VertexArea);
    if (w >= IndexArea) return fmt::format("index area word {}", w - IndexArea);
    return "unused";
}

}  // namespace

uint32_t CountWord(const MeshStage& plan) { return U(plan.Layout[2]) / 4 + 1; }
uint32_t IndexWord(const MeshStage& plan) { return (U(plan.Layout[3]) + 4) / 4; }

bool IsPayloadInput(const MeshStage& plan, uint32_t w) {
    const uint32_t first = U(plan.Layout[1]) / 4;
    return !plan.IsTask && plan.Task && w >= first && w < first + U(plan.PayloadWords);
}

void RunBody(const MeshStage& plan, const BodyRule& rule, uint32_t group, uint32_t task, std::vector<uint32_t>& stage) {
    const std::vector<uint32_t> before = stage;
    const uint32_t headerWord = U(plan.Layout[3]) / 4;
    const bool fed = !plan.IsTask && plan.Task && plan.PayloadWords > 0;
    for (uint32_t w = 0; w < stage.size(); w++) {
        // Skipped payload words stay constant, so each word depends only on its own old value and
        // the payload. The result is then the same in whatever order the device's threads visit
        // the words.
        if (IsPayloadInput(plan, w)) continue;
        const uint32_t mixed = group * 0x9E3779B9u + task * 0x7FEB352Du + rule.Salt;
        uint32_t h = ((w * 0x01000193u) ^ mixed) + before[w] * 3;
        if (fed) {
            // The mask acts as a modulo only for a power of two: with 8 payload words, w = 13
            // reads payload word 5.
            h += before.at(U(plan.Layout[1]) / 4 + (w & (U(plan.PayloadWords) - 1))) * 5;
        }
        uint32_t value = h;
        if (plan.IsTask) {
            if (w == CountWord(plan)) value = rule.Counts[group & 3];
        } else {
            // With the default mask each index byte is 0 to 31, so a plan of 30 vertices also
            // meets the out-of-range values 30 and 31.
            if (w >= IndexWord(plan)) value = h & rule.IndexMask;
            if (w == headerWord) value = rule.Prims[(group + task) & 3] << 24 | (h & 0xFFFFFF);
        }
        stage[w] = value;
    }
}

std::vector<uint32_t> InitialBuffer() {
    std::vector<uint32_t> buffer(BufferWords);
    for (uint32_t w = 0; w < BufferWords; w++) {
        // The multiplier is odd, so no two words get the same pattern and a stray or misplaced
        // write shows up in the comparison.
        buffer[w] = 0xA5000000u ^ (w * 0x9E3779B1u);
    }
    // The pattern here would be 0xA5000000, which would win the max in ModelTaskMeshHeader over
    // the real index count.
    buffer[0] = 0;
    buffer[SlotCounterWord] = 0;
    return buffer;
}

namespace {

Body RuleBody(const MeshStage& plan, const BodyRule& rule) {
    // The plan is held by reference and the rule by copy, so the returned Body must not outlive
    // the plan.
    return [&plan, rule](uint32_t group, uint32_t task, std::vector<uint32_t>& stage) {
        RunBody(plan, rule, group, task, stage);
    };
}

}  // namespace

void ModelTaskPass(const MeshStage& plan, const BodyRule& rule, uint32_t groups, std::vector<uint32_t>& buffer) {
    ModelTaskPass(plan, RuleBody(plan, rule), groups, buffer);
}

void ModelTaskPass(const MeshStage& plan, const Body& body, uint32_t groups, std::vector<uint32_t>& buffer) {
    const uint32_t tasks = std::min(groups, MaxTasks(plan));
    // Launch size of the mesh pass: 64 columns, one row per task. The count cap below matches the
    // 64.
    buffer[8] = 64;
    buffer[9] = tasks;
    buffer[10] = 1;
    const uint32_t stageWords = U(plan.StageMemory) / 4;
    for (uint32_t t = 0; t < tasks; t++) {
        std::vector<uint32_t> stage(stageWords, 0);
        body(t, 0, stage);
        for (uint32_t i = 0; i < U(plan.PayloadWords); i++) {
            // With two or more payload words, word 1 is also the count word. A count of 70 is
            // copied here as 70, while the table gets 64.
            buffer[PayloadArea + t * PayloadStride(plan) + i] = stage.at(U(plan.Layout[2]) / 4 + i);
        }
        const uint32_t count = stage.at(CountWord(plan));
        buffer[TaskCountTable + t] = std::min<uint32_t>(count, 64);
    }
}

Meshlet ModelMeshlet(const MeshStage& plan, const std::vector<uint32_t>& stage) {
    Meshlet meshlet;
    const uint32_t maxVertices = U(plan.MaxVertices);
    // The header's top byte is the primitive count, capped by the plan: 200 with MaxPrimitives 20
    // gives 20.
    const uint32_t prims = std::min(stage.at(U(plan.Layout[3]) / 4) >> 24, U(plan.MaxPrimitives));
    const bool perPrimitive = !plan.PerPrimitiveOutputs.empty();
    if (!perPrimitive) {
        for (uint32_t v = 0; v < maxVertices; v++) {
            AppendRecord(plan, stage, v, 0, meshlet.Records);
        }
    }
    for (uint32_t p = 0; p < U(plan.MaxPrimitives); p++) {
        std::array<uint32_t, 3> index{};
        bool inRange = true;
        for (uint32_t k = 0; k < 3; k++) {
            index[k] = IndexByte(plan, stage, 3 * p + k);
            inRange = inRange && index[k] < maxVertices;
        }
        // The two totals never count the same triangle: a bad index matters only below the
        // primitive count.
        meshlet.BeyondCount += p >= prims ? 1 : 0;
        meshlet.Degenerate += p < prims && !inRange ? 1 : 0;
        for (uint32_t k = 0; k < 3; k++) {
            if (perPrimitive) {
                // Even a triangle that is not drawn gets its three records, so an index out of
                // range is clamped to the last vertex. The index is then replaced by the record's
                // own place, 6, 7, 8 for p = 2; inRange was settled before that.
                AppendRecord(plan, stage, std::min(index[k], maxVertices - 1), p, meshlet.Records);
                index[k] = 3 * p + k;
            }
            // Three equal indices make a triangle without area, which keeps every meshlet's index
            // count fixed.
            meshlet.Indices.push_back(p < prims && inRange ? index[k] : 0);
        }
    }
    return meshlet;
}

// Turns relative indices into absolute ones: with 16 vertices per meshlet, index 5 in slot 3
// becomes 53. The slot must be below MaxMeshlets for the writes to stay in their areas.
void WriteMeshlet(const MeshStage& plan, uint32_t slot, const Meshlet& meshlet, std::vector<uint32_t>& buffer) {
    const uint32_t first = slot * MeshletVertices(plan);
    std::copy(meshlet.Records.begin(), meshlet.Records.end(), buffer.begin() + VertexArea + first * Vec4s(plan) * 4);
    const uint32_t indexStart = IndexArea + slot * U(plan.MaxPrimitives) * 3;
    for (size_t i = 0; i < meshlet.Indices.size(); i++) {
        buffer.at(indexStart + i) = first + meshlet.Indices[i];
    }
}

// Undoes WriteMeshlet. An index below the slot's first record wraps to a huge value and so matches
// no modelled meshlet. Both totals stay 0, which the ordering of Meshlet ignores.
Meshlet ReadMeshlet(const MeshStage& plan, uint32_t slot, const std::vector<uint32_t>& buffer) {
    Meshlet meshlet;
    const uint32_t first = slot * MeshletVertices(plan);
    const uint32_t recordStart = VertexArea + first * Vec4s(plan) * 4;
    meshlet.Records.assign(buffer.begin() + recordStart,
                           buffer.begin() + recordStart + MeshletVertices(plan) * Vec4s(plan) * 4);
    const uint32_t indexStart = IndexArea + slot * U(plan.MaxPrimitives) * 3;
    for (uint32_t i = 0; i < U(plan.MaxPrimitives) * 3; i++) {
        meshlet.Indices.push_back(buffer.at(indexStart + i) - first);
    }
    return meshlet;
}

Meshlet ModelMeshPass(const MeshStage& plan, const BodyRule& rule, uint32_t groups, std::vector<uint32_t>& buffer) {
    return ModelMeshPass(plan, RuleBody(plan, rule), groups, buffer);
}

Meshlet ModelMeshPass(const MeshStage& plan, const Body& body, uint32_t groups, std::vector<uint32_t>& buffer) {
    Meshlet totals;
    // Workgroups past the last slot write nothing: 200 primitives with 33 vec4s and per-primitive
    // outputs leave 132 slots, so 134 groups make 132 meshlets.
    const uint32_t meshlets = std::min(groups, MaxMeshlets(plan));
    // Counts all declared triangles, degenerate ones included: 5 meshlets of 20 primitives give
    // 300.
    buffer[0] = meshlets * U(plan.MaxPrimitives) * 3;
    buffer[1] = 1;
    buffer[2] = 0;
    buffer[3] = 0;
    buffer[4] = 0;
    for (uint32_t s = 0; s < meshlets; s++) {
        std::vector<uint32_t> stage(U(plan.StageMemory) / 4, 0);
        body(s, 0, stage);
        const Meshlet meshlet = ModelMeshlet(plan, stage);
        WriteMeshlet(plan, s, meshlet, buffer);
        totals.Degenerate += meshlet.Degenerate;
        totals.BeyondCount += meshlet.BeyondCount;
    }
    return totals;
}

std::vector<Meshlet> ModelTaskMeshlets(const MeshStage& plan, const BodyRule& rule,
                                       const std::vector<uint32_t>& buffer) {
    return ModelTaskMeshlets(plan, RuleBody(plan, rule), buffer);
}

std::vector<Meshlet> ModelTaskMeshlets(const MeshStage& plan, const Body& body, const std::vector<uint32_t>& buffer) {
    std::vector<Meshlet> meshlets;
    for (uint32_t t = 0; t < buffer[9]; t++) {
        for (uint32_t x = 0; x < buffer[8] && x < buffer[TaskCountTable + t]; x++) {
            std::vector<uint32_t> stage(U(plan.StageMemory) / 4, 0);
            for (uint32_t i = 0; i < U(plan.PayloadWords); i++) {
                // The stride comes from the mesh plan, so its PayloadWords must equal the task
                // plan's or the rows are read from the wrong place.
                stage.at(U(plan.Layout[1]) / 4 + i) = buffer[PayloadArea + t * PayloadStride(plan) + i];
            }
            body(x, t, stage);
            meshlets.push_back(ModelMeshlet(plan, stage));
        }
    }
    return meshlets;
}

void ModelTaskMeshHeader(const MeshStage& plan, uint32_t made, std::vector<uint32_t>& buffer) {
    const uint32_t start = buffer[SlotCounterWord];
    buffer[SlotCounterWord] = start + made;
    // The counter grows by every workgroup, but the drawn slots stop at the limit. Starting two
    // below it with 69 made, the counter ends 67 above it and only two slots are added. If no slot
    // is left, the draw words keep their values.
    const uint32_t end = std::min(start + made, MaxMeshlets(plan));
    if (end > start) {
        buffer[0] = std::max(buffer[0], end * U(plan.MaxPrimitives) * 3);
        buffer[1] = 1;
    }
}

std::string CompareBuffers(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& actual) {
    if (expected.size() != actual.size()) {
        return fmt::format("sizes {} and {}", expected.size(), actual.size());
    }
    std::string text;
    int shown = 0;
    size_t differing = 0;
    for (uint32_t w = 0; w < expected.size(); w++) {
        if (expected[w] == actual[w]) continue;
        differing++;
        // The scan goes on after eight printed words so that the total is complete.
        if (shown++ < 8) {
            text += fmt::format("word 0x{:x} ({}): expected 0x{:08x}, got 0x{:08x}\n", w, Region(w), expected[w],
                                actual[w]);
        }
    }
    if (differing > 0) {
        text += fmt::format("{} words differ\n", differing);
    }
    return text;
}

}  // namespace MeshComputeTest
