#include "shader/translation/Transforms/TransformPasses.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "shader/common/Prefetch.h"
#include "shader/translation/Transforms/DrawParametersReplace.h"
#include "shader/translation/Transforms/ForcePreciseEnable.h"
#include "shader/translation/Transforms/GeometryToCompute.h"
#include "shader/translation/Transforms/SharedAtomicSignedCas.h"
#include "shader/translation/Transforms/SharedStoreSmallIntCas.h"
#include "shader/translation/Transforms/ShufflePass.h"
#include "shader/translation/Transforms/TensorPass.h"
#include "shader/translation/Transforms/TexturePass.h"
#include "shader/translation/Transforms/VectorComponentSelect.h"
#include "shader/translation/Transforms/VertexToCompute.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms::TransformPasses {

namespace {

namespace IR = IntermediateRepresentation;

// Passes in run order; bit i of a block's mask is set when pass i may rewrite one of its nodes.
enum PassBit : std::uint16_t {
    DrawParametersBit = 1u << 0,
    ForcePreciseBit = 1u << 1,
    VectorComponentBit = 1u << 2,
    TextureBit = 1u << 3,
    SharedStoreBit = 1u << 4,
    SharedAtomicBit = 1u << 5,
    ShuffleBit = 1u << 6,
    TensorBit = 1u << 7,
    VertexToComputeBit = 1u << 8,
    GeometryToComputeBit = 1u << 9,
};

std::uint16_t Candidates(const IR::BasicBlock* block) {
    const Vesmorn::Common::ForwardPrefetch prefetch;
    std::uint16_t mask = 0;
    for (const IR::INode* node : block->Operations) {
        prefetch.At(node);
        if (const IR::Operation* operation = IR::As<IR::Operation>(node)) {
            mask |= CandidatesOf(*operation);
        }
    }
    return mask;
}

// Blocks without a node the pass may rewrite are skipped; a block the pass walked is looked at
// again, as the pass may have added nodes for the later ones.
template <class Pass>
void Run(TransformContext& context, std::uint16_t bit, std::vector<std::uint16_t>& candidates) {
    if (!Pass::IsEnabled(context.GpuAccessor, context.Stage, context.TargetLanguage, context.UsedFeatures)) {
        return;
    }
    for (std::size_t i = 0; i < context.Blocks.size(); ++i) {
        if ((candidates[i] & bit) == 0) {
            continue;
        }
        IR::BasicBlock* block = context.Blocks[i];
        const Vesmorn::Common::ForwardPrefetch prefetch;
        for (IR::INode* node = block->Operations.First(); node != nullptr; node = node->ListNext()) {
            prefetch.At(node);
            if (IR::Is<IR::Operation>(node)) {
                node = Pass::RunPass(context, node);
            }
        }
        candidates[i] = Candidates(block);
    }
}

}  // namespace

std::uint16_t CandidatesOf(const IR::Operation& operation) {
    return (DrawParametersReplace::MayRewrite(operation) ? DrawParametersBit : 0) |
           (ForcePreciseEnable::MayRewrite(operation) ? ForcePreciseBit : 0) |
           (VectorComponentSelect::MayRewrite(operation) ? VectorComponentBit : 0) |
           (TexturePass::MayRewrite(operation) ? TextureBit : 0) |
           (SharedStoreSmallIntCas::MayRewrite(operation) ? SharedStoreBit : 0) |
           (SharedAtomicSignedCas::MayRewrite(operation) ? SharedAtomicBit : 0) |
           (ShufflePass::MayRewrite(operation) ? ShuffleBit : 0) | (TensorPass::MayRewrite(operation) ? TensorBit : 0) |
           (VertexToCompute::MayRewrite(operation) ? VertexToComputeBit : 0) |
           (GeometryToCompute::MayRewrite(operation) ? GeometryToComputeBit : 0);
}

void RunPass(TransformContext& context) {
    // Which passes have anything to do in each block: as the optimizer found it, or from one look
    // at every block.
    std::vector<std::uint16_t> candidates = std::move(context.TransformCandidates);
    context.TransformCandidates.clear();
    if (candidates.size() != context.Blocks.size()) {
        candidates.resize(context.Blocks.size());
        for (std::size_t i = 0; i < context.Blocks.size(); ++i) {
            candidates[i] = Candidates(context.Blocks[i]);
        }
    }
    Run<DrawParametersReplace>(context, DrawParametersBit, candidates);
    Run<ForcePreciseEnable>(context, ForcePreciseBit, candidates);
    Run<VectorComponentSelect>(context, VectorComponentBit, candidates);
    Run<TexturePass>(context, TextureBit, candidates);
    Run<SharedStoreSmallIntCas>(context, SharedStoreBit, candidates);
    Run<SharedAtomicSignedCas>(context, SharedAtomicBit, candidates);
    Run<ShufflePass>(context, ShuffleBit, candidates);
    Run<TensorPass>(context, TensorBit, candidates);
    // The vertex and geometry stages run as compute come last; they need VtgAsCompute, which
    // only an as-compute translation sets.
    Run<VertexToCompute>(context, VertexToComputeBit, candidates);
    Run<GeometryToCompute>(context, GeometryToComputeBit, candidates);
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms::TransformPasses
