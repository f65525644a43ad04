// The translation pipeline on hand-made decoded programs whose instructions
// are bound to small test emitters: the instruction loop, function numbering,
// output initialisation, and the per-function passes up to SSA.
#include <gtest/gtest.h>

#include <memory>

#include "shader/decoders/DecodedProgram.h"
#include "shader/structured_ir/StructuredProgramInfo.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/Translator.h"
#include "shader/translator/TranslatorException.h"
#include "support/IrDump.h"
#include "support/MaxwellEncoder.h"
#include "support/SpirvTools.h"
#include "tests/support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
using namespace Vesmorn::Graphics::Shader::Translation;
using Vesmorn::Graphics::Shader::Decoders::Block;
using Vesmorn::Graphics::Shader::Decoders::DecodedFunction;
using Vesmorn::Graphics::Shader::Decoders::DecodedProgram;
using Vesmorn::Graphics::Shader::Decoders::DecodedProgramStore;
using Vesmorn::Graphics::Shader::Decoders::InstEmitter;
using Vesmorn::Graphics::Shader::Decoders::InstName;
using Vesmorn::Graphics::Shader::Decoders::InstOp;
using Vesmorn::Graphics::Shader::Decoders::InstProps;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;
using Vesmorn::Graphics::Shader::Testing::TestGpuAccessor;

// ---- Test emitters: register fields as in every Maxwell form ----------------------

unsigned Rd(const EmitterContext& ctx) { return static_cast<unsigned>(ctx.CurrentOp.Word & 0xFF); }
unsigned Ra(const EmitterContext& ctx) { return static_cast<unsigned>((ctx.CurrentOp.Word >> 8) & 0xFF); }

// rd = instruction address
void EmitWrite(EmitterContext& ctx) {
    // The address stands in for a result, so a dump tells which instruction wrote the register:
    // the second op of a block at 0 gives Copy 0x8.
    Operand* dest = ctx.Register(static_cast<int>(Rd(ctx)), RegisterType::General);
    Operand* value = ctx.Const(static_cast<std::int32_t>(ctx.CurrentOp.Address));
    ctx.Copy(dest, value);
}

// rd = ra + 1
void EmitIncrement(EmitterContext& ctx) {
    Operand* source = ctx.Register(static_cast<int>(Ra(ctx)), RegisterType::General);
    Operand* one = ctx.Const(1);
    // The sum first goes to a temporary and is then copied to rd, which is why dumps show an Add
    // followed by a Copy.
    Operand* sum = ctx.IAdd(source, one);
    Operand* dest = ctx.Register(static_cast<int>(Rd(ctx)), RegisterType::General);
    ctx.Copy(dest, sum);
}

// output attribute 0 x = ra
void EmitOutput(EmitterContext& ctx) {
    Operand* source = ctx.Register(static_cast<int>(Ra(ctx)), RegisterType::General);
    Operand* location = ctx.Const(0);
    Operand* component = ctx.Const(0);
    ctx.Store(StorageKind::Output, IoVariable::UserDefined, nullptr, location, component, source);
}

// call the function at the address in bits 20..43
void EmitCall(EmitterContext& ctx) {
    // The mask keeps 24 bits, so 0x200 << 20 | Word(0) gives 0x200 and the predicate bits below
    // stay out. The target must be the start of a function already in the program.
    const std::uint64_t target = (ctx.CurrentOp.Word >> 20) & 0xFFFFFF;
    DecodedFunction* callee = ctx.Program.GetFunctionByAddress(target);
    // The operand is the callee's number, not its address, so functions have to be numbered before
    // code is emitted.
    Operand* id = ctx.Const(callee->Id);
    ctx.Add(Instruction::Call, nullptr, {id});
}

// The Return is emitted only if PrepareForReturn allows it. The same emitter serves the entry
// function's EXIT and a callee's RET.
void EmitExit(EmitterContext& ctx) {
    if (ctx.PrepareForReturn()) {
        ctx.Add(Instruction::Return, nullptr, {});
    }
}

// Builds a decoded program: functions of blocks of ops at consecutive addresses.
class ProgramBuilder {
public:
    explicit ProgramBuilder(TestGpuAccessor& accessor)
        : store_(std::make_shared<DecodedProgramStore>(std::make_unique<AttributeUsage>(accessor))) {}

