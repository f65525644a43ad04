/*
 * Adapts texture operations in three ways: texel fetch coordinates and size queries go through the
 * resolution scale helpers, gather coordinates get a small bias the host may need, and
 * non-constant texel offsets are folded into the coordinates. RunPass tries the steps in turn on
 * one operation. The scaling and bias steps edit the operation in place, while the offset step may
 * replace it with one or more new samples, so it runs last. New operations are mostly placed
 * through Inserter, in front of the operation they feed.
 */
#include "shader/translation/Transforms/TexturePass.h"

#include <cstdint>
#include <vector>

#include "shader/translation/Optimizations/Utils.h"
#include "shader/translation/Transforms/HelperCall.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/ResourceManager.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;
using IR::Instruction;
using IR::TextureFlags;

namespace {

// Index that makes a TextureQuerySize return the number of levels instead of the size along an
// axis.
constexpr int LevelCountComponent = 3;
// Component mask with bit 3 alone set (1 << 3).
constexpr int OnlyW = 8;

// In the other stages texel fetches, image loads and size queries pass through without a scale
// helper.
bool IsScaledStage(ShaderStage stage) {
    return stage == ShaderStage::Compute || stage == ShaderStage::Vertex || stage == ShaderStage::Fragment;
}

// Compares just the bits under the mask, so type flags outside it make no difference.
bool Is2D(SamplerType type) { return (type & SamplerType::Mask) == SamplerType::Texture2D; }

bool IsBindless(const IR::TextureOperation* texOp) { return HasFlag(texOp->Flags, TextureFlags::Bindless); }

bool IsIndexed(const IR::TextureOperation* texOp, const ResourceManager& resourceManager) {
    return IsBindless(texOp) || resourceManager.IsArrayOfTexturesOrImages(texOp->Binding, false);
}

// The sources in front of the coordinates: the handle or texture array index, then the index
// into an array of separate samplers.
int IndexSourceCount(const IR::TextureOperation* texOp, const ResourceManager& resourceManager) {
    // A negative SamplerBinding counts as no separate sampler. A bindless texture with an indexed
    // sampler array has two sources in front of its coordinates, a plain bound texture none.
    const bool samplerIndexed =
        texOp->SamplerBinding >= 0 && resourceManager.IsArrayOfTexturesOrImages(texOp->SamplerBinding, false);
    return (IsIndexed(texOp, resourceManager) ? 1 : 0) + (samplerIndexed ? 1 : 0);
}

// Places new operations in front of a fixed node.
class Inserter {
public:
    Inserter(IR::IrArena& arena, IR::INode* before) : arena_(arena), before_(before) {}

    void MoveTo(IR::INode* before) { before_ = before; }

    IR::Operand* Op(Instruction inst, IR::OperandView sources) {
        IR::Operand* dest = IR::OperandHelper::Local(arena_);
        Add(IR::Operation::New(arena_, inst, dest, sources));
        return dest;
    }
    IR::Operand* I2f(IR::Operand* value) { return Op(Instruction::ConvertS32ToFP32, {value}); }
    IR::Operand* F2i(IR::Operand* value) { return Op(Instruction::ConvertFP32ToS32, {value}); }
    IR::Operand* Const(std::int32_t value) { return IR::OperandHelper::Const(arena_, value); }
    IR::Operand* ConstF(float value) { return IR::OperandHelper::ConstF(arena_, value); }

