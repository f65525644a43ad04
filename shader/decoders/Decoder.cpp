/*
 * Builds, for one Maxwell function at a time, a list of basic blocks sorted by address and the
 * edges between them. DiscoverBlocks takes addresses from a queue, FillBlock decodes the words
 * there, and the instruction that ends the block supplies further addresses. Once the queue is
 * empty, PropagatePushOp joins pushes with the pops that jump to their addresses, and
 * FindBrxTargets reads jump tables, whose targets start another round. The order matters, as both
 * searches follow edges laid by earlier steps. Along the way a shared Context gathers the
 * features, attribute uses and constant buffer size that the code implies.
 */
#include "shader/decoders/Decoder.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "shader/decoders/FunctionDecoding.h"
#include "shader/decoders/InstTable.h"
#include "shader/decoders/InstViews.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Decoders {

using Translation::FeatureFlags;

namespace {

// A position in a block's instruction list. A register search looks only below Index, so there
// Index may equal Ops.size() to cover the whole block; IsImmInst and GetOp index the list directly
// and need a position that holds an instruction.
struct BlockLocation {
    Decoders::Block* Block = nullptr;
    int Index = 0;

    bool IsImmInst(InstName name) const {
        const InstOp& op = Block->Ops[static_cast<std::size_t>(Index)];
        // The name alone is not enough: the callers go on to read the word through an immediate
        // view, so the Ib property has to be set too.
        return op.Name == name && HasFlag(op.Props, InstProps::Ib);
    }
};

template <class View>
View GetOp(const BlockLocation& location) {
    return View(location.Block->Ops[static_cast<std::size_t>(location.Index)].Word);
}

// The walk in PropagatePushOp uses a work list instead of recursion, so undoing a change to the
// branch stack has to be a work item of its own.
enum class RestoreKind : std::uint8_t { VisitBlock = 0, TrimStack = 1, RestorePush = 2 };

// One entry of the simulated branch stack: the address a push names and the kind of pop that may
// take it.
struct BranchEntry {
    std::uint64_t Address;
    Decoder::MergeType Type;
};

struct PathBlockState {
    Decoders::Block* Block = nullptr;  // null for a restore entry
    // The stack size to cut back to for TrimStack, or the address to put back for RestorePush.
    std::uint64_t RestoreValue = 0;
    RestoreKind Kind = RestoreKind::VisitBlock;
    Decoder::MergeType MergeType = Decoder::MergeType::Brk;

