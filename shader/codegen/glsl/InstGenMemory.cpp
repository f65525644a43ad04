/*
 * Builds the GLSL text for reading and writing inputs, outputs, buffers and memories, and for
 * image and texture operations. The functions share one convention: a cursor into the operation's
 * sources, which each helper moves past the sources it uses. The text must therefore be built in
 * the order in which the sources are stored, and skipping or swapping a step shifts the meaning of
 * those that follow. Names come from the definitions in the context, looked up by set and binding,
 * and an array index for a name is taken before the coordinates. Nothing here changes the
 * operation or the definitions.
 */
#include "shader/codegen/glsl/InstGenMemory.h"

#include <fmt/format.h>

#include "shader/codegen/glsl/CodeGenContext.h"
#include "shader/codegen/glsl/Declarations.h"
#include "shader/codegen/glsl/InstGen.h"
#include "shader/codegen/glsl/IoMap.h"
#include "shader/codegen/glsl/NumberFormatter.h"
#include "shader/codegen/glsl/OperandManager.h"
#include "shader/codegen/glsl/TypeConversion.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::InstGenMemory {

namespace {
using A = AggregateType;
using I = IR::Instruction;
using SK = IR::StorageKind;
using TF = IR::TextureFlags;
using ST = SamplerType;

const char* const ComponentLetters[] = {"x", "y", "z", "w"};

// Asks OperandManager which type the node's text has, then has that text reinterpreted as dstType,
// so callers name only the type they need.
std::string Cast(CodeGenContext& context, const AstNode* node, A dstType) {
    return TypeConversion::ReinterpretCast(context, node, OperandManager::GetNodeDestType(context, node), dstType);
}

// The source at cursor as type; the cursor moves on.
std::string Next(CodeGenContext& context, const AstOperation* operation, std::size_t& cursor, A type) {
    // The read is bounds-checked, so an operation with too few sources fails here instead of
    // reading past the list.
    const AstNode* source = InstGen::Source(operation, cursor);
    cursor++;
    return Cast(context, source, type);
}

bool Has(TF flags, TF flag) { return (flags & flag) != TF::None; }
bool Has(ST type, ST flag) { return (type & flag) != ST::None; }

const AstTextureOperation& AsTexture(const AstOperation* operation) {
    // The check must come before the cast, because treating a plain operation as a texture
    // operation would read fields it does not have.
    if (!StructuredIr::IsTextureOperation(operation)) {
        ThrowInvalidOperation(fmt::format("{} must be a texture operation.", EnumToString(operation->Inst)));
    }
    return *static_cast<const AstTextureOperation*>(operation);
}

const StructuredIr::TextureDefinition&
Definition(const InsertionOrderedMap<SetBindingPair, StructuredIr::TextureDefinition>& map, SetBindingPair key,
           const char* what) {
    const StructuredIr::TextureDefinition* definition = map.Find(key);
    if (definition == nullptr) {
        ThrowInvalidOperation(fmt::format("No {} has set {} and binding {}.", what, key.SetIndex, key.Binding));
    }
    return *definition;
}

std::string IndexedName(CodeGenContext& context, const AstOperation* operation, std::size_t& cursor,
                        const StructuredIr::TextureDefinition& definition) {
    // A definition of length 1 is not declared as an array to index and takes no source. For any
    // other length the next source is the index, as in name[2], and the cursor moves by one.
    if (definition.ArrayLength == 1) {
        return definition.Name;
    }
    return fmt::format("{}[{}]", definition.Name, Next(context, operation, cursor, A::S32));
}

// n sources as type: one alone, else "<prefix>vec<n>(...)".
std::string Vector(CodeGenContext& context, const AstOperation* operation, std::size_t& cursor, int n, A type,
                   const char* prefix) {
    // GLSL has no one-component vector type, so a single source is passed as a scalar. With n = 2
    // and prefix i the result is ivec2(a, b); the caller must choose a prefix that fits type.
    if (n == 1) {
        return Next(context, operation, cursor, type);
    }
    std::string elements;
    for (int i = 0; i < n; i++) {
        if (i != 0) {
            elements += ", ";
        }
        elements += Next(context, operation, cursor, type);
    }
    return fmt::format("{}vec{}({})", prefix, n, elements);
}

A ComponentType(TextureFormat format) { return TextureFormatExtensions::GetComponentType(format); }

const char* VectorPrefix(A type) { return type == A::S32 ? "i" : (type == A::U32 ? "u" : ""); }

std::string Zero(A type) {
    std::string text;
    NumberFormatter::TryFormat(0, type, text);
    return text;
}

// The name and type of an input or output; sets cursor past the variable's own operands and
// vertexTaken when a per-vertex prefix consumed the vertex index.
std::pair<std::string, A> IoVariable(CodeGenContext& context, const AstOperation* operation, std::size_t& cursor,
                                     bool isStore, bool& vertexTaken) {
    const SK storage = operation->StorageKind;
    const auto variable = static_cast<IR::IoVariable>(InstGen::ConstantSource(operation, 0, "First")->Value);
    const bool isOutput = storage == SK::Output || storage == SK::OutputPerPatch;
    const bool isPerPatch = storage == SK::InputPerPatch || storage == SK::OutputPerPatch;
    cursor = 1;
    std::int32_t location = -1;
    std::int32_t component = 0;
    const Translation::ShaderDefinitions& d = context.Definitions;
    // Variables with a location carry it as a constant second source. For the others location
    // stays -1, and the sources after the first are left as indices.
    if (d.HasPerLocationInputOrOutput(variable, isOutput)) {
        location = InstGen::ConstantSource(operation, 1, "Second")->Value;
        cursor = 2;
        if (operation->Sources.size() > 2) {
            const AstOperand* third = StructuredIr::AsOperand(operation->Sources[2]);
            if (third != nullptr && third->Type == IR::OperandType::Constant &&
                variable == IR::IoVariable::UserDefined && d.HasTransformFeedbackOutputs(isOutput) &&
                d.GetTransformFeedbackOutputComponents(location, third->Value) == 1) {
                // With a component count of 1, the component selects the variable itself through
                // GetGlslVariable, so its source is used up here. Otherwise it stays in the list,
                // and GenerateLoadOrStore prints it as an index or component letter.
                component = third->Value;
                cursor = 3;
            }
        }
    }
    auto [name, type] =
        IoMap::GetGlslVariable(d, context.HostCapabilities, variable, location, component, isOutput, isPerPatch);
    if (IoMap::IsPerVertexBuiltIn(d.Stage, variable, isOutput) && (storage == SK::Input || storage == SK::Output)) {
        // The vertex source is read even when its text is replaced just below, so that the cursor
        // moves past it.
        std::string vertex = Next(context, operation, cursor, A::S32);
        if (isStore && d.Stage == ShaderStage::TessellationControl) {
            // An invocation writes only its own vertex, and GLSL accepts no other index there.
            vertex = "gl_InvocationID";
        }
        name = fmt::format("{}[{}].{}", storage == SK::Input ? "gl_in" : "gl_out", vertex, name);
        // Tells the index loop that the vertex is already in the name; otherwise it could take the
        // next index for the vertex and replace it with gl_InvocationID.
        vertexTaken = true;
    }
    return {name, type};
}
// Indexed user attributes come with a vector and an element index, or (the outputs the
// translator initialises) with one word index over all of them.
bool IsFlatAttributeWord(const CodeGenContext& context, const AstOperation* operation, std::size_t firstIndex,
                         std::size_t end) {
    const SK storage = operation->StorageKind;
    if ((storage != SK::Input && storage != SK::Output) || operation->Sources.empty()) {
        return false;
    }
    const AstOperand* variable = StructuredIr::AsOperand(operation->Sources[0]);
    const bool isOutput = storage == SK::Output;
    if (variable == nullptr || static_cast<IR::IoVariable>(variable->Value) != IR::IoVariable::UserDefined ||
        context.Definitions.HasPerLocationInputOrOutput(IR::IoVariable::UserDefined, isOutput)) {
        return false;
    }
    const std::size_t vertex = Declarations::IsArrayAttributeGlsl(context.Definitions.Stage, isOutput) ? 1 : 0;
    // The first comparison keeps the unsigned subtraction from wrapping. With firstIndex 1 and no
    // vertex index, one remaining source (end 2) is a word index, while two (end 3) are a vector
    // and an element index.
    return end >= firstIndex + vertex && end - firstIndex - vertex == 1;
}

// "[vector].element" of a word index.
std::string FlatAttributeWord(CodeGenContext& context, const AstNode* source) {
    const AstOperand* constant = StructuredIr::AsOperand(source);
    if (constant != nullptr && constant->Type == IR::OperandType::Constant) {
        // Four words make one vector: word 13 gives vector 13 >> 2 = 3 and element 13 & 3 = 1,
        // printed as [3].y.
        return fmt::format("[{}].{}", NumberFormatter::FormatInt(constant->Value >> 2),
                           ComponentLetters[constant->Value & 3]);
    }
    const std::string word = Cast(context, source, A::S32);
    // The word's text appears twice, in parentheses each time, because it may hold an operator
    // that binds looser than the shift or the mask.
    return fmt::format("[({}) >> 2][({}) & 3]", word, word);
}
}  // namespace

