#include "data/NumericValue.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

namespace cardcat {
namespace {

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

}  // namespace
}  // namespace cardcat
