/*
 * Checks the decoder by encoding tiny Maxwell programs, decoding them and comparing the resulting
 * functions, blocks, edges and usage flags with values worked out by hand. Most tests add words to
 * a `MaxwellProgram`, patch in branches whose targets were not yet known, and pass it to the
 * `Decode` helper, which returns the result along with the accessor and definitions it used.
 * Others build blocks, ops or functions directly to exercise splitting, searching and bookkeeping
 * alone. Addresses count from the start of decoding, and each multiple of 32 holds a control word,
 * so instructions sit at 8, 16, 24, 40 and so on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "decoders/CodeAccessor.h"
#include "shader/decoders/Decoder.h"
#include "shader/decoders/InstTable.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/IntermediateRepresentation/Operand.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/TranslatorException.h"
#include "support/MaxwellEncoder.h"
#include "support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Decoders;
using QarnTest::CodeAccessor;
using QarnTest::MaxwellProgram;
using QarnTest::MaxwellWord;
using Translation::FeatureFlags;
using Translation::ShaderDefinitions;

// Keeps the inputs next to the result because tests also look at what decoding did to them: the
// reads recorded by the accessor and the indexing flags set in the definitions. Members are
// destroyed in reverse order, so the program goes before the accessor and the definitions.
struct Decoded {
    CodeAccessor Accessor;
    ShaderDefinitions Definitions;
    DecodedProgram Program;
};

ShaderDefinitions MakeDefinitions(ShaderStage stage);

// Decodes `program` (placed after `headerBytes` of zeros, decoded from there) for `stage`.
std::unique_ptr<Decoded> Decode(const MaxwellProgram& program, ShaderStage stage = ShaderStage::Compute,
                                std::vector<std::uint32_t> cb1 = {}, std::size_t headerBytes = 0) {
    // The program starts out empty and is filled in below, once the accessor and definitions are
    // in their final place on the heap. Decoding then works on the very objects the tests inspect
    // afterwards.
    auto decoded = std::unique_ptr<Decoded>(
        new Decoded{CodeAccessor(program.Bytes(headerBytes), std::move(cb1)), MakeDefinitions(stage), {}});
    decoded->Program = Decoder::Decode(decoded->Definitions, decoded->Accessor, headerBytes);
    return decoded;
}

// Keeps the list's order, so comparing the result checks the order of blocks, successors or
// predecessors as well as their addresses.
std::vector<std::uint64_t> Addresses(const std::vector<Block*>& blocks) {
    std::vector<std::uint64_t> addresses;
    for (const Block* block : blocks) {
        addresses.push_back(block->Address);
    }
    return addresses;
}

std::vector<std::uint64_t> OpAddresses(const Block* block) {
    std::vector<std::uint64_t> addresses;
    for (const InstOp& op : block->Ops) {
        addresses.push_back(op.Address);
    }
    return addresses;
}

// Matches the start address exactly. An address in the middle of a block, or one that was never
// reached, gives null.
Block* BlockAt(const DecodedFunction* function, std::uint64_t address) {
    for (Block* block : function->Blocks()) {
        if (block->Address == address) {
            return block;
        }
    }
    return nullptr;
}

using U = std::vector<std::uint64_t>;

TEST(Decoder, SingleExit) {
    MaxwellProgram program;
    program.Add(MaxwellWord::Exit());
    auto d = Decode(program);

    ASSERT_EQ(d->Program.Functions().size(), 1u);
    const DecodedFunction* main = d->Program.MainFunction();
    ASSERT_EQ(main->Blocks().size(), 1u);
    const Block* block = main->Blocks()[0];
    EXPECT_EQ(block->Address, 0u);
    // The block starts at the control word at 0, and its end is the address just past the last op:
    // 8 + 8 = 16.
    EXPECT_EQ(block->EndAddress, 16u);
    EXPECT_EQ(OpAddresses(block), U({8}));
    EXPECT_EQ(block->Ops[0].Name, InstName::Exit);
    EXPECT_TRUE(block->Successors.empty());
    EXPECT_EQ(d->Program.GetFunctionByAddress(0), main);
    // Functions are found by their start address only; 8 is inside the main function but does not
    // start one.
    EXPECT_EQ(d->Program.GetFunctionByAddress(8), nullptr);
}

TEST(Decoder, ControlWordsAreSkipped) {
    // 0: ctrl, 8..24: NOP NOP BRA->32, 32: ctrl, 40: EXIT
    MaxwellProgram program;
    program.Add(MaxwellWord::Nop());
    program.Add(MaxwellWord::Nop());
    // The offset counts from the word after the branch: 32 - (24 + 8) = 0. The target is a control
    // word, so the second block starts at 32 while its first op is at 40.
    program.Add(MaxwellWord::Bra(MaxwellProgram::OffsetTo(24, 32)));
    program.Add(MaxwellWord::Exit());
    auto d = Decode(program);

    const DecodedFunction* main = d->Program.MainFunction();
    ASSERT_EQ(Addresses(main->Blocks()), U({0, 32}));
    const Block* second = main->Blocks()[1];
    EXPECT_EQ(OpAddresses(second), U({40}));
    EXPECT_EQ(second->EndAddress, 48u);
    EXPECT_EQ(main->Blocks()[0]->Successors, std::vector<Block*>({main->Blocks()[1]}));
    for (const Block* block : main->Blocks()) {
        for (const InstOp& op : block->Ops) {
            EXPECT_NE(op.Address % 32, 0u);
        }
    }
}

// A branch to the control word just before a decoded block makes a block with no op that ends
// where the next block starts and has no successors.
TEST(Decoder, BlockAtControlWordBeforeExistingBlock) {
    MaxwellProgram program;
    program.Add(MaxwellWord::Bra(MaxwellProgram::OffsetTo(8, 40)));           // 8
    // Nothing reaches the two NOPs, since the branch before them is unconditional, so no block
    // covers 16 or 24.
    program.Add(MaxwellWord::Nop());                                          // 16
    program.Add(MaxwellWord::Nop());                                          // 24
    program.Add(MaxwellWord::Bra(MaxwellProgram::OffsetTo(40, 32)).Pred(0));  // 40
    program.Add(MaxwellWord::Exit());                                         // 48
    auto d = Decode(program);

    const DecodedFunction* main = d->Program.MainFunction();
    // The block at 40 is decoded first and branches back to 32. Filling the block at 32 skips the
    // control word and stops at once, because 40 already starts a block.
    ASSERT_EQ(Addresses(main->Blocks()), U({0, 32, 40, 48}));
    const Block* empty = main->Blocks()[1];
    EXPECT_TRUE(empty->Ops.empty());
    EXPECT_EQ(empty->EndAddress, 40u);
    EXPECT_TRUE(empty->Successors.empty());
    EXPECT_FALSE(empty->HasNext());
}

TEST(Decoder, ConditionalBranchFallsThroughFirst) {
    MaxwellProgram program;
    program.Add(MaxwellWord::Bra(MaxwellProgram::OffsetTo(8, 24)).Pred(0));  // 8
    program.Add(MaxwellWord::Exit());                                        // 16
    program.Add(MaxwellWord::Exit());                                        // 24
    auto d = Decode(program);

    const DecodedFunction* main = d->Program.MainFunction();
    ASSERT_EQ(Addresses(main->Blocks()), U({0, 16, 24}));
    const Block* first = main->Blocks()[0];
    ASSERT_EQ(first->Successors.size(), 2u);
    // Successor order matters here: the fall-through path comes first and the taken branch second.
    EXPECT_EQ(first->Successors[0]->Address, 16u);
    EXPECT_EQ(first->Successors[1]->Address, 24u);
    EXPECT_EQ(main->Blocks()[1]->Predecessors, std::vector<Block*>({main->Blocks()[0]}));
}

// Which ops end a block for good, and which let control fall into the next one.
TEST(Decoder, UnconditionalBranchesEndBlocks) {
    // Each word is decoded into a block of its own, so the answer of `HasNext` depends on that op
    // and its guard alone. Predicate 7 is PT, which is always true: guarding by it leaves an op
    // unconditional, while its negation counts as a condition and keeps the fall-through.
    struct Case {
        const char* what;
        std::uint64_t word;
        bool fallsThrough;
    };
    const Case cases[] = {
        {"EXIT", MaxwellWord::Exit(), false},
        {"EXIT guarded by P0", MaxwellWord::Exit().Pred(0), true},
        {"EXIT guarded by !PT", MaxwellWord::Exit().Pred(7, true), true},
        {"EXIT on a condition code", MaxwellWord::Exit(2), true},
        {"KIL", MaxwellWord("111000110011xx").Pred(7), false},
        {"RET guarded by P1", MaxwellWord::Ret().Pred(1), true},
        {"CAL (returns to the next instruction)", MaxwellWord::Cal(0x100), true},
        {"CAL (guard bits P0)", MaxwellWord::Cal(0x100).Pred(0), true},
        {"BRK", MaxwellWord::Brk(), false},
        {"NOP", MaxwellWord::Nop(), true},
    };
    for (const Case& c : cases) {
        Block block(8);
        block.Ops.push_back(InstTable::GetOp(8, c.word));
        EXPECT_EQ(block.HasNext(), c.fallsThrough) << c.what;
    }

    Block empty(0);
    EXPECT_FALSE(empty.HasNext());
    // Asking an empty block for its last op does not fail. It yields a blank op with no emitter,
    // so a caller can compare the name without first checking for ops.
    InstOp none = empty.GetLastOp();
    EXPECT_EQ(none.Emitter, nullptr);
    EXPECT_EQ(none.Name, InstName::Invalid);
    EXPECT_EQ(none.Word, 0u);
}

TEST(Decoder, AmpereBranchTest) {
    // Packs the guard predicate into bits 12 to 14 and its negation into bit 15. For example,
    // 0x947 with predicate 7 becomes 0x7947, and 0x950 with predicate 7 negated becomes 0xF950.
    auto guard = [](std::uint64_t opcode, unsigned pred, bool neg) {
        return opcode | (std::uint64_t{pred} << 12) | (std::uint64_t{neg} << 15);
    };
    const std::uint64_t pt = std::uint64_t{7} << 23;
    // For 0x947 two predicates have to be true: the guard in the first word and another in bits 23
    // to 25 of the second, with bit 26 as its negation. 0x950 depends on the guard alone, so a
    // second word of 0 is enough, and 0x944 is refused even with both set to PT.
    EXPECT_TRUE(Decoder::IsUnconditionalAmpere(guard(0x947, 7, false), pt));
    EXPECT_FALSE(Decoder::IsUnconditionalAmpere(guard(0x947, 7, false), 0));
    EXPECT_FALSE(Decoder::IsUnconditionalAmpere(guard(0x947, 7, false), pt | (1ull << 26)));
    EXPECT_FALSE(Decoder::IsUnconditionalAmpere(guard(0x944, 7, false), pt));
    EXPECT_FALSE(Decoder::IsUnconditionalAmpere(guard(0x950, 3, false), 0));
    EXPECT_FALSE(Decoder::IsUnconditionalAmpere(guard(0x950, 7, true), 0));
    EXPECT_TRUE(Decoder::IsUnconditionalAmpere(guard(0x950, 7, false), 0));

    InstOp ampere(nullptr, 0, guard(0x947, 7, false), pt, InstProps::Bra, InstName::Bra);
    EXPECT_TRUE(Decoder::IsUnconditionalBranch(ampere));
    // The words stay the same; only the branch property goes away. That is enough to turn the
    // answer around, so the properties are consulted as well as the encoding.
    ampere.Props = InstProps::None;
    EXPECT_FALSE(Decoder::IsUnconditionalBranch(ampere));
}

// A branch back into its own block splits it when the target is reached; the edges out of the
// block then leave from the right half, and the blocks it led to name the right half as
// predecessor.
TEST(Decoder, BranchIntoOwnBlockSplitsIt) {
    MaxwellProgram program;
    program.Add(MaxwellWord::Nop());                                          // 8
    program.Add(MaxwellWord::Nop());                                          // 16
    // The offset is 16 - (24 + 8) = -16. When the target is followed, 16 lies inside the block
    // covering 0 to 32, which is cut into 0..16 and 16..32.
    program.Add(MaxwellWord::Bra(MaxwellProgram::OffsetTo(24, 16)).Pred(0));  // 24
    program.Add(MaxwellWord::Exit());                                         // 40
    auto d = Decode(program);

    const DecodedFunction* main = d->Program.MainFunction();
    ASSERT_EQ(Addresses(main->Blocks()), U({0, 16, 32}));
    Block* left = main->Blocks()[0];
    Block* right = main->Blocks()[1];
    Block* next = main->Blocks()[2];

    EXPECT_EQ(OpAddresses(left), U({8}));
    EXPECT_EQ(left->EndAddress, 16u);
    EXPECT_EQ(left->Successors, std::vector<Block*>({right}));
    EXPECT_EQ(OpAddresses(right), U({16, 24}));
    EXPECT_EQ(right->EndAddress, 32u);
    // The right half owns both ways out of the old block: falling through to 32 and jumping back
    // to its own start. The left half keeps a single edge, into the right.
    EXPECT_EQ(right->Successors, std::vector<Block*>({next, right}));
    EXPECT_EQ(right->Predecessors, std::vector<Block*>({right, left}));
    EXPECT_EQ(next->Predecessors, std::vector<Block*>({right}));
}

TEST(Decoder, SplitKeepsPushOpsAndSyncTargetsWithTheirInstructions) {
    // Declared first so that it is destroyed last, after the blocks and push records that hold a
    // pointer to an operand made from it.
    IntermediateRepresentation::IrArena arena;
    Block left(0);
    Block right(16);
    Block target(40);
    for (std::uint64_t address : {8, 16, 24}) {
        left.Ops.push_back(InstTable::GetOp(address, MaxwellWord::Ssy(16)));
    }
    PushOpInfo early(left.Ops[0]);
    PushOpInfo late(left.Ops[2]);
    left.PushOps = {&early, &late};
    IntermediateRepresentation::Operand* local =
        IntermediateRepresentation::Operand::New(arena, IntermediateRepresentation::OperandType::LocalVariable);
    // The same block both pushes at 24 and consumes that push. The split therefore has to change
    // the consumer key as well as move the push, since the end of the block, where the pop
    // happens, now belongs to the right half.
    late.Consumers.tryAdd(&left, local);
    left.SyncTargets.tryAdd(24, SyncTarget{&late, 0});
    left.Successors.push_back(&target);
    target.Predecessors.push_back(&left);
    left.EndAddress = 32;

    // Ops at 16 and 24 move to the right half, along with whatever is tied to them or to the end
    // of the block: the later push, the sync target, the outgoing edge and the old end address.
    // The push at 8 stays on the left.
    left.Split(right);

    EXPECT_EQ(left.PushOps, std::vector<PushOpInfo*>({&early}));
    EXPECT_EQ(right.PushOps, std::vector<PushOpInfo*>({&late}));
    EXPECT_TRUE(left.SyncTargets.empty());
    ASSERT_NE(right.SyncTargets.find(24), nullptr);
    EXPECT_EQ(right.SyncTargets.find(24)->PushOpInfo, &late);
    EXPECT_EQ(late.Consumers.find(&left), nullptr);
    ASSERT_NE(late.Consumers.find(&right), nullptr);
    EXPECT_EQ(*late.Consumers.find(&right), local);
    EXPECT_EQ(target.Predecessors, std::vector<Block*>({&right}));
    EXPECT_EQ(left.EndAddress, 16u);
    EXPECT_EQ(right.EndAddress, 32u);

    // Nothing left to move past the last op.
    Block tooFar(40);
    try {
        right.Split(tooFar);
        // `FAIL` leaves the test without throwing a `TranslatorException`, so the handler below
        // cannot hide a missing failure.
        FAIL() << "no failure";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.Kind(), FailureKind::Argument);
        EXPECT_EQ(e.Message(), "Can't split at right block address.");
    }
}

TEST(Decoder, SplitAtControlWordMovesFromTheNextOp) {
    Block left(0);
    for (std::uint64_t address : {8, 16, 24, 40, 48}) {
        left.Ops.push_back(InstTable::GetOp(address, MaxwellWord::Nop()));
    }
    left.EndAddress = 56;
    // No op has address 32, so the split cannot rely on an exact match. It takes the first op
    // beyond the requested address, 40, and leaves 8, 16 and 24 on the left.
    Block right(32);
    left.Split(right);
    EXPECT_EQ(OpAddresses(&left), U({8, 16, 24}));
    EXPECT_EQ(OpAddresses(&right), U({40, 48}));
}

// Each push kind pairs with its own pop: the pop block gets a sync target keyed by the push's
// address with id 0, the push target as successor, and the push lists it as consumer.
TEST(Decoder, PushPopPairing) {
    // Holds the encoders as function pointers so that one test body covers all three pairs. The
    // push encoder takes the branch offset, the pop encoder takes nothing.
    struct Case {
        const char* what;
        MaxwellWord (*push)(std::int64_t);
        MaxwellWord (*pop)();
    };
    const Case cases[] = {
        {"SSY/SYNC", &MaxwellWord::Ssy, &MaxwellWord::Sync},
        {"PBK/BRK", &MaxwellWord::Pbk, &MaxwellWord::Brk},
        {"PCNT/CONT", &MaxwellWord::Pcnt, &MaxwellWord::Cont},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaxwellProgram program;
        // Reserves the slot for the push, whose offset can only be computed once the target's
        // address is known. The target lands on 40, so the patched offset is 40 - (8 + 8) = 24.
        const std::uint64_t push = program.Add(0);  // 8
        program.Add(MaxwellWord::Nop());            // 16
        program.Add(c.pop());                       // 24
        const std::uint64_t target = program.Add(MaxwellWord::Exit());
        program.Patch(push, c.push(MaxwellProgram::OffsetTo(push, target)));
        auto d = Decode(program);

        const DecodedFunction* main = d->Program.MainFunction();
        // The second block starts at 40 and not at the control word at 32, because it is entered
        // only through the pushed target; the pop itself does not fall through.
        ASSERT_EQ(Addresses(main->Blocks()), U({0, target}));
        Block* popBlock = main->Blocks()[0];
        Block* targetBlock = main->Blocks()[1];

        ASSERT_EQ(popBlock->PushOps.size(), 1u);
        PushOpInfo* pushInfo = popBlock->PushOps[0];
        EXPECT_EQ(pushInfo->Op.Address, push);

        ASSERT_EQ(popBlock->SyncTargets.size(), 1u);
        const SyncTarget* syncTarget = popBlock->SyncTargets.find(push);
        ASSERT_NE(syncTarget, nullptr);
        EXPECT_EQ(syncTarget->PushOpInfo, pushInfo);
        EXPECT_EQ(syncTarget->PushOpId, 0);

        ASSERT_EQ(pushInfo->Consumers.size(), 1u);
        // Consumers are keyed by the popping block, and each entry holds a local variable operand
        // set up during decoding.
        IntermediateRepresentation::Operand* const* local = pushInfo->Consumers.find(popBlock);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ((*local)->Type, IntermediateRepresentation::OperandType::LocalVariable);

        EXPECT_EQ(popBlock->Successors, std::vector<Block*>({targetBlock}));
        EXPECT_EQ(targetBlock->Predecessors, std::vector<Block*>({popBlock}));
    }

    // A pop of another kind finds no push to return to.
    MaxwellProgram mismatched;
    const std::uint64_t ssy = mismatched.Add(0);
    // An SSY is the only push on the path, so the BRK has nothing of its own kind to pair with and
    // its block ends without an edge.
    mismatched.Add(MaxwellWord::Brk());
    const std::uint64_t target = mismatched.Add(MaxwellWord::Exit());
    mismatched.Patch(ssy, MaxwellWord::Ssy(MaxwellProgram::OffsetTo(ssy, target)));
    auto d = Decode(mismatched);
    EXPECT_TRUE(d->Program.MainFunction()->Blocks()[0]->SyncTargets.empty());
    EXPECT_TRUE(d->Program.MainFunction()->Blocks()[0]->Successors.empty());
}

// SSY then PBK, with a conditional branch to a BRK and a fall-through to a SYNC: the SYNC pairs
// with the SSY (the PBK's entry is popped on the way), the BRK with the PBK only.
TEST(Decoder, NestedPushesPairWithTheirOwnPops) {
    MaxwellProgram program;
    const std::uint64_t ssy = program.Add(0);                          // 8
    const std::uint64_t pbk = program.Add(0);                          // 16
    const std::uint64_t bra = program.Add(0);                          // 24
    const std::uint64_t sync = program.Add(MaxwellWord::Sync());       // 40
    const std::uint64_t brk = program.Add(MaxwellWord::Brk());         // 48
    const std::uint64_t ssyTarget = program.Add(MaxwellWord::Exit());  // 56
    const std::uint64_t pbkTarget = program.Add(MaxwellWord::Exit());  // 72
    program.Patch(ssy, MaxwellWord::Ssy(MaxwellProgram::OffsetTo(ssy, ssyTarget)));
    program.Patch(pbk, MaxwellWord::Pbk(MaxwellProgram::OffsetTo(pbk, pbkTarget)));
    program.Patch(bra, MaxwellWord::Bra(MaxwellProgram::OffsetTo(bra, brk)).Pred(0));
    auto d = Decode(program);

    const DecodedFunction* main = d->Program.MainFunction();
    // The SYNC at 40 is reached by falling through from 24, so its block starts at the control
    // word at 32. The BRK is a direct branch target, so its block starts at 48 itself.
    Block* syncBlock = BlockAt(main, 32);
    Block* brkBlock = BlockAt(main, brk);
    ASSERT_NE(syncBlock, nullptr);
    ASSERT_NE(brkBlock, nullptr);
    ASSERT_EQ(syncBlock->GetLastOp().Address, sync);

    // Exactly one target on each side: the SYNC must not also list the PBK it passes over, nor the
    // BRK the outer SSY.
    ASSERT_EQ(syncBlock->SyncTargets.size(), 1u);
    EXPECT_NE(syncBlock->SyncTargets.find(ssy), nullptr);
    ASSERT_EQ(brkBlock->SyncTargets.size(), 1u);
    EXPECT_NE(brkBlock->SyncTargets.find(pbk), nullptr);
    EXPECT_EQ(syncBlock->Successors.back()->Address, ssyTarget);
    EXPECT_EQ(brkBlock->Successors.back()->Address, pbkTarget);
}

TEST(Decoder, CallsCreateFunctions) {
    MaxwellProgram program;
    const std::uint64_t first = program.Add(0);
    const std::uint64_t second = program.Add(0);
    const std::uint64_t exit = program.Add(MaxwellWord::Exit());
    const std::uint64_t callee = program.Add(0);
    const std::uint64_t ret = program.Add(MaxwellWord::Ret());
    // Guarded or not, a CAL returns to the next instruction: the code after it stays reachable.
    program.Patch(first, MaxwellWord::Cal(MaxwellProgram::OffsetTo(first, callee)).Pred(0));
    program.Patch(second, MaxwellWord::Cal(MaxwellProgram::OffsetTo(second, callee)));
    // The callee calls itself: it becomes its own caller, and nothing new is queued.
    program.Patch(callee, MaxwellWord::Cal(MaxwellProgram::OffsetTo(callee, callee)).Pred(0));
    auto d = Decode(program);

    // Three call sites lead to the callee at 40, two in the main function and one in the callee
    // itself, yet it is decoded as one function.
    ASSERT_EQ(d->Program.Functions().size(), 2u);
    std::vector<DecodedFunction*> order(d->Program.begin(), d->Program.end());
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], d->Program.MainFunction());
    EXPECT_EQ(order[1]->Address, callee);

    const DecodedFunction* main = d->Program.MainFunction();
    ASSERT_FALSE(main->Blocks().empty());
    EXPECT_EQ(main->Blocks().back()->GetLastOp().Name, InstName::Exit);
    EXPECT_EQ(main->Blocks().back()->GetLastOp().Address, exit);
    EXPECT_TRUE(main->Blocks().back()->Successors.empty());

    DecodedFunction* called = order[1];
    // Callers are kept without duplicates: the main function calls twice and counts once, and the
    // callee counts as its own caller.
    EXPECT_EQ(called->Callers.size(), 2u);
    EXPECT_TRUE(called->Callers.contains(d->Program.MainFunction()));
    EXPECT_TRUE(called->Callers.contains(called));
    // The recursive CAL ends the callee's first block; the RET after it starts the next one.
    ASSERT_EQ(Addresses(called->Blocks()), U({callee, ret}));
    EXPECT_EQ(called->Blocks()[1]->GetLastOp().Name, InstName::Ret);
    // Decoding leaves the id at -1 and the table of functions by id empty.
    EXPECT_EQ(called->Id, -1);
    EXPECT_TRUE(d->Program.FunctionsById().empty());
}

// IMNMX.U32 R1, R0, 3; SHL R2, R1, 2; LDC R3, c1[R2 + 0x40]; BRX R3.
MaxwellProgram BrxProgram(bool signedIndex, std::uint64_t& brxAddress) {
    MaxwellProgram program;
    // The clamp limits the index to 0..3, which gives the table its size of four entries. Shifted
    // left by 2 these become byte offsets 0, 4, 8 and 12, and the load adds 0x40, so the entries
    // lie at 0x40 to 0x4C.
    program.Add(MaxwellWord::ImnmxI(1, 0, 3, signedIndex));
    program.Add(MaxwellWord::ShlI(2, 1, 2));
    program.Add(MaxwellWord::Ldc(3, 2, 1, 0x40));
    brxAddress = program.Add(MaxwellWord::Brx(3, 0));  // 32+8 = 40; table base 48
    program.Add(MaxwellWord::Exit());                  // 48
    program.Add(MaxwellWord::Exit());                  // 56
    program.Add(MaxwellWord::Exit());                  // 72
    return program;
}

TEST(Decoder, IndirectBranchTableFromConstantBuffer1) {
    std::uint64_t brx = 0;
    MaxwellProgram program = BrxProgram(false, brx);
    // Sixteen filler entries occupy the bytes before 0x40, so a table read from too low an offset
    // would pick up 0xDEAD and give wrong targets.
    std::vector<std::uint32_t> cb1(0x40 / 4, 0xDEAD);
    cb1.insert(cb1.end(), {0, 8, 0, 24});  // entries relative to the table base (brx + 8)
    auto d = Decode(program, ShaderStage::Compute, cb1);

    EXPECT_EQ(d->Accessor.Cb1Reads, std::vector<std::int32_t>({0x40, 0x44, 0x48, 0x4C}));
    // This is the end of the last entry read, 0x4C + 4, and not the 16 bytes that the four reads
    // add up to.
    EXPECT_EQ(d->Program.ConstantBuffer1BytesRead(), 0x50);

    const DecodedFunction* main = d->Program.MainFunction();
    Block* brxBlock = main->Blocks()[0];
    ASSERT_EQ(brxBlock->GetLastOp().Address, brx);
    // The entries give 48 + 0, 48 + 8, 48 + 0 and 48 + 24. The repeated 48 becomes a single edge.
    EXPECT_EQ(Addresses(brxBlock->Successors), U({48, 56, 72}));
    EXPECT_EQ(BlockAt(main, 56)->Predecessors, std::vector<Block*>({brxBlock}));
}

TEST(Decoder, IndirectBranchWithoutTable) {
    // A signed clamp does not bound the index: no table, and only the fall-through edge (none
    // here) stays.
    std::uint64_t brx = 0;
    MaxwellProgram program = BrxProgram(true, brx);
    // The buffer holds 32 usable entries, well past 0x4C, so the absence of reads comes from the
    // signed clamp and not from missing data.
    auto d = Decode(program, ShaderStage::Compute, std::vector<std::uint32_t>(32, 8));
    EXPECT_TRUE(d->Accessor.Cb1Reads.empty());
    EXPECT_EQ(d->Program.ConstantBuffer1BytesRead(), 0);
    const DecodedFunction* main = d->Program.MainFunction();
    ASSERT_EQ(main->Blocks().size(), 1u);
    EXPECT_TRUE(main->Blocks()[0]->Successors.empty());

    // A guarded BRX keeps its fall-through edge.
    MaxwellProgram guarded;
    guarded.Add(MaxwellWord::Brx(3, 0).Pred(0));
    guarded.Add(MaxwellWord::Exit());
    auto g = Decode(guarded);
    ASSERT_EQ(g->Program.MainFunction()->Blocks().size(), 2u);
    EXPECT_EQ(Addresses(g->Program.MainFunction()->Blocks()[0]->Successors), U({16}));
}

// Table entries past the end of constant buffer 1 read as 0 and so target the table base.
TEST(Decoder, IndirectBranchTableBeyondConstantBuffer1) {
    std::uint64_t brx = 0;
    MaxwellProgram program = BrxProgram(false, brx);
    auto d = Decode(program, ShaderStage::Compute, {});
    // The four reads count toward the total even though the buffer is empty.
    EXPECT_EQ(d->Program.ConstantBuffer1BytesRead(), 0x50);
    EXPECT_EQ(Addresses(d->Program.MainFunction()->Blocks()[0]->Successors), U({48}));
}

// The clamp, shift and load sit in a block that a later branch splits: the search for them
// must walk from the indirect branch to the right half, not to the stale left half.
TEST(Decoder, IndirectBranchSearchFollowsSplitBlocks) {
    MaxwellProgram program;
    program.Add(MaxwellWord::Nop());                                          // 8
    program.Add(MaxwellWord::ImnmxI(1, 0, 1, false));                         // 16
    program.Add(MaxwellWord::ShlI(2, 1, 2));                                  // 24
    program.Add(MaxwellWord::Ldc(3, 2, 1, 0));                                // 40
    // Jumps back to 16, the middle of the block that starts at 0. The block becomes 0..16 and
    // 16..56, and the clamp, shift and load all end up in the right half.
    program.Add(MaxwellWord::Bra(MaxwellProgram::OffsetTo(48, 16)).Pred(0));  // 48
    const std::uint64_t brx = program.Add(MaxwellWord::Brx(3, 0));            // 56, base 64
    program.Add(MaxwellWord::Exit());                                         // 72
    program.Add(MaxwellWord::Exit());                                         // 80
    // The clamp to 1 gives two entries at offsets 0 and 4. Added to the base of 64, they lead to
    // 72 and 80.
    auto d = Decode(program, ShaderStage::Compute, {8, 16});

    const DecodedFunction* main = d->Program.MainFunction();
    ASSERT_EQ(Addresses(main->Blocks()).front(), 0u);
    Block* brxBlock = BlockAt(main, brx);
    ASSERT_NE(brxBlock, nullptr);
    // The only way into the BRX is the fall-through from the branch at 48, which after the split
    // belongs to the block at 16.
    EXPECT_EQ(Addresses(brxBlock->Predecessors), U({16}));
    EXPECT_EQ(Addresses(brxBlock->Successors), U({72, 80}));
}

TEST(Decoder, GraphicsStagesDecodeAfterTheProgramHeader) {
    MaxwellProgram program;
    program.Add(MaxwellWord::Nop());
    program.Add(MaxwellWord::Exit());
    auto d = Decode(program, ShaderStage::Fragment, {}, 80);

    // Code is requested once, at the absolute position of the first op: 80 for the header plus 8
    // for the control word. The op addresses below still count from the end of the header.
    EXPECT_EQ(d->Accessor.CodeRequests, U({80 + 8}));
    const Block* block = d->Program.MainFunction()->Blocks()[0];
    EXPECT_EQ(OpAddresses(block), U({8, 16}));
    EXPECT_EQ(block->Ops[1].Name, InstName::Exit);
}

// The shared test accessor serves encoded programs as well, after a program header.
TEST(Decoder, DecodesThroughTheSharedTestAccessor) {
    MaxwellProgram program;
    program.Add(MaxwellWord::Ipa(0, 255, 0x74));
    program.Add(MaxwellWord::Exit());
    Testing::TestGpuAccessor accessor;
    accessor.SetGraphicsCode({}, program.Words());
    ShaderDefinitions definitions = MakeDefinitions(ShaderStage::Fragment);
    // Starts at 80 to pass over the program header that precedes the words in graphics code.
    DecodedProgram decoded = Decoder::Decode(definitions, accessor, 80);
    const Block* block = decoded.MainFunction()->Blocks()[0];
    EXPECT_EQ(OpAddresses(block), U({8, 16}));
    EXPECT_EQ(block->Ops[0].Name, InstName::Ipa);
    EXPECT_EQ(decoded.UsedFeatures(), FeatureFlags::FragCoordXY);
}

TEST(Decoder, CodeEndingInsideABlockFails) {
    MaxwellProgram program;
    // Neither NOP ends the block, so the decoder keeps going until it runs out of code. That must
    // surface as a translator failure of a known kind.
    program.Add(MaxwellWord::Nop());
    program.Add(MaxwellWord::Nop());
    try {
        Decode(program);
        FAIL() << "no failure";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.Kind(), FailureKind::IndexOutOfRange);
    }
}

TEST(Decoder, UndecodableWordsStayInTheirBlock) {
    MaxwellProgram program;
    // Sets the top 14 bits, where the opcode patterns are matched, and no instruction has that
    // form. Such a word is kept as an op without an emitter and does not end the block, so the
    // EXIT after it is still decoded.
    program.Add(~std::uint64_t{0} << 50);
    program.Add(MaxwellWord::Exit());
    auto d = Decode(program);
    const Block* block = d->Program.MainFunction()->Blocks()[0];
    ASSERT_EQ(block->Ops.size(), 2u);
    EXPECT_EQ(block->Ops[0].Name, InstName::Invalid);
    EXPECT_EQ(block->Ops[0].Emitter, nullptr);
}

TEST(Decoder, FeaturesFromInstructions) {
    struct Case {
        const char* pattern;
        FeatureFlags feature;
    };
    const Case cases[] = {
        {"1110111101001x", FeatureFlags::SharedMemory},  // LDS
        {"1110111101010x", FeatureFlags::LocalMemory},   // STL
        {"1110111100010x", FeatureFlags::Shuffle},       // SHFL
        {"1110111011011x", FeatureFlags::Store},         // STG
        {"1101111010xxxx", FeatureFlags::Bindless},      // TEX.B
        {"1110101100001x", FeatureFlags::None},          // SULD
    };
    for (const Case& c : cases) {
        MaxwellProgram program;
        program.Add(MaxwellWord(c.pattern).Pred(7));
        program.Add(MaxwellWord::Exit());
        auto d = Decode(program);
        // Compares the whole set of flags, so an instruction that raised an additional feature
        // would fail as well.
        EXPECT_EQ(d->Program.UsedFeatures(), c.feature) << c.pattern;
    }
}

TEST(Decoder, AttributeUses) {
    {
        // ALD at offset 0 addressed by R1: every input attribute, and the input-indexed flag.
        MaxwellProgram program;
        // The address depends on R1, whose value is unknown while decoding, so no single attribute
        // can be picked and all 16 input bits are set.
        program.Add(MaxwellWord::Ald(0, 1, 0, 0));
        program.Add(MaxwellWord::Exit());
        auto d = Decode(program, ShaderStage::Fragment, {}, 80);
        EXPECT_EQ(d->Program.GetAttributeUsage().InputMask & 0xFFFF, 0xFFFFu);
        EXPECT_TRUE(d->Definitions.InputsIndexed);
        EXPECT_FALSE(d->Definitions.OutputsIndexed);
    }
    {
        // AST of 4 words at 0x2C0 in a vertex shader: clip distances 0..3; user attribute 2.
        MaxwellProgram program;
        // The last argument is one less than the number of words: 3 stores four, at 0x2C0 to
        // 0x2CC, which sets the four low bits of the clip distance mask.
        program.Add(MaxwellWord::Ast(0, 255, 0x2C0, 3));
        program.Add(MaxwellWord::Ast(0, 255, 0xA0, 0));
        // Writing 0x64 from a vertex shader is what raises `RtLayer`. Neither this store nor the
        // clip distances show up in the user output mask, which holds only bit 2 from the store to
        // 0xA0.
        program.Add(MaxwellWord::Ast(0, 255, 0x64, 0));
        program.Add(MaxwellWord::Exit());
        auto d = Decode(program, ShaderStage::Vertex, {}, 80);
        EXPECT_EQ(d->Program.ClipDistanceMask(), 0x0F);
        EXPECT_EQ(d->Program.GetAttributeUsage().OutputMask, 1u << 2);
        EXPECT_EQ(d->Program.UsedFeatures(), FeatureFlags::RtLayer);
        EXPECT_EQ(d->Program.GetIoUsage(), IoUsage(FeatureFlags::RtLayer, 0x0F, 1u << 2));
    }
    {
        // IPA of the fragment position and an instance id read outside a vertex shader.
        MaxwellProgram program;
        program.Add(MaxwellWord::Ipa(0, 255, 0x70));
        // Contributes no flag outside a vertex shader: the exact comparison below leaves room only
        // for the position read.
        program.Add(MaxwellWord::Ipa(0, 255, 0x2F8));
        program.Add(MaxwellWord::Exit());
        auto d = Decode(program, ShaderStage::Fragment, {}, 80);
        EXPECT_EQ(d->Program.UsedFeatures(), FeatureFlags::FragCoordXY);
    }
    {
        // Per-patch outputs of a tessellation control shader.
        MaxwellProgram program;
        // Per-patch attributes start at 24 and take 16 bytes each, so 24 + 16 * 3 = 72 is number
        // 3. It is recorded in the per-patch set and leaves the ordinary output mask at 0.
        program.Add(MaxwellWord::Ast(0, 255, 24 + 16 * 3, 0, true));
        program.Add(MaxwellWord::Exit());
        auto d = Decode(program, ShaderStage::TessellationControl, {}, 80);
        EXPECT_EQ(d->Program.GetAttributeUsage().PerPatchOutputs.count(3), 1u);
        EXPECT_EQ(d->Program.GetAttributeUsage().OutputMask, 0u);
    }
}

TEST(DecodedModel, FunctionBookkeeping) {
    DecodedFunction function(0x100);
    DecodedFunction caller(0);
    DecodedFunction stranger(8);
    EXPECT_EQ(function.Id, -1);
    EXPECT_EQ(function.Kind, DecodedFunctionKind::Ordinary);

    // Removing a function that never was a caller changes nothing. The kind turns to `Skipped`
    // only when the removal of a real caller leaves none.
    function.RemoveCaller(&stranger);
    EXPECT_EQ(function.Kind, DecodedFunctionKind::Ordinary);
    function.AddCaller(&caller);
    function.AddCaller(&caller);
    EXPECT_EQ(function.Callers.size(), 1u);
    function.RemoveCaller(&caller);
    EXPECT_EQ(function.Kind, DecodedFunctionKind::Skipped);

    Block a(0);
    Block b(8);
    // Blocks can be set once. The second attempt throws and the first list stays in place, as the
    // last check confirms.
    function.SetBlocks({&a});
    try {
        function.SetBlocks({&b});
        FAIL() << "no failure";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.Kind(), FailureKind::InvalidOperation);
        EXPECT_EQ(e.Message(), "Blocks have already been set.");
    }
    EXPECT_EQ(function.Blocks(), std::vector<Block*>({&a}));
}

TEST(DecodedModel, BranchTargets) {
    // A target is the op's address plus 8 plus the signed offset, so -8 leads back to the branch
    // itself and 0 to the next word.
    InstOp self = InstTable::GetOp(0x40, MaxwellWord::Bra(-8));
    EXPECT_EQ(self.GetAbsoluteAddress(), 0x40u);
    InstOp next = InstTable::GetOp(0x40, MaxwellWord::Bra(0));
    EXPECT_EQ(next.GetAbsoluteAddress(), 0x48u);
    // 0x7FFFF8 is the largest multiple of 8 that fits a signed 24-bit offset. It must stay
    // positive: 0x1000 + 8 + 0x7FFFF8 = 0x801000.
    InstOp far = InstTable::GetOp(0x1000, MaxwellWord::Bra(0x7FFFF8));
    EXPECT_EQ(far.GetAbsoluteAddress(), 0x1000u + 8 + 0x7FFFF8);
}

TEST(DecodedModel, BlockSearch) {
    // The blocks cover 0..16, 16..40 and 48..64, which leaves a gap from 40 to 48.
    Block a(0), b(16), c(48);
    a.EndAddress = 16;
    b.EndAddress = 40;
    c.EndAddress = 64;
    std::vector<Block*> blocks{&a, &b, &c};
    int index = -1;
    EXPECT_TRUE(Decoder::BinarySearch(blocks, 20, index));
    EXPECT_EQ(index, 1);
    // End addresses are exclusive, so 40 is no longer in the second block and falls in the gap.
    EXPECT_FALSE(Decoder::BinarySearch(blocks, 40, index));
    EXPECT_TRUE(Decoder::BinarySearch(blocks, 48, index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(Decoder::BinarySearch(blocks, 100, index));
    // A miss still writes an index, here that of the last block, and 0 for an empty list. Only the
    // return value tells a hit from a miss.
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(Decoder::BinarySearch({}, 0, index));
    EXPECT_EQ(index, 0);
}

ShaderDefinitions MakeDefinitions(ShaderStage stage) {
    // Constructed as a compute shader whatever the stage, which is then overwritten, so the
    // remaining constructor arguments are the same for each test.
    ShaderDefinitions definitions(ShaderStage::Compute, 1, 1, 1);
    definitions.Stage = stage;
    return definitions;
}

}  // namespace
