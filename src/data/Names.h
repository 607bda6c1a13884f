// Catalog file names: deriving the companion names from the catalog name, and
// checking a name the user types.
#pragma once

#include <string>
#include <string_view>

namespace cardcat {

struct CatalogNames {
    std::string CatalogName;      // the catalog file, e.g. "A:COINS.DAT"
    std::string InvestorFile;     // "A:COINS.DA2"
    std::string DetailFile;       // "A:COINS.DA3"
    std::string MasterFile;       // "A:COINS.MDR"
    std::string CatalogBaseName;  // "A:COINS", shown on the menu
};

// From the catalog name as stored (14 characters, space-padded):
//  - trailing spaces (and trailing zero bytes, which other writers may use as
//    padding) are not part of any name; only the first 14 characters count;
//  - a character that no catalog name may hold among them (see
//    CatalogNameCharacterIsUsable: control codes, DEL, codes from 128 on, "/"
//    and "\"), or nothing left at all, makes the name "CARDS.DAT";
//  - at the first ".", the companion names replace the three characters after
//    it by "DA2", "DA3" and "MDR" (characters after those three stay; when
//    fewer than three follow the ".", the extension is completed), and the
//    base name is everything before the ".";
//  - a name without "." is the catalog file's name as it is, its base name,
//    and the stem of the companions: "COINS" gives "COINS.DA2", "COINS.DA3",
//    "COINS.MDR". (The program always stores names with ".DAT"; only other
//    writers produce these.)
// A drive prefix such as "A:" stays in front of every name.
CatalogNames DeriveNames(std::string_view storedName);

// A catalog name as the user types it, before ".DAT" is appended: at most 8
// characters, or at most 10 when the second is ":" (a drive letter in front);
// no "." and no digit 1 to 9 (0 is allowed). An empty name is not valid
// (the prompt substitutes "CARDS" for an empty line before asking).
//
// Safety rule: the name also becomes one file name inside the drive's folder,
// so every character must pass CatalogNameCharacterIsUsable as well.
bool TypedCatalogNameIsValid(std::string_view typed);

// Whether a catalog name, typed or stored, may hold `c`: the printable
// characters 32 to 126 other than "/" and "\". Control codes (ESC, LF, BEL,
// BS ...) and DEL would end up in the names of the catalog's files and in
// whatever shows them; codes from 128 on are not valid in a file name of the
// file system's UTF-8 (the stored-name rule of old already refused those above
// 128); "/" and "\" could leave the drive's folder.
bool CatalogNameCharacterIsUsable(unsigned char c);

}  // namespace cardcat
