#pragma once

// How the IR's input and output variables map to SPIR-V built-ins and per-vertex blocks.

#include <utility>

#include "shader/translator/AggregateType.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/IntermediateRepresentation/StorageKind.h"
#include "shader/translator/ShaderStage.h"
#include "spirv_builder/Spirv.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::IoMap {

namespace IR = ::Vesmorn::Graphics::Shader::IntermediateRepresentation;

// The built-in and its type; (0, Invalid) for a variable that is no built-in.
std::pair<spv::BuiltIn, AggregateType> GetSpirvBuiltIn(IR::IoVariable io);
// Array length of an arrayed built-in (16 for user attributes), 1 otherwise.
int GetSpirvBuiltInArrayLength(IR::IoVariable io);
// True for the per-vertex inputs of the tessellation and geometry stages.
bool IsPerVertex(IR::IoVariable io, ShaderStage stage, bool isOutput);
// True when accesses of that kind in that stage index an arrayed per-vertex block.
bool IsPerVertexArrayBuiltIn(IR::StorageKind kind, ShaderStage stage);
// Member of the per-vertex block: Position 0, PointSize 1, ClipDistance 2; another fails.
int GetPerVertexStructFieldIndex(IR::IoVariable io);

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::IoMap
