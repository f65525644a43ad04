// Storage images: load, store, and atomics on a texel pointer, including the Metal mode that
// runs the atomic only inside the image and refuses what such hosts cannot do.

#include <fmt/format.h>

#include "shader/codegen/spirv/InstructionGenerators.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions {

using IR::TextureFlags;
using SG::ImageOperandsMask;
using SG::Lit;
using SG::Module;
using StructuredIr::AstTextureOperation;
using AT = AggregateType;

namespace {

using AtomicBuilder = SpvInstruction* (Module::*)(SpvInstruction*, SG::IOperand*, SG::IOperand*, SG::IOperand*,
                                                  SG::IOperand*);

// The cursor over an image operation's sources and the addressing shared by all three.
struct ImageAccess {
    CodeGenContext& context;
    AstTextureOperation* operation;
    const ImageDeclaration& declaration;
    // Sources run in a fixed order: the array index (for an indexed image), the coordinates, then
    // the values. Src moves the cursor, so ImagePointer, Coordinates and the value reads must be
    // called in that order and once per operation; a second ImagePointer call on an indexed image
    // would take x as the array index.
    size_t cursor = 0;

    bool HasMore() const { return cursor < operation->Sources.size(); }
    SpvInstruction* Src(AT type) { return context.Get(type, Source(operation, cursor++)); }

    // The layer counts as one more coordinate, so a 2D array takes 2 + 1 = 3 sources.
    int CoordCount() const {
        return SamplerTypeExtensions::Dimensions(operation->Type) +
               (HasFlag(operation->Type, SamplerType::Array) ? 1 : 0);
    }

    // The variable, or the element the array index selects.
    SpvInstruction* ImagePointer() {
        if (!declaration.IsIndexed) {
            return declaration.Image;
        }
        SpvInstruction* index = Src(AT::S32);
        SpvInstruction* chain = context.AccessChain(declaration.ImagePointerType, declaration.Image, index);
        // Vulkan wants NonUniform on the pointer as well as on the value loaded through it, hence
        // the second mark in LoadImage. An atomic works on the pointer directly and depends on
        // this one.
        MarkNonUniform(context, chain);
        return chain;
    }

    SpvInstruction* LoadImage(SpvInstruction* pointer) {
        SpvInstruction* image = context.Load(declaration.ImageType, pointer);
        if (declaration.IsIndexed) {
            MarkNonUniform(context, image);
        }
        return image;
    }

    SpvInstruction* Coordinates() {
        const int count = CoordCount();
        // SPIR-V has no one-component vector, so a single coordinate stays a plain scalar.
        // GenerateImageAtomic makes the same split for its unsigned and bool types.
        if (count <= 1) {
            return Src(AT::S32);
        }
        std::vector<SpvInstruction*> elements;
        for (int i = 0; i < count; i++) {
            elements.push_back(Src(AT::S32));
        }
        SpvInstruction* s32 = context.TypeS32();
        SpvInstruction* type = context.TypeVector(s32, Lit(count));
        return context.CompositeConstruct(type, elements);
    }
};

// Fills the missing components of a store and stands for the result of an atomic that did not run.
// A type other than FP32 gets an integer literal, so pass scalar types.
SpvInstruction* ZeroOf(CodeGenContext& context, AT type) {
    SpvInstruction* spvType = context.GetType(type);
    if (type == AT::FP32) {
        return context.Constant(spvType, Lit(0.0f));
    }
    return context.Constant(spvType, Lit(0));
}

const char* const MetalShapeMessage =
    "Metal image atomics support non-indexed 32-bit buffer/2D/2D-array/3D images only.";

// Throws unless the operation fits the guarded form in GenerateImageAtomic, which loads
// declaration.Image directly and so relies on the variable not being an array.
void CheckMetalAtomic(AstTextureOperation* operation, const ImageDeclaration& declaration) {
    if ((operation->Flags & (TextureFlags::AtomicBoundsMask | TextureFlags::AtomicPredicateResult)) !=
        TextureFlags::None) {
        ThrowNotSupported(
            "Metal image atomics require IGN without a predicate result; TRAP semantics are not implemented.");
    }
    if (declaration.IsIndexed) {
        ThrowNotSupported(MetalShapeMessage);
    }
    const SamplerType type = operation->Type;
    // The whole type value is compared, so an extra flag is refused too: a 3D type with Array set
    // matches none of the four.
    if (type != SamplerType::TextureBuffer && type != SamplerType::Texture2D &&
        type != (SamplerType::Texture2D | SamplerType::Array) && type != SamplerType::Texture3D) {
        ThrowNotSupported(MetalShapeMessage);
    }
    // Tighter than CheckAtomicFormat: an R32Float exchange passes there but ends here in Metal
    // mode.
    if (operation->Format != TextureFormat::R32Uint && operation->Format != TextureFormat::R32Sint) {
        ThrowNotSupported(MetalShapeMessage);
    }
}

// Vulkan has image atomics on images of a single 32-bit integer component only, and the
// exchange on R32Float; fails (NotSupported) for any other format, an unknown one included.
void CheckAtomicFormat(const AstTextureOperation* operation) {
    const TextureFormat format = operation->Format;
    const bool swap = (operation->Flags & TextureFlags::AtomicMask) == TextureFlags::Swap;
    if (format == TextureFormat::R32Uint || format == TextureFormat::R32Sint ||
        (format == TextureFormat::R32Float && swap)) {
        return;
    }
    ThrowNotSupported(fmt::format("Image atomic on an image of format {}.", format));
}

}  // namespace

