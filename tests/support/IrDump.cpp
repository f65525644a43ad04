/*
 * Turns IR functions, blocks, nodes and operands into text, each level building its lines from the
 * one below. An IrDumper carries the state that makes names stable: the block array of the latest
 * Blocks call and the numbers given to locals and labels, which last as long as the dumper. Text
 * therefore depends on the order in which operands are visited. The free functions each use a new
 * dumper, so their numbering starts at zero.
 */
#include "support/IrDump.h"

#include <algorithm>

#include <fmt/format.h>

#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/IntermediateRepresentation/PhiNode.h"
#include "shader/translator/IntermediateRepresentation/TextureOperation.h"

namespace TestSupport {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::IntermediateRepresentation;
namespace IR = Vesmorn::Graphics::Shader::IntermediateRepresentation;
using Vesmorn::Graphics::Shader::Decoders::RegisterType;

namespace {
// "A, B" -> "A|B"
template <class E>
std::string Bars(E value) {
    std::string text = EnumToString(value);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a comma followed by a space is a separator; the extra increment skips that space.
        // The size check keeps a comma at the very end from reading past the text, and it is
        // copied as it is.
        if (text[i] == ',' && i + 1 < text.size() && text[i + 1] == ' ') {
            out += '|';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string RegisterText(Decoders::Register reg) {
    switch (reg.Type) {
    case RegisterType::General: return fmt::format("r{}", reg.Index);
    case RegisterType::Predicate: return fmt::format("p{}", reg.Index);
    case RegisterType::UniformGeneral: return fmt::format("ur{}", reg.Index);
    case RegisterType::UniformPredicate: return fmt::format("up{}", reg.Index);
    case RegisterType::Shadow: return fmt::format("sh{}", reg.Index);
    case RegisterType::Flag: {
        static constexpr const char* names[] = {"fz", "fn", "fc", "fv"};
        // The table covers indices 0 to 3; another index, such as 5, prints as "f5".
        if (reg.Index >= 0 && reg.Index < 4) return names[reg.Index];
        return fmt::format("f{}", reg.Index);
    }
    }
    // Reached for a register type without a case above, so it still shows up in the dump as its
    // raw number and index.
    return fmt::format("reg{}:{}", static_cast<int>(reg.Type), reg.Index);
}
}  // namespace

// Locals and labels are told apart by pointer, so two operand objects get two numbers even if
// their contents match. The IR:: prefix on the parameter is needed because inside the class the
// plain name Operand finds this method.
std::string IrDumper::Operand(const IR::Operand* operand) {
    if (operand == nullptr) return "_";
    switch (operand->Type) {
    case OperandType::Argument: return fmt::format("arg{}", operand->Value);
    // The cast prints the 32-bit pattern, so -1 shows as 0xFFFFFFFF and not as a signed number.
    case OperandType::Constant: return fmt::format("0x{:X}", static_cast<std::uint32_t>(operand->Value));
    case OperandType::ConstantBuffer: return fmt::format("cb{}[{}]", operand->GetCbufSlot(), operand->GetCbufOffset());
    case OperandType::Label: {
        auto [it, added] = labels_.emplace(operand, static_cast<int>(labels_.size()));
        return fmt::format("L{}", it->second);
    }
    case OperandType::LocalVariable: {
        // The map size is read before insertion and becomes the number of a new operand, while
        // emplace leaves a known one untouched. Visiting x, y, x gives %0, %1, %0.
        auto [it, added] = locals_.emplace(operand, static_cast<int>(locals_.size()));
        return fmt::format("%{}", it->second);
    }
    case OperandType::Register: return RegisterText(operand->GetRegister());
    case OperandType::Undefined: return "undef";
    }
    return fmt::format("?{}:{}", static_cast<int>(operand->Type), operand->Value);
}

std::string IrDumper::OperandList(std::span<IR::Operand* const> list) {
    std::string text;
    for (IR::Operand* operand : list) {
        // An empty text can stand for "first item" because Operand gives at least "_", even for a
        // null entry.
        if (!text.empty()) text += ", ";
        text += Operand(operand);
    }
    return text;
}

std::string IrDumper::BlockName(const BasicBlock* block) const {
    // Searches the array stored by Blocks. Before a Blocks call that array is empty, so phi
    // sources dumped through Nodes or Node alone print as "b?".
    auto it = std::find(blocks_.begin(), blocks_.end(), block);
    if (it == blocks_.end()) return "b?";
    return fmt::format("b{}", it - blocks_.begin());
}

std::string IrDumper::Node(const INode* node) {
    if (node == nullptr) return "<null>";
    if (const auto* phi = As<PhiNode>(node)) {
        // The destination is visited before the sources, so a new local defined here takes the
        // lower number.
        std::string text = Operand(phi->Dest()) + " = Phi";
        bool first = true;
        for (const PhiSource& source : phi->Sources()) {
            text += first ? " " : ", ";
            first = false;
            text += BlockName(source.Block) + ":" + Operand(source.Operand);
        }
        return text;
    }
    if (const auto* comment = As<CommentNode>(node)) {
        return "// " + comment->Comment;
    }
    // Phi and comment nodes have returned by now; whatever is left must be an Operation, as the
    // result of the cast is used without a null check.
    const auto* op = As<Operation>(node);
    std::string text;
    // Destinations are numbered before sources, as for phis. A first node with a new local,
    // instruction text "Add, FP32" and sources r1 and constant 1 prints "%0 = Add|FP32 r1, 0x1".
    if (op->DestsCount() != 0) {
        text = OperandList(op->Dests()) + " = ";
    }
    text += Bars(op->Instruction);
    if (op->StorageKind != StorageKind::None) {
        text += fmt::format(" [{}]", EnumToString(op->StorageKind));
    }
    if (const auto* tex = As<TextureOperation>(node)) {
        text += fmt::format(" {{{} fmt={} flags={} binding={}:{}", Bars(tex->Type), EnumToString(tex->Format),
                            Bars(tex->Flags), tex->Set, tex->Binding);
        // The sampler part is left out only when both values are -1; if one is set, both print, as
        // in "sampler=0:-1".
        if (tex->SamplerSet != -1 || tex->SamplerBinding != -1) {
            text += fmt::format(" sampler={}:{}", tex->SamplerSet, tex->SamplerBinding);
        }
        text += "}";
    }
    if (op->Index != 0) {
        text += fmt::format(" idx={}", op->Index);
    }
    if (op->SourcesCount() != 0) {
        text += " " + OperandList(op->Sources());
    }
    if (op->Precise) {
        text += " precise";
    }
    // One nonzero field is enough to print all three, so element 0 of group 0 with a count of 4
    // still shows as "vec=0:0/4".
    if (op->VectorGroup != 0 || op->VectorElement != 0 || op->VectorCount != 0) {
        text += fmt::format(" vec={}:{}/{}", op->VectorGroup, op->VectorElement, op->VectorCount);
    }
    return text;
}

std::string IrDumper::Nodes(const NodeList& nodes) {
    std::string text;
    for (INode* node : nodes) {
        text += "  " + Node(node) + "\n";
    }
    return text;
}

std::string IrDumper::Blocks(std::span<BasicBlock* const> blocks) {
    // Must come before any text is built, since next, branch and phi sources can name blocks
    // further down the array. It replaces the previous array, while the local and label numbers
    // carry on.
    blocks_.assign(blocks.begin(), blocks.end());
    std::string text;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const BasicBlock* block = blocks[i];
        text += fmt::format("b{}:", i);
        if (block->Next != nullptr) text += " next=" + BlockName(block->Next);
        if (block->Branch != nullptr) text += " branch=" + BlockName(block->Branch);
        // An empty list prints nothing even with the option on, so an entry block without
        // predecessors has no "preds=" part.
        if (options_.Predecessors && !block->Predecessors.empty()) {
            text += " preds=";
            for (std::size_t p = 0; p < block->Predecessors.size(); ++p) {
                if (p != 0) text += ",";
                text += BlockName(block->Predecessors[p]);
            }
        }
        if (options_.Dominance) {
            if (block->ImmediateDominator != nullptr) text += " idom=" + BlockName(block->ImmediateDominator);
            if (!block->DominanceFrontiers.Empty()) {
                text += " df=";
                bool first = true;
                for (BasicBlock* frontier : block->DominanceFrontiers) {
                    if (!first) text += ",";
                    first = false;
                    text += BlockName(frontier);
                }
            }
        }
        text += "\n";
        text += Nodes(block->Operations);
    }
    return text;
}

// A function with two inputs, one output and a return value starts with "function main in=2 out=1
// returns" if its name is main.
std::string IrDumper::Function(const IR::Function& function) {
    std::string text = fmt::format("function {} in={} out={}{}\n", function.Name, function.InArgumentsCount,
                                   function.OutArgumentsCount, function.ReturnsValue ? " returns" : "");
    return text + Blocks(function.Blocks);
}

std::string DumpFunction(const IR::Function& function, IrDumpOptions options) {
    return IrDumper(options).Function(function);
}

std::string DumpBlocks(std::span<BasicBlock* const> blocks, IrDumpOptions options) {
    return IrDumper(options).Blocks(blocks);
}

std::string DumpNodes(const NodeList& nodes) { return IrDumper().Nodes(nodes); }

// One dumper serves the whole list, so a local written by one operation keeps its number where a
// later one reads it. Each line has the same form as in Nodes, which takes a NodeList and not a
// span.
std::string DumpOperations(std::span<Operation* const> ops) {
    IrDumper dumper;
    std::string text;
    for (Operation* op : ops) {
        text += "  " + dumper.Node(op) + "\n";
    }
    return text;
}

}  // namespace TestSupport