    // The first function added becomes the main one, whatever its address. Blocks added afterwards
    // go to this function until the next call.
    DecodedFunction* Function(std::uint64_t address) {
        DecodedFunction* function = store_->NewFunction(address);
        store_->Functions.tryAdd(address, function);
        if (store_->MainFunction == nullptr) store_->MainFunction = function;
        pending_.push_back({function, {}});
        return function;
    }
    // A block of the last function, its ops at address, address + 8, ...
    Block* AddBlock(std::uint64_t address) {
        Block* block = store_->NewBlock(address);
        // The end starts equal to the address and moves by 8 with each op, so a block without ops
        // has length 0.
        block->EndAddress = address;
        // Needs an earlier call of Function; pending_ is empty at first and again after Build.
        pending_.back().second.push_back(block);
        return block;
    }
    void Op(Block* block, InstEmitter emitter, InstName name, std::uint64_t word, InstProps props = InstProps::None) {
        // The current end is the new op's address, so it is read before being advanced: a block at
        // 0x1A0 gets ops at 0x1A0, 0x1A8 and 0x1B0.
        block->Ops.emplace_back(emitter, block->EndAddress, word, props, name);
        block->EndAddress += 8;
    }
    static void Link(Block* from, Block* to) {
        from->Successors.push_back(to);
        to->Predecessors.push_back(from);
    }
    DecodedProgramStore& Store() { return *store_; }
    // Hands over the blocks collected for each function and forgets them. The result shares the
    // store with the builder, so a test that needs an unrelated second program replaces the
    // builder.
    DecodedProgram Build() {
        for (auto& [function, blocks] : pending_) function->SetBlocks(blocks);
        pending_.clear();
        return DecodedProgram(store_);
    }

private:
    std::shared_ptr<DecodedProgramStore> store_;
    std::vector<std::pair<DecodedFunction*, std::vector<Block*>>> pending_;
};

// Predicate 7 is the one that is always true, so by default the op runs unconditionally; with
// negate it never runs. The predicate sits from bit 16 with the negation in bit 19: Word(0) is
// 0x70000 and Word(1, 0, 7, true) is 0xF0001.
std::uint64_t Word(unsigned rd, unsigned ra = 0, unsigned pred = 7, bool negate = false) {
    return QarnTest::MaxwellWord().Dest(rd).SrcA(ra).Pred(pred, negate).Word();
}

// Members are initialised in order, and builder takes accessor in its initialiser. Most tests fill
// builder, adjust accessor or steps where needed, and then make a context.
class PipelineTest : public ::testing::Test {
protected:
    TestGpuAccessor accessor;
    ProgramBuilder builder{accessor};
    PipelineSteps steps = SsaOnly();  // the passes stop after SSA

    static PipelineSteps SsaOnly() {
        PipelineSteps s;
        s.MatchFunctions = [](DecodedProgram&) {};
        s.OptimizerRunPass = [](TransformContext&) {};
        s.TransformPassesRunPass = [](TransformContext&) {};
        return s;
    }

    // Uses up the blocks collected in builder, so a second context needs new functions. A
    // GraphicsState setting has to be made before the call, as the definitions for graphics stages
    // are built from it here.
    std::unique_ptr<TranslatorContext> Context(ShaderStage stage, TranslationFlags flags = TranslationFlags::None) {
        ShaderDefinitions definitions = stage == ShaderStage::Compute
                                            ? ShaderDefinitions(ShaderStage::Compute, 1, 1, 1)
                                            : ShaderDefinitions(stage, false, 1, OutputTopology::TriangleStrip, 3,
                                                                accessor.GraphicsState, {}, 0, false, false, true);
        auto context =
            std::make_unique<TranslatorContext>(std::move(definitions), accessor, 0, 0, 0, builder.Build(),
                                                TranslationOptions(TargetLanguage::Spirv, TargetApi::Vulkan, flags));
        // The context keeps a pointer to the fixture's table, so later changes to steps reach
        // contexts made earlier.
        context->Steps = &steps;
        return context;
    }

    static std::string Dump(const std::vector<Operation*>& operations) {
        return TestSupport::DumpOperations(operations);
    }
};

