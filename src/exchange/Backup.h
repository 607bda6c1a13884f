// A whole catalog in one file, and back.
//
// The backup file is text, version 1. Lines end with LF (a CR before it is
// ignored when reading). It holds the settings file and every record file
// of the catalog that exists, each with its size and SHA-256:
//
//   CARDCAT BACKUP 1                         the format and its version
//   catalog CARDS.DAT                        the catalog name (settings file)
//   level 5 DETAIL                           LevelCode and LevelName
//   entries 1000 active 980                  LastEntryNumber; entries of status 2
//   made 2026-12-22 09:30:00                 local time of the backup
//   file CARDCAT.BMS 44                      one section per file: its name and
//   <base64 lines of 76 characters>          size in bytes, the bytes in base64
//   end <sha256>                             (RFC 4648, 57 bytes a line), and the
//   file CARDS.DAT 104000                    SHA-256 of the bytes (64 lower-case
//   ...                                      hex digits)
//   end <sha256>
//   total <sha256>                           SHA-256 of every line above but the
//                                            base64 lines, each with its LF
//
// Sections come in the order CARDCAT.BMS, the catalog file (".DAT"), ".DA2",
// ".DA3", ".MDR"; a file that did not exist has no section. Names are the
// catalog program's names (a drive prefix such as "A:" included), and only
// these five names are accepted when restoring.
//
// A reader refuses a file whose first line is not "CARDCAT BACKUP n" (not a
// backup), one whose n is not 1 (another version), and one where anything
// disagrees: a size, a checksum, the total, a section out of place, a
// character outside base64. A restore also refuses a backup whose checksums
// hold but whose contents the programs could not use: a catalog name that
// the file name prompt would not have stored (NAME.DAT, NAME up to 8
// characters without a digit 1 to 9) or one with a drive letter ("A:"), a
// file that is not made of whole records of its size (104, 177, 132 bytes;
// 22 for the settings file, 14 for the master file), and a settings file
// that names another catalog than the header. Text from the file (the level
// name, the date, a section's name) is shown with every byte outside
// printable ASCII as \xNN.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exchange/Exchange.h"

namespace cardcat::exchange {

inline constexpr int BackupVersion = 1;

struct BackupInfo {
    std::string catalog;  // the catalog name, e.g. "CARDS.DAT"
    int16_t levelCode = 0;
    std::string levelName;
    int64_t entries = 0;  // LastEntryNumber
    int64_t active = 0;   // entries of status 2
    std::string made;
    std::vector<std::string> files;  // names of the files held, in order
    bool holdsSettings = false;      // the settings file is among them
    bool indexSwitch = false;        // the index switch its settings file holds
};

// The catalog as it is in the folder, for the confirmation.
struct CatalogState {
    bool exists = false;  // any of the files a restore would replace
    int64_t entries = 0;
    int64_t active = 0;
    std::vector<std::string> replaced;  // files here that the backup's files replace, in order
    std::vector<std::string> removed;   // catalog files here that the backup does not hold: they go
    std::string catalogInUse;           // the catalog the folder's settings file names now
    bool indexSwitch = false;           // the folder's index switch now
};

// `out` is a file (written beside itself and renamed into place) or "-"
// for standard output. Progress counts bytes of the catalog's files.
Result WriteBackup(const StoredCatalog& cat, const std::filesystem::path& out, const ProgressFn& progress = {},
                   FaultPlan* faults = nullptr);

// Asked once the whole backup has been read and checked, before anything
// is replaced; false stops the restore with nothing changed.
using ConfirmFn = std::function<bool(const BackupInfo& backup, const CatalogState& now)>;

// Restores into the folder that `paths` names: every file of the backup, byte
// for byte, except that the settings file keeps the folder's colours; a
// catalog file the backup does not hold (".DA2" of a COLLECTOR catalog) is
// removed. The files replaced are first saved as a backup of
// their own, "<base name>-YYYYMMDD-HHMMSS.BAK" beside the catalog (its name
// is in `keptAs`). When the index switch is on afterwards (the backup's, or
// the folder's when the backup holds no settings file and names the catalog
// in use), the three index files are built anew from the restored catalog
// and go in with the rest. Everything goes in as one set of the catalog's
// journal (platform/Journal.h): a failure at any step, a kill or a power loss
// (taken back at the next start) leaves the old files whole. A damaged or
// foreign file is refused before anything is touched. `in` may be "-" for
// standard input. Progress counts bytes read.
Result RestoreBackup(const PathResolver& paths, const std::filesystem::path& in, const ConfirmFn& confirm,
                     const ProgressFn& progress = {}, FaultPlan* faults = nullptr, std::string* keptAs = nullptr);

}  // namespace cardcat::exchange
