/*
 * Feeds randomly built Maxwell shader programs to `Decoder::Decode` and accepts two outcomes: a
 * program whose block graph passes `CheckStructure`, or a `TranslatorException`. Each iteration
 * draws a word list, turns it into bytes, adds random constant buffer 1 contents, a start offset
 * and a stage, then decodes. `RandomWord` supplies single words, while the test itself lays down
 * whole jump-table sequences. Counters collected on the way are compared with minimums at the end,
 * so a generator that stopped producing interesting programs would fail the test too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

#include "decoders/CodeAccessor.h"
#include "shader/decoders/Decoder.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/TranslatorException.h"
#include "support/MaxwellEncoder.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Decoders;
using QarnTest::CodeAccessor;
using QarnTest::MaxwellWord;

// Words that steer the decoder (branches, pushes, pops, calls, the jump-table pattern) with
// random fields, mixed with fully random words.
std::uint64_t RandomWord(std::mt19937_64& random, std::size_t wordCount) {
    static const char* const steering[] = {
        "111000100100xx", "111000100101xx", "111000100110xx", "111000101001xx", "111000101010xx", "111000101011xx",
        "1111000011111x", "111000110100xx", "111000110101xx", "111000110000xx", "111000110010xx", "1110111110010x",
        "0011100x01001x", "0011100x00100x", "1110111111011x", "1110111111110x", "11100000xxxxxx",
    };
    // Drawn before the switch, so the steering words also get random register, guard and immediate
    // fields from it.
    const std::uint64_t bits = random();
    switch (random() % 8) {
    case 0: return bits;
    case 1: return MaxwellWord::Exit();
    default: {
        const char* pattern = steering[random() % std::size(steering)];
        // Small branch offsets keep most targets inside the code.
        const std::int64_t span = static_cast<std::int64_t>(wordCount) * 8;
        // Gives a multiple of 8 from -8 * wordCount to +8 * wordCount. With 10 words the draw is
        // 0..20, so the offset runs from -80 to 80.
        std::int64_t offset = static_cast<std::int64_t>(random() % (2 * wordCount + 1)) * 8 - span;
        if (random() % 16 == 0) {
            // One time in 16 the offset spans the whole signed 24-bit range and need not be a
            // multiple of 8.
            offset = static_cast<std::int64_t>(random() % (1u << 24)) - (1 << 23);
        }
        // The 14 pattern characters and the 50 random bits make up the 64-bit word. `Offset` has
        // to come last, or the random bits would overwrite the chosen branch distance.
        MaxwellWord word = MaxwellWord(pattern).Set(0, 50, bits).Offset(offset);
        return word;
    }
    }
}

// The fatal assertions need a void function and leave only this function when they fail, so the
// fuzz loop carries on with the next program.
void CheckStructure(const DecodedProgram& program) {
    for (DecodedFunction* function : program) {
        const std::vector<Block*>& blocks = function->Blocks();
        for (std::size_t i = 0; i < blocks.size(); i++) {
            const Block* block = blocks[i];
            if (i > 0) {
                ASSERT_LE(blocks[i - 1]->EndAddress, block->Address);
                // The check above permits gaps, and alone it would accept two blocks at one
                // address if the first ended where it began.
                ASSERT_LT(blocks[i - 1]->Address, block->Address);
            }
            for (const InstOp& op : block->Ops) {
                ASSERT_NE(op.Address % 32, 0u);
                ASSERT_GE(op.Address, block->Address);
                ASSERT_LT(op.Address, block->EndAddress);
            }
            for (const Block* successor : block->Successors) {
                bool listed = false;
                for (const Block* predecessor : successor->Predecessors) {
                    listed = listed || predecessor == block;
                }
                ASSERT_TRUE(listed) << "edge 0x" << std::hex << block->Address << " -> 0x" << successor->Address;
            }
        }
    }
}

TEST(DecoderFuzz, RandomWordsNeverCrash) {
    std::mt19937_64 random(0x5EED1234);
    int decoded = 0;
    std::size_t blocks = 0;
    int pairedPops = 0;
    int resolvedTables = 0;
    int failed = 0;
    for (int iteration = 0; iteration < 20000; iteration++) {
        const std::size_t wordCount = 4 + random() % 60;
        std::vector<std::uint64_t> words;
        while (words.size() < wordCount) {
            // Slot 1 of a group of four is address 8, so clamp, shift and load fill 8, 16 and 24,
            // the random word falls on 32 and the BRX on 40. This fits a start of 0; a start of 80
            // is ten words in and moves the control slots by two.
            if (words.size() % 4 == 1 && random() % 4 == 0) {
                // A jump-table sequence (around a control word) whose registers and fields are
                // often, not always, right.
                const bool chained = random() % 2 == 0;
                auto reg = [&](unsigned chainedReg) {
                    return chained ? chainedReg : static_cast<unsigned>(1 + random() % 3);
                };
                words.push_back(
                    MaxwellWord::ImnmxI(reg(1), 0, static_cast<std::uint32_t>(random() % 8), random() % 4 == 0));
                words.push_back(MaxwellWord::ShlI(reg(2), reg(1), random() % 4 == 0 ? 3 : 2));
                words.push_back(MaxwellWord::Ldc(reg(3), reg(2), random() % 4 == 0 ? 0 : 1,
                                                 static_cast<unsigned>(random() % 16) * 4));
                words.push_back(random());  // control word
                words.push_back(
                    MaxwellWord::Brx(reg(3), static_cast<std::int64_t>(random() % 8) * 8).Pred(random() % 2 ? 7 : 0));
            } else {
                words.push_back(RandomWord(random, wordCount));
            }
        }
        std::vector<std::uint8_t> code;
        for (std::uint64_t word : words) {
            for (int b = 0; b < 8; b++) {
                code.push_back(static_cast<std::uint8_t>(word >> (8 * b)));
            }
        }
        std::vector<std::uint32_t> cb1(random() % 32);
        for (std::uint32_t& entry : cb1) {
            entry = static_cast<std::uint32_t>(random() % 4 == 0 ? random() : (random() % 64) * 8);
        }
        const std::uint64_t start = (random() % 2) * 80;
        CodeAccessor accessor(code, cb1);
        Translation::ShaderDefinitions definitions(ShaderStage::Compute, 1, 1, 1);
        definitions.Stage = static_cast<ShaderStage>(random() % 6);
        // Only `TranslatorException` counts as an orderly refusal. Another exception type escapes
        // the loop and fails the test.
        try {
            DecodedProgram program = Decoder::Decode(definitions, accessor, start);
            CheckStructure(program);
            for (DecodedFunction* function : program) {
                blocks += function->Blocks().size();
                for (const Block* block : function->Blocks()) {
                    pairedPops += block->SyncTargets.empty() ? 0 : 1;
                    const bool brx = !block->Ops.empty() && block->Ops.back().Name == InstName::Brx;
                    // Without a table a BRX has at most its fall-through edge, so a second
                    // successor shows that table entries were followed.
                    resolvedTables += brx && block->Successors.size() > 1 ? 1 : 0;
                }
            }
            decoded++;
        } catch (const TranslatorException&) {
            failed++;
        }
    }
    // Both outcomes occur, and pops and jump tables get resolved: the test reaches deep into the
    // decoder.
    EXPECT_GT(decoded, 2000);
    EXPECT_GT(failed, 2000);
    EXPECT_GT(blocks, static_cast<std::size_t>(2 * decoded));
    EXPECT_GT(pairedPops, 50);
    EXPECT_GT(resolvedTables, 10);
}

}  // namespace
