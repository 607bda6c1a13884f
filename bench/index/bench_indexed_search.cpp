// The program's indexed search and alphabetical listing on a large catalog,
// against the sequential search of the same criterion and against SQLite on
// the same rows, in one run.
//
//   bench_indexed_search [--entries N] [--repeat R] [--dir FOLDER]
//
// Makes a COLLECTOR catalog of N entries (default 1,000,000) with the bench
// generator, its SQLite twin (table `cards`, with an index on `name` made
// after the import), and the three index files built bottom-up. Then, each
// R times (default 3, the parts taking turns, the median time kept):
//
//   - a NAME search through the program (menu 3, the criterion, F6, F1 at
//     every match shown, Escape at the fall-back prompt), which walks the
//     NAME index;
//   - the same criterion as a non-indexed search (F8), which scans every
//     entry;
//   - SQLite: the rows whose name begins with the criterion and holds it,
//     through the index on `name`, every column fetched;
//   - the alphabetical listing of every entry by NAME to a LINE - DSK report
//     file (F2 to LINE - DSK, F4, the file name, F1);
//   - SQLite's ordered export of the same rows (ORDER BY name, every
//     column, one line per row to a file).
//
// Both searches must end with the same total value. Memory: the anonymous
// memory and the file-backed pages (the index files' mapping and the
// catalog's read-ahead) of this process after each part, and the peak.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "data/Bytes.h"
#include "index/IndexBuild.h"
#include "index/IndexNames.h"
#include "platform/ScriptedTerminal.h"
#include "shell/Run.h"
#include "support/BenchTools.h"
#include "support/CatalogGenerator.h"

namespace {

using cardcat::bench::Clock;
using cardcat::bench::Seconds;
using namespace cardcat;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_indexed_search: %s\n", what.c_str());
    std::exit(1);
}

// KiB of a line of /proc/self/status ("RssAnon:", "RssFile:", "VmHWM:").
long StatusKib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

struct ProgramRun {
    double seconds = 0;
    std::string endRow19;  // the total line at the end
    bool ended = false;    // the search or listing came to its end
};

// The program on the scripted terminal in `dir`, until the keys run out.
ProgramRun RunProgramWith(const std::filesystem::path& dir, const KeySeq& keys) {
    ScriptedTerminal term;
    term.Feed(keys);
    App app(term, dir);
    ProgramRun r;
    const Clock::time_point start = Clock::now();
    try {
        RunProgram(app, Place::Start);
    } catch (const ScriptEnd&) {}
    r.seconds = Seconds(start);
    r.endRow19 = app.screen.RowText(app.screen.VisualPage(), 19).substr(47, 25);
    r.ended = app.screen.RowText(app.screen.VisualPage(), 18).substr(47, 22) == "NO OTHER MATCHES FOUND";
    return r;
}

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) Fail(sql + ": " + error);
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Fail(sql + ": " + sqlite3_errmsg(db));
    return s;
}

// The keys of one part: the indexed search, the sequential search or the
// listing.
KeySeq PartKeys(const std::string& part, const std::string& criterion, long long matches) {
    if (part == "baseline") return Script("3", criterion);  // start-up and the search screen, typed
    if (part == "list")  // LINE - DSK is the sixth output mode; F4, the report file, F1 by NAME
        return Script("3", key::F2, key::F2, key::F2, key::F2, key::F2, key::F4, "LIST", key::Enter, key::F1);
    KeySeq keys = Script("3", criterion, part == "indexed" ? key::F6 : key::F8);
    for (long long i = 0; i < matches; ++i) keys.Add(KeySeq(key::F1));
    if (part == "indexed") keys.Add(KeySeq(key::Escape));  // at "NO OTHER MATCHES IN INDEX.": the end
    return keys;
}

// A part run in a process of its own, so that its memory is the program's
// alone: prints seconds, anonymous, file-backed and peak resident KiB, and
// the total line.
int RunChild(int argc, char** argv) {
    if (argc != 6) Fail("child: DIR PART CRITERION MATCHES");
    const std::string part = argv[3];
    const ProgramRun r = RunProgramWith(argv[2], PartKeys(part, argv[4], std::stoll(argv[5])));
    if (r.ended == (part == "baseline")) Fail("the " + part + " run did not stop where it should");
    std::printf("%.6f %ld %ld %ld %s\n", r.seconds, StatusKib("RssAnon:"), StatusKib("RssFile:"), StatusKib("VmHWM:"),
                r.endRow19.c_str());
    return 0;
}

