/*
 * Turns guest shader code into one list of intermediate operations per function, in two stages.
 * DecodeShader builds the stage definitions, decodes the program and returns a context that owns
 * the results. EmitShader then numbers the ordinary functions by address, rejects recursion and
 * emits each function block by block. Function 0 is treated as the main one and alone receives the
 * output defaults and the mesh prologue, both ahead of its guest blocks. Outside Ampere,
 * EmitShader also needs the context's Steps pointer, which DecodeShader sets.
 */
#include "shader/translator/Translation/Translator.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "shader/decoders/Decoder.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/IGpuAccessor.h"
#include "shader/translator/IntermediateRepresentation/CommentNode.h"
#include "shader/translator/MeshStage.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/Translation/InstComment.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation::Translator {

namespace IR = IntermediateRepresentation;
using Decoders::Block;
using Decoders::DecodedFunction;
using Decoders::DecodedProgram;
using Decoders::InstName;
using Decoders::InstOp;
using Decoders::InstProps;
using Decoders::RegisterType;
using IR::Instruction;
using IR::IoVariable;
using IR::Operand;
using IR::Operation;
using IR::StorageKind;

namespace {

// SPIR-V has no recursion: fails (NotSupported) when a function of byId (ids set) reaches itself
// through calls, the main function included.
void CheckNoRecursion(const std::vector<DecodedFunction*>& byId) {
    // An Id counts only if byId holds this very function at that position. Other callers give -1
    // and their edges are ignored.
    auto id = [&byId](const DecodedFunction* f) {
        const bool listed = f->Kind == Decoders::DecodedFunctionKind::Ordinary && f->Id >= 0 &&
                            static_cast<std::size_t>(f->Id) < byId.size() && byId[static_cast<std::size_t>(f->Id)] == f;
        return listed ? f->Id : -1;
    };
    // Depth-first over the caller edges (a cycle of callers is a cycle of calls): 0 new,
    // 1 on the path, 2 done.
    std::vector<std::uint8_t> state(byId.size(), 0);
    // Every function is tried as a root, because caller edges from function 0 need not lead to a
    // cycle. Say 0 calls 1, and 1 and 2 call each other: root 0 has no callers and is done at
    // once, root 1 pushes its caller 2, and 2 finds 1 still on the path, so the failure names the
    // address of 2.
    for (std::size_t root = 0; root < byId.size(); root++) {
        if (state[root] != 0) {
            continue;
        }
        std::vector<std::pair<std::size_t, std::size_t>> path{{root, 0}};
        state[root] = 1;
        while (!path.empty()) {
            auto& [node, next] = path.back();
            const auto& callers = byId[node]->Callers;
            if (next == static_cast<std::size_t>(callers.end() - callers.begin())) {
                state[node] = 2;
                path.pop_back();
                continue;
            }
            const int caller = id((callers.begin() + static_cast<std::ptrdiff_t>(next))->first);
            // Must come before emplace_back: node and next refer into path, and growing the vector
            // can leave them dangling.
            next++;
            if (caller < 0 || state[static_cast<std::size_t>(caller)] == 2) {
                continue;
            }
            if (state[static_cast<std::size_t>(caller)] == 1) {
                ThrowNotSupported(fmt::format("Recursive call of the function at 0x{:X}.", byId[node]->Address));
            }
            state[static_cast<std::size_t>(caller)] = 1;
            path.emplace_back(static_cast<std::size_t>(caller), 0);
        }
    }
}

constexpr std::uint64_t MaxwellHeaderSize = 80;
constexpr std::uint64_t AmpereHeaderSize = 128;
}  // namespace

// ---- Decoding ----------------------------------------------------------------------

ShaderDefinitions CreateComputeDefinitions(IGpuAccessor& accessor) {
    const std::int32_t x = accessor.Local(0);
    const std::int32_t y = accessor.Local(1);
    const std::int32_t z = accessor.Local(2);
    return ShaderDefinitions(ShaderStage::Compute, x, y, z);
}

