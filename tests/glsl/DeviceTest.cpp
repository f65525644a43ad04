// Printed functions of FP32 and integer expression trees run on lavapipe inside a hand-written
// compute shader; every result word must be the one the tree interpreter computes.

#include <bit>
#include <cstring>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "GlslFixture.h"
#include "support/AstInterpreter.h"
#include "support/GlslTools.h"
#include "support/SpirvTools.h"
#include "support/VulkanRunner.h"

namespace GlslTest {
namespace {

using A = AggregateType;
using I = Instruction;

// Prints expression trees as GLSL functions, calls them all from one compute shader and compares
// each result word with the tree interpreter's. TreeProgram collects the functions, hand-made ones
// first and random ones after, and Trees records how to call each. One storage buffer serves both
// directions: six input words for each of the 64 lanes, then a block of 64 results per tree. Wrap,
// the buffer size and the final comparison share this layout, so all trees must be added before
// the shader is written.
constexpr uint32_t Lanes = 64;
constexpr uint32_t InputWords = 6;  // per lane: three float arguments, three int arguments
// Results start at word 64 * 6 = 384, and tree k writes lane i at 384 + k * 64 + i. Lane 5 of tree
// 2 is therefore word 517.
constexpr uint32_t OutputBase = Lanes * InputWords;

// Builds tree functions of three arguments into one program.
class TreeProgram : public ProgramBuilder {
public:
    // Float selects which three inputs of a lane are passed and how the result is turned into a
    // word. Function is the index in Program->Functions, used for both the printed name and the
    // interpreter.
    struct Tree {
        bool Float;
        int Function;
    };
    std::vector<Tree> Trees;

    // A function returning the tree that make builds from the function's arguments.
    void Add(bool fp, const std::function<AstNode*(TreeProgram&, StructuredFunction&)>& make) {
        const A type = fp ? A::FP32 : A::S32;
        // The number in the name counts trees of both types, so names stay unique: the seven
        // hand-made float trees come first and the first integer one is int7.
        StructuredFunction& f =
            AddFunction(fmt::format("{}{}", fp ? "fp" : "int", Trees.size()), type, {type, type, type});
        // This Add hides the base class method, hence the qualified call. The tree is built while
        // the arguments are evaluated, so assignments that make appends to the main block stand
        // before the return.
        ProgramBuilder::Add(f.MainBlock, Op(I::Return, {make(*this, f)}));
        Trees.push_back({fp, static_cast<int>(Program->Functions.size()) - 1});
    }

    // Integer operations use the bare instruction; floating-point ones carry the FP32 flag in the
    // same value.
    I Flag(bool fp, I inst) { return fp ? inst | I::FP32 : inst; }
};

// Random trees of add, subtract, multiply and negate over the arguments, constants and locals
// assigned earlier in the function.
class RandomTrees {
public:
    RandomTrees(TreeProgram& program, uint32_t seed) : p_(program), rng_(seed) {}

    void AddTree(bool fp) {
        p_.Add(fp, [this, fp](TreeProgram& p, StructuredFunction& f) {
            fp_ = fp;
            // Leaves are operands of one function, so locals of the previous tree have to be
            // dropped before the next is built.
            leaves_.clear();
            for (int a = 0; a < 3; a++) {
                leaves_.push_back(p.Argument(a));
            }
            const int locals = static_cast<int>(rng_() % 3);
            for (int i = 0; i < locals; i++) {
                AstOperand* local = p.Local(f, fp ? A::FP32 : A::S32);
                // The value is built before the local joins the leaves. A local can thus use
                // earlier locals but not itself, and nothing is read before it is assigned.
                p.Assign(f.MainBlock, local, Node(3));
                leaves_.push_back(local);
            }
            return Node(4);
        });
    }

private:
    AstNode* Leaf() {
        // Three leaves in four are arguments or locals, which keeps most results dependent on the
        // lane.
        if (rng_() % 4 != 0) {
            return leaves_[rng_() % leaves_.size()];
        }
        if (fp_) {
            std::uniform_real_distribution<float> magnitude(0.5f, 4.0f);
            const float value = magnitude(rng_);
            return p_.ConstF(rng_() % 2 == 0 ? value : -value);
        }
        // The extreme values make sums, products and negations wrap, so the printed code must keep
        // 32-bit wrapping arithmetic.
        const int32_t constants[] = {-5, 3, 256, -257, 1000003, INT32_MIN, 0x7FFFFFFF};
        return p_.Const(constants[rng_() % std::size(constants)]);
    }

