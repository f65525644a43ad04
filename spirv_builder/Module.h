#pragma once

// One SPIR-V module under construction: sections, result ids, de-duplication of types, constants
// and extended-instruction imports, the builder operations and the binary writer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spirv_builder/BuilderTables.h"
#include "spirv_builder/GeneratorPool.h"
#include "spirv_builder/Operands.h"
#include "spirv_builder/Spirv.h"

namespace Spv::Generator {

// Version words of the module header.
inline constexpr uint32_t SpirvVersion13 = 0x00010300u;
inline constexpr uint32_t SpirvVersion14 = 0x00010400u;

// Result ids are given in call order from one counter: a builder whose instruction has a result
// takes the next id before anything else, so never nest builder calls in one argument list.
// Types and constants are de-duplicated by content: a builder may return the earlier equal
// declaration or a new object that carries its id; key anything on Id(), not on the object.
// Returned instructions stay open (operands may be appended) until Generate writes the module.
// A module is used by the thread that made it; literal conversions (Lit) on that thread draw
// from its literal pool (they take no id, so they may stand inside a builder's argument list).
class Module {
public:
    // Makes the literal pool the calling thread's current one. A missing pool is made (and owned)
    // by the module as GeneratorPool(1000, 200).
    explicit Module(uint32_t version, GeneratorPool<Instruction>* instructionPool = nullptr,
                    GeneratorPool<LiteralInteger>* literalPool = nullptr);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // ---- Module-level operations ----
    void AddCapability(Capability capability);
    void AddExtension(std::string_view name);
    void SetMemoryModel(AddressingModel addressingModel, MemoryModel memoryModel);
    // The OpExtInstImport for name, created with the next id on the first request.
    Instruction* AddExtInstImport(std::string_view name);
    void AddEntryPoint(ExecutionModel executionModel, Instruction* function, std::string_view name,
                       OperandList interfaces);
    void AddExecutionMode(Instruction* function, ExecutionMode mode, OperandList parameters = {});
    // Unless force is set, an equal earlier declaration lends its id and the instruction is not
    // placed; otherwise the instruction takes the next id and joins the type list.
    Instruction* AddTypeDeclaration(Instruction* type, bool forceIdAllocation);
    // An equal earlier constant lends its id (not placed); otherwise the next id, recorded.
    Instruction* AddConstant(Instruction* constant);
    // Give the instruction the next id (also when it has one) and place it.
    Instruction* AddLabel(Instruction* label);
    Instruction* AddLocalVariable(Instruction* variable);
    Instruction* AddGlobalVariable(Instruction* variable);
    // Appends an OpFunction to the function definitions; its id is kept.
    Instruction* AddFunction(Instruction* function);

    // Writes the module. Rewinds both pools and, if it is this module's, clears the thread's
    // current literal pool: no instruction or literal of this module may be used afterwards, and
    // the module refuses further calls (InvalidOperationException). Fails with InvalidOperationException on an unbound
    // instruction operand (then nothing is rewound).
    std::vector<uint8_t> Generate();

    uint32_t Bound() const { return bound_; }
    // The global variables in the order they were added (AddGlobalVariable).
    const std::vector<Instruction*>& GlobalVariables() const { return globals_; }
    uint32_t Version() const { return version_; }

    // ---- Types (placed through AddTypeDeclaration) ----
    Instruction* TypeVoid();
    Instruction* TypeBool();
    Instruction* TypeSampler();
    Instruction* TypeInt(IOperand* width, IOperand* signedness, bool forceIdAllocation = false);
    Instruction* TypeFloat(IOperand* width, bool forceIdAllocation = false);
    Instruction* TypeVector(Instruction* componentType, IOperand* componentCount, bool forceIdAllocation = false);
    Instruction* TypeImage(Instruction* sampledType, Dim dim, IOperand* depth, IOperand* arrayed,
                           IOperand* multisampled, IOperand* sampled, ImageFormat imageFormat);
    Instruction* TypeSampledImage(Instruction* imageType, bool forceIdAllocation = false);
    Instruction* TypeArray(Instruction* elementType, IOperand* length, bool forceIdAllocation = false);
    Instruction* TypeRuntimeArray(Instruction* elementType, bool forceIdAllocation = false);
    Instruction* TypeStruct(bool forceIdAllocation, OperandList memberTypes);
    Instruction* TypePointer(StorageClass storageClass, Instruction* type, bool forceIdAllocation = false);
    Instruction* TypeFunction(Instruction* returnType, bool forceIdAllocation, OperandList parameterTypes);
    Instruction* TypeCooperativeMatrixNV(Instruction* componentType, IOperand* scope, IOperand* rows,
                                         IOperand* columns);
    Instruction* TypeCooperativeMatrixKHR(Instruction* componentType, IOperand* scope, IOperand* rows,
                                          IOperand* columns, IOperand* use);