    void RestoreStackState(std::vector<BranchEntry>& branchStack) const {
        if (Kind == RestoreKind::RestorePush) {
            branchStack.push_back({RestoreValue, MergeType});
        } else if (Kind == RestoreKind::TrimStack) {
            while (branchStack.size() > RestoreValue) {
                branchStack.pop_back();
            }
        }
    }
};

// Rd sits in bits 0..7 and Rd2 in bits 28..35. An instruction that writes no register may use
// those bits for something else, so the properties are tested before the fields.
bool WritesToRegister(const InstOp& op, std::uint32_t reg) {
    const bool rd = HasFlag(op.Props, InstProps::Rd);
    const bool rd2 = HasFlag(op.Props, InstProps::Rd2);
    if (!rd && !rd2) {
        return false;
    }
    if (rd2 && ((op.Word >> 28) & 0xFF) == reg) {
        return true;
    }
    return (op.Word & 0xFF) == reg;
}

// The last op before `location` that writes `reg`, searching back through the predecessors
// breadth first; blocks in `visited` are not entered again.
bool FindFirstRegWrite(std::unordered_set<Block*>& visited, BlockLocation location, std::uint32_t reg,
                       BlockLocation& found) {
    // The instruction at `location` is not looked at, and as its block is marked visited here,
    // neither is the rest of that block when a loop leads back to it. The first write found
    // decides, without comparing other paths. On failure `found` is left unchanged.
    std::deque<BlockLocation> queue;
    queue.push_back(location);
    visited.insert(location.Block);

    while (!queue.empty()) {
        BlockLocation at = queue.front();
        queue.pop_front();
        for (int i = at.Index - 1; i >= 0; i--) {
            if (WritesToRegister(at.Block->Ops[static_cast<std::size_t>(i)], reg)) {
                found = BlockLocation{at.Block, i};
                return true;
            }
        }
        for (Block* predecessor : at.Block->Predecessors) {
            if (visited.insert(predecessor).second) {
                // An index one past the last instruction makes the scan of the predecessor begin
                // at its final instruction.
                queue.push_back(BlockLocation{predecessor, static_cast<int>(predecessor->Ops.size())});
            }
        }
    }
    return false;
}

struct TableRange {
    int Base = 0;
    int Count = 0;
};

// The constant-buffer-1 table an indirect branch in `block` indexes: LDC c1[(IMNMX.U32 x, n) << 2]
// feeding the BRX register. Count 0 when the pattern is not there.
TableRange FindBrxTableRange(Block* block, std::uint32_t brxReg) {
    std::unordered_set<Block*> visited;

    BlockLocation ldcLocation;
    // The BRX is the last instruction of the block, so the search begins just above it.
    if (!FindFirstRegWrite(visited, BlockLocation{block, static_cast<int>(block->Ops.size()) - 1}, brxReg,
                           ldcLocation)) {
        return {};
    }
    if (ldcLocation.Block->Ops[static_cast<std::size_t>(ldcLocation.Index)].Name != InstName::Ldc) {
        return {};
    }
    InstLdc ldc = GetOp<InstLdc>(ldcLocation);
    // The table has to lie in slot 1, since FindBrxTargets reads its entries with
    // ConstantBuffer1Read.
    if (ldc.CbufSlot() != 1 || ldc.AddressMode() != 0) {
        return {};
    }

    BlockLocation shlLocation;
    // `visited` carries over between the searches. Each one goes on upwards from the previous hit,
    // but does not enter other blocks that an earlier search has already been through.
    if (!FindFirstRegWrite(visited, ldcLocation, ldc.SrcA(), shlLocation) || !shlLocation.IsImmInst(InstName::Shl)) {
        return {};
    }
    InstShlI shl = GetOp<InstShlI>(shlLocation);
    // Table entries are four bytes, so the index must be scaled by a shift of exactly 2.
    // FindBrxTargets steps by the same amount.
    if (shl.Imm20() != 2) {
        return {};
    }

    BlockLocation imnmxLocation;
    if (!FindFirstRegWrite(visited, shlLocation, shl.SrcA(), imnmxLocation) ||
        !imnmxLocation.IsImmInst(InstName::Imnmx)) {
        return {};
    }
    InstImnmxI imnmx = GetOp<InstImnmxI>(imnmxLocation);
    // An unsigned minimum caps the index at n. A signed one would let negative indexes through,
    // and another predicate could select the maximum, so neither gives a usable bound.
    if (imnmx.Signed() || imnmx.SrcPred() != InstView::PredicateTrue || imnmx.SrcPredInv()) {
        return {};
    }

    // The cap is inclusive, hence the + 1: a minimum with 3 allows the indexes 0 to 3, so Count is
    // 4.
    return TableRange{static_cast<int>(ldc.CbufOffset()), static_cast<int>(imnmx.Imm20()) + 1};
}

// Adds the targets of every indirect branch without targets whose table can be found; true
// when any table was found.
bool FindBrxTargets(Decoder::Context& context, const std::vector<Block*>& blocks, FunctionBlocks& functionBlocks) {
    bool found = false;
    for (Block* block : blocks) {
        if (block->Ops.empty()) {
            continue;
        }
        const InstOp lastOp = block->Ops.back();
        // A block with only its fall-through edge, or with no edge when it has no next block, has
        // not had its table targets added yet. Once they are added the count differs and the block
        // is skipped, which lets the rounds in DiscoverBlocks come to an end.
        const std::size_t expectedSuccessors = block->HasNext() ? 1 : 0;
        if (lastOp.Name != InstName::Brx || block->Successors.size() != expectedSuccessors) {
            continue;
        }

        TableRange range = FindBrxTableRange(block, InstBrx(lastOp.Word).SrcA());
        if (range.Count == 0) {
            continue;
        }
        found = true;

        const std::uint64_t baseAddress = lastOp.GetAbsoluteAddress();
        // Several table entries may name the same address; this keeps the table from adding the
        // same edge twice.
        std::unordered_set<std::uint64_t> seen;
        for (int j = 0; j < range.Count; j++) {
            const int offset = range.Base + j * 4;
            // Tracks the end of the highest entry read. With Base 32 and Count 3 the reads are at
            // 32, 36 and 40, which raises Cb1DataSize to at least 44.
            context.Cb1DataSize = std::max(context.Cb1DataSize, offset + 4);
            const auto entry = static_cast<std::uint32_t>(context.GpuAccessor.ConstantBuffer1Read(offset));
            const std::uint64_t target = baseAddress + entry;
            if (seen.insert(target).second) {
                Block* targetBlock = functionBlocks.GetBlock(target);
                targetBlock->Predecessors.push_back(block);
                block->Successors.push_back(targetBlock);
            }
        }
    }
    return found;
}

// Pairs the `pushIndex`-th push of `pushBlock` with every pop that may consume its address.
void PropagatePushOp(FunctionBlocks& functionBlocks, Block* pushBlock, int pushIndex) {
    PushOpInfo* pushOpInfo = pushBlock->PushOps[static_cast<std::size_t>(pushIndex)];
    const InstOp pushOp = pushOpInfo->Op;
    Block* target = functionBlocks.ExistingBlock(pushOp.GetAbsoluteAddress());

    std::vector<PathBlockState> workStack;
    std::unordered_set<Block*> visited;
    std::vector<BranchEntry> branchStack;

    // This only checks `visited`; a block is marked when it comes off the work stack. It can
    // therefore be queued more than once, and the insert in the loop below drops the later copies.
    auto pushBlockState = [&](Block* block) {
        if (visited.count(block) == 0) {
            workStack.push_back(PathBlockState{block, 0, RestoreKind::VisitBlock, Decoder::MergeType::Brk});
        }
    };

    pushBlockState(pushBlock);

    while (!workStack.empty()) {
        PathBlockState entry = workStack.back();
        workStack.pop_back();

        if (entry.Block == nullptr) {
            entry.RestoreStackState(branchStack);
            continue;
        }

        Block* current = entry.Block;
        if (!visited.insert(current).second) {
            continue;
        }

        if (!current->PushOps.empty()) {
            // Queued before the successors so that it runs after everything reached through them.
            // It then cuts the stack back to its size from before this block's pushes.
            workStack.push_back(
                PathBlockState{nullptr, branchStack.size(), RestoreKind::TrimStack, Decoder::MergeType::Brk});
            // In the starting block the pushes before `pushIndex` are left out, which puts the
            // traced push at the bottom of the stack. A matching pop that leaves the stack empty
            // has therefore taken the traced push.
            const std::size_t first = current == pushBlock ? static_cast<std::size_t>(pushIndex) : 0;
            for (std::size_t i = first; i < current->PushOps.size(); i++) {
                const InstOp& op = current->PushOps[i]->Op;
                branchStack.push_back({op.GetAbsoluteAddress(), Decoder::GetMergeTypeFromPush(op.Name)});
            }
        }

        const bool hasNext = current->HasNext();
        // With HasNext, Successors[0] is the fall-through block, as DiscoverBlocks inserts it at
        // the front. It is queued before the pop is handled, so it is visited after the restore
        // items have undone that pop.
        if (hasNext && !current->Successors.empty()) {
            pushBlockState(current->Successors[0]);
        }

        const InstOp lastOp = current->GetLastOp();
        if (Decoder::IsPopBranch(lastOp.Name)) {
            const Decoder::MergeType popType = Decoder::GetMergeTypeFromPop(lastOp.Name);
            bool matched = false;
            BranchEntry popped{};
            // A pop discards entries of other kinds that lie above its own. With a Sync entry
            // below a Brk entry, SYNC takes off both; the restore items run in reverse, so Sync
            // goes back first and Brk ends up on top again.
            while (!branchStack.empty()) {
                popped = branchStack.back();
                branchStack.pop_back();
                workStack.push_back(PathBlockState{nullptr, popped.Address, RestoreKind::RestorePush, popped.Type});
                if (popped.Type == popType) {
                    matched = true;
                    break;
                }
            }
            // The stack holds no entry of this kind, so the pop adds no edge here. The restore
            // items already queued still refill the stack.
            if (!matched) {
                continue;
            }
            if (branchStack.empty()) {
                // The walk for the same push is repeated after each round of jump table targets,
                // so this test prevents a second edge. The id is the number of pushes already
                // recorded for the block: 0 for the first, 1 for the next.
                if (!current->SyncTargets.contains(pushOp.Address)) {
                    const int id = static_cast<int>(current->SyncTargets.size());
                    current->SyncTargets.tryAdd(pushOp.Address, SyncTarget{pushOpInfo, id});
                    pushOpInfo->Consumers.tryAdd(current, functionBlocks.Store().NewLocal());
                    target->Predecessors.push_back(current);
                    current->Successors.push_back(target);
                }
            } else {
                // The pop took a push nested inside the traced one, so the path goes on at that
                // inner push's target with the traced push still on the stack.
                pushBlockState(functionBlocks.ExistingBlock(popped.Address));
            }
        } else {
            // The fall-through block is left out because it is already queued. Sorting by
            // descending address puts the lowest address on top of the work stack, so that block
            // is visited first.
            std::vector<Block*> successors(current->Successors.begin() + (hasNext ? 1 : 0), current->Successors.end());
            std::stable_sort(successors.begin(), successors.end(),
                             [](const Block* a, const Block* b) { return a->Address > b->Address; });
            for (Block* successor : successors) {
                pushBlockState(successor);
            }
        }
    }
}

void RecordFeatures(ShaderDefinitions& definitions, Decoder::Context& context, DecodedProgramStore& store, Block* block,
                    const InstOp& op) {
    if (HasFlag(op.Props, InstProps::TexB)) {
        context.UsedFeatures |= FeatureFlags::Bindless;
    }

    switch (op.Name) {
    case InstName::Ald:
    case InstName::Ast:
    case InstName::Ipa: Decoder::SetUserAttributeUses(definitions, context, op.Name, op.Word); break;
    case InstName::Atom:
    case InstName::AtomCas:
    case InstName::Red:
    case InstName::Stg:
    case InstName::SuatomB:
    case InstName::Suatom:
    case InstName::SuatomB2:
    case InstName::SuatomCasB:
    case InstName::SuatomCas:
    case InstName::SuredB:
    case InstName::Sured:
    case InstName::SustDB:
    case InstName::SustD:
    case InstName::SustB:
    case InstName::Sust: context.UsedFeatures |= FeatureFlags::Store; break;
    case InstName::Atoms:
    case InstName::AtomsCas:
    case InstName::Lds:
    case InstName::Sts: context.UsedFeatures |= FeatureFlags::SharedMemory; break;
    case InstName::Ldl:
    case InstName::Stl: context.UsedFeatures |= FeatureFlags::LocalMemory; break;
    case InstName::Shfl: context.UsedFeatures |= FeatureFlags::Shuffle; break;
    // Pushes are only listed here. They can be matched with their pops only after the blocks and
    // edges of the function are known.
    case InstName::Pbk:
    case InstName::Pcnt:
    case InstName::Ssy: block->PushOps.push_back(store.NewPushOpInfo(op)); break;
    default: break;
    }
}

// Reads instructions into `block` from its address until an op that ends a block or the word
// before `limit`. Control words (offsets that are multiples of 32) are skipped.
void FillBlock(ShaderDefinitions& definitions, Decoder::Context& context, DecodedProgramStore& store, Block* block,
               std::uint64_t limit, std::uint64_t startAddress) {
    std::uint64_t address = block->Address;
    CodeWords code;
    // Counts words from the address of the last fetch. The buffer starts out empty, so the first
    // instruction triggers a fetch at its own address.
    std::size_t index = 0;
    InstProps lastProps = InstProps::None;

    // `limit - address > 7` rather than `address + 7 < limit`: no wrap at the top of the range.
    while (address < limit && limit - address > 7) {
        if ((address & 31) == 0) {
            address += 8;
            // The fetched words include the control words, so the index moves along with the
            // address. For a block at 0x18, the control word at 0x20 is word 1 and the next
            // instruction at 0x28 is word 2.
            index++;
        } else {
            if (index >= code.size()) {
                code = context.GpuAccessor.GetCode(startAddress + address, 8);
                index = 0;
            }
            // Still nothing to read after a fetch means that the code ended inside a block, which
            // aborts the decode.
            if (index >= code.size()) {
                ThrowIndexOutOfRange();
            }
            const std::uint64_t word = code[index++];
            InstOp op = InstTable::GetOp(address, word);
            RecordFeatures(definitions, context, store, block, op);
            block->Ops.push_back(op);
            address += 8;
            lastProps = op.Props;
        }
        if (HasFlag(lastProps, InstProps::Bra)) {
            break;
        }
    }

    // One past the last word consumed. A block at 0x08 with three instructions ends at 0x20, and a
    // block that starts there begins by skipping the control word.
    block->EndAddress = address;
}

void DiscoverBlocks(ShaderDefinitions& definitions, Decoder::Context& context, DecodedProgramStore& store,
                    DecodedFunction* function, std::uint64_t startAddress, const EnqueueFunction& enqueueFunction,
                    std::vector<Block*>& blocks) {
    FunctionBlocks functionBlocks(store);
    // Seeds the queue with the entry block of the function.
    functionBlocks.GetBlock(function->Address);

    while (true) {
        Block* current = nullptr;
        if (!functionBlocks.TryDequeue(current)) {
            // Every queued block has been decoded at this point. Push matching comes before the
            // table search because it adds edges from pops, and the table search walks back over
            // predecessor edges.
            for (Block* block : blocks) {
                for (std::size_t i = 0; i < block->PushOps.size(); i++) {
                    PropagatePushOp(functionBlocks, block, static_cast<int>(i));
                }
            }
            // The targets found may be new blocks, so they are decoded first and then both
            // searches run again on the larger graph.
            if (FindBrxTargets(context, blocks, functionBlocks)) {
                continue;
            }
            return;
        }

        int nBlkIndex = 0;
        if (Decoder::BinarySearch(blocks, current->Address, nBlkIndex)) {
            Block* containing = blocks[static_cast<std::size_t>(nBlkIndex)];
            if (containing->Address == current->Address) {
                ThrowInvalidOperation("Found duplicate block address on the list.");
            }
            // The address falls inside a decoded block, so that block is cut there instead of
            // decoding the same words twice. The new block goes right behind it to keep the list
            // sorted, which BinarySearch depends on.
            containing->Split(*current);
            blocks.insert(blocks.begin() + nBlkIndex + 1, current);
            continue;
        }

        // The new block must not run into the next one. A failed BinarySearch ends on a direct
        // neighbour: if it lies below, the block after it sets the limit; if it lies above, it is
        // the limit itself. With no block above, only an ending instruction or the end of the code
        // stops the decoding.
        std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
        const auto n = static_cast<std::size_t>(nBlkIndex);
        if (n < blocks.size()) {
            if (blocks[n]->Address < current->Address) {
                if (n + 1 < blocks.size()) {
                    limit = blocks[n + 1]->Address;
                }
            } else if (blocks[n]->Address > current->Address) {
                limit = blocks[n]->Address;
            }
        }

        FillBlock(definitions, context, store, current, limit, startAddress);

        if (!current->Ops.empty()) {
            // PropagatePushOp looks these blocks up as existing ones, so they have to be there
            // even if no pop ever reaches them.
            for (PushOpInfo* pushOp : current->PushOps) {
                functionBlocks.GetBlock(pushOp->Op.GetAbsoluteAddress());
            }

            const InstOp lastOp = current->Ops.back();
            // The callee becomes a function of its own rather than a successor. The caller's block
            // still gets the fall-through edge below, since IsUnconditionalBranch returns false
            // for Cal.
            if (lastOp.Name == InstName::Cal) {
                enqueueFunction(lastOp.GetAbsoluteAddress())->AddCaller(function);
            } else if (lastOp.Name == InstName::Bra) {
                Block* target = functionBlocks.GetBlock(lastOp.GetAbsoluteAddress());
                current->Successors.push_back(target);
                target->Predecessors.push_back(current);
            }

            if (!Decoder::IsUnconditionalBranch(lastOp)) {
                Block* next = functionBlocks.GetBlock(current->EndAddress);
                // Goes in front of a branch target added above, because PropagatePushOp takes
                // Successors[0] as the fall-through block.
                current->Successors.insert(current->Successors.begin(), next);
                next->Predecessors.push_back(current);
            }
        }

        if (blocks.empty()) {
            blocks.push_back(current);
        } else {
            // Nothing has been inserted since the search, so `n` is still the neighbour it found
            // and the new block goes directly before or behind it.
            const bool after = blocks[n]->Address < current->Address;
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(after ? n + 1 : n), current);
        }
    }
}

}  // namespace

