/*
 * Turns bindless texture operations whose handle is loaded from a constant buffer at a run-time
 * index into accesses to a bound texture array. Both passes walk one block, match the load that
 * feeds source 0, request an array binding and replace the handle with a clamped element index.
 * RunPass accepts any known slot, with an optional second constant-buffer word combined by
 * BitwiseOr, while RunPassOgl accepts one slot and one shape of index. The matching is finished
 * before anything is changed, so an operation that does not fit stays bindless.
 */
#include "shader/translation/Optimizations/BindlessToArray.h"

#include <cstdint>

#include "shader/translation/Optimizations/Utils.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/ResourceManager.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessToArray {

namespace {

using IR::Instruction;
using IR::OperandType;
using IR::TextureFlags;

// The array lengths are fixed and not derived from the shader; each index is clamped to the length
// minus one.
constexpr int ArrayLength = 32;
constexpr int OglSlot = 2;
constexpr int OglArrayLength = 4;

bool IsCbuf(const IR::Operand* operand) { return operand->Type == OperandType::ConstantBuffer; }
bool IsConst(const IR::Operand* operand) { return operand->Type == OperandType::Constant; }
bool IsLocal(const IR::Operand* operand) { return operand->Type == OperandType::LocalVariable; }

IR::Operation* AssigningOperation(const IR::Operand* operand) { return IR::As<IR::Operation>(operand->Assigner); }

// The four sources are the binding, the field, the vector index and the element index; the
// converters read them by position, hence the count check.
bool IsConstantBufferLoad(const IR::Operation* op) {
    return op != nullptr && op->Instruction == Instruction::Load &&
           op->StorageKind == IR::StorageKind::ConstantBuffer && op->SourcesCount() == 4;
}

// Several calls with the same node leave their operations in call order, so each can use the
// results before it.
IR::Operand* InsertBefore(IR::IrArena& arena, IR::INode* node, Instruction inst, IR::OperandView sources) {
    IR::Operand* dest = IR::OperandHelper::Local(arena);
    node->List()->AddBefore(node, IR::Operation::New(arena, inst, dest, sources));
    return dest;
}

// Yields null unless the node is flagged Bindless and has at least one source, so the converters
// can read the handle from source 0 without a further check.
IR::TextureOperation* BindlessTexture(IR::INode* node) {
    IR::TextureOperation* texOp = IR::As<IR::TextureOperation>(node);
    if (texOp == nullptr || !HasFlag(texOp->Flags, TextureFlags::Bindless) || texOp->SourcesCount() == 0) {
        return nullptr;
    }
    return texOp;
}

void ConvertToArray(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager,
                    IR::TextureOperation* texOp) {
    IR::Operand* handle = Utils::FindLastOperation(texOp->GetSource(0), block);
    IR::Operation* op = AssigningOperation(handle);
    if (op == nullptr) {
        return;
    }
    IR::Operand* secondary = nullptr;
    // In a combined handle one side is a plain constant-buffer word, kept in secondary, and the
    // other is the indexed load. If neither order fits, op is still the BitwiseOr and the load
    // check below rejects it.
    if (op->Instruction == Instruction::BitwiseOr && op->SourcesCount() == 2) {
        IR::Operand* src0 = Utils::FindLastOperation(op->GetSource(0), block);
        IR::Operand* src1 = Utils::FindLastOperation(op->GetSource(1), block);
        if (IsCbuf(src0) && AssigningOperation(src1) != nullptr) {
            op = AssigningOperation(src1);
            secondary = src0;
        } else if (AssigningOperation(src0) != nullptr && IsCbuf(src1)) {
            op = AssigningOperation(src0);
            secondary = src1;
        }
    }
    if (!IsConstantBufferLoad(op)) {
        return;
    }
    IR::Operand* binding = op->GetSource(0);
    IR::Operand* field = op->GetSource(1);
    IR::Operand* vectorIndex = op->GetSource(2);
    IR::Operand* elementIndex = op->GetSource(3);
    int slot = 0;
    // The binding must be a constant that maps back to a buffer slot, and the field must be 0.
    // Both indices have to be locals, that is, values computed at run time.
    if (!IsConst(binding) || !resourceManager.TryGetConstantBufferSlot(binding->Value, slot) || !IsConst(field) ||
        field->Value != 0 || !IsLocal(vectorIndex) || !IsLocal(elementIndex)) {
        return;
    }
    int slotWord = slot;
    int packedHandle = 0;
    if (secondary != nullptr) {
        // Follows the two-part layout used for static handles: second slot plus one in the upper
        // half, second offset from bit 14, form 1 from bit 28. The texture offset stays 0, as the
        // array starts at word 0. A load from slot 2 with a second word at slot 3, offset 12 gives
        // 0x40002 and 0x10030000.
        slotWord = slot | (secondary->GetCbufSlot() + 1) << 16;
        packedHandle = static_cast<int>(static_cast<std::uint32_t>(secondary->GetCbufOffset()) << 14 | 1u << 28);
    }
    texOp->TurnIntoArray(resourceManager.GetTextureOrImageBinding(texOp->Instruction, texOp->Type, texOp->Format,
                                                                  texOp->Flags & ~TextureFlags::Bindless, slotWord,
                                                                  packedHandle, ArrayLength, false));
    // One 8-byte handle per array element from word 0: index (v * 4 + e) / 2.
    IR::Operand* one = IR::OperandHelper::Const(arena, 1);
    // Computed as v * 2 + e / 2, which gives the same result because v * 4 is even. For v = 3 and
    // e = 2 this is 6 + 1 = 7, the same as (12 + 2) / 2.
    IR::Operand* vectorWords = InsertBefore(arena, texOp, Instruction::ShiftLeft, {vectorIndex, one});
    IR::Operand* oneAgain = IR::OperandHelper::Const(arena, 1);
    IR::Operand* elementHalf = InsertBefore(arena, texOp, Instruction::ShiftRightU32, {elementIndex, oneAgain});
    IR::Operand* index = InsertBefore(arena, texOp, Instruction::Add, {vectorWords, elementHalf});
    IR::Operand* last = IR::OperandHelper::Const(arena, ArrayLength - 1);
    // Keeps a run-time index inside the array: v = 16 and e = 0 give 32, which becomes 31.
    IR::Operand* clamped = InsertBefore(arena, texOp, Instruction::MinimumU32, {index, last});
    // Source 0 held the handle and from now on holds the element index.
    texOp->SetSource(0, clamped);
}

// The operand x of a vector index ((x + k) >> a) >> b, and k; false when the index has another form.
bool MatchOglIndex(IR::Operand* vectorIndex, IR::Operand*& base, int& constant) {
    // Matches from the outside in: shift, shift, then an addition with its constant in second
    // place. For ((x + 64) >> 2) >> 2 it yields x and 64. The two outputs are written only on
    // success.
    const IR::Operation* outer = AssigningOperation(vectorIndex);
    if (outer == nullptr || outer->Instruction != Instruction::ShiftRightU32 || outer->SourcesCount() != 2) {
        return false;
    }
    const IR::Operation* inner = AssigningOperation(outer->GetSource(0));
    if (inner == nullptr || inner->Instruction != Instruction::ShiftRightU32 || inner->SourcesCount() != 2) {
        return false;
    }
    const IR::Operation* add = AssigningOperation(inner->GetSource(0));
    if (add == nullptr || add->Instruction != Instruction::Add || add->SourcesCount() != 2 ||
        !IsConst(add->GetSource(1))) {
        return false;
    }
    base = add->GetSource(0);
    constant = add->GetSource(1)->Value;
    return true;
}

// Looks only at the operation that directly wrote the handle, without the extra tracing that
// ConvertToArray does, and leaves the texture operation alone unless slot, field and index shape
// all match.
void ConvertToArrayOgl(IR::IrArena& arena, ResourceManager& resourceManager, IR::TextureOperation* texOp) {
    IR::Operation* load = AssigningOperation(texOp->GetSource(0));
    if (!IsConstantBufferLoad(load)) {
        return;
    }
    IR::Operand* binding = load->GetSource(0);
    IR::Operand* field = load->GetSource(1);
    int slot = 0;
    if (!IsConst(binding) || !resourceManager.TryGetConstantBufferSlot(binding->Value, slot) || slot != OglSlot ||
        !IsConst(field) || field->Value != 0) {
        return;
    }
    IR::Operand* base = nullptr;
    int constant = 0;
    if (!MatchOglIndex(load->GetSource(2), base, constant)) {
        return;
    }
    // The constant part of the index is a byte offset and selects where the array starts, in
    // 4-byte words: 64 becomes word 16.
    texOp->TurnIntoArray(resourceManager.GetTextureOrImageBinding(texOp->Instruction, texOp->Type, texOp->Format,
                                                                  texOp->Flags & ~TextureFlags::Bindless, OglSlot,
                                                                  constant / 4, OglArrayLength, false));
    IR::Operand* three = IR::OperandHelper::Const(arena, 3);
    // Handles are 8 bytes apart, so the remaining byte offset divided by 8 is the element: 16
    // selects element 2.
    IR::Operand* index = InsertBefore(arena, texOp, Instruction::ShiftRightU32, {base, three});
    // The index is computed from a run-time value: keep it within the array.
    IR::Operand* last = IR::OperandHelper::Const(arena, OglArrayLength - 1);
    // A byte offset of 40 would select element 5 and is held at 3, the last of the four.
    IR::Operand* clamped = InsertBefore(arena, texOp, Instruction::MinimumU32, {index, last});
    texOp->SetSource(0, clamped);
}

}  // namespace

void RunPass(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor&) {
    for (IR::INode* node = block->Operations.First(); node != nullptr;) {
        // The successor is taken first; the index operations go in ahead of the node, so the walk
        // does not meet them.
        IR::INode* following = node->ListNext();
        if (IR::TextureOperation* texOp = BindlessTexture(node)) {
            ConvertToArray(arena, block, resourceManager, texOp);
        }
        node = following;
    }
}

// Needs the block only for the walk, because the match follows assigners directly.
void RunPassOgl(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager) {
    for (IR::INode* node = block->Operations.First(); node != nullptr;) {
        IR::INode* following = node->ListNext();
        if (IR::TextureOperation* texOp = BindlessTexture(node)) {
            ConvertToArrayOgl(arena, resourceManager, texOp);
        }
        node = following;
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessToArray
