// What the collector's reports share: a card named by COMPANY, YEAR and
// NUMBER, a small CSV file read whole (a set's checklist, a price list), the
// fields of a catalog found by their names, and values read as the catalog
// program totals them.
//
// The reports themselves: exchange/Checklist.h (have and want per set),
// exchange/Stats.h (count and value by a field), exchange/Revalue.h (values
// from a price list), exchange/Publish.h (a page to share).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/FieldTable.h"
#include "data/Records.h"
#include "exchange/Entries.h"
#include "exchange/Exchange.h"

namespace cardcat::exchange {

// A card as checklists and price lists name it: COMPANY, YEAR and NUMBER in
// code page 437, spaces around each dropped and letters folded to upper
// case, each ended by a zero byte (no trimmed text holds one).
using CardKey = std::string;

CardKey KeyOfTexts(std::string_view company, std::string_view year, std::string_view number);
// The same made in `buffer`, which keeps its room from one key to the next.
std::string_view KeyOfTexts(std::string_view company, std::string_view year, std::string_view number,
                            std::string& buffer);
// The key of a stored entry (its MainPart bytes), made in `buffer` so that
// reading a catalog makes no allocation per entry.
std::string_view KeyOfEntry(const uint8_t* main, std::string& buffer);

// Maps from card keys, looked up by a string_view without a copy.
struct CardKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const;
};
template <class Value>
using CardMap = std::unordered_map<std::string, Value, CardKeyHash, std::equal_to<>>;

// A fixed set of card keys, numbered 0.. in the order added, looked up once
// per catalog entry. Open addressing over 64-bit hashes kept beside the slot,
// so a key that is not there (most entries of a catalog) costs one probe of
// a compact table and no string compare.
class CardIndex {
public:
    // Room for `keys` keys (of `bytes` in all) without growing the table
    // again.
    void Reserve(size_t keys, size_t bytes = 0);
    // Adds a key not added before; its number is the count before the call.
    void Add(std::string_view key);
    // The key's number, the key added first when it is not there (then
    // `added` is true).
    size_t Insert(std::string_view key, bool& added);
    // The same with the key's hash made beforehand (Hash), which lets the
    // caller fetch its place ahead (Prefetch) while other keys go in.
    static uint64_t Hash(std::string_view key);
    void Prefetch(uint64_t hash) const;
    size_t Insert(std::string_view key, uint64_t hash, bool& added);
    // The key's number, or -1.
    int64_t Find(std::string_view key) const;
    // The number of a stored entry's key (its MainPart bytes), or -1: the
    // same as Find(KeyOfEntry(main, ...)), made in a buffer of its own so
    // that the pass over a catalog makes no copy and no allocation.
    int64_t FindEntry(const uint8_t* main) const;
    // The same for `count` MainParts one after another (a block of the
    // catalog file), into `numbers`: quicker than one at a time.
    void FindEntries(const uint8_t* mains, size_t count, int64_t* numbers) const;
    size_t Size() const { return ends_.size(); }

private:
    // Eight bytes a slot, so that the table of a large checklist stays
    // small: the high half of the key's hash, and its number.
    struct Slot {
        uint32_t tag = 0;
        uint32_t number = 0;  // 0: empty; else the key's number + 1
    };
    static uint32_t Tag(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
    void Grow(size_t slots);
    std::string_view Key(size_t number) const;
    int64_t FindHashed(std::string_view key, uint64_t hash) const;
    static uint64_t FilterBits(uint64_t hash);
    void Mark(uint64_t hash);
    bool Marked(uint64_t hash) const;
    std::string pool_;          // every key, one after another
    std::vector<size_t> ends_;  // where each key ends in `pool_`
    std::vector<Slot> slots_;
    // Bits set for every key's hash: small enough to stay in the
    // processor's cache, it answers most lookups of keys that are not there
    // without touching the slots.
    std::vector<uint64_t> filter_;
};

// The active entries of the rest of a scan's part (see ScanEntries), a
// block at a time until the scan stops, each with the number of its card
// in `index` (-1: none): each(entry, card, main, investor, detail), the
// last two null for parts the reader does not read.
bool IsActiveEntry(const uint8_t* main);

template <class Each>
void ForEachActiveCard(const CardIndex& index, EntryReader& reader, ParallelScan& scan, Each&& each) {
    std::vector<int64_t> cards;
    int64_t first = 0;
    size_t count = 0;
    const uint8_t *mains = nullptr, *investors = nullptr, *details = nullptr;
    while (!scan.stop && reader.NextBlock(first, count, mains, investors, details)) {
        cards.resize(count);
        index.FindEntries(mains, count, cards.data());
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* main = mains + i * MainPartSize;
            if (IsActiveEntry(main))
                each(first + static_cast<int64_t>(i), cards[i], main,
                     investors ? investors + i * InvestorPartSize : nullptr,
                     details ? details + i * DetailPartSize : nullptr);
        }
        scan.done += count;
    }
}

