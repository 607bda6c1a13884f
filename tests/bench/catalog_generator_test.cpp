/*
 * Generates catalogs in temporary directories and reads the results back to check them against the
 * request and against each other. The first test goes through the program's own loaders for the
 * master and settings files, then walks the raw main records. The others compare whole files
 * between seeds, neighbouring records within one catalog, and a SQLite database with the record
 * files written beside it. Each test makes its own directories, so no state passes from one to the
 * next.
 */
#include "support/CatalogGenerator.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "data/Bytes.h"
#include "data/Master.h"
#include "data/NumericValue.h"
#include "data/Settings.h"
#include "platform/Files.h"
#include "support/TestFiles.h"

namespace cardcat::bench {
namespace {

using test::ReadBytes;
using test::RecordingSink;
using test::TempDir;

// Cuts one field out of a whole file held in memory. Entries count from 1, so entry 777 starts at
// byte 776 * recordSize. Nothing checks the range: the entry must be at least 1 and its record
// must lie fully inside the file.
std::string Field(const std::vector<uint8_t>& file, size_t recordSize, int64_t entry, FieldPlace f) {
    std::string s(reinterpret_cast<const char*>(file.data()) + (entry - 1) * recordSize + f.offset, f.width);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // Only the padding at the end goes. Spaces at the front or inside the text stay, and a field
    // of nothing but spaces comes back empty.
    return s;
}

TEST(CatalogGenerator, WritesEveryFileOfTheLevelWithMatchingCounters) {
    struct Case {
        int16_t levelCode;
        bool da2, da3;
    };
    // The levels build on each other: the second adds the DA2 file and the third adds DA3 as well.
    // The files a level does not use must be absent, not merely empty.
    for (const Case c : {Case{LevelCodeCollector, false, false}, Case{LevelCodeInvestor, true, false},
                         Case{LevelCodeDetail, true, true}}) {
        SCOPED_TRACE(c.levelCode);
        TempDir dir;
        CatalogSpec shape;
        shape.dir = dir.Path();
        shape.entries = 1500;
        shape.levelCode = c.levelCode;
        const GeneratedCatalog cat = GenerateCatalog(shape);

        // The size must match exactly, so the file is entries times record size, with no header
        // and nothing after the last record.
        EXPECT_EQ(std::filesystem::file_size(dir / "CARDS.DAT"), 1500 * MainPartSize);
        EXPECT_EQ(std::filesystem::exists(dir / "CARDS.DA2"), c.da2);
        EXPECT_EQ(std::filesystem::exists(dir / "CARDS.DA3"), c.da3);
        if (c.da2) {
            EXPECT_EQ(std::filesystem::file_size(dir / "CARDS.DA2"), 1500 * InvestorPartSize);
        }
        if (c.da3) {
            EXPECT_EQ(std::filesystem::file_size(dir / "CARDS.DA3"), 1500 * DetailPartSize);
        }

        // The master and settings files are read with the same loaders that start-up uses, which
        // shows that the program can open a generated catalog.
        RecordingSink sink;
        PathResolver paths(dir.Path());
        RecordFile mdr(sink, paths);
        mdr.Open("CARDS.MDR", MasterRecordSize);
        MasterData master;
        LoadMaster(mdr, master);
        EXPECT_EQ(master.LevelCode, c.levelCode);
        EXPECT_EQ(master.LastEntryNumber, 1500);
        RecordFile bms(sink, paths);
        bms.Open("CARDCAT.BMS", SettingsRecordSize);
        LoadedSettings settings;
        LoadSettings(bms, settings);
        // The stored name is padded, so only its first ten characters are compared. The space
        // after ".DAT" proves that the name ends there.
        EXPECT_EQ(settings.CatalogName.substr(0, 10), "CARDS.DAT ");
        EXPECT_FALSE(settings.IndexSwitch);

        // The counters returned agree with the bytes written.
        const std::vector<uint8_t> dat = ReadBytes(dir / "CARDS.DAT");
        int64_t active = 0, deleted = 0;
        double value = 0;
        for (int64_t k = 1; k <= 1500; ++k) {
            const std::span<const uint8_t> rec(dat.data() + (k - 1) * MainPartSize, MainPartSize);
            const int16_t status = GetWord(rec, mainpart::Status.offset);
            // Value is summed for active entries only, in entry order. The order matters because a
            // floating-point sum can change in its last digits when the terms are added
            // differently.
            if (status == StatusActive) {
                ++active;
                value += NumericValue(GetText(rec, mainpart::Value));
            } else {
                // A slot that is not active must be marked deleted; no third status is accepted.
                EXPECT_EQ(status, StatusDeleted) << k;
                ++deleted;
            }
        }
        EXPECT_EQ(cat.active, active);
        // Integer division: 1500 / 97 gives 15, which leaves 1485 active entries.
        EXPECT_EQ(deleted, 1500 / 97);
        EXPECT_DOUBLE_EQ(cat.activeValue, value);
        // Without this, a generator that left every value at zero would pass the comparison above
        // with 0 on both sides.
        EXPECT_GT(value, 0);
    }
}

TEST(CatalogGenerator, SameSeedSameBytesOtherSeedOtherBytes) {
    TempDir a, b, c;
    // The pairs hold pointers, so the directories themselves live on until their files are
    // compared below.
    for (auto [dir, seed] : {std::pair{&a, 7}, std::pair{&b, 7}, std::pair{&c, 8}}) {
        CatalogSpec shape;
        shape.dir = dir->Path();
        shape.entries = 700;
        shape.levelCode = LevelCodeDetail;
        shape.seed = static_cast<uint64_t>(seed);
        GenerateCatalog(shape);
    }
    for (const char* file : {"CARDS.DAT", "CARDS.DA2", "CARDS.DA3"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ReadBytes(a / file), ReadBytes(b / file));
        // The seed must reach each of the three files: a part file filled with fixed data would
        // fail here, even if the main file varied.
        EXPECT_NE(ReadBytes(a / file), ReadBytes(c / file));
    }
}

TEST(CatalogGenerator, CompaniesComeInLongRunsWithRisingNumbers) {
    TempDir dir;
    CatalogSpec shape;
    shape.dir = dir.Path();
    shape.entries = 5000;
    GenerateCatalog(shape);
    const std::vector<uint8_t> dat = ReadBytes(dir / "CARDS.DAT");
    int changes = 0;
    // Starts at 2 because each entry is compared with the one before it. A new company or year
    // counts as a change of run; otherwise the card number must be exactly one higher.
    for (int64_t k = 2; k <= 5000; ++k) {
        const std::string prev = Field(dat, MainPartSize, k - 1, mainpart::Company);
        const std::string cur = Field(dat, MainPartSize, k, mainpart::Company);
        EXPECT_FALSE(cur.empty());
        EXPECT_FALSE(Field(dat, MainPartSize, k, mainpart::Name).empty());
        if (cur != prev ||
            Field(dat, MainPartSize, k, mainpart::Year) != Field(dat, MainPartSize, k - 1, mainpart::Year))
            ++changes;
        else
            EXPECT_EQ(std::stoi(Field(dat, MainPartSize, k, mainpart::Number)),
                      std::stoi(Field(dat, MainPartSize, k - 1, mainpart::Number)) + 1);
    }
    // Runs of 100 to 792 cards.
    EXPECT_LE(changes, 50);
    // With runs of at least 100, 5000 entries make at most 50 runs, so 49 changes. With runs of
    // 792 they need 7 runs, since six hold only 4752, and that gives 6 changes.
    EXPECT_GE(changes, 6);
}

TEST(CatalogGenerator, SqliteTwinHoldsTheSameRows) {
    TempDir dir;
    CatalogSpec shape;
    shape.dir = dir.Path();
    shape.entries = 1200;
    shape.levelCode = LevelCodeDetail;
    shape.sqlitePath = dir / "cards.db";
    const GeneratedCatalog cat = GenerateCatalog(shape);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(shape.sqlitePath.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // The comparison status = 2 yields 1 or 0 for each row, so its sum counts the active ones. The
    // || operator gives NULL if any of its parts is NULL, so the joined text also shows that all
    // three columns are filled.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT count(*), sum(status = 2), (SELECT name FROM cards WHERE entry = 777),"
                                 " (SELECT rookie || '|' || note2 || '|' || location FROM cards WHERE entry = 777)"
                                 " FROM cards",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(st, 0), 1200);
    EXPECT_EQ(sqlite3_column_int64(st, 1), cat.active);
    const std::vector<uint8_t> dat = ReadBytes(dir / "CARDS.DAT");
    const std::vector<uint8_t> da2 = ReadBytes(dir / "CARDS.DA2");
    const std::vector<uint8_t> da3 = ReadBytes(dir / "CARDS.DA3");
    // Field strips the padding, so the database must hold the text without trailing spaces. These
    // comparisons come before the finalize call because the text pointers belong to the statement
    // and end with it.
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)), Field(dat, MainPartSize, 777, mainpart::Name));
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)),
              Field(da2, InvestorPartSize, 777, investorpart::Rookie) + "|" +
                  Field(da3, DetailPartSize, 777, detailpart::Note2) + "|" +
                  Field(da3, DetailPartSize, 777, detailpart::Location));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace
}  // namespace cardcat::bench
