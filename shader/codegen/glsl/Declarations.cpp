/*
 * Prints the part of a GLSL shader that stands before its functions: version, extensions,
 * resources, stage layouts, inputs and outputs, then the helper functions the program needs.
 * Declare runs the steps in order and appends everything to the one CodeGenContext, whose host
 * capabilities, target API and shader definitions decide the spelling. Resources come from the
 * context's properties, while inputs and outputs are filtered from the program's IoDefinitions.
 * The transform-feedback table, when present, changes how attributes before and in the fragment
 * stage are declared.
 */
#include "shader/codegen/glsl/Declarations.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "shader/codegen/glsl/CodeGenContext.h"
#include "shader/codegen/glsl/NumberFormatter.h"
#include "shader/common/EmbeddedResources.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/TextureFormat.h"
#include "shader/translator/Topology.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::Declarations {

namespace {
using A = AggregateType;
using I = IR::Instruction;
using SK = IR::StorageKind;
using V = IR::IoVariable;
using StructuredIr::IoDefinition;

// Scalar, vec2, vec3 and vec4 names of each element type.
struct TypeNames {
    A Element;
    const char* Names[4];
};

// Names is indexed by component count minus one. The null entries make a vector of void fail in
// GetVarTypeName.
constexpr TypeNames Names[] = {
    {A::Void, {"void", nullptr, nullptr, nullptr}}, {A::Bool, {"bool", "bvec2", "bvec3", "bvec4"}},
    {A::FP32, {"float", "vec2", "vec3", "vec4"}},   {A::FP64, {"double", "dvec2", "dvec3", "dvec4"}},
    {A::S32, {"int", "ivec2", "ivec3", "ivec4"}},   {A::U32, {"uint", "uvec2", "uvec3", "uvec4"}},
};
}  // namespace

// The low byte of type is the element and bits 8 and 9 hold the component count minus one, so FP32
// with 2 there gives "vec3". A higher bit leaves name null and ends in the exception, which is why
// callers strip the array flag first.
std::string GetVarTypeName(const CodeGenContext& context, AggregateType type, bool precise) {
    const std::uint32_t bits = static_cast<std::uint32_t>(type);
    const A element = static_cast<A>(bits & 0xFF);
    const std::uint32_t count = (bits >> 8) & 3;
    const char* name = nullptr;
    if ((bits & ~0x3FFu) == 0) {
        for (const TypeNames& entry : Names) {
            if (entry.Element == element) {
                name = entry.Names[count];
            }
        }
    }
    if (name == nullptr) {
        ThrowArgument(fmt::format("Invalid variable type \"{}\".", EnumToString(type)));
    }
    // Only 32-bit floats can get the qualifier, and a host with reduced precision drops it even
    // when the caller asks for it.
    if (element == A::FP32 && precise && !context.HostCapabilities.ReducedPrecision) {
        return std::string("precise ") + name;
    }
    return name;
}

