#include "index/IndexBuild.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <system_error>
#include <thread>
#include <vector>

#include "data/Records.h"
#include "index/IndexKeys.h"
#include "index/KeySort.h"
#include "index/NdxFormat.h"
#include "platform/Io.h"
#include "platform/Journal.h"

namespace cardcat {

namespace fs = std::filesystem;

namespace {

using keysort::Fd;
using keysort::KeySorter;
using keysort::kWriteBlock;
using keysort::WriteAll;

using keysort::ErrorText;

// Shared state of one build: the first failure, the stop request, progress.
struct Build : ProgressTicker {
    explicit Build(const IndexBuildOptions& o) : ProgressTicker{o.progress, o.progressInterval}, options(o) {}
    const IndexBuildOptions& options;
    std::string failure;

    bool Failed() const { return stopped || !failure.empty(); }
    bool Fail(std::string text) {
        if (failure.empty()) failure = std::move(text);
        return false;
    }
    bool FailOs(const std::string& what, int error) { return Fail(what + ": " + ErrorText(error)); }
};

// The test seam's write counter, shared by the slots' threads.
class FaultGate {
public:
    explicit FaultGate(FaultPlan* plan) : plan_(plan) {}
    int OnWrite() {
        if (plan_ == nullptr) return 0;
        const std::lock_guard<std::mutex> lock(mutex_);
        return plan_->OnWrite();
    }

private:
    FaultPlan* plan_;
    std::mutex mutex_;
};

// What one slot's thread reports: its first failure. The stop request and
// the count of keys laid out are shared with the thread that shows progress.
struct SlotOutput {
    FaultGate& faults;
    std::atomic<bool>& stop;
    std::atomic<std::uint64_t>& keysWritten;
    std::string error;
    std::uint64_t keys = 0;
    std::uint64_t runs = 0;

    bool Fail(std::string text) {
        if (error.empty()) error = std::move(text);
        return false;
    }
    bool FailOs(const std::string& what, int error) { return Fail(what + ": " + ErrorText(error)); }
};

// Lays out sorted keys bottom-up into an NDX file. The shape of the tree is
// planned from the key count before the first key comes: every page is full
// but the last one or two of each level, and no page above the leaves has
// fewer than two children. Pages are numbered in the order they complete,
// which is the order they are written, so the file is written front to back.
class TreeWriter {
public:
    TreeWriter(SlotOutput& out, const ndx::Layout& layout, int fd, std::string name)
        : slot_(out), l_(layout), fd_(fd), name_(std::move(name)) {}

    void Plan(std::uint64_t keys) {
        keys_ = keys;
        levels_.clear();
        Level leaf;
        leaf.capacity = l_.LeafCapacity();
        leaf.items = keys;
        leaf.pages = keys == 0 ? 1 : (keys + leaf.capacity - 1) / leaf.capacity;
        levels_.push_back(leaf);
        while (levels_.back().pages > 1) {
            Level up;
            up.branch = true;
            up.capacity = l_.BranchCapacity() + 1;  // children of one page
            up.items = levels_.back().pages;
            up.pages = (up.items + up.capacity - 1) / up.capacity;
            levels_.push_back(up);
        }
        for (Level& level : levels_) {
            level.page.assign(ndx::kPageSize, 0);
            level.target = Target(level, 0);
        }
        out_.reserve(kWriteBlock);
        out_.assign(ndx::kPageSize, 0);  // page 0, the header, is written at the end
    }

    bool AddKey(const std::uint8_t* key, std::uint32_t record) { return Push(0, key, record); }

    // After the last key: writes the remaining pages and then the header.
    bool Finish() {
        if (keys_ == 0 && !Emit(levels_[0], 0, nullptr)) return false;
        if (!Flush()) return false;
        std::uint8_t header[ndx::kPageSize] = {};
        ndx::BuildNewHeader(l_, header);
        ndx::StoreHeaderNumbers(l_, header, ndx::HeaderNumbers{root_, nextPage_});
        if (const int error = slot_.faults.OnWrite()) return slot_.FailOs("cannot write " + name_, error);
        if (const int error = io::WriteAt(fd_, header, ndx::kPageSize, 0))
            return slot_.FailOs("cannot write " + name_, error);
        return true;
    }

    std::uint32_t Pages() const { return nextPage_; }

private:
    struct Level {
        bool branch = false;
        unsigned capacity = 0;    // entries (leaves) or children (above) of a full page
        std::uint64_t items = 0;  // entries or children on this level
        std::uint64_t pages = 0;
        std::uint64_t index = 0;  // the page being filled
        unsigned filled = 0;
        unsigned target = 0;  // what the page being filled gets
        std::vector<std::uint8_t> page;
    };

