// The utilities program: the run state it shares between its menu screens and
// its commands, and the operations both of them call.
//
// It works on the catalog that the settings file "CARDCAT.BMS" of its folder
// names, with the drive letters of the user's cardcat.ini, at the level the
// catalog's master file holds, and writes what only it writes: the three
// index files, the index switch and the eleven field labels.
//
// File failures of the record files go to app.trap, which throws FileFailure;
// every menu action and every command catches it in one place and reports it.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/App.h"
#include "index/IndexAudit.h"
#include "index/IndexBuild.h"
#include "index/IndexNames.h"

namespace cardcat::utility {

inline constexpr const char* ProgramName = "cardcat-utility";
// Started in this program's place when it was started from the catalog
// program's menu; looked for beside this program's file.
inline constexpr const char* CatalogProgramName = "cardcat";

// A record file operation failed with this program error number.
class FileFailure : public std::runtime_error {
public:
    explicit FileFailure(int number);
    int number;
};

// The words for a program error number ("disk full", ...).
std::string ErrorText(int number);

struct Utility {
    Utility(Terminal& terminal, std::filesystem::path workDir);
    Utility(const Utility&) = delete;
    Utility& operator=(const Utility&) = delete;

    App app;
    // Started from the catalog program's menu (the settings file held the
    // hand-off marker at start).
    bool handedOff = false;
    IndexNames indexNames;  // refused when the base name has a digit
    // Where the catalog's files are, or the error that resolving them gave
    // (76: a drive that cardcat.ini does not map).
    int pathError = 0;
    std::filesystem::path catalogFile;
    std::array<std::filesystem::path, kIndexSlots> indexFiles;
    // Sort memory for builds and checks.
    std::size_t sortMemoryBytes = std::size_t{96} << 20;
    bool syncBuilds = true;
    // The catalog's lock while a writing command or menu item has it (see
    // TakeCatalogForWriting); held until the program ends.
    CatalogLock writeLock;
};

// Whether the folder holds the catalog that its settings file names (or
// "CARDS.DAT" when it has none), reading only; when not, `why` says so in a
// sentence. A catalog on a drive that cardcat.ini does not map counts as
// present here: the command then says what is wrong with the drive.
bool CatalogHere(const Utility& u, std::string& why);

// What a killed run left unfinished in the folder (a save, an import, a
// restore, a build) is finished or taken back, reading nothing else and
// writing nothing when there is nothing to recover: the first step of every
// command, before it looks for the catalog.
void RecoverBeforeCommand(Utility& u);

// Makes a new, empty catalog at `levelCode` under the name the settings file
// holds (a settings file with the defaults when there is none): the settings
// file, the empty catalog file and a master file holding the level. `made`
// lists the files that did not exist before, for taking them back.
void CreateCatalog(Utility& u, int16_t levelCode, std::vector<std::filesystem::path>& made);

// The other catalogs of the catalog's folder (their catalog names, as
// "BASEBAL.DAT") whose index files have the same names as this catalog's.
std::vector<std::string> CatalogsSharingIndexFiles(const Utility& u);
// The warning, in a sentence, when CatalogsSharingIndexFiles finds any, for a
// build (`building`) or the switch on; "" when there are none.
std::string SharedIndexWarning(const Utility& u, bool building);
// "BASEBA01.NDX to BASEBA03.NDX".
std::string IndexFilesText(const Utility& u);

// Takes the catalog's lock for a command or menu item that changes the
// catalog (import, restore, index build, index on/off, labels). "" when it is
// held (or the catalog's files cannot be named, which the work itself
// reports), else the message that refuses the work: another program has the
// catalog open.
std::string TakeCatalogForWriting(Utility& u);

// Reads the settings file (catalog name, colours, index switch; the hand-off
// marker is noted in `handedOff` and set back to 0) and the catalog's master
// file (level, labels), and works out the file paths.
void LoadUtilitySettings(Utility& u);

// The index switch as the settings file holds it now.
bool StoredIndexSwitch(Utility& u);
void StoreIndexSwitchSetting(Utility& u, bool on);

// The same for a command, reading only: nothing is written or made (the
// hand-off marker is the menu's and is left as it is).
void LoadCommandSettings(Utility& u);

// Whether all three index files exist.
bool IndexFilesExist(const Utility& u);

// Why the catalog's index files cannot be built or checked, or "" when they
// can: a digit in the base name, or a drive that is not set up.
std::string IndexFilesUnusable(const Utility& u);

// A label text as typed (code page 437): "" when it can be stored as label
// `index`, else why not (too long, a control character).
std::string LabelProblem(int index, std::string_view text);
// Stores label `index` (1..11) in the master file and reloads the labels.
void StoreLabelText(Utility& u, int index, std::string_view text);

// The field that each label names, for the label screen and the help text.
std::string_view LabelField(int index);
// The page the label's field is on: 1, 2 or 3.
int LabelPage(int index);

// Builds the three index files (sort memory and flushing from `u`).
IndexBuildResult BuildIndexes(Utility& u, std::function<bool(const IndexBuildProgress&)> progress = {});
IndexAuditResult CheckIndexes(Utility& u, std::function<bool(const IndexBuildProgress&)> progress = {});

// Numbers with thousands separators: 1,234,567.
std::string Grouped(std::uint64_t n);
// "1 entry", "1,234 entries": the number grouped, with the word that agrees.
std::string Counted(std::uint64_t n, std::string_view one, std::string_view many);

}  // namespace cardcat::utility