// Builds the name of the accessed variable, appends the remaining sources as indices and, for a
// store, adds the assignment. Without isStore the result is just the access expression, also for
// atomic instructions, whose value operands are left out of it.
std::string GenerateLoadOrStore(CodeGenContext& context, const AstOperation* operation, bool isStore) {
    const I inst = operation->Inst & I::Mask;
    std::size_t end = operation->Sources.size();
    // The last source of a store or atomic is a value, not an index. A buffer store with four
    // sources gets end 3, and since the cursor starts at 2 there, one index is printed. The guard
    // keeps an empty source list from wrapping around.
    if (inst == I::Store || IR::InstructionExtensions::IsAtomic(inst)) {
        end = end > 0 ? end - 1 : 0;
    }
    // A compare-and-swap has a comparison value in addition to the new value, so one more source
    // is kept out of the indices.
    if (inst == I::AtomicCompareAndSwap) {
        end = end > 0 ? end - 1 : 0;
    }

    const SK storage = operation->StorageKind;
    std::size_t cursor = 0;
    bool vertexTaken = false;
    std::string name;
    A type = A::Invalid;
    switch (storage) {
    case SK::Input:
    case SK::InputPerPatch:
    case SK::Output:
    case SK::OutputPerPatch: std::tie(name, type) = IoVariable(context, operation, cursor, isStore, vertexTaken); break;
    case SK::ConstantBuffer:
    case SK::StorageBuffer: {
        const InstGen::BufferField access = InstGen::AccessedBufferField(context, operation);
        name = fmt::format("{}.{}", access.Buffer.Name, access.Field.Name);
        type = access.Field.Type;
        // The first two sources choose the buffer and the field, so the indices start at the
        // third.
        cursor = 2;
        break;
    }
    case SK::LocalMemory:
    case SK::SharedMemory: {
        const StructuredIr::MemoryDefinition& memory = InstGen::AccessedMemory(context, operation);
        name = memory.Name;
        type = memory.Type;
        cursor = 1;
        break;
    }
    default: ThrowInvalidOperation(fmt::format("Invalid storage kind {}.", EnumToString(storage)));
    }

    const bool isVector = (type & A::ElementCountMask) != A::Invalid;
    const std::size_t firstIndex = cursor;
    const bool flatWord = IsFlatAttributeWord(context, operation, firstIndex, end);
    for (; cursor < end; cursor++) {
        const AstNode* source = operation->Sources[cursor];
        const AstOperand* constant = StructuredIr::AsOperand(source);
        // Must be tested before the vector case, which would print only the letter of a constant
        // word index and lose the vector number.
        if (flatWord && cursor == end - 1) {
            name += FlatAttributeWord(context, source);
        } else if (isVector && cursor == end - 1 && constant != nullptr &&
                   constant->Type == IR::OperandType::Constant) {
            name += '.';
            // The last constant index into a vector becomes a component letter, so index 2 prints
            // as .z; an index known only at run time gets square brackets.
            name += ComponentLetters[constant->Value & 3];
        } else if (cursor == firstIndex && !vertexTaken && storage == SK::Output &&
                   context.Definitions.Stage == ShaderStage::TessellationControl) {
            // An invocation writes only its own vertex of the output arrays.
            name += "[gl_InvocationID]";
        } else {
            name += fmt::format("[{}]", Cast(context, source, A::S32));
        }
    }
    if (isStore) {
        // The loop stops at end, which leaves the cursor on the value. The element count is masked
        // off the type because the target is a single element by now.
        name += " = " + Next(context, operation, cursor, type & A::ElementTypeMask);
    }
    return name;
}

