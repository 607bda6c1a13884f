/*
 * Runs the form on which a search is set up and turns the user's keys into the next place to go.
 * RunSearchScreen opens the form, then calls EditLoop until an action yields a Place; help and the
 * output toggle stay in the loop. Every opening puts the output mode back to MONITOR and the start
 * to entry 1, while the running total is cleared only by the reset, which has to come before the
 * opening.
 */
#include "screens/SearchScreen.h"

#include <array>
#include <string>
#include <string_view>

#include "app/App.h"
#include "form/FieldEditor.h"
#include "form/FieldGrid.h"
#include "paint/Painter.h"
#include "screens/RunningSearch.h"
#include "screens/SearchOutput.h"

namespace cardcat {

namespace {

constexpr std::array<std::string_view, 4> HelpLines = {
    " F2 - TOGGLE OUTPUT                    :  F3 - LIST ALL ENTRIES SEQUENTIALLY ",
    " F4 - LIST ALL ENTRIES ALPHABETICALLY  :  F6 - START NORMAL SEARCH           ",
    " F7 - FIND DELETED ENTRIES             :  F8 - START NON-INDEXED SEARCH      ",
    " F9 - CLEAR SCREEN                     :  F10 - RETURN TO THE MAIN MENU      ",
};

void EmptyAllPages(App& app) {
    for (int page = 1; page <= 3; ++page) ClearPageGrid(app.form.grid, page);
}

// The opening without the reset.
void OpenSearchScreen(App& app) {
    Form& form = app.form;
    Screen& s = app.screen;
    // Each opening takes the setting from IndexSwitch again, replacing whatever IndexInUse held
    // before.
    app.indexes.IndexInUse = app.indexes.IndexSwitch;
    if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
    form.Title = std::string(SearchScreenTitle);
    app.Normal();
    s.Clear();
    // The cleared page holds no frame any more, and the pages behind it show
    // cells of a grid about to be emptied: paint every page afresh.
    form.ClearPagePainted();
    app.search.OutputMode = OutputMonitor;
    EmptyAllPages(app);
    form.ScreenMode = ScreenMode::SearchOpening;
    app.search.SearchStart = 1;
    form.CurrentPage = 1;
    ShowPage1(app);
    // Emptied a second time so that the grid holds no text when typing starts, whatever painting
    // the page put into it.
    EmptyAllPages(app);
    s.PrintAt(14, 48, "ENTER THE INFORMATION");
    s.PrintAt(15, 48, "TO SEARCH FOR               ");
    form.ScreenMode = ScreenMode::SearchCriteria;
    // Blanks columns 68 to 78, where a search shows its 10-position entry counter.
    s.PrintAt(1, 68, std::string(11, ' '));
    s.PrintAt(22, 1, app.indexes.IndexInUse ? "[ INDEX ON ]" : "[ INDEX OFF ]");
    s.ShowCursor(true);
}

void ShowHelp(App& app) {
    app.Reverse();
    // Rows 20 to 23; the third line covers the index note at row 22.
    for (size_t i = 0; i < HelpLines.size(); ++i) app.screen.PrintAt(20 + static_cast<int>(i), 1, HelpLines[i]);
    app.Normal();
}

void ToggleOutput(App& app) {
    int& mode = app.search.OutputMode;
    // Steps through 1 to 6 and wraps: 1 % 6 + 1 is 2, 6 % 6 + 1 is 1. Mode 0, the empty name, is
    // never reached.
    mode = mode % OutputModeCount + 1;
    std::string name(OutputModeNames[static_cast<size_t>(mode)]);
    // Padded to the longest name, so that SINGLE wipes out all of CONTINUOUS.
    name.resize(10, ' ');
    app.Reverse();
    app.screen.PrintAt(25, 21, name);
    app.Normal();
}

}  // namespace

void ResetSearchScreen(App& app) {
    Form& form = app.form;
    form.ResetRunningTotal();
    form.CurrentPage = 1;
    form.ClearPagePainted();
    app.Normal();
    if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
}

Place RunSearchScreen(App& app, bool reset) {
    InstallPainter(app);
    if (reset) ResetSearchScreen(app);
    OpenSearchScreen(app);
    // The page is read again after each action, so editing resumes on the form's current page.
    for (int page = 1;; page = app.form.CurrentPage) {
        switch (EditLoop(app, page)) {
        case EditAction::Help: ShowHelp(app); break;
        case EditAction::ToggleOutput: ToggleOutput(app); break;
        case EditAction::ListAllByNumber:
            // Without a place the loop goes on and the screen is not reopened, so OpenSearchScreen
            // does not empty the typed criteria.
            if (const std::optional<Place> next = ListAllByNumber(app)) return *next;
            break;
        case EditAction::ListAllAlphabetical:
            if (const std::optional<Place> next = ListAllAlphabetically(app)) return *next;
            break;
        case EditAction::NormalSearch: return RunSearch(app, SearchKind::Normal);
        case EditAction::NonIndexedSearch: return RunSearch(app, SearchKind::NonIndexed);
        case EditAction::FindDeleted: return RunSearch(app, SearchKind::Deleted);
        case EditAction::ClearScreen: return Place::SearchScreenReset;
        case EditAction::Leave: return Place::SettingsReload;
        default: break;  // nothing else is handed off in ScreenMode 5
        }
    }
}

}  // namespace cardcat
