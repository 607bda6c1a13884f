// Building the three index files: keys and order against the catalog, read
// back through the engine and the index tool, full pages, sorting in runs,
// and builds that stop or fail leaving the previous files as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "index/IndexBuild.h"
#include "index/IndexKeys.h"
#include "index/IndexTestSupport.h"
#include "index/NdxFormat.h"
#include "utility/CatalogMaker.h"

namespace cardcat::test {
namespace {

namespace fs = std::filesystem;

class IndexBuildTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path catalog = dir / "CARDS.DAT";
    std::array<fs::path, 3> files{dir / "CARDSX01.NDX", dir / "CARDSX02.NDX", dir / "CARDSX03.NDX"};

    static IndexBuildOptions Quick() {
        IndexBuildOptions o;
        o.sync = false;
        return o;
    }

    IndexBuildResult Build(const std::vector<CardRow>& rows, IndexBuildOptions options = Quick()) {
        WriteCatalog(catalog, rows);
        return BuildIndexFiles(catalog, files, options);
    }

    // Every slot's file opens as an NDX index of its key length and
    // expression, passes the engine's check, and holds exactly the expected
    // keys in order; a search for each distinct key finds its first entry.
    void ExpectIndexes(const std::vector<CardRow>& rows, bool searchEveryKey = true) {
        IndexEngine engine;
        for (int slot = 0; slot < 3; ++slot) {
            SCOPED_TRACE("slot " + std::to_string(slot + 1) + ", " + std::to_string(rows.size()) + " entries");
            Index index(engine, files[slot].string());
            ASSERT_EQ(index.openStatus, 0);
            EXPECT_EQ(index.type, kNdxIndexType);
            EXPECT_EQ(index.keyLength, static_cast<int>(IndexSlots[slot].keyLength));
            EXPECT_EQ(index.expression, IndexSlots[slot].expression);
            EXPECT_EQ(index.Problems(), std::vector<std::string>{});
            const auto expected = ExpectedKeys(rows, slot);
            ASSERT_EQ(index.Walk(), expected);
            if (!searchEveryKey) continue;
            std::string previous;
            for (const auto& [key, record] : expected) {
                if (key == previous) continue;
                previous = key;
                const Found f = index.Find(FindMode::Search, key);
                ASSERT_EQ(f.status, 0) << key;
                EXPECT_EQ(f.record, record) << key;
            }
        }
    }

    std::set<std::string> FolderNames() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.Path())) names.insert(e.path().filename().string());
        return names;
    }
};

TEST_F(IndexBuildTest, EveryActiveKeyInKeyThenEntryOrder) {
    // Every size up to a few hundred entries, so that each slot meets every way
    // its last leaf and last branch page can come out, and two larger ones.
    for (int count = 0; count <= 320; ++count) {
        const auto rows = MixedCatalog(count, static_cast<uint32_t>(count));
        const IndexBuildResult r = Build(rows);
        ASSERT_TRUE(r.ok()) << r.message;
        for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(r.keys[slot], ExpectedKeys(rows, slot).size());
        ExpectIndexes(rows, count % 16 == 0);
        if (HasFailure()) return;
    }
    for (int count : {5000, 40000}) {
        const auto rows = MixedCatalog(count);
        ASSERT_TRUE(Build(rows).ok());
        ExpectIndexes(rows);
    }
}

TEST_F(IndexBuildTest, DistinctKeysAreAllFoundAndTheToolAgrees) {
    std::vector<CardRow> rows;
    for (int i = 0; i < 30000; ++i)
        rows.push_back({"PLAYER " + std::to_string(i * 7919 % 30000), "CO" + std::to_string(i % 977),
                        std::to_string(i * 31 % 30011)});
    std::shuffle(rows.begin(), rows.end(), std::mt19937(3));
    ASSERT_TRUE(Build(rows).ok());
    ExpectIndexes(rows);
    for (const fs::path& f : files) {
        const ToolRun run = RunTool(dir, {"check", f.string()});
        EXPECT_EQ(run.exit, 0) << run.out << run.err;
    }
}

// The pages a bottom-up build of `keys` keys takes: the header, full leaves,
// and full pages above them.
uint64_t FullTreePages(uint64_t keys, unsigned leafKeys, unsigned children) {
    uint64_t level = keys == 0 ? 1 : (keys + leafKeys - 1) / leafKeys, pages = 1 + level;
    while (level > 1) {
        level = (level + children - 1) / children;
        pages += level;
    }
    return pages;
}

