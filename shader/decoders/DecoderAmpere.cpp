// The Ampere decoder: functions of basic blocks of 16-byte instructions, calls into functions
// that never return turned into branches, and jump tables in constant buffer 1.

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "shader/decoders/AmpereOp.h"
#include "shader/decoders/AmpereTable.h"
#include "shader/decoders/Decoder.h"
#include "shader/decoders/FunctionDecoding.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Decoders {

using Translation::FeatureFlags;

namespace {

// Values of the low 12 bits of an instruction, as Opcode returns them. BRX and BRXU take their
// index from different register files, so the table search pairs the first with LDC and the second
// with ULDC.
constexpr std::uint32_t OpCall = 0x944;
constexpr std::uint32_t OpBra = 0x947;
constexpr std::uint32_t OpBrx = 0x949;
constexpr std::uint32_t OpBrxu = 0x958;
constexpr std::uint32_t OpRet = 0x950;
constexpr std::uint32_t OpLdc = 0xB82;
constexpr std::uint32_t OpUldc = 0xABB;

std::uint32_t Opcode(const InstOp& op) { return static_cast<std::uint32_t>(op.Word & 0xFFF); }

bool EndsInBrx(const Block* block) {
    if (block->Ops.empty()) {
        return false;
    }
    const std::uint32_t opcode = Opcode(block->Ops.back());
    return opcode == OpBrx || opcode == OpBrxu;
}

// The jump table of one BRX instruction in one function.
struct BrxTable {
    // Addresses already linked as successors; a repeated entry adds no second edge.
    std::unordered_set<std::uint64_t> Targets;
    std::int32_t Offset = 0;
    // How far reading has got. It only grows, so a later round goes on with the next entry instead
    // of starting again.
    std::int32_t EntriesRead = 0;
    // Set once an entry gives an unusable address. No further entries are read, but the targets
    // linked so far stay.
    bool Invalid = false;
};

// Updates both edge lists together. The target goes to the end of the successors; the fall-through
// block is put at the front separately in DecodeAmpere.
void Link(Block* from, Block* to) {
    from->Successors.push_back(to);
    to->Predecessors.push_back(from);
}

// Features and attribute uses an instruction implies.
void RecordSideFacts(ShaderDefinitions& definitions, Decoder::Context& context, const AmpereOp& op) {
    switch (op.Opcode()) {
    case 0x983:
    case 0x987:
    case 0x387: context.UsedFeatures |= FeatureFlags::LocalMemory; break;
    case 0x984:
    case 0x988:
    case 0x98C:
    case 0x388:
    case 0x38C:
    case 0x38D:  // ATOMS.CAS
    case 0x83B:  // LDSM
    case 0x927:
    case 0xF8C: context.UsedFeatures |= FeatureFlags::SharedMemory; break;
    case 0x386:
    case 0x3A8:
    case 0x59F:
    case 0x986:
    case 0x98E:
    case 0x99B:
    case 0x99D:
    case 0x9A0:
    case 0x9A2:
    case 0x9A8:
    case 0x9A9:
    case 0xB9B: context.UsedFeatures |= FeatureFlags::Store; break;
    case 0x389:
    case 0x589:
    case 0x989:
    case 0xF89: context.UsedFeatures |= FeatureFlags::Shuffle; break;
    case 0x321:
    case 0x322:
        // Field excludes its upper bound: the byte offset is in bits 40..49 and the word count
        // minus one in bits 74..75. A register field other than 255 makes the access indexed.
        // Opcode 0x322 is an output in any case, 0x321 only with bit 79 set.
        Decoder::SetUserAttributeUses(definitions, context, static_cast<int>(op.Field(40, 50)),
                                      static_cast<int>(op.Field(74, 76)) + 1, op.Opcode() == 0x322 || op.Bit(79),
                                      op.Field(24, 32) != 255, op.Bit(76));
        break;
    case 0x326:
        // The field counts words, so a value of 28 becomes byte offset 0x70.
        Decoder::SetUserAttributeUses(definitions, context, static_cast<int>(op.Field(64, 72)) * 4, 1, false, false,
                                      false);
        break;
    // Marks all inputs as used: with the indexed flag set, the offset 0 and the count 1 are not
    // looked at.
    case 0x526: Decoder::SetUserAttributeUses(definitions, context, 0, 1, false, true, false); break;
    default: break;
    }
}

// Reads instructions into `block` from its address until one that may transfer control, the
// instruction that would reach `limit`, or the end of the code.
void FillBlockAmpere(ShaderDefinitions& definitions, IGpuAccessor& accessor, Decoder::Context& context, Block* block,
                     std::uint64_t limit, std::uint64_t startAddress) {
    std::uint64_t address = block->Address;
    // `limit - address > 15` rather than `address + 15 < limit`: no wrap at the top of the range.
    while (address < limit && limit - address > 15) {
        const CodeWords code = accessor.GetCode(startAddress + address, 16);
        // An instruction needs two 64-bit words. When fewer are left the block just ends, without
        // the error that the Maxwell reader raises, and it may stay without instructions.
        if (code.size() < 2) {
            break;
        }
        const InstOp op = AmpereTable::GetOp(address, code[0], code[1]);
        RecordSideFacts(definitions, context, AmpereOp(op.Word, op.HighWord));
        block->Ops.push_back(op);
        address += 16;
        if (HasFlag(op.Props, InstProps::Bra)) {
            break;
        }
    }
    block->EndAddress = address;
}

// True when the instruction writes the register file (uniform or general) the index lives in,
// at the register its Rd field names. An opcode without an entry counts as writing.
bool WritesIndexFile(const InstOp& op, bool uniform) {
    const std::uint32_t opcode = Opcode(op);
    const AmpereTable::Entry* entry = AmpereTable::Lookup(opcode);
    if (entry == nullptr) {
        return true;
    }
    // R2UR, VOTEU and REDUX run on the vector datapath but write a uniform register.
    if (opcode == 0x3C2 || opcode == 0x886 || opcode == 0x3C4) {
        return uniform;
    }
    // The two files number their registers separately, so a write to register 5 of one leaves an
    // index in register 5 of the other unchanged.
    return entry->WritesRegister && entry->Uniform == uniform;
}

// Jump tables by (function address, BRX address): code that several functions reach (the body
// of a function that never returns) has its own successors in each of them.
using BrxTables = std::map<std::pair<std::uint64_t, std::uint64_t>, BrxTable>;

// Adds at most one new target per jump table of the function; true when any was added.
bool FindBrxTargetsAmpere(Decoder::Context& context, IGpuAccessor& accessor, std::uint64_t startAddress,
                          std::uint64_t function, const std::vector<Block*>& blocks, FunctionBlocks& functionBlocks,
                          BrxTables& tables) {
    for (Block* block : blocks) {
        if (!EndsInBrx(block)) {
            continue;
        }
        const InstOp& op = block->Ops.back();
        // The key holds the address of the instruction, not of its block, so a table and its
        // reading position stay valid when the block is split later.
        if (tables.count({function, op.Address}) != 0) {
            continue;
        }
        const int offset = Decoder::FindBrxTableAmpere(block, static_cast<std::uint32_t>((op.Word >> 24) & 0xFF),
                                                       Opcode(op) == OpBrxu);
        // A failed search stores nothing, so it is made again in the next round, when the graph
        // may have more edges.
        if (offset >= 0) {
            BrxTable table;
            table.Offset = offset;
            tables.emplace(std::make_pair(function, op.Address), std::move(table));
        }
    }

    // The size of a table is not known, so the start of the next one serves as its end. Tables
    // found so far in other functions count as well, since `tables` is shared by the whole pass.
    std::vector<std::int32_t> offsets;
    for (const auto& [address, table] : tables) {
        offsets.push_back(table.Offset);
    }
    std::sort(offsets.begin(), offsets.end());

    bool added = false;
    for (Block* block : blocks) {
        if (!EndsInBrx(block)) {
            continue;
        }
        const InstOp op = block->Ops.back();
        auto found = tables.find({function, op.Address});
        if (found == tables.end() || found->second.Invalid) {
            continue;
        }
        BrxTable& table = found->second;
        const std::uint64_t base = Decoder::AmpereTarget(op);
        std::int64_t end = accessor.ConstantBuffer1Size();
        // The search is for a strictly greater offset, so tables with the same start do not cut
        // each other to nothing. With offsets 16, 16 and 48, a table at 16 has at most (48 - 16) /
        // 4 = 8 entries, and the one at 48 may run to the end of the buffer.
        auto next = std::upper_bound(offsets.begin(), offsets.end(), table.Offset);
        if (next != offsets.end()) {
            end = std::min<std::int64_t>(end, *next);
        }

        while (true) {
            const std::int64_t entry = std::int64_t{table.Offset} + 4 * std::int64_t{table.EntriesRead};
            if (entry + 4 > end) {
                break;
            }
            // Raised for every entry read, including those that are skipped or rejected below.
            context.Cb1DataSize = std::max(context.Cb1DataSize, static_cast<int>(entry + 4));
            const std::int32_t word = accessor.ConstantBuffer1Read(static_cast<std::int32_t>(entry));
            table.EntriesRead++;
            // Entries are signed and relative to the base: -32 with a base of 0x200 gives 0x1E0.
            const std::uint64_t target = base + static_cast<std::uint64_t>(static_cast<std::int64_t>(word));
            if (target == 0) {
                continue;
            }
            // A target has to be a multiple of the 16-byte instruction size and have code behind
            // it. The first entry that fails ends the table for good.
            if (static_cast<std::int64_t>(target) < 0 || (target & 15) != 0 ||
                accessor.GetCode(startAddress + target, 16).size() < 2) {
                table.Invalid = true;
                break;
            }
            if (!table.Targets.insert(target).second) {
                continue;
            }
            Link(block, functionBlocks.GetBlock(target));
            added = true;
            // One target for each table and round: the caller decodes it before more entries are
            // read, and the new code may hold another table whose offset shortens this one.
            break;
        }
    }
    return added;
}

}  // namespace