DecodedProgram Decoder::Decode(ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor, std::uint64_t startAddress) {
    return DecodeFunctions(gpuAccessor, [&](Context& context, DecodedProgramStore& store, DecodedFunction* function,
                                            const EnqueueFunction& enqueueFunction, std::vector<Block*>& blocks) {
        DiscoverBlocks(definitions, context, store, function, startAddress, enqueueFunction, blocks);
    });
}

void Decoder::SetUserAttributeUses(ShaderDefinitions& definitions, Context& context, InstName name,
                                   std::uint64_t word) {
    // The size field holds the word count minus one, so 0 means one word. AST writes outputs, ALD
    // picks the side with its O bit, and any other name is read as an IPA, which uses a single
    // input word.
    if (name == InstName::Ast) {
        InstAst op(word);
        SetUserAttributeUses(definitions, context, static_cast<int>(op.Imm11()), static_cast<int>(op.AlSize()) + 1,
                             true, op.Phys(), op.P());
    } else if (name == InstName::Ald) {
        InstAld op(word);
        SetUserAttributeUses(definitions, context, static_cast<int>(op.Imm11()), static_cast<int>(op.AlSize()) + 1,
                             op.O(), op.Phys(), op.P());
    } else {
        InstIpa op(word);
        SetUserAttributeUses(definitions, context, static_cast<int>(op.Imm10()), 1, false, op.Idx(), false);
    }
}

