// Compute runs with depth 2D array images bound as comparing combined image samplers.

#include "support/VulkanDepthArrays.h"

namespace VulkanTest {

namespace {

// One run with depth array images: the images and the sampler are destroyed by the destructor,
// everything else by the ComputeRun.
class DepthArrayRun {
public:
    // f_ only refers to the function table behind device.f, so that table must outlive this
    // object; the handles are copied.
    explicit DepthArrayRun(const ComputeDevice& device) : run_(device), f_(device.f), device_(device.device) {}
    DepthArrayRun(const DepthArrayRun&) = delete;
    DepthArrayRun& operator=(const DepthArrayRun&) = delete;
    ~DepthArrayRun();

    std::string Run(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers,
                    const std::vector<DepthArrayBinding>& images, uint32_t groupsX);

private:
    struct Image {
        VkImage image = VK_NULL_HANDLE;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        VkImageView view = VK_NULL_HANDLE;
        HostBuffer staging;
    };

    std::string MakeImage(const DepthArrayBinding& binding, Image& image);
    std::string MakeSampler();
    // Copies each image from its staging buffer and leaves it ready for shader reads.
    void RecordUploads(VkCommandBuffer commands, const std::vector<DepthArrayBinding>& images) const;

    // First member: destroyed after the images whose memory it owns.
    ComputeRun run_;
    const DeviceFunctions& f_;
    VkDevice device_;
    // images_[i] is made from entry i of the list given to Run, and RecordUploads and the
    // descriptors rely on that pairing.
    std::vector<Image> images_;
    VkSampler sampler_ = VK_NULL_HANDLE;
};

// The body runs before any member is destroyed, so views and images go while run_ still holds
// their memory. Run fills images_ with null handles before creating anything, so the null checks
// also cover a run that stopped halfway through MakeImage.
DepthArrayRun::~DepthArrayRun() {
    if (sampler_ != VK_NULL_HANDLE) f_.vkDestroySampler(device_, sampler_, nullptr);
    for (const Image& image : images_) {
        if (image.view != VK_NULL_HANDLE) f_.vkDestroyImageView(device_, image.view, nullptr);
        if (image.image != VK_NULL_HANDLE) f_.vkDestroyImage(device_, image.image, nullptr);
    }
}

// Fills image step by step and returns at the first failure. Handles made up to then stay in
// image, where the destructor finds them, so no error path cleans up by itself.
std::string DepthArrayRun::MakeImage(const DepthArrayBinding& binding, Image& image) {
    // The cast comes first so that the whole product is computed as size_t and not in 32 bits. A 4
    // x 2 image with 3 layers needs 24 texels, which is 96 bytes of staging data.
    const size_t texels = static_cast<size_t>(binding.Width) * binding.Height * binding.Layers;
    // The size comparison alone would accept a zero dimension with empty Depths (0 == 0), but
    // Vulkan allows no image with a zero extent or no layers.
    if (binding.Width == 0 || binding.Height == 0 || binding.Layers == 0 || binding.Depths.size() != texels) {
        return "depth array data does not match its size";
    }
    const VkDeviceSize bytes = texels * sizeof(float);
    std::string error =
        run_.MakeBuffer(VK_BUFFER_USAGE_TRANSFER_SRC_BIT, binding.Depths.data(), bytes, bytes, false, image.staging);
    if (!error.empty()) return error;
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_D32_SFLOAT;
    info.extent = {binding.Width, binding.Height, 1};
    info.mipLevels = 1;
    info.arrayLayers = binding.Layers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // The image has optimal tiling, whose texel order is up to the driver, so the depths cannot
    // simply be written into its memory. They arrive by a copy from the staging buffer, hence the
    // transfer usage beside the sampled one.
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkResult r = f_.vkCreateImage(device_, &info, nullptr, &image.image);
    if (r != VK_SUCCESS) return Describe("vkCreateImage", r);
    VkMemoryRequirements requirements{};
    f_.vkGetImageMemoryRequirements(device_, image.image, &requirements);
    // Size, alignment and usable memory types are known only once the image exists, and the memory
    // has to be bound before a view can be made.
    error = run_.AllocateHostMemory(requirements, nullptr, image.memory);
    if (!error.empty()) return error;
    r = f_.vkBindImageMemory(device_, image.image, image.memory, 0);
    if (r != VK_SUCCESS) return Describe("vkBindImageMemory", r);
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = image.image;
    // The view stays an array even when Layers is 1, so that it matches a shader that declares an
    // arrayed image.
    view.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    view.format = VK_FORMAT_D32_SFLOAT;
    view.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, binding.Layers};
    r = f_.vkCreateImageView(device_, &view, nullptr, &image.view);
    return r == VK_SUCCESS ? "" : Describe("vkCreateImageView", r);
}

std::string DepthArrayRun::MakeSampler() {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_NEAREST;
    info.minFilter = VK_FILTER_NEAREST;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    // With comparison on, a lookup yields the result of the test and not the depth: reference 0.5
    // gives 1 against a stored 0.75 and 0 against 0.25.
    info.compareEnable = VK_TRUE;
    info.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    info.minLod = 0.0f;
    info.maxLod = 0.0f;
    info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    const VkResult r = f_.vkCreateSampler(device_, &info, nullptr, &sampler_);
    return r == VK_SUCCESS ? "" : Describe("vkCreateSampler", r);
}

void DepthArrayRun::RecordUploads(VkCommandBuffer commands, const std::vector<DepthArrayBinding>& images) const {
    // images must be the list that Run built images_ from, since both are indexed by i.
    for (size_t i = 0; i < images.size(); i++) {
        const VkImageSubresourceRange range = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, images[i].Layers};
        VkImageMemoryBarrier toCopy{};
        toCopy.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        toCopy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        // UNDEFINED discards the old contents, which is fine because the copy overwrites every
        // texel of every layer. Nothing earlier has to be waited for, so srcAccessMask stays 0.
        toCopy.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        toCopy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        toCopy.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toCopy.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toCopy.image = images_[i].image;
        toCopy.subresourceRange = range;
        f_.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                                nullptr, 0, nullptr, 1, &toCopy);
        // The buffer offset, row length and image height stay 0, which means tightly packed data
        // from the start of the buffer. In a 4 x 2 image, layer 1 therefore begins at byte 32,
        // matching the order of Depths.
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, images[i].Layers};
        region.imageExtent = {images[i].Width, images[i].Height, 1};
        f_.vkCmdCopyBufferToImage(commands, images_[i].staging.buffer, images_[i].image,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // The copy keeps the image, range and queue family fields; only the access masks and
        // layouts change. This barrier makes the dispatch wait for the copy, as it could otherwise
        // sample texels that are not written yet.
        VkImageMemoryBarrier toRead = toCopy;
        toRead.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toRead.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        toRead.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        toRead.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        f_.vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0,
                                nullptr, 0, nullptr, 1, &toRead);
    }
}