namespace {

const char* const ComponentLetters[] = {"x", "y", "z", "w"};

const char* ComponentLetter(int component) {
    if (component < 0 || component > 3) {
        ThrowIndexOutOfRange();
    }
    return ComponentLetters[component];
}

// Every instruction (without type flags) the program's trees hold.
void CollectInstructions(const AstNode* node, std::set<I>& used) {
    // Null is accepted so that callers can pass a missing condition or body without testing it.
    if (node == nullptr) {
        return;
    }
    if (const AstBlock* block = StructuredIr::AsBlock(node)) {
        // The condition hangs outside the child list, so an instruction used only there would be
        // missed without this call.
        CollectInstructions(block->Condition(), used);
        for (const AstNode* child = block->First(); child != nullptr; child = child->NextSibling) {
            CollectInstructions(child, used);
        }
    } else if (const AstOperation* operation = StructuredIr::AsOperation(node)) {
        // Masking off the type flags lets the later contains calls find an instruction whatever
        // type it works on.
        used.insert(operation->Inst & I::Mask);
        for (const AstNode* source : operation->Sources) {
            CollectInstructions(source, used);
        }
    } else if (const AstAssignment* assignment = StructuredIr::AsAssignment(node)) {
        // A destination is walked like a source, because it is a tree that can hold operations of
        // its own.
        CollectInstructions(assignment->Destination, used);
        CollectInstructions(assignment->Source(), used);
    }
}

// The subgroup extensions: the ARB ballot or the KHR ballot set, and the KHR extension of every
// KHR-only call the program prints (the barrier and the relative and XOR shuffles).
void DeclareSubgroupExtensions(CodeGenContext& context, const StructuredProgramInfo& info) {
    // The set is gathered over all functions before any line is printed, since an extension must
    // be enabled ahead of the code that uses it.
    std::set<I> used;
    for (const auto& function : info.Functions) {
        CollectInstructions(function->MainBlock, used);
    }
    const bool relative = used.contains(I::ShuffleUp) || used.contains(I::ShuffleDown);
    const bool xorShuffle = used.contains(I::ShuffleXor);
    // Without SubgroupOperations the three KHR extensions are enabled whether or not the program
    // needs them. With it, the ARB extension covers the ballot, and KHR ones are added only for
    // calls found in the trees.
    if (!context.HostCapabilities.SubgroupOperations) {
        context.AppendLine("#extension GL_KHR_shader_subgroup_basic : enable");
        context.AppendLine("#extension GL_KHR_shader_subgroup_ballot : enable");
        context.AppendLine("#extension GL_KHR_shader_subgroup_shuffle : enable");
    } else {
        context.AppendLine("#extension GL_ARB_shader_ballot : enable");
        if (used.contains(I::SubgroupBarrier) || relative || xorShuffle) {
            context.AppendLine("#extension GL_KHR_shader_subgroup_basic : enable");
        }
        if (xorShuffle) {
            context.AppendLine("#extension GL_KHR_shader_subgroup_shuffle : enable");
        }
    }
    // This stands outside the branch because neither set above includes the relative shuffles.
    if (relative) {
        context.AppendLine("#extension GL_KHR_shader_subgroup_shuffle_relative : enable");
    }
}

void DeclareStageExtensions(CodeGenContext& context) {
    const ShaderStage stage = context.Definitions.Stage;
    switch (stage) {
    case ShaderStage::Compute: context.AppendLine("#extension GL_ARB_compute_shader : enable"); break;
    case ShaderStage::Fragment:
        // The ARB interlock wins when the host has both capabilities; a host with neither gets no
        // line here.
        if (context.HostCapabilities.FragmentInterlock) {
            context.AppendLine("#extension GL_ARB_fragment_shader_interlock : enable");
        } else if (context.HostCapabilities.FragmentOrdering) {
            context.AppendLine("#extension GL_INTEL_fragment_shader_ordering : enable");
        }
        break;
    case ShaderStage::Vertex:
        context.AppendLine("#extension GL_ARB_shader_draw_parameters : enable");
        context.AppendLine("#extension GL_ARB_shader_viewport_layer_array : enable");
        break;
    case ShaderStage::TessellationControl:
    case ShaderStage::TessellationEvaluation:
    case ShaderStage::Geometry: context.AppendLine("#extension GL_ARB_shader_viewport_layer_array : enable"); break;
    default: break;
    }
    // DeclareStageLayout makes the same double test before it prints the passthrough block. Keep
    // the two in step, or the layout would appear without its extension.
    if (context.Definitions.GeometryPassthrough() && context.HostCapabilities.GeometryPassthrough) {
        context.AppendLine("#extension GL_NV_geometry_shader_passthrough : enable");
    }
    // This test ignores the stage, so a host with ViewportMask gets the line in each kind of
    // shader.
    if (context.HostCapabilities.ViewportMask) {
        context.AppendLine("#extension GL_NV_viewport_array2 : enable");
    }
}

// The pointers refer to entries inside the map, so the map must stay alive and unchanged while the
// list is used. Declarations come out in insertion order.
template <typename T>
std::vector<const T*> Values(const InsertionOrderedMap<std::int32_t, T>& map) {
    std::vector<const T*> values;
    for (const auto& entry : map) {
        values.push_back(&entry.second);
    }
    return values;
}

// Textures and images are keyed by a set and binding pair instead of an integer, so the template
// above does not match their maps.
std::vector<const StructuredIr::TextureDefinition*>
Values(const InsertionOrderedMap<SetBindingPair, StructuredIr::TextureDefinition>& map) {
    std::vector<const StructuredIr::TextureDefinition*> values;
    for (const auto& entry : map) {
        values.push_back(&entry.second);
    }
    return values;
}

void DeclareStageLayout(CodeGenContext& context) {
    const Translation::ShaderDefinitions& d = context.Definitions;
    switch (d.Stage) {
    case ShaderStage::Compute:
        context.AppendLine(fmt::format("layout (local_size_x = {}, local_size_y = {}, local_size_z = {}) in;",
                                       NumberFormatter::FormatInt(d.ComputeLocalSizeX()),
                                       NumberFormatter::FormatInt(d.ComputeLocalSizeY()),
                                       NumberFormatter::FormatInt(d.ComputeLocalSizeZ())));
        context.AppendLine();
        break;
    case ShaderStage::TessellationEvaluation: {
        // The winding is reversed for Vulkan: with TessClockwise true the shader says "ccw" there
        // and "cw" for the other target.
        bool clockwise = d.GraphicsState.TessClockwise;
        if (context.TargetApi == Translation::TargetApi::Vulkan) {
            clockwise = !clockwise;
        }
        context.AppendLine(
            fmt::format("layout ({}, {}, {}) in;", TessPatchTypeExtensions::Glsl(d.GraphicsState.TessPatchType),
                        TessSpacingExtensions::Glsl(d.GraphicsState.TessSpacing), clockwise ? "cw" : "ccw"));
        context.AppendLine();
        break;
    }
    case ShaderStage::TessellationControl:
        // ThreadsPerInputPrimitive serves two stages: here it is the number of output vertices, in
        // the geometry stage the number of invocations.
        context.AppendLine(fmt::format("layout (vertices = {}) out;", d.ThreadsPerInputPrimitive));
        context.AppendLine();
        break;
    case ShaderStage::Geometry:
        context.AppendLine(fmt::format("layout (invocations = {}, {}) in;", d.ThreadsPerInputPrimitive,
                                       InputTopologyExtensions::GlslString(d.InputTopology())));
        // With passthrough the built-in input block is redeclared, and no output topology or
        // vertex limit is printed. If the host lacks the capability, the ordinary output layout is
        // used even for a passthrough shader.
        if (d.GeometryPassthrough() && context.HostCapabilities.GeometryPassthrough) {
            context.AppendLine("layout (passthrough) in gl_PerVertex");
            context.EnterScope();
            context.AppendLine("vec4 gl_Position;");
            context.AppendLine("float gl_PointSize;");
            context.AppendLine("float gl_ClipDistance[];");
            context.LeaveScope(";");
        } else {
            context.AppendLine(fmt::format("layout ({}, max_vertices = {}) out;",
                                           OutputTopologyExtensions::GlslString(d.OutputTopology),
                                           d.MaxOutputVertices));
        }
        context.AppendLine();
        break;
    default: break;
    }
}

// The matches are copied in program order, so callers may sort or erase them without touching
// info.
std::vector<IoDefinition> Filter(const StructuredProgramInfo& info, SK storage, V variable) {
    std::vector<IoDefinition> found;
    for (const IoDefinition& definition : info.IoDefinitions) {
        if (definition.StorageKind == storage && definition.IoVariable == variable) {
            found.push_back(definition);
        }
    }
    return found;
}

std::vector<IoDefinition> SortedByLocation(std::vector<IoDefinition> definitions) {
    // A stable sort keeps definitions that share a location, such as separate components of it, in
    // their original order.
    std::stable_sort(definitions.begin(), definitions.end(),
                     [](const IoDefinition& a, const IoDefinition& b) { return a.Location < b.Location; });
    return definitions;
}

bool HasTransformFeedbackTable(const CodeGenContext& context) {
    return context.Definitions.TransformFeedbackOutputs.has_value();
}

// Entry index of the transform-feedback table; an invalid entry past its end.
Translation::TransformFeedbackOutput FeedbackEntry(const CodeGenContext& context, int index) {
    const auto& table = context.Definitions.TransformFeedbackOutputs;
    // A missing table, a negative index and an index past the end all give a default entry, so
    // callers need only look at Valid.
    if (!table.has_value() || index < 0 || static_cast<std::size_t>(index) >= table->size()) {
        return {};
    }
    return (*table)[static_cast<std::size_t>(index)];
}

std::string FeedbackPart(const CodeGenContext& context, int index) {
    const Translation::TransformFeedbackOutput entry = FeedbackEntry(context, index);
    if (!entry.Valid) {
        return {};
    }
    // The text starts with a comma because it is spliced in behind the location. An invalid entry
    // gives an empty text, which leaves the layout well formed.
    return fmt::format(", xfb_buffer = {}, xfb_offset = {}, xfb_stride = {}", entry.Buffer, entry.Offset, entry.Stride);
}

const char* TypeOfComponentCount(int count) {
    switch (count) {
    case 2: return "vec2";
    case 3: return "vec3";
    case 4: return "vec4";
    // Counts outside 2 to 4, zero included, fall back to a single float.
    default: return "float";
    }
}

void DeclareTransformFeedbackBlock(CodeGenContext& context) {
    if (!HasTransformFeedbackTable(context) || !context.Definitions.BeforeFragment) {
        return;
    }
    // Entry 28 describes the position; the user attributes start at entry 32, as
    // DeclareOutputAttribute computes. Without a valid entry here the block is not redeclared at
    // all.
    const Translation::TransformFeedbackOutput position = FeedbackEntry(context, 28);
    if (!position.Valid) {
        return;
    }
    context.AppendLine(fmt::format("layout (xfb_buffer = {}, xfb_offset = {}, xfb_stride = {}) out gl_PerVertex",
                                   position.Buffer, position.Offset, position.Stride));
    context.EnterScope();
    context.AppendLine("vec4 gl_Position;");
    // Tessellation control writes its outputs per vertex, so its block needs the array instance
    // gl_out; the other stages close the block without an instance name.
    context.LeaveScope(context.Definitions.Stage == ShaderStage::TessellationControl ? " gl_out[];" : ";");
}

void DeclareFragmentLayouts(CodeGenContext& context) {
    if (context.Definitions.Stage != ShaderStage::Fragment) {
        return;
    }
    if (context.Definitions.EarlyZForce()) {
        context.AppendLine("layout (early_fragment_tests) in;");
        context.AppendLine();
    }
    if (context.Definitions.GraphicsState.OriginUpperLeft) {
        context.AppendLine("layout (origin_upper_left) in vec4 gl_FragCoord;");
        context.AppendLine();
    }
}

std::string ArrayPart(std::int32_t length) {
    // Length 5 gives "[5]" and length 0 an unsized "[]". Length 1 and negative lengths give
    // nothing, which declares a single object.
    if (length > 1) {
        return "[" + NumberFormatter::FormatInt(length) + "]";
    }
    return length == 0 ? "[]" : "";
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

constexpr std::string_view HelperPath = "Vesmorn.Graphics.Shader/CodeGen/Glsl/HelperFunctions/";
}  // namespace

// The order of the steps matters: GLSL wants the version first and extensions before other code,
// and helper functions must stand before the functions that call them.
void Declare(CodeGenContext& context, const StructuredProgramInfo& info) {
    const bool vulkan = context.TargetApi == Translation::TargetApi::Vulkan;
    // The choice of target made here returns below: descriptor sets are printed only for Vulkan.
    context.AppendLine(vulkan ? "#version 460 core" : "#version 450 core");
    context.AppendLine("#extension GL_ARB_gpu_shader_int64 : enable");
    // The program's trees are searched here, so they must be final by now; a subgroup instruction
    // added later could lack its extension.
    DeclareSubgroupExtensions(context, info);
    context.AppendLine("#extension GL_ARB_shader_group_vote : enable");
    context.AppendLine("#extension GL_EXT_shader_image_load_formatted : enable");
    context.AppendLine("#extension GL_EXT_texture_shadow_lod : enable");
    DeclareStageExtensions(context);
    context.AppendLine("#pragma optionNV(fastmath off)");
    context.AppendLine();
    context.AppendLine("const int undef = 0;");
    context.AppendLine();

    // Each group prints its definitions in the order they were added to the properties, and an
    // empty group prints nothing.
    DeclareBuffers(context, Values(context.Properties.ConstantBuffers), "uniform");
    DeclareBuffers(context, Values(context.Properties.StorageBuffers), "buffer");
    DeclareMemories(context, Values(context.Properties.LocalMemories), false);
    DeclareMemories(context, Values(context.Properties.SharedMemories), true);
    DeclareSamplers(context, Values(context.Properties.Textures));
    DeclareImages(context, Values(context.Properties.Images));

    DeclareStageLayout(context);
    const ShaderStage stage = context.Definitions.Stage;
    // Compute shaders have no user inputs or outputs, so this whole group is skipped for them.
    if (stage != ShaderStage::Compute) {
        DeclareInputAttributes(context, Filter(info, SK::Input, V::UserDefined));
        // Fragment results are recorded under their own variable, so filtering them as UserDefined
        // would find none of the colour outputs.
        DeclareOutputAttributes(
            context,
            Filter(info, SK::Output, stage == ShaderStage::Fragment ? V::FragmentOutputColor : V::UserDefined));
        DeclareInputAttributesPerPatch(context, Filter(info, SK::InputPerPatch, V::UserDefined));
        DeclareOutputAttributesPerPatch(context, Filter(info, SK::OutputPerPatch, V::UserDefined));
        // The block comes after the user attributes and returns without printing when there is no
        // table, the stage is not before the fragment stage, or the position entry is invalid.
        DeclareTransformFeedbackBlock(context);
        DeclareFragmentLayouts(context);
    }

    // Each bit is tested by itself, so one program can receive several helpers, each once.
    const std::uint32_t mask = info.HelperFunctionsMask;
    if ((mask & StructuredIr::HelperFunctionsMask::MultiplyHighS32) != 0) {
        AppendHelperFunction(context, std::string(HelperPath) + "MultiplyHighS32.glsl");
    }
    if ((mask & StructuredIr::HelperFunctionsMask::MultiplyHighU32) != 0) {
        AppendHelperFunction(context, std::string(HelperPath) + "MultiplyHighU32.glsl");
    }
    if ((mask & StructuredIr::HelperFunctionsMask::SwizzleAdd) != 0) {
        AppendHelperFunction(context, std::string(HelperPath) + "SwizzleAdd.glsl");
    }
}

void AppendHelperFunction(CodeGenContext& context, std::string_view resourcePath) {
    // A path without a resource raises an exception before anything of the helper is appended.
    std::optional<std::string> text = Common::EmbeddedResources::ReadAllText(resourcePath);
    if (!text.has_value()) {
        ThrowInvalidOperation(fmt::format("The helper source \"{}\" is missing.", resourcePath));
    }
    ReplaceAll(*text, "\t", "    ");
    const bool arb = context.HostCapabilities.SubgroupOperations;
    // These names must agree with DeclareSubgroupExtensions, which enables the ARB ballot under
    // the same capability and the KHR set otherwise.
    ReplaceAll(*text, "$SUBGROUP_INVOCATION$", arb ? "gl_SubGroupInvocationARB" : "gl_SubgroupInvocationID");
    ReplaceAll(*text, "$SUBGROUP_BROADCAST$", arb ? "readInvocationARB" : "subgroupBroadcast");
    // The source goes out as one text, so only its first line would be indented. Called from
    // Declare all scopes are closed, and the helper keeps its layout.
    context.AppendLine(*text);
    context.AppendLine();
}

void DeclareBuffers(CodeGenContext& context, const std::vector<const StructuredIr::BufferDefinition*>& buffers,
                    std::string_view keyword) {
    for (const StructuredIr::BufferDefinition* buffer : buffers) {
        const char* layout = buffer->Layout == StructuredIr::BufferLayout::Std140 ? "std140" : "std430";
        // The set text carries its own trailing comma, so leaving it out for other targets still
        // gives a valid layout.
        const std::string set = context.TargetApi == Translation::TargetApi::Vulkan
                                    ? fmt::format("set = {}, ", buffer->Set)
                                    : std::string();
        // The block takes the name with an underscore in front, which leaves the plain name for
        // the instance. A buffer named "data" becomes "_data { ... } data;", and its fields are
        // reached through data.
        context.AppendLine(
            fmt::format("layout ({}binding = {}, {}) {} _{}", set, buffer->Binding, layout, keyword, buffer->Name));
        context.EnterScope();
        for (const StructuredIr::StructureField& field : buffer->Type.Fields) {
            // The array flag has to be removed before the type is named, since GetVarTypeName
            // knows only elements and vectors. The length moves behind the field name, and a
            // length of zero or less leaves the brackets empty.
            if ((field.Type & A::Array) != A::Invalid) {
                const std::string type = GetVarTypeName(context, field.Type & ~A::Array);
                const std::string length = field.ArrayLength > 0 ? fmt::format("{}", field.ArrayLength) : "";
                context.AppendLine(fmt::format("{} {}[{}];", type, field.Name, length));
            } else {
                context.AppendLine(fmt::format("{} {};", GetVarTypeName(context, field.Type), field.Name));
            }
        }
        context.LeaveScope(fmt::format(" {};", buffer->Name));
        context.AppendLine();
    }
}

// Local and shared memories differ only in the "shared " prefix. No blank line follows them,
// unlike the buffers.
void DeclareMemories(CodeGenContext& context, const std::vector<const StructuredIr::MemoryDefinition*>& memories,
                     bool isShared) {
    for (const StructuredIr::MemoryDefinition* memory : memories) {
        const std::string type = GetVarTypeName(context, memory->Type & ~A::Array);
        // A type without the array flag keeps this plain semicolon, whatever its ArrayLength says.
        std::string array = ";";
        if ((memory->Type & A::Array) != A::Invalid) {
            array = memory->ArrayLength > 0 ? fmt::format("[{}];", memory->ArrayLength) : "[];";
        }
        context.AppendLine(fmt::format("{}{} {}{}", isShared ? "shared " : "", type, memory->Name, array));
    }
}

void DeclareSamplers(CodeGenContext& context, const std::vector<const StructuredIr::TextureDefinition*>& definitions) {
    for (const StructuredIr::TextureDefinition* definition : definitions) {
        // A separate definition is declared with the texture type alone; otherwise the type
        // combines texture and sampler.
        const std::string type = definition->Separate ? SamplerTypeExtensions::GlslTextureTypeName(definition->Type)
                                                      : SamplerTypeExtensions::GlslSamplerTypeName(definition->Type);
        const std::string set = context.TargetApi == Translation::TargetApi::Vulkan
                                    ? fmt::format(", set = {}", definition->Set)
                                    : std::string();
        // Binding 3 in set 2 gives "layout (binding = 3, set = 2)" for Vulkan and "layout (binding
        // = 3)" for the other target.
        context.AppendLine(fmt::format("layout (binding = {}{}) uniform {} {}{};", definition->Binding, set, type,
                                       definition->Name, ArrayPart(definition->ArrayLength)));
    }
}

void DeclareImages(CodeGenContext& context, const std::vector<const StructuredIr::TextureDefinition*>& definitions) {
    for (const StructuredIr::TextureDefinition* definition : definitions) {
        // The component type of the format takes part in the image type, so the type and the
        // format qualifier below both follow from definition->Format.
        std::string type = SamplerTypeExtensions::GetGlslImageTypeName(
            definition->Type, TextureFormatExtensions::GetComponentType(definition->Format));
        if ((definition->Flags & TextureUsageFlags::ImageCoherent) != TextureUsageFlags::None) {
            type = "coherent " + type;
        }
        const std::string_view format = TextureFormatExtensions::ToGlslFormat(definition->Format);
        // A format without a GLSL name adds nothing, not even the comma, and the image is declared
        // without a format qualifier.
        const std::string formatPart = format.empty() ? std::string() : fmt::format(", {}", format);
        const std::string layout = context.TargetApi == Translation::TargetApi::Vulkan
                                       ? fmt::format(", set = {}{}", definition->Set, formatPart)
                                       : formatPart;
        context.AppendLine(fmt::format("layout (binding = {}{}) uniform {} {}{};", definition->Binding, layout, type,
                                       definition->Name, ArrayPart(definition->ArrayLength)));
    }
}

// Inputs are arrays over vertices in both tessellation stages and in geometry, while outputs are
// so only in tessellation control. Both indexed declarations and the input suffix depend on this.
bool IsArrayAttributeGlsl(ShaderStage stage, bool isOutput) {
    if (isOutput) {
        return stage == ShaderStage::TessellationControl;
    }
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
           stage == ShaderStage::Geometry;
}

void DeclareInputAttributes(CodeGenContext& context, const std::vector<IoDefinition>& inputs) {
    // With indexed access the shader picks attributes at run time, so one array of 16 vectors from
    // location 0 replaces the single declarations and the inputs list is not read.
    if (context.Definitions.InputsIndexed) {
        // Per-vertex stages take the array of attributes per vertex.
        const bool perVertex = IsArrayAttributeGlsl(context.Definitions.Stage, false);
        context.AppendLine(fmt::format("layout (location = 0) in vec4 in_attr{}[16];", perVertex ? "[]" : ""));
        context.AppendLine();
        return;
    }
    const std::vector<IoDefinition> sorted = SortedByLocation(inputs);
    for (const IoDefinition& input : sorted) {
        DeclareInputAttribute(context, input.Location, input.Component);
    }
    // The blank line closes the group only if something was printed, so an empty list leaves no
    // gap.
    if (!sorted.empty()) {
        context.AppendLine();
    }
}

void DeclareInputAttribute(CodeGenContext& context, int location, int component) {
    const Translation::ShaderDefinitions& d = context.Definitions;
    const std::string suffix = IsArrayAttributeGlsl(d.Stage, false) ? "[]" : "";
    std::string qualifier;
    if (d.Stage == ShaderStage::Fragment) {
        // The interpolation table is read only for fragment shaders, and a location outside it
        // raises an exception before the lookup.
        if (location < 0 || static_cast<std::size_t>(location) >= d.ImapTypes.size()) {
            ThrowIndexOutOfRange();
        }
        switch (d.ImapTypes[static_cast<std::size_t>(location)].GetFirstUsedType()) {
        case Translation::PixelImap::Constant: qualifier = "flat "; break;
        case Translation::PixelImap::ScreenLinear: qualifier = "noperspective "; break;
        // Other types add no qualifier, which leaves GLSL's default smooth interpolation.
        default: break;
        }
    }
    if (HasTransformFeedbackTable(context) && d.Stage == ShaderStage::Fragment) {
        // An output captured as one component is declared as its own float: location 3, component
        // 1 becomes in_attr3_y. Otherwise the vector size comes from component 0, so a count of 3
        // there gives "vec3 in_attr3". DeclareOutputAttribute names its outputs by the same split.
        if (d.HasTransformFeedbackOutputs(false) && d.GetTransformFeedbackOutputComponents(location, component) == 1) {
            context.AppendLine(fmt::format("layout (location = {}, component = {}) {}in float in_attr{}_{}{};",
                                           location, component, qualifier, location, ComponentLetter(component),
                                           suffix));
        } else {
            context.AppendLine(fmt::format("layout (location = {}) in {} in_attr{};", location,
                                           TypeOfComponentCount(d.GetTransformFeedbackOutputComponents(location, 0)),
                                           location));
        }
        return;
    }
    // Masking the location with 31 keeps the shift inside the 32-bit range. The bit counts only if
    // the host supports passthrough.
    const bool passthrough = ((context.AttributeUsage.PassthroughAttributes >> (location & 31)) & 1u) != 0 &&
                             context.HostCapabilities.GeometryPassthrough;
    const std::string type = GetVarTypeName(context, d.GetUserDefinedType(location, false), false);
    context.AppendLine(fmt::format("layout ({}location = {}) {}in {} in_attr{}{};", passthrough ? "passthrough, " : "",
                                   location, qualifier, type, location, suffix));
}

void DeclareInputAttributesPerPatch(CodeGenContext& context, const std::vector<IoDefinition>& inputs) {
    const std::vector<IoDefinition> sorted = SortedByLocation(inputs);
    for (const IoDefinition& input : sorted) {
        DeclareInputAttributePerPatch(context, input.Location);
    }
    if (!sorted.empty()) {
        context.AppendLine();
    }
}

void DeclareInputAttributePerPatch(CodeGenContext& context, int index) {
    // The location comes from a lookup, while the name keeps the index.
    // DeclareOutputAttributePerPatch pairs them the same way, so both sides of the tessellation
    // stages follow one scheme.
    context.AppendLine(fmt::format("layout (location = {}) patch in vec4 patch_attr_{};",
                                   context.AttributeUsage.GetPerPatchAttributeLocation(index), index));
}

void DeclareOutputAttributes(CodeGenContext& context, const std::vector<IoDefinition>& outputs) {
    const Translation::ShaderDefinitions& d = context.Definitions;
    // As with the inputs, indexed outputs collapse into one array from location 0 and the list is
    // ignored, including for dual-source blending.
    if (d.OutputsIndexed) {
        const bool perVertex = IsArrayAttributeGlsl(d.Stage, true);
        context.AppendLine(fmt::format("layout (location = 0) out vec4 out_attr{}[16];", perVertex ? "[]" : ""));
        context.AppendLine();
        return;
    }
    std::vector<IoDefinition> sorted = SortedByLocation(outputs);
    // The dual-source pair stands in for the two lowest definitions. With locations 0, 1 and 2,
    // out_attr0 and out_attr1 come from the pair and only location 2 is printed by the loop. With
    // an empty list the pair is still printed, at location 0.
    if (d.Stage == ShaderStage::Fragment && d.GraphicsState.DualSourceBlend) {
        DeclareOutputDualSourceBlendAttribute(context, sorted.empty() ? 0 : sorted.front().Location);
        // The limit of min(2, size) keeps the erase within a list that has fewer than two entries.
        sorted.erase(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, sorted.size())));
    }
    for (const IoDefinition& output : sorted) {
        DeclareOutputAttribute(context, output.Location, output.Component);
    }
    if (!sorted.empty()) {
        context.AppendLine();
    }
}