TEST_F(PipelineTest, PredicatesBranchAroundTheirInstruction) {
    builder.Function(0);
    Block* first = builder.AddBlock(0);
    Block* second = builder.AddBlock(0x30);
    ProgramBuilder::Link(first, second);
    // Emits nothing at all: r1 and the value 0x0 are absent from the dump.
    builder.Op(first, EmitWrite, InstName::Mov, Word(1, 0, 7, true));  // !PT: never runs
    // A jump on the opposite condition skips the copy, so P2 becomes BranchIfFalse p2 to a label
    // right behind it.
    builder.Op(first, EmitWrite, InstName::Mov, Word(2, 0, 2));        // P2
    // NoPred makes the instruction loop ignore the predicate bits, so the copy is emitted without
    // a guard.
    builder.Op(first, EmitWrite, InstName::Mov, Word(3, 0, 2), InstProps::NoPred);
    // No guard either, though P2 is set and NoPred is not: the instruction loop leaves the
    // predicate of a BRA alone.
    builder.Op(first, EmitWrite, InstName::Bra, Word(4, 0, 2));
    // The negated P3 gives BranchIfTrue p3. Its target is the one label marked ahead of Return, so
    // no second label appears between the blocks.
    builder.Op(first, EmitWrite, InstName::Mov, Word(5, 0, 3, true));  // last, falls through
    builder.Op(second, EmitExit, InstName::Exit, Word(0));
    auto context = Context(ShaderStage::Compute);
    auto resources = context->CreateResourceManager(false);
    // Starts at -1 so that the 0 checked below must have been written by EmitShader.
    int initOps = -1;
    auto functions = Translator::EmitShader(*context, *resources, false, true, context->Program, initOps);
    ASSERT_EQ(functions.size(), 1u);
    EXPECT_EQ(initOps, 0);
    EXPECT_EQ(Dump(functions[0]), "  L0 = MarkLabel\n"
                                  "  L1 = BranchIfFalse p2\n"
                                  "  r2 = Copy 0x8\n"
                                  "  L1 = MarkLabel\n"
                                  "  r3 = Copy 0x10\n"
                                  "  r4 = Copy 0x18\n"
                                  "  L2 = BranchIfTrue p3\n"
                                  "  r5 = Copy 0x20\n"
                                  "  L2 = MarkLabel\n"
                                  "  Return\n");
}

TEST_F(PipelineTest, DebugModeCommentsEveryInstructionAndLogsMissingEmitters) {
    builder.Function(0);
    Block* block = builder.AddBlock(0x1A0);
    // No emitter, so this op yields a comment and a log line but no code. The high bits show that
    // the whole 64-bit word is printed.
    builder.Op(block, nullptr, InstName::Invalid, 0xDEADBEEF00000000ull | Word(0));
    builder.Op(block, EmitWrite, InstName::Mov, Word(1, 0, 7, true));
    builder.Op(block, EmitExit, InstName::Exit, Word(0));
    auto context = Context(ShaderStage::Compute, TranslationFlags::DebugMode);
    TranslatedShader shader = context->TranslateFunctions(false);
    EXPECT_EQ(TestSupport::DumpFunction(*shader.Functions[0]), "function fun0 in=0 out=0\n"
                                                               "b0:\n"
                                                               "  // 0x0001A0: 0xDEADBEEF00070000 ???\n"
                                                               "  // 0x0001A8: 0x00000000000F0001 Mov\n"
                                                               "  // 0x0001B0: 0x0000000000070000 Exit\n"
                                                               "  Return\n");
    ASSERT_EQ(accessor.LogLines.size(), 1u);
    EXPECT_EQ(accessor.LogLines[0], "Invalid instruction at 0x0001A0 (0xDEADBEEF00070000).");
}

