/*
 * Vertex inputs are replaced one operation at a time, through a VertexRewriter that RunPass
 * creates for each candidate. RewriteInput picks the source by variable: the vertex-info buffer,
 * the global id, a stored local index, or a texel fetch for user attributes. For a fetch,
 * VertexOffset computes the element, Fetch reads it, and SignExtendNormalized or Masked finishes
 * the value into the original destination. The prologue must have stored both vertex indexes
 * before this code runs. Outputs take the separate RewriteOutput path.
 */
#include "shader/translation/Transforms/VertexToCompute.h"

#include "shader/translation/Transforms/AsComputeBuilder.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/SupportBuffer.h"

namespace Vesmorn::Graphics::Shader::Translation::Transforms {

namespace IR = IntermediateRepresentation;
using IR::Instruction;
using IR::IoVariable;
using IR::Operand;
using IR::StorageKind;

namespace {

constexpr int VertexBufferSet = 2;
constexpr int AttributeCount = 32;

class VertexRewriter : public StageRewriter {
public:
    using StageRewriter::StageRewriter;

    // RewriteInput reads the base vertex from component 2 and the base instance from component 3.
    Operand* VertexCounts(int component) {
        return b_.LoadUniform(reservations_.VertexInfoBinding, VertexInfoBuffer::VertexCounts, -1, component);
    }

    // start + index * stride (+ component offset) of attribute location, where index is the
    // instance-rate or the vertex-rate index the prologue stored.
    Operand* VertexOffset(int location, int componentOffset) {
        const ResourceManager& resources = context_.ResourceManager;
        Operand* vertexRate = b_.LoadLocal(resources.LocalVertexIndexVertexRateMemoryId(), nullptr);
        Operand* instanceRate = b_.LoadLocal(resources.LocalVertexIndexInstanceRateMemoryId(), nullptr);
        const int info = reservations_.VertexInfoBinding;
        Operand* start = b_.LoadUniform(info, VertexInfoBuffer::VertexOffsets, location, 0);
        Operand* rate = b_.LoadUniform(info, VertexInfoBuffer::VertexOffsets, location, 1);
        // A nonzero rate word selects the instance-rate index, zero the vertex-rate one. The
        // choice is made at run time, so both indexes are loaded each time.
        Operand* index = b_.Op(Instruction::ConditionalSelect, {rate, instanceRate, vertexRate});
        Operand* stride = b_.LoadUniform(info, VertexInfoBuffer::VertexStrides, location, 0);
        Operand* scaled = b_.Op(Instruction::Multiply, {index, stride});
        // With start 4, index 5 and stride 3 this gives element 19; a component offset of 2 makes
        // it 21.
        Operand* element = b_.Op(Instruction::Add, {start, scaled});
        if (componentOffset != 0) {
            Operand* offset = b_.Const(componentOffset);
            element = b_.Op(Instruction::Add, {element, offset});
        }
        return element;
    }

    // Each attribute location has its own texture binding, counted up from the reserved base. The
    // coordinate is an integer element index, and mask names the texel component written to dest.
    void Fetch(int location, int mask, Operand* dest, Operand* coordinate) {
        Operand* dests[] = {dest};
        Operand* sources[] = {coordinate};
        b_.Insert(IR::TextureOperation::New(context_.Arena, Instruction::TextureSample, SamplerType::TextureBuffer,
                                            TextureFormat::Unknown, IR::TextureFlags::IntCoords, VertexBufferSet,
                                            reservations_.VertexBufferTextureBase + location, mask, dests, sources));
    }

    // Sign-extends the low bits of source; normalised, scaled to [-1, 1).
    void SignExtendNormalized(int bits, bool normalise, Operand* dest, Operand* source) {
        // Moving the field's top bit up to bit 31 lets the arithmetic right shift copy the sign
        // down. For 10 bits both shifts are 22, so 0x3FF becomes -1.
        Operand* shift = b_.Const(32 - bits);
        Operand* shifted = b_.Op(Instruction::ShiftLeft, {source, shift});
        Operand* backShift = b_.Const(32 - bits);
        if (!normalise) {
            b_.OpInto(dest, Instruction::ShiftRightS32, {shifted, backShift});
            return;
        }
        Operand* extended = b_.Op(Instruction::ShiftRightS32, {shifted, backShift});
        Operand* asFloat = b_.Op(Instruction::ConvertS32ToFP32, {extended});
        // For 10 bits the scale is 1/512, so 0x200 gives -1.0 and 0x1FF gives 511/512. For 2 bits
        // it is 1/2, so the results run from -1.0 to 0.5.
        Operand* scale = b_.ConstF(1.0f / static_cast<float>(1u << (bits - 1)));
        b_.OpInto(dest, Instruction::Multiply | Instruction::FP32, {asFloat, scale});
    }

