/*
 * Checks two readers of decimal text with different manners. NumericValue is lenient: it takes the
 * number at the start of a field, gives 0 where there is none and stays within the finite doubles.
 * ReadDecimal is strict: the whole text must be a number, and faults come back as an error code.
 * Its results are held against std::from_chars, first on chosen edge cases and then on random
 * texts.
 */
#include "data/NumericValue.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace cardcat {
namespace {

// Spaces are skipped even inside a number, so "1 250" is 1250 and "1 E 2" is 100. Reading stops at
// the first character that cannot continue the number, and an exponent without digits is dropped:
// "1E+" is 1. D works as an exponent letter like E.
TEST(NumericValueTest, ReadsTheNumberAtTheStart) {
    struct Case {
        std::string_view text;
        double value;
    };
    const Case cases[] = {
        {"12.50", 12.5},
        {"1 250", 1250},
        {"   ", 0},
        {"", 0},
        {"ABC", 0},
        {"A5", 0},
        {"7A", 7},
        {"-3", -3},
        {"+4", 4},
        {"- 3", -3},
        {"1E2", 100},
        {"1E", 1},
        {"1E+", 1},
        {"2.5E-1", 0.25},
        {"1 E 2", 100},
        {"3D2", 300},
        {"1e2", 100},
        {".5", 0.5},
        {"5.", 5},
        {".", 0},
        {"-", 0},
        {"1.2.3", 1.2},
        {"125.50  ", 125.5},
        {"0.75", 0.75},
        {"$12", 0},
        {"12,50", 12},
        {"1E2X", 100},
        {"--3", 0},
        {std::string_view("12\0\0", 4), 12},
        {"00012", 12},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
}

// Too large a magnitude gives the largest double with the sign kept, and too small a one gives 0.
// The long digit strings reach the same limits without an exponent.
TEST(NumericValueTest, StaysFiniteBeyondTheDoublesRange) {
    EXPECT_EQ(NumericValue("1E999"), std::numeric_limits<double>::max());
    EXPECT_EQ(NumericValue("-1E999"), -std::numeric_limits<double>::max());
    EXPECT_EQ(NumericValue("1E-999"), 0.0);
    EXPECT_EQ(NumericValue("0.00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                           "0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                           "0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                           "0000000000000000000000000000000000000000000000000000000000000000000000000000000001"),
              0.0);
    EXPECT_EQ(NumericValue(std::string(400, '9')), std::numeric_limits<double>::max());
}

// ReadDecimal gives what the C++ library's own reading gives, bit for bit and
// fault for fault: on the exact short path, on the long one and at the ends
// of the doubles' range.
TEST(NumericValueTest, ReadDecimalReadsAsTheLibraryDoes) {
    auto expectSame = [](const std::string& text) {
        // The starting value of -1 shows whether ReadDecimal wrote to its result, which it must
        // not do on a range fault.
        double ours = -1.0, library = -1.0;
        const std::errc got = ReadDecimal(text, ours);
        const auto want = std::from_chars(text.data(), text.data() + text.size(), library);
        // from_chars succeeds on a valid beginning and merely stops there. For "1.2.3" it reads
        // 1.2 and leaves ".3", so a read that ends early has to count as an invalid argument for
        // ReadDecimal.
        const bool whole = want.ptr == text.data() + text.size();
        if (want.ec == std::errc{} && whole) {
            EXPECT_EQ(got, std::errc{}) << text;
            // Comparing the bytes is stricter than ==, which would accept 0.0 for -0.0.
            EXPECT_EQ(std::memcmp(&ours, &library, sizeof ours), 0) << text << ": " << ours << " against " << library;
        } else if (want.ec == std::errc::result_out_of_range) {
            EXPECT_EQ(got, std::errc::result_out_of_range) << text;
            EXPECT_EQ(ours, -1.0) << text << ": left as it was";
        } else {
            EXPECT_EQ(got, std::errc::invalid_argument) << text;
        }
    };
    // Several entries sit next to a rounding boundary. 9007199254740993 is 2^53 + 1, halfway
    // between two doubles, and 2.4e-324 and 2.5e-324 lie on either side of half the smallest
    // double, about 2.47e-324.
    for (const char* text : {"0",
                             "0.0",
                             "000",
                             ".5",
                             "5.",
                             "12.50",
                             "0.1",
                             "0.3",
                             "1e22",
                             "1e23",
                             "9007199254740992",
                             "9007199254740993",
                             "9007199254740993.0",
                             "12345678901234567890",
                             "1234567890123456789012345",
                             "0.000000000000000000001",
                             "1.7976931348623157e308",
                             "1.7976931348623159e308",
                             "1e309",
                             "1e-400",
                             "4.9e-324",
                             "2.4e-324",
                             "2.5e-324",
                             "1E5",
                             "1e+5",
                             "1e-5",
                             "1e0000000000000000000000001",
                             "100000000000000000000000e-23",
                             ".",
                             "",
                             "e5",
                             "1e",
                             "1e+",
                             "1e-x",
                             "1.2.3",
                             "1,5",
                             "--1",
                             "1 "})
        expectSame(text);
    std::mt19937_64 random(11);
    // Leading zeros can occur, and a count of 0 gives an empty string, so a text may end in a bare
    // point.
    auto digits = [&](int count) {
        std::string s;
        for (int i = 0; i < count; ++i) s += static_cast<char>('0' + random() % 10);
        return s;
    };
    // Each text has 1 to 12 whole digits, sometimes up to 24 more after a point, and sometimes an
    // exponent from -40 to 39. That mixes short and long digit strings but stays far from the
    // doubles' limits, which the fixed list covers.
    for (int i = 0; i < 20000; ++i) {
        std::string text = digits(1 + static_cast<int>(random() % 12));
        if (random() % 2) text += "." + digits(static_cast<int>(random() % 25));
        if (random() % 3 == 0) text += "e" + std::to_string(static_cast<int>(random() % 80) - 40);
        expectSame(text);
    }
}

}  // namespace
}  // namespace cardcat