std::string ImageLoadOrStore(CodeGenContext& context, const AstOperation* operation) {
    const AstTextureOperation& texture = AsTexture(operation);
    const I inst = operation->Inst & I::Mask;
    std::string function;
    const TF atomic = texture.Flags & TF::AtomicMask;
    if (inst == I::ImageLoad) {
        function = "imageLoad";
    } else if (inst == I::ImageStore) {
        function = "imageStore";
    } else {
        switch (atomic) {
        case TF::Minimum: function = "imageAtomicMin"; break;
        case TF::Maximum: function = "imageAtomicMax"; break;
        case TF::BitwiseAnd: function = "imageAtomicAnd"; break;
        case TF::BitwiseOr: function = "imageAtomicOr"; break;
        case TF::BitwiseXor: function = "imageAtomicXor"; break;
        case TF::Swap: function = "imageAtomicExchange"; break;
        case TF::CAS: function = "imageAtomicCompSwap"; break;
        // Also covers increment and decrement, which have no GLSL function of their own: they
        // become an add of 1 or -1 further down, without taking a source for the value.
        default: function = "imageAtomicAdd"; break;
        }
    }
    std::size_t cursor = 0;
    std::string text = function + "(" + GetImageName(context, &texture, cursor);
    // The layer counts as one more integer coordinate, so a 2D array image takes an ivec3.
    const int count = SamplerTypeExtensions::Dimensions(texture.Type) + (Has(texture.Type, ST::Array) ? 1 : 0);
    text += ", " + Vector(context, operation, cursor, count, A::S32, "i");

    const A componentType = ComponentType(texture.Format);
    if (inst == I::ImageStore) {
        std::string values;
        for (int i = 0; i < 4; i++) {
            if (i != 0) {
                values += ", ";
            }
            // imageStore takes a four-component texel whatever the format, so components without a
            // source are filled with zeros of the component type.
            values += cursor < operation->Sources.size() ? Next(context, operation, cursor, componentType)
                                                         : Zero(componentType);
        }
        text += fmt::format(", {}vec4({})", VectorPrefix(componentType), values);
    }
    if (inst == I::ImageAtomic) {
        // imageAtomicCompSwap expects the comparison value before the new one, which is also the
        // order of the sources.
        if (atomic == TF::CAS) {
            text += ", " + Next(context, operation, cursor, componentType);
        }
        std::string value;
        if (atomic == TF::Increment) {
            value = NumberFormatter::FormatInt(1, componentType);
        } else if (atomic == TF::Decrement) {
            value = NumberFormatter::FormatInt(-1, componentType);
        } else {
            value = Next(context, operation, cursor, componentType);
        }
        text += ", " + value + ")";
        // The cast gives the expression type int whatever the image's component type; for uint it
        // keeps the bits.
        if (componentType != A::S32) {
            text = "int(" + text + ")";
        }
        return text;
    }
    text += ")";
    if (inst == I::ImageLoad) {
        // For a load Index is a bit mask of the wanted components, whereas the query functions
        // below use it as a single component number.
        text += GetMaskMultiDest(operation->Index);
    }
    return text;
}

