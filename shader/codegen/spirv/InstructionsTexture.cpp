// Texture sampling: the sampled-image load (with descriptor-array indexing), the operand
// assembly of TextureSample and the choice of its image instruction, and the component
// selection shared by the image and query generators.

#include <bit>

#include <fmt/format.h>

#include "shader/codegen/spirv/InstructionGenerators.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using IR::TextureFlags;
using SG::ImageOperandsMask;
using SG::Lit;
using StructuredIr::AstTextureOperation;
using AT = AggregateType;

namespace {

// Shared lookup for the sampler, image and sampler type maps. A missing binding throws with the
// pair in the message and inserts no empty entry. The result refers into the map, so it is good
// while that entry exists.
template <class Map>
const auto& FindDeclaration(const Map& map, const SetBindingPair& pair) {
    auto it = map.find(pair);
    if (it == map.end()) {
        ThrowInvalidOperation(fmt::format("The given key '{}' was not present in the dictionary.", pair.ToString()));
    }
    return it->second;
}

// The working state of one TextureSample: the source cursor and the operand readers.
struct SampleState {
    CodeGenContext& context;
    AstTextureOperation* operation;
    // Index of the next unread source. GenerateSampledImageLoad advances it too, so coordinates
    // begin after the descriptor indices. There is no lookup by name: reading out of order or
    // skipping a source shifts everything behind it.
    size_t cursor = 0;
    // The initial -1 equals no element index, so without an array no coordinate is treated as a
    // layer.
    int layerPosition = -1;
    bool intCoords = false;
    // Starts true and is only ever cleared, so one non-constant vector among four gather offsets
    // makes the whole set count as non-constant.
    bool offsetsConstant = true;

    AT CoordType() const { return intCoords ? AT::S32 : AT::FP32; }

    // Each call consumes a source. Two calls inside one argument list would run in an unspecified
    // order, so store each result before the next read.
    SpvInstruction* Src(AT type) { return context.Get(type, Source(operation, cursor++)); }

    SpvInstruction* VectorType(AT element, int count) {
        SpvInstruction* scalar = context.GetType(element);
        return context.TypeVector(scalar, Lit(count));
    }

    // The count includes the layer. A count of one gives a bare scalar, because SPIR-V has no
    // one-component vectors.
    SpvInstruction* AssemblePVector(int count) {
        if (count <= 1) {
            return Src(CoordType());
        }
        std::vector<SpvInstruction*> elements;
        for (int i = 0; i < count; i++) {
            if (i == layerPosition) {
                // The layer source is an integer even beside float coordinates, and a vector needs
                // one element type. For a 2D array, sources x, y and layer 3 become (x, y, 3.0);
                // for a texel fetch the 3 stays an integer.
                SpvInstruction* layer = Src(AT::S32);
                if (!intCoords) {
                    SpvInstruction* f32 = context.TypeFP32();
                    layer = context.ConvertSToF(f32, layer);
                }
                elements.push_back(layer);
            } else {
                elements.push_back(Src(CoordType()));
            }
        }
        SpvInstruction* type = VectorType(CoordType(), count);
        return context.CompositeConstruct(type, elements);
    }

    // Called with the dimensions alone, never the layer, since a gradient has no component for the
    // array layer.
    SpvInstruction* AssembleDerivativesVector(int count) {
        if (count <= 1) {
            return Src(AT::FP32);
        }
        std::vector<SpvInstruction*> elements;
        for (int i = 0; i < count; i++) {
            elements.push_back(Src(AT::FP32));
        }
        SpvInstruction* type = VectorType(AT::FP32, count);
        return context.CompositeConstruct(type, elements);
    }

