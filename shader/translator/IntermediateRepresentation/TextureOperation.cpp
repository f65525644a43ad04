/*
 * Creates texture and image operations in the arena and switches them from a bindless handle to a
 * fixed set and binding. The two ways to switch differ in the source list: TurnIntoArray leaves it
 * as it is, while SetBinding also removes the handle.
 */
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

// SamplerSet and SamplerBinding are not arguments and keep the -1 of their declarations.
TextureOperation::TextureOperation(IrArena& arena, IntermediateRepresentation::Instruction inst, SamplerType type,
                                   TextureFormat format, TextureFlags flags, int set, int binding, int index,
                                   OperandView dests, OperandView sources)
    : Operation(arena, NodeKind::TextureOperation, inst, index, dests, sources, false), Type(type), Format(format),
      Flags(flags), Set(set), Binding(binding) {}

TextureOperation* TextureOperation::New(IrArena& arena, IntermediateRepresentation::Instruction inst, SamplerType type,
                                        TextureFormat format, TextureFlags flags, int set, int binding, int index,
                                        OperandView dests, OperandView sources) {
    return arena.New<TextureOperation>(arena, inst, type, format, flags, set, binding, index, dests, sources);
}

void TextureOperation::TurnIntoArray(SetBindingPair binding) {
    Flags &= ~TextureFlags::Bindless;
    Set = binding.SetIndex;
    Binding = binding.Binding;
}

void TextureOperation::TurnIntoArray(SetBindingPair binding, SetBindingPair samplerBinding) {
    TurnIntoArray(binding);
    SamplerSet = samplerBinding.SetIndex;
    SamplerBinding = samplerBinding.Binding;
}

void TextureOperation::SetBinding(SetBindingPair binding) {
    // Testing the flag before clearing it makes the removal happen once: a second call finds
    // Bindless clear and changes only Set and Binding.
    if (HasFlag(Flags, TextureFlags::Bindless)) {
        Flags &= ~TextureFlags::Bindless;
        RemoveSource(0);
    }
    Set = binding.SetIndex;
    Binding = binding.Binding;
}

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
