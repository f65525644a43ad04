// Image load, store and atomics, and the Metal image-atomics mode.

#include "TextureFixture.h"
#include "support/VulkanRunner.h"

namespace CodeGenTest {
namespace {

// Each test builds a small compute shader around an image operation, turns it into SPIR-V and
// looks for telling fragments in the disassembly. Constants are chosen to be distinct, so that an
// operand in the wrong place shows up in the text. The Metal cases set a host flag before
// generating, which wraps the atomic in a bounds check. One test also runs its module on a Vulkan
// device and compares memory, and the last one expects generation to throw.
constexpr SamplerType T2D = SamplerType::Texture2D;

TEST(Image, LoadNarrowsToTheMaskAndStoreFillsZeros) {
    TextureShader s(ShaderStage::Compute);
    s.Image(T2D, TextureFormat::R8G8B8A8Uint);
    // Mask 0b0011 asks for components 0 and 1 only. The image read still yields four components,
    // so the narrowing has to appear as a separate shuffle to a two-component vector.
    AstTextureOperation* load = s.Op(Instruction::ImageLoad, T2D, TextureFlags::None, 0b0011,
                                     {s.b.Const(1), s.b.Const(2)}, false, TextureFormat::R8G8B8A8Uint);
    s.Keep(load, true);
    // The first two sources are the coordinates and the last two the texel values. A write takes a
    // full four-component texel, so 7 and 8 must become 7, 8, 0, 0.
    s.Statement(s.Op(Instruction::ImageStore, T2D, TextureFlags::None, 0,
                     {s.b.Const(3), s.b.Const(4), s.b.Const(7), s.b.Const(8)}, false, TextureFormat::R8G8B8A8Uint));
    const std::string dis = s.Disassembly();
    EXPECT_TRUE(HasLineWithAll(dis, {"OpImageRead %v4uint", "None"}));
    EXPECT_TRUE(HasLineWithAll(dis, {"OpVectorShuffle %v2uint", " 0 1"}));
    EXPECT_TRUE(HasLineWithAll(dis, {"OpCompositeConstruct %v4uint %uint_7 %uint_8 %uint_0 %uint_0"}));
    EXPECT_TRUE(HasLineWithAll(dis, {"OpImageWrite", "None"}));
}

TEST(Image, AtomicInstructionByOperationAndComponentType) {
    struct Case {
        // The operation travels in the texture flags, while the format decides signedness: Minimum
        // gives SMin for R32Sint and UMin for R32Uint.
        TextureFlags operation;
        TextureFormat format;
        std::string instruction;
    };
    const Case cases[] = {
        {TextureFlags::Add, TextureFormat::R32Uint, "OpAtomicIAdd %uint"},
        {TextureFlags::Minimum, TextureFormat::R32Sint, "OpAtomicSMin %int"},
        {TextureFlags::Minimum, TextureFormat::R32Uint, "OpAtomicUMin %uint"},
        {TextureFlags::Maximum, TextureFormat::R32Sint, "OpAtomicSMax %int"},
        {TextureFlags::Maximum, TextureFormat::R32Uint, "OpAtomicUMax %uint"},
        {TextureFlags::Increment, TextureFormat::R32Uint, "OpAtomicIIncrement %uint"},
        {TextureFlags::Decrement, TextureFormat::R32Uint, "OpAtomicIDecrement %uint"},
        {TextureFlags::BitwiseAnd, TextureFormat::R32Uint, "OpAtomicAnd %uint"},
        {TextureFlags::BitwiseOr, TextureFormat::R32Uint, "OpAtomicOr %uint"},
        {TextureFlags::BitwiseXor, TextureFormat::R32Uint, "OpAtomicXor %uint"},
        {TextureFlags::Swap, TextureFormat::R32Uint, "OpAtomicExchange %uint"},
        // Value is the second operand, the comparator the first.
        {TextureFlags::CAS, TextureFormat::R32Uint, "OpAtomicCompareExchange %uint %"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instruction);
        TextureShader s(ShaderStage::Compute);
        s.Image(T2D, c.format);
        // Coordinates 1 and 2, then the operand 5. For CAS the 5 is the comparator and the 6 added
        // below is the new value.
        std::vector<AstNode*> sources = {s.b.Const(1), s.b.Const(2), s.b.Const(5)};
        if (c.operation == TextureFlags::CAS) {
            sources.push_back(s.b.Const(6));
        }
        s.Keep(s.Op(Instruction::ImageAtomic, T2D, c.operation, 0, sources, false, c.format));
        const std::string dis = s.Disassembly();
        // These two operands are the memory scope, 1 for Device, and the memory semantics, 0 for
        // none.
        EXPECT_TRUE(HasLineWithAll(dis, {c.instruction, "%uint_1 %uint_0"})) << dis;
        // The trailing zero is the sample operand, which SPIR-V requires to be 0 for an image that
        // is not multisampled.
        EXPECT_TRUE(HasLineWithAll(dis, {"OpImageTexelPointer %_ptr_Image_", "%uint_0"}));
        if (c.operation == TextureFlags::CAS) {
            // SPIR-V puts the value before the comparator, so sources 5, 6 come out as 6, 5. The
            // two zeros ahead of them are the equal and unequal semantics.
            EXPECT_TRUE(HasLineWithAll(dis, {"OpAtomicCompareExchange", "%uint_0 %uint_0 %uint_6 %uint_5"}));
        }
        // Outside Metal mode the atomic is emitted without a branch around it.
        EXPECT_EQ(Count(dis, "OpSelectionMerge"), 0);
    }
}

TEST(Image, MetalAtomicsRunOnlyInsideTheImage) {
    // Both variants do the same bounds check. They differ in whether a result has to be merged
    // after the branch.
    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard);
        TextureShader s(ShaderStage::Compute);
        s.b.Host.MetalImageAtomics = true;
        s.Image(T2D, TextureFormat::R32Uint);
        const TextureFlags flags =
            TextureFlags::Maximum | (discard ? TextureFlags::AtomicDiscardResult : TextureFlags::None);
        s.Keep(s.Op(Instruction::ImageAtomic, T2D, flags, 0, {s.b.Const(5), s.b.Const(7), s.b.Const(9)}, false,
                    TextureFormat::R32Uint));
        const std::string dis = s.Disassembly();
        // The coordinates are reinterpreted as unsigned, so one comparison covers both ends of the
        // range: -1 becomes 0xFFFFFFFF and fails the less-than test against any real size.
        EXPECT_TRUE(HasLineWithAll(dis, {"OpBitcast %v2uint"}));
        EXPECT_TRUE(HasLineWithAll(dis, {"OpImageQuerySize %v2uint"}));
        EXPECT_TRUE(HasLineWithAll(dis, {"OpULessThan %v2bool"}));
        // The comparison gives one bool per axis, and the branch needs a single one that is true
        // only when both axes are inside.
        EXPECT_TRUE(HasLineWithAll(dis, {"OpAll %bool"}));
        EXPECT_TRUE(HasLineWithAll(dis, {"OpAtomicUMax %uint"}));
        // A kept result needs a phi to join the two paths. A discarded one has no value to join.
        EXPECT_EQ(Count(dis, "OpPhi %uint"), discard ? 0 : 1);
        // Without an else block the false target is the merge block itself.
        const size_t merge = dis.find("OpSelectionMerge %");
        ASSERT_NE(merge, std::string::npos);
        // "OpSelectionMerge " is 17 characters long, so the label starts at merge + 17 and ends
        // before the next space: "OpSelectionMerge %42 None" gives "%42". The search takes the
        // first selection in the module, so the bounds check must stay the first one.
        const std::string mergeLabel = dis.substr(merge + 17, dis.find(" ", merge + 17) - merge - 17);
        const size_t branch = dis.find("OpBranchConditional ");
        ASSERT_NE(branch, std::string::npos);
        const std::string branchLine = dis.substr(branch, dis.find('\n', branch) - branch);
        // The false label is the last word of the branch line, which holds as long as the branch
        // carries no weights.
        const std::string falseTarget = branchLine.substr(branchLine.rfind(' ') + 1);
        EXPECT_EQ(falseTarget == mergeLabel, discard) << branchLine << " / " << mergeLabel;
    }
}

