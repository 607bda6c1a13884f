#include "screens/SearchCriteria.h"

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
            continue;
        }
        FieldTest t{f.place.offset, f.place.width, criteria.CriterionText[i]};
        (f.page == 1 ? main_ : f.page == 2 ? investor_ : detail_).push_back(std::move(t));
    }
}

// Whether `text` occurs in the `width` bytes at `field`.
inline bool Contains(const uint8_t* field, size_t width, const std::string& text) {
    return std::string_view(reinterpret_cast<const char*>(field), width).find(text) != std::string_view::npos;
}

bool EntryMatcher::AllFound(const std::vector<FieldTest>& tests, const uint8_t* record) {
    for (const FieldTest& t : tests)
        if (!Contains(record + t.offset, t.width, t.text)) return false;
    return true;
}

bool EntryMatcher::MainMatches(std::span<const uint8_t, MainPartSize> main) const {
    if (!AllFound(main_, main.data())) return false;
    return !valueActive_ || SingleValue(main) >= valueBound_;
}

bool EntryMatcher::InvestorMatches(std::span<const uint8_t, InvestorPartSize> investor) const {
    return AllFound(investor_, investor.data());
}

bool EntryMatcher::DetailMatches(std::span<const uint8_t, DetailPartSize> detail) const {
    return AllFound(detail_, detail.data());
}

}  // namespace cardcat
