// ALD, AST, IPA, OUT, AL2P and ISBERD.

#include <optional>

#include <fmt/format.h>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/AttributeMap.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitAttribute.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::IoVariable;
using IntermediateRepresentation::StorageKind;

namespace {

// Translates attribute loads, stores and interpolation, and the emission of vertices and
// primitives. The thin emitters at the end decode an instruction and pass plain values to EmitAld,
// EmitAst, EmitIpa and EmitOut, which hold the logic. Static offsets of fixed-function attributes
// go through FixedFuncToUserAttribute, which moves them to a free user attribute, before
// AttributeMap generates the access. Indexed loads and stores bypass both and address the
// user-defined array by a vector and element computed at run time.
constexpr std::int32_t kPrimitiveId = 0x060;
constexpr std::int32_t kPositionX = 0x070;
constexpr std::int32_t kPositionY = 0x074;
constexpr std::int32_t kUserAttributeBase = 0x080;
// Exclusive end: 0x200 bytes at 16 per vector make locations 0 to 31.
constexpr std::int32_t kUserAttributeEnd = 0x280;
constexpr std::int32_t kTessCoordX = 0x2F0;
constexpr std::int32_t kTessCoordY = 0x2F4;
constexpr std::int32_t kInstanceId = 0x2F8;
constexpr std::int32_t kVertexId = 0x2FC;

Translation::AttributeUsage& GetAttributeUsage(EmitterContext& context) {
    // The context's own program comes first, with the translator context's program as the
    // fallback; having neither is an error.
    if (context.Program.IsValid()) {
        return context.Program.GetAttributeUsage();
    }
    if (context.TranslatorContext != nullptr && context.TranslatorContext->Program.IsValid()) {
        return context.TranslatorContext->Program.GetAttributeUsage();
    }
    ThrowInvalidOperation("The emitter context has no decoded program.");
}

// An empty result means the id needs no conversion and the caller reads the attribute table
// instead.
std::optional<Operand*> TryConvertIdToIndexForVulkan(EmitterContext& context, std::int32_t attr) {
    if (context.TranslatorContext == nullptr ||
        context.TranslatorContext->Options.TargetApi != Translation::TargetApi::Vulkan) {
        return std::nullopt;
    }
    // The indices exist in vertex shaders only; other stages read the attribute table's answer.
    if (context.Definitions().Stage != ShaderStage::Vertex) {
        return std::nullopt;
    }
    if (attr == kInstanceId) {
        Operand* instanceIndex = context.Load(StorageKind::Input, IoVariable::InstanceIndex);
        Operand* baseInstance = context.Load(StorageKind::Input, IoVariable::BaseInstance);
        // Vulkan's instance index includes the base instance while the guest id counts from zero:
        // with a base of 10, the third instance has index 12 and reads 2.
        return context.ISubtract(instanceIndex, baseInstance);
    }
    if (attr == kVertexId) {
        return context.Load(StorageKind::Input, IoVariable::VertexIndex);
    }
    return std::nullopt;
}

// User-attribute vector and element of the byte address in `ra` plus 4 * word, as the indexed
// forms read them.
std::pair<Operand*, Operand*> IndexedUserAttribute(EmitterContext& context, int ra, int word) {
    Operand* address = GetGpr(context, static_cast<std::uint32_t>(ra));
    // Word i of a multi-word access is the element after word i - 1.
    Operand* base = context.Const(kUserAttributeBase - 4 * word);
    // Subtracting a base lowered by 4 * word adds the word offset in the same step. Address 0x094
    // with word 1 has base 0x07C and relative offset 0x18, which gives vector 1 and element (0x18
    // >> 2) & 3 = 2.
    Operand* relative = context.ISubtract(address, base);
    Operand* four = context.Const(4);
    Operand* vector = context.ShiftRightU32(relative, four);
    Operand* two = context.Const(2);
    Operand* words = context.ShiftRightU32(relative, two);
    Operand* three = context.Const(3);
    Operand* element = context.BitwiseAnd(words, three);
    return {vector, element};
}

// In OpenGL and Vulkan this component holds the reciprocal of the clip-space w, which is why
// EmitIpa multiplies by it.
Operand* LoadFragCoordW(EmitterContext& context) {
    Operand* w = context.Const(3);
    return context.Load(StorageKind::Input, IoVariable::FragmentCoord, w);
}

}  // namespace