TEST_F(IndexBuildTest, PagesAreFull) {
    std::vector<CardRow> rows;
    for (int i = 0; i < 10000; ++i) rows.push_back({"NAME " + std::to_string(i), "TOPPS", std::to_string(i)});
    ASSERT_TRUE(Build(rows).ok());
    // Keys per leaf and children per branch page: 14/15 (key 25), 21/22 (key 15), 31/32 (key 8).
    const std::array<std::pair<unsigned, unsigned>, 3> shape{{{14, 15}, {21, 22}, {31, 32}}};
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(fs::file_size(files[slot]),
                  ndx::kPageSize * FullTreePages(10000, shape[slot].first, shape[slot].second))
            << slot;
    }
    ExpectIndexes(rows, false);
}

TEST_F(IndexBuildTest, SortsInRunsOnDiskWhenMemoryIsShort) {
    const auto rows = MixedCatalog(12000);
    IndexBuildOptions small = Quick();
    small.sortMemoryBytes = 1;  // the smallest run the sorter takes
    const IndexBuildResult r = Build(rows, small);
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_GT(r.runs, 6u);
    ExpectIndexes(rows);
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"CARDS.DAT", "CARDSX01.NDX", "CARDSX02.NDX", "CARDSX03.NDX"}));
}

TEST_F(IndexBuildTest, MissingCatalogGivesEmptyIndexes) {
    ASSERT_TRUE(BuildIndexFiles(catalog, files, Quick()).ok());
    ExpectIndexes({});
    for (const fs::path& f : files) EXPECT_EQ(fs::file_size(f), 2 * ndx::kPageSize);
}

class InterruptedBuildTest : public IndexBuildTest {
protected:
    std::vector<Bytes> before;

    // Previous index files from another catalog, and the catalog to rebuild.
    void SetUp() override {
        ASSERT_TRUE(Build(MixedCatalog(900, 1)).ok());
        for (const fs::path& f : files) before.push_back(ReadBytes(f));
        WriteCatalog(catalog, MixedCatalog(3000, 2));
    }
    void ExpectUnchanged() {
        for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(ReadBytes(files[slot]), before[slot]) << slot;
        EXPECT_EQ(FolderNames(), (std::set<std::string>{"CARDS.DAT", "CARDSX01.NDX", "CARDSX02.NDX", "CARDSX03.NDX"}));
    }
};

TEST_F(InterruptedBuildTest, StoppedAtAnyPointLeavesThePreviousFiles) {
    int calls = 0;
    IndexBuildOptions count = Quick();
    count.progress = [&](const IndexBuildProgress&) { return ++calls, true; };
    count.sortMemoryBytes = 1;
    count.progressInterval = 250;
    ASSERT_TRUE(BuildIndexFiles(catalog, {dir / "a.NDX", dir / "b.NDX", dir / "c.NDX"}, count).ok());
    for (const char* f : {"a.NDX", "b.NDX", "c.NDX"}) fs::remove(dir / f);
    ASSERT_GT(calls, 3);

    // The calls while the slots are written depend on the threads' timing,
    // so a run may make fewer calls than the counting run: a stop point it
    // never reached builds the files (put back for the next point).
    int stoppedRuns = 0;
    for (int stopAt = 1; stopAt <= calls; ++stopAt) {
        int seen = 0;
        bool refused = false;
        IndexBuildOptions stop = count;
        IndexBuildProgress last;
        stop.progress = [&](const IndexBuildProgress& p) {
            last = p;
            refused = ++seen >= stopAt;
            return !refused;
        };
        const IndexBuildResult r = BuildIndexFiles(catalog, files, stop);
        EXPECT_LE(last.entriesRead, last.entriesTotal);
        if (!refused) {
            EXPECT_TRUE(r.ok()) << stopAt;
            for (int slot = 0; slot < 3; ++slot) WriteBytes(files[slot], before[slot]);
            continue;
        }
        ++stoppedRuns;
        EXPECT_EQ(r.outcome, IndexBuildResult::Outcome::Stopped) << stopAt;
        ExpectUnchanged();
    }
    // The scan's calls come at fixed points: those stops are always reached.
    EXPECT_GE(stoppedRuns, calls - 3);
}

