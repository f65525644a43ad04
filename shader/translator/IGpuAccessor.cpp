/*
 * Implements bounds-checked reading of code words and the graphics state that accessors return by
 * default.
 */
#include "shader/translator/IGpuAccessor.h"

#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader {

uint64_t CodeWords::operator[](size_t index) const {
    if (index >= count_) {
        ThrowIndexOutOfRange();
    }
    const uint8_t* p = bytes_ + index * 8;
    uint64_t word = 0;
    // Starts at the highest byte so that p[0] ends up lowest: bytes 01 02 followed by six zeros
    // give 0x0201. Reading bytewise needs no alignment and works on any host byte order.
    for (int i = 7; i >= 0; i--) {
        word = word << 8 | p[i];
    }
    return word;
}

GpuGraphicsState IGpuAccessor::DefaultGraphicsState() {
    GpuGraphicsState state;
    state.Topology = InputTopology::Triangles;
    state.TessPatchType = TessPatchType::Triangles;
    state.TessSpacing = TessSpacing::EqualSpacing;
    state.PointSize = 1.0f;
    state.AlphaTest = AlphaTestOp::Always;
    state.AlphaTestReference = 0.0f;
    state.AttributeTypes.fill(AttributeType::Float);
    state.FragmentOutputTypes.fill(AttributeType::Float);
    state.OriginUpperLeft = true;
    return state;
}

}  // namespace Vesmorn::Graphics::Shader