// The primitive id and the tessellation coordinates do not belong to a vertex, so their loads must
// carry no vertex index.
bool HasPrimitiveVertex(std::int32_t offset) {
    return offset != kPrimitiveId && offset != kTessCoordX && offset != kTessCoordY;
}

// Three fixed-function ranges are given consecutive numbers: 0x2E8 is 0, 0x280..0x2BF are 1 to 4
// and 0x300..0x39F are 5 to 14. Any other offset comes back unchanged, so callers may pass
// whatever they have.
std::int32_t FixedFuncToUserAttribute(EmitterContext& context, std::int32_t offset, bool isOutput) {
    std::int32_t base;
    std::int32_t firstIndex;
    if (offset == 0x2E8) {
        base = 0x2E8;
        firstIndex = 0;
    } else if (offset >= 0x280 && offset < 0x2C0) {
        base = 0x280;
        firstIndex = 1;
    } else if (offset >= 0x300 && offset < 0x3A0) {
        base = 0x300;
        firstIndex = 5;
    } else {
        return offset;
    }
    const std::int32_t wanted = firstIndex + ((offset - base) >> 4);
    const std::int32_t free = GetAttributeUsage(context).GetFreeUserAttribute(isOutput, wanted);
    if (free >= 0 && free < 16) {
        // Keeps the byte position inside the vector. Offset 0x294 asks for number 2; if slot 9
        // comes back, the result is 0x080 + 0x90 + 4 = 0x114.
        return kUserAttributeBase + 16 * free + (offset & 0xF);
    }
    // Without a slot from 0 to 15 the original offset is returned, so translation goes on after
    // the warning.
    LogWarning(context, fmt::format("No enough user attributes for fixed attribute offset 0x{:X}.",
                                    static_cast<std::uint32_t>(offset)));
    return offset;
}

void EmitAld(EmitterContext& context, int rd, int ra, int rb, std::int32_t offset, int size, bool isPerPatch,
             bool isOutput, bool indexed) {
    const Translation::ShaderDefinitions& definitions = context.Definitions();
    bool hasVertex = AttributeMap::HasPrimitiveVertex(definitions.Stage, isOutput) && !isPerPatch;
    // The offset test applies to static addresses only; an indexed address is not known until the
    // shader runs.
    if (!indexed) {
        hasVertex = hasVertex && HasPrimitiveVertex(offset);
    }
    Operand* primVertex = nullptr;
    if (hasVertex) {
        Operand* vertexReg = GetGpr(context, static_cast<std::uint32_t>(rb));
        // Copied to a temporary because the loop may overwrite the vertex register: a four-word
        // load into r2 with the vertex in r3 replaces r3 on its second word.
        primVertex = context.Copy(vertexReg);
    }

    // `size` is the word count minus one, so 3 loads four words.
    for (int i = 0; i <= size; i++) {
        const int r = rd + i;
        // A load running up to the zero register stops there, since nothing can be written to it
        // or past it.
        if (r == InstView::RegisterZero) {
            break;
        }
        Operand* value;
        if (indexed) {
            const auto [vector, element] = IndexedUserAttribute(context, ra, i);
            const StorageKind kind = isOutput ? StorageKind::Output : StorageKind::Input;
            value = primVertex != nullptr ? context.Load(kind, IoVariable::UserDefined, primVertex, vector, element)
                                          : context.Load(kind, IoVariable::UserDefined, vector, element);
        } else {
            const std::int32_t attr = FixedFuncToUserAttribute(context, offset + 4 * i, isOutput);
            // The tessellation coordinates are inputs, so they are read as such even when the
            // instruction asks for outputs.
            const bool out = isOutput && attr != kTessCoordX && attr != kTessCoordY;
            if (rb == static_cast<int>(InstView::RegisterZero) || isPerPatch) {
                std::optional<Operand*> id;
                // Only inputs outside a patch can be the vertex or instance id.
                if (!isPerPatch && !out) {
                    id = TryConvertIdToIndexForVulkan(context, attr);
                }
                if (id) {
                    value = *id;
                } else {
                    value = AttributeMap::GenerateAttributeLoad(context, primVertex, attr, out, isPerPatch);
                    if (attr == kPrimitiveId && definitions.GraphicsState.HalvePrimitiveId) {
                        Operand* one = context.Const(1);
                        // Halves the id, so that primitives 6 and 7 both read 3.
                        value = context.ShiftRightS32(value, one);
                    }
                }
            } else {
                // A stage without primitive vertices reads no vertex register: the ids convert as
                // without one (the table's vertex and instance ids have no Vulkan built-in).
                std::optional<Operand*> id;
                if (primVertex == nullptr && !out) {
                    id = TryConvertIdToIndexForVulkan(context, attr);
                }
                value = id ? *id : AttributeMap::GenerateAttributeLoad(context, primVertex, attr, out, false);
            }
        }
        Operand* dest = GetGpr(context, static_cast<std::uint32_t>(r));
        context.Copy(dest, value);
    }
}