OperationResult GenerateImageLoad(CodeGenContext& context, AstOperation* op) {
    AstTextureOperation* operation = RequireTextureOperation(op);
    if (operation->Format == TextureFormat::Unknown) {
        context.AddCapabilityOnce(SG::Capability::StorageImageReadWithoutFormat);
    }
    ImageAccess access{context, operation, GetImageDeclaration(context, operation)};
    SpvInstruction* pointer = access.ImagePointer();
    SpvInstruction* image = access.LoadImage(pointer);
    SpvInstruction* coordinates = access.Coordinates();
    const AT componentType = TextureFormatExtensions::GetComponentType(operation->Format);
    SpvInstruction* component = context.GetType(componentType);
    SpvInstruction* vec4 = context.TypeVector(component, Lit(4));
    SpvInstruction* texel = context.ImageRead(vec4, image, coordinates, ImageOperandsMask::MaskNone);
    const AT swizzledType = operation->GetVectorType(componentType);
    return {swizzledType, GetSwizzledResult(context, texel, swizzledType, operation->Index)};
}

// Missing trailing texel components are written as zero.
OperationResult GenerateImageStore(CodeGenContext& context, AstOperation* op) {
    AstTextureOperation* operation = RequireTextureOperation(op);
    ImageAccess access{context, operation, GetImageDeclaration(context, operation)};
    SpvInstruction* pointer = access.ImagePointer();
    SpvInstruction* image = access.LoadImage(pointer);
    SpvInstruction* coordinates = access.Coordinates();
    const AT componentType = TextureFormatExtensions::GetComponentType(operation->Format);
    std::vector<SpvInstruction*> components;
    for (int i = 0; i < 4; i++) {
        // With two value sources left, the texel becomes (v0, v1, 0, 0). HasMore is asked per
        // component, since Src would otherwise run past the end of the sources.
        components.push_back(access.HasMore() ? access.Src(componentType) : ZeroOf(context, componentType));
    }
    SpvInstruction* component = context.GetType(componentType);
    SpvInstruction* vec4 = context.TypeVector(component, Lit(4));
    SpvInstruction* texel = context.CompositeConstruct(vec4, components);
    context.ImageWrite(image, coordinates, texel, ImageOperandsMask::MaskNone);
    return OperationResult::Invalid();
}

