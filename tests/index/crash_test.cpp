// Killed in the middle of saving: the program on the scripted terminal, in a
// child process, makes entry after entry at DETAIL with the index in use and
// tells the test after each save that ended; the test kills it with SIGKILL
// at a random moment. Every entry whose save ended is then intact in the
// three record files and found in the name index, the catalog opens, and
// the next save there is whole.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <random>
#include <set>
#include <thread>

#include "IndexSetSupport.h"
#include "app/App.h"
#include "shell/Run.h"

namespace cardcat::test {
namespace {

// Delivers the keys one by one and, each time the program asks for a key
// after an F5, writes the number of saves that have ended to `fd`.
class ReportingTerminal final : public Terminal {
public:
    ReportingTerminal(const KeySeq& keys, int fd) : fd_(fd) {
        for (const ScriptKey& k : keys.keys) keys_.push_back(k.key);
    }
    std::optional<Key> Poll(Screen&) override { return std::nullopt; }
    Key Wait(Screen&) override {
        if (afterF5_) {
            ++saved_;
            if (::write(fd_, &saved_, sizeof saved_) != sizeof saved_) ::_exit(3);
        }
        if (keys_.empty()) ::_exit(0);
        const Key k = keys_.front();
        keys_.pop_front();
        afterF5_ = k.Is(key::F5);
        return k;
    }

private:
    std::deque<Key> keys_;
    int fd_;
    bool afterF5_ = false;
    int saved_ = 0;
};

std::string NameOf(int entry) { return "CRASH " + std::to_string(entry); }

MainPart MainWithName(const std::string& name) {
    MainPart r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = (i >= 34 && i < 39) ? 0 : ' ';
    SetText(r, mainpart::Name, name);
    SetWord(r, mainpart::Status.offset, StatusActive);
    return r;
}
template <typename Part>
Part Blank(size_t statusOffset) {
    Part r{};
    r.fill(' ');
    SetWord(r, statusOffset, StatusActive);
    return r;
}

// Runs the program from its start on `dir` with `keys`, in this process.
void RunHere(const std::filesystem::path& dir, const KeySeq& keys) {
    ScriptedTerminal term(keys);
    App app(term, dir);
    try {
        RunProgram(app, Place::Start);
    } catch (const ScriptEnd&) {}
}

// The saves reported so far; waits up to `wait` for the first report.
int ReadReports(int fd, int saved, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(wait.count())) > 0) {
        int n = 0;
        if (::read(fd, &n, sizeof n) != sizeof n) break;
        saved = n;
        wait = std::chrono::milliseconds(0);
    }
    return saved;
}

TEST(Crash, EveryEntryWhoseSaveEndedSurvivesAKillAtAnyMoment) {
    std::mt19937 rng(20261222);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        WriteBytes(dir / "CARDCAT.BMS", SettingsBytes("CARDS.DAT", true));
        WriteBytes(dir / "CARDS.MDR", MasterFileBytes(LevelCodeDetail, 0));
        for (int slot = 1; slot <= 3; ++slot) CreateSlotIndex(SlotFile(dir.Path(), "CARDSX", slot), slot);

        KeySeq keys = Script("1");
        for (int e = 1; e <= 3000; ++e) keys.Add(Script(NameOf(e), key::F5));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            ReportingTerminal term(keys, pipeFds[1]);
            App app(term, dir.Path());
            try {
                RunProgram(app, Place::Start);
            } catch (...) {}
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        // Once the saves are under way, a kill some moment later.
        int saved = ReadReports(pipeFds[0], 0, std::chrono::milliseconds(10000));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        saved = ReadReports(pipeFds[0], saved, std::chrono::milliseconds(0));
        ::close(pipeFds[0]);
        ASSERT_GT(saved, 0) << "no save ended before the kill";

        // Every entry whose save ended is whole, byte for byte.
        const auto dat = ReadBytes(dir / "CARDS.DAT"), da2 = ReadBytes(dir / "CARDS.DA2"),
                   da3 = ReadBytes(dir / "CARDS.DA3");
        ASSERT_GE(dat.size(), saved * MainPartSize);
        ASSERT_GE(da2.size(), saved * InvestorPartSize);
        ASSERT_GE(da3.size(), saved * DetailPartSize);
        for (int e = 1; e <= saved; ++e) {
            ASSERT_EQ(MainOf(dat, e), MainWithName(NameOf(e))) << "entry " << e;
            ASSERT_EQ(InvestorOf(da2, e), Blank<InvestorPart>(investorpart::Status.offset)) << "entry " << e;
            ASSERT_EQ(DetailOf(da3, e), Blank<DetailPart>(detailpart::Status.offset)) << "entry " << e;
        }
        // And in the name index; the kill may have come between two page
        // writes of a split, which leaves the entries of the new page twice
        // in the tree: a walk then stops with the damaged-file status where
        // it meets them the second time, and each entry is still found by
        // its key (every name is an entry's own).
        {
            IndexEngine engine;
            int handle = 0, st = 0, type = 0, keyLength = 0, keyType = 0;
            std::string expression, key;
            engine.OpenIndex(handle, st, SlotFile(dir.Path(), "CARDSX", 1).string(), type, 0, expression, keyLength,
                             keyType, 0);
            ASSERT_EQ(st, 0);
            double record = 0;
            for (engine.FindKey(handle, st, key, record, FindMode::Top); st == 0;
                 engine.FindKey(handle, st, key, record, FindMode::Next)) {}
            EXPECT_TRUE(st == KeyStatusCode::NoMoreEntries || st == KeyStatusCode::NotAnIndex) << st;
            for (int e = 1; e <= saved; ++e) {
                std::string name = NameOf(e);
                name.resize(25, ' ');
                key = name;
                engine.FindKey(handle, st, key, record, FindMode::Search);
                EXPECT_EQ(st, 0) << "entry " << e << " is not in the index";
                EXPECT_EQ(key, name);
                EXPECT_EQ(record, e);
            }
            engine.CloseIndex(handle, st);
        }

        // The catalog opens on the entry screen, past every entry saved, and
        // the next save there is whole in every file.
        RunHere(dir.Path(), Script("1", "AFTER", key::F5, key::Escape, key::Escape));
        const auto after = ReadBytes(dir / "CARDS.DAT");
        ASSERT_EQ(after.size() % MainPartSize, 0u);
        const int64_t last = static_cast<int64_t>(after.size() / MainPartSize);
        EXPECT_GT(last, saved);
        EXPECT_EQ(MainOf(after, last), MainWithName("AFTER"));
        EXPECT_EQ(ReadBytes(dir / "CARDS.DA2").size(), last * InvestorPartSize);
        EXPECT_EQ(ReadBytes(dir / "CARDS.DA3").size(), last * DetailPartSize);
        for (int e = 1; e <= saved; ++e) ASSERT_EQ(MainOf(after, e), MainWithName(NameOf(e))) << "entry " << e;
    }
}

}  // namespace
}  // namespace cardcat::test
