#pragma once
// Host features the code generators may use (built once per translation).

namespace Vesmorn::Graphics::Shader {

struct HostCapabilities {
    bool ReducedPrecision = false;  // no no-contraction on non-precise results
    bool FragmentInterlock = true;
    bool FragmentOrdering = false;
    bool GeometryPassthrough = true;
    bool SubgroupOperations = true;
    bool DivergentBarriers = true;
    bool ShaderFloat64 = true;
    bool NonUniformMarking = false;
    bool ShadowLod = true;
    bool ViewportMask = true;
    bool ZeroLocals = false;
    bool MetalImageAtomics = false;
    bool Ampere = false;
};

}  // namespace Vesmorn::Graphics::Shader