TEST_F(PipelineTest, NestedCallsPassRegistersThroughSsa) {
    // fun0: r0 = ...; call fun1; output r1.  fun1 (at 0x200): call fun2.
    // fun2 (at 0x100, numbered by address): r1 = r0 + 1.
    builder.Function(0);
    Block* main = builder.AddBlock(0);
    builder.Op(main, EmitWrite, InstName::Mov, Word(0));
    builder.Op(main, EmitCall, InstName::Cal, std::uint64_t{0x200} << 20 | Word(0), InstProps::NoPred);
    // Source register 1 is written by none of fun0's own ops; its value has to come back through
    // both calls.
    builder.Op(main, EmitOutput, InstName::Ast, Word(0, 1));
    builder.Op(main, EmitExit, InstName::Exit, Word(0));
    builder.Function(0x200);
    Block* middle = builder.AddBlock(0x200);
    builder.Op(middle, EmitCall, InstName::Cal, std::uint64_t{0x100} << 20 | Word(0), InstProps::NoPred);
    builder.Op(middle, EmitExit, InstName::Ret, Word(0));
    builder.Function(0x100);
    Block* leaf = builder.AddBlock(0x100);
    builder.Op(leaf, EmitIncrement, InstName::Iadd, Word(1, 0));
    builder.Op(leaf, EmitExit, InstName::Ret, Word(0));
    auto context = Context(ShaderStage::Compute);
    TranslatedShader shader = context->TranslateFunctions(false);
    ASSERT_EQ(shader.Functions.size(), 3u);
    // The call carries r0 in as %0 and brings r1 back as %1; the underscore is the place of the
    // direct result, which is unused. Being the entry, fun0 itself has no inputs or outputs.
    EXPECT_EQ(TestSupport::DumpFunction(*shader.Functions[0]), "function fun0 in=0 out=0\n"
                                                               "b0:\n"
                                                               "  %0 = Copy 0x0\n"
                                                               "  _, %1 = Call 0x2, %0\n"
                                                               "  Store [Output] 0x25, 0x0, 0x0, %1\n"
                                                               "  Return\n");
    // The ops of fun2 name no general register. It takes and returns a value because fun1, which
    // it calls, reads r0 and writes r1. Outputs are numbered after the inputs, so with one input
    // the output is arg1.
    EXPECT_EQ(TestSupport::DumpFunction(*shader.Functions[2]), "function fun2 in=1 out=1\n"
                                                               "b0: next=b1\n"
                                                               "  %0 = Copy arg0\n"
                                                               "b1:\n"
                                                               "  _, %1 = Call 0x1, %0\n"
                                                               "  arg1 = Copy %1\n"
                                                               "  Return\n");
    EXPECT_EQ(TestSupport::DumpFunction(*shader.Functions[1]), "function fun1 in=1 out=1\n"
                                                               "b0: next=b1\n"
                                                               "  %0 = Copy arg0\n"
                                                               "b1:\n"
                                                               "  %1 = Add %0, 0x1\n"
                                                               "  %2 = Copy %1\n"
                                                               "  arg1 = Copy %2\n"
                                                               "  Return\n");
}

TEST_F(PipelineTest, OnlyOrdinaryFunctionsAreNumberedAndEmitted) {
    // Added out of address order, with 0x300 first and hence the main function; the numbers
    // checked below follow the addresses all the same.
    for (std::uint64_t address : {0x300, 0x0, 0x200, 0x100}) {
        builder.Function(address);
        Block* block = builder.AddBlock(address);
        builder.Op(block, EmitWrite, InstName::Mov, Word(static_cast<unsigned>(address >> 8)));
        builder.Op(block, EmitExit, InstName::Exit, Word(0));
    }
    // Runs before numbering, so the skipped function leaves no gap: 0x300 gets number 2, not 3.
    steps.MatchFunctions = [](DecodedProgram& program) {
        program.GetFunctionByAddress(0x200)->Kind = Decoders::DecodedFunctionKind::Skipped;
    };
    auto context = Context(ShaderStage::Compute);
    TranslatedShader shader = context->TranslateFunctions(false);
    ASSERT_EQ(shader.Functions.size(), 3u);
    const auto& byId = context->Program.FunctionsById();
    ASSERT_EQ(byId.size(), 3u);
    EXPECT_EQ(byId[0]->Address, 0x0u);
    EXPECT_EQ(byId[1]->Address, 0x100u);
    EXPECT_EQ(byId[2]->Address, 0x300u);
    EXPECT_EQ(byId[2]->Id, 2);
    EXPECT_EQ(shader.Functions[2]->Name, "fun2");

    // With each function skipped there is nothing to emit, and TranslateFunctions is expected to
    // throw rather than return an empty shader.
    steps.MatchFunctions = [](DecodedProgram& program) {
        for (DecodedFunction* function : program) function->Kind = Decoders::DecodedFunctionKind::Skipped;
    };
    // A new builder brings an empty store; the old one still holds the four functions from above.
    builder = ProgramBuilder(accessor);
    builder.Function(0);
    builder.Op(builder.AddBlock(0), EmitExit, InstName::Exit, Word(0));
    auto none = Context(ShaderStage::Compute);
    EXPECT_THROW(none->TranslateFunctions(false), TranslatorException);
}