void EmitAst(EmitterContext& context, int ra, int rd, std::int32_t offset, int size, bool isPerPatch, bool indexed) {
    // Fragment shaders write no user attributes: the store is dropped with the attribute table's
    // warning, as the non-indexed form is (compute shaders fail in the code generator).
    const ShaderStage stage = context.Definitions().Stage;
    if (indexed && stage == ShaderStage::Fragment) {
        LogWarning(context, fmt::format("Attribute offset 0x{:X} ({}) is not valid for stage {}.",
                                        static_cast<std::uint32_t>(kUserAttributeBase),
                                        EnumToString(IoVariable::UserDefined), EnumToString(stage)));
        return;
    }
    // The bound includes the zero register because it is a valid source for a store, whereas
    // EmitAld has to stop before it.
    for (int i = 0; i <= size && rd + i <= static_cast<int>(InstView::RegisterZero); i++) {
        if (indexed) {
            const auto [vector, element] = IndexedUserAttribute(context, ra, i);
            Operand* invocation = nullptr;
            // Tessellation control outputs are arrays over vertices, and an invocation may write
            // only its own vertex, so its id becomes the index. Other stages pass null.
            if (context.Definitions().Stage == ShaderStage::TessellationControl) {
                invocation = context.Load(StorageKind::Input, IoVariable::InvocationId);
            }
            Operand* value = GetGpr(context, static_cast<std::uint32_t>(rd + i));
            context.Store(StorageKind::Output, IoVariable::UserDefined, invocation, vector, element, value);
        } else {
            const std::int32_t attr = offset + 4 * i;
            // Usage is looked up under the original offset, before the remapping below. The first
            // word not in use ends the whole store, not just its own part.
            if (!GetAttributeUsage(context).IsUsedOutputAttribute(attr)) {
                break;
            }
            const std::int32_t target = FixedFuncToUserAttribute(context, attr, true);
            Operand* value = GetGpr(context, static_cast<std::uint32_t>(rd + i));
            AttributeMap::GenerateAttributeStore(context, target, isPerPatch, value);
        }
    }
}

