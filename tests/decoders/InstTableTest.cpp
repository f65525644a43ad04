/*
 * Checks the lookup that turns the top 14 bits of a 64-bit instruction word into a name, property
 * flags and an emitter. The tests build words from slot numbers, bit strings or a literal, and
 * pass them to GetEntry or GetOp, which read the shared table. The last two tests call Add on a
 * local slot array instead, so the rules for overlapping and rejected patterns are checked apart
 * from the real registrations.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "shader/decoders/InstTable.h"
#include "shader/instructions/InstEmit.h"
#include "shader/translator/TranslatorException.h"

namespace {

using namespace Vesmorn::Graphics::Shader::Decoders;
using Vesmorn::Graphics::Shader::FailureKind;
using Vesmorn::Graphics::Shader::TranslatorException;
namespace InstEmit = Vesmorn::Graphics::Shader::Instructions::InstEmit;

// The slot takes bits 63..50. Masking low to 50 bits keeps it from spilling into the slot number.
std::uint64_t WordWithSlot(std::uint32_t slot, std::uint64_t low = 0) {
    return (static_cast<std::uint64_t>(slot) << 50) | (low & ((std::uint64_t{1} << 50) - 1));
}

// The first character becomes the highest bit, so "11111111111110" gives 0x3FFE. The string needs
// at least 14 characters, because no terminator is looked for, and an 'x' would count as 0, so
// callers pass fully resolved bits.
std::uint32_t SlotOf(const char* bits14) {
    std::uint32_t slot = 0;
    for (int i = 0; i < 14; i++) {
        slot = (slot << 1) | (bits14[i] == '1' ? 1u : 0u);
    }
    return slot;
}

TEST(InstTable, FilledAndEmptySlotCounts) {
    int filled = 0;
    std::map<InstName, int> perName;
    for (std::uint32_t slot = 0; slot < InstTable::SlotCount; slot++) {
        const InstTable::TableEntry& entry = InstTable::GetEntry(WordWithSlot(slot));
        if (entry.Emitter != nullptr) {
            filled++;
            perName[entry.Name]++;
            EXPECT_NE(entry.Name, InstName::Invalid);
        }
    }
    // The two counts cover the whole 14-bit space: 12262 + 4122 = 16384. A pattern that covers new
    // slots shifts both numbers; one that only takes slots from SuatomCas or Txd shows in the
    // per-name counts instead.
    EXPECT_EQ(filled, 12262);
    EXPECT_EQ(static_cast<int>(InstTable::SlotCount) - filled, 4122);
    // The two registrations that others override in part.
    EXPECT_EQ(perName[InstName::SuatomCas], 22);
    EXPECT_EQ(perName[InstName::Txd], 16);
    // The SHF names beyond the first are never registered.
    EXPECT_EQ(perName.count(InstName::Shf_2) + perName.count(InstName::Shf_3) + perName.count(InstName::Shf_4), 0u);
}

TEST(InstTable, LookupKeepsAddressAndWord) {
    const std::uint64_t bra = 0xE24000000000000Full;
    InstOp op = InstTable::GetOp(0x48, bra);
    EXPECT_EQ(op.Name, InstName::Bra);
    EXPECT_EQ(op.Props, InstProps::Bra);
    EXPECT_EQ(op.Emitter, &InstEmit::Bra);
    EXPECT_EQ(op.Address, 0x48u);
    EXPECT_EQ(op.Word, bra);
    EXPECT_EQ(op.HighWord, 0u);
    EXPECT_EQ(op.IsAmpere, 0);

    // Bits 51..50 are don't-care for BRA.
    EXPECT_EQ(InstTable::GetOp(0, bra | (std::uint64_t{3} << 50)).Name, InstName::Bra);

    // Slot 0x3FFF has no registration, yet GetOp must still carry the address and the raw word
    // through.
    const std::uint64_t unknown = WordWithSlot(0x3FFF, 0x1234);
    InstOp invalid = InstTable::GetOp(0x10, unknown);
    EXPECT_EQ(invalid.Name, InstName::Invalid);
    EXPECT_EQ(invalid.Props, InstProps::None);
    EXPECT_EQ(invalid.Emitter, nullptr);
    EXPECT_EQ(invalid.Address, 0x10u);
    EXPECT_EQ(invalid.Word, unknown);
}

// Patterns overlap, and the one with fewer don't-care bits owns the slot. TxdB and Txd share the
// first nine bits in these cases, and only the last five decide which name comes back.
TEST(InstTable, MoreSpecificRegistrationWins) {
    struct Case {
        const char* bits;
        InstName name;
    };
    const Case cases[] = {
        {"11011110011111", InstName::TxdB},      {"11011110000000", InstName::Txd},
        {"11101011111111", InstName::Red},       {"11101011100000", InstName::SuatomB2},
        {"11101010110000", InstName::SuatomCas}, {"11101011111100", InstName::Cctlt},
        {"11101011111000", InstName::Out},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstTable::GetOp(0, WordWithSlot(SlotOf(c.bits))).Name, c.name) << c.bits;
    }
}

TEST(InstTable, FormsOfOneFamilyShareTheName) {
    // The two arrays run in parallel: the operand form picks the emitter while the name stays Shf.
    const char* shf[] = {"01011011111110", "01011100111110", "00110110111110", "00111000111110"};
    const InstEmitter emitters[] = {&InstEmit::ShfLR, &InstEmit::ShfRR, &InstEmit::ShfLI, &InstEmit::ShfRI};
    for (int i = 0; i < 4; i++) {
        InstOp op = InstTable::GetOp(0, WordWithSlot(SlotOf(shf[i])));
        EXPECT_EQ(op.Name, InstName::Shf);
        EXPECT_EQ(op.Emitter, emitters[i]);
    }

    // One emitter serves both slots; the Rc form is told apart by its Props.
    InstOp cctltNone = InstTable::GetOp(0, WordWithSlot(SlotOf("11101011111100")));
    InstOp cctltRc = InstTable::GetOp(0, WordWithSlot(SlotOf("11101011111010")));
    EXPECT_EQ(cctltNone.Emitter, &InstEmit::Cctlt);
    EXPECT_EQ(cctltRc.Emitter, &InstEmit::Cctlt);
    EXPECT_EQ(cctltNone.Props, InstProps::None);
    EXPECT_EQ(cctltRc.Props, InstProps::Rc);

    // The half-precision FMA with a 32-bit immediate has no name of its own.
    InstOp hfma32i = InstTable::GetOp(0, WordWithSlot(SlotOf("00101000000000")));
    EXPECT_EQ(hfma32i.Name, InstName::Hfma2);
    EXPECT_EQ(hfma32i.Emitter, &InstEmit::Hfma232i);
}

TEST(InstTable, PredicateDestinationField) {
    InstOp lop = InstTable::GetOp(0, WordWithSlot(SlotOf("01011100010000")));
    EXPECT_EQ(PredicateDestination(lop.Props), InstProps::LPd);
    // PredicateDestination strips the other flags: the result equals SPd exactly although Props
    // also holds Tex.
    InstOp suld = InstTable::GetOp(0, WordWithSlot(SlotOf("11101011000010")));
    EXPECT_EQ(PredicateDestination(suld.Props), InstProps::SPd);
    EXPECT_TRUE(HasFlag(suld.Props, InstProps::Tex));
    InstOp fsetp = InstTable::GetOp(0, WordWithSlot(SlotOf("01011011101100")));
    EXPECT_EQ(PredicateDestination(fsetp.Props), InstProps::Pd);
    EXPECT_TRUE(HasFlag(fsetp.Props, InstProps::Pdn | InstProps::Ps));
}

TEST(InstTable, AddExpandsDontCareBitsAndKeepsEarlierOnTies) {
    InstTable::Slots slots{};
    // The first pattern fills 0x3FFE and 0x3FFF with one don't-care bit each. The exact Mov
    // pattern has none and takes 0x3FFF. The Exit pattern ties with Nop on 0x3FFE and is less
    // specific than Mov on 0x3FFF, so it changes neither. Order of registration thus decides only
    // between equally specific patterns.
    InstTable::Add(slots, "1111111111111x", InstName::Nop, &InstEmit::Nop, InstProps::None);
    InstTable::Add(slots, "11111111111111", InstName::Mov, &InstEmit::MovR, InstProps::Rd);
    InstTable::Add(slots, "1111111111111x", InstName::Exit, &InstEmit::Exit, InstProps::Bra);
    EXPECT_EQ(slots[0x3FFE].Name, InstName::Nop);
    EXPECT_EQ(slots[0x3FFE].DontCareBits, 1);
    EXPECT_EQ(slots[0x3FFF].Name, InstName::Mov);
    EXPECT_EQ(slots[0x3FFF].DontCareBits, 0);

    // Characters past the fourteenth are not read; other characters than '1' and 'x' clear.
    InstTable::Add(slots, "0000000000000-1111", InstName::Bra, &InstEmit::Bra, InstProps::Bra);
    EXPECT_EQ(slots[0].Name, InstName::Bra);
}

TEST(InstTable, ShortPatternIsRejected) {
    InstTable::Slots slots{};
    try {
        InstTable::Add(slots, "1111111111111", InstName::Nop, &InstEmit::Nop, InstProps::None);
        // FAIL() returns from the test, so the slot check below runs only after an exception.
        FAIL() << "no failure";
    } catch (const TranslatorException& e) {
        EXPECT_EQ(e.Kind(), FailureKind::ArgumentOutOfRange);
    }
    // Thirteen characters are one too few, and the rejected call must leave the array as it was.
    for (const InstTable::TableEntry& entry : slots) {
        EXPECT_EQ(entry.Emitter, nullptr);
    }
}

}  // namespace
