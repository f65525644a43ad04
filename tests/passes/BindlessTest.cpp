/*
 * Checks how texture and image operations that take a run-time handle are turned into operations
 * with a fixed binding. Each test builds a handle, runs one of the passes on the blocks, then
 * reads the rewritten operation and the descriptors that the resource manager recorded. Handles
 * traced to constant-buffer words become a packed handle and slot, others become an index into a
 * descriptor array, and those that fit neither are zeroed and logged or raise an error. Where
 * index arithmetic is inserted, some tests also run the result in an evaluator to check the
 * numbers.
 */
#include <gtest/gtest.h>

#include "shader/translation/Optimizations/BindlessElimination.h"
#include "shader/translation/Optimizations/BindlessToArray.h"
#include "shader/translator/TranslatorException.h"
#include "support/PassBuild.h"
#include "tests/support/IrEvaluator.h"

namespace PassBuild {
namespace {

namespace BindlessElimination = Translation::Optimizations::BindlessElimination;
namespace BindlessToArray = Translation::Optimizations::BindlessToArray;
using Vesmorn::Graphics::Shader::SamplerType;
using Vesmorn::Graphics::Shader::TextureFormat;
using TF = IR::TextureFlags;

// The entries are pairs of a descriptor and its binding data; this hands back the descriptor half
// after checking that nothing else was registered.
const Translation::ResourceManager::TextureInfo& OnlyTexture(const Translation::ResourceManager& manager) {
    EXPECT_EQ(manager.Textures().Count(), 1u);
    return manager.Textures().At(0).first;
}

// The words of the first count sources of op when the blocks of b run on memory.
std::vector<std::uint32_t> SourceValues(Build& b, const IR::Operation* op, int count, TestSupport::ShaderMemory memory,
                                        Translation::ResourceManager* manager = nullptr) {
    std::vector<std::uint32_t> seen;
    TestSupport::EvalOptions options;
    // The evaluator calls this for texture operations. It records the leading sources when the
    // wanted operation comes by and answers with zeros, one per destination. If that operation is
    // never run, seen stays empty and the caller's comparison fails.
    options.Texture = [&](const IR::Operation& texOp, std::span<const std::uint32_t> sources) {
        if (&texOp == op) {
            seen.assign(sources.begin(), sources.begin() + count);
        }
        return std::vector<std::uint32_t>(static_cast<std::size_t>(texOp.DestsCount()), 0u);
    };
    if (manager != nullptr) {
        // Loads in the IR name a binding, whereas the test memory is keyed by slot, so the manager
        // has to translate. A binding it does not know leaves the slot at -1.
        options.CbBindingToSlot = [manager](int binding) {
            int slot = -1;
            manager->TryGetConstantBufferSlot(binding, slot);
            return slot;
        };
    }
    IR::Function* f = b.Function(4, 0);
    TestSupport::IrEvaluator evaluator(std::span<IR::Function* const>(&f, 1), options);
    // All arguments are 0, so an index taken straight from an argument reads entry 0. Tests that
    // need another index put constants into the graph before calling this.
    const std::uint32_t args[] = {0, 0, 0, 0};
    evaluator.Run(0, args, std::move(memory));
    return seen;
}

// Each way a handle is assembled from constant-buffer words, traced to its packed handle and slot.
TEST(BindlessElimination, HandleFormsAreTracedToTheirConstantBufferWords) {
    struct HandleCase {
        const char* Name;
        IR::Operand* (*Make)(Build& b);
        // Packs the first word offset into the low 14 bits, the second part from bit 14 and the
        // kind of combination from bit 28. Shifts bind tighter than | in C++, so 0x10 | 0x11 << 14
        // | 1 << 28 needs no parentheses.
        int Handle;
        // The low half is the slot of the first word. The high half is the second slot plus one,
        // so that 0 can mean there is no second word: buffer 2 is stored as 3 << 16.
        int Slot;
    };
    const HandleCase cases[] = {
        {"one word", [](Build& b) { return b.Cb(2, 0x48); }, 0x48, 2},
        {"masked words",
         [](Build& b) {
             // The low 20 bits select the texture and the high 12 the sampler, so each word is
             // masked to its own part before the two are joined.
             IR::Operand* lo = b.Op(0, I::BitwiseAnd, {b.Cb(2, 0x10), b.C(0xFFFFF)});
             IR::Operand* hi = b.Op(0, I::BitwiseAnd, {b.Cb(2, 0x11), b.U(0xFFF00000u)});
             return b.Op(0, I::BitwiseOr, {lo, hi});
         },
         0x10 | 0x11 << 14 | 1 << 28, 2 | 3 << 16},
        {"masked words, sampler first, masks first",
         [](Build& b) {
             // Every operand pair is swapped compared with the case before, but the expected
             // handle is identical: the masks, not the operand order, decide which word is the
             // texture.
             IR::Operand* hi = b.Op(0, I::BitwiseAnd, {b.U(0xFFF00000u), b.Cb(2, 0x11)});
             IR::Operand* lo = b.Op(0, I::BitwiseAnd, {b.C(0xFFFFF), b.Cb(2, 0x10)});
             return b.Op(0, I::BitwiseOr, {hi, lo});
         },
         0x10 | 0x11 << 14 | 1 << 28, 2 | 3 << 16},
        {"shifted sampler word",
         [](Build& b) {
             // Shifting by 20 moves the word's low 12 bits into the sampler part. The sampler
             // index is thus stored in the low bits here, which is why the kind is 2 and not 1.
             IR::Operand* shifted = b.Op(0, I::ShiftLeft, {b.Cb(2, 0x12), b.C(20)});
             return b.Op(0, I::BitwiseOr, {b.Cb(2, 0x10), shifted});
         },
         0x10 | 0x12 << 14 | 2 << 28, 2 | 3 << 16},
        {"shifted sampler word first",
         [](Build& b) {
             // The sampler word comes from buffer 3 here, so the two halves of the slot differ: 2
             // for the texture and 3 + 1 = 4 for the sampler.
             IR::Operand* shifted = b.Op(0, I::ShiftLeft, {b.Cb(3, 0x12), b.C(20)});
             return b.Op(0, I::BitwiseOr, {shifted, b.Cb(2, 0x10)});
         },
         0x10 | 0x12 << 14 | 2 << 28, 2 | 4 << 16},
        {"constant sampler part",
         [](Build& b) {
             // The sampler part is a constant, 0x00300000 >> 20 = 3, and is stored where a word
             // offset would otherwise go. The 3 at bit 28 is the kind and only happens to be the
             // same number. The slot half is 1, that is 0 + 1.
             return b.Op(0, I::BitwiseOr, {b.U(0x00300000u), b.Cb(2, 0x10)});
         },
         0x10 | 3 << 14 | 3 << 28, 2 | 1 << 16},
        {"two words ORed",
         [](Build& b) {
             // Without masks or shifts nothing marks the sampler word, so the first operand counts
             // as the texture and the second as the sampler.
             return b.Op(0, I::BitwiseOr, {b.Cb(2, 0x10), b.Cb(5, 0x20)});
         },
         0x10 | 0x20 << 14 | 1 << 28, 2 | 6 << 16},
        {"through a shuffle",
         [](Build& b) {
             // Only the first source of the shuffle is followed; arg0 has no influence on the
             // expected handle.
             return b.Op(0, I::Shuffle, {b.Cb(1, 0x30), b.Arg(0), b.C(0x1F)});
         },
         0x30, 1},
    };
    for (const HandleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r;
        IR::Operand* handle = c.Make(b);
        IR::Operand* result = b.Local();
        IR::TextureOperation* sample = b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::Bindless | TF::LodLevel,
                                             {result}, {handle, b.Arg(1), b.Arg(2), b.C(0)}, 1);
        BindlessElimination::RunPass(arena, b.Block(0), r.Manager, r.Accessor);
        EXPECT_EQ(sample->Flags, TF::LodLevel);
        // The handle source is gone; the coordinates and level follow.
        ASSERT_EQ(sample->SourcesCount(), 3);
        EXPECT_EQ(sample->GetSource(0)->Type, IR::OperandType::Argument);
        EXPECT_EQ(sample->GetSource(0)->Value, 1);
        const auto& info = OnlyTexture(r.Manager);
        EXPECT_EQ(info.Handle, c.Handle);
        EXPECT_EQ(info.CbufSlot, c.Slot);
        EXPECT_EQ(info.ArrayLength, 1);
        // The operation must carry the binding that the manager assigned to this descriptor, or it
        // would read some other resource.
        EXPECT_EQ(sample->Binding, r.Manager.Textures().At(0).second.Binding);
        // An empty log shows that the handle was really traced, since the fallback for untraced
        // handles writes a line.
        EXPECT_TRUE(r.Accessor.LogLines.empty());
    }
}

// Both arms of a branch assemble the handle from the same two words: the phi stands for either.
// A phi of two run-time handles from storage is allowed direct access; a phi with one computed
// handle is not.
TEST(BindlessElimination, PhisOfHandlesAreTracedOrIndexedOrRejected) {
    enum class Arm { SameWords, StorageLoads, Computed };
    for (Arm arm : {Arm::SameWords, Arm::StorageLoads, Arm::Computed}) {
        SCOPED_TRACE(static_cast<int>(arm));
        IR::IrArena arena;
        Build b(arena, 3);
        Resources r;
        b.BranchIf(0, true, b.Arg(0), 2, b.Label(), 1);
        b.Fall(1, 2);
        IR::Operand* arms[2];
        for (int i = 0; i < 2; ++i) {
            const int block = i;
            if (arm == Arm::SameWords) {
                arms[i] = b.Op(block, I::BitwiseOr, {b.Cb(2, 0x10), b.Cb(2, 0x11)});
            } else if (arm == Arm::StorageLoads || i == 0) {
                // The last index is i, so the two arms load different words and the phi cannot be
                // reduced to a single known handle.
                arms[i] = b.Load(block, SK::StorageBuffer, {b.C(3), b.C(0), b.C(i)});
            } else {
                // Only the second arm is computed; the first is still a storage load. One
                // unsuitable arm is enough to reject the whole phi.
                arms[i] = b.Op(block, I::Add, {b.Arg(1), b.Arg(2)});
            }
        }
        // The branch of block 0 must stay its last node.
        IR::INode* branch = b.Block(0)->Operations.First();
        b.Block(0)->Operations.Remove(branch);
        b.Block(0)->Operations.AddLast(branch);
        IR::Operand* handle = b.Local();
        b.Phi(2, handle, {{0, arms[0]}, {1, arms[1]}});
        IR::TextureOperation* sample = b.Tex(2, I::TextureSample, SamplerType::Texture2D, TF::Bindless, {b.Local()},
                                             {handle, b.Arg(1), b.Arg(2)}, 1);
        for (IR::BasicBlock* block : b.Blocks()) {
            BindlessElimination::RunPass(arena, block, r.Manager, r.Accessor);
        }
        if (arm == Arm::Computed) {
            EXPECT_EQ(r.Accessor.LogLines.size(), 1u);
            // The rejected sample is taken out of its block, so the checks on its sources and
            // descriptor below are skipped.
            EXPECT_FALSE(b.Block(2)->Operations.Contains(sample));
            continue;
        }
        EXPECT_TRUE(r.Accessor.LogLines.empty());
        // Reads entry 0 directly because OnlyTexture would insist on a single descriptor, and
        // direct access can register one for the textures and another for the samplers.
        const auto& info = r.Manager.Textures().At(0).first;
        if (arm == Arm::SameWords) {
            EXPECT_EQ(info.Handle, 0x10 | 0x11 << 14 | 1 << 28);
            // With a traced handle only the two coordinates remain. In the storage case a texture
            // index and a sampler index come before them, which makes four.
            EXPECT_EQ(sample->SourcesCount(), 2);
        } else {
            EXPECT_EQ(info.Handle, 0x40000000);
            EXPECT_EQ(sample->SourcesCount(), 4);
        }
    }
}

TEST(BindlessElimination, BufferTextureAnsweredAs1DIsSampledAsOneRowOf2D) {
    struct BufferCase {
        TF Flags;
        const char* Expected;
    };
    // A one-dimensional coordinate gains a second one of 0, the single row. With integer
    // coordinates a level is required too: the first case gets a 0 and the LodLevel flag, the
    // second keeps its own arg2. The third has no integer coordinates and gets just the row.
    const BufferCase cases[] = {
        {TF::Bindless | TF::IntCoords, "b0:\n  %0 = TextureSample {Texture2D fmt=Unknown flags=IntCoords|LodLevel "
                                       "binding=0:1} idx=1 arg1, 0x0, 0x0\n"},
        {TF::Bindless | TF::IntCoords | TF::LodLevel, "b0:\n  %0 = TextureSample {Texture2D fmt=Unknown "
                                                      "flags=IntCoords|LodLevel binding=0:1} idx=1 arg1, 0x0, arg2\n"},
        {TF::Bindless, "b0:\n  %0 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1} idx=1 arg1, 0x0\n"},
    };
    for (const BufferCase& c : cases) {
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r;
        // The accessor reports the sampler type for word 0x20 of buffer 2, which must match the
        // handle below for the answer to be used.
        r.Accessor.SetSamplerType(0x20, SamplerType::Texture1D, 2);
        std::vector<IR::Operand*> sources{b.Cb(2, 0x20), b.Arg(1)};
        // The flag says that a level source is present, so the source list has to grow with it.
        if (HasFlag(c.Flags, TF::LodLevel)) {
            sources.push_back(b.Arg(2));
        }
        b.Tex(0, I::TextureSample, SamplerType::TextureBuffer, c.Flags, {b.Local()}, sources, 1);
        BindlessElimination::RunPass(arena, b.Block(0), r.Manager, r.Accessor);
        EXPECT_EQ(b.Dump(), c.Expected);
    }
}

TEST(BindlessElimination, SizeQueryTakesTheAccessorsTypeAndImagesTheirFormat) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r;
    // The accessor says Texture3D while the query is declared as Texture2D, so the dump shows
    // which of the two wins.
    r.Accessor.SetSamplerType(0x30, SamplerType::Texture3D, 1);
    r.Accessor.SetTextureFormat(0x40, TextureFormat::R32Uint, 1);
    b.Tex(0, I::TextureQuerySize, SamplerType::Texture2D, TF::Bindless, {b.Local()}, {b.Cb(1, 0x30), b.C(0)});
    b.Tex(0, I::ImageAtomic, SamplerType::Texture2D, TF::Bindless, {b.Local()},
          {b.Cb(1, 0x40), b.Arg(0), b.Arg(1), b.Arg(2)});
    BindlessElimination::RunPass(arena, b.Block(0), r.Manager, r.Accessor);
    // The query takes over the accessor's type. The atomic keeps its Texture2D type but gains the
    // format R32Uint, which it was built without.
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = TextureQuerySize {Texture3D fmt=Unknown flags=None binding=0:1} 0x0\n"
                        "  %1 = ImageAtomic {Texture2D fmt=R32Uint flags=None binding=0:2} arg0, arg1, arg2\n");
    // Images are kept in a list of their own, even though their bindings continue the same
    // numbering as the textures: 1, then 2.
    ASSERT_EQ(r.Manager.Images().Count(), 1u);
    EXPECT_EQ(r.Manager.Images().At(0).first.Handle, 0x40);
    EXPECT_EQ(r.Manager.Images().At(0).first.CbufSlot, 1);
}