void EmitIpa(EmitterContext& context, Operand* index, std::int32_t offset, int mode, int rb, bool saturate, int rd) {
    const Translation::ShaderDefinitions& definitions = context.Definitions();
    Operand* value;
    bool fixedFunction = false;
    // A register index always addresses user attributes. The location is unknown here, so the
    // value is multiplied by the fragment's w without consulting the interpolation type.
    if (index != nullptr) {
        Operand* base = context.Const(kUserAttributeBase);
        Operand* relative = context.ISubtract(index, base);
        Operand* four = context.Const(4);
        Operand* vector = context.ShiftRightU32(relative, four);
        Operand* two = context.Const(2);
        Operand* words = context.ShiftRightU32(relative, two);
        Operand* three = context.Const(3);
        Operand* element = context.BitwiseAnd(words, three);
        Operand* attribute = context.Load(StorageKind::Input, IoVariable::UserDefined, vector, element);
        Operand* w = LoadFragCoordW(context);
        value = context.FPMultiply(attribute, w, Instruction::FP32);
    } else {
        if ((offset >= 0x280 && offset < 0x2A0) || offset == 0x2E8 || (offset >= 0x300 && offset < 0x3A0)) {
            const std::int32_t attr = FixedFuncToUserAttribute(context, offset, false);
            value = AttributeMap::GenerateAttributeLoad(context, nullptr, attr, false, false);
            // Marks a value that has not been multiplied by the fragment's w, so the
            // multiplication by rb further down must be skipped for it.
            fixedFunction = true;
        } else if (offset >= 0x2A0 && offset < 0x2C0) {
            // Back colours are not passed on: opaque black.
            value = context.ConstF(((offset >> 2) & 3) == 3 ? 1.0f : 0.0f);
            // The component is (offset >> 2) & 3: 0x2AC gives 3, the alpha, and so 1.0, while
            // 0x2A4 gives 1 and so 0.0. A constant must not be scaled by rb either.
            fixedFunction = true;
        } else {
            value = AttributeMap::GenerateAttributeLoad(context, nullptr, offset, false, false);
        }

        // Tests the offset the instruction named, not the remapped one, so a fixed-function
        // attribute moved into the user range does not enter this branch.
        if (offset >= kUserAttributeBase && offset < kUserAttributeEnd) {
            // Offset 0x0A4 gives 0x24 >> 4 = location 2.
            const int location = (offset - kUserAttributeBase) >> 4;
            if (definitions.ImapTypes[static_cast<std::size_t>(location)].GetFirstUsedType() ==
                Translation::PixelImap::Perspective) {
                // The host's value is already perspective-corrected; multiplying by 1/w gives the
                // value over w that the guest's interpolation yields. In mode 1 a shader that
                // passes w in rb then gets the corrected value back, as (a / w) * w = a.
                Operand* w = LoadFragCoordW(context);
                value = context.FPMultiply(value, w, Instruction::FP32);
            }
        } else if (offset == kPositionX || offset == kPositionY) {
            Operand* renderScaleField = context.Const(5);
            Operand* renderScaleElement = context.Const(0);
            Operand* renderScale = context.Load(StorageKind::ConstantBuffer, 0, renderScaleField, renderScaleElement);
            // The host position is in scaled pixels, so it is brought back to the guest's
            // resolution: at a scale of 2, x = 201 reads as 100.5.
            value = context.FPDivide(value, renderScale, Instruction::FP32);
            if (offset == kPositionY && context.TranslatorContext != nullptr &&
                context.TranslatorContext->Options.TargetApi != Translation::TargetApi::OpenGL &&
                definitions.GraphicsState.YNegate) {
                Operand* viewportField = context.Const(3);
                Operand* heightElement = context.Const(1);
                Operand* height = context.Load(StorageKind::ConstantBuffer, 0, viewportField, heightElement);
                // Flips y after the scale has been removed: with a height of 720, 10.5 becomes
                // 709.5. Under OpenGL no flip is made here.
                value = context.FPSubtract(height, value, Instruction::FP32);
            }
        } else if (offset == kPrimitiveId && definitions.GraphicsState.HalvePrimitiveId) {
            Operand* one = context.Const(1);
            value = context.ShiftRightS32(value, one);
        }
    }

    // Mode 1 scales by rb, but never for the fixed-function values marked above.
    if (mode == 1 && !fixedFunction) {
        Operand* multiplier = GetGpr(context, static_cast<std::uint32_t>(rb));
        value = context.FPMultiply(value, multiplier, Instruction::FP32);
    }
    // Saturation comes last so that it clamps the final product; clamping before the
    // multiplication could let the result leave 0 to 1.
    if (saturate) {
        value = context.FPSaturate(value, Instruction::FP32);
    }
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(rd));
    context.Copy(dest, value);
}

