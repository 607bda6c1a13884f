// The indexed search on a catalog with real index files: the slot the
// criteria choose, the walk and its stop test, the fall-back prompt, F2, and
// saves during searches keeping the keys in step. After every flow the three
// files are sound and hold exactly the catalog's keys.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "form/IndexSet.h"
#include "index/IndexSetSupport.h"
#include "platform/ScriptedTerminal.h"
#include "shell/Run.h"
#include "support/Flow.h"

namespace cardcat {
namespace {

using test::CardEntry;
using test::ExpectIndexesAgree;
using test::Flow;
using test::HookTerminal;

const KeySeq Down = key::Scan(key::Down);

// NAME order: HONUS WAGNER 1, MICKEY MANTLE 3, NAP LAJOIE 8, TOM SEAVER 7,
// TY COBB 2, TY COBB 4 (deleted), TY COBBLER 6, WILLIE MAYS 5.
const std::vector<CardEntry> kCatalog = {
    {"HONUS WAGNER", "PIEDMONT", "T206"}, {"TY COBB", "PIEDMONT", "T206"},
    {"MICKEY MANTLE", "TOPPS", "311"},    {"TY COBB", "AMERICAN CARAMEX", "E90-1", StatusDeleted},
    {"WILLIE MAYS", "TOPPS", "244"},      {"TY COBBLER", "TOPPS", "12"},
    {"TOM SEAVER", "TOPPS", "1"},         {"NAP LAJOIE", "AMERICAN CARAMEL CO", "E90-1"},
};

// A flow on that catalog, with the index switch on.
struct Indexed : Flow {
    Indexed() { test::WriteIndexedCatalog(*this, kCatalog); }
};

// The entry a match shows, or 0 when the screen shows none.
int64_t Shown(const Flow& f) {
    if (f.At(25, 1, 19) != " F1 - SEARCH AGAIN ") return 0;
    return f.app->form.CurrentEntry;
}
bool AtFallBack(const Flow& f) { return f.At(21, 48, 26) == "Push ESC, F1, or any other"; }
bool AtEnd(const Flow& f) { return f.At(18, 48, 22) == "NO OTHER MATCHES FOUND"; }

TEST(IndexedSearch, WalksTheChosenIndexAndShowsOnlyWhatTheMatchTestPasses) {
    struct Case {
        const char* what;
        KeySeq criteria;             // typed on the search screen
        int slot;                    // the index walked (0: the scan)
        std::vector<int64_t> shown;  // the matches, F1 after each
    };
    const std::vector<Case> cases = {
        // The deleted TY COBB (4) is in the index but never shown.
        {"NAME walks NAME to where the name stops holding it", Script("TY COBB"), 1, {2, 6}},
        {"NAME and COMPANY walk COMPANY and still test NAME", Script("TY", Down, "TOPPS"), 2, {6}},
        {"NUMBER walks NUMBER", Script(Down, Down, "T206"), 3, {1, 2}},
        // The key is the first 15 characters; the match test uses all 16,
        // so AMERICAN CARAMEX (the deleted entry) would fail it anyway.
        {"a 16-character COMPANY", Script(Down, "AMERICAN CARAMEL"), 2, {8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeySeq keys = Script("3", c.criteria, key::F6);
        std::vector<int64_t> seen;
        for (size_t i = 0; i <= c.shown.size(); ++i) {
            Indexed g;
            g.Run(keys);
            if (i < c.shown.size()) {
                EXPECT_EQ(Shown(g), c.shown[i]) << g.Dump();
                EXPECT_NE(g.At(3, 63, 17), "SEQUENTIAL SEARCH");
            } else {
                EXPECT_AT(g, 20, 48, "NO OTHER MATCHES IN INDEX.");
                EXPECT_TRUE(AtFallBack(g)) << g.Dump();
                EXPECT_AT(g, 22, 48, "key for non-indexed search...");
            }
            keys.Add(KeySeq(key::F1));
            EXPECT_EQ(IndexSetOf(*g.app).SearchSlot, c.slot);
            ExpectIndexesAgree(g);
        }
    }
}

TEST(IndexedSearch, OnlyAYearCriterionScansByEntryNumber) {
    Indexed f;
    f.Run(Script("3", Down, Down, Down, "19", key::F6));
    EXPECT_AT(f, 3, 63, "SEQUENTIAL SEARCH");
    EXPECT_EQ(IndexSetOf(*f.app).SearchSlot, 0);
}

TEST(IndexedSearch, TheFallBackPromptScansEndsOrMakesANewEntryFromTheCriteria) {
    // Nothing found in the index.
    Indexed f;
    f.Run(Script("3", "ZED", key::F6));
    EXPECT_AT(f, 20, 48, "CAN'T FIND IN INDEX   ");
    EXPECT_TRUE(AtFallBack(f)) << f.Dump();

    // Any other key: the scan from entry 1, so matches shown already come
    // again, and the index is not used for the rest of the search.
    Indexed g;
    g.Run(Script("3", "TY COBB", key::F6, key::F1, key::F1, "x"));
    EXPECT_EQ(Shown(g), 2) << g.Dump();
    EXPECT_AT(g, 3, 63, "SEQUENTIAL SEARCH");
    EXPECT_FALSE(g.app->indexes.IndexInUse);
    EXPECT_AT(g, 20, 48, std::string(32, ' '));
    g.Run(Script("3", "TY COBB", key::F6, key::F1, key::F1, "x", key::F1));
    EXPECT_EQ(Shown(g), 6);

    // Escape: the end of the search with the total of what was shown.
    Indexed h;
    h.Run(Script("3", "TY COBB", key::F6, key::F1, key::F1, key::Escape));
    EXPECT_TRUE(AtEnd(h)) << h.Dump();

    // F1: the entry screen with the criteria typed, numbered after the last
    // entry; F5 saves it as a new entry with its keys.
    Indexed k;
    k.Run(Script("3", "BABE RUTH", Down, "GOUDEY", key::F6, key::F1));
    EXPECT_AT(k, 1, 18, " INFORMATION ENTRY SCREEN ");
    EXPECT_AT(k, 4, 7, "BABE RUTH");
    EXPECT_AT(k, 6, 10, "GOUDEY");
    EXPECT_EQ(k.app->form.CurrentEntry, 9);
    k.Run(Script("3", "BABE RUTH", Down, "GOUDEY", key::F6, key::F1, key::F5));
    EXPECT_EQ(test::Field(test::MainOf(k.FileBytes("CARDS.DAT"), 9), mainpart::Name), test::Padded("BABE RUTH", 30));
    ExpectIndexesAgree(k);
}

TEST(IndexedSearch, F2StepsBackThroughTheIndexWithTheSameStopTest) {
    Indexed f;
    // 2, then 6; back over the deleted 4 to 2, not forwards again.
    f.Run(Script("3", "TY COBB", key::F6, key::F1, key::F2));
    EXPECT_EQ(Shown(f), 2) << f.Dump();
    // Before 2 stands TOM SEAVER, whose name does not hold the criterion.
    Indexed g;
    g.Run(Script("3", "TY COBB", key::F6, key::F1, key::F2, key::F2));
    EXPECT_AT(g, 20, 48, "NO OTHER MATCHES IN INDEX.");
    EXPECT_TRUE(AtFallBack(g));
}

TEST(IndexedSearch, ASaveDuringTheSearchReplacesTheKeysAndWalksTheMatchesAgain) {
    // The shown TY COBB (2) becomes XY COBB: its keys change, and the walk
    // starts again before the first TY COBB left, so F1 shows 6.
    Indexed f;
    f.Run(Script("3", "TY COBB", key::F6, "X", key::F5));
    EXPECT_EQ(test::Field(test::MainOf(f.FileBytes("CARDS.DAT"), 2), mainpart::Name), test::Padded("XY COBB", 30));
    ExpectIndexesAgree(f);
    Indexed g;
    g.Run(Script("3", "TY COBB", key::F6, "X", key::F5, key::F1));
    EXPECT_EQ(Shown(g), 6) << g.Dump();
    ExpectIndexesAgree(g);
}

TEST(IndexedSearch, SavesDuringSearchesThatDoNotUseTheIndexKeepTheKeysInStep) {
    struct Case {
        const char* what;
        KeySeq keys;
        int64_t entry;
    };
    const std::vector<Case> cases = {
        {"non-indexed search", Script("3", "TY COBB", key::F8, "X", key::F5), 2},
        {"deleted-entry search", Script("3", key::F7, "X", Down, "Y", key::F5), 4},
        {"after the fall-back", Script("3", "TY COBB", key::F6, key::F1, key::F1, "x", "Z", key::F5), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Indexed f;
        const auto before = test::MainOf(f.FileBytes("CARDS.DAT"), c.entry);
        f.Run(c.keys);
        EXPECT_NE(test::MainOf(f.FileBytes("CARDS.DAT"), c.entry), before) << f.Dump();
        ExpectIndexesAgree(f);
    }
}

// The program run on `f` with `keys`; when it waits for key number `at`
// (the first match is shown), the NAME index goes away under it (its handle
// is closed), so the next step cannot be taken.
struct NameIndexClosedRun {
    NameIndexClosedRun(Indexed& f, const KeySeq& keys, uint64_t at)
        : term(keys, at,
               [this] {
                   IndexSet& set = IndexSetOf(program);
                   int status = 0;
                   set.engine.CloseIndex(set.slots[1].handle, status);
               }),
          program(term, f.dir.Path()) {
        try {
            RunProgram(program, Place::Start);
        } catch (const ScriptEnd&) {}
    }
    std::string Row(int r) { return program.screen.RowText(program.screen.VisualPage(), r); }

    HookTerminal term;
    App program;
};

TEST(IndexedSearch, AStepThatFailsOtherwiseThanAtTheEndGoesToTheRestart) {
    const KeySeq keys = Script("3", "TY COBB", key::F6, key::F1);
    Indexed f;
    NameIndexClosedRun run(f, keys, keys.keys.size());
    EXPECT_EQ(run.Row(19).substr(0, 57), "CAN'T FIND ANY OTHER MATCHING ENTRY IN INDEX.  CODE: 104 ");
    EXPECT_EQ(run.Row(20).substr(0, 25), "Push any key for menu... ");

    // A key: the restart, the menu.
    Indexed g;
    KeySeq more = keys;
    more.Add(KeySeq(' '));
    NameIndexClosedRun again(g, more, keys.keys.size());
    EXPECT_EQ(again.Row(18).substr(29, 19), "Select a function: ");
    EXPECT_EQ(again.program.search.FindMode, 0);
    ExpectIndexesAgree(g);
}

TEST(IndexedSearch, AnIndexThatCannotBeSearchedFallsBackToTheScan) {
    Indexed f;
    f.WriteFile("CARDSX01.NDX", std::vector<uint8_t>(1024, 0x41));
    // The notice at start-up; the index stays in use, the NAME slot closed.
    f.Run(Script(" ", "3", "TY COBB", key::F6));
    EXPECT_AT(f, 20, 1, "7660 - ERROR DETECTED IN SEARCHING INDEX - CODE:  104 ");
    EXPECT_AT(f, 22, 1, "Push any key for non-indexed search... ");
    f.Run(Script(" ", "3", "TY COBB", key::F6, " "));
    EXPECT_EQ(Shown(f), 2) << f.Dump();
    EXPECT_AT(f, 3, 63, "SEQUENTIAL SEARCH");
    EXPECT_AT(f, 20, 1, std::string(40, ' '));
    EXPECT_FALSE(f.app->indexes.IndexInUse);
}

}  // namespace
}  // namespace cardcat

namespace cardcat {
namespace {

// The entries an alphabetical listing shows in MONITOR, F1 after each, up
// to its end (at most `limit`).
std::vector<int64_t> Listed(const KeySeq& start, size_t limit = 12) {
    std::vector<int64_t> seen;
    KeySeq keys = start;
    for (size_t i = 0; i < limit; ++i) {
        Indexed f;
        f.Run(keys);
        ExpectIndexesAgree(f);
        if (AtEnd(f) || Shown(f) == 0) break;
        seen.push_back(Shown(f));
        keys.Add(KeySeq(key::F1));
    }
    return seen;
}

TEST(AlphabeticalListing, ListsEveryEntryInTheChosenOrderFromTheFirstKeyOrTheCriterion) {
    struct Case {
        const char* what;
        KeySeq keys;
        std::vector<int64_t> listed;
    };
    const std::vector<Case> cases = {
        // The deleted TY COBB (4) is listed: the listing tests nothing.
        {"by name", Script("3", key::F4, key::F1), {1, 3, 8, 7, 2, 4, 6, 5}},
        {"by company", Script("3", key::F4, key::F2), {4, 8, 1, 2, 3, 5, 6, 7}},
        {"by number", Script("3", key::F4, key::F3), {7, 6, 5, 3, 4, 8, 1, 2}},
        // From the first key found for it to the end, matching or not.
        {"by name from a NAME criterion", Script("3", "TOM", key::F4, key::F1), {7, 2, 4, 6, 5}},
        // A criterion of another field than the order does not move the start.
        {"by name with a COMPANY criterion", Script("3", Down, "TOPPS", key::F4, key::F1), {1, 3, 8, 7, 2, 4, 6, 5}},
    };
    for (const Case& c : cases) EXPECT_EQ(Listed(c.keys), c.listed) << c.what;

    Indexed f;
    f.Run(Script("3", key::F4, key::F1));
    EXPECT_EQ(f.app->form.ScreenMode, ScreenMode::AlphabeticalListing);
    EXPECT_AT(f, 4, 7, "HONUS WAGNER");
    Indexed g;
    g.Run(Script("3", key::F4));
    EXPECT_AT(g, 19, 48, "LIST ALL ENTRIES:");
    EXPECT_AT(g, 21, 48, "F1 - Alphabetically by Name ");
    EXPECT_AT(g, 22, 48, "F2 - Alphabetically by Company");
    EXPECT_AT(g, 23, 48, "F3 - In  Order by Number");
    EXPECT_AT(g, 25, 69, " F10 - EXIT ");
}

TEST(AlphabeticalListing, EndsWithTheSearchEndAndItsTotal) {
    KeySeq keys = Script("3", "TY COBBL", key::F4, key::F1);
    for (int i = 0; i < 2; ++i) keys.Add(KeySeq(key::F1));  // 6, 5, then the end
    Indexed f;
    f.Run(keys);
    EXPECT_TRUE(AtEnd(f)) << f.Dump();
    ExpectIndexesAgree(f);
}

TEST(AlphabeticalListing, RefusesWithTheIndexOffOrACriterionNotInTheIndex) {
    Flow f;
    test::WriteIndexedCatalog(f, kCatalog, /*indexOn=*/false);
    f.Run(Script("3", key::F4));
    EXPECT_AT(f, 5, 10, "INDEXING IS REQUIRED FOR THIS FUNCTION.");
    EXPECT_AT(f, 7, 10, "THE INDEX IS OFF OR THERE IS NO INDEX FOR THE");
    EXPECT_AT(f, 9, 10, "SELECTED CATALOG FILE.");
    EXPECT_AT(f, 12, 10, "Push any key for menu... ");
    f.Run(Script("3", key::F4, " "));
    EXPECT_AT(f, 18, 30, "Select a function: ");

    Indexed g;
    g.Run(Script("3", "ZED", key::F4, key::F1));
    EXPECT_AT(g, 22, 1, "NOT FOUND IN INDEX.  Push any key... ");
    g.Run(Script("3", "ZED", key::F4, key::F1, " "));
    EXPECT_AT(g, 1, 18, " PRINT / SEARCH SCREEN ");
    EXPECT_AT(g, 22, 1, "[ INDEX ON ]");  // the screen takes the switch again

    // Escape at the choice of order: the restart, the menu.
    Indexed h;
    h.Run(Script("3", key::F4, key::Escape));
    EXPECT_AT(h, 18, 30, "Select a function: ");
}

TEST(AlphabeticalListing, AMissingIndexFileOrAnEmptyIndexEndsItCleanly) {
    // The file went missing since the start: the reopen turns the index off
    // and the slot is not open.
    Indexed f;
    f.Run(Script(""));
    std::filesystem::remove(test::SlotFile(f.dir.Path(), "CARDSX", 2));
    f.Run(Script("3", key::F4, key::F2));
    EXPECT_AT(f, 20, 48, "THERE IS NO INDEX FILE FOR");
    EXPECT_AT(f, 21, 48, "THE SELECTED DATA FILE.");
    EXPECT_AT(f, 22, 48, "Push any key for menu... ");

    // An empty index lists nothing and ends as a search does.
    Indexed g;
    test::CreateSlotIndex(test::SlotFile(g.dir.Path(), "CARDSX", 3), 3);
    g.Run(Script("3", key::F4, key::F3));
    EXPECT_TRUE(AtEnd(g)) << g.Dump();
    EXPECT_EQ(Shown(g), 0);
}

TEST(AlphabeticalListing, ASaveKeepsTheKeysInStepAndGoesOnFromTheEntrysNewPlace) {
    // NAME order: HONUS WAGNER 1, MICKEY MANTLE 3, NAP LAJOIE 8, TOM SEAVER 7,
    // TY COBB 2, TY COBB 4, TY COBBLER 6, WILLIE MAYS 5.
    struct Case {
        const char* what;
        KeySeq keys;       // from the listing's first entry, HONUS WAGNER
        std::string name;  // entry `saved`'s stored NAME
        int64_t saved;     // the entry saved
        int64_t next;      // what F1 shows after the save (0: the end)
    };
    const std::string blank30(30, ' ');
    const Case cases[] = {
        {"renamed past the last key", Script("X", key::F5), "XONUS WAGNER", 1, 0},
        {"renamed to the front", Script(key::F1, "AARON", key::F5), "AARONY MANTLE", 3, 1},
        // A key equal to others goes in after them.
        {"renamed among equal keys", Script(key::F1, key::F1, "TY COBB     ", key::F5), "TY COBB", 8, 6},
        {"a NAME of blanks leaves the order: the next key follows", Script(key::F1, blank30, key::F5), "", 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Indexed f;
        f.Run(Script("3", key::F4, key::F1, c.keys));
        EXPECT_EQ(Shown(f), c.saved) << f.Dump();  // shown again after the save
        EXPECT_EQ(test::Field(test::MainOf(f.FileBytes("CARDS.DAT"), c.saved), mainpart::Name),
                  test::Padded(c.name, 30));
        ExpectIndexesAgree(f);

        Indexed g;
        g.Run(Script("3", key::F4, key::F1, c.keys, key::F1));
        if (c.next == 0)
            EXPECT_TRUE(AtEnd(g)) << g.Dump();
        else
            EXPECT_EQ(Shown(g), c.next) << g.Dump();
        ExpectIndexesAgree(g);
    }
    // Found under the new name afterwards, not under the old.
    Indexed h;
    h.Run(Script("3", key::F4, key::F1, "X", key::F5, key::F9, "XONUS", key::F6));
    EXPECT_EQ(Shown(h), 1) << h.Dump();
    Indexed k;
    k.Run(Script("3", key::F4, key::F1, "X", key::F5, key::F9, "HONUS", key::F6));
    EXPECT_AT(k, 20, 48, "CAN'T FIND IN INDEX   ");
}

TEST(AlphabeticalListing, AWrittenListingEndsWithItsLastEntryOnTheForm) {
    // Entries written faster than the terminal shows them are not all put on
    // the screen; the last one is, before the end is shown.
    Indexed f;
    f.Run(Script("3", key::F2, key::F2, key::F2, key::F4, "LIST", key::Enter, key::F1));
    ASSERT_TRUE(AtEnd(f)) << f.Dump();
    EXPECT_AT(f, 4, 7, test::Padded("WILLIE MAYS", 30));
    EXPECT_AT(f, 6, 10, test::Padded("TOPPS", 20));
    EXPECT_AT(f, 8, 9, test::Padded("244", 8));
    EXPECT_EQ(f.app->form.CurrentEntry, 5);
    EXPECT_AT(f, 25, 1, " F1 - SEARCH AGAIN ");
}

TEST(AlphabeticalListing, ToAReportFileWritesItsTitleFirst) {
    Indexed f;
    // F2 three times: DISK; the report file LIST.DOC.
    EXPECT_EQ(f.Run(Script("3", key::F2, key::F2, key::F2, key::F4, "LIST", key::Enter, key::F1, " ", key::Escape,
                           key::Escape)),
              Place::Exit);
    const auto doc = f.FileBytes("LIST.DOC");
    const std::string text(doc.begin(), doc.end());
    EXPECT_EQ(text.substr(0, 39), "ALPHABETICAL LISTING OF ALL ENTRIES\r\n\r\n") << text;
}

// ---------------------------------------------------------------- the total

// Two TY COBBs of $12,500 and a HONUS WAGNER of $100.
const std::vector<CardEntry> kPriced = {
    {"TY COBB", "PIEDMONT", "T206", StatusActive, "1909", "", "12500"},
    {"HONUS WAGNER", "PIEDMONT", "T206", StatusActive, "1909", "", "100"},
    {"TY COBB", "TOPPS", "1", StatusActive, "1950", "", "12500"},
};

struct Priced : Flow {
    Priced() { test::WriteIndexedCatalog(*this, kPriced); }
};

std::string TotalShown(const Flow& f) { return f.At(19, 48, 25); }

TEST(RunningTotal, CountsAnEntryOnceHoweverOftenTheSearchShowsIt) {
    struct Case {
        const char* what;
        KeySeq keys;  // after "3", TY COBB, F6 (entry 1 shown)
        const char* total;
    };
    const Case cases[] = {
        {"forward to the end of the index, then Escape", Script(key::F1, key::F1, key::Escape),
         "TOTAL VALUE: $  25,000.00"},
        {"F2 and F1 stepping back and forth", Script(key::F1, key::F2, key::F1, key::F2, key::F1, key::F1, key::Escape),
         "TOTAL VALUE: $  25,000.00"},
        // After "NO OTHER MATCHES IN INDEX." the scan from entry 1 shows both
        // again; only HONUS WAGNER would be new, and he does not match.
        {"the scan after the index walk", Script(key::F1, key::F1, "x", key::F1, key::F1), "TOTAL VALUE: $  25,000.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Priced f;
        f.Run(Script("3", "TY COBB", key::F6, c.keys));
        ASSERT_TRUE(AtEnd(f)) << f.Dump();
        EXPECT_EQ(TotalShown(f), c.total);
    }
}

TEST(RunningTotal, ASavedMatchCountsItsNewValueInPlaceOfTheOld) {
    // Entry 1's VALUE becomes 100; the save shows it again, F1 walks the
    // matches from the first one again (entry 1, then 3).
    Priced f;
    const KeySeq toValue = Script(Down, Down, Down, Down, Down);
    f.Run(Script("3", "TY COBB", key::F6, toValue, "100     ", key::F5, key::F1, key::F1, key::F1, key::Escape));
    ASSERT_TRUE(AtEnd(f)) << f.Dump();
    EXPECT_EQ(TotalShown(f), "TOTAL VALUE: $  12,600.00");
    EXPECT_EQ(test::Field(test::MainOf(f.FileBytes("CARDS.DAT"), 1), mainpart::Value), test::Padded("100", 8));
    ExpectIndexesAgree(f);
}

}  // namespace
}  // namespace cardcat
