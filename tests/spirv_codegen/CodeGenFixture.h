/*
 * A test fills a ProgramBuilder with functions, blocks and resource declarations, calls Generate
 * for the module's bytes and searches their disassembly with LinesWith and Count. The builder
 * starts out as a compute program, and Graphics turns it into another stage. What the generator
 * reads besides the program itself comes from the builder's own members, so a test has to change
 * those before it generates.
 */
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
#include "support/StructuredProgramBuilder.h"

namespace CodeGenTest {

namespace Sh = ::Vesmorn::Graphics::Shader;
namespace IR = Sh::IntermediateRepresentation;
using IR::Instruction;
using IR::IoVariable;
using IR::StorageKind;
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

class ProgramBuilder : public Sh::Testing::StructuredProgramBuilder {
public:
    ProgramBuilder() { Compute(8, 1, 1); }

    void Graphics(ShaderStage stage, const Sh::GpuGraphicsState& state, int threadsPerInputPrimitive = 1,
                  Sh::OutputTopology outputTopology = Sh::OutputTopology::TriangleStrip, int maxOutputVertices = 3,
                  std::array<Sh::Translation::ImapPixelType, 32> imap = {}, bool passthrough = false) {
        // The whole definitions object is replaced, compute settings included, so the last call
        // decides the stage.
        Definitions = std::make_unique<Sh::Translation::ShaderDefinitions>(stage, passthrough, threadsPerInputPrimitive,
                                                                           outputTopology, maxOutputVertices, state,
                                                                           imap, 0xF, false, false, false);
    }

    // An input or output the program uses, registered in its set.
    void UseIo(StorageKind kind, IoVariable io, int32_t location = 0) {
        Program->IoDefinitions.Add(IoDefinition(kind, io, location, 0));
    }

    Sh::Translation::CodeGenParameters Parameters(Sh::Translation::TargetApi api = Sh::Translation::TargetApi::Vulkan) {
        // Take the parameters after the last call of Graphics, since that call replaces the object
        // read here.
        return Sh::Translation::CodeGenParameters{Usage, *Definitions, Properties, Host, Accessor, api};
    }

    // The target is fixed to Vulkan; a test of another API passes Parameters(api) to
    // SpirvGenerator itself.
    std::vector<uint8_t> Generate() { return Sh::CodeGen::Spirv::SpirvGenerator::Generate(*Program, Parameters()); }
};

// The disassembly lines that contain every one of the words, joined by newlines.
std::string LinesWith(const std::string& disassembly, std::initializer_list<std::string> words);
// How often text occurs in the disassembly.
int Count(const std::string& disassembly, const std::string& text);

}  // namespace CodeGenTest
