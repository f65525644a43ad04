/*
 * Builds the main function and entry point of a native task or mesh shader around the body
 * function it is given. The emitted main clears the stage memory, copies the payload in when a
 * mesh stage follows a task, calls the body, and then copies the results to the payload or the
 * mesh outputs, with barriers separating these phases. DeclareVariables settles the primitive
 * size, component maps and array lengths that the epilogues depend on, so it must run before
 * BuildMain, and DeclareTypes before both. When the stage is to run as compute, Generate hands
 * over to GenerateAsCompute instead.
 */
#include "shader/codegen/spirv/MeshStageWrapper.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "shader/codegen/spirv/MeshStageOps.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper {

using SG::BuiltIn;
using SG::Decoration;
using SG::Lit;
using SG::StorageClass;

namespace {

uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }

// One output attribute array and its location.
struct Attribute {
    SpvInstruction* Variable;
    int32_t Location;
};

// The state of one native Generate call.
class NativeWrapper {
public:
    // stageMemory may be null here: it is only stored, and Generate throws before anything uses
    // it.
    NativeWrapper(CodeGenContext& context, const MeshStage& stage, SpvInstruction* stageMemory)
        : c_(context), stage_(stage), ops_(context, stage, stageMemory) {}

    void DeclareTypes();
    void DeclareVariables();
    SpvInstruction* BuildMain(SpvInstruction* body, SpvInstruction* threadId);
    // Meaningful only after DeclareVariables; until then it is 0.
    int32_t OutputVertices() const { return outputVertices_; }

private:
    SpvInstruction* AddVariable(SpvInstruction* type, StorageClass storageClass, const std::string& name);
    SpvInstruction* ArrayOf(SpvInstruction* element, uint32_t length);
    void DeclareMeshVertices();
    void DeclareMeshIndices();
    SpvInstruction* PayloadPointer(SpvInstruction* i);
    void TaskEpilogue();
    void MeshEpilogue();
    // out is the output slot and base the stage word of the source vertex's output 0. They belong
    // to different vertices when primitives get their own copies of vertices.
    void WriteVertex(SpvInstruction* out, SpvInstruction* base);
    // slot indexes the output arrays and primitive the stage memory. They are equal unless
    // per-primitive outputs are emitted per vertex, when slot is a vertex number.
    void WritePrimitiveAttributes(SpvInstruction* slot, SpvInstruction* primitive);
    // The index value p * N + c for output vertices of a primitive stored per vertex.
    SpvInstruction* CornerIndices(SpvInstruction* p);
    SpvInstruction* ClampedIndex(SpvInstruction* k);

    CodeGenContext& c_;
    const MeshStage& stage_;
    StageOps ops_;

    SpvInstruction* float_ = nullptr;
    SpvInstruction* vec4_ = nullptr;
    SpvInstruction* void_ = nullptr;
    SpvInstruction* payloadU32_ = nullptr;  // TaskPayloadWorkgroupEXT pointer to u32
    SpvInstruction* outputVec4_ = nullptr;
    SpvInstruction* outputU32_ = nullptr;
    SpvInstruction* outputFloat_ = nullptr;
    SpvInstruction* outputIndex_ = nullptr;
    SpvInstruction* indexType_ = nullptr;

    SpvInstruction* payload_ = nullptr;
    SpvInstruction* meshVertices_ = nullptr;
    SpvInstruction* meshIndices_ = nullptr;
    // Holds only locations of 0 and up; the position is written through meshVertices_.
    std::vector<Attribute> attributes_;
    std::vector<Attribute> primitiveAttributes_;

    ComponentMap vertexMap_;
    ComponentMap primitiveMap_;
    // Index of code -5 in Outputs, or -1 when the body writes no point size.
    int32_t pointSizePosition_ = -1;
    bool pointSizeMember_ = false;
    bool perVertexPrimitives_ = false;  // per-primitive outputs emitted per vertex
    // Length of the per-vertex output arrays, and for a mesh stage also the OutputVertices
    // execution mode; the two must agree.
    int32_t outputVertices_ = 0;
    uint32_t n_ = 3;  // vertices per primitive
};

void NativeWrapper::DeclareTypes() {
    float_ = c_.TypeFP32();
    vec4_ = c_.TypeVector(float_, Lit(4));
    ops_.U32 = c_.TypeU32();
    ops_.Bool = c_.TypeBool();
    void_ = c_.TypeVoid();
    ops_.WorkgroupU32 = c_.TypePointer(StorageClass::Workgroup, ops_.U32);
}

SpvInstruction* NativeWrapper::AddVariable(SpvInstruction* type, StorageClass storageClass, const std::string& name) {
    SpvInstruction* pointer = c_.TypePointer(storageClass, type);
    SpvInstruction* variable = c_.Variable(pointer, storageClass);
    c_.AddGlobalVariable(variable);
    c_.Name(variable, name);
    return variable;
}

// OpTypeArray takes its length as the id of a constant, not as a literal.
SpvInstruction* NativeWrapper::ArrayOf(SpvInstruction* element, uint32_t length) {
    SpvInstruction* count = ops_.Const(length);
    return c_.TypeArray(element, count);
}

void NativeWrapper::DeclareVariables() {
    payloadU32_ = c_.TypePointer(StorageClass::TaskPayloadWorkgroupEXT, ops_.U32);
    if (stage_.IsTask || stage_.Task) {
        // An array type needs a length of at least 1, so an empty payload still gets one word; the
        // copy loops then run zero times.
        SpvInstruction* words = ArrayOf(ops_.U32, U(std::max(stage_.PayloadWords, 1)));
        payload_ = AddVariable(words, StorageClass::TaskPayloadWorkgroupEXT, "payload");
    }
    // A task has no vertex or index outputs, so the maps and attribute lists stay empty and
    // TaskEpilogue does not touch them.
    if (stage_.IsTask) {
        outputVertices_ = stage_.MaxVertices;
        return;
    }
    // Any count other than 1 or 2 is treated as a triangle, the same choice AddMeshEntryPoint
    // makes for the topology.
    n_ = stage_.PrimitiveVertices == 1 ? 1u : stage_.PrimitiveVertices == 2 ? 2u : 3u;
    // BuildVertexMap skips code -5, so the point size is looked up separately. Outputs of {-1, -2,
    // -3, -4, -5} give position 4.
    const auto pointSize = std::find(stage_.Outputs.begin(), stage_.Outputs.end(), -5);
    pointSizePosition_ =
        pointSize == stage_.Outputs.end() ? -1 : static_cast<int32_t>(pointSize - stage_.Outputs.begin());
    // Points get the member even when the body writes no size; WriteVertex then stores 1.0.
    pointSizeMember_ = pointSizePosition_ >= 0 || n_ == 1;
    perVertexPrimitives_ = stage_.PrimitiveOutputsPerVertex();
    // Per-vertex emission gives every corner its own output vertex, so that per-primitive values
    // can travel as ordinary vertex attributes: 10 triangles need 30 vertices, however few the
    // body wrote.
    outputVertices_ = perVertexPrimitives_ ? stage_.MaxPrimitives * static_cast<int32_t>(n_) : stage_.MaxVertices;
    vertexMap_ = BuildVertexMap(stage_);
    primitiveMap_ = BuildPrimitiveMap(stage_);

    outputVec4_ = c_.TypePointer(StorageClass::Output, vec4_);
    outputU32_ = c_.TypePointer(StorageClass::Output, ops_.U32);
    outputFloat_ = c_.TypePointer(StorageClass::Output, float_);
    DeclareMeshVertices();
    DeclareMeshIndices();
    SpvInstruction* vertexArray = ArrayOf(vec4_, U(outputVertices_));
    for (const auto& [location, positions] : vertexMap_) {
        (void)positions;
        // Location -1 is the position, which goes to the built-in member of mesh_vertices.
        if (location < 0) {
            continue;
        }
        SpvInstruction* variable =
            AddVariable(vertexArray, StorageClass::Output, "mesh_attr" + std::to_string(location));
        c_.Decorate(variable, Decoration::Location, Lit(location));
        attributes_.push_back({variable, location});
    }
    // The length follows what indexes the array: output vertices when emitted per vertex,
    // primitives otherwise.
    const uint32_t primitiveLength = perVertexPrimitives_ ? U(outputVertices_) : U(stage_.MaxPrimitives);
    SpvInstruction* primitiveArray = ArrayOf(vec4_, primitiveLength);
    for (const auto& [location, positions] : primitiveMap_) {
        (void)positions;
        // A negative location has no user attribute to go to.
        if (location < 0) {
            continue;
        }
        SpvInstruction* variable =
            AddVariable(primitiveArray, StorageClass::Output, "mesh_prim_attr" + std::to_string(location));
        c_.Decorate(variable, Decoration::Location, Lit(location));
        // With the decoration the array is indexed by primitive, which would not fit one that
        // holds an element for each output vertex.
        if (!perVertexPrimitives_) {
            c_.Decorate(variable, Decoration::PerPrimitiveEXT);
        }
        primitiveAttributes_.push_back({variable, location});
    }
}

