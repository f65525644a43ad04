// Texture queries: size or level count, sample count, and the LOD at given coordinates.

#include <fmt/format.h>

#include "shader/codegen/spirv/InstructionGenerators.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using SG::Lit;
using StructuredIr::AstTextureOperation;
using AT = AggregateType;

// A multisampled texture goes through the usual load: the combined image and sampler is loaded,
// the image is split off with OpImage, and the sample count is read from that image, because
// OpImageQuerySamples accepts a plain image and not a sampled one. The early return emits no load
// at all.
OperationResult GenerateTextureQuerySamples(CodeGenContext& context, AstOperation* op) {
    AstTextureOperation* operation = RequireTextureOperation(op);
    // A texture that is not multisampled has one sample (Vulkan asks only multisampled ones).
    if (!HasFlag(operation->Type, SamplerType::Multisample)) {
        return {AT::S32, context.ConstantS32(1)};
    }
    const SamplerDeclaration& declaration = GetSamplerDeclaration(context, operation);
    size_t cursor = 0;
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, operation, cursor, declaration);
    SpvInstruction* image = context.Image(declaration.ImageType, sampledImage);
    SpvInstruction* s32 = context.TypeS32();
    return {AT::S32, context.ImageQuerySamples(s32, image)};
}

// Index 3 asks for the level count; otherwise component Index of the size. The component count
// follows the declared type: a cube has two, an array one more.
OperationResult GenerateTextureQuerySize(CodeGenContext& context, AstOperation* op) {
    AstTextureOperation* operation = RequireTextureOperation(op);
    const SamplerDeclaration& declaration = GetSamplerDeclaration(context, operation);
    size_t cursor = 0;
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, operation, cursor, declaration);
    SpvInstruction* image = context.Image(declaration.ImageType, sampledImage);
    SpvInstruction* s32 = context.TypeS32();
    // This test comes before the component check, so 3 is not rejected as out of range. The LOD
    // source stays unread on this path.
    if (operation->Index == 3) {
        return {AT::S32, context.ImageQueryLevels(s32, image)};
    }
    const SamplerType type = GetDeclaredSamplerType(context, operation);
    // Worked example: a cube array starts at 2 for the face size and gains 1 for the layer count,
    // so Index may be 0, 1 or 2.
    int count = (type & SamplerType::Mask) == SamplerType::TextureCube ? 2 : SamplerTypeExtensions::Dimensions(type);
    if (HasFlag(type, SamplerType::Array)) {
        count++;
    }
    // SPIR-V allows a size query with an explicit LOD only on images that can have mip levels.
    // Multisampled and buffer textures have none and must use the plain query. The LOD operand is
    // the source at cursor as it stands after the image load.
    const bool withLod = !HasFlag(type, SamplerType::Multisample) && type != SamplerType::TextureBuffer;
    // SPIR-V vectors have at least two components, so a one-component size is a plain scalar. That
    // is also why it is returned below without an extract.
    SpvInstruction* resultType = count == 1 ? s32 : context.TypeVector(s32, Lit(count));
    SpvInstruction* size = nullptr;
    if (withLod) {
        SpvInstruction* lod = context.Get(AT::S32, Source(operation, cursor));
        size = context.ImageQuerySizeLod(resultType, image, lod);
    } else {
        size = context.ImageQuerySize(resultType, image);
    }
    if (count == 1) {
        return {AT::S32, size};
    }
    if (operation->Index < 0 || operation->Index >= count) {
        ThrowInvalidOperation(fmt::format("Size component {} of a {}-component size.", operation->Index, count));
    }
    return {AT::S32, context.CompositeExtract(s32, size, {Lit(operation->Index)})};
}

// The query gives a pair of floats, and Index picks one: 0 is the mip level that would be
// accessed, 1 the computed level of detail relative to the base level. Unlike the size queries, it
// takes the sampled image itself, since the result depends on the sampler's state.
OperationResult GenerateLod(CodeGenContext& context, AstOperation* op) {
    AstTextureOperation* operation = RequireTextureOperation(op);
    // Vulkan computes implicit levels of detail in fragment shaders only (compute shaders would
    // need derivative groups).
    const ShaderStage stage = context.Definitions.Stage;
    if (stage != ShaderStage::Fragment) {
        ThrowNotSupported(fmt::format("Level-of-detail query in a {} shader.", stage));
    }
    const SamplerDeclaration& declaration = GetSamplerDeclaration(context, operation);
    size_t cursor = 0;
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, operation, cursor, declaration);
    // The array layer is not counted here, as OpImageQueryLod takes coordinates without it.
    const int dimensions = SamplerTypeExtensions::Dimensions(operation->Type);
    SpvInstruction* coordinates = nullptr;
    if (dimensions <= 1) {
        coordinates = context.Get(AT::FP32, Source(operation, cursor++));
    } else {
        std::vector<SpvInstruction*> elements;
        for (int i = 0; i < dimensions; i++) {
            // The coordinates follow the image sources one by one, so the cursor must advance in
            // x, y, z order.
            elements.push_back(context.Get(AT::FP32, Source(operation, cursor++)));
        }
        SpvInstruction* f32 = context.TypeFP32();
        SpvInstruction* vector = context.TypeVector(f32, Lit(dimensions));
        coordinates = context.CompositeConstruct(vector, elements);
    }
    SpvInstruction* f32 = context.TypeFP32();
    SpvInstruction* vec2 = context.TypeVector(f32, Lit(2));
    SpvInstruction* lod = context.ImageQueryLod(vec2, sampledImage, coordinates);
    if (operation->Index < 0 || operation->Index > 1) {
        ThrowInvalidOperation(fmt::format("Component {} of the LOD pair.", operation->Index));
    }
    return {AT::FP32, context.CompositeExtract(f32, lod, {Lit(operation->Index)})};
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
