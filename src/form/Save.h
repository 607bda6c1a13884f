// Saving the card form as an entry (F5 on every form screen but the search
// criteria).
//
// The fields are taken from the FieldGrid exactly as typed (a field's cells
// joined from its first to its last column, empty cells adding nothing),
// stored left-aligned and space-padded in the MainPart, InvestorPart and
// DetailPart that the level uses, each with EntryStatus 2, as record
// CurrentEntry of their files. Every write is in the operating system's hands
// before the save goes on.
#pragma once

#include <cstdint>
#include <span>

#include "app/ScreenMode.h"

namespace cardcat {

struct App;
class FieldGrid;

// Where a screen goes on after a save, by the ScreenMode it ran in.
enum class AfterSave {
    EntryRestart,     // 0: the entry screen starts over with the next number
    AskEntryNumber,   // 1: the edit screen asks for the next entry number
    ShowSavedEntry,   // 6, 8 and the others from 6 up but 7: show it again
    ContinueListing,  // 7: the alphabetical listing goes on
};

AfterSave AfterSaveFor(ScreenMode mode);

// Writes the fields of form page 1, 2 or 3 from the grid into `record` (the
// part that page is stored in) and sets its EntryStatus to 2. Bytes that no
// field covers are left as they are.
void ComposePart(const FieldGrid& grid, int page, std::span<uint8_t> record);

// The save. On return the grid of every page of the level is empty, page 1
// is the current page and no page counts as painted; in ScreenMode 0 and 1
// CurrentEntry has grown by one. In ScreenMode 0 the entry's number is stored
// as LastSavedEntry before any part is written, and a new entry's reserved
// bytes are written as zero bytes; any other mode writes the MainPart from
// the record buffer the entry was read into, so it keeps its own.
AfterSave SaveForm(App& app);

}  // namespace cardcat
