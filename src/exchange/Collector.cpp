#include "exchange/Collector.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/Bytes.h"
#include "data/NumericValue.h"
#include "data/Records.h"
#include "data/Rounding.h"

namespace cardcat::exchange {

std::string_view TrimmedView(std::string_view s) {
    // Fixed-width fields end mostly in spaces: eight bytes at a time while
    // all eight are spaces or zero bytes (a byte is one of the two when
    // nothing but its 0x20 bit may be set).
    while (s.size() >= 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + s.size() - 8, 8);
        if ((w & ~0x2020202020202020ull) != 0) break;
        s.remove_suffix(8);
    }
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

std::string_view KeyOfTexts(std::string_view company, std::string_view year, std::string_view number,
                            std::string& buffer) {
    buffer.clear();
    AppendFolded(buffer, company);
    AppendFolded(buffer, year);
    AppendFolded(buffer, number);
    return buffer;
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

// A stored entry's key (see KeyOfEntry) made in `key`, which holds
// kEntryKeyMax bytes; its length.
constexpr size_t kEntryKeyMax = mainpart::Company.width + mainpart::Year.width + mainpart::Number.width + 3;

namespace {

size_t EntryKeyInto(const uint8_t* main, char* key) {
    size_t n = 0;
    const auto& fold = FoldTable();
    for (FieldPlace f : {mainpart::Company, mainpart::Year, mainpart::Number}) {
        const uint8_t* p = main + f.offset;
        size_t begin = 0, end = f.width;
        while (end > begin && (p[end - 1] == ' ' || p[end - 1] == 0)) --end;
        while (begin < end && (p[begin] == ' ' || p[begin] == 0)) ++begin;
        for (size_t i = begin; i < end; ++i) key[n++] = static_cast<char>(fold[p[i]]);
        key[n++] = '\0';
    }
    return n;
}

}  // namespace

void CardIndex::Reserve(size_t keys, size_t bytes) {
    ends_.reserve(keys);
    pool_.reserve(bytes);
    size_t slots = 16;
    while (keys * 2 > slots) slots *= 2;
    if (slots > slots_.size()) Grow(slots);
}

void CardIndex::Add(std::string_view key) {
    bool added = false;
    Insert(key, added);
}

size_t CardIndex::Insert(std::string_view key, bool& added) { return Insert(key, Hash64(key), added); }

uint64_t CardIndex::Hash(std::string_view key) { return Hash64(key); }

void CardIndex::Prefetch(uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<size_t>(hash) & (slots_.size() - 1)]);
}

size_t CardIndex::Insert(std::string_view key, uint64_t h, bool& added) {
    if ((ends_.size() + 1) * 2 > slots_.size()) Grow(std::max<size_t>(16, slots_.size() * 2));
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>(h) & mask;
    for (; slots_[at].number != 0; at = (at + 1) & mask)
        if (slots_[at].tag == Tag(h) && Key(slots_[at].number - 1) == key) {
            added = false;
            return slots_[at].number - 1;
        }
    pool_ += key;
    ends_.push_back(pool_.size());
    slots_[at] = {Tag(h), static_cast<uint32_t>(ends_.size())};
    Mark(h);
    added = true;
    return ends_.size() - 1;
}

std::string_view CardIndex::Key(size_t number) const {
    const size_t begin = number == 0 ? 0 : ends_[number - 1];
    return std::string_view(pool_).substr(begin, ends_[number] - begin);
}

int64_t CardIndex::Find(std::string_view key) const {
    if (slots_.empty()) return -1;
    const uint64_t h = Hash64(key);
    return Marked(h) ? FindHashed(key, h) : -1;
}

int64_t CardIndex::FindEntry(const uint8_t* main) const {
    int64_t number = -1;
    FindEntries(main, 1, &number);
    return number;
}