std::string Lod(CodeGenContext& context, const AstOperation* operation) {
    const AstTextureOperation& texture = AsTexture(operation);
    std::size_t cursor = 0;
    // Kept in a local because both this call and the coordinates move the cursor, and C++ does not
    // fix the order in which function arguments are evaluated.
    const std::string sampler = GetSamplerName(context, &texture, cursor);
    // The layer is not counted: textureQueryLod takes coordinates without it, even for array
    // samplers.
    const int count = SamplerTypeExtensions::Dimensions(texture.Type);
    const std::string coordinates = Vector(context, operation, cursor, count, A::FP32, "");
    return fmt::format("textureQueryLod({}, {}){}", sampler, coordinates, GetMask(operation->Index));
}

std::string TextureQuerySamples(CodeGenContext& context, const AstOperation* operation) {
    const AstTextureOperation& texture = AsTexture(operation);
    std::size_t cursor = 0;
    return fmt::format("textureSamples({})", GetSamplerName(context, &texture, cursor));
}

std::string TextureQuerySize(CodeGenContext& context, const AstOperation* operation) {
    const AstTextureOperation& texture = AsTexture(operation);
    std::size_t cursor = 0;
    const std::string sampler = GetSamplerName(context, &texture, cursor);
    // Index 3 asks for the number of mip levels, which GLSL returns from a separate function;
    // lower values select a component of textureSize.
    if (operation->Index == 3) {
        return fmt::format("textureQueryLevels({})", sampler);
    }
    const StructuredIr::TextureDefinition* definition =
        context.Properties.Textures.Find(texture.GetTextureSetAndBinding());
    const ST type = definition != nullptr ? definition->Type : ST::None;
    // textureSize has no level parameter for multisample and buffer samplers, so the level source
    // is not read for them.
    if (Has(type, ST::Multisample) || (type & ST::Mask) == ST::TextureBuffer) {
        return fmt::format("textureSize({}){}", sampler, GetMask(operation->Index));
    }
    const A lodType = StructuredIr::InstructionInfo::GetSrcVarType(operation->Inst, static_cast<int>(cursor));
    const std::string lod = Next(context, operation, cursor, lodType);
    return fmt::format("textureSize({}, {}){}", sampler, lod, GetMask(operation->Index));
}

