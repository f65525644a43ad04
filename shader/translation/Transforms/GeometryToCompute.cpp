/*
 * Lets a geometry shader run as compute by replacing its inputs, outputs and vertex emission with
 * buffer and local memory accesses. Inputs are loaded from a storage buffer of vertices, while
 * output stores collect in the local vertex data. EmitVertex copies that data to the vertex output
 * buffer and appends the vertex number to the index buffer, and EndPrimitive appends a restart
 * index. GlobalId supplies the primitive in x, the instance in y and the invocation in z. Two
 * local counters, one for vertices and one for indices, carry the position from one emission to
 * the next.
 */
#include "shader/translation/Transforms/GeometryToCompute.h"

#include "shader/translation/Transforms/AsComputeBuilder.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/SupportBuffer.h"
#include "shader/translator/Topology.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;
using IR::Instruction;
using IR::IoVariable;
using IR::Operand;
using IR::StorageKind;

namespace {

class GeometryRewriter : public StageRewriter {
public:
    using StageRewriter::StageRewriter;

    Operand* VertexCountX() {
        return b_.LoadUniform(reservations_.VertexInfoBinding, VertexInfoBuffer::VertexCounts, -1, 0);
    }

    // ((GlobalId.y * vertices per instance + remap[vertex]) * input words) + offset.
    Operand* VertexWord(std::int32_t offset, Operand* vertex) {
        // With instance 2, 6 vertices per instance, a remapped vertex of 4, 8 words per vertex and
        // offset 3, the word is (2 * 6 + 4) * 8 + 3 = 131.
        Operand* instance = b_.LoadGlobalId(1);
        Operand* rowLength = VertexCountX();
        Operand* row = b_.Op(Instruction::Multiply, {instance, rowLength});
        // The guest's vertex number stays inside the remap table.
        const std::int32_t last = InputTopologyExtensions::InputVertexCount(context_.Definitions.InputTopology()) - 1;
        // A constant already in range needs no clamp. The minimum is unsigned, so a negative
        // number counts as very large and also ends at the last entry: with 3 vertices, -1 becomes
        // 2.
        if (vertex->Type != IR::OperandType::Constant || vertex->Value < 0 || vertex->Value > last) {
            Operand* lastOperand = b_.Const(last);
            vertex = b_.Op(Instruction::MinimumU32, {vertex, lastOperand});
        }
        Operand* remapped = b_.LoadLocal(context_.ResourceManager.LocalTopologyRemapMemoryId(), vertex);
        Operand* gridVertex = b_.Op(Instruction::Add, {row, remapped});
        Operand* words = b_.Const(reservations_.InputWordsPerVertex);
        Operand* first = b_.Op(Instruction::Multiply, {gridVertex, words});
        if (offset == 0) {
            return first;
        }
        Operand* offsetOperand = b_.Const(offset);
        return b_.Op(Instruction::Add, {first, offsetOperand});
    }

    // Two numbers come from here. With forBase the instance takes part, so that each instance gets
    // its own range in the output buffers: row length 10, instance 2 and primitive 3 give 23. The
    // id the shader reads under the guard flag is instead GlobalId.x plus the second geometry
    // count, without an instance term.
    void PrimitiveId(Operand* dest, bool forBase) {
        const int info = reservations_.VertexInfoBinding;
        if (!reservations_.GeometryGuardFlag || forBase) {
            Operand* instance = b_.LoadGlobalId(1);
            Operand* rowLength = reservations_.GeometryGuardFlag
                                     ? b_.LoadUniform(info, VertexInfoBuffer::GeometryCounts, -1, 0)
                                     : VertexCountX();
            Operand* row = b_.Op(Instruction::Multiply, {instance, rowLength});
            Operand* primitive = b_.LoadGlobalId(0);
            b_.OpInto(dest, Instruction::Add, {row, primitive});
            return;
        }
        Operand* primitive = b_.LoadGlobalId(0);
        Operand* first = b_.LoadUniform(info, VertexInfoBuffer::GeometryCounts, -1, 1);
        b_.OpInto(dest, Instruction::Add, {primitive, first});
    }

