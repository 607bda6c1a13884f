// The criteria of a search, read off the card form, and the test of one entry
// against them.
//
// A criterion is the text of one field of the form: its FieldGrid cells from
// the first to the last column joined, empty cells adding nothing. It takes
// part (CriterionActive) when it is not empty and does not begin with a
// space. A text criterion matches when it occurs as a contiguous substring
// anywhere in the record's field, taken at its full width with its padding;
// case and every other byte must agree exactly. VALUE is a lower bound: the
// record's VALUE read as a number must be at least the criterion's number.
//
//   CaptureCriteria(app);                     // SearchCriteria from the grid
//   EntryMatcher m(app.search, app.catalog.level);
//   if (m.MainMatches(main) && m.InvestorMatches(inv) && m.DetailMatches(det)) ...
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "data/Level.h"
#include "data/Records.h"

namespace cardcat {

struct App;
struct Search;

// Fills the SearchCriteria of app.search from the FieldGrid: the six page-1
// fields, then the nine of page 2 at INVESTOR and DETAIL, then the six of
// page 3 at DETAIL. With `firstThreeOnly` (the alphabetical listing) it stops
// after NUMBER. Criteria of pages the level does not have keep what they held.
void CaptureCriteria(App& app, bool firstThreeOnly = false);

// Whether a criterion text takes part in a search.
bool CriterionTakesPart(const std::string& text);

// The criteria of the level's pages, compiled for testing one entry after
// another.
class EntryMatcher {
public:
    EntryMatcher() = default;
    EntryMatcher(const Search& criteria, const LevelInfo& level);

    // Whether any criterion of the level's pages takes part: the MatchFlag
    // that a match leaves behind.
    bool AnyActive() const { return anyActive_; }
    // Whether an active NAME, COMPANY or NUMBER criterion exists (the ones an
    // index can serve).
    bool AnyKeyActive() const { return anyKeyActive_; }

    // Page 1: NAME, COMPANY, NUMBER, YEAR, NOTE as substrings, VALUE as a
    // lower bound.
    bool MainMatches(std::span<const uint8_t, MainPartSize> main) const;
    // The page-1 text criteria alone: reads nothing but the record, and
    // neither allocates nor throws, so a scan may test records in place with it.
    bool MainTextsFound(const uint8_t* main) const noexcept { return AllFound(main_, main); }
    // Page 2 and page 3 criteria; true when the level has none active.
    bool InvestorMatches(std::span<const uint8_t, InvestorPartSize> investor) const;
    bool DetailMatches(std::span<const uint8_t, DetailPartSize> detail) const;

private:
    // One text criterion and its field. `shift` is the distance the search
    // may move on after a window of the field whose last byte is b: how far
    // b stands from the end of the text (the whole length when not in it).
    struct FieldTest {
        uint16_t offset;
        uint16_t width;
        std::string text;
        std::array<uint8_t, 256> shift;
    };
    static FieldTest MakeTest(FieldPlace place, const std::string& text);
    static bool Contains(const FieldTest& t, const uint8_t* field) noexcept;
    static bool AllFound(const std::vector<FieldTest>& tests, const uint8_t* record) noexcept;

    std::vector<FieldTest> main_, investor_, detail_;
    bool valueActive_ = false;
    float valueBound_ = 0;
    bool anyActive_ = false;
    bool anyKeyActive_ = false;
};

// Defined here so that a scan's test of each record compiles to one loop.
// Whether the text occurs in the field: windows of the text's length, tried
// from the left, each first by its last byte; after a window the search moves
// on by the shift of that byte (Horspool). A search that finds nothing, the
// usual case, mostly looks at a byte or two per field.
inline bool EntryMatcher::Contains(const FieldTest& t, const uint8_t* field) noexcept {
    const size_t len = t.text.size();
    if (len > t.width) return false;
    const auto* text = reinterpret_cast<const uint8_t*>(t.text.data());
    const uint8_t last = text[len - 1];
    for (size_t at = 0; at + len <= t.width;) {
        const uint8_t b = field[at + len - 1];
        if (b == last && std::memcmp(field + at, text, len - 1) == 0) return true;
        at += t.shift[b];
    }
    return false;
}

inline bool EntryMatcher::AllFound(const std::vector<FieldTest>& tests, const uint8_t* record) noexcept {
    for (const FieldTest& t : tests)
        if (!Contains(t, record + t.offset)) return false;
    return true;
}

}  // namespace cardcat
