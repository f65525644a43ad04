#pragma once

#include <optional>
#include <span>
#include <vector>

#include "shader/structured_ir/StructuredProgramContext.h"
#include "shader/structured_ir/StructuredProgramInfo.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

enum class MemoryClass : std::int32_t {
    Shared = 0,
    Local = 1,
    Global = 2,
    Output = 3,
    Image = 4,
};

// A memory location; Id -1 stands for any location of the class.
struct MemoryLocation {
    MemoryClass Class;
    std::int32_t Id;

    bool ConflictsWith(const MemoryLocation& o) const {
        return Class == o.Class && (Id == -1 || o.Id == -1 || Id == o.Id);
    }
};

namespace AstOptimizer {

// Folds expressions assigned to temporaries into their uses, deletes assignments of unused
// temporaries and then removes empty If and Else blocks. In debug mode only the empty blocks
// are removed. An expression is never moved past a write of the memory it reads, a barrier, or
// a new assignment of a local it reads; the ampere flag is accepted for callers and changes
// nothing here.
void Optimize(AstArena& arena, StructuredFunction& function, bool debugMode, bool ampere);
// The same, where blocks holds every block of the function's tree (more do no harm).
void Optimize(AstArena& arena, StructuredFunction& function, bool debugMode, bool ampere,
              std::span<AstBlock* const> blocks);
// The same for the context's current function and flags.
void Optimize(StructuredProgramContext& context);

std::optional<MemoryClass> ClassOf(IR::StorageKind kind);
std::optional<MemoryLocation> MemoryOf(const AstOperation* operation);
bool HasSideEffects(const AstNode* e);
bool HasWarpCollective(const AstNode* e);
bool IsWorthPropagating(const AstNode* e);
// Locations read by the loads of e, depth first.
std::vector<MemoryLocation> MutableReads(const AstNode* e);
bool WritesMemory(const AstNode* node, const std::vector<MemoryLocation>& reads);
bool Contains(const AstNode* node, const AstOperand* operand);
// Removes the empty If and Else blocks of the tree under mainBlock, in breadth-first order; an
// empty If followed by an Else gives it the negated condition and makes it the If.
void RemoveEmptyBlocks(AstArena& arena, AstBlock* mainBlock);
// The same, where candidates holds every block of the tree (more do no harm).
void RemoveEmptyBlocks(AstArena& arena, AstBlock* mainBlock, std::span<AstBlock* const> candidates);

}  // namespace AstOptimizer

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
