// TextureSample: the instruction chosen, its image operands, coordinates and results.

#include <algorithm>
#include <bit>

#include "TextureFixture.h"

namespace CodeGenTest {
namespace {

constexpr SamplerType T1D = SamplerType::Texture1D;
constexpr SamplerType T2D = SamplerType::Texture2D;
constexpr SamplerType T2DArray = SamplerType::Texture2D | SamplerType::Array;
constexpr SamplerType Shadow2D = SamplerType::Texture2D | SamplerType::Shadow;
// Built on T2DArray, so it carries the 2D, Array and Shadow flags together.
constexpr SamplerType Shadow2DArray = T2DArray | SamplerType::Shadow;
constexpr TextureFlags None = TextureFlags::None;

// One row describes one shader: the texture declared, the single sample made on it, and what its
// disassembly must and must not contain.
struct SampleCase {
    const char* name;
    ShaderStage stage;
    SamplerType type;
    TextureFlags flags;
    // Bit i asks for texture component i, so 0b1010 asks for components 1 and 3.
    int mask;
    // Sources for the shader; `n` is the non-constant operand.
    std::function<std::vector<AstNode*>(ProgramBuilder&, AstOperand* n)> sources;
    // The words of one inner list must stand together in a single line, while different lists may
    // match different lines.
    std::vector<std::vector<std::string>> lines;  // each must be matched by some line
    // Plain substrings looked for in the whole disassembly. The leading space in " Lod %" matters:
    // it matches the image operand but not the end of an opcode such as OpImageSampleImplicitLod.
    std::vector<std::string> absent;
    // Compared only when countText is set, so the 0 in a row with an empty countText asserts
    // nothing.
    int count;  // how often countText stands in the disassembly, unless countText is empty
    std::string countText;
};

// The sources come out in the order of the values, and that order is what gives each source its
// role in the sample.
std::vector<AstNode*> Floats(ProgramBuilder& b, std::initializer_list<float> values) {
    std::vector<AstNode*> out;
    for (float v : values) {
        out.push_back(b.ConstF(v));
    }
    return out;
}

// Takes the first list by value, so the caller's list stays as it was; the extra sources go behind
// the coordinates.
std::vector<AstNode*> Concat(std::vector<AstNode*> a, std::initializer_list<AstNode*> more) {
    a.insert(a.end(), more);
    return a;
}

const SampleCase Cases[] = {
    {"fragment keeps implicit LOD and bias",
     ShaderStage::Fragment,
     T2D,
     TextureFlags::LodBias,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // Two coordinates, then the bias 1.5.
         return Floats(b, {0.5f, 0.25f, 1.5f});
     },
     {{"OpImageSampleImplicitLod %v4float", "Bias %float_1_5"}, {"OpIsNan %v2bool"}},
     {" Lod %"},
     0,
     ""},
    {"compute turns the bias into an explicit LOD",
     ShaderStage::Compute,
     T2D,
     TextureFlags::LodBias,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // The same three sources as in the fragment row. Implicit LOD needs derivatives between
         // fragments, so here the bias value itself becomes the Lod operand.
         return Floats(b, {0.5f, 0.25f, 1.5f});
     },
     {{"OpImageSampleExplicitLod %v4float", "Lod %float_1_5"}},
     {" Bias %"},
     0,
     ""},
    {"compute without bias samples LOD 0",
     ShaderStage::Compute,
     T2D,
     None,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // With no third source the expected LOD is the constant 0.
         return Floats(b, {0.5f, 0.25f});
     },
     {{"OpImageSampleExplicitLod %v4float", "Lod %float_0"}},
     {" Bias %"},
     0,
     ""},
    {"1D reads one coordinate, NaN test on a scalar",
     ShaderStage::Compute,
     T1D,
     None,
     1,
     [](ProgramBuilder& b, AstOperand*) { return Floats(b, {0.5f}); },
     {{"OpIsNan %bool"}, {"OpImageSampleExplicitLod %v4float", "Lod %float_0"}},
     {"OpCompositeConstruct"},
     0,
     ""},
    {"integer array coordinates are fetched as they are",
     ShaderStage::Compute,
     T2DArray,
     TextureFlags::IntCoords | TextureFlags::LodLevel,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // Sources are x 3, y 4, layer 2 and LOD 1. The first three form the integer vector; the
         // last must show up as the Lod operand and not as a coordinate.
         return std::vector<AstNode*>{b.Const(3), b.Const(4), b.Const(2), b.Const(1)};
     },
     {{"OpCompositeConstruct %v3int"}, {"OpImage %"}, {"OpImageFetch %v4float", "Lod %int_1"}},
     {"OpIsNan", "OpConvertSToF"},
     0,
     ""},
    {"float array coordinates convert the integer layer",
     ShaderStage::Compute,
     T2DArray,
     TextureFlags::LodLevel,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // The layer is the integer 2 among float coordinates, so it needs a conversion before the
         // three can form one float vector. The NaN test then covers all three components.
         return std::vector<AstNode*>{b.ConstF(0.5f), b.ConstF(0.5f), b.Const(2), b.ConstF(0.0f)};
     },
     {{"OpConvertSToF %float %int_2"}, {"OpIsNan %v3bool"}, {"OpImageSampleExplicitLod %v4float", "Lod %float_0"}},
     {},
     0,
     ""},
    {"shadow without array keeps the reference",
     ShaderStage::Compute,
     Shadow2D,
     TextureFlags::LodLevel,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // The reference 2.0 lies outside 0 to 1 on purpose: a clamp would be needed to change it,
         // and the expected line has it unchanged right before the Lod operand.
         return Floats(b, {0.5f, 0.5f, 2.0f, 0.0f});
     },
     {{"OpImageSampleDrefExplicitLod %float", "%float_2 Lod %float_0"}},
     {"FClamp", "Floor"},
     0,
     ""},
    {"shadow array quantises the reference; no LOD outside fragment means LOD 0",
     ShaderStage::Compute,
     Shadow2DArray,
     None,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // Order is x, y, integer layer, reference. The reference 0.5 is what the expected clamp
         // to 0..1 takes as its input, before the multiplication by 65535.
         return std::vector<AstNode*>{b.ConstF(0.5f), b.ConstF(0.5f), b.Const(1), b.ConstF(0.5f)};
     },
     {{"FClamp %float_0_5 %float_0 %float_1"},
      {"OpFMul %float", "%float_65535"},
      {"Floor"},
      {"OpImageSampleDrefExplicitLod %float", "Lod %float_0"},
      {"OpPhi %float"}},
     {},
     0,
     ""},
    {"fragment shadow sample stays implicit",
     ShaderStage::Fragment,
     Shadow2D,
     None,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // Only coordinates and reference are given, and a fragment shader can leave the LOD to
         // the hardware.
         return Floats(b, {0.5f, 0.5f, 0.5f});
     },
     {{"OpImageSampleDrefImplicitLod %float"}},
     {" Lod %"},
     0,
     ""},
    {"constant offset",
     ShaderStage::Fragment,
     T2D,
     TextureFlags::Offset,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // Both offset components are constants, so they can form a constant vector, as
         // ConstOffset requires. The absent text " Offset %" begins with a space and so does not
         // match inside "ConstOffset %".
         return Concat(Floats(b, {0.5f, 0.5f}), {b.Const(1), b.Const(-2)});
     },
     {{"OpConstantComposite %v2int %int_1 %int_n2"}, {"OpImageSampleImplicitLod", "ConstOffset %"}},
     {" Offset %"},
     0,
     ""},
    // Only gathers keep a non-constant offset; the texture pass folds the others into the coordinates.
    {"one non-constant offset component",
     ShaderStage::Fragment,
     T2D,
     TextureFlags::Gather | TextureFlags::Offset,
     1,
     [](ProgramBuilder& b, AstOperand* n) {
         // The offset is (1, n) and the trailing 0 selects the gathered component. One
         // non-constant half is enough to make the whole vector a run-time value, which rules out
         // ConstOffset.
         return Concat(Floats(b, {0.5f, 0.5f}), {b.Const(1), n, b.Const(0)});
     },
     {{"OpCompositeConstruct %v2int"}, {"OpImageGather", " Offset %"}},
     {"ConstOffset"},
     0,
     ""},
    {"gather with four constant offsets",
     ShaderStage::Fragment,
     T2D,
     TextureFlags::Gather | TextureFlags::Offsets,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         std::vector<AstNode*> s = Floats(b, {0.5f, 0.5f});
         for (int i = 0; i < 8; i++) {
             // Gives the eight values -4 to 3, which make up the four two-component offsets of the
             // expected array.
             s.push_back(b.Const(i - 4));
         }
         s.push_back(b.Const(2));  // component
         return s;
     },
     {{"OpConstantComposite %_arr_v2int_uint_4"}, {"OpImageGather %v4float", "%int_2 ConstOffsets %"}},
     {},
     1,
     "OpImageGather"},
    {"gather with a non-constant offset gathers four times",
     ShaderStage::Fragment,
     T2D,
     TextureFlags::Gather | TextureFlags::Offsets,
     1,
     [](ProgramBuilder& b, AstOperand* n) {
         std::vector<AstNode*> s = Floats(b, {0.5f, 0.5f});
         for (int i = 0; i < 7; i++) {
             // Seven constants, -4 to 2; the non-constant operand then fills the eighth and last
             // offset slot.
             s.push_back(b.Const(i - 4));
         }
         // A single non-constant value among the eight rules out ConstOffsets for the whole
         // gather. Each of the four offsets then needs a gather of its own, hence the count of 4,
         // and the result vector is put together from them.
         s.push_back(n);
         s.push_back(b.Const(0));
         return s;
     },
     {{"OpImageGather %v4float", " Offset %"}, {"OpCompositeExtract %float", " 3"}, {"OpCompositeConstruct %v4float"}},
     {"ConstOffsets"},
     4,
     "OpImageGather"},
    {"depth gather",
     ShaderStage::Fragment,
     Shadow2D,
     TextureFlags::Gather,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // On a shadow texture the third source is the depth reference, here 0.25, and there is no
         // component source behind it.
         return Floats(b, {0.5f, 0.5f, 0.25f});
     },
     {{"OpImageDrefGather %v4float", "%float_0_25"}},
     {},
     0,
     ""},
    {"derivatives",
     ShaderStage::Compute,
     T2D,
     TextureFlags::Derivatives,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // Two coordinates followed by the four derivative values. Grad and Lod exclude each other
         // in an explicit-LOD sample, so the LOD 0 used elsewhere in compute must not appear.
         return Floats(b, {0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f});
     },
     {{"OpImageSampleExplicitLod %v4float", "Grad %"}},
     {" Lod %"},
     0,
     ""},
    {"multisample fetch with a sample index",
     ShaderStage::Compute,
     T2D | SamplerType::Multisample,
     TextureFlags::IntCoords,
     1,
     [](ProgramBuilder& b, AstOperand*) {
         // Coordinates 1 and 2, then sample index 3. A multisampled image has no mip levels, so
         // the fetch must carry no Lod operand.
         return std::vector<AstNode*>{b.Const(1), b.Const(2), b.Const(3)};
     },
     {{"OpImageFetch %v4float", "Sample %int_3"}},
     {" Lod %"},
     0,
     ""},
    {"mask 0b1010 shuffles components 1 and 3",
     ShaderStage::Fragment,
     T2D,
     None,
     0b1010,
     [](ProgramBuilder& b, AstOperand*) {
         // The mask decides only how the four-component result is cut down; the sources are those
         // of a plain 2D sample.
         return Floats(b, {0.5f, 0.5f});
     },
     {{"OpVectorShuffle %v2float", " 1 3"}},
     {},
     0,
     ""},
    {"mask 0b0100 extracts component 2",
     ShaderStage::Fragment,
     T2D,
     None,
     0b0100,
     [](ProgramBuilder& b, AstOperand*) {
         // A single mask bit yields a scalar, so one extract is enough and a shuffle would be
         // wrong.
         return Floats(b, {0.5f, 0.5f});
     },
     {{"OpCompositeExtract %float", " 2"}},
     {"OpVectorShuffle"},
     0,
     ""},
};

