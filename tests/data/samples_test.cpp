// The sample catalogs in tests/fixtures/samples were written by an independent
// writer of the file layouts, not by this program; their README lists every
// byte. Reading them checks the readers against files we did not make.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/Bytes.h"
#include "data/Level.h"
#include "data/Master.h"
#include "data/Names.h"
#include "data/NumericValue.h"
#include "data/Records.h"
#include "data/Settings.h"
#include "support/TestFiles.h"

namespace cardcat {
namespace {

using test::ReadBytes;
using test::RecordingSink;
using test::TempDir;

// Removes trailing spaces only. Zero bytes stay, so a field that trims to "" was stored as blanks
// and not as zeros.
std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// What sets one sample folder apart from the others: its level and its first two labels. The
// expected settings, counters and entries are the same for all of them and stand in the tests.
struct Sample {
    const char* folder;
    int16_t levelCode;
    Level level;
    const char* label1;
    const char* label2;
};

class SamplesTest : public ::testing::TestWithParam<Sample> {
protected:
    void SetUp() override {
        // Each test works on its own copy, so opening or loading a file cannot alter the fixtures.
        std::filesystem::copy(std::filesystem::path(CARDCAT_SAMPLES_DIR) / GetParam().folder, dir.Path(),
                              std::filesystem::copy_options::recursive);
        // A copy can inherit read-only permissions from its source. The add option grants the
        // owner write access and leaves the other permission bits as they are.
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
    }