// The member order is fixed: WriteVertex addresses Position as member 0 and PointSize as member 1.
void NativeWrapper::DeclareMeshVertices() {
    std::vector<SpvInstruction*> members = {vec4_};
    if (pointSizeMember_) {
        members.push_back(float_);
    }
    SpvInstruction* perVertex = c_.TypeStruct(true, members);
    c_.Decorate(perVertex, Decoration::Block);
    c_.MemberDecorate(perVertex, Lit(0), Decoration::BuiltIn, Lit(BuiltIn::Position));
    if (pointSizeMember_) {
        c_.MemberDecorate(perVertex, Lit(1), Decoration::BuiltIn, Lit(BuiltIn::PointSize));
    }
    SpvInstruction* array = ArrayOf(perVertex, U(outputVertices_));
    meshVertices_ = AddVariable(array, StorageClass::Output, "mesh_vertices");
}

void NativeWrapper::DeclareMeshIndices() {
    // The index built-ins demand these shapes: a plain u32 for points, a vector of two for lines
    // and of three for triangles. CornerIndices and MeshEpilogue treat points separately for this
    // reason.
    indexType_ = n_ == 1 ? ops_.U32 : c_.TypeVector(ops_.U32, Lit(n_));
    outputIndex_ = c_.TypePointer(StorageClass::Output, indexType_);
    SpvInstruction* array = ArrayOf(indexType_, U(stage_.MaxPrimitives));
    meshIndices_ = AddVariable(array, StorageClass::Output, "mesh_indices");
    const BuiltIn builtIn = n_ == 1   ? BuiltIn::PrimitivePointIndicesEXT
                            : n_ == 2 ? BuiltIn::PrimitiveLineIndicesEXT
                                      : BuiltIn::PrimitiveTriangleIndicesEXT;
    c_.Decorate(meshIndices_, Decoration::BuiltIn, Lit(builtIn));
}

SpvInstruction* NativeWrapper::PayloadPointer(SpvInstruction* i) { return c_.AccessChain(payloadU32_, payload_, i); }

SpvInstruction* NativeWrapper::BuildMain(SpvInstruction* body, SpvInstruction* threadId) {
    SpvInstruction* functionType = c_.TypeFunction(void_, false, {});
    SpvInstruction* function = c_.Function(void_, SG::FunctionControlMask::MaskNone, functionType);
    c_.AddFunction(function);
    SpvInstruction* entry = c_.Label();
    c_.AddLabel(entry);
    // Function variables have to be the first instructions of the entry block, so the counter
    // comes before the load of the thread id.
    ops_.DeclareCounter();
    SpvInstruction* uvec3 = c_.TypeVector(ops_.U32, Lit(3));
    SpvInstruction* ids = c_.Load(uvec3, threadId);
    // LocalSize is Threads by 1 by 1, so only the x component tells the invocations apart.
    ops_.LocalIndex = c_.CompositeExtract(ops_.U32, ids, {Lit(0)});

    SpvInstruction* zero = ops_.Const(0);
    // Workgroup memory starts out undefined. After clearing, a word the body never writes reads as
    // 0, so a mesh body that leaves the header alone yields no primitives. StageMemory is in
    // bytes, hence the division.
    ops_.Loop(U(stage_.StageMemory) / 4, [&](SpvInstruction* i) { ops_.StoreStage(i, zero); });
    // Without this barrier a slow invocation could zero words that another has already filled from
    // the payload or in the body.
    ops_.Barrier();
    // The task's payload is copied to the area at byte offset Layout[1], where the body finds it
    // in stage memory.
    if (stage_.Task && !stage_.IsTask) {
        ops_.Loop(U(stage_.PayloadWords), [&](SpvInstruction* i) {
            SpvInstruction* source = PayloadPointer(i);
            SpvInstruction* value = c_.Load(ops_.U32, source);
            SpvInstruction* first = ops_.Const(U(stage_.Layout[1] / 4));
            SpvInstruction* word = c_.IAdd(ops_.U32, first, i);
            ops_.StoreStage(word, value);
        });
        // The copy is shared out between invocations, so the body must not start until all of them
        // have finished their part.
        ops_.Barrier();
    }
    c_.FunctionCall(void_, body, {});
    // The epilogue of one invocation reads words that others wrote in the body.
    ops_.Barrier();
    if (stage_.IsTask) {
        TaskEpilogue();
    } else {
        MeshEpilogue();
    }
    // No return is emitted here because each epilogue ends its last block itself, the task with
    // EmitMeshTasksEXT and the mesh with Return.
    c_.FunctionEnd();
    return function;
}

