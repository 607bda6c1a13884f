// Building a catalog's three index files from scratch.
//
// One pass over the catalog file collects the keys of every active entry
// (status 2) as the save takes them (index/IndexKeys.h); each slot's keys are
// sorted in bounded memory (sorted runs go to anonymous files in the index
// folder when the memory is full, and are merged), and the sorted keys are
// laid out bottom-up into full pages of the NDX layout: leaves first, each
// filled to the page's capacity, the pages above built as their children
// complete, so every page is written once, in page-number order.
//
// Equal keys stand in entry-number order. Every file is written to a
// temporary file beside the one it replaces (taking that file's mode; a new
// file gets the usual mode less the umask), flushed to the disk, and the
// three are put in place as one set through the catalog's journal only when
// all three are complete: a build that fails or is stopped, a failed rename,
// or a kill or power loss in the middle (rolled back at the next start)
// leaves the previous index files exactly as they were and no temporary
// file behind.
//
// The catalog is never held in memory; memory use is the sort budget plus a
// few buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "index/IndexNames.h"
#include "platform/Files.h"
#include "platform/Journal.h"

namespace cardcat {

// What the build has done so far. The scan reads entries; the writing phase
// lays out keys (the three slots together).
struct IndexBuildProgress {
    std::uint64_t entriesRead = 0;
    std::uint64_t entriesTotal = 0;  // records in the catalog file
    std::uint64_t keysWritten = 0;
    std::uint64_t keysTotal = 0;  // known once the scan is over
};

// Progress reports for long work on the index files (the build, the check):
// `progress` is handed to the caller's function when at least `interval`
// entries read plus keys written have been added since the last report, or
// when forced. Once the function says stop, every later Tick is false.
struct ProgressTicker {
    ProgressTicker(std::function<bool(const IndexBuildProgress&)> to, std::uint64_t every)
        : report(std::move(to)), interval(every) {}

    std::function<bool(const IndexBuildProgress&)> report;
    std::uint64_t interval = 16384;
    IndexBuildProgress progress;
    bool stopped = false;

    bool Tick(bool force = false) {
        if (stopped) return false;
        const std::uint64_t done = progress.entriesRead + progress.keysWritten;
        if (!force && done < next_) return true;
        next_ = done + (interval > 0 ? interval : 1);
        if (report && !report(progress)) stopped = true;
        return !stopped;
    }

private:
    std::uint64_t next_ = 0;
};

struct IndexBuildOptions {
    // Memory for sorting the keys of all three slots together.
    std::size_t sortMemoryBytes = std::size_t{96} << 20;
    // Put each file on the disk (fsync) before it replaces the old one.
    bool sync = true;
    // Called now and then; returning false stops the build, which then
    // leaves every file as it was.
    std::function<bool(const IndexBuildProgress&)> progress;
    // Entries read plus keys written between two calls of `progress`.
    std::uint64_t progressInterval = 16384;
    // Test seam: writes to the new files count as writes of this plan, and
    // the renames that put them in place as its renames.
    FaultPlan* faults = nullptr;
    // A change already open on the catalog (an import, a restore) that the
    // new files join: they are registered with it (Journal::Replace) and its
    // owner puts them in place with the rest of its set (PutInPlace). Without
    // one the build is a change of its own in the catalog's journal
    // (platform/Journal.h) and puts them in place itself.
    Journal* journal = nullptr;
};

struct IndexBuildResult {
    enum class Outcome { Built, Stopped, Failed };
    Outcome outcome = Outcome::Failed;
    std::string message;                            // why it failed, for the user
    std::uint64_t entries = 0;                      // active entries found
    std::array<std::uint64_t, kIndexSlots> keys{};  // keys written per slot
    std::uint64_t runs = 0;                         // sorted runs spilled to disk
    bool ok() const { return outcome == Outcome::Built; }
};

// Builds the three index files `indexFiles` (paths with ".NDX", slots in
// IndexSlots order) from the catalog file `catalogFile` (MainPart records).
IndexBuildResult BuildIndexFiles(const std::filesystem::path& catalogFile,
                                 const std::array<std::filesystem::path, kIndexSlots>& indexFiles,
                                 const IndexBuildOptions& options = {});

}  // namespace cardcat
