/*
 * Reads a catalog's main, investor and detail files in step, by entry number, and spreads that
 * reading over threads. An EntryReader keeps one block per file, all starting at the same entry,
 * so a single position serves the three parts; Fill replaces the blocks when that position passes
 * their end. ScanEntries cuts the catalog into a few long ranges worked on independently, while
 * FormatEntriesInOrder cuts it into many short chunks whose text is put back in order through a
 * ring of slots. Both open a separate reader for each range or chunk, so the threads share no read
 * position or buffer.
 */
#include "exchange/Entries.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "data/Records.h"

namespace cardcat::exchange {

namespace {
// Equal to the chunk length in FormatEntriesInOrder, so one Fill serves a whole chunk there.
constexpr int64_t kBlockRecords = 4096;
}

int EntryReader::Open(const StoredCatalog& cat, bool investor, bool detail, std::string& why) {
    const std::string* names[3] = {&cat.names.CatalogName, &cat.names.InvestorFile, &cat.names.DetailFile};
    const size_t lengths[3] = {MainPartSize, InvestorPartSize, DetailPartSize};
    const bool wanted[3] = {true, investor, detail};
    for (int i = 0; i < 3; ++i) {
        Part& p = parts_[i];
        p.wanted = wanted[i];
        p.name = *names[i];
        p.length = lengths[i];
        if (!p.wanted) continue;
        std::filesystem::path path;
        int e = cat.paths.Resolve(p.name, path);
        if (!e) e = io::OpenRead(path, p.fd, true);
        if (e) {
            // The error stays in the reader too, so Next, Ahead and NextBlock return false after a
            // failed Open.
            why = why_ = io::Describe(p.name, e);
            return error_ = e;
        }
        p.block.resize(static_cast<size_t>(kBlockRecords) * p.length);
    }
    // Rounds up: two full records and one byte more give 3 entries. The main file alone decides
    // the count, however long the other two are.
    count_ = parts_[0].fd.IsOpen() ? (io::FileSize(parts_[0].fd.Get()) + static_cast<int64_t>(MainPartSize) - 1) /
                                         static_cast<int64_t>(MainPartSize)
                                   : 0;
    return 0;
}

// Callers make sure next_ <= count_ first, so at least one record is asked for. After a failure
// the block fields already describe the unread block, but error_ keeps every later call from using
// them.
bool EntryReader::Fill() {
    blockFirst_ = next_;
    blockCount_ = std::min(kBlockRecords, count_ - next_ + 1);
    for (Part& p : parts_) {
        if (!p.wanted) continue;
        const size_t want = static_cast<size_t>(blockCount_) * p.length;
        size_t got = 0;
        if (p.fd.IsOpen()) {
            // Entry numbers start at 1 and file offsets at 0: a block starting at entry 4097 is
            // read from record offset 4096.
            if (int e = io::ReadAt(p.fd.Get(), p.block.data(), want, (blockFirst_ - 1) * static_cast<int64_t>(p.length),
                                   got)) {
                error_ = e;
                why_ = io::Describe(p.name, e);
                return false;
            }
        }
        // The buffer is reused, so whatever the read did not reach must be cleared, or entries
        // past the end of a shorter file would show the previous block's bytes.
        std::fill(p.block.begin() + static_cast<std::ptrdiff_t>(got),
                  p.block.begin() + static_cast<std::ptrdiff_t>(want), uint8_t{0});
    }
    return true;
}

// Call it after Open, which sets the count it narrows. Emptying the block makes the next call read
// from the new position. Count() afterwards gives the last entry number of the range, not its
// length.
void EntryReader::Limit(int64_t first, int64_t last) {
    next_ = std::max<int64_t>(first, 1);
    blockFirst_ = next_;
    blockCount_ = 0;
    count_ = std::min(count_, last);
}

size_t PartsSideBySide(uint64_t amount, uint64_t minPart) {
    // hardware_concurrency may return 0 when it cannot tell; the clamp needs an upper bound of at
    // least 1.
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<size_t>(std::clamp<uint64_t>(amount / minPart, 1, std::min<uint64_t>(cores, 8)));
}

int ScanEntries(const StoredCatalog& cat, bool investor, bool detail, ParallelScan& scan,
                const std::function<void(size_t part, EntryReader& reader, ParallelScan& scan)>& work,
                const ProgressFn& progress, std::string& why) {
    // Opened only to learn the count, and to report an unreadable file before any thread starts.
    EntryReader probe;
    if (int e = probe.Open(cat, investor, detail, why)) return e;
    const int64_t total = probe.Count();
    // A part of at least 128k entries (13 MB of the catalog file).
    scan.parts = PartsSideBySide(static_cast<uint64_t>(total), uint64_t{1} << 17);
    std::vector<EntryReader> readers(scan.parts);
    for (size_t i = 0; i < scan.parts; ++i) {
        if (int e = readers[i].Open(cat, investor, detail, why)) return e;
        // Rounded up so that no entry is left over: 300000 entries make 2 parts of 150000, the
        // second starting at 150001. An empty catalog gives one part with the range 1 to 0, which
        // ends at once.
        const int64_t per = (total + static_cast<int64_t>(scan.parts) - 1) / static_cast<int64_t>(scan.parts);
        readers[i].Limit(static_cast<int64_t>(i) * per + 1, std::min(total, static_cast<int64_t>(i + 1) * per));
    }
    std::mutex m;
    std::condition_variable finished;
    size_t running = scan.parts;
    {
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < scan.parts; ++i)
            threads.emplace_back([&, i] {
                work(i, readers[i], scan);
                std::lock_guard lock(m);
                --running;
                finished.notify_one();
            });
        std::unique_lock lock(m);
        while (running > 0) {
            // The timeout sets the pace of progress reports; an early or spurious wake-up is
            // harmless because the loop tests `running` again.
            finished.wait_for(lock, std::chrono::milliseconds(20));
            if (progress && !scan.stop) {
                // The callback runs unlocked so that a slow one does not hold up parts that are
                // finishing.
                lock.unlock();
                if (!progress(scan.done.load(), static_cast<uint64_t>(total))) {
                    scan.stop = true;
                    scan.cancelled = true;
                }
                lock.lock();
            }
        }
    }
    // Reached only after the jthreads have joined, so the readers can be examined without the
    // lock. A cancelled scan also returns 0 here; callers tell it apart by scan.cancelled.
    for (EntryReader& r : readers)
        if (r.Error()) {
            why = r.Why();
            return r.Error();
        }
    return 0;
}

