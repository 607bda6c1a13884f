#include "exchange/Collector.h"

#include <cmath>
#include <cstdio>

#include "data/Bytes.h"
#include "data/NumericValue.h"
#include "data/Records.h"

namespace cardcat::exchange {

std::string Trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
    return std::string(s);
}

std::string FoldedText(std::string_view s) {
    std::string out = Trimmed(s);
    for (char& c : out) c = static_cast<char>(FoldCase(static_cast<uint8_t>(c)));
    return out;
}

CardKey KeyOfTexts(std::string_view company, std::string_view year, std::string_view number) {
    return {FoldedText(company), FoldedText(year), FoldedText(number)};
}

namespace {
std::string_view Place(const uint8_t* rec, FieldPlace f) {
    return {reinterpret_cast<const char*>(rec) + f.offset, f.width};
}
}  // namespace

CardKey KeyOfEntry(const uint8_t* main) {
    return KeyOfTexts(Place(main, mainpart::Company), Place(main, mainpart::Year), Place(main, mainpart::Number));
}

size_t CardKeyHash::operator()(const CardKey& k) const {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const std::string* s : {&k.company, &k.year, &k.number}) {
        for (char c : *s) {
            h ^= static_cast<uint8_t>(c);
            h *= 0x100000001b3ull;
        }
        h ^= 0xff;
        h *= 0x100000001b3ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
}

int CsvTable::Column(std::initializer_list<std::string_view> names) const {
    for (size_t i = 0; i < headings.size(); ++i) {
        const std::string h = FoldedText(headings[i]);
        for (std::string_view n : names)
            if (h == FoldedText(n)) return static_cast<int>(i);
    }
    return -1;
}

bool FieldAtLevelOf(const StoredCatalog& cat, const FieldDef& f) {
    const LevelInfo level = cat.Level();
    return f.page == 1 || (f.page == 2 && level.page2) || (f.page == 3 && level.page3);
}

std::string FieldHeading(const StoredCatalog& cat, const FieldDef& f) {
    if (f.labelIndex == 0) return Trimmed(f.fixedLabel);
    std::string own = Trimmed(cat.master.labels.text[f.labelIndex]);
    return own.empty() ? Trimmed(DefaultLabel[f.labelIndex]) : own;
}

const FieldDef* FieldNamed(const StoredCatalog& cat, std::string_view name) {
    const std::string wanted = FoldedText(name);
    if (wanted.empty()) return nullptr;
    // The catalog's own labels first, so that a label renamed to another
    // field's default name means the renamed field.
    for (const FieldDef& f : FieldTable)
        if (FieldAtLevelOf(cat, f) && f.labelIndex != 0 && FoldedText(cat.master.labels.text[f.labelIndex]) == wanted)
            return &f;
    for (const FieldDef& f : FieldTable) {
        if (!FieldAtLevelOf(cat, f)) continue;
        const std::string_view base = f.labelIndex ? DefaultLabel[f.labelIndex] : f.fixedLabel;
        if (FoldedText(base) == wanted) return &f;
    }
    return nullptr;
}

std::string FieldText(const FieldDef& f, const uint8_t* main, const uint8_t* investor, const uint8_t* detail) {
    const uint8_t* rec = f.part == RecordPart::Main ? main : f.part == RecordPart::Investor ? investor : detail;
    if (rec == nullptr) return {};
    return Trimmed(Place(rec, f.place));
}

CardValue ReadCardValue(std::string_view text) {
    CardValue v;
    v.amount = NumericValue(text);
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    skip();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    skip();
    if (i < text.size() && text[i] == '.') ++i;
    skip();
    v.priced = i < text.size() && text[i] >= '0' && text[i] <= '9';
    return v;
}

std::string Dollars(double amount) {
    const bool negative = amount < 0;
    const double cents = std::round(std::fabs(amount) * 100.0);
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.0f", std::floor(cents / 100.0));
    std::string whole = digits;
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ",");
    const int rest = static_cast<int>(std::fmod(cents, 100.0));
    char tail[8];
    std::snprintf(tail, sizeof tail, ".%02d", rest);
    return std::string(negative && cents > 0 ? "-$" : "$") + whole + tail;
}

namespace {
bool PlainNumber(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (i < s.size() && s[i] == '%') ++i;
    return digits > 0 && i == s.size();
}
}  // namespace

std::string CsvText(std::string_view text) {
    std::string cell;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
        !PlainNumber(text))
        cell = "'";
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + '"';
}

bool IsActiveEntry(const uint8_t* main) {
    return GetWord(std::span<const uint8_t>(main, MainPartSize), mainpart::Status.offset) == StatusActive;
}

}  // namespace cardcat::exchange
