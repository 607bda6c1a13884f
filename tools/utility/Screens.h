// The utilities program's 80 x 25 screens: the menu and what its items run.
//
// The menu is one table (MenuItems): each item has its text (drawn afresh
// each time, so a switch shows its stored state) and the screen it runs. The
// items are numbered in table order; "leave" is always the last item and is
// added by the menu itself. Escape and F10 leave as well; F1 toggles the
// colours as in the catalog program's menu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/utility/Utility.h"

namespace cardcat::utility {

struct MenuItem {
    std::function<std::string(Utility&)> text;  // without the " <n> " in front
    // Runs the item and returns to the menu; what it returns is shown under
    // the menu until the next key ("" for nothing).
    std::function<std::string(Utility&)> run;
};

// The items of the menu in order, "leave" not included.
const std::vector<MenuItem>& MenuItems();

// Shows the menu until the user leaves.
void RunMenu(Utility& u);

// The item screens, also for tests.
std::string BuildScreen(Utility& u);
std::string SwitchIndex(Utility& u);
std::string CheckScreen(Utility& u);
std::string LabelScreen(Utility& u);

// Shared drawing: the title bar with the catalog and its level on row 3, and
// a heading; the key line on row 25; "Push any key for menu... " and a wait.
void DrawFrame(Utility& u, std::string_view heading);
void DrawKeyLine(Utility& u, const std::vector<std::pair<int, std::string>>& captions);
void WaitForMenu(Utility& u, int row);
// Reads one key; after Escape (F10's first key) F10's Enter is dropped.
Key ReadKey(Utility& u);

// Clears a row (in normal colours) and prints `text` from column 1, cut to 79.
void Line(Utility& u, int row, std::string_view text);
// Prints `text` from `row` on, broken at spaces into lines of 79; returns the
// next free row.
int Wrapped(Utility& u, int row, std::string_view text, int lastRow = 23);

// The progress of long work: a bar on row 11, a count under it on row 13, and
// " ESC - STOP " on the key line, drawn when it is made.
class ProgressBar {
public:
    explicit ProgressBar(Utility& u);
    // Shows `fraction` (0 to 1) of the work done and `count`; false once
    // Escape was pressed.
    bool Show(double fraction, std::string_view count);

private:
    Utility& u_;
    int shown_ = -1;  // cells filled
    bool stopped_ = false;
};

// Runs long work with a progress bar on rows 11 to 13. `work` gets a
// progress callback that draws the bar and returns false once Escape was
// pressed.
void WithProgress(Utility& u, const std::string& what,
                  const std::function<void(const std::function<bool(const IndexBuildProgress&)>&)>& work);

}  // namespace cardcat::utility
