/*
 * Turns a decoded program into host shader code plus the description of its resources. Translate
 * first runs TranslateFunctions, which builds the resource manager, emits the operations and takes
 * each function through its control flow graph, register lists, SSA form and the replaceable pass
 * steps. The result is a TranslatedShader, which Generate then empties while it builds the syntax
 * tree and prints GLSL or SPIR-V. The operations live in the context's arena until Generate moves
 * the surviving ones out and renews that arena, so no operation pointer from before Generate may
 * be used after it. Instructions are released between the two halves, and a program in that state
 * is refused by TranslateFunctions.
 */
#include "shader/translator/Translation/TranslatorContext.h"

#include "shader/translator/Translation/HelperFunctionManager.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "shader/codegen/glsl/GlslGenerator.h"
#include "shader/translation/MotionPrevious.h"
#include "shader/translator/AttributeUsage.h"
#include "shader/translator/IntermediateRepresentation/IrCopy.h"
#include "shader/translator/ResourceManager.h"
#include "shader/translator/ResourceReservations.h"
#include "shader/translator/SupportBuffer.h"
#include "shader/translator/Translation/ControlFlowGraph.h"
#include "shader/translator/Translation/Dominance.h"
#include "shader/translator/Translation/RegisterUsage.h"
#include "shader/translator/Translation/Ssa.h"
#include "shader/translator/Translation/Translator.h"
#include "shader/translator/TranslatorException.h"

