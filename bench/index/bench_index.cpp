// The index engine against SQLite on the same keys, in one run.
//
//   bench_index [--entries N] [--repeat R] [--cold C] [--dir FOLDER] [--deletes-only]
//
// (--deletes-only: the last section alone.)
//
// Builds an index of N (default 1,000,000) random 25-byte name-like keys
// with many duplicates, looks up N keys (whole keys and 3-character
// prefixes), walks every entry in key order and deletes a tenth of the
// entries. SQLite's side is what a careful user would choose for the same
// job: one tree keyed like ours (a WITHOUT ROWID table with PRIMARY
// KEY(key, rec)), inserts and deletes in one transaction each, prepared
// statements, and a memory map covering its file, since the engine reads
// its pages in place from a mapping of the index file as well. SQLite's bulk
// path (import the rows into a plain table, then CREATE INDEX) is a row of
// its own against the same AddKey build.
//
// Three settings of the caches: the engine's default page cache (32,512
// bytes) against SQLite's default (2,000 KiB); both at 2,000 KiB; both at
// 64 MiB. Each setting runs R times (default 3), the two sides taking turns,
// and each row shows the median of its runs on both sides. Then C (default
// 50) cold lookups on each side: before each one the file is dropped from
// the operating system's page cache (posix_fadvise DONTNEED), then it is
// opened, one key is looked up and it is closed; the bytes of the file that
// the lookup brought into memory are counted with mincore. Prints seconds and the ratio ours / SQLite (below 1:
// ours is faster).
//
// Under the deletes stands the least they could cost while every page a
// delete changes is in the file before the call returns (the engine's
// promise; SQLite writes at commit): the lookup of the same keys plus one
// 512-byte page write each, both timed in the same run. Last, after the
// cold lookups, the engine's deletes against SQLite's made under the same
// promise: each delete a transaction of its own (no journal, the file
// locked once for the connection, synchronous=OFF), each side on a file of
// its own filled the same way.
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "index/IndexEngine.h"
#include "support/BenchTools.h"

namespace {

using cardcat::bench::Clock;
using cardcat::bench::Seconds;
constexpr int kKeyLength = 25;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench_index: %s\n", what.c_str());
    std::exit(1);
}

// "SURNAME, FIRSTNAME" from a few hundred surnames and sixty first names,
// padded to 25: about 24,000 different keys, so each recurs ~40 times in a
// million.
std::vector<std::string> MakeKeys(std::size_t n, std::mt19937_64& rng) {
    static const char* kHead[] = {"AL",  "BAR", "CAR", "DEL", "ED",  "FAR", "GAR", "HAL", "JOR", "KEL",
                                  "LAN", "MAR", "NOR", "OL",  "PAR", "RAM", "SAL", "TOR", "VAL", "WIL"};
    static const char* kTail[] = {"DEN", "TON",  "SON", "LEY",  "FORD", "MAN",  "RICK", "WELL", "BY",  "NER",
                                  "LOW", "KINS", "RY",  "STON", "ER",   "LAND", "TER",  "GAN",  "SEN", "DALE"};
    static const char* kFirst[] = {
        "AARON", "ALAN",   "ALBERT", "ANDY",  "ARCHIE", "BEN",  "BILL", "BOB",   "BRUCE", "CARL",  "CHUCK",  "CLAY",
        "DALE",  "DAN",    "DAVE",   "DON",   "DUKE",   "EARL", "ED",   "ERNIE", "FRANK", "FRED",  "GARY",   "GEORGE",
        "GIL",   "HANK",   "HARRY",  "HONUS", "JACK",   "JIM",  "JOE",  "JOHN",  "KEN",   "LARRY", "LEFTY",  "LOU",
        "MEL",   "MICKEY", "MIKE",   "NAP",   "NOLAN",  "OTIS", "PETE", "PHIL",  "RALPH", "RAY",   "REGGIE", "ROD",
        "ROGER", "RUBE",   "SAM",    "STAN",  "TED",    "TOM",  "TONY", "TY",    "VIC",   "WALT",  "WILLIE", "YOGI"};
    std::vector<std::string> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string k = std::string(kHead[rng() % 20]) + kTail[rng() % 20];
        if (rng() % 3 == 0) k += "S";
        k += ", ";
        k += kFirst[rng() % 60];
        k.resize(kKeyLength, ' ');
        keys.push_back(std::move(k));
    }
    return keys;
}

