// The edit / change screen: main-menu choice 2.
//
// The user types the number of an existing entry and sees it in the card
// form, run with ScreenMode 1. On page 1, F1 and F2 step to the previous and
// the next entry, F4 marks the entry deleted or clears the mark (only the
// MainPart's status changes on disk), F9 asks for another number; F5 on any
// page saves the form over the same entry and asks for the next number.
// Escape or F10, at the prompt or in the form, leaves for the main menu.
// Unsaved changes are dropped by every key that loads another entry or leaves.
#pragma once

#include <cstddef>

#include "app/Place.h"

namespace cardcat {

struct App;

// Runs the screen from the entry-number prompt until the user leaves it;
// returns Place::SettingsReload, which reloads CurrentEntry and EntryCount
// from the master file (the screen moved CurrentEntry about) and takes the
// Enter that F10 sends after Escape. Escape while an entry loads throws
// Jump{Place::RestartPoint}, and the error trap may jump too. However the
// screen is left, by a return or a jump, the FieldGrid is empty afterwards,
// so that no edited entry's contents stay behind unseen in the next form
// screen (the entry screen would save them with its new entry).
Place RunEditScreen(App& app);

// The entry-number prompt. Clears the page and the PagePainted flags, sets
// the form's title and reads keys: Enter takes the number typed, Escape
// leaves, Backspace or cursor-left takes back the last kept keystroke (with
// nothing typed it keeps the empty text), other extended keys do nothing, any
// other key is typed (echoed as a digit, or as "0" for a character that is
// not one). A number above EntryCount is refused with a message and a pause,
// one below 1 (nothing typed, or no number) silently; either way the prompt
// starts over. Returns true with CurrentEntry set to the chosen entry (a
// fraction taken as the nearest whole number, as the copy prompt of the entry
// screen does) and ScreenMode 1; false on Escape.
bool AskEntryNumber(App& app);

// How many keystrokes the prompt keeps; a further typed character is refused
// with a beep (Backspace still takes back the last one). That is more than
// any entry number needs, and it keeps the echo on its row.
inline constexpr size_t TypedHistoryDepth = 22;

}  // namespace cardcat
