// What the index build and the index check share: small file helpers, the
// key sorter (keys of one slot sorted in bounded memory, with sorted runs in
// anonymous files when the memory is full) and the one-pass catalog scan.
// Inside the index folder only.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "data/Records.h"
#include "platform/ErrorSink.h"
#include "platform/Io.h"

namespace cardcat::keysort {

namespace fs = std::filesystem;

inline constexpr std::size_t kWriteBlock = std::size_t{256} << 10;
inline constexpr std::size_t kMinMergeBlock = std::size_t{64} << 10;

// The program's one write and read loops (platform/Io.h); 0 or the
// program's error number.
inline int WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    return cardcat::io::WriteStream(fd, data, size);
}

inline int ReadAt(int fd, std::uint8_t* data, std::size_t size, off_t at, std::size_t& got) {
    return cardcat::io::ReadAt(fd, data, size, at, got);
}

// "the disk is full (error 61)": an error number in the program's words.
inline std::string ErrorText(int error) {
    return std::string(ErrorWords(error)) + " (error " + std::to_string(error) + ")";
}

// A file with no name in `folder`, gone when closed: the sorted runs.
inline int OpenAnonymous(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string tmpl = (folder / ".cardcat-sort-XXXXXX").string();
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(tmpl.c_str());
    return fd;
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    int get() const { return fd_; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes and reports the close's own error (delayed write errors).
    int Close() {
        if (fd_ < 0) return 0;
        const int r = ::close(fd_);
        fd_ = -1;
        return r == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};

// The keys of one slot, sorted in bounded memory. Keys are added in
// entry-number order; Next gives them back ordered by key bytes and, for
// equal keys, by entry number.
class KeySorter {
public:
    virtual ~KeySorter() = default;
    // Room for `expected` keys, as far as the memory allows.
    virtual void Expect(std::uint64_t expected) = 0;
    virtual bool Add(const std::uint8_t* key, std::uint32_t record) = 0;
    // After the last Add: sorts what is in memory and, when runs were
    // spilled, spills it too and gets ready to merge.
    virtual bool Finish() = 0;
    // The next key in order; false at the end or on a failure.
    virtual bool Next(const std::uint8_t*& key, std::uint32_t& record) = 0;
    virtual std::uint64_t Count() const = 0;
    virtual std::uint64_t Runs() const = 0;
    // Why Add, Finish or Next failed.
    virtual const std::string& Error() const = 0;
};

// Each key is held as W big-endian words (zero-padded), so comparing two keys
// is comparing W numbers: no byte loop, no call.
template <unsigned W>
class WordSorter final : public KeySorter {
public:
    struct Item {
        std::uint64_t word[W];
        std::uint32_t record;
    };
    static constexpr std::size_t kItemBytes = sizeof(Item);

    WordSorter(unsigned keyLength, std::size_t budget, fs::path folder, std::string name)
        : k_(keyLength), folder_(std::move(folder)), name_(std::move(name)) {
        capacity_ = memoryItems_ = std::max<std::size_t>(1024, budget / kItemBytes);
    }

    ~WordSorter() override {
        if (spiller_.joinable()) spiller_.join();
    }

    // When the keys will not all fit, the memory is cut in two halves: one
    // takes keys while the other is sorted and written out as a run by a
    // thread of its own, so the sorting of the runs goes on beside the scan
    // (and beside the other slots' sorting) instead of stopping it.
    void Expect(std::uint64_t expected) override {
        if (expected > capacity_) capacity_ = std::max<std::size_t>(1024, capacity_ / 2);
        items_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, expected)));
    }

    bool Add(const std::uint8_t* key, std::uint32_t record) override {
        if (items_.size() == capacity_ && !SpillBeside()) return false;
        Item it;
        for (unsigned w = 0; w < W; ++w) {
            std::uint64_t v = 0;
            for (unsigned b = 0; b < 8; ++b) {
                const unsigned i = w * 8 + b;
                v = (v << 8) | (i < k_ ? key[i] : 0u);
            }
            it.word[w] = v;
        }
        it.record = record;
        items_.push_back(it);
        ++count_;
        return true;
    }

    std::uint64_t Count() const override { return count_; }
    std::uint64_t Runs() const override { return runs_.size(); }
    const std::string& Error() const override { return error_; }

    bool Finish() override {
        if (!WaitForSpill()) return false;
        std::vector<Item>().swap(spilling_);  // its memory goes to the merge
        if (runs_.empty()) {
            SortItems(items_);
            return true;
        }
        if (!items_.empty() && !Spill(items_)) return false;
        std::vector<Item>().swap(items_);
        // The whole sort memory, both halves, is read buffers now: one large
        // sequential read a run at a time.
        const std::size_t block =
            std::max(kMinMergeBlock, (memoryItems_ * kItemBytes) / runs_.size()) / RowSize() * RowSize();
        for (Run& r : runs_) {
            r.buffer.resize(block);
            if (!Refill(r)) return false;
        }
        BuildTree();
        return true;
    }

    bool Next(const std::uint8_t*& key, std::uint32_t& record) override {
        if (runs_.empty()) {
            if (next_ >= items_.size()) return false;
            const Item& it = items_[next_++];
            ExpandKey(it, current_);
            key = current_;
            record = it.record;
            return true;
        }
        const std::size_t w = tree_[0];
        Run& r = runs_[w];
        if (r.Done()) return false;
        std::memcpy(current_, r.Row(), k_);
        std::memcpy(&record, r.Row() + k_, 4);
        key = current_;
        r.pos += RowSize();
        if (r.Done() && !Refill(r)) return false;
        Replay(w);
        return true;
    }

