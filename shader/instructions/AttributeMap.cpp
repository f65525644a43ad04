/*
 * Turns byte offsets of shader attributes into IR loads and stores. Two fixed tables hold an entry
 * for each valid four-byte word, and an access first looks its word up and checks the current
 * stage against the entry's masks. The offset's distance from the variable's base is then split
 * into array and element indexes, to which a vertex or invocation index may be added. Index order
 * depends on whether the variable is an array or is addressed per location, and loads and stores
 * must agree on it. Invalid accesses are logged and do not stop translation.
 */
#include "shader/instructions/AttributeMap.h"

#include <vector>

#include <fmt/format.h>

#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Instructions {

using IntermediateRepresentation::StorageKind;
using Translation::EmitterContext;
using Operand = AttributeMap::Operand;
using IoVariable = AttributeMap::IoVariable;

namespace {

// Each single-stage mask is 1 shifted left by the stage's value, so vertex is stage 1 (mask 2) and
// fragment is stage 5 (mask 32).
constexpr AttributeMap::StagesMask kNone = 0;
constexpr AttributeMap::StagesMask kVertex = 2;
constexpr AttributeMap::StagesMask kTessControl = 4;
constexpr AttributeMap::StagesMask kTessEvaluation = 8;
constexpr AttributeMap::StagesMask kGeometry = 16;
constexpr AttributeMap::StagesMask kFragment = 32;
// 30 is 2 + 4 + 8 + 16, the four stages before fragment; 60 below drops vertex and adds fragment,
// and 62 is all five. Bit 0 is clear in all of them, so a stage with value 0 is never allowed.
constexpr AttributeMap::StagesMask kVertexTessGeometry = 30;
constexpr AttributeMap::StagesMask kTessGeometryFragment = 60;
constexpr AttributeMap::StagesMask kAllGraphics = 62;

// Enters one key for each four-byte word, all with the same entry, so a lookup of any word leads
// back to the variable's first offset. With count above 1 the base stays that of the whole array,
// which GetShape relies on to work out the index.
void Add(AttributeMap::Table& table, std::int32_t offset, AggregateType type, IoVariable variable,
         AttributeMap::StagesMask inputMask, AttributeMap::StagesMask outputMask, int count = 1,
         std::int32_t bound = 0x400) {
    const int elements = AttributeMap::GetElementCount(type);
    const AttributeMap::AttributeEntry entry{offset, type, variable, inputMask, outputMask};
    std::int32_t at = offset;
    for (int index = 0; index < count; index++) {
        for (int element = 0; element < elements; element++) {
            // Cuts a variable off at the end of its address range, even in the middle of a vector.
            if (at >= bound) {
                return;
            }
            // emplace leaves an existing key alone and reports it, so overlapping ranges raise an
            // error the first time the table is built instead of one silently hiding the other.
            if (!table.emplace(at, entry).second) {
                ThrowInvalidOperation(fmt::format("Attribute offset 0x{:X} is mapped twice.", at));
            }
            at += 4;
        }
    }
}

AttributeMap::Table BuildPerVertexTable() {
    using T = AggregateType;
    AttributeMap::Table table;
    Add(table, 0x060, T::S32, IoVariable::PrimitiveId, kTessGeometryFragment, kGeometry);
    Add(table, 0x064, T::S32, IoVariable::Layer, kFragment, kVertexTessGeometry);
    Add(table, 0x068, T::S32, IoVariable::ViewportIndex, kFragment, kVertexTessGeometry);
    Add(table, 0x06C, T::FP32, IoVariable::PointSize, kNone, kVertexTessGeometry);
    Add(table, 0x070, T::FP32 | T::Vector4, IoVariable::Position, kTessGeometryFragment, kVertexTessGeometry);
    // 32 vectors of 16 bytes fill 0x080 to 0x27F, ending just where the front colour begins at
    // 0x280.
    Add(table, 0x080, T::FP32 | T::Vector4, IoVariable::UserDefined, kAllGraphics, kVertexTessGeometry, 32);
    Add(table, 0x280, T::FP32 | T::Vector4, IoVariable::FrontColorDiffuse, kTessGeometryFragment, kVertexTessGeometry);
    Add(table, 0x290, T::FP32 | T::Vector4, IoVariable::FrontColorSpecular, kTessGeometryFragment, kVertexTessGeometry);
    Add(table, 0x2A0, T::FP32 | T::Vector4, IoVariable::BackColorDiffuse, kTessGeometryFragment, kVertexTessGeometry);
    Add(table, 0x2B0, T::FP32 | T::Vector4, IoVariable::BackColorSpecular, kTessGeometryFragment, kVertexTessGeometry);
    // The array type counts as one element, so a count of 8 gives eight words, 0x2C0 to 0x2DC.
    Add(table, 0x2C0, T::FP32 | T::Array, IoVariable::ClipDistance, kTessGeometryFragment, kVertexTessGeometry, 8);
    Add(table, 0x2E0, T::FP32 | T::Vector2, IoVariable::PointCoord, kFragment, kNone);
    Add(table, 0x2E8, T::FP32, IoVariable::FogCoord, kTessGeometryFragment, kVertexTessGeometry);
    Add(table, 0x2F0, T::FP32 | T::Vector2, IoVariable::TessellationCoord, kTessEvaluation, kNone);
    Add(table, 0x2F8, T::S32, IoVariable::InstanceId, kVertex, kNone);
    Add(table, 0x2FC, T::S32, IoVariable::VertexId, kVertex, kNone);
    Add(table, 0x300, T::FP32 | T::Vector4, IoVariable::TextureCoord, kTessGeometryFragment, kVertexTessGeometry);
    Add(table, 0x3A0, T::S32 | T::Array, IoVariable::ViewportMask, kFragment, kVertexTessGeometry);
    Add(table, 0x3FC, T::Bool, IoVariable::FrontFacing, kFragment, kNone);
    return table;
}

// A separate address space from the per-vertex one: offset 0x080 is user-defined in both, but here
// it is word 26 after the base, component 2 of vector 6.
AttributeMap::Table BuildPerPatchTable() {
    using T = AggregateType;
    AttributeMap::Table table;
    Add(table, 0x000, T::FP32 | T::Vector4, IoVariable::TessellationLevelOuter, kTessEvaluation, kTessControl);
    Add(table, 0x010, T::FP32 | T::Vector2, IoVariable::TessellationLevelInner, kTessEvaluation, kTessControl);
    // 31 vectors from 0x018 would run to 0x208, so the bound cuts the last one short: it starts at
    // 0x1F8 and keeps only the words 0x1F8 and 0x1FC.
    Add(table, 0x018, T::FP32 | T::Vector4, IoVariable::UserDefined, kTessEvaluation, kTessControl, 31, 0x200);
    return table;
}

bool StageAllowed(AttributeMap::StagesMask mask, ShaderStage stage) {
    const unsigned bit = static_cast<unsigned>(stage);
    // The range test comes first because shifting by the width of the type or more is undefined,
    // and the mask has only eight bits anyway.
    return bit < 8 && (mask & (1u << bit)) != 0;
}

// The entry of a word the stage may access, or null after logging why not.
const AttributeMap::AttributeEntry* Lookup(EmitterContext& context, std::int32_t offset, bool isOutput,
                                           bool isPerPatch) {
    // Table keys are multiples of four, so an unaligned offset such as 0x072 is reported as
    // invalid and not rounded down. The returned pointer refers into a static table and stays
    // usable after the call.
    const AttributeMap::Table& table = isPerPatch ? AttributeMap::PerPatchTable() : AttributeMap::PerVertexTable();
    const auto it = table.find(offset);
    if (it == table.end()) {
        context.GpuAccessor().Log(
            fmt::format("Attribute offset 0x{:X} is not valid.", static_cast<std::uint32_t>(offset)));
        return nullptr;
    }
    const AttributeMap::AttributeEntry& entry = it->second;
    const ShaderStage stage = context.Definitions().Stage;
    if (!StageAllowed(isOutput ? entry.OutputMask : entry.InputMask, stage)) {
        context.GpuAccessor().Log(fmt::format("Attribute offset 0x{:X} ({}) is not valid for stage {}.",
                                              static_cast<std::uint32_t>(offset), EnumToString(entry.IoVariable),
                                              EnumToString(stage)));
        return nullptr;
    }
    return &entry;
}

// How one word of a variable is indexed.
struct WordShape {
    IoVariable Variable;
    bool IsArray;
    bool HasArrayIndex;
    bool HasElementIndex;
    int InnerIndex;
    int ElementCount;
};

// Works out the indexes from the entry, the stage and the shader's definitions. Offset 0x094 is
// word 5 of the user-defined block at 0x080, which for a four-element type means location 1,
// component 1.
WordShape GetShape(const EmitterContext& context, const AttributeMap::AttributeEntry& entry, std::int32_t offset,
                   bool isOutput) {
    const Translation::ShaderDefinitions& definitions = context.Definitions();
    WordShape shape{};
    shape.InnerIndex = (offset - entry.BaseOffset) / 4;
    shape.Variable = entry.IoVariable;
    // A fragment shader reads the position words as FragmentCoord. The entry itself is left
    // unchanged because other stages share it.
    if (shape.Variable == IoVariable::Position && definitions.Stage == ShaderStage::Fragment) {
        shape.Variable = IoVariable::FragmentCoord;
    }
    // The table gives user-defined words a float vector type, but the definitions decide the real
    // type of each location. A location is four words wide, hence the division by 4.
    const AggregateType type = entry.IoVariable == IoVariable::UserDefined
                                   ? definitions.GetUserDefinedType(shape.InnerIndex / 4, isOutput)
                                   : entry.Type;
    shape.ElementCount = AttributeMap::GetElementCount(type);
    shape.IsArray = (type & AggregateType::Array) != AggregateType::Invalid;
    // Per-location variables need an index as arrays do, but IsArray stays false for them, and the
    // callers use that difference to choose the index order.
    shape.HasArrayIndex = shape.IsArray || definitions.HasPerLocationInputOrOutput(shape.Variable, isOutput);
    shape.HasElementIndex = shape.ElementCount > 1;
    return shape;
}

// Picks the Load overload for the number of indexes. The default case reads three, the most
// GenerateAttributeLoad collects: vertex, array and element.
Operand* LoadIo(EmitterContext& context, StorageKind kind, IoVariable variable, const std::vector<Operand*>& indexes) {
    switch (indexes.size()) {
    case 0: return context.Load(kind, variable);
    case 1: return context.Load(kind, variable, indexes[0]);
    case 2: return context.Load(kind, variable, indexes[0], indexes[1]);
    default: return context.Load(kind, variable, indexes[0], indexes[1], indexes[2]);
    }
}

}  // namespace

