/*
 * Imports CSV rows into catalogs in temporary directories and checks what becomes of their index
 * files. The first test builds the indexes, imports a few rows or many, then walks the NAME index
 * through the engine and compares keys and entry numbers with values worked out from the row
 * count. The second imports where no index may be made and looks through the directory for stray
 * index files.
 */
#include "exchange/ExchangeIndex.h"

#include <gtest/gtest.h>

#include "ExchangeFixture.h"
#include "index/IndexBuild.h"
#include "index/IndexEngine.h"
#include "index/IndexNames.h"

namespace cardcat::test {
namespace {

std::array<std::filesystem::path, kIndexSlots> IndexFiles(const std::filesystem::path& dir) {
    return {dir / "CARDSX01.NDX", dir / "CARDSX02.NDX", dir / "CARDSX03.NDX"};
}

// Every key of the NAME index with its entry, in index order; the tree
// passes the engine's check.
std::vector<std::pair<std::string, int64_t>> NameKeys(const std::filesystem::path& file) {
    IndexEngine engine;
    int handle = 0, status = 0, type = 0, keyLength = 0, keyType = 0;
    std::string expression;
    engine.OpenIndex(handle, status, file.string(), type, 0, expression, keyLength, keyType, 0);
    EXPECT_EQ(status, 0);
    IndexCheckReport report;
    engine.CheckIndex(handle, status, report);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    std::vector<std::pair<std::string, int64_t>> keys;
    std::string key;
    double record = 0;
    // Top finds the first key and Next each later one. A status other than 0 ends the walk, so the
    // caller must also compare the number of keys.
    for (int mode = FindMode::Top;; mode = FindMode::Next) {
        engine.FindKey(handle, status, key, record, mode);
        if (status != 0) break;
        // Keys come padded with blanks. For a key of blanks alone find_last_not_of gives npos, and
        // npos + 1 wraps to 0, which leaves an empty string.
        keys.emplace_back(key.substr(0, key.find_last_not_of(' ') + 1), static_cast<int64_t>(record));
    }
    engine.CloseIndex(handle, status);
    return keys;
}

TEST(ImportIndex, NewEntriesAreFoundThroughTheIndexWhetherKeysAreAddedOrTheFilesRebuilt) {
    for (int rows : {3, 2500}) {
        SCOPED_TRACE(rows);
        TempDir dir;
        // MIDDLE is entry 1 and the deleted ZED entry 2, so imported row i becomes entry i + 3.
        WriteCatalog(dir.Path(), LevelCodeCollector, {{{{fld::Name, "MIDDLE"}}}, {{{fld::Name, "ZED"}}, StatusDeleted}},
                     {}, "CARDS", true);
        ASSERT_TRUE(BuildIndexFiles(dir / "CARDS.DAT", IndexFiles(dir.Path())).ok());
        std::string csv = "NAME,NUMBER\r\n";
        for (int i = 0; i < rows; ++i) csv += (i % 2 ? "ALPHA," : "OMEGA,") + std::to_string(i) + "\r\n";
        WriteText(dir / "in.csv", csv);
        auto r = exchange::ImportCsvAndIndex(Load(dir.Path()), dir / "in.csv");
        ASSERT_TRUE(r.Ok()) << r.message;
        EXPECT_NE(r.message.find(rows < 100 ? "keys were added" : "were rebuilt"), std::string::npos) << r.message;
        const auto keys = NameKeys(dir / "CARDSX01.NDX");
        // MIDDLE and the imported rows have keys; the deleted ZED has none.
        ASSERT_EQ(keys.size(), static_cast<size_t>(rows) + 1);
        EXPECT_EQ(keys.front(), (std::pair<std::string, int64_t>{"ALPHA", 4}));
        // Odd rows are ALPHA, rows / 2 of them, and they sort before MIDDLE. With 3 rows the index
        // reads ALPHA 4, MIDDLE 1, OMEGA 3, OMEGA 5.
        EXPECT_EQ(keys[static_cast<size_t>(rows / 2)], (std::pair<std::string, int64_t>{"MIDDLE", 1}));
        // The last OMEGA row (even rows are OMEGA), numbered after the two entries.
        const int64_t lastOmega = 3 + ((rows - 1) % 2 == 0 ? rows - 1 : rows - 2);
        EXPECT_EQ(keys.back(), (std::pair<std::string, int64_t>{"OMEGA", lastOmega}));
    }
}

TEST(ImportIndex, WithTheSwitchOffOrANameWithADigitTheIndexFilesAreLeftAlone) {
    TempDir off, digit;
    WriteCatalog(off.Path(), LevelCodeCollector, {{{{fld::Name, "A"}}}});
    WriteCatalog(digit.Path(), LevelCodeCollector, {{{{fld::Name, "A"}}}}, {}, "CARDS2", true);
    for (const auto* d : {&off, &digit}) {
        WriteText(*d / "in.csv", "NAME\r\nB\r\n");
        auto r = exchange::ImportCsvAndIndex(Load(d->Path()), *d / "in.csv");
        ASSERT_TRUE(r.Ok()) << r.message;
        if (d == &off)
            EXPECT_EQ(r.message.find("index"), std::string::npos) << r.message;
        else
            EXPECT_NE(r.message.find("Numbers may not be used in a filename."), std::string::npos) << r.message;
        // Neither catalog had index files built for it, so one found here would come from the
        // import.
        for (const auto& e : std::filesystem::directory_iterator(d->Path()))
            EXPECT_NE(e.path().extension(), ".NDX") << e.path();
    }
}

}  // namespace
}  // namespace cardcat::test
