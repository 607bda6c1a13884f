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
//
// Then the alphabetical listing of every entry by NAME to a LINE - DSK
// report file (F2 to LINE - DSK, F4, the file name, F1), end to end: this
// program started for it (exec to exit: start-up, the listing, the end of
// the run), against the sqlite3 shell started for the same file (exec to
// exit) with an index on name and with a covering index, in interleaved
// rounds, medians printed (--listing-rounds, default 5). The shell's file
// must be byte-identical to the program's. The program's memory during the
// listing is sampled: anonymous and file-backed (the mapped catalog and
// index pages) apart.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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
    // The highest anonymous and file-backed resident memory while the part
    // runs, sampled every 2 ms (the mapping of the catalog is gone again
    // when the run ends).
    std::atomic<bool> done{false};
    std::atomic<long> peakAnon{StatusKib("RssAnon:")}, peakFile{StatusKib("RssFile:")};
    std::thread sampler([&] {
        while (!done.load()) {
            peakAnon = std::max(peakAnon.load(), StatusKib("RssAnon:"));
            peakFile = std::max(peakFile.load(), StatusKib("RssFile:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const ProgramRun r = RunProgramWith(argv[2], PartKeys(part, argv[4], std::stoll(argv[5])));
    done = true;
    sampler.join();
    if (r.ended == (part == "baseline")) Fail("the " + part + " run did not stop where it should");
    std::printf("%.6f %ld %ld %ld %ld %ld %s\n", r.seconds, StatusKib("RssAnon:"), StatusKib("RssFile:"),
                StatusKib("VmHWM:"), peakAnon.load(), peakFile.load(), r.endRow19.c_str());
    return 0;
}

struct ChildResult {
    double seconds = 0;
    long anon = 0, file = 0, peak = 0;
    long peakAnon = 0, peakFile = 0;  // sampled while the part ran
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
    if (std::sscanf(line, "%lf %ld %ld %ld %ld %ld %n", &r.seconds, &r.anon, &r.file, &r.peak, &r.peakAnon, &r.peakFile,
                    &used) != 6)
        Fail("child output");
    r.total = line + used;
    while (!r.total.empty() && (r.total.back() == '\n' || r.total.back() == ' ')) r.total.pop_back();
    return r;
}

// Starts a program (exec to exit, timed from here), its standard input
// from `input` and its standard output to `output` (empty: /dev/null);
// returns the seconds.
double TimeProgram(const std::vector<std::string>& args, const std::filesystem::path& input,
                   const std::filesystem::path& output) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    if (posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) Fail("cannot start " + args[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const double seconds = Seconds(start);
    posix_spawn_file_actions_destroy(&files);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(args[0] + " failed");
    return seconds;
}

// The real program in a pseudo-terminal of 80 x 25 (TERM=xterm-256color),
// driven as a user would drive it: each key sent once the screen shows what
// it answers (the search screen, the report file prompt, the choice of order,
// the end of the listing), and timed from the start of the process to its
// exit. The terminal's output is read all the time, so the program never
// waits for it.
double TimeRealListing(const std::filesystem::path& dir) {
    struct Step {
        const char* awaited;  // in the output since the last key sent
        const char* keys;
    };
    // F2 five times: LINE - DSK; F4; the report file; F1: by name; a key at
    // the end; F10 to the menu and F10 out.
    const Step steps[] = {
        {"Select a function", "3"},
        {"PRINT / SEARCH SCREEN", "\x1bOQ\x1bOQ\x1bOQ\x1bOQ\x1bOQ\x1bOS"},
        {"use for this report:", "LIST\r"},
        {"Alphabetically by Name", "\x1bOP"},
        {"NO OTHER MATCHES FOUND", " "},
        // The search screen again: only what changed reaches the terminal.
        {"TO SEARCH FOR", "\x1b[21~"},
        {"Select a function", "\x1b[21~"},
    };
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) Fail("forkpty");
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) std::_Exit(126);
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LANG", "C.UTF-8", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::execl(CARDCAT_PATH, CARDCAT_PATH, static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    std::string seen;  // the output since the last key sent
    size_t step = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) Fail("the program stopped answering in its terminal");
        char buf[65536];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // the program has ended
        if (step == std::size(steps)) continue;
        seen.append(buf, static_cast<size_t>(n));
        if (seen.find(steps[step].awaited) == std::string::npos) {
            if (seen.size() > 4096) seen.erase(0, seen.size() - 256);
            continue;
        }
        const std::string_view keys = steps[step].keys;
        if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) Fail("typing");
        seen.clear();
        ++step;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const double seconds = Seconds(start);
    ::close(master);
    if (step != std::size(steps) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("the program in its terminal did not run the listing to its end");
    return seconds;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sqlite3 shell's script for the listing through `index`: the same
// title and lines, in the same order, with the same line ends, as the
// program's LINE - DSK report.
std::string ShellListing(const std::filesystem::path& out, const std::string& index) {
    return "PRAGMA mmap_size=17179869184;\n"  // answers with the size: before the output is set
           "PRAGMA cache_size=-262144;\n"
           ".output '" +
           out.string() +
           "'\n"
           ".mode list\n"
           ".separator \"\" \"\\r\\n\"\n"
           "SELECT 'ALPHABETICAL LISTING OF ALL ENTRIES';\n"
           "SELECT '';\n"
           "SELECT '';\n"
           "SELECT printf('%-30s - %-20s - %-8s - %-6s', name, company, number, year) FROM cards INDEXED BY " +
           index + " WHERE status = 2 ORDER BY name, entry;\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") return RunChild(argc, argv);
    int64_t n = 1'000'000;
    int repeat = 3;
    int listingRounds = 5;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc)
            n = std::stoll(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::stoi(argv[++i]));
        else if (a == "--dir" && i + 1 < argc)
            folder = argv[++i];
        else if (a == "--listing-rounds" && i + 1 < argc)
            listingRounds = std::max(1, std::stoi(argv[++i]));
        else
            Fail("usage: bench_indexed_search [--entries N] [--repeat R] [--listing-rounds L] [--dir FOLDER]");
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
    // The covering index of the listing: the rows it lists, in its order,
    // with every column it prints.
    Exec(sql, "CREATE INDEX IF NOT EXISTS cards_listing ON cards(name, entry, company, number, year) WHERE status = 2");
    Exec(sql, "ANALYZE");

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
    cardcat::bench::Samples samples[3], baselineSamples;
    long long sqlRows = 0;
    std::string indexedTotal, scanTotal;
    ChildResult mem[2];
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
    }
    const double best[3] = {samples[0].Median(), samples[1].Median(), samples[2].Median()};
    const double baseline = baselineSamples.Median();
    if (indexedTotal != scanTotal) Fail("the indexed and the sequential search found different totals");
    if (sqlRows != matches) Fail("SQLite found a different number of matches");
    sqlite3_close(sql);

    std::printf("\nmemory of the program (a process of its own for each part), KiB:\n");
    const char* partNames[] = {"indexed search", "sequential search"};
    for (int i = 0; i < 2; ++i)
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

    // The listing, end to end, in interleaved rounds: the program, the shell
    // through the index on name, the shell through the covering index.
    const std::filesystem::path byName = dir / "shell-name.txt", covered = dir / "shell-cover.txt";
    const std::filesystem::path nameScript = dir / "listing-name.sql", coverScript = dir / "listing-cover.sql";
    std::ofstream(nameScript) << ShellListing(byName, "cards_name");
    std::ofstream(coverScript) << ShellListing(covered, "cards_listing");
    const std::vector<std::string> program = {argv[0], "--child", dir.string(), "list", criterion, "0"};
    const std::vector<std::string> shell = {"sqlite3", "-batch", db.string()};
    std::vector<double> tOurs, tReal, tName, tCover;
    ChildResult listMem;
    const std::filesystem::path childOut = dir / "child.txt";
    for (int r = 0; r < listingRounds; ++r) {
        tReal.push_back(TimeRealListing(dir));
        const std::string realListed = FileText(dir / "LIST.DOC");
        tOurs.push_back(TimeProgram(program, {}, childOut));
        if (FileText(dir / "LIST.DOC") != realListed)
            Fail("the program in its terminal wrote another listing than on the scripted terminal");
        tName.push_back(TimeProgram(shell, nameScript, {}));
        tCover.push_back(TimeProgram(shell, coverScript, {}));
        if (r == 0) {
            const std::string line = FileText(childOut);
            if (std::sscanf(line.c_str(), "%lf %ld %ld %ld %ld %ld", &listMem.seconds, &listMem.anon, &listMem.file,
                            &listMem.peak, &listMem.peakAnon, &listMem.peakFile) != 6)
                Fail("the listing's child output");
        }
    }
    const std::string listed = FileText(dir / "LIST.DOC");
    if (FileText(byName) != listed || FileText(covered) != listed)
        Fail("the sqlite3 shell's listing is not byte-identical to the program's LIST.DOC");
    const long long listedRows = std::count(listed.begin(), listed.end(), '\n') - 3;
    if (listedRows != catalog.active) Fail("the listing holds a different number of entries");

    const double mOurs = Median(tOurs), mReal = Median(tReal), mName = Median(tName), mCover = Median(tCover);
    std::printf(
        "\nalphabetical listing of all %lld entries by NAME to a LINE - DSK report (%zu bytes, byte-identical to "
        "the shell's), exec to exit, median of %d interleaved rounds\n",
        listedRows, listed.size(), listingRounds);
    std::printf("  %-74s %7.3f s\n", "cardcat in a pseudo-terminal (xterm-256color), typed to, exec to exit", mReal);
    std::printf("  %-74s %7.3f s\n", "the same run on the scripted terminal (this bench's child), exec to exit", mOurs);
    std::printf("  %-74s %7.3f s   cardcat / peer %.2f\n",
                "sqlite3 shell, INDEXED BY an index on name, mmap_size 16 GiB, cache 256 MiB", mName, mReal / mName);
    std::printf("  %-74s %7.3f s   cardcat / peer %.2f\n",
                "sqlite3 shell, covering index (name, entry, company, number, year) WHERE status = 2", mCover,
                mReal / mCover);
    std::printf("    peer: the shell's .output to a file, .mode list, CR LF rows, printf() padding the columns\n");
    std::printf(
        "  the program's memory during the listing, KiB: anonymous %ld, file-backed %ld (the mapped catalog and "
        "index pages; page cache shared with the system), peak resident %ld\n",
        listMem.peakAnon, listMem.peakFile, listMem.peak);
    if (removeFolder) std::filesystem::remove_all(folder);
    return 0;
}