TEST(Image, MetalAtomicOnABufferComparesOneCoordinate) {
    TextureShader s(ShaderStage::Compute);
    s.b.Host.MetalImageAtomics = true;
    s.Image(SamplerType::TextureBuffer, TextureFormat::R32Sint);
    s.Keep(s.Op(Instruction::ImageAtomic, SamplerType::TextureBuffer, TextureFlags::Minimum, 0,
                {s.b.Const(3), s.b.Const(-1)}, false, TextureFormat::R32Sint));
    const std::string dis = s.Disassembly();
    // A buffer image has one coordinate, so the comparison is already a scalar bool and there is
    // nothing for OpAll to combine.
    EXPECT_TRUE(HasLineWithAll(dis, {"OpULessThan %bool"}));
    EXPECT_EQ(Count(dis, "OpAll "), 0);
    EXPECT_TRUE(HasLineWithAll(dis, {"OpAtomicSMin %int"}));
    // The phi takes the type of the signed format, and its value for the path that skips the
    // atomic is a signed zero.
    EXPECT_TRUE(HasLineWithAll(dis, {"OpPhi %int", "%int_0"}));
}

// 16 invocations add g + 1 to texel g of an 8-texel buffer image and keep what the atomic returned:
// in Metal mode the eight outside the image touch nothing and get 0.
TEST(Image, AtomicsOnABufferImageRunOnLavapipe) {
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    // A missing device fails the test instead of skipping it, and the runner's error text says
    // why.
    ASSERT_TRUE(runner.Available()) << runner.Error();
    for (bool metal : {false, true}) {
        SCOPED_TRACE(metal);
        ProgramBuilder b;
        // Without the bounds check only 8 invocations run, so that each one stays inside the
        // 8-texel image. Metal mode runs 16 to exercise the outside half.
        b.Compute(metal ? 16 : 8, 1, 1);
        b.Host.MetalImageAtomics = metal;
        AddStorage(b, 1);
        // The 0 and 2 given here return in the texture operation and in the runner's buffer list,
        // so the three places must change together.
        b.Properties.AddOrUpdateImage(TextureDefinition(0, 2, 1, false, "img", SamplerType::TextureBuffer,
                                                        TextureFormat::R32Uint, TextureUsageFlags::None));
        b.UseIo(StorageKind::Input, IoVariable::ThreadId);
        StructuredFunction& main = b.AddFunction();
        AstOperand* g = b.Local(main, AggregateType::S32);
        b.Assign(main.MainBlock, g, b.Mem(Instruction::Load, StorageKind::Input, {b.Const(35), b.Const(0)}));
        // The invocation index g is the coordinate and g + 1 the amount added. Each invocation has
        // a texel to itself, so the results do not depend on execution order.
        std::vector<AstNode*> sources = {g, b.Op(Instruction::Add, {g, b.Const(1)})};
        AstTextureOperation* atomic =
            b.Program->Arena->NewTextureOperation(Instruction::ImageAtomic, SamplerType::TextureBuffer,
                                                  TextureFormat::R32Uint, TextureFlags::Add, 0, 2, -1, -1, 0, sources);
        b.Add(main.MainBlock,
              b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(1), b.Const(0), g, atomic}));
        std::vector<uint8_t> module;
        ValidDisassembly(b, &module);
        // The storage buffer starts with a nonzero pattern so that a 0 written by an outside
        // invocation can be told from a slot that was not written.
        std::vector<VulkanTest::BufferBinding> buffers = {
            {0, 1, VulkanTest::BufferKind::Storage, std::vector<uint32_t>(16, 0xDEADBEEFu)},
            {0, 2, VulkanTest::BufferKind::TexelUint, {100, 101, 102, 103, 104, 105, 106, 107}},
        };
        ASSERT_EQ(runner.Run(SpirvTest::Words(module), buffers, 1), "") << runner.DeviceName();
        for (uint32_t k = 0; k < 16; k++) {
            if (k < 8) {
                // The texel holds the sum and the storage slot the value from before the add: for
                // k = 3, texel 103 becomes 103 + 4 = 107 and the slot gets 103.
                EXPECT_EQ(buffers[1].Data[k], 100 + k + k + 1) << k;
                EXPECT_EQ(buffers[0].Data[k], 100 + k) << k;
            } else if (metal) {
                EXPECT_EQ(buffers[0].Data[k], 0u) << k;
            }
        }
    }
}

