#include "data/Mbf.h"

#include <bit>
#include <cmath>

#include "data/Rounding.h"

namespace cardcat {

namespace {
constexpr int kBias = 129;    // value = 1.f * 2^(e - 129)
constexpr int kMaxExp = 255;  // the exponent byte

// 2^n for -1022 <= n <= 1023, built from its bits (exact).
double Pow2(int n) { return std::bit_cast<double>(static_cast<uint64_t>(n + 1023) << 52); }

// Splits a finite non-zero magnitude into 1.f * 2^(e - 129) as a significand
// scaled to `bits` bits (top bit set) and the exponent byte, unrounded.
struct Split {
    double scaled;  // in [2^(bits-1), 2^bits)
    int e;
};
Split SplitMagnitude(double magnitude, int bits) {
    uint64_t b = std::bit_cast<uint64_t>(magnitude);
    int exp = static_cast<int>(b >> 52) - 1022;  // magnitude = mant * 2^exp, mant in [0.5, 1)
    // Below the normal range: scaled up first, exactly.
    if ((b >> 52) == 0) {
        b = std::bit_cast<uint64_t>(magnitude * Pow2(54));
        exp = static_cast<int>(b >> 52) - 1022 - 54;
    }
    const double mant = std::bit_cast<double>((b & ((uint64_t{1} << 52) - 1)) | (uint64_t{1022} << 52));
    return {mant * Pow2(bits), exp - 1 + kBias};
}
}  // namespace

double MbfSingleToDouble(std::span<const uint8_t, 4> b) {
    const int e = b[3];
    if (e == 0) return 0.0;
    const uint32_t m = b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2] & 0x7Fu} << 16);
    const double v = static_cast<double>(m | (1u << 23)) * Pow2(e - kBias - 23);
    return (b[2] & 0x80) ? -v : v;
}

std::array<uint8_t, 4> DoubleToMbfSingle(double value) {
    std::array<uint8_t, 4> out{};
    if (std::isnan(value) || value == 0.0) return out;
    const bool negative = std::signbit(value);
    uint32_t sig;  // 24 bits, top bit set
    int e;
    if (std::isinf(value)) {
        sig = 0xFFFFFF;
        e = kMaxExp;
    } else {
        const Split s = SplitMagnitude(std::fabs(value), 24);
        // The default rounding mode rounds to nearest, ties to even.
        double r = RoundHalfEven(s.scaled);
        e = s.e;
        if (r >= 16777216.0) {  // rounded up to the next power of two
            r = 8388608.0;
            ++e;
        }
        sig = static_cast<uint32_t>(r);
        if (e < 1) return out;
        if (e > kMaxExp) {
            sig = 0xFFFFFF;
            e = kMaxExp;
        }
    }
    out[0] = static_cast<uint8_t>(sig & 0xFF);
    out[1] = static_cast<uint8_t>((sig >> 8) & 0xFF);
    out[2] = static_cast<uint8_t>(((sig >> 16) & 0x7F) | (negative ? 0x80 : 0));
    out[3] = static_cast<uint8_t>(e);
    return out;
}

double MbfDoubleToDouble(std::span<const uint8_t, 8> b) {
    const int e = b[7];
    if (e == 0) return 0.0;
    uint64_t m = uint64_t{b[6] & 0x7Fu} << 48;
    for (int i = 0; i < 6; ++i) m |= uint64_t{b[i]} << (8 * i);
    // A 56-bit integer converts to double rounding to nearest, ties to even:
    // one correct rounding, and the scaling after it is exact.
    const double v = static_cast<double>(m | (uint64_t{1} << 55)) * Pow2(e - kBias - 55);
    return (b[6] & 0x80) ? -v : v;
}

std::array<uint8_t, 8> DoubleToMbfDouble(double value) {
    std::array<uint8_t, 8> out{};
    if (std::isnan(value) || value == 0.0) return out;
    const bool negative = std::signbit(value);
    uint64_t m;  // 55 fraction bits
    int e;
    if (std::isinf(value)) {
        m = (uint64_t{1} << 55) - 1;
        e = kMaxExp;
    } else {
        // 53 significant bits fit exactly; the three extra bits are zero.
        const Split s = SplitMagnitude(std::fabs(value), 53);
        m = (static_cast<uint64_t>(s.scaled) - (uint64_t{1} << 52)) << 3;
        e = s.e;
        if (e < 1) return out;
        if (e > kMaxExp) {
            m = (uint64_t{1} << 55) - 1;
            e = kMaxExp;
        }
    }
    for (int i = 0; i < 6; ++i) out[i] = static_cast<uint8_t>((m >> (8 * i)) & 0xFF);
    out[6] = static_cast<uint8_t>(((m >> 48) & 0x7F) | (negative ? 0x80 : 0));
    out[7] = static_cast<uint8_t>(e);
    return out;
}

}  // namespace cardcat
