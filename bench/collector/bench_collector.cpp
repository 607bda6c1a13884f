// bench_collector [--entries N] [--runs R] [--dir FOLDER]
//
// The collector's reports of cardcat-utility, end to end (the program
// started, run and waited for), against the sqlite3 shell doing the same on
// the same rows (the generator's SQLite twin), in the same run:
//
//   checklist  checklist SET.csv --want WANTS.csv
//              vs  the checklist joined to the cards: have per set, the wants written as CSV
//   stats      stats --by year
//              vs  GROUP BY year: count, sum, average, the most valuable card; the ten most valuable
//   revalue    revalue PRICES.csv (two price lists in turn, so every run changes values)
//              vs  UPDATE cards SET value = ... FROM prices (the same lists in turn)
//   publish    publish PAGE.html
//              vs  .mode html of the active cards
//
// The peer is given what a careful user would: indexes on the join columns
// of the checklist and price tables, the write-ahead log with synchronous=
// NORMAL for the update, all in one transaction. Before the runs, every file
// of both sides is written out, dropped from the page cache and read back,
// as after a restart (files the generator wrote in small pieces would stay
// cached in small pages and make every later write to them slower). Runs of
// ours and the peer's alternate; each row shows the medians and the ratio,
// and our peak resident memory (wait4's ru_maxrss).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/BenchTools.h"
#include "support/CatalogGenerator.h"

namespace fs = std::filesystem;
using namespace cardcat;

namespace {

struct Run {
    double seconds = 0;
    long peakKb = 0;
};

// Starts `args` in `dir` with standard input from `in` and standard output to
// `out` (when given), waits for it, and exits the bench if it fails.
Run Exec(const fs::path& dir, const std::vector<std::string>& args, const std::string& in = "",
         const std::string& out = "/dev/null") {
    const auto t0 = bench::Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) std::_Exit(126);
        if (!in.empty()) {
            const int fd = ::open(in.c_str(), O_RDONLY);
            ::dup2(fd, STDIN_FILENO);
        }
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    Run r{bench::Seconds(t0), ru.ru_maxrss};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_collector: %s failed (status %d)\n", args[0].c_str(), status);
        std::exit(1);
    }
    return r;
}

void Sql(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "bench_collector: sqlite: %s\n", error ? error : "?");
        std::exit(1);
    }
}

struct Files {
    fs::path checklist, oneSet, pricesA, pricesB;
    size_t checklistCards = 0, oneSetCards = 0, priceLines = 0;
};

