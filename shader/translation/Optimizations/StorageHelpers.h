#pragma once
// Pieces shared by the storage helper builders of the global-memory rewrite.
#include <string>

#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/Operand.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"
#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage {

namespace IR = IntermediateRepresentation;

// GlobalMemoryS8 to GlobalMemoryU16.
inline bool IsSmallIntegerKind(IR::StorageKind kind) {
    return kind >= IR::StorageKind::GlobalMemoryS8 && kind <= IR::StorageKind::GlobalMemoryU16;
}
// 8, 16, or 32 for the other kinds.
int SmallIntegerBitCount(IR::StorageKind kind);
// Store or an atomic.
bool IsWriteAccess(IR::Instruction instruction);

// The value arguments of a helper after its address arguments (first = their count).
struct HelperArguments {
    IR::Operand* Compare = nullptr;
    IR::Operand* Value = nullptr;
    int Count = 0;  // input arguments in all
};
HelperArguments HelperArgumentsFor(EmitterContext& emitter, IR::Instruction instruction, int first);

void MarkLabel(EmitterContext& emitter, IR::Operand* label);
// Return without a value.
void ReturnVoid(EmitterContext& emitter);
// A function over the blocks of the emitted operations.
IR::Function* MakeFunction(EmitterContext& emitter, std::string name, bool returnsValue, int inputs, int outputs);
// The 8- or 16-bit value at bitOffset of word, sign- or zero-extended as kind says.
IR::Operand* ExtractSmallInteger(EmitterContext& emitter, IR::StorageKind kind, IR::Operand* word,
                                 IR::Operand* bitOffset);
// Moves the emitted operations to just before node, in order.
void InsertEmittedBefore(IR::INode* node, EmitterContext& emitter);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::GlobalToStorage
