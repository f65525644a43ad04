// What the test runner refuses before any module reaches the driver, and the texts it says.

#include <gtest/gtest.h>

#include "support/VulkanRunner.h"

namespace {

using VulkanTest::BufferBinding;
using VulkanTest::BufferKind;
using VulkanTest::DepthArrayBinding;

// Takes the number of depths apart from the size, so that a row can make the two disagree: 2 x 2 x
// 2 needs 8 depths, and a row passes 4.
DepthArrayBinding Image(uint32_t width, uint32_t height, uint32_t layers, size_t depths) {
    DepthArrayBinding image;
    image.Width = width;
    image.Height = height;
    image.Layers = layers;
    image.Depths.assign(depths, 0.5f);
    return image;
}

struct RefusalCase {
    const char* name;
    BufferKind kind;
    DepthArrayBinding image;
    const char* error;
};

TEST(VulkanRunner, DepthArrayRunsRefuseWhatTheyCannotBind) {
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    ASSERT_TRUE(runner.Available()) << runner.Error();
    // The rows without layers or width have 0 depths, which equals their product of 0. They must
    // still be refused, so comparing the counts alone is not enough.
    const RefusalCase cases[] = {
        {"texel uint buffer", BufferKind::TexelUint, Image(2, 2, 1, 4),
         "texel buffers are not bound together with depth arrays"},
        {"texel sint buffer", BufferKind::TexelSint, Image(2, 2, 1, 4),
         "texel buffers are not bound together with depth arrays"},
        // The buffer kind is checked before the image.
        {"texel buffer and a short image", BufferKind::TexelUint, Image(2, 2, 2, 4),
         "texel buffers are not bound together with depth arrays"},
        {"one layer too few depths", BufferKind::Storage, Image(2, 2, 2, 4),
         "depth array data does not match its size"},
        {"too many depths", BufferKind::Uniform, Image(2, 2, 1, 5), "depth array data does not match its size"},
        {"no layers", BufferKind::Storage, Image(2, 2, 0, 0), "depth array data does not match its size"},
        {"no width", BufferKind::Storage, Image(0, 2, 1, 0), "depth array data does not match its size"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BufferBinding> buffers = {{0, 0, c.kind, {1, 2, 3}}};
        // The module is empty, so the expected text can only come from a check made before the
        // module is used.
        EXPECT_EQ(runner.RunWithDepthArrays({}, buffers, {c.image}, 1), c.error);
        // A refused run must leave the caller's data as it was.
        EXPECT_EQ(buffers[0].Data, (std::vector<uint32_t>{1, 2, 3}));
    }
}

}  // namespace
