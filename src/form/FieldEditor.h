// The field editor: the one key loop behind every screen that shows the card
// form (entry, edit, print/search, search results and listings).
//
// The loop moves the cursor between and inside the fields, types characters
// into the FieldGrid, inserts and deletes inside a field and changes pages.
// It does not interpret function keys: by key, page and ScreenMode one table
// (HandOffFor) says which action of the owning screen a key asks for, and the
// loop returns that action to the screen that runs it. The screen acts and,
// to go on, runs the loop again at the page it wants.
//
// Every refused movement or keystroke (typing past a field, stepping onto a
// bracket) rings the bell and changes nothing. No typed byte is converted or
// refused: control codes and the filler's code are stored as typed.
#pragma once

#include <cstdint>
#include <optional>

#include "app/ScreenMode.h"

namespace cardcat {

struct App;

// What a key asked the owning screen to do.
enum class EditAction {
    Save,                 // F5 (every mode but 5)
    Copy,                 // F3, entry screen
    Leave,                // Escape or F10; the grid is already emptied
    OpenSearch,           // F1, entry screen: the print/search screen
    PreviousEntry,        // F1, edit screen
    NextEntry,            // F2, edit screen
    ToggleDelete,         // F4, edit screen
    NewNumber,            // F9, edit screen: ask for another entry number
    SearchAgain,          // F1, search results (modes 6 and above)
    PreviousMatch,        // F2, search results (mode 6)
    EndSearch,            // F9 on page 1, search results
    EndListing,           // F9 on pages 2 and 3, search results
    Help,                 // F1, search criteria (mode 5)
    ToggleOutput,         // F2, mode 5
    ListAllByNumber,      // F3, mode 5
    ListAllAlphabetical,  // F4, mode 5
    NormalSearch,         // F6, mode 5
    FindDeleted,          // F7, mode 5
    NonIndexedSearch,     // F8, mode 5
    ClearScreen,          // F9 on page 1, mode 5
    // Handled inside the loop, never returned:
    Ignore,     // the key does nothing
    TypeAside,  // typed, but shown at row 22 column 5 instead of at the cursor
    TabAhead,   // Tab: the cursor five columns on
};

// The hand-off table: the action a one-byte key code (a function key, Tab or
// a character) asks for on `page` in `mode`, or nothing when the key is typed
// like any other character.
std::optional<EditAction> HandOffFor(uint8_t code, int page, ScreenMode mode);

// Runs the key loop of `page` (1 to 3) with the cursor at Form::CursorRow and
// CursorCol, until a key hands control to the owning screen; returns that
// key's action. Page changes happen inside; on return Form::CurrentPage is
// the page the key was pressed on.
EditAction EditLoop(App& app, int page);

}  // namespace cardcat
