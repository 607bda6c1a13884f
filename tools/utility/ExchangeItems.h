// The utilities program's items for the collector's data in and out: CSV
// export and import, backup and restore, the cards entered more than once.
// Each is a command for scripts (in the Commands table) and a menu item (in
// the MenuItems table); both run the exchange library (src/exchange).
//
//   cardcat-utility export FILE.csv [--value-as-number] [--force]
//   cardcat-utility import FILE.csv [--new LEVEL]
//   cardcat-utility backup FILE [--force]
//   cardcat-utility restore FILE [--yes]
//   cardcat-utility duplicates [FILE] [--force]
//
// FILE "-" is standard output (export, backup, duplicates) or standard input
// (import, restore); the messages then go to standard error, so that the
// data stays clean. A FILE that exists is replaced only with --force (the
// menu asks), and never when it is one of the catalog's own files. Exit
// status as for every command: 0 done, 1 failed, refused or stopped, 2 bad
// arguments.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "exchange/Backup.h"
#include "tools/utility/Commands.h"
#include "tools/utility/Utility.h"

namespace cardcat::utility {

int ExportCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err);
int ImportCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err);
int BackupCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err);
int RestoreCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err);
int DuplicatesCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err);
// Checks import's --new LEVEL before anything is read.
int CheckImport(const Arguments& args, std::ostream& err);

// Why `file` (as the user named it) must not be written: one of the catalog's
// own files (always), or a file that exists when `replace` is false; "" when
// it may.
std::string OutputRefusal(const Utility& u, const std::string& file, bool replace);

// The menu's name for a new backup of today: "<CATALOG>-YYYYMMDD.BAK", or
// with "-2", "-3", ... when that exists already.
std::string NewBackupName(const Utility& u, const std::string& stamp);

// The menu items' screens; each returns the line shown under the menu.
std::string ExportScreen(Utility& u);
std::string ImportScreen(Utility& u);
std::string BackupScreen(Utility& u);
std::string RestoreScreen(Utility& u);
std::string DuplicatesScreen(Utility& u);

// The question a restore asks before it replaces anything, a line each.
std::vector<std::string> RestoreQuestion(const exchange::BackupInfo& backup, const exchange::CatalogState& now);

}  // namespace cardcat::utility
