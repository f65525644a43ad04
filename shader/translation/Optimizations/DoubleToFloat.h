#pragma once
// Single-precision stand-in for FP64 arithmetic on hosts without double support.
#include <functional>

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/Translation/HelperFunctionManager.h"

namespace Vesmorn::Graphics::Shader::Translation::Optimizations::DoubleToFloat {

namespace IR = IntermediateRepresentation;

// The function index of a helper, generated on its first request and the same afterwards.
using HelperFunctionIds = std::function<int(HelperFunctionName)>;

// The indexes handed out by the shader's helper-function manager (null: none available, and a
// request fails as not implemented). The manager must outlive the result.
HelperFunctionIds HelperFunctionIdsOf(HelperFunctionManager* manager);

// Rewrites every operation of block: packing two words into a double becomes a call of the
// double-to-float helper, unpacking a word a call of the float-to-double helper (which writes
// both words through output arguments), and FP64 arithmetic and conversions their FP32 forms.
void RunPass(IR::IrArena& arena, const HelperFunctionIds& helperFunctionIds, IR::BasicBlock* block);

// Rewrites one operation (node) and returns the node after which the walk goes on.
IR::INode* InsertSoftFloat64(IR::IrArena& arena, const HelperFunctionIds& helperFunctionIds, IR::INode* node);

}  // namespace Vesmorn::Graphics::Shader::Translation::Optimizations::DoubleToFloat
