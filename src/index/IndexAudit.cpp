/*
 * Checks three index files against the catalog they were built from and reports each difference as
 * text plus a running count. The catalog is scanned once, and its keys go into one sorter per
 * slot. Then, slot by slot, the index file is opened and checked, its keys are read into a second
 * sorter, and both sorted streams are merged so that only keys found on one side need judging.
 * ExpectedKeys has to run before CheckSlot, since it fills the sorters and opens the catalog for
 * later lookups. A difference is a finding and the run goes on; `failure` or a stop ends it.
 */
#include "index/IndexAudit.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "index/IndexEngine.h"
#include "index/IndexKeys.h"
#include "index/KeySort.h"

namespace cardcat {

namespace fs = std::filesystem;

namespace {

using keysort::KeySorter;

// A key as the messages show it: without its trailing spaces, in quotes.
std::string Quoted(const std::uint8_t* key, unsigned length) {
    // The key is a fixed-width field with no terminator, so its length is passed in. An all-space
    // key comes out as an empty pair of quotes.
    std::string text(reinterpret_cast<const char*>(key), length);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return "\"" + text + "\"";
}

// The disagreements found, and the check's progress.
class Audit : public ProgressTicker {
public:
    Audit(const IndexAuditOptions& options, IndexAuditResult& result)
        : ProgressTicker{options.progress, options.progressInterval}, options_(options), result_(result) {}

    void Disagree(const std::string& text) {
        // Only the text is capped: with `keep` at 20 and 25 disagreements, 20 lines are stored and
        // the count is 25.
        if (result_.first.size() < options_.keep) result_.first.push_back(text);
        ++result_.disagreements;
    }
    bool Stopped() const { return stopped; }
    IndexBuildProgress& Progress() { return progress; }

private:
    // Held by reference, so the options and the result must outlive this object.
    const IndexAuditOptions& options_;
    IndexAuditResult& result_;
};

// Reads entry `entry`'s MainPart; false when the catalog does not hold it.
bool ReadEntry(int fd, std::uint64_t entry, MainPart& out) {
    std::size_t got = 0;
    // Entry numbers start at 1. Zero is refused here because entry - 1 would wrap round to a huge
    // offset.
    if (entry == 0 || fd < 0) return false;
    // Entry 3, for example, starts at 2 * MainPartSize. A read that comes up short, past the end
    // of the catalog, counts as not held.
    if (keysort::ReadAt(fd, out.data(), out.size(), static_cast<off_t>((entry - 1) * MainPartSize), got) != 0)
        return false;
    return got == out.size();
}

// One check, in its phases: the keys the catalog gives, sorted per slot;
// then for each slot its file opened and checked, its keys sorted the same
// way, and the two sides compared in one merge. Each phase returns false when
// the check ends there (stopped, or `failure` set).
class AuditRun {
public:
    AuditRun(const fs::path& catalogFile, const IndexNames& names, const std::array<fs::path, kIndexSlots>& files,
             const IndexAuditOptions& options, IndexAuditResult& result)
        : catalogFile_(catalogFile), names_(names), files_(files), audit_(options, result), result_(result) {
        std::size_t perKeyAll = 0;
        for (const IndexSlotInfo& s : IndexSlots) perKeyAll += keysort::KeySortBytesPerKey(s.keyLength);
        // Half the memory for the catalog's side, half for the file's.
        perKeyBudget_ = options.sortMemoryBytes / 2 / perKeyAll;
    }

    // Stays empty when the check was stopped or only found disagreements; text here means that the
    // check itself could not be carried out.
    std::string failure;

    bool ExpectedKeys();
    bool CheckSlot(int slot);
    bool Stopped() const { return audit_.Stopped(); }
    bool Tick(bool force) { return audit_.Tick(force); }

private:
    std::unique_ptr<KeySorter> Sorter(int slot) const {
        const unsigned k = IndexSlots[slot].keyLength;
        // A bare file name has an empty parent path, which is turned into the current folder.
        const fs::path folder = files_[slot].parent_path().empty() ? fs::path(".") : files_[slot].parent_path();
        return keysort::MakeKeySorter(k, perKeyBudget_ * keysort::KeySortBytesPerKey(k), folder,
                                      names_.IndexFileName[slot]);
    }
    // Opens the slot's file and checks its tree; false (with the
    // disagreement noted) when its keys cannot be compared.
    bool OpenChecked(int slot, IndexEngine& engine, int& handle, std::uint64_t& entries);
    // The file's keys into `have`; false when the file cannot be read to its
    // end (a disagreement) or `failure` is set.
    bool FileKeys(int slot, IndexEngine& engine, int handle, KeySorter& have);
    bool Compare(int slot, KeySorter& want, KeySorter& have);
    // A key of the file that the catalog's side does not give.
    void ExtraKey(int slot, const std::uint8_t* key, std::uint32_t entry, bool again);

