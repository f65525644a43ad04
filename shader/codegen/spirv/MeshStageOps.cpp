/*
 * Emits the SPIR-V shared by the task and mesh wrappers for reaching the stage memory, and sorts
 * the stage's output codes into maps by location. Block and PrimitiveBlock compute the word where
 * an element's first output lies, Vector steps from there to the other outputs, and the reads go
 * through LoadStage. All loops run on the single Counter variable, so DeclareCounter and
 * LocalIndex must come before the first Loop, and one Loop must not be nested in another.
 */
#include "shader/codegen/spirv/MeshStageOps.h"

#include <fmt/format.h>

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper {

namespace {

constexpr std::array<int32_t, 4> NoComponents = {-1, -1, -1, -1};

uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace

ComponentMap BuildVertexMap(const MeshStage& stage) {
    ComponentMap map;
    for (size_t j = 0; j < stage.Outputs.size(); j++) {
        const int32_t code = stage.Outputs[j];
        // Lower codes must not reach the array below: -5 would give component 4, one past the end.
        if (code <= -5) {
            continue;
        }
        // Code 14 gives location 3, component 2; code -2 gives location -1, component 1.
        const int32_t location = code < 0 ? -1 : code >> 2;
        const int32_t component = code < 0 ? -code - 1 : code & 3;
        // try_emplace leaves an existing entry alone, so the components of one location gather in
        // one array whatever their order in the list.
        auto [it, added] = map.try_emplace(location, NoComponents);
        (void)added;
        it->second[static_cast<size_t>(component)] = static_cast<int32_t>(j);
    }
    return map;
}

ComponentMap BuildPrimitiveMap(const MeshStage& stage) {
    ComponentMap map;
    for (size_t j = 0; j < stage.PerPrimitiveOutputs.size(); j++) {
        const int32_t code = stage.PerPrimitiveOutputs[j];
        // Negative codes get no special treatment here: -1 lands in location -1 as component 3,
        // where BuildVertexMap would make it component 0.
        auto [it, added] = map.try_emplace(code >> 2, NoComponents);
        (void)added;
        it->second[static_cast<size_t>(code & 3)] = static_cast<int32_t>(j);
    }
    return map;
}

SpvInstruction* FindInput(CodeGenContext& context, IR::IoVariable variable) {
    for (const auto& [definition, input] : context.Inputs) {
        if (definition.IoVariable == variable) {
            return input;
        }
    }
    for (const auto& [definition, input] : context.InputsPerPatch) {
        if (definition.IoVariable == variable) {
            return input;
        }
    }
    ThrowInvalidOperation(fmt::format("task or mesh shader without the {} input", EnumToString(variable)));
}

void StageOps::DeclareCounter() {
    FunctionU32 = Context.TypePointer(SG::StorageClass::Function, U32);
    SpvInstruction* counter = Context.Variable(FunctionU32, SG::StorageClass::Function);
    Counter = Context.AddLocalVariable(counter);
}

// Stage memory writes made before this point by any invocation of the workgroup are visible to all
// of them after it.
void StageOps::Barrier() {
    SpvInstruction* execution = Const(2);
    SpvInstruction* memory = Const(2);
    SpvInstruction* semantics = Const(0x108);
    Context.ControlBarrier(execution, memory, semantics);
}

// Splits the range between invocations: with Threads = 4 and count = 10, invocation 1 runs i = 1,
// 5, 9 and invocation 3 runs 3, 7. The callback itself runs once, at generation time. An
// invocation whose index is not below count skips the body.
void StageOps::Loop(SpvInstruction* count, const std::function<void(SpvInstruction* i)>& body) {
    SpvInstruction* header = Context.Label();
    SpvInstruction* check = Context.Label();
    SpvInstruction* bodyLabel = Context.Label();
    SpvInstruction* next = Context.Label();
    SpvInstruction* merge = Context.Label();

    Context.Store(Counter, LocalIndex);
    Context.Branch(header);

    Context.AddLabel(header);
    // OpLoopMerge must sit directly before the block's terminator, so nothing may be emitted
    // between it and the branch.
    Context.LoopMerge(merge, next, SG::LoopControlMask::MaskNone);
    Context.Branch(check);

    Context.AddLabel(check);
    SpvInstruction* checked = Context.Load(U32, Counter);
    SpvInstruction* inRange = Context.ULessThan(Bool, checked, count);
    Context.BranchConditional(inRange, bodyLabel, merge);

    Context.AddLabel(bodyLabel);
    SpvInstruction* i = Context.Load(U32, Counter);
    // The body may open blocks of its own, but it must leave the current block without a
    // terminator, because the branch to the continue block is emitted there.
    body(i);
    Context.Branch(next);

    Context.AddLabel(next);
    // The step reads Counter again, so a nested Loop, which reuses that variable, would make this
    // one continue from the wrong value.
    SpvInstruction* current = Context.Load(U32, Counter);
    SpvInstruction* stride = Const(U(Stage.Threads));
    SpvInstruction* advanced = Context.IAdd(U32, current, stride);
    Context.Store(Counter, advanced);
    Context.Branch(header);

    Context.AddLabel(merge);
}

void StageOps::Loop(uint32_t count, const std::function<void(SpvInstruction* i)>& body) {
    SpvInstruction* value = Const(count);
    Loop(value, body);
}

SpvInstruction* StageOps::StagePointer(SpvInstruction* word) {
    // The index counts u32 words, so byte offsets from Layout have to be divided by 4 first. No
    // bounds check is emitted.
    return Context.AccessChain(WorkgroupU32, StageMemory, word);
}

SpvInstruction* StageOps::LoadStage(SpvInstruction* word) {
    SpvInstruction* pointer = StagePointer(word);
    return Context.Load(U32, pointer);
}

SpvInstruction* StageOps::LoadStage(uint32_t word) {
    SpvInstruction* index = Const(word);
    return LoadStage(index);
}

void StageOps::StoreStage(SpvInstruction* word, SpvInstruction* value) {
    SpvInstruction* pointer = StagePointer(word);
    Context.Store(pointer, value);
}

void StageOps::StoreStage(uint32_t word, SpvInstruction* value) {
    SpvInstruction* index = Const(word);
    StoreStage(index, value);
}

namespace {

// start + (x / 32) * blockWords + x % 32
SpvInstruction* BlockWord(StageOps& ops, SpvInstruction* x, uint32_t start, uint32_t blockWords) {
    CodeGenContext& c = ops.Context;
    SpvInstruction* thirtyTwo = ops.Const(32);
    SpvInstruction* block = c.UDiv(ops.U32, x, thirtyTwo);
    SpvInstruction* words = ops.Const(blockWords);
    SpvInstruction* blockStart = c.IMul(ops.U32, block, words);
    SpvInstruction* lane = c.UMod(ops.U32, x, thirtyTwo);
    SpvInstruction* first = ops.Const(start);
    SpvInstruction* inArea = c.IAdd(ops.U32, blockStart, lane);
    return c.IAdd(ops.U32, first, inArea);
}

}  // namespace

SpvInstruction* StageOps::Block(SpvInstruction* v) {
    return BlockWord(*this, v, U(Stage.Layout[2] / 4), U(Stage.VertexBlockWords()));
}

SpvInstruction* StageOps::PrimitiveBlock(SpvInstruction* p) {
    // Layout[2] is in bytes and is converted, while PrimitiveAreaWord is already in words.
    const uint32_t start = U(Stage.Layout[2] / 4) + U(Stage.PrimitiveAreaWord());
    const uint32_t blockWords = static_cast<uint32_t>(Stage.PerPrimitiveOutputs.size()) * 32u;
    return BlockWord(*this, p, start, blockWords);
}

SpvInstruction* StageOps::IndexByte(SpvInstruction* k) {
    CodeGenContext& c = Context;
    // The 4 bytes skipped are the header word that holds the primitive count. With Layout[3] = 64
    // and k = 5 the byte is 73, which is word 18 shifted right by 8.
    SpvInstruction* first = Const(U(Stage.Layout[3]) + 4u);
    SpvInstruction* byte = c.IAdd(U32, first, k);
    SpvInstruction* two = Const(2);
    SpvInstruction* wordIndex = c.ShiftRightLogical(U32, byte, two);
    SpvInstruction* word = LoadStage(wordIndex);
    SpvInstruction* three = Const(3);
    SpvInstruction* inWord = c.BitwiseAnd(U32, byte, three);
    SpvInstruction* eight = Const(8);
    SpvInstruction* shift = c.IMul(U32, inWord, eight);
    SpvInstruction* shifted = c.ShiftRightLogical(U32, word, shift);
    SpvInstruction* mask = Const(0xFF);
    return c.BitwiseAnd(U32, shifted, mask);
}

SpvInstruction* StageOps::Vector(SpvInstruction* base, const std::array<int32_t, 4>& positions, bool asFloat) {
    CodeGenContext& c = Context;
    SpvInstruction* floatType = asFloat ? c.TypeFP32() : nullptr;
    SpvInstruction* componentType = asFloat ? floatType : U32;
    std::array<SpvInstruction*, 4> components{};
    for (size_t i = 0; i < 4; i++) {
        if (positions[i] >= 0) {
            // Neighbouring outputs of one element are 32 words apart, so position 3 is read from
            // base + 96.
            SpvInstruction* offset = Const(32u * U(positions[i]));
            SpvInstruction* word = c.IAdd(U32, base, offset);
            SpvInstruction* value = LoadStage(word);
            components[i] = asFloat ? c.Bitcast(floatType, value) : value;
        } else if (asFloat) {
            components[i] = c.Constant(floatType, SG::Lit(i == 3 ? 1.0f : 0.0f));
        } else {
            components[i] = Const(i == 3 ? 0x3F800000u : 0u);
        }
    }
    SpvInstruction* vectorType = c.TypeVector(componentType, SG::Lit(4));
    return c.CompositeConstruct(vectorType, {components[0], components[1], components[2], components[3]});
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper
