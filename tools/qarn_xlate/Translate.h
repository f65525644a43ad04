#pragma once
// One shader translation job: checks, code file, task/mesh plan, accessor, translation and the two
// output files <key>.spv and <key>.res.json.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "shader/translator/Translation/ShaderProgram.h"
#include "shader/translator/Translation/TranslationOptions.h"
#include "tools/qarn_xlate/Accessor.h"
#include "tools/qarn_xlate/JobValues.h"

namespace DorlXlate {

namespace Translation = Vesmorn::Graphics::Shader::Translation;

// The translation of one job's shader: decode from address 0 through the accessor with the options
// given, then translate. Tests hand in steps of their own.
using TranslateStep = std::function<Translation::ShaderProgram(Accessor&, Translation::TranslationOptions)>;

// The translator's decoder and pipeline.
Translation::ShaderProgram TranslateWithTranslator(Accessor& accessor, Translation::TranslationOptions options);

// The files of key in directory: directory/key + suffix. Fails (ArgumentException) for a key that
// is rooted, holds a ".." component or a control character, so no key leaves the directory.
std::string OutputPath(const std::string& directory, const std::string& key, const char* suffix);

// Runs job with the output files in directory. Never fails outward: none on success, else the
// error string "<kind>: <first message line>". With PELK_STACK set, a failure's kind, whole
// message and the stack of its throw site (function names, source lines) go to stackOut first.
std::optional<std::string> Translate(const Json& job, const std::string& directory,
                                     const TranslateStep& step = TranslateWithTranslator);
std::optional<std::string> Translate(const Json& job, const std::string& directory, const TranslateStep& step,
                                     std::ostream& stackOut);

}  // namespace DorlXlate
