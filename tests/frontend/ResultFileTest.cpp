// <key>.res.json: member order, descriptor fields, conditional members and the escaped form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "tools/qarn_xlate/ResultFile.h"

namespace {

using namespace DorlXlate;
using namespace Vesmorn::Graphics::Shader;

// The single true flag and the 0x0F come back as "uses_frag_coord" and "frag_out_map" in the
// result; the descriptor lists are what the tests vary.
ShaderProgramInfo MakeInfo(std::vector<BufferDescriptor> cbufs, std::vector<BufferDescriptor> sbufs,
                           std::vector<TextureDescriptor> textures, std::vector<TextureDescriptor> images) {
    return ShaderProgramInfo(std::move(cbufs), std::move(sbufs), std::move(textures), std::move(images),
                             ShaderStage::Fragment, OutputTopology::PointList, 0, 1, true, false, false, false, 0,
                             0x0F);
}

// Gives the names in iteration order. The expected lists are not alphabetical, so ResultJson has
// to keep the order of insertion for these comparisons to hold.
std::vector<std::string> Keys(const ResultJson& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.push_back(it.key());
    }
    return keys;
}

TEST(ResultFile, MemberOrderAndDescriptorsWrittenToFile) {
    // "stage" comes before "key" here, while the result must start with "key": the order does not
    // come from the job's text.
    const Json job = {{"stage", "ps"}, {"key", "k1"}, {"mvprev", true}};
    Accessor accessor({}, job, std::nullopt);
    // Slot 1 is queried before slot 0, yet "tex_queried" is expected as [0,1], so the list is in
    // slot order and not in query order.
    accessor.QuerySamplerType(0x5C, -1);  // slot 1, note
    accessor.QuerySamplerType(0x5A, -1);  // slot 0
    accessor.QueryTextureFormat(0x5A, -1);
    accessor.ConstantBuffer1Read(0);

    // Binding 1 and slot 3 are the values expected back for this buffer; its other fields have no
    // member in "cbufs".
    BufferDescriptor cb{0, 1, 3, 0, 0, 0};
    BufferDescriptor sb{0, 2, 1, 255, 0x1234, 1};
    TextureDescriptor tex;
    tex.Binding = 3;
    tex.Type = SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow;
    tex.Format = TextureFormat::Unknown;
    tex.CbufSlot = 2;
    tex.Handle = 0x5A;
    // Copied so that the image differs from the texture just in the fields set below, including
    // the numeric format and the flags expected as 12.
    TextureDescriptor img = tex;
    img.Binding = 4;
    img.Format = static_cast<TextureFormat>(77);  // no member: printed as a number
    img.Separate = true;
    img.Flags = TextureUsageFlags::ImageStore | TextureUsageFlags::ImageCoherent;
    const ShaderProgramInfo info = MakeInfo({cb}, {sb}, {tex}, {img});

    const ResultJson result = BuildResult(job, info, accessor);
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("result_order." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "k1.res.json").string();
    // Gives the second write an existing file to replace; text left over from this one would break
    // the parse.
    WriteTextFile(path, "old contents that are longer than nothing");
    WriteTextFile(path, SerializeResult(result));
    // Binary mode hands the bytes over untranslated, which the carriage return check below relies
    // on.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const ResultJson back = ResultJson::parse(text.str());

    EXPECT_EQ(Keys(back), (std::vector<std::string>{"key", "stage", "notes", "cbufs", "sbufs", "textures", "images",
                                                    "uses_frag_coord", "frag_out_map", "tex_queried", "img_queried",
                                                    "mvprev", "mvprev_banks", "gmem_rev"}));
    EXPECT_EQ(back["key"], "k1");
    EXPECT_EQ(back["stage"], "ps");
    EXPECT_EQ(back["notes"].size(), 4u);  // two types, a format, a c1 read
    EXPECT_EQ(back["cbufs"], Json::parse(R"([{"binding":1,"slot":3}])"));
    EXPECT_EQ(Keys(back["sbufs"][0]), (std::vector<std::string>{"binding", "slot", "cb_slot", "cb_offset", "flags"}));
    EXPECT_EQ(back["sbufs"][0]["cb_offset"], 0x1234);
    EXPECT_EQ(Keys(back["textures"][0]), (std::vector<std::string>{"binding", "type", "format", "cbuf_slot", "handle",
                                                                   "array", "separate", "flags"}));
    // The type is written as one number with the array and shadow bits still in it, although
    // "array" is also a member of its own.
    EXPECT_EQ(back["textures"][0]["type"], 0x503);
    EXPECT_EQ(back["textures"][0]["format"], "Unknown");
    EXPECT_EQ(back["images"][0]["format"], "77");
    EXPECT_EQ(back["images"][0]["separate"], true);
    EXPECT_EQ(back["images"][0]["flags"], 12);
    EXPECT_EQ(back["uses_frag_coord"], true);
    EXPECT_EQ(back["frag_out_map"], 0x0F);
    EXPECT_EQ(back["tex_queried"], Json::parse("[0,1]"));
    EXPECT_EQ(back["img_queried"], Json::parse("[0]"));
    EXPECT_EQ(back["mvprev"], -1);
    EXPECT_EQ(back["mvprev_banks"], 0);
    EXPECT_EQ(back["gmem_rev"], 3);

    // Two-space indentation, line feeds only, non-ASCII escaped, and the notes read back unchanged.
    const std::string& s = text.str();
    EXPECT_EQ(s.rfind("{\n  \"key\": \"k1\",\n  \"stage\": \"ps\",\n", 0), 0u) << s;
    EXPECT_EQ(s.find('\r'), std::string::npos);
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass the comparison.
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_NE(s.find("\\uff08"), std::string::npos);  // full-width parenthesis
    // The escapes are just a matter of the file's form: parsing gives back the note as the
    // accessor holds it.
    EXPECT_EQ(back["notes"][0].get<std::string>(), accessor.Notes()[0]);
}

