#include "shell/Run.h"

#include "app/App.h"
#include "screens/EditScreen.h"
#include "screens/EntryScreen.h"
#include "screens/SearchScreen.h"
#include "shell/StartUp.h"

namespace cardcat {

Place RunPlace(App& app, Place place) {
    switch (place) {
    case Place::Start:
    case Place::RestartPoint:
    case Place::DisplaySetup:
    case Place::PagesSkipped:
    case Place::SettingsReload: return StartUp(app, place);
    case Place::MainMenu: return MainMenu(app);
    case Place::FileNamePrompt: return FileNamePrompt(app);
    case Place::LevelSelection: return LevelSelection(app);
    case Place::EntryScreen: return RunEntryScreen(app);
    case Place::EntryScreenFilled: return RunEntryScreenPrefilled(app);
    case Place::EditScreen: return RunEditScreen(app);
    case Place::SearchScreen: return RunSearchScreen(app, false);
    case Place::SearchScreenReset: return RunSearchScreen(app, true);
    case Place::HandOff: return HandOffToUtility(app);
    case Place::HandOffFailed: return HandOffFailed(app);
    case Place::Exit: return ExitProgram(app);
    case Place::Abort: return Place::Abort;
    }
    return Place::MainMenu;
}

Place RunProgram(App& app, Place from) {
    Place p = from;
    for (;;) {
        Place next;
        try {
            next = RunPlace(app, p);
        } catch (const Jump& jump) {
            next = jump.to;
        }
        // A report never outlives the place that ran it: finished, stopped
        // from the keyboard or cut short by a jump, its print run is handed
        // over and its file lines written here.
        try {
            app.EndOutputRun();
        } catch (const Jump& jump) {
            next = jump.to;
        }
        // Exit runs its own step once; HandOff and Abort end the loop as they are.
        if ((p == Place::Exit && next == Place::Exit) || (p == Place::HandOff && next == Place::HandOff) ||
            next == Place::Abort) {
            app.CloseAllFiles();
            return next;
        }
        p = next;
    }
}

}  // namespace cardcat
