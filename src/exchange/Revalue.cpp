/*
 * Reads a price list, works out which catalog values it changes, and writes those changes so that
 * either all of them stay or none. ReadPriceList turns CSV lines into PriceLine records that name
 * an entry number or a card key. Revalue matches them against the active entries in a parallel
 * scan that writes nothing and records each change with the old bytes of its fields. A dry run
 * stops there; otherwise those old bytes go into a journal, which is flushed before BlockPatcher
 * objects write the new bytes, and a commit ends the change. ForEachRevalueLine turns the
 * resulting plan into lines of text.
 */
#include "exchange/Revalue.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <ctime>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "data/Bytes.h"
#include "data/Records.h"
#include "exchange/Csv.h"
#include "exchange/Entries.h"
#include "platform/Io.h"
#include "platform/Journal.h"

namespace cardcat::exchange {

namespace {

// "$1,250.00" -> "1250.00": a sign, digits with commas between groups, a
// point and digits, an optional "$" before the digits; nothing else.
bool ParsePrice(std::string_view text, std::string& stored) {
    const std::string_view s = TrimmedView(text);
    stored.clear();
    size_t i = 0;
    // The sign is accepted only before the dollar sign: "-$5" gives "-5", while "$-5" is refused
    // by the loop below.
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) stored += s[i++];
    if (i < s.size() && s[i] == '$') ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            stored += c;
            ++digits;
        } else if (c == ',' && !point && digits > 0 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
            // Drops a comma that has a digit right after it, at least one digit before it and no
            // point yet, so "1,250" becomes "1250" while "1," and ",5" are refused.
            continue;
        } else if (c == '.' && !point) {
            point = true;
            stored += c;
        } else {
            return false;
        }
    }
    if (!stored.empty() && stored[0] == '+') stored.erase(0, 1);
    // At least one digit is needed, so "", "$" and "." are refused, while ".5" and "5." pass as
    // they are. After a refusal `stored` may hold a partial text.
    return digits > 0;
}

// The date is that of the local time zone. Its ten characters and the closing null fit the buffer.
std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%m/%d/%Y", &tm);
    return buf;
}

// Writes small regions of one file through a block of it in memory: the
// regions of a block (they come in file order) cost one read and one write
// of the block, not a write each.
class BlockPatcher {
public:
    static constexpr int64_t kBlock = 64 * 1024;
    static constexpr int64_t kWriteback = 4 * 1024 * 1024;

    // The descriptor is borrowed and there is no destructor that writes, so the owner must call
    // Flush after the last Patch or the last block is lost.
    BlockPatcher(int fd, FaultPlan* faults) : fd_(fd), faults_(faults) {}

    // Offset 70000 falls in the block that starts at 65536, at position 4464 of the buffer.
    // Regions must come in rising order for the saving to work, as going back to an earlier block
    // costs another write and read.
    int Patch(int64_t offset, std::span<const uint8_t> bytes) {
        const int64_t block = offset / kBlock * kBlock;
        if (block != start_ || offset + static_cast<int64_t>(bytes.size()) > block + kBlock) {
            // The old block must be written before the next one is read: a region that ran over
            // the block's end has changed bytes that belong to the next block, and the read has to
            // see them.
            if (int e = Flush()) return e;
            start_ = block;
            buffer_.resize(static_cast<size_t>(kBlock));
            size_t got = 0;
            if (int e = cardcat::io::ReadAt(fd_, buffer_.data(), buffer_.size(), start_, got)) return e;
            // Near the end of the file fewer bytes are read than a block holds. The buffer is cut
            // to what was read, or to the end of this region if that is further, so that Flush
            // does not lengthen the file to a full block.
            buffer_.resize(std::max(got, static_cast<size_t>(offset - start_) + bytes.size()));
        }
        // Needed when the block is already loaded but the file ended inside it, before the end of
        // this region.
        if (static_cast<size_t>(offset - start_) + bytes.size() > buffer_.size())
            buffer_.resize(static_cast<size_t>(offset - start_) + bytes.size());
        std::copy(bytes.begin(), bytes.end(), buffer_.begin() + (offset - start_));
        dirty_ = true;
        return 0;
    }
    int Flush() {
        if (!dirty_) return 0;
        dirty_ = false;
        if (int e = cardcat::io::WriteAt(fd_, buffer_.data(), buffer_.size(), start_, faults_)) return e;
        // Every few blocks, the disk starts on them: the commit's sync then
        // waits for little more than the last of them.
        if (written_ < 0) written_ = start_;
        // With full blocks one after another the sixty-fourth reaches 4 MB: 63 * 64 KB + 64 KB.
        // The range handed over also spans blocks that were skipped in between, and -1 makes the
        // next flushed block begin a new range.
        if (start_ + static_cast<int64_t>(buffer_.size()) - written_ >= kWriteback) {
            cardcat::io::StartWriteback(fd_, written_, start_ + static_cast<int64_t>(buffer_.size()) - written_);
            written_ = -1;
        }
        return 0;
    }

private:
    int fd_;
    FaultPlan* faults_;
    // No block starts at -1, so the first Patch always loads its block.
    int64_t start_ = -1;
    std::vector<uint8_t> buffer_;
    bool dirty_ = false;
    int64_t written_ = -1;  // where the writes not yet handed to the disk begin
};

// "12.50" becomes "$12.50", "$12.50" stays as it is, and an empty value shows as "-".
void AppendMoney(std::string& line, std::string_view v) {
    if (v.empty()) {
        line += '-';
        return;
    }
    if (v.front() != '$') line += '$';  // a value may be written with its sign
    line += v;
}

}  // namespace

// Either the whole list is accepted or none of it: the first bad line empties `out` and refuses
// the file, so a caller cannot go on with part of a list.
Result ReadPriceList(const std::filesystem::path& in, std::vector<PriceLine>& out) {
    out.clear();
    CsvTable table;
    Result result = ReadCsvTable(in, table);
    if (!result.Ok()) return result;
    const std::string inName = in == "-" ? std::string("standard input") : in.string();
    const int entry = table.Column({"ENTRY"}), value = table.Column({"VALUE"});
    const int company = table.Column({"COMPANY"}), year = table.Column({"YEAR"}), number = table.Column({"NUMBER"});
    auto refuse = [&](std::string why) {
        out.clear();
        result.outcome = Outcome::Refused;
        result.message = std::move(why);
        return result;
    };
    // Column numbers are negative for missing columns. VALUE is required, and so is one full way
    // of naming a card: ENTRY, or the three card columns together.
    if (value < 0 || (entry < 0 && (company < 0 || year < 0 || number < 0)))
        return refuse(inName + ": a price list needs a VALUE column and ENTRY or COMPANY, YEAR and NUMBER");
    out.reserve(table.Rows());
    std::string key;
    for (size_t r = 0; r < table.Rows(); ++r) {
        // Must not be called for a missing column, since -1 would turn into a huge index; the
        // tests below check the column number first.
        auto cell = [&](int column) { return TrimmedView(table.Cell(r, static_cast<size_t>(column))); };
        PriceLine p;
        p.line = table.Line(r);
        auto where = [&] { return inName + " line " + std::to_string(p.line); };
        // A filled ENTRY cell wins over the card columns. With an empty one the line may still
        // name its card by key, so both kinds can be mixed in one list.
        if (entry >= 0 && !cell(entry).empty()) {
            const std::string_view n = cell(entry);
            const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), p.entry);
            // Comparing `end` with the end of the text refuses trailing characters such as "12a".
            // Number 0 has to be refused too, because Revalue takes an entry of 0 to mean a line
            // that names its card by key.
            if (ec != std::errc() || end != n.data() + n.size() || p.entry < 1 || p.entry > MaxEntryNumber)
                return refuse(where() + ": ENTRY \"" + std::string(n) +
                              "\" is not an entry number; nothing was changed");
        } else if (company >= 0 && year >= 0 && number >= 0) {
            // A year alone does not name a card, but either a company or a number is enough to go
            // on.
            if (cell(company).empty() && cell(number).empty())
                return refuse(where() + ": the line names no card; nothing was changed");
            p.key = KeyOfTexts(cell(company), cell(year), cell(number), key);
        } else {
            return refuse(where() + ": the line names no entry; nothing was changed");
        }
        const std::string_view typed = cell(value);
        if (!ParsePrice(typed, p.value))
            return refuse(where() + ": VALUE \"" + std::string(typed) + "\" is not a price; nothing was changed");
        // The stored form is measured, not the typed one: "$1,250.00" is nine characters as typed
        // but counts as the seven of "1250.00".
        if (p.value.size() > mainpart::Value.width)
            return refuse(where() + ": VALUE \"" + std::string(typed) + "\" is longer than the " +
                          std::to_string(mainpart::Value.width) + " characters of VALUE; nothing was changed");
        // Read from the stored text by the same function that reads the catalog's own values, so
        // the totals before and after are comparable.
        p.amount = ReadCardValue(p.value).amount;
        out.push_back(std::move(p));
    }
    result.entries = out.size();
    result.message = "The price list holds " + Counted(out.size(), "line", "lines") + ".";
    return result;
}

