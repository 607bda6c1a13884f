// The form painter: pages, key lines, paint-once, cell repaints and showing
// an entry.

#include <gtest/gtest.h>

#include <string>

#include "app/Place.h"
#include "data/FieldTable.h"
#include "paint/Painter.h"
#include "support/FormFixture.h"

namespace cardcat {
namespace {

using test::BracketAttr;
using test::EntryFields;
using test::FormFixture;
using test::MakeMain;
using test::NormalAttr;
using test::ReverseAttr;

// Paints the three form pages on a fixture's screen and compares the text, colours and cursor with
// rows built by the small helpers here. Typed characters live in the form's grid; showing a page
// paints it once and marks it in PagePainted, and the repaint functions print grid cells over the
// frames. LoadEntry fills the grid and FieldText from the stored parts, prints page 1 and clears
// the marks of pages 2 and 3, so that they are painted afresh when next shown. Pages, rows and
// columns are passed in that order, with rows and columns counted from 1.
std::string Bars(int n) { return std::string(static_cast<size_t>(n), '\xB2'); }
// This character stands in each cell of a field that holds nothing yet, so finding it where a
// letter could be shows that no cell was printed there.
std::string Frame(int n) { return std::string(static_cast<size_t>(n), '\xB1'); }
// Resizing also cuts, so an expected text longer than the width would silently lose its tail.
std::string Pad(std::string s, size_t width = 80) {
    s.resize(width, ' ');
    return s;
}
// A field row as painted: label, brackets and frame.
std::string FieldRow(const std::string& label, int width, bool dollar = false) {
    // For "NAME " and 30 the label takes columns 1 to 5, the brackets stand at 6 and 37, and the
    // frame fills 7 to 36. A dollar sign moves the frame one column to the right: VALUE has its
    // bracket at 7, "$" at 8 and its cells from 9.
    return Pad(label + "\x11" + (dollar ? "$" : "") + Frame(width) + "\x10");
}

TEST(ShowPage1, PaintsTitleEntryLineFieldsAndKeyLine) {
    FormFixture f;
    f.app.form.CurrentEntry = 1234;
    ShowPage1(f.app);

    EXPECT_EQ(f.app.screen.VisualPage(), 1);
    // The row fills the screen exactly: 17 bars, a title of 26, 16 bars and an entry line of 21
    // make 80. The number is shown with a comma between the thousands.
    EXPECT_EQ(f.Row(1, 1), Bars(17) + " INFORMATION ENTRY SCREEN " + Bars(16) + " ENTRY:      1,234   ");
    EXPECT_EQ(f.Row(1, 4), FieldRow("NAME ", 30));
    EXPECT_EQ(f.Row(1, 6), FieldRow("COMPANY ", 20));
    EXPECT_EQ(f.Row(1, 8), FieldRow("NUMBER ", 8));
    EXPECT_EQ(f.Row(1, 10), FieldRow("YEAR ", 6));
    EXPECT_EQ(f.Row(1, 12), FieldRow("NOTE ", 25));
    EXPECT_EQ(f.Row(1, 14), FieldRow("VALUE ", 8, true));
    EXPECT_EQ(f.Row(1, 17), Pad(""));  // COLLECTOR: no page note
    EXPECT_EQ(f.Row(1, 25), Pad(" F3 - COPY LAST ENTRY                    F5 - SAVE                 F10 - MENU "));

    // Labels and frames normal, brackets in BracketColour, captions reverse.
    EXPECT_EQ(f.Attr(1, 4, 1), NormalAttr);
    EXPECT_EQ(f.Attr(1, 4, 6), BracketAttr);
    EXPECT_EQ(f.Attr(1, 4, 7), NormalAttr);
    EXPECT_EQ(f.Attr(1, 4, 37), BracketAttr);
    EXPECT_EQ(f.Attr(1, 14, 8), NormalAttr);  // "$"
    EXPECT_EQ(f.Attr(1, 25, 1), ReverseAttr);
    EXPECT_EQ(f.Attr(1, 25, 30), NormalAttr);  // gap between captions
    EXPECT_EQ(f.Attr(1, 1, 1), NormalAttr);
    EXPECT_TRUE(f.app.form.PagePainted[1]);
    // Row 4, column 7 is the first cell of NAME, just after its bracket. The grid uses the same
    // numbers for the fields of page 1.
    EXPECT_EQ(f.app.form.CursorRow, 4);
    EXPECT_EQ(f.app.form.CursorCol, 7);
}

TEST(ShowPage1, ShowsThePageNoteAndRenamedLabelsInTheirWidth) {
    FormFixture f(LevelCodeDetail);
    f.app.catalog.labels.text[1] = "AB";  // shorter than its width 4
    ShowPage1(f.app);
    EXPECT_EQ(f.At(1, 17, 50, 22), " PgDn - NEXT PAGE     ");
    EXPECT_EQ(f.Attr(1, 17, 50), ReverseAttr);
    // The label is filled to its width of 4 and followed by one blank, so a shorter name does not
    // move the bracket from column 6.
    EXPECT_EQ(f.Row(1, 12), FieldRow("AB   ", 25));
}

// A row of captions, each at its start column.
std::string Captions(std::initializer_list<std::pair<int, const char*>> captions) {
    // Columns count from 1 and string positions from 0, hence the minus one. A caption must end by
    // column 80, as " F10 - MENU " from 69 just does; a longer one would lengthen the row and fail
    // the comparison.
    std::string row(80, ' ');
    for (const auto& [col, text] : captions) row.replace(static_cast<size_t>(col - 1), std::string(text).size(), text);
    return row;
}

TEST(KeyBar, DependsOnTheScreenMode) {
    const std::string entry = Captions({{1, " F3 - COPY LAST ENTRY "}, {41, " F5 - SAVE "}, {67, " F10 - MENU "}});
    const std::string edit = Captions({{1, " F1/2 - BWD/FWD "},
                                       {18, " F4 - DELETE "},
                                       {32, " F5 - SAVE "},
                                       {58, " F9 - NEW "},
                                       {69, " F10 - MENU "}});
    const std::string search = Captions({{1, " F1 - HELP "},
                                         {15, " F2 - MONITOR    "},
                                         {35, " F3/4 ALL "},
                                         {48, " F6/7/8 - START "},
                                         {68, " F10 - EXIT "}});
    const std::string results = Captions(
        {{1, " F1 - SEARCH AGAIN "}, {27, " F5 - SAVE CHANGES "}, {49, " F9 - END SEARCH "}, {69, " F10 - EXIT "}});
    // The rows are held by reference, so the strings above have to outlive the table. Modes 0 and
    // 2 share one key line, as do 4 and 5, and 6 and 8.
    const struct {
        int mode;
        const std::string& row25;
    } cases[] = {{0, entry}, {1, edit}, {2, entry}, {4, search}, {5, search}, {6, results}, {8, results}};
    for (const auto& c : cases) {
        // Each mode needs a new fixture with the mode set before the page is shown, because a page
        // already painted would keep the key line of the previous mode.
        FormFixture f;
        f.app.form.ScreenMode = static_cast<ScreenMode>(c.mode);
        ShowPage1(f.app);
        EXPECT_EQ(f.Row(1, 25), c.row25) << "mode " << c.mode;
        EXPECT_EQ(f.Attr(1, 25, 1), ReverseAttr) << "mode " << c.mode;
    }
}

TEST(ShowPage2, PaintsOnceAndIsOnlyShownAfterwards) {
    FormFixture f(LevelCodeDetail);
    // On page 2 the grid row is not the screen row: TEAM is grid row 1 but stands on screen row 8.
    f.app.form.grid.Set(1, 7, 'T');  // TEAM
    ShowPage1(f.app);
    ShowPage2(f.app);
    EXPECT_EQ(f.app.screen.VisualPage(), 2);
    EXPECT_EQ(f.Row(2, 8).substr(0, 32), "TEAM \x11T" + Frame(24) + "\x10");  // cells printed in mode 0
    EXPECT_EQ(f.Attr(2, 8, 7), ReverseAttr);
    EXPECT_EQ(f.Row(2, 18).substr(0, 19), "ROOKIE \x11" + Frame(10) + "\x10");
    EXPECT_EQ(f.At(2, 17, 50, 22), " PgUp - PREVIOUS PAGE ");
    EXPECT_EQ(f.At(2, 18, 50, 22), " PgDn - NEXT PAGE     ");
    EXPECT_EQ(f.Row(2, 25), Pad(""));  // no key line
    EXPECT_EQ(f.app.form.CursorRow, 8);
    EXPECT_EQ(f.app.form.CursorCol, 7);

    // A painted page is not painted again: what stands on it stays.
    f.app.screen.SetPages(2, 2);
    // Row 3 is blank on a painted page, so the mark would be wiped out by a second painting and
    // proves that none took place.
    f.app.screen.PrintAt(3, 1, "MARK");
    ShowPage1(f.app);
    EXPECT_EQ(f.app.screen.VisualPage(), 1);
    ShowPage2(f.app);
    EXPECT_EQ(f.At(2, 3, 1, 4), "MARK");

    ShowPage3(f.app);
    EXPECT_EQ(f.app.screen.VisualPage(), 3);
    EXPECT_EQ(f.Row(3, 20), FieldRow(" NOTE-2  ", 30));
    EXPECT_EQ(f.At(3, 17, 50, 22), " PgUp - PREVIOUS PAGE ");
    EXPECT_EQ(f.At(3, 18, 50, 22), std::string(22, ' '));
    EXPECT_EQ(f.app.form.CursorRow, 10);
    EXPECT_EQ(f.app.form.CursorCol, 11);
}

// The level decides how far the paging goes: COLLECTOR has no page note on page 1, INVESTOR ends
// at page 2 and DETAIL at page 3.
TEST(ShowPage2, AtInvestorHasNoNextPageNote) {
    FormFixture f(LevelCodeInvestor);
    ShowPage2(f.app);
    EXPECT_EQ(f.At(2, 17, 50, 22), " PgUp - PREVIOUS PAGE ");
    EXPECT_EQ(f.At(2, 18, 50, 22), std::string(22, ' '));
}

TEST(ShowPage2, TakingCriteriaShowsNeitherEntryLineNorCells) {
    FormFixture f(LevelCodeDetail);
    f.app.form.ScreenMode = ScreenMode::SearchCriteria;
    f.app.form.Title = std::string(SearchScreenTitle);
    f.app.form.grid.Set(1, 7, 'T');
    ShowPage2(f.app);
    ShowPage3(f.app);
    // With no entry line the bars run on to column 75 (17, a title of 23, then 35), and the last
    // five columns stay blank.
    EXPECT_EQ(f.Row(2, 1), Pad(Bars(17) + " PRINT / SEARCH SCREEN " + Bars(35)));
    EXPECT_EQ(f.Row(3, 1), f.Row(2, 1));
    // The grid holds a T for this cell, yet the frame still shows, since cells are not printed
    // while criteria are taken.
    EXPECT_EQ(f.Char(2, 8, 7), 0xB1);
}

TEST(SinglePageMode, RepaintsTheWholePageWithHeaderAndCellsEachTime) {
    FormFixture f(LevelCodeDetail);
    f.app.display.SinglePageMode = true;
    f.app.screen.SetPages(0, 0);
    f.app.form.grid.Set(4, 7, 'N');  // NAME
    f.app.form.grid.Set(1, 7, 'T');  // TEAM
    ShowPage1(f.app);
    ShowPage2(f.app);
    RepaintPage2Header(f.app);
    // The mark goes onto page 2 after it was painted. Here it has to vanish, the opposite of the
    // paint-once test, because all form pages share screen page 0 and each showing must replace
    // the one before.
    f.app.screen.PrintAt(3, 1, "MARK");
    ShowPage2(f.app);
    // The header cells must be printed after the page, since painting the page wipes them. The N
    // of NAME comes from the grid row that belongs to page 1.
    RepaintPage2Header(f.app);
    EXPECT_EQ(f.app.screen.VisualPage(), 0);
    EXPECT_EQ(f.At(0, 3, 1, 4), "    ");
    EXPECT_EQ(f.At(0, 4, 1, 8), "NAME \x11N\xB1");
    EXPECT_EQ(f.At(0, 8, 1, 8), "TEAM \x11T\xB1");
    EXPECT_EQ(f.Attr(0, 8, 7), ReverseAttr);
    // Nothing may have been painted on the other screen pages in this mode.
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(f.Row(p, 4), Pad("")) << "page " << p;
}

TEST(RepaintCells, JoinsTheCellsOfAFieldSoTheFrameShowsAtTheEnd) {
    FormFixture f;
    ShowPage1(f.app);
    f.app.form.grid.Set(4, 7, 'A');
    f.app.form.grid.Set(4, 9, 'C');  // column 8 never typed
    f.app.form.grid.Set(14, 9, '5');
    RepaintPage1Cells(f.app);
    // The gap at column 8 is closed up: A and C print side by side, and the frame follows at
    // column 9 although C sits there in the grid. The literal is split because "\x11AC" would be
    // read as one long hex escape.
    EXPECT_EQ(f.At(1, 4, 6, 4),
              "\x11"
              "AC\xB1");
    EXPECT_EQ(f.Attr(1, 4, 7), ReverseAttr);
    EXPECT_EQ(f.Attr(1, 4, 9), NormalAttr);
    EXPECT_EQ(f.At(1, 14, 7, 4), "\x11$5\xB1");
    // Cells are printed in reverse, so the colours must be set back or whatever is printed next
    // would be reversed too.
    EXPECT_EQ(f.app.screen.Foreground(), 15);  // back to normal colours
}

TEST(RepaintHeader, ShowsTheIdentifyingFieldsInNormalColours) {
    FormFixture f(LevelCodeDetail);
    // Columns 7, 8 and 9 receive A, B and C. The first cell depends on the length of the label, so
    // COMPANY starts at column 10 and NUMBER at 9.
    for (int c = 7; c <= 9; ++c) f.app.form.grid.Set(4, c, static_cast<uint8_t>('A' + c - 7));
    f.app.form.grid.Set(6, 10, 'Z');
    f.app.form.grid.Set(8, 9, '7');
    ShowPage2(f.app);
    RepaintPage2Header(f.app);
    EXPECT_EQ(f.At(2, 4, 1, 12),
              "NAME \x11"
              "ABC\xB1\xB1\xB1");
    EXPECT_EQ(f.At(2, 6, 1, 12), "COMPANY \x11Z\xB1\xB1");
    EXPECT_EQ(f.Row(2, 8).substr(0, 5), "TEAM ");  // page 2 has no NUMBER header
    // The columns are the label, the left bracket, a typed cell, a frame cell and the right
    // bracket. On page 1 the brackets and typed cells have colours of their own, but in the
    // repeated header everything is normal.
    for (int col : {1, 6, 7, 10, 37}) EXPECT_EQ(f.Attr(2, 4, col), NormalAttr) << "column " << col;

    ShowPage3(f.app);
    RepaintPage3Header(f.app);
    // Page 3 has room for NUMBER on row 8, where page 2 has TEAM.
    EXPECT_EQ(f.At(3, 8, 1, 10),
              "NUMBER \x11"
              "7\xB1");
    EXPECT_EQ(f.Attr(3, 8, 8), NormalAttr);
}

TEST(LoadEntry, ShowsFieldsAndStatusNotices) {
    FormFixture f;
    MainPart deleted = MakeMain({"CARL CLARK", "DIAMOND", "300", "1961", "NOTE", "12.50", StatusDeleted});
    // The record does not follow the screen order: NAME begins at byte 72, COMPANY at 0 and YEAR
    // at 28. Byte 72 + 5 is the second C of CARL CLARK, so the name is shown as "CARL  LARK".
    deleted[72 + 5] = 7;  // NAME: a bell inside the name
    deleted[0 + 1] = 0;   // COMPANY: a zero byte
    deleted[28] = 255;    // YEAR: the code page's blank
    deleted[29] = 200;    // and a letter of the code page, which stays
    f.WriteMain(4, deleted);
    ShowPage1(f.app);
    LoadEntry(f.app, 4);

    EXPECT_EQ(f.app.form.CurrentEntry, 4);
    EXPECT_EQ(f.At(1, 1, 60, 18), " ENTRY:          4");
    EXPECT_EQ(f.At(1, 4, 60, 15), " ENTRY DELETED ");
    EXPECT_EQ(f.Attr(1, 4, 60), ReverseAttr);
    EXPECT_EQ(f.At(1, 4, 7, 30), Pad("CARL  LARK", 30));
    EXPECT_EQ(f.At(1, 6, 10, 20), Pad("D AMOND", 20));
    EXPECT_EQ(f.At(1, 10, 7, 6),
              " \xC8"
              "61  ");
    EXPECT_EQ(f.At(1, 14, 9, 8), "12.50   ");
    EXPECT_EQ(f.Attr(1, 14, 9), ReverseAttr);
    EXPECT_EQ(f.At(1, 20, 3, 20), std::string(20, ' '));  // "LOADING... " removed
    // The byte 7 in the name must reach the screen as a blank and not sound the bell.
    EXPECT_EQ(f.app.screen.Bells(), 0u);

    // Grid and FieldText hold spaces for control codes, DEL and 255.
    EXPECT_EQ(f.app.form.FieldText[4], Pad("CARL  LARK", 30));
    EXPECT_EQ(f.app.form.grid.Join(6, 10, 29), Pad("D AMOND", 20));
    EXPECT_EQ(f.app.form.FieldText[10],
              " \xC8"
              "61  ");
    EXPECT_DOUBLE_EQ(f.app.form.RunningTotal, 12.5);
    // The previous keys are the stored bytes, as the index holds them.
    EXPECT_EQ(f.app.form.PreviousKeys[0], Pad(std::string("CARL ") + '\x07' + "LARK", 30));
    // The zero byte is added as a character, since a literal containing it would end there. The
    // keys are filled with blanks to the width of their fields, but control bytes are not replaced
    // as they are in FieldText.
    EXPECT_EQ(f.app.form.PreviousKeys[1], Pad(std::string("D") + '\0' + "AMOND", 20));
    EXPECT_EQ(f.app.form.PreviousKeys[2], "300     ");

    // To an entry never written: no information, no deleted notice.
    LoadEntry(f.app, 9);
    // Entry 9 was never written, so the load shows blanks and a notice and does not fail.
    EXPECT_EQ(f.At(1, 22, 12, 33), " NO INFORMATION HAS BEEN ENTERED ");
    EXPECT_EQ(f.Attr(1, 22, 12), ReverseAttr);
    EXPECT_EQ(f.At(1, 4, 60, 15), std::string(15, ' '));
    EXPECT_EQ(f.Attr(1, 4, 60), NormalAttr);
    EXPECT_EQ(f.app.form.FieldText[4], std::string(30, ' '));
    EXPECT_EQ(f.app.form.grid.Join(14, 9, 16), std::string(8, ' '));
    EXPECT_DOUBLE_EQ(f.app.form.RunningTotal, 12.5);  // blanks add 0

    // An active entry clears both notices.
    f.WriteMain(5, MakeMain({"X", "", "", "", "", "1 250", StatusActive}));
    LoadEntry(f.app, 5);
    EXPECT_EQ(f.At(1, 22, 12, 33), std::string(33, ' '));
    EXPECT_EQ(f.At(1, 4, 60, 15), std::string(15, ' '));
    // The total adds up over the loads and is not reset: 12.50, then nothing for the blank entry,
    // then "1 250" read as 1250 with its inner blank ignored, which makes 1262.5.
    EXPECT_DOUBLE_EQ(f.app.form.RunningTotal, 1262.5);
    EXPECT_TRUE(f.errors.empty());
}

TEST(LoadEntry, AtCollectorReadsNoOtherPart) {
    FormFixture f;
    f.WriteMain(1, MakeMain({"A", "B", "C", "D", "E", "F", StatusActive}));
    f.app.form.grid.Set(1, 7, 'T');
    // Index 0 is not a form page; 1 to 3 are marked as if painted. The load must clear 2 and 3,
    // whose contents belong to the previous entry, and leave page 1 marked.
    f.app.form.PagePainted = {false, true, true, true};
    LoadEntry(f.app, 1);
    EXPECT_TRUE(f.errors.empty());
    EXPECT_EQ(f.app.form.grid.Get(1, 7), 'T');  // page-2 cells untouched
    // Empty, not filled with blanks: the fields of the other pages were not touched at all.
    EXPECT_TRUE(f.app.form.FieldText[1].empty());
    EXPECT_FALSE(f.Exists("CARDS.DA2"));
    EXPECT_FALSE(f.Exists("CARDS.DA3"));
    EXPECT_TRUE(f.app.form.PagePainted[1]);
    EXPECT_FALSE(f.app.form.PagePainted[2]);
    EXPECT_FALSE(f.app.form.PagePainted[3]);
}

TEST(LoadEntry, AtDetailFillsTheOtherPagesWithoutPrintingThem) {
    FormFixture f(LevelCodeDetail);
    InvestorPart inv{};
    SetText(inv, investorpart::Team, "REDWOODS");
    SetText(inv, investorpart::Rookie, "RC");
    f.WriteInvestor(3, inv);
    DetailPart det{};
    SetText(det, detailpart::Location, "BOX 1");  // the rest stays zero bytes
    f.WriteDetail(3, det);
    f.WriteMain(3, MakeMain({"NAME", "", "", "", "", "", StatusActive}));
    ShowPage1(f.app);
    ShowPage2(f.app);
    ShowPage1(f.app);
    LoadEntry(f.app, 3);

    // The last column is included, so 7 to 31 gives the 25 characters of TEAM.
    EXPECT_EQ(f.app.form.grid.Join(1, 7, 31), Pad("REDWOODS", 25));
    EXPECT_EQ(f.app.form.grid.Join(11, 9, 18), Pad("RC", 10));  // ROOKIE, stored after the status
    EXPECT_EQ(f.app.form.FieldText[19], Pad("BOX 1", 20));
    // Stored zero bytes become blanks in FieldText, so an unfilled field reads like an empty typed
    // one.
    EXPECT_EQ(f.app.form.FieldText[29], std::string(30, ' '));
    // Page 2 was painted before the load and still shows its empty frame. Only its cleared mark
    // makes the next showing paint the new cells.
    EXPECT_EQ(f.Char(2, 8, 7), 0xB1);  // nothing printed on page 2
    EXPECT_FALSE(f.app.form.PagePainted[2]);
    ShowPage2(f.app);  // painted afresh, now with the entry's cells
    EXPECT_EQ(f.At(2, 8, 7, 8), "REDWOODS");
}

TEST(LoadEntry, EscapeWhileLoadingGoesToTheRestartPointAndOtherKeysAreDropped) {
    FormFixture f;
    f.WriteMain(1, MakeMain({"A", "B", "C", "D", "E", "F", StatusActive}));
    f.Keys(Ahead("Q"));
    LoadEntry(f.app, 1);
    // The waiting key is read and thrown away during the load, so it cannot end up in a field
    // afterwards.
    EXPECT_EQ(f.term.Remaining(), 0u);
    EXPECT_EQ(f.app.form.FieldText[6], Pad("B", 20));

    f.Keys(Ahead(key::Escape));
    try {
        // Escape leaves by an exception, so a normal return here is the failure.
        LoadEntry(f.app, 1);
        ADD_FAILURE() << "no jump";
    } catch (const Jump& j) {
        EXPECT_EQ(j.to, Place::RestartPoint);
    }
}

TEST(LoadEntry, ABadRecordNumberGoesToTheErrorTrap) {
    FormFixture f;
    // Entries count from 1, so 0 has no record. The fixture's trap notes the error number and
    // throws, which ends the load.
    EXPECT_THROW(LoadEntry(f.app, 0), test::Trapped);
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0], 63);
}

TEST(InstallPainter, RepaintsPage1WithItsCellsAndKeepsTheCursor) {
    FormFixture f;
    ShowPage1(f.app);
    f.app.form.grid.Set(4, 7, 'H');
    f.app.form.CursorRow = 8;
    f.app.form.CursorCol = 11;
    f.app.screen.Clear();  // what an error message leaves
    f.app.screen.PrintAt(1, 1, "PRINTER OUT OF PAPER");
    ASSERT_TRUE(f.app.repaintPage1);
    // Page 1 is already marked as painted, so the hook has to paint it again and not merely show
    // it, then print the cells from the grid.
    f.app.repaintPage1(f.app);
    EXPECT_EQ(f.At(1, 4, 1, 8), "NAME \x11H\xB1");
    EXPECT_EQ(f.At(1, 1, 18, 26), " INFORMATION ENTRY SCREEN ");
    // Showing page 1 for the first time puts the cursor at row 4, column 7, so finding 8 and 11
    // proves that the hook kept the user's position.
    EXPECT_EQ(f.app.form.CursorRow, 8);
    EXPECT_EQ(f.app.form.CursorCol, 11);
}

}  // namespace
}  // namespace cardcat
