// SplitMix64 and the normal sampler: published first outputs of the generator, the exact
// consumption of two steps per normal (also through the rejected-draw path), and moments.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "math/random.hpp"

namespace vm = velunor::math;

namespace {
namespace test_math_random {

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ull;

// Multiplicative inverse modulo 2^64 of an odd number (Newton iteration doubles the bits).
std::uint64_t inverse_mod_2_64(std::uint64_t a) {
    std::uint64_t x = a;
    for (int i = 0; i < 6; ++i) {
        x *= 2 - a * x;
    }
    return x;
}

// Inverse of z ^ (z >> shift) for shift >= 1.
std::uint64_t unxorshift(std::uint64_t y, int shift) {
    std::uint64_t x = y;
    for (int i = 0; i < 64 / shift + 1; ++i) {
        x = y ^ (x >> shift);
    }
    return x;
}

// The state whose next step outputs `out`: SplitMix64's mixer is a bijection.
std::uint64_t state_before_output(std::uint64_t out) {
    std::uint64_t z = unxorshift(out, 31);
    z = unxorshift(z * inverse_mod_2_64(0x94d049bb133111ebull), 27);
    z = unxorshift(z * inverse_mod_2_64(0xbf58476d1ce4e5b9ull), 30);
    return z - kGolden;
}


TEST(MathRandom, SplitMix64ReferenceOutputs) {
    // The first outputs from seed 0 of the reference SplitMix64 (Steele, Lea, Flood 2014).
    std::uint64_t state = 0;
    EXPECT_EQ(vm::splitmix64_next(state), 0xe220a8397b1dcdafull);
    EXPECT_EQ(vm::splitmix64_next(state), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ(vm::splitmix64_next(state), 0x06c45d188009454full);
    EXPECT_EQ(state, 3 * kGolden);
    // The inversion used below really inverts the step.
    std::uint64_t probe = state_before_output(0x0123456789abcdefull);
    EXPECT_EQ(vm::splitmix64_next(probe), 0x0123456789abcdefull);
}

TEST(MathRandom, NormalFromStateZero) {
    std::uint64_t state = 0;
    std::uint64_t peek = 0;
    EXPECT_EQ(vm::uniform_unit(peek), 0.8833108082136426);
    EXPECT_EQ(vm::uniform_unit(peek), 0.43152799704850997);
    const double z = vm::standard_normal(state);
    EXPECT_EQ(z, std::sqrt(-2.0 * std::log(0.8833108082136426)) *
                     std::cos(6.283185307179586 * 0.43152799704850997));
    EXPECT_NEAR(z, -0.45276, 1e-5);
    EXPECT_EQ(state, 0x3c6ef372fe94f82aull);
}

TEST(MathRandom, EachNormalConsumesExactlyTwoSteps) {
    std::uint64_t a = 0xdeadbeefcafef00dull;
    std::uint64_t b = a;
    for (int i = 0; i < 1000; ++i) {
        const std::uint64_t before = a;
        EXPECT_EQ(vm::standard_normal(a), vm::standard_normal(b));
        EXPECT_EQ(a - before, 2 * kGolden);
    }
}

// A state whose next output is 0 gives u1 = 0: that whole round (two steps) is discarded and
// the normal is the one the following two steps give.
TEST(MathRandom, RejectedRoundIsDiscardedWhole) {
    const std::uint64_t seed = state_before_output(0);
    std::uint64_t state = seed;
    const double z = vm::standard_normal(state);
    EXPECT_EQ(state, seed + 4 * kGolden);
    std::uint64_t after_rejection = seed + 2 * kGolden;
    EXPECT_EQ(z, vm::standard_normal(after_rejection));
}

// Sample moments of 200,000 normals from a fixed seed; tolerances are about five standard
// errors (mean 0.011, variance 0.016, fourth moment 0.08).
TEST(MathRandom, NormalMoments) {
    std::uint64_t state = 20240601;
    const int n = 200000;
    double s1 = 0.0, s2 = 0.0, s4 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double z = vm::standard_normal(state);
        s1 += z;
        s2 += z * z;
        s4 += z * z * z * z;
    }
    EXPECT_NEAR(s1 / n, 0.0, 0.011);
    EXPECT_NEAR(s2 / n, 1.0, 0.016);
    EXPECT_NEAR(s4 / n, 3.0, 0.08);
}

}  // namespace test_math_random
}  // namespace
