/*
 * Walks one block and replaces the run-time handles of operations flagged Bindless, working from
 * source 0, where the handle sits. RunPass first tries a static conversion: the handle is traced
 * back to constant-buffer words, which are packed into a handle and a slot integer, and SetHandle
 * asks the resource manager for the matching binding. If that fails, the operation becomes a
 * clamped index into fixed arrays, and if the handle's origin rules this out too, its results
 * become zero. A conversion step that returns false has changed nothing, so the next step can
 * start from the same operation.
 */
#include "shader/translation/Optimizations/BindlessElimination.h"

#include <cstdint>
#include <string>

#include "shader/translation/Optimizations/Utils.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderProperties.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessElimination {

namespace {

using IR::Instruction;
using IR::OperandType;
using IR::TextureFlags;

// Equals 4 << 28. PackHandle is called with forms 1 to 3 in those bits, so this key stays apart
// from packed handles whose parts fit their fields.
constexpr int DirectHandle = 0x40000000;
constexpr int DirectArrayLength = 32;

// Texture word offset | second part << 14 | form << 28, wrapping like the 32-bit word it is.
int PackHandle(int textureWord, int secondPart, int form) {
    // Texture word 8, second part 12 and form 1 give 8 | 0x30000 | 0x10000000 = 0x10030008. The
    // texture offset and the second part must each stay below 1 << 14, or they spill into the
    // neighbouring field. The shifts are done unsigned so that no bit is shifted into the sign of
    // an int.
    const std::uint32_t packed = static_cast<std::uint32_t>(textureWord) |
                                 static_cast<std::uint32_t>(secondPart) << 14 | static_cast<std::uint32_t>(form) << 28;
    return static_cast<int>(packed);
}

bool IsCbuf(const IR::Operand* operand) { return operand->Type == OperandType::ConstantBuffer; }
bool IsConst(const IR::Operand* operand) { return operand->Type == OperandType::Constant; }

// Null when a phi wrote the operand, so callers test the result before they use it.
IR::Operation* AssigningOperation(const IR::Operand* operand) { return IR::As<IR::Operation>(operand->Assigner); }

// Compares values and not pointers, so separate operand objects for the same word still match.
bool AreBothEqualConstantBuffers(const IR::Operand* a, const IR::Operand* b) {
    return IsCbuf(a) && IsCbuf(b) && a->Value == b->Value;
}

// Two locals written by BitwiseOr operations over the same pair of constant-buffer words.
bool IsSameOperand(const IR::Operand* a, const IR::Operand* b) {
    if (a->Type != OperandType::LocalVariable || b->Type != OperandType::LocalVariable) {
        return false;
    }
    const IR::Operation* opA = AssigningOperation(a);
    const IR::Operation* opB = AssigningOperation(b);
    if (opA == nullptr || opB == nullptr || opA->Instruction != Instruction::BitwiseOr ||
        opB->Instruction != Instruction::BitwiseOr || opA->SourcesCount() < 2 || opB->SourcesCount() < 2) {
        return false;
    }
    // The sources are compared in order, so a | b does not match b | a. A miss only means that the
    // phi is not resolved statically.
    return AreBothEqualConstantBuffers(opA->GetSource(0), opB->GetSource(0)) &&
           AreBothEqualConstantBuffers(opA->GetSource(1), opB->GetSource(1));
}

// The operation standing for node: the node itself, or for a phi whose sources all compute the
// same handle, the operation writing its first source.
IR::Operation* TryGetOperation(IR::INode* node) {
    if (IR::Operation* operation = IR::As<IR::Operation>(node)) {
        return operation;
    }
    IR::PhiNode* phi = IR::As<IR::PhiNode>(node);
    if (phi == nullptr || phi->SourcesCount() == 0) {
        return nullptr;
    }
    IR::Operand* first = phi->GetSource(0);
    // One binding can stand for the phi only if the handle is the same whichever path was taken,
    // so every further source is compared with the first. A phi with a single source skips the
    // loop and is accepted without a comparison.
    for (int i = 1; i < phi->SourcesCount(); ++i) {
        if (!IsSameOperand(phi->GetSource(i), first)) {
            return nullptr;
        }
    }
    // Can still be null for a single-source phi whose source no operation wrote; the caller checks
    // for that.
    return AssigningOperation(first);
}

// The constant-buffer side of a BitwiseAnd with mask, or none.
IR::Operand* GetSourceForMaskedHandle(const IR::Operation* andOp, int mask) {
    if (andOp->SourcesCount() < 2) {
        return nullptr;
    }
    IR::Operand* x = andOp->GetSource(0);
    IR::Operand* y = andOp->GetSource(1);
    // With constant-buffer words on both sides there is no literal to compare with mask, so the
    // choice goes by slot: a first source in slot 1 yields the second source, any other first
    // source is returned itself.
    if (IsCbuf(x) && IsCbuf(y)) {
        return x->GetCbufSlot() == 1 ? y : x;
    }
    if (IsCbuf(x) && IsConst(y) && y->Value == mask) {
        return x;
    }
    if (IsConst(x) && x->Value == mask && IsCbuf(y)) {
        return y;
    }
    return nullptr;
}

bool IsTextureQuery(Instruction inst) { return IR::InstructionExtensions::IsTextureQuery(inst); }
bool IsImage(Instruction inst) { return IR::InstructionExtensions::IsImage(inst); }

// Settles the operation's type first, because the binding is looked up by that type. The handle is
// either a plain word offset or a PackHandle value, and slot carries the texture's slot in its low
// half and, for two-part handles, a non-zero upper half.
void SetHandle(IR::IrArena& arena, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor,
               IR::TextureOperation* texOp, int handle, int slot, bool rewriteSamplerType, bool isImage) {
    if (rewriteSamplerType) {
        const SamplerType answered = gpuAccessor.QuerySamplerType(handle, slot);
        // A query takes whatever type the accessor reports. Other operations keep theirs, except
        // for the buffer case below, because their coordinate sources were laid out for the type
        // they already have.
        if (IsTextureQuery(texOp->Instruction)) {
            texOp->Type = answered;
        } else if (texOp->Type == SamplerType::TextureBuffer && answered == SamplerType::Texture1D) {
            // A 1D texture bound where a buffer was expected: sample it as a one-row 2D texture.
            texOp->InsertSource(2, IR::OperandHelper::Const(arena, 0));
            // An integer fetch from a 2D texture needs a level of detail, which a buffer fetch
            // does not have. The sources go from handle, x to handle, x, 0, 0: the row was
            // inserted at 2, so the level belongs at 3. Images take no level and skip this.
            if (!isImage && HasFlag(texOp->Flags, TextureFlags::IntCoords) &&
                !HasFlag(texOp->Flags, TextureFlags::LodLevel)) {
                texOp->Flags |= TextureFlags::LodLevel;
                texOp->InsertSource(3, IR::OperandHelper::Const(arena, 0));
            }
            texOp->Type = SamplerType::Texture2D;
        }
    }
    // The Bindless flag is masked out of the lookup, since what is requested here is an ordinary
    // binding of one element.
    const SetBindingPair binding = resourceManager.GetTextureOrImageBinding(
        texOp->Instruction, texOp->Type, texOp->Format, texOp->Flags & ~TextureFlags::Bindless, slot, handle, 1, false);
    texOp->SetBinding(binding);
}

// Recognises a handle held in one constant-buffer word, or a BitwiseOr of a texture part (low 20
// bits) and a sampler part (high 12 bits). The operation is modified only through SetHandle, right
// before returning true.
bool TryConvertTexture(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager,
                       IGpuAccessor& gpuAccessor, IR::TextureOperation* texOp) {
    IR::Operand* handle = texOp->GetSource(0);
    if (IR::Operation* shuffle = AssigningOperation(handle);
        shuffle != nullptr && shuffle->Instruction == Instruction::Shuffle && shuffle->SourcesCount() > 0) {
        // The handle may reach the operation through a Shuffle; tracing continues from the value
        // being shuffled.
        handle = shuffle->GetSource(0);
    }
    handle = Utils::FindLastOperation(handle, block);
    // Only these cases need the accessor's answer: a buffer type may really be a 1D texture, and
    // the two queries take their type from the bound texture.
    const bool rewrite = texOp->Type == SamplerType::TextureBuffer ||
                         texOp->Instruction == Instruction::TextureQuerySamples ||
                         texOp->Instruction == Instruction::TextureQuerySize;
    // A single word holds both parts, so its offset is passed unpacked, with zero form bits and a
    // zero upper half in the slot.
    if (IsCbuf(handle)) {
        SetHandle(arena, resourceManager, gpuAccessor, texOp, handle->GetCbufOffset(), handle->GetCbufSlot(), rewrite,
                  false);
        return true;
    }
    // TryGetOperation also sees through a phi here, provided that its sources combine the same two
    // words.
    IR::Operation* orOp = TryGetOperation(handle->Assigner);
    if (orOp == nullptr || orOp->Instruction != Instruction::BitwiseOr || orOp->SourcesCount() < 2) {
        return false;
    }
    IR::Operand* src0 = Utils::FindLastOperation(orOp->GetSource(0), block);
    IR::Operand* src1 = Utils::FindLastOperation(orOp->GetSource(1), block);
    // Moves a constant to the second position, so the constant sampler form below has to be looked
    // for in src1 alone.
    if (IsConst(src0) && !IsConst(src1)) {
        std::swap(src0, src1);
    }
    // Form 1 means two whole or masked words, 2 a sampler word shifted left by 20, and 3 a sampler
    // part given as a constant. From here on src0 is to end up as the texture word and src1 as the
    // sampler part.
    int form = 1;
    IR::Operation* a = AssigningOperation(src0);
    IR::Operation* b = AssigningOperation(src1);
    if (a != nullptr) {
        if (b != nullptr && a->Instruction == Instruction::BitwiseAnd && b->Instruction == Instruction::BitwiseAnd) {
            // The OR may list its halves in either order, so the low mask is tried on a and the
            // high mask on b, then the other way round. Both must match in the same attempt; a
            // half match from the first one is overwritten by the second.
            src0 = GetSourceForMaskedHandle(a, 0xFFFFF);
            src1 = GetSourceForMaskedHandle(b, static_cast<int>(0xFFF00000u));
            if (src0 == nullptr || src1 == nullptr) {
                src0 = GetSourceForMaskedHandle(b, 0xFFFFF);
                src1 = GetSourceForMaskedHandle(a, static_cast<int>(0xFFF00000u));
            }
            if (src0 == nullptr || src1 == nullptr) {
                return false;
            }
        } else if (a->Instruction == Instruction::ShiftLeft && a->SourcesCount() == 2 && IsConst(a->GetSource(1)) &&
                   a->GetSource(1)->Value == 20) {
            // In (s << 20) | t the sampler comes first, so the two are exchanged to keep the
            // texture word in src0. The shifted value s must itself be a constant-buffer operand,
            // as it is not traced any further.
            IR::Operand* shifted = a->GetSource(0);
            src0 = src1;
            src1 = shifted;
            form = 2;
        }
    } else if (b != nullptr && b->Instruction == Instruction::ShiftLeft && b->SourcesCount() == 2 &&
               IsConst(b->GetSource(1)) && b->GetSource(1)->Value == 20) {
        src1 = b->GetSource(0);
        form = 2;
    } else if (IsConst(src1) && (static_cast<std::uint32_t>(src1->Value) & 0xFFFFFu) == 0) {
        // A constant with any of its low 20 bits set would also alter the texture part, so it does
        // not qualify as a pure sampler part.
        form = 3;
    }
    if (!IsCbuf(src0)) {
        return false;
    }
    if (form == 3) {
        // The constant 0x00500000 yields sampler part 5; with texture word 8 the packed handle is
        // 8 | 5 << 14 | 3 << 28 = 0x30014008. No sampler slot exists in this form, so the upper
        // half of the slot integer is simply 1.
        const int samplerPart = static_cast<int>((static_cast<std::uint32_t>(src1->Value) >> 20) & 0xFFFu);
        const int packed = PackHandle(src0->GetCbufOffset(), samplerPart, 3);
        SetHandle(arena, resourceManager, gpuAccessor, texOp, packed, src0->GetCbufSlot() | 1 << 16, rewrite, false);
        return true;
    }
    if (!IsCbuf(src1)) {
        return false;
    }
    const int packed = PackHandle(src0->GetCbufOffset(), src1->GetCbufOffset(), form);
    // The sampler slot is stored plus one, so that slot 0 still differs from the empty upper half
    // of a single-word handle. Texture slot 2 with sampler slot 3 gives 2 | 4 << 16 = 0x40002.
    const int slot = src0->GetCbufSlot() | (src1->GetCbufSlot() + 1) << 16;
    SetHandle(arena, resourceManager, gpuAccessor, texOp, packed, slot, rewrite, false);
    return true;
}

// Images have no sampler part, so only a handle held in a single constant-buffer word is accepted.
bool TryConvertImage(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager,
                     IGpuAccessor& gpuAccessor, IR::TextureOperation* texOp) {
    IR::Operand* handle = Utils::FindLastOperation(texOp->GetSource(0), block);
    if (!IsCbuf(handle)) {
        return false;
    }
    const int offset = handle->GetCbufOffset();
    const int slot = handle->GetCbufSlot();
    // The format is part of the binding lookup, so an unknown one is resolved from the bound
    // descriptor's offset and slot before SetHandle runs. Atomics use their own query, which also
    // depends on the Metal flag.
    if (texOp->Format == TextureFormat::Unknown) {
        if (texOp->Instruction == Instruction::ImageAtomic) {
            const bool metal = HasFlag(texOp->Flags, TextureFlags::AtomicMetal);
            texOp->Format = StructuredIr::ShaderProperties::GetTextureFormatAtomic(gpuAccessor, offset, slot, metal);
        } else {
            texOp->Format = StructuredIr::ShaderProperties::GetTextureFormat(gpuAccessor, offset, slot);
        }
    }
    SetHandle(arena, resourceManager, gpuAccessor, texOp, offset, slot, texOp->Type == SamplerType::TextureBuffer,
              true);
    return true;
}

// Returns false for other kinds of instruction and for an operation without sources, which has no
// handle to trace.
bool TryConvertBindless(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager,
                        IGpuAccessor& gpuAccessor, IR::TextureOperation* texOp) {
    if (texOp->SourcesCount() == 0) {
        return false;
    }
    if (texOp->Instruction == Instruction::TextureSample || IsTextureQuery(texOp->Instruction)) {
        return TryConvertTexture(arena, block, resourceManager, gpuAccessor, texOp);
    }
    if (IsImage(texOp->Instruction)) {
        return TryConvertImage(arena, block, resourceManager, gpuAccessor, texOp);
    }
    return false;
}

// Accepts a constant-buffer word or a value loaded directly from an input or a storage buffer. A
// handle computed in any other way is refused.
bool IsBindlessAccessAllowed(const IR::Operand* operand) {
    if (IsCbuf(operand)) {
        return true;
    }
    const IR::Operation* load = AssigningOperation(operand);
    return load != nullptr && load->Instruction == Instruction::Load &&
           (load->StorageKind == IR::StorageKind::Input || load->StorageKind == IR::StorageKind::StorageBuffer);
}

// Successive calls with the same node keep their call order, so a later operation can use the
// result of an earlier one.
IR::Operand* InsertBefore(IR::IrArena& arena, IR::INode* node, Instruction inst, IR::OperandView sources) {
    IR::Operand* dest = IR::OperandHelper::Local(arena);
    node->List()->AddBefore(node, IR::Operation::New(arena, inst, dest, sources));
    return dest;
}

// Indexes the 32-entry "direct" texture (and sampler) arrays with the run-time handle.
bool GenerateBindlessAccess(IR::IrArena& arena, ResourceManager& resourceManager, IR::TextureOperation* texOp,
                            IR::INode* node) {
    if (texOp->SourcesCount() == 0) {
        return false;
    }
    IR::Operand* handle = texOp->GetSource(0);
    // For a phi, each source has to pass the check, except that a source which is again a phi is
    // accepted without being followed. All checks come before the first insertion, so a refusal
    // leaves the block as it was.
    if (IR::PhiNode* phi = IR::As<IR::PhiNode>(handle->Assigner)) {
        for (int i = 0; i < phi->SourcesCount(); ++i) {
            IR::Operand* source = phi->GetSource(i);
            if (!IR::Is<IR::PhiNode>(source->Assigner) && !IsBindlessAccessAllowed(source)) {
                return false;
            }
        }
    } else if (!IsBindlessAccessAllowed(handle)) {
        return false;
    }
    IR::Operand* textureMask = IR::OperandHelper::Const(arena, 0xFFFFF);
    // Handle 0x00500007 splits into texture 7 and sampler 5.
    IR::Operand* texturePart = InsertBefore(arena, node, Instruction::BitwiseAnd, {handle, textureMask});
    IR::Operand* shift = IR::OperandHelper::Const(arena, 20);
    IR::Operand* samplerPart = InsertBefore(arena, node, Instruction::ShiftRightU32, {handle, shift});
    IR::Operand* last = IR::OperandHelper::Const(arena, DirectArrayLength - 1);
    // The index is known only at run time and must stay within the 32 entries: 7 stays 7, while 40
    // becomes 31. The unsigned minimum leaves no negative case.
    IR::Operand* textureIndex = InsertBefore(arena, node, Instruction::MinimumU32, {texturePart, last});
    texOp->SetSource(0, textureIndex);

    const bool isImage = IsImage(texOp->Instruction);
    const TextureFlags flags = texOp->Flags & ~TextureFlags::Bindless;
    const SetBindingPair textureBinding = resourceManager.GetTextureOrImageBinding(
        texOp->Instruction, texOp->Type, texOp->Format, flags, 0, DirectHandle, DirectArrayLength, !isImage);
    // An image needs the texture index alone, so it is finished here.
    if (isImage) {
        texOp->TurnIntoArray(textureBinding);
        return true;
    }
    IR::Operand* lastSampler = IR::OperandHelper::Const(arena, DirectArrayLength - 1);
    IR::Operand* samplerIndex = InsertBefore(arena, node, Instruction::MinimumU32, {samplerPart, lastSampler});
    // Goes in directly after the texture index, which moves the coordinates and other sources up
    // by one place.
    texOp->InsertSource(1, samplerIndex);
    const SetBindingPair samplerBinding =
        resourceManager.GetTextureOrImageBinding(texOp->Instruction, SamplerType::None, texOp->Format,
                                                 TextureFlags::None, 0, DirectHandle, DirectArrayLength, false);
    texOp->TurnIntoArray(textureBinding, samplerBinding);
    return true;
}

// Used for the log message; image names also depend on the component type of the format.
std::string TypeName(const IR::TextureOperation* texOp) {
    if (IsImage(texOp->Instruction)) {
        return SamplerTypeExtensions::GetGlslImageTypeName(texOp->Type,
                                                           TextureFormatExtensions::GetComponentType(texOp->Format));
    }
    return SamplerTypeExtensions::GlslTextureTypeName(texOp->Type);
}

// The handle cannot be bound: the results read as zero and the operation goes.
void ReplaceByZero(IR::IrArena& arena, IGpuAccessor& gpuAccessor, IR::TextureOperation* texOp, IR::INode* node) {
    gpuAccessor.Log("Failed to find handle source for bindless access of type \"" + TypeName(texOp) + "\".");
    for (int i = 0; i < texOp->DestsCount(); ++i) {
        IR::Operand* dest = texOp->GetDest(i);
        // A destination slot can be empty, in which case nothing reads it and no copy is needed.
        if (dest == nullptr) {
            continue;
        }
        IR::Operand* zero = IR::OperandHelper::Const(arena, 0);
        node->List()->AddBefore(node, IR::Operation::New(arena, Instruction::Copy, dest, {zero}));
    }
    // Comes last, because the node marks the place where the copies are inserted.
    Utils::DeleteNode(node, texOp);
}

}  // namespace

