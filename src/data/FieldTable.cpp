/*
 * Holds the card form's layout as one constant table and answers lookups in it by page and screen
 * row, by grid row, or by whole page. The lookups hand out pointers and spans into the table
 * itself, so nothing is copied and a result stays valid while the table lives. Row order matters:
 * FieldsOfPage slices by position, and Search keeps its criteria under the same index.
 */
#include "data/FieldTable.h"

namespace cardcat {

namespace {
constexpr RecordPart M = RecordPart::Main, I = RecordPart::Investor, D = RecordPart::Detail;
}  // namespace

// clang-format off
const std::array<FieldDef, FieldCount> FieldTable{{
    // page row grid label fixed             bracket first last width part place
    {1,  4,  4,  0, "NAME ",          6,  7, 36, 30, M, mainpart::Name},
    {1,  6,  6,  0, "COMPANY ",       9, 10, 29, 20, M, mainpart::Company},
    {1,  8,  8,  0, "NUMBER ",        8,  9, 16,  8, M, mainpart::Number},
    {1, 10, 10,  0, "YEAR ",          6,  7, 12,  6, M, mainpart::Year},
    {1, 12, 12,  1, "",               6,  7, 31, 25, M, mainpart::Note},
    {1, 14, 14,  0, "VALUE ",         7,  9, 16,  8, M, mainpart::Value},
    {2,  8,  1,  2, "",               6,  7, 31, 25, I, investorpart::Team},
    {2, 10,  3,  3, "",               5,  6, 30, 25, I, investorpart::Set},
    {2, 12,  5,  4, "",               7,  8, 47, 40, I, investorpart::Other},
    {2, 14,  7,  5, "",              11, 12, 26, 15, I, investorpart::Condition},
    {2, 16,  9,  6, "",               8,  9, 18, 10, I, investorpart::Update},
    {2, 18, 11,  7, "",               8,  9, 18, 10, I, investorpart::Rookie},
    {2, 20, 13,  8, "",               7,  8, 37, 30, I, investorpart::Error},
    {2, 22, 15,  9, "",              15, 16, 25, 10, I, investorpart::ShortPrinted},
    {2, 24, 17, 10, "",              14, 15, 24, 10, I, investorpart::WantedAvail},
    {3, 10, 19,  0, "LOCATION ",     10, 11, 30, 20, D, detailpart::Location},
    {3, 12, 21,  0, "VALUE CHANGE ", 14, 15, 34, 20, D, detailpart::ValueChange},
    {3, 14, 23,  0, "HOT ",           5,  6, 20, 15, D, detailpart::Hot},
    {3, 16, 25,  0, "COLD ",          6,  7, 21, 15, D, detailpart::Cold},
    {3, 18, 27,  0, "NOTE-1 ",        8,  9, 38, 30, D, detailpart::Note1},
    {3, 20, 29, 11, "",              10, 11, 40, 30, D, detailpart::Note2},
}};
// clang-format on

const FieldDef* FieldAt(int page, int screenRow) {
    for (const FieldDef& f : FieldTable)
        if (f.page == page && f.screenRow == screenRow) return &f;
    return nullptr;
}

const FieldDef* FieldByGridRow(int gridRow) {
    // No page is needed, as a grid row belongs to one field at most: 19 finds LOCATION on page 3,
    // while 2 finds nothing.
    for (const FieldDef& f : FieldTable)
        if (f.gridRow == gridRow) return &f;
    return nullptr;
}

std::span<const FieldDef> FieldsOfPage(int page) {
    const std::span<const FieldDef> all(FieldTable);
    // Start and count are fixed by the table's order: 6 + 9 + 6 = 21 rows. A field added or moved
    // there needs these numbers changed too.
    switch (page) {
    case 1: return all.subspan(0, 6);
    case 2: return all.subspan(6, 9);
    case 3: return all.subspan(15, 6);
    default: return {};
    }
}

std::string LabelAsPrinted(const FieldDef& field, const FieldLabels& labels) {
    // Index 0 must be caught first: slot 0 of the label texts is unused, and fixedLabel already
    // ends in its space.
    if (field.labelIndex == 0) return std::string(field.fixedLabel);
    // TEAM gives 4 characters plus the space, 5 in all, so its bracket stands in column 6.
    return FitLabel(field.labelIndex, labels.text[field.labelIndex]) + ' ';
}

}  // namespace cardcat
