/*
 * Checks how words and texts are laid out in a record's bytes, and what comes back when they are
 * read. The write tests also look at neighbouring bytes, since a write that is one byte too wide
 * would damage the next field. The last test covers reads of zero-filled and cut-short buffers.
 */
#include "data/Bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cardcat {
namespace {

TEST(BytesTest, WordsAreLittleEndianTwosComplement) {
    struct Case {
        int16_t value;
        uint8_t lo, hi;
    };
    const Case cases[] = {{0, 0x00, 0x00},  {2, 0x02, 0x00},  {0x1234, 0x34, 0x12},
                          {-1, 0xFF, 0xFF}, {-3, 0xFD, 0xFF}, {INT16_MIN, 0x00, 0x80}};
    for (const Case& c : cases) {
        // The 0xAA filler makes a stray write visible. Offset 3 is odd, so the word must also work
        // unaligned. For example, -3 is 0xFFFD and is stored as FD, then FF.
        std::array<uint8_t, 6> rec{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        SetWord(rec, 3, c.value);
        EXPECT_EQ(rec[3], c.lo) << c.value;
        EXPECT_EQ(rec[4], c.hi) << c.value;
        EXPECT_EQ(rec[2], 0xAA) << "byte before the word changed";
        EXPECT_EQ(rec[5], 0xAA) << "byte after the word changed";
        EXPECT_EQ(GetWord(rec, 3), c.value);
    }
}

TEST(BytesTest, SetTextPadsWithSpacesAndCutsToWidth) {
    MainPart rec{};
    SetText(rec, mainpart::Year, "195");  // a 3-character year gets three spaces
    EXPECT_EQ(GetText(rec, mainpart::Year), "195   ");

    const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ12345";  // 31 characters
    SetText(rec, mainpart::Name, longName);
    EXPECT_EQ(GetText(rec, mainpart::Name), longName.substr(0, 30));
    EXPECT_EQ(GetWord(rec, mainpart::Status.offset), 0) << "cut text spilled into the status word";

    SetText(rec, mainpart::Note, "");
    EXPECT_EQ(GetText(rec, mainpart::Note), std::string(25, ' '));
    EXPECT_EQ(rec[mainpart::Reserved.offset + 4], 0) << "text before NOTE was touched";
}

TEST(BytesTest, GetTextReturnsTheRawBytesIncludingZeroBytes) {
    MainPart rec{};  // as read beyond the end of a file
    const std::string text = GetText(rec, mainpart::Value);
    EXPECT_EQ(text, std::string(8, '\0'));
    rec[mainpart::Value.offset] = 0xB2;
    EXPECT_EQ(static_cast<uint8_t>(GetText(rec, mainpart::Value)[0]), 0xB2);

    // A buffer shorter than the place (a file cut short) reads on as zero bytes.
    const std::vector<uint8_t> cut{'A', 'B', 'C', 0x34};
    // The place covers bytes 1 to 5, but the buffer ends at byte 3, so two zeros follow. The
    // length 5 is given because a string built from the literal alone would stop at the first
    // zero.
    EXPECT_EQ(GetText(cut, FieldPlace{1, 5}), std::string("BC\x34\0\0", 5));
    // Only the low byte exists; the missing high byte counts as 0, which gives 0x0034.
    EXPECT_EQ(GetWord(cut, 3), 0x34);
    EXPECT_EQ(GetWord(cut, 8), 0);
}

}  // namespace
}  // namespace cardcat