int FormatEntriesInOrder(
    const StoredCatalog& cat, bool investor, bool detail,
    const std::function<void(EntryReader& reader, std::string& text, uint64_t& count)>& format,
    const std::function<bool(std::string& text, uint64_t count, uint64_t done, uint64_t total)>& take, bool& stopped,
    std::string& why) {
    stopped = false;
    EntryReader probe;
    if (int e = probe.Open(cat, investor, detail, why)) return e;
    const int64_t total = probe.Count();
    // Chunks of 4096 entries (under a megabyte of text), as many in the works
    // as there are cores and two more.
    constexpr int64_t kChunk = 1 << 12;
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t inFlight = std::min<size_t>(cores, 8) + 2;
    struct Chunk {
        std::string text, why;
        uint64_t count = 0;
        int error = 0;
        bool ready = false;
    };
    // At least one chunk, so an empty catalog still calls `format` and `take` once, with 0 of 0
    // done. 10000 entries make 3 chunks, reported as 4096, 8192 and 10000 done.
    const int64_t chunks = std::max<int64_t>(1, (total + kChunk - 1) / kChunk);
    std::vector<Chunk> ring(inFlight);
    std::mutex m;
    std::condition_variable changed;
    int64_t next = 0;    // the next chunk a worker takes
    int64_t handed = 0;  // the chunks handed to `take`
    bool quit = false;
    auto worker = [&] {
        std::unique_lock lock(m);
        while (true) {
            // A chunk is taken once its place in the ring is free again.
            changed.wait(lock,
                         [&] { return quit || next >= chunks || next < handed + static_cast<int64_t>(inFlight); });
            if (quit || next >= chunks) return;
            const int64_t k = next++;
            lock.unlock();
            // Reading and formatting happen outside the lock, into a local chunk; only the move
            // into the ring is guarded.
            Chunk c;
            EntryReader reader;
            std::string readWhy;
            c.error = reader.Open(cat, investor, detail, readWhy);
            if (!c.error) {
                reader.Limit(k * kChunk + 1, std::min(total, (k + 1) * kChunk));
                format(reader, c.text, c.count);
                c.error = reader.Error();
                readWhy = reader.Why();
            }
            c.why = std::move(readWhy);
            c.ready = true;
            lock.lock();
            // Chunks under way always span fewer than inFlight + 1 consecutive numbers, so no two
            // share a slot. With 6 slots, chunk 7 goes to slot 1 once chunk 1 has been handed
            // over.
            ring[static_cast<size_t>(k) % inFlight] = std::move(c);
            // Workers and the calling thread wait on the same variable for different conditions,
            // so waking just one could wake the wrong one.
            changed.notify_all();
        }
    };
    int error = 0;
    {
        std::vector<std::jthread> threads;
        const size_t workers =
            static_cast<size_t>(std::min<int64_t>(chunks, static_cast<int64_t>(std::min<size_t>(cores, 8))));
        for (size_t i = 0; i < workers; ++i) threads.emplace_back(worker);
        // Declared after `threads`, so it is released before they are joined; workers need the
        // mutex to finish.
        std::unique_lock lock(m);
        while (handed < chunks) {
            Chunk& slot = ring[static_cast<size_t>(handed) % inFlight];
            changed.wait(lock, [&] { return slot.ready; });
            Chunk c = std::move(slot);
            // Moving a chunk leaves its `ready` flag set, so the slot is reset, or the chunk that
            // uses it next would seem finished too early.
            slot = Chunk{};
            lock.unlock();
            if (c.error) {
                error = c.error;
                why = c.why;
            } else if (!take(c.text, c.count, static_cast<uint64_t>(std::min(total, (handed + 1) * kChunk)),
                             static_cast<uint64_t>(total))) {
                stopped = true;
            }
            lock.lock();
            // Counted only after `take` returns, so a slow consumer holds the workers back instead
            // of letting text pile up.
            ++handed;
            if (error || stopped) quit = true;
            changed.notify_all();  // a place in the ring is free, or the end
            if (quit) break;
        }
    }
    return error;
}

// Does not move next_, so Next still hands out the same entries. With a block starting at 4097 and
// three entries taken from it, 4093 remain.
bool EntryReader::Ahead(const uint8_t*& main, size_t& count) {
    count = 0;
    if (error_ || next_ > count_) return false;
    if (next_ >= blockFirst_ + blockCount_ && !Fill()) return false;
    const auto at = static_cast<size_t>(next_ - blockFirst_);
    main = parts_[0].block.data() + at * MainPartSize;
    count = static_cast<size_t>(blockFirst_ + blockCount_ - next_);
    return true;
}

bool EntryReader::NextBlock(int64_t& first, size_t& count, const uint8_t*& main, const uint8_t*& investor,
                            const uint8_t*& detail) {
    if (!Ahead(main, count)) return false;
    // Worked out after Ahead, which may have read a new block and moved blockFirst_.
    const auto at = static_cast<size_t>(next_ - blockFirst_);
    investor = parts_[1].wanted ? parts_[1].block.data() + at * InvestorPartSize : nullptr;
    detail = parts_[2].wanted ? parts_[2].block.data() + at * DetailPartSize : nullptr;
    first = next_;
    next_ += static_cast<int64_t>(count);
    return true;
}

bool EntryReader::Next(int64_t& entry, const uint8_t*& main, const uint8_t*& investor, const uint8_t*& detail) {
    if (error_ || next_ > count_) return false;
    if (next_ >= blockFirst_ + blockCount_ && !Fill()) return false;
    const auto at = static_cast<size_t>(next_ - blockFirst_);
    main = parts_[0].block.data() + at * MainPartSize;
    investor = parts_[1].wanted ? parts_[1].block.data() + at * InvestorPartSize : nullptr;
    detail = parts_[2].wanted ? parts_[2].block.data() + at * DetailPartSize : nullptr;
    entry = next_++;
    return true;
}

}  // namespace cardcat::exchange