struct Query {
    std::string text;   // whole key or 3-character prefix
    std::string upper;  // the least text above every key that begins with `text`
};

std::vector<Query> MakeQueries(const std::vector<std::string>& keys, std::size_t n, std::mt19937_64& rng) {
    std::vector<Query> q(n);
    for (std::size_t i = 0; i < n; ++i) {
        q[i].text = keys[rng() % keys.size()];
        if (i % 2 == 1) q[i].text.resize(3);
        q[i].upper = q[i].text;
        q[i].upper.back() = static_cast<char>(q[i].upper.back() + 1);  // keys are plain ASCII
    }
    return q;
}

struct Times {
    double build = 0, bulk = 0, find = 0, walk = 0, remove = 0;
    double removeLookup = 0, removeWrite = 0;  // the engine's least delete: find the key, write one page
    double buildReads = 0, findReads = 0, walkReads = 0, removeReads = 0;  // engine page reads per operation
    unsigned long long findSum = 0, walkSum = 0;
};

// Seconds for `count` 512-byte page writes at random whole pages of the file
// (past its header), each putting back the bytes the page holds, made as the
// engine makes them: a store into a shared writable mapping of the file.
double PageWrites(const std::string& path, std::size_t count) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) Fail("open " + path);
    struct stat st {};
    ::fstat(fd, &st);
    const std::uint64_t pages = static_cast<std::uint64_t>(st.st_size) / 512;
    if (pages < 2) Fail("no pages to write in " + path);
    void* at = ::mmap(nullptr, pages * 512, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) Fail("mmap " + path);
    ::madvise(at, pages * 512, MADV_RANDOM);
    auto* map = static_cast<unsigned char*>(at);
    std::mt19937_64 rng(count);
    unsigned char page[512];
    double seconds = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = (1 + rng() % (pages - 1)) * 512;
        if (::pread(fd, page, sizeof page, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof page))
            Fail("pread " + path);
        const Clock::time_point start = Clock::now();
        std::memcpy(map + offset, page, sizeof page);
        seconds += Seconds(start);
    }
    ::munmap(at, pages * 512);
    ::close(fd);
    return seconds;
}

Times RunEngine(const std::string& path, std::size_t cacheBytes, const std::vector<std::string>& keys,
                const std::vector<Query>& queries, const std::vector<std::uint32_t>& doomed) {
    using namespace cardcat;
    Times t;
    IndexEngine engine(cacheBytes);
    int status = 0, handle = 0, type = 0, keyLength = 0, keyType = 0;
    std::string expression;

    Clock::time_point start = Clock::now();
    IndexEngine::CreateIndex(status, path, kNdxIndexType, kKeyLength, false, "NAME");
    if (status != 0) Fail("CreateIndex: " + std::to_string(status));
    engine.OpenIndex(handle, status, path, type, 0, expression, keyLength, keyType, 0);
    if (status != 0) Fail("OpenIndex: " + std::to_string(status));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        engine.AddKey(handle, status, keys[i], static_cast<double>(i + 1));
        if (status != 0) Fail("AddKey: " + std::to_string(status));
    }
    t.build = Seconds(start);
    std::uint64_t reads = engine.PageReads();
    t.buildReads = static_cast<double>(reads) / static_cast<double>(keys.size());

    std::string text;
    double record = 0;
    start = Clock::now();
    for (const Query& q : queries) {
        text.assign(q.text);
        engine.FindKey(handle, status, text, record, FindMode::Search);
        if (status == 0) t.findSum += static_cast<unsigned long long>(record);
    }
    t.find = Seconds(start);
    t.findReads = static_cast<double>(engine.PageReads() - reads) / static_cast<double>(queries.size());
    reads = engine.PageReads();

    start = Clock::now();
    for (engine.FindKey(handle, status, text, record, FindMode::Top); status == 0;
         engine.FindKey(handle, status, text, record, FindMode::Next)) {
        t.walkSum += static_cast<unsigned long long>(record) + static_cast<unsigned char>(text[0]);
    }
    t.walk = Seconds(start);
    if (status != KeyStatusCode::NoMoreEntries) Fail("walk: " + std::to_string(status));
    t.walkReads = static_cast<double>(engine.PageReads() - reads) / static_cast<double>(keys.size());
    reads = engine.PageReads();

    start = Clock::now();
    for (std::uint32_t r : doomed) {
        engine.DeleteKey(handle, status, keys[r - 1], static_cast<double>(r));
        if (status != 0) Fail("DeleteKey: " + std::to_string(status));
    }
    t.remove = Seconds(start);
    t.removeReads = static_cast<double>(engine.PageReads() - reads) / static_cast<double>(doomed.size());

    // The least a delete can cost while every changed page reaches the file
    // before the call returns: finding its key (the same texts, looked up in
    // the tree as the deletes left it) and one 512-byte page write.
    start = Clock::now();
    for (std::uint32_t r : doomed) {
        text.assign(keys[r - 1]);
        engine.FindKey(handle, status, text, record, FindMode::Search);
    }
    t.removeLookup = Seconds(start);
    start = Clock::now();
    engine.CloseIndex(handle, status);
    t.remove += Seconds(start);
    t.removeWrite = PageWrites(path, doomed.size());
    return t;
}

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) Fail(std::string(sql) + ": " + error);
}

// No fsync, as the engine does none; the cache as asked (negative: KiB, 0:
// SQLite's default); reads through a memory map that covers the whole file.
void Settle(sqlite3* db, long cacheKib) {
    Exec(db, "PRAGMA synchronous=OFF");
    if (cacheKib != 0) Exec(db, ("PRAGMA cache_size=-" + std::to_string(cacheKib)).c_str());
    Exec(db, "PRAGMA mmap_size=17179869184");
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) Fail(std::string(sql) + ": " + sqlite3_errmsg(db));
    return s;
}

// One tree ordered by (key, rec), as the index file is, holding every key
// under its entry number, filled in one transaction: in entry-number order,
// or in the order `order` gives (entry numbers less one).
void FillKeyTable(sqlite3* db, const std::vector<std::string>& keys,
                  const std::vector<std::uint32_t>* order = nullptr) {
    Exec(db, "CREATE TABLE k(key BLOB NOT NULL, rec INTEGER NOT NULL, PRIMARY KEY(key, rec)) WITHOUT ROWID");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = Prepare(db, "INSERT INTO k(rec, key) VALUES(?1, ?2)");
    for (std::size_t j = 0; j < keys.size(); ++j) {
        const std::size_t i = order != nullptr ? (*order)[j] : j;
        sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(i + 1));
        sqlite3_bind_blob(insert, 2, keys[i].data(), kKeyLength, SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) Fail("insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
}

// Deletes the row of each doomed entry through the prepared DELETE.
void DeleteRows(sqlite3* db, sqlite3_stmt* remove, const std::vector<std::string>& keys,
                const std::vector<std::uint32_t>& doomed) {
    for (std::uint32_t r : doomed) {
        sqlite3_bind_blob(remove, 1, keys[r - 1].data(), kKeyLength, SQLITE_STATIC);
        sqlite3_bind_int64(remove, 2, r);
        if (sqlite3_step(remove) != SQLITE_DONE || sqlite3_changes(db) != 1) Fail("delete");
        sqlite3_reset(remove);
    }
}

Times RunSqlite(const std::string& path, long cacheKib, const std::vector<std::string>& keys,
                const std::vector<Query>& queries, const std::vector<std::uint32_t>& doomed) {
    Times t;
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    Clock::time_point start = Clock::now();
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open");
    Settle(db, cacheKib);
    FillKeyTable(db, keys);
    t.build = Seconds(start);

    sqlite3_stmt* find = Prepare(db, "SELECT key, rec FROM k WHERE key >= ?1 AND key < ?2 ORDER BY key LIMIT 1");
    start = Clock::now();
    Exec(db, "BEGIN");
    for (const Query& q : queries) {
        sqlite3_bind_blob(find, 1, q.text.data(), static_cast<int>(q.text.size()), SQLITE_STATIC);
        sqlite3_bind_blob(find, 2, q.upper.data(), static_cast<int>(q.upper.size()), SQLITE_STATIC);
        if (sqlite3_step(find) == SQLITE_ROW)
            t.findSum += static_cast<unsigned long long>(sqlite3_column_int64(find, 1));
        sqlite3_reset(find);
    }
    Exec(db, "COMMIT");
    t.find = Seconds(start);
    sqlite3_finalize(find);

    sqlite3_stmt* scan = Prepare(db, "SELECT key, rec FROM k ORDER BY key");
    start = Clock::now();
    while (sqlite3_step(scan) == SQLITE_ROW) {
        const auto* key = static_cast<const unsigned char*>(sqlite3_column_blob(scan, 0));
        t.walkSum += static_cast<unsigned long long>(sqlite3_column_int64(scan, 1)) + key[0];
    }
    t.walk = Seconds(start);
    sqlite3_finalize(scan);

    sqlite3_stmt* remove = Prepare(db, "DELETE FROM k WHERE key = ?1 AND rec = ?2");
    start = Clock::now();
    Exec(db, "BEGIN");
    DeleteRows(db, remove, keys, doomed);
    Exec(db, "COMMIT");
    sqlite3_finalize(remove);
    sqlite3_close(db);
    t.remove = Seconds(start);
    return t;
}

// SQLite's deletes made under the engine's promise, that each is in the
// file when it returns: each delete a transaction of its own, with no
// journal (journal_mode=OFF: the changed pages are written at commit and
// nothing else, as the engine writes its pages) and the file locked once
// for the connection (locking_mode=EXCLUSIVE: no lock taken and released,
// and no check that another program changed the file, at every
// transaction; the engine takes no locks either). On a file of its own,
// filled in one transaction (not timed), so that the other file stays as
// the rows above left it. Returns the seconds for the deletes.
double RunSqliteEachDelete(const std::string& path, long cacheKib, const std::vector<std::string>& keys,
                           const std::vector<std::uint32_t>& doomed, const std::vector<std::uint32_t>* order) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open");
    Settle(db, cacheKib);
    Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    Exec(db, "PRAGMA journal_mode=OFF");
    FillKeyTable(db, keys, order);
    sqlite3_stmt* remove = Prepare(db, "DELETE FROM k WHERE key = ?1 AND rec = ?2");
    const Clock::time_point start = Clock::now();
    DeleteRows(db, remove, keys, doomed);
    const double seconds = Seconds(start);
    sqlite3_finalize(remove);
    sqlite3_close(db);
    std::filesystem::remove(path);
    return seconds;
}

