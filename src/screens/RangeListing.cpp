#include "screens/RangeListing.h"

#include <cmath>
#include <optional>
#include <string>

#include "app/App.h"
#include "data/NumericValue.h"
#include "data/Rounding.h"
#include "paint/Painter.h"
#include "paint/PictureFormat.h"
#include "report/Report.h"
#include "screens/SearchScreen.h"

namespace cardcat {

namespace {

const std::string Blank30(30, ' ');
const std::string Blank31(31, ' ');

// The text of one entry number typed at the cursor: a first key that is a
// digit or another character up to "9" in the character set starts it
// (letters and other later characters are ignored until one does; an
// extended key is ignored too, so an arrow key pressed by mistake types
// nothing), then the line goes on with the usual editing until Enter. Escape
// (also F10) at any point: nothing.
std::optional<std::string> ReadNumberText(App& app) {
    constexpr size_t maxLength = 9;  // to column 80 after the prompt
    Screen& s = app.screen;
    s.ShowCursor(true);
    std::string text;
    for (;;) {
        const Key k = app.WaitKey();
        if (k.Is(key::Escape)) {
            SwallowF10Enter(app);
            return std::nullopt;
        }
        if (k.Is(key::Enter)) return text;
        if (k.Is(key::Backspace) || k.IsScan(key::Left)) {
            if (text.empty()) continue;
            text.pop_back();
            const int row = s.Row(), col = s.Col() > 1 ? s.Col() - 1 : 1;
            s.PrintAt(row, col, " ");
            s.Locate(row, col);
            continue;
        }
        if (k.extended || k.code < 32) continue;
        if (text.empty() && k.code > '9') continue;  // the first key's filter
        if (text.size() >= maxLength) {
            s.Beep();
            continue;
        }
        text.push_back(static_cast<char>(k.code));
        s.PutChar(k.code);
    }
}

// One prompt at row `row` column 48; Escape goes to the RestartPoint.
double AskEntryNumber(App& app, int row, const char* prompt) {
    app.screen.PrintAt(row, 48, prompt);
    const std::optional<std::string> text = ReadNumberText(app);
    if (!text) throw Jump{Place::RestartPoint};
    return NumericValue(*text);
}

void ShowOnlyEntries(App& app) {
    app.screen.PrintAt(23, 48, "THERE ARE ONLY " + PlainNumber(app.form.EntryCount) + " ENTRIES.");
}

}  // namespace

Place ListByRange(App& app) {
    Screen& s = app.screen;
    const double count = static_cast<double>(app.form.EntryCount);
    double start = 0;
    for (;;) {
        app.reports.PrintLineCount = 0;
        s.PrintAt(20, 48, Blank30);
        s.PrintAt(21, 48, Blank30);
        start = AskEntryNumber(app, 20, "Entry # to start with: ");
        if (start >= 1 && start <= count) break;
        ShowOnlyEntries(app);
    }
    double end = 0;
    for (;;) {
        s.PrintAt(22, 48, Blank30);
        end = AskEntryNumber(app, 22, "Entry # to end with: ");
        if (end >= start && end <= count) break;
        ShowOnlyEntries(app);
    }
    PrepareListing(app);
    // Entry numbers are whole: a typed fraction lists from the entry it rounds to.
    return ListEntries(app, static_cast<int64_t>(RoundHalfAway(start)), static_cast<int64_t>(RoundHalfAway(end)));
}

std::optional<Place> ListAllByNumber(App& app) { return ListByRange(app); }

void PrepareListing(App& app) {
    Screen& s = app.screen;
    s.PrintAt(25, 1, Blank31 + std::string(40, ' '));
    s.PrintAt(20, 48, Blank31);
    s.PrintAt(22, 48, Blank31);
    app.Reverse();
    s.PrintAt(25, 69, " F10 - EXIT ");
    app.Normal();
    s.PrintAt(16, 48, Blank31);
    s.PrintAt(17, 48, Blank31);
    if (ToReportFile(app.search.OutputMode)) ChooseReportFile(app);
}

namespace {
// Keys typed while the listing shows an entry wait for its poll.
struct HoldEntryKeys {
    explicit HoldEntryKeys(App& a) : app(a) { app.holdEntryKeys = true; }
    ~HoldEntryKeys() { app.holdEntryKeys = false; }
    App& app;
};
}  // namespace

Place ListEntries(App& app, int64_t first, int64_t last) {
    Screen& s = app.screen;
    HoldEntryKeys hold(app);
    app.form.ClearPagePainted();
    app.Normal();
    const int mode = app.search.OutputMode;
    for (int64_t n = first; n <= last; ++n) {
        app.CatalogFile.Read(n, app.catalog.MainBuffer);
        app.form.CurrentEntry = n;
        if (ToPrinter(mode))
            PrintEntryReport(app, n);
        else if (ToReportFile(mode))
            WriteEntryReport(app, n);
        else
            ShowEntryBuffer(app, n);
        s.PrintAt(1, 60, PictureFormat("LISTING:#########,", static_cast<double>(n)));
        if (const std::optional<Key> k = app.PollKey()) {
            if (k->Is(key::Escape)) {
                SwallowF10Enter(app);
                app.EndOutputRun();
                app.form.ResetRunningTotal();
                return Place::SearchScreenReset;
            }
            if (k->Is(key::F9)) (void)app.WaitKey();
        }
    }
    // A printed listing ends here, without a form feed.
    app.EndOutputRun();
    app.holdEntryKeys = false;
    s.PrintAt(14, 48, Blank30);
    s.PrintAt(15, 48, Blank30);
    s.PrintAt(16, 48, "END OF LISTING");
    s.PrintAt(17, 48, "Push any key to continue... ");
    app.form.ResetRunningTotal();
    if (app.WaitKey().Is(key::Escape)) SwallowF10Enter(app);
    return Place::SearchScreenReset;
}

}  // namespace cardcat
