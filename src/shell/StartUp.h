// Start-up, its re-entry points, the main menu, the colour toggle, the exit
// and the hand-off to the utilities program.
#pragma once

#include "app/Place.h"

namespace cardcat {

struct App;

// Start-up from the step that `entry` names (Start, RestartPoint,
// DisplaySetup, PagesSkipped or SettingsReload); ends at the main menu.
Place StartUp(App& app, Place entry);
Place MainMenu(App& app);
Place HandOffToUtility(App& app);
// After the utilities program failed to start in this program's place
// (app.handOffFailure says why): says so, then back to the menu.
Place HandOffFailed(App& app);
Place ExitProgram(App& app);

// The file name prompt and the level selection.
Place FileNamePrompt(App& app);
Place LevelSelection(App& app);

}  // namespace cardcat