void NativeWrapper::TaskEpilogue() {
    const uint32_t output = U(stage_.Layout[2] / 4);
    ops_.Loop(U(stage_.PayloadWords), [&](SpvInstruction* i) {
        SpvInstruction* first = ops_.Const(output);
        SpvInstruction* word = c_.IAdd(ops_.U32, first, i);
        SpvInstruction* value = ops_.LoadStage(word);
        SpvInstruction* destination = PayloadPointer(i);
        c_.Store(destination, value);
    });
    // The whole payload must be written before the mesh workgroups are launched with it.
    ops_.Barrier();
    // Word 1 of the output area is the workgroup count. It is read from shared memory outside any
    // loop, so all invocations pass the same value.
    SpvInstruction* count = ops_.LoadStage(output + 1);
    SpvInstruction* limit = ops_.Const(0xFFFF);
    // A count of 70000 is cut to 65535, while 0 stays 0 and launches nothing.
    SpvInstruction* x = c_.GlslUMin(ops_.U32, count, limit);
    SpvInstruction* one = ops_.Const(1);
    // This instruction terminates the block, so nothing may be emitted after it.
    c_.EmitMeshTasksEXT(x, one, one, payload_);
}

void NativeWrapper::WriteVertex(SpvInstruction* out, SpvInstruction* base) {
    // With no position component in Outputs, no store to Position is emitted. If only some are
    // present, Vector fills the rest with 0, or 1.0 for w.
    if (auto position = vertexMap_.find(-1); position != vertexMap_.end()) {
        SpvInstruction* value = ops_.Vector(base, position->second, true);
        SpvInstruction* member = c_.ConstantS32(0);
        SpvInstruction* pointer = c_.AccessChain(outputVec4_, meshVertices_, out, member);
        c_.Store(pointer, value);
    }
    if (pointSizeMember_) {
        SpvInstruction* value = nullptr;
        if (pointSizePosition_ < 0) {
            value = c_.Constant(float_, Lit(1.0f));
        } else {
            // Uses the same spacing as Vector: point size position 4 lies 128 words after base.
            SpvInstruction* offset = ops_.Const(32u * U(pointSizePosition_));
            SpvInstruction* word = c_.IAdd(ops_.U32, base, offset);
            SpvInstruction* bits = ops_.LoadStage(word);
            value = c_.Bitcast(float_, bits);
        }
        SpvInstruction* member = c_.ConstantS32(1);
        SpvInstruction* pointer = c_.AccessChain(outputFloat_, meshVertices_, out, member);
        c_.Store(pointer, value);
    }
    for (const Attribute& attribute : attributes_) {
        // The lookup cannot fail, since attributes_ was built from the keys of this map.
        SpvInstruction* value = ops_.Vector(base, vertexMap_.at(attribute.Location), true);
        SpvInstruction* pointer = c_.AccessChain(outputVec4_, attribute.Variable, out);
        c_.Store(pointer, value);
    }
}

void NativeWrapper::WritePrimitiveAttributes(SpvInstruction* slot, SpvInstruction* primitive) {
    // Returning early keeps unused address arithmetic out of the module.
    if (primitiveAttributes_.empty()) {
        return;
    }
    SpvInstruction* base = ops_.PrimitiveBlock(primitive);
    for (const Attribute& attribute : primitiveAttributes_) {
        SpvInstruction* value = ops_.Vector(base, primitiveMap_.at(attribute.Location), true);
        SpvInstruction* pointer = c_.AccessChain(outputVec4_, attribute.Variable, slot);
        c_.Store(pointer, value);
    }
}

