// The utilities program's items for the collector's data in and out: CSV
// export and import, backup and restore, the cards entered more than once.
// Each is a command for scripts (in the Commands table) and a menu item (in
// the MenuItems table); both run the exchange library (src/exchange).
//
//   cardcat-utility export FILE.csv [--value-as-number]
//   cardcat-utility import FILE.csv
//   cardcat-utility backup FILE
//   cardcat-utility restore FILE [--yes]
//   cardcat-utility duplicates [FILE]
//
// FILE "-" is standard output (export, backup, duplicates) or standard input
// (import, restore); the messages then go to standard error, so that the
// data stays clean. Exit status as for every command: 0 done, 1 failed,
// refused or stopped, 2 bad arguments.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "exchange/Backup.h"
#include "tools/utility/Utility.h"

namespace cardcat::utility {

int ExportCommand(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ImportCommand(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int BackupCommand(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int RestoreCommand(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int DuplicatesCommand(Utility& u, const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The menu items' screens; each returns the line shown under the menu.
std::string ExportScreen(Utility& u);
std::string ImportScreen(Utility& u);
std::string BackupScreen(Utility& u);
std::string RestoreScreen(Utility& u);
std::string DuplicatesScreen(Utility& u);

// The question a restore asks before it replaces anything, a line each.
std::vector<std::string> RestoreQuestion(const exchange::BackupInfo& backup, const exchange::CatalogState& now);

}  // namespace cardcat::utility