TEST(ResultFile, AbsentKeyStageAndNoMotionPrevious) {
    // No "key" and no "stage". The job asks for "mvprev", but without the ps stage of the test
    // above the result has no such member.
    const Json job = {{"arch", "sm86"}, {"mvprev", true}};
    Accessor accessor({}, job, std::nullopt);
    const ResultJson result = BuildResult(job, MakeInfo({}, {}, {}, {}), accessor);
    // The result is const, so operator[] cannot add a missing member: both must be present and
    // hold null.
    EXPECT_TRUE(result["key"].is_null());
    EXPECT_TRUE(result["stage"].is_null());
    EXPECT_FALSE(result.contains("mvprev"));
    EXPECT_FALSE(result.contains("mesh"));
    EXPECT_FALSE(result.contains("gmem_rev"));
    // With no queries the member is still written, as an empty list.
    EXPECT_EQ(result["tex_queried"], Json::array());
}

TEST(ResultFile, MeshPlansAsCompute) {
    const Json job = {{"key", "m"}, {"stage", "ms"}, {"arch", "sm86"}};
    MeshStage mesh;
    mesh.Threads = 32;
    mesh.MaxVertices = 64;
    mesh.MaxPrimitives = 64;
    // Components are reduced to locations by dividing by 4, dropping repeats and keeping
    // first-seen order: 4 and 5 give 1, and 0 gives 0. The built-ins -1 and -2 have no location.
    mesh.Outputs = {-1, -2, 4, 5, 0};
    mesh.PerPrimitiveOutputs = {12, 4};
    mesh.AsCompute = true;
    mesh.Task = true;
    // Called after the counts and outputs are set, because the layout is worked out from them.
    mesh.SetMeshLayout(0);
    Accessor accessor({}, job, mesh);
    const ResultJson result = BuildResult(job, MakeInfo({}, {}, {}, {}), accessor);
    EXPECT_EQ(Keys(result)[1], "stage");
    EXPECT_EQ(result["stage"], "msc");
    EXPECT_EQ(Keys(result).back(), "mesh");
    const ResultJson& m = result["mesh"];
    EXPECT_EQ(Keys(m), (std::vector<std::string>{"threads", "payload_words", "max_vertices", "max_primitives",
                                                 "outputs", "per_primitive_outputs", "stage_memory", "as_compute"}));
    // 64 x 3 corners fit: per-primitive locations are handed to the vertices.
    EXPECT_EQ(m["outputs"], Json::parse("[1,0,3]"));
    EXPECT_EQ(m["per_primitive_outputs"], Json::array());
    EXPECT_EQ(m["stage_memory"], mesh.StageMemory);
    EXPECT_EQ(Keys(m["as_compute"]), (std::vector<std::string>{"vec4s", "max_meshlets", "locations", "task"}));
    // Three locations plus the position. The same 4 is passed to EmuMaxMeshlets below, so the two
    // expectations have to change together.
    EXPECT_EQ(m["as_compute"]["vec4s"], 4);
    EXPECT_EQ(m["as_compute"]["locations"], Json::parse("[0,1,3]"));
    EXPECT_EQ(m["as_compute"]["max_meshlets"], mesh.EmuMaxMeshlets(4));
    EXPECT_EQ(m["as_compute"]["task"], 1);

    // 128 * 3 = 384 corners against 192 before. Now the per-primitive list keeps its own
    // locations, [3,1], and location 1 may appear in both lists.
    mesh.MaxPrimitives = 128;  // 384 corners: declared per primitive
    mesh.AsCompute = false;
    Accessor perPrimitive({}, job, mesh);
    const ResultJson r2 = BuildResult(job, MakeInfo({}, {}, {}, {}), perPrimitive);
    EXPECT_EQ(r2["stage"], "ms");
    EXPECT_EQ(r2["mesh"]["outputs"], Json::parse("[1,0]"));
    EXPECT_EQ(r2["mesh"]["per_primitive_outputs"], Json::parse("[3,1]"));
    EXPECT_FALSE(r2["mesh"].contains("as_compute"));

    const Json taskJob = {{"key", "t"}, {"stage", "ts"}};
    MeshStage task;
    task.IsTask = true;
    task.AsCompute = true;
    task.SetTaskLayout(0);
    Accessor taskAccessor({}, taskJob, task);
    const ResultJson r3 = BuildResult(taskJob, MakeInfo({}, {}, {}, {}), taskAccessor);
    // As with a mesh stage, running as compute adds a "c" to the stage name.
    EXPECT_EQ(r3["stage"], "tsc");
    // Compared as a whole, so a task's "as_compute" object must hold these two members and none of
    // those of a mesh.
    EXPECT_EQ(r3["mesh"]["as_compute"], Json::parse(R"({"launches":64,"max_tasks":15360})"));
}

}  // namespace
