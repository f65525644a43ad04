#pragma once
// A texture or image operation: an Operation with sampler type, format,
// flags and bindings. A Bindless operation carries its handle as source 0.
#include "shader/translator/IntermediateRepresentation/Operation.h"
#include "shader/translator/IntermediateRepresentation/TextureFlags.h"
#include "shader/translator/SamplerType.h"
#include "shader/translator/SetBindingPair.h"
#include "shader/translator/TextureFormat.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class TextureOperation : public Operation {
public:
    SamplerType Type = SamplerType::None;
    TextureFormat Format = TextureFormat::Unknown;
    TextureFlags Flags = TextureFlags::None;
    int Set = 0;
    int Binding = 0;
    // -1 when the texture has no separate sampler.
    int SamplerSet = -1;
    int SamplerBinding = -1;

    // Sampler set and binding start at -1.
    static TextureOperation* New(IrArena& arena, IntermediateRepresentation::Instruction inst, SamplerType type,
                                 TextureFormat format, TextureFlags flags, int set, int binding, int index,
                                 OperandView dests, OperandView sources);

    static bool IsKind(NodeKind kind) { return kind == NodeKind::TextureOperation; }

    // Clears Bindless, sets Set and Binding (the sources stay).
    void TurnIntoArray(SetBindingPair binding);
    // The same, and sets SamplerSet and SamplerBinding.
    void TurnIntoArray(SetBindingPair binding, SetBindingPair samplerBinding);
    // When Bindless: clears it and removes source 0 (the handle). Then sets
    // Set and Binding.
    void SetBinding(SetBindingPair binding);

private:
    friend class IrArena;
    TextureOperation(IrArena& arena, IntermediateRepresentation::Instruction inst, SamplerType type,
                     TextureFormat format, TextureFlags flags, int set, int binding, int index, OperandView dests,
                     OperandView sources);
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
