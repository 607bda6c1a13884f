// The print/search screen: main-menu choice 3 and F1 on the information
// entry screen.
//
// The card form of the level with empty fields; what the user types into it
// becomes the criteria of a search. On page 1: F1 help, F2 the output mode
// (MONITOR, CONTINUOUS, SINGLE, DISK, LINE - CP, LINE - DSK), F3 and F4 the
// listings of all entries, F6 a normal search, F7 the deleted entries, F8 a
// search without the index, F9 a fresh screen; on pages 2 and 3 only F6, F7
// and F8 act and other function keys are typed. Escape or F10 leaves for the
// main menu.
#pragma once

#include <optional>

#include "app/Place.h"

namespace cardcat {

struct App;

// Opens the screen (after the reset when `reset`: total 0, page 1, no page
// painted) and runs it until an action names the next place: a search's
// end, a listing, or the main menu through SettingsReload.
Place RunSearchScreen(App& app, bool reset);

// The reset of the screen: RunningTotal 0, page 1 current, no page painted,
// normal colours, display page 1 (unless single-page).
void ResetSearchScreen(App& app);

// The two listings of all entries: F3 by entry number (RangeListing.cpp),
// F4 alphabetically through an index (AlphabeticalListing.cpp). Each
// returns the place to go on at, or nothing when the listing is not
// available, and the key then does nothing.
std::optional<Place> ListAllByNumber(App& app);
std::optional<Place> ListAllAlphabetically(App& app);

}  // namespace cardcat
