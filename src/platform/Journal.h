// The journal of all-or-nothing changes: whatever changes a catalog's files
// (a save, an import, a restore, an index build) notes first, in a small file
// beside the catalog, what it needs to take the change back, so that a kill,
// a power loss or a full disk in the middle leaves the old files or the new
// ones whole, never a mix.
//
//   Journal j(JournalPathFor(catalogPath));
//   if (int e = j.Begin("save")) return e;          // CARDS.JNL, not yet synced
//   j.Track(datPath);                               // old length: appends are cut off again
//   j.Keep(datPath, offset, 104);                   // old bytes of a region about to change
//   ... writes through io::WriteAt (RecordFile, the index engine) ...
//   if (int e = write()) { j.RollBack(); return e; } // everything as it was
//   j.Commit();                                     // files synced, CARDS.JNL removed
//
// While a change is open the journal is a write guard of its thread
// (platform/Io.h): before any WriteAt on a tracked file it keeps the old
// bytes of the region (the part within the file's old length, the first time
// that part is written) and, before the first write of all, puts the journal
// on the disk (file and folder synced). Records the caller adds (Track, Keep,
// Note, Replace) are on the disk before the next write to a tracked file;
// the old bytes the guard keeps by itself are written to the journal before
// the write they precede but synced only with Options::syncImages, which is
// enough for a kill and a full disk; after a power loss the caller's
// recovery checks what such images cover (the index files: see
// index/CatalogRecovery.h).
//
// A set of new files put in place: Replace(temp, final) for each, then
// PutInPlace(), which renames every old final file aside (to its name and
// "~oldset"), every temporary file to its final name, marks the set done, and
// removes the old files. Until the mark a recovery puts the old files back;
// after it, the whole change counts as done and recovery only removes the
// old files and temporaries that are left.
//
// Recovery (RecoverJournal) at the next start rolls an unfinished change back
// (or finishes a file set whose renames were all done) and removes the
// journal. Rolling back is idempotent: a recovery that is itself killed is
// simply run again. A Journal destroyed with its change open rolls it back.
//
// File format (all numbers little-endian). The journal is a sequence of
// records, each
//
//   u8 type | u32 payload length | payload | u32 CRC-32 of type, length and payload
//
// written in order and never rewritten; the CRC of every record after the
// header starts from the header's change number, so that records of an
// earlier change further on in a reused file do not count. A record cut
// short or failing its check ends the journal there: nothing it would have
// described was written before it. A journal whose header fails its check
// describes no change (a reused one is emptied that way). The records:
//
//   'H' header   "CARDCAT JOURNAL 1" LF, u32 change number, what the change is ("save"):
//                always first, checked with a plain CRC
//   'L' length   u8 existed, i64 old length, name: the file before the change
//                (rolled back by cutting it to that length, or removing it)
//   'I' image    name, i64 offset, u32 size, the bytes: old bytes of a region
//   'N' note     bytes for the caller's own recovery (the save: entry and keys)
//   'S' swap     temp name, final name, aside name (empty: there was no final file)
//   'R' renamed  every swap of the journal is done: recovery finishes the set
//
// A name is u16 length and the bytes of a file name in the journal's folder
// (a catalog's files lie together; files elsewhere cannot be part of a
// change). Rolling back applies the images newest first, then the lengths,
// then undoes the swaps newest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Io.h"

namespace cardcat {

// The journal beside a catalog file: its name with the extension ".JNL"
// (CARDS.DAT -> CARDS.JNL), so two catalogs in one folder keep their own.
std::filesystem::path JournalPathFor(const std::filesystem::path& catalogFile);

class Journal final : public io::WriteGuard {
public:
    struct Options {
        // Put the data files on the disk before the journal goes (Commit), so
        // that a change reported done survives a power loss.
        bool syncData = true;
        // Sync the journal also after each image the guard keeps by itself.
        bool syncImages = false;
        // Keep the journal file between changes (emptied by Commit, removed
        // by Close), so that a change costs no file creation, removal or
        // folder sync: for many small changes in a row (the saves of one
        // run of the catalog program).
        bool reuseFile = false;
        // Keep the old bytes of every write to a tracked file by itself (the
        // write guard). Off, the caller keeps every region it writes (Keep,
        // KeepBytes) and calls Flush before writing there: a change of many
        // small regions whose old bytes it holds already.
        bool guardWrites = true;
    };

    explicit Journal(std::filesystem::path journalPath);
    Journal(std::filesystem::path journalPath, Options options);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Whether a change is open (between Begin and Commit or RollBack).
    bool IsOpen() const { return open_; }
    void SetOptions(const Options& options) { options_ = options; }

