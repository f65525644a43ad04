// Ampere texture sampling, fetch, gather, LOD and size queries; surface loads, stores and
// atomics over the shared surface bodies; and the workgroup barrier.

#include <algorithm>

#include <fmt/format.h>

#include "shader/instructions/InstEmitAmpereTexture.h"
#include "shader/instructions/InstEmitTextureShared.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

namespace {

using Decoders::RegisterType;
using Decoders::TexDim;
using IntermediateRepresentation::Instruction;
using IntermediateRepresentation::TextureFlags;

// Turns texture, surface and barrier instructions into IR, largely by unpacking instruction fields
// into an ordered operand list. A sampling instruction is reduced to its bound form, its modifiers
// are decoded, its two register blocks are gathered, and the operands are pushed in a fixed order;
// the binding is requested only once the sampler type and flags are final, and the results then go
// back to registers. Size and sample queries share the handle decoding and the result writer.
// Surface operations decode their fields and pass them on to common emitters, and several
// unsupported encodings throw instead of being approximated.
AmpereOp Current(const EmitterContext& context) { return AmpereOp(context.CurrentOp.Word, context.CurrentOp.HighWord); }

// The range is half open: first is included and end is not, so 24 and 32 select the eight bits 24
// to 31.
int Field(const AmpereOp& op, unsigned first, unsigned end) { return static_cast<int>(op.Field(first, end)); }

// A copy of register r, or the constant 0 for RZ and past it.
Operand* Take(EmitterContext& context, int r) {
    if (r >= 255) {
        return context.Const(0);
    }
    Operand* reg = context.Register(r, RegisterType::General);
    // Copying fixes the value at this point, so a result written later to the same register cannot
    // change a source already gathered.
    return context.Copy(reg);
}

// The signed field of `bits` bits at `offset` of `packed`.
Operand* SignedField(EmitterContext& context, Operand* packed, int offset, int bits) {
    // The extract repeats the top bit of the field: a 4-bit 0xE yields -2 and a 6-bit 0x3F yields
    // -1.
    Operand* at = context.Const(offset);
    Operand* width = context.Const(bits);
    return context.BitfieldExtractS32(packed, at, width);
}

SetBindingPair Binding(EmitterContext& context, Instruction inst, SamplerType type, TextureFlags flags, int slot,
                       int handle) {
    // A bindless access carries its handle as the first source operand, so no binding is reserved
    // and an empty pair is returned.
    if (HasFlag(flags, TextureFlags::Bindless)) {
        return SetBindingPair();
    }
    return Resources(context).GetTextureOrImageBinding(inst, type, TextureFormat::Unknown, flags, slot, handle, 1,
                                                       false);
}

// The bound opcode of a texture form.
std::uint32_t BoundForm(std::uint32_t opcode) {
    // Register-handle and uniform-handle opcodes fold into the bound one, so ATex decodes the
    // modifiers once. ATex also treats any changed opcode as bindless, so a new bindless opcode
    // must be listed here.
    switch (opcode) {
    case 0x361:
    case 0xf60: return 0xb60;
    case 0x367: return 0xb66;
    case 0x364:
    case 0xf63: return 0xb63;
    case 0xf6c: return 0xb6c;
    default: return opcode;
    }
}

// Keeps nothing but the array bit, so it has to run before the shadow or multisample bits are
// added to the type.
SamplerType Widened(SamplerType type) { return SamplerType::Texture2D | (type & SamplerType::Array); }

}  // namespace

TexDim ATexDim(const EmitterContext& context, std::uint32_t code) {
    // Codes 4, 5 and 7 are the layered versions of 0, 1 and 3, which leaves no entry for a layered
    // 3D texture.
    switch (code) {
    case 0: return TexDim::_1d;
    case 1: return TexDim::_2d;
    case 2: return TexDim::_3d;
    case 3: return TexDim::Cube;
    case 4: return TexDim::Array1d;
    case 5: return TexDim::Array2d;
    case 7: return TexDim::ArrayCube;
    default: throw AFail(context, fmt::format("texture dimension {}", code));
    }
}

