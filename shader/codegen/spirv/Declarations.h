#pragma once

// Declarations of a module's global variables (buffers, memories, textures, images, inputs and
// outputs) and of each function's parameters and locals.

#include "shader/codegen/spirv/CodeGenContext.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Declarations {

// Buffers, memories, samplers, images, then inputs and outputs, each in the properties' order.
void DeclareAll(CodeGenContext& context);

void DeclareBuffers(CodeGenContext& context,
                    const InsertionOrderedMap<int32_t, StructuredIr::BufferDefinition>& buffers, bool isStorage);
void DeclareMemories(CodeGenContext& context,
                     const InsertionOrderedMap<int32_t, StructuredIr::MemoryDefinition>& memories,
                     std::map<int32_t, SpvInstruction*>& target, SG::StorageClass storageClass);
void DeclareSamplers(CodeGenContext& context,
                     const InsertionOrderedMap<SetBindingPair, StructuredIr::TextureDefinition>& textures);
void DeclareImages(CodeGenContext& context,
                   const InsertionOrderedMap<SetBindingPair, StructuredIr::TextureDefinition>& images);
// Over the context's IoDefinitions, in their order.
void DeclareInputsAndOutputs(CodeGenContext& context);

// Parameters follow the function's OpFunction; locals its first label.
void DeclareParameters(CodeGenContext& context, StructuredFunction& function);
void DeclareLocals(CodeGenContext& context, StructuredFunction& function);

SG::Dim GetDim(SamplerType type);
SG::ImageFormat GetImageFormat(TextureFormat format);
// True for the storage image formats that need StorageImageExtendedFormats.
bool IsExtendedImageFormat(SG::ImageFormat format);

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Spirv::Declarations