TEST(Image, MetalAtomicsRefuseWhatTheHostCannotDo) {
    const std::string ign =
        "Metal image atomics require IGN without a predicate result; TRAP semantics are not implemented.";
    const std::string shape = "Metal image atomics support non-indexed 32-bit buffer/2D/2D-array/3D images only.";
    struct Case {
        SamplerType type;
        TextureFormat format;
        TextureFlags flags;
        int arrayLength;
        std::string message;
    };
    // An array length other than 1 makes the image indexed, which is refused even for a plain 2D
    // type. R32Float is refused as well, although it is 32 bits wide.
    const Case cases[] = {
        {SamplerType::TextureCube, TextureFormat::R32Uint, TextureFlags::None, 1, shape},
        {SamplerType::Texture1D, TextureFormat::R32Uint, TextureFlags::None, 1, shape},
        {SamplerType::Texture3D | SamplerType::Array, TextureFormat::R32Uint, TextureFlags::None, 1, shape},
        {T2D, TextureFormat::R32Uint, TextureFlags::None, 4, shape},
        {T2D, TextureFormat::R32Float, TextureFlags::None, 1, shape},
        // The bounds and predicate test comes first, even for a shape that is refused too.
        {SamplerType::TextureCube, TextureFormat::R32Float, static_cast<TextureFlags>(0x100000), 1, ign},
        {T2D, TextureFormat::R32Uint, TextureFlags::AtomicPredicateResult, 1, ign},
    };
    for (const Case& c : cases) {
        TextureShader s(ShaderStage::Compute);
        s.b.Host.MetalImageAtomics = true;
        s.Image(c.type, c.format, c.arrayLength);
        std::vector<AstNode*> sources;
        // An indexed image takes its index as the first source, ahead of the coordinates.
        if (c.arrayLength != 1) {
            sources.push_back(s.b.Const(0));
        }
        // One source per dimension plus a layer for array types: a 3D array gets 3 + 1 = 4
        // sources, 0 to 3. The operand count thus fits the type, and the refusal comes from the
        // check under test.
        for (int i = 0;
             i < Sh::SamplerTypeExtensions::Dimensions(c.type) + (HasFlag(c.type, SamplerType::Array) ? 1 : 0); i++) {
            sources.push_back(s.b.Const(i));
        }
        sources.push_back(s.b.Const(1));
        s.Keep(s.Op(Instruction::ImageAtomic, c.type, c.flags, 0, sources, false, c.format));
        try {
            s.b.Generate();
            // Reached only when Generate returns normally. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted " << Sh::EnumToString(c.type);
        } catch (const Sh::TranslatorException& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << Sh::EnumToString(c.type);
            EXPECT_EQ(e.Kind(), Sh::FailureKind::NotSupported);
        }
    }
}

}  // namespace
}  // namespace CodeGenTest
