/*
 * Creates and owns the objects of one decoded program and answers lookups through a shared handle.
 * Functions, blocks and push infos are built in place in deques, where adding at the back never
 * moves existing elements, so the raw pointers linking them stay valid.
 */
#include "shader/decoders/DecodedProgram.h"

#include "shader/translator/AttributeUsage.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"

namespace Vesmorn::Graphics::Shader::Decoders {

DecodedProgramStore::DecodedProgramStore(std::unique_ptr<AttributeUsage> attributeUsage)
    : attributeUsage_(std::move(attributeUsage)) {}

// Defined here because destroying the unique_ptr needs the complete AttributeUsage, which the
// header only forward-declares.
DecodedProgramStore::~DecodedProgramStore() = default;

DecodedFunction* DecodedProgramStore::NewFunction(std::uint64_t address) { return &functions_.emplace_back(address); }

Block* DecodedProgramStore::NewBlock(std::uint64_t address) { return &blocks_.emplace_back(address); }

PushOpInfo* DecodedProgramStore::NewPushOpInfo(const InstOp& op) { return &pushOps_.emplace_back(op); }

void DecodedProgramStore::ReleaseInstructions() {
    for (Block& block : blocks_) {
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<InstOp>().swap(block.Ops);
    }
    instructionsReleased_ = true;
}

bool DecodedProgram::ReleaseInstructions() const {
    // Another handle could still read the ops, so nothing is freed while the store is shared.
    if (store_ == nullptr || store_.use_count() != 1) {
        return false;
    }
    store_->ReleaseInstructions();
    return true;
}

IntermediateRepresentation::Operand* DecodedProgramStore::NewLocal() {
    return IntermediateRepresentation::OperandHelper::Local(arena_);
}

DecodedFunction* DecodedProgram::GetFunctionByAddress(std::uint64_t address) const {
    DecodedFunction* const* function = store_->Functions.find(address);
    return function == nullptr ? nullptr : *function;
}

IoUsage DecodedProgram::GetIoUsage() const {
    return IoUsage(store_->UsedFeatures, store_->ClipDistanceMask, store_->GetAttributeUsage().OutputMask);
}

DecodedProgram::Iterator DecodedProgram::begin() const {
    // With no functions, begin and end are both null and compare equal.
    return Iterator(store_->Functions.size() == 0 ? nullptr : &*store_->Functions.begin());
}

DecodedProgram::Iterator DecodedProgram::end() const {
    return Iterator(store_->Functions.size() == 0 ? nullptr : &*store_->Functions.begin() + store_->Functions.size());
}

}  // namespace Vesmorn::Graphics::Shader::Decoders