    // ---- Constants (placed through AddConstant) ----
    Instruction* Constant(Instruction* resultType, IOperand* value);
    Instruction* ConstantComposite(Instruction* resultType, OperandList constituents);
    Instruction* ConstantTrue(Instruction* resultType);
    Instruction* ConstantFalse(Instruction* resultType);
    Instruction* ConstantNull(Instruction* resultType);

    // ---- Debug and annotations ----
    Instruction* Name(IOperand* target, std::string_view name);
    Instruction* MemberName(Instruction* type, IOperand* member, std::string_view name);
    Instruction* Decorate(IOperand* target, Decoration decoration);
    Instruction* Decorate(IOperand* target, Decoration decoration, IOperand* extra);
    Instruction* MemberDecorate(Instruction* type, IOperand* member, Decoration decoration);
    Instruction* MemberDecorate(Instruction* type, IOperand* member, Decoration decoration, IOperand* extra);

    // ---- Unplaced: Function (AddFunction), Variable (AddLocalVariable/AddGlobalVariable, which
    // give it a second id), Label (AddLabel, which gives its id) ----
    Instruction* Function(Instruction* resultType, FunctionControlMask control, Instruction* functionType);
    Instruction* Variable(Instruction* resultType, StorageClass storageClass, IOperand* initializer = nullptr);
    Instruction* Label();

    // ---- Function body, with a result (appended to the function definitions) ----
    Instruction* FunctionParameter(Instruction* resultType);

#define SPV_DECLARE_UNARY(name) Instruction* name(Instruction* resultType, IOperand* value);
#define SPV_DECLARE_BINARY(name) Instruction* name(Instruction* resultType, IOperand* a, IOperand* b);
#define SPV_DECLARE_TERNARY(name) Instruction* name(Instruction* resultType, IOperand* a, IOperand* b, IOperand* c);
#define SPV_DECLARE_QUATERNARY(name)                                                                                   \
    Instruction* name(Instruction* resultType, IOperand* a, IOperand* b, IOperand* c, IOperand* d);
    SPV_UNARY_BUILDERS(SPV_DECLARE_UNARY)
    SPV_BINARY_BUILDERS(SPV_DECLARE_BINARY)
    SPV_TERNARY_BUILDERS(SPV_DECLARE_TERNARY)
    SPV_QUATERNARY_BUILDERS(SPV_DECLARE_QUATERNARY)
#undef SPV_DECLARE_UNARY
#undef SPV_DECLARE_BINARY
#undef SPV_DECLARE_TERNARY
#undef SPV_DECLARE_QUATERNARY

    Instruction* AccessChain(Instruction* resultType, IOperand* base, IOperand* index);
    Instruction* AccessChain(Instruction* resultType, IOperand* base, IOperand* index0, IOperand* index1);
    Instruction* AccessChain(Instruction* resultType, IOperand* base, IOperand* index0, IOperand* index1,
                             IOperand* index2);
    Instruction* AccessChain(Instruction* resultType, IOperand* base, OperandList indexes);
    Instruction* AtomicCompareExchange(Instruction* resultType, IOperand* pointer, IOperand* memoryScope,
                                       IOperand* equalSemantics, IOperand* unequalSemantics, IOperand* value,
                                       IOperand* comparator);
    Instruction* FunctionCall(Instruction* resultType, Instruction* function, OperandList arguments);
    Instruction* CompositeConstruct(Instruction* resultType, OperandList constituents);
    Instruction* CompositeExtract(Instruction* resultType, IOperand* composite, OperandList indexes);
    Instruction* VectorShuffle(Instruction* resultType, IOperand* vector1, IOperand* vector2, OperandList components);
    // Value and parent-label pairs, flattened.
    Instruction* Phi(Instruction* resultType, OperandList pairs);
    Instruction* ExtInst(Instruction* resultType, Instruction* set, IOperand* instruction, OperandList operands);
    // The mask literal follows the pointer unless it is Absent.
    Instruction* Load(Instruction* resultType, IOperand* pointer,
                      MemoryAccessMask memoryAccess = Absent<MemoryAccessMask>);

