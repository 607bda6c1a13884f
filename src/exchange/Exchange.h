// What every exchange of a catalog's data shares: the catalog it works on,
// the result it reports, progress and cancellation, and the few file
// operations it needs.
//
// An exchange (CSV export and import, backup and restore, the duplicates
// report) never reports to the error trap: it is a tool run on a catalog that
// is not open elsewhere, so a failure ends the one operation with a message
// and leaves the catalog as it was.
//
//   cardcat::exchange::Catalog cat;
//   if (std::string why; !LoadCatalog(paths, cat, why)) ...;
//   auto result = ExportCsv(cat, "cards.csv", {}, progress);
//   if (!result.Ok()) std::cerr << result.message << '\n';
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/Level.h"
#include "data/Master.h"
#include "data/Names.h"
#include "data/Records.h"
#include "platform/Files.h"
#include "platform/Io.h"

namespace cardcat::exchange {

enum class Outcome {
    Done,       // finished; `notes` may still list what was cut or replaced
    Refused,    // the input was not usable (malformed, damaged, foreign): nothing changed
    Failed,     // a file operation failed: nothing changed (the message says so if not)
    Cancelled,  // stopped by the user: nothing changed
};

struct Result {
    Outcome outcome = Outcome::Done;
    std::string message;             // one line for the user
    std::vector<std::string> notes;  // the first MaxNotes details, in order
    uint64_t noteCount = 0;          // every detail, kept or not
    uint64_t entries = 0;            // entries exported, imported, saved, restored or listed
    int64_t firstEntry = 0;          // import: the number of the first new entry

    bool Ok() const { return outcome == Outcome::Done; }
    void Note(std::string text);
};

inline constexpr size_t MaxNotes = 200;

// Called now and then with the work done and the whole of it (entries or
// bytes, as the operation says); returning false stops the operation, which
// then leaves everything as it was. An empty function never stops.
using ProgressFn = std::function<bool(uint64_t done, uint64_t total)>;

// Case folding for comparisons: ASCII letters and the code page 437 accented
// letters that have both cases (é and É, ñ and Ñ, ...) to upper case.
uint8_t FoldCase(uint8_t b);

// The catalog named by the folder's settings file, read without writing
// anything (a missing settings or master file gives the defaults and is not
// created).
struct StoredCatalog {
    PathResolver paths;
    CatalogNames names;
    MasterData master;
    bool indexSwitch = false;

    LevelInfo Level() const { return ClassifyLevel(master.LevelCode); }
    // The highest entry number handed out (the master file's counter).
    int64_t LastEntry() const { return static_cast<int64_t>(master.LastEntryNumber); }
};

// Reads the settings file and the master file through `paths`. False, with
// the reason in `why`, when a file exists and cannot be read or a name cannot
// be resolved (an unmapped drive).
bool LoadCatalog(const PathResolver& paths, StoredCatalog& out, std::string& why);

// The master file's fields from its bytes, as the catalog program loads them.
MasterData MasterFromBytes(const std::vector<uint8_t>& bytes);

// What the settings file's bytes say, as the catalog program reads them: the
// catalog in use (its names) and the index switch.
struct StoredSettings {
    CatalogNames names;
    bool indexSwitch = false;
};
StoredSettings SettingsFromBytes(const std::vector<uint8_t>& bytes);

// "1 entry", "7 entries": `n` (in `digits`, its plain digits when empty)
// with the word that agrees with it.
std::string Counted(uint64_t n, std::string_view one, std::string_view many, std::string digits = {});

// Small file operations with readable failures. Each returns 0 or the
// program's error number (platform/Files.h) and leaves a message in `why`.
namespace io {

// The program's file seam (platform/Io.h): descriptors, the read and write
// loops and sync, each returning the program's error number.
using cardcat::io::Fd;
using cardcat::io::OpenRead;
using cardcat::io::ReadAt;
using cardcat::io::ReadWhole;
using cardcat::io::Sync;
using cardcat::io::WriteAt;
using cardcat::io::WriteStream;

// "SAMPLE.DAT: the disk is full (error 61)", in the words of ErrorWords.
std::string Describe(std::string_view name, int error);

// Opens for reading and writing, creating the file when it is missing (as the
// catalog program does); counts one open of the fault plan.
int OpenWrite(const std::filesystem::path& path, Fd& out, FaultPlan* faults);
// Whether a file made beside `path` may be renamed over it: a file or a link
// there may be replaced, but a device, a FIFO or a folder is no file of the
// user's (a backup to /dev/null must not turn the device into a file). 0 or
// error 75.
int CheckReplaceable(const std::filesystem::path& path);
// Creates a new file beside `target`, named after it (platform/Io.h's
// temporary names; never an existing file, never through a link, with the
// mode of the file it will replace); `made` is its path. Counts one open of
// the fault plan.
int CreateTemp(const std::filesystem::path& target, Fd& out, std::filesystem::path& made, FaultPlan* faults);
// The file's size (0 when it cannot be told).
int64_t FileSize(int fd);
// Makes a rename in `dir` durable.
void SyncDir(const std::filesystem::path& dir);

// Writes a file through a temporary file beside it, renamed into place when
// complete, so that a failure never leaves a half-written file under the
// name; or streams to standard output when the name is "-".
class OutputFile {
public:
    explicit OutputFile(FaultPlan* faults = nullptr) : faults_(faults) {}
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Open(const std::filesystem::path& path);
    // Buffered; a failure is kept and returned by every later call.
    int Write(std::string_view bytes);
    // Flushes, syncs and renames into place.
    int Commit();
    // Removes the temporary file (also done by the destructor when not
    // committed).
    void Abandon();
    const std::string& Name() const { return name_; }

private:
    int Flush();

    FaultPlan* faults_;
    Fd fd_;
    bool toStdout_ = false;
    std::filesystem::path path_, temp_;
    std::string name_;
    std::string buffer_;
    uint64_t written_ = 0;  // bytes handed to the file
    int error_ = 0;
    bool committed_ = false;
};

}  // namespace io

}  // namespace cardcat::exchange