// An index byte as a vertex number below MaxVertices: the body may leave any byte value there.
SpvInstruction* NativeWrapper::ClampedIndex(SpvInstruction* k) {
    SpvInstruction* index = ops_.IndexByte(k);
    // Taking at least 1 before subtracting keeps a MaxVertices of 0 from wrapping to the largest
    // u32. With MaxVertices = 64, a stored byte of 200 becomes 63.
    SpvInstruction* last = ops_.Const(U(std::max(stage_.MaxVertices, 1) - 1));
    return c_.GlslUMin(ops_.U32, index, last);
}

// Primitive 4 of a triangle list gets 12, 13 and 14, the slots into which the per-vertex loop of
// MeshEpilogue writes its corners.
SpvInstruction* NativeWrapper::CornerIndices(SpvInstruction* p) {
    SpvInstruction* count = ops_.Const(n_);
    SpvInstruction* first = c_.IMul(ops_.U32, p, count);
    if (n_ == 1) {
        return first;
    }
    std::vector<SpvInstruction*> corners = {first};
    for (uint32_t corner = 1; corner < n_; corner++) {
        SpvInstruction* offset = ops_.Const(corner);
        corners.push_back(c_.IAdd(ops_.U32, first, offset));
    }
    return c_.CompositeConstruct(indexType_, corners);
}

void NativeWrapper::MeshEpilogue() {
    // The top byte of the header word is the primitive count: 0x0C000000 means 12.
    SpvInstruction* header = ops_.LoadStage(U(stage_.Layout[3] / 4));
    SpvInstruction* shift = ops_.Const(24);
    SpvInstruction* count = c_.ShiftRightLogical(ops_.U32, header, shift);
    SpvInstruction* maxPrimitives = ops_.Const(U(stage_.MaxPrimitives));
    // Limiting the count keeps the later loops within the output arrays, which are sized from
    // MaxPrimitives.
    SpvInstruction* prims = c_.GlslUMin(ops_.U32, count, maxPrimitives);
    SpvInstruction* perPrimitive = ops_.Const(n_);
    SpvInstruction* vertexCount =
        perVertexPrimitives_ ? c_.IMul(ops_.U32, prims, perPrimitive) : ops_.Const(U(stage_.MaxVertices));
    // The output sizes must be set before any output is written, and once per invocation, so this
    // stays ahead of the loops and outside them.
    c_.SetMeshOutputsEXT(vertexCount, prims);
    SpvInstruction* corners = perVertexPrimitives_ ? vertexCount : c_.IMul(ops_.U32, prims, perPrimitive);

    if (perVertexPrimitives_) {
        ops_.Loop(corners, [&](SpvInstruction* k) {
            // k is both the corner number and the output vertex. For triangles, k = 7 takes its
            // source vertex from index byte 7, writes it to slot 7 and adds the attributes of
            // primitive 2. A vertex shared by several primitives is written once for each use.
            SpvInstruction* source = ClampedIndex(k);
            SpvInstruction* base = ops_.Block(source);
            WriteVertex(k, base);
            SpvInstruction* primitive = c_.UDiv(ops_.U32, k, perPrimitive);
            WritePrimitiveAttributes(k, primitive);
        });
        // The stored index bytes were already used up in picking source vertices, so the indices
        // written here simply count upwards.
        ops_.Loop(prims, [&](SpvInstruction* p) {
            SpvInstruction* value = CornerIndices(p);
            SpvInstruction* pointer = c_.AccessChain(outputIndex_, meshIndices_, p);
            c_.Store(pointer, value);
        });
        c_.Return();
        return;
    }

    // The check avoids emitting a loop with an empty body.
    if (!primitiveAttributes_.empty()) {
        ops_.Loop(prims, [&](SpvInstruction* p) { WritePrimitiveAttributes(p, p); });
    }
    // Covers the full MaxVertices announced to SetMeshOutputsEXT, including vertices that no
    // primitive refers to; those the body left alone read as cleared words.
    ops_.Loop(U(stage_.MaxVertices), [&](SpvInstruction* v) {
        SpvInstruction* base = ops_.Block(v);
        WriteVertex(v, base);
    });
    // Here one invocation stores all indices of a primitive as a single vector. Points take the
    // other branch, because their index is a scalar and a vector needs at least two components.
    if (stage_.WholeIndices && n_ > 1) {
        ops_.Loop(prims, [&](SpvInstruction* p) {
            SpvInstruction* first = c_.IMul(ops_.U32, p, perPrimitive);
            std::vector<SpvInstruction*> indices;
            for (uint32_t corner = 0; corner < n_; corner++) {
                SpvInstruction* offset = ops_.Const(corner);
                SpvInstruction* k = c_.IAdd(ops_.U32, first, offset);
                indices.push_back(ClampedIndex(k));
            }
            SpvInstruction* value = c_.CompositeConstruct(indexType_, indices);
            SpvInstruction* pointer = c_.AccessChain(outputIndex_, meshIndices_, p);
            c_.Store(pointer, value);
        });
    } else {
        // The work is split by corner, so different invocations may write components of the same
        // index vector. For triangles, k = 7 is corner 1 of primitive 2.
        ops_.Loop(corners, [&](SpvInstruction* k) {
            SpvInstruction* value = ClampedIndex(k);
            SpvInstruction* pointer = nullptr;
            // The elements of the point index array are plain u32, so there is no component to
            // select.
            if (n_ == 1) {
                pointer = c_.AccessChain(outputU32_, meshIndices_, k);
            } else {
                SpvInstruction* primitive = c_.UDiv(ops_.U32, k, perPrimitive);
                SpvInstruction* corner = c_.UMod(ops_.U32, k, perPrimitive);
                pointer = c_.AccessChain(outputU32_, meshIndices_, primitive, corner);
            }
            c_.Store(pointer, value);
        });
    }
    c_.Return();
}

}  // namespace