ShaderDefinitions CreateGraphicsDefinitions(IGpuAccessor& accessor, const ShaderHeader& header) {
    // The header's passthrough bit counts for geometry shaders only; for other stages it is
    // ignored.
    const bool passthrough = header.Stage == ShaderStage::Geometry && header.Passthrough;
    const GpuGraphicsState state = accessor.QueryGraphicsState();
    return ShaderDefinitions(header.Stage, passthrough, header.ThreadsPerInputPrimitive, header.OutputTopology,
                             header.MaxOutputVertexCount, state, header.ImapTypes, header.OmapTargets,
                             header.OmapSampleMask, header.OmapDepth, true, 0, std::nullopt);
}

// The last term is an integer division: sizes of 256, 0 and 2048 give 256 + 0 + 64 = 320.
std::int32_t GetLocalMemorySize(const ShaderHeader& header) {
    return header.ShaderLocalMemoryLowSize + header.ShaderLocalMemoryHighSize + header.ShaderLocalMemoryCrsSize / 32;
}

// Compute code begins at address itself and gets a fixed local memory size, while the other stages
// read a header there and begin decoding after it. The context keeps a pointer to steps, not a
// copy, so steps must outlive every EmitShader call on that context.
std::unique_ptr<TranslatorContext> DecodeShader(std::uint64_t address, IGpuAccessor& accessor,
                                                TranslationOptions options, const PipelineSteps& steps) {
    const bool ampere = HasFlag(options.Flags, TranslationFlags::Ampere);
    const bool compute = HasFlag(options.Flags, TranslationFlags::Compute);
    const std::uint64_t headerSize = ampere ? AmpereHeaderSize : MaxwellHeaderSize;

    std::optional<ShaderDefinitions> definitions;
    std::int32_t localMemorySize = 0;
    std::uint64_t start = address;
    if (compute) {
        definitions.emplace(CreateComputeDefinitions(accessor));
        localMemorySize = 4096;
    } else {
        const ShaderHeader header(accessor, address);
        definitions.emplace(CreateGraphicsDefinitions(accessor, header));
        localMemorySize = GetLocalMemorySize(header);
        start = address + headerSize;
    }

    DecodedProgram program;
    if (ampere) {
        program = Decoders::Decoder::DecodeAmpere(*definitions, accessor, start);
    } else {
        program = Decoders::Decoder::Decode(*definitions, accessor, start);
    }

    // The highest block end over all functions, since neither functions nor blocks are assumed to
    // be in address order. It stays 0 when there are no blocks.
    std::uint64_t end = 0;
    for (DecodedFunction* function : program) {
        for (const Block* block : function->Blocks()) {
            end = std::max(end, block->EndAddress);
        }
    }
    // Block ends are taken as offsets from start, so the header is added back. An end of 0x200
    // gives 0x250 with the 80-byte header and 0x280 with the 128-byte one; compute keeps 0x200.
    const std::uint64_t size = end + (compute ? 0 : headerSize);
    auto context = std::make_unique<TranslatorContext>(std::move(*definitions), accessor, address,
                                                       static_cast<std::int32_t>(static_cast<std::uint32_t>(size)),
                                                       localMemorySize, std::move(program), options);
    context->Steps = &steps;
    return context;
}

// ---- Emission ----------------------------------------------------------------------

std::vector<std::vector<Operation*>> EmitShader(TranslatorContext& context, ResourceManager& resourceManager,
                                                bool asCompute, bool initializeOutputs, DecodedProgram& program,
                                                int& initializationOps) {
    std::vector<std::unique_ptr<ControlFlowGraphBuilder>>* noGraphs = nullptr;
    return EmitShader(context, resourceManager, asCompute, initializeOutputs, program, initializationOps, noGraphs);
}