    // Optional image operands: unless the mask is Absent, the mask literal and then the ids.
    Instruction* ImageSampleImplicitLod(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                        ImageOperandsMask mask = Absent<ImageOperandsMask>,
                                        OperandList imageOperands = {});
    Instruction* ImageFetch(Instruction* resultType, IOperand* image, IOperand* coordinate,
                            ImageOperandsMask mask = Absent<ImageOperandsMask>, OperandList imageOperands = {});
    Instruction* ImageSampleDrefImplicitLod(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                            IOperand* depthReference,
                                            ImageOperandsMask mask = Absent<ImageOperandsMask>,
                                            OperandList imageOperands = {});
    Instruction* ImageDrefGather(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                 IOperand* depthReference, ImageOperandsMask mask = Absent<ImageOperandsMask>,
                                 OperandList imageOperands = {});
    Instruction* ImageGather(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate, IOperand* component,
                             ImageOperandsMask mask = Absent<ImageOperandsMask>, OperandList imageOperands = {});
    // The mask literal always, then the ids.
    Instruction* ImageRead(Instruction* resultType, IOperand* image, IOperand* coordinate, ImageOperandsMask mask,
                           OperandList imageOperands = {});
    // The mask literal always; the ids unless the mask is Absent.
    Instruction* ImageSampleExplicitLod(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                        ImageOperandsMask mask, OperandList imageOperands);
    Instruction* ImageSampleDrefExplicitLod(Instruction* resultType, IOperand* sampledImage, IOperand* coordinate,
                                            IOperand* depthReference, ImageOperandsMask mask,
                                            OperandList imageOperands);

    // ---- Function body, without a result ----
#define SPV_DECLARE_NULLARY(name) Instruction* name();
    SPV_NULLARY_STATEMENT_BUILDERS(SPV_DECLARE_NULLARY)
#undef SPV_DECLARE_NULLARY
    Instruction* Store(IOperand* pointer, IOperand* object, MemoryAccessMask memoryAccess = Absent<MemoryAccessMask>);
    Instruction* Branch(Instruction* targetLabel);
    Instruction* BranchConditional(IOperand* condition, Instruction* trueLabel, Instruction* falseLabel,
                                   OperandList branchWeights = {});
    Instruction* LoopMerge(Instruction* mergeBlock, Instruction* continueTarget, LoopControlMask loopControl);
    Instruction* SelectionMerge(Instruction* mergeBlock, SelectionControlMask selectionControl);
    Instruction* ReturnValue(IOperand* value);
    Instruction* ControlBarrier(IOperand* executionScope, IOperand* memoryScope, IOperand* semantics);
    Instruction* MemoryBarrier(IOperand* memoryScope, IOperand* semantics);
    Instruction* ImageWrite(IOperand* image, IOperand* coordinate, IOperand* texel, ImageOperandsMask mask,
                            OperandList imageOperands = {});
    Instruction* CooperativeMatrixStoreNV(IOperand* pointer, IOperand* object, IOperand* stride, IOperand* columnMajor);
    Instruction* CooperativeMatrixStoreKHR(IOperand* pointer, IOperand* object, IOperand* memoryLayout,
                                           IOperand* stride);
    Instruction* EmitMeshTasksEXT(IOperand* groupCountX, IOperand* groupCountY, IOperand* groupCountZ,
                                  IOperand* payload);
    Instruction* SetMeshOutputsEXT(IOperand* vertexCount, IOperand* primitiveCount);

    // ---- GLSL.std.450 (imports "GLSL.std.450" on first use) ----
#define SPV_DECLARE_GLSL_UNARY(name) Instruction* Glsl##name(Instruction* resultType, IOperand* x);
#define SPV_DECLARE_GLSL_BINARY(name) Instruction* Glsl##name(Instruction* resultType, IOperand* x, IOperand* y);
#define SPV_DECLARE_GLSL_TERNARY(name)                                                                                 \
    Instruction* Glsl##name(Instruction* resultType, IOperand* x, IOperand* y, IOperand* z);
    SPV_GLSL_UNARY_BUILDERS(SPV_DECLARE_GLSL_UNARY)
    SPV_GLSL_BINARY_BUILDERS(SPV_DECLARE_GLSL_BINARY)
    SPV_GLSL_TERNARY_BUILDERS(SPV_DECLARE_GLSL_TERNARY)
#undef SPV_DECLARE_GLSL_UNARY
#undef SPV_DECLARE_GLSL_BINARY
#undef SPV_DECLARE_GLSL_TERNARY

protected:
    // A fresh instruction from the pool (Set already called); fails once the module was written.
    Instruction* NewInstruction(Op opcode, uint32_t id, Instruction* resultType);
    uint32_t TakeId() { return bound_++; }
    // A one-word Int32 literal from this module's literal pool.
    LiteralInteger* EnumLiteral(uint32_t value);
    LiteralString* MakeString(std::string_view text);
    Instruction* AppendToBody(Instruction* instruction);
    // What a de-duplicated declaration returns: the earlier equal one, the duplicate going back
    // to the pool, or (when the pool cannot take it back) the duplicate with the earlier id.
    Instruction* Reuse(Instruction* duplicate, Instruction* earlier);
    void CheckOpen() const;

private:
    struct TypeKey {
        Instruction* instruction;
        uint32_t hash;
        bool operator==(const TypeKey& other) const;
    };
    struct KeyHash {
        size_t operator()(const TypeKey& key) const { return key.hash; }
    };
    // The constants made so far, found by content: a flat open-addressing table of (instruction,
    // hash) pairs, at most half full, so that a lookup in a module of many constants touches one
    // or two slots and the instructions whose hashes match.
    class ConstantTable {
    public:
        // The constant equal to constant (opcode, operands and result type), or null.
        Instruction* Find(const Instruction& constant, uint32_t hash) const;
        // constant must not be present.
        void Add(Instruction* constant, uint32_t hash);

