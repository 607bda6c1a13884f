// The indexed search on a catalog with real index files: the slot the
// criteria choose, the walk and its stop test, the fall-back prompt, F2, and
// saves during searches keeping the keys in step. After every flow the three
// files are sound and hold exactly the catalog's keys.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/IndexSet.h"
#include "index/IndexSetSupport.h"
#include "support/Flow.h"

namespace cardcat {
namespace {

using test::CardEntry;
using test::ExpectIndexesAgree;
using test::Flow;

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
