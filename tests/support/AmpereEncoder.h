#pragma once

// Builds Ampere instructions and programs for tests.
//
//   AmpereInst add = AmpereInst(0x210).Rd(1).Ra(2).Rb(3).Rc(255);   // guard PT, no write barrier
//   AmpereProgram program;
//   std::size_t at = program.Add(AmpereInst::Bra());
//   program.Target(at, program.Add(AmpereInst::Exit()) * 16);        // branch to the EXIT
//   std::vector<uint64_t> words = program.Words();                    // low, high, low, high, ...
//
// A new instruction has guard PT, write barrier 7 (none: a zero field would name scoreboard 0)
// and every other field 0; the branch-like makers also set the condition predicate PT.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QarnTest {

class AmpereInst {
public:
    explicit AmpereInst(std::uint32_t opcode);
    AmpereInst(std::uint64_t low, std::uint64_t high) : low_(low), high_(high) {}

    std::uint64_t Low() const { return low_; }
    std::uint64_t High() const { return high_; }

    // Sets instruction bits lo .. lo + width - 1 (width at most 64) to the low bits of value.
    AmpereInst& Set(int lo, int width, std::uint64_t value);
    AmpereInst& Bit(int bit, bool value = true) { return Set(bit, 1, value ? 1 : 0); }

    AmpereInst& Guard(unsigned pred, bool negated = false) { return Set(12, 3, pred).Bit(15, negated); }
    AmpereInst& Rd(unsigned reg) { return Set(16, 8, reg); }
    AmpereInst& Ra(unsigned reg) { return Set(24, 8, reg); }
    AmpereInst& Rb(unsigned reg) { return Set(32, 8, reg); }
    AmpereInst& Rc(unsigned reg) { return Set(64, 8, reg); }
    AmpereInst& Imm32(std::uint32_t value) { return Set(32, 32, value); }
    AmpereInst& Form(unsigned form) { return Set(9, 3, form); }
    // Constant operand: bank bits 54..58, byte offset bits 38..53.
    AmpereInst& Cbuf(unsigned bank, unsigned byteOffset) { return Set(54, 5, bank).Set(38, 16, byteOffset); }
    // Condition predicate of BRA, EXIT and KILL (bits 87..90).
    AmpereInst& Condition(unsigned pred, bool negated = false) { return Set(87, 3, pred).Bit(90, negated); }
    // Branch offset in 4-byte units (bits 34..81): target = address + 16 + 4 * offset.
    AmpereInst& Offset(std::int64_t units) { return Set(34, 48, static_cast<std::uint64_t>(units)); }
    AmpereInst& WriteBarrier(unsigned index) { return Set(110, 3, index); }
    AmpereInst& WaitMask(unsigned mask) { return Set(116, 6, mask); }

    // An ALU instruction whose predicate outputs (bits 77..79, 81..83, 84..86, 87..89) are all PT,
    // with bits 80 and 90 set; an immediate form overwrites Rb with Imm32.
    static AmpereInst Alu(std::uint32_t opcode, unsigned rd, unsigned ra, unsigned rb, unsigned rc) {
        return AmpereInst(opcode)
            .Rd(rd)
            .Ra(ra)
            .Rb(rb)
            .Rc(rc)
            .Set(81, 3, 7)
            .Set(84, 3, 7)
            .Set(87, 3, 7)
            .Bit(90)
            .Set(77, 3, 7)
            .Bit(80);
    }
    static AmpereInst Nop() { return AmpereInst(0x918); }
    static AmpereInst Exit() { return AmpereInst(0x94D).Condition(7); }
    static AmpereInst Kill() { return AmpereInst(0x95B).Condition(7); }
    static AmpereInst Ret() { return AmpereInst(0x950); }
    // Branch-like makers take the byte distance from the next instruction.
    static AmpereInst Bra(std::int64_t fromNext = 0) { return AmpereInst(0x947).Condition(7).Offset(fromNext / 4); }
    static AmpereInst Call(std::int64_t fromNext = 0) { return AmpereInst(0x944).Offset(fromNext / 4); }
    // BRX Ra (0x949) or BRXU URa (0x958); table base = next instruction + fromNext.
    static AmpereInst Brx(unsigned ra, std::int64_t fromNext = 0, bool uniform = false) {
        return AmpereInst(uniform ? 0x958 : 0x949).Ra(ra).Offset(fromNext / 4);
    }
    // LDC Rd, c[bank][offset] (0xB82) or ULDC URd (0xABB), immediate addressing.
    static AmpereInst Ldc(unsigned rd, unsigned bank, unsigned byteOffset, bool uniform = false) {
        return AmpereInst(uniform ? 0xABB : 0xB82).Rd(rd).Ra(255).Cbuf(bank, byteOffset);
    }
    // MOV Rd, imm (ALU form 4).
    static AmpereInst MovImm(unsigned rd, std::uint32_t value) {
        return AmpereInst(0x802).Rd(rd).Imm32(value).Set(72, 4, 0xF);
    }

private:
    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
};

class AmpereProgram {
public:
    // Appends an instruction; returns its index (its address is 16 times that).
    std::size_t Add(const AmpereInst& inst);
    // Points the branch at `index` to byte address `target`.
    void Target(std::size_t index, std::uint64_t target);
    AmpereInst& At(std::size_t index) { return insts_.at(index); }
    std::size_t Size() const { return insts_.size(); }

    std::vector<std::uint64_t> Words() const;
    std::vector<std::uint8_t> Bytes() const;

private:
    std::vector<AmpereInst> insts_;
};

}  // namespace QarnTest
