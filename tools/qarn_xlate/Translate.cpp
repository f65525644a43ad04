/*
 * Carries one job from its JSON description to two output files. Translate wraps Run and turns
 * whatever it throws into an error string, so the code below can simply throw. Run checks the key,
 * architecture and stage first, then reads the code, builds a mesh plan if needed, calls the
 * translation step and writes the results last. A job that fails before the step returns has
 * therefore touched no output.
 */
#include "tools/qarn_xlate/Translate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include <fmt/format.h>

#include "shader/translator/Translation/Translator.h"
#include "shader/translator/TranslatorException.h"
#include "tools/qarn_xlate/JobFailure.h"
#include "tools/qarn_xlate/MeshPlan.h"
#include "tools/qarn_xlate/OutputFiles.h"
#include "tools/qarn_xlate/ResultFile.h"
#include "tools/qarn_xlate/ThrowStack.h"

namespace DorlXlate {

namespace {

using Shader::ThrowArgument;
using Translation::TranslationFlags;

// Reads raw bytes through the stream buffer, without skipping whitespace. An empty file gives an
// empty vector; a failure to open or read raises an IoException naming the path.
std::vector<std::uint8_t> ReadCodeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw IoException(fmt::format("cannot read code file {}: {}", path, std::strerror(errno)));
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // The stream buffer throws when the read itself fails, e.g. on a directory.
        throw IoException(fmt::format("cannot read code file {}: {}", path, std::strerror(errno)));
    }
    if (file.bad()) {
        throw IoException(fmt::format("cannot read code file {}: {}", path, std::strerror(errno)));
    }
    return bytes;
}

void CheckKey(const std::string& key) {
    for (char c : key) {
        // char may be signed: without the cast, a UTF-8 byte such as 0xC3 would be negative and be
        // refused as a control character.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            ThrowArgument(fmt::format("key holds the control character 0x{:02x}", u));
        }
    }
    if (!key.empty() && key.front() == '/') {
        ThrowArgument(fmt::format("key {} is rooted: its files would leave the output directory", key));
    }
    std::size_t start = 0;
    // Compares whole components, so "a..b" passes while "a/.." fails on its second component. At
    // the last one end becomes the key's size, and start then moves past it, which ends the loop.
    while (start <= key.size()) {
        std::size_t end = key.find('/', start);
        if (end == std::string::npos) {
            end = key.size();
        }
        if (key.compare(start, end - start, "..") == 0) {
            ThrowArgument(fmt::format("key {} holds a parent-directory component", key));
        }
        start = end + 1;
    }
}