int AttributeMap::GetElementCount(AggregateType type) {
    // The mask removes the scalar type and other flags first, so FP32 | Vector4 is matched as
    // Vector4 and gives 4.
    switch (type & AggregateType::ElementCountMask) {
    case AggregateType::Vector2: return 2;
    case AggregateType::Vector3: return 3;
    case AggregateType::Vector4: return 4;
    default: return 1;
    }
}

const AttributeMap::Table& AttributeMap::PerVertexTable() {
    // C++ runs the initialiser of a local static once even when threads arrive together, so
    // callers need no lock. If building throws, the next call tries again.
    static const Table table = BuildPerVertexTable();
    return table;
}

const AttributeMap::Table& AttributeMap::PerPatchTable() {
    static const Table table = BuildPerPatchTable();
    return table;
}

bool AttributeMap::HasPrimitiveVertex(ShaderStage stage, bool isOutput) {
    // Outputs give false even for tessellation control, where the load and store functions supply
    // the invocation index themselves.
    if (isOutput) {
        return false;
    }
    return stage == ShaderStage::TessellationControl || stage == ShaderStage::TessellationEvaluation ||
           stage == ShaderStage::Geometry;
}

Operand* AttributeMap::GenerateAttributeLoad(EmitterContext& context, Operand* primVertex, std::int32_t offset,
                                             bool isOutput, bool isPerPatch) {
    const AttributeEntry* entry = Lookup(context, offset, isOutput, isPerPatch);
    if (entry == nullptr) {
        // Returns before any IR is emitted, so an invalid word leaves nothing behind but the
        // constant and the log line.
        return context.Const(0);
    }
    const ShaderStage stage = context.Definitions().Stage;
    // Per-vertex outputs of tessellation control are indexed by the running invocation, so any
    // vertex the caller passed is replaced.
    if (stage == ShaderStage::TessellationControl && isOutput && !isPerPatch) {
        primVertex = context.Load(StorageKind::Input, IoVariable::InvocationId);
    }
    const StorageKind kind = isPerPatch ? (isOutput ? StorageKind::OutputPerPatch : StorageKind::InputPerPatch)
                                        : (isOutput ? StorageKind::Output : StorageKind::Input);
    const WordShape shape = GetShape(context, *entry, offset, isOutput);

    std::vector<Operand*> indexes;
    if (shape.HasArrayIndex && shape.HasElementIndex) {
        Operand* arrayIndex = context.Const(shape.InnerIndex / shape.ElementCount);
        Operand* elementIndex = context.Const(shape.InnerIndex % shape.ElementCount);
        // Arrays take the vertex first, then array and element index. Per-location variables take
        // the location first: offset 0x094 read for vertex v becomes 1, v, 1 when its location
        // holds four elements.
        if (primVertex == nullptr || shape.IsArray) {
            if (primVertex != nullptr) {
                indexes.push_back(primVertex);
            }
            indexes.push_back(arrayIndex);
            indexes.push_back(elementIndex);
        } else {
            indexes = {arrayIndex, primVertex, elementIndex};
        }
    } else if (shape.HasArrayIndex || shape.HasElementIndex) {
        Operand* index = context.Const(shape.InnerIndex);
        // One index is left, either an array position, a vector component or a location. The
        // vertex goes before the first two but after a location: position word 0x074 gives v, 1.
        if (primVertex == nullptr || shape.IsArray || !shape.HasArrayIndex) {
            if (primVertex != nullptr) {
                indexes.push_back(primVertex);
            }
            indexes.push_back(index);
        } else {
            indexes = {index, primVertex};
        }
    } else if (primVertex != nullptr) {
        indexes.push_back(primVertex);
    }
    return LoadIo(context, kind, shape.Variable, indexes);
}

