// Builder operations: each call appends the operation its name promises, with
// the sources in argument order, and nothing else.
#include <gtest/gtest.h>

#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "support/IrDump.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;
using Vesmorn::Graphics::Shader::Translation::EmitterContext;

// Checks the builder methods of an emitter context by appending operations and comparing a text
// dump of the whole operation list with an expected listing, so an extra, lost or reordered
// operation fails the test. The dump numbers locals and labels by first appearance in the listing,
// destinations before sources, not by the order in which they were created. Operations without a
// destination, such as stores, use up no number. Where the text can't show identity, the tests
// also compare returned operands with the destinations and links held by the operations.
std::string Dump(const EmitterContext& context) { return TestSupport::DumpOperations(context.Operations); }

class BuilderTest : public ::testing::Test {
protected:
    // The arena is declared ahead of the context because members are initialised in declaration
    // order and the context is built from it.
    IrArena arena;
    EmitterContext context{arena};
    // These three registers print as r1, r2 and r3, so the order of arguments can be read straight
    // from the dump.
    Operand* a = context.Register(1, RegisterType::General);
    Operand* b = context.Register(2, RegisterType::General);
    Operand* c = context.Register(3, RegisterType::General);
};

TEST_F(BuilderTest, MemoryBuildersPutIdsFirstAndKeepArgumentOrder) {
    context.AtomicAdd(StorageKind::GlobalMemory, a, b, c);
    // The binding or memory id turns into a constant source placed before the operands: 4 prints
    // as 0x4 ahead of r1. The global memory form above takes no id, so its sources start with r1.
    context.AtomicMaxS32(StorageKind::SharedMemory, 4, a, b, c);
    context.AtomicCompareAndSwap(StorageKind::StorageBuffer, 2, a, b, c);
    context.AtomicCompareAndSwap(StorageKind::StorageBuffer, 2, a, b, c, a);
    // Without an id the four operands are the whole source list; the result must not gain a
    // leading constant as the storage buffer form does.
    context.AtomicCompareAndSwap(StorageKind::GlobalMemory, a, b, c, a);
    context.Load(StorageKind::GlobalMemoryU8, a, b);
    context.Load(StorageKind::ConstantBuffer, 0, a, b, c);
    // An input or output variable takes the id position as its numeric value, so InvocationId
    // prints as 0x12.
    context.Load(StorageKind::Input, IoVariable::InvocationId);
    context.Store(StorageKind::GlobalMemory, a, b, c);
    context.Store(StorageKind::LocalMemory, 1, a, b);
    // A null first operand is left out of the sources instead of leaving a gap: the dump goes from
    // 0x17 straight to r1. The next call passes a real operand there, and r3 appears between the
    // variable and r1.
    context.Store(StorageKind::Output, IoVariable::Position, nullptr, a, b);
    context.Store(StorageKind::Output, IoVariable::UserDefined, c, a, b, c);
    context.Store(StorageKind::Output, IoVariable::PointSize, a);
    EXPECT_EQ(Dump(context), "  %0 = AtomicAdd [GlobalMemory] r1, r2, r3\n"
                             "  %1 = AtomicMaxS32 [SharedMemory] 0x4, r1, r2, r3\n"
                             "  %2 = AtomicCompareAndSwap [StorageBuffer] 0x2, r1, r2, r3\n"
                             "  %3 = AtomicCompareAndSwap [StorageBuffer] 0x2, r1, r2, r3, r1\n"
                             "  %4 = AtomicCompareAndSwap [GlobalMemory] r1, r2, r3, r1\n"
                             "  %5 = Load [GlobalMemoryU8] r1, r2\n"
                             "  %6 = Load [ConstantBuffer] 0x0, r1, r2, r3\n"
                             "  %7 = Load [Input] 0x12\n"
                             "  Store [GlobalMemory] r1, r2, r3\n"
                             "  Store [LocalMemory] 0x1, r1, r2\n"
                             "  Store [Output] 0x17, r1, r2\n"
                             "  Store [Output] 0x25, r3, r1, r2, r3\n"
                             "  Store [Output] 0x16, r1\n");
}

