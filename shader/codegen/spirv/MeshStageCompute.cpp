/*
 * Emits a compute entry point around an already generated stage body and turns the body's results
 * into buffer data for a later pass or an indexed draw. GenerateAsCompute declares the types,
 * loads the ids, then takes one of three paths: a task, a mesh fed by a task, or a mesh alone.
 * Both mesh paths end in MeshOutput, which writes vertices and indices for one meshlet slot. The
 * task and mesh passes meet only in the buffer, so their table, payload stride and limits must
 * agree. Invocations of a workgroup share results through stage memory, with a barrier between
 * writing and reading.
 */
#include "shader/codegen/spirv/MeshStageWrapper.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "shader/codegen/spirv/MeshStageOps.h"

// The emulation of a task or mesh stage as a GLCompute shader. After the body ran, the
// workgroup writes what it left in the stage memory into the emulation buffer, reached through
// the 64-bit device address in the push constant "emu_address". Word layout of that buffer:
//   0..4       indexed draw arguments (index count, instance count, first index, vertex offset,
//              first instance)
//   8..10      workgroup counts of the mesh pass fed by a task
//   12         meshlet slot counter
//   0x400 + t  mesh count of task t (at most 64)
//   0x4000     task payloads, max(PayloadWords, 1) words per task
//   0x200000   vertex records, vec4s vectors of four words each
//   0xC00000   triangle indices, MaxPrimitives * 3 per meshlet slot

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper {

namespace {

using SG::Lit;
using SG::StorageClass;

constexpr uint32_t LaunchWord = 8;
constexpr uint32_t SlotCounterWord = 12;
// These area starts count 32-bit words, not bytes: the table begins at byte 0x1000. It has room
// for 0x3C00 entries, or 15360 tasks, before it would run into PayloadArea.
constexpr uint32_t TaskCountTable = 0x400;
constexpr uint32_t PayloadArea = 0x4000;
constexpr uint32_t VertexArea = 0x200000;
constexpr uint32_t IndexArea = 0xC00000;
constexpr uint32_t MaxMeshesPerTask = 64;
// The SPIR-V scope number for Device. The atomics need it because different workgroups update the
// same buffer words.
constexpr uint32_t DeviceScope = 1;

// What PutVertex passes on for a location that neither component map contains.
constexpr std::array<int32_t, 4> NoComponents = {-1, -1, -1, -1};

uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }

// One GenerateAsCompute call: the shared stage operations plus the emulation-buffer access.
struct Emulation {
    CodeGenContext& C;
    StageOps Ops;
    const MeshStage& Stage;
    ComponentMap VertexMap;
    ComponentMap PrimitiveMap;
    std::vector<int32_t> Locations;
    // Number of four-word vectors in one vertex record. Declare replaces this and the two limits
    // below with the values for the stage.
    uint32_t Vec4s = 1;
    uint32_t MaxMeshlets = 0;
    uint32_t MaxTasks = 1;

    SpvInstruction* U64 = nullptr;
    SpvInstruction* UVec2 = nullptr;
    SpvInstruction* UVec3 = nullptr;
    SpvInstruction* UVec4 = nullptr;
    SpvInstruction* Void = nullptr;
    SpvInstruction* BufferU32 = nullptr;
    SpvInstruction* BufferUVec4 = nullptr;

    SpvInstruction* Group = nullptr;   // workgroup id x
    SpvInstruction* Groups = nullptr;  // workgroup count x
    SpvInstruction* Base = nullptr;    // buffer address (u64)
    SpvInstruction* First = nullptr;   // local index 0 (bool)

    // The type and value pointers stay null here. Declare must fill the types before anything is
    // emitted, GenerateAsCompute sets Group and Groups, and Start sets Base and First.
    Emulation(CodeGenContext& context, const MeshStage& stage, SpvInstruction* stageMemory)
        : C(context), Ops(context, stage, stageMemory), Stage(stage) {}

    SpvInstruction* Const(uint32_t value) { return Ops.Const(value); }

    // base + w * 4 (the product in 32 bits).
    SpvInstruction* Address(SpvInstruction* w) {
        // A word index must stay below 0x40000000, or the byte offset wraps before it is widened
        // to 64 bits. Word 0x400 becomes byte offset 0x1000.
        SpvInstruction* four = Const(4);
        SpvInstruction* bytes = C.IMul(Ops.U32, w, four);
        SpvInstruction* wide = C.UConvert(U64, bytes);
        return C.IAdd(U64, Base, wide);
    }
    SpvInstruction* Word(SpvInstruction* w) {
        SpvInstruction* address = Address(w);
        return C.ConvertUToPtr(BufferU32, address);
    }
    // Callers write 0u for word zero, because a plain 0 would convert equally well to a null
    // pointer and make the overload ambiguous. The same goes for Put.
    SpvInstruction* Word(uint32_t w) {
        SpvInstruction* index = Const(w);
        return Word(index);
    }
    SpvInstruction* Get(SpvInstruction* w) {
        SpvInstruction* pointer = Word(w);
        // SPIR-V demands an explicit alignment on accesses through physical storage buffer
        // pointers. The literal must directly follow the Aligned mask, so it is appended to the
        // finished instruction.
        SpvInstruction* load = C.Load(Ops.U32, pointer, SG::MemoryAccessMask::Aligned);
        load->AddOperand(Lit(4));
        return load;
    }
    void Put(SpvInstruction* w, SpvInstruction* value) {
        SpvInstruction* pointer = Word(w);
        SpvInstruction* store = C.Store(pointer, value, SG::MemoryAccessMask::Aligned);
        store->AddOperand(Lit(4));
    }
    void Put(uint32_t w, SpvInstruction* value) {
        SpvInstruction* index = Const(w);
        Put(index, value);
    }
    void PutConstant(uint32_t w, uint32_t value) {
        SpvInstruction* constant = Const(value);
        Put(w, constant);
    }
    // The promised alignment of 16 bytes requires w to be a multiple of 4 and the buffer address a
    // multiple of 16. The vertex records keep the first rule: VertexArea, the record size and the
    // step between vectors are all multiples of 4 words.
    void Put4(SpvInstruction* w, SpvInstruction* value) {
        SpvInstruction* address = Address(w);
        SpvInstruction* pointer = C.ConvertUToPtr(BufferUVec4, address);
        SpvInstruction* store = C.Store(pointer, value, SG::MemoryAccessMask::Aligned);
        store->AddOperand(Lit(16));
    }

    SpvInstruction* Add(SpvInstruction* a, uint32_t b) {
        SpvInstruction* constant = Const(b);
        return C.IAdd(Ops.U32, a, constant);
    }
    SpvInstruction* Mul(SpvInstruction* a, uint32_t b) {
        SpvInstruction* constant = Const(b);
        return C.IMul(Ops.U32, a, constant);
    }
    SpvInstruction* Min(SpvInstruction* a, uint32_t b) {
        SpvInstruction* constant = Const(b);
        return C.GlslUMin(Ops.U32, a, constant);
    }
    SpvInstruction* AtLeast(SpvInstruction* a, uint32_t b) {
        SpvInstruction* constant = Const(b);
        return C.UGreaterThanEqual(Ops.Bool, a, constant);
    }

    // A selection whose taken branch holds body(); generation goes on at its merge block.
    void If(SpvInstruction* condition, const std::function<void()>& body) {
        // The body may open blocks of its own, as the branch to merge is emitted from whichever
        // block is current when it returns. Values created inside the body do not dominate the
        // merge block, so code after it cannot use them directly. They have to travel through
        // memory, as the meshlet slot does.
        SpvInstruction* merge = C.Label();
        SpvInstruction* then = C.Label();
        C.SelectionMerge(merge, SG::SelectionControlMask::MaskNone);
        C.BranchConditional(condition, then, merge);
        C.AddLabel(then);
        body();
        C.Branch(merge);
        C.AddLabel(merge);
    }
    // Leaves main when condition holds; the condition must be the same across the workgroup
    // whenever a barrier follows.
    void ReturnIf(SpvInstruction* condition) {
        SpvInstruction* merge = C.Label();
        SpvInstruction* leave = C.Label();
        C.SelectionMerge(merge, SG::SelectionControlMask::MaskNone);
        C.BranchConditional(condition, leave, merge);
        C.AddLabel(leave);
        // A return ends its block, so no branch to the merge block follows. Whatever is generated
        // next runs just for the invocations that stayed.
        C.Return();
        C.AddLabel(merge);
    }
    // (group == 0) && first: the one invocation that writes a pass's header words.
    SpvInstruction* FirstOfAll() {
        SpvInstruction* zero = Const(0);
        SpvInstruction* groupZero = C.IEqual(Ops.Bool, Group, zero);
        return C.LogicalAnd(Ops.Bool, groupZero, First);
    }

    // The size is in bytes, hence the division into words. The barrier keeps a late zero from one
    // invocation from overwriting what another has already stored in the next step.
    void ZeroStageMemory() {
        Ops.Loop(U(Stage.StageMemory / 4), [&](SpvInstruction* i) {
            SpvInstruction* zero = Const(0);
            Ops.StoreStage(i, zero);
        });
        Ops.Barrier();
    }
    // The barrier after the call makes the results of the whole workgroup visible before one
    // invocation reads what another wrote.
    void CallBody(SpvInstruction* body) {
        C.FunctionCall(Void, body, {});
        Ops.Barrier();
    }

    void Declare();
    void Start();
    void Task(SpvInstruction* body);
    void MeshFedByTask(SpvInstruction* body, SpvInstruction* ctaId);
    void Mesh(SpvInstruction* body);
    void MeshOutput(SpvInstruction* slot);
    void PutVertex(SpvInstruction* destination, SpvInstruction* vertexBase, SpvInstruction* primitiveBase);
};

// Order matters: Const and the pointer types need Ops.U32, and the meshlet limit takes Vec4s as an
// argument, so the locations are counted first.
void Emulation::Declare() {
    U64 = C.TypeInt(Lit(64), Lit(0));
    Ops.U32 = C.TypeU32();
    UVec2 = C.TypeVector(Ops.U32, Lit(2));
    UVec3 = C.TypeVector(Ops.U32, Lit(3));
    UVec4 = C.TypeVector(Ops.U32, Lit(4));
    Ops.Bool = C.TypeBool();
    Void = C.TypeVoid();
    Ops.WorkgroupU32 = C.TypePointer(StorageClass::Workgroup, Ops.U32);
    BufferU32 = C.TypePointer(StorageClass::PhysicalStorageBuffer, Ops.U32);
    BufferUVec4 = C.TypePointer(StorageClass::PhysicalStorageBuffer, UVec4);

    VertexMap = BuildVertexMap(Stage);
    PrimitiveMap = BuildPrimitiveMap(Stage);
    Locations = Stage.EmuLocations();
    // The extra vector is the one PutVertex looks up under key -1. With two locations a record has
    // 3 vectors, or 12 words.
    Vec4s = static_cast<uint32_t>(Locations.size()) + 1;
    MaxMeshlets = Stage.IsTask ? 0 : U(Stage.EmuMaxMeshlets(static_cast<int32_t>(Vec4s)));
    MaxTasks = U(Stage.EmuMaxTasks());
}

SpvInstruction* DeclareWorkgroups(Emulation& e) {
    SpvInstruction* pointer = e.C.TypePointer(StorageClass::Input, e.UVec3);
    SpvInstruction* variable = e.C.Variable(pointer, StorageClass::Input);
    e.C.AddGlobalVariable(variable);
    e.C.Name(variable, "workgroups");
    e.C.Decorate(variable, SG::Decoration::BuiltIn, Lit(SG::BuiltIn::NumWorkgroups));
    return variable;
}

// The address is declared as two 32-bit words and joined in Start. Vulkan requires the Block
// decoration and an explicit member offset on push constant structures.
SpvInstruction* DeclareEmuAddress(Emulation& e) {
    SpvInstruction* block = e.C.TypeStruct(true, {e.UVec2});
    e.C.Decorate(block, SG::Decoration::Block);
    e.C.MemberDecorate(block, Lit(0), SG::Decoration::Offset, Lit(0));
    SpvInstruction* pointer = e.C.TypePointer(StorageClass::PushConstant, block);
    SpvInstruction* variable = e.C.Variable(pointer, StorageClass::PushConstant);
    e.C.AddGlobalVariable(variable);
    e.C.Name(variable, "emu_address");
    return variable;
}

// Component 0 of the unsigned vector of 3 the input variable holds.
SpvInstruction* LoadX(Emulation& e, SpvInstruction* input) {
    SpvInstruction* vector = e.C.Load(e.UVec3, input);
    return e.C.CompositeExtract(e.Ops.U32, vector, {Lit(0)});
}

// Runs after LocalIndex is loaded, since First compares it. Its instructions belong to the entry
// block, so Base and First are usable in every block that follows.
void Emulation::Start() {
    SpvInstruction* addressPointer = C.TypePointer(StorageClass::PushConstant, UVec2);
    SpvInstruction* emuAddress = DeclareEmuAddress(*this);
    SpvInstruction* zero = Const(0);
    SpvInstruction* member = C.AccessChain(addressPointer, emuAddress, zero);
    SpvInstruction* pair = C.Load(UVec2, member);
    // Component 0 supplies the low 32 bits: the pair (0x1000, 2) gives the address 0x200001000.
    Base = C.Bitcast(U64, pair);
    First = C.IEqual(Ops.Bool, Ops.LocalIndex, zero);
}

// Publishes the workgroup counts for the mesh pass, then this task's payload and mesh count. The
// number of meshes per task is not known to the dispatch, so it launches the maximum for each one,
// and MeshFedByTask drops the surplus. Three task groups, for example, lead to 64 by 3 by 1 mesh
// groups, provided MaxTasks is at least 3.
void Emulation::Task(SpvInstruction* body) {
    ZeroStageMemory();
    CallBody(body);
    SpvInstruction* header = FirstOfAll();
    If(header, [&] {
        PutConstant(LaunchWord, MaxMeshesPerTask);
        SpvInstruction* tasks = Min(Groups, MaxTasks);
        Put(LaunchWord + 1, tasks);
        PutConstant(LaunchWord + 2, 1);
    });
    // Tasks at or past the limit have no table entry or payload space. The condition depends on
    // the workgroup id alone, so the whole group leaves together.
    SpvInstruction* beyond = AtLeast(Group, MaxTasks);
    ReturnIf(beyond);
    const uint32_t outputWord = U(Stage.Layout[2] / 4);
    // The minimum of 1 keeps the stride nonzero for an empty payload. MeshFedByTask computes the
    // same stride and must change with it. With 10 payload words, task 3 starts at word 0x4000 +
    // 30.
    const uint32_t payloadStride = U(std::max(Stage.PayloadWords, 1));
    SpvInstruction* scaled = Mul(Group, payloadStride);
    SpvInstruction* payloadBase = Add(scaled, PayloadArea);
    Ops.Loop(U(Stage.PayloadWords), [&](SpvInstruction* i) {
        SpvInstruction* source = Add(i, outputWord);
        SpvInstruction* value = Ops.LoadStage(source);
        SpvInstruction* destination = C.IAdd(Ops.U32, payloadBase, i);
        Put(destination, value);
    });
    If(First, [&] {
        // The task layout keeps the count word inside the stage memory.
        SpvInstruction* word = Ops.LoadStage(outputWord + 1);
        // The clamp matches the 64 groups launched per task, as a larger count could not be
        // served.
        SpvInstruction* count = Min(word, MaxMeshesPerTask);
        SpvInstruction* entry = Add(Group, TaskCountTable);
        Put(entry, count);
    });
}

// Here the workgroup id x is the mesh number within its task and y is the task. Groups that have
// no work leave before touching stage memory; the rest copy the payload in, run the body, take a
// meshlet slot and write their output.
void Emulation::MeshFedByTask(SpvInstruction* body, SpvInstruction* ctaId) {
    SpvInstruction* ids = C.Load(UVec3, ctaId);
    SpvInstruction* task = C.CompositeExtract(Ops.U32, ids, {Lit(1)});
    // Tasks past the table have no count or payload: nothing to read for them.
    SpvInstruction* unknownTask = AtLeast(task, MaxTasks);
    ReturnIf(unknownTask);
    SpvInstruction* entry = Add(task, TaskCountTable);
    SpvInstruction* meshes = Get(entry);
    SpvInstruction* beyond = C.UGreaterThanEqual(Ops.Bool, Group, meshes);
    ReturnIf(beyond);
    // Clearing must come before the payload copy, or it would erase the input that the body reads.
    ZeroStageMemory();
    const uint32_t inputWord = U(Stage.Layout[1] / 4);
    const uint32_t payloadStride = U(std::max(Stage.PayloadWords, 1));
    SpvInstruction* scaled = Mul(task, payloadStride);
    SpvInstruction* payloadBase = Add(scaled, PayloadArea);
    Ops.Loop(U(Stage.PayloadWords), [&](SpvInstruction* i) {
        SpvInstruction* source = C.IAdd(Ops.U32, payloadBase, i);
        SpvInstruction* value = Get(source);
        SpvInstruction* destination = Add(i, inputWord);
        Ops.StoreStage(destination, value);
    });
    // The body may read payload words stored by another invocation, so the whole copy has to be
    // finished first.
    Ops.Barrier();
    CallBody(body);
    // One invocation takes a slot for the whole group. The atomic add returns the old value, so
    // the first group to arrive gets slot 0, and slots are handed out without gaps even though
    // many launched groups do nothing. The counter is not reset here and has to be zero when the
    // pass begins.
    If(First, [&] {
        SpvInstruction* counter = Word(SlotCounterWord);
        SpvInstruction* scope = Const(DeviceScope);
        // Zero means relaxed ordering: the add has to be atomic but orders no other memory.
        SpvInstruction* semantics = Const(0);
        SpvInstruction* one = Const(1);
        SpvInstruction* taken = C.AtomicIAdd(Ops.U32, counter, scope, semantics, one);
        // Stage word 0 is reused to pass the slot to the rest of the group, now that the body has
        // finished.
        Ops.StoreStage(0u, taken);
    });
    Ops.Barrier();
    SpvInstruction* slot = Ops.LoadStage(0u);
    // The counter can run past the limit. Groups that draw such a slot write nothing, and because
    // all invocations load the same slot, they leave together.
    SpvInstruction* full = AtLeast(slot, MaxMeshlets);
    ReturnIf(full);
    If(First, [&] {
        SpvInstruction* next = Add(slot, 1);
        // The draw must cover the highest slot in use, and groups finish in no fixed order, so the
        // index count is raised with a maximum. With 100 primitives per meshlet, slot 2 asks for
        // 900 indices, and slot 0 arriving later with 300 leaves that unchanged. Word 0 has to
        // start at zero for this.
        SpvInstruction* indexCount = Mul(next, U(Stage.MaxPrimitives) * 3);
        SpvInstruction* countWord = Word(0u);
        SpvInstruction* scope = Const(DeviceScope);
        SpvInstruction* semantics = Const(0);
        C.AtomicUMax(Ops.U32, countWord, scope, semantics, indexCount);
        PutConstant(1, 1);
    });
    MeshOutput(slot);
}

// Without a task the workgroup id is itself the slot, so no counter is needed and one invocation
// can write the complete draw arguments in advance. Five groups with at most 126 primitives each
// give 5 * 378 = 1890 indices, if MaxMeshlets allows five. Each meshlet reserves its full index
// range, however few primitives it produces.
void Emulation::Mesh(SpvInstruction* body) {
    ZeroStageMemory();
    CallBody(body);
    SpvInstruction* header = FirstOfAll();
    If(header, [&] {
        SpvInstruction* meshlets = Min(Groups, MaxMeshlets);
        SpvInstruction* indexCount = Mul(meshlets, U(Stage.MaxPrimitives) * 3);
        Put(0u, indexCount);
        PutConstant(1, 1);
        PutConstant(2, 0);
        PutConstant(3, 0);
        PutConstant(4, 0);
    });
    SpvInstruction* beyond = AtLeast(Group, MaxMeshlets);
    ReturnIf(beyond);
    MeshOutput(Group);
}

// Writes one complete record, vector by vector. A per-vertex value wins over a per-primitive one
// at the same location, and per-primitive values are considered just when a primitive base is
// given and never for the first vector.
void Emulation::PutVertex(SpvInstruction* destination, SpvInstruction* vertexBase, SpvInstruction* primitiveBase) {
    for (uint32_t j = 0; j < Vec4s; j++) {
        // With locations 0 and 3, the keys are -1, 0 and 3, stored at words 0, 4 and 8 of the
        // record.
        const int32_t location = j == 0 ? -1 : Locations[j - 1];
        std::array<int32_t, 4> positions = NoComponents;
        SpvInstruction* source = vertexBase;
        if (auto vertex = VertexMap.find(location); vertex != VertexMap.end()) {
            positions = vertex->second;
        } else if (auto primitive = PrimitiveMap.find(location);
                   j > 0 && primitiveBase != nullptr && primitive != PrimitiveMap.end()) {
            positions = primitive->second;
            source = primitiveBase;
        }
        SpvInstruction* vector = Ops.Vector(source, positions, false);
        SpvInstruction* at = Add(destination, 4 * j);
        Put4(at, vector);
    }
}

// Writes the vertex records and a full range of indices for one meshlet. Without per-primitive
// outputs, triangles share one record per vertex. With them, each triangle gets three records of
// its own, because corners that share a vertex may need different primitive values.
void Emulation::MeshOutput(SpvInstruction* slot) {
    const uint32_t maxVertices = U(Stage.MaxVertices);
    const uint32_t indicesPerMeshlet = U(Stage.MaxPrimitives) * 3;
    const uint32_t recordWords = Vec4s * 4;
    const bool perPrimitive = !Stage.PerPrimitiveOutputs.empty();
    SpvInstruction* header = Ops.LoadStage(U(Stage.Layout[3] / 4));
    SpvInstruction* twentyFour = Const(24);
    // The primitive count sits in the top 8 bits of the header word: 0x7E000000 gives 126. It is
    // then clamped, so that a larger count cannot pass the limit.
    SpvInstruction* count = C.ShiftRightLogical(Ops.U32, header, twentyFour);
    SpvInstruction* prims = Min(count, U(Stage.MaxPrimitives));
    // This is a record number, not a word address. With per-primitive outputs, local record
    // numbers go up to MaxPrimitives * 3 - 1, so the vertices reserved per meshlet must cover that
    // many.
    SpvInstruction* vertexBase = Mul(slot, U(Stage.EmuMeshletVertices()));
    SpvInstruction* slotIndices = Mul(slot, indicesPerMeshlet);
    SpvInstruction* indexBase = Add(slotIndices, IndexArea);
    // Record number r starts at word VertexArea + r * recordWords.
    auto recordWord = [&](SpvInstruction* local) {
        SpvInstruction* record = C.IAdd(Ops.U32, vertexBase, local);
        SpvInstruction* scaled = Mul(record, recordWords);
        return Add(scaled, VertexArea);
    };

    if (!perPrimitive) {
        Ops.Loop(maxVertices, [&](SpvInstruction* v) {
            SpvInstruction* destination = recordWord(v);
            SpvInstruction* source = Ops.Block(v);
            PutVertex(destination, source, nullptr);
        });
    }
    // Runs over the maximum and not the actual count, since the draw reads the whole index range
    // and unused entries must be filled too.
    Ops.Loop(U(Stage.MaxPrimitives), [&](SpvInstruction* p) {
        SpvInstruction* valid = C.ULessThan(Ops.Bool, p, prims);
        SpvInstruction* firstCorner = Mul(p, 3);
        std::array<SpvInstruction*, 3> indices{};
        for (uint32_t k = 0; k < 3; k++) {
            SpvInstruction* corner = Add(firstCorner, k);
            indices[k] = Ops.IndexByte(corner);
            SpvInstruction* limit = Const(maxVertices);
            // A triangle counts as valid only if its number is below the primitive count and all
            // three vertex indices are below MaxVertices. This is settled here, before the
            // per-primitive branch replaces the indices.
            SpvInstruction* inRange = C.ULessThan(Ops.Bool, indices[k], limit);
            valid = C.LogicalAnd(Ops.Bool, valid, inRange);
        }
        if (perPrimitive) {
            SpvInstruction* primitiveBase = Ops.PrimitiveBlock(p);
            for (uint32_t k = 0; k < 3; k++) {
                SpvInstruction* corner = Add(firstCorner, k);
                SpvInstruction* destination = recordWord(corner);
                // Records are written for invalid triangles as well, so the index is clamped to
                // keep the read inside the vertex blocks. This relies on MaxVertices being at
                // least 1.
                SpvInstruction* sourceVertex = Min(indices[k], maxVertices - 1);
                SpvInstruction* source = Ops.Block(sourceVertex);
                PutVertex(destination, source, primitiveBase);
                // From here on the index names the copied record: triangle 2 uses local records 6,
                // 7 and 8.
                indices[k] = corner;
            }
        }
        for (uint32_t k = 0; k < 3; k++) {
            SpvInstruction* corner = Add(firstCorner, k);
            SpvInstruction* at = C.IAdd(Ops.U32, indexBase, corner);
            // Indices are stored relative to the whole vertex area, so the draw needs no vertex
            // offset. With 64 vertices reserved per meshlet, local vertex 5 of slot 2 becomes 133.
            SpvInstruction* absolute = C.IAdd(Ops.U32, vertexBase, indices[k]);
            // An invalid triangle gets the same index three times. It has no area and draws
            // nothing, which lets the draw keep a fixed number of indices per slot.
            SpvInstruction* value = C.Select(Ops.U32, valid, absolute, vertexBase);
            Put(at, value);
        }
    });
}

}  // namespace