    // A texture operation over the texture (and separate sampler) of texOp into a new local.
    IR::Operand* Texture(Instruction inst, const IR::TextureOperation* texOp, int index, IR::OperandView sources) {
        IR::Operand* dest = IR::OperandHelper::Local(arena_);
        Add(CopyTexture(inst, texOp, texOp->Flags, index, {dest}, sources));
        return dest;
    }
    IR::TextureOperation* CopyTexture(Instruction inst, const IR::TextureOperation* texOp, TextureFlags flags,
                                      int index, IR::OperandView dests, IR::OperandView sources) {
        IR::TextureOperation* made = IR::TextureOperation::New(arena_, inst, texOp->Type, texOp->Format, flags,
                                                               texOp->Set, texOp->Binding, index, dests, sources);
        // New takes no separate sampler, so it is carried over by hand; without this the copy
        // would lose the sampler of texOp.
        made->SamplerSet = texOp->SamplerSet;
        made->SamplerBinding = texOp->SamplerBinding;
        return made;
    }
    // Size along axis (or the level count) at level; indexes are the array index sources.
    IR::Operand* QuerySize(const IR::TextureOperation* texOp, const std::vector<IR::Operand*>& indexes, int axis,
                           IR::Operand* level) {
        // Works on a copy, so the caller can use the same index list for the next axis. The level
        // follows the indexes.
        std::vector<IR::Operand*> sources = indexes;
        sources.push_back(level);
        return Texture(Instruction::TextureQuerySize, texOp, axis, sources);
    }

