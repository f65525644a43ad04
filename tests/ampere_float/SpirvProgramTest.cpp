// Fragment programs made of the floating-point, conversion and half-pair instructions translate
// through the whole pipeline into modules spirv-val accepts.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shader/decoders/AmpereTable.h"
#include "shader/decoders/DecodedProgram.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/PipelineSteps.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "support/AmpereEncoder.h"
#include "support/SpirvTools.h"
#include "support/TestGpuAccessor.h"

namespace {

using namespace Vesmorn::Graphics::Shader;
using namespace Vesmorn::Graphics::Shader::Translation;
using Decoders::AmpereTable;
using Decoders::Block;
using Decoders::DecodedFunction;
using Decoders::DecodedProgram;
using Decoders::DecodedProgramStore;
using Decoders::InstOp;
using QarnTest::AmpereInst;
using Testing::TestGpuAccessor;

// Turns short lists of encoded Ampere instructions into fragment modules and passes when the
// SPIR-V validator has nothing to say. Each test hands its list to Validate, which has Program
// decode it into a single block ending in a hand-made exit, runs the translator over it and
// returns the validator's text. The exit makes R0 to R3 the outputs, so the lists feed results
// forward and finish in those registers.
void Exit(EmitterContext& context) {
    if (context.PrepareForReturn()) {
        context.Add(IntermediateRepresentation::Instruction::Return, nullptr, {});
    }
}

// One block of the instructions followed by an exit that writes the colour registers R0..R3.
DecodedProgram Program(TestGpuAccessor& accessor, const std::vector<AmpereInst>& insts) {
    // The function and block below are raw pointers obtained from this store, so the returned
    // program is given the store itself.
    auto store = std::make_shared<DecodedProgramStore>(std::make_unique<AttributeUsage>(accessor));
    DecodedFunction* function = store->NewFunction(0);
    store->Functions.tryAdd(0, function);
    store->MainFunction = function;
    Block* block = store->NewBlock(0);
    // An instruction is two 64-bit words, so addresses step by 16: 20 instructions put the exit at
    // 0x140 and EndAddress, which lies past it, at 0x150.
    std::uint64_t address = 0;
    for (const AmpereInst& inst : insts) {
        block->Ops.push_back(AmpereTable::GetOp(address, inst.Low(), inst.High()));
        address += 16;
    }
    block->Ops.push_back(InstOp(Exit, address, 0x94D | 7u << 12, std::uint64_t{7} << 46, Decoders::InstProps::Bra,
                                Decoders::InstName::Exit));
    block->EndAddress = address + 16;
    function->SetBlocks({block});
    return DecodedProgram(store);
}

// spirv-val's verdict on the translated module (empty when valid); `disassembly` receives the text.
std::string Validate(const std::vector<AmpereInst>& insts, std::string* disassembly = nullptr) {
    // Declared first and therefore destroyed last, because the program and the translator context
    // are built on it.
    TestGpuAccessor accessor;
    DecodedProgram program = Program(accessor, insts);
    ShaderDefinitions definitions(ShaderStage::Fragment, false, 1, OutputTopology::TriangleStrip, 3,
                                  accessor.GraphicsState, {}, 0xF, false, false, true);
    TranslatorContext context(std::move(definitions), accessor, 0, 0, 0, program,
                              TranslationOptions(TargetLanguage::Spirv, TargetApi::Vulkan, TranslationFlags::Ampere));
    context.Steps = &DefaultPipelineSteps();
    ShaderProgram shader = context.Translate(false);
    if (disassembly != nullptr) {
        *disassembly = SpirvTest::Disassemble(shader.SpirvBytes);
    }
    return SpirvTest::Validate(shader.SpirvBytes);
}

// ALU register form: Rd, Ra, Rb, Rc.
AmpereInst Alu(std::uint32_t key, unsigned rd, unsigned ra, unsigned rb, unsigned rc) {
    // 255 is RZ, which reads as zero and drops writes; the lists put it in operand fields they
    // leave unused.
    return AmpereInst(key).Form(1).Rd(rd).Ra(ra).Rb(rb).Rc(rc);
}

TEST(AmpereFloatPrograms, Fp32AndMultiFunction) {
    // Set takes a bit position, a width and a value: Set(84, 3, 7) fills bits 84 to 86. The
    // immediate 0x3F000000 is 0.5. 0x00b has RZ as its destination and delivers its result in
    // predicates 1 and 2, which the next two instructions select with bits 87 to 89.
    std::vector<AmpereInst> insts = {
        Alu(0x021, 0, 1, 2, 3).Bit(77).Bit(72).Bit(73),
        Alu(0x020, 1, 0, 2, 3).Bit(76).Set(84, 3, 7),
        Alu(0x023, 2, 0, 1, 3).Bit(76).Bit(75).Bit(77),
        AmpereInst(0x021).Form(4).Rd(3).Ra(2).Imm32(0x3F000000),
        AmpereInst(0x020).Form(5).Rd(3).Ra(3).Cbuf(1, 0x10).Set(84, 3, 4),
        Alu(0x009, 4, 0, 1, 255).Set(87, 3, 1).Bit(90),
        Alu(0x00b, 255, 4, 2, 255).Set(76, 4, 12).Set(74, 2, 1).Set(81, 3, 1).Set(84, 3, 2).Set(87, 3, 7).Bit(80),
        Alu(0x00a, 5, 4, 3, 255).Set(76, 4, 8).Set(87, 3, 2),
        Alu(0x008, 6, 5, 4, 255).Set(87, 3, 1).Bit(62).Bit(63),
        AmpereInst(0x822).Rd(7).Ra(6).Set(32, 8, 0x9C).Rc(5),
    };
    // Function f goes into bits 74 to 79, with sources cycling through R4 to R7 and results
    // through R0 to R3: f = 5 reads R5 and writes R1.
    for (unsigned f = 0; f <= 8; f++) {
        insts.push_back(Alu(0x108, f % 4, 255, 4 + f % 4, 255).Set(74, 6, f));
    }
    insts.push_back(Alu(0x108, 3, 255, 2, 255).Set(74, 6, 4).Bit(73).Set(60, 2, 1));
    EXPECT_EQ(Validate(insts), "");
}

TEST(AmpereFloatPrograms, Conversions) {
    // The doubles take the register pairs starting at R10 and R12. The first descends from R0
    // through R8 and is narrowed into R9; the second comes from R1 and is narrowed back into R1.
    // The last three instructions carry R9 and R1 into the outputs; without that link the
    // conversions could be removed as dead code.
    const std::vector<AmpereInst> insts = {
        Alu(0x105, 4, 255, 0, 255).Set(84, 2, 2).Set(75, 2, 0).Bit(72).Set(78, 2, 1),
        Alu(0x105, 5, 255, 1, 255).Set(84, 2, 1).Set(75, 2, 1).Set(60, 2, 3),
        Alu(0x111, 6, 255, 2, 255).Set(84, 2, 2).Set(75, 2, 3).Set(78, 2, 3),
        Alu(0x106, 0, 255, 4, 255).Set(84, 2, 1).Set(75, 2, 2).Bit(74).Set(60, 2, 1),
        Alu(0x106, 1, 255, 5, 255).Set(84, 2, 0).Set(75, 2, 1).Set(60, 2, 3),
        Alu(0x112, 2, 255, 6, 255).Set(84, 2, 3).Set(75, 2, 2).Bit(74),
        Alu(0x045, 3, 255, 4, 255).Bit(74),
        Alu(0x107, 8, 255, 0, 255).Set(84, 2, 2).Set(75, 2, 2).Set(78, 2, 2),
        Alu(0x104, 10, 255, 8, 255).Set(84, 2, 2).Set(75, 2, 3),
        Alu(0x104, 12, 255, 1, 255).Set(84, 2, 1).Set(75, 2, 3).Bit(62),
        Alu(0x104, 9, 255, 10, 255).Set(84, 2, 3).Set(75, 2, 1).Bit(63),
        Alu(0x104, 1, 255, 12, 255).Set(84, 2, 3).Set(75, 2, 2),
        Alu(0x043, 2, 0, 1, 9).Set(72, 6, 4).Set(78, 2, 3),
        Alu(0x03e, 3, 0, 1, 255).Bit(63),
        Alu(0x03e, 0, 0, 1, 3).Bit(78).Bit(72),
    };
    std::string text;
    EXPECT_EQ(Validate(insts, &text), "");
    // The double conversions reach the colour outputs.
    EXPECT_NE(text.find("OpCapability Float64"), std::string::npos);
    // The capability only declares 64-bit floats; OpFConvert, which changes a float's width, shows
    // that a conversion was emitted.
    EXPECT_NE(text.find("OpFConvert"), std::string::npos);
}

TEST(AmpereFloatPrograms, HalfPairs) {
    // A register holds two halves here, so the immediate 0x3C003C00 is 1.0 in both.
    const std::vector<AmpereInst> insts = {
        Alu(0x030, 0, 1, 2, 255).Set(74, 2, 2).Set(60, 2, 3).Bit(72).Bit(73),
        Alu(0x032, 1, 0, 2, 255).Bit(79).Bit(77),
        Alu(0x031, 2, 0, 1, 3).Bit(86).Set(81, 2, 1).Bit(84),
        AmpereInst(0x031).Form(2).Rd(3).Ra(2).Rc(0).Imm32(0x3C003C00u),
        Alu(0x030, 4, 3, 2, 255).Bit(78).Bit(77),
        Alu(0x034, 255, 0, 1, 255).Set(76, 4, 4).Bit(71).Set(81, 3, 1).Set(84, 3, 2).Set(87, 3, 7),
        Alu(0x033, 5, 2, 3, 255).Set(76, 4, 9).Set(69, 2, 1).Set(87, 3, 1),
        Alu(0x033, 6, 2, 3, 255).Set(76, 4, 2).Bit(71).Set(87, 3, 2).Bit(90),
        Alu(0x040, 0, 5, 6, 255).Set(87, 3, 1),
    };
    EXPECT_EQ(Validate(insts), "");
}

}  // namespace
