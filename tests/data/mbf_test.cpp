/*
 * Checks the conversions between doubles and the 4-byte and 8-byte Microsoft Binary Format. Fixed
 * encodings pin the byte layout first; later tests cover rounding, the ends of the range and round
 * trips over random values. Encoded bytes are compared as hex text, so a failure prints them
 * readably. The random generators have fixed seeds, which makes every run use the same sequence.
 */
#include "data/Mbf.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace cardcat {
namespace {

// Needs N of at least 1: the last step removes the trailing space, and pop_back on an empty string
// is undefined.
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& b) {
    std::string s;
    // Room for two digits, the space and the terminating zero.
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    s.pop_back();
    return s;
}

// One value with both of its encodings, lowest byte first. The last byte is the exponent plus 129,
// and the byte before it holds the sign in its top bit above the highest fraction bits; the
// leading 1 is not stored. For -12.5 = -1.5625 * 2^3 the exponent byte is 132 = 0x84, and 0.5625 *
// 128 = 72 = 0x48 with the sign bit gives 0xC8.
struct Vector {
    double value;
    std::array<uint8_t, 4> single;
    std::array<uint8_t, 8> dbl;
};

// Known encodings, both directions.
const Vector kVectors[] = {
    {0.0, {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {1.0, {0, 0, 0, 0x81}, {0, 0, 0, 0, 0, 0, 0, 0x81}},
    {7.0, {0, 0, 0x60, 0x83}, {0, 0, 0, 0, 0, 0, 0x60, 0x83}},
    {-1.0, {0, 0, 0x80, 0x81}, {0, 0, 0, 0, 0, 0, 0x80, 0x81}},
    {0.5, {0, 0, 0, 0x80}, {0, 0, 0, 0, 0, 0, 0, 0x80}},
    {0.75, {0, 0, 0x40, 0x80}, {0, 0, 0, 0, 0, 0, 0x40, 0x80}},
    {41.0, {0, 0, 0x24, 0x86}, {0, 0, 0, 0, 0, 0, 0x24, 0x86}},
    {16777216.0, {0, 0, 0, 0x99}, {0, 0, 0, 0, 0, 0, 0, 0x99}},
    {-12.5, {0, 0, 0xC8, 0x84}, {0, 0, 0, 0, 0, 0, 0xC8, 0x84}},
};

TEST(MbfTest, KnownEncodings) {
    for (const Vector& v : kVectors) {
        EXPECT_EQ(Hex(DoubleToMbfSingle(v.value)), Hex(v.single)) << v.value;
        EXPECT_EQ(Hex(DoubleToMbfDouble(v.value)), Hex(v.dbl)) << v.value;
        EXPECT_EQ(MbfSingleToDouble(v.single), v.value) << Hex(v.single);
        EXPECT_EQ(MbfDoubleToDouble(v.dbl), v.value) << Hex(v.dbl);
    }
}

// The exponent byte alone decides zero. Negative zero must encode without its sign bit, which is
// checked on the bytes because -0.0 == 0.0 would hide it.
TEST(MbfTest, ZeroExponentByteIsZeroWhateverTheOtherBytes) {
    EXPECT_EQ(MbfSingleToDouble(std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0x00}), 0.0);
    EXPECT_EQ(MbfDoubleToDouble(std::array<uint8_t, 8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}), 0.0);
    EXPECT_EQ(Hex(DoubleToMbfSingle(-0.0)), "00 00 00 00");
}

// A single has 24 significant bits. 16777215 uses all of them, and 16777216 needs just one because
// it is a power of two.
TEST(MbfTest, WholeNumbersUpTo2Pow24AreExactInSingles) {
    for (double n : {2.0, 3.0, 42.0, 255.0, 65535.0, 1000001.0, 16777215.0, 16777216.0, -16777215.0})
        EXPECT_EQ(MbfSingleToDouble(DoubleToMbfSingle(n)), n) << n;
}

TEST(MbfTest, SingleRoundsToNearestTiesToEven) {
    // Doubles carry 29 more fraction bits than singles, so the inputs built from halves and
    // quarters of this step are exact and the ties are real ties.
    const double ulp = std::ldexp(1.0, -23);  // spacing of singles in [1, 2)
    struct Case {
        double in, out;
    };
    const Case cases[] = {
        {1.0 + ulp / 2, 1.0},                  // tie, down to the even neighbour
        {1.0 + 3 * ulp / 2, 1.0 + 2 * ulp},    // tie, up to the even neighbour
        {1.0 + ulp * 0.51, 1.0 + ulp},         // above half
        {2.0 - ulp / 4, 2.0},                  // carries into the exponent
        {16777217.0, 16777216.0},              // first whole number a single cannot hold
        {0.1, 0.100000001490116119384765625},  // the nearest single
    };
    for (const Case& c : cases) EXPECT_EQ(MbfSingleToDouble(DoubleToMbfSingle(c.in)), c.out) << c.in;
}