TEST_F(BuilderTest, ValueBuildersAppendOneOperationEach) {
    context.IClampU32(a, b, c);
    context.ICompareLessOrEqualUnsigned(a, b);
    context.BitfieldInsert(a, b, c, a);
    context.ShiftRightS32(a, b);
    context.FP64ConvertToU32(a);
    context.IConvertU32ToFP64(a);
    // The precision argument is merged into the instruction and printed after the bar. It doesn't
    // become a source.
    context.FPFusedMultiplyAdd(a, b, c, Instruction::FP64);
    context.FPCompareLess(a, b, Instruction::FP32);
    context.IsNan(a, Instruction::FP64);
    // The swizzle mask is a third source, whereas the 1 given to UnpackHalf2x16 and Ballot is kept
    // as the operation's index and printed as idx=1.
    context.FPSwizzleAdd(a, b, 0x1B);
    context.UnpackHalf2x16(a, 1);
    context.ConditionalSelect(a, b, c);
    context.Ballot(a, 1);
    context.VoteAllEqual(a);
    EXPECT_EQ(Dump(context), "  %0 = ClampU32 r1, r2, r3\n"
                             "  %1 = CompareLessOrEqualU32 r1, r2\n"
                             "  %2 = BitfieldInsert r1, r2, r3, r1\n"
                             "  %3 = ShiftRightS32 r1, r2\n"
                             "  %4 = ConvertFP64ToU32 r1\n"
                             "  %5 = ConvertU32ToFP64 r1\n"
                             "  %6 = FusedMultiplyAdd|FP64 r1, r2, r3\n"
                             "  %7 = CompareLess|FP32 r1, r2\n"
                             "  %8 = IsNan|FP64 r1\n"
                             "  %9 = SwizzleAdd r1, r2, 0x1B\n"
                             "  %10 = UnpackHalf2x16 idx=1 r1\n"
                             "  %11 = ConditionalSelect r1, r2, r3\n"
                             "  %12 = Ballot idx=1 r1\n"
                             "  %13 = VoteAllEqual r1\n");
}

TEST_F(BuilderTest, TranscendentalsAreAlwaysSinglePrecision) {
    // These builders take no precision argument, so the FP32 in the dump comes from the builder
    // itself.
    context.FPCosine(a);
    context.FPSine(a);
    context.FPExponentB2(a);
    context.FPLogarithmB2(a);
    context.FPSquareRoot(a);
    EXPECT_EQ(Dump(context), "  %0 = Cosine|FP32 r1\n"
                             "  %1 = Sine|FP32 r1\n"
                             "  %2 = ExponentB2|FP32 r1\n"
                             "  %3 = LogarithmB2|FP32 r1\n"
                             "  %4 = SquareRoot|FP32 r1\n");
}

TEST_F(BuilderTest, SaturateAndDoubleConstants) {
    // The single-precision clamp can name its bounds directly as 32-bit constants, 0x0 and
    // 0x3F800000, which is 1.0f.
    Operand* single = context.FPSaturate(a, Instruction::FP32);
    // A double doesn't fit in a 32-bit constant, so both bounds are first packed from a low and a
    // high word. 1.0 has the bits 0x3FF0000000000000, giving the words 0x0 and 0x3FF00000. The
    // call therefore appends three operations, with the clamp last.
    Operand* dbl = context.FPSaturate(a, Instruction::FP64);
    context.PackDouble2x32(1.5);
    EXPECT_EQ(Dump(context), "  %0 = Clamp|FP32 r1, 0x0, 0x3F800000\n"
                             "  %1 = PackDouble2x32 0x0, 0x0\n"
                             "  %2 = PackDouble2x32 0x0, 0x3FF00000\n"
                             "  %3 = Clamp|FP64 r1, %1, %2\n"
                             "  %4 = PackDouble2x32 0x0, 0x3FF80000\n");
    EXPECT_EQ(context.Operations[0]->Dest(), single);
    // Index 3 is the clamp that follows the two packs; the caller must get its result and not one
    // of the packed bounds.
    EXPECT_EQ(context.Operations[3]->Dest(), dbl);
}