// A checklist of the first sets of the catalog (every number of each set,
// and ten more that nobody holds), and two price lists naming every tenth
// card of the catalog with two different values; also loaded into the twin
// as tables `checklist` and `prices_a` / `prices_b`.
Files MakeInputs(const fs::path& dir, const fs::path& db) {
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    Files f{dir / "set.csv", dir / "one-set.csv", dir / "prices-a.csv", dir / "prices-b.csv"};
    Sql(h,
        "DROP TABLE IF EXISTS checklist; DROP TABLE IF EXISTS one_set; DROP TABLE IF EXISTS prices_a;"
        "DROP TABLE IF EXISTS prices_b;"
        "CREATE TABLE checklist(company TEXT, year TEXT, number TEXT, name TEXT);"
        "CREATE TABLE one_set(company TEXT, year TEXT, number TEXT, name TEXT);"
        "CREATE TABLE prices_a(company TEXT, year TEXT, number TEXT, value TEXT);"
        "CREATE TABLE prices_b(company TEXT, year TEXT, number TEXT, value TEXT);"
        "BEGIN;"
        "INSERT INTO checklist SELECT company, year, number, MIN(name) FROM cards WHERE status = 2 AND "
        "(company, year) IN (SELECT company, year FROM cards GROUP BY company, year LIMIT 200) "
        "GROUP BY company, year, number;"
        "INSERT INTO checklist SELECT company, year, CAST(number AS INTEGER) + 1000, 'NOT HELD' FROM checklist "
        "WHERE CAST(number AS INTEGER) <= 10;"
        "INSERT INTO one_set SELECT * FROM checklist WHERE (company, year) IN "
        "(SELECT company, year FROM checklist LIMIT 1);"
        "INSERT INTO prices_a SELECT company, year, number, printf('%.2f', (entry % 500) + 0.25) FROM cards "
        "WHERE status = 2 AND entry % 10 = 0 GROUP BY company, year, number HAVING COUNT(*) = 1;"
        "INSERT INTO prices_b SELECT company, year, number, printf('%.2f', value + 1) FROM prices_a;"
        "COMMIT;"
        "CREATE INDEX checklist_card ON checklist(company, year, number);"
        "CREATE INDEX one_set_card ON one_set(company, year, number);"
        "CREATE INDEX prices_a_card ON prices_a(company, year, number);"
        "CREATE INDEX prices_b_card ON prices_b(company, year, number);"
        "CREATE INDEX cards_card ON cards(company, year, number);"
        "ANALYZE;");
    auto dump = [&](const std::string& sql, const fs::path& out, const char* heading) {
        std::ofstream o(out, std::ios::binary);
        o << heading << "\r\n";
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(h, sql.c_str(), -1, &st, nullptr);
        size_t n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < 4; ++c)
                o << (c ? "," : "") << reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            o << "\r\n";
            ++n;
        }
        sqlite3_finalize(st);
        return n;
    };
    f.checklistCards =
        dump("SELECT company, year, number, name FROM checklist", f.checklist, "COMPANY,YEAR,NUMBER,NAME");
    f.oneSetCards = dump("SELECT company, year, number, name FROM one_set", f.oneSet, "COMPANY,YEAR,NUMBER,NAME");
    f.priceLines = dump("SELECT company, year, number, value FROM prices_a", f.pricesA, "COMPANY,YEAR,NUMBER,VALUE");
    dump("SELECT company, year, number, value FROM prices_b", f.pricesB, "COMPANY,YEAR,NUMBER,VALUE");
    sqlite3_close(h);
    return f;
}

void WriteText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

}  // namespace

