#pragma once
// One function of a shader: its blocks (block 0 the entry), name and
// signature. Function 0 of a shader is its entry.
#include <string>
#include <utility>
#include <vector>

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/IrArena.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

class Function {
public:
    std::vector<BasicBlock*> Blocks;
    // "fun<index>" for guest functions, the helper's name for helpers.
    std::string Name;
    bool ReturnsValue = false;
    int InArgumentsCount = 0;
    int OutArgumentsCount = 0;

    static Function* New(IrArena& arena, std::vector<BasicBlock*> blocks, std::string name, bool returnsValue,
                         int inArgumentsCount, int outArgumentsCount) {
        return arena.New<Function>(std::move(blocks), std::move(name), returnsValue, inArgumentsCount,
                                   outArgumentsCount);
    }

    Function(std::vector<BasicBlock*> blocks, std::string name, bool returnsValue, int inArgumentsCount,
             int outArgumentsCount)
        : Blocks(std::move(blocks)), Name(std::move(name)), ReturnsValue(returnsValue),
          InArgumentsCount(inArgumentsCount), OutArgumentsCount(outArgumentsCount) {}
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
