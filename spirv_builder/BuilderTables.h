/*
 * Lists SPIR-V instruction names as X-macros, grouped by operand shape, and produces no code until
 * a list is expanded. The user passes a macro as X; the list applies it to each name in turn, with
 * no separator between, so X must supply its own commas or semicolons. One list can thus yield
 * both declarations and definitions that stay in step. The list a name stands in fixes its operand
 * count, so moving a name changes what is generated for it. Every entry but a list's last needs
 * its trailing backslash, and a line comment inside a list would swallow the entries after it.
 */
#pragma once

// The builder operations of Module, by shape. Each entry is the instruction's grammar name without
// "Op"; the opcode is Opcodes::Op<name>. GLSL.std.450 entries give the name after "Glsl"; the
// instruction number is GLSLstd450<name>.

// Result type and one operand (the value; the sampled image or image for the image forms).
#define SPV_UNARY_BUILDERS(X)                                                                                          \
    X(ConvertFToU)                                                                                                     \
    X(ConvertFToS)                                                                                                     \
    X(ConvertSToF)                                                                                                     \
    X(ConvertUToF)                                                                                                     \
    X(UConvert)                                                                                                        \
    X(FConvert)                                                                                                        \
    X(ConvertUToPtr)                                                                                                   \
    X(Bitcast)                                                                                                         \
    X(SNegate)                                                                                                         \
    X(FNegate)                                                                                                         \
    X(Not)                                                                                                             \
    X(BitReverse)                                                                                                      \
    X(BitCount)                                                                                                        \
    X(All)                                                                                                             \
    X(IsNan)                                                                                                           \
    X(LogicalNot)                                                                                                      \
    X(DPdx)                                                                                                            \
    X(DPdy)                                                                                                            \
    X(Image)                                                                                                           \
    X(ImageQuerySize)                                                                                                  \
    X(ImageQueryLevels)                                                                                                \
    X(ImageQuerySamples)

// Result type and two operands.
#define SPV_BINARY_BUILDERS(X)                                                                                         \
    X(IAdd)                                                                                                            \
    X(FAdd)                                                                                                            \
    X(ISub)                                                                                                            \
    X(FSub)                                                                                                            \
    X(IMul)                                                                                                            \
    X(FMul)                                                                                                            \
    X(UDiv)                                                                                                            \
    X(SDiv)                                                                                                            \
    X(FDiv)                                                                                                            \
    X(UMod)                                                                                                            \
    X(FMod)                                                                                                            \
    X(UMulExtended)                                                                                                    \
    X(SMulExtended)                                                                                                    \
    X(ShiftRightLogical)                                                                                               \
    X(ShiftRightArithmetic)                                                                                            \
    X(ShiftLeftLogical)                                                                                                \
    X(BitwiseOr)                                                                                                       \
    X(BitwiseXor)                                                                                                      \
    X(BitwiseAnd)                                                                                                      \
    X(LogicalNotEqual)                                                                                                 \
    X(LogicalOr)                                                                                                       \
    X(LogicalAnd)                                                                                                      \
    X(IEqual)                                                                                                          \
    X(INotEqual)                                                                                                       \
    X(UGreaterThan)                                                                                                    \
    X(SGreaterThan)                                                                                                    \
    X(UGreaterThanEqual)                                                                                               \
    X(SGreaterThanEqual)                                                                                               \
    X(ULessThan)                                                                                                       \
    X(SLessThan)                                                                                                       \
    X(ULessThanEqual)                                                                                                  \
    X(SLessThanEqual)                                                                                                  \
    X(FOrdEqual)                                                                                                       \
    X(FOrdNotEqual)                                                                                                    \
    X(FOrdLessThan)                                                                                                    \
    X(FOrdGreaterThan)                                                                                                 \
    X(FOrdLessThanEqual)                                                                                               \
    X(FOrdGreaterThanEqual)                                                                                            \
    X(VectorExtractDynamic)                                                                                            \
    X(SampledImage)                                                                                                    \
    X(ImageQuerySizeLod)                                                                                               \
    X(ImageQueryLod)                                                                                                   \
    X(GroupNonUniformAll)                                                                                              \
    X(GroupNonUniformAny)                                                                                              \
    X(GroupNonUniformAllEqual)                                                                                         \
    X(GroupNonUniformBallot)

