#pragma once

// One texture or image operation in a small shader whose result goes to a storage buffer.

#include <functional>

#include "MoreFixture.h"
#include "shader/translator/SupportBuffer.h"

namespace CodeGenTest {

using IR::TextureFlags;
using Sh::SamplerType;
using Sh::TextureFormat;
using Sh::TextureUsageFlags;
using Sh::StructuredIr::AstTextureOperation;
using Sh::StructuredIr::TextureDefinition;

struct TextureShader {
    ProgramBuilder b;
    StructuredFunction* main = nullptr;
    AstOperand* nonConstant = nullptr;  // a value the generator cannot see as a constant

    explicit TextureShader(ShaderStage stage) {
        if (stage == ShaderStage::Fragment) {
            b.Graphics(ShaderStage::Fragment, Sh::IGpuAccessor::DefaultGraphicsState());
        }
        // Every shader of the translator has the support buffer at constant-buffer binding 0.
        b.Properties.AddOrUpdateConstantBuffer(
            BufferDefinition("support_buffer", 0, 0, BufferLayout::Std140, Sh::SupportBuffer::GetStructureType()));
        AddStorage(b, 1);
        main = &b.AddFunction();
        nonConstant = b.Local(*main, AggregateType::S32);
        b.Assign(main->MainBlock, nonConstant,
                 b.Mem(Instruction::Load, StorageKind::StorageBuffer, {b.Const(1), b.Const(0), b.Const(9)}));
    }

    // A texture at set 2, binding 0 (and a separate sampler at binding 1 when asked).
    void Texture(SamplerType type, int arrayLength = 1, bool separate = false) {
        b.Properties.AddOrUpdateTexture(TextureDefinition(2, 0, arrayLength, separate, "tex", type,
                                                          TextureFormat::Unknown, TextureUsageFlags::None));
        if (separate) {
            b.Properties.AddOrUpdateTexture(TextureDefinition(2, 1, 1, true, "smp", SamplerType::None,
                                                              TextureFormat::Unknown, TextureUsageFlags::None));
        }
    }
    void Image(SamplerType type, TextureFormat format, int arrayLength = 1) {
        b.Properties.AddOrUpdateImage(
            TextureDefinition(3, 0, arrayLength, false, "img", type, format, TextureUsageFlags::ImageStore));
    }

    AstTextureOperation* Op(Instruction inst, SamplerType type, TextureFlags flags, int index,
                            std::vector<AstNode*> sources, bool separate = false,
                            TextureFormat format = TextureFormat::Unknown) {
        const int set =
            inst == Instruction::ImageLoad || inst == Instruction::ImageStore || inst == Instruction::ImageAtomic ? 3
                                                                                                                  : 2;
        return b.Program->Arena->NewTextureOperation(inst, type, format, flags, set, 0, separate ? 2 : -1,
                                                     separate ? 1 : -1, index, sources);
    }

    // Stores the value (component 0 of a vector value) to word 0 of the buffer.
    void Keep(AstNode* value, bool vector = false) {
        AstNode* scalar = vector ? b.Op(Instruction::VectorExtract, {value, b.Const(0)}) : value;
        b.Add(main->MainBlock,
              b.Mem(Instruction::Store, StorageKind::StorageBuffer, {b.Const(1), b.Const(0), b.Const(0), scalar}));
    }
    void Statement(AstNode* node) { b.Add(main->MainBlock, node); }

    std::string Disassembly() { return ValidDisassembly(b); }
};

}  // namespace CodeGenTest
