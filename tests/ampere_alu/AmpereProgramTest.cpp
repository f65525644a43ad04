// A compute program and a vertex program (behind its 128-byte header) made of control flow,
// moves, constant loads, integer arithmetic and logic instructions translate into modules that
// spirv-val accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AluFixture.h"
#include "shader/translator/Translation/ShaderProgram.h"
#include "shader/translator/Translation/Translator.h"
#include "support/SpirvTools.h"

namespace {

using namespace AmpereAluTest;
using QarnTest::AmpereProgram;

AmpereInst Op(std::uint32_t opcode, unsigned rd, unsigned ra, unsigned rb, unsigned rc) {
    return AmpereInst::Alu(opcode, rd, ra, rb, rc);
}

AmpereInst Compare(std::uint32_t opcode, unsigned pd, unsigned ra, unsigned rb, unsigned cond) {
    return AmpereInst(opcode).Ra(ra).Rb(rb).Set(76, 3, cond).Set(81, 3, pd).Set(84, 3, 7).Set(87, 3, 7);
}

AmpereInst Load(unsigned rd, unsigned bank, unsigned offset) { return AmpereInst::Ldc(rd, bank, offset).Set(73, 3, 4); }

// The integer and logic body both programs share; its result decides the branch at the end.
void AddBody(AmpereProgram& program) {
    program.Add(Op(0x224, 5, 1, 4, 0));                                             // IMAD R5 = R1 * R4 + R0
    program.Add(Op(0x810, 6, 5, 0, 255).Imm32(0x10).Set(81, 3, 0));                 // IADD3 R6, P0 = R5 + 0x10
    program.Add(Op(0x210, 7, 255, 255, 255).Bit(74).Set(87, 3, 0).Bit(90, false));  // IADD3.X R7 = P0
    program.Add(Op(0x225, 8, 5, 6, 2).Set(81, 3, 1));                               // IMAD.WIDE R8, P1
    program.Add(Op(0x211, 10, 8, 6, 9).Set(75, 5, 2).Bit(80, false));               // LEA R10
    program.Add(Op(0x211, 11, 8, 7, 9).Set(75, 5, 2).Bit(80));                      // LEA.HI R11
    program.Add(Op(0x227, 12, 10, 11, 2));                                          // IMAD.HI R12
    program.Add(Op(0x212, 13, 10, 11, 12)
                    .Set(72, 8, 0x96)
                    .Set(81, 3, 4)
                    .Set(87, 3, 0)
                    .Bit(90, false)
                    .Bit(80, false));                                            // LOP3 R13, P4 = R13 != 0 OR P0
    program.Add(Op(0x219, 14, 13, 5, 12).Set(73, 2, 1).Bit(76).Bit(80, false));  // SHF.R.U64 R14
    program.Add(Op(0x816, 15, 14, 0, 13).Imm32(0x5140));                         // PRMT R15 (constant)
    program.Add(Op(0x216, 16, 15, 5, 14));                                       // PRMT R16 (register)
    program.Add(Op(0x309, 17, 0, 16, 0));                                        // POPC R17
    program.Add(Op(0x300, 18, 0, 17, 0).Bit(74));                                // FLO.SH R18
    program.Add(Op(0x301, 19, 0, 18, 0));                                        // BREV R19
    program.Add(Op(0x81a, 20, 19, 0, 0).Imm32(8).Bit(73));                       // SGXT R20
    program.Add(Op(0x21b, 21, 20, 5, 0));                                        // BMSK R21
    program.Add(Op(0x217, 22, 21, 16, 0).Set(87, 3, 4).Bit(90, false));          // IMNMX R22 by P4
    program.Add(Op(0x213, 23, 0, 22, 0));                                        // IABS R23
    program.Add(Op(0x207, 24, 23, 15, 0).Set(87, 3, 4).Bit(90, false));          // SEL R24
    program.Add(AmpereInst(0x3c2).Set(16, 6, 4).Ra(24));                         // R2UR UR4 = R24
    program.Add(AmpereInst(0x882).Set(16, 6, 5).Imm32(7));                       // UMOV UR5 = 7
    program.Add(AmpereInst(0xAB9).Set(16, 6, 6).Cbuf(3, 4).Set(73, 3, 4));       // ULDC UR6 = c[3][4]
    program.Add(AmpereInst(0x290)
                    .Set(16, 6, 7)
                    .Set(24, 6, 4)
                    .Set(32, 6, 5)
                    .Set(64, 6, 6)
                    .Set(81, 3, 7)
                    .Set(84, 3, 7)
                    .Set(87, 3, 7)
                    .Bit(90)
                    .Set(77, 3, 7)
                    .Bit(80));                                                        // UIADD3 UR7
    program.Add(AmpereInst(0xc02).Rd(25).Set(32, 6, 7));                              // MOV R25 = UR7
    program.Add(Load(26, 2, 0x10).Ra(25).Set(78, 2, 2));                              // LDC R26 = c[2 + R25 >> 16]
    program.Add(Compare(0x20c, 2, 10, 26, 6).Bit(90, false));                         // ISETP.GE.U32 P2
    program.Add(Compare(0x20c, 3, 11, 255, 6).Bit(72).Set(68, 3, 2).Bit(90, false));  // ISETP.GE.U32.EX P3
    program.Add(Compare(0x20c, 5, 26, 255, 5).Bit(90, false));                        // ISETP.NE P5 = R26, RZ
}

// Behind the body: @P3 EXIT; LDC R29 = c[1][0]; @P5 BRX R29 to A or B; CALL f; EXIT;
// A: MOV R27 = 1; EXIT; B: MOV R27 = 2; BRA back to the EXIT after the CALL; f: MOV R28 = R26; RET.
// Addresses count from the first instruction; the jump table's words are returned.
std::vector<std::int32_t> AddControl(AmpereProgram& program) {
    program.Add(AmpereInst::Exit().Guard(3));
    program.Add(Load(29, 1, 0));
    const std::size_t brx = program.Add(AmpereInst::Brx(29).Guard(5));
    const std::size_t call = program.Add(AmpereInst::Call());
    const std::size_t exit = program.Add(AmpereInst::Exit());
    const std::size_t a = program.Add(AmpereInst::MovImm(27, 1));
    program.Add(AmpereInst::Exit());
    const std::size_t b = program.Add(AmpereInst::MovImm(27, 2));
    program.Target(program.Add(AmpereInst::Bra()), exit * 16);
    program.Target(call, program.Add(AmpereInst(0x202).Rd(28).Rb(26)) * 16);
    program.Add(AmpereInst::Ret());
    const std::int32_t base = static_cast<std::int32_t>(brx * 16 + 16);
    return {static_cast<std::int32_t>(a * 16) - base, static_cast<std::int32_t>(b * 16) - base};
}

TEST(AmpereProgram, ComputeProgramIsValidSpirv) {
    AmpereProgram program;
    program.Add(AmpereInst(0x919).Rd(0).Set(72, 8, 33));           // S2R R0 = thread id x
    program.Add(AmpereInst(0x919).Rd(1).Set(72, 8, 37));           // S2R R1 = block id x
    program.Add(AmpereInst(0x805).Rd(2).Set(72, 8, 255).Bit(80));  // CS2R R2, R3 = 0
    program.Add(Load(4, 0, 0));                                    // LDC R4 = c[0][0]
    AddBody(program);
    std::vector<std::int32_t> table = AddControl(program);

    Shader::Testing::TestGpuAccessor accessor;
    accessor.SetCodeWords(program.Words());
    accessor.ConstantBuffer1Words = table;
    auto context = Translation::Translator::DecodeShader(
        0, accessor,
        Translation::TranslationOptions(Translation::TargetLanguage::Spirv, Translation::TargetApi::Vulkan,
                                        Translation::TranslationFlags::Compute |
                                            Translation::TranslationFlags::Ampere));
    ASSERT_EQ(context->Program.Functions().size(), 2u);
    Translation::ShaderProgram shader = context->Translate(false);
    EXPECT_EQ(SpirvTest::Validate(shader.SpirvBytes, "vulkan1.1"), "");
    // The arithmetic reaches the branches, so it is not all removed as dead code.
    const std::string text = SpirvTest::DisassembleFriendly(shader.SpirvBytes);
    for (const char* op : {"OpFunctionCall", "OpUMulExtended", "OpBitCount", "OpBitReverse", "OpBitFieldSExtract"}) {
        EXPECT_NE(text.find(op), std::string::npos) << op;
    }
}

// The 128-byte header of a graphics stage: program header type and stage in word 0, the rest zero
// but for `targets`, the fragment colour-output mask.
std::vector<std::uint64_t> Header(std::uint32_t sphType, std::uint32_t stage, std::uint32_t targets = 0) {
    std::vector<std::uint64_t> words(16, 0);
    words[0] = sphType | (stage << 10);
    words[9] = targets;
    return words;
}

TEST(AmpereProgram, VertexProgramIsValidSpirv) {
    AmpereProgram program;
    program.Add(Load(0, 0, 0x10));                // LDC R0 = c[0][0x10]
    program.Add(Load(1, 3, 0x8));                 // LDC R1 = c[3][8]
    program.Add(Load(2, 3, 0x10).Set(73, 3, 5));  // LDC.64 R2 = c[3][0x10]
    program.Add(Load(4, 3, 0x1).Set(73, 3, 1));   // LDC.S8 R4 = c[3][1]
    AddBody(program);
    std::vector<std::int32_t> table = AddControl(program);

    std::vector<std::uint64_t> words = Header(1, 1);
    const std::vector<std::uint64_t> code = program.Words();
    words.insert(words.end(), code.begin(), code.end());

    Shader::Testing::TestGpuAccessor accessor;
    accessor.SetCodeWords(words);
    accessor.ConstantBuffer1Words = table;
    auto context = Translation::Translator::DecodeShader(
        0, accessor,
        Translation::TranslationOptions(Translation::TargetLanguage::Spirv, Translation::TargetApi::Vulkan,
                                        Translation::TranslationFlags::Ampere));
    ASSERT_EQ(context->Definitions.Stage, Shader::ShaderStage::Vertex);
    Translation::ShaderProgram shader = context->Translate(false);
    EXPECT_EQ(SpirvTest::Validate(shader.SpirvBytes, "vulkan1.1"), "");
}

// KILL only exists in fragment programs: a conditional and an unconditional one, colour target 0
// written from R0..R3 at the EXIT.
TEST(AmpereProgram, FragmentProgramWithKillsIsValidSpirv) {
    AmpereProgram program;
    program.Add(Load(0, 3, 0x0));
    program.Add(Load(1, 3, 0x4));
    program.Add(Op(0x210, 2, 0, 1, 255));                            // IADD3 R2 = R0 + R1
    program.Add(Op(0x212, 3, 0, 1, 2).Set(72, 8, 0xE8));             // LOP3 R3 = majority
    program.Add(Compare(0x20c, 0, 2, 255, 2).Bit(90, false));        // ISETP.EQ P0 = R2, RZ
    program.Add(AmpereInst::Kill().Condition(0));                    // KILL P0
    program.Add(Compare(0x20c, 1, 3, 0, 4).Bit(73).Bit(90, false));  // ISETP.GT P1 = R3, R0
    program.Add(AmpereInst::Kill().Guard(1));                        // @P1 KILL
    program.Add(AmpereInst::Exit());
    std::vector<std::uint64_t> words = Header(2, 5, 0xF);
    const std::vector<std::uint64_t> code = program.Words();
    words.insert(words.end(), code.begin(), code.end());

    Shader::Testing::TestGpuAccessor accessor;
    accessor.SetCodeWords(words);
    auto context = Translation::Translator::DecodeShader(
        0, accessor,
        Translation::TranslationOptions(Translation::TargetLanguage::Spirv, Translation::TargetApi::Vulkan,
                                        Translation::TranslationFlags::Ampere));
    ASSERT_EQ(context->Definitions.Stage, Shader::ShaderStage::Fragment);
    Translation::ShaderProgram shader = context->Translate(false);
    EXPECT_EQ(SpirvTest::Validate(shader.SpirvBytes, "vulkan1.1"), "");
    EXPECT_NE(SpirvTest::DisassembleFriendly(shader.SpirvBytes).find("OpKill"), std::string::npos);
}

}  // namespace
