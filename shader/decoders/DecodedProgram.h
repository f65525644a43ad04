#pragma once

// The decoders' result: the functions of a shader by start address, each made of blocks of
// decoded instructions, with the attributes and features found while decoding.
//
// A DecodedProgram is a handle: copies share one program (its functions, blocks, the
// FunctionsById list the pipeline fills). Everything it refers to lives in its
// DecodedProgramStore and is freed together when the last handle goes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

#include "shader/decoders/Block.h"
#include "shader/decoders/OrderedMap.h"
#include "shader/translator/FeatureFlags.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IoUsage.h"

namespace Vesmorn::Graphics::Shader::Translation {
class AttributeUsage;
}

namespace Vesmorn::Graphics::Shader::Decoders {

using Translation::AttributeUsage;

// Owner of every object of one decoded program. A decoder makes the objects through it; their
// addresses stay valid for the store's life.
class DecodedProgramStore {
public:
    explicit DecodedProgramStore(std::unique_ptr<AttributeUsage> attributeUsage);
    ~DecodedProgramStore();
    DecodedProgramStore(const DecodedProgramStore&) = delete;
    DecodedProgramStore& operator=(const DecodedProgramStore&) = delete;

    DecodedFunction* NewFunction(std::uint64_t address);
    Block* NewBlock(std::uint64_t address);
    PushOpInfo* NewPushOpInfo(const InstOp& op);
    // A fresh IR local variable, owned by the store.
    IntermediateRepresentation::Operand* NewLocal();
    // Frees the instructions of every block once nothing is left to emit from them; blocks,
    // functions and the facts found while decoding stay.
    void ReleaseInstructions();
    bool InstructionsReleased() const { return instructionsReleased_; }

    DecodedFunction* MainFunction = nullptr;
    OrderedMap<std::uint64_t, DecodedFunction*> Functions;  // main function first
    std::vector<DecodedFunction*> FunctionsById;            // filled by the translation pipeline
    Translation::FeatureFlags UsedFeatures = Translation::FeatureFlags::None;
    std::uint8_t ClipDistanceMask = 0;
    int ConstantBuffer1BytesRead = 0;

    AttributeUsage& GetAttributeUsage() const { return *attributeUsage_; }

private:
    std::unique_ptr<AttributeUsage> attributeUsage_;
    std::deque<DecodedFunction> functions_;
    std::deque<Block> blocks_;
    std::deque<PushOpInfo> pushOps_;
    IntermediateRepresentation::IrArena arena_;
    bool instructionsReleased_ = false;
};

class DecodedProgram {
public:
    DecodedProgram() = default;
    explicit DecodedProgram(std::shared_ptr<DecodedProgramStore> store) : store_(std::move(store)) {}

    bool IsValid() const { return store_ != nullptr; }

    DecodedFunction* MainFunction() const { return store_->MainFunction; }
    const OrderedMap<std::uint64_t, DecodedFunction*>& Functions() const { return store_->Functions; }
    std::vector<DecodedFunction*>& FunctionsById() const { return store_->FunctionsById; }
    AttributeUsage& GetAttributeUsage() const { return store_->GetAttributeUsage(); }
    Translation::FeatureFlags UsedFeatures() const { return store_->UsedFeatures; }
    std::uint8_t ClipDistanceMask() const { return store_->ClipDistanceMask; }
    int ConstantBuffer1BytesRead() const { return store_->ConstantBuffer1BytesRead; }
    // Frees the decoded instructions when this program alone holds them; true when they are gone.
    bool ReleaseInstructions() const;
    bool InstructionsReleased() const { return store_->InstructionsReleased(); }

    // The function that starts at `address`, or null.
    DecodedFunction* GetFunctionByAddress(std::uint64_t address) const;

    // Used features, clip-distance mask and output user-attribute mask.
    IoUsage GetIoUsage() const;

    // Iterates the functions in insertion order: the main function first, then the called
    // functions in the order their first call was decoded. Yields DecodedFunction*.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = DecodedFunction*;
        using difference_type = std::ptrdiff_t;
        using pointer = DecodedFunction* const*;
        using reference = DecodedFunction*;

        using Inner = OrderedMap<std::uint64_t, DecodedFunction*>::Entry;
        explicit Iterator(const Inner* at) : at_(at) {}
        DecodedFunction* operator*() const { return at_->second; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        const Inner* at_;
    };
    Iterator begin() const;
    Iterator end() const;

private:
    std::shared_ptr<DecodedProgramStore> store_;
};

}  // namespace Vesmorn::Graphics::Shader::Decoders