    // Besides the vector, this records in offsetsConstant whether it could be built from
    // constants; the caller picks the image operand by that.
    SpvInstruction* AssembleOffsetVector(int count) {
        if (count <= 1) {
            SpvInstruction* value = Src(AT::S32);
            if (value->Opcode() != SG::Op::OpConstant) {
                offsetsConstant = false;
            }
            return value;
        }
        std::vector<SpvInstruction*> elements;
        bool allConstant = true;
        for (int i = 0; i < count; i++) {
            // The source is read before the constant test, so the cursor still advances for
            // elements after a non-constant one.
            SpvInstruction* value = Src(AT::S32);
            allConstant = allConstant && value->Opcode() == SG::Op::OpConstant;
            elements.push_back(value);
        }
        SpvInstruction* type = VectorType(AT::S32, count);
        if (allConstant) {
            // A constant composite may hold only constants, and the constant offset operands
            // accept only such a value.
            return context.ConstantComposite(type, elements);
        }
        offsetsConstant = false;
        return context.CompositeConstruct(type, elements);
    }
};

// Coordinates with NaN components replaced by zero.
SpvInstruction* ZeroNans(CodeGenContext& context, SpvInstruction* coordinates, int count) {
    SpvInstruction* f32 = context.TypeFP32();
    SpvInstruction* zero = context.Constant(f32, Lit(0.0f));
    SpvInstruction* boolType = context.TypeBool();
    SpvInstruction* coordType = f32;
    // The NaN test and the select work per component, so the boolean, zero and result types must
    // have as many components as the coordinates. (NaN, 0.5) becomes (0, 0.5).
    if (count > 1) {
        boolType = context.TypeVector(boolType, Lit(count));
        coordType = context.TypeVector(f32, Lit(count));
        std::vector<SpvInstruction*> zeros(static_cast<size_t>(count), zero);
        zero = context.ConstantComposite(coordType, zeros);
    }
    SpvInstruction* isNan = context.IsNan(boolType, coordinates);
    return context.Select(coordType, isNan, zero, coordinates);
}

// floor(clamp(r, 0, 1) * 65535 + 0.5) / 65535, the reference as a 16-bit depth value.
SpvInstruction* QuantiseReference(CodeGenContext& context, SpvInstruction* reference) {
    SpvInstruction* f32 = context.TypeFP32();
    SpvInstruction* zero = context.Constant(f32, Lit(0.0f));
    SpvInstruction* one = context.Constant(f32, Lit(1.0f));
    // Clamping first bounds the rounding: 1.2 becomes 1, then 65535.5, then 65535. A reference of
    // 0.5 becomes 32767.5 + 0.5 = 32768, about 0.5000076 after the division.
    SpvInstruction* clamped = context.GlslFClamp(f32, reference, zero, one);
    SpvInstruction* scale = context.Constant(f32, Lit(65535.0f));
    SpvInstruction* scaled = context.FMul(f32, clamped, scale);
    SpvInstruction* half = context.Constant(f32, Lit(0.5f));
    SpvInstruction* rounded = context.FAdd(f32, scaled, half);
    SpvInstruction* floored = context.GlslFloor(f32, rounded);
    // The float nearest to 1 / 65535, given by its bits: 2^-16 * (1 + 2^-16). Multiplying 65535 by
    // it rounds to exactly 1.0, so the top of the range is kept.
    SpvInstruction* inverse = context.Constant(f32, Lit(0x37800080u));
    return context.FMul(f32, floored, inverse);
}

}  // namespace

// A checked downcast that throws instead of returning null, so callers can use the result straight
// away.
AstTextureOperation* RequireTextureOperation(AstOperation* operation) {
    AstTextureOperation* texture = StructuredIr::AsTextureOperation(operation);
    if (texture == nullptr) {
        ThrowInvalidOperation(fmt::format("{} is not a texture operation.", operation->Inst));
    }
    return texture;
}