// Exponent bytes run from 1 to 255, that is from 2^-128 to just under 2^127. Larger magnitudes
// give the largest value with their sign kept (7F or FF in the byte before the exponent), while
// smaller ones and NaN give all zero bytes.
TEST(MbfTest, OutOfRangeSaturatesOrFlushesToZero) {
    const auto inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Hex(DoubleToMbfSingle(1e300)), "FF FF 7F FF");
    EXPECT_EQ(Hex(DoubleToMbfSingle(-inf)), "FF FF FF FF");
    EXPECT_EQ(Hex(DoubleToMbfSingle(std::ldexp(1.0, 127))), "FF FF 7F FF") << "2^127 is just past the largest";
    EXPECT_EQ(Hex(DoubleToMbfSingle(1e-300)), "00 00 00 00");
    const double tiny = std::numeric_limits<double>::denorm_min();  // below the normal doubles
    EXPECT_EQ(Hex(DoubleToMbfSingle(-tiny)), "00 00 00 00");
    // 2^-1074 scaled by 2^40 is 2^-1034, still below the smallest normal double of 2^-1022.
    EXPECT_EQ(Hex(DoubleToMbfDouble(std::ldexp(tiny, 40))), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(DoubleToMbfSingle(std::nan(""))), "00 00 00 00");
    EXPECT_EQ(Hex(DoubleToMbfSingle(std::ldexp(1.0, -128))), "00 00 00 01") << "the smallest single";
    EXPECT_EQ(Hex(DoubleToMbfDouble(inf)), "FF FF FF FF FF FF 7F FF");
    EXPECT_EQ(Hex(DoubleToMbfDouble(-1e200)), "FF FF FF FF FF FF FF FF");
    EXPECT_EQ(Hex(DoubleToMbfDouble(std::ldexp(1.0, -129))), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(DoubleToMbfDouble(std::ldexp(1.0, -128))), "00 00 00 00 00 00 00 01");
    // The largest single reads back exactly; the largest double's 56-bit
    // significand rounds up to 2^127, which encodes as the largest again.
    EXPECT_EQ(MbfSingleToDouble(DoubleToMbfSingle(1e300)), std::ldexp(2.0 - std::ldexp(1.0, -23), 126));
    EXPECT_EQ(MbfDoubleToDouble(DoubleToMbfDouble(inf)), std::ldexp(1.0, 127));
    EXPECT_EQ(Hex(DoubleToMbfDouble(std::ldexp(1.0, 127))), "FF FF FF FF FF FF 7F FF");
}

// The 8-byte form has 56 significant bits against the double's 53, so encoding loses nothing and
// decoding must round off three. One double step near 1 is therefore 8 units of the lowest byte: 4
// is half a step and 12 is one and a half.
TEST(MbfTest, DoubleKeepsEveryIeeeBitAndRoundsTheThreeExtraOnesAway) {
    std::mt19937_64 rng(20240601);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-120, 120);
    for (int i = 0; i < 2000; ++i) {
        // Exponents from -120 to 120 stay inside the format's range, so no value saturates or
        // becomes zero.
        double v = std::ldexp(mantissa(rng), exponent(rng));
        if (i % 2) v = -v;
        ASSERT_EQ(MbfDoubleToDouble(DoubleToMbfDouble(v)), v) << v;
    }
    // Fraction bits below the double's precision: 1 + 4/2^55 is half a double
    // step above 1 (tie, to even: 1); 1 + 5/2^55 is above half (next double).
    std::array<uint8_t, 8> b{0x04, 0, 0, 0, 0, 0, 0, 0x81};
    EXPECT_EQ(MbfDoubleToDouble(b), 1.0);
    b[0] = 0x05;
    EXPECT_EQ(MbfDoubleToDouble(b), 1.0 + std::ldexp(1.0, -52));
    b[0] = 0x0C;  // 1 + 12/2^55: tie between odd step 1 and even step 2
    EXPECT_EQ(MbfDoubleToDouble(b), 1.0 + 2 * std::ldexp(1.0, -52));
}

TEST(MbfTest, EverySingleSurvivesARoundTrip) {
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        const uint32_t r = rng();
        // The exponent byte is forced odd and so is never 0. With a zero exponent and other bytes
        // set, the value would decode to 0 and come back as all zeros, failing the comparison.
        std::array<uint8_t, 4> b{static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16),
                                 static_cast<uint8_t>((r >> 24) | 1)};
        ASSERT_EQ(Hex(DoubleToMbfSingle(MbfSingleToDouble(b))), Hex(b));
    }
}

}  // namespace
}  // namespace cardcat
