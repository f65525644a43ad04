#pragma once

// Operations the task and mesh wrappers (native and as compute) share: reading the stage memory
// the body filled, the workgroup-strided loop, barriers and the output component maps.

#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include "shader/codegen/spirv/CodeGenContext.h"
#include "shader/translator/MeshStage.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper {

// For each location (-1 is the position), the positions in the stage's output list of its four
// components; -1 marks a component the body does not write. Ascending by location.
using ComponentMap = std::map<int32_t, std::array<int32_t, 4>>;

// From MeshStage::Outputs: codes <= -5 are skipped, -1..-4 fill location -1, a code c >= 0 fills
// component c & 3 of location c >> 2. A later equal code overwrites an earlier one.
ComponentMap BuildVertexMap(const MeshStage& stage);
// From MeshStage::PerPrimitiveOutputs: component c & 3 of location c >> 2 (arithmetic), every code.
ComponentMap BuildPrimitiveMap(const MeshStage& stage);

// The first declared input variable (in declaration order) whose IoDefinition names variable,
// whatever its location and component. Fails with InvalidOperationException
// "task or mesh shader without the <variable> input" when there is none.
SpvInstruction* FindInput(CodeGenContext& context, IR::IoVariable variable);

// The state of one wrapper's main function. Every operation emits at the current block of the
// function being built. The caller sets U32, Bool and WorkgroupU32 (declaring them in the order
// its module wants), then calls DeclareCounter right after the function's first label and sets
// LocalIndex before the first Loop.
struct StageOps {
    CodeGenContext& Context;
    const MeshStage& Stage;
    SpvInstruction* StageMemory;             // Workgroup array of u32
    SpvInstruction* U32 = nullptr;           // the context's TypeU32()
    SpvInstruction* Bool = nullptr;          // OpTypeBool
    SpvInstruction* WorkgroupU32 = nullptr;  // Workgroup pointer to u32
    SpvInstruction* FunctionU32 = nullptr;   // Function pointer to u32 (set by DeclareCounter)
    SpvInstruction* Counter = nullptr;       // Function-storage loop counter shared by all loops
    SpvInstruction* LocalIndex = nullptr;    // local invocation index (u32)

    StageOps(CodeGenContext& context, const MeshStage& stage, SpvInstruction* stageMemory)
        : Context(context), Stage(stage), StageMemory(stageMemory) {}

    SpvInstruction* Const(uint32_t value) { return Context.ConstantU32(value); }

    // Declares the Function pointer type and the counter variable (placed with AddLocalVariable,
    // so call it while the function's first block is still empty of other instructions).
    void DeclareCounter();

    // OpControlBarrier: Workgroup execution and memory scope, AcquireRelease | WorkgroupMemory.
    void Barrier();

    // for (i = LocalIndex; i < count; i += Threads) body(i). Header, check, body, continue and
    // merge blocks; generation goes on at the merge block. count is a u32 value.
    void Loop(SpvInstruction* count, const std::function<void(SpvInstruction* i)>& body);
    void Loop(uint32_t count, const std::function<void(SpvInstruction* i)>& body);

    // Pointer to stage word `word` (a u32 value).
    SpvInstruction* StagePointer(SpvInstruction* word);
    SpvInstruction* LoadStage(SpvInstruction* word);
    SpvInstruction* LoadStage(uint32_t word);
    void StoreStage(SpvInstruction* word, SpvInstruction* value);
    void StoreStage(uint32_t word, SpvInstruction* value);

    // Word of output 0 of vertex v: Layout[2]/4 + (v / 32) * VertexBlockWords + v % 32.
    SpvInstruction* Block(SpvInstruction* v);
    // Word of per-primitive output 0 of primitive p:
    // (Layout[2]/4 + PrimitiveAreaWord) + (p / 32) * (PerPrimitiveOutputs * 32) + p % 32.
    SpvInstruction* PrimitiveBlock(SpvInstruction* p);

    // The k-th primitive index byte (u32 value k): byte Layout[3] + 4 + k of the stage memory,
    // zero-extended. The caller keeps k below MaxPrimitives * PrimitiveVertices.
    SpvInstruction* IndexByte(SpvInstruction* k);

    // A vector of four whose component c is stage word base + 32 * positions[c] for
    // positions[c] >= 0, else 0 (c < 3) or 1.0 (c = 3). asFloat: a float vector, the words
    // bit-cast to float; otherwise an unsigned vector of the raw words (1.0 as 0x3F800000).
    SpvInstruction* Vector(SpvInstruction* base, const std::array<int32_t, 4>& positions, bool asFloat);
};

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper
