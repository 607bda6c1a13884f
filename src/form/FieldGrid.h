// The card form's FieldGrid by page and by field: what the editor, the save
// and the screens that read criteria off the form do with it. The grid itself
// (cells by grid row and column) is part of the run state (app/FormState.h).
#pragma once

#include <string>

namespace cardcat {

class FieldGrid;
struct FieldDef;
struct LevelInfo;

// Empties every cell of every field of `page` (1 to 3), the fields' columns
// only; cells that no field covers are left as they are.
void ClearPageGrid(FieldGrid& grid, int page);

// Empties the fields of page 1 and of the further pages that `level` has.
void ClearLevelGrid(FieldGrid& grid, const LevelInfo& level);

// A field's value as typed: its cells from the first to the last column
// joined, empty cells adding nothing.
std::string FieldValue(const FieldGrid& grid, const FieldDef& field);

}  // namespace cardcat