// A handle only known at run time indexes the "direct" arrays: 20 texture bits, 12 sampler bits,
// each clamped to the arrays' last entry.
TEST(BindlessElimination, HandlesFromInputsOrStorageIndexTheDirectArrays) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r;
    IR::Operand* handle = b.Load(0, SK::StorageBuffer, {b.C(3), b.C(0), b.Arg(0)});
    b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::Bindless, {b.Local()}, {handle, b.Arg(1), b.Arg(2)}, 1);
    IR::Operand* imageHandle = b.InputLoad(0, IR::IoVariable::UserDefined, 0);
    b.Tex(0, I::ImageLoad, SamplerType::Texture2D, TF::Bindless, {b.Local()}, {imageHandle, b.Arg(1), b.Arg(2)}, 1, 0,
          TextureFormat::R32Uint);
    BindlessElimination::RunPass(arena, b.Block(0), r.Manager, r.Accessor);
    // The bindings are 1, 33 and 65 because each array takes up 32 of them: textures, then
    // samplers, then images. The sample has two indices in front of its coordinates, the image
    // load only one, as it uses no sampler.
    EXPECT_EQ(
        b.Dump(),
        "b0:\n"
        "  %0 = Load [StorageBuffer] 0x3, 0x0, arg0\n"
        "  %1 = BitwiseAnd %0, 0xFFFFF\n"
        "  %2 = ShiftRightU32 %0, 0x14\n"
        "  %3 = MinimumU32 %1, 0x1F\n"
        "  %4 = MinimumU32 %2, 0x1F\n"
        "  %5 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:1 sampler=0:33} idx=1 %3, %4, arg1, arg2\n"
        "  %6 = Load [Input] 0x25, 0x0\n"
        "  %7 = BitwiseAnd %6, 0xFFFFF\n"
        "  %8 = ShiftRightU32 %6, 0x14\n"
        "  %9 = MinimumU32 %7, 0x1F\n"
        "  %10 = ImageLoad {Texture2D fmt=R32Uint flags=None binding=0:65} idx=1 %9, arg1, arg2\n");
    ASSERT_EQ(r.Manager.Textures().Count(), 2u);
    // This special handle marks the direct arrays, as opposed to a packed word offset. Separate
    // means that texture and sampler are two descriptors, and the sampler's entry has the type
    // None.
    EXPECT_EQ(r.Manager.Textures().At(0).first.Handle, 0x40000000);
    EXPECT_EQ(r.Manager.Textures().At(0).first.ArrayLength, 32);
    EXPECT_TRUE(r.Manager.Textures().At(0).first.Separate);
    EXPECT_EQ(r.Manager.Textures().At(1).first.Type, SamplerType::None);
    ASSERT_EQ(r.Manager.Images().Count(), 1u);
    EXPECT_FALSE(r.Manager.Images().At(0).first.Separate);

    // The inserted index arithmetic: texture part and sampler part of the handle, each at most 31.
    for (auto [word, texture, sampler] : {std::tuple{0x00500007u, 7u, 5u}, std::tuple{0xFFF00040u, 31u, 31u}}) {
        TestSupport::ShaderMemory memory;
        // arg0 is 0 during evaluation, so the load reads the first word of storage buffer 3.
        // 0x00500007 splits into 7 and 0x005 = 5; 0xFFF00040 splits into 64 and 4095, both of
        // which are cut to 31.
        memory.Storage[3] = {word};
        // Walks five nodes past the first one, to the sample shown as %5 above. Any change in the
        // number of inserted operations moves it, and the null check then catches a node of
        // another kind.
        IR::TextureOperation* sample = IR::As<IR::TextureOperation>(
            b.Block(0)->Operations.First()->ListNext()->ListNext()->ListNext()->ListNext()->ListNext());
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(SourceValues(b, sample, 2, memory), (std::vector<std::uint32_t>{texture, sampler}));
    }
}

