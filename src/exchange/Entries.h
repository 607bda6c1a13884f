// Reading a catalog's entries in entry-number order, in large blocks: the
// MainPart of every record of the catalog file and, where the level uses
// them, the InvestorPart and DetailPart of the same number (zero bytes past
// the end of a shorter file, as the catalog program reads them).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/Exchange.h"

namespace cardcat::exchange {

class EntryReader {
public:
    // Opens the files for reading only; a missing file holds no records. 0 or
    // an error number, with the message in `why`.
    int Open(const StoredCatalog& cat, bool investor, bool detail, std::string& why);

    // Entries in the catalog file (a trailing partial record counts as one).
    int64_t Count() const { return count_; }

    // The next entry, or false at the end or on a failure (see Error()). The
    // pointers stay valid until the next call; `investor` and `detail` are
    // null for the parts that were not asked for.
    bool Next(int64_t& entry, const uint8_t*& main, const uint8_t*& investor, const uint8_t*& detail);
    // The MainParts of the entries Next hands out from here on without
    // another read: `count` records one after another from `main`, the
    // first of them the next entry (none at the end or after a failure;
    // a block is read when none is left of the last).
    bool Ahead(const uint8_t*& main, size_t& count);
    // The rest of the current block (or the next block) at once: `count`
    // entries from `first`, their parts one after another from `main`,
    // `investor` and `detail` (null for the parts not asked for). False at
    // the end or on a failure.
    bool NextBlock(int64_t& first, size_t& count, const uint8_t*& main, const uint8_t*& investor,
                   const uint8_t*& detail);
    // Hands out only the entries from `first` to `last` (within the file).
    void Limit(int64_t first, int64_t last);
    int Error() const { return error_; }
    const std::string& Why() const { return why_; }

private:
    struct Part {
        io::Fd fd;
        std::string name;
        size_t length = 0;
        std::vector<uint8_t> block;
        bool wanted = false;
    };
    bool Fill();

    Part parts_[3];
    int64_t count_ = 0;
    int64_t next_ = 1;        // entry number of the next record handed out
    int64_t blockFirst_ = 1;  // entry number of the block's first record
    int64_t blockCount_ = 0;
    int error_ = 0;
    std::string why_;
};

// How many parts side by side `amount` of work is cut into: one for each
// `minPart` of it (below that a thread costs more than it saves), at most
// one a core and eight in all, and at least one.
size_t PartsSideBySide(uint64_t amount, uint64_t minPart);

// fn(part) for every part of `parts`, each on a thread of its own but the
// first, which runs on the calling thread; returns when all have.
template <class Fn>
void RunParts(size_t parts, Fn&& fn) {
    std::vector<std::jthread> threads;
    for (size_t k = 1; k < parts; ++k) threads.emplace_back([&fn, k] { fn(k); });
    fn(size_t{0});
}

// A pass over every entry of a large catalog split into parts, each read
// and worked through on a thread of its own (the parts ascend: part 0 holds
// the first entries). `work(part, reader, stop)` reads its part through its
// own reader and returns when it has read it all or `stop` is set. The
// calling thread meanwhile reports progress (entries read of all); a
// progress that returns false sets `stop` and the scan ends Cancelled.
// `parts` is how many parts there were (one for a small catalog). The
// result: 0, or the first part's reader error with its message in `why`.
struct ParallelScan {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> done{0};  // entries read by all parts
    size_t parts = 1;
    bool cancelled = false;
};
int ScanEntries(const StoredCatalog& cat, bool investor, bool detail, ParallelScan& scan,
                const std::function<void(size_t part, EntryReader& reader, ParallelScan& scan)>& work,
                const ProgressFn& progress, std::string& why);

// The entries of a catalog turned into text in chunks on several threads,
// each chunk handed to `take` on the calling thread in entry order (never
// more than a few chunks held at once, whatever the catalog's size).
// `format(reader, text, count)` reads all of its chunk through `reader`,
// appending to `text` and counting in `count` what it wrote; `take(text,
// count, done, total)` gets each chunk with the entries read so far, and
// returns false to stop (then `stopped` is set). The result: 0, or a
// reader's error with its message in `why`.
int FormatEntriesInOrder(
    const StoredCatalog& cat, bool investor, bool detail,
    const std::function<void(EntryReader& reader, std::string& text, uint64_t& count)>& format,
    const std::function<bool(std::string& text, uint64_t count, uint64_t done, uint64_t total)>& take, bool& stopped,
    std::string& why);

}  // namespace cardcat::exchange
