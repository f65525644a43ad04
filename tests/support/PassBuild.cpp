/*
 * Scans the blocks once to gather the nodes in them and the local operands those nodes touch, then
 * checks each gathered operand's use set against those nodes.
 */
#include "support/PassBuild.h"

#include <set>

namespace PassBuild {

void ExpectConsistentUses(const std::vector<IR::BasicBlock*>& blocks) {
    std::set<const IR::INode*> live;
    std::set<IR::Operand*> locals;
    for (IR::BasicBlock* block : blocks) {
        for (IR::INode* node : block->Operations) {
            live.insert(node);
            for (int i = 0; i < node->DestsCount(); ++i) {
                IR::Operand* dest = node->GetDest(i);
                if (dest != nullptr && dest->Type == IR::OperandType::LocalVariable) {
                    // Destinations are gathered too, so a local that is written but not read in
                    // these blocks still has its use set checked.
                    locals.insert(dest);
                }
            }
            for (int i = 0; i < node->SourcesCount(); ++i) {
                IR::Operand* source = node->GetSource(i);
                if (source != nullptr && source->Type == IR::OperandType::LocalVariable) {
                    locals.insert(source);
                    EXPECT_TRUE(source->Uses.Contains(node)) << TestSupport::DumpBlocks(blocks);
                }
            }
        }
    }
    // This waits for the full scan because a use may sit in a later block.
    for (IR::Operand* local : locals) {
        for (IR::INode* user : local->Uses) {
            EXPECT_TRUE(live.count(user) != 0) << "a use outside the blocks\n" << TestSupport::DumpBlocks(blocks);
        }
    }
}

}  // namespace PassBuild