// Result type and three operands.
#define SPV_TERNARY_BUILDERS(X)                                                                                        \
    X(Select)                                                                                                          \
    X(BitFieldSExtract)                                                                                                \
    X(BitFieldUExtract)                                                                                                \
    X(ImageTexelPointer)                                                                                               \
    X(AtomicIIncrement)                                                                                                \
    X(AtomicIDecrement)                                                                                                \
    X(GroupNonUniformShuffle)                                                                                          \
    X(GroupNonUniformShuffleXor)                                                                                       \
    X(GroupNonUniformShuffleUp)                                                                                        \
    X(GroupNonUniformShuffleDown)                                                                                      \
    X(CooperativeMatrixMulAddNV)                                                                                       \
    X(CooperativeMatrixMulAddKHR)                                                                                      \
    X(CooperativeMatrixLoadNV)                                                                                         \
    X(CooperativeMatrixLoadKHR)

// Result type and four operands.
#define SPV_QUATERNARY_BUILDERS(X)                                                                                     \
    X(BitFieldInsert)                                                                                                  \
    X(AtomicExchange)                                                                                                  \
    X(AtomicIAdd)                                                                                                      \
    X(AtomicSMin)                                                                                                      \
    X(AtomicUMin)                                                                                                      \
    X(AtomicSMax)                                                                                                      \
    X(AtomicUMax)                                                                                                      \
    X(AtomicAnd)                                                                                                       \
    X(AtomicOr)                                                                                                        \
    X(AtomicXor)                                                                                                       \
    X(AtomicFAddEXT)

// No result and no operand.
#define SPV_NULLARY_STATEMENT_BUILDERS(X)                                                                              \
    X(Return)                                                                                                          \
    X(Kill)                                                                                                            \
    X(FunctionEnd)                                                                                                     \
    X(EmitVertex)                                                                                                      \
    X(EndPrimitive)                                                                                                    \
    X(BeginInvocationInterlockEXT)                                                                                     \
    X(EndInvocationInterlockEXT)

// GLSL.std.450 instructions with one, two and three operands.
#define SPV_GLSL_UNARY_BUILDERS(X)                                                                                     \
    X(RoundEven)                                                                                                       \
    X(Trunc)                                                                                                           \
    X(FAbs)                                                                                                            \
    X(SAbs)                                                                                                            \
    X(Floor)                                                                                                           \
    X(Ceil)                                                                                                            \
    X(Sin)                                                                                                             \
    X(Cos)                                                                                                             \
    X(Exp2)                                                                                                            \
    X(Log2)                                                                                                            \
    X(Sqrt)                                                                                                            \
    X(InverseSqrt)                                                                                                     \
    X(PackHalf2x16)                                                                                                    \
    X(PackDouble2x32)                                                                                                  \
    X(UnpackHalf2x16)                                                                                                  \
    X(UnpackDouble2x32)                                                                                                \
    X(FindILsb)                                                                                                        \
    X(FindSMsb)                                                                                                        \
    X(FindUMsb)

// These names are not opcodes of their own: each is a number carried by an ExtInst instruction,
// after the result type, the result id and the id of the imported set. With two operands, such an
// instruction takes 1 + 4 + 2 = 7 words. The first letter says how the bits are read, as float,
// unsigned or signed, and picking the wrong one still builds a module: for 0xFFFFFFFF and 1, UMin
// gives 1, while SMin reads the first as -1 and returns it. With a NaN operand, FMin and FMax do
// not define which operand comes back.
#define SPV_GLSL_BINARY_BUILDERS(X)                                                                                    \
    X(FMin)                                                                                                            \
    X(UMin)                                                                                                            \
    X(SMin)                                                                                                            \
    X(FMax)                                                                                                            \
    X(UMax)                                                                                                            \
    X(SMax)