// Does nothing when the host lacks the feature, so callers may mark without asking first.
void MarkNonUniform(CodeGenContext& context, SpvInstruction* instruction) {
    if (!context.HostCapabilities.NonUniformMarking) {
        return;
    }
    // The flag lets the extension and its capabilities be declared with the first marked
    // instruction; later calls add just the decoration.
    if (!context.NonUniformIndexingAdded) {
        context.AddExtension("SPV_EXT_descriptor_indexing");
        context.AddCapabilityOnce(SG::Capability::ShaderNonUniform);
        context.AddCapabilityOnce(SG::Capability::SampledImageArrayNonUniformIndexing);
        context.AddCapabilityOnce(SG::Capability::StorageImageArrayNonUniformIndexing);
        context.NonUniformIndexingAdded = true;
    }
    context.Decorate(instruction, SG::Decoration::NonUniform);
}

// Reads up to two sources: the texture's array index, then the sampler's. Each is present only if
// its declaration is indexed, so the cursor moves by zero, one or two. Whether the sampler's index
// is read also depends on the sampler having a binding of its own.
SpvInstruction* GenerateSampledImageLoad(CodeGenContext& context, AstTextureOperation* operation, size_t& cursor,
                                         const SamplerDeclaration& declaration) {
    SpvInstruction* pointer = declaration.Image;
    if (declaration.IsIndexed) {
        SpvInstruction* index = context.Get(AT::S32, Source(operation, cursor++));
        pointer = context.AccessChain(declaration.ImagePointerType, declaration.Image, index);
        // The mark does not spread from an operand to a result, so the pointer, the loaded value
        // and the joined image are each decorated.
        MarkNonUniform(context, pointer);
    }
    // A negative sampler binding means that image and sampler share one descriptor, which is
    // loaded whole and needs no join.
    if (operation->SamplerBinding < 0) {
        SpvInstruction* combined = context.Load(declaration.SampledImageType, pointer);
        if (declaration.IsIndexed) {
            MarkNonUniform(context, combined);
        }
        return combined;
    }
    SpvInstruction* image = context.Load(declaration.ImageType, pointer);
    if (declaration.IsIndexed) {
        MarkNonUniform(context, image);
    }
    const SamplerDeclaration& samplerDeclaration =
        FindDeclaration(context.Samplers, operation->GetSamplerSetAndBinding());
    SpvInstruction* samplerPointer = samplerDeclaration.Image;
    if (samplerDeclaration.IsIndexed) {
        SpvInstruction* index = context.Get(AT::S32, Source(operation, cursor++));
        samplerPointer = context.AccessChain(samplerDeclaration.ImagePointerType, samplerDeclaration.Image, index);
        MarkNonUniform(context, samplerPointer);
    }
    SpvInstruction* sampler = context.Load(samplerDeclaration.ImageType, samplerPointer);
    if (samplerDeclaration.IsIndexed) {
        MarkNonUniform(context, sampler);
    }
    SpvInstruction* sampled = context.SampledImage(declaration.SampledImageType, image, sampler);
    if (declaration.IsIndexed || samplerDeclaration.IsIndexed) {
        MarkNonUniform(context, sampled);
    }
    return sampled;
}

// Expects a four-component value and a type with as many elements as the mask has bits in its low
// four. Mask 0b1010 takes components 1 and 3 into a two-element vector. An empty mask has no
// result type and throws.
SpvInstruction* GetSwizzledResult(CodeGenContext& context, SpvInstruction* value, AT swizzledType, int32_t mask) {
    const uint32_t bits = static_cast<uint32_t>(mask) & 0xFu;
    if (bits == 0) {
        ThrowInvalidOperation("Texture operation without any component to write.");
    }
    SpvInstruction* type = context.GetType(swizzledType);
    if ((swizzledType & AT::ElementCountMask) != AT::Invalid) {
        std::vector<SG::LiteralInteger*> components;
        for (int32_t i = 0; i < 4; i++) {
            if ((bits & (1u << i)) != 0) {
                components.push_back(Lit(i));
            }
        }
        return context.VectorShuffle(type, value, value, components);
    }
    // With a scalar type the lowest set bit names the component: mask 0b0100 gives 2. The zero
    // mask, for which the count would be 32, has been ruled out above.
    return context.CompositeExtract(type, value, {Lit(std::countr_zero(bits))});
}

