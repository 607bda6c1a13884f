// What the collector's reports share: a card named by COMPANY, YEAR and
// NUMBER, a small CSV file read whole (a set's checklist, a price list), the
// fields of a catalog found by their names, and values read as the catalog
// program totals them.
//
// The reports themselves: exchange/Checklist.h (have and want per set),
// exchange/Stats.h (count and value by a field), exchange/Revalue.h (values
// from a price list), exchange/Publish.h (a page to share).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/FieldTable.h"
#include "exchange/Exchange.h"

namespace cardcat::exchange {

// A card as checklists and price lists name it: the three texts in code page
// 437, leading and trailing spaces dropped, letters folded to upper case.
struct CardKey {
    std::string company, year, number;
    friend bool operator==(const CardKey&, const CardKey&) = default;
};

CardKey KeyOfTexts(std::string_view company, std::string_view year, std::string_view number);
// The key of a stored entry (its MainPart bytes).
CardKey KeyOfEntry(const uint8_t* main);

struct CardKeyHash {
    size_t operator()(const CardKey& k) const;
};

// A CSV file small enough to hold: its heading row and its rows, every cell
// in code page 437 (characters it lacks as "?", each listed in the result's
// notes with its line). The same reading rules as the import: RFC 4180, a
// byte order mark skipped, empty lines passed over, a malformed file refused
// with its line.
struct CsvTable {
    struct Row {
        uint64_t line = 0;
        std::vector<std::string> cells;  // as many as the headings (missing cells empty)
    };
    std::vector<std::string> headings;
    std::vector<Row> rows;

    // The column whose heading is one of `names` (case-blind, spaces around
    // the heading ignored), or -1.
    int Column(std::initializer_list<std::string_view> names) const;
};
Result ReadCsvTable(const std::filesystem::path& in, CsvTable& out);

// Text in code page 437 without its leading and trailing spaces (and zero
// bytes), as the reports show it.
std::string Trimmed(std::string_view cp437Text);
std::string FoldedText(std::string_view cp437Text);

// The field of the catalog's level that `name` names: its own label, its
// default label or its fixed name, case-blind. Null when none does.
const FieldDef* FieldNamed(const StoredCatalog& cat, std::string_view name);
// The heading the catalog shows for a field: its own label (trimmed), or its
// default when the label is blank.
std::string FieldHeading(const StoredCatalog& cat, const FieldDef& f);
// The field's text in an entry's records (null parts read as blank).
std::string FieldText(const FieldDef& f, const uint8_t* main, const uint8_t* investor, const uint8_t* detail);
// Whether the field is at the catalog's level.
bool FieldAtLevelOf(const StoredCatalog& cat, const FieldDef& f);

// A VALUE as the search total reads it, and whether it is a price at all (a
// text with no number at its start, or a blank one, is not: it counts 0).
struct CardValue {
    double amount = 0;
    bool priced = false;
};
CardValue ReadCardValue(std::string_view valueText);

// "$1,234.50": two decimals, thousands commas, a minus sign before the "$".
std::string Dollars(double amount);

// A cell of a CSV file, still in code page 437: quoted when it holds a comma,
// a quote or a line end; a text a spreadsheet would run as a formula (one
// that begins with "=", "+", "-", "@", a tab or a CR and is not a plain
// number such as "-2.50" or "-6%") gets a leading "'", as the export does.
std::string CsvText(std::string_view cp437Text);

// Whether an entry's MainPart is active.
bool IsActiveEntry(const uint8_t* main);

}  // namespace cardcat::exchange
