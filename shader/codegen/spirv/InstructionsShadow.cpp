// Host-tuned shadow sampling read from the support buffer: the soft-shadow (PCSS) form of a 2D
// array depth compare, and the recognition of the shadow-spread constant in fragment shaders.

#include <array>

#include <fmt/format.h>

#include "shader/codegen/spirv/InstructionGenerators.h"
#include "shader/translator/SupportBuffer.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using SG::ImageOperandsMask;
using SG::Lit;

namespace {

// (x, y) pairs, walked two values at a time.
using OffsetTable = std::array<float, 16>;

// Both tables hold eight pairs. GeneratePcssSample walks them while generating, so each added pair
// lengthens the emitted shader by one more fetch or compare.
struct PcssTables {
    OffsetTable BlockerSearch;
    OffsetTable Filter;
};

// The tables are a function-local static: they are built on the first call, and the returned
// reference stays good for later ones.
const PcssTables& GetPcssTables() {
    static const PcssTables tables{
        {-0.7f, -0.7f, 0.7f, -0.7f, -0.7f, 0.7f, 0.7f, 0.7f, 0.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 1.0f, 0.0f},
        {-0.942f, -0.3991f, 0.9456f, -0.7689f, -0.0942f, -0.9294f, 0.345f, 0.2939f, -0.9159f, 0.4577f, -0.8154f,
         -0.8791f, -0.3828f, 0.2768f, 0.9748f, 0.7565f},
    };
    return tables;
}

// The mask drops bit 0x200, so types that differ only there still match: 0x703 & 0x5FF = 0x503.
// The shape, Array and Shadow bits must all agree.
constexpr uint32_t ShadowArrayTypeMask = 0x5FF;
constexpr uint32_t ShadowArrayType = 0x503;  // Texture2D | Array | Shadow
constexpr int32_t ShadowSpreadElement = 56;

SpvInstruction* ConstantPair(CodeGenContext& context, SpvInstruction* vectorType, SpvInstruction* a,
                             SpvInstruction* b) {
    return context.ConstantComposite(vectorType, {a, b});
}

// Tells whether a value was loaded from an element of a descriptor array. GenerateSampledImageLoad
// reaches such elements through an access chain and loads other descriptors straight from their
// variable, so the pointer's opcode is enough to tell them apart. The operand count is tested
// before operand 0 is read.
bool LoadsThroughChain(const SpvInstruction* value) {
    if (value->Opcode() != SG::Op::OpLoad || value->Operands().Count() == 0) {
        return false;
    }
    const SG::IOperand* pointer = value->Operands()[0];
    return pointer->Kind() == SG::OperandType::Instruction &&
           static_cast<const SpvInstruction*>(pointer)->Opcode() == SG::Op::OpAccessChain;
}

// A sampled image made by OpSampledImage may only be used in its own block: the selection's
// blocks each join image and sampler again. A loaded combined image-sampler is used as it is.
SpvInstruction* SampledImageForBlock(CodeGenContext& context, SpvInstruction* sampledImage) {
    if (sampledImage->Opcode() != SG::Op::OpSampledImage || sampledImage->Operands().Count() != 2) {
        return sampledImage;
    }
    // The image and sampler were loaded before the selection and can be used in either branch;
    // just the join has to be repeated.
    SG::IOperand* image = sampledImage->Operands()[0];
    SG::IOperand* sampler = sampledImage->Operands()[1];
    SpvInstruction* joined = context.SampledImage(sampledImage->ResultType(), image, sampler);
    // A decoration belongs to one result and does not carry over to the new join. An index on
    // either the image or the sampler is enough to need the mark, the same rule
    // GenerateSampledImageLoad applies to its own join.
    const bool indexed = (image->Kind() == SG::OperandType::Instruction &&
                          LoadsThroughChain(static_cast<const SpvInstruction*>(image))) ||
                         (sampler->Kind() == SG::OperandType::Instruction &&
                          LoadsThroughChain(static_cast<const SpvInstruction*>(sampler)));
    if (indexed) {
        MarkNonUniform(context, joined);
    }
    return joined;
}

// Gives null both for a node that is no operand and for an operand that is not constant, so
// IsShadowSpread needs a single null test per source.
const AstOperand* ConstantOperand(AstNode* node) {
    const AstOperand* operand = StructuredIr::AsOperand(node);
    return operand != nullptr && operand->Type == IR::OperandType::Constant ? operand : nullptr;
}

}  // namespace

