// TEX, TLD, TEXS, TLDS, TLD4, TLD4S, TMML, TXD and TXQ, bound and bindless.

#include <array>
#include <bit>

#include <fmt/format.h>

#include "shader/decoders/InstViews.h"
#include "shader/instructions/InstEmit.h"
#include "shader/instructions/InstEmitOperands.h"
#include "shader/instructions/InstEmitTextureShared.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

using namespace Decoders;
using IntermediateRepresentation::Instruction;

namespace {

// Translates texture instructions into sample, level-of-detail and query operations of the IR.
// Each emitter reads its fields and calls a shared method, which walks the source registers with
// cursors, builds the source list, adjusts sampler type and flags, and emits the operation with
// its binding. Registers are read in the instruction's order, while the list follows the order the
// IR takes, so some values are read early and appended later. Type, flags and sources must agree,
// since type and flags tell which optional sources are present. The register cursor, destination
// list and resource access also serve the surface instructions.
constexpr int RegisterZero = 255;

// Component masks of the scalar forms: row 0 when the second destination is RZ, row 1
// otherwise; the column is the write mask.
constexpr std::array<std::array<int, 8>, 2> TexsComponentMasks = {{
    {1, 2, 4, 8, 3, 9, 10, 12},
    {7, 11, 13, 14, 15, 0, 0, 0},
}};

// Indexed by the TEXS target. TexsFlags and the switch in GatherTexsSources use the same index, so
// a change to one row must be made in all three. Target 9, for example, is a shadowed 2D array
// with LodLevel, and its sources are x, y, array index, compare value and level 0.
constexpr SamplerType TexsTypes[16] = {
    SamplerType::Texture1D,
    SamplerType::Texture2D,
    SamplerType::Texture2D,
    SamplerType::Texture2D,
    SamplerType::Texture2D | SamplerType::Shadow,
    SamplerType::Texture2D | SamplerType::Shadow,
    SamplerType::Texture2D | SamplerType::Shadow,
    SamplerType::Texture2D | SamplerType::Array,
    SamplerType::Texture2D | SamplerType::Array,
    SamplerType::Texture2D | SamplerType::Array | SamplerType::Shadow,
    SamplerType::Texture3D,
    SamplerType::Texture3D,
    SamplerType::TextureCube,
    SamplerType::TextureCube,
    SamplerType::None,
    SamplerType::None,
};

// LodLevel also covers the targets whose level is fixed at zero. For those GatherTexsSources
// appends a constant 0, because the flag promises a level in the source list.
constexpr TextureFlags TexsFlags[16] = {
    TextureFlags::LodLevel, TextureFlags::None,     TextureFlags::LodLevel, TextureFlags::LodLevel,
    TextureFlags::None,     TextureFlags::LodLevel, TextureFlags::LodLevel, TextureFlags::None,
    TextureFlags::LodLevel, TextureFlags::LodLevel, TextureFlags::None,     TextureFlags::LodLevel,
    TextureFlags::None,     TextureFlags::LodLevel, TextureFlags::None,     TextureFlags::None,
};

// Indexed by the TLDS target, in step with TldsFlags and GatherTldsSources. The None rows are
// invalid targets; EmitTexs stops on them before any source is read.
constexpr SamplerType TldsTypes[16] = {
    SamplerType::Texture1D,
    SamplerType::Texture1D,
    SamplerType::Texture2D,
    SamplerType::None,
    SamplerType::Texture2D,
    SamplerType::Texture2D,
    SamplerType::Texture2D | SamplerType::Multisample,
    SamplerType::Texture3D,
    SamplerType::Texture2D | SamplerType::Array,
    SamplerType::None,
    SamplerType::None,
    SamplerType::None,
    SamplerType::Texture2D,
    SamplerType::None,
    SamplerType::None,
    SamplerType::None,
};

// Texel fetches address texels by integer coordinates and carry an explicit level, which is a
// constant 0 when the target has no level register.
constexpr TextureFlags FetchLod = TextureFlags::IntCoords | TextureFlags::LodLevel;
constexpr TextureFlags FetchLodOffset = FetchLod | TextureFlags::Offset;

constexpr TextureFlags TldsFlags[16] = {
    FetchLod,       FetchLod,           FetchLod,           TextureFlags::None, FetchLodOffset,     FetchLod,
    FetchLod,       FetchLod,           FetchLod,           TextureFlags::None, TextureFlags::None, TextureFlags::None,
    FetchLodOffset, TextureFlags::None, TextureFlags::None, TextureFlags::None,
};

// Relies on the enum numbering, where an odd value is the array form of the dimension before it.
bool IsArray(TexDim dimensions) { return (static_cast<int>(dimensions) & 1) != 0; }

bool IsOneDimensional(SamplerType type) { return (type & SamplerType::Mask) == SamplerType::Texture1D; }

// Texture1D (with its flags) as Texture2D.
SamplerType AsTwoDimensional(SamplerType type) { return SamplerType::Texture2D | (type & ~SamplerType::Mask); }

// Keeps just the four component bits, so the result is 0 to 4 and can serve as a register count:
// 0b1011 gives 3.
int Popcount(int mask) { return std::popcount(static_cast<unsigned>(mask) & 0xFu); }

// BitfieldExtractS32(packed, offset, bits), appended.
Operand* ExtractSigned(EmitterContext& context, Operand* packed, int offset, int bits) {
    // Separate locals fix the order in which the constants are created, as C++ leaves the
    // evaluation order of call arguments open.
    Operand* offsetOperand = context.Const(offset);
    Operand* bitsOperand = context.Const(bits);
    return context.BitfieldExtractS32(packed, offsetOperand, bitsOperand);
}

SetBindingPair TextureBinding(EmitterContext& context, Instruction inst, SamplerType type, TextureFlags flags,
                              int handle) {
    // Bindless sources carry their own handle, so the resource manager is not asked. Callers must
    // set the Bindless flag before they come here, or a binding would be requested for handle 0.
    if (HasFlag(flags, TextureFlags::Bindless)) {
        return SetBindingPair();
    }
    return Resources(context).GetTextureOrImageBinding(inst, type, TextureFormat::Unknown, flags, -1, handle, 1, false);
}

// Sources of a TEXS target (valid targets only), in IR order.
void GatherTexsSources(EmitterContext& context, int target, RegisterCursor& a, RegisterCursor& b,
                       std::vector<Operand*>& sources) {
    auto add = [&](Operand* operand) { sources.push_back(operand); };
    auto zero = [&]() { sources.push_back(context.Const(0)); };
    switch (target) {
    case 0:
        // The first zero stands in for y, since EmitTexs later turns the 1D type into 2D without
        // adding a source. The second is the level.
        add(a.Next());
        zero();
        zero();
        break;
    case 1:
        add(a.Next());
        add(b.Next());
        break;
    case 2:
        add(a.Next());
        add(b.Next());
        zero();
        break;
    case 3:
    case 4:
    case 10:
    case 12:
        add(a.Next());
        add(a.Next());
        add(b.Next());
        break;
    case 5:
    case 13:
        // Two values come from each cursor: the coordinates start in a, and the level is the last
        // one read from b. For target 5 the compare value sits between them.
        add(a.Next());
        add(a.Next());
        add(b.Next());
        add(b.Next());
        break;
    case 6:
    case 11:
        add(a.Next());
        add(a.Next());
        add(b.Next());
        zero();
        break;
    case 7:
    case 8:
    case 9: {
        // The array index is in the first register of a, but the IR takes it after the
        // coordinates, so it is read now and appended later. Reading it later would shift x to the
        // wrong register.
        Operand* arrayIndex = a.Next();
        add(a.Next());
        add(b.Next());
        add(arrayIndex);
        if (target == 9) {
            add(b.Next());
        }
        if (target != 7) {
            zero();
        }
        break;
    }
    default: break;
    }
}

// Sources of a TLDS target (valid targets only), in IR order; `isBuffer` for a target 0 the
// accessor answered as a texture buffer.
void GatherTldsSources(EmitterContext& context, int target, bool isBuffer, RegisterCursor& a, RegisterCursor& b,
                       std::vector<Operand*>& sources) {
    auto add = [&](Operand* operand) { sources.push_back(operand); };
    auto zero = [&]() { sources.push_back(context.Const(0)); };
    auto offsets = [&](Operand* packed) {
        // Each offset is a signed 4-bit field, x in the lowest bits. A packed value of 0xF1 gives
        // x = 1 and y = -1.
        for (int i = 0; i < 2; i++) {
            add(ExtractSigned(context, packed, 4 * i, 4));
        }
    };
    switch (target) {
    case 0:
        // A texture buffer takes the element index alone. The 1D image also needs a zero for y,
        // because the type becomes 2D, and a zero for the level.
        add(a.Next());
        if (!isBuffer) {
            zero();
            zero();
        }
        break;
    case 1:
        add(a.Next());
        zero();
        add(b.Next());
        break;
    case 2:
        add(a.Next());
        add(b.Next());
        zero();
        break;
    case 4: {
        add(a.Next());
        add(a.Next());
        zero();
        // Target 4 has no level register, so the packed offsets come first in b. In target 12 the
        // level precedes them.
        Operand* packed = b.Next();
        offsets(packed);
        break;
    }
    case 5:
    case 6:
        add(a.Next());
        add(a.Next());
        add(b.Next());
        break;
    case 7:
        add(a.Next());
        add(a.Next());
        add(b.Next());
        zero();
        break;
    case 8: {
        // Unlike the TEXS array targets, both coordinates come from b, and a supplies just the
        // array index.
        Operand* arrayIndex = a.Next();
        add(b.Next());
        add(b.Next());
        add(arrayIndex);
        zero();
        break;
    }
    case 12: {
        add(a.Next());
        add(a.Next());
        add(b.Next());
        Operand* packed = b.Next();
        offsets(packed);
        break;
    }
    default: break;
    }
}

// TLD4S sources from the current instruction's fields; sets the type and flags.
void GatherTld4sSources(EmitterContext& context, RegisterCursor& a, RegisterCursor& b, SamplerType& type,
                        TextureFlags& flags, std::vector<Operand*>& sources) {
    // Serves both TLD4S and its F16 form, which are read through the same view here. Unlike the
    // other gather helpers, this one overwrites type and flags instead of taking them from a
    // table.
    const InstTld4s op = context.GetOp<InstTld4s>();
    type = SamplerType::Texture2D;
    flags = TextureFlags::Gather;
    sources.push_back(a.Next());
    // Without compare or offsets, a holds x and b holds y. With either of them, both coordinates
    // move to a, which frees b for the extra values.
    sources.push_back(op.Dc() || op.Aoffi() ? a.Next() : b.Next());
    // Read before the compare value because it comes first in b when both are present. The IR
    // order is the other way round, so the unpacked offsets are appended after the compare value.
    Operand* packed = op.Aoffi() ? b.Next() : nullptr;
    if (op.Dc()) {
        sources.push_back(b.Next());
        type |= SamplerType::Shadow;
    }
    if (op.Aoffi()) {
        for (int i = 0; i < 2; i++) {
            // Offsets are signed 6-bit fields on byte boundaries. A packed value of 0x3F02 gives x
            // = 2 and y = -1.
            sources.push_back(ExtractSigned(context, packed, 8 * i, 6));
        }
        flags |= TextureFlags::Offset;
    }
    // The gathered component goes last, and is left out for shadow gathers, which work on the
    // compare value instead.
    if (!op.Dc()) {
        sources.push_back(context.Const(static_cast<std::int32_t>(op.Component())));
    }
}

// The TXQ fields the shared view leaves out.
struct TxqFields : InstTxq {
    using InstTxq::InstTxq;
    constexpr std::uint32_t ComponentMask() const { return Bits(31, 4); }
    constexpr std::uint32_t TexHandle() const { return Bits(36, 13); }
};

// EmitTxq relies on this check: after handling the dimension query, it treats whatever remains as
// the texture type query.
bool IsSupportedQuery(TexQuery query) {
    return query == TexQuery::TexHeaderDimension || query == TexQuery::TexHeaderTextureType;
}

}  // namespace