void CardIndex::FindEntries(const uint8_t* mains, size_t count, int64_t* numbers) const {
    if (slots_.empty()) {
        std::fill_n(numbers, count, int64_t{-1});
        return;
    }
    // A few dozen entries at a time: their keys and hashes first, with the
    // slots of those the filter lets through fetched ahead, then the probes,
    // so that the waits for memory overlap instead of coming one by one.
    constexpr size_t kGroup = 32;
    char keys[kGroup][kEntryKeyMax];
    size_t sizes[kGroup];
    uint64_t hashes[kGroup];
    const size_t mask = slots_.size() - 1;
    for (size_t from = 0; from < count; from += kGroup) {
        const size_t n = std::min(kGroup, count - from);
        for (size_t i = 0; i < n; ++i) {
            sizes[i] = EntryKeyInto(mains + (from + i) * MainPartSize, keys[i]);
            hashes[i] = Hash64({keys[i], sizes[i]});
            numbers[from + i] = Marked(hashes[i]) ? 0 : -1;
            if (numbers[from + i] == 0) __builtin_prefetch(&slots_[static_cast<size_t>(hashes[i]) & mask]);
        }
        for (size_t i = 0; i < n; ++i)
            if (numbers[from + i] == 0) numbers[from + i] = FindHashed({keys[i], sizes[i]}, hashes[i]);
    }
}

int64_t CardIndex::FindHashed(std::string_view key, uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = static_cast<size_t>(h) & mask; slots_[at].number != 0; at = (at + 1) & mask)
        if (slots_[at].tag == Tag(h) && Key(slots_[at].number - 1) == key) return slots_[at].number - 1;
    return -1;
}

// Two bits of one word of the filter per key: one memory access per lookup,
// and a key that is not there passes about one time in twenty at the most
// load.
uint64_t CardIndex::FilterBits(uint64_t h) {
    return (uint64_t{1} << ((h >> 20) & 63)) | (uint64_t{1} << ((h >> 26) & 63));
}

void CardIndex::Mark(uint64_t h) { filter_[(h >> 40) & (filter_.size() - 1)] |= FilterBits(h); }

bool CardIndex::Marked(uint64_t h) const {
    const uint64_t bits = FilterBits(h);
    return (filter_[(h >> 40) & (filter_.size() - 1)] & bits) == bits;
}

void CardIndex::Grow(size_t slots) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slots, Slot{});
    // Bits: four per slot, so eight per key at the most load; a power of two
    // of words.
    size_t words = 1;
    while (words * 64 < slots_.size() * 4) words *= 2;
    filter_.assign(words, 0);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.number == 0) continue;
        const uint64_t h = Hash64(Key(s.number - 1));  // the slot keeps half of it
        size_t at = static_cast<size_t>(h) & mask;
        while (slots_[at].number != 0) at = (at + 1) & mask;
        slots_[at] = s;
        Mark(h);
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
    const double cents = RoundHalfAway(std::fabs(amount) * 100.0);
    if (cents < 1e15) {
        // Whole cents held exactly: digits by integer arithmetic (a price
        // update writes one of these for every change).
        const auto whole = static_cast<uint64_t>(cents) / 100, rest = static_cast<uint64_t>(cents) % 100;
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
        const size_t n = static_cast<size_t>(end - digits);
        std::string out(negative && cents > 0 ? "-$" : "$");
        out.reserve(out.size() + n + n / 3 + 3);
        for (size_t i = 0; i < n; ++i) {
            if (i > 0 && (n - i) % 3 == 0) out += ',';
            out += digits[i];
        }
        out += '.';
        out += static_cast<char>('0' + rest / 10);
        out += static_cast<char>('0' + rest % 10);
        return out;
    }
    // 10^15 cents and more: the exact digits of the whole number of cents
    // ("%.0f" prints a double's integer value exactly), the last two of them
    // the cents.
    if (!std::isfinite(cents)) return negative ? "-$inf" : "$inf";
    char digits[320];
    const int n = std::snprintf(digits, sizeof digits, "%.0f", cents);
    std::string whole(digits, static_cast<size_t>(n - 2));
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) whole.insert(static_cast<size_t>(at), ",");
    return std::string(negative ? "-$" : "$") + whole + '.' + digits[n - 2] + digits[n - 1];
}

bool IsActiveEntry(const uint8_t* main) {
    return GetWord(std::span<const uint8_t>(main, MainPartSize), mainpart::Status.offset) == StatusActive;
}

}  // namespace cardcat::exchange
