// Keeping the catalog's three index files in step after an exchange changed
// the catalog: when the index switch is on, an import adds the new entries'
// keys (a few through the index engine, many by building the files anew
// bottom-up), and a restore rebuilds them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "exchange/Csv.h"
#include "exchange/Exchange.h"

namespace cardcat::exchange {

// What bringing the index files in step came to: a line for the user, and
// whether the index files agree with the catalog afterwards (false when a
// rebuild failed; true also when there was nothing to do, with the switch
// off or a catalog name no index file can be named after).
struct IndexUpdate {
    bool ok = true;
    std::string line;  // empty when the switch is off
};

// Imports (ImportCsv) and then brings the index files in step; what happened
// to them ends the result's message. The catalog change stands even when
// the index files cannot be updated: the result is then Failed, and its
// message says so and to rebuild them.
Result ImportCsvAndIndex(const StoredCatalog& cat, const std::filesystem::path& in, const ProgressFn& progress = {},
                         FaultPlan* faults = nullptr);

// Builds the three index files anew when the catalog's index switch is on.
IndexUpdate RebuildIndexesIfOn(const StoredCatalog& cat);

// Adds the keys of entries first..first+count-1 (the active ones) to the
// three index files, or rebuilds them when that is quicker or a file is
// missing or refuses a key.
IndexUpdate AddKeysOrRebuild(const StoredCatalog& cat, int64_t first, uint64_t count);

}  // namespace cardcat::exchange