    // paths is built from dir, so dir has to be declared first.
    TempDir dir;
    PathResolver paths{dir.Path()};
    RecordingSink sink;
};

TEST_P(SamplesTest, SettingsAndMasterReadAsDescribed) {
    const Sample& sample = GetParam();
    RecordFile file(sink, paths);
    // Taken before the file is opened, so the later comparison covers opening as well as loading.
    const std::vector<uint8_t> settingsBefore = ReadBytes(dir / "CARDCAT.BMS");

    file.Open("CARDCAT.BMS", SettingsRecordSize);
    LoadedSettings settings;
    LoadSettings(file, settings);
    EXPECT_FALSE(settings.IndexSwitch);
    EXPECT_EQ(settings.TextColour, 15);
    EXPECT_EQ(settings.BackColour, 1);
    // The stored name comes back padded to 14 characters; DeriveNames takes the padding off.
    EXPECT_EQ(settings.CatalogName, "SAMPLE.DAT    ");
    EXPECT_EQ(ReadBytes(dir / "CARDCAT.BMS"), settingsBefore) << "the marker was already 0: nothing may change";

    const CatalogNames names = DeriveNames(settings.CatalogName);
    EXPECT_EQ(names.CatalogName, "SAMPLE.DAT");
    EXPECT_EQ(names.MasterFile, "SAMPLE.MDR");
    EXPECT_EQ(names.CatalogBaseName, "SAMPLE");
    // This has to come before Open, which creates a missing file. Without it a wrongly derived
    // name would show up only as odd values from an empty master file.
    ASSERT_TRUE(std::filesystem::exists(dir / names.MasterFile));

    // The same RecordFile moves on to another file with another record size; settings were already
    // copied out.
    file.Open(names.MasterFile, MasterRecordSize);
    MasterData master;
    LoadMaster(file, master);
    EXPECT_EQ(master.LevelCode, sample.levelCode);
    EXPECT_EQ(ClassifyLevel(master.LevelCode).level, sample.level);
    EXPECT_EQ(master.LastEntryNumber, 7.0);
    EXPECT_EQ(master.NextEntryNumber, 8.0f);
    EXPECT_EQ(master.LastSavedEntry, 7.0f);
    // Starting from the defaults means that labels 3 and up must read as their defaults too.
    FieldLabels want = DefaultLabels();
    want.text[1] = sample.label1;
    want.text[2] = sample.label2;
    EXPECT_EQ(master.labels.text, want.text);
    EXPECT_TRUE(sink.numbers.empty());
}

TEST_P(SamplesTest, EntriesReadAsDescribed) {
    // The text members are the fields without their padding, and amount is what NumericValue makes
    // of value: "1 250" gives 1250, while "ABC" and a blank field give 0.
    struct Entry {
        const char *name, *company, *number, *year, *note, *value;
        int16_t status;
        double amount;
    };
    const Entry entries[] = {
        {"ALAN ADAMS", "BLUEBIRD", "1", "1952", "CREASE TOP LEFT", "125.50", 2, 125.5},
        {"BOB BAKER", "CARDINAL", "45", "1956", "", "12", 2, 12},
        {"BOB BAKER", "CARDINAL", "46", "1956", "SAME PLAYER, NEXT CARD", "1 250", 2, 1250},
        {"CARL CLARK", "DIAMOND", "300", "1961", "", "", 9, 0},
        {"DALE DAVIS", "EAGLE", "7A", "1975", "MISCUT", "ABC", 2, 0},
        {"", "", "", "", "", "", 0, 0},
        {"EARL EVANS", "FALCON", "12", "1988", "lower case note", "0.75", 2, 0.75},
    };
    RecordFile dat(sink, paths);
    dat.Open("SAMPLE.DAT", MainPartSize);
    EXPECT_EQ(dat.RecordCount(), 7);
    double total = 0;
    for (int k = 1; k <= 7; ++k) {
        SCOPED_TRACE("entry " + std::to_string(k));
        // Records count from 1, the array from 0.
        const Entry& e = entries[k - 1];
        MainPart rec{};
        dat.Read(k, rec);
        EXPECT_EQ(Trim(GetText(rec, mainpart::Name)), e.name);
        EXPECT_EQ(Trim(GetText(rec, mainpart::Company)), e.company);
        EXPECT_EQ(Trim(GetText(rec, mainpart::Number)), e.number);
        EXPECT_EQ(Trim(GetText(rec, mainpart::Year)), e.year);
        EXPECT_EQ(Trim(GetText(rec, mainpart::Note)), e.note);
        EXPECT_EQ(Trim(GetText(rec, mainpart::Value)), e.value);
        // Compared without trimming, because these five bytes must be zeros and not spaces.
        EXPECT_EQ(GetText(rec, mainpart::Reserved), std::string(5, '\0'));
        EXPECT_EQ(GetWord(rec, mainpart::Status.offset), e.status);
        EXPECT_EQ(NumericValue(GetText(rec, mainpart::Value)), e.amount);
        // Only active entries add to the total: 125.5 + 12 + 1250 + 0 + 0.75 = 1388.25. The zero
        // is the active entry whose value is "ABC". All these amounts are exact in binary, so the
        // sum can be compared exactly.
        if (GetWord(rec, mainpart::Status.offset) == StatusActive) total += NumericValue(GetText(rec, mainpart::Value));
    }
    EXPECT_EQ(total, 1388.25);

    MainPart past{};
    // The filler proves that a read past the end overwrites the whole field with zeros and does
    // not leave the buffer as it was.
    past.fill(0xAA);
    dat.Read(8, past);  // beyond the end
    EXPECT_EQ(GetWord(past, mainpart::Status.offset), 0);
    EXPECT_EQ(GetText(past, mainpart::Name), std::string(30, '\0'));
}

TEST_P(SamplesTest, CompanionPartsReadAsDescribed) {
    const Sample& sample = GetParam();
    // A level without page 2 must come without its companion file. The test ends here because
    // opening the file would create it.
    if (!ClassifyLevel(sample.levelCode).page2) {
        EXPECT_FALSE(std::filesystem::exists(dir / "SAMPLE.DA2"));
        return;
    }
    RecordFile da2(sink, paths);
    da2.Open("SAMPLE.DA2", InvestorPartSize);
    InvestorPart inv{};
    da2.Read(1, inv);
    EXPECT_EQ(Trim(GetText(inv, investorpart::Team)), "REDWOODS");
    EXPECT_EQ(Trim(GetText(inv, investorpart::Set)), "BLUEBIRD BASE");
    EXPECT_EQ(Trim(GetText(inv, investorpart::Condition)), "VG");
    EXPECT_EQ(Trim(GetText(inv, investorpart::Rookie)), "RC");
    EXPECT_EQ(Trim(GetText(inv, investorpart::WantedAvail)), "AVAIL");
    EXPECT_EQ(Trim(GetText(inv, investorpart::Other)), "");
    EXPECT_EQ(GetWord(inv, investorpart::Status.offset), StatusActive);
    // The later reads each pick an entry with a field that is blank or different elsewhere, so a
    // wrong record offset would be noticed. The same buffer is reused, as each read replaces its
    // contents.
    da2.Read(4, inv);
    EXPECT_EQ(Trim(GetText(inv, investorpart::Error)), "WRONG BACK");
    da2.Read(5, inv);
    EXPECT_EQ(Trim(GetText(inv, investorpart::ShortPrinted)), "SP");
    da2.Read(7, inv);
    EXPECT_EQ(Trim(GetText(inv, investorpart::Other)), "SIGNED IN BLUE INK");
    EXPECT_EQ(Trim(GetText(inv, investorpart::Update)), "1989");

    // The investor sample ends here: its code 3 opens page 2 but not page 3, which needs 5.
    if (!ClassifyLevel(sample.levelCode).page3) {
        EXPECT_FALSE(std::filesystem::exists(dir / "SAMPLE.DA3"));
        return;
    }
    RecordFile da3(sink, paths);
    da3.Open("SAMPLE.DA3", DetailPartSize);
    DetailPart det{};
    da3.Read(1, det);
    EXPECT_EQ(Trim(GetText(det, detailpart::Location)), "BOX 1 PAGE 3");
    EXPECT_EQ(Trim(GetText(det, detailpart::Hot)), "YES");
    EXPECT_EQ(Trim(GetText(det, detailpart::Note1)), "BOUGHT AT A SHOW");
    EXPECT_EQ(Trim(GetText(det, detailpart::Note2)), "");
    EXPECT_EQ(GetWord(det, detailpart::Status.offset), StatusActive);
    da3.Read(5, det);
    EXPECT_EQ(Trim(GetText(det, detailpart::Cold)), "YES");
    da3.Read(7, det);
    EXPECT_EQ(Trim(GetText(det, detailpart::ValueChange)), "+10%");
}

// Runs every test once per sample, with codes 1, 3 and 5 giving no companion file, one and two.
// The folder becomes part of the test name, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Levels, SamplesTest,
                         ::testing::Values(Sample{"collector", 1, Level::Collector, "NOTE", "TEAM"},
                                           Sample{"investor", 3, Level::Investor, "NOTE", "CLUB"},
                                           Sample{"detail", 5, Level::Detail, "MEMO", "CLUB"}),
                         [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
}  // namespace cardcat