TEST(TextureSample, InstructionsAndOperandsByCase) {
    for (const SampleCase& c : Cases) {
        SCOPED_TRACE(c.name);
        TextureShader s(c.stage);
        s.Texture(c.type);
        // The row stores a function and not ready nodes because the sources have to be made with
        // the builder of this row's own shader.
        AstTextureOperation* op =
            s.Op(Instruction::TextureSample, c.type, c.flags, c.mask, c.sources(s.b, s.nonConstant));
        // The second argument is true when the result has more than one component: 0b1010 has two
        // bits and gives true, 0b0100 has one and gives false. A depth comparison yields one value
        // whatever the mask, so shadow types give false.
        s.Keep(op, std::popcount(static_cast<unsigned>(c.mask)) > 1 && !HasFlag(c.type, SamplerType::Shadow));
        const std::string dis = s.Disassembly();
        for (const auto& words : c.lines) {
            EXPECT_TRUE(HasLineWithAll(dis, words)) << words.front() << "\n" << dis;
        }
        for (const std::string& word : c.absent) {
            EXPECT_EQ(dis.find(word), std::string::npos) << word << "\n" << dis;
        }
        if (!c.countText.empty()) {
            // The added space makes the match end with the whole word, so a longer name that
            // begins with the same text is not counted.
            EXPECT_EQ(Count(dis, c.countText + " "), c.count);
        }
    }
}

