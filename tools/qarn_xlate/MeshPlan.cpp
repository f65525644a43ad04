/*
 * Builds the plan for a task or mesh shader job from the job's "mesh" object and the program
 * header in front of its code. The job's numbers are checked first, then the 128-byte header is
 * cut off the caller's code and the remaining instructions are searched for shared-memory use. A
 * task plan is finished at that point. A mesh plan goes on to collect its per-vertex outputs from
 * the header, and its per-primitive outputs from a second header found through the job. Input
 * outside the supported ranges throws, so a returned plan has passed the checks for its stage.
 */
#include "tools/qarn_xlate/MeshPlan.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "shader/translator/TranslatorException.h"

namespace DorlXlate {

namespace {

using Vesmorn::Graphics::Shader::MeshStage;
using Vesmorn::Graphics::Shader::ThrowArgument;
using Vesmorn::Graphics::Shader::ThrowNotSupported;

constexpr std::size_t HeaderBytes = 128;

// Opcodes (low 12 bits of an instruction's first half-word) of shared-memory loads, stores and atomics,
// compare-and-swap (0x38D) and matrix loads (0x83B) included: they all address the stage memory.
constexpr std::uint16_t SharedMemoryOpcodes[] = {0x984, 0x388, 0x988, 0x38C, 0x38D, 0x98C, 0xF8C, 0x83B};

// The user-attribute output codes enabled by the 16 bytes of header from byte 0x36.
void ScanAttributes(const std::uint8_t* header, std::vector<std::int32_t>& codes) {
    // Each byte holds two attributes of four components, the even attribute in the low half.
    // Attribute 5, component 2 is bit 6 of byte 0x38 and gives code 22. Codes are appended in
    // ascending order, from 0 to 127.
    for (std::int32_t a = 0; a < 32; a++) {
        for (std::int32_t c = 0; c < 4; c++) {
            const std::uint8_t byte = header[0x36 + a / 2];
            if ((byte >> ((a % 2) * 4 + c) & 1) != 0) {
                codes.push_back(a * 4 + c);
            }
        }
    }
}

// The per-primitive program header of a mesh job, or none.
std::optional<std::vector<std::uint8_t>> PrimitiveHeader(const Json& job, const Json& mesh, std::int32_t address) {
    // "c1" is decoded before the other sources are tried, so malformed hex in it fails the job
    // even when "primitive_sph_hex" is given.
    const std::vector<std::uint8_t> c1 = ReadHex(Member(job, "c1"), "c1").value_or(std::vector<std::uint8_t>{});
    const std::int64_t c1Offset = IntOr(mesh, "c1_offset", -1);
    if (std::optional<std::vector<std::uint8_t>> given =
            ReadHex(Member(mesh, "primitive_sph_hex"), "primitive_sph_hex")) {
        // Explicit header text wins over "c1" and is returned at whatever length it has; the
        // caller checks the size.
        return given;
    }
    // Without an offset the address cannot be placed within "c1", so only its very start is
    // considered, and only if the low 10 bits of its first little-endian half-word are 0x81.
    if (c1Offset < 0) {
        if (c1.size() < HeaderBytes) {
            return std::nullopt;
        }
        const std::uint32_t first = std::uint32_t{c1[0]} | std::uint32_t{c1[1]} << 8;
        if ((first & 0x3FF) != 0x81) {
            return std::nullopt;
        }
        return std::vector<std::uint8_t>(c1.begin(), c1.begin() + HeaderBytes);
    }
    // Address 0x500 with offset 0x400 starts at 0x100, so "c1" must hold at least 0x180 bytes. The
    // 64-bit arithmetic keeps the difference of two 32-bit values from overflowing.
    const std::int64_t start = std::int64_t{address} - c1Offset;
    if (start < 0 || start + static_cast<std::int64_t>(HeaderBytes) > static_cast<std::int64_t>(c1.size())) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(c1.begin() + start, c1.begin() + start + HeaderBytes);
}

}  // namespace

// code is changed in place: on return it starts at the first instruction, with the header gone.
// Calling this twice on the same buffer would cut away instructions. Any stage name but "ts" is
// planned as a mesh shader.
MeshStage MakeMeshStage(const Json& job, const std::string& stage, std::vector<std::uint8_t>& code) {
    const Json* mesh = ObjectMember(job, "mesh");
    if (mesh == nullptr) {
        ThrowArgument(fmt::format("stage {} without \"mesh\"", stage));
    }
    const std::int32_t payload = IntOr(*mesh, "payload", 0);
    const std::int32_t maxVertices = IntOr(*mesh, "max_vertices", 0);
    const std::int32_t maxPrimitives = IntOr(*mesh, "max_primitives", 0);
    const std::int32_t primitiveSph = IntOr(*mesh, "primitive_sph", 0);
    const std::int32_t primVerts = IntOr(*mesh, "prim_verts", 3);
    if (primVerts < 1 || primVerts > 3) {
        ThrowNotSupported(fmt::format("mesh shader with {} vertices a primitive", primVerts));
    }
    const bool asCompute = IntOr(*mesh, "as_compute", 0) != 0;
    const bool isTask = stage == "ts";
    if (asCompute && !isTask && primVerts != 3) {
        ThrowNotSupported("mesh shader as compute: only triangles");
    }
    std::int32_t threads = 1;
    // Only the first element of "local" counts; a missing or empty array, or a null first element,
    // means one thread.
    if (const Json* local = ArrayMember(job, "local"); local != nullptr && !local->empty()) {
        threads = ReadInt(&(*local)[0], "local").value_or(1);
    }
    // The least accepted size is 144 bytes, the header and one 16-byte instruction. The header is
    // itself a multiple of 16, so whole instructions remain once it is removed.
    if (code.size() < HeaderBytes + 16 || code.size() % 16 != 0) {
        ThrowArgument(fmt::format("stage {} code of {} bytes: no SPH and instructions", stage, code.size()));
    }
    if (threads < 1 || threads > 128) {
        ThrowNotSupported(fmt::format("stage {} with {} threads", stage, threads));
    }
    // A payload outside the emulation's payload region would make the generated copy loops run
    // about 2^32 times or write past the stage memory.
    if (payload < 0 || payload > MaxPayloadBytes) {
        ThrowNotSupported(
            fmt::format("stage {} with a payload of {} bytes (0 to 0x{:x})", stage, payload, MaxPayloadBytes));
    }

    // The header is copied before the erase because the output scan below still needs it.
    const std::vector<std::uint8_t> header(code.begin(), code.begin() + HeaderBytes);
    code.erase(code.begin(), code.begin() + HeaderBytes);
    for (std::size_t offset = 0; offset + 16 <= code.size(); offset += 16) {
        // The bytes 0x88 0x79 form the half-word 0x7988, whose low 12 bits are 0x988, a listed
        // opcode, so the job is refused. The offset in the message counts from the first
        // instruction, not from the header.
        const std::uint16_t opcode = static_cast<std::uint16_t>((code[offset] | code[offset + 1] << 8) & 0xFFF);
        if (std::find(std::begin(SharedMemoryOpcodes), std::end(SharedMemoryOpcodes), opcode) !=
            std::end(SharedMemoryOpcodes)) {
            ThrowNotSupported(fmt::format("stage {} with shared memory of its own (opcode at 0x{:x})", stage, offset));
        }
    }

    MeshStage plan;
    plan.AsCompute = asCompute;
    plan.Threads = threads;
    plan.WorkgroupIdBias = 2544;
    plan.StageMemoryId = -1;
    // Task plans carry no outputs, so neither the header's output bits nor the vertex and
    // primitive limits are looked at for them.
    if (isTask) {
        plan.IsTask = true;
        plan.SetTaskLayout(payload);
        return plan;
    }

    const std::uint8_t builtins = header[0x35];
    // Indexed by bit number: 0xF0 gives -1, -2, -3 and -4, the position components. Negative codes
    // stay apart from the attribute codes, which start at 0.
    constexpr std::int32_t BuiltinCodes[8] = {-6, -6, -6, -5, -1, -2, -3, -4};
    for (int bit = 0; bit < 8; bit++) {
        if ((builtins >> bit & 1) != 0) {
            plan.Outputs.push_back(BuiltinCodes[bit]);
        }
    }
    ScanAttributes(header.data(), plan.Outputs);
    // One position component is enough to pass; the other codes do not count towards it.
    if (std::none_of(plan.Outputs.begin(), plan.Outputs.end(), [](std::int32_t c) { return c >= -4 && c <= -1; })) {
        ThrowNotSupported("mesh shader whose SPH enables no position component");
    }

    // An address of 0 means no per-primitive outputs, and header text in the job is then not read.
    if (primitiveSph != 0) {
        const std::optional<std::vector<std::uint8_t>> primitive = PrimitiveHeader(job, *mesh, primitiveSph);
        if (!primitive || primitive->size() < HeaderBytes) {
            ThrowNotSupported(fmt::format("mesh shader whose per-primitive SPH (+0x{:x}) is not in the job",
                                          static_cast<std::uint32_t>(primitiveSph)));
        }
        ScanAttributes(primitive->data(), plan.PerPrimitiveOutputs);
        for (std::int32_t p : plan.PerPrimitiveOutputs) {
            for (std::int32_t v : plan.Outputs) {
                // The shift drops the component: codes 21 and 22 are both location 5, so they
                // clash although their components differ. The test for v >= 0 leaves out the
                // built-in codes.
                if (v >= 0 && (v >> 2) == (p >> 2)) {
                    ThrowNotSupported("mesh shader with a location both per vertex and per primitive");
                }
            }
        }
    }

    // The limits default to 0 when absent, so a mesh job has to state both.
    if (maxVertices < 1 || maxVertices > 256 || maxPrimitives < 1 || maxPrimitives > 256) {
        ThrowNotSupported(fmt::format("mesh shader with {} vertices and {} primitives", maxVertices, maxPrimitives));
    }
    plan.MaxVertices = maxVertices;
    plan.MaxPrimitives = maxPrimitives;
    plan.PrimitiveVertices = primVerts;
    plan.Task = IntOr(*mesh, "task", 0) != 0;
    plan.WholeIndices = IntOr(*mesh, "whole_indices", 0) != 0;
    plan.SetMeshLayout(payload);
    return plan;
}

}  // namespace DorlXlate
