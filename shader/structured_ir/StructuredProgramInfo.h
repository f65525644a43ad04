#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shader/structured_ir/AstNodes.h"
#include "shader/translator/IoDefinition.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

// One function as a syntax tree.
struct StructuredFunction {
    StructuredFunction(AstBlock* mainBlock, std::string name, AggregateType returnType,
                       std::vector<AggregateType> inArguments, std::vector<AggregateType> outArguments)
        : MainBlock(mainBlock), Name(std::move(name)), ReturnType(returnType), InArguments(std::move(inArguments)),
          OutArguments(std::move(outArguments)) {}

    AstBlock* MainBlock;
    std::string Name;
    AggregateType ReturnType;
    std::vector<AggregateType> InArguments;
    std::vector<AggregateType> OutArguments;
    // The LocalVariable operands the function uses, in order of first use.
    InsertionOrderedSet<AstOperand*> Locals;

    // Entry i of InArguments below the input count, else of OutArguments; fails past both.
    AggregateType GetArgumentType(int index) const;
};

// Helper code the generators must provide, as bits of StructuredProgramInfo::HelperFunctionsMask.
namespace HelperFunctionsMask {
inline constexpr std::uint32_t MultiplyHighS32 = 4;
inline constexpr std::uint32_t MultiplyHighU32 = 8;
inline constexpr std::uint32_t SwizzleAdd = 0x400;
inline constexpr std::uint32_t FSI = 0x800;
}  // namespace HelperFunctionsMask

// The structured program handed to a code generator. It owns every node of its trees.
struct StructuredProgramInfo {
    StructuredProgramInfo() : Arena(std::make_unique<AstArena>()) {}

    // Mutable only for DisposeTrees.
    mutable std::unique_ptr<AstArena> Arena;
    // In IR function order; index 0 is the entry function, a call's function index is a position.
    mutable std::vector<std::unique_ptr<StructuredFunction>> Functions;
    // Every input and output the program reads or writes, in insertion order.
    InsertionOrderedSet<IoDefinition> IoDefinitions;
    std::uint32_t HelperFunctionsMask = 0;
    // Set by an owner that reads the trees no more once code is generated from them: the SPIR-V
    // generator then disposes of them before it writes the module, so that the trees and the
    // module's bytes are not held at the same time.
    bool DisposableTrees = false;

    // Drops every function and node; what is left is the program's inputs, outputs and helper
    // mask. For a code generator done with a program that has DisposableTrees set.
    void DisposeTrees() const;
};

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
