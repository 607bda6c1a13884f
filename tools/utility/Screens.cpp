/*
 * Draws the utilities' full-screen menu and runs what is chosen from it, among it the index and
 * label screens, on an 80-column screen of 25 rows addressed from row 1, column 1. RunMenu loops:
 * it draws the items, passes each key to the first matching row of a key table, runs the chosen
 * action and shows the line that action returns under the next menu. Actions run inside Guarded,
 * so a catalog file failure ends in a message and a return to the menu. An action that writes
 * first asks for the catalog and gives up with the refusal as its line. The long index jobs report
 * through WithProgress, whose callback both moves the bar and carries Escape back to the work.
 */
#include "tools/utility/Screens.h"

#include <algorithm>

#include "data/Settings.h"
#include "index/IndexKeys.h"
#include "platform/Keys.h"
#include "tools/utility/CollectorItems.h"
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

// Cuts or pads to exactly `width` characters, so that printing the result also wipes a longer text
// left in the same place.
std::string Slot(std::string_view text, size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

void Centred(Screen& s, int row, std::string_view text) {
    // A text of 10 characters starts at column 70 / 2 + 1 = 36; one of 80 starts at column 1, and
    // more than 80 are cut off.
    const int col = std::max(1, static_cast<int>((80 - text.size()) / 2) + 1);
    s.PrintAt(row, col, text.substr(0, 80));
}

// Switches between 7 on 0 and 15 on 1. Only the text colour is tested, so a pair set elsewhere
// with another text colour goes to 7 on 0. The display changes before the settings file is opened:
// if storing fails, the new colours still hold for this run.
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
    // Only FileFailure is caught here; other exceptions pass through. The files are closed before
    // anything is drawn, and the empty result leaves no line under the menu, since the failure has
    // already been shown and answered with a key.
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
    // True means that the refusal was shown and a key pressed: the caller then returns at once.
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

// Clears the whole screen, so it comes before anything else a screen draws. Rows 1 to 3 belong to
// the frame; an empty heading leaves row 3 blank.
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
    // Blanks the old captions first, so an empty list simply clears the row.
    app.screen.PrintAt(25, 1, std::string(79, ' '));
    app.Reverse();
    for (const auto& [col, text] : captions) app.screen.PrintAt(25, col, text);
    app.Normal();
}

// Reads through ReadKey, so that leaving with F10 does not let its Enter choose an item on the
// menu that follows.
void WaitForMenu(Utility& u, int row) {
    u.app.Normal();
    u.app.screen.PrintAt(row, 1, "Push any key for menu... ");
    u.app.screen.ShowCursor(true);
    (void)ReadKey(u);
    u.app.screen.ShowCursor(false);
}

void Line(Utility& u, int row, std::string_view text) {
    u.app.Normal();
    // The padding to 79 columns erases what stood on the row; an empty text clears it.
    u.app.screen.PrintAt(row, 1, Slot(text, 79));
}

// Prints from `row` to `lastRow` at most and gives back the next free row; text that does not fit
// by then is dropped.
int Wrapped(Utility& u, int row, std::string_view text, int lastRow) {
    while (!text.empty() && row <= lastRow) {
        // The search covers 80 characters, one more than a line holds, so that a word ending
        // exactly in column 79 is kept whole when a space follows it.
        size_t cut = text.size() <= 79 ? text.size() : text.substr(0, 80).rfind(' ');
        // With no space to break at, or only a leading one, the text is cut hard: a word of 100
        // characters gives lines of 79 and 21. A cut of 0 would print blank rows and make no
        // headway.
        if (cut == std::string_view::npos || cut == 0) cut = std::min<size_t>(79, text.size());
        Line(u, row++, text.substr(0, cut));
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
    return row;
}

ProgressBar::ProgressBar(Utility& u) : u_(u) {
    DrawKeyLine(u, {{1, " ESC - STOP "}});
    u.app.Normal();
    u.app.screen.PrintAt(11, kBarColumn, std::string(kBarWidth, static_cast<char>(kEmpty)));
}

// Called by the work again and again; false tells it to stop. Once Escape has been seen, every
// later call answers false too.
bool ProgressBar::Show(double fraction, std::string_view count) {
    Screen& s = u_.app.screen;
    // The clamp keeps a fraction outside 0 to 1 within the bar's 60 cells; 0.5 fills 30. Cells are
    // printed only when their number changes, and a smaller number would not blank those already
    // filled.
    const int cells = std::clamp(static_cast<int>(fraction * kBarWidth), 0, kBarWidth);
    if (cells != shown_) {
        s.PrintAt(11, kBarColumn, std::string(static_cast<size_t>(cells), static_cast<char>(kFull)));
        shown_ = cells;
    }
    s.PrintAt(13, kBarColumn, Slot(count, kBarWidth));
    // Empties the key queue instead of reading one key: Escape is found behind other keys, and the
    // keys typed meanwhile do not answer the prompt that follows the work.
    while (auto k = u_.app.PollKey())
        if (k->Is(key::Escape)) stopped_ = true;
    return !stopped_;
}

// `work` gets a callback that is valid only while this call runs, as it refers to the bar here.
// `what` ends the count line, as in "keys written" or "keys compared".
void WithProgress(Utility& u, const std::string& what,
                  const std::function<void(const std::function<bool(const IndexBuildProgress&)>&)>& work) {
    ProgressBar bar(u);
    work([&](const IndexBuildProgress& p) {
        // The scan counts for two thirds of the work, laying out the keys for the rest.
        double done = 0;
        // A total of 0 is skipped, which also avoids dividing by it. With 750 of 1,000 entries
        // read, the bar is about half full.
        if (p.entriesTotal > 0)
            done = 2.0 / 3.0 * static_cast<double>(p.entriesRead) / static_cast<double>(p.entriesTotal);
        // Once the keys' total is known, this replaces the scan's figure: 300 of 600 keys give 2/3
        // + 1/6, five sixths of the bar.
        if (p.keysTotal > 0)
            done = 2.0 / 3.0 + static_cast<double>(p.keysWritten) / static_cast<double>(p.keysTotal) / 3.0;
        return bar.Show(done, p.keysTotal == 0
                                  ? Grouped(p.entriesRead) + " of " + Grouped(p.entriesTotal) + " entries read"
                                  : Grouped(p.entriesTotal) + " entries read, " + Grouped(p.keysWritten) + " of " +
                                        Grouped(p.keysTotal) + " keys " + what);
    });
    // The work is over, so the caption offering Escape is removed.
    DrawKeyLine(u, {});
}

// ---------------------------------------------------------------------------
// Build

std::string BuildScreen(Utility& u) {
    // Asked before anything is drawn, because a refusal is shown as the menu's line and not on a
    // screen of its own.
    if (std::string busy = TakeCatalogForWriting(u); !busy.empty()) return busy;
    if (RefuseUnusable(u)) return "";
    App& app = u.app;
    DrawFrame(u, "BUILD / REBUILD THE INDEXES");
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        Line(u, 5 + slot,
             "          " + Slot(IndexSlots[slot].expression, 9) + u.indexNames.IndexFileName[slot] + ".NDX");
    }
    // Another catalog of the folder that maps to the same files.
    if (const std::string warning = SharedIndexWarning(u, true); !warning.empty())
        Wrapped(u, 8, "Warning: " + warning, 9);
    IndexBuildResult r;
    // WithProgress returns nothing, so the lambda keeps the outcome in `r`. The warning above ends
    // at row 9 at the latest, clear of the bar on row 11 and the count on row 13.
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
    // `on` is the new state, the opposite of the stored one.
    const bool on = !StoredIndexSwitch(u);
    // Stored before the files are looked at: the lines returned below inform the user but do not
    // undo the switch.
    StoreIndexSwitchSetting(u, on);
    if (on && !IndexFilesExist(u)) return "The index files do not exist yet: item 1 builds them.";
    if (on) {
        if (const std::string warning = SharedIndexWarning(u, false); !warning.empty()) return "Warning: " + warning;
    }
    return "";
}

