#pragma once
// Recognises the guest's software fragment-shader interlock in a decoded Maxwell program: the
// function computing the per-pixel ticket address, the begin function spinning on the ticket
// and the end function advancing it (both calling a function that elects the warp's last
// thread). The address function becomes Skipped, the others InterlockBegin and InterlockEnd,
// so that their calls are emitted as FSIBegin / FSIEnd.
//
// A function is compared by shape: its instructions become a forest linked through register
// and predicate data flow (a use points at the instruction that last wrote the value), and
// the forest's roots are compared with fixed pattern trees.
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "shader/decoders/Block.h"
#include "shader/decoders/DecodedProgram.h"
#include "shader/decoders/InstOp.h"

namespace Vesmorn::Graphics::Shader::Translation {

class FunctionMatch {
public:
    enum class TreeNodeType : std::uint8_t { Op = 0, Label = 1 };

    struct TreeNode;

    // Index: the destination of Node that is read (0 or 1); -1 for PT or RZ; -(r + 2) for
    // register or predicate r read before the function writes it (an input).
    struct TreeNodeUse {
        TreeNode* Node = nullptr;
        std::int32_t Index = 0;
        bool Inverted = false;
    };

    struct TreeNode {
        std::vector<TreeNodeUse> Uses;
        TreeNodeType Type = TreeNodeType::Op;
        std::uint8_t Order = 0;
        Decoders::InstOp Op;  // all zero for a label

        // The predicate destination of a compare (word bits 3-5).
        std::uint32_t GetPd() const { return static_cast<std::uint32_t>(Op.Word >> 3) & 7u; }
    };

    // The forest of one function: Roots are the nodes no other node reads (labels included),
    // in instruction order.
    struct Tree {
        std::deque<TreeNode> Nodes;
        std::vector<TreeNode*> Roots;
    };

    struct PatternTreeNode;

    // Index: -1 for PT or RZ; 0 or 1 for that destination of Node; -(k + 2) for argument k,
    // which stands for the register or predicate in entry k of the matching context.
    struct PatternTreeNodeUse {
        const PatternTreeNode* Node = nullptr;
        std::int32_t Index = -1;
        bool Inverted = false;
    };

    struct PatternTreeNode {
        Decoders::InstName Name = Decoders::InstName::Invalid;
        std::function<bool(std::uint64_t word)> Test;
        TreeNodeType Type = TreeNodeType::Op;
        std::uint8_t Order = 0;
        bool IsImm = false;
        std::vector<PatternTreeNodeUse> Uses;

        // The instruction has the required name and its word passes the test.
        bool Matches(const Decoders::InstOp& op) const { return op.Name == Name && Test(op.Word); }
    };

    // Context entries: [0] last-warp-thread predicate, [1] low register of the ticket address,
    // [2] ticket increment register, [3] this invocation's ticket register.
    using Context = std::uint8_t[4];

    // Marks the interlock functions of program (every function but the main one is a
    // candidate). Changes only function kinds and the callers of the elect function.
    // Invalid-operation failure "Table has unknown predicate destination {kind}." for an
    // opcode entry with a predicate-destination kind outside the known five.
    static void RunPass(Decoders::DecodedProgram& program);

    // The forest of a function's blocks (in block order).
    static Tree BuildTree(const std::vector<Decoders::Block*>& blocks);

    // True when roots and patterns have the same length and match position by position.
    static bool Matches(const std::vector<const PatternTreeNode*>& patterns, const std::vector<TreeNode*>& roots,
                        const Context& context);

    // The pattern trees, built on first use and then only read.
    struct Patterns {
        std::deque<PatternTreeNode> Storage;
        std::vector<const PatternTreeNode*> FsiGetAddress;
        std::vector<const PatternTreeNode*> FsiGetAddressV2;
        std::vector<const PatternTreeNode*> FsiIsLastWarpThread;
        std::vector<const PatternTreeNode*> FsiBeginPattern;
        std::vector<const PatternTreeNode*> FsiEndPattern;
    };
    static const Patterns& GetPatterns();

private:
    static bool MatchesFsi(const std::vector<const PatternTreeNode*>& pattern, Decoders::DecodedFunction& function,
                           const Tree& tree, Context& context, const Decoders::DecodedProgram& program);
};

}  // namespace Vesmorn::Graphics::Shader::Translation