// A sample that writes no component has no result to select.
TEST(TextureSample, EmptyComponentMaskFails) {
    TextureShader s(ShaderStage::Fragment);
    s.Texture(T2D);
    s.Keep(s.Op(Instruction::TextureSample, T2D, None, 0, {s.b.ConstF(0.5f), s.b.ConstF(0.5f)}));
    // A plain try block and not EXPECT_THROW, because the failure kind is checked as well.
    // ADD_FAILURE records the failure without throwing, so it does not lead into the handler.
    try {
        s.b.Generate();
        ADD_FAILURE() << "generated";
    } catch (const Sh::TranslatorException& e) {
        EXPECT_EQ(e.Kind(), Sh::FailureKind::InvalidOperation);
    }
}

// Separate sampler: image and sampler are loaded and joined; an indexed texture is addressed by
// its first source and marked non-uniform only when the host allows it.
TEST(TextureSample, SeparateSamplerAndDescriptorArray) {
    // Both settings build the same sample; only the marking and its capability may differ between
    // the two runs.
    for (bool marking : {false, true}) {
        TextureShader s(ShaderStage::Fragment);
        s.b.Host.NonUniformMarking = marking;
        s.Texture(T2D, 4, true);
        // The non-constant operand comes first as the array index, and the two coordinates follow
        // it.
        s.Keep(
            s.Op(Instruction::TextureSample, T2D, None, 1, {s.nonConstant, s.b.ConstF(0.5f), s.b.ConstF(0.5f)}, true));
        const std::string dis = s.Disassembly();
        EXPECT_EQ(Count(dis, "OpSampledImage"), 1);
        // The newline pins %smp to the end of its line, where a plain load names its pointer.
        EXPECT_EQ(Count(dis, " %smp\n"), 1);  // the sampler loaded from its own variable
        // One chain for the image array; the sampler is loaded directly and needs none.
        EXPECT_EQ(Count(dis, "OpAccessChain %_ptr_UniformConstant"), 1);
        // The chain, the image load and the joined sampled image.
        EXPECT_EQ(Count(dis, " NonUniform\n"), marking ? 3 : 0);
        // The capability must come and go with the decorations.
        EXPECT_EQ(Count(dis, "OpCapability ShaderNonUniform"), marking ? 1 : 0);
    }
}

}  // namespace
}  // namespace CodeGenTest
