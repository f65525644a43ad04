// The previous-position output, run on the IR evaluator with current- and previous-frame
// constant buffers.
#include <bit>

#include "GtsFixture.h"
#include "shader/translation/MotionPrevious.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace PassesGlobalTests {
namespace {

namespace MotionPrevious = Translation::MotionPrevious;
using u32 = std::uint32_t;

// Checks the pass that gives a vertex shader a second position, computed from the previous frame's
// constant buffers and written to a free user attribute. The Vertex fixture builds a one-block
// shader, runs the pass on it and then evaluates the block. For a position store that depends on a
// current-frame bank, the pass clones the calculation with the bank replaced by its previous-frame
// partner: slot 3 becomes 18 and slot 16 becomes 31. Inputs, texture results, atomics and calls
// are shared by both positions, and the tests compare the two outputs or inspect the clones
// directly.
constexpr int Position = 23;
// In the evaluator's outputs a user attribute has one more index than the position: {3, 37,
// attribute, component} against {3, 23, component}.
constexpr int UserDefined = 37;

// The evaluator's memory holds 32-bit words, so floats go in and are compared as their bit
// patterns.
u32 F(float f) { return std::bit_cast<u32>(f); }

// Owns one vertex shader with its single block and its attribute usage. S comes first because B
// and Usage are both initialised from its members.
struct Vertex {
    Shader S{ShaderStage::Vertex};
    Build B{S.Arena, 1};
    Translation::AttributeUsage Usage{S.Accessor};

    void StorePosition(int component, IR::Operand* value) {
        B.Store(0, SK::Output, {B.C(Position), B.C(component), value});
    }
    // Word word of constant buffer slot through its binding.
    IR::Operand* BankLoad(int slot, int word) {
        // The load names the buffer by binding, unlike a Cb operand, which names it by slot, so
        // the pass has to recognise both forms. The word is split into a vector and a component:
        // word 5 is vector 1, component 1.
        const int binding = S.Manager.GetConstantBufferBinding(slot);
        return B.Load(0, SK::ConstantBuffer, {B.C(binding), B.C(0), B.C(word / 4), B.C(word % 4)});
    }
    IR::Operand* Input(int component) { return B.Load(0, SK::Input, {B.C(0), B.C(component)}); }

    // Returns the chosen user attribute or -1. The mask is an output: it receives one bit per
    // current-frame bank that the position reads, or 0 when nothing was done.
    std::int32_t Run(u32& mask) { return MotionPrevious::Run(S.Arena, B.Blocks(), S.Manager, Usage, mask); }