    void InvocationId(Operand* dest) {
        Operand* invocation = b_.LoadGlobalId(2);
        b_.OpInto(dest, Instruction::Copy, {invocation});
    }

    // primitive * perPrimitive + invocation * (perPrimitive / invocations).
    Operand* BaseOffset(std::int32_t perPrimitive) {
        // The check comes before the division below, which a count of zero would break.
        const std::int32_t invocations = context_.Definitions.ThreadsPerInputPrimitive;
        if (invocations < 1) {
            ThrowNotSupported("Geometry shader without invocations.");
        }
        Operand* primitive = b_.Local();
        // The base form is needed here even when the shader reads a different primitive id.
        PrimitiveId(primitive, true);
        Operand* perPrimitiveOperand = b_.Const(perPrimitive);
        Operand* primitiveBase = b_.Op(Instruction::Multiply, {primitive, perPrimitiveOperand});
        Operand* invocation = b_.Local();
        InvocationId(invocation);
        // Both callers pass a multiple of the invocation count, so the division gives back the
        // share of one invocation. With perPrimitive 24 and 4 invocations, primitive 2 and
        // invocation 3 start at 2 * 24 + 3 * 6 = 66.
        Operand* perInvocation = b_.Const(perPrimitive / invocations);
        Operand* invocationBase = b_.Op(Instruction::Multiply, {invocation, perInvocation});
        return b_.Op(Instruction::Add, {primitiveBase, invocationBase});
    }

    // Returns the old value of the one-word counter and stores it plus one.
    Operand* Increment(int memoryId) {
        // The load precedes the store, so the returned operand keeps the value from before the
        // increment and serves as the slot to fill.
        Operand* old = b_.LoadLocal(memoryId, nullptr);
        Operand* one = b_.Const(1);
        Operand* next = b_.Op(Instruction::Add, {old, one});
        b_.StoreLocal(memoryId, nullptr, next);
        return old;
    }

    // The next index slot of the invocation (its counter is bumped first).
    Operand* IndexSlot() {
        // Vertices and restarts draw from this one counter, which keeps them in emission order.
        // For a counter and base of 0, three emits and an end fill slots 0 to 3 with three vertex
        // numbers and -1.
        const std::int32_t stride = IndexStride();
        Operand* count = Increment(context_.ResourceManager.LocalGeometryOutputIndexCountMemoryId());
        Operand* base = BaseOffset(Times(stride, context_.Definitions.ThreadsPerInputPrimitive));
        return b_.Op(Instruction::Add, {base, count});
    }

    // The vertex number stored in the index buffer is also the position of the vertex data, so
    // both must come from the same vertexSlot. The vertex counter moves only here, while the index
    // counter also moves at the end of a primitive.
    bool EmitVertex() {
        const ShaderDefinitions& definitions = context_.Definitions;
        const std::int32_t maxVertices = definitions.MaxOutputVertices;
        Operand* count = Increment(context_.ResourceManager.LocalGeometryOutputVertexCountMemoryId());
        Operand* base = BaseOffset(Times(maxVertices, definitions.ThreadsPerInputPrimitive));
        Operand* vertexSlot = b_.Op(Instruction::Add, {base, count});
        Operand* indexSlot = IndexSlot();
        b_.StoreStorage(reservations_.GeometryIndexOutputBinding, indexSlot, vertexSlot);
        const std::int32_t words = reservations_.OutputWordsPerVertex;
        Operand* wordsOperand = b_.Const(words);
        Operand* first = b_.Op(Instruction::Multiply, {vertexSlot, wordsOperand});
        const int vertexData = context_.ResourceManager.LocalVertexDataMemoryId();
        // Copies the whole vertex, one word at a time: slot 5 with 12 words per vertex fills words
        // 60 to 71. The local data is not cleared afterwards, so an output the shader does not
        // write again keeps its value for the next vertex.
        for (std::int32_t i = 0; i < words; i++) {
            Operand* address = first;
            if (i != 0) {
                Operand* word = b_.Const(i);
                address = b_.Op(Instruction::Add, {first, word});
            }
            Operand* slot = b_.Const(i);
            Operand* value = b_.LoadLocal(vertexData, slot);
            b_.StoreStorage(reservations_.GeometryVertexOutputBinding, address, value);
        }
        return true;
    }

