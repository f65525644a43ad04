#pragma once

// The Maxwell attribute address space (byte offsets of per-vertex and per-patch words) mapped
// onto the IR's I/O variables, with the stages that may read and write each word. The two
// tables are built on first use and only read afterwards.

#include <cstdint>
#include <map>

#include "shader/translator/AggregateType.h"
#include "shader/translator/IntermediateRepresentation/IoVariable.h"
#include "shader/translator/ShaderStage.h"
#include "shader/translator/Translation/EmitterContext.h"

namespace Vesmorn::Graphics::Shader::Translation {
class ShaderDefinitions;
}

namespace Vesmorn::Graphics::Shader::Instructions {

class AttributeMap {
public:
    using Operand = IntermediateRepresentation::Operand;
    using IoVariable = IntermediateRepresentation::IoVariable;

    // Bit (1 << stage) for every ShaderStage allowed.
    using StagesMask = std::uint8_t;

    struct AttributeEntry {
        std::int32_t BaseOffset = 0;  // first word of the variable (of the whole array)
        AggregateType Type = AggregateType::Invalid;
        IntermediateRepresentation::IoVariable IoVariable = IntermediateRepresentation::IoVariable::Invalid;
        StagesMask InputMask = 0;
        StagesMask OutputMask = 0;
    };

    using Table = std::map<std::int32_t, AttributeEntry>;

    // The load of the attribute word at `offset` (primVertex null when absent); the constant 0,
    // with a logged warning, when the word is not valid here.
    static Operand* GenerateAttributeLoad(Translation::EmitterContext& context, Operand* primVertex,
                                          std::int32_t offset, bool isOutput, bool isPerPatch);

    // The store of `value` to the output word at `offset`; nothing, with a logged warning, when
    // the word is not valid here.
    static void GenerateAttributeStore(Translation::EmitterContext& context, std::int32_t offset, bool isPerPatch,
                                       Operand* value);

    // The output variable of the per-vertex word at `offset` (Invalid when there is none or
    // the stage may not write it); location receives its location for per-location outputs.
    static IoVariable GetIoVariable(const Translation::ShaderDefinitions& definitions, std::int32_t offset,
                                    std::int32_t& location);

    // Inputs of tessellation and geometry stages are read per primitive vertex.
    static bool HasPrimitiveVertex(ShaderStage stage, bool isOutput);

    static const Table& PerVertexTable();
    static const Table& PerPatchTable();

    // 2, 3 or 4 for vector types, else 1.
    static int GetElementCount(AggregateType type);
};

}  // namespace Vesmorn::Graphics::Shader::Instructions