// ---------------------------------------------------------------------------
// Check

std::string CheckScreen(Utility& u) {
    // The check itself does not ask for the catalog for writing; if the user then wants a rebuild,
    // BuildScreen asks for it.
    if (RefuseUnusable(u)) return "";
    App& app = u.app;
    DrawFrame(u, "CHECK THE INDEXES");
    IndexAuditResult r;
    WithProgress(u, "compared", [&](const auto& progress) { r = CheckIndexes(u, progress); });
    // Three outcomes end here with a line and a key; only a disagreement goes on to the list and
    // the question.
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
    // A fresh frame clears the bar and count to make room for the list: at most 20 lines, on rows
    // 4 to 23, with the question on row 24.
    DrawFrame(u, "CHECK THE INDEXES");
    for (size_t i = 0; i < r.first.size() && i < 20; ++i) Line(u, 4 + static_cast<int>(i), r.first[i]);
    // The count is the audit's own total, not the number of lines listed.
    const std::string count = Grouped(r.disagreements) + (r.disagreements == 1 ? " disagreement" : " disagreements");
    Line(u, 24, count + ". Rebuild the indexes now (Y/N)? ");
    app.screen.ShowCursor(true);
    for (;;) {
        const Key k = ReadKey(u);
        // The rebuild's result becomes this screen's result, so a refusal still reaches the menu.
        // Keys other than Y, N and Escape are ignored.
        if (k.Is('Y') || k.Is('y')) return BuildScreen(u);
        if (k.Is('N') || k.Is('n') || k.Is(key::Escape)) return "";
    }
}

// ---------------------------------------------------------------------------
// Labels

namespace {

constexpr int kLabelTop = 6;
constexpr int kLabelColumn = 31;

// Draws one row of the list. Labels are numbered from 1, so label 1 stands on row 6; called again,
// it refreshes the row after an edit or a move.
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
    // Blanks the gap between the closing bracket and the default in column 48. For a width of 10
    // that is 5 spaces, columns 43 to 47. The widths must not exceed 15, or the count would be
    // negative.
    s.PrintAt(row, kLabelColumn + LabelWidth[index] + 2, std::string(15 - LabelWidth[index], ' '));
    s.PrintAt(row, 48, Slot(DefaultLabel[index], 14));
    // Page 1 is shown at every level; pages 2 and 3 only where the catalog's level has them.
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
    // A copy is edited, so Escape has nothing to undo. Its trailing blanks go, or Backspace would
    // first eat invisible padding and a short label would already count as full.
    std::string text = app.catalog.labels.text[index];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    Line(u, 20, "Type the new label and press Enter; Escape keeps the old one.");
    bool first = true;  // the first character typed replaces the whole label
    for (;;) {
        app.Reverse();
        s.PrintAt(row, kLabelColumn + 1, Slot(text, width));
        app.Normal();
        // A full label keeps the cursor on its last cell instead of on the closing bracket: at
        // width 10, column 41 and not 42.
        s.Locate(row, kLabelColumn + 1 + static_cast<int>(std::min(text.size(), width - 1)));
        s.ShowCursor(true);
        const Key k = ReadKey(u);
        // Enter passes on the text as it stands, also when it is unchanged or empty.
        if (k.Is(key::Enter)) {
            StoreLabelText(u, index, text);
            break;
        }
        if (k.Is(key::Escape)) break;
        // Left deletes just as Backspace does. Either one means that the old label is being
        // amended, so the next character is added to it instead of replacing it.
        if (k.Is(key::Backspace) || k.IsScan(key::Left)) {
            if (!text.empty()) text.pop_back();
            first = false;
            continue;
        }
        // Ignores extended keys, control characters and Delete's code 127; codes from 128 up are
        // accepted.
        if (k.extended || k.code < 32 || k.code == 127) continue;
        // This comes before the width test: a label that is already full can then be replaced by
        // typing, where the other order would only beep.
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
    // Asked on entry, since both Enter and F2 write to the catalog's settings from here.
    if (std::string busy = TakeCatalogForWriting(u); !busy.empty()) return busy;
    App& app = u.app;
    DrawFrame(u, "FIELD LABELS");
    app.Normal();
    app.screen.PrintAt(5, 5, "#  FIELD                  LABEL            DEFAULT         SHOWN");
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
            // Wraps at both ends with labels counted from 1: Down on the last gives 0 + 1 = 1, and
            // Up on the first gives LabelCount - 1 + 1, the last.
            current = k.IsScan(key::Down) ? current % LabelCount + 1 : (current + LabelCount - 2) % LabelCount + 1;
            DrawLabel(u, current, true);
        } else if (k.Is(key::Enter)) {
            EditLabel(u, current);
            DrawLabel(u, current, true);
        } else if (k.Is(key::F2)) {
            // The default is stored at once, without a question.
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
        {[](Utility&) { return std::string("Set Checklist And Want List"); }, ChecklistScreen},
        {[](Utility&) { return std::string("Statistics"); }, StatsScreen},
        {[](Utility&) { return std::string("Price Update"); }, RevalueScreen},
        {[](Utility&) { return std::string("A Page To Share"); }, PublishScreen},
    };
    return kItems;
}