TEST(BindlessElimination, UntracedHandleZeroesTheResultsAndLogsTheType) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r;
    IR::Operand* handle = b.Op(0, I::Add, {b.Arg(0), b.Arg(1)});
    // The results go to arguments rather than locals, so the dump shows by name that each
    // destination receives its own zero.
    b.Tex(0, I::TextureSample, SamplerType::Texture2D | SamplerType::Array, TF::Bindless, {b.Arg(4), b.Arg(5)},
          {handle, b.Arg(1), b.Arg(2), b.Arg(3)}, 3);
    IR::Operand* imageHandle = b.Op(0, I::Add, {b.Arg(0), b.Arg(2)});
    b.Tex(0, I::ImageLoad, SamplerType::Texture2D, TF::Bindless, {b.Arg(6)}, {imageHandle, b.Arg(1), b.Arg(2)}, 1, 0,
          TextureFormat::R32Uint);
    BindlessElimination::RunPass(arena, b.Block(0), r.Manager, r.Accessor);
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = Add arg0, arg1\n"
                        "  arg4 = Copy 0x0\n"
                        "  arg5 = Copy 0x0\n"
                        "  %1 = Add arg0, arg2\n"
                        "  arg6 = Copy 0x0\n");
    // The logged name is built from the operation: the array type gives texture2DArray, and the
    // unsigned format gives the image its u prefix.
    EXPECT_EQ(r.Accessor.LogLines,
              (std::vector<std::string>{"Failed to find handle source for bindless access of type \"texture2DArray\".",
                                        "Failed to find handle source for bindless access of type \"uimage2D\"."}));
    // A failed trace must not leave a descriptor behind that no operation uses.
    EXPECT_EQ(r.Manager.Textures().Count(), 0u);
    // Replacing an operation by copies must also take it off the use lists of its old sources, the
    // handle included.
    ExpectConsistentUses(b.Blocks());
}

