// The tensor multiply-add through cooperative matrices: the guest's MatrixMultiplyAdd goes through
// the transform passes (which make the real "pelk_hmma16816_f16" helper), the structuring and
// the generator. NV modules are checked with spirv-val; the installed validator does not know
// the KHR instructions, so KHR modules are checked by decoding their words.

#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "MoreFixture.h"
#include "shader/structured_ir/StructuredProgram.h"
#include "shader/translation/Transforms/TransformPasses.h"
#include "shader/translator/TranslatorException.h"
#include "support/PassBuild.h"
#include "support/TestStructuringServices.h"

namespace CodeGenTest {
namespace {

using Sh::FailureKind;
using Sh::TranslatorException;
using Sh::StructuredIr::MemoryDefinition;

// Opcodes and values the checks read (SPIR-V registry values).
enum : uint32_t {
    OpName = 5,
    OpExtension = 10,
    OpMemoryModel = 14,
    OpCapability = 17,
    OpTypeInt = 21,
    OpTypeFloat = 22,
    OpTypePointer = 32,
    OpConstantTrue = 41,
    OpConstantFalse = 42,
    OpConstant = 43,
    OpFunction = 54,
    OpVariable = 59,
    OpAccessChain = 65,
    OpIAdd = 128,
    OpTypeMatrixKhr = 4456,
    OpLoadKhr = 4457,
    OpStoreKhr = 4458,
    OpMulAddKhr = 4459,
    OpTypeMatrixNv = 5358,
    OpLoadNv = 5359,
    OpStoreNv = 5360,
    OpMulAddNv = 5361,
    CapabilityFloat16 = 9,
    CapabilityMatrixKhr = 6022,
    CapabilityMatrixNv = 5357,
    CapabilityVulkanMemoryModel = 5345,
    CapabilityVulkanMemoryModelDeviceScope = 5346,
    WorkgroupStorage = 4,
};

// One instruction: its opcode and the words after the first.
struct Inst {
    uint32_t Op = 0;
    std::vector<uint32_t> W;
};

bool IsType(uint32_t op) { return (op >= 19 && op <= 39) || op == OpTypeMatrixKhr || op == OpTypeMatrixNv; }
bool HasTypeAndResult(uint32_t op) {
    switch (op) {
    case OpConstantTrue:
    case OpConstantFalse:
    case OpConstant:
    case OpFunction:
    case 55 /* parameter */:
    case OpVariable:
    case 61 /* load */:
    case OpAccessChain:
    case OpIAdd:
    case OpLoadKhr:
    case OpMulAddKhr:
    case OpLoadNv:
    case OpMulAddNv: return true;
    default: return false;
    }
}

// The module's instructions, with the definitions of the ids the checks follow.
class Decoded {
public:
    explicit Decoded(const std::vector<uint8_t>& module) {
        const std::vector<uint32_t> words = SpirvTest::Words(module);
        for (size_t at = 5; at < words.size();) {
            const uint32_t count = words[at] >> 16;
            if (count == 0 || at + count > words.size()) {
                ADD_FAILURE() << "bad instruction length at word " << at;
                break;
            }
            insts_.push_back(
                Inst{words[at] & 0xFFFF, std::vector<uint32_t>(words.begin() + at + 1, words.begin() + at + count)});
            at += count;
        }
        for (const Inst& inst : insts_) {
            if (IsType(inst.Op) && !inst.W.empty()) {
                byId_[inst.W[0]] = &inst;
            } else if (HasTypeAndResult(inst.Op) && inst.W.size() >= 2) {
                byId_[inst.W[1]] = &inst;
            }
        }
    }