std::uint64_t Decoder::AmpereTarget(const InstOp& op) {
    // Bit 47 is the sign of the 48-bit field, and setting the bits above it extends it to 64 bits.
    // A field of 0xFFFFFFFFFFFC is -4, so the target is Address + 16 - 16, the instruction itself.
    std::uint64_t offset = AmpereOp(op.Word, op.HighWord).Field(34, 82);
    if ((offset & (std::uint64_t{1} << 47)) != 0) {
        offset |= ~((std::uint64_t{1} << 48) - 1);
    }
    return op.Address + 16 + offset * 4;
}

int Decoder::FindBrxTableAmpere(Block* block, std::uint32_t reg, bool uniform) {
    // The search runs backwards and scans each block at most once, from its last instruction up. A
    // path ends at the nearest matching load.
    std::unordered_set<Block*> visited{block};
    std::vector<Block*> stack{block};
    int result = -1;
    const std::uint32_t load = uniform ? OpUldc : OpLdc;

    while (!stack.empty()) {
        Block* current = stack.back();
        stack.pop_back();
        bool loaded = false;
        for (std::size_t i = current->Ops.size(); i-- > 0;) {
            const InstOp& op = current->Ops[i];
            const AmpereOp bits(op.Word, op.HighWord);
            // Bits 16..23 are the Rd field. This is only a first filter, because not every
            // instruction writes what the field names; WritesIndexFile settles that below.
            if (bits.Field(16, 24) != reg) {
                continue;
            }
            if (bits.Opcode() == load) {
                int offset = -1;
                // The bank is in bits 54..58 and the signed byte offset in bits 38..53. Any other
                // form of load leaves the offset at -1, which the next test rejects together with
                // negative offsets.
                if (bits.Field(54, 59) == 1 && bits.Field(78, 80) == 0) {
                    offset = static_cast<std::int16_t>(static_cast<std::uint16_t>(bits.Field(38, 54)));
                }
                // All paths have to agree: a load from offset 32 on one path and from 64 on
                // another gives no table.
                if (offset < 0 || (result >= 0 && offset != result)) {
                    return -1;
                }
                result = offset;
                loaded = true;
                break;
            }
            // Something other than the expected load set the register last on this path, so the
            // whole search fails.
            if (WritesIndexFile(op, uniform)) {
                return -1;
            }
        }
        if (loaded) {
            continue;
        }
        // The path began without a load, so the value of the register is unknown there.
        if (current->Predecessors.empty()) {
            return -1;
        }
        for (Block* predecessor : current->Predecessors) {
            if (visited.insert(predecessor).second) {
                stack.push_back(predecessor);
            }
        }
    }
    // Still -1 if the walk ran out of blocks without meeting a load, as in a closed loop that has
    // no other way in.
    return result;
}