const SamplerDeclaration& GetSamplerDeclaration(CodeGenContext& context, AstTextureOperation* operation) {
    return FindDeclaration(context.Samplers, operation->GetTextureSetAndBinding());
}

const ImageDeclaration& GetImageDeclaration(CodeGenContext& context, AstTextureOperation* operation) {
    return FindDeclaration(context.Images, operation->GetTextureSetAndBinding());
}

SamplerType GetDeclaredSamplerType(CodeGenContext& context, AstTextureOperation* operation) {
    return FindDeclaration(context.SamplersTypes, operation->GetTextureSetAndBinding());
}

// Sources are read in a fixed order: descriptor indices, coordinates, reference, derivatives,
// sample or level, offsets, bias, gather component. Next the image operands are assembled, then
// one instruction form is chosen, and last the result is cut down to the requested components. The
// flags decide which sources exist, so a condition changed in the reading part must agree with
// whatever lays the sources out.
OperationResult GenerateTextureSample(CodeGenContext& context, AstOperation* op) {
    AstTextureOperation* operation = RequireTextureOperation(op);
    TextureFlags flags = operation->Flags;
    const SamplerType type = operation->Type;
    const bool isArray = HasFlag(type, SamplerType::Array);
    const bool isShadow = HasFlag(type, SamplerType::Shadow);
    const bool isMultisample = HasFlag(type, SamplerType::Multisample);
    const bool isGather = HasFlag(flags, TextureFlags::Gather);
    const bool hasDerivatives = HasFlag(flags, TextureFlags::Derivatives);
    const bool hasOffset = HasFlag(flags, TextureFlags::Offset);
    // A single offset takes precedence: with both flags set, one offset vector is read and not
    // four.
    const bool hasOffsets = HasFlag(flags, TextureFlags::Offsets) && !hasOffset;
    const int dimensions = SamplerTypeExtensions::Dimensions(type);

    // Forms Vulkan has no instruction for.
    const SamplerType shape = type & SamplerType::Mask;
    if (isGather && shape != SamplerType::Texture2D && shape != SamplerType::TextureCube) {
        ThrowNotSupported("Gather from a texture that is neither 2D nor cube.");
    }
    if ((hasOffset || hasOffsets) && shape == SamplerType::TextureCube) {
        ThrowNotSupported("Texel offset on a cube texture.");
    }

    SampleState state{context, operation};
    state.intCoords = HasFlag(flags, TextureFlags::IntCoords);
    const SamplerDeclaration& declaration = GetSamplerDeclaration(context, operation);
    SpvInstruction* sampledImage = GenerateSampledImageLoad(context, operation, state.cursor, declaration);

    const int coordCount = dimensions + (isArray ? 1 : 0);
    if (isArray) {
        // The layer follows the spatial coordinates, so its index equals their number: 2 for a 2D
        // array with three coordinates.
        state.layerPosition = dimensions;
    }
    SpvInstruction* coordinates = state.AssemblePVector(coordCount);
    // Integer coordinates cannot be NaN, and the NaN test accepts floats only.
    if (!state.intCoords) {
        coordinates = ZeroNans(context, coordinates, coordCount);
    }

    SpvInstruction* reference = nullptr;
    if (isShadow) {
        // Vulkan has no depth compare on 3D images.
        if ((type & SamplerType::Mask) == SamplerType::Texture3D) {
            ThrowNotSupported("Depth compare sampling of a 3D texture.");
        }
        reference = state.Src(AT::FP32);
        if (isArray) {
            reference = QuantiseReference(context, reference);
        }
    }
    SpvInstruction* dX = nullptr;
    SpvInstruction* dY = nullptr;
    if (hasDerivatives) {
        dX = state.AssembleDerivativesVector(dimensions);
        dY = state.AssembleDerivativesVector(dimensions);
    }
    SpvInstruction* sample = nullptr;
    SpvInstruction* lod = nullptr;
    // The sample index takes the place of the level. A multisample operation reads no level even
    // if the flag is set, and hasLod below excludes it likewise.
    if (isMultisample) {
        sample = state.Src(AT::S32);
    } else if (HasFlag(flags, TextureFlags::LodLevel)) {
        // A texel fetch takes an integer level and a sample takes a float one, so the level shares
        // the coordinates' type.
        lod = state.Src(state.CoordType());
    }
    SpvInstruction* offset = nullptr;
    std::vector<SpvInstruction*> offsets;
    if (hasOffset) {
        offset = state.AssembleOffsetVector(dimensions);
    } else if (hasOffsets) {
        for (int i = 0; i < 4; i++) {
            offsets.push_back(state.AssembleOffsetVector(dimensions));
        }
    }
    SpvInstruction* bias = nullptr;
    if (HasFlag(flags, TextureFlags::LodBias)) {
        bias = state.Src(AT::FP32);
    }
    // Outside fragment shaders there are no implicit derivatives, and the implicit-level
    // instructions may not be used. Operations that would need them are turned into explicit level
    // 0, or into the bias itself as the level: a bias of 1.5 becomes level 1.5. The flags are
    // rewritten with it, so that hasLod is true and no bias operand is passed.
    const TextureFlags explicitLodFlags =
        TextureFlags::Gather | TextureFlags::IntCoords | TextureFlags::LodLevel | TextureFlags::Derivatives;
    if ((flags & explicitLodFlags) == TextureFlags::None && !isMultisample &&
        context.Definitions.Stage != ShaderStage::Fragment) {
        if (bias != nullptr) {
            lod = bias;
        } else {
            SpvInstruction* f32 = context.TypeFP32();
            lod = context.Constant(f32, Lit(0.0f));
        }
        bias = nullptr;
        flags = (flags | TextureFlags::LodLevel) & ~TextureFlags::LodBias;
    }
    SpvInstruction* component = nullptr;
    // A depth-compare gather has a reference in place of a component number, so there is no such
    // source to read.
    if (isGather && !isShadow) {
        component = state.Src(AT::S32);
    }

    // SPIR-V expects image operands in ascending order of their mask bits: bias, level, gradient,
    // offsets, sample. The pushes below keep that order; moving one would pair values with the
    // wrong bits.
    ImageOperandsMask mask = ImageOperandsMask::MaskNone;
    std::vector<SpvInstruction*> operands;
    if (bias != nullptr) {
        mask = mask | ImageOperandsMask::Bias;
        operands.push_back(bias);
    }
    const bool hasLod = HasFlag(flags, TextureFlags::LodLevel) && !isMultisample;
    if (hasLod) {
        mask = mask | ImageOperandsMask::Lod;
        operands.push_back(lod);
    }
    if (hasDerivatives) {
        mask = mask | ImageOperandsMask::Grad;
        operands.push_back(dX);
        operands.push_back(dY);
    }
    if (hasOffset) {
        mask = mask | (state.offsetsConstant ? ImageOperandsMask::ConstOffset : ImageOperandsMask::Offset);
        // Four offsets fit into one operand only as a constant array. Non-constant ones are left
        // out here and handled by separate gathers further down.
        operands.push_back(offset);
    } else if (hasOffsets && state.offsetsConstant) {
        SpvInstruction* s32 = context.TypeS32();
        SpvInstruction* ivec = context.TypeVector(s32, Lit(dimensions));
        SpvInstruction* four = context.ConstantU32(4);
        SpvInstruction* arrayType = context.TypeArray(ivec, four);
        SpvInstruction* table = context.ConstantComposite(arrayType, offsets);
        mask = mask | ImageOperandsMask::ConstOffsets;
        operands.push_back(table);
    }
    if (isMultisample) {
        mask = mask | ImageOperandsMask::Sample;
        operands.push_back(sample);
    }
    // Without operands the mask is passed as absent. The explicit-level calls below pass the plain
    // mask, because a level or gradient has surely set a bit by then.
    const ImageOperandsMask passedMask = operands.empty() ? SG::Absent<ImageOperandsMask> : mask;

    // A depth compare yields one float, except in a gather, which compares four texels and returns
    // four results.
    const bool vectorResult = isGather || !isShadow;
    SpvInstruction* f32 = context.TypeFP32();
    SpvInstruction* resultType = vectorResult ? context.TypeVector(f32, Lit(4)) : f32;
    SpvInstruction* texel = nullptr;
    if (state.intCoords) {
        // Texel fetches address no cube faces.
        if ((type & SamplerType::Mask) == SamplerType::TextureCube) {
            ThrowNotSupported("Texel fetch from a cube texture.");
        }
        SpvInstruction* image = context.Image(declaration.ImageType, sampledImage);
        texel = context.ImageFetch(resultType, image, coordinates, passedMask, operands);
    } else if (isGather && hasOffsets && !state.offsetsConstant) {
        // Emulates four non-constant offsets with one gather each. Component 3 of a gather is the
        // texel at the lower corner of the footprint, the one each offset addresses, so the four
        // of them form the result in offset order.
        std::vector<SpvInstruction*> parts;
        for (SpvInstruction* each : offsets) {
            // The shared operands are copied for each gather, so that one offset does not pile up
            // on the next.
            std::vector<SpvInstruction*> withOffset = operands;
            withOffset.push_back(each);
            const ImageOperandsMask eachMask = mask | ImageOperandsMask::Offset;
            SpvInstruction* gathered =
                isShadow
                    ? context.ImageDrefGather(resultType, sampledImage, coordinates, reference, eachMask, withOffset)
                    : context.ImageGather(resultType, sampledImage, coordinates, component, eachMask, withOffset);
            parts.push_back(context.CompositeExtract(f32, gathered, {Lit(3)}));
        }
        texel = context.CompositeConstruct(resultType, parts);
    } else if (isGather) {
        texel = isShadow
                    ? context.ImageDrefGather(resultType, sampledImage, coordinates, reference, passedMask, operands)
                    : context.ImageGather(resultType, sampledImage, coordinates, component, passedMask, operands);
    } else if (isShadow && hasLod && isArray && dimensions == 2 && mask == ImageOperandsMask::Lod) {
        // Reached only when the level is the sole image operand, since GeneratePcssSample accepts
        // nothing else. A compare with an offset goes to the plain explicit form below.
        texel = GeneratePcssSample(context, sampledImage, coordinates, reference, lod, declaration);
    } else if (isShadow && hasLod) {
        texel = context.ImageSampleDrefExplicitLod(resultType, sampledImage, coordinates, reference, mask, operands);
    } else if (isShadow) {
        texel =
            context.ImageSampleDrefImplicitLod(resultType, sampledImage, coordinates, reference, passedMask, operands);
    } else if (hasDerivatives || hasLod) {
        texel = context.ImageSampleExplicitLod(resultType, sampledImage, coordinates, mask, operands);
    } else {
        texel = context.ImageSampleImplicitLod(resultType, sampledImage, coordinates, passedMask, operands);
    }

    const AT swizzledType = operation->GetVectorType(AT::FP32);
    if (!vectorResult) {
        // A depth comparison gives one value; every component the mask asks for reads it.
        if (swizzledType == AT::FP32) {
            return {AT::FP32, texel};
        }
        SpvInstruction* type = context.GetType(swizzledType);
        // The number of copies must match the vector type derived from the same mask: 0b0111 gives
        // three copies of the result.
        const int count = std::popcount(static_cast<std::uint32_t>(operation->Index));
        const std::vector<SpvInstruction*> copies(static_cast<std::size_t>(count), texel);
        return {swizzledType, context.CompositeConstruct(type, copies)};
    }
    return {swizzledType, GetSwizzledResult(context, texel, swizzledType, operation->Index)};
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