    std::vector<const Inst*> All(uint32_t op) const {
        std::vector<const Inst*> found;
        for (const Inst& inst : insts_) {
            if (inst.Op == op) {
                found.push_back(&inst);
            }
        }
        return found;
    }
    const Inst& Def(uint32_t id) const {
        static const Inst none;
        auto it = byId_.find(id);
        return it == byId_.end() ? none : *it->second;
    }
    // The 32-bit unsigned OpConstant with this id; ~0 when the id is something else.
    uint32_t U32(uint32_t id) const {
        const Inst& c = Def(id);
        if (c.Op != OpConstant || c.W.size() != 3) {
            return ~0u;
        }
        const Inst& type = Def(c.W[0]);
        return type.Op == OpTypeInt && type.W[1] == 32 && type.W[2] == 0 ? c.W[2] : ~0u;
    }
    int Count(uint32_t op, uint32_t firstOperand) const {
        int n = 0;
        for (const Inst* inst : All(op)) {
            n += !inst->W.empty() && inst->W[0] == firstOperand ? 1 : 0;
        }
        return n;
    }
    std::vector<uint32_t> Capabilities() const {
        std::vector<uint32_t> list;
        for (const Inst* inst : All(OpCapability)) {
            list.push_back(inst->W[0]);
        }
        return list;
    }
    std::vector<std::string> Strings(uint32_t op, size_t from = 0) const {
        std::vector<std::string> list;
        for (const Inst* inst : All(op)) {
            std::string text(inst->W.size() * 4 - from * 4, '\0');
            std::memcpy(text.data(), inst->W.data() + from, text.size());
            list.push_back(text.c_str());
        }
        return list;
    }
    // The function control of the function named name; ~0 when there is none.
    uint32_t FunctionControl(const std::string& name) const {
        for (const Inst* inst : All(OpName)) {
            std::string text(inst->W.size() * 4 - 4, '\0');
            std::memcpy(text.data(), inst->W.data() + 1, text.size());
            if (text.c_str() == name && Def(inst->W[0]).Op == OpFunction) {
                return Def(inst->W[0]).W[2];
            }
        }
        return ~0u;
    }

private:
    std::vector<Inst> insts_;
    std::map<uint32_t, const Inst*> byId_;
};

// The module without its KHR cooperative-matrix instructions, capability and extension. Their
// results are used only among themselves, so what is left is a module of its own that the
// installed validator can check (the Vulkan memory model, the helper's other code).
std::vector<uint8_t> WithoutKhrMatrices(const std::vector<uint8_t>& module) {
    const std::vector<uint32_t> words = SpirvTest::Words(module);
    std::vector<uint32_t> kept(words.begin(), words.begin() + 5);
    for (size_t at = 5; at < words.size();) {
        const uint32_t count = words[at] >> 16;
        const uint32_t op = words[at] & 0xFFFF;
        if (count == 0 || at + count > words.size()) {
            ADD_FAILURE() << "bad instruction length at word " << at;
            break;
        }
        std::string text;
        if (op == OpExtension) {
            text.assign(reinterpret_cast<const char*>(&words[at + 1]), (count - 1) * 4);
        }
        const bool matrix = (op >= OpTypeMatrixKhr && op <= OpMulAddKhr) ||
                            (op == OpCapability && words[at + 1] == CapabilityMatrixKhr) ||
                            text.c_str() == std::string("SPV_KHR_cooperative_matrix");
        if (!matrix) {
            kept.insert(kept.end(), words.begin() + at, words.begin() + at + count);
        }
        at += count;
    }
    std::vector<uint8_t> bytes(kept.size() * 4);
    std::memcpy(bytes.data(), kept.data(), bytes.size());
    return bytes;
}

int Occurrences(const std::vector<uint32_t>& list, uint32_t value) {
    return static_cast<int>(std::count(list.begin(), list.end(), value));
}

// One matrix load as the module has it.
struct MatrixLoad {
    uint32_t Rows, Columns, Use;  // Use only for KHR
    uint32_t Offset;              // words after the window start
    uint32_t Stride;
    uint32_t Layout;  // KHR layout, or NV column-major as 0/1
};

struct Shape {
    bool Khr;
    MatrixLoad A, B, C;
};

constexpr Shape NvShape{false, {16, 16, 0, 0, 8, 0}, {16, 8, 0, 128, 8, 1}, {16, 8, 0, 192, 4, 0}};
constexpr Shape KhrShape{true, {16, 16, 0, 0, 8, 0}, {16, 16, 1, 128, 8, 1}, {16, 16, 2, 256, 8, 0}};

// Checks every multiply-add of the module against shape: three loads from the scratch window,
// the multiply-add of their values and the store over C. windowStart, when set, is the constant
// window offset every instruction must use.
void ExpectMatrixWindows(const Decoded& d, const Shape& shape, int expectedCount,
                         const std::vector<uint32_t>& windowStarts = {}) {
    const uint32_t loadOp = shape.Khr ? OpLoadKhr : OpLoadNv;
    const uint32_t mulAddOp = shape.Khr ? OpMulAddKhr : OpMulAddNv;
    const uint32_t storeOp = shape.Khr ? OpStoreKhr : OpStoreNv;
    const uint32_t typeOp = shape.Khr ? OpTypeMatrixKhr : OpTypeMatrixNv;
    const std::vector<const Inst*> mulAdds = d.All(mulAddOp);
    const std::vector<const Inst*> stores = d.All(storeOp);
    ASSERT_EQ(static_cast<int>(mulAdds.size()), expectedCount);
    ASSERT_EQ(stores.size(), mulAdds.size());
    EXPECT_EQ(static_cast<int>(d.All(loadOp).size()), 3 * expectedCount);
    EXPECT_TRUE(d.All(shape.Khr ? OpLoadNv : OpLoadKhr).empty());

    for (size_t m = 0; m < mulAdds.size(); m++) {
        SCOPED_TRACE("multiply-add " + std::to_string(m));
        const Inst& mulAdd = *mulAdds[m];
        ASSERT_EQ(mulAdd.W.size(), 5u);
        uint32_t windowOffset = 0;
        uint32_t scratch = 0;
        uint32_t cPointer = 0;
        const MatrixLoad* expected[3] = {&shape.A, &shape.B, &shape.C};
        for (int k = 0; k < 3; k++) {
            SCOPED_TRACE(std::string("matrix ") + "ABC"[k]);
            const Inst& load = d.Def(mulAdd.W[2 + static_cast<size_t>(k)]);
            ASSERT_EQ(load.Op, loadOp);
            ASSERT_EQ(load.W.size(), 5u);
            const MatrixLoad& want = *expected[k];

            const Inst& type = d.Def(load.W[0]);
            ASSERT_EQ(type.Op, typeOp);
            const Inst& component = d.Def(type.W[1]);
            EXPECT_EQ(component.Op, OpTypeFloat);
            EXPECT_EQ(component.W.at(1), 16u);
            EXPECT_EQ(d.U32(type.W[2]), 3u);  // subgroup scope
            EXPECT_EQ(d.U32(type.W[3]), want.Rows);
            EXPECT_EQ(d.U32(type.W[4]), want.Columns);
            if (shape.Khr) {
                ASSERT_EQ(type.W.size(), 6u);
                EXPECT_EQ(d.U32(type.W[5]), want.Use);
                EXPECT_EQ(d.U32(load.W[3]), want.Layout);
                EXPECT_EQ(d.U32(load.W[4]), want.Stride);
            } else {
                ASSERT_EQ(type.W.size(), 5u);
                EXPECT_EQ(d.U32(load.W[3]), want.Stride);
                EXPECT_EQ(d.Def(load.W[4]).Op, want.Layout == 1 ? OpConstantTrue : OpConstantFalse);
            }

            // Pointer: a Workgroup u32 element of the scratch at the window start plus the offset.
            const Inst& chain = d.Def(load.W[2]);
            ASSERT_EQ(chain.Op, OpAccessChain);
            ASSERT_EQ(chain.W.size(), 4u);
            const Inst& pointerType = d.Def(chain.W[0]);
            EXPECT_EQ(pointerType.Op, OpTypePointer);
            EXPECT_EQ(pointerType.W.at(1), WorkgroupStorage);
            EXPECT_EQ(d.Def(pointerType.W.at(2)).Op, OpTypeInt);
            const Inst& variable = d.Def(chain.W[2]);
            EXPECT_EQ(variable.Op, OpVariable);
            EXPECT_EQ(variable.W.at(2), WorkgroupStorage);
            if (k == 0) {
                windowOffset = chain.W[3];
                scratch = chain.W[2];
                EXPECT_EQ(want.Offset, 0u);
                if (m < windowStarts.size()) {
                    EXPECT_EQ(d.U32(windowOffset), windowStarts[m]);
                }
            } else {
                EXPECT_EQ(chain.W[2], scratch);
                const Inst& sum = d.Def(chain.W[3]);
                ASSERT_EQ(sum.Op, OpIAdd);
                EXPECT_EQ(sum.W[2], windowOffset);
                EXPECT_EQ(d.U32(sum.W[3]), want.Offset);
            }
            if (k == 2) {
                cPointer = load.W[2];
                EXPECT_EQ(mulAdd.W[0], load.W[0]);  // the result has C's type
            }
        }
        // The store writes the product over C, with C's stride and layout.
        const Inst& store = *stores[m];
        ASSERT_EQ(store.W.size(), 4u);
        EXPECT_EQ(store.W[0], cPointer);
        EXPECT_EQ(store.W[1], mulAdd.W[1]);
        if (shape.Khr) {
            EXPECT_EQ(d.U32(store.W[2]), shape.C.Layout);
            EXPECT_EQ(d.U32(store.W[3]), shape.C.Stride);
        } else {
            EXPECT_EQ(d.U32(store.W[2]), shape.C.Stride);
            EXPECT_EQ(d.Def(store.W[3]).Op, OpConstantFalse);
        }
    }
}

// Capabilities, extensions and memory model of a module holding matrix instructions of one kind.
void ExpectMatrixModule(const Decoded& d, bool khr) {
    const std::vector<uint32_t> caps = d.Capabilities();
    const std::vector<std::string> extensions = d.Strings(OpExtension);
    auto count = [&extensions](const std::string& name) {
        return static_cast<int>(std::count(extensions.begin(), extensions.end(), name));
    };
    EXPECT_EQ(Occurrences(caps, CapabilityFloat16), 1);
    EXPECT_EQ(Occurrences(caps, CapabilityMatrixNv), khr ? 0 : 1);
    EXPECT_EQ(Occurrences(caps, CapabilityMatrixKhr), khr ? 1 : 0);
    EXPECT_EQ(count("SPV_NV_cooperative_matrix"), khr ? 0 : 1);
    EXPECT_EQ(count("SPV_KHR_cooperative_matrix"), khr ? 1 : 0);
    EXPECT_EQ(count("SPV_KHR_vulkan_memory_model"), khr ? 1 : 0);
    const std::vector<const Inst*> model = d.All(OpMemoryModel);
    ASSERT_EQ(model.size(), 1u);
    EXPECT_EQ(model[0]->W, (std::vector<uint32_t>{0 /* Logical */, khr ? 3u /* Vulkan */ : 1u /* GLSL450 */}));
    if (khr) {
        ASSERT_GE(caps.size(), 2u);
        EXPECT_EQ(caps[caps.size() - 2], CapabilityVulkanMemoryModel);
        EXPECT_EQ(caps.back(), CapabilityVulkanMemoryModelDeviceScope);
    } else {
        EXPECT_EQ(Occurrences(caps, CapabilityVulkanMemoryModel), 0);
    }
}

// A compute shader of two warps whose warp 1 runs the guest's tensor multiply-add on fragments
// read from storage buffer 1 and stores the two result words back, translated with the helper
// of cooperative-matrix mode 1 (NV) or 2 (KHR).
std::vector<uint8_t> TranslateTensorShader(int mode) {
    namespace PIR = PassBuild::IR;
    using PassBuild::I;
    using PassBuild::SK;
    PIR::IrArena arena;
    PassBuild::Build b(arena, 1);
    PassBuild::Resources r(ShaderStage::Compute);
    r.Helpers =
        std::make_unique<Sh::Translation::HelperFunctionManager>(arena, r.Functions, mode, ShaderStage::Compute);
    const int wordsPerWarp = mode == 2 ? 384 : 256;
    const int scratch = r.Manager.GetHmmaScratchMemoryId(2, wordsPerWarp);

    std::vector<PIR::Operand*> sources{b.C(scratch)};
    sources.push_back(b.Load(0, SK::Input, {b.C(static_cast<int>(PIR::IoVariable::SubgroupLaneId))}));
    sources.push_back(b.C(wordsPerWarp));
    for (int i = 0; i < 8; i++) {
        sources.push_back(b.Load(0, SK::StorageBuffer, {b.C(1), b.C(0), b.C(i)}));
    }
    PIR::Operation* tensor = b.Node(0, I::MatrixMultiplyAdd, sources);
    PIR::Operand* d0 = b.Local();
    PIR::Operand* d1 = b.Local();
    tensor->AppendDests({d0, d1});
    for (int i = 0; i < 2; i++) {
        PIR::Operation* store = PIR::Operation::New(arena, I::Store, SK::StorageBuffer, nullptr,
                                                    {b.C(1), b.C(0), b.C(8 + i), i == 0 ? d0 : d1});
        b.Block(0)->Operations.AddLast(store);
    }
    b.Return(0);
    r.Functions[0] = b.Function(0, 0);

    Sh::Translation::TransformContext context = r.Context(arena, b.Blocks(), ShaderStage::Compute);
    Sh::Translation::Transforms::TransformPasses::RunPass(context);
    EXPECT_EQ(r.Functions.size(), 2u);

    ProgramBuilder p;
    p.Compute(64, 1, 1);
    p.Properties = r.Manager.Properties();
    AddStorage(p, 1);
    TestSupport::TestStructuringServices services;
    p.Program = Sh::StructuredIr::StructuredProgram::MakeStructuredProgram(
        arena, r.Functions, services, Sh::StructuredIr::TargetLanguage::Spirv, false, false);
    return p.Generate();
}

TEST(CooperativeMatrix, NvHelperLoadsTheWindowMultipliesAndStoresOverC) {
    const std::vector<uint8_t> module = TranslateTensorShader(1);
    EXPECT_EQ(SpirvTest::Validate(module, "vulkan1.1"), "");
    const Decoded d(module);
    ExpectMatrixModule(d, false);
    ExpectMatrixWindows(d, NvShape, 1);
    EXPECT_EQ(d.FunctionControl("pelk_hmma16816_f16"), 0u);  // inlined as usual

    const std::string dis = SpirvTest::DisassembleFriendly(module);
    EXPECT_EQ(Count(dis, "OpCooperativeMatrixLoadNV"), 3);
    EXPECT_NE(LinesWith(dis, {"OpCooperativeMatrixLoadNV", "%uint_8 %true"}), "");
    EXPECT_EQ(Count(dis, "%uint_8 %false"), 1);
    EXPECT_NE(LinesWith(dis, {"OpCooperativeMatrixLoadNV", "%uint_4 %false"}), "");
    EXPECT_NE(LinesWith(dis, {"OpIAdd %uint", "%uint_128"}), "");
    EXPECT_NE(LinesWith(dis, {"OpIAdd %uint", "%uint_192"}), "");
    EXPECT_EQ(Count(dis, "OpCooperativeMatrixMulAddNV"), 1);
    EXPECT_NE(LinesWith(dis, {"OpCooperativeMatrixStoreNV", "%uint_4 %false"}), "");
    EXPECT_EQ(Count(dis, "OpTypeCooperativeMatrixNV"), 2);  // B and C share one type
}

// Not validated: the installed spirv-val does not know the KHR cooperative-matrix instructions.
TEST(CooperativeMatrix, KhrHelperUsesSquareMatricesAndTheVulkanMemoryModel) {
    const std::vector<uint8_t> module = TranslateTensorShader(2);
    const Decoded d(module);
    ExpectMatrixModule(d, true);
    ExpectMatrixWindows(d, KhrShape, 1);
    EXPECT_EQ(static_cast<int>(d.All(OpTypeMatrixKhr).size()), 3);
    // The 384-word window keeps the helper a function of its own.
    EXPECT_EQ(d.FunctionControl("pelk_hmma16816_f16"), 2u);
    // Everything around the matrix instructions is valid under the Vulkan memory model.
    EXPECT_EQ(SpirvTest::Validate(WithoutKhrMatrices(module), "vulkan1.1"), "");
}

// Two matrix instructions of one kind at constant windows: one set of capabilities and one
// extension, each instruction on its own window.
TEST(CooperativeMatrix, TwoInstructionsOfOneKindAddTheCapabilitiesOnce) {
    for (bool khr : {false, true}) {
        SCOPED_TRACE(khr ? "KHR" : "NV");
        ProgramBuilder b;
        b.Compute(32, 1, 1);
        const int id = b.Properties.AddSharedMemory(MemoryDefinition("hmma_scratch", U32Array, 768));
        StructuredFunction& main = b.AddFunction();
        const Instruction inst = khr ? Instruction::MatrixMultiplyAddSharedKhr : Instruction::MatrixMultiplyAddShared;
        b.Add(main.MainBlock, b.Op(inst, {b.Const(id), b.Const(0)}));
        b.Add(main.MainBlock, b.Op(inst, {b.Const(id), b.Const(384)}));
        const std::vector<uint8_t> module = b.Generate();
        EXPECT_EQ(SpirvTest::Validate(khr ? WithoutKhrMatrices(module) : module, "vulkan1.1"), "");
        const Decoded d(module);
        ExpectMatrixModule(d, khr);
        ExpectMatrixWindows(d, khr ? KhrShape : NvShape, 2, {0, 384});
    }
}

// The switch to the Vulkan memory model keeps the physical addressing of raw global memory.
TEST(CooperativeMatrix, KhrModuleWithRawGlobalMemoryKeepsPhysicalAddressing) {
    ProgramBuilder b;
    b.Properties.UsesRawGlobalMemory = true;
    const int id = b.Properties.AddSharedMemory(MemoryDefinition("hmma_scratch", U32Array, 384));
    StructuredFunction& main = b.AddFunction();
    b.Add(main.MainBlock, b.Op(Instruction::MatrixMultiplyAddSharedKhr, {b.Const(id), b.Const(0)}));
    const Decoded d(b.Generate());
    const std::vector<const Inst*> model = d.All(OpMemoryModel);
    ASSERT_EQ(model.size(), 1u);
    EXPECT_EQ(model[0]->W, (std::vector<uint32_t>{5348 /* PhysicalStorageBuffer64 */, 3 /* Vulkan */}));
}

TEST(CooperativeMatrix, ScratchThatIsNoOperandOrNotDeclaredFails) {
    struct Case {
        bool operand;
        const char* message;
    };
    const Case cases[] = {
        {false, "Unable to cast source 0 of {} to an operand."},
        {true, "The given key '5' was not present in the dictionary."},
    };
    for (Instruction inst : {Instruction::MatrixMultiplyAddShared, Instruction::MatrixMultiplyAddSharedKhr}) {
        for (const Case& c : cases) {
            ProgramBuilder b;
            b.Properties.AddSharedMemory(MemoryDefinition("hmma_scratch", U32Array, 384));
            StructuredFunction& main = b.AddFunction();
            AstNode* memory =
                c.operand ? static_cast<AstNode*>(b.Const(5)) : b.Op(Instruction::Add, {b.Const(0), b.Const(0)});
            b.Add(main.MainBlock, b.Op(inst, {memory, b.Const(0)}));
            const std::string message = fmt::format(fmt::runtime(c.message), inst);
            try {
                b.Generate();
                ADD_FAILURE() << message;
            } catch (const TranslatorException& e) {
                EXPECT_EQ(e.Kind(), FailureKind::InvalidOperation);
                EXPECT_EQ(e.Message(), message);
            }
        }
    }
}

}  // namespace
}  // namespace CodeGenTest