DecodedProgram Decoder::DecodeAmpere(ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor,
                                     std::uint64_t startAddress) {
    std::set<std::uint64_t> noReturn;
    // Each pass decodes from scratch with the set found so far. A function can join late: if F
    // calls A and then returns, but A never returns, the next pass drops the code after that call,
    // F may lose its only RET, and it is added too. The set only grows, and the first pass that
    // adds nothing gives the result.
    while (true) {
        DecodedProgram program = DecodeAmpere(definitions, gpuAccessor, startAddress, noReturn);
        bool grew = false;
        for (DecodedFunction* function : program) {
            // The set is meant for callees, so the main function is kept out even when none of its
            // blocks ends in RET.
            if (function == program.MainFunction()) {
                continue;
            }
            const bool returns =
                std::any_of(function->Blocks().begin(), function->Blocks().end(), [](const Block* block) {
                    return !block->Ops.empty() && Opcode(block->Ops.back()) == OpRet;
                });
            if (!returns && noReturn.insert(function->Address).second) {
                grew = true;
            }
        }
        if (!grew) {
            return program;
        }
    }
}

DecodedProgram Decoder::DecodeAmpere(ShaderDefinitions& definitions, IGpuAccessor& gpuAccessor,
                                     std::uint64_t startAddress, const std::set<std::uint64_t>& noReturn) {
    // Lives for the whole pass, so the tables of one function also bound those of functions
    // decoded after it.
    BrxTables tables;
    return DecodeFunctions(gpuAccessor, [&](Context& context, DecodedProgramStore& store, DecodedFunction* function,
                                            const EnqueueFunction& enqueueFunction, std::vector<Block*>& blocks) {
        FunctionBlocks functionBlocks(store);
        functionBlocks.GetBlock(function->Address);

        while (true) {
            Block* current = nullptr;
            // The queue is emptied before the table search, because that search walks predecessor
            // edges and fails at a block that has none.
            while (functionBlocks.TryDequeue(current)) {
                int index = 0;
                if (BinarySearch(blocks, current->Address, index)) {
                    Block* containing = blocks[static_cast<std::size_t>(index)];
                    if (containing->Address == current->Address) {
                        ThrowInvalidOperation("Found duplicate block address on the list.");
                    }
                    containing->Split(*current);
                    blocks.insert(blocks.begin() + index + 1, current);
                    continue;
                }

                // BinarySearch may end on either neighbour, so the position is searched for
                // separately. The first block above both limits the decoding and marks the place
                // to insert.
                auto above =
                    std::upper_bound(blocks.begin(), blocks.end(), current->Address,
                                     [](std::uint64_t address, const Block* b) { return address < b->Address; });
                const std::uint64_t limit =
                    above == blocks.end() ? std::numeric_limits<std::uint64_t>::max() : (*above)->Address;
                const auto at = above - blocks.begin();

                FillBlockAmpere(definitions, gpuAccessor, context, current, limit, startAddress);

                if (!current->Ops.empty()) {
                    const InstOp op = current->Ops.back();
                    const std::uint32_t opcode = Opcode(op);
                    const bool call = opcode == OpCall;
                    // A callee known never to return is not queued as a function. Its body becomes
                    // part of this function through an ordinary branch edge.
                    const bool intoNoReturn = call && noReturn.count(AmpereTarget(op)) != 0;
                    if (call && !intoNoReturn) {
                        enqueueFunction(AmpereTarget(op))->AddCaller(function);
                    }
                    if (opcode == OpBra || intoNoReturn) {
                        Link(current, functionBlocks.GetBlock(AmpereTarget(op)));
                    }
                    // IsUnconditionalBranch is false for calls, so the guard is tested here. A
                    // call into a function that never returns has no fall-through if it always
                    // executes; with a real guard it may be skipped, and the next block stays a
                    // successor.
                    const bool alwaysGuarded = ((op.Word >> 12) & 7) == 7 && ((op.Word >> 15) & 1) == 0;
                    if (!IsUnconditionalBranch(op) && !(intoNoReturn && alwaysGuarded)) {
                        Block* next = functionBlocks.GetBlock(current->EndAddress);
                        // Placed ahead of a branch target linked above, the same order as in the
                        // Maxwell decoder.
                        current->Successors.insert(current->Successors.begin(), next);
                        next->Predecessors.push_back(current);
                    }
                }
                blocks.insert(blocks.begin() + at, current);
            }
            // True means that a target was linked that may still have to be decoded, so the loop
            // goes back to the queue. It ends once no table yields a new target.
            if (!FindBrxTargetsAmpere(context, gpuAccessor, startAddress, function->Address, blocks, functionBlocks,
                                      tables)) {
                break;
            }
        }
    });
}

}  // namespace Vesmorn::Graphics::Shader::Decoders
