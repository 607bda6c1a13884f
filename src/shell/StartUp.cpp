#include "shell/StartUp.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>

#include "app/App.h"
#include "data/Master.h"
#include "data/Settings.h"
#include "errors/ErrorTrap.h"
#include "form/CatalogAccess.h"
#include "form/IndexSet.h"
#include "paint/Painter.h"
#include "shell/Run.h"

namespace cardcat {

namespace {

constexpr uint8_t kMark = 176;                // single-page mode marks
constexpr double kMaxEntryNumber = 16777216;  // 2^24

// A text cut or padded with spaces to exactly `width` characters.
std::string Slot(std::string_view text, size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

struct MenuItem {
    int row;
    Place action;
};

constexpr std::array<MenuItem, 6> kMenu{{
    {5, Place::EntryScreen},
    {7, Place::EditScreen},
    {9, Place::SearchScreenReset},
    {11, Place::HandOff},
    {13, Place::FileNamePrompt},
    {15, Place::LevelSelection},
}};

std::string MenuText(const App& app, int item) {
    switch (item) {
    case 1: return " <1> Make New Entries ";
    case 2: return " <2> Edit An Existing Entry ";
    case 3: return " <3> Search / Printed Reports ";
    case 4: return " <4> Catalog Utilities ";
    case 5: return " <5> File Name [ " + Slot(app.catalog.names.CatalogBaseName, 10) + " ] ";
    default: return " <6> Level [ " + Slot(app.catalog.level.name, 12) + " ] ";
    }
}

void DrawItem(App& app, int item, bool highlighted) {
    if (highlighted)
        app.Reverse();
    else
        app.Normal();
    app.screen.PrintAt(kMenu[item - 1].row, 28, MenuText(app, item));
}

// Another program has the catalog open: say so, and offer another catalog or
// the end of the program, as the trap does for a drive that is not ready.
[[noreturn]] void RefuseCatalogInUse(App& app) {
    Screen& s = app.screen;
    app.CloseAllFiles();
    if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
    app.Normal();
    s.Clear();
    for (const std::string& text :
         {"THE CATALOG " + app.catalog.names.CatalogName + " IS IN USE.", std::string(),
          std::string("Another program has it open, and only one at a time may change a"),
          std::string("catalog. Leave the other program first, or choose another catalog."), std::string(),
          std::string("Push F1 to enter a new drive and filename."), std::string()}) {
        s.Print(text);
        s.NewLine();
    }
    s.Print("Push ESC to exit.");
    for (;;) {
        const Key k = app.WaitKey();
        if (k.Is(key::Escape)) throw Jump{Place::Exit};
        if (!k.Is(key::F1)) continue;
        // A name given goes through the start-up steps again; leaving the
        // prompt without one comes back here, since no catalog is open.
        const Place next = FileNamePrompt(app);
        if (next != Place::MainMenu) throw Jump{next};
        RefuseCatalogInUse(app);
    }
}

// Settings, names, master file and catalog files: the part of start-up that
// every re-entry runs.
void LoadSettingsAndCatalog(App& app) {
    app.DiscardPendingKey();
    LoadedSettings settings;
    LoadSettings(app.OpenSettingsFile(), settings);
    app.indexes.IndexSwitch = settings.IndexSwitch;
    app.indexes.IndexInUse = settings.IndexSwitch;

    app.display.TextColour = settings.TextColour;
    app.display.BackColour = settings.BackColour;
    app.display.BracketColour = settings.TextColour == 15 ? 14 : settings.TextColour;
    app.Normal();

    app.catalog.names = DeriveNames(settings.CatalogName);
    if (TakeCatalog(app) == CatalogAccess::InUse) RefuseCatalogInUse(app);
    ReopenIndexSet(app);

    MasterData master;
    LoadMaster(app.OpenMasterFile(), master);
    Catalog& c = app.catalog;
    c.LevelCode = master.LevelCode;
    c.level = ClassifyLevel(master.LevelCode);
    c.LastEntryNumber = master.LastEntryNumber;
    c.NextEntryNumber = master.NextEntryNumber;
    c.LastSavedEntry = master.LastSavedEntry;
    c.labels = master.labels;
    // The counters are whole numbers that a single-precision float holds
    // exactly; a damaged master file may hold anything, so they are kept to
    // the range of entry numbers a catalog can have.
    app.form.CurrentEntry = static_cast<int64_t>(std::clamp<double>(c.NextEntryNumber, 1, kMaxEntryNumber));
    app.form.EntryCount = static_cast<int64_t>(std::clamp<double>(c.LastEntryNumber, 0, kMaxEntryNumber - 1));

    app.CatalogFile.Close();
    app.CatalogFile.Open(c.names.CatalogName, MainPartSize);
    // A counter beyond the records the catalog file holds is damage: the
    // entries end with the file (a record cut short at its end still counts,
    // so what is left of it is not written over), and the free-slot scan goes
    // on from there.
    const int64_t records = app.CatalogFile.RecordCount();
    app.form.CurrentEntry = std::min(app.form.CurrentEntry, records + 1);
    app.form.EntryCount = std::min(app.form.EntryCount, records);
    if (c.level.page2)
        app.InvestorFile.Open(c.names.InvestorFile, InvestorPartSize);
    else
        app.InvestorFile.Close();
    if (c.level.page3) app.OpenDetailFile();
}

void ToggleColours(App& app) {
    RecordFile& bms = app.OpenSettingsFile();
    const bool toBright = app.display.TextColour == 7;
    app.display.TextColour = toBright ? 15 : 7;
    app.display.BackColour = toBright ? 1 : 0;
    app.DiscardPendingKey();
    StoreColours(bms, static_cast<int16_t>(app.display.TextColour), static_cast<int16_t>(app.display.BackColour));
}

}  // namespace

Place StartUp(App& app, Place entry) {
    Screen& s = app.screen;
    switch (entry) {
    case Place::Start:
        s.Clear();
        s.PrintAt(1, 1, " - FOR SPORTS CARDS - ");
        InstallErrorTrap(app);
        InstallPainter(app);
        app.display.FirstStart = true;
        app.menuReachedSinceStartOver = false;
        [[fallthrough]];
    case Place::RestartPoint:
        app.display.SinglePageMode = false;
        app.DiscardPendingKey();
        [[fallthrough]];
    case Place::DisplaySetup:
        if (!app.display.SinglePageMode) {
            for (int page = 1; page <= 3; ++page) {
                s.SetPages(page, 1);
                s.Clear();
            }
            s.SetPages(1, 1);
        }
        [[fallthrough]];
    case Place::PagesSkipped:
        if (!app.display.FirstStart) s.Print(" - LOADING NEW SETTINGS - ");
        app.display.FirstStart = false;
        // The function keys need no programming: the terminal layer delivers
        // their codes.
        [[fallthrough]];
    case Place::SettingsReload:
    default: LoadSettingsAndCatalog(app); return Place::MainMenu;
    }
}

namespace {

// What a key does at the menu's prompt.
enum class MenuKey {
    Down,           // the next item is highlighted (from item 6 to item 1)
    Up,             // the previous one (from item 1 to item 6)
    Ignore,         // any other extended key
    ToggleColours,  // F1
    SwitchPages,    // F6: single-page mode on or off, and the menu drawn again
    Highlighted,    // Enter: the highlighted item's action
    Item,           // "1" to "6": that item's action
    Leave,          // Escape, also the first code of F10: the exit
    Other,          // " FUNCTION LOADING ", then the input area is cleared again
};

struct MenuKeyRow {
    bool extended;
    uint8_t first, last;  // the codes the row applies to
    MenuKey does;
};

// The first row that matches wins; a key without a row is Other.
constexpr auto kMenuKeys = std::to_array<MenuKeyRow>({
    {true, key::Down, key::Down, MenuKey::Down},
    {true, key::Up, key::Up, MenuKey::Up},
    {true, 0, 255, MenuKey::Ignore},
    {false, key::F1, key::F1, MenuKey::ToggleColours},
    {false, key::F6, key::F6, MenuKey::SwitchPages},
    {false, key::Enter, key::Enter, MenuKey::Highlighted},
    {false, '1', '6', MenuKey::Item},
    {false, key::Escape, key::Escape, MenuKey::Leave},
});

MenuKey MenuKeyFor(Key k) {
    for (const MenuKeyRow& row : kMenuKeys)
        // Is() keeps a typed character from passing for the function key of its code.
        if (row.extended == k.extended && k.code >= row.first && k.code <= row.last && (k.extended || k.Is(k.code)))
            return row.does;
    return MenuKey::Other;
}

// Steps 1 to 8 of the menu: the frame, the items with item 1 highlighted,
// and the prompt.
void DrawMenu(App& app) {
    Screen& s = app.screen;
    if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
    app.Normal();
    app.form.CurrentPage = 1;
    app.form.ScreenMode = ScreenMode::Entry;
    app.form.ClearPagePainted();
    app.form.ResetRunningTotal();
    // Every screen starts with an empty form; a screen left by a jump
    // (Escape while an entry loads) may not have emptied it.
    app.form.grid.ClearAll();

    s.Clear();
    s.Locate(1, 1);
    s.Print(std::string(22, static_cast<char>(glyph::Bar)));
    s.Print("  F O R   S P O R T S   C A R D S  ");
    s.Print(std::string(22, static_cast<char>(glyph::Bar)));

    app.Reverse();
    s.PrintAt(25, 1, " F1 - TOGGLE COLOR ");
    s.PrintAt(25, 33, " INDEX [     ] ");
    s.PrintAt(25, 42, app.indexes.IndexInUse ? "ON " : "OFF");
    s.PrintAt(25, 69, " F10 - DOS ");

    DrawItem(app, 1, true);
    for (int item = 2; item <= 4; ++item) DrawItem(app, item, false);
    if (app.display.SinglePageMode) {
        s.Locate(1, 2);
        s.PutChar(kMark);
        s.Locate(1, 78);
        s.PutChar(kMark);
    }
    DrawItem(app, 5, false);
    DrawItem(app, 6, false);
    app.search.SearchStart = 1;

    app.Normal();
    s.PrintAt(18, 30, "Select a function: ");
}

}  // namespace

Place MainMenu(App& app) {
    Screen& s = app.screen;
    // F10 is Escape then Enter. Every screen that leaves for the menu on
    // Escape leaves on F10 too, and the Enter would then choose the first
    // item: the menu is reached with nothing chosen, however it was left.
    app.DropF10Enter();
    app.menuReachedSinceStartOver = true;
    DrawMenu(app);
    int highlighted = 1;
    for (bool clearInput = true;;) {
        if (clearInput) s.PrintAt(18, 48, std::string(30, ' '));
        clearInput = false;
        s.Locate(18, 48);
        s.ShowCursor(true);
        s.CursorShape(4, 7);
        app.Normal();
        const Key k = app.WaitKey();
        const MenuKey does = MenuKeyFor(k);
        switch (does) {
        case MenuKey::Down:
        case MenuKey::Up:
            DrawItem(app, highlighted, false);
            highlighted = does == MenuKey::Down ? (highlighted % 6) + 1 : ((highlighted + 4) % 6) + 1;
            DrawItem(app, highlighted, true);
            app.Normal();
            continue;
        case MenuKey::Ignore: continue;
        case MenuKey::ToggleColours: ToggleColours(app); return Place::SettingsReload;
        case MenuKey::SwitchPages:
            app.display.SinglePageMode = !app.display.SinglePageMode;
            return Place::MainMenu;  // drawn again from its first step
        default: break;
        }
        s.PrintAt(18, 48, " FUNCTION LOADING ");
        switch (does) {
        case MenuKey::Highlighted: return kMenu[highlighted - 1].action;
        case MenuKey::Item: return kMenu[k.code - '1'].action;
        case MenuKey::Leave: return Place::Exit;
        default: clearInput = true;  // anything else: clear the input area and wait again
        }
    }
}

Place ExitProgram(App& app) {
    app.trapReplaced = true;
    Screen& s = app.screen;
    s.SetPages(0, 0);
    app.Normal();
    s.Clear();
    s.PrintAt(1, 1, FinishedLine);
    app.CloseAllFiles();
    return Place::Exit;
}

namespace {

// Why the utilities program at `path` cannot be started, or nothing when it
// looks like a program that can be.
std::string UtilityProblem(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(st)) return "was not found.";
    if (!std::filesystem::is_regular_file(st)) return "is not a program file.";
    if (::access(path.c_str(), X_OK) != 0) return "may not be run (it is not executable).";
    return {};
}

// Says that the utilities program did not start, and waits for a key.
void ShowUtilityProblem(App& app, const std::filesystem::path& path, const std::string& problem) {
    Screen& s = app.screen;
    if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
    app.Normal();
    s.Clear();
    auto line = [&s](const std::string& text) {
        s.Print(text);
        s.NewLine();
    };
    line("THE CATALOG UTILITIES CANNOT BE STARTED.");
    line("");
    line(std::string("The program ") + UtilityProgramName + " " + problem);
    line("It was looked for as " + path.string());
    line("");
    line("Your catalog and its files are unchanged.");
    line("");
    s.Print("Push any key to return to the menu... ");
    (void)app.WaitKey();
}

}  // namespace

Place HandOffToUtility(App& app) {
    app.screen.PrintAt(20, 48, " LOADING LIBRARY UTILITIES  ");
    const std::filesystem::path utility = app.ProgramDir() / UtilityProgramName;
    // A utilities program that is missing or cannot be run is not a fault of
    // the catalog: say what was looked for and stay with the same catalog,
    // before anything is written or closed.
    if (const std::string problem = UtilityProblem(utility); !problem.empty()) {
        ShowUtilityProblem(app, utility, problem);
        return Place::MainMenu;
    }
    StoreHandOffMarker(app.OpenSettingsFile(), HandOffMarker);
    app.CloseAllFiles();
    // What the menu shows now (" FUNCTION LOADING ", " LOADING LIBRARY
    // UTILITIES ") is sent before this program is replaced.
    app.term.Flush(app.screen);
    return Place::HandOff;
}

Place HandOffFailed(App& app) {
    ShowUtilityProblem(app, app.ProgramDir() / UtilityProgramName, app.handOffFailure);
    // The files were closed for the hand-off and the marker set: the reload
    // opens them again and sets the marker back to 0.
    return Place::SettingsReload;
}

}  // namespace cardcat