namespace {

std::string LeaveText(const Utility& u) { return u.handedOff ? "Back To The Catalog" : "Leave The Utilities"; }

// The key that chooses item `i` (from 0) of `count`: 1 to 9, then A, B, ...;
// the last item (leave) is always 0.
char ItemKey(size_t i, size_t count) {
    if (i + 1 == count) return '0';
    return i < 9 ? static_cast<char>('1' + i) : static_cast<char>('A' + (i - 9));
}

struct MenuLayout {
    int top = 5;
    int step = 2;
    int Row(size_t i) const { return top + static_cast<int>(i) * step; }
};

}  // namespace

namespace {

// The menu while it waits for a key: what is shown and what was chosen.
struct MenuState {
    Utility& u;
    size_t count;  // the items and "leave"
    size_t highlighted = 0;
    std::optional<size_t> chosen;
    std::function<void(size_t, bool)> draw;  // item i, highlighted or not
};

// What the menu does after a key.
enum class MenuNext { Wait, Redraw, Run, Leave };

// The functions are plain pointers without captures, so all state reaches them through `m`. The
// order of the rows matters: the last one takes any key that is not extended, and Enter and Escape
// must be tested before it.
struct MenuKey {
    bool (*matches)(const Key& k);
    MenuNext (*act)(MenuState& m, const Key& k);
};

// The menu's keys, the first that matches acting; others are ignored.
constexpr MenuKey kMenuKeys[] = {
    {[](const Key& k) { return k.IsScan(key::Down) || k.IsScan(key::Up); },
     [](MenuState& m, const Key& k) {
         m.draw(m.highlighted, false);
         // Adding count - 1 moves up by one without going below zero, which an unsigned number
         // cannot do: from 0 of 14 it gives 13.
         m.highlighted = k.IsScan(key::Down) ? (m.highlighted + 1) % m.count : (m.highlighted + m.count - 1) % m.count;
         m.draw(m.highlighted, true);
         return MenuNext::Wait;
     }},
    {[](const Key& k) { return k.Is(key::Escape); }, [](MenuState&, const Key&) { return MenuNext::Leave; }},
    {[](const Key& k) { return k.Is(key::F1); },
     [](MenuState& m, const Key&) {
         // Storing the colours can fail on the settings file; the failure is then shown and the
         // menu drawn again.
         Guarded(m.u, [](Utility& v) {
             ToggleColours(v);
             return std::string();
         });
         return MenuNext::Redraw;
     }},
    {[](const Key& k) { return k.Is(key::Enter); },
     [](MenuState& m, const Key&) {
         m.chosen = m.highlighted;
         return MenuNext::Run;
     }},
    {[](const Key& k) { return !k.extended; },
     [](MenuState& m, const Key& k) {
         // Small letters count as capitals: 'a' is 97, and 97 - 32 = 65 is 'A'.
         const char typed = static_cast<char>(k.code >= 'a' && k.code <= 'z' ? k.code - 32 : k.code);
         for (size_t i = 0; i < m.count; ++i)
             if (typed == ItemKey(i, m.count)) m.chosen = i;
         // A character that belongs to no item leaves `chosen` empty, and the menu goes on
         // waiting.
         return m.chosen ? MenuNext::Run : MenuNext::Wait;
     }},
};

}  // namespace

