/*
 * Checks how generated helper functions are requested, cached and numbered, as opposed to what
 * they compute. A request goes through one of three calls, for a plain name, a name with an id, or
 * a shuffle with a subgroup size, and gives back an index into the shared function list. The first
 * request for a key appends a function and repeats return the same index, so the tests compare
 * indices, list length and arena object count. Further tests cover names passed to the wrong call,
 * the choice of cooperative matrix mode and the bit offset arithmetic, which is run on the warp
 * evaluator.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/HelperFunctionManager.h"
#include "shader/translator/TranslatorException.h"
#include "support/TestGpuAccessor.h"
#include "support/WarpEvaluator.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using H = HelperFunctionName;
using I = IR::Instruction;

// The two null entries stand where translated functions would be, so the first helper gets index
// 2. They also mean that a manager which looked into existing entries would crash here. The
// helpers member uses arena and functions and has to be declared after them.
struct Manager {
    explicit Manager(ShaderStage stage = ShaderStage::Compute, int mode = 0) : helpers(arena, functions, mode, stage) {}
    IR::IrArena arena;
    // Two slots of translated functions come first.
    std::vector<IR::Function*> functions{nullptr, nullptr};
    HelperFunctionManager helpers;
};

// Selects which of the three request calls is made, independently of the name, so that a test can
// pair a name with the wrong call.
enum class Form { Plain, WithId, Shuffle };

// In and Out are counted separately: a helper that writes two output words and takes one input has
// In 1 and Out 2.
struct Signature {
    H Name;
    Form How;
    ShaderStage Stage;
    const char* FunctionName;
    bool ReturnsValue;
    int In;
    int Out;
};

// The default id 3 is what the _3 suffixes in the table below come from. The shuffle form ignores
// id and always asks for 32 lanes.
int Request(HelperFunctionManager& helpers, const Signature& s, int id = 3) {
    switch (s.How) {
    case Form::Plain: return helpers.GetOrCreateFunctionId(s.Name);
    case Form::WithId: return helpers.GetOrCreateFunctionId(s.Name, id);
    default: return helpers.GetOrCreateShuffleFunctionId(s.Name, 32);
    }
}

// Function names differ from the enumerators in places: the atomics drop S32, and the matrix
// helper carries no id suffix although it is requested with one. TexelFetchScale appears twice
// because its fragment version has a third input.
const Signature kSignatures[] = {
    {H::ConvertDoubleToFloat, Form::Plain, ShaderStage::Compute, "ConvertDoubleToFloat", true, 2, 0},
    {H::ConvertFloatToDouble, Form::Plain, ShaderStage::Compute, "ConvertFloatToDouble", false, 1, 2},
    {H::SharedAtomicMaxS32, Form::WithId, ShaderStage::Compute, "SharedAtomicMax_3", true, 2, 0},
    {H::SharedAtomicMinS32, Form::WithId, ShaderStage::Compute, "SharedAtomicMin_3", true, 2, 0},
    {H::SharedStore8, Form::WithId, ShaderStage::Compute, "SharedStore8_3", false, 2, 0},
    {H::SharedStore16, Form::WithId, ShaderStage::Compute, "SharedStore16_3", false, 2, 0},
    {H::Shuffle, Form::Shuffle, ShaderStage::Compute, "Shuffle", true, 3, 1},
    {H::ShuffleDown, Form::Shuffle, ShaderStage::Compute, "ShuffleDown", true, 3, 1},
    {H::ShuffleUp, Form::Shuffle, ShaderStage::Compute, "ShuffleUp", true, 3, 1},
    {H::ShuffleXor, Form::Shuffle, ShaderStage::Compute, "ShuffleXor", true, 3, 1},
    {H::TexelFetchScale, Form::Plain, ShaderStage::Vertex, "TexelFetchScale", true, 2, 0},
    {H::TexelFetchScale, Form::Plain, ShaderStage::Fragment, "TexelFetchScale", true, 3, 0},
    {H::TextureSizeUnscale, Form::Plain, ShaderStage::Fragment, "TextureSizeUnscale", true, 2, 0},
    {H::Hmma16816F16, Form::WithId, ShaderStage::Compute, "pelk_hmma16816_f16", true, 10, 1},
};

// Every path of the body ends in a Return with a value exactly when the function returns one.
void ExpectReturnsMatch(const IR::Function& f) {
    // A fatal assertion leaves only this function, so the calling test carries on after it.
    ASSERT_FALSE(f.Blocks.empty());
    for (const IR::BasicBlock* block : f.Blocks) {
        const auto* last = IR::As<IR::Operation>(block->GetLastOp());
        // A block with a successor is not an exit and may end in something other than an
        // operation. That is why last is tested for null only after this check.
        if (block->Next != nullptr || block->Branch != nullptr) {
            continue;
        }
        ASSERT_NE(last, nullptr) << f.Name;
        EXPECT_EQ(last->Instruction, I::Return) << f.Name;
        EXPECT_EQ(last->SourcesCount(), f.ReturnsValue ? 1 : 0) << f.Name;
    }
}

TEST(HelperFunctionManager, EachHelperIsMadeOnceWithItsSignature) {
    for (const Signature& s : kSignatures) {
        SCOPED_TRACE(s.FunctionName);
        Manager m(s.Stage);
        const int first = Request(m.helpers, s);
        EXPECT_EQ(first, 2);  // behind the translated functions
        ASSERT_EQ(m.functions.size(), 3u);
        const IR::Function* f = m.functions[2];
        EXPECT_EQ(f->Name, s.FunctionName);
        EXPECT_EQ(f->ReturnsValue, s.ReturnsValue);
        EXPECT_EQ(f->InArgumentsCount, s.In);
        EXPECT_EQ(f->OutArgumentsCount, s.Out);
        ExpectReturnsMatch(*f);

        // The list length alone would miss a body that was generated again and thrown away. The
        // arena's object count shows that a repeated request allocates nothing.
        const std::size_t objects = m.arena.ObjectCount();
        EXPECT_EQ(Request(m.helpers, s), first);
        EXPECT_EQ(m.functions.size(), 3u);
        EXPECT_EQ(m.arena.ObjectCount(), objects);  // nothing generated again
    }
}

TEST(HelperFunctionManager, HmmaHelperInEveryModeEndsInOneReturn) {
    // The modes 0 to 2 are the values that CoopMatrixMode can yield in the test further down. The
    // table-driven test above covers mode 0 only.
    for (int mode = 0; mode < 3; ++mode) {
        Manager m(ShaderStage::Compute, mode);
        const int id = m.helpers.GetOrCreateFunctionId(H::Hmma16816F16, 7);
        ExpectReturnsMatch(*m.functions[static_cast<std::size_t>(id)]);
    }
}

TEST(HelperFunctionManager, IdsAndNamesKeepTheirOwnFunctions) {
    Manager m;
    const int store2 = m.helpers.GetOrCreateFunctionId(H::SharedStore8, 2);
    const int store3 = m.helpers.GetOrCreateFunctionId(H::SharedStore8, 3);
    const int max2 = m.helpers.GetOrCreateFunctionId(H::SharedAtomicMaxS32, 2);
    const int min2 = m.helpers.GetOrCreateFunctionId(H::SharedAtomicMinS32, 2);
    const int conv = m.helpers.GetOrCreateFunctionId(H::ConvertDoubleToFloat);
    // Indices follow the order of creation, starting behind the two null slots. The requests vary
    // the id under one name and the name under one id, so a cache that keyed on just one of them
    // would return a duplicate here.
    EXPECT_EQ(std::vector<int>({store2, store3, max2, min2, conv}), std::vector<int>({2, 3, 4, 5, 6}));
    EXPECT_EQ(m.functions[2]->Name, "SharedStore8_2");
    EXPECT_EQ(m.functions[3]->Name, "SharedStore8_3");
    EXPECT_EQ(m.functions[4]->Name, "SharedAtomicMax_2");
    EXPECT_EQ(m.functions[5]->Name, "SharedAtomicMin_2");
    // Repeats in another order find the same ones.
    EXPECT_EQ(m.helpers.GetOrCreateFunctionId(H::SharedAtomicMinS32, 2), min2);
    EXPECT_EQ(m.helpers.GetOrCreateFunctionId(H::SharedStore8, 2), store2);
    // Two null slots plus five helpers: the repeated requests added nothing.
    EXPECT_EQ(m.functions.size(), 7u);
}

TEST(HelperFunctionManager, ShuffleSubgroupSizeIsNotPartOfTheKey) {
    Manager m;
    const int first = m.helpers.GetOrCreateShuffleFunctionId(H::ShuffleXor, 32);
    // Asking for 64 lanes after 32 returns the function made for 32. The first request therefore
    // decides the body for both, and code that needs both sizes has to use separate managers.
    EXPECT_EQ(m.helpers.GetOrCreateShuffleFunctionId(H::ShuffleXor, 64), first);
    EXPECT_EQ(m.functions.size(), 3u);
    EXPECT_NE(m.helpers.GetOrCreateShuffleFunctionId(H::Shuffle, 64), first);
}

TEST(HelperFunctionManager, NamesOutsideAnOperationAreArgumentErrors) {
    struct Case {
        Form How;
        H Name;
        const char* Message;
    };
    // Most of these names are real helpers requested through the wrong call. The value 99 has no
    // enumerator, so the message falls back to the number.
    const Case cases[] = {
        {Form::Plain, H::Invalid, "Invalid function name Invalid"},
        {Form::Plain, H::Shuffle, "Invalid function name Shuffle"},
        {Form::Plain, H::SharedStore8, "Invalid function name SharedStore8"},
        {Form::Plain, static_cast<H>(99), "Invalid function name 99"},
        {Form::WithId, H::ConvertDoubleToFloat, "Invalid function name ConvertDoubleToFloat"},
        {Form::WithId, H::ShuffleUp, "Invalid function name ShuffleUp"},
        {Form::Shuffle, H::TexelFetchScale, "Invalid function name TexelFetchScale"},
        {Form::Shuffle, H::Hmma16816F16, "Invalid function name Hmma16816F16"},
    };
    for (const Case& c : cases) {
        Manager m;
        // A try block is used because both the kind and the text of the exception are compared,
        // which EXPECT_THROW does not offer.
        try {
            Request(m.helpers, Signature{c.Name, c.How, ShaderStage::Compute, "", false, 0, 0});
            ADD_FAILURE() << c.Message << ": no failure";
        } catch (const TranslatorException& e) {
            EXPECT_EQ(e.Kind(), FailureKind::Argument);
            EXPECT_EQ(e.Message(), c.Message);
        }
        // The name has to be rejected before anything is appended, or the indices of later helpers
        // would shift.
        EXPECT_EQ(m.functions.size(), 2u) << c.Message;
    }
    // A failed request leaves the cache alone: the real helper still comes next.
    Manager m;
    EXPECT_THROW(m.helpers.GetOrCreateFunctionId(H::Shuffle), TranslatorException);
    EXPECT_EQ(m.helpers.GetOrCreateShuffleFunctionId(H::Shuffle, 32), 2);
}

TEST(HelperFunctionManager, CoopMatrixModePrefersNv) {
    struct Case {
        bool Nv, Khr;
        int Mode;
    };
    // Mode 1 wins whenever the first flag is set, so having both gives 1 and not 2. The second
    // flag counts only on its own, and neither gives 0.
    for (const Case c : {Case{false, false, 0}, Case{true, false, 1}, Case{false, true, 2}, Case{true, true, 1}}) {
        Testing::TestGpuAccessor accessor;
        accessor.CooperativeMatrix = c.Nv;
        accessor.CooperativeMatrixKhr = c.Khr;
        EXPECT_EQ(HelperFunctionManager::CoopMatrixMode(accessor), c.Mode);
    }
}

TEST(HelperFunctionManager, BitOffsetOfAByteInItsWord) {
    IR::IrArena arena;
    EmitterContext c(arena);
    IR::Operand* offset = c.Argument(0);
    IR::Operand* bit = HelperFunctionManager::GetBitOffset(c, offset);
    c.Return(bit);
    // The third operation is the Return emitted above.
    ASSERT_EQ(c.Operations.size(), 3u);
    EXPECT_EQ(c.Operations[0]->Instruction, I::BitwiseAnd);
    EXPECT_EQ(c.Operations[1]->Instruction, I::ShiftLeft);
    // The context only collects operations in a list, so they are moved into a block by hand to
    // make a function the evaluator can run.
    IR::BasicBlock* block = IR::BasicBlock::New(arena, 0);
    for (IR::Operation* op : c.Operations) {
        block->Operations.AddLast(op);
    }
    IR::Function f({block}, "bits", true, 1, 0);
    TestSupport::WarpEvaluator run;
    // Offsets above 3 show that the mask comes before the shift: 7 & 3 = 3 gives bit 24, where
    // shifting alone would give 56. 0xFFFFFFFE gives 2 * 8 = 16.
    for (std::uint32_t offsetValue : {0u, 1u, 2u, 3u, 4u, 7u, 0xFFFFFFFEu}) {
        EXPECT_EQ(run.RunOne(f, {offsetValue}).ReturnValue, (offsetValue & 3) * 8) << offsetValue;
    }
}

}  // namespace