std::string DepthArrayRun::Run(const std::vector<uint32_t>& spirv, std::vector<BufferBinding>& buffers,
                               const std::vector<DepthArrayBinding>& images, uint32_t groupsX) {
    // Checked before any Vulkan object is made. DispatchBound takes a single extra descriptor
    // type, which is the combined image sampler here, whereas VulkanRunner::Run passes the storage
    // texel buffer type in that place.
    for (const BufferBinding& buffer : buffers) {
        if (buffer.Kind != BufferKind::Storage && buffer.Kind != BufferKind::Uniform) {
            return "texel buffers are not bound together with depth arrays";
        }
    }
    // All entries exist with null handles before the first is filled, so the destructor can walk
    // the whole vector after a failure at any index.
    images_.assign(images.size(), Image{});
    for (size_t i = 0; i < images.size(); i++) {
        std::string error = MakeImage(images[i], images_[i]);
        if (!error.empty()) return error;
    }
    std::string error = MakeSampler();
    if (!error.empty()) return error;
    std::vector<Descriptor> descriptors(images.size());
    for (size_t i = 0; i < images.size(); i++) {
        descriptors[i].Set = images[i].Set;
        descriptors[i].Binding = images[i].Binding;
        descriptors[i].Type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        // The layout named here must be the one RecordUploads leaves the image in. All images
        // share the one sampler, so it has to exist before this loop.
        descriptors[i].Image = {sampler_, images_[i].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    }
    // The callback puts the upload commands into the command buffer of the run. It captures images
    // by reference, which stays valid because the caller's list outlives this call.
    return run_.DispatchBound(
        spirv, buffers, descriptors, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
        [&](VkCommandBuffer commands) { RecordUploads(commands, images); }, groupsX, 1, 1);
}

}  // namespace

std::string RunDepthArrays(const ComputeDevice& device, const std::vector<uint32_t>& spirv,
                           std::vector<BufferBinding>& buffers, const std::vector<DepthArrayBinding>& images,
                           uint32_t groupsX) {
    // A fresh object for each call: its destructor releases the images and the sampler on success
    // and on failure alike.
    DepthArrayRun run(device);
    return run.Run(spirv, buffers, images, groupsX);
}

}  // namespace VulkanTest