void Generate(CodeGenContext& context, SpvInstruction* body, MeshStage& stage) {
    auto memory = context.SharedMemories.find(stage.StageMemoryId);
    NativeWrapper wrapper(context, stage, memory == context.SharedMemories.end() ? nullptr : memory->second);
    // Runs ahead of the as-compute branch, so these types are requested from the context on both
    // paths.
    wrapper.DeclareTypes();
    // The stage memory is required on both paths, so this check comes before the choice between
    // them.
    if (memory == context.SharedMemories.end()) {
        ThrowInvalidOperation("task or mesh shader without its stage memory");
    }
    if (stage.AsCompute) {
        GenerateAsCompute(context, body, stage, memory->second);
        return;
    }
    wrapper.DeclareVariables();
    // Throws when the shader declares no ThreadId input; the loops need it to share out their
    // work.
    SpvInstruction* threadId = FindInput(context, IR::IoVariable::ThreadId);
    SpvInstruction* function = wrapper.BuildMain(body, threadId);
    AddMeshEntryPoint(context, function, stage, wrapper.OutputVertices());
}

void AddMeshEntryPoint(CodeGenContext& context, SpvInstruction* function, const MeshStage& stage,
                       int32_t outputVertices) {
    const SG::ExecutionModel model = stage.IsTask ? SG::ExecutionModel::TaskEXT : SG::ExecutionModel::MeshEXT;
    // The interface list comes from the context's global variables, so the payload and mesh
    // outputs have to be declared before the entry point is added.
    const std::vector<SpvInstruction*>& interfaces = context.GlobalVariables();
    context.AddEntryPoint(model, function, "main", interfaces);
    context.AddExecutionMode(function, SG::ExecutionMode::LocalSize, {Lit(stage.Threads), Lit(1), Lit(1)});
    // The remaining modes describe mesh outputs and do not apply to a task entry point.
    if (stage.IsTask) {
        return;
    }
    // outputVertices is passed in because it can exceed stage.MaxVertices when each corner gets
    // its own vertex.
    context.AddExecutionMode(function, SG::ExecutionMode::OutputVertices, {Lit(outputVertices)});
    context.AddExecutionMode(function, SG::ExecutionMode::OutputPrimitivesEXT, {Lit(stage.MaxPrimitives)});
    // Must name the same primitive kind as the index built-in chosen in DeclareMeshIndices.
    const SG::ExecutionMode topology = stage.PrimitiveVertices == 1   ? SG::ExecutionMode::OutputPoints
                                       : stage.PrimitiveVertices == 2 ? SG::ExecutionMode::OutputLinesEXT
                                                                      : SG::ExecutionMode::OutputTrianglesEXT;
    context.AddExecutionMode(function, topology);
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::MeshStageWrapper