int main(int argc, char** argv) {
    bench::CatalogBenchOptions options;
    if (!bench::ParseCatalogBenchOptions(argc, argv, options,
                                         "usage: bench_collector [--entries N] [--runs R] [--dir FOLDER]"))
        return 2;
    const int64_t entries = options.entries;
    const int runs = options.runs;
    fs::path dir = options.dir;
    const bool scratch = dir.empty();
    if (scratch) dir = bench::ScratchFolder("bench-collector");
    fs::create_directories(dir);
    const fs::path db = dir / "cards.db";
    bench::CatalogSpec shape;
    shape.dir = dir;
    shape.entries = entries;
    shape.levelCode = LevelCodeInvestor;
    shape.sqlitePath = db;
    const bench::GeneratedCatalog cat = bench::GenerateCatalog(shape);
    const Files in = MakeInputs(dir, db);
    // The generated files on the disk before anything is timed, so that no
    // run pays for writing back the generator's pages, and cached as a
    // catalog read after a restart is.
    ::sync();
    bench::ReloadIntoPageCache(dir);
    std::printf(
        "bench_collector: %lld entries (%lld active), INVESTOR; checklist of %zu cards, price lists of %zu "
        "lines; medians of %d interleaved runs\n",
        static_cast<long long>(cat.entries), static_cast<long long>(cat.active), in.checklistCards, in.priceLines,
        runs);
    std::printf(
        "peer: sqlite3 shell %s on the same rows, indexes on (company, year, number) of cards, checklist "
        "and prices; update in one transaction, journal_mode=WAL, synchronous=NORMAL; the files of both sides "
        "reloaded into the page cache before the runs\n",
        sqlite3_libversion());

    const std::string u = CARDCAT_UTILITY, sq = CARDCAT_SQLITE3_SHELL;
    for (const char* table : {"checklist", "one_set"})
        WriteText(dir / (std::string(table) + ".sql"),
                  std::string(".mode csv\n.headers on\n.output wants.csv\n"
                              "SELECT l.company, l.year, l.number, l.name FROM ") +
                      table +
                      " l WHERE NOT EXISTS (SELECT 1 FROM cards c WHERE c.company = l.company AND c.year = l.year "
                      "AND c.number = l.number AND c.status = 2);\n"
                      ".output stdout\n"
                      "SELECT l.year || ' ' || l.company, SUM(EXISTS (SELECT 1 FROM cards c WHERE c.company = "
                      "l.company AND c.year = l.year AND c.number = l.number AND c.status = 2)), COUNT(*) FROM " +
                      table + " l GROUP BY l.year, l.company;\n");
    WriteText(dir / "stats.sql",
              "SELECT year, COUNT(*), SUM(CAST(value AS REAL)), AVG(CAST(value AS REAL)), MAX(CAST(value AS REAL)), "
              "name FROM cards WHERE status = 2 GROUP BY year ORDER BY 3 DESC;\n"
              "SELECT entry, name, value FROM cards WHERE status = 2 ORDER BY CAST(value AS REAL) DESC LIMIT 10;\n");
    for (const char* list : {"a", "b"})
        WriteText(dir / (std::string("revalue-") + list + ".sql"),
                  std::string("PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\nBEGIN;\n"
                              "UPDATE cards SET value = p.value FROM prices_") +
                      list +
                      " p WHERE cards.status = 2 AND cards.company = p.company AND cards.year = p.year AND "
                      "cards.number = p.number;\nCOMMIT;\n");
    WriteText(dir / "publish.sql",
              ".mode html\n.headers on\n.output page-peer.html\n"
              "SELECT entry, name, company, number, year, note, value FROM cards WHERE status = 2;\n");

    struct Row {
        const char* name;
        std::vector<std::vector<std::string>> ours, peer;  // per run, alternating lists where they differ
        std::vector<std::string> peerInputs;
    };
    const std::string set = in.checklist.string(), one = in.oneSet.string(), pa = in.pricesA.string(),
                      pb = in.pricesB.string();
    std::vector<Row> rows = {
        {"checklist", {{u, "checklist", set, "--want", "WANTS.csv"}}, {{sq, db.string()}}, {"checklist.sql"}},
        {"checklist 1 set", {{u, "checklist", one, "--want", "WANTS.csv"}}, {{sq, db.string()}}, {"one_set.sql"}},
        {"stats --by year", {{u, "stats", "--by", "year"}}, {{sq, db.string()}}, {"stats.sql"}},
        {"revalue", {{u, "revalue", pa}, {u, "revalue", pb}}, {{sq, db.string()}}, {"revalue-a.sql", "revalue-b.sql"}},
        {"publish", {{u, "publish", "PAGE.html"}}, {{sq, db.string()}}, {"publish.sql"}},
    };
    for (const Row& row : rows) {
        std::vector<double> ours, peer;
        long peak = 0;
        for (int r = 0; r < runs; ++r) {
            const Run o = Exec(dir, row.ours[static_cast<size_t>(r) % row.ours.size()]);
            peak = std::max(peak, o.peakKb);
            ours.push_back(o.seconds);
            const std::string& script = row.peerInputs[static_cast<size_t>(r) % row.peerInputs.size()];
            peer.push_back(Exec(dir, row.peer[0], (dir / script).string()).seconds);
        }
        const double mo = bench::Median(ours), mp = bench::Median(peer);
        std::printf("%-16s ours %8.3f s (peak %7.1f MB) | sqlite3 %8.3f s | ratio %.2f\n", row.name, mo,
                    static_cast<double>(peak) / 1024.0, mp, mo / mp);
        std::fflush(stdout);
    }
    if (scratch) fs::remove_all(dir);
    return 0;
}