Operand* RegisterCursor::Next() {
    // RZ itself can still be read, and the cursor then moves to 256. From there on, or with a
    // negative start, each call gives a constant 0 and the cursor stays put. A cursor started at
    // 254 thus yields register 254, RZ, then zeros.
    if (next_ < 0 || next_ > RegisterZero) {
        return context_->Const(0);
    }
    Operand* reg = GetGpr(*context_, static_cast<std::uint32_t>(next_));
    next_++;
    // Hands out a copy, so a source keeps its value when the same register is also a destination
    // that is written before the source is used.
    return context_->Copy(reg);
}

std::vector<Operand*> DestinationRegisters(EmitterContext& context, int rd, int count) {
    std::vector<Operand*> dests;
    for (int i = 0; i < count; i++) {
        // Stops before RZ, so the list can be shorter than count: rd = 253 with count 4 gives 253
        // and 254. Callers still pass the full component mask, and must not index the list without
        // checking its size.
        if (rd < 0 || rd + i >= RegisterZero) {
            break;
        }
        dests.push_back(GetGpr(context, static_cast<std::uint32_t>(rd + i)));
    }
    return dests;
}

Translation::ResourceManager& Resources(EmitterContext& context) {
    // The resource manager is a plain pointer in the context, so a missing one is turned into an
    // exception here and callers can use the reference directly.
    if (context.ResourceManager == nullptr) {
        ThrowInvalidOperation("The emitter context has no resource manager.");
    }
    return *context.ResourceManager;
}

