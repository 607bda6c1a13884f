// New values from a price list. The list is a CSV file with a VALUE column
// and either ENTRY (an entry number) or COMPANY, YEAR and NUMBER, headings
// case-blind. Every active entry that one line names gets that line's VALUE;
// at the INVESTOR and DETAIL levels its UPDATE field gets the date, and at
// DETAIL its VALUE CHANGE field the old and new value ("12.50 TO 15.00"), as
// a collector writes them by hand.
//
// A price is written as collectors write one ("$1,250.00", "12.5", "0.75"):
// it is stored without its "$" and commas, and must fit the 8 characters of
// VALUE; a line whose VALUE is not such a price refuses the whole list. An
// entry that more than one line names is listed and left as it is, and so
// are the lines that name no active entry and the active entries that no
// line names (counted, the first of them listed).
//
// All or nothing: the whole plan is made before anything is written, and a
// failure while writing puts back every record already changed.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/Collector.h"
#include "exchange/Exchange.h"

namespace cardcat::exchange {

struct PriceLine {
    uint64_t line = 0;
    int64_t entry = 0;  // 0: the line names a card by its key
    CardKey key;
    std::string value;  // as stored: code page 437, no "$" or commas
    double amount = 0;
};

Result ReadPriceList(const std::filesystem::path& in, std::vector<PriceLine>& out);

// One value to change, held without an allocation: a price update of a
// large catalog holds a change for most of its entries.
struct ValueChange {
    int64_t entry = 0;
    uint64_t line = 0;  // of the price list
    double oldAmount = 0, newAmount = 0;
    // The stored bytes the change replaces (UPDATE and VALUE CHANGE where the
    // level has them), so that a failure can put them back without reading.
    std::array<uint8_t, 8> oldValueBytes{};
    std::array<uint8_t, 10> oldUpdateBytes{};
    std::array<uint8_t, 20> oldChangeBytes{};
    std::array<char, 30> nameBytes{};  // NAME as stored
    std::array<char, 8> newValueBytes{};
    uint8_t newValueSize = 0;

    // The entry's NAME, the old and the new VALUE, trimmed.
    std::string_view Name() const;
    std::string_view OldValue() const;
    std::string_view NewValue() const { return {newValueBytes.data(), newValueSize}; }
};

// The changes in entry order, in chunks that move whole: the parts of a
// plan made side by side are put together without a copy.
class ChangeList {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ValueChange& emplace_back();
    const ValueChange& operator[](size_t i) const;
    // Moves every change of `more` to the end (`more` is left empty).
    void Append(ChangeList&& more);

    // Walks the chunks in order, with no search per change.
    class const_iterator {
    public:
        const_iterator(const ChangeList* list, size_t chunk, size_t at) : list_(list), chunk_(chunk), at_(at) {}
        const ValueChange& operator*() const { return list_->chunks_[chunk_][at_]; }
        const_iterator& operator++() {
            if (++at_ == list_->chunks_[chunk_].size()) {
                ++chunk_;
                at_ = 0;
            }
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return chunk_ != o.chunk_ || at_ != o.at_; }

    private:
        const ChangeList* list_;
        size_t chunk_, at_;
    };
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, chunks_.size(), 0}; }

private:
    static constexpr size_t kChunk = 4096;
    std::vector<std::vector<ValueChange>> chunks_;
    std::vector<size_t> firsts_;  // per chunk: the index of its first change
    size_t size_ = 0;
};

struct RevalueResult {
    ChangeList changes;                                                // in entry order
    std::vector<std::pair<int64_t, std::vector<uint64_t>>> ambiguous;  // entry, the lines naming it
    std::vector<uint64_t> unmatchedLines;
    uint64_t unnamedEntries = 0;        // active entries no line names
    std::vector<int64_t> firstUnnamed;  // the first of them
    uint64_t unchanged = 0;             // named, but the value was already the same
    double totalBefore = 0, totalAfter = 0;
};

struct RevalueOptions {
    bool dryRun = false;
    std::string date;  // for UPDATE; "MM/DD/YYYY" of today when empty
};

Result Revalue(const StoredCatalog& cat, const std::vector<PriceLine>& prices, const RevalueOptions& options,
               RevalueResult& out, const ProgressFn& progress = {}, FaultPlan* faults = nullptr);

// The text VALUE CHANGE gets: "12.50 TO 15.00", "TO 15.00" when there was no
// value, cut to the field.
std::string ValueChangeText(std::string_view oldValue, std::string_view newValue);

// The change lines of a result, as the command prints them (code page 437).
std::vector<std::string> RevalueLines(const RevalueResult& r, bool dryRun);
// The same lines one at a time, so that a long list is never held whole.
void ForEachRevalueLine(const RevalueResult& r, bool dryRun, const std::function<void(const std::string&)>& put);

}  // namespace cardcat::exchange
