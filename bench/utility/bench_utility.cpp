// Building a catalog's three index files against SQLite's CREATE INDEX on the
// same three columns, in one run.
//
//   bench_utility [--entries N] [--repeat R] [--dir FOLDER] [--memory MIB]
//
// Writes a catalog of N (default 1,000,000) entries with the shared catalog
// generator (bench/support), and a SQLite table holding its active entries
// with the three keys as the index files take them (NAME cut to 25, COMPANY
// to 15, NUMBER 8, space-padded; an all-space key as NULL). Then R rounds
// (default 2), the sides taking turns, each figure the median of its runs:
//   - ours: the index build (read the catalog, sort, write the three files),
//     in a child process so that its peak memory is its own; once with the
//     files flushed to the disk (as the utilities program builds) and once
//     without;
//   - SQLite: CREATE INDEX on the three columns of the table already filled,
//     with synchronous=OFF and journal_mode=OFF (its fastest), a page cache
//     of the same size as our sort memory, and its sorter once without and
//     once with 4 helper threads (PRAGMA threads), the faster counting (our
//     build sorts and writes the three files in three threads).
// Prints seconds, the ratio ours / SQLite (below 1: ours is faster), the
// bytes of the three index files against the pages SQLite's three indexes
// added to its database, and the build's peak resident memory.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/Records.h"
#include "index/IndexBuild.h"
#include "support/BenchTools.h"
#include "support/CatalogGenerator.h"

namespace {

namespace fs = std::filesystem;
using cardcat::bench::Clock;
using cardcat::bench::Seconds;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_utility: %s\n", what.c_str());
    std::exit(1);
}

// The catalog, from the shared generator (about 1% of the entries deleted).
void WriteCatalog(const fs::path& folder, std::size_t n, std::uint64_t seed) {
    cardcat::bench::CatalogSpec shape;
    shape.dir = folder;
    shape.entries = static_cast<std::int64_t>(n);
    shape.seed = seed;
    cardcat::bench::GenerateCatalog(shape);
}

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) Fail(sql + ": " + error);
}

long long PragmaNumber(sqlite3* db, const char* pragma) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &s, nullptr) != SQLITE_OK) Fail(pragma);
    long long v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    sqlite3_finalize(s);
    return v;
}

// The table of the same rows: entry number and the three keys.
void FillSqlite(const fs::path& db, const fs::path& catalog) {
    fs::remove(db);
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) Fail("sqlite3_open");
    Exec(h, "PRAGMA synchronous=OFF");
    Exec(h, "PRAGMA journal_mode=OFF");
    Exec(h, "CREATE TABLE cards(entry INTEGER PRIMARY KEY, name TEXT, company TEXT, number TEXT)");
    Exec(h, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO cards VALUES(?1, ?2, ?3, ?4)", -1, &ins, nullptr);
    std::ifstream in(catalog, std::ios::binary);
    cardcat::MainPart m;
    for (long long entry = 1; in.read(reinterpret_cast<char*>(m.data()), m.size()); ++entry) {
        const char* r = reinterpret_cast<const char*>(m.data());
        if (m[cardcat::mainpart::Status.offset] != 2 || m[cardcat::mainpart::Status.offset + 1] != 0) continue;
        sqlite3_bind_int64(ins, 1, entry);
        // The keys as the index files hold them; an all-space key (which the
        // index files leave out) as NULL.
        auto bind = [&](int column, cardcat::FieldPlace f, int length) {
            const std::string_view key(r + f.offset, static_cast<std::size_t>(length));
            if (key.find_first_not_of(' ') == std::string_view::npos)
                sqlite3_bind_null(ins, column);
            else
                sqlite3_bind_text(ins, column, key.data(), length, SQLITE_STATIC);
        };
        bind(2, cardcat::mainpart::Name, 25);
        bind(3, cardcat::mainpart::Company, 15);
        bind(4, cardcat::mainpart::Number, 8);
        if (sqlite3_step(ins) != SQLITE_DONE) Fail("insert");
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    Exec(h, "COMMIT");
    sqlite3_close(h);
}

struct SqliteRun {
    double seconds = 0;
    long long indexBytes = 0;
    int threads = 0;  // PRAGMA threads: helper threads of its sorter
};

SqliteRun IndexSqlite(const fs::path& db, std::size_t memoryMib, int threads) {
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) Fail("sqlite3_open");
    Exec(h, "PRAGMA synchronous=OFF");
    Exec(h, "PRAGMA journal_mode=OFF");
    Exec(h, "PRAGMA cache_size=-" + std::to_string(memoryMib * 1024));
    Exec(h, "PRAGMA threads=" + std::to_string(threads));
    Exec(h, "DROP INDEX IF EXISTS cards_name");
    Exec(h, "DROP INDEX IF EXISTS cards_company");
    Exec(h, "DROP INDEX IF EXISTS cards_number");
    Exec(h, "VACUUM");
    const long long before = PragmaNumber(h, "PRAGMA page_count") * PragmaNumber(h, "PRAGMA page_size");
    SqliteRun run;
    const Clock::time_point start = Clock::now();
    Exec(h, "CREATE INDEX cards_name ON cards(name)");
    Exec(h, "CREATE INDEX cards_company ON cards(company)");
    Exec(h, "CREATE INDEX cards_number ON cards(number)");
    run.seconds = Seconds(start);
    run.indexBytes = PragmaNumber(h, "PRAGMA page_count") * PragmaNumber(h, "PRAGMA page_size") - before;
    sqlite3_close(h);
    return run;
}