    // Entries (children) of page `i`: full, except that the last page takes
    // the rest, and a last page that would hold one child takes one from the
    // page before it.
    static unsigned Target(const Level& level, std::uint64_t i) {
        if (level.pages == 1) return static_cast<unsigned>(level.items);
        const std::uint64_t rest = level.items - (level.pages - 1) * level.capacity;
        const bool leafOrFine = rest != 1 || !level.branch;
        if (i + 2 < level.pages) return level.capacity;
        if (i + 2 == level.pages) return leafOrFine ? level.capacity : level.capacity - 1;
        return leafOrFine ? static_cast<unsigned>(rest) : 2;
    }

    // Adds an entry to level `at`: a key and record to a leaf, or the page
    // number of a finished child (with its last key) above.
    bool Push(std::size_t at, const std::uint8_t* key, std::uint32_t value) {
        Level& level = levels_[at];
        const unsigned j = level.filled++;
        if (at == 0) {
            ndx::SetEntry(l_, level.page.data(), j, 0, value, key);
        } else if (j + 1 < level.target) {
            ndx::SetEntry(l_, level.page.data(), j, value, 0, key);
        } else {
            ndx::SetChild(l_, level.page.data(), j, value);
        }
        if (level.filled < level.target) return true;
        return Emit(level, at, key);
    }

    // Writes the finished page of `level` and hands it to the level above.
    bool Emit(Level& level, std::size_t at, const std::uint8_t* lastKey) {
        ndx::SetKeyCount(l_, level.page.data(), at == 0 ? level.filled : level.filled - 1);
        const std::uint32_t number = nextPage_++;
        out_.insert(out_.end(), level.page.begin(), level.page.end());
        if (out_.size() >= kWriteBlock && !Flush()) return false;
        std::fill(level.page.begin(), level.page.end(), 0);
        level.filled = 0;
        ++level.index;
        if (level.index < level.pages) level.target = Target(level, level.index);
        if (at + 1 == levels_.size()) {
            root_ = number;
            return true;
        }
        return Push(at + 1, lastKey, number);
    }

    bool Flush() {
        if (out_.empty()) return true;
        if (const int error = slot_.faults.OnWrite()) return slot_.FailOs("cannot write " + name_, error);
        if (const int err = WriteAll(fd_, out_.data(), out_.size())) return slot_.FailOs("cannot write " + name_, err);
        out_.clear();
        return true;
    }