// Fills chunks reserved at their full size, so growing the list does not move the changes already
// in a chunk. firsts_ records the index of each chunk's first change for operator[].
ValueChange& ChangeList::emplace_back() {
    if (chunks_.empty() || chunks_.back().size() == kChunk) {
        chunks_.emplace_back();
        chunks_.back().reserve(kChunk);
        firsts_.push_back(size_);
    }
    ++size_;
    return chunks_.back().emplace_back();
}

// Finds the last chunk whose first index is not above i. With firsts_ 0, 100 and 250, index 120
// gives chunk 1 and place 20 in it. A division would not do, because appended lists leave chunks
// that are not full. The index must be below the size.
const ValueChange& ChangeList::operator[](size_t i) const {
    const size_t chunk = static_cast<size_t>(std::upper_bound(firsts_.begin(), firsts_.end(), i) - firsts_.begin()) - 1;
    return chunks_[chunk][i - firsts_[chunk]];
}

// Hands over whole chunks, so the cost depends on their number and not on the number of changes.
// Each first index is counted anew from this list's size, and `more` is left empty.
void ChangeList::Append(ChangeList&& more) {
    for (size_t k = 0; k < more.chunks_.size(); ++k) {
        firsts_.push_back(size_);
        size_ += more.chunks_[k].size();
        chunks_.push_back(std::move(more.chunks_[k]));
    }
    more.chunks_.clear();
    more.firsts_.clear();
    more.size_ = 0;
}

// The view points into this change's own bytes, so it must not outlive the change; the same goes
// for OldValue.
std::string_view ValueChange::Name() const { return TrimmedView({nameBytes.data(), nameBytes.size()}); }

std::string_view ValueChange::OldValue() const {
    return TrimmedView({reinterpret_cast<const char*>(oldValueBytes.data()), oldValueBytes.size()});
}

// "10.00" and "12.50" give "10.00 TO 12.50", and an empty old value gives "TO 12.50". A text
// longer than the field loses its end, which is part of the new value.
std::string ValueChangeText(std::string_view oldValue, std::string_view newValue) {
    std::string s =
        oldValue.empty() ? "TO " + std::string(newValue) : std::string(oldValue) + " TO " + std::string(newValue);
    if (s.size() > detailpart::ValueChange.width) s.resize(detailpart::ValueChange.width);
    return s;
}

