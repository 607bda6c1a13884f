// Where control goes next.
//
// Screens never return to a caller: each ends at a named place, and the run
// loop (shell/Run.h) starts whatever that place names. A transfer from deep
// inside a screen (Escape while an entry loads, a resume place of the error
// trap) throws a Jump, which only the run loop catches.
#pragma once

namespace cardcat {

enum class Place {
    Start,              // program start: the whole start-up sequence
    RestartPoint,       // display pages, keys, settings, catalog files, menu
    DisplaySetup,       // as RestartPoint, keeping the single-page mode
    PagesSkipped,       // settings and catalog files, display pages untouched
    SettingsReload,     // settings and catalog files, then the menu
    MainMenu,           // the menu's drawing step
    FileNamePrompt,     // menu item 5, and the error trap's file-name place
    LevelSelection,     // menu item 6
    EntryScreen,        // menu item 1: information entry screen
    EntryScreenFilled,  // the same with what was typed as search criteria in the form
    EditScreen,         // menu item 2: edit / change screen
    SearchScreen,       // menu item 3: print / search screen, without the reset
    SearchScreenReset,  // the same after resetting the total and the pages
    HandOff,            // menu item 4: start the utilities program in our place
    HandOffFailed,      // the utilities program did not start: say why, then the menu
    Exit,               // leave for the operating system with the "Finished" line
    Abort,              // end at once: close everything, no "Finished" line
};

struct Jump {
    Place to;
};

}  // namespace cardcat
