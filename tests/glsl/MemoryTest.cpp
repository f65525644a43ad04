// Memory, image and texture operations: what they access and in which argument order.

#include <gtest/gtest.h>

#include "GlslFixture.h"
#include "shader/translator/TranslatorException.h"

namespace GlslTest {
namespace {

using A = AggregateType;
using I = Instruction;
using SK = StorageKind;
using ST = Sh::SamplerType;
using TF = IR::TextureFlags;
using Sh::StructuredIr::BufferDefinition;
using Sh::StructuredIr::BufferLayout;
using Sh::StructuredIr::MemoryDefinition;
using Sh::StructuredIr::StructureField;
using Sh::StructuredIr::StructureType;
using Sh::StructuredIr::TextureDefinition;

// The entry takes a0..a3 as int, a4..a7 as float; the shader has a storage buffer sb (binding
// 0), shared memory, a vec4 array buffer cb (binding 1), and textures and images by binding.
class Memory : public ProgramBuilder {
public:
    // The base constructor has already set up a compute shader, so the definitions are replaced
    // just for the other stages. The resources below are declared for whichever stage is chosen.
    explicit Memory(ShaderStage stage = ShaderStage::Compute) {
        if (stage != ShaderStage::Compute) {
            Graphics(stage);
        }
        // These types decide the conversions in the expected texts: a4 is a float, so storing it
        // to a uint element prints floatBitsToUint(a4), while the int a1 becomes uint(a1).
        AddFunction("main", A::Void, {A::S32, A::S32, A::S32, A::S32, A::FP32, A::FP32, A::FP32, A::FP32});
        // Memory operations find a buffer by binding and then a field by its index: the sources 0,
        // 0 lead to sb.data, and 1, 0 lead to cb.data.
        Properties.AddOrUpdateStorageBuffer(BufferDefinition(
            "sb", 0, 0, BufferLayout::Std430, StructureType({StructureField(A::U32 | A::Array, "data", 0)})));
        Properties.AddOrUpdateConstantBuffer(
            BufferDefinition("cb", 0, 1, BufferLayout::Std140,
                             StructureType({StructureField(A::FP32 | A::Vector4 | A::Array, "data", 16)})));
        Properties.AddSharedMemory(MemoryDefinition("shared_memory", A::U32 | A::Array, 64));
        Texture(2, ST::TextureCube | ST::Array | ST::Shadow);
        // The "1D shadow" case passes the same raw value as its sampler type, so the two have to
        // change together.
        Texture(3, static_cast<ST>(0x401));
        Texture(4, ST::Texture2D | ST::Shadow);
        Texture(5, ST::TextureBuffer);
        // Declared as separate from its sampler. An operation on it therefore names sampler
        // binding 7 as well, and the text joins both as sampler2D(t6, t7).
        Texture(6, ST::Texture2D, 1, true);
        Texture(7, ST::None, 1, true);  // the separate sampler
        // An array of four textures, so operations on binding 8 take the array index as their
        // first source and print t8[a0].
        Texture(8, ST::Texture2D, 4);
        // The formats matter for the texts: values written to img are converted to uint, and an
        // atomic decrement on the float image fimg is refused.
        Properties.AddOrUpdateImage(TextureDefinition(0, 9, 1, false, "img", ST::Texture2D,
                                                      Sh::TextureFormat::R32G32Uint, Sh::TextureUsageFlags::None));
        Properties.AddOrUpdateImage(TextureDefinition(0, 10, 1, false, "fimg", ST::Texture3D,
                                                      Sh::TextureFormat::R32Float, Sh::TextureUsageFlags::None));
    }
    AstNode* a(int i) { return Argument(i); }
    // Input and output accesses carry the variable as a constant in their first source, where
    // buffer accesses carry the binding.
    AstNode* Io(IoVariable v) { return Const(static_cast<int32_t>(v)); }
    // index means different things by instruction. For samples it is a mask of result components,
    // so 0x3 prints .xy; for size and level-of-detail queries it is the number of one component,
    // so 1 prints .g, and 3 on a 2D size query asks for the level count. A samplerBinding of -1
    // means that the texture is not paired with a separate sampler.
    AstOperation* Tex(I inst, ST type, TF flags, int binding, int index, std::initializer_list<AstNode*> sources,
                      int samplerBinding = -1) {
        std::vector<AstNode*> list(sources);
        return Program->Arena->NewTextureOperation(inst, type, Sh::TextureFormat::Unknown, flags, 0, binding, 0,
                                                   samplerBinding, index, list);
    }
    AstOperation* Image(I inst, TF flags, int binding, int index, std::initializer_list<AstNode*> sources) {
        std::vector<AstNode*> list(sources);
        // Format and type repeat what the constructor declared for bindings 9 and 10. Any binding
        // other than 9 is treated as the 3D float image, so a further image needs its own branch
        // here.
        const auto format = binding == 9 ? Sh::TextureFormat::R32G32Uint : Sh::TextureFormat::R32Float;
        const ST type = binding == 9 ? ST::Texture2D : ST::Texture3D;
        return Program->Arena->NewTextureOperation(inst, type, format, flags, 0, binding, 0, -1, index, list);
    }

private:
    // The name is built from the binding, so t8 in an expected text points straight at binding 8.
    void Texture(int binding, ST type, int length = 1, bool separate = false) {
        Properties.AddOrUpdateTexture(TextureDefinition(0, binding, length, separate, "t" + std::to_string(binding),
                                                        type, Sh::TextureFormat::Unknown, Sh::TextureUsageFlags::None));
    }
};

struct MemCase {
    const char* Name;
    ShaderStage Stage;
    // A function instead of a finished node, because nodes come from the arena of the Memory
    // object made for the case. It can also adjust that object's definitions before the text is
    // printed.
    std::function<AstNode*(Memory&)> Node;
    const char* Text;
};

TEST(GlslMemory, AccessesNameWhatTheDeclarationsDeclare) {
    using S = ShaderStage;
    // Sources run from the outermost choice inwards, with any value to write at the end: binding,
    // field, element, component, value for buffers; variable, then location, vertex and component
    // as far as they apply, for inputs and outputs.
    const std::vector<MemCase> cases = {
        {"buffer load", S::Compute,
         [](Memory& m) {
             return m.Mem(I::Load, SK::StorageBuffer, {m.Const(0), m.Const(0), m.a(0)});
         },
         "sb.data[a0]"},
        {"buffer store", S::Compute,
         [](Memory& m) {
             return m.Mem(I::Store, SK::StorageBuffer, {m.Const(0), m.Const(0), m.a(0), m.a(4)});
         },
         "sb.data[a0] = floatBitsToUint(a4)"},
        {"vector constant element", S::Compute,
         [](Memory& m) {
             // A constant component becomes a swizzle, 2 giving .z. The next case passes a
             // variable instead, which GLSL can only express as a second subscript.
             return m.Mem(I::Load, SK::ConstantBuffer, {m.Const(1), m.Const(0), m.a(1), m.Const(2)});
         },
         "cb.data[a1].z"},
        {"vector variable element", S::Compute,
         [](Memory& m) {
             return m.Mem(I::Load, SK::ConstantBuffer, {m.Const(1), m.Const(0), m.a(1), m.a(2)});
         },
         "cb.data[a1][a2]"},
        {"shared atomic", S::Compute,
         [](Memory& m) {
             return m.Mem(I::AtomicAdd, SK::SharedMemory, {m.Const(0), m.a(0), m.a(1)});
         },
         "atomicAdd(shared_memory[a0], uint(a1))"},
        {"buffer exchange", S::Compute,
         [](Memory& m) {
             // The comparand comes before the new value, the order atomicCompSwap expects.
             // Swapping them would still compile, as both are uint.
             return m.Mem(I::AtomicCompareAndSwap, SK::StorageBuffer, {m.Const(0), m.Const(0), m.a(0), m.a(1), m.a(2)});
         },
         "atomicCompSwap(sb.data[a0], uint(a1), uint(a2))"},
        {"position store", S::Vertex,
         [](Memory& m) {
             return m.Mem(I::Store, SK::Output, {m.Io(IoVariable::Position), m.Const(0), m.a(4)});
         },
         "gl_Position.x = a4"},
        {"control output", S::TessellationControl,
         [](Memory& m) {
             // The vertex index a3 is given but not printed: GLSL lets a control shader write
             // per-vertex outputs only at gl_InvocationID.
             return m.Mem(I::Store, SK::Output,
                          {m.Io(IoVariable::UserDefined), m.Const(0), m.a(3), m.Const(1), m.a(5)});
         },
         "out_attr0[gl_InvocationID].y = a5"},
        {"control position load", S::TessellationControl,
         [](Memory& m) {
             // Reading is not bound to the current invocation, so here a3 is kept. The store after
             // this one has the same variable and vertex and loses it.
             return m.Mem(I::Load, SK::Output, {m.Io(IoVariable::Position), m.a(3), m.Const(1)});
         },
         "gl_out[a3].gl_Position.y"},
        {"control position store", S::TessellationControl,
         [](Memory& m) {
             return m.Mem(I::Store, SK::Output, {m.Io(IoVariable::Position), m.a(3), m.Const(1), m.a(4)});
         },
         "gl_out[gl_InvocationID].gl_Position.y = a4"},
        {"indexed input", S::Geometry,
         [](Memory& m) {
             // The flag is read when the text is printed, after this function returns. It turns
             // attributes into one array, indexed by vertex a2 and then attribute a1.
             m.Definitions->InputsIndexed = true;
             return m.Mem(I::Load, SK::Input, {m.Io(IoVariable::UserDefined), m.a(2), m.a(1), m.Const(1)});
         },
         "in_attr[a2][a1].y"},
        {"indexed output word", S::TessellationControl,
         [](Memory& m) {
             m.Definitions->OutputsIndexed = true;
             // With indexed outputs the constant counts words across all attributes. Word 7 is
             // attribute 7 >> 2 = 1, component 7 & 3 = 3, hence [1].w.
             return m.Mem(I::Store, SK::Output, {m.Io(IoVariable::UserDefined), m.a(3), m.Const(7), m.a(4)});
         },
         "out_attr[gl_InvocationID][1].w = a4"},
        {"indexed output variable word", S::Vertex,
         [](Memory& m) {
             m.Definitions->OutputsIndexed = true;
             // The same split for a word known only at run time, so the shift and mask are
             // printed. With a1 = 6 they select attribute 1, component 2.
             return m.Mem(I::Store, SK::Output, {m.Io(IoVariable::UserDefined), m.a(1), m.a(4)});
         },
         "out_attr[(a1) >> 2][(a1) & 3] = a4"},
        {"geometry input", S::Geometry,
         [](Memory& m) {
             return m.Mem(I::Load, SK::Input, {m.Io(IoVariable::Position), m.a(2), m.Const(3)});
         },
         "gl_in[a2].gl_Position.w"},
        {"other storage", S::Compute,
         [](Memory& m) {
             return m.Mem(I::Load, SK::GlobalMemory, {m.a(0), m.a(1)});
         },
         "InvalidOperationException: Invalid storage kind GlobalMemory."},
        {"image store of two values", S::Compute,
         [](Memory& m) {
             // The 2D image takes a0 and a1 as coordinates, leaving two values. imageStore needs a
             // four-component vector, so the rest is filled with 0u.
             return m.Image(I::ImageStore, TF::None, 9, 0, {m.a(0), m.a(1), m.a(2), m.a(3)});
         },
         "imageStore(img, ivec2(a0, a1), uvec4(uint(a2), uint(a3), 0u, 0u))"},
        {"image increment", S::Compute,
         [](Memory& m) {
             // An increment has no value source; the 1u is supplied by the generator.
             return m.Image(I::ImageAtomic, TF::Increment, 9, 0, {m.a(0), m.a(1)});
         },
         "int(imageAtomicAdd(img, ivec2(a0, a1), 1u))"},
        {"image exchange", S::Compute,
         [](Memory& m) {
             return m.Image(I::ImageAtomic, TF::CAS, 9, 0, {m.a(0), m.a(1), m.a(2), m.a(3)});
         },
         "int(imageAtomicCompSwap(img, ivec2(a0, a1), uint(a2), uint(a3)))"},
        {"float image decrement", S::Compute,
         [](Memory& m) {
             return m.Image(I::ImageAtomic, TF::Decrement, 10, 0, {m.a(0), m.a(1), m.a(2)});
         },
         "ArgumentException: Invalid variable type \"FP32\"."},
        {"image load", S::Compute,
         [](Memory& m) {
             // The mask 0b1001 has bits 0 and 3 set, which selects .xw.
             return m.Image(I::ImageLoad, TF::None, 10, 0b1001, {m.a(0), m.a(1), m.a(2)});
         },
         "imageLoad(fimg, ivec3(a0, a1, a2)).xw"},
        {"cube array shadow", S::Compute,
         [](Memory& m) {
             // The coordinates and the layer already fill a vec4, so the reference value a7
             // becomes an argument of its own. The layer a0 is an int and is converted to fit the
             // vector.
             return m.Tex(I::TextureSample, ST::TextureCube | ST::Array | ST::Shadow, TF::None, 2, 1,
                          {m.a(4), m.a(5), m.a(6), m.a(0), m.a(7)});
         },
         "texture(t2, vec4(a4, a5, a6, float(a0)), a7)"},
        {"1D shadow", S::Compute,
         [](Memory& m) {
             // sampler1DShadow takes a vec3 whose middle component is ignored, so 0.0 pads it and
             // the reference value lands in the third.
             return m.Tex(I::TextureSample, static_cast<ST>(0x401), TF::None, 3, 1, {m.a(4), m.a(5)});
         },
         "texture(t3, vec3(a4, 0.0, a5))"},
        {"shadow gather", S::Compute,
         [](Memory& m) {
             return m.Tex(I::TextureSample, ST::Texture2D | ST::Shadow, TF::Gather, 4, 0xF, {m.a(4), m.a(5), m.a(6)});
         },
         "textureGather(t4, vec2(a4, a5), a6).xyzw"},
        {"colour gather", S::Compute,
         [](Memory& m) {
             // Sources in order: array index, two coordinates, two offsets, gathered component.
             // The component moves to the end of the GLSL call, behind the offset.
             return m.Tex(I::TextureSample, ST::Texture2D, TF::Gather | TF::Offset, 8, 0x3,
                          {m.a(0), m.a(4), m.a(5), m.a(1), m.a(2), m.a(3)});
         },
         "textureGatherOffset(t8[a0], vec2(a4, a5), ivec2(a1, a2), a3).xy"},
        {"fetch with level", S::Compute,
         [](Memory& m) {
             return m.Tex(I::TextureSample, ST::Texture2D, TF::IntCoords | TF::LodLevel, 8, 0x1,
                          {m.a(0), m.a(1), m.a(2), m.a(3)});
         },
         "texelFetch(t8[a0], ivec2(a1, a2), a3).x"},
        {"separate sampler", S::Compute,
         [](Memory& m) {
             return m.Tex(I::TextureSample, ST::Texture2D, TF::LodBias, 6, 0x1, {m.a(4), m.a(5), m.a(6)}, 7);
         },
         "texture(sampler2D(t6, t7), vec2(a4, a5), a6).x"},
        {"levels", S::Compute,
         [](Memory& m) { return m.Tex(I::TextureQuerySize, ST::Texture2D, TF::None, 8, 3, {m.a(0)}); },
         "textureQueryLevels(t8[a0])"},
        {"buffer size", S::Compute,
         [](Memory& m) { return m.Tex(I::TextureQuerySize, ST::TextureBuffer, TF::None, 5, 0, {}); },
         "textureSize(t5).r"},
        {"size of a level", S::Compute,
         [](Memory& m) {
             // a0 picks the array element and a1 the mip level; index 1 selects the height.
             return m.Tex(I::TextureQuerySize, ST::Texture2D, TF::None, 8, 1, {m.a(0), m.a(1)});
         },
         "textureSize(t8[a0], a1).g"},
        {"level of detail", S::Compute,
         [](Memory& m) {
             return m.Tex(I::Lod, ST::Texture2D, TF::None, 8, 1, {m.a(0), m.a(4), m.a(5)});
         },
         "textureQueryLod(t8[a0], vec2(a4, a5)).g"},
        {"samples", S::Compute,
         [](Memory& m) { return m.Tex(I::TextureQuerySamples, ST::Texture2D, TF::None, 6, 0, {}, 7); },
         "textureSamples(sampler2D(t6, t7))"},
    };
    for (const MemCase& c : cases) {
        Memory m(c.Stage);
        // The node is built outside the try block, so only a failure while printing is turned into
        // text. A TranslatorException thrown during construction would end the test.
        AstNode* node = c.Node(m);
        std::string text;
        try {
            text = m.Expr(node);
        } catch (const Sh::TranslatorException& failure) {
            // Refused operations are compared like any other case: the description of the
            // exception stands in the Text column.
            text = Sh::DescribeFailure(failure);
        }
        EXPECT_EQ(text, c.Text) << c.Name;
    }
}

}  // namespace
}  // namespace GlslTest
