#include "shader/codegen/glsl/Declarations.h"

#include <fmt/format.h>

#include "shader/codegen/glsl/CodeGenContext.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::Declarations {

namespace {
using A = AggregateType;

// Scalar, vec2, vec3 and vec4 names of each element type.
struct TypeNames {
    A Element;
    const char* Names[4];
};

constexpr TypeNames Names[] = {
    {A::Void, {"void", nullptr, nullptr, nullptr}},
    {A::Bool, {"bool", "bvec2", "bvec3", "bvec4"}},
    {A::FP32, {"float", "vec2", "vec3", "vec4"}},
    {A::FP64, {"double", "dvec2", "dvec3", "dvec4"}},
    {A::S32, {"int", "ivec2", "ivec3", "ivec4"}},
    {A::U32, {"uint", "uvec2", "uvec3", "uvec4"}},
};
}  // namespace

std::string GetVarTypeName(const CodeGenContext& context, AggregateType type, bool precise) {
    const std::uint32_t bits = static_cast<std::uint32_t>(type);
    const A element = static_cast<A>(bits & 0xFF);
    const std::uint32_t count = (bits >> 8) & 3;
    const char* name = nullptr;
    if ((bits & ~0x3FFu) == 0) {
        for (const TypeNames& entry : Names) {
            if (entry.Element == element) {
                name = entry.Names[count];
            }
        }
    }
    if (name == nullptr) {
        ThrowArgument(fmt::format("Invalid variable type \"{}\".", EnumToString(type)));
    }
    if (element == A::FP32 && precise && !context.HostCapabilities.ReducedPrecision) {
        return std::string("precise ") + name;
    }
    return name;
}

}  // namespace Vesmorn::Graphics::Shader::CodeGen::Glsl::Declarations