    SlotOutput& slot_;
    const ndx::Layout& l_;
    int fd_;
    std::string name_;
    std::uint64_t keys_ = 0;
    std::vector<Level> levels_;
    std::vector<std::uint8_t> out_;
    std::uint32_t nextPage_ = 1;
    std::uint32_t root_ = 1;
};

// One new index file, under a temporary name beside the one it replaces.
struct NewFile {
    fs::path target;
    fs::path temp;
    Fd fd;
    bool renamed = false;
    ~NewFile() {
        if (!temp.empty() && !renamed) ::unlink(temp.c_str());
    }
};

fs::path FolderOf(const fs::path& file) {
    const fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The new file beside its target, under a temporary name; it takes the mode
// of the file it replaces, and a file that replaces none gets the usual mode
// less the umask.
bool OpenNewFile(SlotOutput& slot, NewFile& f) {
    io::Fd fd;
    fs::path made;
    if (const int error = io::CreateTemporary(f.target, fd, made, nullptr))
        return slot.FailOs("cannot make a file in " + FolderOf(f.target).string(), error);
    f.temp = made;
    f.fd.Reset(fd.Release());
    return true;
}

// Reads the catalog once, handing the keys of every active entry to the
// sorters.
bool ScanCatalog(Build& build, const fs::path& catalogFile, std::vector<std::unique_ptr<KeySorter>>& sorters,
                 std::uint64_t& active) {
    bool sized = false;
    auto onActive = [&](std::uint64_t entry, const std::uint8_t* r) {
        if (entry > 0xFFFFFFFFu) return build.Fail("the catalog holds more entries than an index file can number");
        ++active;
        // The keys as IndexKeys takes them: every key is the start of its
        // field, so it is read in place.
        for (int slot = 0; slot < kIndexSlots; ++slot) {
            const std::uint8_t* key = r + IndexSlots[slot].field.offset;
            const unsigned k = IndexSlots[slot].keyLength;
            if (std::all_of(key, key + k, [](std::uint8_t c) { return c == ' '; })) continue;
            if (!sorters[slot]->Add(key, static_cast<std::uint32_t>(entry))) return build.Fail(sorters[slot]->Error());
        }
        return true;
    };
    auto progress = [&](std::uint64_t read, std::uint64_t total) {
        if (!sized) {
            sized = true;
            build.progress.entriesTotal = total;
            for (auto& sorter : sorters) sorter->Expect(total);
            build.progress.entriesRead = read;
            return build.Tick(true);
        }
        build.progress.entriesRead = read;
        return build.Tick();
    };
    std::string error;
    std::uint64_t total = 0;
    if (!keysort::ScanCatalog(catalogFile, onActive, progress, error, total)) {
        if (!error.empty()) build.Fail(error);
        return false;
    }
    return build.Tick(true);
}

// The three slots' layouts; false (with the failure in `build`) when a key
// length has none.
bool MakeLayouts(Build& build, std::array<ndx::Layout, kIndexSlots>& layouts) {
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        if (!ndx::MakeLayout(ndx::kNdxType, IndexSlots[slot].keyLength, false, IndexSlots[slot].expression,
                             layouts[slot]))
            return build.Fail("no index layout for key length " + std::to_string(IndexSlots[slot].keyLength));
    }
    return true;
}

// One sorter per slot. The sort memory is shared so that every slot holds as
// many keys.
std::vector<std::unique_ptr<KeySorter>> MakeSorters(const std::array<fs::path, kIndexSlots>& indexFiles,
                                                    const IndexBuildOptions& options) {
    std::size_t perKeyAll = 0;
    for (const IndexSlotInfo& s : IndexSlots) perKeyAll += keysort::KeySortBytesPerKey(s.keyLength);
    std::vector<std::unique_ptr<KeySorter>> sorters;
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        const unsigned k = IndexSlots[slot].keyLength;
        const std::size_t share = options.sortMemoryBytes / perKeyAll * keysort::KeySortBytesPerKey(k);
        sorters.push_back(
            keysort::MakeKeySorter(k, share, FolderOf(indexFiles[slot]), indexFiles[slot].filename().string()));
    }
    return sorters;
}

// Sorts one slot's keys and lays them out into its new file, flushed and
// closed. False (with the failure in `out`) on a failure or a stop.
bool WriteSlot(KeySorter& sorter, const ndx::Layout& layout, NewFile& file, SlotOutput& out, bool sync) {
    const std::string name = file.target.filename().string();
    if (!sorter.Finish()) return out.Fail(sorter.Error());
    if (!OpenNewFile(out, file)) return false;
    TreeWriter writer(out, layout, file.fd.get(), name);
    writer.Plan(sorter.Count());
    const std::uint8_t* key = nullptr;
    std::uint32_t record = 0;
    while (sorter.Next(key, record)) {
        if (!writer.AddKey(key, record)) return false;
        ++out.keys;
        if ((out.keys & 1023) == 0) {
            out.keysWritten.fetch_add(1024, std::memory_order_relaxed);
            if (out.stop.load(std::memory_order_relaxed)) return false;
        }
    }
    out.keysWritten.fetch_add(out.keys & 1023, std::memory_order_relaxed);
    if (!sorter.Error().empty()) return out.Fail(sorter.Error());
    if (!writer.Finish()) return false;
    if (out.keys != sorter.Count()) return out.Fail("the keys of " + name + " were not all sorted");
    if (const int error = sync ? io::Sync(file.fd.get()) : 0) return out.FailOs("cannot write " + name, error);
    if (const int err = file.fd.Close()) return out.FailOs("cannot write " + name, MapOsError(err));
    return true;
}

// Each slot is sorted and laid out in its own thread; this thread shows the
// progress and passes on a stop. Anything the progress callback throws goes
// on once the threads are joined.
void WriteSlots(Build& build, const std::array<ndx::Layout, kIndexSlots>& layouts,
                std::vector<std::unique_ptr<KeySorter>>& sorters, std::array<NewFile, kIndexSlots>& files,
                IndexBuildResult& result) {
    const IndexBuildOptions& options = build.options;
    FaultGate faults(options.faults);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> written{0};
    std::vector<SlotOutput> outputs;
    for (int slot = 0; slot < kIndexSlots; ++slot) outputs.push_back(SlotOutput{faults, stop, written, {}, 0, 0});
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    int running = 0;

    auto work = [&](int slot) {
        SlotOutput& out = outputs[slot];
        try {
            WriteSlot(*sorters[slot], layouts[slot], files[slot], out, options.sync);
        } catch (const std::exception& e) {
            // Memory for the sort or the pages ran out: this slot fails,
            // the build fails, nothing is replaced.
            out.Fail("cannot build " + files[slot].target.filename().string() + ": " + e.what());
        }
        out.runs = sorters[slot]->Runs();
        sorters[slot].reset();  // frees the slot's sort memory
        const std::lock_guard<std::mutex> lock(doneMutex);
        --running;
        doneSignal.notify_all();
    };

    std::vector<std::thread> threads;
    std::exception_ptr thrown;
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        {
            const std::lock_guard<std::mutex> lock(doneMutex);
            ++running;
        }
        try {
            threads.emplace_back(work, slot);
        } catch (const std::system_error&) {
            work(slot);  // no thread to be had: this slot here and now
        }
    }
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        while (running > 0) {
            doneSignal.wait_for(lock, std::chrono::milliseconds(40));
            lock.unlock();
            build.progress.keysWritten = written.load(std::memory_order_relaxed);
            try {
                if (!build.Tick()) stop = true;
            } catch (...) {
                thrown = std::current_exception();
                stop = true;
            }
            lock.lock();
        }
    }
    for (std::thread& t : threads) t.join();
    if (thrown) std::rethrow_exception(thrown);
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        result.keys[slot] = outputs[slot].keys;
        result.runs += outputs[slot].runs;
        if (!outputs[slot].error.empty() && !build.stopped) build.Fail(outputs[slot].error);
    }
    build.progress.keysWritten = written.load();
}

