// The match test of a search on single records: substrings over the full
// field width, case and every byte exact, VALUE as a lower bound.

#include <gtest/gtest.h>

#include <string>

#include "app/App.h"
#include "data/Bytes.h"
#include "data/FieldTable.h"
#include "screens/SearchCriteria.h"

namespace cardcat {
namespace {

// Single records are built in memory and given to an EntryMatcher, so the match rules are tested
// without a screen or files. A helper looks up a field's index in the field table, and a second
// one uses that index to make a Search with just this one criterion set. The matcher combines the
// Search with a catalog level, which decides whose criteria count. Text must occur somewhere in
// the padded field, while VALUE is compared as a number.
size_t IndexOf(RecordPart part, FieldPlace place) {
    for (size_t i = 0; i < FieldTable.size(); ++i)
        if (FieldTable[i].part == part && FieldTable[i].place == place) return i;
    // ADD_FAILURE marks the test as failed but does not stop it, so an index that is valid for the
    // arrays still has to be returned.
    ADD_FAILURE() << "no such field";
    return 0;
}

Search Criterion(RecordPart part, FieldPlace place, const std::string& text) {
    Search s;
    const size_t i = IndexOf(part, place);
    s.CriterionText[i] = text;
    // The flag comes from the same rule the last test checks, so text that starts with a space
    // gives an inactive criterion here too. The numeric bound for VALUE is not set; a test that
    // needs it has to do so.
    s.CriterionActive[i] = CriterionTakesPart(text);
    return s;
}

TEST(EntryMatcher, TextCriterionIsASubstringOfTheWholeField) {
    struct Case {
        const char* name;  // stored in the 30-byte NAME, space-padded
        std::string criterion;
        bool match;
    };
    // Exactly 30 characters, so the field has no padding and one more character can never match.
    // The cases keep pointers into this string, so it must outlive them.
    const std::string full30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    // "BOB BAKER" is followed by 21 spaces. "BAKER" starts at offset 4, so with 21 spaces it ends
    // exactly at 30 and matches, while with 22 it would need a 31st byte. The long runs of A and
    // AB check that the search resumes correctly after a partial match.
    const Case cases[] = {
        {"BOB BAKER", "BAKER", true},
        {"BOB BAKER", "BOB", true},
        {"BOB BAKER", "B B", true},
        {"BOB BAKER", "baker", false},
        {"BOB BAKER", "BAKERS", false},
        {"BOB BAKER", "BAKER ", true},  // the padding is part of the field
        {"BOB BAKER", "BAKER" + std::string(21, ' '), true},
        {"BOB BAKER", "BAKER" + std::string(22, ' '), false},
        {full30.c_str(), full30, true},
        {full30.c_str(), full30 + "4", false},
        {full30.c_str(), "0123", true},  // at the very end
        {full30.c_str(), "ABC", true},   // at the very start
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAB", "AAB", true},
        {"ABABABABABABABABABABABABABABAC", "ABAC", true},
        {"ABABABABABABABABABABABABABABAB", "ABAC", false},
        {"XX\x82\xB1YY", "\x82\xB1Y", true},  // bytes above 127
        {"XX\x82\xB1YY", "\xB1\x82", false},
    };
    const LevelInfo collector = ClassifyLevel(LevelCodeCollector);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.name << "\" / \"" << c.criterion << '"');
        MainPart rec{};
        SetText(rec, mainpart::Name, c.name);
        SetWord(rec, mainpart::Status.offset, StatusActive);
        const EntryMatcher m(Criterion(RecordPart::Main, mainpart::Name, c.criterion), collector);
        EXPECT_TRUE(m.AnyActive());
        EXPECT_TRUE(m.AnyKeyActive());
        EXPECT_EQ(m.MainMatches(rec), c.match);
    }
}

TEST(EntryMatcher, ValueIsALowerBoundInSinglePrecision) {
    struct Case {
        const char* stored;
        const char* criterion;
        bool match;
    };
    // Text without a number counts as 0, so "" and "ABC" reach a bound of 0 but "-1" does not.
    // Spaces inside a number are skipped: "1 250" is 1250, whereas stopping at the space would
    // give 1 and miss 1000.
    const Case cases[] = {
        {"12", "10", true},        {"10", "10", true}, {"9.99", "10", false},     {"10.10", "10.10", true},
        {"10.09", "10.10", false}, {"", "0", true},    {"ABC", "0", true},        {"-1", "0", false},
        {"1 250", "1000", true},   {"5", "X", true},   {"125.50", "125.5", true},
    };
    const LevelInfo collector = ClassifyLevel(LevelCodeCollector);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stored << " >= " << c.criterion);
        MainPart rec{};
        SetText(rec, mainpart::Value, c.stored);
        Search s = Criterion(RecordPart::Main, mainpart::Value, c.criterion);
        // std::stod throws on "X", so that case gets the bound 0 directly. The cast matters for
        // "10.10": as a float it is slightly above the double 10.10, so the two are equal only if
        // the stored text is also reduced to single precision.
        s.ValueCriterion = static_cast<float>(std::stod(std::string(c.criterion) == "X" ? "0" : c.criterion));
        const EntryMatcher m(s, collector);
        // VALUE takes part in the match but does not count as a key, unlike NAME in the test
        // above.
        EXPECT_FALSE(m.AnyKeyActive());
        EXPECT_EQ(m.MainMatches(rec), c.match);
    }
}

TEST(EntryMatcher, OnlyThePagesOfTheLevelTakePart) {
    Search s = Criterion(RecordPart::Investor, investorpart::Team, "HARBOR");
    InvestorPart inv{};
    SetText(inv, investorpart::Team, "REDWOODS");
    // At COLLECTOR the page-2 criterion does not exist for the search.
    const EntryMatcher collector(s, ClassifyLevel(LevelCodeCollector));
    EXPECT_FALSE(collector.AnyActive());
    // "REDWOODS" does not contain "HARBOR", yet it passes, because a criterion outside the level
    // places no condition on the record.
    EXPECT_TRUE(collector.InvestorMatches(inv));
    const EntryMatcher investor(s, ClassifyLevel(LevelCodeInvestor));
    EXPECT_TRUE(investor.AnyActive());
    EXPECT_FALSE(investor.AnyKeyActive());
    EXPECT_FALSE(investor.InvestorMatches(inv));
    SetText(inv, investorpart::Team, "HARBOR CITY");
    EXPECT_TRUE(investor.InvestorMatches(inv));
}

// Only the first character decides. " BAKER" is left out although a word follows, while "B " and
// even a control character take part.
TEST(EntryMatcher, CriteriaStartingWithASpaceDoNotTakePart) {
    for (const char* text : {"", " ", " BAKER", "  X"}) EXPECT_FALSE(CriterionTakesPart(text)) << '"' << text << '"';
    for (const char* text : {"B", "B ", "\x01", "0"}) EXPECT_TRUE(CriterionTakesPart(text)) << '"' << text << '"';
}

}  // namespace
}  // namespace cardcat