void EmitOut(EmitterContext& context, bool emit, bool cut) {
    // With neither flag set there is nothing to do, so the instruction is dropped with a warning.
    if (!emit && !cut) {
        LogWarning(context, "Invalid OUT encoding.");
        return;
    }
    // Vertices and primitives are emitted by geometry shaders only.
    const ShaderStage stage = context.Definitions().Stage;
    if (stage != ShaderStage::Geometry) {
        LogWarning(context, fmt::format("Out instruction is not valid on \"{}\" stage.", EnumToString(stage)));
        return;
    }
    if (emit) {
        if (context.Definitions().BeforeFragment) {
            Operand* oldX = nullptr;
            Operand* oldY = nullptr;
            Operand* oldZ = nullptr;
            // Rewrites the output position for the host and hands the shader's own components back
            // through its arguments, so it must run before the vertex is emitted.
            context.PrepareForVertexReturn(oldX, oldY, oldZ);
            context.EmitVertex();
            // The shader goes on with the position it computed.
            Operand* old[] = {oldX, oldY, oldZ};
            for (int i = 0; i < 3; i++) {
                // A component still null was not handed back, so there is nothing to restore.
                if (old[i] == nullptr) {
                    continue;
                }
                Operand* component = context.Const(i);
                context.Store(StorageKind::Output, IoVariable::Position, component, old[i]);
            }
        } else {
            context.EmitVertex();
        }
    }
    // Comes after the emission, so an instruction with both flags includes its vertex in the
    // primitive before ending it.
    if (cut) {
        context.EndPrimitive();
    }
}

// ---- Emitters ----------------------------------------------------------------------------

void Ald(EmitterContext& context) {
    const InstAld op = context.GetOp<InstAld>();
    // The vertex register of a load is the third source, passed as rb.
    EmitAld(context, static_cast<int>(op.Dest()), static_cast<int>(op.SrcA()), static_cast<int>(op.SrcC()),
            static_cast<std::int32_t>(op.Imm11()), static_cast<int>(op.AlSize()), op.P(), op.O(), op.Phys());
}

void Ast(EmitterContext& context) {
    const InstAst op = context.GetOp<InstAst>();
    // For a store the destination field names the first register to read from, and SrcA holds the
    // address of the indexed form.
    EmitAst(context, static_cast<int>(op.SrcA()), static_cast<int>(op.Dest()), static_cast<std::int32_t>(op.Imm11()),
            static_cast<int>(op.AlSize()), op.P(), op.Phys());
}

void Ipa(EmitterContext& context) {
    const InstIpa op = context.GetOp<InstIpa>();
    // A null index tells EmitIpa to use the static offset.
    Operand* index = op.Idx() ? GetGpr(context, op.SrcA()) : nullptr;
    EmitIpa(context, index, static_cast<std::int32_t>(op.Imm10()), static_cast<int>(op.Mode()),
            static_cast<int>(op.SrcB()), op.Sat(), static_cast<int>(op.Dest()));
}

void OutR(EmitterContext& context) {
    const InstOutR op = context.GetOp<InstOutR>();
    EmitOut(context, op.Emit(), op.Cut());
}

void OutI(EmitterContext& context) {
    const InstOutI op = context.GetOp<InstOutI>();
    EmitOut(context, op.Emit(), op.Cut());
}

void OutC(EmitterContext& context) {
    const InstOutC op = context.GetOp<InstOutC>();
    EmitOut(context, op.Emit(), op.Cut());
}

void Al2p(EmitterContext& context) {
    const InstAl2p op = context.GetOp<InstAl2p>();
    Operand* address = GetGpr(context, op.SrcA());
    Operand* offset = context.Const(op.Imm11());
    // The sum remains a byte offset in the attribute map, the form that the indexed accesses
    // expect: 0x10 plus 0x080 gives 0x090, which IndexedUserAttribute resolves to vector 1,
    // element 0.
    Operand* sum = context.IAdd(address, offset);
    Operand* dest = GetGpr(context, op.Dest());
    context.Copy(dest, sum);
}

void Isberd(EmitterContext& context) {
    const InstIsberd op = context.GetOp<InstIsberd>();
    Operand* vertex = GetGpr(context, op.SrcA());
    Operand* dest = GetGpr(context, op.Dest());
    // The vertex number is passed through unchanged, which suffices because EmitAld uses its
    // vertex register directly as the vertex index.
    context.Copy(dest, vertex);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