// Emits a fresh load of one vec4 from the constant buffer at binding 0, in whichever block is
// current. That buffer must already be declared, or the call throws. The result can be used only
// where this block dominates.
SpvInstruction* LoadSupportBufferVector(CodeGenContext& context, int32_t member) {
    auto it = context.ConstantBuffers.find(0);
    if (it == context.ConstantBuffers.end()) {
        ThrowInvalidOperation("The given key '0' was not present in the dictionary.");
    }
    SpvInstruction* f32 = context.TypeFP32();
    SpvInstruction* vec4 = context.TypeVector(f32, Lit(4));
    SpvInstruction* pointerType = context.TypePointer(SG::StorageClass::Uniform, vec4);
    // SPIR-V demands a constant when an access chain steps into a structure member, so the member
    // number is emitted as a constant.
    SpvInstruction* index = context.ConstantS32(member);
    SpvInstruction* pointer = context.AccessChain(pointerType, it->second, index);
    return context.Load(vec4, pointer);
}

// Emits a selection with two complete ways to sample: one plain depth compare, or a blocker search
// followed by an eight-tap filter. The choice is made when the shader runs, from the support
// buffer. Coordinates must be (x, y, layer) in floats. No image operand other than the level is
// taken, so the caller must not come here with offsets, bias or derivatives. On return the merge
// block is current, and later instructions land there.
SpvInstruction* GeneratePcssSample(CodeGenContext& context, SpvInstruction* sampledImage, SpvInstruction* coordinates,
                                   SpvInstruction* reference, SpvInstruction* lod,
                                   const SamplerDeclaration& declaration) {
    const PcssTables& tables = GetPcssTables();
    SpvInstruction* f32 = context.TypeFP32();
    SpvInstruction* s32 = context.TypeS32();
    SpvInstruction* boolType = context.TypeBool();
    SpvInstruction* vec2 = context.TypeVector(f32, Lit(2));
    SpvInstruction* vec3 = context.TypeVector(f32, Lit(3));
    SpvInstruction* vec4 = context.TypeVector(f32, Lit(4));
    SpvInstruction* ivec2 = context.TypeVector(s32, Lit(2));
    SpvInstruction* ivec3 = context.TypeVector(s32, Lit(3));
    SpvInstruction* zeroF = context.Constant(f32, Lit(0.0f));
    SpvInstruction* oneF = context.Constant(f32, Lit(1.0f));

    // Loaded ahead of the branch because the condition needs the scale; the three radii then also
    // dominate the filter block. The components are x = scale, y = smallest radius, z = largest
    // radius, w = search radius.
    SpvInstruction* pcss = LoadSupportBufferVector(context, SupportBuffer::Pcss);
    SpvInstruction* scale = context.CompositeExtract(f32, pcss, {Lit(0)});
    SpvInstruction* minRadius = context.CompositeExtract(f32, pcss, {Lit(1)});
    SpvInstruction* maxRadius = context.CompositeExtract(f32, pcss, {Lit(2)});
    SpvInstruction* searchRadius = context.CompositeExtract(f32, pcss, {Lit(3)});

    SpvInstruction* filterLabel = context.Label();
    SpvInstruction* plainLabel = context.Label();
    SpvInstruction* mergeLabel = context.Label();
    // A zero or negative scale turns the filter off. The comparison is ordered, so a NaN scale
    // also gives false and takes the plain path.
    SpvInstruction* enabled = context.FOrdGreaterThan(boolType, scale, zeroF);
    // The merge instruction must stand directly before the conditional branch, so nothing may be
    // emitted between these two calls.
    context.SelectionMerge(mergeLabel, SG::SelectionControlMask::MaskNone);
    context.BranchConditional(enabled, filterLabel, plainLabel);

    context.AddLabel(plainLabel);
    SpvInstruction* plainImage = SampledImageForBlock(context, sampledImage);
    SpvInstruction* plain =
        context.ImageSampleDrefExplicitLod(f32, plainImage, coordinates, reference, ImageOperandsMask::Lod, {lod});
    context.Branch(mergeLabel);

    context.AddLabel(filterLabel);
    SpvInstruction* filterImage = SampledImageForBlock(context, sampledImage);
    // A fetch works on a bare image without its sampler. The image is taken from this block's own
    // join, because a joined sampled image may not be consumed in another block.
    SpvInstruction* image = context.Image(declaration.ImageType, filterImage);
    SpvInstruction* lodZero = context.ConstantS32(0);
    // For an arrayed 2D image the size is (width, height, layers), hence three components, of
    // which the shuffle keeps two. Level 0 is queried because the blocker fetches also read level
    // 0, whatever level the shader asked for.
    SpvInstruction* size = context.ImageQuerySizeLod(ivec3, image, lodZero);
    SpvInstruction* sizeXY = context.VectorShuffle(ivec2, size, size, {Lit(0), Lit(1)});
    SpvInstruction* sizeF = context.ConvertSToF(vec2, sizeXY);
    SpvInstruction* oneI = context.ConstantS32(1);
    SpvInstruction* onesI = ConstantPair(context, ivec2, oneI, oneI);
    // The highest texel that can be fetched: a 1024 by 512 level gives (1023, 511).
    SpvInstruction* maxTexel = context.ISub(ivec2, sizeXY, onesI);
    SpvInstruction* zeroI = context.ConstantS32(0);
    SpvInstruction* zerosI = ConstantPair(context, ivec2, zeroI, zeroI);
    SpvInstruction* uv = context.VectorShuffle(vec2, coordinates, coordinates, {Lit(0), Lit(1)});
    SpvInstruction* layerF = context.CompositeExtract(f32, coordinates, {Lit(2)});
    // The fetch takes the layer as an integer and the compare takes it as a float, so both forms
    // are kept. The float was converted from an integer in AssemblePVector, and truncation gives
    // that integer back.
    SpvInstruction* layerI = context.ConvertFToS(s32, layerF);
    // Radii are in normalised coordinates, since they scale offsets that are added to uv. With a
    // radius of 0.002, the entry 0.7 moves the lookup by 0.0014, about 1.4 texels on a 1024-wide
    // map.
    SpvInstruction* searchScale = context.CompositeConstruct(vec2, {searchRadius, searchRadius});

    SpvInstruction* blockerSum = zeroF;
    SpvInstruction* blockerCount = zeroF;
    // The loop runs in the generator, not in the shader: it unrolls into eight straight-line
    // fetches and leaves no branch inside the filter block.
    for (size_t i = 0; i + 1 < tables.BlockerSearch.size(); i += 2) {
        SpvInstruction* a = context.Constant(f32, Lit(tables.BlockerSearch[i]));
        SpvInstruction* b = context.Constant(f32, Lit(tables.BlockerSearch[i + 1]));
        SpvInstruction* offset = ConstantPair(context, vec2, a, b);
        SpvInstruction* scaledOffset = context.FMul(vec2, offset, searchScale);
        SpvInstruction* position = context.FAdd(vec2, uv, scaledOffset);
        SpvInstruction* texelF = context.FMul(vec2, position, sizeF);
        SpvInstruction* texelI = context.ConvertFToS(ivec2, texelF);
        // Fetches bypass the sampler's address mode, so positions past an edge are pulled back
        // here. On a 1024-wide map, x = 1.001 gives texel 1025, which becomes 1023; x = -0.001
        // gives -1, which becomes 0.
        SpvInstruction* texel = context.GlslSClamp(ivec2, texelI, zerosI, maxTexel);
        SpvInstruction* texelX = context.CompositeExtract(s32, texel, {Lit(0)});
        SpvInstruction* texelY = context.CompositeExtract(s32, texel, {Lit(1)});
        SpvInstruction* fetchAt = context.CompositeConstruct(ivec3, {texelX, texelY, layerI});
        SpvInstruction* fetched = context.ImageFetch(vec4, image, fetchAt, ImageOperandsMask::Lod, {lodZero});
        SpvInstruction* depth = context.CompositeExtract(f32, fetched, {Lit(0)});
        // The raw depth must be strictly nearer than the reference; an equal depth does not count
        // as a blocker.
        SpvInstruction* isBlocker = context.FOrdLessThan(boolType, depth, reference);
        // A select in place of a branch lets non-blockers add zero to both sum and count, so they
        // don't pull the average down. Depths 0.2 and 0.4 under a reference of 0.6 give sum 0.6,
        // count 2 and average 0.3.
        SpvInstruction* blockerDepth = context.Select(f32, isBlocker, depth, zeroF);
        blockerSum = context.FAdd(f32, blockerSum, blockerDepth);
        SpvInstruction* counted = context.Select(f32, isBlocker, oneF, zeroF);
        blockerCount = context.FAdd(f32, blockerCount, counted);
    }

    // With no blockers the count is 0, and dividing by it would give NaN. The divisor is raised to
    // 1, and the meaningless average is discarded by the select below.
    SpvInstruction* divisor = context.GlslFMax(f32, blockerCount, oneF);
    SpvInstruction* average = context.FDiv(f32, blockerSum, divisor);
    SpvInstruction* found = context.FOrdGreaterThan(boolType, blockerCount, zeroF);
    SpvInstruction* distance = context.FSub(f32, reference, average);
    SpvInstruction* penumbra = context.FMul(f32, distance, scale);
    // Without this select, a lookup with no blocker would have an average of 0 and the widest
    // penumbra. It gets 0 instead, which the clamp raises to the smallest radius.
    SpvInstruction* unclamped = context.Select(f32, found, penumbra, zeroF);
    // The radius grows with the gap to the blockers: reference 0.6, average 0.4 and scale 0.05
    // give 0.01, cut to 0.004 if that is the largest radius. The clamp is defined only while the
    // smallest radius does not exceed the largest.
    SpvInstruction* radius = context.GlslFClamp(f32, unclamped, minRadius, maxRadius);
    SpvInstruction* filterScale = context.CompositeConstruct(vec2, {radius, radius});

    SpvInstruction* sum = zeroF;
    for (size_t i = 0; i + 1 < tables.Filter.size(); i += 2) {
        SpvInstruction* a = context.Constant(f32, Lit(tables.Filter[i]));
        SpvInstruction* b = context.Constant(f32, Lit(tables.Filter[i + 1]));
        SpvInstruction* offset = ConstantPair(context, vec2, a, b);
        SpvInstruction* scaledOffset = context.FMul(vec2, offset, filterScale);
        SpvInstruction* position = context.FAdd(vec2, uv, scaledOffset);
        SpvInstruction* x = context.CompositeExtract(f32, position, {Lit(0)});
        SpvInstruction* y = context.CompositeExtract(f32, position, {Lit(1)});
        SpvInstruction* sampleAt = context.CompositeConstruct(vec3, {x, y, layerF});
        // Each tap is a depth compare at the caller's level and on the same layer; only x and y
        // move.
        SpvInstruction* sample =
            context.ImageSampleDrefExplicitLod(f32, filterImage, sampleAt, reference, ImageOperandsMask::Lod, {lod});
        sum = context.FAdd(f32, sum, sample);
    }
    // One over the number of pairs, since the table holds two floats per pair: 2 / 16 = 0.125. It
    // follows the table's length by itself.
    const float meanFactor = 2.0f / static_cast<float>(tables.Filter.size());
    SpvInstruction* factor = context.Constant(f32, Lit(meanFactor));
    SpvInstruction* filtered = context.FMul(f32, sum, factor);
    context.Branch(mergeLabel);

    context.AddLabel(mergeLabel);
    // The phi must open the merge block and must name the blocks that branch to it. Neither path
    // emits a further label, so filterLabel and plainLabel are still those blocks; if a path is
    // ever split, its last block has to be named here.
    return context.Phi(f32, {filtered, filterLabel, plain, plainLabel});
}