// A CSV file small enough to hold: its heading row and its rows, every cell
// in code page 437 (characters it lacks as "?", each listed in the result's
// notes with its line). The same reading rules as the import: RFC 4180, a
// byte order mark skipped, empty lines passed over, a malformed file refused
// with its line.
struct CsvTable {
    std::vector<std::string> headings;

    size_t Rows() const { return lines_.size(); }
    uint64_t Line(size_t row) const { return lines_[row]; }
    // A cell without its trailing spaces; a cell the row lacks is empty.
    std::string_view Cell(size_t row, size_t column) const {
        const size_t at = row * headings.size() + column;
        const size_t begin = at == 0 ? 0 : ends_[at - 1];
        return std::string_view(*text_).substr(begin, ends_[at] - begin);
    }

    // The column whose heading is one of `names` (case-blind, spaces around
    // the heading ignored), or -1.
    int Column(std::initializer_list<std::string_view> names) const;

    // For the reader: the cells of one row, in order.
    void AddRow(uint64_t line) { lines_.push_back(line); }
    // Room for `rows` rows of `columns` cells and `bytes` of text, so that
    // the table is not copied as it grows.
    void Reserve(size_t rows, size_t columns, size_t bytes);
    // The rows of `part` after those of this table.
    void Append(const CsvTable& part);
    std::string& Text() { return *text_; }
    // The text the cells are views into, to keep them past the table.
    std::shared_ptr<const std::string> SharedText() const { return text_; }
    void EndCell() { ends_.push_back(text_->size()); }

private:
    std::shared_ptr<std::string> text_ = std::make_shared<std::string>();  // every cell, one after another
    std::vector<size_t> ends_;                                             // where each cell ends, row by row
    std::vector<uint64_t> lines_;
};
Result ReadCsvTable(const std::filesystem::path& in, CsvTable& out);

// Text in code page 437 without its leading and trailing spaces (and zero
// bytes), as the reports show it.
std::string_view TrimmedView(std::string_view cp437Text);
std::string Trimmed(std::string_view cp437Text);
std::string FoldedText(std::string_view cp437Text);

// The field of the catalog's level that `name` names: its own label, its
// default label or its fixed name, case-blind. Null when none does.
const FieldDef* FieldNamed(const StoredCatalog& cat, std::string_view name);
// The heading the catalog shows for a field: its own label (trimmed), or its
// default when the label is blank.
std::string FieldHeading(const StoredCatalog& cat, const FieldDef& f);
// The field's text in an entry's records (null parts read as blank).
std::string FieldText(const FieldDef& f, const uint8_t* main, const uint8_t* investor, const uint8_t* detail);
// Whether the field is at the catalog's level.
bool FieldAtLevelOf(const StoredCatalog& cat, const FieldDef& f);

// A VALUE as the search total reads it, and whether it is a price at all (a
// text with no number at its start, or a blank one, is not: it counts 0).
struct CardValue {
    double amount = 0;
    bool priced = false;
};
CardValue ReadCardValue(std::string_view valueText);

// "$1,234.50": two decimals, thousands commas, a minus sign before the "$".
std::string Dollars(double amount);

// Whether an entry's MainPart is active.
bool IsActiveEntry(const uint8_t* main);

}  // namespace cardcat::exchange
