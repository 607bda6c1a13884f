// The alphabetical listing to the printer and the report file, byte for
// byte, on catalogs with real index files at each level: its title, the
// entries in key order in the mode's format, the sheets filled at the
// listing's counts (the title counts 3 lines) and the mode's trailer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "index/IndexSetSupport.h"
#include "platform/ScriptedTerminal.h"
#include "support/Flow.h"

namespace cardcat {
namespace {

using test::CardEntry;
using test::ExpectIndexesAgree;
using test::Flow;
using test::Padded;

const std::string Dashes(79, '-');
const std::string FormFeed = "\f\r\n";
const std::string Title = "ALPHABETICAL LISTING OF ALL ENTRIES\r\n\r\n\r\n";

// NAME order: BABE RUTH 4 (deleted, still in the index), CY YOUNG 5,
// HANK AARON 2, TY COBB 3, WILLIE MAYS 1. VALUEs add up to 1,237.50 with the
// deleted entry's; HANK AARON's is blank.
const std::vector<CardEntry> kCatalog = {
    {"WILLIE MAYS", "TOPPS", "244", StatusActive, "1952", "", "900", "GIANTS", "BOX 1"},
    {"HANK AARON", "TOPPS", "128", StatusActive, "1954", "ROOKIE CARD", "", "BRAVES", "BOX 2"},
    {"TY COBB", "PIEDMONT", "T206", StatusActive, "1909", "", "250.50", "TIGERS", "BOX 3"},
    {"BABE RUTH", "GOUDEY", "53", StatusDeleted, "1933", "", "12", "YANKEES", "BOX 4"},
    {"CY YOUNG", "AMERICAN CARAMEL", "1", StatusActive, "1910", "", "75", "NAPS", "BOX 5"},
};
const std::vector<int> kNameOrder = {4, 5, 2, 3, 1};
const std::string kTotal = "TOTAL VALUE: $   1,237.50";

std::string Line(const CardEntry& e) {
    return Padded(e.name, 30) + " - " + Padded(e.company, 20) + " - " + Padded(e.number, 8) + " - " + Padded(e.year, 6);
}

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// The printed (printer) or written (file) block of entry n at the level.
std::string Block(int n, const LevelInfo& level, bool printer) {
    const CardEntry& e = kCatalog[static_cast<size_t>(n - 1)];
    const std::string number = " " + std::to_string(n) + " ";
    std::vector<std::string> lines = {Line(e), "", "       NOTE: " + Padded(e.note, 25)};
    if (printer)
        lines.push_back("    ENTRY #: " + number + (e.value.empty() ? "" : "          VALUE: $" + Padded(e.value, 8)));
    else
        lines.push_back("    ENTRY #: " + number + "       VALUE: $" + Padded(e.value, 8));
    if (level.page2) {
        const std::string blank(40, ' ');
        auto b = [&](size_t w) { return blank.substr(0, w); };
        if (printer) {
            lines.insert(lines.end(),
                         {"       TEAM: " + Padded(e.team, 25), "        SET: " + b(25), "      OTHER: " + b(40),
                          "  CONDITION: " + b(15), "     UPDATE: " + b(10) + "    ROOKIE:" + b(10)});
        } else {
            lines.insert(lines.end(),
                         {"       TEAM: " + Padded(e.team, 25) + "        SET: " + b(25), "      OTHER: " + b(40),
                          "  CONDITION: " + b(15), "     UPDATE: " + b(10) + "     ROOKIE: " + b(10)});
        }
        lines.insert(lines.end(), {"      ERROR: " + b(30), "SHORT PRINTED: " + b(10), " WANTED/AVAIL: " + b(10)});
        if (level.page3) {
            if (printer) {
                lines.insert(lines.end(), {"     LOCATION: " + Padded(e.location, 20) + "     VALUE CHG: " + b(20),
                                           "          HOT: " + b(15), "         COLD: " + b(15)});
            } else {
                lines.insert(lines.end(), {"     LOCATION: " + Padded(e.location, 20), "    VALUE CHG: " + b(20),
                                           "          HOT: " + b(15) + "         COLD: " + b(15)});
            }
            lines.insert(lines.end(), {"       NOTE-1: " + b(30), "      NOTE-2 : " + b(30)});
        }
    }
    lines.push_back(Dashes);
    return Join(lines);
}

bool AtEnd(const Flow& f) { return f.At(18, 48, 22) == "NO OTHER MATCHES FOUND"; }

std::string Doc(const Flow& f, const std::string& name) {
    const std::vector<uint8_t> b = f.FileBytes(name);
    return {b.begin(), b.end()};
}

// F2 on the search screen this many times chooses the output mode.
KeySeq Mode(int presses) {
    KeySeq k;
    for (int i = 0; i < presses; ++i) k.Add(KeySeq(key::F2));
    return k;
}

TEST(ListingOutput, EveryModeAtEveryLevelByteForByte) {
    constexpr int16_t kLevels[] = {LevelCodeCollector, LevelCodeInvestor, LevelCodeDetail};
    for (int16_t code : kLevels) {
        const LevelInfo level = ClassifyLevel(code);
        // Block sheets: the title leaves the count at 3. COLLECTOR adds 4 an
        // entry and never reaches 47 here; INVESTOR adds 11 and passes 40
        // after the 4th entry; DETAIL adds 16 and passes 35 after the 3rd
        // (51) and, from 4, after the 5th (36).
        std::string printed, written;
        for (size_t i = 0; i < kNameOrder.size(); ++i) {
            printed += Block(kNameOrder[i], level, true);
            written += Block(kNameOrder[i], level, false);
            if ((level.page2 && !level.page3 && i == 3) || (level.page3 && (i == 2 || i == 4))) printed += FormFeed;
        }
        std::string lines;
        for (int n : kNameOrder) lines += Line(kCatalog[static_cast<size_t>(n - 1)]) + "\r\n";
        const int sheets = level.page3 ? 2 : level.page2 ? 1 : 0;

        struct Case {
            const char* mode;
            int presses;     // F2s on the search screen
            bool file;       // a report file (named LIST) instead of the printer
            KeySeq atSheet;  // the keys the new-sheet prompts take
            std::string expected;
        };
        KeySeq newSheets;
        for (int i = 0; i < sheets; ++i) newSheets.Add(KeySeq('x'));
        const Case cases[] = {
            {"CONTINUOUS", 1, false, {}, Title + printed + "\r\n" + kTotal + "\r\n" + FormFeed},
            {"SINGLE", 2, false, newSheets, Title + printed + "\r\n" + kTotal + "\r\n" + FormFeed},
            {"DISK", 3, true, {}, Title + written + kTotal + "\r\n"},
            {"LINE - CP", 4, false, {}, Title + lines + FormFeed},
            {"LINE - DSK", 5, true, {}, Title + lines},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(level.name) + " " + c.mode);
            Flow f;
            test::WriteIndexedCatalog(f, kCatalog, true, true, code);
            f.Run(Script("3", Mode(c.presses), key::F4, c.file ? Script("LIST", key::Enter) : Script(), key::F1,
                         c.atSheet));
            ASSERT_TRUE(AtEnd(f)) << f.Dump();
            EXPECT_AT(f, 19, 48, kTotal);
            EXPECT_EQ(c.file ? Doc(f, "LIST.DOC") : f.printer->All(), c.expected);
            if (!c.file) {
                EXPECT_FALSE(f.printer->JobOpen()) << "the listing's end ends the print run";
                // SINGLE hands each full sheet over before its prompt.
                EXPECT_EQ(f.printer->jobs.size(), c.atSheet.keys.size() + 1);
            } else {
                EXPECT_TRUE(f.printer->All().empty());
            }
            ExpectIndexesAgree(f);
        }
    }
}

TEST(ListingOutput, FromACriterionAndInAnotherOrder) {
    struct Case {
        const char* what;
        KeySeq keys;
        std::vector<int> listed;
    };
    const Case cases[] = {
        // From the first NAME at or after "HANK" to the end, matching or not;
        // no criteria heading.
        {"by name from a NAME criterion", Script("HANK", key::F4, "LIST", key::Enter, key::F1), {2, 3, 1}},
        // Equal COMPANY keys in the order they were added.
        {"by company", Script(key::F4, "LIST", key::Enter, key::F2), {5, 4, 3, 1, 2}},
        {"by number from a NUMBER criterion",
         Script(key::Scan(key::Down), key::Scan(key::Down), "2", key::F4, "LIST", key::Enter, key::F3),
         {1, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flow f;
        test::WriteIndexedCatalog(f, kCatalog);
        f.Run(Script("3", Mode(5), c.keys));  // LINE - DSK
        ASSERT_TRUE(AtEnd(f)) << f.Dump();
        std::string expected = Title;
        for (int n : c.listed) expected += Line(kCatalog[static_cast<size_t>(n - 1)]) + "\r\n";
        EXPECT_EQ(Doc(f, "LIST.DOC"), expected);
    }
}

// Form-feed lines (line indexes from 0) of a printout.
std::vector<size_t> FormFeeds(const std::string& printed) {
    std::vector<size_t> at;
    size_t line = 0;
    for (size_t i = 0; i < printed.size(); i = printed.find("\r\n", i) + 2, ++line)
        if (printed.compare(i, 3, FormFeed) == 0) at.push_back(line);
    return at;
}

TEST(ListingOutput, ALongListingWalksAcrossIndexPagesAndFillsSheetsAtItsCounts) {
    // 60 entries added in a shuffled order of names: the NAME index has
    // several levels, so the listing steps from leaf to leaf.
    std::vector<CardEntry> entries;
    std::vector<int> order(60);
    for (int i = 0; i < 60; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (int i : order) {
        char name[16];
        std::snprintf(name, sizeof name, "PLAYER %02d", i);
        entries.push_back({name, "TOPPS", std::to_string(i), StatusActive, "1990", "", "1"});
    }
    std::vector<std::string> sorted;
    for (const CardEntry& e : entries) sorted.push_back(Line(e) + "\r\n");
    std::sort(sorted.begin(), sorted.end());

    struct Case {
        const char* mode;
        int presses;
        std::vector<size_t> formFeeds;  // line indexes
    };
    const Case cases[] = {
        // Title 3 lines (count 3), 5 lines an entry (+4): 47 after the 11th,
        // then every 11th from 4; the total: blank line, total, form feed.
        {"CONTINUOUS",
         1,
         {3 + 55, 3 + 55 + 1 + 55, 3 + 55 * 2 + 2 + 55, 3 + 55 * 3 + 3 + 55, 3 + 55 * 4 + 4 + 55, 3 + 300 + 5 + 2}},
        // One line an entry: 56 after 53 lines, then 52 a sheet.
        {"LINE - CP", 4, {3 + 53, 3 + 60 + 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Flow f;
        test::WriteIndexedCatalog(f, entries);
        f.Run(Script("3", Mode(c.presses), key::F4, key::F1));
        ASSERT_TRUE(AtEnd(f)) << f.Dump();
        EXPECT_AT(f, 19, 48, "TOTAL VALUE: $      60.00");
        EXPECT_EQ(FormFeeds(f.printer->All()), c.formFeeds);
    }

    Flow g;
    test::WriteIndexedCatalog(g, entries);
    IndexEngine engine;
    int handle = 0, status = 0, type = 0, keyLength = 0, keyType = 0;
    std::string expression;
    engine.OpenIndex(handle, status, test::SlotFile(g.dir.Path(), "CARDSX", 1).string(), type, 0, expression, keyLength,
                     keyType, 0);
    IndexCheckReport report;
    engine.CheckIndex(handle, status, report);
    engine.CloseIndex(handle, status);
    ASSERT_GE(report.depth, 2u) << "the listing must cross index pages";
    g.Run(Script("3", Mode(5), key::F4, "LIST", key::Enter, key::F1));
    ASSERT_TRUE(AtEnd(g)) << g.Dump();
    std::string expected = Title;
    for (const std::string& l : sorted) expected += l;
    EXPECT_EQ(Doc(g, "LIST.DOC"), expected);
}

// A key whose record number lies past the catalog's end is damage the walk
// sees: the listing stops with the index error instead of ending as if the
// report were whole, with the entries before it written and no total.
TEST(ListingOutput, ADamagedIndexStopsTheListingWithTheIndexError) {
    const std::vector<CardEntry> entries = {{"ANN", "A", "1", StatusActive, "1990", "", "1"},
                                            {"CAL", "C", "3", StatusActive, "1990", "", "3"}};
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "to a report file" : "to the screen");
        Flow f;
        test::WriteIndexedCatalog(f, entries);
        std::string key = "BOB";
        key.resize(IndexSlots[0].keyLength, ' ');
        test::AddEntries(test::SlotFile(f.dir.Path(), "CARDSX", 1), {{key, 99}});
        if (toFile)
            f.Run(Script("3", Mode(5), key::F4, "LIST", key::Enter, key::F1));
        else
            f.Run(Script("3", key::F4, key::F1, key::F1));
        EXPECT_AT(f, 19, 1, "CAN'T FIND ANY OTHER MATCHING ENTRY IN INDEX.  CODE: 120 ");
        EXPECT_AT(f, 20, 1, "Push any key for menu... ");
        EXPECT_FALSE(AtEnd(f)) << f.Dump();
        if (toFile) {
            // A key, and the program is left from the menu: the report file
            // holds what was listed before the damage.
            f.Run(Script("x", F10()));
            EXPECT_EQ(Doc(f, "LIST.DOC"), Title + Line(entries[0]) + "\r\n");
        }
    }
}

TEST(ListingOutput, F2OnAListedEntryIsTypedNotAStepBack) {
    // In MONITOR the listing shows CY YOUNG (5) after BABE RUTH (4). F2 is
    // not one of the listing's keys: it is typed into NAME as character 170
    // and the listing stays where it is; F1 goes on to HANK AARON (2).
    Flow f;
    test::WriteIndexedCatalog(f, kCatalog);
    f.Run(Script("3", key::F4, key::F1, key::F1, key::F2));
    EXPECT_EQ(f.app->form.CurrentEntry, 5) << f.Dump();
    EXPECT_EQ(f.CharAt(4, 7), 170) << f.Dump();
    Flow g;
    test::WriteIndexedCatalog(g, kCatalog);
    g.Run(Script("3", key::F4, key::F1, key::F1, key::F2, key::F1));
    EXPECT_EQ(g.app->form.CurrentEntry, 2) << g.Dump();
    EXPECT_AT(g, 4, 7, "HANK AARON");
    ExpectIndexesAgree(g);
}

}  // namespace
}  // namespace cardcat