// The result holds one operation list per function, indexed by its Id. If graphs is not null, one
// builder per function is appended to it in the same order. initializationOps receives the length
// of the main function's list right after the output defaults, including anything EmitStart added,
// or 0 if they were not requested.
std::vector<std::vector<Operation*>> EmitShader(TranslatorContext& context, ResourceManager& resourceManager,
                                                bool asCompute, bool initializeOutputs, DecodedProgram& program,
                                                int& initializationOps,
                                                std::vector<std::unique_ptr<ControlFlowGraphBuilder>>* graphs) {
    const bool ampere = context.HasFlag(TranslationFlags::Ampere);
    if (!ampere) {
        // Runs before the filter on Kind below, so that a kind changed here is taken into account.
        context.Steps->MatchFunctions(program);
    }

    std::vector<DecodedFunction*> ordinary;
    for (DecodedFunction* function : program) {
        if (function->Kind == Decoders::DecodedFunctionKind::Ordinary) {
            ordinary.push_back(function);
        }
    }
    // Address order decides the Ids, and the lowest address becomes the main function. Functions
    // at 0x0, 0x300 and 0x120 get the Ids 0, 2 and 1.
    std::stable_sort(ordinary.begin(), ordinary.end(),
                     [](const DecodedFunction* a, const DecodedFunction* b) { return a->Address < b->Address; });
    std::vector<DecodedFunction*>& byId = program.FunctionsById();
    // The list lives in the program, so clearing it lets a repeated call renumber the functions
    // instead of appending them again.
    byId.clear();
    for (DecodedFunction* function : ordinary) {
        function->Id = static_cast<int>(byId.size());
        byId.push_back(function);
    }

    if (byId.empty()) {
        ThrowInvalidOperation("The shader has no function to translate.");
    }
    // Needs the complete numbering, because it looks callers up by their Id.
    CheckNoRecursion(byId);

    initializationOps = 0;
    std::vector<std::vector<Operation*>> result;
    for (std::size_t id = 0; id < byId.size(); id++) {
        EmitterContext emitter(context.Arena());
        if (graphs != nullptr) {
            // The emitter only borrows the builder. Holding it through unique_ptr keeps its
            // address valid while graphs grows.
            graphs->push_back(std::make_unique<ControlFlowGraphBuilder>(context.Arena()));
            emitter.GraphBuilder = graphs->back().get();
        }
        emitter.TranslatorContext = &context;
        emitter.ResourceManager = &resourceManager;
        emitter.Program = program;
        emitter.VtgAsCompute = asCompute;
        emitter.IsNonMain = id != 0;
        emitter.EmitStart();

        // The defaults come before all guest code, so that a guest write to the same output
        // replaces them. The count is taken before the mesh prologue, which is therefore not part
        // of it.
        if (id == 0 && initializeOutputs) {
            EmitOutputsInitialization(emitter, program.GetAttributeUsage(), context.GpuAccessor,
                                      context.Definitions.Stage);
            initializationOps = static_cast<int>(emitter.Operations.size());
        }
        if (id == 0 && ampere) {
            if (MeshStage* plan = context.GpuAccessor.MeshStage()) {
                EmitMeshStagePrologue(emitter, resourceManager, *plan);
            }
        }
        if (id != 0) {
            // An entry block nothing branches to, so that the argument copies
            // run once even when the first guest block is a loop target.
            Operand* entry = emitter.Label();
            emitter.Add(Instruction::MarkLabel, entry, {});
        }

        DecodedFunction* function = byId[id];
        for (Block* block : function->Blocks()) {
            emitter.CurrentBlock = block;
            emitter.EnterBlock(block->Address);
            if (ampere) {
                EmitOpsAmpere(emitter, *block);
            } else {
                EmitOps(emitter, *block);
            }
        }
        result.push_back(emitter.Operations);
    }
    return result;
}

