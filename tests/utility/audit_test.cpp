// Checking the index files against the catalog: agreement after a build, and
// each way the files and the catalog can disagree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "index/IndexAudit.h"
#include "index/IndexBuild.h"
#include "index/IndexTestSupport.h"
#include "utility/CatalogMaker.h"

namespace cardcat::test {
namespace {

namespace fs = std::filesystem;

class IndexAuditTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path catalog = dir / "CARDS.DAT";
    IndexNames names = BuildIndexNames("CARDS.DAT");
    std::array<fs::path, 3> files{dir / "CARDSX01.NDX", dir / "CARDSX02.NDX", dir / "CARDSX03.NDX"};
    std::vector<CardRow> rows = MixedCatalog(500);

    void SetUp() override {
        WriteCatalog(catalog, rows);
        IndexBuildOptions o;
        o.sync = false;
        ASSERT_TRUE(BuildIndexFiles(catalog, files, o).ok());
    }
    IndexAuditResult Check(std::size_t memory = std::size_t{64} << 20) {
        IndexAuditOptions o;
        o.sortMemoryBytes = memory;
        return AuditIndexFiles(catalog, names, files, o);
    }
    // Changes entry `entry` of the catalog in place.
    void Rewrite(int entry, const CardRow& row) {
        rows[entry - 1] = row;
        WriteCatalog(catalog, rows);
    }
    // The first active entry with all three keys.
    int FullEntry() const {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].status == StatusActive && !rows[i].name.empty() && !rows[i].company.empty() &&
                !rows[i].number.empty())
                return static_cast<int>(i + 1);
        return 0;
    }
};

TEST_F(IndexAuditTest, AgreesAfterABuildAtAnySortMemory) {
    for (std::size_t memory : {std::size_t{1}, std::size_t{64} << 20}) {
        const IndexAuditResult r = Check(memory);
        EXPECT_EQ(r.outcome, IndexAuditResult::Outcome::Agrees) << r.message;
        EXPECT_EQ(r.disagreements, 0u);
        EXPECT_TRUE(r.first.empty()) << r.first[0];
        EXPECT_EQ(r.entries, static_cast<uint64_t>(std::count_if(
                                 rows.begin(), rows.end(), [](const CardRow& c) { return c.status == StatusActive; })));
    }
}

TEST_F(IndexAuditTest, FindsMissingStaleDeletedAndDoubledKeys) {
    const int e = FullEntry();
    ASSERT_GT(e, 0);
    const std::string n = std::to_string(e);
    const CardRow was = rows[e - 1];
    IndexEngine engine;
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a key deleted from the file",
         [&] {
             Index i(engine, files[1].string());
             ASSERT_EQ(i.Delete(Pad(was.company, 15), e), 0);
         },
         {"CARDSX02: no key \"" + was.company + "\" for entry " + n}},
        {"a key added twice",
         [&] {
             Index i(engine, files[2].string());
             ASSERT_EQ(i.Add(Pad(was.number, 8), e), 0);
         },
         {"CARDSX03: key \"" + was.number + "\" for entry " + n + " is there twice"}},
        {"a name changed in the catalog only",
         [&] {
             Rewrite(e, {"ZZTOP, BILLY", was.company, was.number});
         },
         // In key order: the old name sorts before ZZTOP.
         {"CARDSX01: key \"" + was.name.substr(0, 25) + "\" for entry " + n + ", which has another NAME",
          "CARDSX01: no key \"ZZTOP, BILLY\" for entry " + n}},
        {"an entry that was never written (status 0) in the catalog only",
         [&] {
             Rewrite(e, {was.name, was.company, was.number, 0});
         },
         {"CARDSX01: key \"" + was.name.substr(0, 25) + "\" for entry " + n + ", which is not active",
          "CARDSX02: key \"" + was.company + "\" for entry " + n + ", which is not active",
          "CARDSX03: key \"" + was.number + "\" for entry " + n + ", which is not active"}},
        {"a deleted entry's key twice",
         [&] {
             Rewrite(e, {was.name, was.company, was.number, StatusDeleted});
             Index i(engine, files[2].string());
             ASSERT_EQ(i.Add(Pad(was.number, 8), e), 0);
         },
         {"CARDSX03: key \"" + was.number + "\" for entry " + n + " is there twice"}},
        {"a deleted entry renamed after its keys were made",
         [&] {
             Rewrite(e, {"ZZTOP, BILLY", was.company, was.number, StatusDeleted});
         },
         {"CARDSX01: key \"" + was.name.substr(0, 25) + "\" for entry " + n + ", which has another NAME"}},
        {"a key for an entry past the catalog's end",
         [&] {
             Index i(engine, files[0].string());
             ASSERT_EQ(i.Add(Pad("AARON, HANK", 25), 9999), 0);
         },
         {"CARDSX01: key \"AARON, HANK\" for entry 9999, which the catalog does not hold"}},
        {"a missing file", [&] { fs::remove(files[1]); }, {"CARDSX02: the index file is missing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rows = MixedCatalog(500);
        SetUp();  // the catalog and its files afresh
        c.spoil();
        const IndexAuditResult r = Check();
        EXPECT_EQ(r.outcome, IndexAuditResult::Outcome::Disagrees);
        EXPECT_EQ(r.first, c.expected);
        EXPECT_EQ(r.disagreements, c.expected.size());
    }
}

// The catalog program keeps a deleted entry's keys; a build leaves them out.
// Either way the files agree with the catalog.
TEST_F(IndexAuditTest, ADeletedEntrysKeysMayBeThereOrNot) {
    const int e = FullEntry();
    ASSERT_GT(e, 0);
    const CardRow was = rows[e - 1];
    ASSERT_GT(std::count_if(rows.begin(), rows.end(), [](const CardRow& c) { return c.status == StatusDeleted; }), 0);
    // Deleted after the build: its keys are still in all three files.
    Rewrite(e, {was.name, was.company, was.number, StatusDeleted});
    IndexAuditResult r = Check();
    EXPECT_EQ(r.outcome, IndexAuditResult::Outcome::Agrees) << (r.first.empty() ? r.message : r.first[0]);
    // Some of its keys gone, as after a save that took them out one by one.
    IndexEngine engine;
    {
        Index i(engine, files[1].string());
        ASSERT_EQ(i.Delete(Pad(was.company, 15), e), 0);
    }
    r = Check();
    EXPECT_EQ(r.outcome, IndexAuditResult::Outcome::Agrees) << (r.first.empty() ? r.message : r.first[0]);
    // The build's files, with every deleted entry left out, agree as well.
    IndexBuildOptions o;
    o.sync = false;
    ASSERT_TRUE(BuildIndexFiles(catalog, files, o).ok());
    r = Check();
    EXPECT_EQ(r.outcome, IndexAuditResult::Outcome::Agrees) << (r.first.empty() ? r.message : r.first[0]);
    EXPECT_EQ(r.entries, static_cast<uint64_t>(std::count_if(
                             rows.begin(), rows.end(), [](const CardRow& c) { return c.status == StatusActive; })));
}

TEST_F(IndexAuditTest, DamagedFileIsADisagreement) {
    // A child pointer of the root beyond the page count, then a file that is
    // no index at all.
    Bytes bytes = ReadBytes(files[0]);
    const uint32_t root = Le(bytes, 0, 4);
    PutLe(bytes, root * 512 + 4, 4, 0x7FFFFFF0);
    WriteBytes(files[0], bytes);
    IndexAuditResult r = Check();
    EXPECT_EQ(r.outcome, IndexAuditResult::Outcome::Disagrees);
    ASSERT_FALSE(r.first.empty());
    EXPECT_EQ(r.first[0].rfind("CARDSX01: damaged: ", 0), 0u) << r.first[0];

    WriteText(files[2], "not an index");
    r = Check();
    ASSERT_FALSE(r.first.empty());
    EXPECT_EQ(r.first.back().rfind("CARDSX03: cannot be opened", 0), 0u) << r.first.back();
}

TEST_F(IndexAuditTest, KeepsTheFirstTwentyAndCountsAll) {
    // Every active entry blanked to status 0 in the catalog only: one
    // disagreement per key.
    uint64_t keys = 0;
    for (int slot = 0; slot < 3; ++slot) keys += ExpectedKeys(rows, slot).size();
    for (CardRow& row : rows)
        if (row.status == StatusActive) row.status = 0;
    WriteCatalog(catalog, rows);
    const IndexAuditResult r = Check();
    EXPECT_EQ(r.outcome, IndexAuditResult::Outcome::Disagrees);
    EXPECT_EQ(r.first.size(), 20u);
    EXPECT_EQ(r.disagreements, keys);
}

TEST_F(IndexAuditTest, StopsWhenAsked) {
    IndexAuditOptions o;
    o.progressInterval = 50;
    int calls = 0;
    o.progress = [&](const IndexBuildProgress&) { return ++calls < 5; };
    EXPECT_EQ(AuditIndexFiles(catalog, names, files, o).outcome, IndexAuditResult::Outcome::Stopped);
    EXPECT_EQ(calls, 5);
}

}  // namespace
}  // namespace cardcat::test
