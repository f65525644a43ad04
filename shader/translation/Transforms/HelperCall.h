#pragma once
// What the transform passes share for lowering an operation to a helper-function call.
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/Translation/HelperFunctionManager.h"
#include "shader/translator/Translation/TransformContext.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

// The shader's helper-function manager; fails as an invalid operation when the context has none.
HelperFunctionManager& Helpers(TransformContext& context);

// Inserts before node a Call (Index 0) with dests and the sources (constant functionId, then
// sources), deletes node's operation and returns the call. Local destinations past the first
// and local sources in outputs are output arguments: the call becomes their assigning node.
IntermediateRepresentation::INode* ReplaceWithCall(TransformContext& context, IntermediateRepresentation::INode* node,
                                                   int functionId, IntermediateRepresentation::Operand* dest,
                                                   IntermediateRepresentation::OperandView sources,
                                                   IntermediateRepresentation::OperandView outputs = {});

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
