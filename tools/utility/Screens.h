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

// Runs long work with a progress bar on rows 11 to 13. `work` gets a
// progress callback that draws the bar and returns false once Escape was
// pressed.
void WithProgress(Utility& u, const std::string& what,
                  const std::function<void(const std::function<bool(const IndexBuildProgress&)>&)>& work);

}  // namespace cardcat::utility
