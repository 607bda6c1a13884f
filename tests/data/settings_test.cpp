/*
 * Each test puts a byte image of CARDCAT.BMS on disk or starts without the file, runs LoadSettings
 * or the Store functions through one RecordFile, then checks the decoded settings, the raw bytes,
 * or both. The file is a row of 22-byte records. Record 1 holds the text colour at byte 0, the
 * back colour at 2 and a 14-byte name at 4; record 2 holds the index switch at byte 0 and the
 * hand-off marker at 18, which is file offset 40. Loading can itself write, since it clears the
 * marker and completes record 2, so the order of loads and byte checks matters.
 */
#include "data/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Records.h"
#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::ReadBytes;
using test::RecordImage;
using test::RecordingSink;
using test::TempDir;
using test::WriteBytes;

// Gives the two bytes of a stored word, low byte first: 257 becomes 01 01 and -1 becomes FF FF.
std::vector<uint8_t> Word(int16_t v) {
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF)};
}

// The order of the members matters: paths is built from dir, and bms from sink, paths and faults,
// so those must be constructed first and destroyed after it.
class SettingsTest : public ::testing::Test {
protected:
    LoadedSettings Load(const RecordImage& image) {
        WriteBytes(dir / "CARDCAT.BMS", image.bytes());
        bms.Open("CARDCAT.BMS", SettingsRecordSize);
        LoadedSettings s;
        LoadSettings(bms, s);
        return s;
    }
    // Reads by path, not through bms, so a test sees what has reached the disk while bms is still
    // open.
    std::vector<uint8_t> FileBytes() { return ReadBytes(dir / "CARDCAT.BMS"); }

    TempDir dir;
    PathResolver paths{dir.Path()};
    RecordingSink sink;
    FaultPlan faults;  // fails nothing: counts the writes
    RecordFile bms{sink, paths, &faults};
};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndGrowsTo44BytesWithZeroMarker) {
    bms.Open("CARDCAT.BMS", SettingsRecordSize);  // does not exist yet: created empty
    LoadedSettings s;
    s.IndexSwitch = true;  // must be overwritten
    LoadSettings(bms, s);
    EXPECT_FALSE(s.IndexSwitch);
    EXPECT_EQ(s.CatalogName, "CARDS.DAT");
    EXPECT_EQ(s.TextColour, 7);
    EXPECT_EQ(s.BackColour, 0);
    const std::vector<uint8_t> bytes = FileBytes();
    // Loading an empty file must write as far as record 2: two records of 22 bytes. The assertion
    // stops the test before the marker bytes at 22 + 18 = 40 are indexed.
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes[40], 0);
    EXPECT_EQ(bytes[41], 0);
    EXPECT_TRUE(sink.numbers.empty());
}

TEST_F(SettingsTest, IndexSwitchIsOnOnlyForExactly1) {
    struct Case {
        int16_t stored;
        bool on;
    };
    // 257 has a low byte of 1, so it catches a load that looks at one byte only; 2 and -1 catch
    // one that takes any nonzero value as on.
    for (const Case& c : {Case{1, true}, Case{0, false}, Case{2, false}, Case{-1, false}, Case{257, false}}) {
        RecordImage image(SettingsRecordSize, 2);
        image.Put(2, 0, Word(c.stored));
        EXPECT_EQ(Load(image).IndexSwitch, c.on) << c.stored;
    }
}

TEST_F(SettingsTest, LoadClearsTheHandOffMarkerAndKeepsEveryOtherByte) {
    RecordImage image(SettingsRecordSize, 3);
    // Each record gets its own fill, 0x61 to 0x63, so bytes written to the wrong record show up.
    // The third record checks that a longer file is not cut to 44 bytes.
    for (size_t r = 1; r <= 3; ++r) image.Put(r, 0, std::vector<uint8_t>(22, static_cast<uint8_t>(0x60 + r)));
    image.Put(2, 18, Word(HandOffMarker));
    Load(image);
    std::vector<uint8_t> want = image.bytes();
    want[22 + 18] = 0;
    want[22 + 19] = 0;
    EXPECT_EQ(FileBytes(), want);
}

// The file is written only where the step changes it: a start after a plain
// exit leaves it as it was, without a write.
TEST_F(SettingsTest, LoadWritesRecord2OnlyWhenTheFileLacksItOrItsMarkerIsSet) {
    struct Case {
        const char* what;
        size_t fileBytes;  // of the two records' 44
        int16_t marker;
        long writes;
    };
    const Case cases[] = {
        {"whole, marker 0", 44, 0, 0},
        {"whole, marker set", 44, HandOffMarker, 1},
        {"record 2 cut short", 30, 0, 1},
        {"record 2 missing", 22, 0, 1},
    };
    for (const Case& c : cases) {
        RecordImage image(SettingsRecordSize, 2);
        image.Put(1, 0, std::vector<uint8_t>(22, 'a'));
        image.Put(2, 0, std::vector<uint8_t>(22, 'b'));
        image.Put(2, 18, Word(c.marker));
        std::vector<uint8_t> bytes = image.bytes();
        // The image is built whole and then cut. At 30 bytes, 8 bytes of record 2 remain; in both
        // short cases the marker at offset 40 is gone.
        bytes.resize(c.fileBytes);
        WriteBytes(dir / "CARDCAT.BMS", bytes);
        bms.Open("CARDCAT.BMS", SettingsRecordSize);
        // The count runs on through all the cases, so each one is measured as a difference.
        const long before = faults.writes;
        LoadedSettings s;
        LoadSettings(bms, s);
        EXPECT_EQ(faults.writes - before, c.writes) << c.what;
        const std::vector<uint8_t> after = FileBytes();
        ASSERT_EQ(after.size(), 44u) << c.what;
        EXPECT_EQ(after[40], 0) << c.what;
        EXPECT_EQ(after[41], 0) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.begin() + 22), std::vector<uint8_t>(22, 'a')) << c.what;
    }
    EXPECT_TRUE(sink.numbers.empty());
}

