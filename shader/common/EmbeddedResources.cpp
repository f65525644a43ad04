/*
 * Serves text files built into the program as string constants, looked up by a slash-separated
 * path. A path is turned into a dotted stored name, prefixed with its module, and compared with
 * the table entries one by one. A name that matches nothing gives an empty optional, not an error.
 */
#include "shader/common/EmbeddedResources.h"

#include <algorithm>

namespace Vesmorn::Common::EmbeddedResources {

namespace {
constexpr std::string_view OwnModule = "Vesmorn.Common";

constexpr std::string_view Modules[] = {
    "Vesmorn.Common",
    "Vesmorn.Graphics.Shader",
};

// The stored names must be spelled exactly as ReadAllText builds them, with dots for slashes. The
// $SUBGROUP_INVOCATION$ marker is not GLSL and has to be replaced before the text is compiled.
constexpr Resource Resources[] = {
    {"Vesmorn.Graphics.Shader.CodeGen.Glsl.HelperFunctions.MultiplyHighS32.glsl",
     "int Helper_MultiplyHighS32(int x, int y)\n"
     "{\n"
     "    int msb;\n"
     "    int lsb;\n"
     "    imulExtended(x, y, msb, lsb);\n"
     "    return msb;\n"
     "}"},
    {"Vesmorn.Graphics.Shader.CodeGen.Glsl.HelperFunctions.MultiplyHighU32.glsl",
     "uint Helper_MultiplyHighU32(uint x, uint y)\n"
     "{\n"
     "    uint msb;\n"
     "    uint lsb;\n"
     "    umulExtended(x, y, msb, lsb);\n"
     "    return msb;\n"
     "}"},
    {"Vesmorn.Graphics.Shader.CodeGen.Glsl.HelperFunctions.SwizzleAdd.glsl",
     "float Helper_SwizzleAdd(float x, float y, int mask)\n"
     "{\n"
     "    vec4 xLut = vec4(1.0, -1.0, 1.0, 0.0);\n"
     "    vec4 yLut = vec4(1.0, 1.0, -1.0, 1.0);\n"
     "    int lutIdx = (mask >> (int($SUBGROUP_INVOCATION$ & 3u) * 2)) & 3;\n"
     "    return x * xLut[lutIdx] + y * yLut[lutIdx];\n"
     "}"},
};
}  // namespace

const Table& ProgramTable() {
    static const Table table{Modules, Resources};
    return table;
}

std::optional<std::string> ReadAllText(std::string_view path) { return ReadAllText(path, ProgramTable()); }

std::optional<std::string> ReadAllText(std::string_view path, const Table& table) {
    std::string_view module = OwnModule;
    std::string_view inner = path;
    auto slash = path.find('/');
    if (slash != std::string_view::npos) {
        std::string_view head = path.substr(0, slash);
        // The first segment counts as a module only on an exact match. Otherwise the whole path
        // belongs to the default module: "Foo/a.txt" becomes "Vesmorn.Common.Foo.a.txt".
        if (std::find(table.Modules.begin(), table.Modules.end(), head) != table.Modules.end()) {
            module = head;
            inner = path.substr(slash + 1);
        }
    }
    std::string stored(module);
    stored += '.';
    for (char c : inner) {
        stored += c == '/' ? '.' : c;
    }
    for (const Resource& resource : table.Resources) {
        if (resource.StoredName == stored) {
            std::string_view text = resource.Text;
            // Drops a UTF-8 byte order mark, so callers get text that starts with its first real
            // character.
            if (text.substr(0, 3) == "\xEF\xBB\xBF") {
                text.remove_prefix(3);
            }
            return std::string(text);
        }
    }
    return std::nullopt;
}

}  // namespace Vesmorn::Common::EmbeddedResources
