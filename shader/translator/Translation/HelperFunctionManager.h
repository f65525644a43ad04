#pragma once
// IR helper functions made on demand: software float conversions, shared-memory
// compare-and-swap loops, shuffles with the guest's clamp and segment rules,
// resolution-scale fix-ups and the tensor multiply-add. Each helper is generated
// once per shader, on its first request, appended to the shader's function list
// and named by its index there (the constant source 0 of an IR Call).
//
// Argument conventions: inputs are arguments 0 .. in-1, outputs follow at
// in .. in+out-1 and are written with Copy; a helper that returns a value ends
// every path with Return(value).
//
//   helper                 inputs                               outputs   returns
//   ConvertDoubleToFloat   low word, high word of a double      -         the float
//   ConvertFloatToDouble   a float                              low, high -
//   SharedAtomicMax/MinS32 word index, value                    -         old value
//   SharedStore8/16        byte offset, value                   -         -
//   Shuffle(Down/Up/Xor)   value, lane index/offset/mask, mask  in-range  the value
//   TexelFetchScale        coordinate, scale index (+ axis in fragment shaders)  scaled
//   TextureSizeUnscale     size, scale index                    -         unscaled
//   Hmma16816F16           lane, base, A0..A3, B0..B1, C0..C1   result 1  result 0
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "shader/translator/EnumText.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"
#include "shader/translator/IntermediateRepresentation/Operand.h"
#include "shader/translator/ShaderStage.h"

namespace Vesmorn::Graphics::Shader {
class IGpuAccessor;
}

namespace Vesmorn::Graphics::Shader::Translation {

class EmitterContext;

enum class HelperFunctionName : std::int32_t {
    Invalid = 0,
    ConvertDoubleToFloat = 1,
    ConvertFloatToDouble = 2,
    Hmma16816F16 = 3,
    SharedAtomicMaxS32 = 4,
    SharedAtomicMinS32 = 5,
    SharedStore8 = 6,
    SharedStore16 = 7,
    Shuffle = 8,
    ShuffleDown = 9,
    ShuffleUp = 10,
    ShuffleXor = 11,
    TexelFetchScale = 12,
    TextureSizeUnscale = 13,
};

class HelperFunctionManager {
public:
    // functions is the shader's function list (one slot per translated function,
    // filled by the translator); helpers are appended behind those slots, so the
    // list must outlive the manager. Helper IR is made in arena. coopMatrixMode
    // is CoopMatrixMode(accessor): 0 none, 1 NV, 2 KHR cooperative matrices.
    HelperFunctionManager(IntermediateRepresentation::IrArena& arena,
                          std::vector<IntermediateRepresentation::Function*>& functions, std::int32_t coopMatrixMode,
                          ShaderStage stage);
    // The same with an arena of the manager's own: the helpers' IR lives as long as the
    // manager does.
    HelperFunctionManager(std::vector<IntermediateRepresentation::Function*>& functions, std::int32_t coopMatrixMode,
                          ShaderStage stage);
    HelperFunctionManager(const HelperFunctionManager&) = delete;
    HelperFunctionManager& operator=(const HelperFunctionManager&) = delete;

    // 1 when the host offers NV cooperative matrices, else 2 for KHR ones, else 0.
    static std::int32_t CoopMatrixMode(IGpuAccessor& accessor);

    // The mode the manager was built with.
    std::int32_t CooperativeMatrixMode() const { return coopMatrixMode_; }
    ShaderStage Stage() const { return stage_; }
    std::vector<IntermediateRepresentation::Function*>& Functions() { return *functions_; }
    // Points the manager at the function list that now holds the shader's functions (after the
    // list moved with its owner).
    void RebindFunctions(std::vector<IntermediateRepresentation::Function*>& functions) { functions_ = &functions; }

    // ConvertDoubleToFloat, ConvertFloatToDouble, TexelFetchScale,
    // TextureSizeUnscale. Another name: argument failure "Invalid function name
    // <name>", nothing generated.
    std::int32_t GetOrCreateFunctionId(HelperFunctionName name);

    // Hmma16816F16 (id: the "hmma_scratch" memory id), SharedAtomicMaxS32,
    // SharedAtomicMinS32, SharedStore8, SharedStore16 (id: the shared memory id);
    // cached by name | id << 16. Another name: the argument failure above.
    std::int32_t GetOrCreateFunctionId(HelperFunctionName name, std::int32_t id);

    // Shuffle, ShuffleDown, ShuffleUp, ShuffleXor for a host subgroup of
    // subgroupSize lanes. Cached by name alone: the size is fixed for a shader,
    // so a later request with another size gets the first function.
    std::int32_t GetOrCreateShuffleFunctionId(HelperFunctionName name, std::int32_t subgroupSize);

    // Appends ShiftLeft(BitwiseAnd(offset, 3), 3): the bit position of the byte
    // at byte offset inside its 32-bit word.
    static IntermediateRepresentation::Operand* GetBitOffset(EmitterContext& context,
                                                             IntermediateRepresentation::Operand* offset);

private:
    std::int32_t Append(std::uint32_t key, IntermediateRepresentation::Function* function);

    std::unique_ptr<IntermediateRepresentation::IrArena> ownArena_;
    IntermediateRepresentation::IrArena* arena_;
    std::vector<IntermediateRepresentation::Function*>* functions_;
    std::map<std::uint32_t, std::int32_t> cache_;
    std::int32_t coopMatrixMode_;
    ShaderStage stage_;
};

// A manager over the shader's function list with CoopMatrixMode(accessor) and an arena of
// its own (the pipeline's helper-manager step). When the list moves, RebindFunctions points
// the manager at its new place (TranslatedShader does so on every move).
std::shared_ptr<HelperFunctionManager>
CreateHelperFunctionManager(std::vector<IntermediateRepresentation::Function*>& functions, IGpuAccessor& accessor,
                            ShaderStage stage);

// Generates the tensor multiply-add helper "pelk_hmma16816_f16" over the
// scratch memory memoryId (10 inputs, 1 output, returns a value). mode: 0 in IR
// with fused multiply-adds, 1 or 2 through the NV or KHR shared-memory
// matrix operation.
IntermediateRepresentation::Function* GenerateHmma16816F16(IntermediateRepresentation::IrArena& arena,
                                                           std::int32_t memoryId, std::int32_t mode);

}  // namespace Vesmorn::Graphics::Shader::Translation

VESMORN_DECLARE_ENUM_INFO(Vesmorn::Graphics::Shader::Translation::HelperFunctionName, false)
