/*
 * Checks the Ampere opcode tables and the reading of the 128-bit instruction words. The table
 * tests call the static lookups with 12-bit opcodes, of which bits 9 to 11 are the ALU form and
 * the low nine bits the key of the ALU map. The last test builds instruction words directly and
 * reads bit ranges across their 64-bit boundary.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shader/decoders/AmpereOp.h"
#include "shader/decoders/AmpereTable.h"
#include "shader/instructions/InstEmitAmpere.h"

namespace {

using namespace Vesmorn::Graphics::Shader::Decoders;
namespace InstEmit = Vesmorn::Graphics::Shader::Instructions::InstEmit;

// The expected numbers are exact, so a table entry added, removed or made uniform has to be
// counted here too. The uniform count spans both maps.
TEST(AmpereTable, Counts) {
    EXPECT_EQ(AmpereTable::Opcodes().size(), 93u);
    EXPECT_EQ(AmpereTable::AluOpcodes().size(), 56u);
    std::size_t uniform = 0;
    for (const auto* map : {&AmpereTable::Opcodes(), &AmpereTable::AluOpcodes()}) {
        for (const auto& [key, entry] : *map) {
            uniform += entry.Uniform ? 1 : 0;
            EXPECT_NE(entry.Emitter, nullptr) << std::hex << key;
        }
    }
    EXPECT_EQ(uniform, 21u);
}

struct LookupCase {
    const char* Name;
    std::uint32_t Opcode;
    InstEmitter Emitter;
    InstName Inst;
    InstProps Props;
};

// 0x221 splits into form 1 and ALU base 0x021. 0x803 would split into form 4 and base 0x003, but
// the full 12-bit entry is taken first. 0x108 has form 0, because bit 8 still belongs to the base.
TEST(AmpereTable, GetOp) {
    const std::vector<LookupCase> cases = {
        {"alu form 1 through the alu map", 0x221, &InstEmit::AFadd, InstName::Fadd, InstProps::None},
        {"12-bit entry wins over the alu key of its low bits", 0x803, &InstEmit::AP2r, InstName::P2r, InstProps::None},
        {"error barrier replaces the no-op", 0x9AB, &InstEmit::AErrbar, InstName::Membar, InstProps::None},
        {"unknown opcode", 0x000, &InstEmit::AUnsupported, InstName::Invalid, InstProps::None},
        {"unknown alu base with a form", 0x601, &InstEmit::AUnsupported, InstName::Invalid, InstProps::None},
        {"branch", 0x947, &InstEmit::ABra, InstName::Bra, InstProps::Bra},
        {"uniform branch", 0x958, &InstEmit::ABrx, InstName::Brx, InstProps::Bra},
        {"texture", 0xB60, &InstEmit::ATex, InstName::Tex, InstProps::Tex},
        {"geometry no-op", 0x957, &InstEmit::ANop, InstName::Nop, InstProps::None},
        {"alu of bit 8", 0x108, &InstEmit::AMufu, InstName::Mufu, InstProps::None},
    };
    for (const LookupCase& c : cases) {
        // Set bits far above the opcode show that the lookup ignores them while Word keeps them.
        const std::uint64_t low = 0xABCD000000000000ull | c.Opcode;
        const InstOp op = AmpereTable::GetOp(0x30, low, 0x1234);
        EXPECT_EQ(op.Emitter, c.Emitter) << c.Name;
        EXPECT_EQ(op.Name, c.Inst) << c.Name;
        EXPECT_EQ(op.Props, c.Props) << c.Name;
        EXPECT_EQ(op.IsAmpere, 1) << c.Name;
        EXPECT_EQ(op.Address, 0x30u) << c.Name;
        EXPECT_EQ(op.Word, low) << c.Name;
        EXPECT_EQ(op.HighWord, 0x1234u) << c.Name;
    }
}

// Forms 3 and 5 of an ALU opcode read the bank only if the base has an entry that isn't uniform:
// 0x610 does, while 0x690 and 0x601 don't.
TEST(AmpereTable, UniformGuardAndConstantBank) {
    struct Case {
        const char* Name;
        std::uint32_t Opcode;
        bool Uniform;
        bool ReadsBank;
    };
    const std::vector<Case> cases = {
        {"IADD3 form 3", 0x610, false, true},
        {"IADD3 form 5", 0xA10, false, true},
        {"IADD3 form 1", 0x210, false, false},
        {"UIADD3 form 3", 0x690, true, false},
        {"UIADD3 form 5", 0xA90, true, false},
        {"alu base without entry, form 3", 0x601, false, false},
        {"LDC", 0xB82, false, true},
        {"ULDC 0xABB", 0xABB, true, true},
        {"ULDC 0xAB9", 0xAB9, true, true},
        {"S2UR", 0x9C3, true, false},
        {"S2R", 0x919, false, false},
        {"12-bit entry with form bits 3", 0x603 | 0x200, false, false},  // 0x803 P2R
        {"UMOV", 0xC82, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AmpereTable::HasUniformGuard(c.Opcode), c.Uniform) << c.Name;
        EXPECT_EQ(AmpereTable::ReadsConstantBank(c.Opcode, 0), c.ReadsBank) << c.Name;
    }
}

TEST(AmpereOp, Fields) {
    // Branch offset -1 (all 48 bits set) spans both words and comes back unextended.
    const AmpereOp op(~std::uint64_t{0} << 34, 0x3FFFF);
    // The end is exclusive: 30 bits from the low word and 18 from the high word make 48.
    EXPECT_EQ(op.Field(34, 82), 0xFFFFFFFFFFFFull);
    EXPECT_EQ(op.Field(80, 82), 3u);
    EXPECT_EQ(op.Field(82, 90), 0u);
    // Ranges of 64 bits or more give the 64 bits from the first.
    const AmpereOp words(0x1122334455667788ull, 0x99AABBCCDDEEFF00ull);
    EXPECT_EQ(words.Field(0, 128), 0x1122334455667788ull);
    // Bits 8 to 71: the high word's lowest byte, 0x00, lands on top.
    EXPECT_EQ(words.Field(8, 100), 0x0011223344556677ull);
    EXPECT_EQ(words.Field(64, 128), 0x99AABBCCDDEEFF00ull);
    // Only bits 120 to 127 exist; the rest of the range reads as zero.
    EXPECT_EQ(words.Field(120, 140), 0x99u);
    EXPECT_EQ(words.Opcode(), 0x788u);
    EXPECT_EQ(words.Form(), 3u);
}

}  // namespace
