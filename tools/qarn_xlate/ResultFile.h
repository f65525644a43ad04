#pragma once
// The result file of a translated job, <key>.res.json: bindings, queried slots, notes, the
// previous-position output and the task/mesh plan, members in a fixed order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "shader/translator/MeshStage.h"
#include "shader/translator/ShaderProgramInfo.h"
#include "tools/qarn_xlate/Accessor.h"
#include "tools/qarn_xlate/JobValues.h"

namespace DorlXlate {

// The result document keeps its members in the order they are set.
using ResultJson = nlohmann::ordered_json;

// The result document of job (its "key" and "stage" are echoed), from the translator's program
// information and the job's accessor (notes, queried slots, previous position, plan).
ResultJson BuildResult(const Json& job, const Shader::ShaderProgramInfo& info, Accessor& accessor);

// The document as written: indented by two spaces, line feeds, non-ASCII text as \u escapes.
std::string SerializeResult(const ResultJson& result);

// Writes text to path, replacing the file whole (as output files are, never through a link);
// failures raise an IOException.
void WriteTextFile(const std::string& path, const std::string& text);
// The same for raw bytes.
void WriteBytesFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace DorlXlate
