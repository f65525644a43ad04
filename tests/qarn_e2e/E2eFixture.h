#pragma once

// The end-to-end fixture: a Maxwell program written as a code file, translated by
// DorlXlate::Translate, checked by spirv-val and, for compute, run on lavapipe with the buffers
// bound as the result file describes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "support/MaxwellEncoder.h"
#include "support/SpirvTools.h"
#include "support/VulkanRunner.h"
#include "tools/qarn_xlate/Translate.h"

namespace QarnE2e {

namespace fs = std::filesystem;
using DorlXlate::Json;
using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Translated {
    std::vector<std::uint8_t> Spirv;
    Json Result;
};

// Storage-buffer contents by the buffer's constant-buffer slot and word offset.
using BufferData = std::function<std::vector<std::uint32_t>(int cbSlot, int cbOffset)>;

class ComputeRun : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / ("qarn_e2e." + std::to_string(getpid())) /
               (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // A passing test leaves nothing behind.
    void TearDown() override {
        if (!HasFailure()) {
            std::error_code ignored;
            fs::remove_all(dir_, ignored);
            fs::remove(dir_.parent_path(), ignored);
        }
    }

    // Writes code as the code file, translates job (given "code", "key" and, unless set,
    // "arch" sm50 and "stage" cs) and checks the module with spirv-val. Empty on failure.
    Translated TranslateCode(const std::vector<std::uint8_t>& bytes, Json job) {
        const fs::path code = dir_ / "code.bin";
        {
            std::ofstream file(code, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        job["key"] = "shader";
        if (!job.contains("arch")) {
            job["arch"] = "sm50";
        }
        if (!job.contains("stage")) {
            job["stage"] = "cs";
        }
        job["code"] = code.string();
        Translated out;
        const std::optional<std::string> error = DorlXlate::Translate(job, dir_.string());
        EXPECT_FALSE(error.has_value()) << *error;
        if (error) {
            return out;
        }
        const std::string spv = ReadFile(dir_ / "shader.spv");
        out.Spirv.assign(spv.begin(), spv.end());
        out.Result = Json::parse(ReadFile(dir_ / "shader.res.json"));
        if (SpirvTest::HasTool("spirv-val")) {
            EXPECT_EQ(SpirvTest::Validate(out.Spirv), "");
        }
        return out;
    }

    Translated Translate(const MaxwellProgram& program, Json job) {
        return TranslateCode(program.Bytes(), std::move(job));
    }

    // Runs the module with the support buffer at set 0 binding 0, one uniform buffer per "cbufs"
    // entry (contents from cbufs by slot, zero for other slots) and one storage buffer per
    // "sbufs" entry, its contents from data(cb_slot, cb_offset). Returns the storage buffers'
    // contents after the dispatch, in "sbufs" order.
    std::vector<std::vector<std::uint32_t>> RunSlots(const Translated& t, std::uint32_t groups, const BufferData& data,
                                                     const std::map<int, std::vector<std::uint32_t>>& cbufs) {
        VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
        if (!runner.Available()) {
            ADD_FAILURE() << "no Vulkan device: " << runner.Error();
            return {};
        }
        using VulkanTest::BufferBinding;
        using VulkanTest::BufferKind;
        std::vector<BufferBinding> buffers;
        buffers.push_back({0, 0, BufferKind::Uniform, std::vector<std::uint32_t>(1024, 0)});
        for (const Json& cbuf : t.Result.at("cbufs")) {
            std::vector<std::uint32_t> words(16384, 0);
            const auto found = cbufs.find(cbuf.at("slot").get<int>());
            if (found != cbufs.end()) {
                std::copy(found->second.begin(), found->second.end(), words.begin());
            }
            buffers.push_back({0, cbuf.at("binding").get<std::uint32_t>(), BufferKind::Uniform, words});
        }
        const size_t firstStorage = buffers.size();
        for (const Json& sbuf : t.Result.at("sbufs")) {
            buffers.push_back({0, sbuf.at("binding").get<std::uint32_t>(), BufferKind::Storage,
                               data(sbuf.at("cb_slot").get<int>(), sbuf.at("cb_offset").get<int>())});
        }
        const std::string error = runner.Run(SpirvTest::Words(t.Spirv), buffers, groups);
        EXPECT_EQ(error, "") << runner.DeviceName();
        std::vector<std::vector<std::uint32_t>> out;
        for (size_t i = firstStorage; i < buffers.size(); i++) {
            out.push_back(buffers[i].Data);
        }
        return out;
    }

    std::vector<std::vector<std::uint32_t>> Run(const Translated& t, std::uint32_t groups, const BufferData& data,
                                                const std::vector<std::uint32_t>& c1 = {}) {
        return RunSlots(t, groups, data, {{1, c1}});
    }

private:
    fs::path dir_;
};

}  // namespace QarnE2e
