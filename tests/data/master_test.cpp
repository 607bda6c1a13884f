/*
 * Checks how a master file of 14-byte records is read into counters, a level code and labels, and
 * how single values are stored back. Loading tests build a byte image, write it to a temporary
 * folder and load it through the fixture's one RecordFile. Store tests compare the raw file bytes
 * instead, so that a write outside the intended field shows up. Record numbers count from 1 and
 * offsets within a record from 0.
 */
#include "data/Master.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Mbf.h"
#include "data/Records.h"
#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::ReadBytes;
using test::RecordImage;
using test::RecordingSink;
using test::TempDir;
using test::WriteBytes;

// Turns the encoders' fixed arrays, 4 or 8 bytes long, into the vector form that the image takes.
std::vector<uint8_t> Bytes(const auto& array) { return {array.begin(), array.end()}; }

class MasterTest : public ::testing::Test {
protected:
    // Writes `image` as CARDS.MDR, opens it and loads it.
    MasterData Load(const RecordImage& image) {
        // The looping tests call this repeatedly on the same mdr, so each pass must rewrite the
        // file and open it again before loading.
        WriteBytes(dir / "CARDS.MDR", image.bytes());
        mdr.Open("CARDS.MDR", MasterRecordSize);
        MasterData data;
        LoadMaster(mdr, data);
        return data;
    }
    std::vector<uint8_t> FileBytes() { return ReadBytes(dir / "CARDS.MDR"); }

    // The order of these members matters: paths is built from dir, and mdr from sink and paths.
    // Destruction runs the other way, so mdr goes before the folder it works in.
    TempDir dir;
    PathResolver paths{dir.Path()};
    RecordingSink sink;
    RecordFile mdr{sink, paths};
};

// With nothing stored the counter reads as 0, so the next entry is 0 + 1 = 1. The last saved entry
// also reads as 0, which is below the 0.7 limit and becomes 1.
TEST_F(MasterTest, EmptyFileGivesCollectorCountersAtStartAndDefaultLabels) {
    const MasterData data = Load(RecordImage(MasterRecordSize));
    EXPECT_EQ(data.LevelCode, 0);
    EXPECT_EQ(data.LastEntryNumber, 0.0);
    EXPECT_EQ(data.NextEntryNumber, 1.0f);
    EXPECT_EQ(data.LastSavedEntry, 1.0f);
    EXPECT_EQ(data.labels.text, DefaultLabels().text);
    EXPECT_TRUE(FileBytes().empty()) << "loading must not write";
    EXPECT_TRUE(sink.numbers.empty());
}

TEST_F(MasterTest, LevelCodeIsTheFirstWordOfRecord1) {
    for (int16_t code : {int16_t{0}, int16_t{-3}, int16_t{2}, int16_t{7}, int16_t{5}}) {
        RecordImage image(MasterRecordSize);
        // The word is stored low byte first and read as signed: -3 is 0xFFFD, so the bytes are FD
        // FF.
        image.Put(1, 0, {static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>((code >> 8) & 0xFF)});
        EXPECT_EQ(Load(image).LevelCode, code);
    }
}

// The next number is the stored one plus 1 as a float, and the last number is that result minus 1.
// A stored 16777216 therefore comes back as 16777215: the sum rounds down to 16777216 before 1 is
// taken off.
TEST_F(MasterTest, EntryCountersGoThroughSinglePrecision) {
    struct Case {
        double stored;
        float next;
        double last;
    };
    const Case cases[] = {
        {41, 42, 41},
        {7, 8, 7},
        {16777215, 16777216, 16777215},
        {16777216, 16777216, 16777215},  // 16,777,217 is no single: the counter cannot pass it
        {2.5, 3.5, 2.5},
    };
    for (const Case& c : cases) {
        RecordImage image(MasterRecordSize);
        image.Put(1, 2, Bytes(DoubleToMbfDouble(c.stored)));
        const MasterData data = Load(image);
        EXPECT_EQ(data.NextEntryNumber, c.next) << c.stored;
        EXPECT_EQ(data.LastEntryNumber, c.last) << c.stored;
    }
}

// The limit has to be compared in single precision. The single nearest 0.7 is about 0.69999999, so
// a comparison against the double 0.7 would turn that case into 1.
TEST_F(MasterTest, LastSavedEntryBelowPoint7ReadsAsOne) {
    struct Case {
        double stored;
        float read;
    };
    const Case cases[] = {{0.5, 1}, {0.75, 0.75f}, {0.7, 0.7f} /* the single nearest 0.7 */, {0.69, 1}, {-4, 1},
                          {7, 7},   {1234, 1234}};
    for (const Case& c : cases) {
        RecordImage image(MasterRecordSize);
        image.Put(5, 2, Bytes(DoubleToMbfSingle(c.stored)));
        EXPECT_EQ(Load(image).LastSavedEntry, c.read) << c.stored;
    }
}

