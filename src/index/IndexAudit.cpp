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
    std::string text(reinterpret_cast<const char*>(key), length);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return "\"" + text + "\"";
}

class Audit {
public:
    Audit(const IndexAuditOptions& options, IndexAuditResult& result) : options_(options), result_(result) {}

    void Disagree(const std::string& text) {
        if (result_.first.size() < options_.keep) result_.first.push_back(text);
        ++result_.disagreements;
    }
    bool Tick(bool force = false) {
        if (stopped_) return false;
        const std::uint64_t done = progress_.entriesRead + progress_.keysWritten;
        if (!force && done < nextReport_) return true;
        nextReport_ = done + std::max<std::uint64_t>(1, options_.progressInterval);
        if (options_.progress && !options_.progress(progress_)) stopped_ = true;
        return !stopped_;
    }
    bool Stopped() const { return stopped_; }
    IndexBuildProgress& Progress() { return progress_; }

private:
    const IndexAuditOptions& options_;
    IndexAuditResult& result_;
    IndexBuildProgress progress_;
    std::uint64_t nextReport_ = 0;
    bool stopped_ = false;
};

// Reads entry `entry`'s MainPart; false when the catalog does not hold it.
bool ReadEntry(int fd, std::uint64_t entry, MainPart& out) {
    std::size_t got = 0;
    if (entry == 0 || fd < 0) return false;
    if (keysort::ReadAt(fd, out.data(), out.size(), static_cast<off_t>((entry - 1) * MainPartSize), got) != 0)
        return false;
    return got == out.size();
}

}  // namespace

