/*
 * Turns an instruction's low twelve bits into the emitter, name and flags used for it. The
 * constructor fills two maps, one keyed by whole opcode and one by nine-bit ALU base, first with
 * the control-flow and no-op entries here and then through the registrars. Lookup tries the whole
 * opcode first, so such an entry hides an ALU entry with the same low nine bits. ReadsConstantBank
 * follows that order itself, because its answer depends on which map matched.
 */
#include "shader/decoders/AmpereTable.h"

#include "shader/decoders/AmpereOp.h"
#include "shader/instructions/InstEmitAmpere.h"

namespace Vesmorn::Graphics::Shader::Decoders {

namespace {

namespace InstEmit = Instructions::InstEmit;

// Drops the form in bits 9..11: 0x210 (form 1) and 0x610 (form 3) both give base 0x010.
constexpr std::uint32_t AluMask = 0x1FF;

}  // namespace

AmpereTable::AmpereTable() {
    constexpr InstProps bra = InstProps::Bra;
    X(0x947, InstName::Bra, &InstEmit::ABra, bra, false, false);
    X(0x949, InstName::Brx, &InstEmit::ABrx, bra, false, false);
    X(0x958, InstName::Brx, &InstEmit::ABrx, bra, false, false);
    X(0x94D, InstName::Exit, &InstEmit::AExit, bra, false, false);
    X(0x95B, InstName::Kil, &InstEmit::AKill, bra, false, false);
    X(0x950, InstName::Ret, &InstEmit::ARet, bra, false, false);
    X(0x944, InstName::Cal, &InstEmit::ACall, bra, false, false);

    for (std::uint32_t opcode : {0x918u, 0x91Au, 0x945u, 0x941u, 0x942u, 0x948u, 0x9ABu, 0x98Fu, 0xF55u, 0xF56u}) {
        X(opcode, InstName::Nop, &InstEmit::ANop, InstProps::None, false, false);
    }

    // The registrars hold this object directly because Instance() is still constructing its static
    // here and must not be entered again.
    const AmpereRegistrar x(*this);
    const AmpereAluRegistrar alu(*this);
    InstEmit::RegisterAmpereAlu(alu, x);
    InstEmit::RegisterAmpereMemory(x);
    InstEmit::RegisterAmpereTensor(x);
    InstEmit::RegisterAmpereHalfCompare(alu);
    InstEmit::RegisterAmpereGeometry(alu, x);
}

const AmpereTable& AmpereTable::Instance() {
    static const AmpereTable table;
    return table;
}

void AmpereTable::X(std::uint32_t opcode, InstName name, InstEmitter emitter, InstProps props, bool uniform,
                    bool writesRegister) {
    opcodes_[opcode] = Entry{emitter, props, name, uniform, writesRegister};
}

void AmpereTable::Alu(std::uint32_t baseOpcode, InstName name, InstEmitter emitter, bool uniform, bool writesRegister) {
    // The key must fit in nine bits, since Lookup masks the opcode before it searches this map.
    alu_[baseOpcode] = Entry{emitter, InstProps::None, name, uniform, writesRegister};
}

const AmpereTable::Map& AmpereTable::Opcodes() { return Instance().opcodes_; }

const AmpereTable::Map& AmpereTable::AluOpcodes() { return Instance().alu_; }

const AmpereTable::Entry* AmpereTable::Lookup(std::uint32_t opcode) {
    const AmpereTable& table = Instance();
    if (auto it = table.opcodes_.find(opcode); it != table.opcodes_.end()) {
        return &it->second;
    }
    if (auto it = table.alu_.find(opcode & AluMask); it != table.alu_.end()) {
        return &it->second;
    }
    return nullptr;
}

InstOp AmpereTable::GetOp(std::uint64_t address, std::uint64_t lowWord, std::uint64_t highWord) {
    const Entry* entry = Lookup(static_cast<std::uint32_t>(lowWord & 0xFFF));
    if (entry == nullptr) {
        return InstOp(&InstEmit::AUnsupported, address, lowWord, highWord, InstProps::None, InstName::Invalid);
    }
    return InstOp(entry->Emitter, address, lowWord, highWord, entry->Props, entry->Name);
}

bool AmpereTable::HasUniformGuard(std::uint32_t opcode) {
    const Entry* entry = Lookup(opcode);
    return entry != nullptr && entry->Uniform;
}

bool AmpereTable::ReadsConstantBank(std::uint64_t lowWord, std::uint64_t highWord) {
    const AmpereOp op(lowWord, highWord);
    const std::uint32_t opcode = op.Opcode();
    // Tested first because the whole-opcode check below answers false for every entry it finds.
    if (opcode == 0xAB9 || opcode == 0xABB || opcode == 0xB82) {
        return true;
    }
    const AmpereTable& table = Instance();
    if (table.opcodes_.count(opcode) != 0) {
        return false;
    }
    auto it = table.alu_.find(opcode & AluMask);
    if (it == table.alu_.end() || it->second.Uniform) {
        return false;
    }
    // With a non-uniform base, 0x610 has form 3 and gives true, while 0x210 has form 1 and gives
    // false.
    return op.Form() == 3 || op.Form() == 5;
}

}  // namespace Vesmorn::Graphics::Shader::Decoders