TEST_F(BuilderTest, CopyToConstantVanishes) {
    // General register 255 and predicate register 7 act as constants here, so a copy into either
    // one must append nothing.
    Operand* rz = context.Register(255, RegisterType::General);
    Operand* pt = context.Register(7, RegisterType::Predicate);
    context.Copy(rz, a);
    context.Copy(pt, a);
    EXPECT_TRUE(context.Operations.empty());
    // The one-argument form makes its own destination and returns it; the two-argument form writes
    // to the operand it is given.
    Operand* copy = context.Copy(a);
    context.Copy(b, copy);
    EXPECT_EQ(Dump(context), "  %0 = Copy r1\n  r2 = Copy %0\n");
    // The result is a fresh local assigned by the new operation.
    EXPECT_EQ(copy->Type, OperandType::LocalVariable);
    EXPECT_EQ(copy->Assigner, context.Operations[0]);
    // Links run both ways as soon as an operation is appended: the local knows its assigner and
    // the operations that read it.
    EXPECT_TRUE(copy->Uses.Contains(context.Operations[1]));
}

TEST_F(BuilderTest, BranchesReturnTheirLabel) {
    Operand* label = context.Label();
    EXPECT_EQ(context.BranchIfTrue(label, a), label);
    EXPECT_EQ(context.BranchIfFalse(label, b), label);
    // A label sits in the destination slot of its mark as well as of the branches to it, which is
    // why the three lines of the dump begin with L0. The source list is empty.
    context.Add(Instruction::MarkLabel, label, {});
    EXPECT_EQ(Dump(context), "  L0 = BranchIfTrue r1\n  L0 = BranchIfFalse r2\n  L0 = MarkLabel\n");
}

TEST_F(BuilderTest, MaskedShufflesHaveTwoDestinations) {
    Operand* plain = context.Shuffle(a, b);
    auto [value, valid] = context.ShuffleXor(a, b, c);
    EXPECT_NE(value, valid);
    EXPECT_EQ(Dump(context), "  %0 = Shuffle r1, r2\n  %1, %2 = ShuffleXor r1, r2, r3\n");
    EXPECT_EQ(context.Operations[0]->Dest(), plain);
    EXPECT_EQ(context.Operations[1]->GetDest(0), value);
    EXPECT_EQ(context.Operations[1]->GetDest(1), valid);
    // The second destination must point back to its operation just as a first one does.
    EXPECT_EQ(valid->Assigner, context.Operations[1]);
}

TEST_F(BuilderTest, TextureBuildersRecordTypeFormatFlagsAndBinding) {
    // Despite their names these are locals, printed as %0 and %1. The r1 and r2 in the dump are
    // the coordinates a and b.
    Operand* r0 = context.Local();
    Operand* r1 = context.Local();
    Operand* dests[] = {r0, r1};
    Operand* coords[] = {a, b};
    // The component mask 0x9 has two bits set, matching the two destinations, and is stored as the
    // index.
    context.TextureSample(SamplerType::Texture2D, TextureFlags::LodLevel, SetBindingPair(0, 3), 0x9, dests, coords);
    context.TextureQuerySize(SamplerType::Texture3D, TextureFlags::None, SetBindingPair(1, 4), 2, coords);
    // An image store yields no value, so the atomic after it takes %3. The sample and the size
    // query pass no format and record Unknown.
    context.ImageStore(SamplerType::Texture2D | SamplerType::Array, TextureFormat::R32Uint, TextureFlags::None,
                       SetBindingPair(0, 5), coords);
    context.ImageAtomic(SamplerType::Texture2D, TextureFormat::R32Sint, TextureFlags::Swap, SetBindingPair(0, 6),
                        coords);
    EXPECT_EQ(Dump(context),
              "  %0, %1 = TextureSample {Texture2D fmt=Unknown flags=LodLevel binding=0:3} idx=9 r1, r2\n"
              "  %2 = TextureQuerySize {Texture3D fmt=Unknown flags=None binding=1:4} idx=2 r1, r2\n"
              "  ImageStore {Texture2D|Array fmt=R32Uint flags=None binding=0:5} r1, r2\n"
              "  %3 = ImageAtomic {Texture2D fmt=R32Sint flags=Swap binding=0:6} r1, r2\n");
    for (Operation* op : context.Operations) {
        const auto* texture = As<TextureOperation>(op);
        // The cast gives null for an operation of another type, so the test has to stop here
        // before reading the fields.
        ASSERT_NE(texture, nullptr);
        // The pair passed to the builder fills the texture binding alone; the separate sampler
        // fields stay at -1.
        EXPECT_EQ(texture->SamplerSet, -1);
        EXPECT_EQ(texture->SamplerBinding, -1);
    }
}

}  // namespace
