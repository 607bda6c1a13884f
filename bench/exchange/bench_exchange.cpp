// bench_exchange [--entries N] [--runs R] [--dir FOLDER]
//
// CSV export and import of a generated DETAIL catalog against the sqlite3
// shell on the same rows, in the same run:
//   export   ExportCsv               vs  sqlite3 -csv -header db "SELECT * FROM cards"
//   import   ImportCsvAndIndex into an empty catalog with the index switch on
//            (records, counter, the three index files built)
//                                    vs  sqlite3's bulk path: .import of the same
//                                        CSV into the bare table, then CREATE INDEX
//                                        on name, company, number
// and, for the record, the duplicates search and backup and restore. Every
// operation runs in a child process, so that its time and its peak resident
// memory (wait4's ru_maxrss) are its own; the two sides of a row take turns,
// R rounds, and each figure is the median of its runs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "exchange/Backup.h"
#include "exchange/Duplicates.h"
#include "exchange/ExchangeIndex.h"
#include "support/BenchTools.h"
#include "support/CatalogGenerator.h"

namespace fs = std::filesystem;
using namespace cardcat;

namespace {

struct Run {
    double seconds = 0;
    long peakKb = 0;
    bool ok = false;
};

// Runs `body` in a child process (its exit status 0 meaning success) with
// standard output sent to `stdoutFile` when given.
Run InChild(const std::function<int()>& body, const std::string& stdoutFile = "") {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!stdoutFile.empty()) {
            int fd = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::close(fd);
        }
        std::_Exit(body());
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peakKb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

Run Shell(const std::vector<std::string>& args, const std::string& stdoutFile = "") {
    return InChild(
        [&] {
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            return 127;
        },
        stdoutFile);
}

// One side of a row: `before` (not timed) makes its starting state, `op`
// runs it in a child process.
struct Side {
    std::function<void()> before;
    std::function<Run()> op;
};

// R rounds, each running every side once in turn: each side's median time
// and largest peak memory.
std::vector<Run> Interleaved(int runs, const std::vector<Side>& sides) {
    std::vector<std::vector<double>> seconds(sides.size());
    std::vector<Run> out(sides.size());
    for (int i = 0; i < std::max(1, runs); ++i) {
        for (std::size_t s = 0; s < sides.size(); ++s) {
            if (sides[s].before) sides[s].before();
            const Run r = sides[s].op();
            if (!r.ok) {
                std::fprintf(stderr, "a run failed\n");
                std::exit(1);
            }
            seconds[s].push_back(r.seconds);
            out[s].peakKb = std::max(out[s].peakKb, r.peakKb);
            out[s].ok = true;
        }
    }
    for (std::size_t s = 0; s < sides.size(); ++s) out[s].seconds = bench::Median(seconds[s]);
    return out;
}

Run Median(int runs, const std::function<void()>& before, const std::function<Run()>& op) {
    return Interleaved(runs, {Side{before, op}})[0];
}

void Row(const char* what, const Run& ours, const Run* peer) {
    if (peer)
        std::printf("%-34s %8.3f s %7.1f MB | %8.3f s %7.1f MB | ratio %.2f\n", what, ours.seconds,
                    ours.peakKb / 1024.0, peer->seconds, peer->peakKb / 1024.0, ours.seconds / peer->seconds);
    else
        std::printf("%-34s %8.3f s %7.1f MB\n", what, ours.seconds, ours.peakKb / 1024.0);
    std::fflush(stdout);
}

exchange::StoredCatalog Load(const fs::path& dir) {
    exchange::StoredCatalog cat;
    std::string why;
    if (!exchange::LoadCatalog(PathResolver(dir), cat, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(1);
    }
    return cat;
}

// An empty DETAIL catalog "CARDS" with the index switch on.
void EmptyCatalog(const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    uint8_t bms[44] = {7, 0, 0, 0};
    std::memcpy(bms + 4, "CARDS.DAT     ", 14);
    bms[22] = 1;
    uint8_t mdr[14] = {5, 0};
    FILE* f = std::fopen((dir / "CARDCAT.BMS").c_str(), "wb");
    std::fwrite(bms, 1, sizeof bms, f);
    std::fclose(f);
    f = std::fopen((dir / "CARDS.MDR").c_str(), "wb");
    std::fwrite(mdr, 1, sizeof mdr, f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    bench::CatalogBenchOptions options;
    options.runs = 3;
    if (!bench::ParseCatalogBenchOptions(argc, argv, options,
                                         "usage: bench_exchange [--entries N] [--runs R] [--dir FOLDER]"))
        return 2;
    const int64_t entries = options.entries;
    const int runs = options.runs;
    fs::path dir = options.dir;
    bool temporary = dir.empty();
    if (temporary) {
        dir = bench::ScratchFolder("bench-exchange");
        if (dir.empty()) return 1;
    }
    const fs::path source = dir / "source", target = dir / "target";
    bench::CatalogSpec shape;
    shape.dir = source;
    shape.entries = entries;
    shape.levelCode = LevelCodeDetail;
    shape.sqlitePath = dir / "cards.db";
    if (!fs::exists(source / "CARDS.DAT") || !fs::exists(shape.sqlitePath)) bench::GenerateCatalog(shape);
    const std::string sqlite = CARDCAT_SQLITE3_SHELL;
    const fs::path csv = dir / "ours.csv";
    std::printf(
        "%lld DETAIL entries; medians of %d interleaved runs, each in a process of its own; time and peak\n"
        "memory: ours | sqlite3 shell\n",
        static_cast<long long>(entries), runs);

    const exchange::StoredCatalog cat = Load(source);
    std::vector<Run> row = Interleaved(
        runs, {Side{{}, [&] { return InChild([&] { return exchange::ExportCsv(cat, csv).Ok() ? 0 : 1; }); }},
               Side{{}, [&] {
                        return Shell({sqlite, "-csv", "-header", shape.sqlitePath.string(), "SELECT * FROM cards;"},
                                     (dir / "sqlite.csv").string());
                    }}});
    std::printf("  export peer: sqlite3 -csv -header DB \"SELECT * FROM cards;\"\n");
    Row("CSV export", row[0], &row[1]);
    std::printf("  CSV sizes: ours %.1f MB, sqlite3 %.1f MB\n", fs::file_size(csv) / 1048576.0,
                fs::file_size(dir / "sqlite.csv") / 1048576.0);

    const fs::path imported = dir / "imported.db";
    std::string columns = "entry, status";
    for (const char* c : {"name",         "company",  "number",       "year",        "note",   "value", "team",
                          "set_name",     "other",    "condition",    "update_date", "rookie", "error", "short_printed",
                          "wanted_avail", "location", "value_change", "hot",         "cold",   "note1", "note2"})
        columns += std::string(", ") + c + " TEXT";
    // SQLite's bulk path: the rows imported into the bare table, then each
    // index made in one pass over them; no journal and no flush, as a bulk
    // load into a new file can afford.
    const std::vector<std::string> peerImport = {sqlite,
                                                 imported.string(),
                                                 "PRAGMA journal_mode=OFF;",
                                                 "PRAGMA synchronous=OFF;",
                                                 "PRAGMA cache_size=-262144;",
                                                 "CREATE TABLE cards(" + columns + ");",
                                                 ".import --csv --skip 1 " + csv.string() + " cards",
                                                 "CREATE INDEX cards_name ON cards(name);",
                                                 "CREATE INDEX cards_company ON cards(company);",
                                                 "CREATE INDEX cards_number ON cards(number);"};
    row = Interleaved(runs, {Side{[&] { EmptyCatalog(target); },
                                  [&] {
                                      return InChild([&] {
                                          auto r = exchange::ImportCsvAndIndex(Load(target), csv);
                                          if (!r.Ok() || r.message.find("rebuilt") == std::string::npos) {
                                              std::fprintf(stderr, "%s\n", r.message.c_str());
                                              return 1;
                                          }
                                          return 0;
                                      });
                                  }},
                             Side{[&] { fs::remove(imported); }, [&] { return Shell(peerImport, "/dev/null"); }}});
    std::printf(
        "  import peer: sqlite3 with journal_mode=OFF, synchronous=OFF, cache_size=-262144; .import into the\n"
        "  bare table, then CREATE INDEX on name, company and number\n");
    Row("CSV import (with the three indexes)", row[0], &row[1]);

    std::vector<exchange::DuplicateGroup> groups;
    Run ours =
        Median(runs, {}, [&] { return InChild([&] { return exchange::FindDuplicates(cat, groups).Ok() ? 0 : 1; }); });
    Row("duplicates search", ours, nullptr);
    const fs::path backup = dir / "cards.ccb";
    ours = Median(runs, {}, [&] { return InChild([&] { return exchange::WriteBackup(cat, backup).Ok() ? 0 : 1; }); });
    Row("backup", ours, nullptr);
    ours = Median(
        runs, [&] { EmptyCatalog(target); },
        [&] {
            return InChild([&] { return exchange::RestoreBackup(PathResolver(target), backup, {}).Ok() ? 0 : 1; });
        });
    Row("restore (into an empty folder)", ours, nullptr);
    if (temporary) fs::remove_all(dir);
    return 0;
}