    // The component when the attribute has it, else 0 (1.0 for w).
    void Masked(int location, int component, Operand* dest, Operand* source) {
        // Component 0 of this vector is the stride that VertexOffset reads, so only components 1
        // to 3 serve as presence words; FetchAttribute calls this for those alone.
        Operand* present =
            b_.LoadUniform(reservations_.VertexInfoBinding, VertexInfoBuffer::VertexStrides, location, component);
        Operand* missing = component == 3 ? b_.ConstF(1.0f) : b_.Const(0);
        b_.OpInto(dest, Instruction::ConditionalSelect, {present, source, missing});
    }

    // Every false return comes before the first insertion, so RewriteInput can still fall back to
    // KeepInput with no stray operations left behind.
    bool FetchAttribute() {
        // The location selects a texture binding and the layout while translating, so neither it
        // nor the component may be a run-time value.
        if (operation_->SourcesCount() != 3 || operation_->GetSource(1)->Type != IR::OperandType::Constant ||
            operation_->GetSource(2)->Type != IR::OperandType::Constant) {
            return false;
        }
        const int location = operation_->GetSource(1)->Value;
        const int component = operation_->GetSource(2)->Value;
        if (location < 0 || location >= AttributeCount || component < 0 || component > 3) {
            return false;
        }
        Operand* dest = operation_->Dest();
        const ShaderDefinitions& definitions = context_.Definitions;
        if (definitions.IsAttributePacked(location)) {
            const bool signedPacked = definitions.IsAttributePackedRgb10A2Signed(location);
            // Signed packed data arrives as raw field bits, so it goes to a local first and only
            // the extended value reaches dest.
            Operand* target = signedPacked ? b_.Local() : dest;
            // A packed attribute is a single texel: the element offset stays 0 and the mask picks
            // the component, for example mask 4 for component 2.
            Operand* coordinate = VertexOffset(location, 0);
            Fetch(location, 1 << component, target, coordinate);
            if (signedPacked) {
                // The w field is 2 bits wide and the others 10. Sint attributes keep the extended
                // integer, the rest are scaled to float.
                SignExtendNormalized(component == 3 ? 2 : 10, !definitions.IsAttributeSint(location), dest, target);
            }
            return true;
        }
        Operand* target = component == 0 ? dest : b_.Local();
        // Unpacked components are separate elements, so the component moves the coordinate and the
        // mask stays 1.
        Operand* coordinate = VertexOffset(location, component);
        Fetch(location, 1, target, coordinate);
        if (component >= 1) {
            Masked(location, component, dest, target);
        }
        return true;
    }

    // True when a replacement was inserted.
    bool RewriteInput() {
        Operand* dest = operation_->Dest();
        const IoVariable variable = AccessedVariable(*operation_);
        switch (variable) {
        case IoVariable::BaseVertex: {
            Operand* baseVertex = VertexCounts(2);
            b_.OpInto(dest, Instruction::Copy, {baseVertex});
            return true;
        }
        case IoVariable::BaseInstance: {
            Operand* baseInstance = VertexCounts(3);
            b_.OpInto(dest, Instruction::Copy, {baseInstance});
            return true;
        }
        case IoVariable::InstanceId: {
            // Dimension 1 of the global id counts instances from zero; InstanceIndex below adds
            // the base instance to it.
            Operand* instance = b_.LoadGlobalId(1);
            b_.OpInto(dest, Instruction::Copy, {instance});
            return true;
        }
        case IoVariable::InstanceIndex: {
            Operand* base = VertexCounts(3);
            Operand* instance = b_.LoadGlobalId(1);
            b_.OpInto(dest, Instruction::Add, {base, instance});
            return true;
        }
        case IoVariable::VertexId:
        case IoVariable::VertexIndex:
            // The prologue stored the base vertex plus the fetched index.
            b_.LoadLocal(context_.ResourceManager.LocalVertexIndexVertexRateMemoryId(), nullptr, dest);
            return true;
        case IoVariable::UserDefined:
            if (FetchAttribute()) {
                return true;
            }
            break;
        default: break;
        }
        return KeepInput(variable);
    }
};

}  // namespace

bool VertexToCompute::IsEnabled(IGpuAccessor&, ShaderStage, TargetLanguage, FeatureFlags usedFeatures) {
    return HasAny(usedFeatures, FeatureFlags::VtgAsCompute);
}

IR::INode* VertexToCompute::RunPass(TransformContext& context, IR::INode* node) {
    // VtgAsCompute alone does not tell which stage is being translated, so the stage is tested
    // here.
    if (context.Stage != ShaderStage::Vertex) {
        return node;
    }
    IR::Operation* operation = static_cast<IR::Operation*>(node);
    if (!MayRewrite(*operation)) {
        return node;
    }
    VertexRewriter rewriter(context, operation);
    // Both loads and stores of outputs go to RewriteOutput, so RewriteInput sees only input loads.
    const bool replaced =
        operation->StorageKind == StorageKind::Output ? rewriter.RewriteOutput() : rewriter.RewriteInput();
    return rewriter.Finish(node, replaced);
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Transforms