void Decoder::SetUserAttributeUses(ShaderDefinitions& definitions, Context& context, int offset, int count,
                                   bool isOutput, bool isIndexed, bool isPerPatch) {
    AttributeUsage& usage = context.AttributeUsage;
    // With an indexed access the offset does not tell which attribute is meant, so all of them are
    // marked on that side. The checks for single words below are skipped.
    if (isIndexed) {
        if (isOutput) {
            usage.SetAllOutputUserAttributes();
            definitions.OutputsIndexed = true;
        } else {
            usage.SetAllInputUserAttributes();
            definitions.InputsIndexed = true;
        }
        return;
    }

    const ShaderStage stage = definitions.Stage;
    const bool isVtg = stage == ShaderStage::Vertex || stage == ShaderStage::TessellationControl ||
                       stage == ShaderStage::TessellationEvaluation || stage == ShaderStage::Geometry;

    for (int k = 0; k < count; k++) {
        const int o = offset + 4 * k;

        if (isPerPatch) {
            // Per-patch slots are 16 bytes each and start at byte 24: offset 44 gives (44 - 24) /
            // 16 = 1.
            if (o >= 24 && o < 512) {
                const int index = (o - 24) / 16;
                if (isOutput) {
                    usage.PerPatchOutputs.insert(index);
                } else {
                    usage.PerPatchInputs.insert(index);
                }
            }
        } else {
            // User attributes start at byte 128 and take 16 bytes each. Offset 148 gives u = 20,
            // which is attribute 1; for inputs the component is kept too, (20 / 4) % 4 = 1, while
            // outputs are marked as a whole.
            const int u = o - 128;
            if (u >= 0 && u < 512) {
                if (isOutput) {
                    usage.SetOutputUserAttribute(u / 16);
                } else {
                    usage.SetInputUserAttribute(u / 16, (u / 4) % 4);
                }
            }
        }

        // The offsets tested from here on lie outside the user range 0x80..0x27F, so a word cannot
        // count both as a user attribute and as one of these.
        if (!isOutput) {
            if ((o == 0x70 || o == 0x74) && stage == ShaderStage::Fragment) {
                context.UsedFeatures |= FeatureFlags::FragCoordXY;
            }
            if ((o >= 0x280 && o <= 0x2BF) || o == 0x2E8 || (o >= 0x300 && o <= 0x39F)) {
                context.UsedFeatures |= FeatureFlags::FixedFuncAttr;
            }
            if (o == 0x2F8 && stage == ShaderStage::Vertex) {
                context.UsedFeatures |= FeatureFlags::InstanceId;
            }
        } else {
            if (o == 0x64 && stage != ShaderStage::Compute && stage != ShaderStage::Fragment) {
                context.UsedFeatures |= FeatureFlags::RtLayer;
            }
            if (o == 0x68 && stage != ShaderStage::Fragment) {
                context.UsedFeatures |= FeatureFlags::ViewportIndex;
            }
            if (o == 0x3A0 && stage != ShaderStage::Fragment) {
                context.UsedFeatures |= FeatureFlags::ViewportMask;
            }
            // One bit for each word: 0x2C0 sets bit 0, 0x2C8 bit 2 and 0x2DC bit 7, so the range
            // just fills the 8-bit mask.
            if (o >= 0x2C0 && o <= 0x2DC && (o & 3) == 0 && isVtg) {
                context.ClipDistancesWritten |= static_cast<std::uint8_t>(1u << ((o - 0x2C0) / 4));
            }
        }
    }
}

