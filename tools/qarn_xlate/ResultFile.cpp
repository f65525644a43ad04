/*
 * Turns the facts gathered while translating a job into an ordered JSON document, then into text.
 * BuildResult fills the top level from the job, the program information and the accessor, with
 * helpers for textures, images and the mesh plan. Members appear in the order they are first set,
 * so moving an assignment changes the written file. The write functions at the end pass the bytes
 * on to ReplaceFile.
 */
#include "tools/qarn_xlate/ResultFile.h"

#include <algorithm>

#include "tools/qarn_xlate/OutputFiles.h"

namespace DorlXlate {

namespace {

using Shader::BufferDescriptor;
using Shader::MeshStage;
using Shader::TextureDescriptor;

// A member that is not found becomes JSON null instead of an error. One that is found must yield a
// string, as value() throws on an empty optional.
ResultJson EchoString(const Json& job, const char* name) {
    const Json* value = Member(job, name);
    if (value == nullptr) {
        return nullptr;
    }
    return ReadString(value, name).value();
}

ResultJson Texture(const TextureDescriptor& d) {
    ResultJson o = ResultJson::object();
    o["binding"] = d.Binding;
    o["type"] = static_cast<std::int32_t>(d.Type);
    std::optional<std::string_view> name = Shader::EnumMemberName(d.Format);
    // The format is a string in both cases: the enum member's name, or the number as text, such as
    // "7", when the value has no name.
    if (name) {
        o["format"] = std::string(*name);
    } else {
        o["format"] = std::to_string(static_cast<std::int32_t>(d.Format));
    }
    o["cbuf_slot"] = d.CbufSlot;
    o["handle"] = d.Handle;
    o["array"] = d.ArrayLength;
    o["separate"] = d.Separate;
    o["flags"] = static_cast<std::int32_t>(d.Flags);
    return o;
}

// Locations of codes (negative codes skipped when skipBuiltins), first occurrence kept.
void AppendLocations(ResultJson& list, std::vector<std::int32_t>& seen, const std::vector<std::int32_t>& codes,
                     bool skipBuiltins) {
    for (std::int32_t code : codes) {
        if (skipBuiltins && code < 0) {
            continue;
        }
        // Four consecutive codes share one location: codes 4 to 7 all give 1. The caller owns
        // seen, so a second call with the same vector also drops what the first one added.
        const std::int32_t location = code >> 2;
        if (std::find(seen.begin(), seen.end(), location) == seen.end()) {
            seen.push_back(location);
            list.push_back(location);
        }
    }
}

ResultJson Mesh(const MeshStage& plan) {
    ResultJson o = ResultJson::object();
    o["threads"] = plan.Threads;
    o["payload_words"] = plan.PayloadWords;
    o["max_vertices"] = plan.MaxVertices;
    o["max_primitives"] = plan.MaxPrimitives;
    // Decides where per-primitive outputs are listed. With Outputs {-1, 0, 1, 4} and
    // PerPrimitiveOutputs {4, 8}, the merged case gives outputs [0, 1, 2] and an empty
    // per-primitive list; the other case gives [0, 1] and [1, 2], so a location may then stand in
    // both lists.
    const bool perVertex = plan.PrimitiveOutputsPerVertex();
    ResultJson outputs = ResultJson::array();
    std::vector<std::int32_t> seen;
    AppendLocations(outputs, seen, plan.Outputs, true);
    if (perVertex) {
        AppendLocations(outputs, seen, plan.PerPrimitiveOutputs, false);
    }
    ResultJson perPrimitive = ResultJson::array();
    if (!perVertex) {
        std::vector<std::int32_t> seenPrimitive;
        AppendLocations(perPrimitive, seenPrimitive, plan.PerPrimitiveOutputs, false);
    }
    o["outputs"] = std::move(outputs);
    o["per_primitive_outputs"] = std::move(perPrimitive);
    o["stage_memory"] = plan.StageMemory;
    return o;
}

ResultJson AsCompute(const MeshStage& plan) {
    ResultJson o = ResultJson::object();
    // A task plan reports only these two members; the rest apply to mesh plans.
    if (plan.IsTask) {
        o["launches"] = 64;
        o["max_tasks"] = plan.EmuMaxTasks();
        return o;
    }
    const std::vector<std::int32_t> locations = plan.EmuLocations();
    // One more than the number of locations, so three locations give 4. The same value goes into
    // EmuMaxMeshlets, which keeps the reported limit and size consistent.
    const std::int32_t vec4s = static_cast<std::int32_t>(locations.size()) + 1;
    o["vec4s"] = vec4s;
    o["max_meshlets"] = plan.EmuMaxMeshlets(vec4s);
    o["locations"] = locations;
    o["task"] = plan.Task ? 1 : 0;
    return o;
}

}  // namespace

// Run calls this after the translation step, because info belongs to the finished program.
ResultJson BuildResult(const Json& job, const Shader::ShaderProgramInfo& info, Accessor& accessor) {
    ResultJson result = ResultJson::object();
    result["key"] = EchoString(job, "key");
    result["stage"] = EchoString(job, "stage");
    result["notes"] = accessor.Notes();
    // The four lists are set up empty here, so they hold their place and are present even when
    // nothing is bound.
    result["cbufs"] = ResultJson::array();
    result["sbufs"] = ResultJson::array();
    result["textures"] = ResultJson::array();
    result["images"] = ResultJson::array();
    result["uses_frag_coord"] = info.UsesFragCoord();
    result["frag_out_map"] = info.FragmentOutputMap();
    result["tex_queried"] =
        ResultJson(std::vector<std::int32_t>(accessor.TexQueried().begin(), accessor.TexQueried().end()));
    result["img_queried"] =
        ResultJson(std::vector<std::int32_t>(accessor.ImgQueried().begin(), accessor.ImgQueried().end()));
    // Both members are left out, not set to null, when the query returns false.
    if (accessor.QueryMotionPrevious()) {
        result["mvprev"] = accessor.MotionPreviousAttribute();
        result["mvprev_banks"] = accessor.MotionPreviousBanks();
    }
    if (const MeshStage* plan = accessor.MeshStage()) {
        ResultJson mesh = Mesh(*plan);
        if (plan->AsCompute) {
            // Overwrites the echoed stage but keeps its position, since an ordered object reuses
            // the existing member. It must therefore come after the echo above.
            result["stage"] = plan->IsTask ? "tsc" : "msc";
            mesh["as_compute"] = AsCompute(*plan);
        }
        result["mesh"] = std::move(mesh);
    }
    for (const BufferDescriptor& d : info.CBuffers()) {
        ResultJson o = ResultJson::object();
        o["binding"] = d.Binding;
        o["slot"] = d.Slot;
        result["cbufs"].push_back(std::move(o));
    }
    bool memoryPool = false;
    for (const BufferDescriptor& d : info.SBuffers()) {
        ResultJson o = ResultJson::object();
        o["binding"] = d.Binding;
        o["slot"] = d.Slot;
        o["cb_slot"] = d.CbufSlot;
        o["cb_offset"] = d.CbufOffset;
        o["flags"] = d.Flags;
        result["sbufs"].push_back(std::move(o));
        // Sticky over the loop: one buffer with constant buffer slot 255 is enough to add gmem_rev
        // below.
        memoryPool = memoryPool || d.CbufSlot == 255;
    }
    for (const TextureDescriptor& d : info.Textures()) {
        result["textures"].push_back(Texture(d));
    }
    for (const TextureDescriptor& d : info.Images()) {
        result["images"].push_back(Texture(d));
    }
    if (memoryPool) {
        result["gmem_rev"] = 3;
    }
    return result;
}

std::string SerializeResult(const ResultJson& result) {
    // The replace handler puts a substitution character where text is not valid UTF-8; the default
    // handler would throw and lose the whole result.
    return result.dump(2, ' ', true, ResultJson::error_handler_t::replace) + "\n";
}

void WriteBytesFile(const std::string& path, std::span<const std::uint8_t> bytes) { ReplaceFile(path, bytes); }

void WriteTextFile(const std::string& path, const std::string& text) {
    // Only views the string's bytes, which must outlive the call; no terminating zero is written.
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    WriteBytesFile(path, std::span<const std::uint8_t>(data, text.size()));
}

}  // namespace DorlXlate
