#pragma once
// Takes a small Maxwell compute program through the translator up to SSA: decoding, the
// emission of every function, the control-flow graphs, register usage, dominance and SSA
// renaming, with no optimizer or later step connected.
//
// With `ownEmitLoop` the functions are emitted by a copy of the translator's instruction
// loop that skips instructions whose emitters are not written yet (other families), so that
// programs needing one (the constant-buffer load before an indirect branch) can be emitted.

#include <memory>
#include <string>
#include <vector>

#include "shader/decoders/DecodedProgram.h"
#include "shader/decoders/Decoder.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/TranslatorException.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/PipelineSteps.h"
#include "shader/translator/Translation/Translator.h"
#include "shader/translator/Translation/TranslatorContext.h"
#include "support/IrDump.h"
#include "support/MaxwellEncoder.h"
#include "support/TestGpuAccessor.h"

namespace EmitTest {

namespace Shader = Vesmorn::Graphics::Shader;
namespace Translation = Vesmorn::Graphics::Shader::Translation;

class FlowControlHarness {
public:
    Shader::Testing::TestGpuAccessor Accessor;
    std::unique_ptr<Translation::TranslatorContext> Translator;
    // Per function, in id order: the emitted operations and the SSA form, dumped.
    std::vector<std::string> Emitted;
    std::vector<std::string> Ssa;
    Translation::TranslatedShader Shader;

    explicit FlowControlHarness(const QarnTest::MaxwellProgram& program, std::vector<std::int32_t> cb1 = {},
                                bool ownEmitLoop = false) {
        Accessor.SetCodeWords(program.Words());
        Accessor.ConstantBuffer1Words = std::move(cb1);
        const Translation::TranslationOptions options(Translation::TargetLanguage::Spirv,
                                                      Translation::TargetApi::Vulkan,
                                                      Translation::TranslationFlags::Compute);
        Translator = Translation::Translator::DecodeShader(0, Accessor, options, Steps());

        std::unique_ptr<Translation::ResourceManager> resources = Translator->CreateResourceManager(false);
        std::vector<std::vector<Shader::IntermediateRepresentation::Operation*>> functions;
        if (ownEmitLoop) {
            functions = EmitWithOwnLoop(*resources);
        } else {
            int initializationOps = 0;
            functions = Translation::Translator::EmitShader(*Translator, *resources, false, true,
                                                            Translator->Program, initializationOps);
        }
        for (const auto& ops : functions) {
            Emitted.push_back(TestSupport::DumpOperations(ops));
        }
        Shader = Translator->RunFunctionPasses(std::move(functions), std::move(resources),
                                               Translator->Program.UsedFeatures(),
                                               Translator->Program.ClipDistanceMask(), false);
        for (auto* function : Shader.Functions) {
            Ssa.push_back(TestSupport::DumpFunction(*function));
        }
    }

    Shader::Decoders::DecodedProgram& Program() { return Translator->Program; }

private:
    // Nothing after SSA.
    static const Translation::PipelineSteps& Steps() {
        static const Translation::PipelineSteps steps{};
        return steps;
    }

    std::vector<std::vector<Shader::IntermediateRepresentation::Operation*>> EmitWithOwnLoop(
        Translation::ResourceManager& resources) {
        std::vector<Shader::Decoders::DecodedFunction*> ordinary;
        for (Shader::Decoders::DecodedFunction* function : Program()) {
            if (function->Kind == Shader::Decoders::DecodedFunctionKind::Ordinary) {
                ordinary.push_back(function);
            }
        }
        std::stable_sort(ordinary.begin(), ordinary.end(), [](auto* a, auto* b) { return a->Address < b->Address; });
        for (Shader::Decoders::DecodedFunction* function : ordinary) {
            function->Id = static_cast<int>(Program().FunctionsById().size());
            Program().FunctionsById().push_back(function);
        }
        std::vector<std::vector<Shader::IntermediateRepresentation::Operation*>> result;
        for (std::size_t id = 0; id < ordinary.size(); id++) {
            Translation::EmitterContext context(Translator->Arena());
            context.TranslatorContext = Translator.get();
            context.ResourceManager = &resources;
            context.Program = Program();
            context.IsNonMain = id != 0;
            context.EmitStart();
            for (Shader::Decoders::Block* block : ordinary[id]->Blocks()) {
                context.CurrentBlock = block;
                context.EnterBlock(block->Address);
                EmitOps(context, *block);
            }
            result.push_back(context.Operations);
        }
        return result;
    }

    static void EmitOps(Translation::EmitterContext& context, Shader::Decoders::Block& block) {
        using namespace Shader::Decoders;
        using IR = Shader::IntermediateRepresentation::Instruction;
        for (std::size_t i = 0; i < block.Ops.size(); i++) {
            const InstOp& op = block.Ops[i];
            const bool noPred = HasFlag(op.Props, InstProps::NoPred);
            const int pred = static_cast<int>((op.Word >> 16) & 7);
            const bool negate = ((op.Word >> 19) & 1) != 0;
            if (!noPred && pred == 7 && negate) {
                continue;
            }
            const bool skipCheck = Decoder::IsPopBranch(op.Name) ? block.SyncTargets.size() <= 1
                                                                 : (op.Name == InstName::Bra || noPred);
            Shader::IntermediateRepresentation::Operand* label = nullptr;
            bool markAfter = false;
            if (!skipCheck && pred != 7) {
                if (i + 1 == block.Ops.size() && block.HasNext()) {
                    label = context.EnsureBlockLabel(block.Successors[0]->Address)->Label;
                } else {
                    label = context.Label();
                    markAfter = true;
                }
                auto* condition = context.Register(pred, RegisterType::Predicate);
                if (negate) {
                    context.BranchIfTrue(label, condition);
                } else {
                    context.BranchIfFalse(label, condition);
                }
            }
            context.CurrentOp = op;
            if (op.Emitter != nullptr) {
                try {
                    op.Emitter(context);
                } catch (const Shader::TranslatorException& e) {
                    if (e.Kind() != Shader::FailureKind::NotImplemented) {
                        throw;
                    }
                }
            }
            if (markAfter) {
                context.Add(IR::MarkLabel, label, {});
            }
        }
    }
};

} // namespace EmitTest
