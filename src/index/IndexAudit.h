// Checking a catalog's three index files against the catalog.
//
// The check agrees when:
//   - every active entry's keys (as the save takes them, all-space keys left
//     out) are in their files, each under the entry's number;
//   - every key in a file names an active or a deleted entry whose field
//     starts with that key, and no entry is listed twice under the same key.
//     A deleted entry's keys may be there or not: the catalog program keeps
//     them (its alphabetical listing shows deleted entries), a build leaves
//     them out;
//   - every file opens, has its slot's key length, and its tree passes the
//     engine's CheckIndex.
// A file that is missing, cannot be opened or is damaged is one or more
// disagreements, and its keys are not compared.
//
// Both sides are sorted in bounded memory (as the build sorts) and compared in
// one merge, so the check never holds the catalog or a whole file in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "index/IndexBuild.h"

namespace cardcat {

struct IndexAuditOptions {
    std::size_t sortMemoryBytes = std::size_t{96} << 20;
    // Progress: entries read, then keys compared (keysWritten) of the keys
    // the catalog gives (keysTotal). Returning false stops the check.
    std::function<bool(const IndexBuildProgress&)> progress;
    std::uint64_t progressInterval = 16384;
    // How many disagreements are kept as text; all are counted.
    std::size_t keep = 20;
};

struct IndexAuditResult {
    enum class Outcome { Agrees, Disagrees, Stopped, Failed };
    Outcome outcome = Outcome::Failed;
    std::string message;             // why the check could not be made
    std::vector<std::string> first;  // the first `keep` disagreements, code page 437 text
    std::uint64_t disagreements = 0;
    std::uint64_t entries = 0;  // active entries in the catalog
};

// `names` are the index names (for the messages), `indexFiles` their paths.
IndexAuditResult AuditIndexFiles(const std::filesystem::path& catalogFile, const IndexNames& names,
                                 const std::array<std::filesystem::path, kIndexSlots>& indexFiles,
                                 const IndexAuditOptions& options = {});

}  // namespace cardcat
