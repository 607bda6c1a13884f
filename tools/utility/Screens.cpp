#include "tools/utility/Screens.h"

#include <algorithm>

#include "data/Settings.h"
#include "index/IndexKeys.h"
#include "platform/Keys.h"
#include "tools/utility/ExchangeItems.h"

namespace cardcat::utility {

namespace {

constexpr uint8_t kBar = 178;    // title bars
constexpr uint8_t kFull = 219;   // progress bar, done
constexpr uint8_t kEmpty = 176;  // progress bar, to do
constexpr int kMenuColumn = 28;
constexpr int kPromptRow = 18;
constexpr int kMessageRow = 21;
constexpr int kBarColumn = 11, kBarWidth = 60;

std::string Slot(std::string_view text, size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

void Centred(Screen& s, int row, std::string_view text) {
    const int col = std::max(1, static_cast<int>((80 - text.size()) / 2) + 1);
    s.PrintAt(row, col, text.substr(0, 80));
}

// Clears a row (in normal colours) and prints `text` from column 1.
void Line(Utility& u, int row, std::string_view text) {
    u.app.Normal();
    u.app.screen.PrintAt(row, 1, Slot(text, 80).substr(0, 79));
}

void ToggleColours(Utility& u) {
    App& app = u.app;
    const bool toBright = app.display.TextColour == 7;
    app.display.TextColour = toBright ? 15 : 7;
    app.display.BackColour = toBright ? 1 : 0;
    StoreColours(app.OpenSettingsFile(), static_cast<int16_t>(app.display.TextColour),
                 static_cast<int16_t>(app.display.BackColour));
}

}  // namespace

// Reads one key. F10 arrives as Escape with its Enter already waiting: after
// an Escape that Enter is dropped, so that F10 never also chooses a menu item
// or starts an edit.
Key ReadKey(Utility& u) {
    const Key k = u.app.WaitKey();
    if (k.Is(key::Escape)) u.app.DropF10Enter();
    return k;
}

namespace {

// Runs a menu action; a file failure is reported on the screen.
std::string Guarded(Utility& u, const std::function<std::string(Utility&)>& action) {
    try {
        return action(u);
    } catch (const FileFailure& e) {
        u.app.CloseAllFiles();
        u.app.Normal();
        u.app.screen.Clear();
        Line(u, 5, "A catalog file could not be used:");
        Line(u, 6, e.what());
        WaitForMenu(u, 8);
    }
    return "";
}

// Finished work: a line and, when the index switch is off, a reminder.
void SwitchReminder(Utility& u, int row) {
    if (!StoredIndexSwitch(u)) Line(u, row, "The index switch is OFF: menu item 2 switches it on.");
}

// Shown instead of the work when the catalog's index files cannot be named.
bool RefuseUnusable(Utility& u) {
    const std::string why = IndexFilesUnusable(u);
    if (why.empty()) return false;
    App& app = u.app;
    app.Normal();
    app.screen.Clear();
    // The catalog program's own words for a digit in the name.
    Line(u, 5, "You are using filename: " + app.catalog.names.CatalogName);
    Line(u, 7, why);
    WaitForMenu(u, 9);
    return true;
}

}  // namespace

void DrawFrame(Utility& u, std::string_view heading) {
    App& app = u.app;
    Screen& s = app.screen;
    app.Normal();
    s.ShowCursor(false);
    s.Clear();
    s.Locate(1, 1);
    s.Print(std::string(20, static_cast<char>(kBar)));
    s.Print("  C A T A L O G   U T I L I T I E S  ");
    s.Print(std::string(21, static_cast<char>(kBar)));
    Centred(s, 2, "CATALOG: " + app.catalog.names.CatalogName + "     LEVEL: " + std::string(app.catalog.level.name));
    if (!heading.empty()) {
        app.Reverse();
        Centred(s, 3, " " + std::string(heading) + " ");
        app.Normal();
    }
}

void DrawKeyLine(Utility& u, const std::vector<std::pair<int, std::string>>& captions) {
    App& app = u.app;
    app.Normal();
    app.screen.PrintAt(25, 1, std::string(79, ' '));
    app.Reverse();
    for (const auto& [col, text] : captions) app.screen.PrintAt(25, col, text);
    app.Normal();
}

void WaitForMenu(Utility& u, int row) {
    u.app.Normal();
    u.app.screen.PrintAt(row, 1, "Push any key for menu... ");
    u.app.screen.ShowCursor(true);
    (void)ReadKey(u);
    u.app.screen.ShowCursor(false);
}

void WithProgress(Utility& u, const std::string& what,
                  const std::function<void(const std::function<bool(const IndexBuildProgress&)>&)>& work) {
    App& app = u.app;
    Screen& s = app.screen;
    DrawKeyLine(u, {{1, " ESC - STOP "}});
    app.Normal();
    s.PrintAt(11, kBarColumn, std::string(kBarWidth, static_cast<char>(kEmpty)));
    int shown = -1;
    bool stop = false;
    work([&](const IndexBuildProgress& p) {
        // The scan counts for two thirds of the work, laying out the keys for the rest.
        double done = 0;
        if (p.entriesTotal > 0)
            done = 2.0 / 3.0 * static_cast<double>(p.entriesRead) / static_cast<double>(p.entriesTotal);
        if (p.keysTotal > 0)
            done = 2.0 / 3.0 + static_cast<double>(p.keysWritten) / static_cast<double>(p.keysTotal) / 3.0;
        if (p.entriesTotal == 0 && p.keysTotal == 0) done = 0;
        const int cells = std::clamp(static_cast<int>(done * kBarWidth), 0, kBarWidth);
        if (cells != shown) {
            s.PrintAt(11, kBarColumn, std::string(static_cast<size_t>(cells), static_cast<char>(kFull)));
            shown = cells;
        }
        const std::string count = p.keysTotal == 0
                                      ? Grouped(p.entriesRead) + " of " + Grouped(p.entriesTotal) + " entries read"
                                      : Grouped(p.entriesTotal) + " entries read, " + Grouped(p.keysWritten) + " of " +
                                            Grouped(p.keysTotal) + " keys " + what;
        s.PrintAt(13, kBarColumn, Slot(count, kBarWidth));
        while (auto k = app.PollKey())
            if (k->Is(key::Escape)) stop = true;
        return !stop;
    });
    DrawKeyLine(u, {});
}

// ---------------------------------------------------------------------------
// Build

std::string BuildScreen(Utility& u) {
    if (std::string busy = TakeCatalogForWriting(u); !busy.empty()) return busy;
    if (RefuseUnusable(u)) return "";
    App& app = u.app;
    DrawFrame(u, "BUILD / REBUILD THE INDEXES");
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        Line(u, 5 + slot,
             "          " + Slot(IndexSlots[slot].expression, 9) + u.indexNames.IndexFileName[slot] + ".NDX");
    }
    IndexBuildResult r;
    WithProgress(u, "written", [&](const auto& progress) { r = BuildIndexes(u, progress); });
    app.Normal();
    switch (r.outcome) {
    case IndexBuildResult::Outcome::Built:
        Line(u, 16,
             "The indexes are built: " + Counted(r.entries, "entry", "entries") + ", " +
                 Counted(r.keys[0] + r.keys[1] + r.keys[2], "key", "keys") + ".");
        SwitchReminder(u, 18);
        break;
    case IndexBuildResult::Outcome::Stopped: Line(u, 16, "Stopped: the index files are as they were."); break;
    case IndexBuildResult::Outcome::Failed:
        Line(u, 16, "The indexes could not be built:");
        Line(u, 17, r.message);
        Line(u, 18, "The index files are as they were.");
        break;
    }
    WaitForMenu(u, 20);
    return "";
}

// ---------------------------------------------------------------------------
// Switch

std::string SwitchIndex(Utility& u) {
    if (std::string busy = TakeCatalogForWriting(u); !busy.empty()) return busy;
    const bool on = !StoredIndexSwitch(u);
    StoreIndexSwitchSetting(u, on);
    if (on && !IndexFilesExist(u)) return "The index files do not exist yet: item 1 builds them.";
    return "";
}

// ---------------------------------------------------------------------------
// Check

std::string CheckScreen(Utility& u) {
    if (RefuseUnusable(u)) return "";
    App& app = u.app;
    DrawFrame(u, "CHECK THE INDEXES");
    IndexAuditResult r;
    WithProgress(u, "compared", [&](const auto& progress) { r = CheckIndexes(u, progress); });
    switch (r.outcome) {
    case IndexAuditResult::Outcome::Agrees:
        Line(u, 16,
             "The index files agree with the catalog: " + Counted(r.entries, "active entry", "active entries") + ".");
        SwitchReminder(u, 18);
        WaitForMenu(u, 20);
        return "";
    case IndexAuditResult::Outcome::Stopped:
        Line(u, 16, "The check was stopped.");
        WaitForMenu(u, 20);
        return "";
    case IndexAuditResult::Outcome::Failed:
        Line(u, 16, "The check could not be made:");
        Line(u, 17, r.message);
        WaitForMenu(u, 20);
        return "";
    case IndexAuditResult::Outcome::Disagrees: break;
    }
    DrawFrame(u, "CHECK THE INDEXES");
    for (size_t i = 0; i < r.first.size() && i < 20; ++i) Line(u, 4 + static_cast<int>(i), r.first[i]);
    const std::string count = Grouped(r.disagreements) + (r.disagreements == 1 ? " disagreement" : " disagreements");
    Line(u, 24, count + ". Rebuild the indexes now (Y/N)? ");
    app.screen.ShowCursor(true);
    for (;;) {
        const Key k = ReadKey(u);
        if (k.Is('Y') || k.Is('y')) return BuildScreen(u);
        if (k.Is('N') || k.Is('n') || k.Is(key::Escape)) return "";
    }
}

// ---------------------------------------------------------------------------
// Labels

namespace {

constexpr int kLabelTop = 6;
constexpr int kLabelColumn = 31;

void DrawLabel(Utility& u, int index, bool highlighted) {
    App& app = u.app;
    Screen& s = app.screen;
    const int row = kLabelTop + index - 1;
    app.Normal();
    std::string number = std::to_string(index);
    s.PrintAt(row, 4, Slot(std::string(index < 10 ? " " : "") + number, 3));
    s.PrintAt(row, 8, Slot(std::string(LabelField(index)) + " (page " + std::to_string(LabelPage(index)) + ")", 22));
    if (highlighted) app.Reverse();
    s.PrintAt(row, kLabelColumn, "[" + app.catalog.labels.text[index] + "]");
    app.Normal();
    s.PrintAt(row, kLabelColumn + LabelWidth[index] + 2, std::string(15 - LabelWidth[index], ' '));
    s.PrintAt(row, 48, Slot(DefaultLabel[index], 14));
    const bool shown = LabelPage(index) == 1 || (LabelPage(index) == 2 && app.catalog.level.page2) ||
                       (LabelPage(index) == 3 && app.catalog.level.page3);
    s.PrintAt(row, 64, shown ? "yes" : "no ");
}

// Edits label `index` in place; stores it on Enter, leaves it on Escape.
void EditLabel(Utility& u, int index) {
    App& app = u.app;
    Screen& s = app.screen;
    const int row = kLabelTop + index - 1;
    const size_t width = static_cast<size_t>(LabelWidth[index]);
    std::string text = app.catalog.labels.text[index];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    Line(u, 20, "Type the new label and press Enter; Escape keeps the old one.");
    bool first = true;  // the first character typed replaces the whole label
    for (;;) {
        app.Reverse();
        s.PrintAt(row, kLabelColumn + 1, Slot(text, width));
        app.Normal();
        s.Locate(row, kLabelColumn + 1 + static_cast<int>(std::min(text.size(), width - 1)));
        s.ShowCursor(true);
        const Key k = ReadKey(u);
        if (k.Is(key::Enter)) {
            StoreLabelText(u, index, text);
            break;
        }
        if (k.Is(key::Escape)) break;
        if (k.Is(key::Backspace) || k.IsScan(key::Left)) {
            if (!text.empty()) text.pop_back();
            first = false;
            continue;
        }
        if (k.extended || k.code < 32 || k.code == 127) continue;
        if (first) text.clear();
        first = false;
        if (text.size() >= width) {
            s.Beep();
            continue;
        }
        text.push_back(static_cast<char>(k.code));
    }
    s.ShowCursor(false);
    Line(u, 20, "");
}

}  // namespace

std::string LabelScreen(Utility& u) {
    if (std::string busy = TakeCatalogForWriting(u); !busy.empty()) return busy;
    App& app = u.app;
    DrawFrame(u, "FIELD LABELS");
    app.Normal();
    app.screen.PrintAt(5, 4, "#  FIELD                  LABEL            DEFAULT         SHOWN");
    int current = 1;
    for (int i = 1; i <= LabelCount; ++i) DrawLabel(u, i, i == current);
    Line(u, 18, "   Up and Down choose a label; Enter changes it, F2 gives it its default.");
    DrawKeyLine(u, {{1, " ENTER - CHANGE "}, {19, " F2 - DEFAULT "}, {69, " ESC - MENU "}});
    for (;;) {
        app.screen.ShowCursor(false);
        const Key k = ReadKey(u);
        if (k.Is(key::Escape)) return "";
        if (k.IsScan(key::Up) || k.IsScan(key::Down)) {
            DrawLabel(u, current, false);
            current = k.IsScan(key::Down) ? current % LabelCount + 1 : (current + LabelCount - 2) % LabelCount + 1;
            DrawLabel(u, current, true);
        } else if (k.Is(key::Enter)) {
            EditLabel(u, current);
            DrawLabel(u, current, true);
        } else if (k.Is(key::F2)) {
            StoreLabelText(u, current, DefaultLabel[current]);
            DrawLabel(u, current, true);
        }
    }
}

// ---------------------------------------------------------------------------
// Menu

const std::vector<MenuItem>& MenuItems() {
    static const std::vector<MenuItem> kItems{
        {[](Utility&) { return std::string("Build / Rebuild The Indexes"); }, BuildScreen},
        {[](Utility& u) { return std::string("Index Switch [ ") + (StoredIndexSwitch(u) ? "ON " : "OFF") + " ]"; },
         SwitchIndex},
        {[](Utility&) { return std::string("Check The Indexes"); }, CheckScreen},
        {[](Utility&) { return std::string("Field Labels"); }, LabelScreen},
        {[](Utility&) { return std::string("Export To A CSV File"); }, ExportScreen},
        {[](Utility&) { return std::string("Import From A CSV File"); }, ImportScreen},
        {[](Utility&) { return std::string("Back Up The Catalog"); }, BackupScreen},
        {[](Utility&) { return std::string("Restore From A Backup"); }, RestoreScreen},
        {[](Utility&) { return std::string("Cards Entered More Than Once"); }, DuplicatesScreen},
    };
    return kItems;
}

namespace {

std::string LeaveText(const Utility& u) { return u.handedOff ? "Back To The Catalog" : "Leave The Utilities"; }

// The key that chooses item `i` (from 0): 1 to 9, then 0.
char ItemKey(size_t i) { return i < 9 ? static_cast<char>('1' + i) : '0'; }

struct MenuLayout {
    int top = 5;
    int step = 2;
    int Row(size_t i) const { return top + static_cast<int>(i) * step; }
};

}  // namespace

void RunMenu(Utility& u) {
    App& app = u.app;
    Screen& s = app.screen;
    const std::vector<MenuItem>& items = MenuItems();
    const size_t count = items.size() + 1;  // and "leave"
    const MenuLayout layout{5, count <= 6 ? 2 : 1};
    size_t highlighted = 0;
    std::string message;
    for (;;) {
        std::vector<std::string> texts;
        Guarded(u, [&](Utility&) {
            for (const MenuItem& item : items) texts.push_back(item.text(u));
            return std::string();
        });
        texts.resize(items.size());
        texts.push_back(LeaveText(u));

        DrawFrame(u, "");
        auto draw = [&](size_t i, bool on) {
            if (on)
                app.Reverse();
            else
                app.Normal();
            s.PrintAt(layout.Row(i), kMenuColumn, " <" + std::string(1, ItemKey(i)) + "> " + texts[i] + " ");
            app.Normal();
        };
        for (size_t i = 0; i < count; ++i) draw(i, i == highlighted);
        DrawKeyLine(u, {{1, " F1 - TOGGLE COLOR "},
                        {33, std::string(" INDEX [ ") + (app.indexes.IndexSwitch ? "ON " : "OFF") + " ] "},
                        {u.handedOff ? 66 : 67, u.handedOff ? " F10 - CATALOG " : " F10 - LEAVE "}});
        app.Normal();
        if (!message.empty()) Centred(s, kMessageRow, message);
        message.clear();
        s.PrintAt(kPromptRow, 30, "Select a function: ");

        std::optional<size_t> chosen;
        while (!chosen) {
            s.Locate(kPromptRow, 49);
            s.ShowCursor(true);
            const Key k = ReadKey(u);
            if (k.IsScan(key::Down) || k.IsScan(key::Up)) {
                draw(highlighted, false);
                highlighted = k.IsScan(key::Down) ? (highlighted + 1) % count : (highlighted + count - 1) % count;
                draw(highlighted, true);
            } else if (k.Is(key::Escape)) {
                return;
            } else if (k.Is(key::F1)) {
                Guarded(u, [](Utility& v) {
                    ToggleColours(v);
                    return std::string();
                });
                break;
            } else if (k.Is(key::Enter)) {
                chosen = highlighted;
            } else if (!k.extended) {
                for (size_t i = 0; i < count; ++i)
                    if (k.code == static_cast<uint8_t>(ItemKey(i))) chosen = i;
            }
        }
        if (!chosen) continue;
        if (*chosen + 1 == count) return;
        highlighted = *chosen;
        s.ShowCursor(false);
        message = Guarded(u, items[*chosen].run);
    }
}

}  // namespace cardcat::utility