TEST(BindlessElimination, UntracedMetalImageAtomicFails) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r;
    IR::Operand* handle = b.Op(0, I::Add, {b.Arg(0), b.Arg(1)});
    // The AtomicMetal flag makes the difference: an untraced handle is an error here, where the
    // test above gets zeros and a log line.
    b.Tex(0, I::ImageAtomic, SamplerType::Texture2D, TF::Bindless | TF::AtomicMetal, {b.Local()},
          {handle, b.Arg(1), b.Arg(2), b.Arg(3)}, 0, 0, TextureFormat::R32Uint);
    try {
        BindlessElimination::RunPass(arena, b.Block(0), r.Manager, r.Accessor);
        FAIL() << "no failure";
    } catch (const Vesmorn::Graphics::Shader::TranslatorException& e) {
        EXPECT_EQ(e.KindName(), "NotSupportedException");
        EXPECT_EQ(e.Message(), "Metal image atomics require a statically resolved image handle.");
    }
}

// A handle loaded from a constant buffer at a run-time index: 8 bytes per handle from word 0.
TEST(BindlessToArray, DynamicConstantBufferHandleIndexesA32EntryArray) {
    for (bool withSampler : {false, true}) {
        SCOPED_TRACE(withSampler);
        IR::IrArena arena;
        Build b(arena, 1);
        Resources r;
        // Registers slot 3 and returns its binding. The two numbers differ: the load in the dump
        // names binding 1, while the descriptor records slot 3.
        const int binding = r.Manager.GetConstantBufferBinding(3);
        // Turns a byte address into the number of a 16-byte vector; element then picks one of its
        // four words.
        IR::Operand* vector = b.Op(0, I::ShiftRightU32, {b.Arg(0), b.C(4)});
        IR::Operand* element = b.Op(0, I::BitwiseAnd, {b.Arg(1), b.C(3)});
        IR::Operand* handle = b.Load(0, SK::ConstantBuffer, {b.C(binding), b.C(0), vector, element});
        if (withSampler) {
            // The sampler word is constant and stands first, so the pass has to find the indexed
            // load on the other side of the OR.
            handle = b.Op(0, I::BitwiseOr, {b.Cb(1, 0x22), handle});
        }
        IR::TextureOperation* sample = b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::Bindless, {b.Local()},
                                             {handle, b.Arg(2), b.Arg(3)}, 1);
        BindlessToArray::RunPass(arena, b.Block(0), r.Manager, r.Accessor);
        const std::string head = "b0:\n"
                                 "  %0 = ShiftRightU32 arg0, 0x4\n"
                                 "  %1 = BitwiseAnd arg1, 0x3\n"
                                 "  %2 = Load [ConstantBuffer] 0x1, 0x0, %0, %1\n";
        // A vector holds two handles of 8 bytes, so the index is vector * 2 + element / 2, kept to
        // at most 31. The old load stays in the block, since this pass does not remove dead code.
        EXPECT_EQ(b.Dump(), withSampler ? head + "  %3 = BitwiseOr cb1[34], %2\n"
                                                 "  %4 = ShiftLeft %0, 0x1\n"
                                                 "  %5 = ShiftRightU32 %1, 0x1\n"
                                                 "  %6 = Add %4, %5\n"
                                                 "  %7 = MinimumU32 %6, 0x1F\n"
                                                 "  %8 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:2} "
                                                 "idx=1 %7, arg2, arg3\n"
                                        : head + "  %3 = ShiftLeft %0, 0x1\n"
                                                 "  %4 = ShiftRightU32 %1, 0x1\n"
                                                 "  %5 = Add %3, %4\n"
                                                 "  %6 = MinimumU32 %5, 0x1F\n"
                                                 "  %7 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:2} "
                                                 "idx=1 %6, arg2, arg3\n");
        EXPECT_EQ(sample->Flags, TF::None);
        const auto& info = OnlyTexture(r.Manager);
        EXPECT_EQ(info.ArrayLength, 32);
        // The run-time part starts at word 0, so the texture offset in the handle is 0. With a
        // sampler the other half is filled in: word 0x22 at bit 14, kind 1 for two words, and slot
        // 1 stored as 2.
        EXPECT_EQ(info.CbufSlot, withSampler ? (3 | 2 << 16) : 3);
        EXPECT_EQ(info.Handle, withSampler ? (0x22 << 14 | 1 << 28) : 0);
        // Vector 3, element 2 is word 14: handle 7. Far entries stay within the array.
        for (auto [vectorIndex, elementIndex, expected] : {std::tuple{3u, 2u, 7u}, std::tuple{40u, 1u, 31u}}) {
            TestSupport::ShaderMemory memory;
            // 256 words make 64 vectors, so vector 40 lies inside the buffer, although its index
            // 40 * 2 = 80 is past the array and becomes 31.
            memory.ConstantBuffers[3] = std::vector<std::uint32_t>(256, 0u);
            memory.ConstantBuffers[1] = std::vector<std::uint32_t>(256, 0u);
            IR::Operation* a0 = IR::As<IR::Operation>(vector->Assigner);
            IR::Operation* a1 = IR::As<IR::Operation>(element->Assigner);
            // The graph shifts this source right by 4, so the wanted vector is shifted left first:
            // 3 becomes 48 and comes back as 3. The change is made after the dump was compared, as
            // it would show up there.
            a0->SetSource(0, b.U(vectorIndex << 4));
            a1->SetSource(0, b.U(elementIndex));
            EXPECT_EQ(SourceValues(b, sample, 1, memory, &r.Manager), std::vector<std::uint32_t>{expected});
        }
    }
}