// Lines are grouped by entry and by key, the catalog is scanned into a plan, and the plan is then
// written under a journal. On success `out` describes what was changed, or what would be in a dry
// run. On failure or cancellation it is emptied, so a caller never gets a plan that was not
// carried out.
Result Revalue(const StoredCatalog& cat, const std::vector<PriceLine>& prices, const RevalueOptions& options,
               RevalueResult& out, const ProgressFn& progress, FaultPlan* faults) {
    Result result;
    out = {};
    auto fail = [&](Outcome o, std::string why) {
        out = {};
        result.outcome = o;
        result.message = std::move(why);
        return result;
    };
    std::unordered_map<int64_t, std::vector<size_t>> byEntry;
    CardIndex keys;  // the distinct keys of the lines naming cards
    // Per key its lines, one after another: those of key k are
    // keyLines[keyStart[k]] up to keyLines[keyStart[k + 1]].
    std::vector<size_t> keyStart, keyLines;
    {
        std::vector<uint64_t> hashes(prices.size());
        for (size_t i = 0; i < prices.size(); ++i)
            if (!prices[i].entry) hashes[i] = CardIndex::Hash(prices[i].key);
        keys.Reserve(prices.size());
        constexpr size_t kNoKey = ~size_t{0};
        std::vector<size_t> keyOf(prices.size(), kNoKey);
        for (size_t i = 0; i < prices.size(); ++i) {
            if (i + 16 < prices.size() && !prices[i + 16].entry) keys.Prefetch(hashes[i + 16]);
            if (prices[i].entry) {
                byEntry[prices[i].entry].push_back(i);
                continue;
            }
            bool added = false;
            keyOf[i] = keys.Insert(prices[i].key, hashes[i], added);
        }
        keyStart.assign(keys.Size() + 1, 0);
        for (size_t k : keyOf)
            if (k != kNoKey) ++keyStart[k + 1];
        for (size_t k = 0; k < keys.Size(); ++k) keyStart[k + 1] += keyStart[k];
        keyLines.resize(keyStart.back());
        // The next free place for each key, kept apart because keyStart itself must still mark
        // where each group begins.
        std::vector<size_t> filled(keyStart.begin(), keyStart.end() - 1);
        for (size_t i = 0; i < prices.size(); ++i)
            if (keyOf[i] != kNoKey) keyLines[filled[keyOf[i]]++] = i;
    }
    std::vector<bool> lineUsed(prices.size(), false);

    // The plan: one pass over the catalog, nothing written.
    {
        // The catalog in parts side by side, each planned into a result of
        // its own (entries in order within it), put together in part order.
        struct Part {
            RevalueResult plan;
            // Each part marks lines in an array of its own, so the threads do not write to shared
            // marks; they are merged after the scan.
            std::vector<char> lineUsed;
        };
        std::vector<Part> parts;
        std::mutex m;
        auto work = [&](size_t index, EntryReader& reader, ParallelScan& scan) {
            Part part;
            part.lineUsed.assign(prices.size(), 0);
            RevalueResult& plan = part.plan;
            std::vector<size_t> lines;
            ForEachActiveCard(
                keys, reader, scan,
                [&](int64_t entry, int64_t card, const uint8_t* main, const uint8_t* investor, const uint8_t* detail) {
                    const std::string_view valueField(reinterpret_cast<const char*>(main) + mainpart::Value.offset,
                                                      mainpart::Value.width);
                    const std::string_view oldValue = TrimmedView(valueField);
                    const double oldAmount = ReadCardValue(valueField).amount;
                    // Counted for each active entry, named or not, and each way out below adds to
                    // totalAfter, so the two totals cover the same entries.
                    plan.totalBefore += oldAmount;
                    lines.clear();
                    if (!byEntry.empty())
                        if (auto it = byEntry.find(entry); it != byEntry.end()) lines = it->second;
                    // An entry can be named by its number and by its card key at once. Both kinds
                    // of line are gathered, which then makes the entry ambiguous.
                    if (card >= 0)
                        lines.insert(lines.end(), keyLines.begin() + keyStart[static_cast<size_t>(card)],
                                     keyLines.begin() + keyStart[static_cast<size_t>(card) + 1]);
                    // Marked before the ambiguity test, so a line that met an entry but changed
                    // nothing is not reported later as naming no entry.
                    for (size_t l : lines) part.lineUsed[l] = 1;
                    if (lines.empty()) {
                        ++plan.unnamedEntries;
                        if (plan.firstUnnamed.size() < MaxNotes) plan.firstUnnamed.push_back(entry);
                        plan.totalAfter += oldAmount;
                        return;
                    }
                    // More than one line leaves the entry as it is, even when their prices agree;
                    // the line numbers are sorted for the report.
                    if (lines.size() > 1) {
                        std::vector<uint64_t> numbers;
                        for (size_t l : lines) numbers.push_back(prices[l].line);
                        std::sort(numbers.begin(), numbers.end());
                        plan.ambiguous.emplace_back(entry, std::move(numbers));
                        plan.totalAfter += oldAmount;
                        return;
                    }
                    const PriceLine& p = prices[lines.front()];
                    // The texts are compared, not the amounts: an old "5" and a new "5.00" count
                    // as a change with a difference of zero.
                    if (p.value == oldValue) {
                        ++plan.unchanged;
                        plan.totalAfter += oldAmount;
                        return;
                    }
                    ValueChange& c = plan.changes.emplace_back();
                    c.entry = entry;
                    c.line = p.line;
                    std::copy_n(reinterpret_cast<const char*>(main) + mainpart::Name.offset, c.nameBytes.size(),
                                c.nameBytes.begin());
                    // ReadPriceList already limits the length; the minimum keeps the copy within
                    // newValueBytes for prices that were made elsewhere.
                    c.newValueSize = static_cast<uint8_t>(std::min(p.value.size(), c.newValueBytes.size()));
                    std::copy_n(p.value.begin(), c.newValueSize, c.newValueBytes.begin());
                    c.oldAmount = oldAmount;
                    c.newAmount = p.amount;
                    // The whole field is kept with its padding, not the trimmed view, because
                    // these bytes go into the journal to restore the field exactly.
                    std::copy_n(main + mainpart::Value.offset, c.oldValueBytes.size(), c.oldValueBytes.begin());
                    if (investor)
                        std::copy_n(investor + investorpart::Update.offset, c.oldUpdateBytes.size(),
                                    c.oldUpdateBytes.begin());
                    if (detail)
                        std::copy_n(detail + detailpart::ValueChange.offset, c.oldChangeBytes.size(),
                                    c.oldChangeBytes.begin());
                    plan.totalAfter += p.amount;
                });
            std::lock_guard lock(m);
            // Parts may finish in any order, so each goes to the slot of its index and the vector
            // grows when a later part comes first.
            if (parts.size() <= index) parts.resize(index + 1);
            parts[index] = std::move(part);
        };
        ParallelScan scan;
        std::string why;
        const LevelInfo level = cat.Level();
        // The scan reports against twice its total and so fills the first half of the progress;
        // the writing below fills the second.
        const int e = ScanEntries(
            cat, level.page2, level.page3, scan, work,
            [&](uint64_t done, uint64_t total) { return !progress || progress(done, 2 * total); }, why);
        if (e) return fail(Outcome::Failed, why);
        // Must come before the merge: after a stop a slot may hold a part that was never filled,
        // whose lineUsed has no elements to index.
        if (scan.cancelled) return fail(Outcome::Cancelled, "Price update stopped; nothing was changed.");
        for (Part& part : parts) {
            RevalueResult& plan = part.plan;
            out.totalBefore += plan.totalBefore;
            out.totalAfter += plan.totalAfter;
            out.unnamedEntries += plan.unnamedEntries;
            // Each part holds at most MaxNotes of its own first entries. Taking them in part order
            // up to the same limit gives the first ones of the whole catalog.
            for (int64_t entry : plan.firstUnnamed)
                if (out.firstUnnamed.size() < MaxNotes) out.firstUnnamed.push_back(entry);
            out.unchanged += plan.unchanged;
            std::move(plan.ambiguous.begin(), plan.ambiguous.end(), std::back_inserter(out.ambiguous));
            out.changes.Append(std::move(plan.changes));
            for (size_t i = 0; i < prices.size(); ++i)
                if (part.lineUsed[i]) lineUsed[i] = true;
        }
    }
    for (size_t i = 0; i < prices.size(); ++i)
        if (!lineUsed[i]) out.unmatchedLines.push_back(prices[i].line);

    const std::string summary = Counted(out.changes.size(), "value", "values") +
                                (options.dryRun ? " would change" : " changed") + "; the total value " +
                                (options.dryRun ? "would go" : "went") + " from " + Dollars(out.totalBefore) + " to " +
                                Dollars(out.totalAfter) + ".";
    // Ends before any file is opened for writing or a journal begun, for a dry run as well as for
    // a list that changes nothing.
    if (options.dryRun || out.changes.empty()) {
        result.entries = out.changes.size();
        result.message = summary;
        return result;
    }

    // The writes: VALUE, and UPDATE and VALUE CHANGE where the level has
    // them, as one change of the catalog's journal. The old bytes (kept by
    // the plan) go to the journal a batch at a time and are on the disk
    // before the batch's writes, so a kill, a power loss or a full disk
    // leaves every value as it was or every value new.
    const LevelInfo level = cat.Level();
    const std::string date = options.date.empty() ? Today() : options.date;
    // From here on index 0 stands for the catalog file, 1 for the investor file and 2 for the
    // detail file, in these arrays as in kSizes, kPlaces and Task::part.
    const std::string* names[3] = {&cat.names.CatalogName, &cat.names.InvestorFile, &cat.names.DetailFile};
    const bool used[3] = {true, level.page2, level.page3};
    std::filesystem::path paths[3];
    cardcat::io::Fd files[3];
    for (int i = 0; i < 3; ++i) {
        if (!used[i]) continue;
        int e = cat.paths.Resolve(*names[i], paths[i]);
        if (!e) e = cardcat::io::OpenReadWrite(paths[i], files[i], cardcat::io::Create::IfMissing, faults);
        if (e) return fail(Outcome::Failed, io::Describe(*names[i], e) + "; nothing was changed");
    }
    Journal::Options journalOptions;
    journalOptions.guardWrites = false;  // every region is kept below, with the bytes the plan read
    Journal journal(JournalPathFor(paths[0]), journalOptions);
    if (int e = journal.Begin("revalue"))
        return fail(Outcome::Failed, io::Describe(journal.Path().filename().string(), e) + "; nothing was changed");
    // The file that `failed` names in its message; it is set from the failing task once the writes
    // are over.
    int failedPart = 0;
    auto failed = [&](int e) {
        journal.RollBack();
        return fail(Outcome::Failed, io::Describe(*names[failedPart], e) + "; nothing was changed");
    };
    for (int i = 0; i < 3; ++i)
        if (used[i])
            if (int e = journal.Track(paths[i])) return failed(e);
    // A field's new bytes: the text, cut to the field, padded with spaces.
    auto field = [](FieldPlace f, std::string_view text, std::array<uint8_t, 32>& bytes) {
        // The returned span points into `bytes`, so that array must live until the span has been
        // used, and a field may be at most 32 bytes wide.
        std::fill_n(bytes.begin(), f.width, uint8_t{' '});
        std::copy_n(text.begin(), std::min<size_t>(text.size(), f.width), bytes.begin());
        return std::span<const uint8_t>(bytes.data(), f.width);
    };
    auto offsetOf = [](int part, int64_t entry, FieldPlace f) {
        static constexpr size_t kSizes[3] = {MainPartSize, InvestorPartSize, DetailPartSize};
        // Entries count from 1, so entry 3 starts after two whole records of its file.
        return (entry - 1) * static_cast<int64_t>(kSizes[part]) + f.offset;
    };
    // Every old region into the journal, and the journal onto the disk once,
    // before the first write: one sync for the whole change.
    // (What fails here is the journal's own file: it is the one named.)
    auto journalFailed = [&](int e) {
        journal.RollBack();
        return fail(Outcome::Failed, io::Describe(journal.Path().filename().string(), e) + "; nothing was changed");
    };
    // With guardWrites off, a rollback can restore just the regions kept here. A field written
    // further down must therefore also be kept in this loop, with the bytes the plan read.
    for (const ValueChange& c : out.changes) {
        int e = journal.KeepBytes(paths[0], offsetOf(0, c.entry, mainpart::Value), c.oldValueBytes);
        if (!e && level.page2)
            e = journal.KeepBytes(paths[1], offsetOf(1, c.entry, investorpart::Update), c.oldUpdateBytes);
        if (!e && level.page3)
            e = journal.KeepBytes(paths[2], offsetOf(2, c.entry, detailpart::ValueChange), c.oldChangeBytes);
        if (e) return journalFailed(e);
    }
    if (int e = journal.Flush()) return journalFailed(e);
    // The writes, split into tasks that touch blocks of their own: each
    // file's changes cut where they move to a new block that no changed
    // region before it reaches into. Tasks run side by side; with a fault
    // plan (which counts writes in order) all run here, one after another.
    std::array<uint8_t, 32> update{};
    // The date is the same for each change, so its bytes are made once and only read by the tasks.
    const std::span<const uint8_t> updateBytes = field(investorpart::Update, date, update);
    static constexpr FieldPlace kPlaces[3] = {mainpart::Value, investorpart::Update, detailpart::ValueChange};
    struct Task {
        int part = 0;
        size_t from = 0, to = 0;
        int error = 0;
    };
    const size_t n = out.changes.size();
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // With a fault plan there is one piece per file, which keeps the order of the writes fixed.
    // Otherwise the number follows the cores, up to eight.
    const size_t pieces = faults ? 1 : std::min<size_t>(cores, 8);
    std::vector<Task> tasks;
    for (int part = 0; part < 3; ++part) {
        if (!used[part]) continue;
        auto start = [&](size_t i) { return offsetOf(part, out.changes[i].entry, kPlaces[part]); };
        const int64_t width = static_cast<int64_t>(kPlaces[part].width), block = BlockPatcher::kBlock;
        size_t from = 0;
        for (size_t t = 1; t <= pieces; ++t) {
            // The first guess is an even split: 10 changes in 4 pieces are cut at 2, 5, 7 and 10.
            // The last piece always ends at n, so no change is left out.
            size_t at = t == pieces ? n : std::max(from, t * n / pieces);
            // Moves the cut on until the two tasks share no block; otherwise each would write back
            // its own copy of the block and undo the other's changes. With fields 8 bytes wide at
            // 65532 and 65600, the first ends at 65540, inside the second's block, so the cut
            // cannot fall between them. This needs the changes in entry order, which merging the
            // parts in order gives.
            while (at > from && at < n &&
                   !(start(at - 1) / block < start(at) / block && start(at - 1) + width <= start(at) / block * block))
                ++at;
            // Moving a cut can use up the pieces that follow; those are empty and make no task.
            if (at > from) tasks.push_back({part, from, at, 0});
            from = at;
        }
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> patched{0};
    auto runTask = [&](Task& task) {
        BlockPatcher patch(files[task.part].Get(), faults);
        std::array<uint8_t, 32> bytes{};
        for (size_t i = task.from; i < task.to && !task.error; ++i) {
            const ValueChange& c = out.changes[i];
            const int64_t at = offsetOf(task.part, c.entry, kPlaces[task.part]);
            if (task.part == 0)
                task.error = patch.Patch(at, field(mainpart::Value, c.NewValue(), bytes));
            else if (task.part == 1)
                task.error = patch.Patch(at, updateBytes);
            else
                task.error =
                    patch.Patch(at, field(detailpart::ValueChange, ValueChangeText(c.OldValue(), c.NewValue()), bytes));
            // Counts in steps of 4096 to keep the threads off the shared counter, so progress is
            // approximate. A stopped task returns without flushing, which is fine because the
            // journal is rolled back after a stop.
            if ((i & 4095) == 4095) {
                patched += 4096;
                if (stop) return;
            }
        }
        if (!task.error) task.error = patch.Flush();
    };
    bool cancelled = false;
    // The number of field writes in all files. Since n is above zero here, units / n is the number
    // of files and scales `patched` back to changes: with 3 files, 10000 changes and 12288 writes,
    // progress stands at 14096 of 20000.
    const uint64_t units = static_cast<uint64_t>(n) * static_cast<uint64_t>(used[0] + used[1] + used[2]);
    if (faults || tasks.size() <= 1) {
        for (Task& task : tasks) {
            runTask(task);
            if (task.error) break;
            if (progress && !progress(n + patched / (units / n), 2 * n)) {
                cancelled = true;
                break;
            }
        }
    } else {
        cardcat::io::ShareGuards shared;  // a test's guards see every write, whichever thread makes it
        std::atomic<size_t> nextTask{0};
        std::atomic<size_t> running{0};
        {
            std::vector<std::jthread> threads;
            const size_t workers = std::min(tasks.size(), pieces);
            // Set before the first thread starts; counted up by the workers themselves, it could
            // still be zero when the waiting loop first looks, and that loop would end too early.
            running = workers;
            for (size_t w = 0; w < workers; ++w)
                threads.emplace_back([&] {
                    cardcat::io::AdoptGuards adopt(shared);
                    // Each worker takes the next task number until none are left. `stop` is tested
                    // first, so no new task begins after an error or a cancellation.
                    for (size_t t; !stop && (t = nextTask++) < tasks.size();) {
                        runTask(tasks[t]);
                        if (tasks[t].error) stop = true;
                    }
                    --running;
                });
            // This thread alone calls `progress` here, so the callback is not run by several
            // workers at once. Leaving the surrounding block joins the threads, so the task errors
            // are read after the workers have ended.
            while (running > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (!stop && progress && !progress(n + patched / (units / n), 2 * n)) {
                    cancelled = true;
                    stop = true;
                }
            }
        }
    }
    // An error is reported ahead of a cancellation. If several tasks failed, the first in task
    // order is named, not the first in time.
    for (const Task& task : tasks)
        if (task.error) {
            failedPart = task.part;
            return failed(task.error);
        }
    if (cancelled || stop) {
        journal.RollBack();
        return fail(Outcome::Cancelled, "Price update stopped; nothing was changed.");
    }
    // The answer is ignored: the writes are done and the commit follows, so it is too late to
    // cancel.
    if (progress) progress(2 * n, 2 * n);
    failedPart = 0;
    // A commit that fails is rolled back like a failed write, and the catalog file is the one
    // named.
    if (int e = journal.Commit()) return failed(e);
    result.entries = out.changes.size();
    result.message = summary;
    return result;
}

std::vector<std::string> RevalueLines(const RevalueResult& r, bool dryRun) {
    std::vector<std::string> lines;
    ForEachRevalueLine(r, dryRun, [&](const std::string& line) { lines.push_back(line); });
    return lines;
}

void ForEachRevalueLine(const RevalueResult& r, bool dryRun, const std::function<void(const std::string&)>& put) {
    // Lets the code below use push_back while each line goes straight to `put`. The line buffer is
    // used again for the next change, so a callback that keeps a line must copy it, as
    // RevalueLines does.
    struct Lines {
        const std::function<void(const std::string&)>& put;
        void push_back(const std::string& line) { put(line); }
    } lines{put};
    // One line a change, made in one buffer: a large update lists many.
    std::string line;
    for (const ValueChange& c : r.changes) {
        char number[24];
        line.assign("#");
        line.append(number, std::to_chars(number, number + sizeof number, c.entry).ptr);
        // Pads the number to ten characters, with at least one space after it: "#7" gets eight
        // spaces, and a number that fills the column still gets one.
        line.resize(std::max<size_t>(line.size() + 1, 10), ' ');
        const std::string_view name = c.Name().substr(0, 24);
        line += name;
        // The name was cut to 24 characters, so this adds from 1 to 25 spaces and the values line
        // up.
        line.append(24 - name.size() + 1, ' ');
        AppendMoney(line, c.OldValue());
        line += " -> ";
        AppendMoney(line, c.NewValue());
        line += " (";
        // Zero also gets a plus sign, as when only the way a value is written has changed.
        if (c.newAmount - c.oldAmount >= 0) line += '+';
        line += Dollars(c.newAmount - c.oldAmount);
        line += ')';
        lines.push_back(line);
    }
    for (const auto& [entry, numbers] : r.ambiguous) {
        std::string s = "#" + std::to_string(entry) + " is named by lines";
        for (uint64_t n : numbers) s += " " + std::to_string(n);
        lines.push_back(s + "; left as it is");
    }
    if (!r.unmatchedLines.empty()) {
        std::string s = "Lines naming no active entry:";
        for (size_t i = 0; i < r.unmatchedLines.size() && i < MaxNotes; ++i)
            s += " " + std::to_string(r.unmatchedLines[i]);
        if (r.unmatchedLines.size() > MaxNotes) s += " ...";
        lines.push_back(s);
    }
    if (r.unnamedEntries) {
        std::string s = Counted(r.unnamedEntries, "active entry", "active entries") + " named by no line:";
        for (int64_t e : r.firstUnnamed) s += " #" + std::to_string(e);
        // Revalue keeps at most MaxNotes entry numbers but counts all of them, so a higher count
        // means that some are not listed.
        if (r.unnamedEntries > r.firstUnnamed.size()) s += " ...";
        lines.push_back(s);
    }
    if (r.unchanged) lines.push_back(Counted(r.unchanged, "value was", "values were") + " already the same.");
    // Always the last line, even when nothing changed.
    lines.push_back(std::string(dryRun ? "Would be: " : "Total value: ") + Dollars(r.totalBefore) + " before, " +
                    Dollars(r.totalAfter) + " after.");
}

}  // namespace cardcat::exchange