// The three finished files over the old ones, as one set of the catalog's
// journal: a failure at any rename leaves the three old files as they were,
// and a kill in the middle is rolled back at the next start.
bool PutInPlace(Build& build, const fs::path& catalogFile, std::array<NewFile, kIndexSlots>& files) {
    const IndexBuildOptions& options = build.options;
    std::optional<Journal> own;
    Journal* journal = options.journal;
    auto fail = [&](const std::string& what, int error) {
        if (own) (void)own->RollBack();
        return build.Fail(what + ": " + std::string(ErrorWords(error)));
    };
    if (!journal) {
        own.emplace(JournalPathFor(catalogFile), Journal::Options{.syncData = options.sync});
        if (const int e = own->Begin("index build")) {
            own.reset();
            // A journal already there is a change another program has open,
            // or one left unfinished that the next start takes back.
            return e == err::PathFileAccess
                       ? build.Fail("another change of the catalog is open or unfinished (" +
                                    JournalPathFor(catalogFile).filename().string() + ")")
                       : fail("cannot note the change in " + JournalPathFor(catalogFile).filename().string(), e);
        }
        journal = &*own;
    }
    for (NewFile& file : files) {
        if (const int e = journal->Replace(file.temp, file.target))
            return fail("cannot note the change in " + journal->Path().filename().string(), e);
        file.renamed = true;  // the journal's now: put in place, or removed when the change is taken back
    }
    if (own) {
        if (const int e = own->PutInPlace(options.faults)) return fail("cannot replace the index files", e);
        if (const int e = own->Commit()) return fail("cannot write " + own->Path().filename().string(), e);
    }
    return true;
}

IndexBuildResult BuildAllThree(const fs::path& catalogFile, const std::array<fs::path, kIndexSlots>& indexFiles,
                               const IndexBuildOptions& options) {
    Build build(options);
    IndexBuildResult result;
    auto finish = [&]() {
        result.outcome = build.stopped           ? IndexBuildResult::Outcome::Stopped
                         : build.failure.empty() ? IndexBuildResult::Outcome::Built
                                                 : IndexBuildResult::Outcome::Failed;
        result.message = build.failure;
        return result;
    };

    std::array<ndx::Layout, kIndexSlots> layouts;
    if (!MakeLayouts(build, layouts)) return finish();
    std::vector<std::unique_ptr<KeySorter>> sorters = MakeSorters(indexFiles, options);
    if (!ScanCatalog(build, catalogFile, sorters, result.entries)) return finish();
    for (int slot = 0; slot < kIndexSlots; ++slot) build.progress.keysTotal += sorters[slot]->Count();

    std::array<NewFile, kIndexSlots> files;
    for (int slot = 0; slot < kIndexSlots; ++slot) files[slot].target = indexFiles[slot];
    WriteSlots(build, layouts, sorters, files, result);
    if (build.Failed()) return finish();

    // A last chance to stop before anything is replaced.
    if (!build.Tick(true)) return finish();
    PutInPlace(build, catalogFile, files);
    return finish();
}

}  // namespace

IndexBuildResult BuildIndexFiles(const fs::path& catalogFile, const std::array<fs::path, kIndexSlots>& indexFiles,
                                 const IndexBuildOptions& options) {
    try {
        return BuildAllThree(catalogFile, indexFiles, options);
    } catch (const std::exception& e) {
        // Out of memory while the catalog was read: nothing was replaced
        // (the new files are removed as the build unwinds).
        IndexBuildResult r;
        r.outcome = IndexBuildResult::Outcome::Failed;
        r.message = std::string("cannot build the indexes: ") + e.what();
        return r;
    }
}

}  // namespace cardcat
