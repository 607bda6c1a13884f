// The eleven field labels a catalog can rename, with their fixed widths.
//
//   index  field (default label)   LabelWidth  stored in the master file
//     1    "NOTE" (page 1)              4      record 2, bytes 10..13
//     2    "TEAM"                       4      record 7
//     3    "SET"                        3      record 8
//     4    "OTHER"                      5      record 9
//     5    "CONDITION"                  9      record 10
//     6    "UPDATE"                     6      record 11
//     7    "ROOKIE"                     6      record 12
//     8    "ERROR"                      5      record 13
//     9    "SHORT PRINTED"             13      record 14
//    10    "WANTED/AVAIL"              12      record 15
//    11    " NOTE-2 " (page 3)          8      record 3, bytes 2..9
//
// A label is always exactly LabelWidth characters, so a field stays in the
// same screen columns whatever its label says.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace cardcat {

inline constexpr int LabelCount = 11;

// Index 0 is not used.
inline constexpr std::array<int, 12> LabelWidth{0, 4, 4, 3, 5, 9, 6, 6, 5, 13, 12, 8};

inline constexpr std::array<std::string_view, 12> DefaultLabel{"",      "NOTE",          "TEAM",         "SET",
                                                               "OTHER", "CONDITION",     "UPDATE",       "ROOKIE",
                                                               "ERROR", "SHORT PRINTED", "WANTED/AVAIL", " NOTE-2 "};

struct FieldLabels {
    std::array<std::string, 12> text;  // index 1..11, each LabelWidth long; 0 empty
};

// `text` cut or padded with spaces to label `index`'s width (1..11).
std::string FitLabel(int index, std::string_view text);

FieldLabels DefaultLabels();

}  // namespace cardcat
