/*
 * Declares a shader's module-level variables (buffers, memories, textures, images, stage inputs
 * and outputs) and, for a single function, its parameters and locals. Resources follow one
 * pattern: build the type, wrap it in a pointer of the right storage class, create and decorate
 * the variable, and record it in a context map under the key used to find it later; a duplicate
 * key throws. DeclareAll covers the module level, while DeclareParameters and DeclareLocals append
 * to per-function tables that StartFunction must have emptied. For stage variables,
 * DeclareInputsAndOutputs settles interpolation and dual-source blending, DeclareInputOrOutput
 * builds one variable, and DeclarePerVertexBlock adds the built-in vertex blocks.
 */
#include "shader/codegen/spirv/Declarations.h"

#include <climits>
#include <set>

#include <fmt/format.h>

#include "shader/codegen/spirv/IoMap.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Declarations {

using IR::IoVariable;
using IR::StorageKind;
using SG::Capability;
using SG::Decoration;
using SG::Lit;
using SG::StorageClass;
using StructuredIr::BufferDefinition;
using StructuredIr::BufferLayout;
using StructuredIr::MemoryDefinition;
using StructuredIr::TextureDefinition;

namespace {

// Targets other than Vulkan put every descriptor in set 0. Only the decoration is affected:
// samplers and images are still keyed by their original set.
int32_t DescriptorSetOf(const CodeGenContext& context, int32_t set) {
    return context.TargetApi == Translation::TargetApi::Vulkan ? set : 0;
}

// Rounds up to a multiple of alignment, which must be positive: 4 with alignment 16 gives 19 / 16
// * 16 = 16, while 16 stays 16 and 0 stays 0.
int32_t AlignUp(int32_t value, int32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

std::string SamplerTypeText(SamplerType base) { return EnumToString(base); }

}  // namespace

void DeclareAll(CodeGenContext& context) {
    DeclareBuffers(context, context.Properties.ConstantBuffers, false);
    DeclareBuffers(context, context.Properties.StorageBuffers, true);
    DeclareMemories(context, context.Properties.LocalMemories, context.LocalMemories, StorageClass::Private);
    DeclareMemories(context, context.Properties.SharedMemories, context.SharedMemories, StorageClass::Workgroup);
    DeclareSamplers(context, context.Properties.Textures);
    DeclareImages(context, context.Properties.Images);
    DeclareInputsAndOutputs(context);
}

// Each buffer becomes a struct with explicit offsets and, for arrays, strides. The loop over the
// fields collects member types and offsets first, because the struct type must exist before its
// members can be decorated.
void DeclareBuffers(CodeGenContext& context, const InsertionOrderedMap<int32_t, BufferDefinition>& buffers,
                    bool isStorage) {
    // Buffers with the same layout can share one type instruction. Remembering the ids keeps
    // stride, block and offset decorations from being applied to such a type twice.
    std::set<uint32_t> decorated;  // type ids
    const bool hasMeshStage = context.Properties.MeshStage != nullptr;
    for (const auto& [key, buffer] : buffers) {
        (void)key;
        const int32_t set = DescriptorSetOf(context, buffer.Set);
        // Each member's size is rounded to the layout's alignment; no further alignment. The
        // layouts the resource manager makes (vec4 arrays in std140, one word array in std430)
        // are exact under this rule.
        const int32_t alignment = buffer.Layout == BufferLayout::Std140 ? 16 : 4;
        // With a member size of 4 bytes and an array of ten, Std140 gives a stride of 16 and moves
        // the next offset by 160; the other layout gives a stride of 4 and moves it by 40.
        int32_t offset = 0;
        std::vector<SpvInstruction*> memberTypes;
        std::vector<int32_t> memberOffsets;
        for (const auto& field : buffer.Type.Fields) {
            const int32_t size = AlignUp(AggregateTypeExtensions::GetSizeInBytes(field.Type), alignment);
            SpvInstruction* memberType = context.GetType(field.Type, field.ArrayLength);
            memberOffsets.push_back(offset);
            memberTypes.push_back(memberType);
            if (HasFlag(field.Type, AggregateType::Array)) {
                if (decorated.insert(memberType->Id()).second) {
                    context.Decorate(memberType, Decoration::ArrayStride, Lit(size));
                }
                // A field with ArrayLength 0 is a runtime array and adds nothing here, so it has
                // to be the last field; SPIR-V also allows a runtime array only as a struct's
                // final member.
                offset += size * field.ArrayLength;
            } else {
                offset += size;
            }
        }
        SpvInstruction* structType = context.TypeStruct(false, memberTypes);
        if (decorated.insert(structType->Id()).second) {
            // The context emits SPIR-V 1.4 when there is a mesh stage, and that version no longer
            // has BufferBlock. Storage buffers are then marked Block and told apart by the
            // StorageBuffer storage class, so this choice and the storage class below must change
            // together.
            context.Decorate(structType, isStorage && !hasMeshStage ? Decoration::BufferBlock : Decoration::Block);
            for (size_t i = 0; i < memberOffsets.size(); i++) {
                context.MemberDecorate(structType, Lit(static_cast<int32_t>(i)), Decoration::Offset,
                                       Lit(memberOffsets[i]));
            }
        }
        const StorageClass storageClass =
            isStorage && hasMeshStage ? StorageClass::StorageBuffer : StorageClass::Uniform;
        SpvInstruction* pointerType = context.TypePointer(storageClass, structType);
        SpvInstruction* variable = context.Variable(pointerType, storageClass);
        context.Name(variable, buffer.Name);
        context.Decorate(variable, Decoration::DescriptorSet, Lit(set));
        context.Decorate(variable, Decoration::Binding, Lit(buffer.Binding));
        context.AddGlobalVariable(variable);
        // The key is the binding alone, without the set, so two buffers of the same kind must not
        // share a binding even when their sets differ.
        auto& map = isStorage ? context.StorageBuffers : context.ConstantBuffers;
        if (!map.emplace(buffer.Binding, variable).second) {
            ThrowArgument(fmt::format("An item with the same key has already been added. Key: {}", buffer.Binding));
        }
    }
}

// Private and Workgroup variables are not descriptors, so they take no set, binding or layout
// decorations. The caller pairs the storage class with the map that receives the variables.
void DeclareMemories(CodeGenContext& context, const InsertionOrderedMap<int32_t, MemoryDefinition>& memories,
                     std::map<int32_t, SpvInstruction*>& target, StorageClass storageClass) {
    for (const auto& [id, memory] : memories) {
        SpvInstruction* type = context.GetType(memory.Type, memory.ArrayLength);
        SpvInstruction* pointerType = context.TypePointer(storageClass, type);
        SpvInstruction* variable = context.Variable(pointerType, storageClass);
        context.AddGlobalVariable(variable);
        if (!target.emplace(id, variable).second) {
            ThrowArgument(fmt::format("An item with the same key has already been added. Key: {}", id));
        }
    }
}

// Looks only at the base shape; the array, multisample and shadow flags are masked off here and
// handled by the callers. A type without a base shape, such as None, throws.
SG::Dim GetDim(SamplerType type) {
    switch (type & SamplerType::Mask) {
    case SamplerType::Texture1D: return SG::Dim::Dim1D;
    case SamplerType::TextureBuffer: return SG::Dim::Buffer;
    case SamplerType::Texture2D: return SG::Dim::Dim2D;
    case SamplerType::Texture3D: return SG::Dim::Dim3D;
    case SamplerType::TextureCube: return SG::Dim::Cube;
    default: ThrowArgument(fmt::format("Invalid sampler type \"{}\".", SamplerTypeText(type & SamplerType::Mask)));
    }
}

namespace {

// The array length selects the form: 0 gives a pointer to a runtime array, 1 a pointer to the bare
// element, and 4 a pointer to an array of four elements.
SpvInstruction* DescriptorVariableType(CodeGenContext& context, SpvInstruction* element, int32_t arrayLength) {
    if (arrayLength == 0) {
        SpvInstruction* array = context.TypeRuntimeArray(element);
        return context.TypePointer(StorageClass::UniformConstant, array);
    }
    if (arrayLength == 1) {
        return context.TypePointer(StorageClass::UniformConstant, element);
    }
    SpvInstruction* length = context.ConstantU32(static_cast<uint32_t>(arrayLength));
    SpvInstruction* array = context.TypeArray(element, length);
    return context.TypePointer(StorageClass::UniformConstant, array);
}

void AddDescriptorArrayCapabilities(CodeGenContext& context, int32_t arrayLength) {
    // An unsized array of descriptors is a runtime array.
    if (arrayLength == 0 && context.AddCapabilityOnce(Capability::RuntimeDescriptorArray)) {
        // AddCapabilityOnce returns true only the first time, so the extension is not declared
        // again for further unsized arrays.
        context.AddExtension("SPV_EXT_descriptor_indexing");
    }
}

}  // namespace

// Covers combined textures, separate images and bare samplers. The declaration keeps the image
// type and the sampled-image type next to the variable, so that code using the texture does not
// have to rebuild them.
void DeclareSamplers(CodeGenContext& context, const InsertionOrderedMap<SetBindingPair, TextureDefinition>& textures) {
    for (const auto& [key, texture] : textures) {
        (void)key;
        const int32_t set = DescriptorSetOf(context, texture.Set);
        SpvInstruction* imageType;
        SpvInstruction* sampledImageType;
        SpvInstruction* element;
        // A bare sampler has no image behind it, so all three type slots hold the sampler type.
        if (texture.Type == SamplerType::None) {
            element = context.TypeSampler();
            imageType = element;
            sampledImageType = element;
        } else {
            const SamplerType base = texture.Type & SamplerType::Mask;
            // This range test depends on the base shapes being numbered without a break from
            // Texture1D to TextureCube; a shape added outside that range would be refused here.
            if (base < SamplerType::Texture1D || base > SamplerType::TextureCube) {
                ThrowInvalidOperation(fmt::format("Invalid sampler type \"{}\".", SamplerTypeText(base)));
            }
            const SG::Dim dim = GetDim(texture.Type);
            const bool arrayed = HasFlag(texture.Type, SamplerType::Array);
            const bool multisampled = HasFlag(texture.Type, SamplerType::Multisample);
            const bool shadow = HasFlag(texture.Type, SamplerType::Shadow);
            if (dim == SG::Dim::Dim1D) {
                // SPIR-V makes one-dimensional sampled images and, below, sampled cube arrays
                // depend on capabilities of their own.
                context.AddCapabilityOnce(Capability::Sampled1D);
            }
            if (dim == SG::Dim::Cube && arrayed) {
                context.AddCapabilityOnce(Capability::SampledCubeArray);
            }
            SpvInstruction* floatType = context.TypeFP32();
            // The literals are depth, arrayed, multisampled and sampled, in that order. A final 1
            // marks an image that is used with a sampler, where the storage images in
            // DeclareImages pass 2.
            imageType = context.TypeImage(floatType, dim, Lit(shadow ? 1 : 0), Lit(arrayed ? 1 : 0),
                                          Lit(multisampled ? 1 : 0), Lit(1), SG::ImageFormat::Unknown);
            sampledImageType = context.TypeSampledImage(imageType);
            // A separate texture declares only the image, to be joined with a sampler at the point
            // of use; the sampled-image type is still recorded, since that join needs it.
            element = texture.Separate ? imageType : sampledImageType;
        }
        AddDescriptorArrayCapabilities(context, texture.ArrayLength);
        // This points to a single element and differs from the variable's own type when the
        // texture is an array: it is the type an access chain yields after picking one element.
        SpvInstruction* pointer = context.TypePointer(StorageClass::UniformConstant, element);
        SpvInstruction* variableType = DescriptorVariableType(context, element, texture.ArrayLength);
        SpvInstruction* variable = context.Variable(variableType, StorageClass::UniformConstant);
        const SetBindingPair pair{texture.Set, texture.Binding};
        if (!context.Samplers
                 .emplace(pair,
                          SamplerDeclaration{imageType, sampledImageType, pointer, variable, texture.ArrayLength != 1})
                 .second) {
            ThrowArgument(fmt::format("An item with the same key has already been added. Key: {}", pair.ToString()));
        }
        context.SamplersTypes.emplace(pair, texture.Type);
        context.Name(variable, texture.Name);
        context.Decorate(variable, Decoration::DescriptorSet, Lit(set));
        context.Decorate(variable, Decoration::Binding, Lit(texture.Binding));
        context.AddGlobalVariable(variable);
    }
}

// Follows the same path as DeclareSamplers, but for images accessed without a sampler. Needs that
// depend on the format are gathered in three flags during the loop and turned into capabilities
// once at the end.
void DeclareImages(CodeGenContext& context, const InsertionOrderedMap<SetBindingPair, TextureDefinition>& images) {
    bool writeFormatless = false;
    bool readFormatless = false;
    bool extendedFormats = false;
    for (const auto& [key, image] : images) {
        (void)key;
        const int32_t set = DescriptorSetOf(context, image.Set);
        const SG::Dim dim = GetDim(image.Type);
        const bool arrayed = HasFlag(image.Type, SamplerType::Array);
        const bool multisampled = HasFlag(image.Type, SamplerType::Multisample);
        const bool shadow = HasFlag(image.Type, SamplerType::Shadow);
        // SPIR-V requires the image's sampled type to agree with its format, so an integer format
        // needs an integer component and cannot use the FP32 that sampled textures have.
        SpvInstruction* component = context.GetType(TextureFormatExtensions::GetComponentType(image.Format));
        const SG::ImageFormat format = GetImageFormat(image.Format);
        SpvInstruction* imageType = context.TypeImage(component, dim, Lit(shadow ? 1 : 0), Lit(arrayed ? 1 : 0),
                                                      Lit(multisampled ? 1 : 0), Lit(2), format);
        // Writing without a declared format needs a capability, requested only if some image of
        // unknown format is flagged for stores. The read counterpart below depends on the host
        // flag and not on how the image is used.
        if (image.Format == TextureFormat::Unknown && HasFlag(image.Flags, TextureUsageFlags::ImageStore)) {
            writeFormatless = true;
        }
        if (image.Format == TextureFormat::Unknown && context.HostCapabilities.Ampere) {
            readFormatless = true;
        }
        extendedFormats = extendedFormats || IsExtendedImageFormat(format);
        if (dim == SG::Dim::Dim1D) {
            context.AddCapabilityOnce(Capability::Image1D);
        }
        if (dim == SG::Dim::Cube && arrayed) {
            context.AddCapabilityOnce(Capability::ImageCubeArray);
        }
        if (multisampled) {
            // Multisampled storage images need this capability, and arrayed ones need ImageMSArray
            // in addition.
            context.AddCapabilityOnce(Capability::StorageImageMultisample);
            if (arrayed) {
                context.AddCapabilityOnce(Capability::ImageMSArray);
            }
        }
        AddDescriptorArrayCapabilities(context, image.ArrayLength);
        SpvInstruction* pointer = context.TypePointer(StorageClass::UniformConstant, imageType);
        SpvInstruction* variableType = DescriptorVariableType(context, imageType, image.ArrayLength);
        SpvInstruction* variable = context.Variable(variableType, StorageClass::UniformConstant);
        const SetBindingPair pair{image.Set, image.Binding};
        if (!context.Images.emplace(pair, ImageDeclaration{imageType, pointer, variable, image.ArrayLength != 1})
                 .second) {
            ThrowArgument(fmt::format("An item with the same key has already been added. Key: {}", pair.ToString()));
        }
        context.Name(variable, image.Name);
        context.Decorate(variable, Decoration::DescriptorSet, Lit(set));
        context.Decorate(variable, Decoration::Binding, Lit(image.Binding));
        // Coherent makes writes to the image visible to other invocations, which may matter when
        // several of them share it, so it is taken from the usage flags.
        if (HasFlag(image.Flags, TextureUsageFlags::ImageCoherent)) {
            context.Decorate(variable, Decoration::Coherent);
        }
        context.AddGlobalVariable(variable);
    }
    if (writeFormatless) {
        context.AddCapabilityOnce(Capability::StorageImageWriteWithoutFormat);
    }
    if (readFormatless) {
        context.AddCapabilityOnce(Capability::StorageImageReadWithoutFormat);
    }
    if (extendedFormats) {
        context.AddCapabilityOnce(Capability::StorageImageExtendedFormats);
    }
}

// The numeric value of the format is the index, so the table must list its entries in exactly the
// order of the TextureFormat enumeration: 0 gives Unknown and 1 gives R8. A format inserted in the
// enumeration must be inserted at the same position here.
SG::ImageFormat GetImageFormat(TextureFormat format) {
    using F = SG::ImageFormat;
    static constexpr F table[] = {
        F::Unknown,  F::R8,      F::R8Snorm,    F::R8ui,      F::R8i,     F::R16f,    F::R16,       F::R16Snorm,
        F::R16ui,    F::R16i,    F::R32f,       F::R32ui,     F::R32i,    F::Rg8,     F::Rg8Snorm,  F::Rg8ui,
        F::Rg8i,     F::Rg16f,   F::Rg16,       F::Rg16Snorm, F::Rg16ui,  F::Rg16i,   F::Rg32f,     F::Rg32ui,
        F::Rg32i,    F::Rgba8,   F::Rgba8Snorm, F::Rgba8ui,   F::Rgba8i,  F::Rgba16f, F::Rgba16,    F::Rgba16Snorm,
        F::Rgba16ui, F::Rgba16i, F::Rgba32f,    F::Rgba32ui,  F::Rgba32i, F::Rgb10A2, F::Rgb10a2ui, F::R11fG11fB10f,
    };
    const auto index = static_cast<int32_t>(format);
    if (index < 0 || index >= static_cast<int32_t>(std::size(table))) {
        ThrowArgument(fmt::format("Invalid texture format \"{}\".", format));
    }
    return table[index];
}

// The listed formats need no extra capability for storage images; others require
// StorageImageExtendedFormats. Unknown counts as not extended because the capabilities for
// formatless access deal with it.
bool IsExtendedImageFormat(SG::ImageFormat format) {
    using F = SG::ImageFormat;
    switch (format) {
    case F::Unknown:
    case F::Rgba32f:
    case F::Rgba16f:
    case F::R32f:
    case F::Rgba8:
    case F::Rgba8Snorm:
    case F::Rgba32i:
    case F::Rgba16i:
    case F::Rgba8i:
    case F::R32i:
    case F::Rgba32ui:
    case F::Rgba16ui:
    case F::Rgba8ui:
    case F::R32ui: return false;
    default: return true;
    }
}

// Parameters are numbered with the inputs first and the outputs after them: with two inputs and
// one output, the output is argument 2. Both kinds are pointers in Function storage, which is why
// GetArgument loads through them.
void DeclareParameters(CodeGenContext& context, StructuredFunction& function) {
    auto declare = [&](AggregateType type) {
        SpvInstruction* t = context.GetType(type);
        SpvInstruction* pointer = context.TypePointer(StorageClass::Function, t);
        context.Arguments.push_back(context.FunctionParameter(pointer));
    };
    for (AggregateType type : function.InArguments) {
        declare(type);
    }
    for (AggregateType type : function.OutArguments) {
        declare(type);
    }
}

// Has to run before the function's body is generated, because GetLocal throws for a local without
// a table entry.
void DeclareLocals(CodeGenContext& context, StructuredFunction& function) {
    context.ReserveLocals(function.Locals.Count());
    // The locals lie scattered over the tree's arena: ask for the ones a few steps ahead.
    constexpr int LookAhead = 32;
    auto ahead = function.Locals.begin();
    const auto end = function.Locals.end();
    // Starts the first requests and leaves ahead up to 32 entries in front of the main loop, which
    // then moves it one step per local. In a function with fewer locals it reaches the end here,
    // and the main loop requests nothing more.
    for (int i = 0; i < LookAhead && ahead != end; ++i, ++ahead) {
        __builtin_prefetch(*ahead);
    }
    for (AstOperand* local : function.Locals) {
        if (ahead != end) {
            __builtin_prefetch(*ahead);
            ++ahead;
        }
        SpvInstruction* t = context.GetType(local->VarType);
        SpvInstruction* pointer = context.TypePointer(StorageClass::Function, t);
        SpvInstruction* variable;
        // With ZeroLocals the variable starts as a null constant of its type. Without it, SPIR-V
        // leaves the contents undefined until the first store.
        if (context.HostCapabilities.ZeroLocals) {
            SpvInstruction* zero = context.ConstantNull(t);
            variable = context.Variable(pointer, StorageClass::Function, zero);
        } else {
            variable = context.Variable(pointer, StorageClass::Function);
        }
        context.AddLocalVariable(variable);
        // From here on the local's Value holds its table position and no longer its own number, so
        // code running before ForgetLocals must not read Value for its original meaning.
        if (!context.AddLocal(local, variable)) {
            ThrowArgument("An item with the same key has already been added.");
        }
    }
}

// ---- Inputs and outputs ----

namespace {

// Only the element type counts, so a vector of U32 is an integer type as well.
bool IsIntegerType(AggregateType type) {
    AggregateType element = type & AggregateType::ElementTypeMask;
    return element == AggregateType::S32 || element == AggregateType::U32;
}

InsertionOrderedMap<IoDefinition, SpvInstruction*>& MapFor(CodeGenContext& context, bool isOutput, bool isPerPatch) {
    if (isPerPatch) {
        return isOutput ? context.OutputsPerPatch : context.InputsPerPatch;
    }
    return isOutput ? context.Outputs : context.Inputs;
}

void AddToMap(CodeGenContext& context, bool isOutput, bool isPerPatch, const IoDefinition& key,
              SpvInstruction* variable) {
    if (!MapFor(context, isOutput, isPerPatch).TryAdd(key, variable)) {
        ThrowArgument(fmt::format("An item with the same key has already been added. Key: {}", key.ToString()));
    }
}

// Counts other than 2, 3 and 4 return the element unchanged, so a count of 1 gives a scalar.
AggregateType WithElementCount(AggregateType element, int32_t count) {
    switch (count) {
    case 2: return element | AggregateType::Vector2;
    case 3: return element | AggregateType::Vector3;
    case 4: return element | AggregateType::Vector4;
    default: return element;
    }
}

// Builds one stage variable in steps: find the element type, narrow it for transform feedback,
// wrap it in per-vertex arrays, then decorate. A variable gets either a BuiltIn decoration or, for
// user-defined values and fragment colours, a Location. Combinations of variable and stage that
// cannot be expressed throw before anything is emitted.
void DeclareInputOrOutput(CodeGenContext& context, const IoDefinition& io, bool isOutput, bool isPerPatch,
                          int interpolation, int32_t dualSourceLocation) {
    const auto& definitions = context.Definitions;
    const ShaderStage stage = definitions.Stage;
    const StorageClass storageClass = isOutput ? StorageClass::Output : StorageClass::Input;
    // Compute shaders have no stage outputs (task and mesh stages wrap theirs).
    if (isOutput && stage == ShaderStage::Compute && context.Properties.MeshStage == nullptr) {
        ThrowNotSupported(fmt::format("Stage output {} in a compute shader.", io.IoVariable));
    }
    AggregateType type;
    bool builtIn = false;
    spv::BuiltIn builtInValue{};
    if (io.IoVariable == IoVariable::UserDefined) {
        type = definitions.GetUserDefinedType(io.Location, isOutput);
    } else if (io.IoVariable == IoVariable::FragmentOutputColor) {
        type = definitions.GetFragmentOutputColorType(io.Location);
    } else {
        auto [value, builtInType] = IoMap::GetSpirvBuiltIn(io.IoVariable);
        // Invalid is the lookup's answer for a variable that has no SPIR-V built-in.
        if (builtInType == AggregateType::Invalid) {
            ThrowInvalidOperation(fmt::format("Unknown variable {}.", io.IoVariable));
        }
        // Vulkan has the fragment coordinate in fragment shaders only (IPA elsewhere reaches it).
        if (io.IoVariable == IoVariable::FragmentCoord && stage != ShaderStage::Fragment) {
            ThrowNotSupported(fmt::format("Fragment coordinate read in a {} shader.", stage));
        }
        // Thread and workgroup ids exist in compute shaders only.
        if ((io.IoVariable == IoVariable::ThreadId || io.IoVariable == IoVariable::CtaId) &&
            stage != ShaderStage::Compute) {
            ThrowNotSupported(fmt::format("Compute thread or workgroup id read in a {} shader.", stage));
        }
        // Layer and viewport index exist in neither tessellation control nor compute shaders.
        if ((io.IoVariable == IoVariable::Layer || io.IoVariable == IoVariable::ViewportIndex) &&
            (stage == ShaderStage::TessellationControl || stage == ShaderStage::Compute)) {
            ThrowNotSupported(fmt::format("{} in a {} shader.", io.IoVariable, stage));
        }
        type = builtInType;
        builtInValue = value;
        builtIn = true;
    }

    bool hasComponent = false;
    if (io.IoVariable == IoVariable::UserDefined && definitions.HasTransformFeedbackOutputs(isOutput)) {
        // The variable is narrowed to the n components captured together. With n = 1 at location
        // 5, component 2, it becomes a scalar decorated Location 5 and Component 2, so that its
        // neighbours can share the location; with n = 3 it becomes a three-element vector without
        // a Component decoration.
        const int32_t n = definitions.GetTransformFeedbackOutputComponents(io.Location, io.Component);
        hasComponent = n == 1;
        type = WithElementCount(type & AggregateType::ElementTypeMask, n);
    }

    SpvInstruction* t = context.GetType(type, IoMap::GetSpirvBuiltInArrayLength(io.IoVariable));
    bool passthrough = false;
    if (!isPerPatch && IoMap::IsPerVertex(io.IoVariable, stage, isOutput)) {
        // Inputs that differ per vertex gain an outer array: geometry shaders size it by the input
        // primitive's vertex count, other stages use 32.
        const int n = stage == ShaderStage::Geometry
                          ? InputTopologyExtensions::InputVertexCount(definitions.InputTopology())
                          : 32;
        SpvInstruction* length = context.ConstantU32(static_cast<uint32_t>(n));
        t = context.TypeArray(t, length);
        passthrough = definitions.GeometryPassthrough() && context.HostCapabilities.GeometryPassthrough;
    }
    // Tessellation control shaders write one element per output vertex, so each of their outputs
    // except per-patch ones gains an array of ThreadsPerInputPrimitive elements.
    if (stage == ShaderStage::TessellationControl && isOutput && !isPerPatch) {
        SpvInstruction* length = context.ConstantU32(static_cast<uint32_t>(definitions.ThreadsPerInputPrimitive));
        t = context.TypeArray(t, length);
    }
    SpvInstruction* pointer = context.TypePointer(storageClass, t);
    SpvInstruction* variable = context.Variable(pointer, storageClass);
    if (passthrough) {
        context.Decorate(variable, Decoration::PassthroughNV);
    }
    if (builtIn) {
        if (isPerPatch) {
            context.Decorate(variable, Decoration::Patch);
        }
        // Invariant makes different shaders that compute the position in the same way arrive at
        // identical results, which multi-pass rendering relies on for matching depth.
        if (io.IoVariable == IoVariable::Position) {
            context.Decorate(variable, Decoration::Invariant);
        }
        context.Decorate(variable, Decoration::BuiltIn, Lit(builtInValue));
    } else if (isPerPatch) {
        context.Decorate(variable, Decoration::Patch);
        // Per-patch attributes have their own numbering, so the location comes from AttributeUsage
        // and not from io.Location.
        if (io.IoVariable == IoVariable::UserDefined) {
            context.Decorate(variable, Decoration::Location,
                             Lit(context.AttributeUsage.GetPerPatchAttributeLocation(io.Location)));
        }
    } else if (io.IoVariable == IoVariable::UserDefined) {
        context.Decorate(variable, Decoration::Location, Lit(io.Location));
        if (hasComponent) {
            context.Decorate(variable, Decoration::Component, Lit(io.Component));
        }
        // Bit n of the mask stands for location n: with the mask 0b1000, location 3 shifts it to 1
        // and passes. The range test must come first, because shifting a 32-bit value by 32 or
        // more, or by a negative count, is undefined.
        const bool inPassthroughMask = io.Location >= 0 && io.Location < 32 &&
                                       (context.AttributeUsage.PassthroughAttributes >> io.Location & 1u) != 0;
        if (!isOutput && inPassthroughMask && context.HostCapabilities.GeometryPassthrough) {
            context.Decorate(variable, Decoration::PassthroughNV);
        }
    } else if (io.IoVariable == IoVariable::FragmentOutputColor) {
        const bool dualSource = stage == ShaderStage::Fragment && definitions.GraphicsState.DualSourceBlend;
        // The subtraction is done in 64 bits because dualSourceLocation can be INT32_MAX, from
        // which a negative location would overflow 32 bits. With a base of 0, location 0 becomes
        // index 0 and location 1 becomes index 1, both at Location 0; location 2 keeps its own
        // location.
        const int64_t d = static_cast<int64_t>(io.Location) - dualSourceLocation;
        if (dualSource && d >= 0 && d < 2) {
            context.Decorate(variable, Decoration::Location, Lit(dualSourceLocation));
            context.Decorate(variable, Decoration::Index, Lit(static_cast<int32_t>(d)));
        } else {
            context.Decorate(variable, Decoration::Location, Lit(io.Location));
        }
    }
    // Only inputs carry an interpolation mode: 1 means flat and 3 means no perspective correction,
    // while other values keep SPIR-V's default, perspective-correct interpolation.
    if (!isOutput) {
        if (interpolation == 1) {
            context.Decorate(variable, Decoration::Flat);
        } else if (interpolation == 3) {
            context.Decorate(variable, Decoration::NoPerspective);
        }
    }
    context.AddGlobalVariable(variable);
    AddToMap(context, isOutput, isPerPatch, io, variable);
}

// The member order fixes the indices used to reach a value: 0 position, 1 point size, 2 clip
// distances, 3 cull distances. Code that accesses the block must use the same numbers, and the
// passthrough loop in DeclarePerVertexBlock counts over all four.
SpvInstruction* CreatePerVertexStructType(CodeGenContext& context) {
    SpvInstruction* floatType = context.TypeFP32();
    SpvInstruction* vec4 = context.TypeVector(floatType, Lit(4));
    SpvInstruction* eight = context.ConstantU32(8);
    SpvInstruction* clipArray = context.TypeArray(floatType, eight);
    SpvInstruction* one = context.ConstantU32(1);
    SpvInstruction* cullArray = context.TypeArray(floatType, one);
    SpvInstruction* structType = context.TypeStruct(true, {vec4, floatType, clipArray, cullArray});
    context.Name(structType, "gl_PerVertex");
    context.MemberName(structType, Lit(0), "gl_Position");
    context.MemberName(structType, Lit(1), "gl_PointSize");
    context.MemberName(structType, Lit(2), "gl_ClipDistance");
    context.MemberName(structType, Lit(3), "gl_CullDistance");
    context.Decorate(structType, Decoration::Block);
    context.MemberDecorate(structType, Lit(0), Decoration::Invariant);
    context.MemberDecorate(structType, Lit(0), Decoration::BuiltIn, Lit(spv::BuiltIn::Position));
    context.MemberDecorate(structType, Lit(1), Decoration::BuiltIn, Lit(spv::BuiltIn::PointSize));
    context.MemberDecorate(structType, Lit(2), Decoration::BuiltIn, Lit(spv::BuiltIn::ClipDistance));
    context.MemberDecorate(structType, Lit(3), Decoration::BuiltIn, Lit(spv::BuiltIn::CullDistance));
    return structType;
}

// Vertex shaders get only an output block, while the tessellation and geometry stages also get an
// input array named gl_in. Both blocks are recorded under the Position key, which therefore stands
// for the whole block, including point size and clip distances.
void DeclarePerVertexBlock(CodeGenContext& context) {
    const ShaderStage stage = context.Definitions.Stage;
    if (!context.IsVertexProcessingStage()) {
        return;
    }
    if (stage != ShaderStage::Vertex) {
        SpvInstruction* structType = CreatePerVertexStructType(context);
        // The size follows the same rule as the per-vertex inputs in DeclareInputOrOutput, since
        // both arrays are indexed by the same vertex number.
        const int n = stage == ShaderStage::Geometry
                          ? InputTopologyExtensions::InputVertexCount(context.Definitions.InputTopology())
                          : 32;
        SpvInstruction* length = context.ConstantU32(static_cast<uint32_t>(n));
        SpvInstruction* array = context.TypeArray(structType, length);
        SpvInstruction* pointer = context.TypePointer(StorageClass::Input, array);
        SpvInstruction* variable = context.Variable(pointer, StorageClass::Input);
        context.Name(variable, "gl_in");
        context.AddGlobalVariable(variable);
        AddToMap(context, false, false, IoDefinition(StorageKind::Input, IoVariable::Position), variable);
        if (stage == ShaderStage::Geometry && context.Definitions.GeometryPassthrough() &&
            context.HostCapabilities.GeometryPassthrough) {
            // The decoration goes on the members of the input struct; the output block below
            // creates its struct separately, with a call of its own.
            for (int32_t member = 0; member < 4; member++) {
                context.MemberDecorate(structType, Lit(member), Decoration::PassthroughNV);
            }
        }
    }
    SpvInstruction* structType = CreatePerVertexStructType(context);
    SpvInstruction* type = structType;
    // Here, too, tessellation control needs one output block per output vertex; the other stages
    // write a single block.
    if (stage == ShaderStage::TessellationControl) {
        SpvInstruction* length =
            context.ConstantU32(static_cast<uint32_t>(context.Definitions.ThreadsPerInputPrimitive));
        type = context.TypeArray(structType, length);
    }
    SpvInstruction* pointer = context.TypePointer(StorageClass::Output, type);
    SpvInstruction* variable = context.Variable(pointer, StorageClass::Output);
    context.AddGlobalVariable(variable);
    AddToMap(context, true, false, IoDefinition(StorageKind::Output, IoVariable::Position), variable);
}

}  // namespace

void DeclareInputsAndOutputs(CodeGenContext& context) {
    const auto& definitions = context.Definitions;
    const bool fragment = definitions.Stage == ShaderStage::Fragment;
    // INT32_MAX means that no dual-source base was found. Otherwise this becomes the lowest colour
    // output location, and it must be known before the main loop, because the outputs can come in
    // any order.
    int32_t dualSourceLocation = INT32_MAX;
    if (fragment && definitions.GraphicsState.DualSourceBlend) {
        for (const IoDefinition& io : context.IoDefinitions) {
            if (io.IoVariable == IoVariable::FragmentOutputColor && io.Location < dualSourceLocation) {
                dualSourceLocation = io.Location;
            }
        }
    }
    for (const IoDefinition& io : context.IoDefinitions) {
        int interpolation = 0;
        if (fragment) {
            if (io.IoVariable == IoVariable::UserDefined) {
                if (io.Location < 0 || static_cast<size_t>(io.Location) >= definitions.ImapTypes.size()) {
                    ThrowIndexOutOfRange();
                }
                // The enumerator's number is passed on as the interpolation code, so the 1 and 3
                // tested in DeclareInputOrOutput depend on how that enumeration is numbered.
                interpolation =
                    static_cast<int>(definitions.ImapTypes[static_cast<size_t>(io.Location)].GetFirstUsedType());
            } else if (IsIntegerType(IoMap::GetSpirvBuiltIn(io.IoVariable).second)) {
                // Integers cannot be interpolated across a primitive, and Vulkan requires integer
                // fragment inputs to be Flat.
                interpolation = 1;
            }
        } else if (io.IoVariable == IoVariable::ClipDistance || io.IoVariable == IoVariable::PointSize ||
                   io.IoVariable == IoVariable::Position) {
            // In vertex processing stages these values live in the per-vertex block. Declaring
            // Position here as well would take the key that DeclarePerVertexBlock registers, and
            // its AddToMap call would throw.
            continue;
        }
        const bool isOutput = io.StorageKind == StorageKind::Output || io.StorageKind == StorageKind::OutputPerPatch;
        const bool isPerPatch =
            io.StorageKind == StorageKind::InputPerPatch || io.StorageKind == StorageKind::OutputPerPatch;
        DeclareInputOrOutput(context, io, isOutput, isPerPatch, interpolation, dualSourceLocation);
    }
    DeclarePerVertexBlock(context);
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Declarations
