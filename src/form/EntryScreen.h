// The information entry screen: main-menu choice 1, new entries one after
// another, each saved under the next free entry number.
#pragma once

#include "app/Place.h"

namespace cardcat {

struct App;

// Runs the screen from its opening until the user leaves it; returns the
// place the run loop continues at (SettingsReload after Escape or F10,
// SearchScreenReset after F1). Escape while an entry loads throws
// Jump{Place::RestartPoint}.
Place RunEntryScreen(App& app);

// The same screen opened with the form already filled (the indexed search
// passes on the criteria typed on the print/search screen): page 1 is
// painted afresh with the grid's contents and the new entry is numbered
// after EntryCount; the free-slot scan and the editor follow as usual.
Place RunEntryScreenPrefilled(App& app);

// The set-up shared by the form screens that open on page 1 of the card form
// with one entry number (this screen, and the edit screen in ScreenMode 1),
// around the step that settles the entry (here the free-slot scan, there
// LoadEntry):
//
//   OpenFormPage1(app);   // normal colours, ShowPage1 for the ScreenMode
//   ...                   // CurrentEntry settled
//   ShowFormPage1(app);   // display page 1 (unless single-page), normal
//                         // colours, " ENTRY: " with CurrentEntry at row 1
//   EditLoop(app, 1);     // cursor on the first field, where ShowPage1 put it
void OpenFormPage1(App& app);
void ShowFormPage1(App& app);

}  // namespace cardcat