TEST(BindlessToArray, StaticIndexOrOtherSlotIsLeftAlone) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r;
    const int binding = r.Manager.GetConstantBufferBinding(3);
    // Vector 1 and element 2 are both constants, so nothing in the address varies at run time and
    // there is nothing to index an array with.
    IR::Operand* handle = b.Load(0, SK::ConstantBuffer, {b.C(binding), b.C(0), b.C(1), b.C(2)});
    b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::Bindless, {b.Local()}, {handle, b.Arg(2), b.Arg(3)}, 1);
    const std::string before = b.Dump();
    BindlessToArray::RunPass(arena, b.Block(0), r.Manager, r.Accessor);
    // Runs the second pass on the same graph, so a single comparison covers both.
    BindlessToArray::RunPassOgl(arena, b.Block(0), r.Manager);
    EXPECT_EQ(b.Dump(), before);
}

// OpenGL-style bindings: four handles at slot 2, indexed by the run-time part of the address,
// which is kept within the four entries.
TEST(BindlessToArray, OpenGlStyleIndexIsClampedToTheLastEntry) {
    IR::IrArena arena;
    Build b(arena, 1);
    Resources r;
    const int binding = r.Manager.GetConstantBufferBinding(2);
    // The copy gives the run-time offset an operation of its own, whose source can later be
    // replaced by a constant for the evaluation.
    IR::Operand* base = b.Op(0, I::Copy, {b.Arg(0)});
    // 0x28 is the fixed byte offset of the first handle. The pass separates it from base: it
    // becomes word 10 in the descriptor, and only base goes into the index.
    IR::Operand* address = b.Op(0, I::Add, {base, b.C(0x28)});
    IR::Operand* words = b.Op(0, I::ShiftRightU32, {address, b.C(2)});
    IR::Operand* vector = b.Op(0, I::ShiftRightU32, {words, b.C(2)});
    IR::Operand* handle = b.Load(0, SK::ConstantBuffer, {b.C(binding), b.C(0), vector, b.C(0)});
    IR::TextureOperation* sample =
        b.Tex(0, I::TextureSample, SamplerType::Texture2D, TF::Bindless, {b.Local()}, {handle, b.Arg(2), b.Arg(3)}, 1);
    BindlessToArray::RunPassOgl(arena, b.Block(0), r.Manager);
    // The index is base / 8, one step per 8-byte handle, and is capped at 3 as the array has four
    // entries. It is taken from %0, before the fixed offset is added.
    EXPECT_EQ(b.Dump(), "b0:\n"
                        "  %0 = Copy arg0\n"
                        "  %1 = Add %0, 0x28\n"
                        "  %2 = ShiftRightU32 %1, 0x2\n"
                        "  %3 = ShiftRightU32 %2, 0x2\n"
                        "  %4 = Load [ConstantBuffer] 0x1, 0x0, %3, 0x0\n"
                        "  %5 = ShiftRightU32 %0, 0x3\n"
                        "  %6 = MinimumU32 %5, 0x3\n"
                        "  %7 = TextureSample {Texture2D fmt=Unknown flags=None binding=0:2} idx=1 %6, arg2, arg3\n");
    const auto& info = OnlyTexture(r.Manager);
    EXPECT_EQ(info.ArrayLength, 4);
    EXPECT_EQ(info.Handle, 0x28 / 4);
    EXPECT_EQ(info.CbufSlot, 2);
    // 0x10 / 8 = 2 is a valid entry; 0x400 / 8 = 128 is far outside and must give the last one, 3.
    for (auto [offset, expected] : {std::pair{0x10u, 2u}, std::pair{0x400u, 3u}}) {
        IR::As<IR::Operation>(base->Assigner)->SetSource(0, b.U(offset));
        TestSupport::ShaderMemory memory;
        // The original load still runs. For 0x400 it reads at byte 0x428, which is vector 66 or
        // word 264, so the 256 words used in the earlier test would be too few.
        memory.ConstantBuffers[2] = std::vector<std::uint32_t>(4096, 0u);
        EXPECT_EQ(SourceValues(b, sample, 1, memory, &r.Manager), std::vector<std::uint32_t>{expected});
    }
}

}  // namespace
}  // namespace PassBuild