void DeclareOutputAttribute(CodeGenContext& context, int location, int component) {
    const Translation::ShaderDefinitions& d = context.Definitions;
    const std::string name = fmt::format("out_attr{}", location);
    const std::string suffix = d.Stage == ShaderStage::TessellationControl ? "[]" : "";
    // A feedback table changes the outputs only where BeforeFragment holds; other stages use the
    // ordinary form below.
    if (HasTransformFeedbackTable(context) && d.BeforeFragment) {
        if (d.HasTransformFeedbackOutputs(true) && d.GetTransformFeedbackOutputComponents(location, component) == 1) {
            // Each location owns four table entries from 32 on, so location 2, component 1 reads
            // entry 32 + 8 + 1 = 41. The vector form below reads the entry of component 0.
            context.AppendLine(fmt::format("layout (location = {}, component = {}{}) out float {}_{}{};", location,
                                           component, FeedbackPart(context, 32 + 4 * location + component), name,
                                           ComponentLetter(component), suffix));
        } else {
            context.AppendLine(
                fmt::format("layout (location = {}{}) out {} {}{};", location, FeedbackPart(context, 32 + 4 * location),
                            TypeOfComponentCount(d.GetTransformFeedbackOutputComponents(location, 0)), name, suffix));
        }
        return;
    }
    // Only fragment outputs take their type from the definitions; the other stages write full vec4
    // values.
    const std::string type = d.Stage == ShaderStage::Fragment
                                 ? GetVarTypeName(context, d.GetFragmentOutputColorType(location), false)
                                 : std::string("vec4");
    // Location 0 of a vertex shader is marked invariant on hosts with reduced precision, the same
    // hosts for which GetVarTypeName drops "precise".
    const bool invariant = context.HostCapabilities.ReducedPrecision && d.Stage == ShaderStage::Vertex && location == 0;
    context.AppendLine(fmt::format("layout (location = {}) {}out {} {}{};", location, invariant ? "invariant " : "",
                                   type, name, suffix));
}

