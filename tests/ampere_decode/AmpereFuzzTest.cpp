// Seeded random Ampere programs never crash decoding (and emission, once the Ampere instruction
// loop is connected): every run ends in a program or a typed failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "shader/decoders/AmpereTable.h"
#include "shader/translator/Translation/PipelineSteps.h"
#include "shader/translator/Translation/Translator.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "shader/translator/TranslatorException.h"
#include "support/AmpereEncoder.h"
#include "support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
using Decoders::AmpereTable;
using Decoders::Block;
using Decoders::DecodedFunction;
using QarnTest::AmpereInst;
using Testing::TestGpuAccessor;

// Blocks sorted and disjoint, ops inside their block, edges mirrored.
void CheckProgram(const Decoders::DecodedProgram& program, std::uint64_t seed) {
    // ASSERT macros return from this helper only, so the caller carries on after a broken rule and
    // still counts the seed as decoded; gtest marks the test failed all the same. The streamed
    // seed is what lets one bad program be rebuilt.
    for (const DecodedFunction* function : program) {
        const std::vector<Block*>& blocks = function->Blocks();
        for (std::size_t i = 0; i < blocks.size(); i++) {
            const Block* block = blocks[i];
            ASSERT_LE(block->Address, block->EndAddress) << seed;
            if (i > 0) {
                // Equal bounds pass, so a block may start exactly where the previous one ends, and
                // gaps between blocks are accepted too.
                ASSERT_LE(blocks[i - 1]->EndAddress, block->Address) << seed;
            }
            for (const Decoders::InstOp& op : block->Ops) {
                ASSERT_TRUE(op.Address >= block->Address && op.Address < block->EndAddress) << seed;
                ASSERT_EQ(op.IsAmpere, 1) << seed;
                ASSERT_NE(op.Emitter, nullptr) << seed;
            }
            for (const Block* successor : block->Successors) {
                ASSERT_NE(std::find(successor->Predecessors.begin(), successor->Predecessors.end(), block),
                          successor->Predecessors.end())
                    << seed;
            }
        }
    }
}

// Builds instruction words and jump table data from one random engine. Each draw moves that engine
// on, so adding, removing or reordering a draw changes everything generated after it for the same
// seed.
class RandomProgram {
public:
    explicit RandomProgram(std::uint64_t seed) : random_(seed) {
        // The opcode keys are copied into vectors so that Next can pick one by index. Both tables
        // must have entries, because Below divides by the vector size.
        for (const auto& [opcode, entry] : AmpereTable::Opcodes()) {
            opcodes_.push_back(opcode);
        }
        for (const auto& [base, entry] : AmpereTable::AluOpcodes()) {
            aluBases_.push_back(base);
        }
    }

    // Each instruction gives two 64-bit words, low word first, so a count of 3 returns 6 words or
    // 48 bytes.
    std::vector<std::uint64_t> Words(std::size_t count) {
        std::vector<std::uint64_t> words;
        for (std::size_t i = 0; i < count; i++) {
            const AmpereInst inst = Next(i, count);
            words.push_back(inst.Low());
            words.push_back(inst.High());
        }
        return words;
    }

    std::vector<std::int32_t> Table(std::size_t count) {
        std::vector<std::int32_t> words;
        for (std::size_t i = 0; i < count; i++) {
            // Half of the entries are multiples of 16 from 0 to 176, which match instruction
            // starts; the rest are arbitrary 32-bit values, negative ones included.
            words.push_back(Chance(2) ? static_cast<std::int32_t>(16 * Below(12))
                                      : static_cast<std::int32_t>(random_()));
        }
        return words;
    }

private:
    // The bound n must not be zero, since it is the divisor. Chance(n) is true about once in n
    // draws.
    std::uint64_t Below(std::uint64_t n) { return random_() % n; }
    bool Chance(std::uint64_t n) { return Below(n) == 0; }