TEST_F(SettingsTest, StoredNameIsUsedUnlessItsFirstByteIsBelowDigitZero) {
    struct Case {
        std::string stored;
        std::string name;
    };
    // The first byte alone decides: space (32), "." (46) and "/" (47) fall back, as does a zero
    // byte. A kept name comes back with its padding. Names with zero bytes need the explicit
    // length 14, or the string would end at the first zero.
    const Case cases[] = {
        {"SAMPLE.DAT    ", "SAMPLE.DAT    "},
        {"0CARDS.DAT    ", "0CARDS.DAT    "},  // "0" is code 48: kept
        {" COINS.DAT    ", "CARDS.DAT"},
        {".DAT          ", "CARDS.DAT"},
        {"/ETC          ", "CARDS.DAT"},
        {std::string(14, '\0'), "CARDS.DAT"},
        {std::string("AB\0\0\0\0\0\0\0\0\0\0\0\0", 14), std::string("AB\0\0\0\0\0\0\0\0\0\0\0\0", 14)},
    };
    for (const Case& c : cases) {
        RecordImage image(SettingsRecordSize, 2);
        image.PutText(1, 4, c.stored);
        EXPECT_EQ(Load(image).CatalogName, c.name) << c.stored;
    }
}

TEST_F(SettingsTest, ColoursOutOfRangeOrEqualFallBack) {
    struct Case {
        int16_t text, back;
        int16_t wantText, wantBack;
    };
    // A back colour of 40 or -1 becomes 0, while 30 is kept. In {0, 40} the back colour falls to
    // 0, the same as the text, and the text comes out as 7.
    const Case cases[] = {
        {15, 1, 15, 1},  {7, 7, 7, 7},  // equal: text is reset to 7, which equals back again
        {40, 3, 7, 3},   {3, 3, 7, 3},   {0, 0, 7, 0},  {31, 0, 7, 0},
        {30, 30, 7, 30}, {1, 30, 1, 30}, {-5, 2, 7, 2}, {5, 40, 5, 0},  // only the back colour is out of range
        {5, -1, 5, 0},   {0, 40, 7, 0},
    };
    for (const Case& c : cases) {
        RecordImage image(SettingsRecordSize, 2);
        image.Put(1, 0, Word(c.text)).Put(1, 2, Word(c.back)).PutText(1, 4, "CARDS.DAT     ");
        const LoadedSettings s = Load(image);
        EXPECT_EQ(s.TextColour, c.wantText) << c.text << " on " << c.back;
        EXPECT_EQ(s.BackColour, c.wantBack) << c.text << " on " << c.back;
    }
}

TEST_F(SettingsTest, StoresWriteTheirFieldsAndKeepTheRest) {
    RecordImage image(SettingsRecordSize, 2);
    // The fills 0xEE and 0xDD differ from what the stores write, so a store that touches a
    // neighbouring byte is noticed.
    image.Put(1, 0, std::vector<uint8_t>(22, 0xEE)).Put(2, 0, std::vector<uint8_t>(22, 0xDD));
    WriteBytes(dir / "CARDCAT.BMS", image.bytes());
    bms.Open("CARDCAT.BMS", SettingsRecordSize);

    StoreCatalogName(bms, "COINS.DAT");
    StoreColours(bms, 15, 1);
    StoreHandOffMarker(bms, HandOffMarker);

    std::vector<uint8_t> want = image.bytes();
    // Nine characters and five spaces fill the 14-byte field; the padding must replace the old
    // 0xEE bytes.
    const std::string name = "COINS.DAT     ";
    std::copy(name.begin(), name.end(), want.begin() + 4);
    want[0] = 15, want[1] = 0, want[2] = 1, want[3] = 0;
    want[22 + 18] = 0x43, want[22 + 19] = 0x48;
    EXPECT_EQ(FileBytes(), want);

    // Loading comes after the byte comparison because it clears the marker that the comparison
    // expects.
    LoadedSettings s;
    LoadSettings(bms, s);
    EXPECT_EQ(s.CatalogName, name);
    EXPECT_EQ(s.TextColour, 15);
    EXPECT_EQ(s.BackColour, 1);
}

TEST_F(SettingsTest, LongNameIsCutToTheFieldWidth) {
    bms.Open("CARDCAT.BMS", SettingsRecordSize);
    StoreCatalogName(bms, "A:ABCDEFGHIJ.DAT");  // 16 characters
    const std::vector<uint8_t> bytes = FileBytes();
    // Storing a name in an empty file writes record 1 alone; unlike LoadSettings, it does not add
    // record 2.
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 18), "A:ABCDEFGHIJ.D");
    EXPECT_EQ(bytes[18], 0) << "the name spilled past its 14 bytes";
}

}  // namespace
}  // namespace cardcat