// There is no default case, so a value outside the enum reaches the throw. The TEXS and TLDS
// overloads return None for a bad target instead, and leave it to EmitTexs to warn.
SamplerType ConvertSamplerType(TexDim dimensions) {
    switch (dimensions) {
    case TexDim::_1d: return SamplerType::Texture1D;
    case TexDim::Array1d: return SamplerType::Texture1D | SamplerType::Array;
    case TexDim::_2d: return SamplerType::Texture2D;
    case TexDim::Array2d: return SamplerType::Texture2D | SamplerType::Array;
    case TexDim::_3d: return SamplerType::Texture3D;
    case TexDim::Array3d: return SamplerType::Texture3D | SamplerType::Array;
    case TexDim::Cube: return SamplerType::TextureCube;
    case TexDim::ArrayCube: return SamplerType::TextureCube | SamplerType::Array;
    }
    ThrowArgument(fmt::format("Invalid texture dimensions \"{}\".", static_cast<int>(dimensions)));
}

SamplerType ConvertSamplerType(TexsTarget target) {
    const auto index = static_cast<unsigned>(target);
    return index < 16 ? TexsTypes[index] : SamplerType::None;
}

SamplerType ConvertSamplerType(TldsTarget target) {
    const auto index = static_cast<unsigned>(target);
    return index < 16 ? TldsTypes[index] : SamplerType::None;
}

TextureFlags ConvertTextureFlags(TexsTarget target) {
    const auto index = static_cast<unsigned>(target);
    return index < 16 ? TexsFlags[index] : TextureFlags::None;
}

TextureFlags ConvertTextureFlags(TldsTarget target) {
    const auto index = static_cast<unsigned>(target);
    return index < 16 ? TldsFlags[index] : TextureFlags::None;
}

void EmitTextureSample(EmitterContext& context, SamplerType type, TextureFlags flags, int handle, int componentMask,
                       const std::vector<Operand*>& dests, const std::vector<Operand*>& sources) {
    // The flags must be final at this point, because the binding and the sample operation are both
    // given them.
    const SetBindingPair binding = TextureBinding(context, Instruction::TextureSample, type, flags, handle);
    context.TextureSample(type, flags, binding, componentMask, dests, sources);
}

void EmitTex(EmitterContext& context, TextureFlags flags, TexDim dimensions, int lodMode, int handle, int componentMask,
             int ra, int rb, int rd, bool isMultisample, bool hasDepthCompare, bool hasOffset) {
    // Checks rd before any cursor read, so a sample without a destination leaves no register
    // copies behind.
    if (rd == RegisterZero) {
        return;
    }
    SamplerType type = ConvertSamplerType(dimensions);
    const bool isArray = HasFlag(type, SamplerType::Array);
    const bool isBindless = HasFlag(flags, TextureFlags::Bindless);
    RegisterCursor a(context, ra);
    RegisterCursor b(context, rb);

    // The array index precedes the coordinates in a, while the IR list has it after them.
    Operand* arrayIndex = isArray ? a.Next() : nullptr;
    std::vector<Operand*> sources;
    if (isBindless) {
        sources.push_back(b.Next());
    }

    const bool hasLod = lodMode > 1;
    // Bindless is masked out first so that bound and bindless fetches both match; an exact
    // comparison then excludes calls with any other flag.
    const bool isFetch = (flags & ~TextureFlags::Bindless) == TextureFlags::IntCoords;
    if (type == SamplerType::Texture1D && isFetch && !hasLod && !hasDepthCompare && !hasOffset && !isArray &&
        !isMultisample) {
        // A plain 1D fetch may really address a texture buffer. For a bound handle the accessor
        // decides. A bindless handle cannot be looked up here, so it is taken as a buffer.
        if (isBindless || context.GpuAccessor().QuerySamplerType(handle, -1) == SamplerType::TextureBuffer) {
            type = SamplerType::TextureBuffer;
        }
    }

    // Counted before a 1D type becomes 2D, so that the coordinate and offset loops read one value
    // each and the missing y is filled with a constant.
    const int coords = SamplerTypeExtensions::Dimensions(type);
    for (int i = 0; i < coords; i++) {
        sources.push_back(a.Next());
    }
    const bool is1d = IsOneDimensional(type);
    if (is1d) {
        sources.push_back(context.Const(0));
        type = AsTwoDimensional(type);
    }
    if (isArray) {
        sources.push_back(arrayIndex);
    }

    // Reads from b must follow the register order: handle, level or bias, packed offsets, compare
    // value, sample index. The list order differs, so level and offsets are held in locals until
    // their turn.
    Operand* lodValue = hasLod ? b.Next() : context.Const(0);
    Operand* packedOffsets = hasOffset ? b.Next() : nullptr;
    if (hasDepthCompare) {
        sources.push_back(b.Next());
        type |= SamplerType::Shadow;
    }
    // Mode 1 uses the constant 0 read above as its level, modes 3 and 7 use the register.
    // Multisample images and texture buffers take no level, but a level register has been consumed
    // by then, which keeps the later reads from b aligned.
    if ((lodMode == 1 || lodMode == 3 || lodMode == 7) && !isMultisample && type != SamplerType::TextureBuffer) {
        sources.push_back(lodValue);
        flags |= TextureFlags::LodLevel;
    }
    if (hasOffset) {
        for (int i = 0; i < coords; i++) {
            // Each offset has 4 signed bits, so 0xF3 gives x = 3 and y = -1. For a 1D image the
            // loop runs once and a zero is added for y.
            sources.push_back(ExtractSigned(context, packedOffsets, 4 * i, 4));
        }
        if (is1d) {
            sources.push_back(context.Const(0));
        }
        flags |= TextureFlags::Offset;
    }
    // The bias goes after the offsets, whereas an explicit level goes before them. Both come from
    // the same register of b, read as lodValue.
    if (lodMode == 2 || lodMode == 6) {
        sources.push_back(lodValue);
        flags |= TextureFlags::LodBias;
    }
    if (isMultisample) {
        sources.push_back(b.Next());
        type |= SamplerType::Multisample;
    }

    // Set mask bits are packed into consecutive registers: mask 0b1010 writes rd and rd + 1.
    const std::vector<Operand*> dests = DestinationRegisters(context, rd, Popcount(componentMask));
    EmitTextureSample(context, type, flags, isBindless ? 0 : handle, componentMask, dests, sources);
}