// The engine's deletes alone, on an index filled by AddKey (not timed) in
// entry-number order as above, or in the order `order` gives: the seconds
// for the deletes and the close.
double EngineDeletes(const std::string& path, std::size_t cacheBytes, const std::vector<std::string>& keys,
                     const std::vector<std::uint32_t>& doomed, const std::vector<std::uint32_t>* order) {
    using namespace cardcat;
    IndexEngine engine(cacheBytes);
    int status = 0, handle = 0, type = 0, keyLength = 0, keyType = 0;
    std::string expression;
    IndexEngine::CreateIndex(status, path, kNdxIndexType, kKeyLength, false, "NAME");
    if (status != 0) Fail("CreateIndex: " + std::to_string(status));
    engine.OpenIndex(handle, status, path, type, 0, expression, keyLength, keyType, 0);
    if (status != 0) Fail("OpenIndex: " + std::to_string(status));
    for (std::size_t j = 0; j < keys.size(); ++j) {
        const std::size_t i = order != nullptr ? (*order)[j] : j;
        engine.AddKey(handle, status, keys[i], static_cast<double>(i + 1));
        if (status != 0) Fail("AddKey: " + std::to_string(status));
    }
    const Clock::time_point start = Clock::now();
    for (std::uint32_t r : doomed) {
        engine.DeleteKey(handle, status, keys[r - 1], static_cast<double>(r));
        if (status != 0) Fail("DeleteKey: " + std::to_string(status));
    }
    engine.CloseIndex(handle, status);
    const double seconds = Seconds(start);
    std::filesystem::remove(path);
    return seconds;
}

// SQLite's bulk path: the rows into a plain table in one transaction, then
// one CREATE INDEX on (key, rec), which sorts them and builds the tree
// bottom-up. Returns the seconds for both.
double RunSqliteBulk(const std::string& path, long cacheKib, const std::vector<std::string>& keys) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    const Clock::time_point start = Clock::now();
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("sqlite3_open");
    Settle(db, cacheKib);
    Exec(db, "CREATE TABLE k(key BLOB NOT NULL, rec INTEGER NOT NULL)");
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = Prepare(db, "INSERT INTO k(key, rec) VALUES(?1, ?2)");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        sqlite3_bind_blob(insert, 1, keys[i].data(), kKeyLength, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(i + 1));
        if (sqlite3_step(insert) != SQLITE_DONE) Fail("insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT");
    Exec(db, "CREATE INDEX k_key ON k(key, rec)");
    sqlite3_close(db);
    const double seconds = Seconds(start);
    std::filesystem::remove(path);
    return seconds;
}

