#pragma once

// The syntax-tree and IR names the GLSL back end uses, under short names.

#include "shader/structured_ir/AstNodes.h"
#include "shader/structured_ir/InstructionInfo.h"
#include "shader/structured_ir/StructuredProgramInfo.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl {

namespace IR = ::Vesmorn::Graphics::Shader::IntermediateRepresentation;
using StructuredIr::AstAssignment;
using StructuredIr::AstBlock;
using StructuredIr::AstBlockType;
using StructuredIr::AstComment;
using StructuredIr::AstNode;
using StructuredIr::AstOperand;
using StructuredIr::AstOperation;
using StructuredIr::AstTextureOperation;
using StructuredIr::StructuredFunction;
using StructuredIr::StructuredProgramInfo;

// The node's class name as failure messages print it ("null" for none).
const char* NodeClassName(const AstNode* node);

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl
