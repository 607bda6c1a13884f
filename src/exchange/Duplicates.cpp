/*
 * Finds active cards entered more than once and writes a report of them. The search hashes a
 * folded key of each active entry in one pass of the catalog, keeps the entries whose hash is
 * shared, reads just their keys in a second pass, and groups those whose keys are truly equal, so
 * the full keys of the whole catalog are never held in memory. The phases hand their results on
 * through the search object's members and must run in order, stopping at the first that returns
 * false. The report takes the finished groups and reads their entries again by number.
 */
#include "exchange/Duplicates.h"

#include <algorithm>
#include <cstring>

#include "data/Bytes.h"
#include "data/FieldTable.h"
#include "data/NumericValue.h"
#include "data/Records.h"
#include "exchange/Csv.h"
#include "exchange/Entries.h"
#include "platform/Cp437.h"
#include "report/ReportFormat.h"

namespace cardcat::exchange {

namespace {

constexpr FieldPlace kKeyFields[4] = {mainpart::Name, mainpart::Company, mainpart::Number, mainpart::Year};

// The view points into the record's own buffer, so it holds only until that buffer is reused. A
// field of nothing but spaces and zero bytes gives an empty view.
std::string_view Trimmed(const uint8_t* rec, FieldPlace f) {
    std::string_view s(reinterpret_cast<const char*>(rec) + f.offset, f.width);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

// The folded key of an entry: the four trimmed, case-folded texts, each
// ended by a zero byte (no stored text ends in one once trimmed).
void KeyOf(const uint8_t* main, std::string& key) {
    key.clear();
    for (FieldPlace f : kKeyFields) {
        for (char c : Trimmed(main, f)) key += static_cast<char>(FoldCase(static_cast<uint8_t>(c)));
        // The zero byte keeps neighbouring fields apart: name "AB" with company "C" must not match
        // name "A" with company "BC". An entry with all four fields blank gets a key of four zero
        // bytes, so blank active entries match one another.
        key += '\0';
    }
}

// 64-bit FNV-1a with its high bits mixed into the low ones. Two different keys may still share a
// hash; that costs only an extra key read, since the groups are formed by comparing the keys
// themselves.
uint64_t Hash(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : s) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h ^ (h >> 29);
}

#pragma pack(push, 4)
// Packed to 12 bytes where natural alignment would commonly take 16, as one of these is held for
// each active entry of the catalog.
struct HashedEntry {
    uint64_t hash;
    uint32_t entry;
};
#pragma pack(pop)
static_assert(sizeof(HashedEntry) == 12);

// A candidate's folded key (in an arena of all of them) and its VALUE.
struct Candidate {
    // An offset, not a pointer or view, because the arena may move in memory while keys are still
    // being appended.
    uint64_t offset;
    uint32_t length;
    uint32_t entry;
    // The raw field bytes, padding included and with no terminating zero, so they are always used
    // together with their size.
    char value[8];
};

// The search in its phases, over two passes of the catalog: the hash of
// every active entry; the entries whose hash is shared; their keys, read
// again; the groups of equal keys. A phase returns false when the search
// ends there (`outcome` and `why` then say how).
class DuplicateSearch {
public:
    DuplicateSearch(const StoredCatalog& cat, const ProgressFn& progress) : cat_(cat), progress_(progress) {}

    Outcome outcome = Outcome::Done;
    std::string why;

    bool HashEntries();
    void KeepSharedHashes();
    bool ReadCandidateKeys();
    bool Group(std::vector<DuplicateGroup>& groups, uint64_t& entries);
    void Finished() const {
        if (progress_) progress_(2 * Count(), 2 * Count());
    }

private:
    uint64_t Count() const { return static_cast<uint64_t>(count_); }
    // Progress at `done` of the two passes' entries; false once stopped.
    bool Tick(int64_t entry, int64_t before) {
        // The callback runs only at entries divisible by 16384. With 20000 entries the total is
        // 40000, and entry 16384 reports 16384 in the first pass and 36384 in the second, where
        // `before` is 20000.
        if ((entry & 16383) != 0 || !progress_ || progress_(static_cast<uint64_t>(before + entry), 2 * Count()))
            return true;
        return Fail(Outcome::Cancelled, "Search for duplicates stopped.");
    }
    // Returns false so that a phase can record its outcome and end in one statement.
    bool Fail(Outcome o, std::string text) {
        outcome = o;
        why = std::move(text);
        return false;
    }
    std::string_view KeyText(const Candidate& c) const { return std::string_view(arena_).substr(c.offset, c.length); }

    const StoredCatalog& cat_;
    // Held by reference, like the catalog: both must outlive the search.
    const ProgressFn& progress_;
    int64_t count_ = 0;
    std::string key_;
    std::vector<HashedEntry> hashed_;
    std::vector<uint32_t> candidates_;  // in entry order
    std::string arena_;
    std::vector<Candidate> keyed_;  // in key order
};

bool DuplicateSearch::HashEntries() {
    EntryReader reader;
    if (reader.Open(cat_, false, false, why)) return Fail(Outcome::Failed, why);
    count_ = reader.Count();
    int64_t entry = 0;
    const uint8_t *main = nullptr, *unused1 = nullptr, *unused2 = nullptr;
    while (reader.Next(entry, main, unused1, unused2)) {
        // Only active entries take part, so a deleted copy never makes a card count as a
        // duplicate.
        if (GetWord(std::span<const uint8_t>(main, MainPartSize), mainpart::Status.offset) == StatusActive) {
            KeyOf(main, key_);
            hashed_.push_back({Hash(key_), static_cast<uint32_t>(entry)});
        }
        if (!Tick(entry, 0)) return false;
    }
    // The loop ends both at the last entry and on a read error; only this check tells them apart.
    if (reader.Error()) return Fail(Outcome::Failed, reader.Why());
    return true;
}

// Sorting brings equal hashes together, and a hash that stands alone cannot belong to a duplicate.
// With hash 5 at entries 2 and 9 and hash 7 at entry 4, the candidates are 2 and 9.
void DuplicateSearch::KeepSharedHashes() {
    std::sort(hashed_.begin(), hashed_.end(), [](const HashedEntry& a, const HashedEntry& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.entry < b.entry;
    });
    for (size_t i = 0; i < hashed_.size();) {
        size_t j = i + 1;
        while (j < hashed_.size() && hashed_[j].hash == hashed_[i].hash) ++j;
        if (j - i > 1)
            for (size_t k = i; k < j; ++k) candidates_.push_back(hashed_[k].entry);
        i = j;
    }
    // Swapping with an empty vector gives the memory back before the keys are read; clear() would
    // keep the capacity.
    std::vector<HashedEntry>().swap(hashed_);
    // The runs come out in hash order, but the next pass walks the catalog forward with a single
    // index and needs ascending entry numbers.
    std::sort(candidates_.begin(), candidates_.end());
}

bool DuplicateSearch::ReadCandidateKeys() {
    keyed_.reserve(candidates_.size());
    if (!candidates_.empty()) {
        EntryReader reader;
        if (reader.Open(cat_, false, false, why)) return Fail(Outcome::Failed, why);
        int64_t entry = 0;
        size_t next = 0;
        const uint8_t *main = nullptr, *unused1 = nullptr, *unused2 = nullptr;
        // Testing the index first ends the pass as soon as the last candidate has been read.
        while (next < candidates_.size() && reader.Next(entry, main, unused1, unused2)) {
            if (static_cast<uint32_t>(entry) == candidates_[next]) {
                KeyOf(main, key_);
                Candidate c{arena_.size(), static_cast<uint32_t>(key_.size()), static_cast<uint32_t>(entry), {}};
                std::memcpy(c.value, main + mainpart::Value.offset, sizeof c.value);
                keyed_.push_back(c);
                arena_ += key_;
                ++next;
            }
            if (!Tick(entry, count_)) return false;
        }
        if (reader.Error()) return Fail(Outcome::Failed, reader.Why());
    }
    // Runs once the arena is complete. Equal keys become neighbours, as the grouping needs, and
    // within a key the lowest entry comes first.
    std::sort(keyed_.begin(), keyed_.end(), [&](const Candidate& a, const Candidate& b) {
        const auto ka = KeyText(a), kb = KeyText(b);
        return ka != kb ? ka < kb : a.entry < b.entry;
    });
    return true;
}

bool DuplicateSearch::Group(std::vector<DuplicateGroup>& groups, uint64_t& entries) {
    // The texts come from each group's first entry (read once more, a few
    // records).
    std::filesystem::path datPath;
    io::Fd dat;
    if (int e = cat_.paths.Resolve(cat_.names.CatalogName, datPath))
        return Fail(Outcome::Failed, io::Describe(cat_.names.CatalogName, e));
    if (int e = io::OpenRead(datPath, dat, true)) return Fail(Outcome::Failed, io::Describe(cat_.names.CatalogName, e));
    for (size_t i = 0; i < keyed_.size();) {
        size_t j = i + 1;
        while (j < keyed_.size() && KeyText(keyed_[j]) == KeyText(keyed_[i])) ++j;
        // A run of one is an entry whose hash merely collided with that of a different key; it is
        // dropped here.
        if (j - i > 1) {
            DuplicateGroup g;
            for (size_t k = i; k < j; ++k) {
                g.entries.push_back(keyed_[k].entry);
                g.values.emplace_back(keyed_[k].value, sizeof keyed_[k].value);
            }
            MainPart main{};
            size_t got = 0;
            io::ReadAt(dat.Get(), main.data(), main.size(),
                       (g.entries.front() - 1) * static_cast<int64_t>(MainPartSize), got);
            g.name = Trimmed(main.data(), mainpart::Name);
            g.company = Trimmed(main.data(), mainpart::Company);
            g.number = Trimmed(main.data(), mainpart::Number);
            g.year = Trimmed(main.data(), mainpart::Year);
            // Counts each copy, the first included: groups of 2 and 3 entries add 5.
            entries += g.entries.size();
            groups.push_back(std::move(g));
        }
        i = j;
    }
    return true;
}

}  // namespace

Result FindDuplicates(const StoredCatalog& cat, std::vector<DuplicateGroup>& groups, const ProgressFn& progress) {
    Result result;
    groups.clear();
    DuplicateSearch search(cat, progress);
    bool going = search.HashEntries();
    if (going) {
        search.KeepSharedHashes();
        going = search.ReadCandidateKeys() && search.Group(groups, result.entries);
    }
    // A stopped or failed search leaves no partial groups or count behind.
    if (!going) {
        groups.clear();
        result.entries = 0;
        result.outcome = search.outcome;
        result.message = search.why;
        return result;
    }
    // The second pass may stop early or not run at all, so the progress is brought to its full
    // total here.
    search.Finished();
    result.message = groups.empty() ? std::string("No card is entered more than once.")
                                    : Counted(groups.size(), "card is", "cards are") + " entered more than once (" +
                                          Counted(result.entries, "entry", "entries") + ").";
    return result;
}

// The groups hold entry numbers, not records, so `cat` must be the catalog they were found in.
Result WriteDuplicatesReport(const StoredCatalog& cat, const std::vector<DuplicateGroup>& groups,
                             const std::filesystem::path& outPath, bool utf8, FaultPlan* faults) {
    Result result;
    auto fail = [&](std::string why) {
        result.outcome = Outcome::Failed;
        result.message = std::move(why);
        return result;
    };
    const LevelInfo level = cat.Level();
    io::Fd files[3];
    const std::string* names[3] = {&cat.names.CatalogName, &cat.names.InvestorFile, &cat.names.DetailFile};
    // A part the catalog's level lacks is not opened; its record stays zeroed and its fields come
    // out as blanks.
    const bool used[3] = {true, level.page2, level.page3};
    for (int i = 0; i < 3; ++i) {
        if (!used[i]) continue;
        std::filesystem::path p;
        int e = cat.paths.Resolve(*names[i], p);
        if (!e) e = io::OpenRead(p, files[i], true);
        if (e) return fail(io::Describe(*names[i], e));
    }
    io::OutputFile out(faults);
    if (int e = out.Open(outPath)) return fail(io::Describe(outPath.string(), e));
    int error = 0;
    // The first write error is kept and turns later calls into no-ops, so callers need not check
    // each line.
    auto put = [&](const std::string& line) {
        if (error) return;
        error = out.Write((utf8 ? cp437::ToUtf8(line) : line) + "\r\n");
    };
    put(DuplicatesHeading);
    put(" ");
    ReportLines lines;
    GridTexts ft;
    double total = 0;
    size_t listed = 0;
    for (size_t g = 0; g < groups.size() && !error; ++g) {
        put("CARD " + std::to_string(g + 1) + " OF " + std::to_string(groups.size()) + ": ENTERED " +
            std::to_string(groups[g].entries.size()) + " TIMES");
        put(SeparatorLine.data());
        for (int64_t n : groups[g].entries) {
            MainPart main{};
            InvestorPart investor{};
            DetailPart detail{};
            uint8_t* recs[3] = {main.data(), investor.data(), detail.data()};
            const size_t lengths[3] = {MainPartSize, InvestorPartSize, DetailPartSize};
            for (int i = 0; i < 3; ++i) {
                if (!files[i].IsOpen()) continue;
                size_t got = 0;
                // Entry numbers start at 1: entry 3 begins two record lengths into the file. The
                // 64-bit factor keeps large offsets from overflowing.
                if (int e = io::ReadAt(files[i].Get(), recs[i], lengths[i], (n - 1) * static_cast<int64_t>(lengths[i]),
                                       got))
                    return fail(io::Describe(*names[i], e));
            }
            // Rows that no field fills would otherwise keep text from the entry before.
            for (std::string& s : ft) s.clear();
            for (const FieldDef& f : FieldTable) {
                std::string text =
                    GetText(std::span<const uint8_t>(recs[static_cast<int>(f.part)], lengths[static_cast<int>(f.part)]),
                            f.place);
                // Zero bytes, stored or from a part that was not read, become spaces so that none
                // reach the report.
                std::replace(text.begin(), text.end(), '\0', ' ');
                ft[static_cast<size_t>(f.gridRow)] = std::move(text);
            }
            // Adds up each copy listed, not one per card.
            total += NumericValue(ft[14]);
            lines.clear();
            FileBlock(ft, cat.master.labels, level, n, lines);
            for (const std::string& l : lines) put(l);
            ++listed;
        }
    }
    put(" ");
    put("CARDS ENTERED MORE THAN ONCE: " + std::to_string(groups.size()) + "   ENTRIES: " + std::to_string(listed));
    put(TotalLine(total));
    // Commits only if every write succeeded; a write error and a commit error then share one
    // message.
    if (!error) error = out.Commit();
    if (error) return fail(io::Describe(out.Name(), error) + "; no report was written");
    result.entries = listed;
    result.message = "The report of " + Counted(groups.size(), "card", "cards") + " entered more than once is in " +
                     out.Name() + ".";
    return result;
}

}  // namespace cardcat::exchange
