// Catalogs of any size for benchmarks: N entries at a chosen level, written
// through the record layouts of data/Records.h, deterministic by seed.
//
//   CatalogSpec shape;
//   shape.dir = folder;  shape.entries = 1'000'000;  shape.levelCode = LevelCodeDetail;
//   shape.sqlitePath = folder / "cards.db";         // optional twin in SQLite
//   GeneratedCatalog cat = GenerateCatalog(shape);  // CARDS.DAT, .DA2, .DA3, .MDR, CARDCAT.BMS
//
// Entries are made one at a time and streamed to the files (and to SQLite in
// one transaction), so memory stays flat whatever N is. The rows look like a
// collector's catalog: sets of a company and year in long runs ("TOPPS" 1952,
// numbers 1, 2, 3...), player names drawn from a few thousand, values mostly
// small with a long tail, a few deleted entries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "data/Level.h"
#include "data/Records.h"

namespace cardcat::bench {

// The SQLite twin: table `cards`, one row per entry, `entry` the entry
// number as rowid, then one column per field of the level in record order
// (text right-trimmed of its padding, `status` an integer). Column names:
//
//   company number year note value name status
//   team set_name other condition update_date error short_printed wanted_avail rookie   (INVESTOR on)
//   location value_change hot cold note1 note2                                          (DETAIL)
inline constexpr const char* SqliteTable = "cards";

struct CatalogSpec {
    std::filesystem::path dir;       // created when missing
    std::string baseName = "CARDS";  // files baseName + ".DAT", ".DA2", ".DA3", ".MDR"
    int64_t entries = 0;
    int16_t levelCode = LevelCodeCollector;
    uint64_t seed = 1;
    // Every n-th entry is written deleted (status 9); 0: none.
    int64_t deletedEvery = 97;
    // Also writes CARDCAT.BMS naming the catalog (index switch off).
    bool writeSettings = true;
    // When set, the same rows also go to this SQLite database (replaced).
    std::filesystem::path sqlitePath;
};

struct GeneratedCatalog {
    std::filesystem::path catalogFile;  // the .DAT
    int64_t entries = 0;
    int64_t active = 0;      // status 2
    double activeValue = 0;  // the sum of NumericValue(VALUE) over the active entries
};

// One entry after another, the same sequence for the same seed on every
// machine (no standard distributions, whose results are not portable).
class CatalogGenerator {
public:
    explicit CatalogGenerator(uint64_t seed, int64_t deletedEvery = 97);

    // Fills the three parts of entry `CurrentNumber() + 1` and advances.
    // Each part is written whole (status word included) even when the level
    // does not use it.
    void Next(MainPart& main, InvestorPart& investor, DetailPart& detail);
    int64_t CurrentNumber() const { return number_; }

private:
    uint64_t Pick(uint64_t n) { return rng_() % n; }
    void StartRun();

    std::mt19937_64 rng_;
    int64_t deletedEvery_;
    int64_t number_ = 0;
    // The current run: one company's set of one year.
    int runLeft_ = 0;
    int company_ = 0;
    int year_ = 0;
    int cardNumber_ = 0;
    std::string set_;
};

// Writes the catalog described by `shape`; throws std::runtime_error when a
// file cannot be written.
GeneratedCatalog GenerateCatalog(const CatalogSpec& shape);

}  // namespace cardcat::bench
