#include "paint/Painter.h"

#include <array>
#include <optional>
#include <span>
#include <string>

#include "app/App.h"
#include "app/Place.h"
#include "data/Bytes.h"
#include "data/FieldTable.h"
#include "data/NumericValue.h"
#include "paint/PictureFormat.h"

namespace cardcat {

namespace {

constexpr std::string_view PageDownNote = " PgDn - NEXT PAGE     ";
constexpr std::string_view PageUpNote = " PgUp - PREVIOUS PAGE ";
constexpr std::string_view EntryLineMask = " ENTRY: #########,";

// Every byte as a glyph of its own cell (Print would take code 7 as the bell).
void PutText(Screen& s, std::string_view bytes) { s.PutChars(bytes); }

void PutRun(Screen& s, uint8_t ch, int count) {
    for (int i = 0; i < count; ++i) s.PutChar(ch);
}

// Title bar, title and (unless the search screen takes criteria) the entry
// line of a freshly cleared page.
void PaintTitle(App& app) {
    Screen& s = app.screen;
    app.Normal();
    s.Clear();
    s.Locate(1, 1);
    PutRun(s, glyph::Bar, 75);
    s.PrintAt(1, 18, app.form.Title);
    if (app.form.ScreenMode != ScreenMode::SearchCriteria) PrintEntryLine(app);
}

void PaintPageFields(App& app, int page) {
    for (const FieldDef& f : FieldsOfPage(page)) PaintFieldRow(app, f, true);
}

void RepaintCells(App& app, int page) {
    Screen& s = app.screen;
    const FieldGrid& grid = app.form.grid;
    app.Reverse();
    for (const FieldDef& f : FieldsOfPage(page)) {
        s.Locate(f.screenRow, f.firstColumn);
        for (int c = f.firstColumn; c <= f.lastColumn; ++c)
            if (!grid.IsEmpty(f.gridRow, c)) s.PutChar(grid.Get(f.gridRow, c));
    }
    app.Normal();
}

// One identifying field at the top of pages 2 and 3: the page-1 row, all in
// normal colours, with the grid's contents.
void PaintHeaderField(App& app, const FieldDef& f) {
    PaintFieldRow(app, f, false);
    Screen& s = app.screen;
    app.Normal();
    s.Locate(f.screenRow, f.firstColumn);
    for (int c = f.firstColumn; c <= f.lastColumn; ++c)
        if (!app.form.grid.IsEmpty(f.gridRow, c)) s.PutChar(app.form.grid.Get(f.gridRow, c));
}

// Fills a field's FieldGrid cells and FieldText from its stored bytes. A
// zero byte of a record never written, a control code, DEL and 255 become
// spaces; the letters and symbols of 128..254 (accents, fractions, the
// filler's glyph too) are the collector's own and are kept, so an entry
// saved unchanged is stored byte for byte as it was read.
void FillField(App& app, const FieldDef& f, std::span<const uint8_t> record) {
    std::string& text = app.form.FieldText[static_cast<size_t>(f.gridRow)];
    const size_t width = static_cast<size_t>(f.lastColumn - f.firstColumn + 1);
    text.resize(width);
    for (size_t i = 0; i < width; ++i) {
        const size_t at = f.place.offset + i;
        uint8_t ch = at < record.size() ? record[at] : 0;
        if (!ShownAsStored(ch)) ch = ' ';
        text[i] = static_cast<char>(ch);
    }
    app.form.grid.SetRun(f.gridRow, f.firstColumn, text);
}

const FieldDef& Page1Field(int row) { return *FieldAt(1, row); }

// Page 2 or 3: the cursor to the page's first field; the page shown, and
// painted when it is not (in the single-page mode: always), with its cells
// where the mode shows an entry, and its page notes (" PgDn " on page 2 of a
// level with page 3).
void ShowLaterPage(App& app, int page) {
    Form& form = app.form;
    const FieldDef& first = FieldsOfPage(page).front();
    form.CursorRow = first.screenRow;
    form.CursorCol = first.firstColumn;
    const auto p = static_cast<size_t>(page);
    if (!app.display.SinglePageMode) {
        app.ShowDisplayPage(page);
        if (form.PagePainted[p]) return;
    }
    PaintTitle(app);
    PaintPageFields(app, page);
    if (ShowsEntry(form.ScreenMode) && !(app.display.SinglePageMode && form.PagePainted[p])) RepaintCells(app, page);
    form.PagePainted[p] = true;
    app.Reverse();
    app.screen.PrintAt(17, 50, PageUpNote);
    if (page == 2 && app.catalog.level.page3) app.screen.PrintAt(18, 50, PageDownNote);
    app.Normal();
}

struct Caption {
    int column;
    std::string_view text;
};

constexpr std::array<Caption, 5> EditCaptions{
    {{1, " F1/2 - BWD/FWD "}, {18, " F4 - DELETE "}, {32, " F5 - SAVE "}, {58, " F9 - NEW "}, {69, " F10 - MENU "}}};
constexpr std::array<Caption, 4> ResultCaptions{
    {{1, " F1 - SEARCH AGAIN "}, {27, " F5 - SAVE CHANGES "}, {49, " F9 - END SEARCH "}, {69, " F10 - EXIT "}}};
constexpr std::array<Caption, 5> SearchCaptions{{{1, " F1 - HELP "},
                                                 {15, " F2 - MONITOR    "},
                                                 {35, " F3/4 ALL "},
                                                 {48, " F6/7/8 - START "},
                                                 {68, " F10 - EXIT "}}};
constexpr std::array<Caption, 3> EntryCaptions{
    {{1, " F3 - COPY LAST ENTRY "}, {41, " F5 - SAVE "}, {67, " F10 - MENU "}}};

template <size_t N>
void PrintCaptions(App& app, const std::array<Caption, N>& captions) {
    app.Reverse();
    for (const Caption& c : captions) app.screen.PrintAt(25, c.column, c.text);
}

}  // namespace

void InstallPainter(App& app) {
    app.repaintPage1 = [](App& a) {
        const int row = a.form.CursorRow, col = a.form.CursorCol;
        a.form.PagePainted[1] = false;
        ShowPage1(a);
        RepaintPage1Cells(a);
        a.form.CursorRow = row;
        a.form.CursorCol = col;
    };
}

void PaintFieldRow(App& app, const FieldDef& f, bool bracketColour) {
    Screen& s = app.screen;
    app.Normal();
    s.Locate(f.screenRow, 1);
    PutText(s, LabelAsPrinted(f, app.catalog.labels));
    if (bracketColour) s.Colour(app.display.BracketColour, app.display.BackColour);
    s.Locate(f.screenRow, f.bracketColumn);
    s.PutChar(glyph::FieldOpen);
    app.Normal();
    if (ShowsDollarSign(f)) s.PutChar('$');
    PutRun(s, glyph::Filler, f.width);
    if (bracketColour) s.Colour(app.display.BracketColour, app.display.BackColour);
    s.PutChar(glyph::FieldClose);
    app.Normal();
}

void PrintEntryLine(App& app) {
    app.screen.PrintAt(1, 60, PictureFormat(EntryLineMask, static_cast<double>(app.form.CurrentEntry)));
}

void PrintKeyBar(App& app) {
    const ScreenMode mode = app.form.ScreenMode;
    if (mode == ScreenMode::Edit) {
        PrintCaptions(app, EditCaptions);
    } else if (IsRunningSearch(mode)) {
        app.Normal();
        app.screen.PrintAt(25, 1, std::string(65, ' '));
        PrintCaptions(app, ResultCaptions);
    } else if (IsSearchScreen(mode)) {
        PrintCaptions(app, SearchCaptions);
    } else {
        PrintCaptions(app, EntryCaptions);
    }
}

void ShowPage1(App& app) {
    Form& form = app.form;
    form.CursorRow = 4;
    form.CursorCol = 7;
    if (!app.display.SinglePageMode) {
        app.ShowDisplayPage(1);
        if (form.PagePainted[1]) return;
    }
    PaintTitle(app);
    PrintKeyBar(app);
    app.Normal();
    form.PagePainted[1] = true;
    PaintPageFields(app, 1);
    // Blanks after YEAR clear what a scan line may have left on row 10.
    const FieldDef& year = Page1Field(10);
    app.screen.PrintAt(year.screenRow, year.lastColumn + 2, std::string(25, ' '));
    if (app.catalog.level.page2) {
        app.Reverse();
        app.screen.PrintAt(17, 50, PageDownNote);
        app.Normal();
    }
}

void ShowPage2(App& app) { ShowLaterPage(app, 2); }
void ShowPage3(App& app) { ShowLaterPage(app, 3); }

void RepaintPage1Cells(App& app) { RepaintCells(app, 1); }
void RepaintPage2Cells(App& app) { RepaintCells(app, 2); }
void RepaintPage3Cells(App& app) { RepaintCells(app, 3); }

void RepaintPage2Header(App& app) {
    app.Normal();
    PaintHeaderField(app, Page1Field(4));
    PaintHeaderField(app, Page1Field(6));
    if (app.display.SinglePageMode) RepaintPage2Cells(app);
}

void RepaintPage3Header(App& app) {
    app.Normal();
    PaintHeaderField(app, Page1Field(4));
    PaintHeaderField(app, Page1Field(6));
    PaintHeaderField(app, Page1Field(8));
    RepaintPage3Cells(app);
}

void LoadEntry(App& app, int64_t n, EntryPaint paint) {
    app.CatalogFile.Read(n, app.catalog.MainBuffer);
    app.form.CurrentEntry = n;
    if (paint == EntryPaint::Full) PrintEntryLine(app);
    ShowEntryBuffer(app, n, paint);
}

namespace {

// The status notice and the six page-1 fields of the entry in FieldText.
void PrintEntryFields(App& app) {
    Screen& s = app.screen;
    Form& form = app.form;
    const int16_t status = GetWord(app.catalog.MainBuffer, mainpart::Status.offset);
    app.Reverse();
    if (status < 1 || status > 10) {
        s.PrintAt(22, 12, " NO INFORMATION HAS BEEN ENTERED ");
        app.Normal();
        s.PrintAt(4, 60, std::string(15, ' '));
    } else if (status == StatusDeleted) {
        s.PrintAt(4, 60, " ENTRY DELETED ");
    } else {
        app.Normal();
        s.PrintAt(4, 60, std::string(15, ' '));
    }
    // What is printed is the field as filled, so a control code of the
    // record shows as a space, as the grid holds it, and never acts on the
    // screen.
    app.Reverse();
    for (const FieldDef& f : FieldsOfPage(1))
        s.PrintAt(f.screenRow, f.firstColumn, form.FieldText[static_cast<size_t>(f.gridRow)]);
    app.Normal();
}

}  // namespace

void ShowEntryBuffer(App& app, int64_t n, EntryPaint paint) {
    Screen& s = app.screen;
    Form& form = app.form;
    const MainPart& main = app.catalog.MainBuffer;
    const bool painted = paint == EntryPaint::Full;

    constexpr std::string_view spaces = "                                   ";  // 35
    if (painted) {
        s.PrintAt(22, 12, spaces);
        s.PrintAt(20, 5, "LOADING... ");
    }
    for (std::string& text : form.FieldText) text.clear();
    for (const FieldDef& f : FieldsOfPage(1)) FillField(app, f, main);

    // The keys as stored (not as shown): the index holds them as they were saved.
    form.PreviousKeys[0] = GetText(main, mainpart::Name);
    form.PreviousKeys[1] = GetText(main, mainpart::Company);
    form.PreviousKeys[2] = GetText(main, mainpart::Number);

    if (const std::optional<Key> k = app.PollKey()) {
        if (app.holdEntryKeys)
            app.heldKey = *k;
        else if (k->Is(key::Escape))
            throw Jump{Place::RestartPoint};
    }

    // Once per entry between two resets, however often it is shown.
    if (form.TotalCounted.Count(n))
        form.RunningTotal += NumericValue(form.FieldText[static_cast<size_t>(Page1Field(14).gridRow)]);
    if (painted) PrintEntryFields(app);

    if (app.catalog.level.page2) {
        app.InvestorFile.Read(n, app.catalog.InvestorBuffer);
        for (const FieldDef& f : FieldsOfPage(2)) FillField(app, f, app.catalog.InvestorBuffer);
    }
    if (app.catalog.level.page3) {
        app.OpenDetailFile().Read(n, app.catalog.DetailBuffer);
        for (const FieldDef& f : FieldsOfPage(3)) FillField(app, f, app.catalog.DetailBuffer);
    }
    form.PagePainted[2] = false;
    form.PagePainted[3] = false;
    if (painted) s.PrintAt(20, 3, std::string(20, ' '));
}

void PaintLoadedEntry(App& app) {
    PrintEntryLine(app);
    app.screen.PrintAt(22, 12, std::string(35, ' '));
    PrintEntryFields(app);
    app.screen.PrintAt(20, 3, std::string(20, ' '));
}

}  // namespace cardcat
