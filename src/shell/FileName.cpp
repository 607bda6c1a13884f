// The catalog file name prompt and the level selection.

#include <cctype>
#include <string>

#include "app/App.h"
#include "app/LineInput.h"
#include "data/Master.h"
#include "data/Names.h"
#include "data/Settings.h"
#include "shell/StartUp.h"

namespace cardcat {

namespace {

constexpr uint8_t kOpenBracket = 17;
constexpr uint8_t kCloseBracket = 16;

}  // namespace

Place FileNamePrompt(App& app) {
    Screen& s = app.screen;
    app.Normal();
    s.Clear();
    for (;;) {
        s.Print("Current Filename: " + app.catalog.names.CatalogBaseName);
        s.NewLine();
        s.NewLine();
        s.Print("Enter drive and file name to use: ");
        std::optional<std::string> typed = ReadLine(app, {.maxLength = 40});
        if (!typed) return Place::MainMenu;
        std::string name = typed->empty() ? std::string("CARDS") : *typed;
        // File names are not case-sensitive for the user: store them in
        // capitals, as the index files are named.
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

        s.NewLine();
        s.Print("SAVING NEW NAME... ");
        const bool valid = TypedCatalogNameIsValid(name);
        s.Print("LENGTH " + std::to_string(name.size()) + " VERIFY " + name + "  ");
        if (valid) {
            StoreCatalogName(app.OpenSettingsFile(), name + ".DAT");
            return Place::RestartPoint;
        }
        s.NewLine();
        s.Print("INVALID FILENAME. ENTER ANOTHER FILENAME.");
        s.NewLine();
        s.NewLine();
    }
}

Place LevelSelection(App& app) {
    Screen& s = app.screen;
    const int code = app.catalog.LevelCode;
    const char* text = code < 2   ? " COLLECTOR"
                       : code < 4 ? " INVESTOR"
                       : code < 6 ? " DETAIL"
                                  : " THERE IS AN ERROR - SELECT A VERSION.";
    app.Normal();
    s.Clear();
    s.Locate(1, 1);
    s.PutChar(kOpenBracket);
    s.Print(" SELECT VERSION ");
    s.PutChar(kCloseBracket);
    s.PrintAt(5, 1, std::string("Current version is:") + text);
    for (const char* line : {"", "F1 - Collector", "", "F3 - Investor", "", "F5 - Detail"}) {
        s.NewLine();
        s.Print(line);
    }
    s.PrintAt(15, 1, "Select One: ");
    s.Locate(15, 13);
    const Key k = app.WaitKey();
    int16_t chosen = 0;
    if (k.Is(key::F1)) chosen = 1;
    if (k.Is(key::F3)) chosen = 3;
    if (k.Is(key::F5)) chosen = 5;
    if (chosen == 0) return Place::SettingsReload;

    RecordFile& mdr = app.OpenMasterFile();
    s.PrintAt(15, 13, " VERSION SELECTED");
    app.DiscardPendingKey();
    StoreLevelCode(mdr, chosen);
    return Place::RestartPoint;
}

}  // namespace cardcat
