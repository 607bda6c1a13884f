// The edit / change screen: the entry-number prompt, stepping through the
// catalog, marking entries deleted, saving over an entry, and leaving.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "paint/Painter.h"
#include "screens/EditScreen.h"
#include "support/Flow.h"
#include "support/FormFiles.h"
#include "support/FormFixture.h"

namespace cardcat {
namespace {

using test::Field;
using test::Flow;
using test::MainOf;
using test::Padded;

const KeySeq Enter = key::Enter;
const KeySeq Back = key::Backspace;
const KeySeq Left = key::Scan(key::Left);
const KeySeq Down = key::Scan(key::Down);
const KeySeq PgDn = key::Scan(key::PgDn);
const std::string Blank15(15, ' ');

// A COLLECTOR catalog named CARDS of `count` active entries named "ENTRY k".
void WriteEntries(Flow& f, int count) {
    f.WriteFile("CARDS.MDR", test::MasterFileBytes(LevelCodeCollector, count));
    f.WriteFile("CARDS.DAT", test::CatalogBytes(count, [](int) { return 2; }));
}

// A file's bytes with one record replaced.
std::vector<uint8_t> WithRecord(std::vector<uint8_t> file, int64_t n, std::span<const uint8_t> rec) {
    std::copy(rec.begin(), rec.end(), file.begin() + (n - 1) * static_cast<std::ptrdiff_t>(rec.size()));
    return file;
}

// " ENTRY: " and the number right-aligned in ten positions (below 1,000).
std::string EntryLine(int64_t n) {
    const std::string digits = std::to_string(n);
    return " ENTRY: " + std::string(10 - digits.size(), ' ') + digits;
}

bool AtPrompt(const Flow& f) { return f.At(6, 1, 28) == "ENTER ENTRY NUMBER TO EDIT: "; }
bool AtMenu(const Flow& f) { return f.At(18, 30, 19) == "Select a function: "; }

int FirstColumnOf(int page) { return page == 3 ? 11 : 7; }

bool GridEmpty(const Flow& f) {
    for (int row = 0; row < FieldGrid::Rows; ++row)
        if (!f.app->form.grid.Join(row, 1, FieldGrid::Columns).empty()) return false;
    return true;
}

// ---------------------------------------------------------------- the prompt

TEST(EditPrompt, AsksOnACleanPageWithTheMenuKeyInReverse) {
    Flow f;
    f.CopySample("collector");  // colours 15 on 1
    EXPECT_FALSE(f.Run(Script("2")));
    EXPECT_TRUE(AtPrompt(f)) << f.Dump();
    EXPECT_EQ(f.app->screen.Row(), 6);
    EXPECT_EQ(f.app->screen.Col(), 29);
    EXPECT_AT(f, 25, 63, " F10 - MAIN MENU ");
    EXPECT_EQ(f.AttrAt(25, 63), test::ReverseAttr);
    EXPECT_EQ(f.AttrAt(6, 1), test::NormalAttr);
    for (int row : {1, 5, 7, 18, 24}) EXPECT_EQ(f.Row(row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(f.app->form.Title, EditScreenTitle);
}

TEST(EditPrompt, EchoesEveryCharacterAsADigitAndBackspaceRetypesTheText) {
    struct Case {
        const char* what;
        KeySeq keys;
        std::string shown;  // row 6 from column 29
    };
    const std::vector<Case> cases = {
        {"a letter shows 0", Script("A"), "0   "},
        {"then a digit shows itself", Script("A5"), "05  "},
        {"Backspace shows the text itself", Script("A5", Back), "A       "},
        {"the next echo follows it", Script("A5", Back, "7"), "A7      "},
        {"cursor-left is Backspace", Script("A5", Left), "A       "},
        {"Backspace with nothing typed", Script(Back, Back, "3"), "3       "},
        {"other extended keys do nothing", Script("1", key::Scan(key::Up), key::Scan(key::Del), "2"), "12  "},
        {"the retyped text clears only 7 columns", Script("123456789", Back), "123456789 "},
    };
    for (const Case& c : cases) {
        Flow f;
        WriteEntries(f, 12);
        EXPECT_FALSE(f.Run(Script("2", c.keys)));
        EXPECT_EQ(f.At(6, 29, static_cast<int>(c.shown.size())), c.shown) << c.what << "\n" << f.Dump();
    }
}

TEST(EditPrompt, TheTypedNumberChoosesTheEntryOrTheQuestionStartsOver) {
    struct Case {
        const char* what;
        KeySeq keys;
        int64_t entry;  // 0: the prompt again, without a message
    };
    const std::vector<Case> cases = {
        {"12 with 12 entries", Script("12"), 12},
        {"1 5 cursor-left 2", Script("15", Left, "2"), 12},
        {"1 5 Backspace 2", Script("15", Back, "2"), 12},
        {"Backspace with nothing typed keeps it empty", Script(Back, Back, "7"), 7},
        {"a fraction is taken as the nearest entry", Script("5.5"), 6},
        {"and rounded down below the half", Script("1.4"), 1},
        {"spaces are skipped", Script(" 1 1"), 11},
        {"a function key is typed and ends the number", Script("3", key::F1, "9"), 3},
        {"A5 reads as 0", Script("A5"), 0},
        {"nothing typed", Script(""), 0},
        {"zero", Script("0"), 0},
        {"a negative number", Script("-3"), 0},
        {"0.6 is below 1, though it would round to 1", Script("0.6"), 0},
    };
    for (const Case& c : cases) {
        Flow f;
        WriteEntries(f, 12);
        EXPECT_FALSE(f.Run(Script("2", c.keys, Enter)));
        if (c.entry == 0) {
            EXPECT_TRUE(AtPrompt(f)) << c.what << "\n" << f.Dump();
            EXPECT_EQ(f.Row(6), Padded("ENTER ENTRY NUMBER TO EDIT: ", 80)) << c.what;
            EXPECT_EQ(f.Row(8), std::string(80, ' ')) << c.what;  // no message
            EXPECT_EQ(f.app->form.ScreenMode, ScreenMode::Entry) << c.what;
        } else {
            EXPECT_EQ(f.app->form.ScreenMode, ScreenMode::Edit) << c.what;
            EXPECT_EQ(f.app->form.CurrentEntry, c.entry) << c.what;
            EXPECT_EQ(f.At(4, 7, 30), Padded("ENTRY " + std::to_string(c.entry), 30)) << c.what << "\n" << f.Dump();
        }
    }
}

TEST(EditPrompt, ANumberAboveTheEntriesSoFarIsRefusedWithAMessageAndAPause) {
    Flow f;
    WriteEntries(f, 11);
    EXPECT_FALSE(f.Run(Script("2", "12", Enter)));
    EXPECT_AT(f, 6, 29, "       12");
    EXPECT_AT(f, 8, 1, "This number enter is greater than the");
    EXPECT_EQ(f.Row(9), std::string(80, ' '));
    EXPECT_AT(f, 10, 1, "number of entries so far (       11).");
    EXPECT_EQ(f.Row(11), std::string(80, ' '));
    EXPECT_AT(f, 12, 1, "Push any key to start over... ");
    EXPECT_EQ(f.app->screen.Row(), 12);  // waiting there for a key
    EXPECT_EQ(f.app->screen.Col(), 31);

    // The pause takes exactly one key (the 9 is not typed), then the prompt
    // starts over on a clean page.
    Flow g;
    WriteEntries(g, 11);
    EXPECT_FALSE(g.Run(Script("2", "12", Enter, "9")));
    EXPECT_TRUE(AtPrompt(g)) << g.Dump();
    EXPECT_EQ(g.Row(8), std::string(80, ' '));
    EXPECT_EQ(g.At(6, 29, 9), std::string(9, ' '));
    EXPECT_FALSE(g.Run(Script("2", "12", Enter, "9", "11", Enter)));
    EXPECT_EQ(g.app->form.CurrentEntry, 11);
}

TEST(EditPrompt, KeepsTwentyTwoKeystrokesAndRefusesMoreWithABeep) {
    const std::string zeros(21, '0');
    Flow f;
    f.CopySample("collector");
    EXPECT_FALSE(f.Run(Script("2", zeros, "7", "9")));
    EXPECT_EQ(f.At(6, 29, 23), zeros + "7 ");
    EXPECT_EQ(f.app->screen.Bells(), 1u);

    Flow g;  // the 23rd digit did not count: 7, not 79 (which would be refused)
    g.CopySample("collector");
    EXPECT_FALSE(g.Run(Script("2", zeros, "7", "9", Enter)));
    EXPECT_EQ(g.app->form.CurrentEntry, 7);
    EXPECT_EQ(g.At(4, 7, 10), "EARL EVANS");

    Flow h;  // Backspace after a refused key takes back the 22nd
    h.CopySample("collector");
    EXPECT_FALSE(h.Run(Script("2", zeros, "7", "9", Back, "5", Enter)));
    EXPECT_EQ(h.app->form.CurrentEntry, 5);
}

// ---------------------------------------------------------------- the form

TEST(EditScreen, ShowsTheChosenEntryWithTheEditKeyLine) {
    Flow f;
    f.CopySample("collector");
    EXPECT_FALSE(f.Run(Script("2", "3", Enter)));
    EXPECT_EQ(f.app->screen.VisualPage(), 1);
    EXPECT_EQ(f.Row(1),
              std::string(17, '\xB2') + " EDIT / CHANGE SCREEN " + std::string(20, '\xB2') + EntryLine(3) + "   ");
    EXPECT_AT(f, 25, 1, " F1/2 - BWD/FWD ");
    EXPECT_AT(f, 25, 18, " F4 - DELETE ");
    EXPECT_AT(f, 25, 32, " F5 - SAVE ");
    EXPECT_AT(f, 25, 58, " F9 - NEW ");
    EXPECT_AT(f, 25, 69, " F10 - MENU ");
    EXPECT_EQ(f.AttrAt(25, 69), test::ReverseAttr);
    EXPECT_AT(f, 4, 7, Padded("BOB BAKER", 30));
    EXPECT_AT(f, 6, 10, Padded("CARDINAL", 20));
    EXPECT_AT(f, 12, 7, Padded("SAME PLAYER, NEXT CARD", 25));
    EXPECT_AT(f, 4, 60, Blank15);
    EXPECT_EQ(f.app->form.grid.Join(4, 7, 36), Padded("BOB BAKER", 30));
    EXPECT_EQ(f.app->screen.Row(), 4);
    EXPECT_EQ(f.app->screen.Col(), 7);
    EXPECT_EQ(f.app->form.CurrentPage, 1);
}

TEST(EditScreen, F1AndF2StepThroughTheCatalogWithoutLeavingIt) {
    const std::string NoInformation = " NO INFORMATION HAS BEEN ENTERED ";
    struct Case {
        const char* start;
        KeySeq keys;
        int64_t entry;
        std::string name;
        std::string deletedNotice;  // row 4 from column 60
        bool noInformation;         // row 22 from column 12
    };
    const std::vector<Case> cases = {
        {"1", Script(key::F1), 1, "ALAN ADAMS", Blank15, false},
        {"7", Script(key::F2), 7, "EARL EVANS", Blank15, false},
        {"3", Script(key::F1), 2, "BOB BAKER", Blank15, false},
        {"3", Script(key::F2), 4, "CARL CLARK", " ENTRY DELETED ", false},
        {"4", Script(key::F2), 5, "DALE DAVIS", Blank15, false},
        {"5", Script(key::F2), 6, "", Blank15, true},
        {"6", Script(key::F2), 7, "EARL EVANS", Blank15, false},
        {"2", Script(key::F2, key::F2, key::F1, key::F2), 4, "CARL CLARK", " ENTRY DELETED ", false},
    };
    for (const Case& c : cases) {
        Flow f;
        f.CopySample("collector");
        EXPECT_FALSE(f.Run(Script("2", c.start, Enter, c.keys)));
        const std::string what = std::string("from ") + c.start + " to " + std::to_string(c.entry);
        EXPECT_EQ(f.app->form.CurrentEntry, c.entry) << what;
        EXPECT_EQ(f.At(1, 60, 18), EntryLine(c.entry)) << what;
        EXPECT_EQ(f.At(4, 7, 30), Padded(c.name, 30)) << what << "\n" << f.Dump();
        EXPECT_EQ(f.At(4, 60, 15), c.deletedNotice) << what;
        EXPECT_EQ(f.At(22, 12, static_cast<int>(NoInformation.size())),
                  c.noInformation ? NoInformation : std::string(NoInformation.size(), ' '))
            << what;
        EXPECT_EQ(f.app->screen.VisualPage(), 1) << what;
    }
}

TEST(EditScreen, SteppingDropsTheChangesKeepsTheCursorAndTakesOnePendingKey) {
    Flow f;
    f.CopySample("collector");
    // X is taken while the entry loads, Y after it; neither is typed.
    EXPECT_FALSE(f.Run(Script("2", "3", Enter, Down, "ZZ", key::F2, Ahead("XY"))));
    EXPECT_EQ(f.app->form.CurrentEntry, 4);
    EXPECT_AT(f, 6, 10, Padded("DIAMOND", 20));
    EXPECT_EQ(f.app->form.grid.Join(6, 10, 29), Padded("DIAMOND", 20));
    EXPECT_EQ(f.app->form.CursorRow, 6);
    EXPECT_EQ(f.app->form.CursorCol, 12);

    // Back on entry 3 the form holds it as stored: saved, it is the same bytes.
    Flow g;
    g.CopySample("collector");
    const auto dat = g.FileBytes("SAMPLE.DAT");
    EXPECT_FALSE(g.Run(Script("2", "3", Enter, Down, "ZZ", key::F2, key::F1, key::F5)));
    EXPECT_TRUE(AtPrompt(g)) << g.Dump();
    EXPECT_EQ(g.FileBytes("SAMPLE.DAT"), dat);
}

// Without display pages every page is painted afresh on the one screen;
// stepping and paging show the right entry there too.
TEST(EditScreen, WorksOnADisplayWithoutPages) {
    Flow f;
    f.app->screen.SetPagesAvailable(false);  // a page switch is error 5
    f.CopySample("investor");
    EXPECT_FALSE(f.Run(Script("2", "3", Enter, PgDn, "Z", key::Scan(key::PgUp), key::F2)));
    EXPECT_TRUE(f.app->display.SinglePageMode);
    EXPECT_EQ(f.Row(1),
              std::string(17, '\xB2') + " EDIT / CHANGE SCREEN " + std::string(20, '\xB2') + EntryLine(4) + "   ")
        << f.Dump();
    EXPECT_AT(f, 4, 7, Padded("CARL CLARK", 30));
    EXPECT_AT(f, 4, 60, " ENTRY DELETED ");
    EXPECT_AT(f, 25, 69, " F10 - MENU ");

    EXPECT_FALSE(f.Run(Script("2", "3", Enter, PgDn, "Z", key::Scan(key::PgUp), key::F2, PgDn)));
    EXPECT_AT(f, 4, 7, Padded("CARL CLARK", 30));   // the header names the card
    EXPECT_AT(f, 8, 7, Padded("", 25));             // TEAM: the Z went with entry 3
    EXPECT_AT(f, 20, 8, Padded("WRONG BACK", 30));  // ERROR
}

// An entry with bytes that the form does not show as stored: reserved bytes,
// a control code and a byte above 126 in its fields.
MainPart OddEntry() {
    MainPart rec = test::MakeMain({"ODD ONE", "ACME", "17", "1970", "NOTE", "5", StatusActive});
    const std::array<uint8_t, 5> reserved{1, 2, 3, 4, 250};
    std::copy(reserved.begin(), reserved.end(), rec.begin() + mainpart::Reserved.offset);
    rec[mainpart::Note.offset + 5] = 0x01;
    rec[mainpart::Company.offset + 6] = 0xC8;
    return rec;
}

TEST(EditScreen, F4MarksDeletedThenNoneChangingOnlyTheStatusAndF5MakesTheEntryActive) {
    Flow f;
    const MainPart odd = OddEntry();
    f.WriteFile("CARDS.MDR", test::MasterFileBytes(LevelCodeCollector, 3));
    const auto dat = WithRecord(test::CatalogBytes(3, [](int) { return 2; }), 2, odd);
    f.WriteFile("CARDS.DAT", dat);
    const auto expectStatus = [&](int16_t status) {
        MainPart want = odd;
        SetWord(want, mainpart::Status.offset, status);
        EXPECT_EQ(f.FileBytes("CARDS.DAT"), WithRecord(dat, 2, want));
    };

    EXPECT_FALSE(f.Run(Script("2", "2", Enter, "TYPED", key::F4)));
    expectStatus(StatusDeleted);
    EXPECT_AT(f, 4, 60, " ENTRY DELETED ");
    EXPECT_AT(f, 4, 7, Padded("ODD ONE", 30));  // the typing is dropped
    EXPECT_EQ(f.app->form.CurrentEntry, 2);

    // A second visit finds it deleted; F4 clears the mark to no status at all.
    EXPECT_FALSE(f.Run(Script("2", "2", Enter, key::F4)));
    expectStatus(StatusNone);
    EXPECT_AT(f, 22, 12, " NO INFORMATION HAS BEEN ENTERED ");
    EXPECT_AT(f, 4, 60, Blank15);
    EXPECT_EQ(f.FileBytes("CARDS.MDR"), test::MasterFileBytes(LevelCodeCollector, 3));
    EXPECT_FALSE(f.Exists("CARDS01.NDX"));

    // F5 saves the form: active again, the reserved bytes as read, the fields
    // as shown (the control code has become a space, the letter 0xC8 stays).
    EXPECT_FALSE(f.Run(Script("2", "2", Enter, key::F5)));
    EXPECT_TRUE(AtPrompt(f));
    const MainPart saved = MainOf(f.FileBytes("CARDS.DAT"), 2);
    EXPECT_EQ(GetWord(saved, mainpart::Status.offset), StatusActive);
    EXPECT_TRUE(std::equal(saved.begin() + 34, saved.begin() + 39, odd.begin() + 34));
    EXPECT_EQ(Field(saved, mainpart::Company), Padded("ACME  \xC8", 20));
    EXPECT_EQ(Field(saved, mainpart::Note), Padded("NOTE", 25));
    EXPECT_EQ(f.FileBytes("CARDS.DAT").size(), 3 * MainPartSize);
}

TEST(EditScreen, F5WritesTheChangedEntryUnderItsOwnNumberAndAsksForTheNext) {
    Flow f;
    f.CopySample("collector");
    const auto dat = f.FileBytes("SAMPLE.DAT");
    const auto mdr = f.FileBytes("SAMPLE.MDR");
    EXPECT_FALSE(f.Run(Script("2", "7", Enter, "ZED", key::F5)));
    EXPECT_TRUE(AtPrompt(f)) << f.Dump();
    EXPECT_EQ(f.At(6, 29, 9), std::string(9, ' '));
    EXPECT_TRUE(GridEmpty(f));

    MainPart want = MainOf(dat, 7);
    SetText(want, mainpart::Name, "ZEDL EVANS");
    EXPECT_EQ(f.FileBytes("SAMPLE.DAT"), WithRecord(dat, 7, want));  // no record 8
    EXPECT_EQ(f.FileBytes("SAMPLE.MDR"), mdr);                       // neither counter written

    // The next number is asked for at once; the changed entry shows as saved.
    EXPECT_FALSE(f.Run(Script("2", "7", Enter, "ZED", key::F5, "7", Enter)));
    EXPECT_AT(f, 4, 7, Padded("ZEDL EVANS", 30));
    EXPECT_EQ(f.app->form.ScreenMode, ScreenMode::Edit);
}

TEST(EditScreen, F3OnPage1IsTypedWithItsEchoAtRow22AndF6DoesNothing) {
    Flow f;
    f.CopySample("collector");
    EXPECT_FALSE(f.Run(Script("2", "1", Enter, key::F3, key::F7, key::F6)));
    EXPECT_EQ(f.CharAt(22, 5), key::F3);
    EXPECT_EQ(f.CharAt(4, 7), 'A');  // the field itself still shows the letter
    EXPECT_EQ(f.CharAt(4, 8), key::F7);
    EXPECT_EQ(f.app->form.CursorCol, 9);
    EXPECT_EQ(f.app->form.CurrentEntry, 1);

    EXPECT_FALSE(f.Run(Script("2", "1", Enter, key::F3, key::F7, key::F6, key::F5)));
    EXPECT_EQ(Field(MainOf(f.FileBytes("SAMPLE.DAT"), 1), mainpart::Name), Padded("\xAB\xAF"
                                                                                  "AN ADAMS",
                                                                                  30));
}

TEST(EditScreen, OnPagesTwoAndThreeOnlyF5OfTheFunctionKeysActs) {
    struct Case {
        const char* level;
        int page;
        const char* typedInto;  // the file of the page's first field
    };
    const std::vector<Case> cases = {
        {"investor", 2, "SAMPLE.DA2"},
        {"detail", 2, "SAMPLE.DA2"},
        {"detail", 3, "SAMPLE.DA3"},
    };
    const KeySeq ignored = Script(key::F1, key::F2, key::F3, key::F4, key::F6, key::F7, key::F8, key::F9);
    for (const Case& c : cases) {
        const std::string what = std::string(c.level) + " page " + std::to_string(c.page);
        KeySeq pages;
        for (int p = 2; p <= c.page; ++p) pages.Add(PgDn);

        Flow f;
        f.CopySample(c.level);
        std::vector<std::string> files = {"SAMPLE.DAT", "SAMPLE.DA2"};
        if (std::string(c.level) == "detail") files.push_back("SAMPLE.DA3");
        std::vector<std::vector<uint8_t>> before;
        for (const std::string& name : files) before.push_back(f.FileBytes(name));

        EXPECT_FALSE(f.Run(Script("2", "1", Enter, pages, ignored, "X")));
        EXPECT_EQ(f.app->form.CurrentPage, c.page) << what;
        EXPECT_EQ(f.app->form.CurrentEntry, 1) << what;
        EXPECT_EQ(f.app->form.CursorCol, FirstColumnOf(c.page) + 1) << what;  // only the X moved it
        EXPECT_EQ(f.FileBytes("SAMPLE.DAT"), before[0]) << what;              // F4 wrote nothing
        EXPECT_EQ(f.app->screen.Bells(), 0u) << what;

        // F5 saves every part under entry 1; of all the keys only the X was typed.
        EXPECT_FALSE(f.Run(Script("2", "1", Enter, pages, ignored, "X", key::F5)));
        EXPECT_TRUE(AtPrompt(f)) << what << "\n" << f.Dump();
        for (size_t i = 0; i < files.size(); ++i) {
            auto want = before[i];
            if (files[i] == c.typedInto) want[0] = 'X';  // the first field's first cell
            EXPECT_EQ(f.FileBytes(files[i]), want) << what << ": " << files[i];
        }
    }
}

// ---------------------------------------------------------------- leaving

TEST(EditScreen, EscapeOrF10AtThePromptOrInTheFormLeavesForTheMenuWritingNothing) {
    struct Case {
        const char* what;
        const char* level;
        KeySeq keys;
    };
    const std::vector<Case> cases = {
        {"Escape at the prompt", "collector", Script("4", key::Escape)},
        {"F10 at the prompt", "collector", Script("4", F10())},
        {"F10 at the prompt after F9", "collector", Script("3", Enter, "ZZ", key::F9, F10())},
        {"Escape in the form", "collector", Script("3", Enter, "ZZ", key::Escape)},
        {"F10 in the form", "collector", Script("3", Enter, "ZZ", F10())},
        {"F10 on page 2", "investor", Script("3", Enter, "ZZ", PgDn, "ZZ", F10())},
        {"F10 on page 3", "detail", Script("3", Enter, PgDn, PgDn, "ZZ", F10())},
    };
    for (const Case& c : cases) {
        Flow f;
        f.CopySample(c.level);
        const auto dat = f.FileBytes("SAMPLE.DAT");
        const auto mdr = f.FileBytes("SAMPLE.MDR");
        EXPECT_FALSE(f.Run(Script("2", c.keys)));
        // The menu waits: F10's Enter did not open its first item.
        EXPECT_TRUE(AtMenu(f)) << c.what << "\n" << f.Dump();
        EXPECT_EQ(f.app->screen.VisualPage(), 1) << c.what;
        EXPECT_EQ(f.FileBytes("SAMPLE.DAT"), dat) << c.what;
        EXPECT_EQ(f.FileBytes("SAMPLE.MDR"), mdr) << c.what;
        EXPECT_TRUE(GridEmpty(f)) << c.what;
        EXPECT_EQ(f.app->form.ScreenMode, ScreenMode::Entry) << c.what;
    }
}

// After any visit of the edit screen the entry screen offers the next new
// number with an empty form, and saving there makes a new entry of what was
// typed: the edited entry's number and fields do not carry over.
TEST(EditScreen, TheEntryScreenAfterwardsOffersTheNextNumberWithAnEmptyForm) {
    struct Case {
        const char* what;
        KeySeq keys;  // from the entry shown to the main menu
    };
    const std::vector<Case> cases = {
        {"F5 then Escape", Script(key::F5, key::Escape)},
        {"F9 then Escape", Script(key::F9, key::Escape)},
        {"F9 then F10", Script(key::F9, F10())},
        {"stepping, then F10 in the form", Script(key::F2, F10())},
        {"Escape while the next entry loads", Script(key::F2, Ahead(key::Escape))},
    };
    for (const Case& c : cases) {
        Flow f;
        f.CopySample("collector");
        const auto dat = f.FileBytes("SAMPLE.DAT");
        EXPECT_FALSE(f.Run(Script("2", "3", Enter, c.keys, "1")));
        EXPECT_AT(f, 1, 60, EntryLine(8));
        EXPECT_AT(f, 4, 7, std::string(30, '\xB1'));
        EXPECT_TRUE(GridEmpty(f)) << c.what;

        EXPECT_TRUE(f.Run(Script("2", "3", Enter, c.keys, "1", "NEW", key::F5, key::Escape, key::Escape)));
        const auto after = f.FileBytes("SAMPLE.DAT");
        ASSERT_EQ(after.size(), 8 * MainPartSize) << c.what;
        EXPECT_TRUE(std::equal(dat.begin(), dat.end(), after.begin())) << c.what;  // entries 1 to 7 as they were
        const MainPart added = MainOf(after, 8);
        EXPECT_EQ(Field(added, mainpart::Name), Padded("NEW", 30)) << c.what;
        EXPECT_EQ(Field(added, mainpart::Company), Padded("", 20)) << c.what;
        EXPECT_DOUBLE_EQ(test::LastEntryNumberOf(f.FileBytes("SAMPLE.MDR")), 8.0) << c.what;
    }
}

}  // namespace
}  // namespace cardcat
