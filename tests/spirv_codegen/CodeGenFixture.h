#pragma once

// Builds structured programs node by node and generates their SPIR-V modules.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "shader/codegen/spirv/SpirvGenerator.h"
#include "shader/translator/IGpuAccessor.h"
#include "support/TestGpuAccessor.h"

namespace CodeGenTest {

namespace Sh = ::Vesmorn::Graphics::Shader;
namespace IR = Sh::IntermediateRepresentation;
using Sh::AggregateType;
using Sh::ShaderStage;
using Sh::StructuredIr::AstBlock;
using Sh::StructuredIr::AstBlockType;
using Sh::StructuredIr::AstNode;
using Sh::StructuredIr::AstOperand;
using Sh::StructuredIr::AstOperation;
using Sh::StructuredIr::IoDefinition;
using Sh::StructuredIr::StructuredFunction;
using Sh::StructuredIr::StructuredProgramInfo;
using IR::Instruction;
using IR::IoVariable;
using IR::StorageKind;

class ProgramBuilder {
public:
    Sh::Testing::TestGpuAccessor Accessor;
    Sh::Translation::AttributeUsage Usage{Accessor};
    std::unique_ptr<Sh::Translation::ShaderDefinitions> Definitions;
    Sh::StructuredIr::ShaderProperties Properties;
    std::unique_ptr<StructuredProgramInfo> Program = std::make_unique<StructuredProgramInfo>();
    Sh::HostCapabilities Host;

    ProgramBuilder() { Compute(8, 1, 1); }

    void Compute(int x, int y, int z) {
        Definitions = std::make_unique<Sh::Translation::ShaderDefinitions>(ShaderStage::Compute, x, y, z);
    }
    void Graphics(ShaderStage stage, const Sh::GpuGraphicsState& state, int threadsPerInputPrimitive = 1,
                  Sh::OutputTopology outputTopology = Sh::OutputTopology::TriangleStrip, int maxOutputVertices = 3,
                  std::array<Sh::Translation::ImapPixelType, 32> imap = {}, bool passthrough = false) {
        Definitions = std::make_unique<Sh::Translation::ShaderDefinitions>(
            stage, passthrough, threadsPerInputPrimitive, outputTopology, maxOutputVertices, state, imap, 0xF, false,
            false, false);
    }

    StructuredFunction& AddFunction(std::string name = "main", AggregateType returnType = AggregateType::Void,
                                    std::vector<AggregateType> in = {}, std::vector<AggregateType> out = {}) {
        AstBlock* block = Program->Arena->NewBlock(AstBlockType::Main, nullptr);
        Program->Functions.push_back(std::make_unique<StructuredFunction>(block, std::move(name), returnType,
                                                                          std::move(in), std::move(out)));
        return *Program->Functions.back();
    }

    AstOperand* Const(int32_t value) { return Program->Arena->NewConstant(value); }
    AstOperand* ConstF(float value) {
        int32_t bits;
        static_assert(sizeof bits == sizeof value);
        __builtin_memcpy(&bits, &value, sizeof bits);
        return Const(bits);
    }
    AstOperand* Local(StructuredFunction& function, AggregateType type) {
        AstOperand* local = Program->Arena->NewOperand(IR::OperandType::LocalVariable, 0);
        local->VarType = type;
        function.Locals.Add(local);
        return local;
    }
    AstOperand* Argument(int32_t index) { return Program->Arena->NewOperand(IR::OperandType::Argument, index); }

    AstOperation* Op(Instruction inst, std::initializer_list<AstNode*> sources) {
        return Program->Arena->NewOperation(inst, sources);
    }
    AstOperation* Mem(Instruction inst, StorageKind kind, std::initializer_list<AstNode*> sources) {
        std::vector<AstNode*> list(sources);
        return Program->Arena->NewOperation(inst, kind, false, list, static_cast<int>(list.size()));
    }
    // An input or output the program uses, registered in its set.
    void UseIo(StorageKind kind, IoVariable io, int32_t location = 0) {
        Program->IoDefinitions.Add(IoDefinition(kind, io, location, 0));
    }

    AstBlock* Block(AstBlock* parent, AstBlockType type, AstNode* condition) {
        AstBlock* block = Program->Arena->NewBlock(type, condition);
        parent->AddLast(block);
        return block;
    }
    void Add(AstBlock* block, AstNode* node) { block->AddLast(node); }
    void Assign(AstBlock* block, AstNode* destination, AstNode* source) {
        block->AddLast(Program->Arena->NewAssignment(destination, source));
    }

    Sh::Translation::CodeGenParameters Parameters(
        Sh::Translation::TargetApi api = Sh::Translation::TargetApi::Vulkan) {
        return Sh::Translation::CodeGenParameters{Usage, *Definitions, Properties, Host, Accessor, api};
    }

    std::vector<uint8_t> Generate() {
        return Sh::CodeGen::Spirv::SpirvGenerator::Generate(*Program, Parameters());
    }
};

// The disassembly lines that contain every one of the words, joined by newlines.
std::string LinesWith(const std::string& disassembly, std::initializer_list<std::string> words);
// How often text occurs in the disassembly.
int Count(const std::string& disassembly, const std::string& text);

}  // namespace CodeGenTest
