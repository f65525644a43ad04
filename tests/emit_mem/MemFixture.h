#pragma once
// The one-word emission fixture of the integer emitters, with the shader's resource manager
// and a decoded program (for the attribute usage) attached to the context.

#include <memory>
#include <string>
#include <vector>

#include "shader/decoders/DecodedProgram.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/ResourceManager.h"
#include "support/EmitFixture.h"

namespace EmitTest {

class MemFixture : public EmitFixture {
public:
    std::unique_ptr<Translation::ResourceManager> Resources;

    Translation::EmitterContext& Make(Shader::ShaderStage stage = Shader::ShaderStage::Compute) {
        MakeContext(stage);
        Resources = Translator->CreateResourceManager(false);
        Resources->SetCurrentLocalMemory(64, true);
        if (stage == Shader::ShaderStage::Compute) {
            Resources->SetCurrentSharedMemory(256, true);
        }
        Context->ResourceManager = Resources.get();
        auto store = std::make_shared<Shader::Decoders::DecodedProgramStore>(
            std::make_unique<Translation::AttributeUsage>(Accessor));
        Context->Program = Shader::Decoders::DecodedProgram(store);
        return *Context;
    }

    // Emits one word in a fresh context of `stage`; gives the dump.
    std::string EmitIn(std::uint64_t word, Shader::ShaderStage stage = Shader::ShaderStage::Compute) {
        Make(stage);
        return Emit(word);
    }
};

// One word, the IR it appends and the lines it logs.
struct LoggedCase {
    const char* Name;
    std::uint64_t Word;
    const char* Expected;
    std::vector<std::string> Log = {};
};

inline void ExpectLoggedCases(const std::vector<LoggedCase>& cases,
                              Shader::ShaderStage stage = Shader::ShaderStage::Compute, int subgroupSize = 32) {
    for (const LoggedCase& c : cases) {
        MemFixture fixture;
        fixture.Accessor.SubgroupSize = subgroupSize;
        EXPECT_EQ(fixture.EmitIn(c.Word, stage), c.Expected) << c.Name;
        EXPECT_EQ(fixture.Accessor.LogLines, c.Log) << c.Name;
    }
}

}  // namespace EmitTest