    // Starts a change: creates the journal (75 if one is there already: an
    // earlier change waits for its recovery) and installs the write guard.
    int Begin(std::string_view what);
    // Notes a file's length (or that it does not exist) before the change.
    // Tracking a file twice does nothing the second time. Every file of a
    // change lies in the journal's folder (64 for one that does not).
    int Track(const std::filesystem::path& file);
    // Keeps the old bytes of [offset, offset + size) of `file` (tracked if it
    // is not yet) now, before anything writes there.
    int Keep(const std::filesystem::path& file, int64_t offset, size_t size);
    // The same with the old bytes the caller read itself (they must be what
    // the file holds there now), so that many small regions cost no read.
    int KeepBytes(const std::filesystem::path& file, int64_t offset, std::span<const uint8_t> old);
    // Adds a note for the caller's own recovery.
    int Note(std::span<const uint8_t> bytes);
    // Puts everything noted so far on the disk.
    int Flush();

    // Registers a new file `temp` to replace (or become) `final`.
    int Replace(const std::filesystem::path& temp, const std::filesystem::path& final);
    // Renames every registered set member into place (see above). On a failure
    // the renames done are taken back and the old files are in place.
    int PutInPlace(FaultPlan* faults = nullptr);

    // Ends the change: the data files synced (Options::syncData), the journal
    // removed (or, with Options::reuseFile, its header overwritten so that it
    // describes nothing). After a failure the change stays open (the caller
    // rolls back).
    int Commit();
    // Takes the change back now: everything as before Begin, the journal
    // removed. The files' own caches (read-ahead blocks, index pages) are the
    // caller's to drop.
    int RollBack();

    // Rolls back an open change and removes a journal file kept for reuse.
    int Close();

    // The write guard (installed by Begin).
    int BeforeWrite(int fd, int64_t offset, size_t size) override;

private:
    struct Tracked {
        std::filesystem::path path;
        std::string name;  // as recorded
        bool existed = false;
        int64_t oldLength = 0;
        uint64_t dev = 0, ino = 0;
        bool written = false;
        // Ranges of the old bytes already kept: [first, second).
        std::vector<std::pair<int64_t, int64_t>> kept;
    };
    struct Swap {
        std::filesystem::path temp, final, aside;
    };

    int Append(char type, std::span<const uint8_t> payload);
    int AppendParts(char type, std::initializer_list<std::span<const uint8_t>> parts);
    int AppendImage(const Tracked& t, int64_t offset, const uint8_t* bytes, size_t size);
    int WritePending();
    bool InFolder(const std::filesystem::path& file) const;
    std::string NameOf(const std::filesystem::path& file) const;
    Tracked* Find(const std::filesystem::path& file);
    int TrackInto(const std::filesystem::path& file, Tracked*& out);
    int KeepRange(Tracked& t, int fd, int64_t offset, int64_t end, const uint8_t* known);
    void EndChange();

    std::filesystem::path path_;
    Options options_;
    io::Fd fd_;
    bool open_ = false;
    uint32_t changeId_ = 0;
    uint64_t changes_ = 0;
    int64_t end_ = 0;               // bytes of the journal, those still in `pending_` included
    std::vector<uint8_t> pending_;  // records not yet in the file
    bool synced_ = false;           // the journal has been on the disk once
    bool pendingSync_ = false;      // records added by the caller since the last sync
    bool inGuard_ = false;
    std::vector<Tracked> tracked_;
    std::vector<Swap> swaps_;
    std::optional<io::GuardWrites> guard_;
};

// What a recovery found and did.
struct JournalRecovery {
    bool found = false;       // there was a journal
    bool rolledBack = false;  // an unfinished change was taken back
    bool finished = false;    // a file set whose renames were done was finished
    std::string what;         // the change's name from the header ("save")
    std::vector<std::vector<uint8_t>> notes;
    std::vector<std::filesystem::path> files;  // every file the change touched
    bool foreign = false;                      // it names a file that is not allowed: not applied
};

// Whether a name recorded in a journal is a plain file name (no folder).
bool JournalNameIsPlain(std::string_view name);

// Rolls back (or finishes) the change a journal describes, syncs what it
// changed and removes the journal. A missing journal is 0 with `found`
// false. An error leaves the journal in place for the next try. A journal
// that names a file `allowed` refuses (when given), or anything but a plain
// name, is applied not at all: 75 with `foreign` set, the journal kept.
int RecoverJournal(const std::filesystem::path& journalPath, JournalRecovery& out,
                   const std::function<bool(std::string_view name)>& allowed = {});

}  // namespace cardcat