// One operand more than the two-operand list, so the ExtInst takes 8 words. The clamps take the
// value, then the lower bound, then the upper bound, and their result is undefined when the lower
// bound exceeds the upper. The prefix matters here too: 0xFFFFFFFF held to the range 0 to 10
// becomes 10 with UClamp, but 0 with SClamp, which reads it as -1. Fma shares the shape but not
// the meaning of the operands: it multiplies the first two and adds the third, so 2, 3 and 4 give
// 10.
#define SPV_GLSL_TERNARY_BUILDERS(X)                                                                                   \
    X(FClamp)                                                                                                          \
    X(UClamp)                                                                                                          \
    X(SClamp)                                                                                                          \
    X(Fma)

// Every other opcode the module writes (builders of their own shape and module-level operations).
#define SPV_OTHER_OPCODES(X)                                                                                           \
    X(Capability)                                                                                                      \
    X(Extension)                                                                                                       \
    X(ExtInstImport)                                                                                                   \
    X(MemoryModel)                                                                                                     \
    X(EntryPoint)                                                                                                      \
    X(ExecutionMode)                                                                                                   \
    X(Name)                                                                                                            \
    X(MemberName)                                                                                                      \
    X(Decorate)                                                                                                        \
    X(MemberDecorate)                                                                                                  \
    X(TypeVoid)                                                                                                        \
    X(TypeBool)                                                                                                        \
    X(TypeInt)                                                                                                         \
    X(TypeFloat)                                                                                                       \
    X(TypeVector)                                                                                                      \
    X(TypeImage)                                                                                                       \
    X(TypeSampler)                                                                                                     \
    X(TypeSampledImage)                                                                                                \
    X(TypeArray)                                                                                                       \
    X(TypeRuntimeArray)                                                                                                \
    X(TypeStruct)                                                                                                      \
    X(TypePointer)                                                                                                     \
    X(TypeFunction)                                                                                                    \
    X(TypeCooperativeMatrixNV)                                                                                         \
    X(TypeCooperativeMatrixKHR)                                                                                        \
    X(Constant)                                                                                                        \
    X(ConstantComposite)                                                                                               \
    X(ConstantTrue)                                                                                                    \
    X(ConstantFalse)                                                                                                   \
    X(ConstantNull)                                                                                                    \
    X(Function)                                                                                                        \
    X(FunctionParameter)                                                                                               \
    X(Variable)                                                                                                        \
    X(Label)                                                                                                           \
    X(AccessChain)                                                                                                     \
    X(FunctionCall)                                                                                                    \
    X(CompositeConstruct)                                                                                              \
    X(CompositeExtract)                                                                                                \
    X(VectorShuffle)                                                                                                   \
    X(Phi)                                                                                                             \
    X(ExtInst)                                                                                                         \
    X(Load)                                                                                                            \
    X(Store)                                                                                                           \
    X(ImageSampleImplicitLod)                                                                                          \
    X(ImageSampleExplicitLod)                                                                                          \
    X(ImageSampleDrefImplicitLod)                                                                                      \
    X(ImageSampleDrefExplicitLod)                                                                                      \
    X(ImageFetch)                                                                                                      \
    X(ImageGather)                                                                                                     \
    X(ImageDrefGather)                                                                                                 \
    X(ImageRead)                                                                                                       \
    X(ImageWrite)                                                                                                      \
    X(AtomicCompareExchange)                                                                                           \
    X(Branch)                                                                                                          \
    X(BranchConditional)                                                                                               \
    X(LoopMerge)                                                                                                       \
    X(SelectionMerge)                                                                                                  \
    X(ReturnValue)                                                                                                     \
    X(ControlBarrier)                                                                                                  \
    X(MemoryBarrier)                                                                                                   \
    X(CooperativeMatrixStoreNV)                                                                                        \
    X(CooperativeMatrixStoreKHR)                                                                                       \
    X(EmitMeshTasksEXT)                                                                                                \
    X(SetMeshOutputsEXT)