// Success is the empty optional; every failure leaves as an exception for Translate to catch.
std::optional<std::string> Run(const Json& job, const std::string& directory, const TranslateStep& step) {
    const std::optional<std::string> key = StringOf(job, "key");
    const std::optional<std::string> arch = StringOf(job, "arch");
    const std::optional<std::string> stage = StringOf(job, "stage");
    const std::string keyText = key.value_or("");
    const std::string stageText = stage.value_or("");
    // The returned path is not needed, only the check. It has to come before OutputFolder, which
    // relies on a key without "..".
    OutputPath(directory, keyText, ".spv");  // fails for a key that would leave the directory

    if (arch && *arch != "sm50" && *arch != "sm86") {
        ThrowArgument(fmt::format("arch {} unknown (sm50: Maxwell, the default; sm86: Ampere)", *arch));
    }
    // An empty optional equals no string, so a job without arch is not Ampere and one without
    // stage matches none of the stages below.
    const bool ampere = arch == "sm86";
    const bool isMesh = stage == "ts" || stage == "ms";
    if (ampere && stage != "vs" && stage != "ps" && stage != "cs" && !isMesh) {
        ThrowArgument(fmt::format("stage {} not supported for sm86 (vs, ps, cs, ts, ms)", stageText));
    }
    if (isMesh && !ampere) {
        ThrowArgument(fmt::format("stage {} needs arch sm86", stageText));
    }

    const std::optional<std::string> codePath = StringOf(job, "code");
    if (!codePath) {
        ThrowArgument("job without \"code\"");
    }
    std::vector<std::uint8_t> code = ReadCodeFile(*codePath);

    std::optional<Shader::MeshStage> plan;
    if (isMesh) {
        // Strips the program header from code, so it must run before code is moved into the
        // accessor.
        plan = MakeMeshStage(job, stageText, code);
    }

    Accessor accessor(std::move(code), job, std::move(plan));

    TranslationFlags flags = TranslationFlags::None;
    // Debug mode is on unless the job turns it off.
    if (ReadStrictBool(Member(job, "debug"), "debug").value_or(true)) {
        flags |= TranslationFlags::DebugMode;
    }
    // Task and mesh stages are translated with the compute flag too, as their plan emulates them.
    if (stage == "cs" || isMesh) {
        flags |= TranslationFlags::Compute;
    }
    if (ampere) {
        flags |= TranslationFlags::Ampere;
    }
    const Translation::TranslationOptions options(Translation::TargetLanguage::Spirv, Translation::TargetApi::Vulkan,
                                                  flags);

    Translation::ShaderProgram program = step(accessor, options);

    // Opens existing folders only; a missing folder in the key fails the job here, after the
    // translation.
    const OutputFolder folder(directory, keyText);
    folder.Write(".spv", program.SpirvBytes);

    // Written second, so the .spv of this run is already in place when its .res.json appears.
    const std::string result = SerializeResult(BuildResult(job, program.Info, accessor));
    folder.Write(".res.json", std::span(reinterpret_cast<const std::uint8_t*>(result.data()), result.size()));
    return std::nullopt;
}

}  // namespace

Translation::ShaderProgram TranslateWithTranslator(Accessor& accessor, Translation::TranslationOptions options) {
    std::unique_ptr<Translation::TranslatorContext> context =
        Translation::Translator::DecodeShader(0, accessor, options);
    return context->Translate(false);
}

std::string OutputPath(const std::string& directory, const std::string& key, const char* suffix) {
    // Must precede the join: the path operator drops dir when the right side is absolute, so "out"
    // joined with "/x.spv" would be "/x.spv".
    CheckKey(key);
    const std::filesystem::path dir(directory);
    const std::filesystem::path joined = dir / (key + suffix);
    // The checks above keep every key inside; this guards the join itself.
    const std::filesystem::path relative = joined.lexically_normal().lexically_relative(dir.lexically_normal());
    // Purely a comparison of path text, with no look at the disk. Directory "out" and key "a/b"
    // give the relative path "a/b.spv", which passes; a first component ".." would mean the file
    // lies outside.
    if (relative.empty() || *relative.begin() == "..") {
        ThrowArgument(fmt::format("key {} leaves the output directory", key));
    }
    return joined.string();
}

std::optional<std::string> Translate(const Json& job, const std::string& directory, const TranslateStep& step) {
    return Translate(job, directory, step, std::cerr);
}

std::optional<std::string> Translate(const Json& job, const std::string& directory, const TranslateStep& step,
                                     std::ostream& stackOut) {
    // Stacks are found by the exception object's address, which a later exception may reuse, so
    // those of earlier jobs on this thread are dropped first.
    ForgetThrownStacks();
    try {
        return Run(job, directory, step);
    } catch (...) {
        // Holding the exception keeps its object alive, and so its address valid, while the stack
        // is looked up. The lookup must come before the recorded stacks are dropped again below.
        const std::exception_ptr failure = std::current_exception();
        if (std::getenv("PELK_STACK") != nullptr) {
            stackOut << FailureKindName(failure) << ": " << FailureMessage(failure) << "\n"
                     << ThrownStack(failure) << std::flush;
        }
        ForgetThrownStacks();
        return ErrorString(failure);
    }
}

}  // namespace DorlXlate