void EmitTexs(EmitterContext& context, TexsType type, int handle, int writeMask, int ra, int rb, int rd, int rd2,
              bool isF16) {
    // One of the two destinations may be RZ; the instruction is dropped only if both are.
    if (rd == RegisterZero && rd2 == RegisterZero) {
        return;
    }
    RegisterCursor a(context, ra);
    RegisterCursor b(context, rb);
    std::vector<Operand*> sources;
    SamplerType samplerType = SamplerType::None;
    TextureFlags flags = TextureFlags::None;

    switch (type) {
    case TexsType::Texs: {
        // The target is not a parameter but is read again from the current instruction. The F16
        // emitter also gets here, so its target field is read through the InstTexs view.
        const auto target = static_cast<TexsTarget>(context.GetOp<InstTexs>().Target());
        samplerType = ConvertSamplerType(target);
        flags = ConvertTextureFlags(target);
        if (samplerType == SamplerType::None) {
            LogWarning(context, "Invalid texture sampler type.");
            return;
        }
        GatherTexsSources(context, static_cast<int>(target), a, b, sources);
        break;
    }
    case TexsType::Tlds: {
        const auto target = static_cast<TldsTarget>(context.GetOp<InstTlds>().Target());
        samplerType = ConvertSamplerType(target);
        flags = ConvertTextureFlags(target);
        if (samplerType == SamplerType::None) {
            LogWarning(context, "Invalid texel fetch sampler type.");
            return;
        }
        bool isBuffer = false;
        // Only target 0 can turn out to be a texture buffer. Type and flags are then replaced
        // together, because GatherTldsSources adds neither a y nor a level in that case.
        if (static_cast<int>(target) == 0 &&
            context.GpuAccessor().QuerySamplerType(handle, -1) == SamplerType::TextureBuffer) {
            isBuffer = true;
            samplerType = SamplerType::TextureBuffer;
            flags = TextureFlags::IntCoords;
        }
        GatherTldsSources(context, static_cast<int>(target), isBuffer, a, b, sources);
        break;
    }
    case TexsType::Tld4s: GatherTld4sSources(context, a, b, samplerType, flags, sources); break;
    default: ThrowArgument(fmt::format("Invalid TEXS type \"{}\".", static_cast<int>(type)));
    }
    // Changes just the type. The zero for y was already added by the gather helpers, so no source
    // may be added here.
    if (IsOneDimensional(samplerType)) {
        samplerType = AsTwoDimensional(samplerType);
    }

    // Guards the table lookup below, which has eight columns.
    if (writeMask < 0 || writeMask > 7) {
        ThrowArgumentOutOfRange("writeMask");
    }
    // Without a second destination the row has at most two components, so they fit in rd and rd +
    // 1. TLD4S passes 4 as its write mask, which gives 0b0011 in row 0 and 0b1111 in row 1.
    const int componentMask = TexsComponentMasks[rd2 == RegisterZero ? 0 : 1][static_cast<std::size_t>(writeMask)];
    const int count = Popcount(componentMask);
    std::vector<Operand*> dests;
    Operand* pairs[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    for (int i = 0; i < count; i++) {
        // The first two components go to the rd pair and the next two to the rd2 pair. With rd2 in
        // use and write mask 1, the mask is 0b1011: x and y land in rd and rd + 1, w in rd2.
        const int group = i >> 1;
        const int part = i & 1;
        // Two half floats share one register, so the sample writes temporary locals first and the
        // packing follows once it has been emitted.
        if (isF16) {
            Operand* local = context.Local();
            pairs[group][part] = local;
            dests.push_back(local);
            continue;
        }
        const int base = group == 0 ? rd : rd2;
        // RZ must stay RZ for the second part as well; adding 1 would give 256, which is no
        // register. The entry still goes into the list, so that the list matches the component
        // mask.
        const int reg = base == RegisterZero ? RegisterZero : base + part;
        dests.push_back(GetGpr(context, static_cast<std::uint32_t>(reg)));
    }

    EmitTextureSample(context, samplerType, flags, handle, componentMask, dests, sources);

    if (!isF16) {
        return;
    }
    const int targets[2] = {rd, rd2};
    for (int group = 0; group < 2; group++) {
        // A half with no component is packed as 0. Three components, for example, leave the high
        // half of rd2 at zero.
        Operand* low = pairs[group][0] != nullptr ? pairs[group][0] : context.Const(0);
        Operand* high = pairs[group][1] != nullptr ? pairs[group][1] : context.Const(0);
        Operand* packed = context.PackHalf2x16(low, high);
        Operand* dest = GetGpr(context, static_cast<std::uint32_t>(targets[group]));
        context.Copy(dest, packed);
    }
}

void EmitTld4(EmitterContext& context, TexDim dimensions, int component, int handle, int componentMask, int ra, int rb,
              int rd, int offsetMode, bool hasDepthCompare, bool isBindless) {
    // Nothing is read or emitted for an RZ destination, as in the other sampling methods.
    if (rd == RegisterZero) {
        return;
    }
    RegisterCursor a(context, ra);
    RegisterCursor b(context, rb);
    const bool isArray = IsArray(dimensions);
    // Taken first because a starts with the array index; it is appended after the coordinates.
    Operand* arrayIndex = isArray ? a.Next() : nullptr;

    std::vector<Operand*> sources;
    SamplerType type = ConvertSamplerType(dimensions);
    TextureFlags flags = TextureFlags::Gather;
    if (isBindless) {
        sources.push_back(b.Next());
        flags |= TextureFlags::Bindless;
    }

    const int coords = SamplerTypeExtensions::Dimensions(type);
    for (int i = 0; i < coords; i++) {
        sources.push_back(a.Next());
    }
    const bool is1d = IsOneDimensional(type);
    if (is1d) {
        sources.push_back(context.Const(0));
        type = AsTwoDimensional(type);
    }
    if (isArray) {
        sources.push_back(arrayIndex);
    }

    // Mode 1 has one packed offset register and mode 2 has two. They precede the compare value in
    // b, so they are read here even though the list takes the compare value first.
    const bool hasOffsets = offsetMode == 1 || offsetMode == 2;
    Operand* offsets[2] = {nullptr, nullptr};
    if (hasOffsets) {
        offsets[0] = b.Next();
    }
    if (offsetMode == 2) {
        offsets[1] = b.Next();
    }
    if (hasDepthCompare) {
        sources.push_back(b.Next());
        type |= SamplerType::Shadow;
    }
    if (hasOffsets) {
        const int count = offsetMode == 2 ? 4 : 1;
        for (int i = 0; i < coords * count; i++) {
            // Each register holds four signed 6-bit fields, one per byte. A 2D gather in mode 2
            // has 8 values: i = 5 reads the second register at bit 8, which is the y offset of the
            // third texel.
            sources.push_back(ExtractSigned(context, offsets[(i >> 2) & 1], 8 * (i & 3), 6));
        }
        if (is1d) {
            for (int i = 0; i < count; i++) {
                sources.push_back(context.Const(0));
            }
        }
        flags |= offsetMode == 2 ? TextureFlags::Offsets : TextureFlags::Offset;
    }
    // The component selector is the last source, and shadow gathers have none.
    if (!hasDepthCompare) {
        sources.push_back(context.Const(component));
    }

    const std::vector<Operand*> dests = DestinationRegisters(context, rd, Popcount(componentMask));
    EmitTextureSample(context, type, flags, handle, componentMask, dests, sources);
}

void EmitTmml(EmitterContext& context, TexDim dimensions, int handle, int componentMask, int ra, int rb, int rd,
              bool isBindless) {
    if (rd == RegisterZero) {
        return;
    }
    RegisterCursor a(context, ra);
    RegisterCursor b(context, rb);
    std::vector<Operand*> sources;
    TextureFlags flags = TextureFlags::None;
    if (isBindless) {
        sources.push_back(b.Next());
        flags = TextureFlags::Bindless;
    }

    SamplerType type = ConvertSamplerType(dimensions);
    const int coords = SamplerTypeExtensions::Dimensions(type);
    const bool isArray = IsArray(dimensions);
    // The registers of a start with the array index, so this read must come before the coordinate
    // loop.
    Operand* arrayIndex = isArray ? a.Next() : nullptr;
    for (int i = 0; i < coords; i++) {
        sources.push_back(a.Next());
    }
    if (IsOneDimensional(type)) {
        sources.push_back(context.Const(0));
        type = AsTwoDimensional(type);
    }
    if (isArray) {
        sources.push_back(arrayIndex);
    }

    const SetBindingPair binding = TextureBinding(context, Instruction::Lod, type, flags, handle);
    int reg = rd;
    for (int k = 0; k < 4; k++) {
        // A clear bit takes no register, so reg moves on only for components that are written.
        // Once reg reaches RZ, the remaining components are dropped.
        if ((componentMask & (1 << k)) == 0) {
            continue;
        }
        if (reg < 0 || reg >= RegisterZero) {
            return;
        }
        Operand* dest = GetGpr(context, static_cast<std::uint32_t>(reg));
        reg++;
        if (k < 2) {
            // The two level values are swapped: destination component 0 takes Lod component 1, and
            // component 1 takes Lod component 0.
            Operand* lod = context.Lod(type, flags, binding, k ^ 1, sources);
            // The register expects a fixed-point number with 8 fractional bits, so a level of 1.5
            // is stored as 384.
            Operand* scale = context.ConstF(256.0f);
            Operand* scaled = context.FPMultiply(lod, scale, Instruction::FP32);
            Operand* fixedPoint = context.FP32ConvertToS32(scaled);
            context.Copy(dest, fixedPoint);
        } else {
            // The zero written below keeps the register defined, and the comment node marks the
            // place in the generated output.
            context.Add(
                IntermediateRepresentation::CommentNode::New(context.Arena(), "Unsupported component z or w found"));
            Operand* zero = context.Const(0);
            context.Copy(dest, zero);
        }
    }
}

void EmitTxd(EmitterContext& context, TexDim dimensions, int handle, int componentMask, int ra, int rb, int rd,
             bool hasOffset, bool isBindless) {
    if (rd == RegisterZero) {
        return;
    }
    RegisterCursor a(context, ra);
    RegisterCursor b(context, rb);
    std::vector<Operand*> sources;
    TextureFlags flags = TextureFlags::Derivatives;
    if (isBindless) {
        // TXD has the bindless handle in a, ahead of the coordinates, whereas TEX, TLD4 and TMML
        // take it from b.
        sources.push_back(a.Next());
        flags |= TextureFlags::Bindless;
    }

    SamplerType type = ConvertSamplerType(dimensions);
    const int coords = SamplerTypeExtensions::Dimensions(type);
    for (int i = 0; i < coords; i++) {
        sources.push_back(a.Next());
    }
    const bool is1d = IsOneDimensional(type);
    if (is1d) {
        sources.push_back(context.Const(0));
        type = AsTwoDimensional(type);
    }

    // One register holds both the array index, in the low 16 bits, and the offsets above it. For
    // example, 0x00F20005 means array index 5, x offset 2 and y offset -1.
    Operand* packed = a.Next();
    if (IsArray(dimensions)) {
        Operand* lowHalf = context.Const(0xFFFF);
        sources.push_back(context.BitwiseAnd(packed, lowHalf));
    }
    // Two derivatives per coordinate. For a 1D image each is followed by a zero for y, so the list
    // has the four values that a 2D type needs.
    for (int i = 0; i < coords * 2; i++) {
        sources.push_back(b.Next());
        if (is1d) {
            sources.push_back(context.Const(0));
        }
    }
    if (hasOffset) {
        for (int i = 0; i < coords; i++) {
            sources.push_back(ExtractSigned(context, packed, 16 + 4 * i, 4));
            if (is1d) {
                sources.push_back(context.Const(0));
            }
        }
        flags |= TextureFlags::Offset;
    }

    const std::vector<Operand*> dests = DestinationRegisters(context, rd, Popcount(componentMask));
    EmitTextureSample(context, type, flags, handle, componentMask, dests, sources);
}

void EmitTxq(EmitterContext& context, TexQuery query, int handle, int componentMask, int ra, int rd, bool isBindless) {
    if (rd == RegisterZero) {
        return;
    }
    // A query of another kind only logs a warning; rd keeps its old value.
    if (!IsSupportedQuery(query)) {
        LogWarning(context, fmt::format("Invalid or unsupported query type \"{}\".", query));
        return;
    }
    RegisterCursor a(context, ra);
    std::vector<Operand*> sources;
    if (isBindless) {
        sources.push_back(a.Next());
    }
    sources.push_back(a.Next());

    SamplerType type;
    TextureFlags flags = TextureFlags::None;
    if (isBindless) {
        // A bindless handle cannot be looked up here, so the type is inferred from the request: a
        // texture type query is taken as multisampled 2D, and a size query as 3D if the third
        // component is wanted, otherwise as 2D.
        if (query == TexQuery::TexHeaderTextureType) {
            type = SamplerType::Texture2D | SamplerType::Multisample;
        } else {
            type = (componentMask & 4) != 0 ? SamplerType::Texture3D : SamplerType::Texture2D;
        }
        flags = TextureFlags::Bindless;
    } else {
        type = context.GpuAccessor().QuerySamplerType(handle, -1);
    }

    if (query == TexQuery::TexHeaderDimension) {
        const SetBindingPair binding = TextureBinding(context, Instruction::TextureQuerySize, type, flags, handle);
        int reg = rd;
        for (int k = 0; k < 4; k++) {
            // Sizes are packed like sample results: mask 0b101 puts component 0 in rd and
            // component 2 in rd + 1.
            if ((componentMask & (1 << k)) == 0) {
                continue;
            }
            if (reg < 0 || reg >= RegisterZero) {
                return;
            }
            Operand* dest = GetGpr(context, static_cast<std::uint32_t>(reg));
            reg++;
            Operand* size = context.TextureQuerySize(type, flags, binding, k, sources);
            context.Copy(dest, size);
        }
        return;
    }

    const SetBindingPair binding = TextureBinding(context, Instruction::TextureQuerySamples, type, flags, handle);
    // Only the third component, the sample count, is produced for this query.
    if ((componentMask & 4) == 0) {
        return;
    }
    int reg = rd;
    // Skips the registers that belong to the first two components without writing them. Mask 0b111
    // puts the sample count in rd + 2, mask 0b100 puts it in rd.
    for (int k = 0; k < 2; k++) {
        if ((componentMask & (1 << k)) != 0 && reg < RegisterZero) {
            reg++;
        }
    }
    if (reg < 0 || reg >= RegisterZero) {
        return;
    }
    Operand* dest = GetGpr(context, static_cast<std::uint32_t>(reg));
    Operand* samples = context.TextureQuerySamples(type, flags, binding, sources);
    context.Copy(dest, samples);
}

// ---- Emitters ---------------------------------------------------------------------------

namespace {

int Reg(std::uint32_t field) { return static_cast<int>(field); }

}  // namespace

void Tex(EmitterContext& context) {
    const InstTex op = context.GetOp<InstTex>();
    EmitTex(context, TextureFlags::None, op.Dimensions(), Reg(op.LodMode()), Reg(op.TexHandle()),
            Reg(op.ComponentMask()), Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.Dest()), false, op.Dc(), op.Aoffi());
}