// Ranges are half open, so an address equal to EndAddress is not in that block. A miss can end on
// either neighbour: with blocks 0x08..0x20 and 0x40..0x60, searching 0x28 probes 0 and then 1, and
// returns false with index 1, the block above.
bool Decoder::BinarySearch(const std::vector<Block*>& blocks, std::uint64_t address, int& index) {
    index = 0;
    int lo = 0;
    int hi = static_cast<int>(blocks.size()) - 1;
    while (lo <= hi) {
        int mid = lo + ((hi - lo) >> 1);
        index = mid;
        const Block* block = blocks[static_cast<std::size_t>(mid)];
        if (address < block->Address) {
            hi = mid - 1;
        } else if (address < block->EndAddress) {
            return true;
        } else {
            lo = mid + 1;
        }
    }
    return false;
}

bool Decoder::IsUnconditional(const InstOp& op) {
    // Bra and Exit carry a condition in their low five bits besides the guard, and only the value
    // 15 counts as unconditional.
    if ((op.Name == InstName::Bra || op.Name == InstName::Exit) && (op.Word & 0x1F) != 15) {
        return false;
    }
    // The guard predicate is in bits 16..18 and its negation in bit 19. Predicate 7 is the
    // constant true one, so 7 without negation means that the instruction always executes.
    return ((op.Word >> 16) & 7) == 7 && ((op.Word >> 19) & 1) == 0;
}