TEST_F(PipelineTest, CalleeWhoseFirstBlockIsALoopLoadsItsArgumentsOnce) {
    builder.Function(0);
    Block* main = builder.AddBlock(0);
    builder.Op(main, EmitCall, InstName::Cal, std::uint64_t{0x100} << 20 | Word(0), InstProps::NoPred);
    builder.Op(main, EmitExit, InstName::Exit, Word(0));
    builder.Function(0x100);
    Block* loop = builder.AddBlock(0x100);
    Block* exit = builder.AddBlock(0x110);
    builder.Op(loop, EmitIncrement, InstName::Iadd, Word(1, 1));
    // A guarded BRA back to the loop start.
    builder.Op(
        loop,
        [](EmitterContext& ctx) {
            // The label belongs to the block being emitted, which makes the branch a back edge.
            Operand* target = ctx.EnsureBlockLabel(0x100)->Label;
            // P0 is read without having been written in the callee, so it becomes an argument
            // beside r1, giving in=2.
            Operand* condition = ctx.Register(0, RegisterType::Predicate);
            ctx.BranchIfTrue(target, condition);
        },
        InstName::Bra, Word(0), InstProps::NoPred);
    ProgramBuilder::Link(loop, exit);
    ProgramBuilder::Link(loop, loop);
    builder.Op(exit, EmitExit, InstName::Ret, Word(0));
    auto context = Context(ShaderStage::Compute);
    TranslatedShader shader = context->TranslateFunctions(false);
    // The arguments are loaded in b0, a block outside the loop. Loaded in b1 they would be read
    // again on each pass and the increment lost; instead the Phi takes %0 on entry and %3 from the
    // back edge. The output is arg2, after the two inputs.
    EXPECT_EQ(TestSupport::DumpFunction(*shader.Functions[1]), "function fun1 in=2 out=1\n"
                                                               "b0: next=b1\n"
                                                               "  %0 = Copy arg0\n"
                                                               "  %1 = Copy arg1\n"
                                                               "b1: next=b2 branch=b1\n"
                                                               "  %2 = Phi b0:%0, b1:%3\n"
                                                               "  %4 = Add %2, 0x1\n"
                                                               "  %3 = Copy %4\n"
                                                               "  L0 = BranchIfTrue %1\n"
                                                               "b2:\n"
                                                               "  arg2 = Copy %3\n"
                                                               "  Return\n");
}

TEST_F(PipelineTest, EntryStartsWithPrologueAndOutputInitialisation) {
    builder.Store().GetAttributeUsage().OutputMask = 0x4;  // attribute 2
    builder.Store().ClipDistanceMask = 0x1;
    builder.Function(0);
    Block* main = builder.AddBlock(0);
    builder.Op(main, EmitCall, InstName::Cal, std::uint64_t{0x100} << 20 | Word(0), InstProps::NoPred);
    builder.Op(main, EmitExit, InstName::Exit, Word(0));
    builder.Function(0x100);
    Block* callee = builder.AddBlock(0x100);
    builder.Op(callee, EmitExit, InstName::Ret, Word(0));
    auto context = Context(ShaderStage::Vertex);
    auto resources = context->CreateResourceManager(false);
    int initOps = 0;
    // Calls the emission stage alone, so registers are not yet in SSA form and the call below
    // shows no arguments.
    auto functions = Translator::EmitShader(*context, *resources, false, true, context->Program, initOps);
    // 0x3F800000 is the bit pattern of 1.0f, so the four components start as 0, 0, 0, 1.
    std::string expected = "  %0 = Load [ConstantBuffer] 0x0, 0x8\n"
                           "  Store [Output] 0x16, %0\n"
                           "  Store [Output] 0x17, 0x0, 0x0\n"
                           "  Store [Output] 0x17, 0x1, 0x0\n"
                           "  Store [Output] 0x17, 0x2, 0x0\n"
                           "  Store [Output] 0x17, 0x3, 0x3F800000\n";
    // Eight elements are stored, although ClipDistanceMask has a single bit set.
    for (int i = 0; i < 8; i++) expected += fmt::format("  Store [Output] 0x5, 0x{:X}, 0x0\n", i);
    // Bit 2 of OutputMask gives attribute 2 as the location; its last component starts at 1.0 and
    // the others at 0.
    for (int c = 0; c < 4; c++) {
        expected += fmt::format("  Store [Output] 0x25, 0x2, 0x{}, 0x{}\n", c, c == 3 ? "3F800000" : "0");
    }
    // Counts the 18 operations ahead of the first label, the Load included; the label, Call and
    // Return are not in it.
    EXPECT_EQ(initOps, 2 + 4 + 8 + 4);
    expected += "  L0 = MarkLabel\n  Call 0x1\n  Return\n";
    EXPECT_EQ(Dump(functions[0]), expected);
    // The callee starts with its entry label and no prologue.
    EXPECT_EQ(Dump(functions[1]), "  L0 = MarkLabel\n  L1 = MarkLabel\n  Return\n");
}