    bool EndPrimitive() {
        Operand* indexSlot = IndexSlot();
        // As an unsigned 32-bit index, -1 has all bits set, the usual primitive restart value.
        Operand* restart = b_.Const(-1);
        b_.StoreStorage(reservations_.GeometryIndexOutputBinding, indexSlot, restart);
        return true;
    }

    bool RewriteInput() {
        const IoVariable variable = AccessedVariable(*operation_);
        std::int32_t offset = 0;
        // The layout lookup goes first; the invocation and primitive ids are computed only when it
        // yields no load.
        if (TryGetIoOffset(reservations_, *operation_, StorageKind::Input, offset)) {
            // User-defined inputs carry their location in source 1, which moves the vertex index
            // to source 2. An access too short to have a vertex index falls through to the switch.
            const int vertexSource = variable == IoVariable::UserDefined ? 2 : 1;
            if (vertexSource < operation_->SourcesCount()) {
                Operand* vertex = operation_->GetSource(vertexSource);
                Operand* word = VertexWord(offset, vertex);
                Operand* binding = b_.Const(reservations_.VertexOutputBinding);
                Operand* field = b_.Const(0);
                b_.Insert(IR::Operation::New(context_.Arena, Instruction::Load, StorageKind::StorageBuffer,
                                             operation_->Dest(), {binding, field, word}));
                return true;
            }
        }
        switch (variable) {
        case IoVariable::InvocationId: InvocationId(operation_->Dest()); return true;
        case IoVariable::PrimitiveId: PrimitiveId(operation_->Dest(), false); return true;
        default: break;
        }
        return KeepInput(variable);
    }

private:
    std::int32_t IndexStride() const {
        return context_.Definitions.GetGeometryOutputIndexBufferStridePerInstance(reservations_.GeometryGuardFlag);
    }

    // Wrapping product (the header's fields keep it far from overflow).
    static std::int32_t Times(std::int32_t a, std::int32_t b) {
        // Multiplying as unsigned makes the wrap well defined, where signed overflow would be
        // undefined behaviour.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
    }
};

}  // namespace

// The stage is not tested here but at the start of RunPass, so the pass may be enabled for other
// stages and then returns their nodes untouched.
bool GeometryToCompute::IsEnabled(IGpuAccessor&, ShaderStage, TargetLanguage, FeatureFlags usedFeatures) {
    return HasAny(usedFeatures, FeatureFlags::VtgAsCompute);
}

IR::INode* GeometryToCompute::RunPass(TransformContext& context, IR::INode* node) {
    if (context.Stage != ShaderStage::Geometry) {
        return node;
    }
    IR::Operation* operation = static_cast<IR::Operation*>(node);
    if (!MayRewrite(*operation)) {
        return node;
    }
    GeometryRewriter rewriter(context, operation);
    bool replaced = false;
    switch (operation->Instruction) {
    case Instruction::EmitVertex: replaced = rewriter.EmitVertex(); break;
    case Instruction::EndPrimitive: replaced = rewriter.EndPrimitive(); break;
    default:
        // Whatever is not an output is handled as an input here, so the MayRewrite check above has
        // to come first.
        replaced = operation->StorageKind == StorageKind::Output ? rewriter.RewriteOutput() : rewriter.RewriteInput();
        break;
    }
    return rewriter.Finish(node, replaced);
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
