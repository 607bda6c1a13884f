// The utilities program's items for what collectors do with a catalog:
// a set's checklist against the collection, statistics by a field, values
// from a price list, and a page to share. Each is a command for scripts (in
// the Commands table) and a menu item (in the MenuItems table), on the
// exchange library (exchange/Checklist.h, Stats.h, Revalue.h, Publish.h).
//
//   cardcat-utility checklist FILE.csv [--want FILE] [--doubles FILE]
//   cardcat-utility stats [--by FIELD] [--report FILE]
//   cardcat-utility revalue PRICES.csv [--dry-run] [--date MM/DD/YYYY]
//   cardcat-utility publish FILE.html [--want CHECKLIST.csv] [--fields F,F,...]
//
// FILE "-" is standard input (checklist, price list) or standard output (the
// want list, the report, the page); the messages then go to standard error.
// Exit status: 0 done, 1 failed, refused or stopped, 2 bad arguments.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/utility/Commands.h"
#include "tools/utility/Utility.h"

namespace cardcat::utility {

int ChecklistCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err);
int StatsCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err);
int RevalueCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err);
int PublishCommand(Utility& u, const Arguments& args, std::ostream& out, std::ostream& err);

std::string ChecklistScreen(Utility& u);
std::string StatsScreen(Utility& u);
std::string RevalueScreen(Utility& u);
std::string PublishScreen(Utility& u);

}  // namespace cardcat::utility
