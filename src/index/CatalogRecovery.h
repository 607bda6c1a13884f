// Recovering a catalog at the start of either program: the journal of an
// unfinished change (platform/Journal.h) is rolled back, the index files are
// then checked and rebuilt from the catalog when one is damaged or disagrees
// with the entry the change saved, and temporary files of the
// program's naming (platform/Io.h) left beside the catalog are removed.
//
//   CatalogFiles files;
//   if (CatalogFilesOf(paths, names, files) == 0) {
//       CatalogRecovery r = RecoverCatalog(files);   // holding the catalog's lock
//       if (r.error) ... r.message ...
//   }
//
// The caller holds the catalog's lock (platform/CatalogLock.h): a change in
// progress in another program is not a change left unfinished.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/Names.h"
#include "index/IndexNames.h"
#include "platform/Files.h"
#include "platform/Journal.h"

namespace cardcat {

// The files of one catalog, resolved.
struct CatalogFiles {
    std::filesystem::path catalog, investor, detail, master, journal;
    bool hasIndexNames = false;  // false when the name refuses index names
    std::array<std::filesystem::path, kIndexSlots> index;
};

// 0, or the resolver's error number (an unmapped drive, a bad name).
int CatalogFilesOf(const PathResolver& paths, const CatalogNames& names, CatalogFiles& out);

// What a save notes in its journal, so that a recovery can tell whether the
// index files agree with the entry again: the entry number, and the keys it
// had (`replacesKeys`: the save deleted them) and the keys it was given.
struct SaveNote {
    int64_t entry = 0;
    bool replacesKeys = false;
    std::array<std::optional<std::string>, kIndexSlots> oldKeys, newKeys;

    std::vector<uint8_t> Encode() const;
    static std::optional<SaveNote> Decode(std::span<const uint8_t> bytes);
};

struct CatalogRecovery {
    JournalRecovery journal;
    bool indexRebuilt = false;
    int temporariesRemoved = 0;
    int error = 0;        // 0, or the error number of what failed
    std::string message;  // for the user when something failed
};

CatalogRecovery RecoverCatalog(const CatalogFiles& files);

// Whether the index files agree with what a rolled-back save left: each file
// sound, the entry's old keys back (when the save replaced them) and its new
// ones gone. Index files that do not exist are not checked.
bool IndexAgreesAfterRollback(const CatalogFiles& files, const std::vector<SaveNote>& saves);

}  // namespace cardcat