    private:
        struct Slot {
            Instruction* instruction = nullptr;
            uint32_t hash = 0;
        };
        size_t SlotOf(uint32_t hash) const {
            return static_cast<size_t>((uint64_t{hash} * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
        }
        void Grow();

        std::vector<Slot> slots_;  // size 0 or a power of two
        size_t count_ = 0;
    };
    struct ImportEntry {
        std::string name;
        Instruction* instruction;
    };
    // What the most frequent type builders returned before, by their arguments, so that a repeated
    // request skips making, hashing and giving back a duplicate. Reset whenever a forced
    // declaration may take over an entry of the type map.
    struct FrequentTypes {
        struct PointerEntry {
            const Instruction* pointee;
            uint32_t storageClass;
            Instruction* pointer;
        };
        Instruction* voidType = nullptr;
        Instruction* boolType = nullptr;
        Instruction* ints[4][2] = {};  // width 8, 16, 32, 64; signedness 0, 1
        Instruction* floats[4] = {};   // width 8, 16, 32, 64
        std::array<PointerEntry, 64> pointers{};
    };

    Instruction* BodyWithResult(Op opcode, Instruction* resultType, std::initializer_list<IOperand*> operands);
    Instruction* Statement(Op opcode, std::initializer_list<IOperand*> operands);
    Instruction* GlslInstruction(uint32_t number, Instruction* resultType, std::initializer_list<IOperand*> operands);
    void AppendOptionalImageOperands(Instruction* instruction, ImageOperandsMask mask, OperandList imageOperands);
    // The capability, extension, import and memory-model instructions, made for writing.
    std::vector<const Instruction*> Preamble();
    // Types, global variables and constants in id order.
    std::vector<const Instruction*> Declarations() const;
    // Visits every instruction of the module in writing order.
    template <class Visit>
    void ForEachInstruction(const std::vector<const Instruction*>& preamble,
                            const std::vector<const Instruction*>& declarations, Visit visit) const;

    std::unique_ptr<GeneratorPool<Instruction>> ownedInstructionPool_;
    std::unique_ptr<GeneratorPool<LiteralInteger>> ownedLiteralPool_;
    GeneratorPool<Instruction>* instructionPool_;
    GeneratorPool<LiteralInteger>* literalPool_;

    uint32_t version_;
    uint32_t bound_ = 1;
    bool written_ = false;

    std::vector<Capability> capabilities_;
    std::vector<std::string> extensions_;
    std::vector<ImportEntry> extInstImports_;  // insertion order; looked up by name (few entries)
    AddressingModel addressingModel_ = AddressingModel::Logical;
    MemoryModel memoryModel_ = MemoryModel::Simple;
    std::vector<Instruction*> entryPoints_;
    std::vector<Instruction*> executionModes_;
    std::vector<Instruction*> debug_;
    std::vector<Instruction*> annotations_;
    std::unordered_map<TypeKey, Instruction*, KeyHash> typeMap_;
    std::vector<Instruction*> types_;
    std::vector<Instruction*> globals_;
    ConstantTable constantMap_;
    std::vector<Instruction*> constants_;
    std::vector<Instruction*> functionDeclarations_;
    std::deque<Instruction*> functionDefinitions_;  // grows without moving what it holds
    std::deque<LiteralString> strings_;
    FrequentTypes frequentTypes_;
    // What Constant returned before for a result type and a numeric literal (constants are never
    // replaced in the constant map, so an entry stays right).
    struct ConstantEntry {
        const Instruction* resultType;
        uint64_t data;
        IntegerType type;
        Instruction* constant;
    };
    std::array<ConstantEntry, 256> frequentConstants_{};
};

}  // namespace Spv::Generator
