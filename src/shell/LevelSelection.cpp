// The level selection: the catalog's level, chosen with F1, F3 or F5.

#include <string>

#include "app/App.h"
#include "data/Level.h"
#include "data/Master.h"
#include "paint/Painter.h"
#include "shell/StartUp.h"

namespace cardcat {

Place LevelSelection(App& app) {
    Screen& s = app.screen;
    // A catalog whose level code is not set still gets this screen, with an error text in place of
    // the level name, so the user can repair it here.
    const LevelInfo level = ClassifyLevel(app.catalog.LevelCode);
    const std::string text = level.level == Level::NotSet ? std::string(" THERE IS AN ERROR - SELECT A VERSION.")
                                                          : " " + std::string(level.name);
    app.Normal();
    s.Clear();
    s.Locate(1, 1);
    s.PutChar(glyph::FieldOpen);
    s.Print(" SELECT VERSION ");
    s.PutChar(glyph::FieldClose);
    s.PrintAt(5, 1, std::string("Current version is:") + text);
    for (const char* line : {"", "F1 - Collector", "", "F3 - Investor", "", "F5 - Detail"}) {
        s.NewLine();
        s.Print(line);
    }
    s.PrintAt(15, 1, "Select One: ");
    s.Locate(15, 13);
    const Key k = app.WaitKey();
    int16_t chosen = 0;
    if (k.Is(key::F1)) chosen = LevelCodeCollector;
    if (k.Is(key::F3)) chosen = LevelCodeInvestor;
    if (k.Is(key::F5)) chosen = LevelCodeDetail;
    // Zero stands for "nothing chosen", so no level code may be 0. Such a key stores nothing and
    // returns through the settings reload.
    if (chosen == 0) return Place::SettingsReload;

    RecordFile& mdr = app.OpenMasterFile();
    s.PrintAt(15, 13, " VERSION SELECTED");
    app.DiscardPendingKey();
    StoreLevelCode(mdr, chosen);
    // Only the master file has changed so far. The restart reads the code back and opens the part
    // files that the new level needs.
    return Place::RestartPoint;
}

}  // namespace cardcat
