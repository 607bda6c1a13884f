/*
 * Reads a checklist from CSV into cards, sets and a key index, matches the catalog's active
 * entries against that index, and writes the wanted or multiply held cards as CSV or as a report.
 * Cards go by their position in the checklist throughout: the index, the set numbers and the held
 * entries all use it, so a comparison result is only meaningful with the checklist it was made
 * from. Reading comes first, then comparing, then listing. Reading and comparing split their work
 * into parts and put the results together in order, so the outcome does not depend on which part
 * ends first.
 */
#include "exchange/Checklist.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "data/Records.h"
#include "exchange/Csv.h"
#include "exchange/Entries.h"
#include "platform/Cp437.h"

namespace cardcat::exchange {

Result ReadChecklist(const std::filesystem::path& in, Checklist& out) {
    out = {};
    CsvTable table;
    Result result = ReadCsvTable(in, table);
    if (!result.Ok()) return result;
    const std::string inName = in == "-" ? std::string("standard input") : in.string();
    // A heading that is not found gives -1. The first three columns are required; NAME and SET may
    // stay at -1, and `cell` then reads them as empty.
    const int company = table.Column({"COMPANY"}), year = table.Column({"YEAR"}), number = table.Column({"NUMBER"});
    const int name = table.Column({"NAME"}), set = table.Column({"SET", "SET NAME"});
    if (company < 0 || year < 0 || number < 0) {
        result.outcome = Outcome::Refused;
        result.message = inName + ": a checklist needs the columns COMPANY, YEAR and NUMBER";
        return result;
    }
    // Every row's card and key hash, made side by side; then the cards taken
    // in file order, each once, with their sets. The cards' texts stay in
    // the table's text.
    const size_t rows = table.Rows();
    // Shares ownership of the text, since the cards' views must outlive the local `table`.
    out.text = table.SharedText();
    out.cards.resize(rows);
    // Part k holds rows [rows * k / parts, rows * (k + 1) / parts); each
    // part's keys lie one after another, and per row where its key ends.
    const size_t parts = PartsSideBySide(rows, 16384);
    // With 10 rows in 4 parts the parts begin at rows 0, 2, 5 and 7, and firstRow(4) is 10, the
    // end.
    auto firstRow = [&](size_t part) { return rows * part / parts; };
    std::vector<std::string> keys(parts);
    std::vector<size_t> keyEnds(rows);
    std::vector<uint64_t> hashes(rows);
    auto cell = [&](size_t r, int column) {
        return column < 0 ? std::string_view() : TrimmedView(table.Cell(r, static_cast<size_t>(column)));
    };
    // Each part writes only its own rows and its own key string, so no lock is needed. The vectors
    // are sized beforehand and must not grow here.
    RunParts(parts, [&](size_t part) {
        std::string key;
        for (size_t r = firstRow(part); r < firstRow(part + 1); ++r) {
            ChecklistCard& c = out.cards[r];
            c = {cell(r, company), cell(r, year), cell(r, number), cell(r, name), table.Line(r)};
            const std::string_view k = KeyOfTexts(c.company, c.year, c.number, key);
            hashes[r] = CardIndex::Hash(k);
            // `k` views the scratch buffer that the next row overwrites, so the key is copied now.
            // Its end is counted within this part's string, not over all parts.
            keys[part] += k;
            keyEnds[r] = keys[part].size();
        }
    });
    size_t keyBytes = 0;
    for (const std::string& k : keys) keyBytes += k.size();
    std::unordered_map<std::string, size_t> setIndex;
    out.setOf.reserve(rows);
    out.index.Reserve(rows, keyBytes);
    std::string setName, lastSetName;
    size_t kept = 0, lastSet = 0;
    bool anySet = false;
    for (size_t r = 0, part = 0; r < rows; ++r) {
        // The key's place fetched a few rows ahead, so that the waits for
        // memory overlap.
        if (r + 16 < rows) out.index.Prefetch(hashes[r + 16]);
        // One step is enough as long as each part holds at least one row.
        if (r == firstRow(part + 1)) ++part;
        // The key end of the row before a part's first row belongs to another string, so a part's
        // first key begins at 0.
        const size_t keyBegin = r == firstRow(part) ? 0 : keyEnds[r - 1];
        const std::string_view key = std::string_view(keys[part]).substr(keyBegin, keyEnds[r] - keyBegin);
        const ChecklistCard c = out.cards[r];
        // This test must come before the insert: a key in the index without a kept card would
        // shift the numbers of all cards after it.
        if (c.company.empty() && c.number.empty()) {
            result.Note("line " + std::to_string(c.line) + ": no COMPANY and no NUMBER; passed over");
            continue;
        }
        bool newCard = false;
        // A new key gets the next number in the index, which equals `kept`, because each new key
        // is followed by exactly one kept card. So `seen` is also a valid position among the cards
        // already moved to the front.
        if (const size_t seen = out.index.Insert(key, hashes[r], newCard); !newCard) {
            result.Note("line " + std::to_string(c.line) + ": the card of line " +
                        std::to_string(out.cards[seen].line) + " again; counted once");
            continue;
        }
        setName = cell(r, set);
        if (setName.empty()) {
            setName = c.year;
            if (!c.year.empty() && !c.company.empty()) setName += ' ';
            setName += c.company;
        }
        // Cards of a set mostly come together: the set of the card before
        // when the name is the same.
        if (!anySet || setName != lastSetName) {
            // Sets are told apart by folded name, so "Topps" and "TOPPS" are one set, shown as
            // first spelled. The comparison with the last name is exact and merely saves this
            // lookup.
            auto [where, added] = setIndex.emplace(FoldedText(setName), out.sets.size());
            if (added) out.sets.push_back(setName);
            lastSet = where->second;
            lastSetName = setName;
            anySet = true;
        }
        out.setOf.push_back(lastSet);
        // Kept cards move to the front of the same vector. `kept` never passes `r`, so no row is
        // overwritten before it is read.
        out.cards[kept++] = c;
    }
    out.cards.resize(kept);
    if (out.cards.empty()) {
        result.outcome = Outcome::Refused;
        result.message = inName + " lists no card";
        return result;
    }
    result.entries = out.cards.size();
    result.message = "The checklist lists " + Counted(out.cards.size(), "card", "cards") + " in " +
                     Counted(out.sets.size(), "set", "sets") + ".";
    return result;
}

void HeldEntries::Reset(size_t cards) {
    first_.assign(cards, 0);
    count_.assign(cards, 0);
    more_.clear();
}

// A card held by entries 12, 40 and 95 has 12 in first_, a count of 3, and 40 and 95 in more_.
void HeldEntries::Add(size_t card, int64_t entry) {
    if (count_[card]++ == 0)
        first_[card] = entry;
    else
        more_.emplace_back(card, entry);
}

void HeldEntries::Done() {
    // The sort must be stable: it compares cards only, and the entries of one card have to stay in
    // the order they were added.
    std::stable_sort(more_.begin(), more_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// The binary search relies on the order that Done makes, so Done must have run after the last Add.
std::vector<int64_t> HeldEntries::Of(size_t card) const {
    std::vector<int64_t> entries;
    if (count_[card] == 0) return entries;
    entries.push_back(first_[card]);
    auto it = std::lower_bound(more_.begin(), more_.end(), card,
                               [](const std::pair<size_t, int64_t>& m, size_t c) { return m.first < c; });
    for (; it != more_.end() && it->first == card; ++it) entries.push_back(it->second);
    return entries;
}

// Collects the hits of each part of the scan, adds them to `held` in part order, then walks the
// checklist once to count per set and overall. A failed or cancelled scan leaves `out` empty
// rather than partly filled.
Result CompareChecklist(const StoredCatalog& cat, const Checklist& list, ChecklistResult& out,
                        const ProgressFn& progress) {
    Result result;
    out = {};
    out.held.Reset(list.cards.size());
    // The catalog in parts side by side; each part's held cards in entry
    // order, put together in part order below.
    std::vector<std::vector<std::pair<size_t, int64_t>>> hits;
    ParallelScan scan;
    std::string why;
    std::mutex m;
    auto work = [&](size_t part, EntryReader& reader, ParallelScan& s) {
        std::vector<std::pair<size_t, int64_t>> found;
        ForEachActiveCard(list.index, reader, s, [&](int64_t entry, int64_t card, auto*, auto*, auto*) {
            if (card >= 0) found.emplace_back(static_cast<size_t>(card), entry);
        });
        // Parts may finish in any order, so the list grows to fit whichever comes. The lock is
        // taken once per part, as the hits were gathered in a local vector.
        std::lock_guard lock(m);
        if (hits.size() <= part) hits.resize(part + 1);
        hits[part] = std::move(found);
    };
    const int e = ScanEntries(cat, false, false, scan, work, progress, why);
    if (e || scan.cancelled) {
        out = {};
        result.outcome = e ? Outcome::Failed : Outcome::Cancelled;
        result.message = e ? why : "Checklist stopped.";
        return result;
    }
    for (const auto& part : hits)
        for (const auto& [card, entry] : part) out.held.Add(card, entry);
    const uint64_t total = scan.done;
    out.held.Done();
    // Same order as the checklist's sets, so that `setOf` indexes both.
    for (const std::string& s : list.sets) out.sets.push_back({s, 0, 0});
    for (size_t i = 0; i < list.cards.size(); ++i) {
        SetCompletion& s = out.sets[list.setOf[i]];
        ++s.total;
        if (!out.held.Empty(i)) {
            ++s.have;
            ++out.have;
        } else {
            ++out.want;
        }
        // A double is also counted in `have`, so `have` and `want` alone add up to the number of
        // cards.
        if (out.held.Count(i) > 1) ++out.doubles;
    }
    if (progress) progress(total, total);
    result.entries = out.have;
    result.message = "Held " + std::to_string(out.have) + " of " + Counted(list.cards.size(), "card", "cards") + "; " +
                     std::to_string(out.want) + " wanted, " + std::to_string(out.doubles) + " held twice or more.";
    return result;
}

std::string CompletionLine(const SetCompletion& s) {
    // One decimal with a point whatever the locale says (printf would take
    // the decimal comma of a user's locale).
    char pct[400];
    const auto end = std::to_chars(pct, pct + sizeof pct, s.Percent(), std::chars_format::fixed, 1).ptr;
    return s.set + ": " + std::to_string(s.have) + " of " + std::to_string(s.total) + ", " + std::string(pct, end) +
           " %";
}

namespace {

// The extension is folded before comparing, so "wants.Csv" counts as CSV. "-" has no extension, so
// standard output gets the report form.
bool IsCsvName(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(FoldCase(static_cast<uint8_t>(c)));
    return ext == ".CSV";
}

std::string EntryList(const std::vector<int64_t>& entries) {
    std::string s;
    for (size_t i = 0; i < entries.size(); ++i) s += (i ? " " : "") + std::string("#") + std::to_string(entries[i]);
    return s;
}

// The one test for what belongs in a list; the report, the CSV rows and the count in the message
// all use it and so agree.
bool Listed(const ChecklistResult& r, size_t card, ChecklistPart part) {
    return part == ChecklistPart::Wants ? r.held.Empty(card) : r.held.Count(card) > 1;
}

}  // namespace

std::vector<std::string> ChecklistPartLines(const Checklist& list, const ChecklistResult& r, ChecklistPart part) {
    std::vector<std::string> lines;
    const bool wants = part == ChecklistPart::Wants;
    lines.push_back(wants ? "CARDS WANTED" : "CARDS HELD MORE THAN ONCE");
    lines.push_back(" ");
    // One past the last set stands for "no set yet". A heading comes whenever the set changes, so
    // a set whose listed cards lie apart in the checklist gets its heading again, and one with no
    // listed card gets none.
    size_t lastSet = list.sets.size();
    uint64_t count = 0;
    for (size_t i = 0; i < list.cards.size(); ++i) {
        if (!Listed(r, i, part)) continue;
        const ChecklistCard& c = list.cards[i];
        if (list.setOf[i] != lastSet) {
            if (lastSet != list.sets.size()) lines.push_back(" ");
            lastSet = list.setOf[i];
            lines.push_back(CompletionLine(r.sets[lastSet]));
        }
        std::string line = "  #";
        line += c.number;
        // The name starts at column 12, or one space after a longer number; the same rule puts the
        // HELD text at column 44 below.
        line.resize(std::max<size_t>(line.size() + 1, 12), ' ');
        if (c.name.empty()) {
            line += c.company;
            line += ' ';
            line += c.year;
        } else {
            line += c.name;
        }
        if (!wants) {
            line.resize(std::max<size_t>(line.size() + 1, 44), ' ');
            line += "HELD " + std::to_string(r.held.Count(i)) + ": " + EntryList(r.held.Of(i));
        }
        lines.push_back(line);
        ++count;
    }
    lines.push_back(" ");
    lines.push_back((wants ? "CARDS WANTED: " : "CARDS HELD MORE THAN ONCE: ") + std::to_string(count));
    return lines;
}

Result WriteChecklistPart(const Checklist& list, const ChecklistResult& r, ChecklistPart part,
                          const std::filesystem::path& outPath, FaultPlan* faults) {
    Result result;
    const bool csv = IsCsvName(outPath);
    const bool utf8 = csv || outPath == "-";
    io::OutputFile out(faults);
    if (int e = out.Open(outPath)) {
        result.outcome = Outcome::Failed;
        result.message = io::Describe(outPath.string(), e);
        return result;
    }
    int error = 0;
    // Keeps the first error and turns later writes into no-ops, so the loops need no checks of
    // their own and the error reported is the one that came first.
    auto put = [&](const std::string& line) {
        if (!error) error = out.Write((utf8 ? cp437::ToUtf8(line) : line) + "\r\n");
    };
    uint64_t listed = 0;
    if (csv) {
        const bool doubles = part == ChecklistPart::Doubles;
        put(doubles ? "SET,COMPANY,YEAR,NUMBER,NAME,HELD,ENTRIES" : "SET,COMPANY,YEAR,NUMBER,NAME");
        std::string line;
        for (size_t i = 0; i < list.cards.size(); ++i) {
            if (!Listed(r, i, part)) continue;
            const ChecklistCard& c = list.cards[i];
            line.clear();
            bool first = true;
            for (std::string_view cell : {std::string_view(list.SetOf(i)), c.company, c.year, c.number, c.name}) {
                if (!first) line += ',';
                first = false;
                AppendCsvCell(line, cell);
            }
            if (doubles) {
                line += "," + std::to_string(r.held.Count(i)) + ",";
                AppendCsvCell(line, EntryList(r.held.Of(i)));
            }
            if (!error) error = out.Write(line + "\r\n");  // UTF-8 already
            ++listed;
        }
    } else {
        for (const std::string& line : ChecklistPartLines(list, r, part)) put(line);
        // Counted apart from the lines, which also hold headings, blanks and the total.
        for (size_t i = 0; i < list.cards.size(); ++i) listed += Listed(r, i, part) ? 1 : 0;
    }
    // Commit runs only when every write went through.
    if (!error) error = out.Commit();
    if (error) {
        result.outcome = Outcome::Failed;
        result.message = io::Describe(out.Name(), error) + "; nothing was written";
        return result;
    }
    result.entries = listed;
    const std::string where = outPath == "-" ? std::string("went to standard output") : "is in " + out.Name();
    result.message = (part == ChecklistPart::Wants ? "The want list of " : "The list of ") +
                     Counted(listed, "card", "cards") + (part == ChecklistPart::Wants ? "" : " held more than once") +
                     " " + where + ".";
    return result;
}

}  // namespace cardcat::exchange
