/*
 * Turns the text typed on the card form into search criteria and tests entries against them.
 * CaptureCriteria stores each field's text and active flag in app.search under the field's index
 * in FieldTable, and EntryMatcher reads them back with the same index. The matcher copies what it
 * needs when it is built, so criteria captured later need a new matcher. Each page has its own
 * test, and an entry must pass all of them to match.
 */
#include "screens/SearchCriteria.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "app/App.h"
#include "data/FieldTable.h"
#include "data/NumericValue.h"

namespace cardcat {

namespace {

bool IsValue(const FieldDef& f) { return f.part == RecordPart::Main && f.place == mainpart::Value; }

bool IsKeyField(const FieldDef& f) {
    return f.part == RecordPart::Main &&
           (f.place == mainpart::Name || f.place == mainpart::Company || f.place == mainpart::Number);
}

// Record values and the VALUE criterion are both taken in single precision,
// so that a bound typed as 10.10 includes a card stored as 10.10 (in double
// precision the single 10.1 lies above the double 10.1).
float SingleValue(std::span<const uint8_t, MainPartSize> main) {
    const std::string_view text(reinterpret_cast<const char*>(main.data()) + mainpart::Value.offset,
                                mainpart::Value.width);
    return static_cast<float>(NumericValue(text));
}

}  // namespace

bool CriterionTakesPart(const std::string& text) { return !text.empty() && text.front() != ' '; }

void CaptureCriteria(App& app, bool firstThreeOnly) {
    Search& s = app.search;
    const LevelInfo& level = app.catalog.level;
    int captured = 0;
    for (size_t i = 0; i < FieldTable.size(); ++i) {
        const FieldDef& f = FieldTable[i];
        if ((f.page == 2 && !level.page2) || (f.page == 3 && !level.page3)) continue;
        // Fields are counted as they are captured, so this relies on NAME, COMPANY and NUMBER
        // coming first in the table. The slots after them keep their earlier text and flags.
        if (firstThreeOnly && captured == 3) break;
        s.CriterionText[i] = app.form.grid.Join(f.gridRow, f.firstColumn, f.lastColumn);
        s.CriterionActive[i] = CriterionTakesPart(s.CriterionText[i]);
        if (IsValue(f)) s.ValueCriterion = static_cast<float>(NumericValue(s.CriterionText[i]));
        ++captured;
    }
}

EntryMatcher::EntryMatcher(const Search& criteria, const LevelInfo& level) {
    for (size_t i = 0; i < FieldTable.size(); ++i) {
        const FieldDef& f = FieldTable[i];
        if ((f.page == 2 && !level.page2) || (f.page == 3 && !level.page3)) continue;
        if (!criteria.CriterionActive[i]) continue;
        anyActive_ = true;
        if (IsKeyField(f)) anyKeyActive_ = true;
        if (IsValue(f)) {
            valueActive_ = true;
            valueBound_ = criteria.ValueCriterion;
            // VALUE is compared as a number and must not become a substring test as well.
            continue;
        }
        (f.page == 1   ? main_
         : f.page == 2 ? investor_
                       : detail_)
            .push_back(MakeTest(f.place, criteria.CriterionText[i]));
    }
}

EntryMatcher::FieldTest EntryMatcher::MakeTest(FieldPlace place, const std::string& text) {
    FieldTest t{place.offset, place.width, text, {}};
    // Texts are at most as long as the widest field (40), so every shift fits.
    const size_t len = text.size();
    t.shift.fill(static_cast<uint8_t>(std::min<size_t>(len, 255)));
    // The last byte is left out because its distance would be 0 and Contains would never move on.
    // For ANNA, A gets 3, N gets 1 (the second N replaces the first one's 2) and every other byte
    // keeps 4.
    for (size_t i = 0; i + 1 < len; ++i) t.shift[static_cast<uint8_t>(text[i])] = static_cast<uint8_t>(len - 1 - i);
    return t;
}

bool EntryMatcher::MainMatches(std::span<const uint8_t, MainPartSize> main) const {
    if (!AllFound(main_, main.data())) return false;
    // The number is parsed only when VALUE is active and the texts were found; a value equal to
    // the bound matches.
    return !valueActive_ || SingleValue(main) >= valueBound_;
}

bool EntryMatcher::InvestorMatches(std::span<const uint8_t, InvestorPartSize> investor) const {
    return AllFound(investor_, investor.data());
}

bool EntryMatcher::DetailMatches(std::span<const uint8_t, DetailPartSize> detail) const {
    return AllFound(detail_, detail.data());
}

}  // namespace cardcat
