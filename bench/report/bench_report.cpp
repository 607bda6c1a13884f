// A DISK report of every entry of a catalog, on the real screens, against the
// sqlite3 shell writing the same rows to a file.
//
//   bench_report [--dir FOLDER] [--entries N] [--repeat R] [--keep]
//
// Generates a COLLECTOR catalog of N entries (default 1,000,000; bench/support)
// with the same rows in a SQLite table of the same columns, then, in the same
// run, one warm-up and then R rounds in which the two take turns, each
// figure the median of its rounds:
//   ours    a process of its own, started and waited for: the program on the
//           scripted terminal, main menu "3", DISK, VALUE criterion 0 (every
//           active entry matches), F6, the report file named, until "NO
//           OTHER MATCHES FOUND" (start-up and exit included);
//   sqlite  the sqlite3 shell (a fresh process, as a user runs it) writing the
//           same entry blocks, byte for byte, for the same rows to a file with
//           .output, the table read through a memory map.
// It checks that both files hold the same blocks and prints the times, the
// ratio ours / sqlite and the file size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "platform/ScriptedTerminal.h"
#include "shell/Run.h"
#include "support/CatalogGenerator.h"
#include "support/ScriptedRun.h"

extern char** environ;

namespace {

using cardcat::bench::Clock;
using cardcat::bench::Seconds;
using cardcat::bench::ShowsEnd;
using namespace cardcat;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_report: %s\n", what.c_str());
    std::exit(1);
}

// One report on the scripted terminal; seconds from start-up to the end display.
double OurReport(const std::filesystem::path& dir) {
    KeySeq keys = Script("3", key::F2, key::F2, key::F2);
    for (int i = 0; i < 5; ++i) keys.Add(KeySeq(key::Scan(key::Down)));
    keys.Add(Script("0", key::F6, "BENCH", key::Enter));
    ScriptedTerminal term(keys);
    App app(term, dir);
    const double s = bench::RunUntilScriptEnds(app);
    if (!ShowsEnd(app.screen)) Fail("the report did not reach its end in " + dir.string());
    return s;
}

// The report in a process of its own (this program with --child), started
// and waited for as the peer is: seconds from the start to the end of the
// wait.
double OurReportProcess(const std::filesystem::path& dir) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--child", dir.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) Fail("cannot start the report");
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = Seconds(t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("the report failed");
    return s;
}

// The file block of the COLLECTOR level for the same rows: entry line, empty
// line, NOTE, ENTRY # and VALUE, separator; each line ends with CR LF (the
// shell adds the last LF).
std::string SqliteScript(const std::filesystem::path& out) {
    const std::string dashes(79, '-');
    return ".headers off\n.mode list\nPRAGMA mmap_size=8000000000;\n.output '" + out.string() +
           "'\n"
           "SELECT printf('%-30s - %-20s - %-8s - %-6s' || char(13,10) || char(13,10) ||"
           " '       NOTE: %-25s' || char(13,10) || '    ENTRY #:  %d        VALUE: $%-8s' || char(13,10) ||"
           " '" +
           dashes +
           "' || char(13), name, company, number, year, note, entry, value)"
           " FROM cards WHERE status = 2 AND CAST(value AS REAL) >= 0 ORDER BY entry;\n"
           ".output stdout\n";
}

double SqliteReport(const std::filesystem::path& db, const std::filesystem::path& script) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, script.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);  // the PRAGMA answers
    std::vector<std::string> args = {"sqlite3", "-batch", "-init", "/dev/null", db.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "sqlite3", &fa, nullptr, argv.data(), environ) != 0) Fail("cannot start sqlite3");
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = Seconds(t0);
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("sqlite3 failed");
    return s;
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Our report without its criteria heading (12 lines at COLLECTOR) and its
// total line: the entry blocks alone.
std::string Blocks(const std::string& report) {
    size_t at = 0;
    for (int i = 0; i < 12; ++i) at = report.find("\r\n", at) + 2;
    const size_t total = report.rfind("TOTAL VALUE: $");
    return report.substr(at, total - at);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--child") {
        OurReport(argv[2]);
        return 0;
    }
    std::filesystem::path dir;
    int64_t entries = 1'000'000;
    int repeat = 3;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--entries" && i + 1 < argc)
            entries = std::atoll(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--keep")
            keep = true;
        else
            Fail("usage: bench_report [--dir FOLDER] [--entries N] [--repeat R] [--keep]");
    }
    const bool ownDir = dir.empty();
    if (ownDir) {
        dir = bench::ScratchFolder("bench-report");
        if (dir.empty()) Fail("mkdtemp");
    }

    bench::CatalogSpec shape;
    shape.dir = dir;
    shape.entries = entries;
    shape.levelCode = LevelCodeCollector;
    shape.sqlitePath = dir / "cards.db";
    const bench::GeneratedCatalog cat = bench::GenerateCatalog(shape);

    const std::filesystem::path script = dir / "report.sql";
    const std::filesystem::path sqliteOut = dir / "sqlite-report.txt";
    std::ofstream(script) << SqliteScript(sqliteOut);

    const auto ourRun = [&] { return OurReportProcess(dir); };
    const auto peerRun = [&] { return SqliteReport(shape.sqlitePath, script); };
    bench::InterleavedMedians(1, {ourRun, peerRun});  // warms the page cache
    const std::vector<double> m = bench::InterleavedMedians(repeat, {ourRun, peerRun});
    const double ours = m[0], sqlite = m[1];

    const std::string report = ReadAll(dir / "BENCH.DOC");
    const std::string peer = ReadAll(sqliteOut);
    const bool same = Blocks(report) == peer;
    std::printf("DISK report of every entry, COLLECTOR, %lld entries (%lld active), medians of %d interleaved runs\n",
                static_cast<long long>(cat.entries), static_cast<long long>(cat.active), repeat);
    std::printf("  ours    %8.3f s   %.1f MB written\n", ours, static_cast<double>(report.size()) / 1e6);
    std::printf("  sqlite3 %8.3f s   %.1f MB written\n", sqlite, static_cast<double>(peer.size()) / 1e6);
    std::printf("  ratio ours / sqlite3 = %.2f (target <= 1)\n", ours / sqlite);
    std::printf("  same entry blocks in both files: %s\n", same ? "yes" : "NO");

    if (ownDir && !keep) std::filesystem::remove_all(dir);
    return same ? 0 : 1;
}