void RunPass(IR::IrArena& arena, IR::BasicBlock* block, ResourceManager& resourceManager, IGpuAccessor& gpuAccessor) {
    for (IR::INode* node = block->Operations.First(); node != nullptr;) {
        // Read before any conversion, since ReplaceByZero may delete the node. New operations are
        // inserted ahead of the node, so this walk does not visit them.
        IR::INode* following = node->ListNext();
        IR::TextureOperation* texOp = IR::As<IR::TextureOperation>(node);
        if (texOp == nullptr || !HasFlag(texOp->Flags, TextureFlags::Bindless)) {
            node = following;
            continue;
        }
        if (TryConvertBindless(arena, block, resourceManager, gpuAccessor, texOp)) {
            node = following;
            continue;
        }
        // Must stand before the array fallback, which would otherwise accept a Metal atomic whose
        // handle comes from an input or a storage buffer.
        if (texOp->Instruction == Instruction::ImageAtomic && HasFlag(texOp->Flags, TextureFlags::AtomicMetal)) {
            throw TranslatorException(FailureKind::NotSupported,
                                      "Metal image atomics require a statically resolved image handle.");
        }
        if (!GenerateBindlessAccess(arena, resourceManager, texOp, node)) {
            ReplaceByZero(arena, gpuAccessor, texOp, node);
        }
        node = following;
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::BindlessElimination