// Emits the instructions of one block in order. A predicated instruction becomes a branch around
// its own operations, either to a local label placed after them or straight to the following
// block.
void EmitOps(EmitterContext& context, Block& block) {
    const bool debug = HasFlag(context.Flags(), TranslationFlags::DebugMode);
    const std::size_t count = block.Ops.size();
    std::string comment;
    for (std::size_t i = 0; i < count; i++) {
        const InstOp& op = block.Ops[i];

        // The comment is added before the predicate test, so even an instruction that never
        // executes shows up in debug output. An instruction without an emitter is also logged.
        if (debug) {
            if (op.Emitter != nullptr) {
                FormatInstComment(comment, op, InstNameText(op.Name), false);
            } else {
                context.GpuAccessor().Log(
                    fmt::format("Invalid instruction at 0x{:06X} (0x{:016X}).", op.Address, op.Word));
                FormatInstComment(comment, op, "???", false);
            }
            context.Add(IR::CommentNode::New(context.Arena(), comment));
        }

        const bool noPred = Decoders::HasFlag(op.Props, InstProps::NoPred);
        // Bits 16 to 18 select the predicate and bit 19 negates it. If these four bits are 0x9,
        // predicate 1 is used negated, so the instruction runs only while predicate 1 is false.
        const int predicate = static_cast<int>((op.Word >> 16) & 7);
        const bool negate = ((op.Word >> 19) & 1) != 0;
        if (!noPred && predicate == Decoders::Register::TrueIndex && negate) {
            continue;  // never executes
        }

        // A pop branch gets a guard here only if it has more than one sync target. Bra and
        // instructions marked NoPred get none.
        const bool skipCheck = Decoders::Decoder::IsPopBranch(op.Name) ? block.SyncTargets.size() <= 1
                                                                       : op.Name == InstName::Bra || noPred;
        Operand* label = nullptr;
        if (!skipCheck && predicate != Decoders::Register::TrueIndex) {
            Operand* target = nullptr;
            // Skipping the last instruction leads straight to the fall-through block, taken to be
            // Successors[0], so its label serves as target. label then stays null and no local
            // label is marked below.
            if (i == count - 1 && block.HasNext() && !block.Successors.empty()) {
                target = context.EnsureBlockLabel(block.Successors[0]->Address)->Label;
            } else {
                label = context.Label();
                target = label;
            }
            Operand* condition = context.Register(predicate, RegisterType::Predicate);
            // The branch skips the instruction, so its sense is the reverse of the predicate's: a
            // plain predicate branches away when false, a negated one when true.
            if (negate) {
                context.BranchIfTrue(target, condition);
            } else {
                context.BranchIfFalse(target, condition);
            }
        }

        // The emitter receives nothing but the context, so the instruction must be stored there
        // first.
        context.CurrentOp = op;
        if (op.Emitter != nullptr) {
            op.Emitter(context);
        }
        if (label != nullptr) {
            context.Add(Instruction::MarkLabel, label, {});
        }
    }
}

// ---- Output initialisation -----------------------------------------------------------

void EmitOutputsInitialization(EmitterContext& context, const AttributeUsage& attributeUsage, IGpuAccessor& accessor,
                               ShaderStage stage) {
    // Compute has no outputs to preset. Fragment returns early as well, so the OutputMask loop at
    // the end serves only the remaining stages.
    if (stage == ShaderStage::Compute) {
        return;
    }
    if (stage == ShaderStage::Fragment) {
        // Only the second colour, location 1, is cleared, and only with dual-source blending. An
        // integer zero will do, as 0.0f has the same bits.
        if (accessor.QueryGraphicsState().DualSourceBlend) {
            for (int component = 0; component < 4; component++) {
                Operand* location = context.Const(1);
                Operand* componentOperand = context.Const(component);
                Operand* zero = context.Const(0);
                context.Store(StorageKind::Output, IoVariable::FragmentOutputColor, nullptr, location, componentOperand,
                              zero);
            }
        }
        return;
    }
    if (stage == ShaderStage::Vertex) {
        const float position[] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int component = 0; component < 4; component++) {
            Operand* componentOperand = context.Const(component);
            Operand* value = context.ConstF(position[component]);
            context.Store(StorageKind::Output, IoVariable::Position, nullptr, componentOperand, value);
        }
        // Any bit in the mask causes all eight distances to be cleared, not just those whose bits
        // are set. Program must already be assigned to the context.
        if (context.Program.IsValid() && context.Program.ClipDistanceMask() != 0) {
            for (int element = 0; element < 8; element++) {
                Operand* elementOperand = context.Const(element);
                Operand* zero = context.Const(0);
                context.Store(StorageKind::Output, IoVariable::ClipDistance, nullptr, elementOperand, zero);
            }
        }
    }
    // Visits the set bits from the lowest up, clearing each in turn: a mask of 0b101 handles
    // location 0, becomes 0b100, handles location 2 and ends at 0.
    std::uint32_t outputs = attributeUsage.OutputMask;
    while (outputs != 0) {
        const int location = std::countr_zero(outputs);
        outputs &= outputs - 1;
        for (int component = 0; component < 4; component++) {
            InitializeOutputComponent(context, location, component, stage);
        }
    }
}

