// Keeping the catalog's three index files in step after an import changed
// the catalog: when the index switch is on, the new entries' keys are added
// (a few through the index engine, many by building the files anew
// bottom-up). A restore builds them with the files it restores
// (exchange/Backup.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "exchange/Csv.h"
#include "exchange/Exchange.h"

namespace cardcat::exchange {

// What bringing the index files in step came to: a line for the user, and
// whether the index files agree with the catalog afterwards (false when a
// key was refused or a rebuild failed; true also when there was nothing to
// do, for a catalog name no index file can be named after).
struct IndexUpdate {
    bool ok = true;
    std::string line;  // empty when the switch is off
};

// Imports (ImportCsv) and brings the index files in step, as one change of
// the catalog's journal: what happened to the index files ends the result's
// message, and when they cannot be brought in step (a key refused, a failed
// write, a failed rebuild) the whole import is taken back and the result is
// Failed. A kill or power loss in the middle is taken back at the next start.
Result ImportCsvAndIndex(const StoredCatalog& cat, const std::filesystem::path& in, const ProgressFn& progress = {},
                         FaultPlan* faults = nullptr, const ImportOptions& options = {});

// Adds the keys of entries first..first+count-1 (the active ones) to the
// three index files, or rebuilds them when that is quicker or a file is
// missing or is not an index of the right key; within the change `journal`
// has open (a rebuild's new files are registered with it, for its owner to
// put in place).
IndexUpdate AddKeysOrRebuild(const StoredCatalog& cat, int64_t first, uint64_t count, Journal& journal);

}  // namespace cardcat::exchange