    const fs::path& catalogFile_;
    const IndexNames& names_;
    const std::array<fs::path, kIndexSlots>& files_;
    Audit audit_;
    IndexAuditResult& result_;
    std::size_t perKeyBudget_ = 0;
    // Indexed by slot. A slot's sorter is freed once its comparison is complete.
    std::vector<std::unique_ptr<KeySorter>> expected_;
    keysort::Fd catalog_;
};

bool AuditRun::ExpectedKeys() {
    for (int slot = 0; slot < kIndexSlots; ++slot) expected_.push_back(Sorter(slot));
    bool sized = false;
    auto onActive = [&](std::uint64_t entry, const std::uint8_t* r) {
        ++result_.entries;
        for (int slot = 0; slot < kIndexSlots; ++slot) {
            const std::uint8_t* key = r + IndexSlots[slot].field.offset;
            const unsigned k = IndexSlots[slot].keyLength;
            // A blank field gives no key, so none is expected in the file. If the file has one all
            // the same, ExtraKey accepts it.
            if (std::all_of(key, key + k, [](std::uint8_t c) { return c == ' '; })) continue;
            // The range test comes first, so a number too big for 32 bits is never cut down and
            // added. In that case the sorter has no error of its own, which is how the message
            // below is chosen.
            if (entry > 0xFFFFFFFFu || !expected_[slot]->Add(key, static_cast<std::uint32_t>(entry))) {
                failure = expected_[slot]->Error().empty()
                              ? "the catalog holds more entries than an index file can number"
                              : expected_[slot]->Error();
                return false;
            }
        }
        return true;
    };
    auto progress = [&](std::uint64_t read, std::uint64_t total) {
        audit_.Progress().entriesRead = read;
        audit_.Progress().entriesTotal = total;
        if (!sized) {
            sized = true;
            // An entry gives at most one key per slot, so the catalog's total is an upper limit
            // for each sorter.
            for (auto& s : expected_) s->Expect(total);
            return audit_.Tick(true);
        }
        return audit_.Tick();
    };
    std::uint64_t total = 0;
    if (!keysort::ScanCatalog(catalogFile_, onActive, progress, failure, total)) return false;
    // Counts the keys really added: 1000 active entries, 40 of them blank in one slot, give 1000 +
    // 1000 + 960 = 2960.
    for (auto& s : expected_) audit_.Progress().keysTotal += s->Count();
    // Stays open for the slots that follow, so that ExtraKey can look up single entries.
    catalog_.Reset(::open(catalogFile_.c_str(), O_RDONLY | O_CLOEXEC));
    return true;
}

bool AuditRun::OpenChecked(int slot, IndexEngine& engine, int& handle, std::uint64_t& entries) {
    const std::string& name = names_.IndexFileName[slot];
    const unsigned k = IndexSlots[slot].keyLength;
    int status = 0, type = 0, keyLength = 0, keyType = 0;
    std::string expression;
    // On success the handle stays open even if a later test here returns false; the caller closes
    // it.
    engine.OpenIndex(handle, status, files_[slot].string(), type, 0, expression, keyLength, keyType, 0);
    if (status == KeyStatusCode::FileNotFound) {
        audit_.Disagree(name + ": the index file is missing");
        return false;
    }
    if (status != 0) {
        audit_.Disagree(name + ": cannot be opened (" + KeyStatusText(status) + ")");
        return false;
    }
    // Compare reads exactly k bytes from both sides, so a file with another key length cannot go
    // into the merge.
    if (keyLength != static_cast<int>(k)) {
        audit_.Disagree(name + ": keys of " + std::to_string(keyLength) + " characters, not " + std::to_string(k));
        return false;
    }
    IndexCheckReport report;
    engine.CheckIndex(handle, status, report);
    // Both kinds of trouble are noted, so one damaged file can add several disagreements.
    if (status != 0 || !report.problems.empty()) {
        if (status != 0) audit_.Disagree(name + ": cannot be checked (" + KeyStatusText(status) + ")");
        for (const std::string& p : report.problems) audit_.Disagree(name + ": damaged: " + p);
        return false;
    }
    entries = report.entries;
    return true;
}

bool AuditRun::FileKeys(int slot, IndexEngine& engine, int handle, KeySorter& have) {
    const unsigned k = IndexSlots[slot].keyLength;
    std::string key;
    double record = 0;
    int status = 0;
    // Walks the keys from the first to the last. The only good way out is NoMoreEntries; any other
    // status means that part of the file was not read.
    for (engine.FindKey(handle, status, key, record, FindMode::Top); status == 0;
         engine.FindKey(handle, status, key, record, FindMode::Next)) {
        // The length is tested before Add, which gets only a pointer. The record number arrives as
        // a double, which holds every 32-bit number exactly.
        if (key.size() != k ||
            !have.Add(reinterpret_cast<const std::uint8_t*>(key.data()), static_cast<std::uint32_t>(record))) {
            // An error from the sorter ends the whole check. With no error the key had the wrong
            // length, and -1 makes that a disagreement about this file.
            failure = have.Error();
            if (!failure.empty()) return false;
            status = -1;
            break;
        }
    }
    if (status != KeyStatusCode::NoMoreEntries) {
        audit_.Disagree(names_.IndexFileName[slot] + ": cannot be read to the end (" +
                        KeyStatusText(status < 0 ? 0 : status) + ")");
        return false;
    }
    if (!have.Finish()) {
        failure = have.Error();
        return false;
    }
    return true;
}

void AuditRun::ExtraKey(int slot, const std::uint8_t* key, std::uint32_t entry, bool again) {
    const unsigned k = IndexSlots[slot].keyLength;
    MainPart m;
    const bool held = ReadEntry(catalog_.get(), entry, m);
    // The status is stored low byte first and is signed: bytes 01 02 give 0x0201, or 513, and FF
    // FF give -1.
    const int entryStatus =
        held ? static_cast<std::int16_t>(m[mainpart::Status.offset] | (m[mainpart::Status.offset + 1] << 8)) : 0;
    const std::string head =
        names_.IndexFileName[slot] + ": key " + Quoted(key, k) + " for entry " + std::to_string(entry);
    // This test has to come first, because `m` holds the entry only if the read succeeded. One
    // message at most is given per key, and a repeat is reported only if the key is otherwise
    // acceptable.
    if (!held) {
        audit_.Disagree(head + ", which the catalog does not hold");
    } else if (entryStatus != StatusActive && entryStatus != StatusDeleted) {
        audit_.Disagree(head + ", which is not active");
    } else if (std::memcmp(m.data() + IndexSlots[slot].field.offset, key, k) != 0) {
        audit_.Disagree(head + ", which has another " + IndexSlots[slot].expression);
    } else if (again) {
        audit_.Disagree(head + " is there twice");
    }
    // Otherwise the key of a deleted entry, which the catalog program keeps
    // (its listings show deleted entries), or an all-space key of an entry
    // whose field is empty: the field starts with it, which is all the file
    // promises.
}

bool AuditRun::Compare(int slot, KeySorter& want, KeySorter& have) {
    const std::string& name = names_.IndexFileName[slot];
    const unsigned k = IndexSlots[slot].keyLength;
    const std::uint8_t* wk = nullptr;
    const std::uint8_t* hk = nullptr;
    std::uint32_t wr = 0, hr = 0, previousRecord = 0;
    // Keys are copied here so that nothing depends on how long a pointer from Next stays valid.
    // `previous` starts empty and so cannot equal the first key.
    std::vector<std::uint8_t> wkey(k), hkey(k), previous;
    bool wOk = want.Next(wk, wr), hOk = have.Next(hk, hr);
    if (wOk) std::memcpy(wkey.data(), wk, k);
    if (hOk) std::memcpy(hkey.data(), hk, k);
    while (wOk || hOk) {
        int c = 0;
        if (!hOk)
            c = -1;
        else if (!wOk)
            c = 1;
        else {
            c = std::memcmp(wkey.data(), hkey.data(), k);
            // Equal keys are ordered by entry number. With entry 5 expected and 7 in the file, c
            // is -1: 5 is reported missing and only the catalog's side moves on.
            if (c == 0) c = wr < hr ? -1 : wr > hr ? 1 : 0;
        }
        if (c < 0) {
            audit_.Disagree(name + ": no key " + Quoted(wkey.data(), k) + " for entry " + std::to_string(wr));
        } else if (c > 0) {
            // The file's side is in (key, entry) order: a second copy follows the first.
            ExtraKey(slot, hkey.data(), hr, previous == hkey && previousRecord == hr);
        }
        if (c <= 0) {
            wOk = want.Next(wk, wr);
            if (wOk) std::memcpy(wkey.data(), wk, k);
        }
        if (c >= 0) {
            // Matched keys are remembered too, not just extra ones, since a repeat usually follows
            // a match.
            previous = hkey;
            previousRecord = hr;
            hOk = have.Next(hk, hr);
            if (hOk) std::memcpy(hkey.data(), hk, k);
            ++audit_.Progress().keysWritten;
            if (!audit_.Tick()) return false;
        }
    }
    // Next returns false both at the end and on an error, so the errors are looked at once the
    // loop is over.
    failure = !want.Error().empty() ? want.Error() : have.Error();
    return failure.empty();
}

bool AuditRun::CheckSlot(int slot) {
    KeySorter& want = *expected_[slot];
    if (!want.Finish()) {
        failure = want.Error();
        return false;
    }
    IndexEngine engine;
    int handle = 0;
    // Declared after `engine` and `handle`, so it runs before they go, on every way out. A handle
    // of 0 means that nothing was opened.
    struct Closer {
        IndexEngine& e;
        int& h;
        ~Closer() {
            int s = 0;
            if (h != 0) e.CloseIndex(h, s);
        }
    } closer{engine, handle};
    std::uint64_t entries = 0;
    if (!OpenChecked(slot, engine, handle, entries)) return true;  // the next file
    auto have = Sorter(slot);
    have->Expect(entries);
    // An unreadable file has already been noted as a disagreement, so the next slot still gets its
    // turn; only a set `failure` ends the run.
    if (!FileKeys(slot, engine, handle, *have)) return failure.empty();
    if (!Compare(slot, want, *have)) return false;
    // Frees the catalog's side of this slot before the next one starts. `want` must not be used
    // after this.
    expected_[slot].reset();
    return true;
}

}  // namespace

IndexAuditResult AuditIndexFiles(const fs::path& catalogFile, const IndexNames& names,
                                 const std::array<fs::path, kIndexSlots>& indexFiles,
                                 const IndexAuditOptions& options) {
    IndexAuditResult result;
    AuditRun run(catalogFile, names, indexFiles, options, result);
    bool going = run.ExpectedKeys();
    for (int slot = 0; going && slot < kIndexSlots; ++slot) going = run.CheckSlot(slot);
    if (going) run.Tick(true);
    result.message = run.failure;
    // A stop is tested first and wins over a message, and a message wins over the count, so
    // disagreements found before a failure do not make the outcome Disagrees.
    if (run.Stopped())
        result.outcome = IndexAuditResult::Outcome::Stopped;
    else if (!result.message.empty())
        result.outcome = IndexAuditResult::Outcome::Failed;
    else
        result.outcome =
            result.disagreements == 0 ? IndexAuditResult::Outcome::Agrees : IndexAuditResult::Outcome::Disagrees;
    return result;
}

}  // namespace cardcat