// The default vector is (0, 0, 0, 1), stored one component per call. Tessellation control outputs
// also need the invocation index, which is loaded anew on each call.
void InitializeOutputComponent(EmitterContext& context, int location, int component, ShaderStage stage) {
    Operand* value = component == 3 ? context.ConstF(1.0f) : context.Const(0);
    const bool control = stage == ShaderStage::TessellationControl;
    if (context.Definitions().OutputsIndexed) {
        // The indexed outputs are one array of vectors, addressed as the indexed AST addresses it.
        Operand* invocation = control ? context.Load(StorageKind::Input, IoVariable::InvocationId) : nullptr;
        Operand* locationOperand = context.Const(location);
        Operand* componentOperand = context.Const(component);
        // With indexed outputs the invocation comes before the location and is null outside
        // tessellation control.
        context.Store(StorageKind::Output, IoVariable::UserDefined, invocation, locationOperand, componentOperand,
                      value);
    } else if (control) {
        Operand* locationOperand = context.Const(location);
        Operand* invocation = context.Load(StorageKind::Input, IoVariable::InvocationId);
        Operand* componentOperand = context.Const(component);
        // Here the location comes first and the invocation second, the opposite of the indexed
        // form, so the two stores cannot be merged.
        context.Store(StorageKind::Output, IoVariable::UserDefined, locationOperand, invocation, componentOperand,
                      value);
    } else {
        Operand* locationOperand = context.Const(location);
        Operand* componentOperand = context.Const(component);
        context.Store(StorageKind::Output, IoVariable::UserDefined, nullptr, locationOperand, componentOperand, value);
    }
}

// ---- Mesh prologue ---------------------------------------------------------------------

void EmitMeshStagePrologue(EmitterContext& context, ResourceManager& resourceManager, MeshStage& plan) {
    // The plan is modified and its address is kept in the resource properties, so it must outlive
    // their use. A negative id means that there is no shared memory to write to, and emission
    // fails.
    plan.StageMemoryId = resourceManager.SharedMemoryId();
    resourceManager.Properties().MeshStage = &plan;
    if (plan.StageMemoryId < 0) {
        ThrowInvalidOperation("task or mesh shader without its stage memory");
    }
    Operand* x = context.Const(0);
    Operand* thread = context.Load(StorageKind::Input, IoVariable::ThreadId, x);
    Operand* gx = context.Const(0);
    Operand* group = context.Load(StorageKind::Input, IoVariable::CtaId, gx);
    Operand* skip = context.Label();
    Operand* zero = context.Const(0);
    Operand* first = context.ICompareEqual(thread, zero);
    // Only threads whose ThreadId x is 0 do the stores; the others jump to the label before the
    // barrier.
    context.BranchIfFalse(skip, first);

    // A task stage stores its group id unchanged. Otherwise a bias from constant buffer 0 is
    // added; its byte offset is divided by 4 to give a word index, so offset 32 reads word 8.
    Operand* value = group;
    if (!plan.Task) {
        Operand* bias = context.Cbuf(0, plan.WorkgroupIdBias / 4);
        value = context.IAdd(bias, group);
    }
    Operand* headerWord = context.Const(plan.Layout[0] / 4);
    context.Store(StorageKind::SharedMemory, plan.StageMemoryId, headerWord, value);
    if (plan.Task) {
        // The task stage stores the group id a second time, at the word given by the second layout
        // offset.
        Operand* payloadWord = context.Const(plan.Layout[1] / 4);
        context.Store(StorageKind::SharedMemory, plan.StageMemoryId, payloadWord, group);
    }
    // The label precedes the barrier so that the skipping threads reach it too. Inside the skipped
    // part, only the storing threads would arrive, and the others could go on before the shared
    // words were written.
    context.Add(Instruction::MarkLabel, skip, {});
    context.Add(Instruction::Barrier, nullptr, {});
}

}  // namespace Vesmorn::Graphics::Shader::Translation::Translator
