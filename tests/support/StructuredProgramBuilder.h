/*
 * Assembles a structured program in the arena owned by the program object, together with the
 * accessor, definitions and properties that go with it. A test adds a function, fills its main
 * block with operations, assignments and nested blocks, and passes the public members on to the
 * code under test. Operands and operations are free-standing when made and take effect only once
 * placed in a block or used as a source.
 */
#pragma once

// Builds structured programs node by node for the code generator tests: the program, the
// accessor and stage definitions it is generated with, and helpers that add nodes to it.

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "shader/structured_ir/StructuredProgramInfo.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/HostCapabilities.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/ShaderProperties.h"
#include "support/TestGpuAccessor.h"

namespace Vesmorn::Graphics::Shader::Testing {

class StructuredProgramBuilder {
public:
    using AstBlock = StructuredIr::AstBlock;
    using AstBlockType = StructuredIr::AstBlockType;
    using AstNode = StructuredIr::AstNode;
    using AstOperand = StructuredIr::AstOperand;
    using AstOperation = StructuredIr::AstOperation;
    using StructuredFunction = StructuredIr::StructuredFunction;

    TestGpuAccessor Accessor;
    // Usage is built from Accessor, so Accessor must be declared first.
    Translation::AttributeUsage Usage{Accessor};
    // Null until Compute() is called or a test assigns it.
    std::unique_ptr<Translation::ShaderDefinitions> Definitions;
    StructuredIr::ShaderProperties Properties;
    std::unique_ptr<StructuredIr::StructuredProgramInfo> Program =
        std::make_unique<StructuredIr::StructuredProgramInfo>();
    HostCapabilities Host;

    void Compute(int x, int y, int z) {
        Definitions = std::make_unique<Translation::ShaderDefinitions>(ShaderStage::Compute, x, y, z);
    }

    // The main block has no parent and no condition. Functions are held by pointer, so the
    // returned reference stays valid when more functions are added.
    StructuredFunction& AddFunction(std::string name = "main", AggregateType returnType = AggregateType::Void,
                                    std::vector<AggregateType> in = {}, std::vector<AggregateType> out = {}) {
        AstBlock* block = Program->Arena->NewBlock(AstBlockType::Main, nullptr);
        Program->Functions.push_back(
            std::make_unique<StructuredFunction>(block, std::move(name), returnType, std::move(in), std::move(out)));
        return *Program->Functions.back();
    }

    AstOperand* Const(int32_t value) { return Program->Arena->NewConstant(value); }
    // Constants are stored as integers, so a float is passed by its bit pattern: 1.0f becomes
    // 0x3F800000.
    AstOperand* ConstF(float value) { return Const(std::bit_cast<int32_t>(value)); }
    // Each call makes a new operand with the value 0 and lists it in the function's Locals. Reuse
    // the returned pointer to refer to the same variable again.
    AstOperand* Local(StructuredFunction& function, AggregateType type) {
        AstOperand* local = Program->Arena->NewOperand(IntermediateRepresentation::OperandType::LocalVariable, 0);
        local->VarType = type;
        function.Locals.Add(local);
        return local;
    }
    AstOperand* Argument(int32_t index) {
        return Program->Arena->NewOperand(IntermediateRepresentation::OperandType::Argument, index);
    }

    // The operation is not in any block yet; pass it to Add or Assign, or use it as a source.
    AstOperation* Op(IntermediateRepresentation::Instruction inst, std::initializer_list<AstNode*> sources) {
        return Program->Arena->NewOperation(inst, sources);
    }
    AstOperation* Mem(IntermediateRepresentation::Instruction inst, IntermediateRepresentation::StorageKind kind,
                      std::initializer_list<AstNode*> sources) {
        std::vector<AstNode*> list(sources);
        return Program->Arena->NewOperation(inst, kind, false, list, static_cast<int>(list.size()));
    }

    // The new block is attached to the end of its parent at once, so call this at the point where
    // it belongs among the parent's other nodes. Nodes can still be added to it afterwards.
    AstBlock* Block(AstBlock* parent, AstBlockType type, AstNode* condition) {
        AstBlock* block = Program->Arena->NewBlock(type, condition);
        parent->AddLast(block);
        return block;
    }
    void Add(AstBlock* block, AstNode* node) { block->AddLast(node); }
    void Assign(AstBlock* block, AstNode* destination, AstNode* source) {
        block->AddLast(Program->Arena->NewAssignment(destination, source));
    }
};

}  // namespace Vesmorn::Graphics::Shader::Testing
