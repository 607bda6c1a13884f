/*
 * Checks the search for cards entered more than once and the report written from its result. Each
 * test writes a small catalog into its own temporary directory, loads it, and passes it to
 * FindDuplicates, which fills a list of groups holding entry numbers and values.
 * WriteDuplicatesReport then takes that list together with the same catalog, so the search has to
 * run first. The first and third tests share one table of eleven cards, and their expected numbers
 * depend on its order.
 */
#include "exchange/Duplicates.h"

#include <gtest/gtest.h>

#include "ExchangeFixture.h"

namespace cardcat::test {
namespace {

using namespace fld;

TestEntry Card(const std::string& name, const std::string& company, const std::string& number, const std::string& year,
               const std::string& value, int16_t status = StatusActive) {
    return {{{Name, name}, {Company, company}, {Number, number}, {Year, year}, {Value, value}}, status};
}

// An entry's number is its position here, counted from 1, so a card inserted in the middle shifts
// the numbers the tests expect. Entries 3, 4, 7 and 11 must stay out of every group.
std::vector<TestEntry> Doubles() {
    return {
        Card("BOB BAKER", "CARDINAL", "45", "1956", "12"),                // 1
        Card("bob baker", "Cardinal", "45", "1956", "3"),                 // 2: case differs
        Card("BOB BAKER", "CARDINAL", "46", "1956", "1"),                 // 3: another number
        Card("BOB BAKER", "CARDINAL", "45", "1956", "9", StatusDeleted),  // 4: deleted
        Card("ALAN", "X", "1", "1952", "1.5"),                            // 5
        Card("ALAN", "X", "1", "1952", ""),                               // 6
        Card(" BOB BAKER", "CARDINAL", "45", "1956", "2"),                // 7: a leading space counts
        Card("BOB BAKER", "CARDINAL", "45", "1956", "100"),               // 8
        Card("\x82LAN", "Y", "2", "1953", "1"),                           // 9: é ...
        Card("\x90LAN", "y", "2", "1953", "1"),                           // 10: ... and É
        Card("ALAN", "X", "1", "1953", "1"),                              // 11: another year
    };
}

TEST(Duplicates, GroupsActiveEntriesWithTheSameFourFieldsCaseBlind) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeInvestor, Doubles());
    std::vector<exchange::DuplicateGroup> groups;
    auto r = exchange::FindDuplicates(Load(dir.Path()), groups);
    ASSERT_TRUE(r.Ok()) << r.message;
    // ASSERT ends the test on a wrong count, so the indexing below cannot run past the end.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "ALAN");
    EXPECT_EQ(groups[0].year, "1952");
    // Value is not compared: 5 and 6 differ only there and still match.
    EXPECT_EQ(groups[0].entries, (std::vector<int64_t>{5, 6}));
    EXPECT_EQ(groups[1].name, "BOB BAKER");
    EXPECT_EQ(groups[1].company, "CARDINAL");
    EXPECT_EQ(groups[1].entries, (std::vector<int64_t>{1, 2, 8}));
    // Values come back at the full field width of 8, padded with spaces, in the order of the entry
    // numbers.
    EXPECT_EQ(groups[1].values, (std::vector<std::string>{"12      ", "3       ", "100     "}));
    // The group shows the spelling of its first entry, 9, not an upper-case form.
    EXPECT_EQ(groups[2].name, "\x82LAN");
    EXPECT_EQ(groups[2].entries, (std::vector<int64_t>{9, 10}));
    // Counts the entries inside groups, 2 + 3 + 2 = 7, not the eleven in the catalog.
    EXPECT_EQ(r.entries, 7u);
}

TEST(Duplicates, ACatalogWithoutDoublesOrWithoutFilesHasNoGroups) {
    TempDir dir, empty;
    WriteCatalog(dir.Path(), LevelCodeCollector, {Card("A", "B", "1", "1", ""), Card("A", "B", "2", "1", "")});
    for (const auto* d : {&dir, &empty}) {
        // Starts with one blank group, so the test also proves that the search clears what the
        // caller passes in.
        std::vector<exchange::DuplicateGroup> groups{{}};
        auto r = exchange::FindDuplicates(Load(d->Path()), groups);
        EXPECT_TRUE(r.Ok()) << r.message;
        EXPECT_TRUE(groups.empty());
        EXPECT_EQ(r.message, "No card is entered more than once.");
    }
}

TEST(Duplicates, TheReportListsEachGroupInTheReportFileStyle) {
    TempDir dir;
    WriteCatalog(dir.Path(), LevelCodeCollector, Doubles(), {{1, "MEMO"}});
    const auto cat = Load(dir.Path());
    std::vector<exchange::DuplicateGroup> groups;
    ASSERT_TRUE(exchange::FindDuplicates(cat, groups).Ok());
    // The report covers the groups it is handed, so its totals count one card and two entries: 1.5
    // plus a blank value gives 1.50.
    groups.resize(1);  // ALAN, entries 5 and 6
    auto r = exchange::WriteDuplicatesReport(cat, groups, dir / "DUPS.DOC");
    ASSERT_TRUE(r.Ok()) << r.message;
    const std::string sep(79, '-');
    auto pad = [](std::string s, size_t n) {
        s.resize(n, ' ');
        return s;
    };
    const std::string first = pad("ALAN", 30) + " - " + pad("X", 20) + " - " + pad("1", 8) + " - " + pad("1952", 6);
    const std::string note = "       MEMO: " + std::string(25, ' ');
    EXPECT_EQ(ReadString(dir / "DUPS.DOC"),
              std::string(exchange::DuplicatesHeading) + "\r\n \r\n" + "CARD 1 OF 1: ENTERED 2 TIMES\r\n" + sep +
                  "\r\n" + first + "\r\n\r\n" + note + "\r\n    ENTRY #:  5        VALUE: $1.5     \r\n" + sep +
                  "\r\n" + first + "\r\n\r\n" + note + "\r\n    ENTRY #:  6        VALUE: $        \r\n" + sep +
                  "\r\n \r\nCARDS ENTERED MORE THAN ONCE: 1   ENTRIES: 2\r\nTOTAL VALUE: $       1.50\r\n");
    // The message agrees in number with the cards listed.
    EXPECT_EQ(r.message, "The report of 1 card entered more than once is in " + (dir / "DUPS.DOC").string() + ".");
    groups.resize(0);
    ASSERT_TRUE(exchange::FindDuplicates(cat, groups).Ok());
    r = exchange::WriteDuplicatesReport(cat, groups, dir / "ALL.DOC");
    EXPECT_EQ(r.message, "The report of 3 cards entered more than once is in " + (dir / "ALL.DOC").string() + ".");
}

TEST(Duplicates, StoppingEndsWithoutGroups) {
    TempDir dir;
    std::vector<TestEntry> many(40000, Card("SAME", "CO", "1", "1990", "1"));
    WriteCatalog(dir.Path(), LevelCodeCollector, many);
    std::vector<exchange::DuplicateGroup> groups;
    auto r = exchange::FindDuplicates(Load(dir.Path()), groups, [](uint64_t done, uint64_t total) {
        // Returning false stops the search; with a total of 80000 that would first happen at
        // 40001.
        return done < total / 2 + 1;  // stop in the second pass
    });
    EXPECT_EQ(r.outcome, exchange::Outcome::Cancelled);
    EXPECT_TRUE(groups.empty());
    // The same catalog searched to the end gives one group, so the empty list above came from
    // stopping.
    r = exchange::FindDuplicates(Load(dir.Path()), groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].entries.size(), 40000u);
}

}  // namespace
}  // namespace cardcat::test
