#pragma once
// The previous-frame position of a vertex shader: the computation feeding the position output is
// duplicated with the constant buffers of slots 3 to 16 (the banks) read from slots 18 to 31,
// where the host binds their previous-frame copies, and the duplicate goes to a free output user
// attribute. Operations with side effects (atomics, calls) are never duplicated: what reads their
// results keeps the current-frame value.
#include <cstdint>
#include <map>
#include <span>
#include <unordered_set>

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::Translation {
class AttributeUsage;
class ResourceManager;
}  // namespace Vesmorn::Graphics::Shader::Translation

namespace Vesmorn::Graphics::Shader::Translation::MotionPrevious {

namespace IR = IntermediateRepresentation;

using TaintedSet = std::unordered_set<const IR::Operand*>;
// Constant-buffer binding of a bank -> binding of its previous-frame copy.
using BindingMap = std::map<std::int32_t, std::int32_t>;

// Adds the previous position to the function and marks its output attribute used. Returns the
// output user attribute (the highest free one of 0..15) and sets bankMask to the bank slots the
// position depends on; -1 and mask 0 when no attribute is free, no position is stored or the
// position reads no bank (the function is then left unchanged).
std::int32_t Run(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks, ResourceManager& resourceManager,
                 AttributeUsage& attributeUsage, std::uint32_t& bankMask);
// The pipeline step: Run on the decoder's attribute usage, which the step hands over as const.
std::int32_t RunStep(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks, ResourceManager& resourceManager,
                     const AttributeUsage& attributeUsage, std::uint32_t& bankMask);

// Store [Output] (Position, component, value).
bool IsPositionStore(const IR::INode* node);
// A constant-buffer Load through the binding of a bank; slot is set when true.
bool IsBankLoad(const IR::Operation* operation, const ResourceManager& resourceManager, std::int32_t& slot);
// The node reads a bank (through a mapped binding or a bank operand) or a tainted value.
bool Reads(const IR::INode* node, const TaintedSet& tainted, const BindingMap& bindings);
// Some destination of the node is tainted.
bool IsTainted(const IR::INode* node, const TaintedSet& tainted);

}  // namespace Vesmorn::Graphics::Shader::Translation::MotionPrevious
