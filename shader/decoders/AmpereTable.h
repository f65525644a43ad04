#pragma once

// The Ampere opcode table: every known 12-bit opcode, and every 9-bit ALU base opcode (one entry
// for all eight operand forms), bound to its emitter, name and properties. Built on first use
// and read-only afterwards.

#include <cstdint>
#include <map>

#include "shader/decoders/InstOp.h"

namespace Vesmorn::Graphics::Shader::Decoders {

class AmpereTable {
public:
    struct Entry {
        InstEmitter Emitter = nullptr;
        InstProps Props = InstProps::None;
        InstName Name = InstName::Invalid;
        bool Uniform = false;         // uniform datapath: the guard is a uniform predicate
        bool WritesRegister = false;  // writes the register its Rd field names
    };

    using Map = std::map<std::uint32_t, Entry>;

    // The decoded instruction: the 12-bit entry of the opcode, else the ALU entry of its low
    // nine bits, else one bound to InstEmit::AUnsupported with name Invalid and no props.
    static InstOp GetOp(std::uint64_t address, std::uint64_t lowWord, std::uint64_t highWord);

    // The entry an opcode decodes to (12-bit map, then ALU map), or null.
    static const Entry* Lookup(std::uint32_t opcode);

    // The Uniform flag of the opcode's entry; false when it has none.
    static bool HasUniformGuard(std::uint32_t opcode);

    // True when the instruction reads its operand from a constant bank: the constant loads, and
    // non-uniform ALU instructions of forms 3 and 5.
    static bool ReadsConstantBank(std::uint64_t lowWord, std::uint64_t highWord);

    static const Map& Opcodes();
    static const Map& AluOpcodes();

    // Inserters used while the table is built; an existing key is replaced.
    void X(std::uint32_t opcode, InstName name, InstEmitter emitter, InstProps props, bool uniform,
           bool writesRegister);
    void Alu(std::uint32_t baseOpcode, InstName name, InstEmitter emitter, bool uniform, bool writesRegister);

private:
    AmpereTable();
    static const AmpereTable& Instance();

    Map opcodes_;
    Map alu_;
};

// The inserters handed to the registrars.
class AmpereRegistrar {
public:
    explicit AmpereRegistrar(AmpereTable& table) : table_(table) {}
    void operator()(std::uint32_t opcode, InstName name, InstEmitter emitter, InstProps props, bool uniform,
                    bool writesRegister) const {
        table_.X(opcode, name, emitter, props, uniform, writesRegister);
    }

private:
    AmpereTable& table_;
};

class AmpereAluRegistrar {
public:
    explicit AmpereAluRegistrar(AmpereTable& table) : table_(table) {}
    void operator()(std::uint32_t baseOpcode, InstName name, InstEmitter emitter, bool uniform,
                    bool writesRegister) const {
        table_.Alu(baseOpcode, name, emitter, uniform, writesRegister);
    }

private:
    AmpereTable& table_;
};

}  // namespace Vesmorn::Graphics::Shader::Decoders

namespace Vesmorn::Graphics::Shader::Instructions::InstEmit {

// The registrations of the emitter families.
void RegisterAmpereAlu(const Decoders::AmpereAluRegistrar& alu, const Decoders::AmpereRegistrar& x);
void RegisterAmpereMemory(const Decoders::AmpereRegistrar& x);
void RegisterAmpereTensor(const Decoders::AmpereRegistrar& x);
void RegisterAmpereHalfCompare(const Decoders::AmpereAluRegistrar& alu);
void RegisterAmpereGeometry(const Decoders::AmpereAluRegistrar& alu, const Decoders::AmpereRegistrar& x);

}  // namespace Vesmorn::Graphics::Shader::Instructions::InstEmit