    TestSupport::EvalResult Evaluate(TestSupport::ShaderMemory memory) {
        TestSupport::EvalOptions options;
        // The fake memory lists constant buffers by slot while loads carry a binding, so the
        // evaluator needs this mapping back.
        options.CbBindingToSlot = [this](int binding) {
            int slot = -1;
            S.Manager.TryGetConstantBufferSlot(binding, slot);
            return slot;
        };
        // The qualification is needed because this member hides the free function of the same
        // name.
        return PassesGlobalTests::Evaluate(S, B, 0, {}, std::move(memory), 0, 0, options);
    }
};

// Position x = c[3][4] * input x.
void ScaledPosition(Vertex& v) {
    IR::Operand* x = v.Input(0);
    IR::Operand* scaled = v.B.Op(0, I::Multiply | I::FP32, {v.B.Cb(3, 4), x});
    v.StorePosition(0, scaled);
    v.B.Return(0);
}

// Bit n of the usage mask means attribute n is taken. With 0x8000 only 15 is taken, so 14 is
// chosen; with 0x7FFF only 15 is left; with 0xFFFF there is none, and neither the block nor the
// usage may change.
TEST(MotionPrevious, TheHighestFreeUserAttributeIsUsed) {
    struct Case {
        u32 Used;
        std::int32_t Expected;
    } const cases[] = {{0x8000, 14}, {0x7FFF, 15}, {0xFFFF, -1}, {0, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Used);
        Vertex v;
        ScaledPosition(v);
        v.Usage.OutputMask = c.Used;
        const std::string before = v.B.Dump();
        // Starts as a nonzero value, so the failing case shows that the pass clears it.
        u32 mask = 0xDEAD;
        EXPECT_EQ(v.Run(mask), c.Expected);
        if (c.Expected < 0) {
            EXPECT_EQ(mask, 0u);
            EXPECT_EQ(v.B.Dump(), before);
            EXPECT_EQ(v.Usage.OutputMask, c.Used);
        } else {
            EXPECT_EQ(mask, 0x8u);
            EXPECT_EQ(v.Usage.OutputMask, c.Used | (1u << c.Expected));
        }
    }
}

// Slots 0 and 17 lie just outside the buffers treated as banks, one read through an operand and
// the other through a load. With no bank involved both frames would give the same position, so no
// output is added.
TEST(MotionPrevious, APositionWithoutBanksIsLeftAlone) {
    Vertex v;
    IR::Operand* fromLoad = v.BankLoad(17, 0);
    IR::Operand* sum = v.B.Op(0, I::Add | I::FP32, {v.B.Cb(0, 2), fromLoad});
    v.StorePosition(0, sum);
    v.B.Return(0);
    const std::string before = v.B.Dump();
    // Counted after BankLoad has asked for the binding of slot 17, so the comparison below covers
    // only what the pass adds.
    const std::size_t buffers = v.S.Manager.Properties().ConstantBuffers.Count();
    u32 mask = 0;
    EXPECT_EQ(v.Run(mask), -1);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(v.B.Dump(), before);
    EXPECT_EQ(v.S.Manager.Properties().ConstantBuffers.Count(), buffers);
}

// x from a bank operand, y from a bank load of slot 16, z from no bank at all: every position
// store gets a user-attribute store of its own component and value.
TEST(MotionPrevious, ClonesReadThePreviousFrameBanks) {
    Vertex v;
    IR::Operand* x = v.Input(0);
    IR::Operand* scaled = v.B.Op(0, I::Multiply | I::FP32, {v.B.Cb(3, 4), x});
    v.StorePosition(0, scaled);
    IR::Operand* loaded = v.BankLoad(16, 5);
    IR::Operand* offset = v.B.Op(0, I::Add | I::FP32, {loaded, x});
    v.StorePosition(1, offset);
    IR::Operand* z = v.Input(2);
    v.StorePosition(2, z);
    v.B.Return(0);
    v.Usage.OutputMask = 0x8000;

    u32 mask = 0;
    // Attribute 15 is already taken, so 14 is chosen and the usage mask grows from 0x8000 to
    // 0xC000.
    EXPECT_EQ(Translation::MotionPrevious::RunStep(v.S.Arena, v.B.Blocks(), v.S.Manager, v.Usage, mask), 14);
    EXPECT_EQ(mask, (1u << 3) | (1u << 16));
    EXPECT_EQ(v.Usage.OutputMask, 0xC000u);
    int slot = -1;
    EXPECT_TRUE(v.S.Manager.TryGetConstantBufferSlot(v.S.Manager.GetConstantBufferBinding(31), slot));

    TestSupport::ShaderMemory memory;
    memory.Inputs[{1, 0, 0}] = F(2.0f);
    memory.Inputs[{1, 0, 2}] = F(7.0f);
    memory.ConstantBuffers[3] = std::vector<u32>(8, F(3.0f));
    memory.ConstantBuffers[18] = std::vector<u32>(8, F(5.0f));
    memory.ConstantBuffers[16] = std::vector<u32>(8, F(10.0f));
    memory.ConstantBuffers[31] = std::vector<u32>(8, F(20.0f));
    const TestSupport::EvalResult run = v.Evaluate(memory);
    const auto& out = run.Memory.Outputs;
    // With x = 2, the current frame gives 3 * 2 = 6 and 10 + 2 = 12, the previous one 5 * 2 = 10
    // and 20 + 2 = 22. Component z uses no bank, yet it is stored to the attribute as well,
    // because otherwise that component would have no previous-frame value.
    EXPECT_EQ(out.at({3, Position, 0}), F(6.0f));
    EXPECT_EQ(out.at({3, UserDefined, 14, 0}), F(10.0f));
    EXPECT_EQ(out.at({3, Position, 1}), F(12.0f));
    EXPECT_EQ(out.at({3, UserDefined, 14, 1}), F(22.0f));
    EXPECT_EQ(out.at({3, Position, 2}), F(7.0f));
    EXPECT_EQ(out.at({3, UserDefined, 14, 2}), F(7.0f));
    EXPECT_EQ(out.size(), 6u) << v.B.Dump();
}

// The texture coordinate depends on bank 3, but the sample is not repeated with the previous
// coordinate. Only the addition after it is cloned, taking the same texel and reading its constant
// from slot 18.
TEST(MotionPrevious, TextureResultsKeepTheirCurrentFrameValue) {
    Vertex v;
    IR::Operand* x = v.Input(0);
    IR::Operand* coordinate = v.B.Op(0, I::Multiply | I::FP32, {v.B.Cb(3, 0), x});
    IR::Operand* texel = v.B.Local();
    v.B.Block(0)->Operations.AddLast(
        IR::TextureOperation::New(v.S.Arena, I::TextureSample, Vesmorn::Graphics::Shader::SamplerType::Texture2D,
                                  Vesmorn::Graphics::Shader::TextureFormat::Unknown, IR::TextureFlags::None, 0, 1, 1,
                                  {texel}, {coordinate, coordinate}));
    IR::Operand* sum = v.B.Op(0, I::Add | I::FP32, {texel, v.B.Cb(3, 1)});
    v.StorePosition(0, sum);
    v.B.Return(0);
    u32 mask = 0;
    EXPECT_EQ(v.Run(mask), 15);
    int textures = 0;
    const IR::Operation* clonedSum = nullptr;
    for (IR::INode* node : v.B.Block(0)->Operations) {
        const IR::Operation* op = IR::As<IR::Operation>(node);
        textures += IR::Is<IR::TextureOperation>(node) ? 1 : 0;
        // Two additions are expected in the block; the one that does not write sum is the clone.
        if (op != nullptr && op->Instruction == (I::Add | I::FP32) && op->Dest() != sum) {
            clonedSum = op;
        }
    }
    EXPECT_EQ(textures, 1);
    ASSERT_NE(clonedSum, nullptr) << v.B.Dump();
    EXPECT_EQ(clonedSum->GetSource(0), texel);
    EXPECT_EQ(clonedSum->GetSource(1)->GetCbufSlot(), 18);
}

// An atomic or a call is run once: the previous position reads its current-frame result, and a
// call's output argument is not written a second time.
TEST(MotionPrevious, SideEffectsAreNotDuplicated) {
    Vertex v;
    // fun1(in) returns in + 1 and writes 2 * in to its output argument.
    Translation::EmitterContext helper(v.S.Arena);
    IR::Operand* in = helper.Argument(0);
    IR::Operand* one = helper.Const(1);
    IR::Operand* plusOne = helper.IAdd(in, one);
    IR::Operand* twice = helper.IAdd(in, in);
    IR::Operand* out = helper.Argument(1);
    helper.Copy(out, twice);
    helper.Return(plusOne);
    Translation::ControlFlowGraph graph = Translation::ControlFlowGraph::Create(v.S.Arena, helper.Operations);
    // Slot 0 is reserved for the vertex function, so the helper becomes function 1, the index the
    // call below uses. The last two arguments declare one input and one output argument.
    v.S.Functions.push_back(IR::Function::New(v.S.Arena, graph.Blocks, "helper", true, 1, 1));

    IR::Operand* outArgument = v.B.Local();
    IR::Operand* returned = v.B.Local();
    // The output argument is listed among the call's sources although the call writes it, so a
    // repeated call would overwrite a value that the current-frame position also uses.
    v.B.Node(0, I::Call, SK::None, {v.B.C(1), v.B.Cb(3, 0), outArgument}, returned);
    IR::Operand* old = v.B.Atomic(0, I::AtomicAdd, SK::SharedMemory, {v.B.C(0), v.B.C(0), v.B.Cb(3, 1)});
    IR::Operand* partial = v.B.Op(0, I::Add, {returned, outArgument});
    IR::Operand* sum = v.B.Op(0, I::Add, {partial, old});
    v.StorePosition(0, sum);
    v.B.Return(0);

    u32 mask = 0;
    EXPECT_EQ(v.Run(mask), 15);
    EXPECT_EQ(mask, 0x8u);
    TestSupport::ShaderMemory memory;
    // The previous-frame values differ on purpose: a second atomic using slot 18 would leave 1000
    // + 100 + 200 = 1300 in the shared word instead of 1100.
    memory.ConstantBuffers[3] = {10, 100};
    memory.ConstantBuffers[18] = {20, 200};
    memory.Shared[0] = {1000};
    const TestSupport::EvalResult run = v.Evaluate(memory);
    // (10 + 1) + 2 * 10 + 1000 in both frames, the shared word added to once.
    EXPECT_EQ(run.Memory.Outputs.at({3, Position, 0}), 1031u) << v.B.Dump();
    EXPECT_EQ(run.Memory.Outputs.at({3, UserDefined, 15, 0}), 1031u);
    EXPECT_EQ(run.Memory.Shared.at(0)[0], 1100u);
}

}  // namespace
}  // namespace PassesGlobalTests

