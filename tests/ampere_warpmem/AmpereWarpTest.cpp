// Votes, shuffles, reductions, matches and the predicate transfers run lane by lane on the
// lockstep warp evaluator through the Ampere instruction loop, at 32 and 64 host lanes.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "WarpMemoryFixture.h"

namespace {

using namespace WarpMemoryTest;
using u32 = std::uint32_t;
using Registers = std::map<std::int32_t, u32>;

// Predicates are seeded as all ones or 0, while Flag accepts any nonzero word as true, so the
// checks do not depend on the exact pattern an instruction leaves behind.
constexpr u32 True = 0xFFFFFFFFu;

// A repeatable value per lane, so a test can seed a register and later recompute what any source
// lane held. Lane 0 gives 0 and lane 1 gives 0x9E3779B9 ^ 8 = 0x9E3779B1.
u32 Value(int lane) {
    const u32 i = static_cast<u32>(lane);
    return (i * 0x9E3779B9u) ^ (i << 3);
}

// A key missing from the map reads as 0, so an expectation of 0 cannot tell an unwritten register
// from one written with 0. Tests that need the difference seed the destination with a marker
// first.
u32 Reg(const Registers& regs, std::int32_t key) {
    auto it = regs.find(key);
    return it == regs.end() ? 0 : it->second;
}

bool Flag(const Registers& regs, std::int32_t key) { return Reg(regs, key) != 0; }

// REDUX URd, Ra with operation `op` (bits 78..80) and the signed bit 73.
AmpereInst Redux(unsigned urd, unsigned ra, unsigned op, bool isSigned) {
    return AmpereInst(0x3C4).Set(16, 6, urd).Ra(ra).Set(78, 3, op).Bit(73, isSigned);
}

// Reference model for REDUX: folds values[i] for each set mask bit i, starting from identity. An
// empty mask returns the identity itself. The op numbers match the ones Redux encodes, and values
// may hold at most 64 entries because the mask is shifted by i.
u32 Fold(unsigned op, bool isSigned, const std::vector<u32>& values, std::uint64_t mask, u32 identity) {
    u32 acc = identity;
    for (std::size_t i = 0; i < values.size(); i++) {
        if (((mask >> i) & 1) == 0) {
            continue;
        }
        const u32 x = values[i];
        switch (op) {
        case 0: acc &= x; break;
        case 1: acc |= x; break;
        case 2: acc ^= x; break;
        // Unsigned addition wraps modulo 2^32, which the sums over Value rely on.
        case 3: acc += x; break;
        case 4:
            // Signedness changes the winner: between 0x80000001 and 0x7FFFFFFF the signed minimum
            // is 0x80000001, the unsigned one 0x7FFFFFFF.
            acc = isSigned ? static_cast<u32>(
                                 std::min<std::int32_t>(static_cast<std::int32_t>(acc), static_cast<std::int32_t>(x)))
                           : std::min(acc, x);
            break;
        default:
            acc = isSigned ? static_cast<u32>(
                                 std::max<std::int32_t>(static_cast<std::int32_t>(acc), static_cast<std::int32_t>(x)))
                           : std::max(acc, x);
            break;
        }
    }
    return acc;
}

struct ReduxCase {
    const char* Name;
    unsigned Op;
    bool Signed;
    // Start value for Fold that leaves the first operand unchanged. It is used only on the
    // expected side and is not encoded in the instruction.
    u32 Identity;
};

// The signed rows need their own identities: MaxS32 starts at 0x80000000, the smallest signed
// value, because starting at 0 would turn a fold over negative values into 0.
const ReduxCase ReduxCases[] = {
    {"And", 0, false, 0xFFFFFFFFu},
    {"Or", 1, false, 0},
    {"Xor", 2, false, 0},
    {"Add", 3, false, 0},
    {"MinU32", 4, false, 0xFFFFFFFFu},
    {"MinS32", 4, true, 0x7FFFFFFFu},
    {"MaxU32", 5, false, 0},
    {"MaxS32", 5, true, 0x80000000u},
};

// Every lane of a warp (32 lanes of the host subgroup) gets the fold over its own warp; with a
// guard, over the lanes whose guard holds only, and those lanes alone write.
TEST(AmpereWarp, ReduxOverEachWarp) {
    for (const int lanes : {32, 64}) {
        for (const ReduxCase& c : ReduxCases) {
            for (const bool guarded : {false, true}) {
                // Guard P0 on lanes whose index has bit 1 or bit 4 set; 0x7FFFFFF0 lanes check
                // that a lone positive value survives the signed identities.
                auto on = [&](int i) { return !guarded || (i & 0x12) != 0; };
                auto value = [&](int i) { return (i % 32) == 2 ? 0x7FFFFFF0u : Value(i); };
                AmpereInst inst = Redux(4, 2, c.Op, c.Signed);
                if (guarded) {
                    inst.Guard(0);
                }
                const auto out = RunWarp(
                    {inst}, lanes,
                    [&](int i) {
                        // UR4 starts with a marker so that a lane with a false guard can be shown
                        // to have kept its destination.
                        return Registers{{R(2), value(i)}, {P(0), on(i) ? True : 0}, {UR(4), 0x5A5A5A5Au}};
                    },
                    Host{lanes});
                for (int i = 0; i < lanes; i++) {
                    std::vector<u32> warp;
                    std::uint64_t mask = 0;
                    for (int k = 0; k < 32; k++) {
                        // Clearing the low five bits gives the first lane of i's own warp: for i =
                        // 40 and k = 3 this is 32 | 3 = 35. Mask bit k is therefore relative to
                        // the warp, not to the host subgroup.
                        const int lane = (i & ~31) | k;
                        warp.push_back(value(lane));
                        mask |= on(lane) ? std::uint64_t{1} << k : 0;
                    }
                    const u32 expected = on(i) ? Fold(c.Op, c.Signed, warp, mask, c.Identity) : 0x5A5A5A5Au;
                    EXPECT_EQ(Reg(out[i], UR(4)), expected)
                        << c.Name << " lanes " << lanes << (guarded ? " guarded" : "") << " lane " << i;
                }
            }
        }
    }
}

// One active lane: the identities must leave its value alone.
TEST(AmpereWarp, ReduxIdentitiesKeepALoneLane) {
    for (const ReduxCase& c : ReduxCases) {
        // One value is positive and one negative when read as signed, so a wrong signed identity
        // shows up: with 0 as identity, MinS32 would turn 0x12345678 into 0 and MaxS32 would turn
        // 0x80000001 into 0.
        for (const u32 v : {0x12345678u, 0x80000001u}) {
            const auto out = RunWarp(
                {Redux(1, 2, c.Op, c.Signed).Guard(0)}, 32,
                [&](int i) {
                    return Registers{{R(2), v}, {P(0), i == 7 ? True : 0}};
                },
                Host{32});
            EXPECT_EQ(Reg(out[7], UR(1)), v) << c.Name << " " << std::hex << v;
        }
    }
}

TEST(AmpereWarp, MatchAnyAndAll) {
    struct Case {
        const char* Name;
        // Wide compares the pair R2 and R3; otherwise only R2 counts and High is just seeded. Any
        // asks each lane for the mask of lanes equal to it, and its absence asks whether the whole
        // warp agrees.
        bool Wide;
        bool Any;
        std::function<u32(int)> Low;
        std::function<u32(int)> High;
    };
    const Case cases[] = {
        {"AnyByLowBits", false, true, [](int i) { return static_cast<u32>(i % 3); }, [](int) { return 0u; }},
        {"AllSame", false, false, [](int) { return 9u; }, [](int) { return 1u; }},
        {"AllOneDiffers", false, false, [](int i) { return i % 32 == 5 ? 8u : 9u; }, [](int) { return 1u; }},
        // The pairs agree on the low word; the high words split the warp.
        {"Any64ComparesBothWords", true, true, [](int) { return 4u; }, [](int i) { return static_cast<u32>(i & 1); }},
        {"All64", true, false, [](int) { return 4u; }, [](int i) { return static_cast<u32>(i / 32); }},
        {"All64HighDiffers", true, false, [](int) { return 4u; }, [](int i) { return static_cast<u32>(i & 1); }},
    };
    for (const int lanes : {32, 64}) {
        for (const Case& c : cases) {
            // Bits 81 to 83 name P1 as the predicate destination, which is checked for the all
            // form only.
            const AmpereInst inst = AmpereInst(0x3A1).Rd(6).Ra(2).Bit(73, c.Wide).Bit(79, c.Any).Set(81, 3, 1);
            const auto out = RunWarp(
                {inst}, lanes,
                [&](int i) {
                    return Registers{{R(2), c.Low(i)}, {R(3), c.High(i)}};
                },
                Host{lanes});
            for (int i = 0; i < lanes; i++) {
                // Builds the mask of lanes in i's warp whose key equals lane i's. In AnyByLowBits
                // lane 0 matches lanes 0, 3, ... 30 and expects 0x49249249.
                u32 same = 0;
                for (int k = 0; k < 32; k++) {
                    const int lane = (i & ~31) | k;
                    const bool eq = c.Low(lane) == c.Low(i) && (!c.Wide || c.High(lane) == c.High(i));
                    same |= eq ? 1u << k : 0;
                }
                if (c.Any) {
                    EXPECT_EQ(Reg(out[i], R(6)), same) << c.Name << " lanes " << lanes << " lane " << i;
                } else {
                    // The all form has only two results: a full mask with P1 true, or 0 with P1
                    // false. A partial match such as AllOneDiffers must not leak its partial mask
                    // into R6.
                    const bool all = same == 0xFFFFFFFFu;
                    EXPECT_EQ(Reg(out[i], R(6)), all ? 0xFFFFFFFFu : 0) << c.Name << " lanes " << lanes;
                    EXPECT_EQ(Flag(out[i], P(1)), all) << c.Name << " lanes " << lanes << " lane " << i;
                }
            }
        }
    }
}

// MATCH with a guard compares only the lanes whose guard holds.
TEST(AmpereWarp, GuardedMatchLeavesOutFalseGuards) {
    // Bit 79 stays clear, so this is the all form. Lanes 16 to 31 hold a different value and would
    // break the match if they were compared.
    const AmpereInst inst = AmpereInst(0x3A1).Rd(6).Ra(2).Set(81, 3, 1).Guard(0);
    const auto out = RunWarp(
        {inst}, 32,
        [](int i) {
            return Registers{{R(2), i < 16 ? 3u : 4u}, {P(0), i < 16 ? True : 0}};
        },
        Host{32});
    // Agreement among the participants yields the mask of those 16 lanes, not all ones.
    EXPECT_EQ(Reg(out[0], R(6)), 0xFFFFu);
    EXPECT_TRUE(Flag(out[0], P(1)));
}

// VOTE Rd, Pd, Ps with mode bits 72..73.
AmpereInst Vote(unsigned mode, unsigned ps, bool negate = false) {
    // Writes the ballot to R5 and the vote to P1. As the tests expect, mode 0 is true when all
    // participants are true, mode 1 when any is, and mode 2 when they are all equal; negate flips
    // the source predicate ps first.
    return AmpereInst(0x806).Rd(5).Set(81, 3, 1).Set(87, 3, ps).Bit(90, negate).Set(72, 2, mode);
}

TEST(AmpereWarp, VoteAndBallotPerWarp) {
    struct Case {
        const char* Name;
        std::function<bool(int)> Pred;
    };
    const Case cases[] = {
        {"AllTrue", [](int) { return true; }},
        {"AllFalse", [](int) { return false; }},
        {"Mixed", [](int i) { return i % 5 == 0; }},
        {"LowerWarpTrue", [](int i) { return i < 32; }},
    };
    for (const int lanes : {32, 64}) {
        for (const Case& c : cases) {
            for (const unsigned mode : {0u, 1u, 2u}) {
                for (const bool negate : {false, true}) {
                    const auto out = RunWarp(
                        {Vote(mode, 2, negate)}, lanes,
                        [&](int i) {
                            return Registers{{P(2), c.Pred(i) ? True : 0}};
                        },
                        Host{lanes});
                    for (int i = 0; i < lanes; i++) {
                        u32 ballot = 0;
                        for (int k = 0; k < 32; k++) {
                            // Comparing with negate acts as an exclusive or, flipping each lane's
                            // predicate when asked. Mixed without negation gives 0x42108421 for
                            // the lower warp, from lanes 0, 5, ... 30.
                            ballot |= (c.Pred((i & ~31) | k) != negate) ? 1u << k : 0;
                        }
                        // The ballot is the same in every mode; only the vote depends on it. Mode
                        // 2 also accepts an empty ballot, since all false is agreement too.
                        const bool vote = mode == 0   ? ballot == 0xFFFFFFFFu
                                          : mode == 1 ? ballot != 0
                                                      : ballot == 0 || ballot == 0xFFFFFFFFu;
                        EXPECT_EQ(Reg(out[i], R(5)), ballot) << c.Name << " lanes " << lanes << " lane " << i;
                        EXPECT_EQ(Flag(out[i], P(1)), vote)
                            << c.Name << " mode " << mode << " lanes " << lanes << " lane " << i;
                    }
                }
            }
        }
    }
}

// A false-guard lane takes no part: all-votes pass over it, any-votes and ballots ignore its
// predicate, and equality is judged among the guarded lanes.
TEST(AmpereWarp, GuardedVoteIgnoresFalseGuards) {
    for (const int lanes : {32, 64}) {
        for (const unsigned mode : {0u, 1u, 2u}) {
            // Guard P0 on even lanes; P2 true on even lanes only, so every guarded lane votes
            // true and only unguarded lanes vote false (lane 1 also true, for the any-vote).
            auto guard = [](int i) { return i % 2 == 0; };
            auto pred = [](int i) { return i % 2 == 0 || i == 1; };
            // Modes 0 and 2 vote on P2, where the participants agree on true. Mode 1 needs a
            // source whose only true lane is excluded, hence P3.
            const unsigned source = mode == 1 ? 3 : 2;
            const auto out = RunWarp(
                {Vote(mode, source).Guard(0)}, lanes,
                [&](int i) {
                    return Registers{{P(0), guard(i) ? True : 0},
                                     {P(2), pred(i) ? True : 0},
                                     {P(3), i == 1 ? True : 0},
                                     {R(5), 0xAAAAu}};
                },
                Host{lanes});
            for (int i = 0; i < lanes; i++) {
                if (!guard(i)) {
                    EXPECT_EQ(Reg(out[i], R(5)), 0xAAAAu) << "unguarded lanes keep their registers";
                    continue;
                }
                // Mode 1 votes P3, true only on the unguarded lane 1: the any-vote is false.
                const bool vote = mode != 1;
                EXPECT_EQ(Flag(out[i], P(1)), vote) << "mode " << mode << " lanes " << lanes << " lane " << i;
                // 0x55555555 is the even lanes. Counting lane 1's true P2 in spite of its false
                // guard would give 0x55555557 in the lower warp.
                EXPECT_EQ(Reg(out[i], R(5)), mode == 1 ? 0u : 0x55555555u) << "mode " << mode << " lane " << i;
            }
        }
    }
}

// SHFL forms: lane and clamp as immediates (0xF89) or registers (0x389), all four modes.
TEST(AmpereWarp, ShuffleForms) {
    struct Case {
        const char* Name;
        unsigned Mode;
        u32 Lane;
        u32 Clamp;
        std::function<int(int)> Source;  // source lane in the warp, or -1 for "own value, invalid"
    };
    const Case cases[] = {
        {"IdxLane3", 0, 3, 0x1F, [](int) { return 3; }},
        {"IdxSegmentsOf8", 0, 5, 0x181F, [](int i) { return (i & ~7) | 5; }},
        {"UpBy1", 1, 1, 0, [](int i) { return i >= 1 ? i - 1 : -1; }},
        {"DownBy2", 2, 2, 0x1F, [](int i) { return i + 2 <= 31 ? i + 2 : -1; }},
        {"ButterflyBy1", 3, 1, 0x1F, [](int i) { return i ^ 1; }},
    };
    for (const int lanes : {32, 64}) {
        for (const Case& c : cases) {
            for (const bool immediates : {true, false}) {
                // Both encodings must give the same result. R3 and R4 are seeded in either case,
                // but only the register form names them as operands.
                AmpereInst inst = immediates ? AmpereInst(0xF89).Set(53, 5, c.Lane).Set(40, 13, c.Clamp)
                                             : AmpereInst(0x389).Rb(3).Rc(4);
                inst.Rd(6).Ra(2).Set(58, 2, c.Mode).Set(81, 3, 1);
                const auto out = RunWarp(
                    {inst}, lanes,
                    [&](int i) {
                        return Registers{{R(2), Value(i)}, {R(3), c.Lane}, {R(4), c.Clamp}};
                    },
                    Host{lanes});
                for (int i = 0; i < lanes; i++) {
                    const int source = c.Source(i % 32);
                    // Source works on the index within the warp, so the warp's base is added back.
                    // With UpBy1, lane 32 must keep its own value rather than read lane 31 of the
                    // other warp.
                    const u32 expected = Value(source < 0 ? i : (i & ~31) | source);
                    EXPECT_EQ(Reg(out[i], R(6)), expected) << c.Name << " lanes " << lanes << " lane " << i;
                    EXPECT_EQ(Flag(out[i], P(1)), source >= 0) << c.Name << " lane " << i;
                }
            }
        }
    }
}

// Lane i holds predicates P0..P6 from the bits of i * 37 and the register R2 = Value(i).
Registers PredicateLane(int i) {
    Registers regs{{R(2), Value(i)}};
    for (int p = 0; p < 7; p++) {
        // Since 37 is odd, i * 37 differs in its low seven bits for each of the 64 lanes, so no
        // two lanes share a predicate pattern. Lane 3 gives 111, which sets every predicate but
        // P4.
        regs[P(p)] = ((static_cast<u32>(i) * 37u) >> p) & 1 ? True : 0;
    }
    return regs;
}

TEST(AmpereWarp, RegisterPredicateTransfers) {
    struct Case {
        const char* Name;
        // Byte picks the byte of R2 that is exchanged with the predicates, and bit p of Mask
        // decides whether position p takes part.
        unsigned Byte;
        u32 Mask;
    };
    const Case cases[] = {{"Byte0All", 0, 0x7F},
                          {"Byte2All", 2, 0x7F},
                          {"Byte1Mask0xFF", 1, 0xFF},
                          {"Byte3Some", 3, 0x25},
                          {"NoMask", 0, 0}};
    for (const int lanes : {32, 64}) {
        for (const Case& c : cases) {
            const auto r2p =
                RunWarp({AmpereInst(0x804).Ra(2).Imm32(c.Mask).Set(76, 2, c.Byte)}, lanes, PredicateLane, Host{lanes});
            const auto p2r = RunWarp({AmpereInst(0x803).Rd(7).Ra(2).Imm32(c.Mask).Set(76, 2, c.Byte)}, lanes,
                                     PredicateLane, Host{lanes});
            for (int i = 0; i < lanes; i++) {
                const Registers before = PredicateLane(i);
                // The predicate-to-register form starts from a copy of R2, so bits outside the
                // selected byte, or masked off inside it, must pass through to R7.
                u32 expected = Value(i);
                for (int p = 0; p < 8; p++) {
                    // For Byte3Some, mask 0x25 selects P0, P2 and P5, which land on bits 24, 26
                    // and 29.
                    const unsigned bit = 8 * c.Byte + static_cast<unsigned>(p);
                    if (((c.Mask >> p) & 1) == 0) {
                        if (p < 7) {
                            EXPECT_EQ(Flag(r2p[i], P(p)), Flag(before, P(p))) << c.Name << " keeps P" << p;
                        }
                        continue;
                    }
                    // Clearing comes before inserting the predicate. For p = 7 nothing is
                    // inserted, so Byte1Mask0xFF expects bit 15 of R7 to be 0.
                    expected &= ~(1u << bit);
                    if (p < 7) {
                        EXPECT_EQ(Flag(r2p[i], P(p)), ((Value(i) >> bit) & 1) != 0) << c.Name << " P" << p;
                        expected |= Flag(before, P(p)) ? 1u << bit : 0;
                    }
                }
                EXPECT_EQ(Reg(p2r[i], R(7)), expected) << c.Name << " lanes " << lanes << " lane " << i;
            }
        }
    }
}

// PLOP3 Pd = f(a, b, c) and Pq = g(a, b, c) over P0 (negated when asked), P1 and P2.
TEST(AmpereWarp, ThreePredicateLogic) {
    // Bit a * 4 + b * 2 + c of a table is the result for those inputs. So 0x80 is the and of the
    // three, 0xFE the or, 0x96 the exclusive or, 0xAA just c, and 0x17 is true when at most one
    // input is.
    const u32 tables[] = {0x80, 0xFE, 0x00, 0xFF, 0xAA, 0x96, 0x17};
    for (const int lanes : {32, 64}) {
        for (const u32 t : tables) {
            for (const bool negateA : {false, true}) {
                // The first table is split across two fields: 0x96 puts 6 in bits 64 to 66 and
                // 0x12 in bits 72 to 76. The second is stored whole at bit 16 as the complement,
                // so P5 must come out opposite to P4.
                const AmpereInst inst = AmpereInst(0x81C)
                                            .Set(87, 3, 0)
                                            .Bit(90, negateA)
                                            .Set(77, 3, 1)
                                            .Set(68, 3, 2)
                                            .Set(64, 3, t & 7)
                                            .Set(72, 5, t >> 3)
                                            .Set(16, 8, ~t & 0xFF)
                                            .Set(81, 3, 4)
                                            .Set(84, 3, 5);
                const auto out = RunWarp({inst}, lanes, PredicateLane, Host{lanes});
                for (int i = 0; i < lanes; i++) {
                    const Registers before = PredicateLane(i);
                    // Negation applies before the table lookup: lane 3 has P0, P1 and P2 true,
                    // giving index 7, or index 3 when a is negated.
                    const unsigned a = Flag(before, P(0)) != negateA ? 1 : 0;
                    const unsigned b = Flag(before, P(1)) ? 1 : 0;
                    const unsigned cc = Flag(before, P(2)) ? 1 : 0;
                    const unsigned index = a * 4 + b * 2 + cc;
                    EXPECT_EQ(Flag(out[i], P(4)), ((t >> index) & 1) != 0) << "table " << t << " lane " << i;
                    EXPECT_EQ(Flag(out[i], P(5)), ((t >> index) & 1) == 0) << "table ~" << t << " lane " << i;
                }
            }
        }
    }
}

// On a 64-lane host a fragment shader's upper lanes reduce and match their own warp.
TEST(AmpereWarp, FragmentShaderAt64Lanes) {
    const Host host{64, Vesmorn::Graphics::Shader::ShaderStage::Fragment};
    const auto out = RunWarp(
        {Redux(4, 2, 3, false), AmpereInst(0x3A1).Rd(6).Ra(3).Bit(79)}, 64,
        [](int i) {
            return Registers{{R(2), i < 32 ? 1u : 100u}, {R(3), 7u}};
        },
        host);
    for (int i = 0; i < 64; i++) {
        // Each warp sums its own 32 lanes, 32 * 1 or 32 * 100. A reduction over the whole host
        // subgroup would give 3232 everywhere.
        EXPECT_EQ(Reg(out[i], UR(4)), i < 32 ? 32u : 3200u) << "lane " << i;
        EXPECT_EQ(Reg(out[i], R(6)), 0xFFFFFFFFu) << "lane " << i;
    }
}

}  // namespace
