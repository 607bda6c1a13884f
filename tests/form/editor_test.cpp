// The field editor's key loop: typing, cursor movement, insert and delete,
// pages and the hand-off of function keys.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/FieldTable.h"
#include "form/FieldEditor.h"
#include "paint/Painter.h"
#include "support/FormFixture.h"

namespace cardcat {
namespace {

using test::FormFixture;
using test::NormalAttr;
using test::ReverseAttr;

// Runs the loop of `page` on the keys; the action a key handed off, or
// nothing when the keys ran out first.
std::optional<EditAction> Edit(FormFixture& f, int page, const KeySeq& keys) {
    f.Keys(keys);
    try {
        return EditLoop(f.app, page);
    } catch (const ScriptEnd&) {
        return std::nullopt;
    }
}

// A fixture with page 1 shown (and, at the levels that have them, pages 2
// and 3 painted).
struct Form1 : FormFixture {
    explicit Form1(int16_t level = LevelCodeCollector, int mode = 0) : FormFixture(level) {
        app.form.ScreenMode = static_cast<ScreenMode>(mode);
        ShowPage1(app);
    }
    std::string Name() const { return app.form.grid.Join(4, 7, 36); }
    int Row() const { return app.form.CursorRow; }
    int Col() const { return app.form.CursorCol; }
    uint64_t Bells() const { return app.screen.Bells(); }
};

KeySeq Repeat(const KeySeq& k, int n) {
    KeySeq all;
    for (int i = 0; i < n; ++i) all.Add(k);
    return all;
}

const std::string Alphabet30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";

TEST(Typing, FillsTheFieldAndBeepsPastItsEnd) {
    Form1 f;
    EXPECT_FALSE(Edit(f, 1, Script(Alphabet30)));
    EXPECT_EQ(f.Name(), Alphabet30);
    EXPECT_EQ(f.At(1, 4, 7, 30), Alphabet30);
    EXPECT_EQ(f.Attr(1, 4, 7), ReverseAttr);
    EXPECT_EQ(f.Col(), 37);
    EXPECT_EQ(f.Bells(), 0u);

    EXPECT_FALSE(Edit(f, 1, Script("5")));
    EXPECT_EQ(f.Bells(), 1u);
    EXPECT_EQ(f.Name(), Alphabet30);
    EXPECT_EQ(f.Char(1, 4, 37), 0x10);  // the bracket is not overwritten
    EXPECT_TRUE(f.app.form.grid.IsEmpty(4, 37));
    EXPECT_EQ(f.Col(), 37);
}

TEST(Typing, StoresEveryByteAsTypedAndShowsItAsAGlyph) {
    Form1 f;
    // A bell, a zero byte, the filler's own code (F9 on the entry screen) and F2.
    EXPECT_FALSE(Edit(f, 1, Script(key::Char(7), key::Char(0), key::F9, key::F2, key::Char(16))));
    EXPECT_EQ(f.Name(), std::string("\x07\x00\xB1\xAA\x10", 5));
    EXPECT_EQ(f.At(1, 4, 7, 5), std::string("\x07\x00\xB1\xAA\x10", 5));
    EXPECT_EQ(f.Bells(), 0u);
    EXPECT_EQ(f.Col(), 12);
}

TEST(Typing, ASkippedColumnStaysEmpty) {
    Form1 f;
    EXPECT_FALSE(Edit(f, 1, Script("A", key::Scan(key::Right), "C")));
    EXPECT_TRUE(f.app.form.grid.IsEmpty(4, 8));
    EXPECT_EQ(f.Name(), "AC");
}

TEST(Movement, TabAndRightGiveBackColumnsPastTheFieldWithABeepEach) {
    Form1 f;
    f.app.form.CursorCol = 35;
    EXPECT_FALSE(Edit(f, 1, Script(key::Tab)));
    EXPECT_EQ(f.Bells(), 4u);
    EXPECT_EQ(f.Col(), 36);

    // From the bracket column (after typing the last cell) Right gives back two.
    EXPECT_FALSE(Edit(f, 1, Script("X", key::Scan(key::Right))));
    EXPECT_EQ(f.Bells(), 6u);
    EXPECT_EQ(f.Col(), 36);

    f.app.form.CursorCol = 7;
    EXPECT_FALSE(Edit(f, 1, Script(key::Tab, key::Scan(key::Right))));
    EXPECT_EQ(f.Col(), 13);
    EXPECT_EQ(f.Bells(), 6u);
}

TEST(Movement, BackspaceAndLeftStopAtTheFirstColumnAndNeverErase) {
    Form1 f;
    EXPECT_FALSE(Edit(f, 1, Script("AB", key::Backspace, key::Backspace, key::Backspace)));
    EXPECT_EQ(f.Col(), 7);
    EXPECT_EQ(f.Bells(), 1u);
    EXPECT_EQ(f.Name(), "AB");
    EXPECT_EQ(f.At(1, 4, 7, 2), "AB");

    // VALUE: the "$" column before the first cell is not a cell either.
    f.app.form.CursorRow = 14;
    f.app.form.CursorCol = 9;
    EXPECT_FALSE(Edit(f, 1, Script(key::Scan(key::Left))));
    EXPECT_EQ(f.Col(), 9);
    EXPECT_EQ(f.Bells(), 2u);
}

TEST(Movement, NextAndPreviousFieldWrapOnEveryPage) {
    const struct {
        int page, row;
        KeySeq key;
        int toRow, toCol;
    } cases[] = {
        {1, 14, key::Scan(key::Down), 4, 7}, {1, 14, key::Enter, 4, 7},
        {1, 4, key::Scan(key::Up), 14, 9},   {1, 8, key::Scan(key::Down), 10, 7},
        {2, 24, key::Scan(key::Down), 8, 7}, {2, 8, key::Scan(key::Up), 24, 15},
        {2, 10, key::Enter, 12, 8},          {3, 20, key::Scan(key::Down), 10, 11},
        {3, 10, key::Scan(key::Up), 20, 11}, {3, 14, key::Scan(key::Up), 12, 15},
    };
    for (const auto& c : cases) {
        Form1 f(LevelCodeDetail);
        if (c.page == 2) ShowPage2(f.app);
        if (c.page == 3) ShowPage3(f.app);
        f.app.form.CursorRow = c.row;
        f.app.form.CursorCol = FieldAt(c.page, c.row)->firstColumn + 1;
        EXPECT_FALSE(Edit(f, c.page, c.key));
        EXPECT_EQ(f.Row(), c.toRow) << "page " << c.page << " row " << c.row;
        EXPECT_EQ(f.Col(), c.toCol) << "page " << c.page << " row " << c.row;
    }
}

TEST(Delete, PullsTheRestOfTheFieldLeftAndStoresBlanks) {
    Form1 f;
    EXPECT_FALSE(Edit(f, 1, Script("ABC", Repeat(key::Scan(key::Left), 3), key::Scan(key::Del))));
    EXPECT_EQ(f.Col(), 7);
    EXPECT_EQ(f.At(1, 4, 7, 4), "BC\xB1\xB1");
    EXPECT_EQ(f.Char(1, 4, 36), 0xB1);
    EXPECT_EQ(f.Attr(1, 4, 9), NormalAttr);            // the filler keeps its colours
    EXPECT_EQ(f.Name(), "BC" + std::string(28, ' '));  // every cell now holds something

    // On the bracket column nothing is deleted.
    f.app.form.CursorCol = 37;
    EXPECT_FALSE(Edit(f, 1, Script(key::Scan(key::Del))));
    EXPECT_EQ(f.Name(), "BC" + std::string(28, ' '));
    EXPECT_EQ(f.At(1, 1, 1, 6), std::string(6, '\xB2'));
}

TEST(Delete, FindsTheFieldEndEvenWhenACode16WasTyped) {
    Form1 f;
    // A typed code 16 looks like the closing bracket on the screen; the field
    // still ends at column 36 and the "A" before it is kept.
    EXPECT_FALSE(Edit(f, 1, Script("A", key::Char(16), "BCD", Repeat(key::Scan(key::Left), 2), key::Scan(key::Del))));
    EXPECT_EQ(f.Col(), 10);
    EXPECT_EQ(f.Name(), std::string("A\x10") + "BD" + std::string(26, ' '));
    EXPECT_EQ(f.At(1, 4, 7, 5), std::string("A\x10") + "BD\xB1");
    EXPECT_EQ(f.Char(1, 4, 37), 0x10);
}

TEST(Insert, PushesTheFieldRightUntilANonCharacterKey) {
    {
        Form1 f;
        EXPECT_FALSE(Edit(f, 1, Script("ABC", Repeat(key::Scan(key::Left), 3), key::Scan(key::Ins), "X")));
        EXPECT_EQ(f.At(1, 1, 1, 6), " INS \xB2");  // waiting in insert mode
        EXPECT_EQ(f.Attr(1, 1, 1), ReverseAttr);
        EXPECT_EQ(f.At(1, 4, 7, 5), "XABC\xB1");
        EXPECT_EQ(f.Col(), 8);
    }
    Form1 f;
    EXPECT_FALSE(
        Edit(f, 1, Script("ABC", Repeat(key::Scan(key::Left), 3), key::Scan(key::Ins), "XY", key::Scan(key::Down))));
    EXPECT_EQ(f.At(1, 4, 7, 6), "XYABC\xB1");
    // The cells from the insert on hold what the field shows, filler as blanks.
    EXPECT_EQ(f.Name(), "XYABC" + std::string(25, ' '));
    EXPECT_EQ(f.At(1, 1, 1, 6), std::string(6, '\xB2'));
    EXPECT_EQ(f.Row(), 4);  // the Down only ended insert mode
    EXPECT_EQ(f.Col(), 9);
}

TEST(Insert, IntoAFullFieldDropsItsLastCharacterAndEndsAtTheBracket) {
    Form1 f;
    EXPECT_FALSE(Edit(f, 1, Script(Alphabet30, key::Scan(key::Down), key::Scan(key::Up), key::Scan(key::Ins), "!")));
    EXPECT_EQ(f.Name(), "!" + Alphabet30.substr(0, 29));
    EXPECT_EQ(f.At(1, 4, 7, 31), "!" + Alphabet30.substr(0, 29) + "\x10");

    // Inserting into the last column fills it and ends insert mode: the next
    // character is typed on the bracket column and beeps.
    f.app.form.CursorCol = 36;
    const uint64_t bells = f.Bells();
    EXPECT_FALSE(Edit(f, 1, Script(key::Scan(key::Ins), "?", "Q")));
    EXPECT_EQ(f.Name().back(), '?');
    EXPECT_EQ(f.Bells(), bells + 1);
    EXPECT_EQ(f.At(1, 1, 1, 6), std::string(6, '\xB2'));
}

TEST(Insert, F5AndF10EndItAndActOnPage1Only) {
    {
        Form1 f;
        EXPECT_EQ(Edit(f, 1, Script("A", key::Scan(key::Ins), "B", key::F5)), EditAction::Save);
        EXPECT_EQ(f.Name(), "AB" + std::string(28, ' '));
    }
    {
        Form1 f;
        EXPECT_EQ(Edit(f, 1, Script("A", key::Scan(key::Ins), F10())), EditAction::Leave);
        EXPECT_EQ(f.Name(), "");  // Leave empties the grid
        EXPECT_EQ(f.term.Remaining(), 0u);
    }
    {
        Form1 f(LevelCodeInvestor);
        ShowPage2(f.app);
        EXPECT_FALSE(Edit(f, 2, Script(key::Scan(key::Ins), "T", key::F5, "U")));
        EXPECT_EQ(f.app.form.grid.Join(1, 7, 31), "TU" + std::string(23, ' '));  // F5 only ended insert mode
    }
    {
        Form1 f(LevelCodeInvestor);
        ShowPage2(f.app);
        EXPECT_FALSE(Edit(f, 2, Script(key::Scan(key::Ins), "T", F10())));
        EXPECT_EQ(f.Row(), 10);  // F10's Enter went on to the next field
        EXPECT_EQ(f.app.form.grid.Join(1, 7, 31), "T" + std::string(24, ' '));
    }
}

TEST(Pages, PgDnAndPgUpFlipBetweenPaintedPages) {
    Form1 f(LevelCodeDetail);
    f.app.form.grid.Set(4, 7, 'N');
    EXPECT_FALSE(Edit(f, 1, Script(key::Scan(key::PgDn))));
    EXPECT_EQ(f.app.form.CurrentPage, 2);
    EXPECT_EQ(f.app.screen.VisualPage(), 2);
    EXPECT_EQ(f.Shown(4, 1, 8), "NAME \x11N\xB1");
    EXPECT_EQ(f.Row(), 8);
    EXPECT_EQ(f.Col(), 7);

    EXPECT_FALSE(Edit(f, 2, Script(key::Scan(key::PgDn), key::Scan(key::PgDn))));  // no page 4
    EXPECT_EQ(f.app.form.CurrentPage, 3);
    EXPECT_EQ(f.app.screen.VisualPage(), 3);
    EXPECT_EQ(f.Shown(8, 1, 7), "NUMBER ");
    EXPECT_EQ(f.Row(), 10);
    EXPECT_EQ(f.Col(), 11);

    EXPECT_FALSE(Edit(f, 3, Script(key::Scan(key::PgUp))));
    EXPECT_EQ(f.app.screen.VisualPage(), 2);
    EXPECT_EQ(f.Row(), 8);
    EXPECT_EQ(f.Col(), 7);
    f.app.screen.SetPages(1, 2);
    f.app.screen.PrintAt(14, 48, "OLD MESSAGE");
    EXPECT_FALSE(Edit(f, 2, Script(key::Scan(key::PgUp), key::Scan(key::PgUp))));  // page 1 has no PgUp
    EXPECT_EQ(f.app.form.CurrentPage, 1);
    EXPECT_EQ(f.app.screen.VisualPage(), 1);
    EXPECT_EQ(f.Shown(14, 48, 11), std::string(11, ' '));
    EXPECT_EQ(f.Row(), 4);
    EXPECT_EQ(f.Col(), 7);
}

TEST(Pages, PgDnDoesNothingAtCollector) {
    Form1 f;
    EXPECT_FALSE(Edit(f, 1, Script("A", key::Scan(key::PgDn), key::Scan(key::Home), key::Scan(key::End))));
    EXPECT_EQ(f.app.screen.VisualPage(), 1);
    EXPECT_EQ(f.app.form.CurrentPage, 1);
    EXPECT_EQ(f.Col(), 8);
}

TEST(Pages, InSinglePageModeEveryPageIsPaintedAgain) {
    Form1 f(LevelCodeInvestor);
    f.app.display.SinglePageMode = true;
    f.app.screen.SetPages(1, 1);
    EXPECT_FALSE(Edit(f, 1, Script("HONUS", key::Scan(key::PgDn), "TEAM", key::Scan(key::PgUp))));
    EXPECT_EQ(f.app.screen.VisualPage(), 1);
    EXPECT_EQ(f.Shown(4, 1, 12), "NAME \x11HONUS\xB1");  // cells repainted
    EXPECT_EQ(f.Shown(17, 50, 22), " PgDn - NEXT PAGE     ");
    EXPECT_FALSE(Edit(f, 1, Script(key::Scan(key::PgDn))));
    EXPECT_EQ(f.Shown(8, 1, 11), "TEAM \x11TEAM\xB1");
    EXPECT_EQ(f.Shown(4, 1, 12), "NAME \x11HONUS\xB1");
}

TEST(HandOff, TableByKeyPageAndMode) {
    using A = EditAction;
    const struct {
        uint8_t key;
        int page, mode;
        std::optional<EditAction> action;  // nothing: typed
    } cases[] = {
        // Entry screen.
        {key::F5, 1, 0, A::Save},
        {key::F5, 3, 0, A::Save},
        {key::F1, 1, 0, A::OpenSearch},
        {key::F3, 1, 0, A::Copy},
        {key::F6, 1, 0, A::Ignore},
        {key::F2, 1, 0, std::nullopt},
        {key::F4, 1, 0, std::nullopt},
        {key::F7, 1, 0, std::nullopt},
        {key::F8, 1, 0, std::nullopt},
        {key::F9, 1, 0, std::nullopt},
        {key::F1, 2, 0, std::nullopt},
        {key::F3, 2, 0, std::nullopt},
        {key::F6, 2, 0, std::nullopt},
        // Edit screen.
        {key::F1, 1, 1, A::PreviousEntry},
        {key::F2, 1, 1, A::NextEntry},
        {key::F4, 1, 1, A::ToggleDelete},
        {key::F9, 1, 1, A::NewNumber},
        {key::F3, 1, 1, A::TypeAside},
        {key::F5, 2, 1, A::Save},
        {key::F1, 2, 1, A::Ignore},  // pages 2 and 3 ignore codes above 168
        {200, 3, 1, A::Ignore},
        {168, 2, 1, std::nullopt},
        // Search criteria: F5 is typed there.
        {key::F5, 1, 5, std::nullopt},
        {key::F5, 2, 5, std::nullopt},
        {key::F1, 1, 5, A::Help},
        {key::F2, 1, 5, A::ToggleOutput},
        {key::F3, 1, 5, A::ListAllByNumber},
        {key::F4, 1, 5, A::ListAllAlphabetical},
        {key::F6, 1, 5, A::NormalSearch},
        {key::F7, 1, 5, A::FindDeleted},
        {key::F8, 1, 5, A::NonIndexedSearch},
        {key::F9, 1, 5, A::ClearScreen},
        {key::F6, 3, 5, A::NormalSearch},
        {key::F7, 2, 5, A::FindDeleted},
        {key::F8, 3, 5, A::NonIndexedSearch},
        {key::F1, 2, 5, std::nullopt},
        {key::F9, 2, 5, std::nullopt},
        // Search results and listings.
        {key::F1, 1, 6, A::SearchAgain},
        {key::F1, 3, 7, A::SearchAgain},
        {key::F2, 1, 6, A::PreviousMatch},
        {key::F2, 1, 7, std::nullopt},
        {key::F3, 1, 6, A::TypeAside},
        {key::F3, 1, 8, std::nullopt},
        {key::F9, 1, 8, A::EndSearch},
        {key::F9, 2, 6, A::EndListing},
        {key::F5, 1, 8, A::Save},
        {key::F6, 1, 6, A::Ignore},
        {key::F4, 1, 6, std::nullopt},
        {key::F9, 1, 40, A::EndSearch},
        // Not function keys.
        {'A', 1, 0, std::nullopt},
        {key::Tab, 1, 0, A::TabAhead},
        {key::Tab, 2, 1, A::TabAhead},
        {key::Tab, 1, 5, A::TabAhead},
        {key::Tab, 2, 5, std::nullopt},  // typed on the criteria's later pages
    };
    for (const auto& c : cases)
        EXPECT_EQ(HandOffFor(c.key, c.page, static_cast<ScreenMode>(c.mode)), c.action)
            << "key " << int(c.key) << " page " << c.page << " mode " << c.mode;
}

TEST(HandOff, TheLoopReturnsHandedOffKeysAndTypesTheOthers) {
    {
        Form1 f(LevelCodeCollector, 1);
        EXPECT_EQ(Edit(f, 1, Script("A", key::F6, key::F4)), EditAction::ToggleDelete);
        EXPECT_EQ(f.Name(), "A");  // F6 did nothing
        EXPECT_EQ(f.app.form.CurrentPage, 1);
    }
    {
        Form1 f(LevelCodeCollector, 1);  // F3 on the edit screen: typed aside
        EXPECT_FALSE(Edit(f, 1, Script(key::F3)));
        EXPECT_EQ(f.Char(1, 22, 5), key::F3);
        EXPECT_EQ(f.Char(1, 4, 7), 0xB1);
        EXPECT_EQ(f.Name(), "\xAB");
        EXPECT_EQ(f.Col(), 8);
    }
    {
        Form1 f(LevelCodeInvestor, 1);  // pages 2 and 3 of the edit screen ignore codes above 168
        ShowPage2(f.app);
        EXPECT_FALSE(Edit(f, 2, Script(key::F1, key::F9, key::Char(200), "a", key::Char(168))));
        EXPECT_EQ(f.app.form.grid.Join(1, 7, 31), "a\xA8");
        EXPECT_EQ(Edit(f, 2, Script(key::F5)), EditAction::Save);
        EXPECT_EQ(f.app.form.CurrentPage, 2);
    }
    {
        Form1 f(LevelCodeInvestor, 5);  // criteria: Tab moves on page 1, is typed on page 2
        EXPECT_FALSE(Edit(f, 1, Script(key::Tab, key::F5)));
        EXPECT_EQ(f.Col(), 13);
        EXPECT_EQ(f.app.form.grid.Get(4, 12), key::F5);
        ShowPage2(f.app);
        EXPECT_EQ(Edit(f, 2, Script(key::Tab, key::F7)), EditAction::FindDeleted);
        EXPECT_EQ(f.app.form.grid.Join(1, 7, 31), "\t");
    }
}

TEST(Leave, EmptiesTheGridOfEveryPageOfTheLevelAndSwallowsF10sEnter) {
    Form1 f(LevelCodeDetail);
    f.app.form.grid.Set(1, 7, 'T');
    f.app.form.grid.Set(29, 11, 'N');
    f.app.form.grid.Set(0, 1, 'K');  // not a field cell: kept
    EXPECT_EQ(Edit(f, 1, Script("H", F10(), "more")), EditAction::Leave);
    EXPECT_EQ(f.Name(), "");
    EXPECT_TRUE(f.app.form.grid.IsEmpty(1, 7));
    EXPECT_TRUE(f.app.form.grid.IsEmpty(29, 11));
    EXPECT_FALSE(f.app.form.grid.IsEmpty(0, 1));
    EXPECT_EQ(f.term.Remaining(), 4u);  // "more" is still waiting
}

TEST(EditLoop, PutsACursorLeftOffTheFieldsBackOnThePage) {
    Form1 f;
    f.app.form.CursorRow = 5;
    f.app.form.CursorCol = 70;
    EXPECT_FALSE(Edit(f, 1, Script("Z")));
    EXPECT_EQ(f.Name(), "Z");
    f.app.form.CursorRow = 6;
    f.app.form.CursorCol = 2;
    EXPECT_FALSE(Edit(f, 3, Script("Y")));  // no page 3 at COLLECTOR: page 1
    EXPECT_EQ(f.app.form.grid.Join(6, 10, 29), "Y");
}

}  // namespace
}  // namespace cardcat