// Recognises a load by its shape and emits nothing. The four sources must be constants for
// binding, field, element and component, so a dynamically indexed load is never matched.
bool IsShadowSpread(CodeGenContext& context, AstOperation* operation) {
    if (context.Definitions.Stage != ShaderStage::Fragment) {
        return false;
    }
    if (operation->StorageKind != IR::StorageKind::ConstantBuffer || operation->Sources.size() != 4) {
        return false;
    }
    const AstOperand* binding = ConstantOperand(operation->Sources[0]);
    const AstOperand* field = ConstantOperand(operation->Sources[1]);
    const AstOperand* element = ConstantOperand(operation->Sources[2]);
    const AstOperand* component = ConstantOperand(operation->Sources[3]);
    if (binding == nullptr || field == nullptr || element == nullptr || component == nullptr) {
        return false;
    }
    // Field 0 is the guest buffer's vector array; only its x and y components are scaled.
    if (field->Value != 0 || element->Value != ShadowSpreadElement || component->Value < 0 || component->Value >= 2) {
        return false;
    }
    // The binding is resolved after the indices have matched. An unknown binding is a plain no,
    // not an error, and the buffer named here is left out even when its indices fit.
    const StructuredIr::BufferDefinition* buffer = context.Properties.ConstantBuffers.Find(binding->Value);
    if (buffer == nullptr || buffer->Name == "fp_c4") {
        return false;
    }
    // One declared 2D array shadow texture anywhere in the shader is enough; no link between that
    // texture and this load is checked.
    for (const auto& [key, texture] : context.Properties.Textures) {
        (void)key;
        if ((static_cast<uint32_t>(texture.Type) & ShadowArrayTypeMask) == ShadowArrayType) {
            return true;
        }
    }
    return false;
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