// Bindless forms pass 0 as the handle, since EmitTex reads the real one from the first register of
// SrcB.
void TexB(EmitterContext& context) {
    const InstTexB op = context.GetOp<InstTexB>();
    EmitTex(context, TextureFlags::Bindless, op.Dimensions(), Reg(op.LodMode()), 0, Reg(op.ComponentMask()),
            Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.Dest()), false, op.Dc(), op.Aoffib());
}

// The Lod bit is mapped to the mode numbers of EmitTex: 3 reads the level from a register, 1 uses
// level 0. A fetch has no depth compare, so that argument is fixed.
void Tld(EmitterContext& context) {
    const InstTld op = context.GetOp<InstTld>();
    EmitTex(context, TextureFlags::IntCoords, op.Dimensions(), op.Lod() ? 3 : 1, Reg(op.TexHandle()),
            Reg(op.ComponentMask()), Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.Dest()), op.Ms(), false, op.Toff());
}

void TldB(EmitterContext& context) {
    const InstTldB op = context.GetOp<InstTldB>();
    EmitTex(context, TextureFlags::IntCoords | TextureFlags::Bindless, op.Dimensions(), op.Lod() ? 3 : 1, 0,
            Reg(op.ComponentMask()), Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.Dest()), op.Ms(), false, op.Toff());
}