struct ChildResult {
    double seconds = 0;
    long anon = 0, file = 0, peak = 0;
    std::string total;
};

ChildResult RunPart(const char* self, const std::filesystem::path& dir, const std::string& part,
                    const std::string& criterion, long long matches) {
    const std::string command = std::string("'") + self + "' --child '" + dir.string() + "' " + part + " '" +
                                criterion + "' " + std::to_string(matches);
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) Fail("popen");
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    if (::pclose(p) != 0 || !got) Fail("the " + part + " run failed");
    ChildResult r;
    int used = 0;
    if (std::sscanf(line, "%lf %ld %ld %ld %n", &r.seconds, &r.anon, &r.file, &r.peak, &used) != 4)
        Fail("child output");
    r.total = line + used;
    while (!r.total.empty() && (r.total.back() == '\n' || r.total.back() == ' ')) r.total.pop_back();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") return RunChild(argc, argv);
    int64_t n = 1'000'000;
    int repeat = 3;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc)
            n = std::stoll(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::stoi(argv[++i]));
        else if (a == "--dir" && i + 1 < argc)
            folder = argv[++i];
        else
            Fail("usage: bench_indexed_search [--entries N] [--repeat R] [--dir FOLDER]");
    }
    bool removeFolder = false;
    if (folder.empty()) {
        folder = bench::ScratchFolder("bench-search").string();
        if (folder.empty()) Fail("mkdtemp");
        removeFolder = true;
    }
    const std::filesystem::path dir = folder;
    const std::filesystem::path db = dir / "cards.sqlite";

    // The catalog, its twin, the three index files; the index switch on.
    Clock::time_point start = Clock::now();
    bench::CatalogSpec shape;
    shape.dir = dir;
    shape.entries = n;
    shape.sqlitePath = db;
    const bench::GeneratedCatalog catalog = bench::GenerateCatalog(shape);
    const double made = Seconds(start);
    {
        std::vector<uint8_t> bms(2 * SettingsRecordSize, 0);
        std::ifstream in(dir / "CARDCAT.BMS", std::ios::binary);
        in.read(reinterpret_cast<char*>(bms.data()), static_cast<std::streamsize>(bms.size()));
        SetWord(bms, SettingsRecordSize, 1);
        std::ofstream(dir / "CARDCAT.BMS", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bms.data()), static_cast<std::streamsize>(bms.size()));
    }
    start = Clock::now();
    const IndexNames names = BuildIndexNames("CARDS.DAT");
    std::array<std::filesystem::path, kIndexSlots> files;
    PathResolver paths(dir);
    for (int s = 0; s < kIndexSlots; ++s)
        if (IndexFilePath(paths, names.IndexFileName[s], files[s]) != 0) Fail("index file name");
    IndexBuildOptions options;
    options.sync = false;
    const IndexBuildResult built = BuildIndexFiles(catalog.catalogFile, files, options);
    if (!built.ok()) Fail("index build: " + built.message);
    const double indexed = Seconds(start);

    sqlite3* sql = nullptr;
    if (sqlite3_open(db.c_str(), &sql) != SQLITE_OK) Fail("sqlite3_open");
    Exec(sql, "PRAGMA mmap_size=17179869184");
    start = Clock::now();
    Exec(sql, "CREATE INDEX IF NOT EXISTS cards_name ON cards(name)");
    const double sqlIndexed = Seconds(start);

    // A criterion with a few dozen matches: one first name and one surname.
    const std::string criterion = "HONUS BARTON";
    std::printf(
        "%lld entries (%lld active); catalog and SQLite twin made in %.1f s, three index files built in %.2f "
        "s, SQLite's CREATE INDEX on name %.2f s\n",
        static_cast<long long>(catalog.entries), static_cast<long long>(catalog.active), made, indexed, sqlIndexed);

    // How many matches the program will show: one F1 after each.
    long long matches = 0;
    {
        sqlite3_stmt* count = Prepare(sql, "SELECT count(*) FROM cards WHERE status = 2 AND instr(name, ?1) > 0");
        sqlite3_bind_text(count, 1, criterion.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(count) != SQLITE_ROW) Fail("count");
        matches = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
    }
    cardcat::bench::Samples samples[5], baselineSamples;
    long long sqlRows = 0, exportRows = 0;
    std::string indexedTotal, scanTotal;
    ChildResult mem[3];
    for (int r = 0; r < repeat; ++r) {
        baselineSamples.Add(RunPart(argv[0], dir, "baseline", criterion, 0).seconds);
        const ChildResult a = RunPart(argv[0], dir, "indexed", criterion, matches);
        samples[0].Add(a.seconds);
        indexedTotal = a.total;
        const ChildResult b = RunPart(argv[0], dir, "scan", criterion, matches);
        samples[1].Add(b.seconds);
        scanTotal = b.total;
        if (r == 0) mem[0] = a, mem[1] = b;

        start = Clock::now();
        std::string upper = criterion;
        upper.back() = static_cast<char>(upper.back() + 1);
        sqlite3_stmt* q = Prepare(sql,
                                  "SELECT * FROM cards WHERE name >= ?1 AND name < ?2 AND instr(name, ?1) > 0 AND "
                                  "status = 2 ORDER BY name");
        sqlite3_bind_text(q, 1, criterion.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(q, 2, upper.c_str(), -1, SQLITE_STATIC);
        sqlRows = 0;
        while (sqlite3_step(q) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(q); ++c) (void)sqlite3_column_text(q, c);
            ++sqlRows;
        }
        sqlite3_finalize(q);
        samples[2].Add(Seconds(start));

        const ChildResult l = RunPart(argv[0], dir, "list", criterion, 0);
        samples[3].Add(l.seconds);
        if (r == 0) mem[2] = l;

        start = Clock::now();
        FILE* out = std::fopen((dir / "export.txt").c_str(), "wb");
        if (out == nullptr) Fail("export file");
        sqlite3_stmt* e = Prepare(sql, "SELECT * FROM cards WHERE status = 2 ORDER BY name");
        exportRows = 0;
        while (sqlite3_step(e) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(e); ++c) {
                const unsigned char* t = sqlite3_column_text(e, c);
                std::fputs(t != nullptr ? reinterpret_cast<const char*>(t) : "", out);
                std::fputc(c + 1 < sqlite3_column_count(e) ? '|' : '\n', out);
            }
            ++exportRows;
        }
        sqlite3_finalize(e);
        std::fclose(out);
        samples[4].Add(Seconds(start));
    }
    const double best[5] = {samples[0].Median(), samples[1].Median(), samples[2].Median(), samples[3].Median(),
                            samples[4].Median()};
    const double baseline = baselineSamples.Median();
    if (indexedTotal != scanTotal) Fail("the indexed and the sequential search found different totals");
    if (sqlRows != matches) Fail("SQLite found a different number of matches");
    if (exportRows != catalog.active) Fail("SQLite exported a different number of rows");
    sqlite3_close(sql);

    const auto listSize = std::filesystem::file_size(dir / "LIST.DOC");
    std::printf("\nmemory of the program (a process of its own for each part), KiB:\n");
    const char* partNames[] = {"indexed search", "sequential search", "alphabetical listing"};
    for (int i = 0; i < 3; ++i)
        std::printf(
            "  %-22s anonymous %7ld, file-backed %7ld (the catalog's and index files' pages), peak resident "
            "%7ld\n",
            partNames[i], mem[i].anon, mem[i].file, mem[i].peak);
    std::printf("\nNAME criterion \"%s\": %lld matches, %s; medians of %d interleaved runs\n", criterion.c_str(),
                matches, indexedTotal.c_str(), repeat);
    // The program's times less the start-up and the typing of the criterion.
    const double ours = std::max(best[0] - baseline, 1e-6), scan = std::max(best[1] - baseline, 1e-6);
    std::printf("  %-58s %9.4f s\n", "start-up, search screen, criterion typed (taken off below)", baseline);
    std::printf("  %-58s %9.4f s\n", "indexed search (the program: NAME index, F6)", ours);
    std::printf("  %-58s %9.4f s   indexed / sequential %.4f\n", "sequential search (the program: F8)", scan,
                ours / scan);
    std::printf("  %-58s %9.4f s   indexed / SQLite %.2f\n", "SQLite: index on name, every column", best[2],
                ours / best[2]);
    std::printf("\nalphabetical listing of all %lld entries by NAME\n", exportRows);
    std::printf("  %-58s %9.3f s   (%ju bytes)\n", "the program: F4, LINE - DSK report file", best[3],
                static_cast<uintmax_t>(listSize));
    std::printf("  %-58s %9.3f s   ours / SQLite %.2f\n", "SQLite: ORDER BY name, every column, one line a row",
                best[4], best[3] / best[4]);
    if (removeFolder) std::filesystem::remove_all(folder);
    return 0;
}