    AstNode* Node(int depth) {
        // Depth bounds the tree: Node(4) has at most four levels of operations and 16 leaves. One
        // node in five ends early, which gives uneven shapes.
        if (depth == 0 || rng_() % 5 == 0) {
            return Leaf();
        }
        // Cases 3 and 4 both reach the default, so negation is twice as likely as each other
        // operation. The braced operands are evaluated from left to right, which keeps the
        // sequence of random draws well defined.
        switch (rng_() % 5) {
        case 0: return p_.Op(p_.Flag(fp_, I::Add), {Node(depth - 1), Node(depth - 1)});
        case 1: return p_.Op(p_.Flag(fp_, I::Subtract), {Node(depth - 1), Node(depth - 1)});
        case 2: return p_.Op(p_.Flag(fp_, I::Multiply), {Node(depth - 1), Node(depth - 1)});
        default: return p_.Op(p_.Flag(fp_, I::Negate), {Node(depth - 1)});
        }
    }

    TreeProgram& p_;
    std::mt19937 rng_;
    bool fp_ = false;
    std::vector<AstNode*> leaves_;
};

void AddHandMadeTrees(TreeProgram& t) {
    using P = TreeProgram;
    using F = StructuredFunction;
    for (const bool fp : {true, false}) {
        const auto op = [fp](P& p, I inst, std::initializer_list<AstNode*> sources) {
            return p.Op(p.Flag(fp, inst), sources);
        };
        // a * -b
        t.Add(fp, [&](P& p, F&) { return op(p, I::Multiply, {p.Argument(1), op(p, I::Negate, {p.Argument(2)})}); });
        // -a (the sign of zero, the lowest integer)
        t.Add(fp, [&](P& p, F&) { return op(p, I::Negate, {p.Argument(0)}); });
        // a + (b + c), (a + b) + c
        t.Add(fp, [&](P& p, F&) {
            return op(p, I::Add, {p.Argument(0), op(p, I::Add, {p.Argument(1), p.Argument(2)})});
        });
        t.Add(fp, [&](P& p, F&) {
            // Lane 0 separates the two sums: with 1, 1e8 and -1e8 the form a + (b + c) gives 1,
            // but here 1 + 1e8 rounds to 1e8 and the result is 0. Lost or moved parentheses
            // therefore change the word.
            return op(p, I::Add, {op(p, I::Add, {p.Argument(0), p.Argument(1)}), p.Argument(2)});
        });
        // a * (b * c)
        t.Add(fp, [&](P& p, F&) {
            return op(p, I::Multiply, {p.Argument(0), op(p, I::Multiply, {p.Argument(1), p.Argument(2)})});
        });
        // a - -(b + c)
        t.Add(fp, [&](P& p, F&) {
            // Two minus signs meet here. Printed without a space or parentheses they would read as
            // the decrement operator.
            return op(p, I::Subtract,
                      {p.Argument(0), op(p, I::Negate, {op(p, I::Add, {p.Argument(1), p.Argument(2)})})});
        });
        // -(-(a - b)) * -(-2.5 or -5), through a local
        t.Add(fp, [&](P& p, F& f) {
            AstOperand* x = p.Local(f, fp ? A::FP32 : A::S32);
            p.Assign(f.MainBlock, x,
                     op(p, I::Negate, {op(p, I::Negate, {op(p, I::Subtract, {p.Argument(0), p.Argument(1)})})}));
            AstNode* constant = fp ? p.ConstF(-2.5f) : p.Const(-5);
            return op(p, I::Multiply, {x, op(p, I::Negate, {constant})});
        });
    }
}

// Lane inputs: random floats of full precision in +-[0.5, 8) and random integers; lanes 0 and 1
// hold cases that tell the groupings and the negation forms apart.
std::vector<uint32_t> Inputs() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> magnitude(0.5f, 8.0f);
    std::vector<uint32_t> words(OutputBase, 0);
    for (uint32_t lane = 0; lane < Lanes; lane++) {
        for (uint32_t k = 0; k < 3; k++) {
            const float value = magnitude(rng);
            words[lane * InputWords + k] = std::bit_cast<uint32_t>(rng() % 2 == 0 ? value : -value);
            // One integer in three is below 200, so small operands occur beside full 32-bit
            // values.
            words[lane * InputWords + 3 + k] = rng() % 3 == 0 ? rng() % 200 : static_cast<uint32_t>(rng());
        }
    }
    // In lane 1 the first float is zero, and its negation must be 0x80000000; a subtraction from
    // zero would give 0 instead.
    const float special[2][3] = {{1.0f, 1e8f, -1e8f}, {0.0f, 3.0f, 2.0f}};
    // The lowest integer negates to itself. In lane 1, 0x7FFFFFFF times -2 wraps to 2.
    const uint32_t specialInt[2][3] = {{0x80000000u, 3u, 0xFFFFFFF9u}, {0u, 0x7FFFFFFFu, 2u}};
    for (uint32_t lane = 0; lane < 2; lane++) {
        for (uint32_t k = 0; k < 3; k++) {
            words[lane * InputWords + k] = std::bit_cast<uint32_t>(special[lane][k]);
            words[lane * InputWords + 3 + k] = specialInt[lane][k];
        }
    }
    return words;
}

// The printed functions inside a compute shader whose lanes call every tree.
std::string Wrap(TreeProgram& t, const std::string& functions) {
    // The literals 6u and 3u repeat InputWords and the start of the integer arguments, so they
    // must change together with the layout filled by Inputs.
    std::string main = "void main()\n{\n"
                       "    uint i = gl_GlobalInvocationID.x;\n"
                       "    precise float f0 = uintBitsToFloat(io.words[i * 6u]);\n"
                       "    precise float f1 = uintBitsToFloat(io.words[i * 6u + 1u]);\n"
                       "    precise float f2 = uintBitsToFloat(io.words[i * 6u + 2u]);\n"
                       "    int n0 = int(io.words[i * 6u + 3u]);\n"
                       "    int n1 = int(io.words[i * 6u + 4u]);\n"
                       "    int n2 = int(io.words[i * 6u + 5u]);\n";
    for (size_t k = 0; k < t.Trees.size(); k++) {
        const TreeProgram::Tree& tree = t.Trees[k];
        const std::string& name = t.Program->Functions[static_cast<size_t>(tree.Function)]->Name;
        // floatBitsToUint stores the exact bits, so the comparison can tell -0 from +0. Each lane
        // and tree has its own word, and no invocation writes what another one reads.
        main += fmt::format("    io.words[{}u + i] = {}({}({}));\n", OutputBase + k * Lanes,
                            tree.Float ? "floatBitsToUint" : "uint", name, tree.Float ? "f0, f1, f2" : "n0, n1, n2");
    }
    main += "}\n";
    return fmt::format("#version 450\n"
                       "layout (local_size_x = {}) in;\n"
                       "layout (std430, set = 0, binding = 0) buffer Io\n{{\n    uint words[];\n}} io;\n\n"
                       "{}{}",
                       Lanes, functions, main);
}

TEST(GlslDevice, PrintedExpressionTreesComputeWhatTheTreesMean) {
    VulkanTest::VulkanRunner& runner = VulkanTest::VulkanRunner::Get();
    ASSERT_TRUE(runner.Available()) << runner.Error();

    TreeProgram t;
    AddHandMadeTrees(t);
    RandomTrees random(t, 2024);
    for (int k = 0; k < 40; k++) {
        random.AddTree(k % 2 == 0);
    }

    // Just the functions are printed, without the generator's header, because Wrap supplies the
    // version, layout and buffer.
    auto context = t.Context();
    for (const auto& function : t.Program->Functions) {
        Glsl::GlslGenerator::PrintFunction(*context, *function);
        context->AppendLine();
    }
    const std::string source = Wrap(t, context->Text());
    const CompileResult compiled = Compile(source, "comp");
    ASSERT_TRUE(compiled.Ok) << compiled.Log << Numbered(source);
    std::vector<uint8_t> bytes(compiled.Spirv.size() * 4);
    std::memcpy(bytes.data(), compiled.Spirv.data(), bytes.size());
    ASSERT_EQ(SpirvTest::Validate(bytes), "");

    const std::vector<uint32_t> inputs = Inputs();
    std::vector<uint32_t> data = inputs;
    // Result words start with a marker, so a word the shader doesn't write shows up as a mismatch
    // instead of passing as a plausible zero.
    data.resize(OutputBase + t.Trees.size() * Lanes, 0xDEADBEEFu);
    std::vector<VulkanTest::BufferBinding> buffers = {{0, 0, VulkanTest::BufferKind::Storage, data}};
    ASSERT_EQ(runner.Run(compiled.Spirv, buffers, 1), "");

    TestSupport::AstInterpreter interpreter(*t.Program);
    int wrong = 0;
    for (size_t k = 0; k < t.Trees.size(); k++) {
        const TreeProgram::Tree& tree = t.Trees[k];
        // wrong counts across all trees, so the report ends after ten mismatches; each one prints
        // the whole source.
        for (uint32_t lane = 0; lane < Lanes && wrong < 10; lane++) {
            const uint32_t* args = &inputs[lane * InputWords + (tree.Float ? 0 : 3)];
            const TestSupport::EvalResult expected = interpreter.Run(tree.Function, {args, 3}, {});
            ASSERT_TRUE(expected.ReturnValue.has_value());
            const uint32_t got = buffers[0].Data[OutputBase + k * Lanes + lane];
            if (got != *expected.ReturnValue) {
                wrong++;
                ADD_FAILURE() << t.Program->Functions[static_cast<size_t>(tree.Function)]->Name << " lane " << lane
                              << ": device 0x" << std::hex << got << ", tree 0x" << *expected.ReturnValue << " for 0x"
                              << args[0] << ", 0x" << args[1] << ", 0x" << args[2] << "\n"
                              << Numbered(source);
            }
        }
    }
}

}  // namespace
}  // namespace GlslTest