TEST_F(MasterTest, StoredLabelIsTakenWhenItsFirstByteIsAtLeast32) {
    struct Case {
        size_t record, offset;
        std::vector<uint8_t> stored;
        int index;
        std::string label;
    };
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const Case cases[] = {
        {7, 0, text("CLUB          "), 2, "CLUB"},
        {7, 0, text("FRANCHISES    "), 2, "FRAN"},                 // cut to the width 4
        {14, 0, text("              "), 9, std::string(13, ' ')},  // a stored space counts
        {14, 0, std::vector<uint8_t>(14, 0), 9, "SHORT PRINTED"},
        {8, 0, {31, 'A', 'B'}, 3, "SET"},  // a control code: default
        {8, 0, {' ', 'A', 'B'}, 3, " AB"},
        {15, 0, {0xC9, 'X'}, 10, std::string("\xC9X") + std::string(10, '\0')},
        {2, 10, text("MEMO"), 1, "MEMO"},
        {2, 10, text("ME"), 1, std::string("ME\0\0", 4)},  // bytes as stored after the first
        {2, 2, text("MEMO"), 1, "NOTE"},                   // only bytes 10..13 hold label 1
        {3, 2, text("COMMENTS"), 11, "COMMENTS"},
        {3, 2, std::vector<uint8_t>(8, 0), 11, " NOTE-2 "},
        {3, 10, text("COMMENTS"), 11, " NOTE-2 "},  // only bytes 2..9 hold label 11
    };
    for (const Case& c : cases) {
        // Bytes that are not put stay zero. That is why the two-letter "ME" reads back with two
        // zero bytes, and why the labels a case leaves alone fall back to their defaults.
        RecordImage image(MasterRecordSize, 15);
        image.Put(c.record, c.offset, c.stored);
        const MasterData data = Load(image);
        EXPECT_EQ(data.labels.text[c.index], c.label) << "record " << c.record << " label " << c.index;
        // Checking the other labels as well catches a read from the wrong record or offset, which
        // could otherwise pass unnoticed.
        for (int i = 1; i <= LabelCount; ++i) {
            EXPECT_EQ(data.labels.text[i].size(), static_cast<size_t>(LabelWidth[i]));
            if (i != c.index) {
                EXPECT_EQ(data.labels.text[i], DefaultLabel[i]) << "record " << c.record;
            }
        }
    }
}

TEST_F(MasterTest, StoresChangeOnlyTheirOwnBytes) {
    RecordImage image(MasterRecordSize, 15);
    // Each record gets its own filler, 0xA1 to 0xAF, so a stray write is visible and a misplaced
    // record can be told apart.
    for (size_t r = 1; r <= 15; ++r) image.Put(r, 0, std::vector<uint8_t>(14, static_cast<uint8_t>(0xA0 + r)));
    WriteBytes(dir / "CARDS.MDR", image.bytes());
    mdr.Open("CARDS.MDR", MasterRecordSize);

    // The counter and the level code share record 1, so the later store must keep the bytes the
    // earlier one wrote.
    StoreLastEntryNumber(mdr, 41);
    StoreLastSavedEntry(mdr, 42);
    StoreLevelCode(mdr, 3);

    std::vector<uint8_t> want = image.bytes();
    const auto counter = DoubleToMbfDouble(41);
    const auto saved = DoubleToMbfSingle(42);
    std::copy(counter.begin(), counter.end(), want.begin() + 2);
    want[0] = 3;
    want[1] = 0;
    std::copy(saved.begin(), saved.end(), want.begin() + 4 * 14 + 2);
    // Storing the last saved entry also blanks the four bytes after the number: bytes 6 to 9 of
    // record 5 become spaces, while bytes 0, 1 and 10 to 13 keep their filler.
    std::fill(want.begin() + 4 * 14 + 6, want.begin() + 4 * 14 + 10, ' ');
    // The file is read while mdr is still open, so a store has to reach the file without waiting
    // for a close.
    EXPECT_EQ(FileBytes(), want);

    MasterData data;
    LoadMaster(mdr, data);
    EXPECT_EQ(data.LevelCode, 3);
    EXPECT_EQ(data.NextEntryNumber, 42.0f);
    EXPECT_EQ(data.LastSavedEntry, 42.0f);
}

TEST_F(MasterTest, StoresIntoAnEmptyFileGrowIt) {
    mdr.Open("CARDS.MDR", MasterRecordSize);  // created
    StoreLastSavedEntry(mdr, 1);
    const std::vector<uint8_t> bytes = FileBytes();
    // Writing record 5 extends the file to five whole records, 70 bytes. The number starts at 4 *
    // 14 + 2 = 58.
    ASSERT_EQ(bytes.size(), 5 * MasterRecordSize);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 58, bytes.begin() + 66),
              (std::vector<uint8_t>{0, 0, 0, 0x81, ' ', ' ', ' ', ' '}));
}

}  // namespace
}  // namespace cardcat