// Writes out and drops every cached page of the file, as after a reboot.
void DropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("open " + path);
    ::fdatasync(fd);
    if (::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) Fail("posix_fadvise");
    ::close(fd);
}

// Bytes of the file now held in the page cache.
std::uint64_t ResidentBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("open " + path);
    struct stat st {};
    ::fstat(fd, &st);
    const std::size_t length = static_cast<std::size_t>(st.st_size);
    std::uint64_t resident = 0;
    if (length > 0) {
        void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) Fail("mmap " + path);
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> in((length + page - 1) / page);
        if (::mincore(p, length, in.data()) != 0) Fail("mincore");
        for (unsigned char c : in) resident += (c & 1) ? static_cast<std::uint64_t>(page) : 0;
        ::munmap(p, length);
    }
    ::close(fd);
    return resident;
}

struct Cold {
    double seconds = 0;         // all cold lookups
    std::uint64_t bytesIn = 0;  // file bytes brought into memory, all lookups
    unsigned long long sum = 0;
};

// Each lookup on a file just dropped from the page cache: open, one
// FindKey mode 0, close.
Cold ColdEngine(const std::string& path, const std::vector<Query>& queries, std::size_t first, std::size_t count) {
    using namespace cardcat;
    Cold c;
    IndexEngine engine;
    for (std::size_t i = first; i < first + count; ++i) {
        DropFromPageCache(path);
        const Clock::time_point start = Clock::now();
        int status = 0, handle = 0, type = 0, keyLength = 0, keyType = 0;
        std::string expression, text = queries[i].text;
        double record = 0;
        engine.OpenIndex(handle, status, path, type, 0, expression, keyLength, keyType, 0);
        if (status != 0) Fail("OpenIndex: " + std::to_string(status));
        engine.FindKey(handle, status, text, record, FindMode::Search);
        if (status == 0) c.sum += static_cast<unsigned long long>(record);
        engine.CloseIndex(handle, status);
        c.seconds += Seconds(start);
        c.bytesIn += ResidentBytes(path);
    }
    return c;
}

// The same on SQLite's file, with or without its memory map.
Cold ColdSqlite(const std::string& path, const std::vector<Query>& queries, std::size_t first, std::size_t count,
                bool mapped) {
    Cold c;
    for (std::size_t i = first; i < first + count; ++i) {
        DropFromPageCache(path);
        const Clock::time_point start = Clock::now();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) Fail("sqlite3_open");
        if (mapped) Exec(db, "PRAGMA mmap_size=17179869184");
        sqlite3_stmt* find = Prepare(db, "SELECT key, rec FROM k WHERE key >= ?1 AND key < ?2 ORDER BY key LIMIT 1");
        const Query& q = queries[i];
        sqlite3_bind_blob(find, 1, q.text.data(), static_cast<int>(q.text.size()), SQLITE_STATIC);
        sqlite3_bind_blob(find, 2, q.upper.data(), static_cast<int>(q.upper.size()), SQLITE_STATIC);
        if (sqlite3_step(find) == SQLITE_ROW) c.sum += static_cast<unsigned long long>(sqlite3_column_int64(find, 1));
        sqlite3_finalize(find);
        sqlite3_close(db);
        c.seconds += Seconds(start);
        c.bytesIn += ResidentBytes(path);
    }
    return c;
}

// Each row's median over the runs.
Times MedianTimes(const std::vector<Times>& runs) {
    Times m = runs.front();
    for (double Times::*field : {&Times::build, &Times::bulk, &Times::find, &Times::walk, &Times::remove,
                                 &Times::removeLookup, &Times::removeWrite}) {
        std::vector<double> values;
        for (const Times& t : runs) values.push_back(t.*field);
        m.*field = cardcat::bench::Median(values);
    }
    return m;
}

