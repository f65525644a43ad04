#pragma once
// Decodes a small Maxwell compute program, emits every function block by block with the
// guard handling of the translator's instruction loop, and takes each function through the
// control-flow graph, dominance and SSA renaming. Instructions whose emitters belong to
// other families and are not written yet (they fail as not implemented) emit nothing here.

#include <memory>
#include <string>
#include <vector>

#include "shader/decoders/Decoder.h"
#include "shader/translator/IntermediateRepresentation/Function.h"
#include "shader/translator/ShaderDefinitions.h"
#include "shader/translator/TranslatorException.h"
#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/Dominance.h"
#include "shader/translator/Translation/EmitterContext.h"
#include "shader/translator/Translation/Ssa.h"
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
    Shader::Decoders::DecodedProgram Program;
    // The emitted operations of every function translated, before the graph is built, and
    // the functions in SSA form.
    std::vector<std::string> Emitted;
    std::vector<Shader::IntermediateRepresentation::Function*> Functions;

    explicit FlowControlHarness(const QarnTest::MaxwellProgram& program, std::vector<std::int32_t> cb1 = {}) {
        Accessor.SetCodeWords(program.Words());
        Accessor.ConstantBuffer1Words = std::move(cb1);
        Translation::ShaderDefinitions definitions(Shader::ShaderStage::Compute, 32, 1, 1);
        Translator = std::make_unique<Translation::TranslatorContext>(std::move(definitions), Accessor,
                                                                      Translation::TranslationOptions());
        Program = Shader::Decoders::Decoder::Decode(Translator->Definitions, Accessor, 0);
        for (Shader::Decoders::DecodedFunction* function : Program) {
            if (function->Kind == Shader::Decoders::DecodedFunctionKind::Ordinary) {
                ordinary_.push_back(function);
            }
        }
        std::stable_sort(ordinary_.begin(), ordinary_.end(),
                         [](auto* a, auto* b) { return a->Address < b->Address; });
        for (Shader::Decoders::DecodedFunction* function : ordinary_) {
            function->Id = static_cast<int>(Program.FunctionsById().size());
            Program.FunctionsById().push_back(function);
        }
    }

    // The SSA form of function `id`, dumped.
    std::string Translate(int id) {
        namespace IR = Shader::IntermediateRepresentation;
        Translation::EmitterContext context(Translator->Arena());
        context.TranslatorContext = Translator.get();
        context.IsNonMain = id != 0;
        context.EmitStart();
        for (Shader::Decoders::Block* block : Program.FunctionsById().at(static_cast<std::size_t>(id))->Blocks()) {
            context.CurrentBlock = block;
            context.EnterBlock(block->Address);
            EmitOps(context, *block);
        }
        Emitted.push_back(TestSupport::DumpOperations(context.Operations));
        Translation::ControlFlowGraph graph = Translation::ControlFlowGraph::Create(Translator->Arena(), context.Operations);
        Translation::Dominance::FindDominators(graph);
        Translation::Dominance::FindDominanceFrontiers(graph.Blocks);
        Translation::Ssa::Rename(Translator->Arena(), graph.Blocks);
        IR::Function* function =
            IR::Function::New(Translator->Arena(), graph.Blocks, "fun" + std::to_string(id), false, 0, 0);
        Functions.push_back(function);
        return TestSupport::DumpFunction(*function);
    }

private:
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

    std::vector<Shader::Decoders::DecodedFunction*> ordinary_;
};

} // namespace EmitTest