namespace PassesGlobalTests {
namespace {

// A destination other than a local (here a guest register) is the current frame's: the clone
// leaves that slot empty instead of writing a previous-frame value there.
TEST(MotionPrevious, ClonesDoNotWriteSharedDestinations) {
    Vertex v;
    IR::Operand* value = v.B.Local();
    IR::Operand* reg =
        IR::OperandHelper::Register(v.S.Arena, 5, Vesmorn::Graphics::Shader::Decoders::RegisterType::General);
    // One operation with two destinations: value is a local that the position uses, reg is a
    // register. The clone must have a new local for the first and nothing for the second.
    IR::Operation* both = IR::Operation::New(v.S.Arena, I::Add, 0, {value, reg}, {v.B.Cb(3, 0), v.B.C(1)});
    v.B.Block(0)->Operations.AddLast(both);
    v.StorePosition(0, value);
    v.B.Return(0);
    u32 mask = 0;
    ASSERT_EQ(v.Run(mask), 15);
    // The clone is expected directly after its original.
    const IR::Operation* clone = IR::As<IR::Operation>(both->ListNext());
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->DestsCount(), 2);
    EXPECT_NE(clone->GetDest(0), value);
    EXPECT_EQ(clone->GetDest(1), nullptr);
    EXPECT_EQ(clone->GetSource(0)->GetCbufSlot(), 18);
}

}  // namespace
}  // namespace PassesGlobalTests
