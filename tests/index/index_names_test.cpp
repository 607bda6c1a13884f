// The names of a catalog's index files and the keys an entry has in them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "index/IndexKeys.h"
#include "index/IndexNames.h"
#include "support/TestFiles.h"

namespace cardcat {
namespace {

// A drive prefix is kept, the part before the "." is cut to six characters or filled up to six
// with X, and a two-digit file number follows. So BASEBALL gives BASEBA01 and X gives XXXXXX01,
// while CARDS0 already has six and takes no X.
TEST(IndexNames, BuiltFromTheBaseNameWithDriveAndPadding) {
    struct Case {
        const char* catalog;
        const char* name1;
        const char* name3;
    };
    const Case cases[] = {
        {"CARDS.DAT", "CARDSX01", "CARDSX03"},       {"B:CARDS.DAT", "B:CARDSX01", "B:CARDSX03"},
        {"BASEBALL.DAT", "BASEBA01", "BASEBA03"},    {"A:BASEBALL.DAT", "A:BASEBA01", "A:BASEBA03"},
        {"X.DAT", "XXXXXX01", "XXXXXX03"},           {"CARDS0.DAT", "CARDS001", "CARDS003"},  // 0 is not refused
        {"CARDS.D1T", "CARDSX01", "CARDSX03"},  // nothing after the "." is examined
        {"CARDS.DAT     ", "CARDSX01", "CARDSX03"},  {"COINS", "COINSX01", "COINSX03"},  // no "." at all
        {"LONGERNAMES.DAT", "LONGER01", "LONGER03"},
    };
    for (const Case& c : cases) {
        const IndexNames names = BuildIndexNames(c.catalog);
        ASSERT_FALSE(names.refused) << c.catalog;
        EXPECT_EQ(names.IndexFileName[0], c.name1) << c.catalog;
        EXPECT_EQ(names.IndexFileName[2], c.name3) << c.catalog;
        // Counting back from the end leaves out only the file number, so the same check holds with
        // and without a drive prefix.
        EXPECT_EQ(names.IndexFileName[1].substr(0, names.IndexFileName[1].size() - 2),
                  names.IndexFileName[0].substr(0, names.IndexFileName[0].size() - 2))
            << c.catalog;
        EXPECT_EQ(names.IndexFileName[1].substr(names.IndexFileName[1].size() - 2), "02") << c.catalog;
    }
}

// One digit from 1 to 9 is enough wherever it stands: last, in the middle, alone or behind a
// drive. A refused catalog gets no first name either.
TEST(IndexNames, DigitInTheBaseNameRefused) {
    for (const char* catalog : {"CARDS2.DAT", "B:CARDS9.DAT", "1.DAT", "C4RDS"}) {
        const IndexNames names = BuildIndexNames(catalog);
        EXPECT_TRUE(names.refused) << catalog;
        EXPECT_TRUE(names.IndexFileName[0].empty()) << catalog;
    }
    // The start-up test in index_set_test.cpp expects this same wording on the screen, so a change
    // here has to be made there too.
    EXPECT_STREQ(NumbersRefusedMessage, "Numbers may not be used in a filename.");
}

TEST(IndexNames, FromTheDataLayersCatalogNames) {
    EXPECT_EQ(BuildIndexNames(DeriveNames("B:CARDS.DAT   ")).IndexFileName[1], "B:CARDSX02");
    // A stored name the data layer cannot use becomes CARDS.DAT, and so do its indexes.
    EXPECT_EQ(BuildIndexNames(DeriveNames("              ")).IndexFileName[0], "CARDSX01");
}

// The drive letter picks the folder and is then dropped from the file name; a name without one
// lands in the resolver's own folder.
TEST(IndexNames, FilePathInTheDrivesFolderWithNdx) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "work");
    std::filesystem::create_directories(dir / "floppy");
    PathResolver paths(dir / "work");
    paths.MapDrive('B', dir / "floppy");

    std::filesystem::path path;
    ASSERT_EQ(IndexFilePath(paths, "CARDSX01", path), 0);
    EXPECT_EQ(path, dir / "work" / "CARDSX01.NDX");
    ASSERT_EQ(IndexFilePath(paths, "B:CARDSX02", path), 0);
    EXPECT_EQ(path, dir / "floppy" / "CARDSX02.NDX");
    EXPECT_EQ(IndexFilePath(paths, "C:CARDSX01", path), 76);  // unmapped drive
}

// Fields are laid over a record of spaces, and strlen leaves out the terminating zero, so a short
// text stays space-padded and an empty one leaves its field blank.
MainPart Entry(const char* name, const char* company, const char* number) {
    MainPart m{};
    std::fill(m.begin(), m.end(), ' ');
    auto put = [&](FieldPlace f, const char* text) { std::memcpy(m.data() + f.offset, text, std::strlen(text)); };
    put(mainpart::Name, name);
    put(mainpart::Company, company);
    put(mainpart::Number, number);
    m[102] = 2;
    m[103] = 0;
    return m;
}

TEST(IndexKeys, KeysAreCutAndPaddedToTheirFilesKeyLengths) {
    // NAME 30 -> 25, COMPANY 20 -> 15, NUMBER 8.
    const MainPart m = Entry("WAGNER, HONUS PITTSBURGH PIRATES", "AMERICAN TOBACCO COMPANY", "T206-001");
    const auto keys = EntryKeys(m);
    // The keys are optionals; stopping here keeps the lines below from dereferencing an empty one.
    ASSERT_TRUE(keys[0] && keys[1] && keys[2]);
    // The last character is the space before PIRATES, the 25th of the text, not padding.
    EXPECT_EQ(*keys[0], "WAGNER, HONUS PITTSBURGH ");
    EXPECT_EQ(*keys[1], "AMERICAN TOBACC");
    EXPECT_EQ(*keys[2], "T206-001");

    const MainPart shortText = Entry("RUTH", "TOPPS", "7");
    // Slots count from 0 here, as in the array from EntryKeys: 4 + 21 = 25 characters for NAME, 5
    // + 10 = 15 for COMPANY.
    EXPECT_EQ(SlotKey(0, shortText), "RUTH" + std::string(21, ' '));
    EXPECT_EQ(SlotKey(1, shortText), "TOPPS" + std::string(10, ' '));
    EXPECT_EQ(SlotKey(2, shortText), "7       ");
    EXPECT_EQ(SlotKey(1, std::string_view("FLEER")), "FLEER" + std::string(10, ' '));
}

// A missing key leaves its place in the array empty, so the other keys keep their slot numbers.
TEST(IndexKeys, AllSpaceKeysAreLeftOut) {
    const auto noNumber = EntryKeys(Entry("MAYS", "BOWMAN", ""));
    EXPECT_TRUE(noNumber[0] && noNumber[1]);
    EXPECT_FALSE(noNumber[2]);
    // A NAME whose first 25 characters are spaces has no NAME key, even with text after them.
    MainPart late = Entry("", "", "1");
    // Offset 26 is the 27th character: past the 25 that make the key, yet still inside the 30 of
    // the field.
    std::memcpy(late.data() + mainpart::Name.offset + 26, "ZZZ", 3);
    const auto keys = EntryKeys(late);
    EXPECT_FALSE(keys[0]);
    EXPECT_FALSE(keys[1]);
    EXPECT_EQ(keys[2], std::optional<std::string>("1       "));
}

}  // namespace
}  // namespace cardcat