private:
    struct Run {
        Fd fd;
        off_t size = 0;
        off_t read = 0;
        std::vector<std::uint8_t> buffer;
        std::size_t pos = 0;
        std::size_t end = 0;
        const std::uint8_t* Row() const { return buffer.data() + pos; }
        bool Done() const { return pos >= end; }  // after a refill: the run is used up
    };

    // Whether run a's next row comes before run b's (by key, then record
    // number); a run used up comes after every other.
    bool Before(std::size_t a, std::size_t b) const {
        const Run& x = runs_[a];
        const Run& y = runs_[b];
        if (x.Done()) return false;
        if (y.Done()) return true;
        const int c = std::memcmp(x.Row(), y.Row(), k_);
        if (c != 0) return c < 0;
        std::uint32_t rx = 0, ry = 0;
        std::memcpy(&rx, x.Row() + k_, 4);
        std::memcpy(&ry, y.Row() + k_, 4);
        return rx < ry;
    }

    // The merge is a tree of losers over the runs: tree_[0] is the run whose
    // row comes next, tree_[1 .. n-1] the loser of each match on the way up,
    // run i playing from leaf n + i. Taking a row replays one path: log2(n)
    // compares a row.
    void BuildTree() {
        const std::size_t n = runs_.size();
        tree_.assign(n, 0);
        std::vector<std::size_t> winner(2 * n);
        for (std::size_t i = 0; i < n; ++i) winner[n + i] = i;
        for (std::size_t p = n - 1; p >= 1; --p) {
            const std::size_t a = winner[2 * p], b = winner[2 * p + 1];
            const bool aFirst = Before(a, b);
            winner[p] = aFirst ? a : b;
            tree_[p] = aFirst ? b : a;
        }
        tree_[0] = n == 1 ? 0 : winner[1];
    }

    void Replay(std::size_t run) {
        const std::size_t n = runs_.size();
        std::size_t w = run;
        for (std::size_t p = (n + run) / 2; p >= 1; p /= 2) {
            if (Before(tree_[p], w)) std::swap(tree_[p], w);
        }
        tree_[0] = w;
    }

    std::size_t RowSize() const { return k_ + 4; }

    bool Fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }
    bool FailOs(const std::string& what, int error) { return Fail(what + ": " + ErrorText(error)); }

    void ExpandKey(const Item& it, std::uint8_t* out) const {
        for (unsigned i = 0; i < k_; ++i) out[i] = static_cast<std::uint8_t>(it.word[i / 8] >> (56 - 8 * (i % 8)));
    }

    void SortItems(std::vector<Item>& items) {
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
            for (unsigned w = 0; w < W; ++w)
                if (a.word[w] != b.word[w]) return a.word[w] < b.word[w];
            return a.record < b.record;
        });
        next_ = 0;
    }

    // Waits for the run being written beside the scan; false when writing it
    // failed.
    bool WaitForSpill() {
        if (spiller_.joinable()) spiller_.join();
        if (!spillError_.empty()) return Fail(spillError_);
        return true;
    }

    // Hands the full half of the memory to a thread that sorts it and writes
    // it out as a run, and goes on in the other half. Without a thread to be
    // had, the run is written here and now.
    bool SpillBeside() {
        if (!WaitForSpill()) return false;
        spilling_.swap(items_);
        items_.clear();
        items_.reserve(capacity_);
        try {
            spiller_ = std::thread([this] {
                std::string error;
                try {
                    if (!Spill(spilling_)) error = error_;
                } catch (const std::exception& e) {
                    error = std::string("cannot sort the keys of ") + name_ + ": " + e.what();
                }
                spilling_.clear();
                spillError_ = error;
            });
        } catch (const std::system_error&) {
            if (!Spill(spilling_)) return false;
        }
        return true;
    }

    // Sorts `items` and writes them out as one run.
    bool Spill(std::vector<Item>& items) {
        SortItems(items);
        Run run;
        run.fd.Reset(OpenAnonymous(folder_));
        if (run.fd.get() < 0) return FailOs("cannot make a sort file in " + folder_.string(), MapOsError(errno));
        std::vector<std::uint8_t> out;
        out.reserve(kWriteBlock + RowSize());
        for (const Item& it : items) {
            const std::size_t at = out.size();
            out.resize(at + RowSize());
            ExpandKey(it, out.data() + at);
            std::memcpy(out.data() + at + k_, &it.record, 4);
            if (out.size() >= kWriteBlock) {
                if (const int err = WriteAll(run.fd.get(), out.data(), out.size()))
                    return FailOs("cannot write a sort file for " + name_, err);
                run.size += static_cast<off_t>(out.size());
                out.clear();
            }
        }
        if (const int err = WriteAll(run.fd.get(), out.data(), out.size()))
            return FailOs("cannot write a sort file for " + name_, err);
        run.size += static_cast<off_t>(out.size());
        runs_.push_back(std::move(run));
        items.clear();
        return true;
    }

    bool Refill(Run& r) {
        std::size_t got = 0;
        const std::size_t want = std::min<std::size_t>(r.buffer.size(), static_cast<std::size_t>(r.size - r.read));
        if (const int err = ReadAt(r.fd.get(), r.buffer.data(), want, r.read, got))
            return FailOs("cannot read a sort file for " + name_, err);
        if (got != want) return Fail("a sort file for " + name_ + " ended early");
        r.read += static_cast<off_t>(got);
        r.pos = 0;
        r.end = got;
        return true;
    }

    unsigned k_;
    fs::path folder_;
    std::string name_;
    std::size_t capacity_ = 0;     // keys held before a run is spilled
    std::size_t memoryItems_ = 0;  // keys the whole sort memory holds
    std::vector<Item> items_;
    std::size_t next_ = 0;
    std::uint64_t count_ = 0;
    std::vector<Run> runs_;       // not moved once the heap points into it; the spill thread's while it runs
    std::vector<Item> spilling_;  // the half being written out as a run
    std::thread spiller_;
    std::string spillError_;
    std::vector<std::size_t> tree_;  // the merge's tree of losers
    std::uint8_t current_[8 * W] = {};
    std::string error_;
};

