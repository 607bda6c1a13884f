/*
 * Makes a CSV import and the matching index update succeed or fail together. ImportCsvAndIndex has
 * ImportCsv work inside a journal's change, hands the range of new entries to AddKeysOrRebuild,
 * then puts the files in place and commits. AddKeysOrRebuild names the index files through
 * IndexPaths and picks AddKeys for a small range or Rebuild for a large one, with Rebuild also
 * taking over when AddKeys could not start. The same journal runs through these steps, so a
 * failure in a later one is answered by a single rollback that also takes the imported rows back.
 */
#include "exchange/ExchangeIndex.h"

#include <array>

#include "data/Bytes.h"
#include "data/Records.h"
#include "index/IndexBuild.h"
#include "index/IndexEngine.h"
#include "index/IndexKeys.h"
#include "index/IndexNames.h"

namespace cardcat::exchange {

namespace {

// Up to this many new entries the keys are added one by one; beyond it a
// bottom-up build of the whole set is quicker than the engine's page writes.
constexpr uint64_t kAddKeysLimit = 2000;

// Stops at the first slot whose path cannot be made, so `out` may be partly filled when this
// returns false. `why` is set only in that case.
bool IndexPaths(const StoredCatalog& cat, std::array<std::filesystem::path, kIndexSlots>& out, std::string& why) {
    const IndexNames names = BuildIndexNames(cat.names);
    if (names.refused) {
        why = "The index files were not updated: " + std::string(NumbersRefusedMessage);
        return false;
    }
    for (int s = 0; s < kIndexSlots; ++s) {
        if (int e =
                IndexFilePath(cat.paths, names.IndexFileName[static_cast<size_t>(s)], out[static_cast<size_t>(s)])) {
            why = "The index files were not updated: " + io::Describe(names.IndexFileName[static_cast<size_t>(s)], e);
            return false;
        }
    }
    return true;
}

IndexUpdate Rebuild(const StoredCatalog& cat, const std::array<std::filesystem::path, kIndexSlots>& files,
                    Journal* journal = nullptr) {
    std::filesystem::path dat;
    if (int e = cat.paths.Resolve(cat.names.CatalogName, dat))
        return {false, "The index files were not rebuilt: " + io::Describe(cat.names.CatalogName, e)};
    IndexBuildOptions options;
    options.journal = journal;
    const IndexBuildResult r = BuildIndexFiles(dat, files, options);
    if (!r.ok())
        return {false, "The index files were not rebuilt (" + r.message + "); rebuild them from the utilities menu."};
    return {true, "The index files were rebuilt (" + Counted(r.entries, "active entry", "active entries") + ")."};
}

enum class Added { Done, NotTried, Failed };

// Adds the keys through the engine, within the change `journal` has open (it
// keeps the old bytes of every page the engine writes). NotTried when a file
// is missing or is not the index it should be, before anything is written:
// the caller rebuilds instead; Failed when a key was refused or a write
// failed after the first write.
Added AddKeys(const StoredCatalog& cat, const std::array<std::filesystem::path, kIndexSlots>& files, int64_t first,
              uint64_t count, Journal& journal) {
    for (const auto& f : files)
        if (!std::filesystem::exists(f)) return Added::NotTried;
    std::filesystem::path dat;
    io::Fd fd;
    if (cat.paths.Resolve(cat.names.CatalogName, dat) || io::OpenRead(dat, fd, false)) return Added::NotTried;
    // Tracked before the engine opens the files, because the journal has to know them by the time
    // the engine writes its first page.
    for (const auto& f : files)
        if (journal.Track(f)) return Added::NotTried;
    IndexEngine engine;
    std::array<int, kIndexSlots> handles{};
    bool ok = true;
    for (int s = 0; s < kIndexSlots && ok; ++s) {
        int status = 0, type = 0, keyLength = 0, keyType = 0;
        std::string expression;
        engine.OpenIndex(handles[static_cast<size_t>(s)], status, files[static_cast<size_t>(s)].string(), type, 0,
                         expression, keyLength, keyType, 0);
        // A file that opens but has another key length than its slot also ends the loop. The
        // outcome is then NotTried, and handles not reached stay 0, which the closing loop skips.
        ok = status == 0 && keyLength == static_cast<int>(IndexSlots[static_cast<size_t>(s)].keyLength);
    }
    Added outcome = ok ? Added::Done : Added::NotTried;
    for (uint64_t i = 0; i < count && outcome == Added::Done; ++i) {
        // Entry numbers start at 1: with `first` 101 and i 2 this is entry 103, whose main part
        // begins after 102 whole parts.
        const int64_t entry = first + static_cast<int64_t>(i);
        MainPart main{};
        size_t got = 0;
        if (io::ReadAt(fd.Get(), main.data(), main.size(), (entry - 1) * static_cast<int64_t>(MainPartSize), got)) {
            outcome = Added::Failed;
            break;
        }
        if (GetWord(main, mainpart::Status.offset) != StatusActive) continue;
        const auto keys = EntryKeys(main);
        for (int s = 0; s < kIndexSlots && outcome == Added::Done; ++s) {
            // An entry may lack a key for a slot; that index then simply gets no key for it.
            if (!keys[static_cast<size_t>(s)]) continue;
            int status = 0;
            const double record = static_cast<double>(entry);
            engine.AddKey(handles[static_cast<size_t>(s)], status, *keys[static_cast<size_t>(s)], record);
            if (status != 0) outcome = Added::Failed;
        }
    }
    // Runs after a failure too, so that opened handles are closed. A close that fails turns Done
    // into Failed, while an earlier NotTried or Failed stands.
    for (int& h : handles) {
        int status = 0;
        if (h) engine.CloseIndex(h, status);
        if (status != 0 && outcome == Added::Done) outcome = Added::Failed;
    }
    return outcome;
}

}  // namespace

IndexUpdate AddKeysOrRebuild(const StoredCatalog& cat, int64_t first, uint64_t count, Journal& journal) {
    std::array<std::filesystem::path, kIndexSlots> files;
    std::string why;
    // Still ok: a catalog name no index can be named after must not undo the import, so the reason
    // merely ends up in the message.
    if (!IndexPaths(cat, files, why)) return {true, why};
    if (count <= kAddKeysLimit) {
        switch (AddKeys(cat, files, first, count, journal)) {
        case Added::Done: return {true, "The new entries' keys were added to the index files."};
        // No rebuild here: pages may already have been written, and the caller's rollback restores
        // them.
        case Added::Failed: return {false, "The index files refused a new key or could not be written."};
        case Added::NotTried: break;
        }
    }
    return Rebuild(cat, files, &journal);
}

Result ImportCsvAndIndex(const StoredCatalog& cat, const std::filesystem::path& in, const ProgressFn& progress,
                         FaultPlan* faults, const ImportOptions& options) {
    const std::filesystem::path path = CatalogJournalPath(cat);
    if (!cat.indexSwitch || path.empty()) return ImportCsv(cat, in, progress, faults, options);
    // The rows, the counter and the index files as one change.
    Journal journal(path);
    Result r = ImportCsv(cat, in, progress, faults, options, &journal);
    if (!r.Ok() || r.entries == 0) {
        (void)journal.RollBack();
        return r;
    }
    IndexUpdate update = AddKeysOrRebuild(cat, r.firstEntry, r.entries, journal);
    int e = 0;
    // Commit comes last and is reached only when the files went into place. When the update itself
    // failed, `e` stays 0 and the message below takes update.line instead.
    if (update.ok && (e = journal.PutInPlace(faults)) == 0) e = journal.Commit();
    if (update.ok && e == 0) {
        r.message += " " + update.line;
        return r;
    }
    (void)journal.RollBack();
    // The result still describes a successful import, so its count and notes, which speak of rows
    // now taken back, are cleared.
    r.outcome = Outcome::Failed;
    r.entries = 0;
    r.notes.clear();
    r.noteCount = 0;
    r.message =
        (update.ok ? "The index files could not be put in place (" + std::string(ErrorWords(e)) + ")" : update.line) +
        "; nothing was imported, and the catalog and its index files are as they were.";
    return r;
}

}  // namespace cardcat::exchange
