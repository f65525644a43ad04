#pragma once

#include <memory>
#include <span>

#include "shader/structured_ir/StructuredProgramContext.h"
#include "shader/structured_ir/TranslatorStructuringServices.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

namespace StructuredProgram {

// Turns the IR functions of one shader (index = function id, SSA or not) into the structured
// program. The IR is changed on the way: phis are replaced by copies, made in irArena. Each
// function's tree has its gotos eliminated and is then optimised.
std::unique_ptr<StructuredProgramInfo> MakeStructuredProgram(IR::IrArena& irArena,
                                                             std::span<IR::Function* const> functions,
                                                             IStructuringServices& services, TargetLanguage language,
                                                             bool debugMode, bool ampere);

// The same over the translation core's objects (see TranslatorStructuringServices).
std::unique_ptr<StructuredProgramInfo> MakeStructuredProgram(IR::IrArena& irArena,
                                                             std::span<IR::Function* const> functions,
                                                             const Translation::AttributeUsage& attributeUsage,
                                                             const Translation::ShaderDefinitions& definitions,
                                                             Translation::ResourceManager& resourceManager,
                                                             TargetLanguage language, bool debugMode, bool ampere);

// Converts one non-branch operation into nodes appended to the context's current block.
void AddOperation(StructuredProgramContext& context, IR::Operation* operation, TargetLanguage language,
                  std::span<IR::Function* const> functions);

// The value type a destination is read as, found by following copies breadth first.
AggregateType GetVarTypeFromUses(IR::Operand* dest);
bool AreAllSourceTypesEqual(std::span<AstNode* const> sources, AggregateType type);
// BitwiseAnd/ExclusiveOr/Not/Or to their logical forms; other instructions fail.
IR::Instruction GetLogicalFromBitwiseInst(IR::Instruction inst);
bool IsVectorDestInst(IR::Instruction inst);

}  // namespace StructuredProgram

namespace PhiFunctions {
// Replaces every phi by a copy from a new local, which each predecessor assigns before its
// final control-flow instruction.
void Remove(IR::IrArena& arena, std::span<IR::BasicBlock* const> blocks);
}  // namespace PhiFunctions

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
