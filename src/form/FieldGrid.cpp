/*
 * Walks the field table so that emptying or reading the form touches just the columns that belong
 * to fields; page 1 is always emptied, pages 2 and 3 when the level has them.
 */
#include "form/FieldGrid.h"

#include "app/FormState.h"
#include "data/FieldTable.h"
#include "data/Level.h"

namespace cardcat {

void ClearPageGrid(FieldGrid& grid, int page) {
    for (const FieldDef& f : FieldsOfPage(page))
        for (int c = f.firstColumn; c <= f.lastColumn; ++c) grid.Clear(f.gridRow, c);
}

void ClearLevelGrid(FieldGrid& grid, const LevelInfo& level) {
    ClearPageGrid(grid, 1);
    if (level.page2) ClearPageGrid(grid, 2);
    if (level.page3) ClearPageGrid(grid, 3);
}

std::string FieldValue(const FieldGrid& grid, const FieldDef& field) {
    return grid.Join(field.gridRow, field.firstColumn, field.lastColumn);
}

}  // namespace cardcat
