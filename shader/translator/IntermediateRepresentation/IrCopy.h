#pragma once
// Moves what is left of a shader's IR into a fresh arena, so that the nodes, operands and use
// rooms the passes dropped stop taking memory. Copied are the functions' blocks and their lists,
// and every node, operand and block reachable from them through operands, Assigners, Uses, phi
// sources and block edges. A reader sees the same IR: list order, operand order, use order,
// Assigners, edges and every scalar field are kept (spare room and removed use slots are not).
//
// The originals serve as forwarding records while copying, so the source arena must be dropped
// afterwards without reading its IR again. Comment text is not copied: the target arena takes
// over the text of the arenas the comments came from.
#include <span>
#include <vector>

#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class IrCopy {
public:
    // The copies of functions, in the same order, made in to.
    static std::vector<Function*> MoveFunctions(IrArena& to, std::span<Function* const> functions);
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