std::string TextureSample(CodeGenContext& context, const AstOperation* operation) {
    const AstTextureOperation& texture = AsTexture(operation);
    const TF flags = texture.Flags;
    const bool intCoords = Has(flags, TF::IntCoords);
    const bool gather = Has(flags, TF::Gather);
    const bool derivatives = Has(flags, TF::Derivatives);
    bool lodBias = Has(flags, TF::LodBias);
    bool lodLevel = Has(flags, TF::LodLevel);
    const bool offset = Has(flags, TF::Offset);
    const bool offsets = Has(flags, TF::Offsets);
    const bool isArray = Has(texture.Type, ST::Array);
    const bool multisample = Has(texture.Type, ST::Multisample);
    const bool shadow = Has(texture.Type, ST::Shadow);
    const ST base = texture.Type & ST::Mask;

    if (!context.HostCapabilities.ShadowLod) {
        // Without the host capability, layered 2D and cube shadow samplers lose both the bias and
        // the explicit level.
        if (shadow && isArray && (base == ST::Texture2D || base == ST::TextureCube)) {
            lodBias = false;
            lodLevel = false;
        }
        // A cube shadow sampler without layers loses only the explicit level, since GLSL's
        // texture() accepts a bias for it.
        if (shadow && base == ST::TextureCube) {
            lodLevel = false;
        }
    }

    std::string function = intCoords ? "texelFetch" : "texture";
    if (gather) {
        function += "Gather";
    } else if (derivatives) {
        function += "Grad";
    } else if (lodLevel && !intCoords) {
        // texelFetch takes its level as an ordinary argument and has no Lod variant. The name is
        // put together from base, kind and offset suffix, giving for example textureLodOffset or
        // textureGatherOffsets.
        function += "Lod";
    }
    if (offset) {
        function += "Offset";
    } else if (offsets) {
        function += "Offsets";
    }

    std::size_t cursor = 0;
    std::string text = function + "(" + GetSamplerName(context, &texture, cursor);

    const int dimensions = SamplerTypeExtensions::Dimensions(texture.Type);
    int count = dimensions;
    const int layerPosition = isArray ? count : -1;
    if (isArray) {
        count++;
    }
    const bool shadow1d = static_cast<std::int32_t>(texture.Type) == 0x401 && flags == TF::None;
    if (shadow1d) {
        // Makes room for the unused second component that GLSL's texture() expects for a 1D shadow
        // sampler. The loop fills it with 0.0 and takes no source for it.
        count++;
    }
    if (shadow && !gather) {
        count++;
    }
    // textureGather takes the depth reference as its own argument, while other shadow lookups pack
    // it as the last coordinate.
    bool separateReference = shadow && gather;
    // A layered cube shadow lookup needs 3 + 1 + 1 = 5 values, one more than a vec4 holds, so the
    // depth reference moves out into a separate argument.
    if (count == 5) {
        count = 4;
        separateReference = true;
    }
    const A coordinateType = intCoords ? A::S32 : A::FP32;
    std::string coordinates;
    if (count == 1) {
        coordinates = Next(context, operation, cursor, coordinateType);
    } else {
        std::string elements;
        for (int i = 0; i < count; i++) {
            if (i != 0) {
                elements += ", ";
            }
            if (i == layerPosition) {
                const std::string layer = Next(context, operation, cursor, A::S32);
                // The layer source is an integer, while the coordinate vector is floating-point
                // except for fetches, hence vec3(x, y, float(layer)) for a 2D array.
                elements += intCoords ? layer : "float(" + layer + ")";
            } else if (shadow1d && i == 1) {
                elements += "0.0";
            } else {
                elements += Next(context, operation, cursor, coordinateType);
            }
        }
        coordinates = fmt::format("{}vec{}({})", intCoords ? "i" : "", count, elements);
    }
    text += ", " + coordinates;

    if (separateReference) {
        text += ", " + Next(context, operation, cursor, A::FP32);
    }
    if (derivatives) {
        // First the derivatives along x, then those along y. They cover the spatial dimensions
        // only, without layer or reference.
        text += ", " + Vector(context, operation, cursor, dimensions, A::FP32, "");
        text += ", " + Vector(context, operation, cursor, dimensions, A::FP32, "");
    }
    if (multisample) {
        text += ", " + Next(context, operation, cursor, A::S32);
    } else if (lodLevel) {
        // A fetch takes an integer level and textureLod a floating-point one, which is the same
        // choice as for the coordinates.
        text += ", " + Next(context, operation, cursor, coordinateType);
    }
    if (offset) {
        text += ", " + Vector(context, operation, cursor, dimensions, A::S32, "i");
    } else if (offsets) {
        std::string vectors;
        for (int i = 0; i < 4; i++) {
            if (i != 0) {
                vectors += ", ";
            }
            vectors += Vector(context, operation, cursor, dimensions, A::S32, "i");
        }
        text += fmt::format(", ivec{}[4]({})", dimensions, vectors);
    }
    // The bias is an optional last argument in GLSL and follows the offset, whereas an explicit
    // level comes before it. Moving this block up would mix up both arguments and sources.
    if (lodBias) {
        text += ", " + Next(context, operation, cursor, A::FP32);
    }
    // The component to gather is chosen only for colour samplers; a shadow gather has the depth
    // reference instead.
    if (gather && !shadow) {
        text += ", " + Next(context, operation, cursor, A::S32);
    }
    text += ")";
    // A shadow lookup returns a single float, which takes no component mask, but a shadow gather
    // returns four values.
    if (gather || !shadow) {
        text += GetMaskMultiDest(operation->Index);
    }
    return text;
}

