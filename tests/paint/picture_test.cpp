// Output formats: masks and the plain number form.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "paint/PictureFormat.h"

namespace cardcat {
namespace {

struct NumberCase {
    const char* mask;
    double value;
    const char* expected;
};

TEST(PictureFormat, PrintsNumbersThroughEveryMaskTheScreensUse) {
    const NumberCase cases[] = {
        // The entry line: 10 positions with commas, right-aligned.
        {" ENTRY: #########,", 1, " ENTRY:          1"},
        {" ENTRY: #########,", 1234, " ENTRY:      1,234"},
        {" ENTRY: #########,", 1234567, " ENTRY:  1,234,567"},
        {" ENTRY: #########,", 16777216, " ENTRY: 16,777,216"},
        {" ENTRY: #########,", 0, " ENTRY:          0"},
        // Literal text after the field, and a comma right after the digits.
        {"#########, ", 13, "        13 "},
        {"SEARCHING #########, ... ", 1000, "SEARCHING      1,000 ... "},
        {" ENTRY TO COPY: ########,  TO CHANGE ENTER NEW NUMBER: ", 12,
         " ENTRY TO COPY:        12  TO CHANGE ENTER NEW NUMBER: "},
        {"number of entries so far (#########).", 11, "number of entries so far (       11)."},
        // No commas; rounding to a whole number.
        {"#########", 1234567, "  1234567"},
        {"#########", 12.5, "       13"},
        {"#########", 12.49, "       12"},
        {"#", 7, "7"},
        {"#", 0, "0"},
        // Amounts: 8 integer positions with commas, the point, 2 decimals.
        {"TOTAL VALUE: $#######,.##", 1388.25, "TOTAL VALUE: $   1,388.25"},
        {"TOTAL VALUE: $#######,.##", 0, "TOTAL VALUE: $       0.00"},
        {"TOTAL VALUE: $#######,.##", 0.75, "TOTAL VALUE: $       0.75"},
        {"TOTAL VALUE: $#######,.##", 1.005, "TOTAL VALUE: $       1.01"},
        {"TOTAL VALUE: $#######,.##", 2.675, "TOTAL VALUE: $       2.68"},
        {"TOTAL VALUE: $#######,.##", 99999.999, "TOTAL VALUE: $ 100,000.00"},
        {"TOTAL VALUE: $#######,.##", 999999.99, "TOTAL VALUE: $ 999,999.99"},
        // Commas count among the positions: 9,999,999.99 needs 12.
        {"TOTAL VALUE: $#######,.##", 9999999.99, "TOTAL VALUE: $%9,999,999.99"},
        {"TOTAL VALUE: $#######,.##", -12.5, "TOTAL VALUE: $     -12.50"},
        {"TOTAL VALUE: $#######,.##", -0.001, "TOTAL VALUE: $       0.00"},
        // A minus sign takes a position; the zero before the point gives way.
        {"##", -5, "-5"},
        {"#.##", -0.5, "-.50"},
        {".##", 0.5, ".50"},
        // Too wide for the positions: the whole number after a "%".
        {"##", 123, "%123"},
        {"##", -50, "%-50"},
        {"TOTAL VALUE: $#######,.##", 12345678.5, "TOTAL VALUE: $%12,345,678.50"},
        {"#########, ", 1e12, "%1,000,000,000,000 "},
        {"#", 9.5, "%10"},
        // A "." without digit positions after it is literal text.
        {"###.", 5, "  5."},
        // A mask without a field is printed as it is.
        {"NO FIELD", 5, "NO FIELD"},
        // A number given to a text field: its plain form in the slot.
        {"[\\  \\]", 12, "[12  ]"},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(PictureFormat(c.mask, c.value), c.expected) << "mask \"" << c.mask << "\" value " << c.value;
}

TEST(PictureFormat, NonFiniteNumbersCountAsTooWide) {
    EXPECT_EQ(PictureFormat("###", std::numeric_limits<double>::infinity()), "%INF");
    EXPECT_EQ(PictureFormat("###", -std::numeric_limits<double>::infinity()), "%-INF");
    EXPECT_EQ(PictureFormat("###", std::nan("")), "%NAN");
}

struct TextCase {
    const char* mask;
    const char* text;
    const char* expected;
};

TEST(PictureFormat, PrintsTextsInExactlyTheSlotsWidth) {
    const TextCase cases[] = {
        {"\\  \\ ", "ABCDEF", "ABCD "},
        {"\\  \\ ", "AB", "AB   "},
        {"\\  \\ ", "", "     "},
        {"\\\\", "XYZ", "XY"},  // no spaces: two characters
        {" <5> File Name [ \\        \\ ] ", "CARDS", " <5> File Name [ CARDS      ] "},
        {" <5> File Name [ \\        \\ ] ", "A:VERYLONGNAME", " <5> File Name [ A:VERYLONG ] "},
        {" <6> Level [ \\          \\ ] ", "NOT SET", " <6> Level [ NOT SET      ] "},
        // A backslash without its closing partner is literal text.
        {"A\\B \\  \\", "XY", "A\\B XY  "},
        // A text given to a number field fills the field's width.
        {"(###)", "ABCDE", "(ABC)"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(PictureFormat(c.mask, c.text), c.expected) << "mask \"" << c.mask << "\" text \"" << c.text << "\"";
}

TEST(PlainNumber, HasASignPositionAndATrailingSpace) {
    EXPECT_EQ(PlainNumber(63), " 63 ");
    EXPECT_EQ(PlainNumber(0), " 0 ");
    EXPECT_EQ(PlainNumber(-5), "-5 ");
    EXPECT_EQ(PlainNumber(16777216), " 16777216 ");
}

TEST(PlainSingle, ShowsUpToSevenSignificantDigits) {
    const struct {
        float value;
        const char* expected;
    } cases[] = {
        {12.0f, " 12 "},
        {12.5f, " 12.5 "},
        {-0.25f, "-.25 "},
        {0.5f, " .5 "},
        {0.0f, " 0 "},
        {1388.25f, " 1388.25 "},
        {1234567.0f, " 1234567 "},
        {9999999.0f, " 9999999 "},
        {12345678.0f, " 1.234568E+07 "},
        {10000000.0f, " 1E+07 "},
        {0.01f, " .01 "},
        {0.0123f, " .0123 "},
        {0.001f, " 1E-03 "},
        {0.00123f, " 1.23E-03 "},
        {1.0f / 3.0f, " .3333333 "},
        {2.0f / 3.0f, " .6666667 "},
        {-1e20f, "-1E+20 "},
    };
    for (const auto& c : cases) EXPECT_EQ(PlainSingle(c.value), c.expected) << "value " << c.value;
}

}  // namespace
}  // namespace cardcat
