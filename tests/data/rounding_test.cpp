/*
 * Holds the two rounding functions against std::round and std::nearbyint, on chosen edge cases and
 * on random values. The two differ on ties: 2.5 goes to 3 away from zero but to 2 as the even
 * neighbour. The nearbyint comparison relies on the default rounding mode, to nearest with ties to
 * even.
 */
#include "data/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace cardcat {
namespace {

// The same results, bit for bit, as the maths library's functions they stand in for.
void ExpectAsTheLibrary(double x) {
    const double away = RoundHalfAway(x), even = RoundHalfEven(x);
    // NaN never equals itself, so it must be handled before the equality checks.
    if (std::isnan(x)) {
        EXPECT_TRUE(std::isnan(away) && std::isnan(even));
        return;
    }
    EXPECT_EQ(away, std::round(x)) << x;
    // -0.3 rounds to -0.0, which equals 0.0; only the sign bit shows the difference.
    EXPECT_EQ(std::signbit(away), std::signbit(std::round(x))) << x;
    EXPECT_EQ(even, std::nearbyint(x)) << x;
    EXPECT_EQ(std::signbit(even), std::signbit(std::nearbyint(x))) << x;
}

TEST(RoundingTest, GivesWhatTheMathsLibraryGives) {
    const double inf = std::numeric_limits<double>::infinity();
    // 0.49999999999999994 catches rounding by adding 0.5, since that sum becomes 1.0 in a double.
    // From 4503599627370496 = 2^52 upwards every double is whole and must come back unchanged.
    const double cases[] = {0.0,
                            -0.0,
                            0.3,
                            -0.3,
                            0.5,
                            -0.5,
                            1.5,
                            -1.5,
                            2.5,
                            -2.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            4503599627370495.5,
                            -4503599627370495.5,
                            4503599627370496.0,
                            9007199254740993.0,
                            1e300,
                            -1e300,
                            inf,
                            -inf,
                            std::nan(""),
                            std::numeric_limits<double>::denorm_min(),
                            12345.5,
                            12346.5,
                            99.995 * 100};
    for (const double x : cases) ExpectAsTheLibrary(x);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> wide(-1e7, 1e7);
    for (int i = 0; i < 20000; ++i) {
        const double x = wide(random);
        ExpectAsTheLibrary(x);
        // Random values almost never hit a tie, so one is built from each of them.
        ExpectAsTheLibrary(std::floor(x) + 0.5);  // every kind of half
    }
}

}  // namespace
}  // namespace cardcat
