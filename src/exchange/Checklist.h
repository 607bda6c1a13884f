// A set's checklist against the collection: which cards of each set are held,
// which are still wanted, and which are held more than once (to trade).
//
// The checklist is a CSV file with the columns COMPANY, YEAR and NUMBER, and
// optionally NAME and SET (or SET NAME), headings case-blind, read by the
// import's rules. A card of the checklist is held when an active entry has
// the same COMPANY, YEAR and NUMBER (spaces around them and case ignored).
// Without a SET column a card's set is its YEAR and COMPANY ("1952 TOPPS").
// A card listed twice in the checklist counts once (the later line is noted).
//
// The comparison reads the catalog once, in entry order; memory holds the
// checklist and the entry numbers of the held cards, never the catalog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exchange/Collector.h"
#include "exchange/Exchange.h"

namespace cardcat::exchange {

// Code page 437, trimmed: views into the text of the checklist the card
// comes from.
struct ChecklistCard {
    std::string_view company, year, number, name;
    uint64_t line = 0;
};

struct Checklist {
    std::shared_ptr<const std::string> text;  // what the cards' texts are views into
    std::vector<ChecklistCard> cards;         // in file order, each card once
    std::vector<std::string> sets;            // in order of their first card
    std::vector<size_t> setOf;                // per card: its index in `sets`
    CardIndex index;                          // the cards' keys, numbered as `cards`

    const std::string& SetOf(size_t card) const { return sets[setOf[card]]; }
};

// Reads and checks a checklist file; the notes list what was passed over.
Result ReadChecklist(const std::filesystem::path& in, Checklist& out);

struct SetCompletion {
    std::string set;
    uint64_t have = 0, total = 0;
    double Percent() const { return total ? 100.0 * static_cast<double>(have) / static_cast<double>(total) : 0.0; }
};

// Per card of a checklist: the active entries holding it, in entry order.
// Most cards are held once or not at all, so each card keeps its first entry
// and count, and the entries beyond the first lie together.
class HeldEntries {
public:
    void Reset(size_t cards);
    // Entries are added in entry order.
    void Add(size_t card, int64_t entry);
    // After the last Add: the entries beyond the first put in card order.
    void Done();
    size_t Count(size_t card) const { return count_[card]; }
    bool Empty(size_t card) const { return count_[card] == 0; }
    std::vector<int64_t> Of(size_t card) const;

private:
    std::vector<int64_t> first_;
    std::vector<uint32_t> count_;
    std::vector<std::pair<size_t, int64_t>> more_;  // card, entry
};

struct ChecklistResult {
    std::vector<SetCompletion> sets;  // in the checklist's order
    HeldEntries held;
    uint64_t have = 0, want = 0, doubles = 0;
};

// Compares the checklist with the catalog's active entries. Progress counts
// entries.
Result CompareChecklist(const StoredCatalog& cat, const Checklist& list, ChecklistResult& out,
                        const ProgressFn& progress = {});

// "1952 TOPPS: 312 of 407, 76.7 %" (code page 437).
std::string CompletionLine(const SetCompletion& s);

// The cards still wanted, or the ones held more than once, as a CSV file
// (when the name ends in ".csv", case-blind; SET, COMPANY, YEAR, NUMBER,
// NAME and, for doubles, HELD and ENTRIES) or else as a report file in the
// style of the catalog program's report files (code page 437, CR LF). "-" is
// standard output (UTF-8).
enum class ChecklistPart { Wants, Doubles };
Result WriteChecklistPart(const Checklist& list, const ChecklistResult& r, ChecklistPart part,
                          const std::filesystem::path& out, FaultPlan* faults = nullptr);

// The report-file lines of the wants or the doubles (code page 437), as the
// report file holds them; also what the menu pages through.
std::vector<std::string> ChecklistPartLines(const Checklist& list, const ChecklistResult& r, ChecklistPart part);

}  // namespace cardcat::exchange
