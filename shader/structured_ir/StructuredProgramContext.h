#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "shader/structured_ir/GotoElimination.h"
#include "shader/structured_ir/StructuredProgramInfo.h"
#include "shader/translator/IntermediateRepresentation/BasicBlock.h"
#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::StructuredIr {

enum class TargetLanguage : std::int32_t {
    Glsl = 0,
    Spirv = 1,
};

// What structuring asks of the translation core: facts of the shader definitions and the
// attribute usage, and the constant-buffer bindings of the resource manager.
class IStructuringServices {
public:
    // The shader is a geometry passthrough shader.
    virtual bool IsGeometryPassthrough() const = 0;
    // Bit i: user attribute i is passed through (read only under geometry passthrough).
    virtual std::uint32_t PassthroughAttributeMask() const = 0;
    virtual bool HasPerLocationInputOrOutput(IR::IoVariable variable, bool isOutput) const = 0;
    virtual bool HasTransformFeedbackOutputs(bool isOutput) const = 0;
    virtual int GetTransformFeedbackOutputComponents(int location, int component) const = 0;
    // The binding of constant-buffer slot 0..31 (declared on first use).
    virtual int GetConstantBufferBinding(int slot) = 0;
    // Records a constant-buffer binding as used (only used bindings get descriptors).
    virtual void SetUsedConstantBufferBinding(int binding) = 0;

protected:
    ~IStructuringServices() = default;
};

// State of one structuring walk: the program being built and, per function, the nesting of
// the blocks made so far.
class StructuredProgramContext {
public:
    StructuredProgramContext(IStructuringServices& services, bool debugMode, bool ampere);
    // Gives the IR locals their values back.
    ~StructuredProgramContext();
    StructuredProgramContext(const StructuredProgramContext&) = delete;
    StructuredProgramContext& operator=(const StructuredProgramContext&) = delete;

    StructuredProgramInfo& Info() { return *info_; }
    std::unique_ptr<StructuredProgramInfo> TakeInfo() { return std::move(info_); }
    AstArena& Arena() { return *info_->Arena; }
    IStructuringServices& Services() { return services_; }
    bool DebugMode() const { return debugMode_; }
    bool Ampere() const { return ampere_; }

    StructuredFunction& CurrentFunction() { return *currentFunction_; }
    AstBlock* CurrentBlock() const { return currentBlock_; }
    std::vector<GotoStatement>& Gotos() { return gotos_; }
    // Position in Arena().Blocks() of the current function's first block.
    std::size_t FirstBlockOfFunction() const { return firstBlock_; }

    void EnterFunction(int blockCount, std::string name, AggregateType returnType,
                       std::vector<AggregateType> inArguments, std::vector<AggregateType> outArguments);
    // Appends the current function to the program.
    void LeaveFunction();
    // Closes the blocks that end at block, places its label, opens the loops it heads.
    void EnterBlock(IR::BasicBlock* block);
    // Turns the block's final branch into an If block or a goto.
    void LookForIfStatements(IR::BasicBlock* block, IR::Operation* branch);

    // Appends node to the current block.
    void AddNode(AstNode* node) { currentBlock_->AddLast(node); }

    // A new local of the given type, added to the function's locals.
    AstOperand* NewTemp(AggregateType type);
    // Null for null; a fresh operand for non-locals; one operand per IR local.
    AstOperand* GetOperand(IR::Operand* operand);
    // An operation's source: a constant-buffer operand becomes a Load of its binding; a constant
    // is the function's one operand of that value (sources are only read, never changed);
    // others as GetOperand.
    AstNode* GetOperandOrCbLoad(IR::Operand* operand);

private:
    struct BlockState {
        AstBlock* Block;
        int EndIndex;
        int LoopEndIndex;
    };

    void LookForDoWhileStatements(IR::BasicBlock* block);
    void NewBlock(AstBlockType type, AstNode* condition, int endIndex);
    AstNode* GetBranchCond(AstBlockType type, IR::Operation* branch);
    AstAssignment* GetGotoTempAsg(int index);
    AstAssignment* FindGotoTempAsg(int index) const;
    AstOperand* SharedConstant(std::int32_t value);
    void AddGotoTempReset(IR::BasicBlock* block, AstAssignment* assignment);
    void PushState();

    IStructuringServices& services_;
    bool debugMode_;
    bool ampere_;
    std::unique_ptr<StructuredProgramInfo> info_;

    // By block index: the block is a loop's last block (its back edge became the loop's condition).
    std::vector<bool> loopTails_;
    std::vector<BlockState> blockStack_;
    // The current function's IR locals met so far and their syntax-tree operands. While a local
    // is listed, its Value holds its position + 1 (the value it had is its tree operand's, given
    // back when the function is left): finding a local reads only what GetOperand reads anyway.
    struct KnownLocal {
        IR::Operand* Operand;
        AstOperand* Local;
    };
    void ForgetLocals();
    std::deque<KnownLocal> knownLocals_;  // grows without copying or spare room
    // The current function's source constants by value: open addressing over a power-of-two
    // table, an empty slot has a null operand. It is only searched, never walked.
    struct ConstantSlot {
        std::int32_t Value;
        AstOperand* Operand;
    };
    std::vector<ConstantSlot> constants_;
    std::size_t constantCount_ = 0;
    void GrowConstants();
    // By target block index (null: none yet); entries are made as blocks are entered, so the
    // table is read in block order.
    std::vector<AstAssignment*> gotoTempAsgs_;
    std::vector<GotoStatement> gotos_;
    AstBlock* currentBlock_ = nullptr;
    int currentEndIndex_ = 0;
    int loopEndIndex_ = 0;
    std::size_t firstBlock_ = 0;
    std::unique_ptr<StructuredFunction> currentFunction_;
};

}  // namespace Vesmorn::Graphics::Shader::StructuredIr