namespace Vesmorn::Graphics::Shader::Translation {

namespace IR = IntermediateRepresentation;
using IR::Operation;

TranslatedShader::TranslatedShader() = default;
// The helper-function manager appends to Functions, so it follows the list when it moves.
TranslatedShader::TranslatedShader(TranslatedShader&& other) noexcept
    : ResourceManager(std::move(other.ResourceManager)), Functions(std::move(other.Functions)),
      Hfm(std::move(other.Hfm)), UsedFeatures(other.UsedFeatures), ClipDistanceMask(other.ClipDistanceMask) {
    // The manager is null in a default-constructed shader and after Generate has reset it.
    // Rebinding must follow the move of Functions, because it is this object's list that has to
    // receive later helpers.
    if (Hfm != nullptr) {
        Hfm->RebindFunctions(Functions);
    }
}

// Hfm still points at the list of the moved-from object until the rebind at the end, so nothing
// may ask it for a helper in between.
TranslatedShader& TranslatedShader::operator=(TranslatedShader&& other) noexcept {
    ResourceManager = std::move(other.ResourceManager);
    Functions = std::move(other.Functions);
    Hfm = std::move(other.Hfm);
    UsedFeatures = other.UsedFeatures;
    ClipDistanceMask = other.ClipDistanceMask;
    if (Hfm != nullptr) {
        Hfm->RebindFunctions(Functions);
    }
    return *this;
}
// Defined here, where the headers of the resource and helper managers are included, since
// destroying an owning pointer needs the complete type.
TranslatedShader::~TranslatedShader() = default;

// Leaves Program without decoded code: TranslateFunctions then throws, while CreateResourceManager
// falls back to an empty IoUsage and UsesViewportMask answers false.
TranslatorContext::TranslatorContext(ShaderDefinitions definitions, IGpuAccessor& gpuAccessor,
                                     TranslationOptions options)
    : Definitions(std::move(definitions)), GpuAccessor(gpuAccessor), Options(options) {}

TranslatorContext::TranslatorContext(ShaderDefinitions definitions, IGpuAccessor& gpuAccessor, std::uint64_t address,
                                     std::int32_t size, std::int32_t localMemorySize, Decoders::DecodedProgram program,
                                     TranslationOptions options)
    : Definitions(std::move(definitions)), GpuAccessor(gpuAccessor), Address(address), LocalMemorySize(localMemorySize),
      Size(size), Program(std::move(program)), Options(options) {}

// Finds the register index that follows the colour outputs and the optional sample mask.
// OmapTargets holds four bits for each of eight targets, and a target with at least one bit set
// takes four registers. With OmapTargets 0xFF and the sample mask written, two targets give 2 * 4
// + 1 + 1 = 10; without the sample mask the result is 9.
int TranslatorContext::GetDepthRegister() const {
    const auto targets = static_cast<std::uint32_t>(Definitions.OmapTargets);
    int count = 0;
    for (int target = 0; target < 8; target++) {
        // A partly enabled target counts in full: 0x1 and 0xF both add one target, hence four
        // registers.
        if (((targets >> (target * 4)) & 0xFu) != 0) {
            count++;
        }
    }
    return count * 4 + (Definitions.OmapSampleMask ? 1 : 0) + 1;
}

bool TranslatorContext::UsesViewportMask() const {
    // The validity test comes first so that the features of an absent program are not read.
    return Program.IsValid() && HasAny(Program.UsedFeatures(), FeatureFlags::ViewportMask);
}

// Gives the definitions to generate code with: the stage's own, or compute ones when the stage
// runs as compute. The compute definitions are built on first use and kept in the context, so
// later calls return the same object and the reference lives as long as the context.
const ShaderDefinitions& TranslatorContext::GetDefinitions(bool asCompute) {
    if (!asCompute) {
        return Definitions;
    }
    if (!computeDefinitions_) {
        computeDefinitions_.emplace(ShaderStage::Compute, 32, 32, 1);
    }
    return *computeDefinitions_;
}

namespace {

// Wraps the element type in a structure whose single field is an array named data, the shape
// shared by the storage buffers added below.
StructuredIr::StructureType DataArray(AggregateType element) {
    return StructuredIr::StructureType({StructuredIr::StructureField(element | AggregateType::Array, "data", 0)});
}

// The storage buffers of a stage run as compute have a descriptor set of their own: their
// reserved bindings start at 0, where set 0 holds the support buffer.
constexpr int AsComputeStorageSet = 1;

void AddStorageBuffer(ResourceManager& resources, std::string name, int binding, AggregateType element) {
    resources.Properties().AddOrUpdateStorageBuffer(StructuredIr::BufferDefinition(
        std::move(name), AsComputeStorageSet, binding, StructuredIr::BufferLayout::Std430, DataArray(element)));
}

void AddBufferTexture(ResourceManager& resources, std::string name, int binding) {
    resources.Properties().AddOrUpdateTexture(
        StructuredIr::TextureDefinition(2, binding, 1, false, std::move(name), SamplerType::TextureBuffer,
                                        TextureFormat::Unknown, TextureUsageFlags::None));
}

}  // namespace

// Builds the resource manager, and for a stage run as compute also registers the buffers that
// replace its fixed-function input and output. It must run before emission, which receives this
// manager.
std::unique_ptr<ResourceManager> TranslatorContext::CreateResourceManager(bool asCompute) {
    IoUsage ioUsage = Program.IsValid() ? Program.GetIoUsage() : IoUsage();
    // A passthrough geometry stage also counts the VertexOutput usage as its own, so the
    // reservations take those outputs into account.
    if (Definitions.GeometryPassthrough()) {
        ioUsage = ioUsage.Combine(VertexOutput);
    }
    ResourceReservations reservations(GpuAccessor, IsTransformFeedbackEmulated(), true, VertexOutput, ioUsage);
    auto resources = std::make_unique<ResourceManager>(Definitions.Stage, GpuAccessor, std::move(reservations));
    if (!asCompute) {
        return resources;
    }

    // A vertex or geometry stage run as compute reads its counts, indexes and
    // vertex buffers from buffers the host binds and writes its vertices out.
    const ResourceReservations& reserved = resources->Reservations();
    // The binding counter must not hand the reserved bindings to the shader's own resources:
    // the vertex-info buffer's follows the support buffer's in set 0, and buffers are kept by
    // binding number whatever their set.
    const int lastReserved = std::max({reserved.VertexInfoBinding, reserved.VertexOutputBinding,
                                       reserved.GeometryVertexOutputBinding, reserved.GeometryIndexOutputBinding});
    // Draws bindings until the counter has passed the reserved range. With lastReserved 4 and
    // calls returning 1, 2, 3 and 4, the fourth ends the loop and later requests start beyond it.
    // The loop bound limits the number of calls to lastReserved + 1.
    for (int i = 0; i <= lastReserved; i++) {
        if (GpuAccessor.CreateBinding(1) >= lastReserved) {
            break;
        }
    }
    // The vertex-info buffer and vertex_output are registered for either stage; the branches below
    // add what only one of them needs.
    resources->Properties().AddOrUpdateConstantBuffer(
        StructuredIr::BufferDefinition("vb_info", 0, reserved.VertexInfoBinding, StructuredIr::BufferLayout::Std140,
                                       VertexInfoBuffer::GetStructureType()));
    AddStorageBuffer(*resources, "vertex_output", reserved.VertexOutputBinding, AggregateType::FP32);
    if (Definitions.Stage == ShaderStage::Vertex) {
        AddBufferTexture(*resources, "ib_data", reserved.IndexTextureBinding);
        // One buffer texture is made for each attribute the program reads, so without a valid
        // program there are none.
        std::uint32_t inputs = Program.IsValid() ? Program.GetAttributeUsage().InputMask : 0;
        while (inputs != 0) {
            const int attribute = std::countr_zero(inputs);
            // Clears the lowest set bit. A mask of 0b1010 yields attribute 1, becomes 0b1000,
            // yields attribute 3 and ends at 0. The bindings keep the gaps: base + 1 and base + 3,
            // so a binding can be computed from the attribute number alone.
            inputs &= inputs - 1;
            AddBufferTexture(*resources, fmt::format("vb_data{}", attribute),
                             reserved.VertexBufferTextureBase + attribute);
        }
    } else if (Definitions.Stage == ShaderStage::Geometry) {
        AddBufferTexture(*resources, "trb_data", reserved.TopologyRemapTextureBinding);
        AddStorageBuffer(*resources, "geometry_vb_output", reserved.GeometryVertexOutputBinding, AggregateType::FP32);
        AddStorageBuffer(*resources, "geometry_ib_output", reserved.GeometryIndexOutputBinding, AggregateType::U32);
    }
    resources->SetVertexAsComputeLocalMemories(Definitions.Stage, Definitions.InputTopology());
    return resources;
}

// Runs the whole translation. The order matters: TranslateFunctions reads the instructions, and
// Generate needs only what remains of the program, such as its attribute usage.
ShaderProgram TranslatorContext::Translate(bool asCompute) {
    TranslatedShader shader = TranslateFunctions(asCompute);
    // Everything is emitted: the decoded instructions are not read again, so their room is free
    // for the syntax tree (unless another holder of the program may still emit from it).
    Program.ReleaseInstructions();
    return Generate(shader, asCompute);
}

// Emits the functions and runs the passes, stopping before code generation. Both checks come first
// so that a failed call has created no resources.
TranslatedShader TranslatorContext::TranslateFunctions(bool asCompute) {
    if (!Program.IsValid()) {
        ThrowInvalidOperation("The translator context has no decoded program.");
    }
    if (Program.InstructionsReleased()) {
        ThrowInvalidOperation("The decoded program's instructions were released after an earlier translation.");
    }
    std::unique_ptr<ResourceManager> resourceManager = CreateResourceManager(asCompute);
    const FeatureFlags used = Program.UsedFeatures();
    // The local and shared memories are set up before emission, which works with this same
    // resource manager. The feature flags tell whether the program uses them, separately from
    // their size.
    resourceManager->SetCurrentLocalMemory(LocalMemorySize, HasAny(used, FeatureFlags::LocalMemory));
    // The shared memory size is queried for compute shaders only; the test uses the guest stage,
    // so a vertex stage run as compute skips it.
    if (Definitions.Stage == ShaderStage::Compute) {
        const std::int32_t sharedSize = GpuAccessor.QueryComputeSharedMemorySize();
        resourceManager->SetCurrentSharedMemory(sharedSize, HasAny(used, FeatureFlags::SharedMemory));
    }
    int initializationOps = 0;
    // The graphs are built while emitting, when each operation is still in the cache.
    std::vector<std::unique_ptr<ControlFlowGraphBuilder>> graphs;
    std::vector<std::vector<Operation*>> functions =
        Translator::EmitShader(*this, *resourceManager, asCompute, true, Program, initializationOps, &graphs);
    return RunFunctionPasses(std::move(functions), &graphs, std::move(resourceManager), Program.UsedFeatures(),
                             Program.ClipDistanceMask(), asCompute);
}

// For callers that have only operation lists: the null builder list makes the main overload
// construct each graph from its function's operations.
TranslatedShader TranslatorContext::RunFunctionPasses(std::vector<std::vector<Operation*>> functions,
                                                      std::unique_ptr<ResourceManager> resourceManager,
                                                      FeatureFlags usedFeatures, std::uint8_t clipDistanceMask,
                                                      bool asCompute) {
    return RunFunctionPasses(std::move(functions), nullptr, std::move(resourceManager), usedFeatures, clipDistanceMask,
                             asCompute);
}

// Turns operation lists into functions in SSA form with the passes applied. Index i means the same
// function in the lists, graphs, register lists and the first entries of shader.Functions, and
// index 0 is the entry.
TranslatedShader
TranslatorContext::RunFunctionPasses(std::vector<std::vector<Operation*>> functions,
                                     std::vector<std::unique_ptr<ControlFlowGraphBuilder>>* graphBuilders,
                                     std::unique_ptr<ResourceManager> resourceManager, FeatureFlags usedFeatures,
                                     std::uint8_t clipDistanceMask, bool asCompute) {
    TranslatedShader shader;
    shader.ResourceManager = std::move(resourceManager);
    shader.UsedFeatures = usedFeatures | (asCompute ? FeatureFlags::VtgAsCompute : FeatureFlags::None);
    shader.ClipDistanceMask = clipDistanceMask;
    // The manager is owned through a pointer, so this reference stays good when the pointer's
    // owner is moved.
    ResourceManager& resources = *shader.ResourceManager;

    std::vector<ControlFlowGraph> graphs;
    graphs.reserve(functions.size());
    // Builders and functions are paired by index, so a count mismatch would attach a graph to the
    // wrong function or read past the end.
    if (graphBuilders != nullptr && graphBuilders->size() != functions.size()) {
        ThrowInvalidOperation("Every function needs its graph.");
    }
    for (std::size_t i = 0; i < functions.size(); i++) {
        if (graphBuilders != nullptr) {
            graphs.push_back((*graphBuilders)[i]->Finish());
        } else {
            graphs.push_back(ControlFlowGraph::Create(arena_, functions[i]));
        }
    }
    // Addresses are taken only once graphs has its final size; adding another graph later could
    // move the elements and leave these pointers dangling.
    std::vector<ControlFlowGraph*> graphPointers;
    for (ControlFlowGraph& graph : graphs) {
        graphPointers.push_back(&graph);
    }
    // Callees before callers, so that calls nested in callees pass their registers on.
    const std::vector<RegisterUsage::FunctionRegisters> registers =
        RegisterUsage::RunPassForFunctions(arena_, graphPointers);

    // The slots are filled with null before the helper manager exists, because it appends to this
    // list. With three functions, slots 0 to 2 are taken and the first helper lands at index 3,
    // even if it is requested while function 0 is being processed.
    shader.Functions.assign(functions.size(), nullptr);
    shader.Hfm = CreateHelperFunctionManager(shader.Functions, GpuAccessor, Definitions.Stage);

    for (std::size_t i = 0; i < graphs.size(); i++) {
        ControlFlowGraph& graph = graphs[i];
        // Calls are fixed up while operands are still registers, so renaming then covers the
        // arguments too. Dominators must precede the frontiers derived from them, and Rename needs
        // both to place and number the SSA values.
        RegisterUsage::FixupCalls(arena_, graph, registers);
        Dominance::FindDominators(graph);
        Dominance::FindDominanceFrontiers(graph.Blocks);
        Ssa::Rename(arena_, graph.Blocks);

        TransformContext context{
            shader.Hfm.get(),  graph.Blocks,           Definitions,       resources, GpuAccessor, shader.UsedFeatures,
            Options.TargetApi, Options.TargetLanguage, Definitions.Stage, arena_};
        // The passes expect SSA form, so they follow Rename. Both go through Steps, which lets a
        // caller supply other implementations.
        Steps->OptimizerRunPass(context);
        Steps->TransformPassesRunPass(context);
        // Applies to the entry of a vertex shader alone, and only when the accessor asks for it.
        // It works on the blocks the passes have finished with, before they are wrapped in a
        // function, and the attribute and bank mask it finds go back to the accessor.
        if (i == 0 && Definitions.Stage == ShaderStage::Vertex && GpuAccessor.QueryMotionPrevious()) {
            std::uint32_t bankMask = 0;
            const std::int32_t attribute =
                MotionPrevious::RunStep(arena_, graph.Blocks, resources, Program.GetAttributeUsage(), bankMask);
            GpuAccessor.SetMotionPrevious(attribute, bankMask);
        }

        // The same register lists served FixupCalls, so the argument counts declared here agree
        // with those at the call sites.
        const RegisterUsage::FunctionRegisters& lists = registers[i];
        // The slot is written by index, not through a reference held across the passes, since an
        // appended helper may have reallocated the list.
        shader.Functions[i] =
            IR::Function::New(arena_, graph.Blocks, fmt::format("fun{}", i), false,
                              static_cast<int>(lists.InArguments.size()), static_cast<int>(lists.OutArguments.size()));
    }
    return shader;
}

// Consumes the shader: its functions and helper manager are gone afterwards, though the resource
// manager remains. Memory is given up in stages so that the IR, the syntax tree and the
// generator's output overlap as little as possible.
ShaderProgram TranslatorContext::Generate(TranslatedShader& shader, bool asCompute) {
    ResourceManager& resources = *shader.ResourceManager;
    const ShaderDefinitions& chosen = GetDefinitions(asCompute);
    const AttributeUsage& attributeUsage = Program.GetAttributeUsage();
    // What the passes left of the IR (helper functions' included, which the helper manager's
    // arena may hold) moves to an arena of its own and the rest goes, before the syntax tree
    // takes its memory.
    std::optional<IR::IrArena> live;
    // Held in an optional so that it can be emptied before the function returns.
    live.emplace();
    // The move must come before the helper manager is reset and the context's arena destroyed,
    // since both may own operations it still reads.
    std::vector<IR::Function*> functions = IR::IrCopy::MoveFunctions(*live, shader.Functions);
    shader.Hfm.reset();
    shader.Functions.clear();
    // Clearing alone keeps the vector's capacity; shrinking asks for that memory back as well.
    shader.Functions.shrink_to_fit();
    // Destroying and rebuilding the arena in place frees its contents and leaves an empty, usable
    // one in the same member. Pointers into the old contents are dead from here on.
    std::destroy_at(&arena_);
    std::construct_at(&arena_);
    // Structuring reads the moved functions, so the live arena has to last until this call
    // returns.
    std::shared_ptr<StructuredIr::StructuredProgramInfo> structured =
        Steps->MakeStructuredProgram(*live, functions, attributeUsage, chosen, resources, Options.TargetLanguage,
                                     HasFlag(TranslationFlags::DebugMode), HasFlag(TranslationFlags::Ampere));
    if (structured == nullptr) {
        ThrowInvalidOperation("Structuring produced no program.");
    }
    // The syntax tree holds everything code generation reads: the IR goes now, before the code
    // generator's memory is taken.
    functions.clear();
    functions.shrink_to_fit();
    live.reset();

    const FeatureFlags used = shader.UsedFeatures;
    // The stage and topology come from Definitions, not from chosen: a vertex shader run as
    // compute is still described as a vertex shader, while its code is generated with the compute
    // definitions.
    ShaderProgramInfo info(resources.GetConstantBufferDescriptors(), resources.GetStorageBufferDescriptors(),
                           resources.GetTextureDescriptors(true), resources.GetImageDescriptors(true),
                           Definitions.Stage, Definitions.OutputTopology, Definitions.MaxOutputVertices,
                           Definitions.ThreadsPerInputPrimitive, HasAny(used, FeatureFlags::FragCoordXY),
                           HasAny(used, FeatureFlags::InstanceId), HasAny(used, FeatureFlags::DrawParameters),
                           HasAny(used, FeatureFlags::RtLayer), shader.ClipDistanceMask, Definitions.OmapTargets);

    // Reduced precision, 64-bit floats and zeroed locals are asked of the accessor, and the
    // image-atomics and Ampere entries follow the translation flags. The others are fixed here
    // whatever the host reports.
    HostCapabilities capabilities;
    capabilities.ReducedPrecision = GpuAccessor.QueryHostReducedPrecision();
    capabilities.FragmentInterlock = true;
    capabilities.FragmentOrdering = false;
    capabilities.GeometryPassthrough = true;
    capabilities.SubgroupOperations = true;
    capabilities.DivergentBarriers = true;
    capabilities.ShaderFloat64 = GpuAccessor.QueryHostSupportsShaderFloat64();
    capabilities.NonUniformMarking = false;
    capabilities.ShadowLod = true;
    capabilities.ViewportMask = true;
    capabilities.ZeroLocals = GpuAccessor.QueryZeroLocals();
    capabilities.MetalImageAtomics = HasFlag(TranslationFlags::MetalImageAtomics);
    capabilities.Ampere = HasFlag(TranslationFlags::Ampere);

    const CodeGenParameters parameters{attributeUsage, chosen,      resources.Properties(),
                                       capabilities,   GpuAccessor, Options.TargetApi};
    // The target language decides the form of the result: text for GLSL, bytes for SPIR-V. Another
    // value throws with the language's name, after the IR has already been given up.
    switch (Options.TargetLanguage) {
    case TargetLanguage::Glsl: {
        std::string code = CodeGen::Glsl::GlslGenerator::Generate(*structured, parameters);
        return ShaderProgram(std::move(info), TargetLanguage::Glsl, std::move(code));
    }
    case TargetLanguage::Spirv: {
        // Held here alone, the trees are not read after code generation.
        structured->DisposableTrees = structured.use_count() == 1;
        // If a step kept its own shared pointer to the program, the use count is at least 2, the
        // trees are not marked disposable and that holder can still read them.
        std::vector<std::uint8_t> bytes = Steps->GenerateSpirv(*structured, parameters);
        return ShaderProgram(std::move(info), TargetLanguage::Spirv, std::move(bytes));
    }
    default: ThrowNotImplemented(EnumToString(Options.TargetLanguage));
    }
}

}  // namespace Vesmorn::Graphics::Shader::Translation