void DeclareOutputDualSourceBlendAttribute(CodeGenContext& context, int location) {
    // Both outputs share one location and differ in index, as dual-source blending requires. The
    // second name counts on by one, so location 0 gives out_attr0 and out_attr1.
    context.AppendLine(fmt::format("layout (location = {}, index = 0) out vec4 out_attr{};", location, location));
    context.AppendLine(fmt::format("layout (location = {}, index = 1) out vec4 out_attr{};", location, location + 1));
}

void DeclareOutputAttributesPerPatch(CodeGenContext& context, const std::vector<IoDefinition>& outputs) {
    // These keep the order of the program's definitions, whereas the per-patch inputs are sorted
    // by location first.
    for (const IoDefinition& output : outputs) {
        DeclareOutputAttributePerPatch(context, output.Location);
    }
    if (!outputs.empty()) {
        context.AppendLine();
    }
}

void DeclareOutputAttributePerPatch(CodeGenContext& context, int index) {
    // The Location of the definition arrives here as index, and GetPerPatchAttributeLocation turns
    // it into the location printed in the layout.
    context.AppendLine(fmt::format("layout (location = {}) patch out vec4 patch_attr_{};",
                                   context.AttributeUsage.GetPerPatchAttributeLocation(index), index));
}
}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::Declarations
