// What the collection holds, grouped by one field: per group the number of
// active entries, their total value, the average and the most valuable card;
// the groups sorted by total value (highest first), a total line, and the ten
// most valuable cards of the whole catalog.
//
// Values are read as the search total reads them (exchange/Collector.h): a
// VALUE that is not a price counts 0 and is counted apart. Groups are the
// field's text with spaces around it dropped, letters compared case-blind
// (the first spelling met names the group); a blank field is its own group.
// The catalog is read once; memory grows with the number of groups, not with
// the catalog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "data/FieldTable.h"
#include "exchange/Collector.h"
#include "exchange/Exchange.h"

namespace cardcat::exchange {

struct StatsCard {
    int64_t entry = 0;
    double value = 0;
    std::string name, company, year, number;  // code page 437, trimmed
};

struct StatsGroup {
    std::string text;  // the field's text, "" for blank
    uint64_t count = 0;
    uint64_t unpriced = 0;  // entries whose VALUE is not a price
    double total = 0;
    StatsCard best;  // the most valuable entry (the first one on a tie)

    double Average() const { return count ? total / static_cast<double>(count) : 0.0; }
};

struct CatalogStats {
    const FieldDef* by = nullptr;
    std::string heading;  // the field's heading in this catalog
    std::vector<StatsGroup> groups;
    StatsGroup all;
    std::vector<StatsCard> top;  // at most ten, most valuable first
};

inline constexpr size_t TopCardCount = 10;

Result ComputeStats(const StoredCatalog& cat, const FieldDef& by, CatalogStats& out, const ProgressFn& progress = {});

// The table as lines of at most 79 characters (code page 437): a heading,
// one line per group, the total line, then the ten most valuable cards.
std::vector<std::string> StatsLines(const CatalogStats& stats);

// The lines as a report file (code page 437, CR LF), or UTF-8 for "-".
Result WriteStatsReport(const CatalogStats& stats, const std::filesystem::path& out, FaultPlan* faults = nullptr);

}  // namespace cardcat::exchange