ATexBinding ATexHandle(const EmitterContext& context, std::uint64_t low, std::uint64_t high) {
    const AmpereOp op(low, high);
    const std::int32_t bank = Field(op, 54, 59);
    // The field counts words while the mapping works in bytes, hence the multiply here and the
    // division by 4 below.
    const std::int32_t offset = Field(op, 40, 54) * 4;
    const ACbufAddress mapped = AMapC0(context, bank, offset);
    ATexBinding binding;
    binding.Handle = mapped.Offset / 4;
    // The bank is tested after the mapping, so a bank 0 access that is remapped to bank 2 also
    // reports slot -1.
    binding.Slot = mapped.Bank == 2 ? -1 : mapped.Bank;
    return binding;
}

std::pair<std::vector<Operand*>, std::vector<Operand*>> ATexBlocks(EmitterContext& context, std::uint64_t low,
                                                                   std::uint64_t high, int a, int b) {
    const AmpereOp op(low, high);
    const int ra = Field(op, 24, 32);
    const int rb = Field(op, 32, 40);
    std::vector<Operand*> values;
    if (op.Bit(60)) {
        const int n = a + b;
        if (n > 4) {
            throw AFail(context, "texture .SCR with more than four sources");
        }
        // The split depends only on the total: one value comes 1 + 0 from Ra and Rb, two come 1 +
        // 1, three come 2 + 1 and four come 2 + 2.
        const int fromA = std::min(n, n < 3 ? 1 : 2);
        for (int i = 0; i < fromA; i++) {
            values.push_back(Take(context, ra + i));
        }
        for (int i = 0; i < n - fromA; i++) {
            values.push_back(Take(context, rb + i));
        }
    } else {
        for (int i = 0; i < a; i++) {
            values.push_back(Take(context, ra + i));
        }
        for (int i = 0; i < b; i++) {
            values.push_back(Take(context, rb + i));
        }
    }
    // The values are divided by meaning, not by the register they came from. With .SCR, a = 3 and
    // b = 1, the first list is Ra, Ra + 1, Rb and the second is Rb + 1.
    std::vector<Operand*> first(values.begin(), values.begin() + a);
    std::vector<Operand*> second(values.begin() + a, values.end());
    return {std::move(first), std::move(second)};
}

void ATexResults(EmitterContext& context, std::uint64_t low, std::uint64_t high, const std::vector<Operand*>& results,
                 bool fp16) {
    const AmpereOp op(low, high);
    const int rd = Field(op, 16, 24);
    const int rd2 = Field(op, 64, 72);
    if (rd == 255) {
        return;
    }
    // Targets are computed by counting up from Rd or Rd2, so each one is checked and a write past
    // R254 is dropped.
    auto write = [&](int target, Operand* value) {
        if (target < 255) {
            Operand* dest = context.Register(target, RegisterType::General);
            context.Copy(dest, value);
        }
    };
    if (!fp16) {
        for (std::size_t i = 0; i < results.size(); i++) {
            const int index = static_cast<int>(i);
            // Results are already packed by the component mask, so the index counts enabled
            // components. Three results with rd = 4 and rd2 = 10 go to R4, R5 and R10; with rd2 =
            // 255 they go to R4, R5 and R6.
            write(rd2 == 255 || index < 2 ? rd + index : rd2 + index - 2, results[i]);
        }
        return;
    }
    for (std::size_t pair = 0; pair * 2 < results.size(); pair++) {
        // An odd count leaves the last pair without a partner, and its high half becomes 0. Three
        // results give one full register and one with only the low half in use.
        Operand* second = pair * 2 + 1 < results.size() ? results[pair * 2 + 1] : context.Const(0);
        Operand* packed = context.PackHalf2x16(results[pair * 2], second);
        if (pair == 0) {
            write(rd, packed);
        } else if (pair == 1) {
            write(rd2 == 255 ? rd + 1 : rd2, packed);
        }
    }
}

void ATmml(EmitterContext& context, SamplerType type, TextureFlags flags, int handle, int slot, int mask,
           std::vector<Operand*>& results, const std::vector<Operand*>& sources) {
    const SetBindingPair binding = Binding(context, Instruction::Lod, type, flags, slot, handle);
    // Whatever the caller had in results is discarded; the list ends up with one entry for each
    // set mask bit.
    results.clear();
    for (int j = 0; j < 4; j++) {
        if ((mask & (1 << j)) == 0) {
            continue;
        }
        if (j >= 2) {
            results.push_back(context.Const(0));
            continue;
        }
        // The XOR exchanges components 0 and 1. A level of 2.5 is then scaled to 2.5 * 256 = 640.
        Operand* lod = context.Lod(type, flags, binding, j ^ 1, sources);
        Operand* scale = context.ConstF(256.0f);
        Operand* scaled = context.FPMultiply(lod, scale, Instruction::FP32);
        results.push_back(context.FP32ConvertToS32(scaled));
    }
}