    AmpereInst Next(std::size_t index, std::size_t count) {
        if (pendingBrx_ >= 0) {
            // The BRX of a table load; its base is the next instruction.
            AmpereInst brx = AmpereInst::Brx(static_cast<unsigned>(pendingBrx_), 0, pendingUniform_);
            pendingBrx_ = -1;
            return Chance(4) ? brx.Guard(static_cast<unsigned>(Below(7))) : brx;
        }
        // A table load takes two slots, so it is not started in the last one. The register and the
        // uniform flag are kept for the next call, which emits the matching BRX before anything
        // else.
        if (Chance(8) && index + 1 < count) {
            pendingBrx_ = static_cast<int>(Below(8));
            pendingUniform_ = Chance(2);
            return AmpereInst::Ldc(static_cast<unsigned>(pendingBrx_), 1, static_cast<unsigned>(4 * Below(8)),
                                   pendingUniform_);
        }
        // All 128 bits start random and the steps below overwrite chosen fields, so whatever they
        // leave alone stays random.
        AmpereInst inst(random_(), random_());
        const std::uint64_t kind = Below(10);
        std::uint32_t opcode = 0;
        if (kind < 4) {
            static const std::uint32_t flow[] = {0x947, 0x949, 0x958, 0x94D, 0x95B, 0x950, 0x950, 0x944, 0x944};
            opcode = flow[Below(9)];
        } else if (kind < 6) {
            // The operand form goes into bits 9 to 11 above the base: base 0x010 with form 5 gives
            // 0xA10.
            opcode = static_cast<std::uint32_t>(aluBases_[Below(aluBases_.size())] | (Below(8) << 9));
        } else if (kind < 9) {
            opcode = opcodes_[Below(opcodes_.size())];
        } else {
            opcode = static_cast<std::uint32_t>(Below(0x1000));
        }
        inst.Set(0, 12, opcode);
        if (!Chance(4)) {
            inst.Guard(7);
        }
        if (!Chance(4)) {
            inst.Condition(7);
        }
        if (Chance(3)) {
            inst.WriteBarrier(7);
        }
        if (Chance(2)) {
            inst.Set(16, 8, Below(8)).Set(24, 8, Below(8));  // registers that meet
        }
        if (opcode == 0xB82 || opcode == 0xABB) {
            if (!Chance(3)) {
                inst.Cbuf(1, static_cast<unsigned>(4 * Below(16))).Set(78, 2, 0);
            }
        }
        if (!Chance(8)) {
            // Mostly branches that stay in the code, sometimes to the middle of an instruction.
            const auto target = static_cast<std::int64_t>(Below(count + 2)) * 16 + (Chance(8) ? 4 : 0);
            // The offset counts 4-byte units from the end of this instruction. At index 2, a
            // target of 80 gives (80 - 48) / 4 = 8. The casts to signed keep backward distances
            // negative. As Below(count + 2) can reach count + 1, some targets lie past the last
            // instruction.
            inst.Offset((target - static_cast<std::int64_t>(index + 1) * 16) / 4);
        }
        return inst;
    }

    std::mt19937_64 random_;
    // -1 means that no table load is waiting for its BRX; otherwise this is the register, 0 to 7,
    // that the load wrote.
    int pendingBrx_ = -1;
    bool pendingUniform_ = false;
    std::vector<std::uint32_t> opcodes_;
    std::vector<std::uint32_t> aluBases_;
};

TEST(AmpereFuzz, RandomProgramsDecodeOrFailTyped) {
    int decoded = 0;
    int failed = 0;
    // The seed also picks the shape of the case. Seed 12 gives a vertex shader of 13 instructions
    // with the last one cut in half, and 12 table words.
    for (std::uint64_t seed = 1; seed <= 3000; seed++) {
        RandomProgram generator(seed);
        TestGpuAccessor accessor;
        const bool compute = seed % 4 != 0;
        std::vector<std::uint64_t> words;
        if (!compute) {
            // A vertex shader's 128-byte program header.
            words.assign(16, 0);
            words[0] = 0x461u;  // type 1, version 3, stage 1
        }
        const std::vector<std::uint64_t> body = generator.Words(1 + seed % 40);
        words.insert(words.end(), body.begin(), body.end());
        accessor.SetCodeWords(words);
        if (seed % 3 == 0) {
            accessor.Code.resize(accessor.Code.size() - 8);  // a trailing half instruction
        }
        accessor.ConstantBuffer1Words = generator.Table(seed % 24);
        const TranslationOptions options(TargetLanguage::Spirv, TargetApi::Vulkan,
                                         compute ? TranslationFlags::Compute | TranslationFlags::Ampere
                                                 : TranslationFlags::Ampere);
        try {
            auto context = Translator::DecodeShader(0, accessor, options);
            CheckProgram(context->Program, seed);
            // Counted before Translate runs, so a seed that decodes and then throws there raises
            // both counters.
            decoded++;
            (void)context->Translate(false);
        } catch (const TranslatorException&) {
            failed++;
        }
    }
    // Most programs decode: the typed failures are the rare splits inside an instruction.
    EXPECT_GT(decoded, 2500) << failed;
}

}  // namespace