bool Decoder::IsUnconditionalBranch(const InstOp& op) {
    if (!HasFlag(op.Props, InstProps::Bra)) {
        return false;
    }
    // A call returns to the instruction after it, so the code there stays reachable.
    if (op.IsAmpere == 0 && (op.Name == InstName::Cal || op.Name == InstName::Jcal)) {
        return false;
    }
    return op.IsAmpere != 0 ? IsUnconditionalAmpere(op.Word, op.HighWord) : IsUnconditional(op);
}

bool Decoder::IsUnconditionalAmpere(std::uint64_t lowWord, std::uint64_t highWord) {
    const std::uint64_t opcode = lowWord & 0xFFF;
    // A call counts as conditional whatever its guard, since the callee may return to the next
    // instruction. DecodeAmpere tests the guard itself for calls that never come back.
    if (opcode == 0x944) {
        return false;
    }
    // Guard predicate in bits 12..14, its negation in bit 15.
    if (((lowWord >> 12) & 7) != 7 || ((lowWord >> 15) & 1) != 0) {
        return false;
    }
    if (opcode == 0x947 || opcode == 0x94D || opcode == 0x95B) {
        // Condition predicate in bits 87..89 of the 128-bit value, its negation in bit 90.
        return ((highWord >> 23) & 7) == 7 && ((highWord >> 26) & 1) == 0;
    }
    return true;
}

}  // namespace Vesmorn::Graphics::Shader::Decoders