void RunMenu(Utility& u) {
    App& app = u.app;
    Screen& s = app.screen;
    const std::vector<MenuItem>& items = MenuItems();
    MenuState m{u, items.size() + 1, 0, std::nullopt, {}};
    // Up to 13 items stand from row 5; more start on row 4, above the prompt.
    const MenuLayout layout{m.count <= 13 ? 5 : 4, m.count <= 6 ? 2 : 1};
    std::string message;
    for (;;) {
        std::vector<std::string> texts;
        // The captions are made again on each pass, as an action may have changed the switch;
        // reading it can fail on a file, hence the guard.
        Guarded(u, [&](Utility&) {
            for (const MenuItem& item : items) texts.push_back(item.text(u));
            return std::string();
        });
        // After a failure some captions are missing. Filling them with empty ones keeps "leave" in
        // the last place and every index that the drawing uses in range.
        texts.resize(items.size());
        texts.push_back(LeaveText(u));

        DrawFrame(u, "");
        // Refers to this pass's `texts`, which ends with the pass, so it must be set again before
        // anything is drawn.
        m.draw = [&](size_t i, bool on) {
            if (on)
                app.Reverse();
            else
                app.Normal();
            s.PrintAt(layout.Row(i), kMenuColumn, " <" + std::string(1, ItemKey(i, m.count)) + "> " + texts[i] + " ");
            app.Normal();
        };
        for (size_t i = 0; i < m.count; ++i) m.draw(i, i == m.highlighted);
        DrawKeyLine(u, {{1, " F1 - TOGGLE COLOR "},
                        {33, std::string(" INDEX [ ") + (app.indexes.IndexSwitch ? "ON " : "OFF") + " ] "},
                        {u.handedOff ? 66 : 67, u.handedOff ? " F10 - CATALOG " : " F10 - LEAVE "}});
        app.Normal();
        if (message.size() <= 80)
            Centred(s, kMessageRow, message);
        else
            Wrapped(u, kMessageRow, message);
        // A message is shown for one drawing only; F1, for instance, redraws without it.
        message.clear();
        s.PrintAt(kPromptRow, 30, "Select a function: ");

        // A choice left from the last pass would make any unassigned character run that item
        // again.
        m.chosen.reset();
        MenuNext next = MenuNext::Wait;
        while (next == MenuNext::Wait) {
            // The prompt's 19 characters fill columns 30 to 48, so the cursor waits just after
            // them.
            s.Locate(kPromptRow, 49);
            s.ShowCursor(true);
            const Key k = ReadKey(u);
            for (const MenuKey& row : kMenuKeys) {
                if (!row.matches(k)) continue;
                next = row.act(m, k);
                break;
            }
        }
        if (next == MenuNext::Leave) return;
        if (next == MenuNext::Redraw) continue;
        // Tested before the item is run, because "leave" has no element in `items`.
        if (*m.chosen + 1 == m.count) return;  // "leave"
        // The menu comes back with the item just run highlighted, also when it was chosen by its
        // character.
        m.highlighted = *m.chosen;
        s.ShowCursor(false);
        message = Guarded(u, items[*m.chosen].run);
    }
}

}  // namespace cardcat::utility