void Texs(EmitterContext& context) {
    const InstTexs op = context.GetOp<InstTexs>();
    EmitTexs(context, TexsType::Texs, Reg(op.TexHandle()), Reg(op.WriteMask()), Reg(op.SrcA()), Reg(op.SrcB()),
             Reg(op.Dest()), Reg(op.Dest2()), false);
}

// The final true makes EmitTexs sample into locals and pack the halves, so at most one register is
// written per destination.
void TexsF16(EmitterContext& context) {
    const InstTexsF16 op = context.GetOp<InstTexsF16>();
    EmitTexs(context, TexsType::Texs, Reg(op.TexHandle()), Reg(op.WriteMask()), Reg(op.SrcA()), Reg(op.SrcB()),
             Reg(op.Dest()), Reg(op.Dest2()), true);
}

void Tlds(EmitterContext& context) {
    const InstTlds op = context.GetOp<InstTlds>();
    EmitTexs(context, TexsType::Tlds, Reg(op.TexHandle()), Reg(op.WriteMask()), Reg(op.SrcA()), Reg(op.SrcB()),
             Reg(op.Dest()), Reg(op.Dest2()), false);
}

void TldsF16(EmitterContext& context) {
    const InstTldsF16 op = context.GetOp<InstTldsF16>();
    EmitTexs(context, TexsType::Tlds, Reg(op.TexHandle()), Reg(op.WriteMask()), Reg(op.SrcA()), Reg(op.SrcB()),
             Reg(op.Dest()), Reg(op.Dest2()), true);
}