struct InitCase {
    ShaderStage Stage;
    bool OutputsIndexed;
    const char* Expected;  // the stores of attribute 1, component 3
};

TEST_F(PipelineTest, OutputComponentInitialisationPerStage) {
    // Component 3 is filled with 1.0 in each case; the cases differ in the index operand.
    // Tessellation control loads an index and puts it after the location, or before it when
    // OutputsIndexed is set. Tessellation evaluation gets no index even with the flag set.
    const InitCase cases[] = {
        {ShaderStage::Geometry, false, "  Store [Output] 0x25, 0x1, 0x3, 0x3F800000\n"},
        {ShaderStage::TessellationControl, false,
         "  %0 = Load [Input] 0x12\n  Store [Output] 0x25, 0x1, %0, 0x3, 0x3F800000\n"},
        {ShaderStage::TessellationControl, true,
         "  %0 = Load [Input] 0x12\n  Store [Output] 0x25, %0, 0x1, 0x3, 0x3F800000\n"},
        {ShaderStage::TessellationEvaluation, true, "  Store [Output] 0x25, 0x1, 0x3, 0x3F800000\n"},
    };
    for (const InitCase& test : cases) {
        ShaderDefinitions definitions(test.Stage, false, 1, OutputTopology::TriangleStrip, 3, accessor.GraphicsState,
                                      {}, 0, false, false, true);
        definitions.OutputsIndexed = test.OutputsIndexed;
        TranslatorContext translator(std::move(definitions), accessor, TranslationOptions());
        EmitterContext ctx(translator.Arena());
        ctx.TranslatorContext = &translator;
        Translator::InitializeOutputComponent(ctx, 1, 3, test.Stage);
        EXPECT_EQ(Dump(ctx.Operations), test.Expected) << EnumToString(test.Stage);
    }
}

TEST_F(PipelineTest, FragmentInitialisesOnlyTheDualSourceColour) {
    // Comes before the definitions, which are built from the graphics state.
    accessor.GraphicsState.DualSourceBlend = true;
    TranslatorContext translator(ShaderDefinitions(ShaderStage::Fragment, false, 1, OutputTopology::PointList, 0,
                                                   accessor.GraphicsState, {}, 0, false, false, true),
                                 accessor, TranslationOptions());
    EmitterContext ctx(translator.Arena());
    ctx.TranslatorContext = &translator;
    AttributeUsage usage(accessor);
    // Eight attributes are marked as written, yet the mask brings no stores of them in a fragment
    // shader; four zero stores remain. Component 3 gets 0 as well, unlike the 1.0 that attributes
    // get in the tests above.
    usage.OutputMask = 0xFF;
    Translator::EmitOutputsInitialization(ctx, usage, accessor, ShaderStage::Fragment);
    EXPECT_EQ(Dump(ctx.Operations), "  Store [Output] 0xA, 0x1, 0x0, 0x0\n"
                                    "  Store [Output] 0xA, 0x1, 0x1, 0x0\n"
                                    "  Store [Output] 0xA, 0x1, 0x2, 0x0\n"
                                    "  Store [Output] 0xA, 0x1, 0x3, 0x0\n");
    EmitterContext compute(translator.Arena());
    compute.TranslatorContext = &translator;
    Translator::EmitOutputsInitialization(compute, usage, accessor, ShaderStage::Compute);
    EXPECT_TRUE(compute.Operations.empty());
}

