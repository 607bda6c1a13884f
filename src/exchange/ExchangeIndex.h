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

// Imports (ImportCsv) and then brings the index files in step; what happened
// to them ends the result's message. The catalog change stands even when
// the index files cannot be updated: the note then says to rebuild them.
Result ImportCsvAndIndex(const StoredCatalog& cat, const std::filesystem::path& in, const ProgressFn& progress = {},
                         FaultPlan* faults = nullptr, const ImportOptions& options = {});

// Builds the three index files anew when the catalog's index switch is on.
// Returns a line for the user; empty when the switch is off.
std::string RebuildIndexesIfOn(const StoredCatalog& cat);

// Adds the keys of entries first..first+count-1 (the active ones) to the
// three index files, or rebuilds them when that is quicker or a file is
// missing or refuses a key. Returns a line for the user.
std::string AddKeysOrRebuild(const StoredCatalog& cat, int64_t first, uint64_t count);

}  // namespace cardcat::exchange