void AttributeMap::GenerateAttributeStore(EmitterContext& context, std::int32_t offset, bool isPerPatch,
                                          Operand* value) {
    // The output mask is checked before the invocation load is emitted, so a rejected store adds
    // no IR at all.
    const AttributeEntry* entry = Lookup(context, offset, true, isPerPatch);
    if (entry == nullptr) {
        return;
    }
    // Stays null outside tessellation control and for per-patch words, and is then passed to Store
    // as it is, whereas the load path leaves a missing vertex out of its index list.
    Operand* invocation = nullptr;
    if (context.Definitions().Stage == ShaderStage::TessellationControl && !isPerPatch) {
        invocation = context.Load(StorageKind::Input, IoVariable::InvocationId);
    }
    const StorageKind kind = isPerPatch ? StorageKind::OutputPerPatch : StorageKind::Output;
    const WordShape shape = GetShape(context, *entry, offset, true);

    if (shape.HasArrayIndex && shape.HasElementIndex) {
        Operand* arrayIndex = context.Const(shape.InnerIndex / shape.ElementCount);
        Operand* elementIndex = context.Const(shape.InnerIndex % shape.ElementCount);
        // Must use the same index order as GenerateAttributeLoad, or a value written here would be
        // read back from another place.
        if (invocation == nullptr || shape.IsArray) {
            context.Store(kind, shape.Variable, invocation, arrayIndex, elementIndex, value);
        } else {
            context.Store(kind, shape.Variable, arrayIndex, invocation, elementIndex, value);
        }
    } else if (shape.HasArrayIndex || shape.HasElementIndex) {
        Operand* index = context.Const(shape.InnerIndex);
        if (invocation == nullptr || shape.IsArray || !shape.HasArrayIndex) {
            context.Store(kind, shape.Variable, invocation, index, value);
        } else {
            context.Store(kind, shape.Variable, index, invocation, value);
        }
    } else {
        context.Store(kind, shape.Variable, invocation, value);
    }
}

IoVariable AttributeMap::GetIoVariable(const Translation::ShaderDefinitions& definitions, std::int32_t offset,
                                       std::int32_t& location) {
    // Set before the lookup so that the caller gets a defined location on each path, including
    // Invalid.
    location = 0;
    const Table& table = PerVertexTable();
    const auto it = table.find(offset);
    // Unlike Lookup, this rejects silently. No per-vertex output mask includes the fragment stage,
    // so a fragment shader gets Invalid for any offset.
    if (it == table.end() || !StageAllowed(it->second.OutputMask, definitions.Stage)) {
        return IoVariable::Invalid;
    }
    if (definitions.HasPerLocationInputOrOutput(it->second.IoVariable, true)) {
        // A location is 16 bytes wide, so 0x0A0 gives (0x0A0 - 0x080) / 16 = 2, and the other
        // three words of that vector give 2 as well.
        location = (offset - it->second.BaseOffset) / 16;
    }
    return it->second.IoVariable;
}

}  // namespace Vesmorn::Graphics::Shader::Instructions
