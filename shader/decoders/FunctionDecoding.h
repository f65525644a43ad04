#pragma once

// What the Maxwell and the Ampere decoders share: the blocks of the function being decoded, and
// the outer loop over the functions the code calls.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "shader/decoders/Decoder.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Decoders {

// The blocks of the function being decoded by start address, and those still to fill.
class FunctionBlocks {
public:
    explicit FunctionBlocks(DecodedProgramStore& store) : store_(store) {}

    // The block at `address`, created (and queued for filling) on first request.
    Block* GetBlock(std::uint64_t address) {
        auto it = byAddress_.find(address);
        if (it != byAddress_.end()) {
            return it->second;
        }
        Block* block = store_.NewBlock(address);
        workQueue_.push_back(block);
        byAddress_.emplace(address, block);
        return block;
    }

    // The block made for `address`; an invalid-operation failure when there is none.
    Block* ExistingBlock(std::uint64_t address) const {
        auto it = byAddress_.find(address);
        if (it == byAddress_.end()) {
            ThrowInvalidOperation(fmt::format("No block at 0x{:X}.", address));
        }
        return it->second;
    }

    bool TryDequeue(Block*& block) {
        if (workQueue_.empty()) {
            return false;
        }
        block = workQueue_.front();
        workQueue_.pop_front();
        return true;
    }

    DecodedProgramStore& Store() const { return store_; }

private:
    DecodedProgramStore& store_;
    std::deque<Block*> workQueue_;
    std::unordered_map<std::uint64_t, Block*> byAddress_;
};

// Queues a function by address (once) and returns it.
using EnqueueFunction = std::function<DecodedFunction*(std::uint64_t)>;

// Decodes the function at 0 and every function it reaches by calls, in the order they are first
// called: discover(context, store, function, enqueueFunction, blocks) finds one function's blocks.
template <class Discover>
DecodedProgram DecodeFunctions(IGpuAccessor& gpuAccessor, Discover&& discover) {
    auto store = std::make_shared<DecodedProgramStore>(std::make_unique<AttributeUsage>(gpuAccessor));
    Decoder::Context context{store->GetAttributeUsage(), gpuAccessor};

    std::deque<DecodedFunction*> functionQueue;
    const EnqueueFunction enqueueFunction = [&](std::uint64_t address) -> DecodedFunction* {
        if (DecodedFunction** existing = store->Functions.find(address)) {
            return *existing;
        }
        DecodedFunction* function = store->NewFunction(address);
        store->Functions.tryAdd(address, function);
        functionQueue.push_back(function);
        return function;
    };
    store->MainFunction = enqueueFunction(0);

    while (!functionQueue.empty()) {
        DecodedFunction* function = functionQueue.front();
        functionQueue.pop_front();
        std::vector<Block*> blocks;
        discover(context, *store, function, enqueueFunction, blocks);
        function->SetBlocks(std::move(blocks));
    }

    store->UsedFeatures = context.UsedFeatures;
    store->ClipDistanceMask = context.ClipDistancesWritten;
    store->ConstantBuffer1BytesRead = context.Cb1DataSize;
    return DecodedProgram(std::move(store));
}

}  // namespace Vesmorn::Graphics::Shader::Decoders
