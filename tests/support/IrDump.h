#pragma once
// Compact, deterministic text form of IR for tests to compare against.
//
// Format (one item per line, "\n" after every line):
//   function <Name> in=<InArgumentsCount> out=<OutArgumentsCount>[ returns]
//   b<i>:[ next=b<j>][ branch=b<k>][ preds=b<p>,b<q>][ idom=b<d>][ df=b<x>,b<y>]
//     <node>
// Blocks are numbered by their position in the dumped block array (a block not
// in it prints as "b?"); preds/idom/df appear only when the options ask.
// Nodes (indented two spaces):
//   [<dests> = ]<Instruction>[ [<StorageKind>]][ idx=<Index>][ <sources>][ precise][ vec=<g>:<e>/<n>]
//   [<dests> = ]<Instruction> {<Type> fmt=<Format> flags=<Flags> binding=<set>:<binding>[ sampler=<set>:<binding>]}...
//   // <comment text>
//   <dest> = Phi b<i>:<operand>, b<j>:<operand>
// Dests and sources are separated by ", "; an absent operand prints as "_".
// Flags-style enumeration texts are joined with "|" ("Add|FP32",
// "Texture2D|Array"); a StorageKind of None and an Index of 0 are left out.
// Operands:
//   %<n>     LocalVariable, numbered from 0 in order of first appearance
//   L<n>     Label, numbered likewise
//   0x<hex>  Constant, the 32 bits in upper-case hex without leading zeros
//   cb<slot>[<offset>]  ConstantBuffer (offset in words, decimal)
//   r<i> p<i> ur<i> up<i> sh<i>  General, Predicate, UniformGeneral,
//            UniformPredicate, Shadow registers; flags fz fn fc fv (f<i> beyond)
//   arg<i>   Argument
//   undef    Undefined
// Numbering restarts with every DumpFunction / DumpBlocks / DumpNodes call
// and is shared by the calls of one IrDumper.
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/IntermediateRepresentation/Operand.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace TestSupport {

struct IrDumpOptions {
    bool Predecessors = false;
    bool Dominance = false;  // idom and dominance frontiers
};

class IrDumper {
public:
    explicit IrDumper(IrDumpOptions options = {}) : options_(options) {}

    std::string Function(const Vesmorn::Graphics::Shader::IntermediateRepresentation::Function& function);
    std::string Blocks(std::span<Vesmorn::Graphics::Shader::IntermediateRepresentation::BasicBlock* const> blocks);
    std::string Nodes(const Vesmorn::Graphics::Shader::IntermediateRepresentation::NodeList& nodes);
    // One node without indentation or newline.
    std::string Node(const Vesmorn::Graphics::Shader::IntermediateRepresentation::INode* node);
    std::string Operand(const Vesmorn::Graphics::Shader::IntermediateRepresentation::Operand* operand);

private:
    std::string BlockName(const Vesmorn::Graphics::Shader::IntermediateRepresentation::BasicBlock* block) const;
    std::string OperandList(std::span<Vesmorn::Graphics::Shader::IntermediateRepresentation::Operand* const> list);

    IrDumpOptions options_;
    std::unordered_map<const Vesmorn::Graphics::Shader::IntermediateRepresentation::Operand*, int> locals_;
    std::unordered_map<const Vesmorn::Graphics::Shader::IntermediateRepresentation::Operand*, int> labels_;
    std::vector<Vesmorn::Graphics::Shader::IntermediateRepresentation::BasicBlock*> blocks_;
};

std::string DumpFunction(const Vesmorn::Graphics::Shader::IntermediateRepresentation::Function& function,
                         IrDumpOptions options = {});
std::string DumpBlocks(std::span<Vesmorn::Graphics::Shader::IntermediateRepresentation::BasicBlock* const> blocks,
                       IrDumpOptions options = {});
std::string DumpNodes(const Vesmorn::Graphics::Shader::IntermediateRepresentation::NodeList& nodes);
// A list of operations, as an emitter context holds them before blocks exist.
std::string DumpOperations(std::span<Vesmorn::Graphics::Shader::IntermediateRepresentation::Operation* const> ops);

}  // namespace TestSupport
