#include "screens/EntryScreen.h"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "app/App.h"
#include "app/LineInput.h"
#include "data/Bytes.h"
#include "data/Master.h"
#include "data/NumericValue.h"
#include "data/Rounding.h"
#include "form/FieldEditor.h"
#include "form/Save.h"
#include "paint/Painter.h"
#include "paint/PictureFormat.h"
#include "screens/FormScreen.h"

namespace cardcat {

namespace {

constexpr std::string_view ScanMask = "SEARCHING #########, ... ";
constexpr std::string_view CopyPromptMask = " ENTRY TO COPY: ########,  TO CHANGE ENTER NEW NUMBER: ";
constexpr std::string_view CopyTooHigh = "THE NUMBER YOU ENTERED IS GREATER THAN THE TOTAL ENTRIES.      ";
// The copy prompt's answer is typed from row 23 column 65; 15 characters keep
// it on the row.
constexpr size_t CopyAnswerLength = 15;

// Steps past every record whose status marks its number as taken (entries
// saved on a visit that never reached the exit), counting them into
// EntryCount. A record past the end of the file reads as status 0: free.
void FreeSlotScan(App& app) {
    Form& form = app.form;
    Screen& s = app.screen;
    // Entry numbers start at 1, whatever a damaged master file says.
    if (form.CurrentEntry < 1) form.CurrentEntry = 1;
    for (;;) {
        app.CatalogFile.Read(form.CurrentEntry, app.catalog.MainBuffer);
        const int16_t status = GetWord(app.catalog.MainBuffer, mainpart::Status.offset);
        if (status < 1 || status > 12) break;
        ++form.CurrentEntry;
        s.PrintAt(10, 50, PictureFormat(ScanMask, static_cast<double>(form.EntryCount)));
        ++form.EntryCount;
    }
    s.PrintAt(10, 50, std::string(29, ' '));
}

// F3: shows an existing entry in the form as a template for the new one.
// Nothing is written; the copied values become an entry only when saved.
void CopyEntry(App& app) {
    Form& form = app.form;
    Screen& s = app.screen;
    const int64_t newEntry = form.CurrentEntry;
    const int64_t offeredBefore = form.CopySource;
    if (form.CopySource == 0) form.CopySource = newEntry - 1;

    s.PrintAt(23, 1, std::string(79, ' '));
    app.Reverse();
    s.PrintAt(23, 10, PictureFormat(CopyPromptMask, static_cast<double>(form.CopySource)));
    s.Locate(23, 65);
    const std::optional<std::string> answer = ReadLine(app, {CopyAnswerLength, true});

    int64_t source = 0;
    if (!answer) {
        // Escape at the prompt takes back the F3: nothing is copied and the
        // offer stays as it was. F10's Enter goes with it.
        form.CopySource = offeredBefore;
        app.Normal();
        s.PrintAt(23, 1, std::string(78, ' '));
        app.DiscardPendingKey();
        return;
    }
    if (answer->empty()) {
        source = form.CopySource;
    } else {
        const double value = NumericValue(*answer);
        const double whole = RoundHalfAway(value);
        // A number that rounds to no entry (0.3) counts as no number at all.
        if (value > static_cast<double>(newEntry) || value <= 0 || whole < 1) {
            source = newEntry - 1;
            form.CopySource = source;
        } else if (value > static_cast<double>(form.EntryCount)) {
            s.PrintAt(23, 10, CopyTooHigh);
            app.Normal();
            return;
        } else {
            source = static_cast<int64_t>(whole);
            form.CopySource = source;
        }
    }
    app.Normal();
    s.PrintAt(23, 1, std::string(78, ' '));

    LoadEntry(app, source);  // record 0 of an empty catalog: error 63
    app.DiscardPendingKey();
    form.CurrentEntry = newEntry;
    s.PrintAt(1, 68, PictureFormat("#########, ", static_cast<double>(newEntry)));
    form.CurrentPage = 1;
    if (app.catalog.level.page2) {
        if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
        // Having copied the newest entry, the next F3 offers the newest again.
        if (form.CopySource == form.CurrentEntry - 1) form.CopySource = 0;
        app.Normal();
    }
}

// Escape or F10: records how many entries the catalog now holds.
Place ExitEntryScreen(App& app) {
    StoreLastEntryNumber(app.OpenMasterFile(), static_cast<double>(app.form.CurrentEntry - 1));
    return Place::SettingsReload;
}

// F1: the print/search screen, the unsaved form abandoned.
Place OpenSearchScreen(App& app) {
    Form& form = app.form;
    form.ResetRunningTotal();
    form.CurrentPage = 1;
    form.ClearPagePainted();
    if (!app.display.SinglePageMode) app.ShowDisplayPage(1);
    return Place::SearchScreenReset;
}

// From the free-slot scan on; `paint` runs ShowPage1 first (every restart
// does; the pre-filled opening has already shown page 1).
Place RunFromScan(App& app, bool paint) {
    Form& form = app.form;
    for (;;) {  // one pass per new entry
        if (paint) OpenFormPage1(app);
        paint = true;
        FreeSlotScan(app);
        ShowFormPage1(app);

        int page = 1;
        for (bool saved = false; !saved;) {
            switch (EditLoop(app, page)) {
            case EditAction::Save:
                SaveForm(app);  // the entry screen's continuation is this restart
                saved = true;
                break;
            case EditAction::Copy:
                CopyEntry(app);
                page = 1;
                break;
            case EditAction::OpenSearch: return OpenSearchScreen(app);
            case EditAction::Leave: return ExitEntryScreen(app);
            default:
                // No other action is handed off in ScreenMode 0.
                page = form.CurrentPage;
                break;
            }
        }
    }
}

}  // namespace

Place RunEntryScreen(App& app) {
    Form& form = app.form;
    Screen& s = app.screen;
    InstallPainter(app);
    form.ScreenMode = ScreenMode::Entry;
    form.CurrentPage = 1;
    form.ClearPagePainted();
    s.Clear();
    s.Locate(1, 1);
    for (int i = 0; i < 75; ++i) s.PutChar(glyph::Bar);
    s.PrintAt(1, 18, EntryScreenTitle);
    form.Title = std::string(EntryScreenTitle);
    return RunFromScan(app, true);
}

Place RunEntryScreenPrefilled(App& app) {
    Form& form = app.form;
    InstallPainter(app);
    form.PagePainted[1] = false;
    form.Title = std::string(EntryScreenTitle);
    form.ScreenMode = ScreenMode::Entry;
    form.CurrentPage = 1;
    form.CurrentEntry = form.EntryCount + 1;
    ShowPage1(app);
    RepaintPage1Cells(app);
    return RunFromScan(app, false);
}

}  // namespace cardcat
