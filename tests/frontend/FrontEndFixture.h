/*
 * Gives front-end tests a place on disk and a replacement for the translate step. SetUp must have
 * run before the file helpers are used, since they resolve names against the directory it makes.
 * Succeed and Fail share one signature, so either can be passed where a translate step is
 * expected: one returns a tiny program built on EmptyInfo, the other throws.
 */
#pragma once
// A scratch directory per test, code files, and translate steps that stand in for the translator.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "shader/translator/TranslatorException.h"
#include "tools/qarn_xlate/Translate.h"

namespace FrontEndTest {

namespace fs = std::filesystem;
using DorlXlate::Json;
using Vesmorn::Graphics::Shader::ShaderProgramInfo;
using Vesmorn::Graphics::Shader::Translation::ShaderProgram;
using Vesmorn::Graphics::Shader::Translation::TargetLanguage;

// The stage is fixed to compute, whatever stage the job names.
inline ShaderProgramInfo EmptyInfo() {
    using namespace Vesmorn::Graphics::Shader;
    return ShaderProgramInfo({}, {}, {}, {}, ShaderStage::Compute, OutputTopology::PointList, 0, 1, false, false, false,
                             false, 0, 0);
}

// A step that succeeds with the SPIR-V bytes "SPV!".
inline ShaderProgram Succeed(DorlXlate::Accessor&, Vesmorn::Graphics::Shader::Translation::TranslationOptions) {
    return ShaderProgram(EmptyInfo(), TargetLanguage::Spirv, std::vector<std::uint8_t>{'S', 'P', 'V', '!'});
}

// A step that fails with a two-line message.
inline ShaderProgram Fail(DorlXlate::Accessor&, Vesmorn::Graphics::Shader::Translation::TranslationOptions) {
    Vesmorn::Graphics::Shader::ThrowNotSupported("first line\r\nsecond line");
}

class FrontEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs running at the same time apart; suite and test name
        // separate the tests within one.
        dir_ = fs::path(::testing::TempDir()) / ("frontend." + std::to_string(getpid())) /
               (std::string(info->test_suite_name()) + "." + info->name());
        // Clears what a failed earlier run under the same path left behind, so Files lists only
        // this run's output.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // A passing test leaves nothing behind.
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
            // fs::remove deletes only an empty directory, so the shared parent stays while another
            // test's files remain in it; that error is ignored.
            fs::remove(dir_.parent_path(), ignored);
        }
    }

    std::string Dir() const { return dir_.string(); }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::string WriteFile(const std::string& name, const std::string& bytes) const {
        // Binary mode keeps line ends and NUL bytes as given. The stream creates no directories,
        // so the parent of name must exist.
        std::ofstream file(dir_ / name, std::ios::binary);
        file << bytes;
        return Path(name);
    }
    std::string WriteCode(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        return WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }
    static std::string ReadFile(const std::string& path) {
        // A missing file reads as an empty string, the same as an empty file.
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Names of the files in the output directory sub, sorted.
    std::vector<std::string> Files(const std::string& sub) const {
        std::vector<std::string> names;
        // directory_iterator would throw on a missing directory; here it counts as having no
        // files.
        if (!fs::exists(dir_ / sub)) {
            return names;
        }
        for (const auto& entry : fs::directory_iterator(dir_ / sub)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified, so tests can compare against a fixed list only after
        // sorting.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path dir_;
};

}  // namespace FrontEndTest