struct OurRun {
    double seconds = 0;
    long peakKib = 0;
    unsigned long long bytes = 0;
    unsigned long long runs = 0;
};

// The child: builds once and prints "seconds peak-KiB runs".
int BuildOnly(const fs::path& folder, std::size_t memoryMib, bool sync) {
    cardcat::IndexBuildOptions options;
    options.sortMemoryBytes = memoryMib << 20;
    options.sync = sync;
    const Clock::time_point start = Clock::now();
    const cardcat::IndexBuildResult r = cardcat::BuildIndexFiles(
        folder / "CARDS.DAT", {folder / "CARDSX01.NDX", folder / "CARDSX02.NDX", folder / "CARDSX03.NDX"}, options);
    const double seconds = Seconds(start);
    if (!r.ok()) {
        std::fprintf(stderr, "build failed: %s\n", r.message.c_str());
        return 1;
    }
    // The peak of this process's own memory (VmHWM): getrusage's maximum
    // would carry the spawning process's peak across exec.
    long peakKib = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peakKib = std::stol(line.substr(6));
    std::printf("%.6f %ld %llu\n", seconds, peakKib, static_cast<unsigned long long>(r.runs));
    return 0;
}

OurRun BuildInChild(const fs::path& folder, std::size_t memoryMib, bool sync) {
    const fs::path out = folder / "child.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args{"/proc/self/exe", "--build-only", folder.string(), std::to_string(memoryMib),
                                  sync ? "sync" : "nosync"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) Fail("spawn");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the build failed");
    OurRun run;
    std::ifstream in(out);
    in >> run.seconds >> run.peakKib >> run.runs;
    for (const char* f : {"CARDSX01.NDX", "CARDSX02.NDX", "CARDSX03.NDX"}) run.bytes += fs::file_size(folder / f);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--build-only")
        return BuildOnly(argv[2], std::stoul(argv[3]), std::string(argv[4]) == "sync");

    std::size_t n = 1000000;
    int repeat = 2;
    std::size_t memoryMib = 96;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc)
            n = std::stoul(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::stoi(argv[++i]));
        else if (a == "--dir" && i + 1 < argc)
            folder = argv[++i];
        else if (a == "--memory" && i + 1 < argc)
            memoryMib = std::max<std::size_t>(1, std::stoul(argv[++i]));
        else
            Fail("usage: bench_utility [--entries N] [--repeat R] [--dir FOLDER] [--memory MIB]");
    }
    const bool own = folder.empty();
    if (own) {
        folder = cardcat::bench::ScratchFolder("bench-utility");
        if (folder.empty()) Fail("mkdtemp");
    }
    fs::create_directories(folder);
    const fs::path catalog = folder / "CARDS.DAT", db = folder / "cards.db";
    WriteCatalog(folder, n, 1);
    FillSqlite(db, catalog);

    OurRun synced, unsynced;
    SqliteRun lite, liteBy[2];
    cardcat::bench::Samples syncedTimes, unsyncedTimes, liteTimes[2];
    for (int r = 0; r < repeat; ++r) {
        const OurRun s = BuildInChild(folder, memoryMib, true);
        const OurRun u = BuildInChild(folder, memoryMib, false);
        if (r == 0) synced = s, unsynced = u;
        syncedTimes.Add(s.seconds);
        unsyncedTimes.Add(u.seconds);
        for (int t = 0; t < 2; ++t) {
            SqliteRun q = IndexSqlite(db, memoryMib, t == 0 ? 0 : 4);
            q.threads = t == 0 ? 0 : 4;
            if (r == 0) liteBy[t] = q;
            liteTimes[t].Add(q.seconds);
        }
    }
    synced.seconds = syncedTimes.Median();
    unsynced.seconds = unsyncedTimes.Median();
    for (int t = 0; t < 2; ++t) liteBy[t].seconds = liteTimes[t].Median();
    lite = liteBy[0].seconds <= liteBy[1].seconds ? liteBy[0] : liteBy[1];
    std::printf("%zu entries, sort memory and SQLite cache %zu MiB, medians of %d interleaved runs\n", n, memoryMib,
                repeat);
    const std::string liteName =
        "SQLite CREATE INDEX x3 (no sync, no journal, threads=" + std::to_string(lite.threads) + ")";
    std::printf("  %-58s %9.3f s\n", liteName.c_str(), lite.seconds);
    std::printf("  %-58s %9.3f s  ratio %.2f\n", "index build, files flushed to disk", synced.seconds,
                synced.seconds / lite.seconds);
    std::printf("  %-58s %9.3f s  ratio %.2f\n", "index build, not flushed", unsynced.seconds,
                unsynced.seconds / lite.seconds);
    std::printf("  %-58s %9llu bytes\n", "SQLite's three indexes", static_cast<unsigned long long>(lite.indexBytes));
    std::printf("  %-58s %9llu bytes  ratio %.2f\n", "the three index files", synced.bytes,
                static_cast<double>(synced.bytes) / static_cast<double>(lite.indexBytes));
    std::printf("  %-58s %9ld KiB (sorted runs on disk: %llu)\n", "peak memory of the build", synced.peakKib,
                synced.runs);
    if (own) fs::remove_all(folder);
    return 0;
}
