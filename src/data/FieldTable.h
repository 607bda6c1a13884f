// The card form's 21 fields: where each stands on its page, the grid row under
// which the form keeps its typed characters, and where it is stored.
//
// A field occupies one screen row: its label from column 1, one space, the
// opening bracket (code 17) at `bracketColumn`, the field's columns
// `firstColumn`..`lastColumn`, and the closing bracket (code 16) right after
// them. The bracket column is the label's width plus two, so a renamed label
// never moves its field. VALUE is the one field whose columns do not follow
// the bracket directly: the painter puts "$" in the column between them
// (column 8; see ShowsDollarSign), which is not part of its label.
//
// Grid rows: the screen row on page 1 (4..14), the screen row minus 7 on page
// 2 (1..17, odd), the screen row plus 9 on page 3 (19..29, odd); the pages
// never share a grid row.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "data/Labels.h"
#include "data/Records.h"

namespace cardcat {

// Rows of the form's grid: index 0..29; fields use 1..29.
inline constexpr int FieldGridRows = 30;
inline constexpr int FieldCount = 21;

struct FieldDef {
    int page;                     // 1..3
    int screenRow;                // 1..25
    int gridRow;                  // see above
    int labelIndex;               // 1..11 for a renamable label; 0 = fixed label
    std::string_view fixedLabel;  // as printed, trailing space included ("NAME "); empty when labelIndex != 0
    int bracketColumn;
    int firstColumn;
    int lastColumn;
    int width;  // lastColumn - firstColumn + 1
    RecordPart part;
    FieldPlace place;
};

// Page 1 (NAME .. VALUE), page 2 in screen order (TEAM .. WANTED/AVAIL), page 3
// (LOCATION .. NOTE-2).
extern const std::array<FieldDef, FieldCount> FieldTable;

// The field at a page's screen row, or nullptr.
const FieldDef* FieldAt(int page, int screenRow);
// The field kept under a grid row, or nullptr.
const FieldDef* FieldByGridRow(int gridRow);
// The fields of page 1, 2 or 3 in table (screen) order; empty for other pages.
std::span<const FieldDef> FieldsOfPage(int page);

// The label as printed from column 1, with the one space after it: a fixed
// label as in the table; a renamable one fitted to its width (labels 1, 4 and
// 11 into slots of 4, 5 and 8, which are their widths) and a space. Its length
// is always bracketColumn - 1.
std::string LabelAsPrinted(const FieldDef& field, const FieldLabels& labels);

// True for VALUE: the column between the bracket and the field holds "$".
constexpr bool ShowsDollarSign(const FieldDef& field) { return field.firstColumn == field.bracketColumn + 2; }

}  // namespace cardcat