    // Each node lands directly in front of before_, so successive calls keep the order in which
    // they were made and an operand is defined before its reader.
    IR::INode* Add(IR::INode* node) {
        before_->List()->AddBefore(before_, node);
        return node;
    }

private:
    IR::IrArena& arena_;
    IR::INode* before_;
};

// Position of the texture among the scale entries: textures (arrays included), then images.
int TextureScaleIndex(const ResourceManager& resourceManager, int binding) {
    return ResourceManager::FindDescriptorIndex(resourceManager.GetTextureDescriptors(true), binding);
}

int ImageScaleIndex(const ResourceManager& resourceManager, int binding) {
    const int textures = static_cast<int>(resourceManager.GetTextureDescriptors(false).size());
    return textures + ResourceManager::FindDescriptorIndex(resourceManager.GetImageDescriptors(true), binding);
}

IR::INode* InsertTexelFetchScale(TransformContext& context, IR::INode* node, IR::TextureOperation* texOp) {
    const bool isImageLoad = texOp->Instruction == Instruction::ImageLoad;
    const bool isFetch =
        texOp->Instruction == Instruction::TextureSample && HasFlag(texOp->Flags, TextureFlags::IntCoords);
    // The scale entry is found from the binding while translating, so a texture chosen by a handle
    // or an array index cannot be resolved and is left alone.
    if ((!isFetch && !isImageLoad) || IsBindless(texOp) ||
        context.ResourceManager.IsArrayOfTexturesOrImages(texOp->Binding, isImageLoad) ||
        !IsScaledStage(context.Stage) || !Is2D(texOp->Type)) {
        return node;
    }
    const int coordinates = SamplerTypeExtensions::Dimensions(texOp->Type);
    if (texOp->SourcesCount() < coordinates) {
        return node;
    }
    const int function = Helpers(context).GetOrCreateFunctionId(HelperFunctionName::TexelFetchScale);
    const int scaleIndex = isImageLoad ? ImageScaleIndex(context.ResourceManager, texOp->Binding)
                                       : TextureScaleIndex(context.ResourceManager, texOp->Binding);
    Inserter at(context.Arena, node);
    // With bindless and array textures ruled out, the coordinates are read from source 0 on. Just
    // the two axes of the 2D image are scaled, and later sources such as an array layer keep their
    // value.
    for (int i = 0; i < coordinates; ++i) {
        IR::Operand* scaled = IR::OperandHelper::Local(context.Arena);
        std::vector<IR::Operand*> sources{at.Const(function), texOp->GetSource(i), at.Const(scaleIndex)};
        // In fragment shaders the call also carries the axis, 0 for x and 1 for y; the other
        // stages pass the coordinate and the scale index alone.
        if (context.Stage == ShaderStage::Fragment) {
            sources.push_back(at.Const(i));
        }
        at.Add(IR::Operation::New(context.Arena, Instruction::Call, 0, {scaled}, sources));
        // Replaced after the call was built, since the call has to read the original coordinate.
        texOp->SetSource(i, scaled);
    }
    return node;
}

void ReplaceUses(IR::Operand* from, IR::Operand* to) {
    // Walks a snapshot of the users, because replacing sources may change the use list. The inner
    // loop covers an operand that one user reads in several places.
    const std::vector<IR::INode*> users = from->Uses.ToVector();
    for (IR::INode* user : users) {
        for (int i = 0; i < user->SourcesCount(); ++i) {
            if (user->GetSource(i) == from) {
                user->SetSource(i, to);
            }
        }
    }
}

IR::INode* InsertTextureSizeUnscale(TransformContext& context, IR::INode* node, IR::TextureOperation* texOp) {
    // Index 0 and 1 are width and height. From 2 on the query returns something that is not
    // scaled, such as the level count at 3.
    if (texOp->Instruction != Instruction::TextureQuerySize || texOp->Index >= 2 || IsBindless(texOp) ||
        context.ResourceManager.IsArrayOfTexturesOrImages(texOp->Binding, false) || !IsScaledStage(context.Stage) ||
        !Is2D(texOp->Type)) {
        return node;
    }
    const int function = Helpers(context).GetOrCreateFunctionId(HelperFunctionName::TextureSizeUnscale);
    const int scaleIndex = TextureScaleIndex(context.ResourceManager, texOp->Binding);
    // Each call is added directly behind the query, so going from the last destination to the
    // first leaves the calls in destination order.
    for (int d = texOp->DestsCount() - 1; d >= 0; --d) {
        IR::Operand* size = texOp->GetDest(d);
        if (size == nullptr) {
            continue;
        }
        IR::Operand* functionId = IR::OperandHelper::Const(context.Arena, function);
        IR::Operand* index = IR::OperandHelper::Const(context.Arena, scaleIndex);
        IR::Operand* unscaled = IR::OperandHelper::Local(context.Arena);
        IR::Operation* call = nullptr;
        if (size->Type == IR::OperandType::LocalVariable) {
            // Readers are moved before the call exists. If the call were built first, its own
            // source would be replaced too and it would read its own result.
            ReplaceUses(size, unscaled);
            call = IR::Operation::New(context.Arena, Instruction::Call, 0, {unscaled}, {functionId, size, index});
        } else {
            // Readers of a non-local destination are not tracked: the query writes a new local and
            // the call the destination.
            texOp->SetDest(d, unscaled);
            call = IR::Operation::New(context.Arena, Instruction::Call, 0, {size}, {functionId, unscaled, index});
        }
        node->List()->AddAfter(node, call);
    }
    return node;
}

IR::INode* InsertCoordGatherBias(TransformContext& context, IR::INode* node, IR::TextureOperation* texOp) {
    const int precision = context.GpuAccessor.QueryHostGatherBiasPrecision();
    // A precision of 0 means that the host needs no bias.
    if (!HasFlag(texOp->Flags, TextureFlags::Gather) || precision == 0) {
        return node;
    }
    const int first = IndexSourceCount(texOp, context.ResourceManager);
    // A cube face has just two sizes to query, so the third coordinate of a cube gather gets no
    // bias.
    const int axes = (texOp->Type & SamplerType::Mask) == SamplerType::TextureCube
                         ? 2
                         : SamplerTypeExtensions::Dimensions(texOp->Type);
    if (texOp->SourcesCount() < first + axes) {
        return node;
    }
    // The job's precision may be any integer: wrap in unsigned arithmetic.
    const std::uint32_t shift = (static_cast<std::uint32_t>(precision) + 1u) & 31u;
    // The mask keeps the shift between 0 and 31, where it is defined. Precision 8 gives a shift of
    // 9 and a scale of 512, so the bias on an axis of 1024 texels is 1 / (1024 * 512), a 512th of
    // a texel.
    const float scale = static_cast<float>(std::uint32_t{1} << shift);
    const std::vector<IR::Operand*> indexes(texOp->Sources().begin(), texOp->Sources().begin() + first);
    Inserter at(context.Arena, node);
    for (int i = 0; i < axes; ++i) {
        IR::Operand* level = at.Const(0);
        IR::Operand* size = at.QuerySize(texOp, indexes, i, level);
        IR::Operand* sizeF = at.I2f(size);
        IR::Operand* scaled = at.Op(Instruction::Multiply | Instruction::FP32, {sizeF, at.ConstF(scale)});
        IR::Operand* one = at.ConstF(1.0f);
        IR::Operand* bias = at.Op(Instruction::Divide | Instruction::FP32, {one, scaled});
        IR::Operand* biased = at.Op(Instruction::Add | Instruction::FP32, {texOp->GetSource(first + i), bias});
        // The operation is edited in place, so a later offset step copies coordinates that already
        // hold the bias.
        texOp->SetSource(first + i, biased);
    }
    return node;
}

// Sizes along each axis at level 0.
std::vector<IR::Operand*> InsertTextureBaseSize(Inserter& at, const IR::TextureOperation* texOp,
                                                const std::vector<IR::Operand*>& handle, int coordinates) {
    std::vector<IR::Operand*> sizes;
    for (int i = 0; i < coordinates; ++i) {
        IR::Operand* level = at.Const(0);
        sizes.push_back(at.QuerySize(texOp, handle, i, level));
    }
    return sizes;
}

// Sizes along each axis at the level the sample reads: its explicit level (as an integer, kept
// within the texture's levels), else in fragment shaders the level the hardware would pick, else 0.
std::vector<IR::Operand*> InsertTextureLod(Inserter& at, const IR::TextureOperation* texOp,
                                           IR::OperandView levelSources, const std::vector<IR::Operand*>& handle,
                                           int coordinates, IR::Operand* explicitLevel, ShaderStage stage) {
    std::vector<IR::Operand*> sizes;
    if (explicitLevel != nullptr) {
        IR::Operand* level = at.F2i(explicitLevel);
        // Clamps to the range from 0 to levels - 1: with 5 levels, level 7 becomes 4 and level -2
        // becomes 0. Maximum comes last, so the result is 0 even if the query reports no levels.
        IR::Operand* levels = at.QuerySize(texOp, handle, LevelCountComponent, at.Const(0));
        IR::Operand* lastLevel = at.Op(Instruction::Add, {levels, at.Const(-1)});
        IR::Operand* belowLast = at.Op(Instruction::Minimum, {level, lastLevel});
        IR::Operand* clamped = at.Op(Instruction::Maximum, {belowLast, at.Const(0)});
        for (int i = 0; i < coordinates; ++i) {
            sizes.push_back(at.QuerySize(texOp, handle, i, clamped));
        }
        return sizes;
    }
    // The integer constant 0 has the same bits as 0.0f, so the float conversion below still yields
    // level 0.
    IR::Operand* lod =
        stage == ShaderStage::Fragment ? at.Texture(Instruction::Lod, texOp, 0, levelSources) : at.Const(0);
    for (int i = 0; i < coordinates; ++i) {
        IR::Operand* level = at.F2i(lod);
        sizes.push_back(at.QuerySize(texOp, handle, i, level));
    }
    return sizes;
}

// Drops the offset flags, because the caller has already folded the offsets into the coordinates
// and removed their sources; a flag left set would announce operands that are gone.
IR::TextureOperation* NewSample(Inserter& at, const IR::TextureOperation* texOp, int index, IR::OperandView dests,
                                IR::OperandView sources) {
    const TextureFlags flags = texOp->Flags & ~(TextureFlags::Offset | TextureFlags::Offsets);
    return at.CopyTexture(Instruction::TextureSample, texOp, flags, index, dests, sources);
}

// A four-offset gather becomes one gather per requested component, each reading its texel w at
// its own offset. Returns the last of them in list order.
IR::INode* SplitGather(Inserter& at, IR::TextureOperation* texOp, const std::vector<IR::Operand*>& baseSources,
                       IR::OperandView offsets, const std::vector<IR::Operand*>& handle, int first, int coordinates) {
    std::vector<IR::Operand*> sources = baseSources;
    const std::vector<IR::Operand*> sizes = InsertTextureBaseSize(at, texOp, handle, coordinates);
    IR::INode* last = nullptr;
    int dest = 0;
    for (int component = 0; component < 4; ++component) {
        // Destinations are packed while offsets are not. With Index 5, components 0 and 2 are
        // gathered into destinations 0 and 1, yet in 2D component 2 still takes its offsets from
        // entries 4 and 5.
        if ((texOp->Index & (1 << component)) == 0) {
            continue;
        }
        for (int i = 0; i < coordinates; ++i) {
            IR::Operand* offsetF = at.I2f(offsets[static_cast<std::size_t>(i + component * coordinates)]);
            IR::Operand* sizeF = at.I2f(sizes[static_cast<std::size_t>(i)]);
            IR::Operand* shift = at.Op(Instruction::Divide | Instruction::FP32, {offsetF, sizeF});
            // Starts from baseSources each time, so the offset of one component does not add to
            // that of the next.
            sources[static_cast<std::size_t>(first + i)] =
                at.Op(Instruction::Add | Instruction::FP32, {baseSources[static_cast<std::size_t>(first + i)], shift});
        }
        // A requested component without a destination still gets its gather, just with no result
        // operand.
        IR::Operand* result = dest < texOp->DestsCount() ? texOp->GetDest(dest) : nullptr;
        ++dest;
        IR::TextureOperation* sample = result != nullptr ? NewSample(at, texOp, OnlyW, {result}, sources)
                                                         : NewSample(at, texOp, OnlyW, {}, sources);
        at.Add(sample);
        // Later gathers are inserted in front of earlier ones, so the first one made ends up last
        // in the list. Returning another would let the walk reach gathers made here, and their
        // coordinates could be biased a second time.
        if (last == nullptr) {
            last = sample;
        }
        // The next component's operations go in front of this sample but stay behind the size
        // queries, which were inserted first and are shared by all components.
        at.MoveTo(sample);
    }
    return last;
}

IR::INode* InsertConstOffsets(TransformContext& context, IR::INode* node, IR::TextureOperation* texOp) {
    const TextureFlags flags = texOp->Flags;
    const bool hasOffsets = HasFlag(flags, TextureFlags::Offsets);
    if (!HasFlag(flags, TextureFlags::Offset) && !hasOffsets) {
        return node;
    }
    const int coordinates = SamplerTypeExtensions::Dimensions(texOp->Type);
    // Four-offset operations carry one offset per component and axis, so 8 values in 2D; the
    // single form carries one per axis.
    const int offsetCount = hasOffsets ? 4 * coordinates : coordinates;
    const int first = IndexSourceCount(texOp, context.ResourceManager);
    const bool isArray = HasFlag(texOp->Type, SamplerType::Array);
    const bool isShadow = HasFlag(texOp->Type, SamplerType::Shadow);
    const bool hasLevel = HasFlag(flags, TextureFlags::LodLevel);
    const bool isGather = HasFlag(flags, TextureFlags::Gather);
    // Counts the sources up to the level: indexes, coordinates, array and shadow values, then two
    // derivatives per axis. A bound 2D array sample with an explicit level has it at source 3, so
    // its offsets are sources 4 and 5.
    const int levelIndex = first + coordinates + (isArray ? 1 : 0) + (isShadow ? 1 : 0) +
                           (HasFlag(flags, TextureFlags::Derivatives) ? 2 * coordinates : 0);
    // A multisample type and an explicit level share this one slot.
    const int beforeOffsets = levelIndex + ((HasFlag(texOp->Type, SamplerType::Multisample) || hasLevel) ? 1 : 0);
    const int afterOffsets = (HasFlag(flags, TextureFlags::LodBias) ? 1 : 0) + ((isGather && !isShadow) ? 1 : 0);
    // An operation with fewer sources than its flags imply is left untouched, since the ranges
    // below would run past its end.
    if (texOp->SourcesCount() < beforeOffsets + offsetCount + afterOffsets) {
        return node;
    }
    const std::span<IR::Operand* const> all = texOp->Sources();
    const std::vector<IR::Operand*> offsets(all.begin() + beforeOffsets, all.begin() + beforeOffsets + offsetCount);
    bool allConstant = true;
    for (const IR::Operand* offset : offsets) {
        allConstant = allConstant && offset->Type == IR::OperandType::Constant;
    }
    // Constant offsets can stay on the operation. A four-offset gather with no component requested
    // is also kept, because SplitGather would create no sample and return null.
    if (allConstant || (hasOffsets && isGather && (texOp->Index & 0xF) == 0)) {
        return node;
    }
    // Joins what stands before and after the offsets, so the new sample has the same sources in
    // the same order without them.
    std::vector<IR::Operand*> sources(all.begin(), all.begin() + beforeOffsets);
    const auto tail = all.begin() + beforeOffsets + offsetCount;
    sources.insert(sources.end(), tail, tail + afterOffsets);
    const std::vector<IR::Operand*> handle(all.begin(), all.begin() + first);
    // The level query takes the indexes and coordinates alone, without layer, compare value or
    // derivatives.
    const std::vector<IR::Operand*> levelSources(all.begin(), all.begin() + first + coordinates);

    Inserter at(context.Arena, node);
    IR::INode* result = nullptr;
    if (hasOffsets && isGather) {
        result = SplitGather(at, texOp, sources, offsets, handle, first, coordinates);
    } else {
        // Integer coordinates count texels, as the offsets do, so the two are simply added. Other
        // coordinates need the offset as a fraction of the size: 3 texels on a width of 256 add 3
        // / 256.
        if (HasFlag(flags, TextureFlags::IntCoords)) {
            for (int i = 0; i < coordinates; ++i) {
                const std::size_t at_i = static_cast<std::size_t>(first + i);
                sources[at_i] = at.Op(Instruction::Add, {sources[at_i], offsets[static_cast<std::size_t>(i)]});
            }
        } else {
            IR::Operand* explicitLevel = hasLevel ? all[static_cast<std::size_t>(levelIndex)] : nullptr;
            // The size has to match the level being read, as one texel covers a larger share of a
            // smaller level. Gathers use the sizes of level 0.
            const std::vector<IR::Operand*> sizes =
                isGather ? InsertTextureBaseSize(at, texOp, handle, coordinates)
                         : InsertTextureLod(at, texOp, levelSources, handle, coordinates, explicitLevel, context.Stage);
            for (int i = 0; i < coordinates; ++i) {
                const std::size_t at_i = static_cast<std::size_t>(first + i);
                IR::Operand* offsetF = at.I2f(offsets[static_cast<std::size_t>(i)]);
                IR::Operand* sizeF = at.I2f(sizes[static_cast<std::size_t>(i)]);
                IR::Operand* shift = at.Op(Instruction::Divide | Instruction::FP32, {offsetF, sizeF});
                sources[at_i] = at.Op(Instruction::Add | Instruction::FP32, {sources[at_i], shift});
            }
        }
        result = at.Add(NewSample(at, texOp, texOp->Index, texOp->Dests(), sources));
    }
    // Deleted only now, because the steps above still read its flags, sources and destinations,
    // and its list position marks where new operations go.
    Optimizations::Utils::DeleteNode(node, texOp);
    return result;
}

}  // namespace

// Each step decides per operation whether it applies, so the pass itself has no condition.
bool TexturePass::IsEnabled(IGpuAccessor&, ShaderStage, TargetLanguage, FeatureFlags) { return true; }

IR::INode* TexturePass::RunPass(TransformContext& context, IR::INode* node) {
    IR::TextureOperation* texOp = IR::As<IR::TextureOperation>(node);
    if (texOp == nullptr) {
        return node;
    }
    // This step and the next accept different instructions, so at most one of them changes a given
    // operation, and both return the node they were given.
    node = InsertTexelFetchScale(context, node, texOp);
    node = InsertTextureSizeUnscale(context, node, texOp);
    if (texOp->Instruction == Instruction::TextureSample) {
        // Coordinates are never normalized here: every texture keeps its own sampler state.
        node = InsertCoordGatherBias(context, node, texOp);
        // Has to be the last use of texOp, which may be deleted here. The returned node is then
        // the replacement, from which the walk goes on.
        node = InsertConstOffsets(context, node, texOp);
    }
    return node;
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
