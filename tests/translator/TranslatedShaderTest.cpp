/*
 * Checks that a helper function manager keeps appending to the right function list while the
 * shader holding both is first move-constructed and then move-assigned. A new helper's id is its
 * index in that list.
 */
#include <utility>

#include <gtest/gtest.h>

#include "shader/translator/Translation/HelperFunctionManager.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "support/TestGpuAccessor.h"

namespace Vesmorn::Graphics::Shader::Translation {
namespace {

// Helpers requested after the shader moved land in the moved shader's function list.
TEST(TranslatedShaderTest, HelperManagerFollowsTheFunctionListWhenTheShaderMoves) {
    Testing::TestGpuAccessor accessor;
    TranslatedShader first;
    // Two null entries occupy ids 0 and 1, so the first helper gets 2 and the second 3.
    first.Functions.assign(2, nullptr);
    first.Hfm = CreateHelperFunctionManager(first.Functions, accessor, ShaderStage::Compute);

    TranslatedShader moved(std::move(first));
    const std::int32_t id = moved.Hfm->GetOrCreateFunctionId(HelperFunctionName::ConvertFloatToDouble);
    EXPECT_EQ(id, 2);
    ASSERT_EQ(moved.Functions.size(), 3u);
    EXPECT_NE(moved.Functions[2], nullptr);

    TranslatedShader assigned;
    assigned = std::move(moved);
    const std::int32_t next = assigned.Hfm->GetOrCreateFunctionId(HelperFunctionName::ConvertDoubleToFloat);
    EXPECT_EQ(next, 3);
    ASSERT_EQ(assigned.Functions.size(), 4u);
    // A helper created before the second move is still known: asking again returns 2, not a new
    // id.
    EXPECT_EQ(assigned.Hfm->GetOrCreateFunctionId(HelperFunctionName::ConvertFloatToDouble), 2);
}

}  // namespace
}  // namespace Vesmorn::Graphics::Shader::Translation