TEST_F(PipelineTest, MeshPrologueStoresTheBiasedWorkgroupIdFromThreadZero) {
    MeshStage plan;
    plan.Task = false;
    // Shows up divided by 4 in the dump: 2544 / 4 = 636, the index in cb0[636].
    plan.WorkgroupIdBias = 2544;
    plan.Layout = {16, 32, 64, 128};
    TranslatorContext translator(ShaderDefinitions(ShaderStage::Compute, 32, 1, 1), accessor, TranslationOptions());
    auto resourceManager = translator.CreateResourceManager(false);
    ResourceManager& resources = *resourceManager;
    EmitterContext ctx(translator.Arena());
    ctx.TranslatorContext = &translator;
    // No shared memory has been chosen yet, and the prologue needs one to store into.
    EXPECT_THROW(Translator::EmitMeshStagePrologue(ctx, resources, plan), TranslatorException);

    resources.SetCurrentSharedMemory(1024, true);
    // A new context, so that whatever the failed call emitted cannot appear in the dump.
    EmitterContext withMemory(translator.Arena());
    withMemory.TranslatorContext = &translator;
    Translator::EmitMeshStagePrologue(withMemory, resources, plan);
    EXPECT_EQ(plan.StageMemoryId, 0);
    // The properties keep the address of plan, so plan must outlive their use; the call also
    // writes StageMemoryId into it.
    EXPECT_EQ(resources.Properties().MeshStage, &plan);
    // Only thread zero stores; the others jump to the label. The barrier stands behind the label,
    // so all threads reach it and the id is in place before they go on.
    EXPECT_EQ(Dump(withMemory.Operations), "  %0 = Load [Input] 0x23, 0x0\n"
                                           "  %1 = Load [Input] 0x6, 0x0\n"
                                           "  %2 = CompareEqual %0, 0x0\n"
                                           "  L0 = BranchIfFalse %2\n"
                                           "  %3 = Add cb0[636], %1\n"
                                           "  Store [SharedMemory] 0x0, 0x4, %3\n"
                                           "  L0 = MarkLabel\n"
                                           "  Barrier\n");
}

TEST_F(PipelineTest, GenerateRunsItsStepsAndNeedsAKnownLanguage) {
    // Each call replaces builder, because making a context uses up its blocks. The language is
    // changed afterwards, since Context sets SPIR-V itself.
    auto exitOnly = [&](TargetLanguage language) {
        builder = ProgramBuilder(accessor);
        builder.Function(0);
        Block* block = builder.AddBlock(0);
        builder.Op(block, EmitExit, InstName::Exit, Word(0));
        auto context = Context(ShaderStage::Compute);
        context->Options.TargetLanguage = language;
        return context;
    };
    auto failure = [](TranslatorContext& context) -> std::string {
        try {
            context.Translate(false);
        } catch (const TranslatorException& error) {
            return DescribeFailure(error);
        }
        return "no failure";
    };
    // A default table is the whole pipeline.
    auto real = exitOnly(TargetLanguage::Spirv);
    real->Steps = &DefaultPipelineSteps();
    EXPECT_EQ(SpirvTest::Validate(real->Translate(false).SpirvBytes), "");

    steps.OptimizerRunPass = [](TransformContext&) {};
    // The flag set here during the passes reappears below as Info.UsesInstanceId.
    steps.TransformPassesRunPass = [](TransformContext& transform) {
        transform.UsedFeatures = transform.UsedFeatures | FeatureFlags::InstanceId;
    };
    // An empty structured program is enough, because the replaced GenerateSpirv does not look at
    // it.
    steps.MakeStructuredProgram = [](IrArena&, std::span<Function* const>, const AttributeUsage&,
                                     const ShaderDefinitions&, ResourceManager&, TargetLanguage, bool,
                                     bool) { return std::make_shared<StructuredIr::StructuredProgramInfo>(); };
    // The fourth byte carries a host capability, which shows that the accessor's setting reaches
    // the code generator: false gives 0.
    steps.GenerateSpirv = [](const StructuredIr::StructuredProgramInfo&, const CodeGenParameters& parameters) {
        return std::vector<std::uint8_t>{1, 2, 3, static_cast<std::uint8_t>(parameters.HostCapabilities.ShaderFloat64)};
    };
    accessor.SupportsShaderFloat64 = false;
    auto connected = exitOnly(TargetLanguage::Spirv);
    ShaderProgram program = connected->Translate(false);
    EXPECT_EQ(program.Language, TargetLanguage::Spirv);
    EXPECT_EQ(program.SpirvBytes, (std::vector<std::uint8_t>{1, 2, 3, 0}));
    EXPECT_TRUE(program.Info.UsesInstanceId());
    EXPECT_FALSE(program.Info.UsesRtLayer());

    auto arb = exitOnly(TargetLanguage::Arb);
    EXPECT_EQ(failure(*arb), "NotImplementedException: Arb");
}