void Row(const char* what, double ours, double theirs) {
    std::printf("  %-44s %9.3f %9.3f %8.2f\n", what, ours, theirs, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t n = 1000000;
    int repeat = 3;
    std::size_t cold = 50;
    std::string folder;
    bool deletesOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--entries" && i + 1 < argc)
            n = std::stoul(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::stoi(argv[++i]));
        else if (a == "--cold" && i + 1 < argc)
            cold = std::stoul(argv[++i]);
        else if (a == "--dir" && i + 1 < argc)
            folder = argv[++i];
        else if (a == "--deletes-only")
            deletesOnly = true;
        else
            Fail("usage: bench_index [--entries N] [--repeat R] [--cold C] [--dir FOLDER] [--deletes-only]");
    }
    bool removeFolder = false;
    if (folder.empty()) {
        folder = cardcat::bench::ScratchFolder("bench-index").string();
        if (folder.empty()) Fail("mkdtemp");
        removeFolder = true;
    }

    std::mt19937_64 rng(20240611);
    const std::vector<std::string> keys = MakeKeys(n, rng);
    const std::vector<Query> queries = MakeQueries(keys, n, rng);
    std::vector<std::uint32_t> doomed(n);
    for (std::size_t i = 0; i < n; ++i) doomed[i] = static_cast<std::uint32_t>(i + 1);
    std::shuffle(doomed.begin(), doomed.end(), rng);
    doomed.resize(n / 10);

    struct Config {
        const char* title;
        const char* name;  // in the last section
        std::size_t ourCache;
        long sqliteKib;  // 0: SQLite's default
    } configs[] = {
        {"engine cache 32,512 bytes (its default) / SQLite cache 2,000 KiB (its default)", "DeleteKey, default caches",
         cardcat::kDefaultIndexCacheBytes, 0},
        {"engine cache 2,000 KiB / SQLite cache 2,000 KiB (the same memory)", "DeleteKey, both 2,000 KiB", 2000u << 10,
         2000},
        {"engine cache 64 MiB / SQLite cache 64 MiB", "DeleteKey, both 64 MiB", 64u << 20, 65536},
    };
    std::printf(
        "%zu keys of %d bytes, %zu lookups (half whole keys, half 3-character prefixes), %zu deletes;\n"
        "medians of %d interleaved runs; SQLite: WITHOUT ROWID table, PRIMARY KEY(key, rec), synchronous=OFF,\n"
        "mmap_size covering the file, prepared statements, inserts and deletes in one transaction each\n",
        n, kKeyLength, queries.size(), doomed.size(), repeat);
    for (const Config& c : configs) {
        if (deletesOnly) break;
        std::vector<Times> oursRuns, theirRuns;
        for (int r = 0; r < repeat; ++r) {
            const Times o = RunEngine(folder + "/BENCH.NDX", c.ourCache, keys, queries, doomed);
            Times t = RunSqlite(folder + "/bench.sqlite", c.sqliteKib, keys, queries, doomed);
            t.bulk = RunSqliteBulk(folder + "/bulk.sqlite", c.sqliteKib, keys);
            if (o.findSum != t.findSum || o.walkSum != t.walkSum) Fail("the engine and SQLite found different entries");
            oursRuns.push_back(o);
            theirRuns.push_back(t);
        }
        const Times ours = MedianTimes(oursRuns), theirs = MedianTimes(theirRuns);
        std::printf("\n%s\n  %-44s %9s %9s %8s\n", c.title, "", "ours s", "SQLite s", "ratio");
        Row(("build: AddKey x " + std::to_string(n)).c_str(), ours.build, theirs.build);
        Row("build against SQLite's import + CREATE INDEX", ours.build, theirs.bulk);
        Row(("FindKey mode 0 x " + std::to_string(queries.size())).c_str(), ours.find, theirs.find);
        Row("walk: FindKey mode 1 over every entry", ours.walk, theirs.walk);
        Row(("DeleteKey x " + std::to_string(doomed.size())).c_str(), ours.remove, theirs.remove);
        Row("  least delete: find the key + write one page", ours.removeLookup + ours.removeWrite, theirs.remove);
        std::printf("    (find %.3f s + one 512-byte store in the mapping each %.3f s)\n", ours.removeLookup,
                    ours.removeWrite);
        std::printf("  engine pages read per call: build %.2f, find %.2f, walk %.3f, delete %.2f\n", ours.buildReads,
                    ours.findReads, ours.walkReads, ours.removeReads);
    }
    if (deletesOnly) cold = 0;
    if (cold > queries.size()) cold = queries.size();
    if (cold > 0) {
        // The files as the last setting left them (built, then a tenth
        // deleted). The three kinds take turns, lookup by lookup, so that a
        // busy disk weighs on each alike; the median lookup of each is
        // compared as well as the sums.
        ::sync();  // nothing left for the disk to write while the lookups read
        Cold ours, mapped, plain;
        std::vector<double> oursEach, mappedEach, plainEach;
        for (std::size_t i = 0; i < cold; ++i) {
            const Cold o = ColdEngine(folder + "/BENCH.NDX", queries, i, 1);
            const Cold m = ColdSqlite(folder + "/bench.sqlite", queries, i, 1, true);
            const Cold p = ColdSqlite(folder + "/bench.sqlite", queries, i, 1, false);
            for (auto [sum, one, each] : {std::tuple<Cold*, const Cold*, std::vector<double>*>{&ours, &o, &oursEach},
                                          {&mapped, &m, &mappedEach},
                                          {&plain, &p, &plainEach}}) {
                sum->seconds += one->seconds;
                sum->bytesIn += one->bytesIn;
                sum->sum += one->sum;
                each->push_back(one->seconds);
            }
        }
        if (ours.sum != mapped.sum || ours.sum != plain.sum) Fail("cold lookups found different entries");
        const bool mapBest = mapped.seconds < plain.seconds;
        const Cold& best = mapBest ? mapped : plain;
        std::printf("\ncold lookups: file dropped from the page cache, open, FindKey mode 0, close; x %zu\n", cold);
        std::printf("  %-44s %9s %9s %8s\n", "", "ours s", "SQLite s", "ratio");
        Row(mapBest ? "cold lookups, all (SQLite best: memory-mapped)"
                    : "cold lookups, all (SQLite best: read, no map)",
            ours.seconds, best.seconds);
        const double oursMedian = cardcat::bench::Median(oursEach),
                     theirMedian = cardcat::bench::Median(mapBest ? mappedEach : plainEach);
        std::printf("  %-44s %6.3f ms %6.3f ms %8.2f\n", "cold lookup, median", oursMedian * 1e3, theirMedian * 1e3,
                    oursMedian / theirMedian);
        std::printf("  KiB brought into memory per lookup: ours %.0f, SQLite mapped %.0f, SQLite read %.0f\n",
                    static_cast<double>(ours.bytesIn) / 1024.0 / static_cast<double>(cold),
                    static_cast<double>(mapped.bytesIn) / 1024.0 / static_cast<double>(cold),
                    static_cast<double>(plain.bytesIn) / 1024.0 / static_cast<double>(cold));
    }
    // Last, so that its writes weigh on none of the rows above. The two
    // sides take turns, run by run. Each side's tree is filled beforehand in
    // two ways: key by key in entry-number order (the pages as random
    // inserts leave them, as in the rows above), and in key order, which
    // leaves full pages on both sides, as the catalog's indexes are after
    // the utility's `index build`.
    std::vector<std::uint32_t> keyOrder(n);
    for (std::size_t i = 0; i < n; ++i) keyOrder[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(keyOrder.begin(), keyOrder.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    std::printf(
        "\ndeletes under the same promise (every delete in the file when it returns): SQLite with each\n"
        "delete a transaction of its own, locking_mode=EXCLUSIVE, journal_mode=OFF, synchronous=OFF,\n"
        "mmap_size covering the file; both sides on a tree filled beforehand (not timed); medians of %d\n"
        "interleaved runs\n",
        repeat);
    for (const std::vector<std::uint32_t>* order : {static_cast<const std::vector<std::uint32_t>*>(nullptr),
                                                    static_cast<const std::vector<std::uint32_t>*>(&keyOrder)}) {
        std::printf("  %-44s %9s %9s %8s\n",
                    order == nullptr ? "filled in entry-number order" : "filled in key order (full pages)", "ours s",
                    "SQLite s", "ratio");
        for (const Config& c : configs) {
            const std::vector<double> m = cardcat::bench::InterleavedMedians(
                repeat,
                {[&] { return EngineDeletes(folder + "/EACH.NDX", c.ourCache, keys, doomed, order); },
                 [&] { return RunSqliteEachDelete(folder + "/each.sqlite", c.sqliteKib, keys, doomed, order); }});
            Row(c.name, m[0], m[1]);
        }
    }
    if (removeFolder) std::filesystem::remove_all(folder);
    return 0;
}