// The write mask is fixed at 4 because it then depends on Dest2 alone whether two or four
// components are written.
void Tld4s(EmitterContext& context) {
    const InstTld4s op = context.GetOp<InstTld4s>();
    EmitTexs(context, TexsType::Tld4s, Reg(op.TexHandle()), 4, Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.Dest()),
             Reg(op.Dest2()), false);
}

void Tld4sF16(EmitterContext& context) {
    const InstTld4sF16 op = context.GetOp<InstTld4sF16>();
    EmitTexs(context, TexsType::Tld4s, Reg(op.TexHandle()), 4, Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.Dest()),
             Reg(op.Dest2()), true);
}

void Tld4(EmitterContext& context) {
    const InstTld4 op = context.GetOp<InstTld4>();
    EmitTld4(context, op.Dimensions(), Reg(op.Component()), Reg(op.TexHandle()), Reg(op.ComponentMask()),
             Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.Dest()), Reg(op.OffsetMode()), op.Dc(), false);
}

void Tld4B(EmitterContext& context) {
    const InstTld4B op = context.GetOp<InstTld4B>();
    EmitTld4(context, op.Dimensions(), Reg(op.Component()), 0, Reg(op.ComponentMask()), Reg(op.SrcA()), Reg(op.SrcB()),
             Reg(op.Dest()), Reg(op.OffsetMode()), op.Dc(), true);
}

void Tmml(EmitterContext& context) {
    const InstTmml op = context.GetOp<InstTmml>();
    EmitTmml(context, op.Dimensions(), Reg(op.TexHandle()), Reg(op.ComponentMask()), Reg(op.SrcA()), Reg(op.SrcB()),
             Reg(op.Dest()), false);
}

void TmmlB(EmitterContext& context) {
    const InstTmmlB op = context.GetOp<InstTmmlB>();
    EmitTmml(context, op.Dimensions(), 0, Reg(op.ComponentMask()), Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.Dest()),
             true);
}

void Txd(EmitterContext& context) {
    const InstTxd op = context.GetOp<InstTxd>();
    EmitTxd(context, op.Dimensions(), Reg(op.TexHandle()), Reg(op.ComponentMask()), Reg(op.SrcA()), Reg(op.SrcB()),
            Reg(op.Dest()), op.Toff(), false);
}

void TxdB(EmitterContext& context) {
    const InstTxdB op = context.GetOp<InstTxdB>();
    EmitTxd(context, op.Dimensions(), 0, Reg(op.ComponentMask()), Reg(op.SrcA()), Reg(op.SrcB()), Reg(op.Dest()),
            op.Toff(), true);
}

// TxqFields supplies the mask and handle here. TxqB reads the same view but passes 0 as the
// handle, which then comes from the first register of SrcA.
void Txq(EmitterContext& context) {
    const TxqFields op = context.GetOp<TxqFields>();
    EmitTxq(context, op.Query(), Reg(op.TexHandle()), Reg(op.ComponentMask()), Reg(op.SrcA()), Reg(op.Dest()), false);
}

void TxqB(EmitterContext& context) {
    const TxqFields op = context.GetOp<TxqFields>();
    EmitTxq(context, op.Query(), 0, Reg(op.ComponentMask()), Reg(op.SrcA()), Reg(op.Dest()), true);
}

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
