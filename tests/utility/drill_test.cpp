// Kill drills of the utility's bulk changes: an import (keys added, and the
// index files rebuilt), a restore and an index build, each killed at every
// call of every system call that changes a file (through strace's fault
// injection, which delivers SIGKILL at the n-th call), then started again.
// Afterwards the catalog's files hold the old state or the new one whole,
// `index check` agrees, and no journal or temporary file is left.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "exchange/Backup.h"
#include "exchange/ExchangeFixture.h"

namespace cardcat::test {
namespace {

namespace fs = std::filesystem;

const std::string kUtility = CARDCAT_UTILITY_PATH;

// The shell's exit status of `command` run in `dir` (137 when killed).
int RunIn(const fs::path& dir, const std::string& command) {
    const int status = std::system(("cd '" + dir.string() + "' && " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool StraceWorks() { return std::system("strace -f -qq -o /dev/null -e trace=write true >/dev/null 2>&1") == 0; }

using Files = std::map<std::string, std::vector<uint8_t>>;

// The folder's files but the drill's own and the dated copies a restore
// keeps (a whole backup, left when the kill came after it was made).
Files Catalog(const fs::path& dir) {
    Files out = Snapshot(dir);
    for (auto it = out.begin(); it != out.end();)
        it = it->first.ends_with(".BAK") || it->first.ends_with(".csv") || it->first.ends_with(".ccb") ||
                     it->first.ends_with(".txt")
                 ? out.erase(it)
                 : std::next(it);
    return out;
}

Files Only(const Files& all, bool index) {
    Files out;
    for (const auto& [name, bytes] : all)
        if (name.ends_with(".NDX") == index) out[name] = bytes;
    return out;
}

void CopyFolder(const fs::path& from, const fs::path& to) {
    for (const auto& e : fs::directory_iterator(to)) fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(from)) fs::copy(e.path(), to / e.path().filename());
}

std::vector<TestEntry> Cards(int n, int from = 0) {
    std::vector<TestEntry> out;
    for (int i = from; i < from + n; ++i)
        out.push_back({{{fld::Name, "PLAYER " + std::to_string(i * 7 % 101)},
                        {fld::Company, "CO " + std::to_string(i % 9)},
                        {fld::Number, std::to_string(i)},
                        {fld::Team, "TEAM"}},
                       i % 5 == 4 ? StatusDeleted : StatusActive});
    return out;
}

std::string Rows(int n) {
    std::string csv = "NAME,COMPANY,NUMBER,TEAM\r\n";
    for (int i = 0; i < n; ++i)
        csv += "NEW " + std::to_string(i % 97) + ",MAKER " + std::to_string(i % 13) + "," + std::to_string(500 + i) +
               ",T\r\n";
    return csv;
}

struct Drill {
    const char* name;
    std::string command;  // the utility's arguments
    // A build: the records stay as they are, and the index files are the
    // old three or the new three, byte for byte.
    bool build = false;
};

class KillDrill : public ::testing::Test {
protected:
    TempDir base, work, store;

    // The catalog before each run: INVESTOR, 40 entries, the index on and
    // its files made by a build and then five imported keys (so a new
    // build's bytes differ from them); the inputs of the drills beside it.
    void SetUp() override {
        if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
        WriteCatalog(base.Path(), LevelCodeInvestor, Cards(40), {}, "CARDS", true);
        ASSERT_EQ(RunIn(base.Path(), kUtility + " index build >/dev/null"), 0);
        WriteText(base / "five.csv", Rows(5));
        ASSERT_EQ(RunIn(base.Path(), kUtility + " import five.csv >/dev/null"), 0);
        fs::remove(base / "five.csv");
        WriteText(base / "few.csv", Rows(30));
        WriteText(base / "many.csv", Rows(2100));
        // A backup of another state of the catalog: DETAIL, 25 entries.
        WriteCatalog(store.Path(), LevelCodeDetail, Cards(25, 100), {}, "CARDS", true);
        ASSERT_TRUE(exchange::WriteBackup(Load(store.Path()), base / "other.ccb").Ok());
        // A backup of another catalog, VINTAGE, with the index on: the
        // restore switches the folder to it.
        TempDir vintage;
        WriteCatalog(vintage.Path(), LevelCodeCollector, Cards(12, 300), {}, "VINTAGE", true);
        ASSERT_TRUE(exchange::WriteBackup(Load(vintage.Path()), base / "vintage.ccb").Ok());
    }

    void Run(const Drill& d) {
        // The new state: the change run to its end.
        CopyFolder(base.Path(), work.Path());
        const Files before = Catalog(work.Path());
        ASSERT_EQ(RunIn(work.Path(), kUtility + " " + d.command + " >/dev/null 2>&1"), 0) << d.name;
        const Files after = Catalog(work.Path());
        ASSERT_NE(Only(after, d.build), Only(before, d.build)) << d.name;

        int kills = 0;
        for (const char* call : {"pwrite64", "write", "rename", "unlink", "ftruncate", "fsync", "fdatasync"}) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(d.name) + ": killed at " + call + " " + std::to_string(n));
                CopyFolder(base.Path(), work.Path());
                // LeakSanitizer does not run under a tracer; the drills look for
                // what a kill leaves, not for leaks.
                const std::string strace = std::string(
                                               "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace "
                                               "-f -qq -o /dev/null -e trace=") +
                                           call + " -e inject=" + call + ":signal=KILL:when=" + std::to_string(n) + " ";
                const int status = RunIn(work.Path(), strace + kUtility + " " + d.command + " >/dev/null 2>&1");
                if (status != 137) {
                    // Past the last call: the change ran to its end.
                    ASSERT_EQ(status, 0);
                    break;
                }
                ++kills;
                ASSERT_LT(n, 400);
                // The next start finishes or takes back what was left.
                const std::string listing = [&] {
                    std::string l;
                    for (const auto& e : fs::directory_iterator(work.Path())) l += e.path().filename().string() + " ";
                    return l;
                }();
                const int check = RunIn(work.Path(), kUtility + " index check >check.txt 2>&1");
                SCOPED_TRACE("after the kill: " + listing);
                EXPECT_EQ(check, 0) << ReadString(work / "check.txt");
                const Files now = Catalog(work.Path());
                for (const auto& [name, bytes] : now)
                    EXPECT_TRUE(name.find('~') == std::string::npos && !name.ends_with(".JNL")) << name;
                const Files records = Only(now, false);
                if (d.build) {
                    EXPECT_EQ(records, Only(before, false));
                    const Files index = Only(now, true);
                    EXPECT_TRUE(index == Only(before, true) || index == Only(after, true));
                } else {
                    EXPECT_TRUE(records == Only(before, false) || records == Only(after, false));
                }
                if (HasFailure()) return;
            }
        }
        EXPECT_GT(kills, 10) << d.name;
    }
};

TEST_F(KillDrill, ImportAddingKeys) { Run({"import adding keys", "import few.csv"}); }

TEST_F(KillDrill, ImportRebuildingTheIndex) { Run({"import rebuilding the index", "import many.csv"}); }

TEST_F(KillDrill, Restore) { Run({"restore", "restore other.ccb --yes"}); }

TEST_F(KillDrill, RestoreOfAnotherCatalog) { Run({"restore of another catalog", "restore vintage.ccb --yes"}); }

TEST_F(KillDrill, IndexBuild) { Run({"index build", "index build", true}); }

}  // namespace
}  // namespace cardcat::test
