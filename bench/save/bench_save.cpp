// What the journal costs a save: saves per second of an edited entry at the
// DETAIL level with the index on, on a generated catalog, with and without
// the journal, beside SQLite doing the same change.
//
//   bench_save [--entries N] [--saves S] [--repeat R]
//
// Generates a DETAIL catalog of N entries (default 100,000; bench/support),
// builds its three index files and switches the index on, starts the program
// on the scripted terminal to its menu, and then, in each run, saves S edited
// entries (default 400): an entry picked at random is shown as the edit
// screen shows it (LoadEntry), its NAME, COMPANY and NUMBER typed anew, and
// SaveForm run, which writes the three records and replaces its three keys.
// The configurations, in interleaved runs (medians of R, default 5):
//
//   no journal        saves as they were before the journal (a benchmark seam)
//   journal, no sync  the journal synced before the first write; the data files
//                     left to the operating system
//   journal           the default: also the data files synced before the
//                     journal goes, so a save reported done survives a power loss
//   journal file kept open
//                     as the default, with the journal file kept (emptied)
//                     between saves and removed when the files close, instead
//                     of made and removed by every save
//   SQLite FULL       the same three fields updated in one row of a table with
//                     the catalog's rows and an index on each of NAME (first 25
//                     characters), COMPANY (15) and NUMBER, one transaction per
//                     save, journal_mode=WAL, synchronous=FULL (durable commits)
//   SQLite NORMAL     as above, synchronous=NORMAL (WAL not synced per commit)
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/App.h"
#include "data/Bytes.h"
#include "data/Records.h"
#include "form/Save.h"
#include "index/IndexBuild.h"
#include "paint/Painter.h"
#include "platform/ScriptedTerminal.h"
#include "shell/Run.h"
#include "support/BenchTools.h"
#include "support/CatalogGenerator.h"

namespace cardcat::bench {
namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_save: %s\n", what.c_str());
    std::exit(1);
}

void Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) Fail(std::string(sql) + ": " + (err ? err : ""));
}

std::string Text(const char* prefix, uint64_t n, size_t width) {
    std::string s = prefix + std::to_string(n);
    s.resize(std::min(s.size(), width));
    return s;
}

// The program at its menu on the catalog, with the index in use.
struct Program {
    ScriptedTerminal term;
    App app;
    explicit Program(const std::filesystem::path& dir) : app(term, dir) {
        try {
            RunProgram(app, Place::Start);
        } catch (const ScriptEnd&) {}
        if (!app.indexes.IndexInUse) Fail("the index is not in use");
    }
    void Save(int64_t entry, uint64_t n) {
        app.form.ScreenMode = ScreenMode::Edit;
        LoadEntry(app, entry);
        app.form.CurrentEntry = entry;
        auto type = [&](int row, int col, const std::string& text, int width) {
            for (int i = 0; i < width; ++i)
                app.form.grid.Set(row, col + i, i < static_cast<int>(text.size()) ? text[i] : ' ');
        };
        type(4, 7, Text("PLAYER ", n, 30), 30);
        type(6, 10, Text("MAKER ", n % 997, 20), 20);
        type(8, 9, Text("N", n % 100000, 8), 8);
        SaveForm(app);
    }
};