// The body must already exist as a function without parameters, since main calls it with none. All
// global variables have to be declared before the entry point is added, because its interface list
// is taken from them.
void GenerateAsCompute(CodeGenContext& context, SpvInstruction* body, MeshStage& stage, SpvInstruction* stageMemory) {
    Emulation e(context, stage, stageMemory);
    e.Declare();
    SpvInstruction* threadId = FindInput(context, IR::IoVariable::ThreadId);
    SpvInstruction* ctaId = FindInput(context, IR::IoVariable::CtaId);
    SpvInstruction* workgroups = DeclareWorkgroups(e);

    SpvInstruction* functionType = context.TypeFunction(e.Void, false, {});
    SpvInstruction* function = context.Function(e.Void, SG::FunctionControlMask::MaskNone, functionType);
    context.AddFunction(function);
    SpvInstruction* entry = context.Label();
    context.AddLabel(entry);
    // SPIR-V wants a function's variables at the top of its first block, so this precedes the
    // loads.
    e.Ops.DeclareCounter();

    e.Ops.LocalIndex = LoadX(e, threadId);
    e.Group = LoadX(e, ctaId);
    e.Groups = LoadX(e, workgroups);
    e.Start();
    // IsTask marks the task stage itself, while Task on a mesh stage says that a task feeds it.
    // Testing IsTask first keeps the two apart.
    if (stage.IsTask) {
        e.Task(body);
    } else if (stage.Task) {
        e.MeshFedByTask(body, ctaId);
    } else {
        e.Mesh(body);
    }
    context.Return();
    context.FunctionEnd();

    const std::vector<SpvInstruction*>& interfaces = context.GlobalVariables();
    context.AddEntryPoint(SG::ExecutionModel::GLCompute, function, "main", interfaces);
    // The local size puts all threads along x, which LoadX and the local index depend on.
    context.AddExecutionMode(function, SG::ExecutionMode::LocalSize, {Lit(stage.Threads), Lit(1), Lit(1)});
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper
