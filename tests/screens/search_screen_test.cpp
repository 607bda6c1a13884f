// The print/search screen and the running search, on the sample catalogs:
// opening, the keys of the criteria screen, the match test, the match stage,
// saves from a match, pauses and stops, and the end with the total.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/Bytes.h"
#include "paint/PictureFormat.h"
#include "screens/RunningSearch.h"
#include "support/Flow.h"
#include "support/FormFiles.h"

namespace cardcat {
namespace {

using test::Flow;

const KeySeq Down = key::Scan(key::Down);
const KeySeq Right = key::Scan(key::Right);
const KeySeq PgDn = key::Scan(key::PgDn);

// Down from NAME to the page-1 field `n` rows below (VALUE is 5).
KeySeq DownTo(int n) {
    KeySeq k;
    for (int i = 0; i < n; ++i) k.Add(Down);
    return k;
}
// F2 once: CONTINUOUS, which prints each match (on the test's fake printer)
// and does not wait at it.
const KeySeq Printed = Script(key::F2);

bool AtEnd(const Flow& f) { return f.At(18, 48, 22) == "NO OTHER MATCHES FOUND"; }
std::string Total(const Flow& f) { return f.At(19, 48, 25); }
bool AtCriteria(const Flow& f) {
    return f.At(1, 18, 23) == " PRINT / SEARCH SCREEN " && f.At(14, 48, 21) == "ENTER THE INFORMATION";
}

TEST(SearchScreen, OpensFromTheMenuAndFromTheEntryScreen) {
    for (const KeySeq& open : {Script("3"), Script("1", key::F1)}) {
        Flow f;
        f.CopySample("investor");
        f.Run(open);
        ASSERT_TRUE(AtCriteria(f)) << f.Dump();
        EXPECT_AT(f, 25, 1, " F1 - HELP ");
        EXPECT_AT(f, 25, 15, " F2 - MONITOR    ");
        EXPECT_AT(f, 25, 35, " F3/4 ALL ");
        EXPECT_AT(f, 25, 48, " F6/7/8 - START ");
        EXPECT_AT(f, 25, 68, " F10 - EXIT ");
        EXPECT_AT(f, 15, 48, "TO SEARCH FOR               ");
        EXPECT_AT(f, 22, 1, "[ INDEX OFF ]");
        EXPECT_AT(f, 1, 60, " ENTRY: ");  // the label, but no number
        EXPECT_AT(f, 1, 68, std::string(11, ' '));
        EXPECT_EQ(f.app->form.ScreenMode, ScreenMode::SearchCriteria);
        EXPECT_EQ(f.CharAt(4, 6), 17);  // NAME's bracket: the form is painted
        EXPECT_EQ(f.app->form.Title, " PRINT / SEARCH SCREEN ");
    }
}

TEST(SearchScreen, IndexSwitchShowsOnTheScreen) {
    Flow f;
    f.CopySample("collector");
    std::vector<uint8_t> bms = f.FileBytes("CARDCAT.BMS");
    bms[SettingsRecordSize] = 1;  // record 2, IndexSwitch 1
    f.WriteFile("CARDCAT.BMS", bms);
    f.Run(Script("3"));
    EXPECT_AT(f, 22, 1, "[ INDEX ON ]");
    EXPECT_TRUE(f.app->indexes.IndexInUse);
}

TEST(SearchScreen, OutputModeNamesFillTheirSlot) {
    const char* names[] = {"CONTINUOUS", "SINGLE    ", "DISK      ", "LINE - CP ", "LINE - DSK", "MONITOR   "};
    for (int presses = 1; presses <= 6; ++presses) {
        Flow f;
        f.CopySample("collector");
        KeySeq keys = Script("3");
        for (int i = 0; i < presses; ++i) keys.Add(key::F2);
        f.Run(keys);
        EXPECT_AT(f, 25, 15, " F2 - ");
        EXPECT_AT(f, 25, 21, names[presses - 1]);
        EXPECT_EQ(f.AttrAt(25, 30), f.AttrAt(25, 1));  // reverse like the caption
        EXPECT_EQ(f.app->search.OutputMode, presses % 6 + 1);
    }
}

TEST(SearchScreen, HelpStaysUntilTheFirstSearchClearsIt) {
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", key::F1, "ZZZ"));
    EXPECT_AT(f, 20, 1, " F2 - TOGGLE OUTPUT                    :  F3 - LIST ALL ENTRIES SEQUENTIALLY ");
    EXPECT_AT(f, 23, 1, " F9 - CLEAR SCREEN                     :  F10 - RETURN TO THE MAIN MENU      ");
    EXPECT_AT(f, 4, 7, "ZZZ");  // typing does not touch it

    Flow g;
    g.CopySample("collector");
    g.Run(Script("3", key::F1, "ZZZ", key::F6));
    ASSERT_TRUE(AtEnd(g)) << g.Dump();
    EXPECT_AT(g, 21, 1, std::string(47, ' '));
    EXPECT_AT(g, 23, 1, std::string(79, ' '));
}

// A printed search (no wait at each match) that runs to its end: the
// total tells which entries matched.
struct CriterionCase {
    const char* what;
    const char* level;
    KeySeq keys;  // after "3" and DISK
    const char* total;
};

TEST(SequentialSearch, MatchTestByCriterion) {
    const CriterionCase cases[] = {
        {"NAME in the middle", "collector", Script("BAKER", key::F6), "TOTAL VALUE: $   1,262.00"},
        {"NAME in another case", "collector", Script("baker", key::F6), "TOTAL VALUE: $       0.00"},
        {"cells skipped before the text", "collector", Script(Right, Right, "BAKER", key::F6),
         "TOTAL VALUE: $   1,262.00"},
        {"cells skipped inside the text", "collector", Script("BO", Right, "BA", key::F6), "TOTAL VALUE: $       0.00"},
        {"joined text matches", "collector", Script(Right, Right, "N ADA", key::F6), "TOTAL VALUE: $     125.50"},
        {"VALUE 10 is a lower bound", "collector", Script(DownTo(5), "10", key::F6), "TOTAL VALUE: $   1,387.50"},
        {"VALUE 0 takes every value", "collector", Script(DownTo(5), "0", key::F6), "TOTAL VALUE: $   1,388.25"},
        {"VALUE of letters reads 0", "collector", Script(DownTo(5), "X", key::F6), "TOTAL VALUE: $   1,388.25"},
        {"VALUE 125.5 includes its own", "collector", Script(DownTo(5), "125.50", key::F6),
         "TOTAL VALUE: $   1,375.50"},
        {"deleted entry not found", "collector", Script("CARL", key::F6), "TOTAL VALUE: $       0.00"},
        {"NOTE with its padding", "collector", Script(DownTo(4), "LEFT" + std::string(10, ' '), key::F6),
         "TOTAL VALUE: $     125.50"},
        {"NOTE past its padding", "collector", Script(DownTo(4), "LEFT" + std::string(11, ' '), key::F6),
         "TOTAL VALUE: $       0.00"},
        {"two criteria both needed", "collector", Script("BOB", Down, "CARD", Down, "46", key::F6),
         "TOTAL VALUE: $   1,250.00"},
        {"page-2 criterion", "investor", Script(PgDn, "HARBOR", key::F6), "TOTAL VALUE: $   1,262.00"},
        {"page-3 criterion", "detail", Script(PgDn, PgDn, "BOX 1", key::F6), "TOTAL VALUE: $     137.50"},
        {"page-3 criterion with a page-1 one", "detail", Script("BOB", PgDn, PgDn, "BOX 1", key::F6),
         "TOTAL VALUE: $      12.00"},
        {"F8 searches without the index", "investor", Script(PgDn, "HARBOR", key::F8), "TOTAL VALUE: $   1,262.00"},
    };
    for (const CriterionCase& c : cases) {
        SCOPED_TRACE(c.what);
        Flow f;
        f.CopySample(c.level);
        f.Run(Script("3", Printed, c.keys));
        ASSERT_TRUE(AtEnd(f)) << f.Dump();
        EXPECT_EQ(Total(f), c.total);
        EXPECT_AT(f, 20, 48, "Push any key... ");
        EXPECT_AT(f, 1, 68, std::string(11, ' '));
    }
}

TEST(SequentialSearch, CollectorLevelNeverTouchesTheCompanionFiles) {
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", Printed, "E", key::F6));
    ASSERT_TRUE(AtEnd(f)) << f.Dump();
    EXPECT_EQ(Total(f), "TOTAL VALUE: $   1,262.75");  // BOB BAKER twice, DALE DAVIS, EARL EVANS
    EXPECT_FALSE(f.Exists("SAMPLE.DA2"));
    EXPECT_FALSE(f.Exists("SAMPLE.DA3"));
}

TEST(SequentialSearch, NoActiveCriterionReopensTheScreenAtOnce) {
    for (const KeySeq& criteria : {Script(), Script(" BAKER"), Script(DownTo(2), " 1")}) {
        Flow f;
        f.CopySample("collector");
        f.Run(Script("3", criteria, key::F6));
        ASSERT_TRUE(AtCriteria(f)) << f.Dump();
        EXPECT_NE(f.At(18, 48, 22), "NO OTHER MATCHES FOUND");
        // The screen was cleared and painted again: frame, title and keys.
        EXPECT_EQ(f.CharAt(4, 6), 17);
        EXPECT_AT(f, 25, 1, " F1 - HELP ");
        EXPECT_AT(f, 4, 7, std::string(30, '\xB1'));  // the criteria are gone
        EXPECT_EQ(f.app->form.RunningTotal, 0);       // nothing was shown
    }
}

TEST(SequentialSearch, EmptyCatalogEndsAtOnce) {
    Flow f;
    f.Run(Script("3", "HONUS", key::F6));
    ASSERT_TRUE(AtEnd(f)) << f.Dump();
    EXPECT_EQ(Total(f), "TOTAL VALUE: $       0.00");
}

TEST(SequentialSearch, MatchesAreShownOneAtATimeAndTheEndTotalsThem) {
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", "BAKER", key::F6));
    EXPECT_AT(f, 1, 60, " ENTRY:          2");
    EXPECT_AT(f, 4, 7, "BOB BAKER");
    EXPECT_AT(f, 25, 1, " F1 - SEARCH AGAIN ");
    EXPECT_AT(f, 25, 27, " F5 - SAVE CHANGES ");
    EXPECT_AT(f, 25, 49, " F9 - END SEARCH ");
    EXPECT_AT(f, 3, 63, "SEQUENTIAL SEARCH");
    EXPECT_AT(f, 16, 48, std::string(30, ' '));
    EXPECT_EQ(f.app->form.CurrentEntry, 2);

    Flow g;
    g.CopySample("collector");
    g.Run(Script("3", "BAKER", key::F6, key::F1));
    EXPECT_AT(g, 1, 60, " ENTRY:          3");
    EXPECT_AT(g, 6, 10, "CARDINAL");

    Flow h;
    h.CopySample("collector");
    h.Run(Script("3", "BAKER", key::F6, key::F1, key::F1));
    ASSERT_TRUE(AtEnd(h)) << h.Dump();
    EXPECT_EQ(Total(h), "TOTAL VALUE: $   1,262.00");
    // After the key, a fresh screen with the total back at 0.
    Flow k;
    k.CopySample("collector");
    k.Run(Script("3", "BAKER", key::F6, key::F1, key::F1, 'x'));
    EXPECT_TRUE(AtCriteria(k)) << k.Dump();
    EXPECT_EQ(k.app->form.RunningTotal, 0);
}

TEST(SequentialSearch, F2OnAMatchGoesOnForwardWithoutAnIndex) {
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", "BAKER", key::F6, key::F2));
    EXPECT_AT(f, 1, 60, " ENTRY:          3");
}

TEST(SequentialSearch, DeletedEntrySearchFindsStatusNineOnly) {
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", key::F7));
    EXPECT_AT(f, 1, 60, " ENTRY:          4");
    EXPECT_AT(f, 4, 60, " ENTRY DELETED ");
    EXPECT_EQ(f.app->form.ScreenMode, ScreenMode::DeletedSearch);
    Flow g;
    g.CopySample("collector");
    g.Run(Script("3", key::F7, key::F1));
    ASSERT_TRUE(AtEnd(g)) << g.Dump();
    EXPECT_EQ(Total(g), "TOTAL VALUE: $       0.00");
}

TEST(SequentialSearch, SaveFromAMatchWritesTheEntryAndShowsItAgain) {
    struct Case {
        const char* what;
        KeySeq start;
        int64_t entry;
        const char* name;
    };
    const Case cases[] = {
        {"normal search", Script("EARL", key::F6), 7, "XARL EVANS"},
        {"deleted-entry search", Script(key::F7), 4, "XARL CLARK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flow f;
        f.CopySample("collector");
        f.Run(Script("3", c.start, "X", key::F5));
        const MainPart saved = test::MainOf(f.FileBytes("SAMPLE.DAT"), c.entry);
        EXPECT_EQ(test::Field(saved, mainpart::Name), test::Padded(c.name, 30));
        EXPECT_EQ(GetWord(saved, mainpart::Status.offset), StatusActive);
        // Shown again from the file, with the keys of a match.
        EXPECT_AT(f, 4, 7, c.name);
        EXPECT_AT(f, 4, 60, std::string(15, ' '));
        EXPECT_AT(f, 25, 1, " F1 - SEARCH AGAIN ");
        EXPECT_AT(f, 1, 60, c.entry == 7 ? " ENTRY:          7" : " ENTRY:          4");
        EXPECT_EQ(f.app->form.CurrentEntry, c.entry);
    }
    // The search goes on after the save.
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", "B", key::F6, "X", key::F5, key::F1));
    EXPECT_AT(f, 1, 60, " ENTRY:          3");
}

TEST(SequentialSearch, EndKeysOfAShownMatch) {
    {
        // F9 on page 1: a fresh screen, no total shown.
        Flow f;
        f.CopySample("collector");
        f.Run(Script("3", "BAKER", key::F6, key::F9));
        EXPECT_TRUE(AtCriteria(f)) << f.Dump();
        EXPECT_EQ(f.app->form.RunningTotal, 0);
    }
    {
        // F9 on page 2 ends the listing with its message.
        Flow f;
        f.CopySample("investor");
        f.Run(Script("3", "BAKER", key::F6, PgDn, key::F9));
        EXPECT_AT(f, 16, 48, "END OF LISTING");
        EXPECT_AT(f, 17, 48, "Push any key to continue... ");
    }
    {
        // F10 and Escape: the main menu, nothing chosen there.
        for (const KeySeq& leave : {F10(), KeySeq(key::Escape)}) {
            Flow f;
            f.CopySample("collector");
            f.Run(Script("3", "BAKER", key::F6, leave));
            EXPECT_AT(f, 18, 30, "Select a function: ");
        }
    }
}

TEST(SearchScreen, LeavingWithF10OrEscapeShowsTheMenu) {
    for (const KeySeq& leave : {F10(), KeySeq(key::Escape)}) {
        Flow f;
        f.CopySample("collector");
        f.Run(Script("3", "HONUS", leave));
        EXPECT_AT(f, 18, 30, "Select a function: ");
        EXPECT_EQ(f.app->form.grid.Join(4, 7, 36), "");
    }
}

TEST(SearchScreen, F9ClearsOnPageOneAndIsTypedOnPageTwo) {
    Flow f;
    f.CopySample("investor");
    f.Run(Script("3", "HONUS", key::F2, key::F9));
    EXPECT_TRUE(AtCriteria(f));
    EXPECT_EQ(f.app->form.grid.Join(4, 7, 36), "");
    EXPECT_AT(f, 25, 21, "MONITOR   ");

    Flow g;
    g.CopySample("investor");
    g.Run(Script("3", PgDn, key::F9));
    EXPECT_EQ(g.app->screen.VisualPage(), 2);
    EXPECT_EQ(g.app->form.grid.Join(1, 7, 31), std::string(1, static_cast<char>(key::F9)));
}

// Keys typed ahead reach the scan's keyboard poll. The first waiting key is
// taken when the search starts, the next by the poll before the first entry;
// a key taken while a match is printed waits for the poll before the next
// entry, so no key is lost to the printing.
TEST(SequentialSearch, PauseAndStopFromTheKeyboard) {
    {
        Flow f;
        f.CopySample("collector");
        f.Run(Script("3", Printed, "E", key::F6, Ahead('x', key::F8)));
        EXPECT_AT(f, 25, 25, "Push any key... ");
        EXPECT_AT(f, 1, 68, "         1");
    }
    {
        Flow f;
        f.CopySample("collector");
        f.Run(Script("3", Printed, "E", key::F6, Ahead('x', key::F8), 'y'));
        ASSERT_TRUE(AtEnd(f)) << f.Dump();
        EXPECT_EQ(Total(f), "TOTAL VALUE: $   1,262.75");
    }
    {
        // F9 stops after entry 2 was shown; the next search's total includes it.
        Flow f;
        f.CopySample("collector");
        f.Run(Script("3", Printed, "BOB", key::F6, Ahead('x', 'y', key::F9), "EARL", key::F6, key::F1));
        ASSERT_TRUE(AtEnd(f)) << f.Dump();
        EXPECT_EQ(Total(f), "TOTAL VALUE: $      12.75");
    }
    {
        // The carried total does not count entry 2 again when the next
        // search (on the monitor: the screen opens with MONITOR) shows it
        // once more with entry 3.
        Flow f;
        f.CopySample("collector");
        f.Run(Script("3", Printed, "BOB", key::F6, Ahead('x', 'y', key::F9), "BOB", key::F6, key::F1, key::F1));
        ASSERT_TRUE(AtEnd(f)) << f.Dump();
        EXPECT_EQ(Total(f), "TOTAL VALUE: $   1,262.00");
    }
    {
        // Escape from the poll: through the restart to the main menu.
        Flow f;
        f.CopySample("collector");
        f.Run(Script("3", Printed, "E", key::F6, Ahead('x', key::Escape)));
        EXPECT_AT(f, 18, 30, "Select a function: ");
    }
}

TEST(SequentialSearch, CounterTextIsTheEntryMask) {
    for (int64_t n : {0LL, 1LL, 999LL, 1000LL, 65536LL, 999999LL, 1000000LL, 16777216LL, 99999999LL, 100000000LL}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(CounterText(n), PictureFormat("#########,", static_cast<double>(n)));
    }
}

}  // namespace
}  // namespace cardcat

namespace cardcat {
namespace {

TEST(SequentialSearch, EscapeWaitingAtTheStartLeavesForTheMenu) {
    Flow f;
    f.CopySample("collector");
    f.Run(Script("3", "BAKER", key::F6, Ahead(key::Escape)));
    EXPECT_AT(f, 18, 30, "Select a function: ");
}

TEST(SequentialSearch, SinglePageModeFindsByPageThreeAndShowsPageOne) {
    Flow f;
    f.CopySample("detail");
    f.Run(Script(key::F6, "3", PgDn, PgDn, Down, Down, Down, Down, "BOUGHT", key::F6));  // menu F6: single page
    ASSERT_TRUE(f.app->display.SinglePageMode);
    EXPECT_AT(f, 1, 60, " ENTRY:          1");
    EXPECT_AT(f, 4, 7, "ALAN ADAMS");
    EXPECT_AT(f, 25, 1, " F1 - SEARCH AGAIN ");
    // Paging shows the match's own page 3, painted afresh.
    Flow g;
    g.CopySample("detail");
    g.Run(Script(key::F6, "3", PgDn, PgDn, Down, Down, Down, Down, "BOUGHT", key::F6, PgDn, PgDn));
    EXPECT_AT(g, 18, 9, "BOUGHT AT A SHOW");
    EXPECT_AT(g, 10, 11, "BOX 1 PAGE 3");
    EXPECT_AT(g, 4, 7, "ALAN ADAMS");  // the header of page 3
}

}  // namespace
}  // namespace cardcat
