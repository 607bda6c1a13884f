// The set-up that every screen on the card form's loop shares: opening the
// form on page 1 with one entry number, around the step that settles the
// entry (the entry screen's free-slot scan, the edit screen's LoadEntry, a
// search's match):
//
//   OpenFormPage1(app);   // normal colours, ShowPage1 for the ScreenMode
//   ...                   // CurrentEntry settled
//   ShowFormPage1(app);   // display page 1 (unless single-page), normal
//                         // colours, " ENTRY: " with CurrentEntry at row 1
//   EditLoop(app, 1);     // cursor on the first field, where ShowPage1 put it
#pragma once

namespace cardcat {

struct App;

void OpenFormPage1(App& app);
void ShowFormPage1(App& app);

}  // namespace cardcat