// The order in which sources are pushed is the contract with TextureSample: handle, coordinates,
// layer, then the optional operands. Decoding keeps exact counts of the register operands, because
// a wrong count shifts every later one.
void ATex(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint64_t low = op.Low;
    const std::uint64_t high = op.High;
    const std::uint32_t opcode = op.Opcode();
    const std::uint32_t form = BoundForm(opcode);
    const bool bindless = form != opcode;
    // These opcodes keep the handle in the first register of the Rb block; the other bindless ones
    // read it from a uniform register.
    const bool regHandle = opcode == 0x361 || opcode == 0x364 || opcode == 0x367;
    const bool isTex = form == 0xb60;
    const bool isTld = form == 0xb66;
    const bool isTld4 = form == 0xb63;
    const bool isTxd = form == 0xb6c;
    const bool isTmml = form == 0xb69;

    SamplerType type = ConvertSamplerType(ATexDim(context, static_cast<std::uint32_t>(op.Field(61, 64))));
    const bool isArray = HasFlag(type, SamplerType::Array);
    // Taken before any widening of the type, so the loops below cover only the coordinates the
    // instruction really supplies.
    const int coords = SamplerTypeExtensions::Dimensions(type);
    const int mask = Field(op, 72, 76);
    const bool fp16 = op.Bit(79) && !isTxd;
    // Only predicate 7, meaning no predicate result, is accepted, because nothing below would
    // write one.
    if (!isTmml && op.Field(81, 84) != 7) {
        throw AFail(context, "texture residency predicate");
    }

    TextureFlags flags = TextureFlags::None;
    int lodMode = 0;
    bool hasOffset = false;
    bool hasDref = false;
    bool twoOffsets = false;
    bool isMs = false;
    int extras = 0;
    if (isTex) {
        // Mode 0 adds no level operand, 1 forces level 0, 2 adds a bias and 3 gives an explicit
        // level. Only 2 and 3 consume a register.
        lodMode = Field(op, 87, 90);
        if (lodMode > 3) {
            throw AFail(context, fmt::format("TEX lod mode {}", lodMode));
        }
        hasOffset = op.Bit(76);
        hasDref = op.Bit(78);
        // extras must equal the number of values drawn from the Rb block later, leaving out the
        // handle. A depth compare with an explicit level and an offset gives 3.
        extras = int{hasDref} + int{lodMode > 1} + int{hasOffset};
    } else if (isTld4) {
        const int offMode = Field(op, 76, 78);
        if (offMode == 3) {
            throw AFail(context, "TLD4 offset mode 3");
        }
        hasDref = op.Bit(78);
        hasOffset = offMode != 0;
        twoOffsets = offMode == 2;
        // The offset mode doubles as its register count: 0, 1 or 2 registers, plus one for the
        // depth reference.
        extras = offMode + int{hasDref};
        flags = TextureFlags::Gather;
    } else if (isTld) {
        lodMode = Field(op, 87, 90);
        if (lodMode != 1 && lodMode != 3) {
            throw AFail(context, fmt::format("TLD lod mode {}", lodMode));
        }
        hasOffset = op.Bit(76);
        isMs = op.Bit(78);
        extras = int{isMs} + int{lodMode == 3} + int{hasOffset};
        flags = TextureFlags::IntCoords;
    } else if (isTxd) {
        hasOffset = op.Bit(76);
        flags = TextureFlags::Derivatives;
    }

    ATexBinding handle;
    Operand* uniformHandle = nullptr;
    if (bindless) {
        flags |= TextureFlags::Bindless;
        if (!regHandle) {
            const int ur = Field(op, 40, 46);
            // Uniform register 63 reads as zero, so it becomes a constant instead of a register
            // access.
            if (ur == 63) {
                uniformHandle = context.Const(0);
            } else {
                Operand* reg = context.Register(ur, RegisterType::UniformGeneral);
                uniformHandle = context.Copy(reg);
            }
        }
    } else {
        handle = ATexHandle(context, low, high);
    }

    std::vector<Operand*> sources;
    if (isTxd) {
        // The layer and the offsets share one extra register after the coordinates. A 2D array
        // with offsets thus takes 3 values from Ra and 4 derivatives from Rb.
        const int a = (isArray || hasOffset ? 1 : 0) + coords;
        auto [blockA, blockB] = ATexBlocks(context, low, high, a, 2 * coords);
        if (uniformHandle != nullptr) {
            sources.push_back(uniformHandle);
        }
        sources.insert(sources.end(), blockA.begin(), blockA.begin() + coords);
        const bool widened = coords == 1;
        // A 1D texture is sampled as a 2D one whose second coordinate is 0, so each later
        // per-coordinate group needs matching zeros.
        if (widened) {
            sources.push_back(context.Const(0));
            type = Widened(type);
        }
        Operand* packed = a > coords ? blockA[static_cast<std::size_t>(coords)] : nullptr;
        // The low 16 bits hold the layer and the offsets start at bit 16, four bits each. A packed
        // value of 0x00F10003 means layer 3 with offsets 1 and -1.
        if (isArray) {
            Operand* low16 = context.Const(0xFFFF);
            sources.push_back(context.BitwiseAnd(packed, low16));
        }
        sources.insert(sources.end(), blockB.begin(), blockB.end());
        // Two derivatives are kept for each coordinate, and the added coordinate gets a pair of
        // zeros.
        if (widened) {
            sources.push_back(context.Const(0));
            sources.push_back(context.Const(0));
        }
        if (hasOffset) {
            for (int i = 0; i < coords; i++) {
                sources.push_back(SignedField(context, packed, 16 + 4 * i, 4));
            }
            if (widened) {
                sources.push_back(context.Const(0));
            }
            flags |= TextureFlags::Offset;
        }
    } else {
        auto [blockA, blockB] = ATexBlocks(context, low, high, int{isArray} + coords, int{regHandle} + extras);
        std::size_t nextB = 0;
        // Each call consumes the next Rb value, so the declarations below must stay in register
        // order: handle, level or bias, offsets, depth reference, sample.
        auto fromB = [&]() { return blockB[nextB++]; };
        Operand* regHandleValue = regHandle ? fromB() : nullptr;
        Operand* lodValue = (isTex && lodMode >= 2) || (isTld && lodMode == 3) ? fromB() : nullptr;
        Operand* offset0 = hasOffset ? fromB() : nullptr;
        Operand* offset1 = twoOffsets ? fromB() : nullptr;
        Operand* dref = hasDref ? fromB() : nullptr;
        Operand* sample = isMs ? fromB() : nullptr;
        std::size_t nextA = 0;
        // The layer comes first in the registers but follows the coordinates in the source list,
        // so it is held back here.
        Operand* layer = isArray ? blockA[nextA++] : nullptr;

        if (regHandleValue != nullptr) {
            sources.push_back(regHandleValue);
        } else if (uniformHandle != nullptr) {
            sources.push_back(uniformHandle);
        }
        for (int i = 0; i < coords; i++) {
            sources.push_back(blockA[nextA++]);
        }
        bool widened = false;
        bool bufferFetch = false;
        if (coords == 1 && type != SamplerType::TextureBuffer) {
            // A buffer fetch and a plain 1D fetch at level 0 are encoded alike, so the sampler
            // type reported for the handle decides. Arrays, offsets, explicit levels and
            // multisampling rule a buffer out.
            const bool maybeBuffer = isTld && !isArray && lodMode == 1 && !hasOffset && !isMs;
            bufferFetch =
                maybeBuffer && context.GpuAccessor().QuerySamplerType(handle.Handle, -1) == SamplerType::TextureBuffer;
            if (!bufferFetch) {
                sources.push_back(context.Const(0));
                type = Widened(type);
                widened = true;
            }
        }
        if (layer != nullptr) {
            sources.push_back(layer);
        }
        if (dref != nullptr) {
            sources.push_back(dref);
            type |= SamplerType::Shadow;
        }
        // Multisample fetches get no level operand. With mode 3 the level register has still been
        // consumed above, which keeps the later operands aligned.
        if ((isTex || isTld) && !isMs && (lodMode == 1 || lodMode == 3)) {
            sources.push_back(lodMode == 1 ? context.Const(0) : lodValue);
            flags |= TextureFlags::LodLevel;
        }
        if (hasOffset) {
            if (isTld4) {
                // Two offset registers supply four texels with coords offsets each. In 2D that
                // makes eight: entries 0 to 3 come from offset0 and 4 to 7 from offset1, each a
                // 6-bit field starting on a byte boundary, so entry 5 is bits 8 to 13 of offset1.
                const int count = twoOffsets ? coords * 4 : coords;
                for (int i = 0; i < count; i++) {
                    Operand* from = i % 8 >= 4 ? offset1 : offset0;
                    sources.push_back(SignedField(context, from, (i % 4) * 8, 6));
                }
                flags |= twoOffsets ? TextureFlags::Offsets : TextureFlags::Offset;
            } else {
                // Outside gathers the offsets are 4-bit fields packed from bit 0: 0xF1 means 1 and
                // -1.
                for (int i = 0; i < coords; i++) {
                    sources.push_back(SignedField(context, offset0, 4 * i, 4));
                }
                if (widened) {
                    sources.push_back(context.Const(0));
                }
                flags |= TextureFlags::Offset;
            }
        }
        // The bias follows the offsets, unlike an explicit level, which comes before them.
        if (isTex && lodMode == 2) {
            sources.push_back(lodValue);
            flags |= TextureFlags::LodBias;
        }
        if (sample != nullptr) {
            sources.push_back(sample);
            type |= SamplerType::Multisample;
        }
        // The component selector applies only to plain gathers; a depth-compare gather has no
        // component to choose.
        if (isTld4 && !hasDref) {
            sources.push_back(context.Const(Field(op, 87, 89)));
        }
        // The level 0 pushed above is still the last source, because a buffer fetch has no offset,
        // bias or sample operand. Anything pushed between that point and here would be removed in
        // its place.
        if (bufferFetch) {
            type = SamplerType::TextureBuffer;
            sources.pop_back();
            flags = flags & ~TextureFlags::LodLevel;
        }
    }

    std::vector<Operand*> results;
    if (isTmml) {
        ATmml(context, type, flags, handle.Handle, handle.Slot, mask, results, sources);
    } else {
        // One fresh local is made for each set mask bit, so the results are packed in component
        // order.
        for (int j = 0; j < 4; j++) {
            if ((mask & (1 << j)) != 0) {
                results.push_back(context.Local());
            }
        }
        const SetBindingPair binding =
            Binding(context, Instruction::TextureSample, type, flags, handle.Slot, handle.Handle);
        context.TextureSample(type, flags, binding, mask, results, sources);
    }
    ATexResults(context, low, high, results, fp16);
}

