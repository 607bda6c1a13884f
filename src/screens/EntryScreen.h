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

}  // namespace cardcat