struct Peer {
    sqlite3* db = nullptr;
    sqlite3_stmt* update = nullptr;
    Peer(const std::filesystem::path& file, const char* synchronous) {
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open");
        Exec(db, "PRAGMA journal_mode=WAL");
        Exec(db, (std::string("PRAGMA synchronous=") + synchronous).c_str());
        const char* sql = "UPDATE cards SET name = ?1, company = ?2, number = ?3 WHERE entry = ?4";
        if (sqlite3_prepare_v2(db, sql, -1, &update, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
    }
    ~Peer() {
        sqlite3_finalize(update);
        sqlite3_close(db);
    }
    void Save(int64_t entry, uint64_t n) {
        const std::string name = Text("PLAYER ", n, 30), company = Text("MAKER ", n % 997, 20),
                          number = Text("N", n % 100000, 8);
        Exec(db, "BEGIN");
        sqlite3_bind_text(update, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, company.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 3, number.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(update, 4, entry);
        if (sqlite3_step(update) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
        sqlite3_reset(update);
        Exec(db, "COMMIT");
    }
};

}  // namespace
}  // namespace cardcat::bench

int main(int argc, char** argv) {
    using namespace cardcat;
    using namespace cardcat::bench;
    int64_t entries = 100000;
    int saves = 400, repeat = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--entries")
            entries = std::atoll(argv[i + 1]);
        else if (a == "--saves")
            saves = std::atoi(argv[i + 1]);
        else if (a == "--repeat")
            repeat = std::atoi(argv[i + 1]);
        else
            Fail("unknown option " + a);
    }
    const std::filesystem::path dir = ScratchFolder("cardcat-bench-save");
    if (dir.empty()) Fail("no scratch folder");

    CatalogSpec shape;
    shape.dir = dir;
    shape.entries = entries;
    shape.levelCode = LevelCodeDetail;
    shape.sqlitePath = dir / "cards.db";
    const GeneratedCatalog cat = GenerateCatalog(shape);
    {
        sqlite3* db = nullptr;
        if (sqlite3_open(shape.sqlitePath.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open");
        Exec(db, "CREATE INDEX by_name ON cards(substr(name, 1, 25))");
        Exec(db, "CREATE INDEX by_company ON cards(substr(company, 1, 15))");
        Exec(db, "CREATE INDEX by_number ON cards(number)");
        sqlite3_close(db);
    }
    const IndexBuildResult built =
        BuildIndexFiles(cat.catalogFile, {dir / "CARDSX01.NDX", dir / "CARDSX02.NDX", dir / "CARDSX03.NDX"});
    if (!built.ok()) Fail("index build: " + built.message);
    {
        // The index switch on: record 2, first word.
        std::fstream bms(dir / "CARDCAT.BMS", std::ios::in | std::ios::out | std::ios::binary);
        bms.seekp(22);
        const char on[2] = {1, 0};
        bms.write(on, 2);
    }

    struct Config {
        const char* name;
        std::function<void(int64_t, uint64_t)> save;
        std::vector<double> rates;
    };
    Program program(dir);
    auto ours = [&program](bool journal, bool syncData, bool reuse = false) {
        return [&program, journal, syncData, reuse](int64_t e, uint64_t n) {
            program.app.journalSaves = journal;
            program.app.journalOptions.syncData = syncData;
            program.app.journalOptions.reuseFile = reuse;
            program.Save(e, n);
        };
    };
    Peer full(shape.sqlitePath, "FULL");
    Peer normal(shape.sqlitePath, "NORMAL");
    std::vector<Config> configs{
        {"no journal (before)", ours(false, false), {}},
        {"journal, data not synced", ours(true, false), {}},
        {"journal (default)", ours(true, true), {}},
        {"journal file kept open", ours(true, true, true), {}},
        {"SQLite WAL synchronous=FULL", [&full](int64_t e, uint64_t n) { full.Save(e, n); }, {}},
        {"SQLite WAL synchronous=NORMAL", [&normal](int64_t e, uint64_t n) { normal.Save(e, n); }, {}},
    };
    std::mt19937_64 rng(7);
    uint64_t n = 0;
    for (int r = 0; r < repeat; ++r) {
        for (Config& c : configs) {
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < saves; ++i) c.save(static_cast<int64_t>(rng() % entries) + 1, ++n);
            c.rates.push_back(saves / Seconds(start));
        }
    }
    program.app.CloseAllFiles();
    if (std::filesystem::exists(dir / "CARDS.JNL")) Fail("a journal was left behind");

    std::printf(
        "bench_save: %lld entries at DETAIL, index on; %d edited entries saved per run, median of %d "
        "interleaved runs\n",
        static_cast<long long>(entries), saves, repeat);
    const double before = Median(configs[0].rates);
    for (const Config& c : configs) {
        const double rate = Median(c.rates);
        std::printf("  %-30s %9.0f saves/s  %6.3f ms/save  %5.2fx the time of no journal\n", c.name, rate,
                    1000.0 / rate, before / rate);
    }
    std::printf(
        "SQLite: the catalog's rows in one table, indexes on substr(name,1,25), substr(company,1,15), number;"
        " one UPDATE of the three fields per transaction; journal_mode=WAL\n");
    std::filesystem::remove_all(dir);
    return 0;
}