// Picks the atomic from the flag bits and applies it through a texel pointer. In Metal mode it
// sits in a selection entered when the coordinates lie inside the image. The result is the texel's
// old value, or zero where the guard fails or, in Metal mode, the result is discarded.
OperationResult GenerateImageAtomic(CodeGenContext& context, AstOperation* op) {
    AstTextureOperation* operation = RequireTextureOperation(op);
    const ImageDeclaration& declaration = GetImageDeclaration(context, operation);
    const bool metal = context.HostCapabilities.MetalImageAtomics;
    if (metal) {
        CheckMetalAtomic(operation, declaration);
    }
    CheckAtomicFormat(operation);
    ImageAccess access{context, operation, declaration};
    const AT componentType = TextureFormatExtensions::GetComponentType(operation->Format);
    SpvInstruction* component = context.GetType(componentType);
    SpvInstruction* texelPointerType = context.TypePointer(SG::StorageClass::Image, component);
    SpvInstruction* pointer = access.ImagePointer();
    SpvInstruction* coordinates = access.Coordinates();
    // For CAS this is the comparand, and the new value follows it. Increment and decrement leave
    // it unused, yet it is still read.
    SpvInstruction* value = access.Src(componentType);

    const bool discard = HasFlag(operation->Flags, TextureFlags::AtomicDiscardResult);
    SpvInstruction* thenLabel = nullptr;
    SpvInstruction* elseLabel = nullptr;
    SpvInstruction* mergeLabel = nullptr;
    if (metal) {
        const int count = access.CoordCount();
        SpvInstruction* u32 = context.TypeU32();
        SpvInstruction* unsignedType = count > 1 ? context.TypeVector(u32, Lit(count)) : u32;
        // As unsigned, a negative coordinate turns huge: -1 becomes 4294967295 and fails the
        // less-than test, so one comparison covers both ends of the range.
        SpvInstruction* unsignedCoordinates = context.Bitcast(unsignedType, coordinates);
        SpvInstruction* image = context.Load(declaration.ImageType, declaration.Image);
        SpvInstruction* size = context.ImageQuerySize(unsignedType, image);
        SpvInstruction* boolType = context.TypeBool();
        SpvInstruction* compareType = count > 1 ? context.TypeVector(boolType, Lit(count)) : boolType;
        SpvInstruction* inside = context.ULessThan(compareType, unsignedCoordinates, size);
        if (count > 1) {
            inside = context.All(boolType, inside);
        }
        thenLabel = context.Label();
        mergeLabel = context.Label();
        // A discarded result needs no phi, so the failing side jumps straight to the merge block.
        // Otherwise it gets its own block, whose label the phi names as predecessor.
        elseLabel = discard ? mergeLabel : context.Label();
        // SPIR-V wants the merge instruction directly before the conditional branch, so nothing
        // may be emitted between them.
        context.SelectionMerge(mergeLabel, SG::SelectionControlMask::MaskNone);
        context.BranchConditional(inside, thenLabel, elseLabel);
        context.AddLabel(thenLabel);
    }

    SpvInstruction* sample = context.ConstantU32(0);
    SpvInstruction* texelPointer = context.ImageTexelPointer(texelPointerType, pointer, coordinates, sample);
    SpvInstruction* scope = context.ConstantU32(1);
    SpvInstruction* semantics = context.ConstantU32(0);
    // Signedness matters for minimum and maximum: of 0xFFFFFFFF and 0, the signed minimum is
    // 0xFFFFFFFF (-1) and the unsigned one is 0.
    const bool isSigned = componentType == AT::S32;
    SpvInstruction* result = nullptr;
    auto binary = [&](AtomicBuilder builder) {
        return (context.*builder)(component, texelPointer, scope, semantics, value);
    };
    switch (operation->Flags & TextureFlags::AtomicMask) {
    case TextureFlags::Minimum: result = binary(isSigned ? &Module::AtomicSMin : &Module::AtomicUMin); break;
    case TextureFlags::Maximum: result = binary(isSigned ? &Module::AtomicSMax : &Module::AtomicUMax); break;
    case TextureFlags::Increment: result = context.AtomicIIncrement(component, texelPointer, scope, semantics); break;
    case TextureFlags::Decrement: result = context.AtomicIDecrement(component, texelPointer, scope, semantics); break;
    case TextureFlags::BitwiseAnd: result = binary(&Module::AtomicAnd); break;
    case TextureFlags::BitwiseOr: result = binary(&Module::AtomicOr); break;
    case TextureFlags::BitwiseXor: result = binary(&Module::AtomicXor); break;
    case TextureFlags::Swap: result = binary(&Module::AtomicExchange); break;
    case TextureFlags::CAS: {
        SpvInstruction* newValue = access.Src(componentType);
        // The instruction takes the new value before the comparand, the reverse of the source
        // order.
        result = context.AtomicCompareExchange(component, texelPointer, scope, semantics, semantics, newValue, value);
        break;
    }
    // Addition, and any selector not listed above. An R32Float image cannot get here, because
    // CheckAtomicFormat admits it for Swap alone.
    default: result = binary(&Module::AtomicIAdd); break;
    }
    if (!metal) {
        return {componentType, result};
    }
    context.Branch(mergeLabel);
    SpvInstruction* zero = ZeroOf(context, componentType);
    // The atomic's result is defined inside the guarded block and cannot be used after the merge,
    // so the caller gets the constant even where the atomic ran.
    if (discard) {
        context.AddLabel(mergeLabel);
        return {componentType, zero};
    }
    context.AddLabel(elseLabel);
    context.Branch(mergeLabel);
    context.AddLabel(mergeLabel);
    // Each value is paired with the block it arrives from. thenLabel is right as long as nothing
    // emitted since AddLabel(thenLabel) has opened another block; otherwise the phi would have to
    // name the last one.
    return {componentType, context.Phi(component, {result, thenLabel, zero, elseLabel})};
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Instructions
