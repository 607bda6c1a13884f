// Cards the collector has more than once: active entries whose NAME,
// COMPANY, NUMBER and YEAR are equal once trailing spaces are dropped and
// letters compared case-blind (ASCII and the code page's accented pairs).
//
// The search keeps a 64-bit hash and the entry number of each active entry
// (12 bytes an entry, never the records), sorts them, and reads the texts
// again only for entries whose hash is shared, so that a hash collision can
// never join two different cards. Memory grows with the number of entries
// that share a hash, not with the catalog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/Exchange.h"

namespace cardcat::exchange {

struct DuplicateGroup {
    // The four fields as the group's first entry stores them, without
    // trailing spaces (code page 437).
    std::string name, company, number, year;
    std::vector<int64_t> entries;     // in entry-number order, two or more
    std::vector<std::string> values;  // each entry's VALUE as stored (8 characters)
};

// Groups in the order of their folded texts (NAME, then COMPANY, NUMBER,
// YEAR). Progress counts entries over the two passes (twice the catalog).
Result FindDuplicates(const StoredCatalog& cat, std::vector<DuplicateGroup>& groups, const ProgressFn& progress = {});

// The report in the catalog program's report-file style: a heading, then per
// group a title line and every entry as the report file's block (the
// entry's fields, its number and value), then the counts and the total value
// of the entries listed. Lines end with CR LF. `out` is a file (written beside
// itself and renamed into place) or "-" for standard output; `utf8` writes
// the text in UTF-8 instead of code page 437 (for a terminal).
Result WriteDuplicatesReport(const StoredCatalog& cat, const std::vector<DuplicateGroup>& groups,
                             const std::filesystem::path& out, bool utf8 = false, FaultPlan* faults = nullptr);

inline constexpr const char* DuplicatesHeading =
    "LISTING OF CARDS ENTERED MORE THAN ONCE (SAME NAME, COMPANY, NUMBER AND YEAR):";

}  // namespace cardcat::exchange