std::string GetImageName(CodeGenContext& context, const AstTextureOperation* operation, std::size_t& cursor) {
    const StructuredIr::TextureDefinition& definition =
        Definition(context.Properties.Images, operation->GetTextureSetAndBinding(), "image");
    return IndexedName(context, operation, cursor, definition);
}

std::string GetSamplerName(CodeGenContext& context, const AstTextureOperation* operation, std::size_t& cursor) {
    const StructuredIr::TextureDefinition& texture =
        Definition(context.Properties.Textures, operation->GetTextureSetAndBinding(), "texture");
    const std::string textureName = IndexedName(context, operation, cursor, texture);
    // A negative sampler binding means that the texture is already a combined sampler. Otherwise
    // texture and sampler are joined by a constructor call such as sampler2D(t, s), the texture's
    // array index being taken before the sampler's.
    if (operation->SamplerBinding < 0) {
        return textureName;
    }
    const StructuredIr::TextureDefinition& sampler =
        Definition(context.Properties.Textures, operation->GetSamplerSetAndBinding(), "sampler");
    const std::string samplerName = IndexedName(context, operation, cursor, sampler);
    return fmt::format("{}({}, {})", SamplerTypeExtensions::GlslSamplerTypeName(operation->Type), textureName,
                       samplerName);
}

std::string GetMask(int index) {
    static const char* const colours[] = {".r", ".g", ".b", ".a"};
    // Index is a single component number, so 1 gives .g, and anything outside 0 to 3 fails instead
    // of reading past the array.
    if (index < 0 || index > 3) {
        ThrowArgumentOutOfRange("index");
    }
    return colours[index];
}

// Bit i selects component i: mask 10 (binary 1010) gives .yw. Higher bits are ignored, and at
// least one of the low four must be set, since a mask of 0 leaves a lone dot.
std::string GetMaskMultiDest(int mask) {
    std::string text = ".";
    for (int i = 0; i < 4; i++) {
        if ((mask & (1 << i)) != 0) {
            text += ComponentLetters[i];
        }
    }
    return text;
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::InstGenMemory
