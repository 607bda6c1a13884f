// Microsoft Binary Format numbers, as the master file stores its counters.
//
// Single (4 bytes):   byte 3 is the exponent e; e == 0 means 0 whatever the
//                     other bytes hold. Bit 7 of byte 2 is the sign; the other
//                     23 bits of bytes 0..2 (byte 0 lowest) are the fraction m.
//                     value = (-1)^sign * (1 + m / 2^23) * 2^(e - 129)
// Double (8 bytes):   the same with byte 7 the exponent, bit 7 of byte 6 the
//                     sign and 55 fraction bits in bytes 0..6.
//                     value = (-1)^sign * (1 + m / 2^55) * 2^(e - 129)
//
//   1 = 00 00 00 81              = 00 00 00 00 00 00 00 81
//   7 = 00 00 60 83              = 00 00 00 00 00 00 60 83
//
// Both formats cover 2^-128 up to just below 2^127; there are no infinities,
// no "not a number" and no values below the smallest normal one.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cardcat {

// Exact: every MBF single is a double.
double MbfSingleToDouble(std::span<const uint8_t, 4> bytes);

// Rounds to the nearest single (ties to even), so 0, negative numbers and
// every whole number up to 16,777,216 are exact. Beyond the format's range:
// a magnitude too large (infinity included) becomes the largest single of the
// same sign; one too small (below 2^-128 after rounding) becomes 0, as do -0
// and NaN.
std::array<uint8_t, 4> DoubleToMbfSingle(double value);

// Rounds the 56-bit significand to the double's 53 bits (ties to even); the
// exponent range always fits (the largest MBF double rounds up to 2^127).
double MbfDoubleToDouble(std::span<const uint8_t, 8> bytes);

// Exact for every double inside the format's range: its 52 fraction bits
// become the top of the 55. A magnitude of 2^127 or more (infinity included)
// becomes the largest MBF double of the same sign; one below 2^-128 becomes 0,
// as do -0 and NaN.
std::array<uint8_t, 8> DoubleToMbfDouble(double value);

}  // namespace cardcat
