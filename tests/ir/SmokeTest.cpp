/*
 * Formats combined instruction flags, then builds a Copy operation in an arena and checks its
 * source's use list and its place in a block.
 */
#include <gtest/gtest.h>

#include "shader/translator/IntermediateRepresentation/Instruction.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/IntermediateRepresentation/OperandHelper.h"
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;

TEST(Smoke, Basics) {
    EXPECT_EQ(fmt::format("{}", Instruction::Add | Instruction::FP32), "Add, FP32");
    IrArena arena;
    auto* v = OperandHelper::Local(arena);
    // Creating the operation is enough to register it as a use of v, before any block holds it.
    auto* op = Operation::New(arena, Instruction::Copy, OperandHelper::Local(arena), {v, v});
    EXPECT_TRUE(v->Uses.Contains(op));
    auto* b = BasicBlock::New(arena);
    b->Append(op);
    EXPECT_EQ(b->GetLastOp(), op);
}