void ATxq(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const int query = Field(op, 62, 64);
    const int mask = Field(op, 72, 76);
    const bool bindless = op.Opcode() == 0x370;
    if (query > 1) {
        throw AFail(context, fmt::format("TXQ query {}", query));
    }
    ATexBinding handle;
    // A bindless query has no constant handle to look up, so it goes ahead as a plain 2D texture.
    SamplerType type = SamplerType::Texture2D;
    if (!bindless) {
        handle = ATexHandle(context, op.Low, op.High);
        type = context.GpuAccessor().QuerySamplerType(handle.Handle, -1);
    }
    const int ra = Field(op, 24, 32);
    std::vector<Operand*> sources;
    sources.push_back(Take(context, ra));
    // In the bindless form the handle takes Ra, and the other operand moves to the next register.
    if (bindless) {
        sources.push_back(Take(context, ra + 1));
    }
    const TextureFlags flags = bindless ? TextureFlags::Bindless : TextureFlags::None;
    std::vector<Operand*> results;
    if (query == 0) {
        const SetBindingPair binding =
            Binding(context, Instruction::TextureQuerySize, type, flags, handle.Slot, handle.Handle);
        const bool cube = (type & SamplerType::Mask) == SamplerType::TextureCube;
        // A cube counts as two dimensions because its faces are 2D, and an array adds one: a 2D
        // array and a cube array both give 3.
        const int count = (cube ? 2 : SamplerTypeExtensions::Dimensions(type)) + int{HasFlag(type, SamplerType::Array)};
        for (int i = 0; i < 4; i++) {
            if ((mask & (1 << i)) == 0) {
                continue;
            }
            // Components beyond the real dimensions read as 1. A bound 2D texture with a full mask
            // yields two queried sizes, the constant 1 and a queried component 3. The bindless
            // form queries them all, since its real type is not known here.
            if (!bindless && i >= count && i != 3) {
                results.push_back(context.Const(1));
            } else {
                results.push_back(context.TextureQuerySize(type, flags, binding, i, sources));
            }
        }
    } else {
        const SetBindingPair binding =
            Binding(context, Instruction::TextureQuerySamples, type, flags, handle.Slot, handle.Handle);
        for (int i = 0; i < 4; i++) {
            if ((mask & (1 << i)) == 0) {
                continue;
            }
            // Only component 2 carries the sample count; the other requested components are filled
            // with 0 so that the register layout stays intact.
            results.push_back(i == 2 ? context.TextureQuerySamples(type, flags, binding, sources) : context.Const(0));
        }
    }
    ATexResults(context, op.Low, op.High, results, false);
}

