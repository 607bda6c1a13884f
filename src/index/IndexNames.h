// The names of a catalog's three index files, built from the catalog name the
// way the catalog program builds them, and where they lie on disk.
//
// The base name before the first "." (drive prefix included) is cut to 6
// characters, or to 8 with a drive prefix such as "B:", padded with "X" to
// that length, and given the slot's suffix "01" (NAME), "02" (COMPANY) or
// "03" (NUMBER):
//
//   CARDS.DAT     CARDSX01    CARDSX02    CARDSX03
//   B:CARDS.DAT   B:CARDSX01  B:CARDSX02  B:CARDSX03
//   BASEBALL.DAT  BASEBA01    BASEBA02    BASEBA03
//
// A digit 1 to 9 before the "." refuses the name (two catalogs "CARDS1" and
// "CARDS2" would share their index files); 0 and every other character pass,
// and nothing after the "." is examined. A name without "." uses all of it as
// the base name.
//
// The names carry no extension; IndexFilePath adds ".NDX" and the drive's
// folder, with the index engine's own file name rules, so that a file built
// at that path is the one the engine opens under the name.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "data/Names.h"
#include "platform/Files.h"

namespace cardcat {

inline constexpr int kIndexSlots = 3;

// The catalog program's words for a refused name.
inline constexpr const char* NumbersRefusedMessage = "Numbers may not be used in a filename.";

struct IndexNames {
    bool refused = false;  // a digit in the base name: no names
    std::array<std::string, kIndexSlots> IndexFileName;
};

// From the catalog name (trailing spaces are ignored; only the first 14
// characters count, as in the settings file).
IndexNames BuildIndexNames(std::string_view catalogName);
inline IndexNames BuildIndexNames(const CatalogNames& names) { return BuildIndexNames(names.CatalogName); }

// The file of one index name: the drive resolved through `paths`, ".NDX"
// appended and the last component upper-cased as the engine does. Returns 0,
// or a program error number from the resolver (76 unmapped drive, 64 bad
// name).
int IndexFilePath(const PathResolver& paths, std::string_view indexFileName, std::filesystem::path& out);

}  // namespace cardcat
