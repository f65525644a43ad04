#pragma once

// The instruction generator table: one generator per IR instruction, turning one syntax-tree
// operation into instructions of the module under construction.

#include "shader/codegen/spirv/CodeGenContext.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv {

// What a generator produced: the value and its IR type; Invalid and null for a statement.
struct OperationResult {
    AggregateType Type = AggregateType::Invalid;
    SpvInstruction* Value = nullptr;

    static OperationResult Invalid() { return {}; }
};

using Generator = OperationResult (*)(CodeGenContext& context, AstOperation* operation);

namespace Instructions {

// Runs the generator of the operation's instruction (flags removed). An empty entry fails with
// NotImplementedException naming the instruction; a value past the table is an internal failure.
OperationResult Generate(CodeGenContext& context, AstOperation* operation);

// The table entry of an instruction value (without flags); null for an empty entry or a value
// outside the table.
Generator GetGenerator(int instruction);

// The pointer a memory operation addresses and the scalar element type at it.
SpvInstruction* GetStoragePointer(CodeGenContext& context, AstOperation* operation, AggregateType& elementType,
                                  bool floatAtomic);
// A load of a scalar built-in input, without addressing.
SpvInstruction* GetScalarInput(CodeGenContext& context, IR::IoVariable io);

}  // namespace Instructions

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv
