// A search that finds nothing, on the real screens, against grep and SQLite.
//
//   bench_search [--dir FOLDER] [--sizes 10000,100000,1000000] [--repeat R] [--keep]
//
// For COLLECTOR and DETAIL and each size N, generates a catalog of N entries
// (bench/support) with the same rows in a SQLite table of the same columns,
// then, in the same run:
//   ours    a process of its own, started and waited for: the program on the
//           scripted terminal, main menu "3", NAME typed, F6, until "NO
//           OTHER MATCHES FOUND", start-up and exit included; its peak RSS
//           is its own;
//   grep    `grep -F -c` (LC_ALL=C) of the NAME text over the .DAT file (the limit: one
//           pass over the bytes), started and waited for the same way, with
//           no shell between;
//   sqlite  SELECT count(*) ... WHERE status = 2 AND instr(name, ?) > 0 on a
//           prepared statement with a cache that holds the whole table and a
//           memory map over the file (what a user would pick instead; in
//           process, as a library is used).
// One warm-up round (the files in the page cache), then R rounds (default 3)
// in which the three take turns; each figure is the median of its rounds.
// At the largest size it also runs the search once on the real terminal
// backend on a pseudo-terminal and counts the bytes sent to it from F6 to the
// end display.
//
//   bench_search --child FOLDER TEXT   (internal) one search; prints its peak RSS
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

int ChildMain(const char* dir, const char* text) {
    OneSearch(dir, text);
    // The high-water mark of this process's own memory: ru_maxrss would also
    // count the parent's, which a spawned child shares until it starts.
    long hwm = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0) hwm = std::atol(line + 6);
        std::fclose(f);
    }
    std::printf("%ld\n", hwm);
    return 0;
}

struct ChildResult {
    double seconds = 0;
    std::string out;
    int exit = -1;
};

// Starts `args` (no shell), collects its standard output and waits for it:
// the seconds from the start to the end of the wait.
ChildResult RunProcess(std::vector<std::string> args, char** envp = environ) {
    int fds[2];
    if (pipe(fds) != 0) Fail("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildResult r;
    const auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp) != 0) Fail("cannot start " + args[0]);
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = Seconds(t0);
    posix_spawn_file_actions_destroy(&fa);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return r;
}

ChildResult OursSeconds(const std::string& self, const std::filesystem::path& dir) {
    ChildResult r = RunProcess({self, "--child", dir.string(), kText});
    if (r.exit != 0) Fail("child search failed");
    return r;
}

// grep at its best: a fixed string (-F) in the C locale, where it compares
// bytes and decodes nothing.
double GrepSeconds(const std::filesystem::path& dat) {
    static char path[] = "PATH=/usr/local/bin:/usr/bin:/bin";
    static char locale[] = "LC_ALL=C";
    static char* env[] = {path, locale, nullptr};
    const ChildResult r = RunProcess({"grep", "-F", "-c", kText, dat.string()}, env);
    if (r.exit != 1 || r.out != "0\n") Fail("grep failed");
    return r.seconds;
}

// The SQLite peer, opened once with its statement prepared; Seconds runs
// the query once.
class SqlitePeer {
public:
    explicit SqlitePeer(const std::filesystem::path& db) {
        if (sqlite3_open_v2(db.c_str(), &h_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) Fail("sqlite open");
        sqlite3_exec(h_, "PRAGMA cache_size=-2000000; PRAGMA mmap_size=4000000000;", nullptr, nullptr, nullptr);
        const char* sql = "SELECT count(*) FROM cards WHERE status = 2 AND instr(name, ?1) > 0";
        if (sqlite3_prepare_v2(h_, sql, -1, &st_, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(h_));
    }
    ~SqlitePeer() {
        sqlite3_finalize(st_);
        sqlite3_close(h_);
    }
    double Seconds() {
        const auto t0 = Clock::now();
        sqlite3_bind_text(st_, 1, kText, -1, SQLITE_STATIC);
        if (sqlite3_step(st_) != SQLITE_ROW || sqlite3_column_int64(st_, 0) != 0) Fail("sqlite query");
        sqlite3_reset(st_);
        return bench::Seconds(t0);
    }

private:
    sqlite3* h_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
};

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
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) return ChildMain(argv[2], argv[3]);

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

    std::printf(
        "ours and grep -F -c (LC_ALL=C): each a process, started (no shell) and waited for; SQLite: in process, "
        "prepared\n"
        "statement, cache_size=-2000000, mmap_size=4000000000; medians of %d interleaved rounds after one warm-up\n",
        repeat);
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
            SqlitePeer peer(shape.sqlitePath);
            long peakRssKiB = 0;
            const auto ours = [&] {
                const ChildResult r = OursSeconds(self, shape.dir);
                peakRssKiB = std::max(peakRssKiB, std::atol(r.out.c_str()));
                return r.seconds;
            };
            const auto grep = [&] { return GrepSeconds(cat.catalogFile); };
            const auto sqlite = [&] { return peer.Seconds(); };
            bench::InterleavedMedians(1, {ours, grep, sqlite});  // warm-up
            const std::vector<double> m = bench::InterleavedMedians(repeat, {ours, grep, sqlite});
            std::printf("%-9s %9lld %10.4f %10.4f %10.4f %8.2f %8.2f %12ld\n",
                        level == LevelCodeCollector ? "COLLECTOR" : "DETAIL", static_cast<long long>(n), m[0], m[1],
                        m[2], m[0] / m[1], m[0] / m[2], peakRssKiB);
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
