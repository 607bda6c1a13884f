// A search that finds nothing, on the real screens, against grep and SQLite.
//
//   bench_search [--dir FOLDER] [--sizes 10000,100000,1000000] [--repeat R] [--keep]
//
// For COLLECTOR and DETAIL and each size N, generates a catalog of N entries
// (bench/support) with the same rows in a SQLite table of the same columns,
// then, in the same run:
//   ours    the program on the scripted terminal: main menu "3", NAME typed,
//           F6, until "NO OTHER MATCHES FOUND" (start-up included), in a
//           child process of its own so that its peak RSS is its own;
//   grep    `grep -c` of the NAME text over the .DAT file (the limit: one
//           pass over the bytes);
//   sqlite  SELECT count(*) ... WHERE status = 2 AND instr(name, ?) > 0 on a
//           prepared statement with a cache that holds the whole table (what
//           a user would pick instead).
// Each side runs R times (default 3) after one warm-up; the best time counts.
// At the largest size it also runs the search once on the real terminal
// backend on a pseudo-terminal and counts the bytes sent to it from F6 to the
// end display.
//
//   bench_search --child FOLDER TEXT   (internal) one search; prints seconds
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/App.h"
#include "platform/NcursesTerminal.h"
#include "platform/ScriptedTerminal.h"
#include "shell/Run.h"
#include "support/CatalogGenerator.h"
#include "support/PtyPeer.h"
#include "support/ScriptedRun.h"

extern char** environ;

namespace {

using cardcat::bench::Clock;
using cardcat::bench::Seconds;
using cardcat::bench::ShowsEnd;
using namespace cardcat;

constexpr const char* kText = "ZZQX MATCHES NOTHING";

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_search: %s\n", what.c_str());
    std::exit(1);
}

KeySeq SearchKeys(const char* text) { return Script("3", text, key::F6); }

// One search on the scripted terminal; seconds from start-up to the end display.
double OneSearch(const std::filesystem::path& dir, const char* text) {
    ScriptedTerminal term(SearchKeys(text));
    App app(term, dir);
    const double s = bench::RunUntilScriptEnds(app);
    if (!ShowsEnd(app.screen)) Fail("the search did not reach its end in " + dir.string());
    return s;
}

int ChildMain(const char* dir, const char* text, int repeat) {
    OneSearch(dir, text);  // warm-up: the files in the page cache
    double best = 1e9;
    for (int i = 0; i < repeat; ++i) best = std::min(best, OneSearch(dir, text));
    // The high-water mark of this process's own memory: ru_maxrss would also
    // count the parent's, which a spawned child shares until it starts.
    long hwm = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) hwm = std::atol(line + 6);
        std::fclose(f);
    }
    std::printf("%.9f %ld\n", best, hwm);
    return 0;
}

struct ChildResult {
    double seconds = 0;
    long peakRssKiB = 0;
};

ChildResult RunChild(const std::string& self, const std::filesystem::path& dir, int repeat) {
    int fds[2];
    if (pipe(fds) != 0) Fail("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const std::string rep = std::to_string(repeat);
    std::vector<std::string> args = {self, "--child", dir.string(), kText, rep};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), environ) != 0) Fail("spawn");
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("child search failed");
    ChildResult r;
    if (std::sscanf(out.c_str(), "%lf %ld", &r.seconds, &r.peakRssKiB) != 2) Fail("child said " + out);
    return r;
}

double GrepSeconds(const std::filesystem::path& dat, int repeat) {
    const std::string cmd = std::string("grep -c '") + kText + "' '" + dat.string() + "' > /dev/null";
    double best = 1e9;
    for (int i = 0; i <= repeat; ++i) {
        const auto t0 = Clock::now();
        const int rc = std::system(cmd.c_str());
        const double s = Seconds(t0);
        if (rc == -1 || WEXITSTATUS(rc) > 1) Fail("grep failed");
        if (i > 0) best = std::min(best, s);
    }
    return best;
}

double SqliteSeconds(const std::filesystem::path& db, int repeat) {
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Fail("sqlite open");
    sqlite3_exec(h, "PRAGMA cache_size=-2000000; PRAGMA mmap_size=4000000000;", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    const char* sql = "SELECT count(*) FROM cards WHERE status = 2 AND instr(name, ?1) > 0";
    if (sqlite3_prepare_v2(h, sql, -1, &st, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(h));
    double best = 1e9;
    for (int i = 0; i <= repeat; ++i) {
        const auto t0 = Clock::now();
        sqlite3_bind_text(st, 1, kText, -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int64(st, 0) != 0) Fail("sqlite query");
        sqlite3_reset(st);
        const double s = Seconds(t0);
        if (i > 0) best = std::min(best, s);
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return best;
}

// The real terminal backend on a pseudo-terminal, keys from a script: Wait
// brings the terminal up to date as the real Wait does, then hands out the
// next scripted key. Counts the bytes sent from the moment F6 is handed out.
class PtyScripted final : public Terminal {
public:
    PtyScripted(NcursesTerminal& real, test::PtyPeer& pty, const KeySeq& keys) : real_(real), pty_(pty) {
        for (const ScriptKey& k : keys.keys) queue_.push_back(k.key);
    }
    std::optional<Key> Poll(Screen& s) override { return real_.Poll(s); }
    Key Wait(Screen& s) override {
        real_.Flush(s);
        if (queue_.empty()) {
            scanBytes = pty_.SentBytes() - atF6_;
            throw ScriptEnd{};
        }
        const Key k = queue_.front();
        queue_.pop_front();
        if (queue_.empty()) atF6_ = pty_.SentBytes();
        return k;
    }
    uint64_t scanBytes = 0;

private:
    NcursesTerminal& real_;
    test::PtyPeer& pty_;
    std::deque<Key> queue_;
    uint64_t atF6_ = 0;
};

uint64_t PtyScanBytes(const std::filesystem::path& dir) {
    test::PtyPeer pty;
    if (!pty.Ok()) Fail("no pseudo-terminal");
    NcursesTerminal real;
    if (!real.Start(pty.Device())) Fail("the terminal backend did not start");
    PtyScripted term(real, pty, SearchKeys(kText));
    {
        App app(term, dir);
        try {
            RunProgram(app, Place::Start);
        } catch (const ScriptEnd&) {}
        if (!ShowsEnd(app.screen)) Fail("the pseudo-terminal search did not reach its end");
    }
    real.Stop();
    return term.scanBytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) return ChildMain(argv[2], argv[3], std::atoi(argv[4]));

    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("cardcat-bench-search-" + std::to_string(getpid()));
    std::vector<int64_t> sizes = {10'000, 100'000, 1'000'000};
    int repeat = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc) {
            root = argv[++i];
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            for (const char* p = argv[++i]; *p;) {
                char* end = nullptr;
                sizes.push_back(std::strtoll(p, &end, 10));
                p = *end == ',' ? end + 1 : end;
            }
        } else if (a == "--repeat" && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--keep") {
            keep = true;
        } else {
            Fail("unknown argument " + a);
        }
    }
    std::setlocale(LC_ALL, "C.UTF-8");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    std::printf("%-9s %9s %10s %10s %10s %8s %8s %12s\n", "level", "entries", "ours_s", "grep_s", "sqlite_s", "/grep",
                "/sqlite", "peak_rss_KiB");
    for (const int16_t level : {LevelCodeCollector, LevelCodeDetail}) {
        for (const int64_t n : sizes) {
            bench::CatalogSpec shape;
            shape.dir =
                root / (std::string(level == LevelCodeCollector ? "collector-" : "detail-") + std::to_string(n));
            shape.entries = n;
            shape.levelCode = level;
            shape.sqlitePath = shape.dir / "cards.db";
            const bench::GeneratedCatalog cat = bench::GenerateCatalog(shape);
            const ChildResult ours = RunChild(self, shape.dir, repeat);
            const double grep = GrepSeconds(cat.catalogFile, repeat);
            const double sqlite = SqliteSeconds(shape.sqlitePath, repeat);
            std::printf("%-9s %9lld %10.4f %10.4f %10.4f %8.2f %8.2f %12ld\n",
                        level == LevelCodeCollector ? "COLLECTOR" : "DETAIL", static_cast<long long>(n), ours.seconds,
                        grep, sqlite, ours.seconds / grep, ours.seconds / sqlite, ours.peakRssKiB);
            std::fflush(stdout);
            if (n == sizes.back()) {
                const uint64_t bytes = PtyScanBytes(shape.dir);
                std::printf("%-9s %9lld bytes sent to the terminal from F6 to the end display: %llu\n",
                            level == LevelCodeCollector ? "COLLECTOR" : "DETAIL", static_cast<long long>(n),
                            static_cast<unsigned long long>(bytes));
            }
            if (!keep) std::filesystem::remove_all(shape.dir);
        }
    }
    if (!keep) std::filesystem::remove_all(root);
    return 0;
}
