#pragma once

// Rounding to whole numbers by plain arithmetic, so that the programs need no
// maths library: loading libm and running its resolvers cost a fifth of a
// millisecond at every start, for the four functions these replace.

#include <cmath>
#include <cstdint>

namespace cardcat {

// Doubles at or past 2^52 are whole already.
inline constexpr double kWholeFrom = 4503599627370496.0;

// The nearest whole number, halves away from zero (as std::round).
inline double RoundHalfAway(double x) noexcept {
    if (!(std::fabs(x) < kWholeFrom)) return x;  // whole already, infinite or not a number
    const double toward = static_cast<double>(static_cast<std::int64_t>(x));
    const double rest = x - toward;  // exact: both lie within 2^52 of each other
    if (rest >= 0.5) return toward + 1.0;
    if (rest <= -0.5) return toward - 1.0;
    return std::copysign(toward, x);  // -0.3 rounds to -0, as std::round does
}

// The nearest whole number, halves to the even one (as std::nearbyint in the
// default rounding mode, the only mode these programs run in).
inline double RoundHalfEven(double x) noexcept {
    if (!(std::fabs(x) < kWholeFrom)) return x;
    // Adding 2^52 leaves no fraction bits: the addition itself rounds.
    const double big = std::copysign(kWholeFrom, x);
    return std::copysign((x + big) - big, x);
}

}  // namespace cardcat