TEST_F(InterruptedBuildTest, FailedWriteLeavesThePreviousFiles) {
    FaultPlan counting;
    IndexBuildOptions o = Quick();
    o.faults = &counting;
    ASSERT_TRUE(BuildIndexFiles(catalog, {dir / "a.NDX", dir / "b.NDX", dir / "c.NDX"}, o).ok());
    for (const char* f : {"a.NDX", "b.NDX", "c.NDX"}) fs::remove(dir / f);
    const long writes = counting.writes;
    ASSERT_GT(writes, 3);

    for (long n = 1; n <= writes; ++n) {
        FaultPlan faults;
        faults.FailWrite(n, 61);
        o.faults = &faults;
        const IndexBuildResult r = BuildIndexFiles(catalog, files, o);
        EXPECT_EQ(r.outcome, IndexBuildResult::Outcome::Failed) << n;
        EXPECT_NE(r.message.find("CARDSX0"), std::string::npos) << r.message;
        ExpectUnchanged();
    }
}

// Every rename of the build fails in turn (the old files set aside, the new
// ones put in place): the three previous files stay as they were, with their
// modes, and no temporary file is left; past the last rename the build is
// whole.
TEST_F(InterruptedBuildTest, AFailedRenameLeavesThePreviousSetWhole) {
    const std::array<fs::perms, 3> modes{fs::perms(0640), fs::perms(0604), fs::perms(0600)};
    for (int slot = 0; slot < 3; ++slot) fs::permissions(files[slot], modes[slot]);
    FaultPlan counting;
    IndexBuildOptions o = Quick();
    o.faults = &counting;
    ASSERT_TRUE(BuildIndexFiles(catalog, files, o).ok());
    const long renames = counting.renames;
    EXPECT_EQ(renames, 6);  // each old file aside, its new one in
    std::vector<std::vector<uint8_t>> built;
    for (const fs::path& f : files) built.push_back(ReadBytes(f));
    for (int slot = 0; slot < 3; ++slot) WriteBytes(files[slot], before[slot]);

    for (long n = 1; n <= renames + 1; ++n) {
        SCOPED_TRACE(n);
        FaultPlan faults;
        faults.FailRename(n, err::PermissionDenied);
        o.faults = &faults;
        const IndexBuildResult r = BuildIndexFiles(catalog, files, o);
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ(fs::status(files[slot]).permissions() & fs::perms::all, modes[slot]) << slot;
        if (n > renames) {
            EXPECT_TRUE(r.ok()) << r.message;
            for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(ReadBytes(files[slot]), built[slot]) << slot;
            continue;
        }
        EXPECT_EQ(r.outcome, IndexBuildResult::Outcome::Failed);
        EXPECT_NE(r.message.find("cannot replace the index files: "), std::string::npos) << r.message;
        ExpectUnchanged();
    }
}

// New index files get the usual mode less the umask, whatever it is; the
// umask is not changed on the way (several threads create files at once).
TEST_F(IndexBuildTest, NewFilesGetTheUsualModeLessTheUmask) {
    for (const mode_t mask : {mode_t{077}, mode_t{002}, mode_t{022}}) {
        SCOPED_TRACE(mask);
        for (const fs::path& f : files) fs::remove(f);
        const mode_t old = ::umask(mask);
        const IndexBuildResult r = Build(MixedCatalog(50, 4));
        const mode_t during = ::umask(old);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(during, mask);
        for (const fs::path& f : files)
            EXPECT_EQ(static_cast<mode_t>(fs::status(f).permissions() & fs::perms::all), 0666 & ~mask) << f;
    }
}

TEST_F(InterruptedBuildTest, UnreadableCatalogFails) {
    fs::remove(catalog);
    fs::create_directory(catalog);  // a folder where the catalog should be
    const IndexBuildResult r = BuildIndexFiles(catalog, files, Quick());
    EXPECT_EQ(r.outcome, IndexBuildResult::Outcome::Failed);
    EXPECT_NE(r.message.find("CARDS.DAT"), std::string::npos) << r.message;
    fs::remove(catalog);
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(ReadBytes(files[slot]), before[slot]);
}

}  // namespace
}  // namespace cardcat::test
