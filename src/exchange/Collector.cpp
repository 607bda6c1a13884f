#include "exchange/Collector.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/Bytes.h"
#include "data/NumericValue.h"
#include "data/Records.h"

namespace cardcat::exchange {

std::string_view TrimmedView(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
    return s;
}

std::string Trimmed(std::string_view s) { return std::string(TrimmedView(s)); }

std::string FoldedText(std::string_view s) {
    std::string out = Trimmed(s);
    for (char& c : out) c = static_cast<char>(FoldCase(static_cast<uint8_t>(c)));
    return out;
}

namespace {

std::string_view Place(const uint8_t* rec, FieldPlace f) {
    return {reinterpret_cast<const char*>(rec) + f.offset, f.width};
}

// FoldCase as a table, since keys are folded once per catalog entry.
const std::array<uint8_t, 256>& FoldTable() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = FoldCase(static_cast<uint8_t>(b));
        return t;
    }();
    return table;
}

void AppendFolded(std::string& out, std::string_view s) {
    s = TrimmedView(s);
    const auto& fold = FoldTable();
    const size_t at = out.size();
    out.resize(at + s.size() + 1);
    for (size_t i = 0; i < s.size(); ++i) out[at + i] = static_cast<char>(fold[static_cast<uint8_t>(s[i])]);
    out[at + s.size()] = '\0';
}

}  // namespace

CardKey KeyOfTexts(std::string_view company, std::string_view year, std::string_view number) {
    CardKey key;
    AppendFolded(key, company);
    AppendFolded(key, year);
    AppendFolded(key, number);
    return key;
}

std::string_view KeyOfEntry(const uint8_t* main, std::string& buffer) {
    buffer.clear();
    AppendFolded(buffer, Place(main, mainpart::Company));
    AppendFolded(buffer, Place(main, mainpart::Year));
    AppendFolded(buffer, Place(main, mainpart::Number));
    return buffer;
}

size_t CardKeyHash::operator()(std::string_view key) const {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : key) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return static_cast<size_t>(h ^ (h >> 29));
}

namespace {
// Eight bytes at a time, mixed; keys are a few dozen bytes.
uint64_t Hash64(std::string_view key) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, key.data() + i, 8);
        h = (h ^ w) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    std::memcpy(&w, key.data() + i, key.size() - i);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 29);
}

}  // namespace

void CardIndex::Add(CardKey key) {
    if ((keys_.size() + 1) * 2 > slots_.size()) Grow();
    const uint64_t h = Hash64(key);
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>(h) & mask;
    while (slots_[at].number != 0) at = (at + 1) & mask;
    keys_.push_back(std::move(key));
    slots_[at] = {h, static_cast<uint32_t>(keys_.size())};
    const uint64_t bit = (h >> 40) & (filter_.size() * 64 - 1);
    filter_[bit / 64] |= uint64_t{1} << (bit % 64);
}

int64_t CardIndex::Find(std::string_view key) const {
    if (slots_.empty()) return -1;
    const uint64_t h = Hash64(key);
    const uint64_t bit = (h >> 40) & (filter_.size() * 64 - 1);
    if ((filter_[bit / 64] & (uint64_t{1} << (bit % 64))) == 0) return -1;
    const size_t mask = slots_.size() - 1;
    for (size_t at = static_cast<size_t>(h) & mask; slots_[at].number != 0; at = (at + 1) & mask)
        if (slots_[at].hash == h && keys_[slots_[at].number - 1] == key) return slots_[at].number - 1;
    return -1;
}

void CardIndex::Grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(16, old.size() * 2), Slot{});
    // Bits: four per slot, so eight per key at the most load.
    filter_.assign(slots_.size() * 4 / 64 + 1, 0);
    while (filter_.size() & (filter_.size() - 1)) filter_.push_back(0);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.number == 0) continue;
        size_t at = static_cast<size_t>(s.hash) & mask;
        while (slots_[at].number != 0) at = (at + 1) & mask;
        slots_[at] = s;
        const uint64_t bit = (s.hash >> 40) & (filter_.size() * 64 - 1);
        filter_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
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

bool IsActiveEntry(const uint8_t* main) {
    return GetWord(std::span<const uint8_t>(main, MainPartSize), mainpart::Status.offset) == StatusActive;
}

}  // namespace cardcat::exchange