TEST_F(PipelineTest, VertexShaderAsComputeDeclaresItsBuffersAndGuardsItsInvocations) {
    // Bit 1 is set, which is why vb_data1 is among the declared names.
    builder.Store().GetAttributeUsage().InputMask = 0x2;
    builder.Function(0);
    Block* block = builder.AddBlock(0);
    builder.Op(block, EmitExit, InstName::Exit, Word(0));
    auto context = Context(ShaderStage::Vertex);
    TranslatedShader shader = context->TranslateFunctions(true);
    EXPECT_TRUE(HasAny(shader.UsedFeatures, FeatureFlags::VtgAsCompute));
    EXPECT_EQ(context->GetDefinitions(true).Stage, ShaderStage::Compute);
    EXPECT_EQ(context->GetDefinitions(true).LocalSizeX, 32);
    EXPECT_EQ(context->GetDefinitions(false).Stage, ShaderStage::Vertex);

    auto& properties = shader.ResourceManager->Properties();
    // The names are joined in the order constant buffers, storage buffers, textures, local
    // memories; a missing, extra or reordered one fails the comparison.
    std::string names;
    for (const auto& [binding, buffer] : properties.ConstantBuffers) names += buffer.Name + " ";
    for (const auto& [binding, buffer] : properties.StorageBuffers) names += buffer.Name + " ";
    for (const auto& [binding, texture] : properties.Textures) names += texture.Name + " ";
    for (const auto& [id, memory] : properties.LocalMemories) names += memory.Name + " ";
    EXPECT_EQ(names, "support_buffer vb_info vertex_output ib_data vb_data1 local_vertex_data local_vertex_index_vr "
                     "local_vertex_index_ir ");

    // Two early returns guard the invocation; the exit copies the vertex out.
    int returns = 0;
    int outputStores = 0;
    for (BasicBlock* b : shader.Functions[0]->Blocks) {
        for (INode* node : b->Operations) {
            auto* op = As<Operation>(node);
            returns += op->Instruction == Instruction::Return ? 1 : 0;
            outputStores += op->StorageKind == StorageKind::StorageBuffer ? 1 : 0;
        }
    }
    EXPECT_EQ(returns, 3);
    // Each output word takes one store, so the count is checked against the reserved layout rather
    // than a fixed number.
    EXPECT_EQ(outputStores, shader.ResourceManager->Reservations().OutputWordsPerVertex);
}

TEST(DecodeShaderTest, StartOffsetsSizesAndLocalMemory) {
    QarnTest::MaxwellProgram code;
    while (code.NextAddress() < 0x228) code.Add(QarnTest::MaxwellWord::Nop());
    // EXIT lands at 0x228 and takes 8 bytes, so the code ends at 0x230.
    code.Add(QarnTest::MaxwellWord::Exit());

    TestGpuAccessor graphics;
    // 80 bytes (0x50) of header go ahead of the code, which gives the size 0x50 + 0x230 = 0x280.
    std::vector<std::uint8_t> bytes = code.Bytes(80);
    bytes[4] = 0x10;  // local memory low size 0x10
    graphics.Code = bytes;
    auto vertex = Translator::DecodeShader(0, graphics, TranslationOptions());
    EXPECT_EQ(vertex->Size, 0x280);
    EXPECT_EQ(vertex->LocalMemorySize, 0x10);
    EXPECT_EQ(vertex->Definitions.Stage, ShaderStage::Vertex);
    EXPECT_EQ(vertex->Program.MainFunction()->Address, 0u);

    TestGpuAccessor compute;
    // No header here, so the size is that of the code alone, 0x230.
    compute.Code = code.Bytes();
    compute.LocalSize[0] = 64;
    auto shader = Translator::DecodeShader(
        0, compute, TranslationOptions(TargetLanguage::Spirv, TargetApi::Vulkan, TranslationFlags::Compute));
    EXPECT_EQ(shader->Size, 0x230);
    EXPECT_EQ(shader->LocalMemorySize, 4096);
    EXPECT_EQ(shader->Definitions.LocalSizeX, 64);

    TestGpuAccessor tooShort;
    // Without the Compute flag a header is expected, and 40 bytes are fewer than its 80, so
    // reading it runs past the end.
    tooShort.Code.assign(40, 0);
    try {
        Translator::DecodeShader(0, tooShort, TranslationOptions());
        FAIL() << "no failure";
    } catch (const TranslatorException& failure) {
        EXPECT_EQ(failure.Kind(), FailureKind::IndexOutOfRange);
    }
}

}  // namespace