// Bytes of sort memory one key of this length takes.
inline std::size_t KeySortBytesPerKey(unsigned keyLength) {
    switch ((keyLength + 7) / 8) {
    case 1: return WordSorter<1>::kItemBytes;
    case 2: return WordSorter<2>::kItemBytes;
    case 3: return WordSorter<3>::kItemBytes;
    default: return WordSorter<4>::kItemBytes;
    }
}

// A sorter for keys of this length (the slots' keys are 8, 15 and 25 bytes;
// up to 32 are held).
inline std::unique_ptr<KeySorter> MakeKeySorter(unsigned keyLength, std::size_t budget, fs::path folder,
                                                std::string name) {
    switch ((keyLength + 7) / 8) {
    case 1: return std::make_unique<WordSorter<1>>(keyLength, budget, std::move(folder), std::move(name));
    case 2: return std::make_unique<WordSorter<2>>(keyLength, budget, std::move(folder), std::move(name));
    case 3: return std::make_unique<WordSorter<3>>(keyLength, budget, std::move(folder), std::move(name));
    default: return std::make_unique<WordSorter<4>>(keyLength, budget, std::move(folder), std::move(name));
    }
}

// Reads the MainPart records of `catalogFile` front to back in large blocks
// and calls onActive(entry, record) for every entry with status 2, and
// progress(entriesRead, entriesTotal) for every entry read; either returning
// false ends the scan. A missing file is a catalog without entries. Returns
// false when the scan failed (`error` says why) or was ended.
template <typename OnActive, typename OnProgress>
bool ScanCatalog(const fs::path& catalogFile, OnActive&& onActive, OnProgress&& progress, std::string& error,
                 std::uint64_t& entriesTotal) {
    entriesTotal = 0;
    Fd fd(::open(catalogFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return progress(0, 0);
        error = "cannot open " + catalogFile.string() + ": " + ErrorText(MapOsError(errno));
        return false;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        error = "cannot read " + catalogFile.string() + ": " + ErrorText(MapOsError(errno));
        return false;
    }
    entriesTotal = static_cast<std::uint64_t>(st.st_size) / MainPartSize;
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    if (!progress(0, entriesTotal)) return false;

    constexpr std::size_t kBlockRecords = 10000;
    std::vector<std::uint8_t> block(kBlockRecords * MainPartSize);
    std::uint64_t entry = 0;
    off_t at = 0;
    for (;;) {
        std::size_t got = 0;
        if (const int err = ReadAt(fd.get(), block.data(), block.size(), at, got)) {
            error = "cannot read " + catalogFile.string() + ": " + ErrorText(err);
            return false;
        }
        at += static_cast<off_t>(got);
        const std::size_t whole = got / MainPartSize;
        for (std::size_t i = 0; i < whole; ++i) {
            ++entry;
            if (!progress(entry, entriesTotal)) return false;
            const std::uint8_t* r = block.data() + i * MainPartSize;
            const int status =
                static_cast<std::int16_t>(r[mainpart::Status.offset] | (r[mainpart::Status.offset + 1] << 8));
            if (status == StatusActive && !onActive(entry, r)) return false;
        }
        if (got < block.size()) break;  // a part record at the end is no entry
    }
    return true;
}

}  // namespace cardcat::keysort