IndexAuditResult AuditIndexFiles(const fs::path& catalogFile, const IndexNames& names,
                                 const std::array<fs::path, kIndexSlots>& indexFiles,
                                 const IndexAuditOptions& options) {
    IndexAuditResult result;
    Audit audit(options, result);
    auto finish = [&](std::string failure = {}) {
        result.message = std::move(failure);
        if (audit.Stopped())
            result.outcome = IndexAuditResult::Outcome::Stopped;
        else if (!result.message.empty())
            result.outcome = IndexAuditResult::Outcome::Failed;
        else
            result.outcome =
                result.disagreements == 0 ? IndexAuditResult::Outcome::Agrees : IndexAuditResult::Outcome::Disagrees;
        return result;
    };

    // Half the memory for the catalog's side, half for the file's.
    std::size_t perKeyAll = 0;
    for (const IndexSlotInfo& s : IndexSlots) perKeyAll += keysort::KeySortBytesPerKey(s.keyLength);
    const std::size_t half = options.sortMemoryBytes / 2;
    std::vector<std::unique_ptr<KeySorter>> expected;
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        const unsigned k = IndexSlots[slot].keyLength;
        expected.push_back(keysort::MakeKeySorter(
            k, half / perKeyAll * keysort::KeySortBytesPerKey(k),
            indexFiles[slot].parent_path().empty() ? fs::path(".") : indexFiles[slot].parent_path(),
            names.IndexFileName[slot]));
    }

    std::string error;
    bool sized = false;
    auto onActive = [&](std::uint64_t entry, const std::uint8_t* r) {
        ++result.entries;
        for (int slot = 0; slot < kIndexSlots; ++slot) {
            const std::uint8_t* key = r + IndexSlots[slot].field.offset;
            const unsigned k = IndexSlots[slot].keyLength;
            if (std::all_of(key, key + k, [](std::uint8_t c) { return c == ' '; })) continue;
            if (entry > 0xFFFFFFFFu || !expected[slot]->Add(key, static_cast<std::uint32_t>(entry))) {
                error = expected[slot]->Error().empty() ? "the catalog holds more entries than an index file can number"
                                                        : expected[slot]->Error();
                return false;
            }
        }
        return true;
    };
    auto progress = [&](std::uint64_t read, std::uint64_t total) {
        audit.Progress().entriesRead = read;
        audit.Progress().entriesTotal = total;
        if (!sized) {
            sized = true;
            for (auto& s : expected) s->Expect(total);
            return audit.Tick(true);
        }
        return audit.Tick();
    };
    std::uint64_t total = 0;
    if (!keysort::ScanCatalog(catalogFile, onActive, progress, error, total)) return finish(error);
    for (auto& s : expected) audit.Progress().keysTotal += s->Count();

    keysort::Fd catalog(::open(catalogFile.c_str(), O_RDONLY | O_CLOEXEC));
    IndexEngine engine;
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        const std::string& name = names.IndexFileName[slot];
        const unsigned k = IndexSlots[slot].keyLength;
        KeySorter& want = *expected[slot];
        if (!want.Finish()) return finish(want.Error());

        int handle = 0, status = 0, type = 0, keyLength = 0, keyType = 0;
        std::string expression;
        engine.OpenIndex(handle, status, indexFiles[slot].string(), type, 0, expression, keyLength, keyType, 0);
        if (status == KeyStatusCode::FileNotFound) {
            audit.Disagree(name + ": the index file is missing");
            continue;
        }
        if (status != 0) {
            audit.Disagree(name + ": cannot be opened (" + KeyStatusText(status) + ")");
            continue;
        }
        struct Closer {
            IndexEngine& e;
            int& h;
            ~Closer() {
                int s = 0;
                if (h != 0) e.CloseIndex(h, s);
            }
        } closer{engine, handle};
        if (keyLength != static_cast<int>(k)) {
            audit.Disagree(name + ": keys of " + std::to_string(keyLength) + " characters, not " + std::to_string(k));
            continue;
        }
        IndexCheckReport report;
        engine.CheckIndex(handle, status, report);
        if (status != 0 || !report.problems.empty()) {
            if (status != 0) audit.Disagree(name + ": cannot be checked (" + KeyStatusText(status) + ")");
            for (const std::string& p : report.problems) audit.Disagree(name + ": damaged: " + p);
            continue;
        }

        // The file's side, sorted the same way.
        auto have = keysort::MakeKeySorter(
            k, half / perKeyAll * keysort::KeySortBytesPerKey(k),
            indexFiles[slot].parent_path().empty() ? fs::path(".") : indexFiles[slot].parent_path(), name);
        have->Expect(report.entries);
        std::string key;
        double record = 0;
        bool readable = true;
        for (engine.FindKey(handle, status, key, record, FindMode::Top); status == 0;
             engine.FindKey(handle, status, key, record, FindMode::Next)) {
            if (key.size() != k ||
                !have->Add(reinterpret_cast<const std::uint8_t*>(key.data()), static_cast<std::uint32_t>(record))) {
                if (!have->Error().empty()) return finish(have->Error());
                readable = false;
                break;
            }
        }
        if (!readable || status != KeyStatusCode::NoMoreEntries) {
            audit.Disagree(name + ": cannot be read to the end (" + KeyStatusText(status) + ")");
            continue;
        }
        if (!have->Finish()) return finish(have->Error());

        // One merge of the two sorted sides.
        const std::uint8_t* wk = nullptr;
        const std::uint8_t* hk = nullptr;
        std::uint32_t wr = 0, hr = 0;
        std::vector<std::uint8_t> wkey(k), hkey(k), lastMatch;
        std::uint32_t lastMatchRecord = 0;
        bool wOk = want.Next(wk, wr), hOk = have->Next(hk, hr);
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
                if (c == 0) c = wr < hr ? -1 : wr > hr ? 1 : 0;
            }
            if (c == 0) {
                lastMatch = wkey;
                lastMatchRecord = wr;
            } else if (c < 0) {
                audit.Disagree(name + ": no key " + Quoted(wkey.data(), k) + " for entry " + std::to_string(wr));
            } else {
                MainPart m;
                const bool held = ReadEntry(catalog.get(), hr, m);
                const int entryStatus =
                    held ? static_cast<std::int16_t>(m[mainpart::Status.offset] | (m[mainpart::Status.offset + 1] << 8))
                         : 0;
                const std::string head = name + ": key " + Quoted(hkey.data(), k) + " for entry " + std::to_string(hr);
                if (!held) {
                    audit.Disagree(head + ", which the catalog does not hold");
                } else if (entryStatus != StatusActive) {
                    audit.Disagree(head +
                                   (entryStatus == StatusDeleted ? ", which is deleted" : ", which is not active"));
                } else if (std::memcmp(m.data() + IndexSlots[slot].field.offset, hkey.data(), k) != 0) {
                    audit.Disagree(head + ", which has another " + IndexSlots[slot].expression);
                } else if (lastMatch == hkey && lastMatchRecord == hr) {
                    audit.Disagree(head + " is there twice");
                }
                // Otherwise an all-space key of an entry whose field is empty:
                // the field starts with it, which is all the file promises.
            }
            if (c <= 0) {
                wOk = want.Next(wk, wr);
                if (wOk) std::memcpy(wkey.data(), wk, k);
            }
            if (c >= 0) {
                hOk = have->Next(hk, hr);
                if (hOk) std::memcpy(hkey.data(), hk, k);
                ++audit.Progress().keysWritten;
                if (!audit.Tick()) return finish();
            }
        }
        if (!want.Error().empty()) return finish(want.Error());
        if (!have->Error().empty()) return finish(have->Error());
        expected[slot].reset();
    }
    if (!audit.Tick(true)) return finish();
    return finish();
}

}  // namespace cardcat