void ASurface(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t opcode = op.Opcode();
    const ATexBinding handle = ATexHandle(context, op.Low, op.High);
    // Typed opcodes are described by a component mask and untyped ones by an access size. The two
    // fields overlap in the encoding, so just one is decoded and the other is passed as 0.
    const bool typed = opcode == 0xb97 || opcode == 0xb9b;
    const auto dims = static_cast<SuDim>(op.Field(61, 64));
    const auto size = static_cast<SuSize>(typed ? 0 : op.Field(73, 76));
    const auto components = static_cast<SuRgba>(typed ? op.Field(72, 76) : 0);
    const int ra = Field(op, 24, 32);
    // Loads write to the register in bits 16 to 23, while stores take their data from bits 32 to
    // 39. Any opcode other than these two is emitted as a store, so the caller must pass only
    // surface opcodes.
    if (opcode == 0xb97 || opcode == 0xb99) {
        EmitSuld(context, CacheOpLd{}, dims, size, handle.Handle, components, ra, Field(op, 16, 24), 0, typed, false,
                 false, handle.Slot);
    } else {
        EmitSust(context, CacheOpSt{}, dims, size, handle.Handle, components, ra, Field(op, 32, 40), 0, typed, false,
                 false, handle.Slot);
    }
}

void ASured(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const std::uint32_t form = static_cast<std::uint32_t>(op.Field(64, 96));
    // The mask leaves out bits 23 to 26 of the upper word, which are instruction bits 87 to 90 and
    // hold the reduction operation. All other bits of that word must match exactly, so an unknown
    // variant throws.
    if ((form & 0xF87FFFFFu) != 0x10E000u || op.Field(59, 61) != 0) {
        throw AFail(context, fmt::format("SURED form {:08x}", form));
    }
    const ATexBinding handle = ATexHandle(context, op.Low, op.High);
    EmitSured(context, static_cast<SuDim>(op.Field(61, 64)), 0, static_cast<RedOp>(op.Field(87, 91)), SuatomSize{},
              handle.Handle, Field(op, 24, 32), Field(op, 32, 40), 0, false, false, handle.Slot);
}

void ASuatom(EmitterContext& context) {
    const AmpereOp op = Current(context);
    // As with sampling, only predicate 7 is accepted, because no predicate would be written.
    if (op.Field(81, 84) != 7) {
        throw AFail(context, "SUATOM with a predicate result");
    }
    const ATexBinding handle = ATexHandle(context, op.Low, op.High);
    // Bits 87 to 90 select the operation and bits 73 to 75 the operand size. The old value goes to
    // the register in bits 16 to 23.
    EmitSuatom(context, static_cast<SuDim>(op.Field(61, 64)), 0, static_cast<SuatomOp>(op.Field(87, 91)),
               static_cast<SuatomSize>(op.Field(73, 76)), handle.Handle, Field(op, 24, 32), Field(op, 32, 40), 0,
               Field(op, 16, 24), false, false, false, false, handle.Slot);
}

void ABar(EmitterContext& context) {
    const AmpereOp op = Current(context);
    const int mode = Field(op, 77, 80);
    // Both accepted modes produce the same barrier, which has no operands and no result; other
    // modes throw.
    if (mode != 0 && mode != 4) {
        throw AFail(context, fmt::format("BAR mode {}", mode));
    }
    context.Add(Instruction::Barrier, nullptr, {});
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
