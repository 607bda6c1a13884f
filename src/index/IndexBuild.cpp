#include "index/IndexBuild.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <queue>
#include <vector>

#include "data/Records.h"
#include "index/IndexKeys.h"
#include "index/NdxFormat.h"

namespace cardcat {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWriteBlock = std::size_t{256} << 10;
constexpr std::size_t kMinMergeBlock = std::size_t{64} << 10;

std::string OsText(int err) { return std::strerror(err); }

// Shared state of one build: the first failure, the stop request, progress.
struct Build {
    const IndexBuildOptions& options;
    IndexBuildProgress progress;
    std::uint64_t nextReport = 0;
    bool stopped = false;
    std::string failure;

    bool Failed() const { return stopped || !failure.empty(); }
    bool Fail(std::string text) {
        if (failure.empty()) failure = std::move(text);
        return false;
    }
    bool FailOs(const std::string& what, int err) { return Fail(what + ": " + OsText(err)); }
    // Reports progress when enough work has been done since the last report;
    // false when the build is to stop.
    bool Tick(bool force = false) {
        if (stopped) return false;
        const std::uint64_t done = progress.entriesRead + progress.keysWritten;
        if (!force && done < nextReport) return true;
        nextReport = done + std::max<std::uint64_t>(1, options.progressInterval);
        if (options.progress && !options.progress(progress)) stopped = true;
        return !stopped;
    }
};

// Writes all of `data`, retrying short writes and interruptions.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int ReadAt(int fd, std::uint8_t* data, std::size_t size, off_t at, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, data + got, size - got, at + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return 0;
}

// A file with no name in `folder`, gone when closed: the sorted runs.
int OpenAnonymous(const fs::path& folder) {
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

    WordSorter(Build& build, unsigned keyLength, std::size_t budget, fs::path folder, std::string name)
        : build_(build), k_(keyLength), folder_(std::move(folder)), name_(std::move(name)) {
        capacity_ = std::max<std::size_t>(1024, budget / kItemBytes);
    }

    void Expect(std::uint64_t expected) override {
        items_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, expected)));
    }

    bool Add(const std::uint8_t* key, std::uint32_t record) override {
        if (items_.size() == capacity_ && !Spill()) return false;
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

    bool Finish() override {
        if (runs_.empty()) {
            SortItems();
            return true;
        }
        if (!items_.empty() && !Spill()) return false;
        std::vector<Item>().swap(items_);
        const std::size_t block =
            std::max(kMinMergeBlock, (capacity_ * kItemBytes) / runs_.size()) / RowSize() * RowSize();
        for (Run& r : runs_) {
            r.buffer.resize(block);
            if (!Refill(r)) return false;
            if (r.pos < r.end) heap_.push(&r);
        }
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
        if (heap_.empty()) return false;
        Run* r = heap_.top();
        heap_.pop();
        std::memcpy(current_, r->buffer.data() + r->pos, k_);
        std::memcpy(&record, r->buffer.data() + r->pos + k_, 4);
        key = current_;
        r->pos += RowSize();
        if (r->pos >= r->end && !Refill(*r)) return false;
        if (r->pos < r->end) heap_.push(r);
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
    };
    struct RunAfter {
        unsigned k;
        bool operator()(const Run* a, const Run* b) const {
            const int c = std::memcmp(a->Row(), b->Row(), k);
            if (c != 0) return c > 0;
            std::uint32_t ra = 0, rb = 0;
            std::memcpy(&ra, a->Row() + k, 4);
            std::memcpy(&rb, b->Row() + k, 4);
            return ra > rb;
        }
    };

    std::size_t RowSize() const { return k_ + 4; }

    void ExpandKey(const Item& it, std::uint8_t* out) const {
        for (unsigned i = 0; i < k_; ++i) out[i] = static_cast<std::uint8_t>(it.word[i / 8] >> (56 - 8 * (i % 8)));
    }

    void SortItems() {
        std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
            for (unsigned w = 0; w < W; ++w)
                if (a.word[w] != b.word[w]) return a.word[w] < b.word[w];
            return a.record < b.record;
        });
        next_ = 0;
    }

    // Sorts what is in memory and writes it out as one run.
    bool Spill() {
        SortItems();
        Run run;
        run.fd.Reset(OpenAnonymous(folder_));
        if (run.fd.get() < 0) return build_.FailOs("cannot make a sort file in " + folder_.string(), errno);
        std::vector<std::uint8_t> out;
        out.reserve(kWriteBlock + RowSize());
        for (const Item& it : items_) {
            const std::size_t at = out.size();
            out.resize(at + RowSize());
            ExpandKey(it, out.data() + at);
            std::memcpy(out.data() + at + k_, &it.record, 4);
            if (out.size() >= kWriteBlock) {
                if (const int err = WriteAll(run.fd.get(), out.data(), out.size()))
                    return build_.FailOs("cannot write a sort file for " + name_, err);
                run.size += static_cast<off_t>(out.size());
                out.clear();
            }
        }
        if (const int err = WriteAll(run.fd.get(), out.data(), out.size()))
            return build_.FailOs("cannot write a sort file for " + name_, err);
        run.size += static_cast<off_t>(out.size());
        runs_.push_back(std::move(run));
        items_.clear();
        return true;
    }

    bool Refill(Run& r) {
        std::size_t got = 0;
        const std::size_t want = std::min<std::size_t>(r.buffer.size(), static_cast<std::size_t>(r.size - r.read));
        if (const int err = ReadAt(r.fd.get(), r.buffer.data(), want, r.read, got))
            return build_.FailOs("cannot read a sort file for " + name_, err);
        if (got != want) return build_.Fail("a sort file for " + name_ + " ended early");
        r.read += static_cast<off_t>(got);
        r.pos = 0;
        r.end = got;
        return true;
    }

    Build& build_;
    unsigned k_;
    fs::path folder_;
    std::string name_;
    std::size_t capacity_ = 0;
    std::vector<Item> items_;
    std::size_t next_ = 0;
    std::uint64_t count_ = 0;
    std::vector<Run> runs_;  // not moved once the heap points into it
    std::priority_queue<Run*, std::vector<Run*>, RunAfter> heap_{RunAfter{k_}};
    std::uint8_t current_[8 * W] = {};
};

// Bytes of sort memory one key of this length takes.
std::size_t SortBytesPerKey(unsigned keyLength) {
    switch ((keyLength + 7) / 8) {
    case 1: return WordSorter<1>::kItemBytes;
    case 2: return WordSorter<2>::kItemBytes;
    case 3: return WordSorter<3>::kItemBytes;
    default: return WordSorter<4>::kItemBytes;
    }
}

// A sorter for keys of this length (the slots' keys are 8, 15 and 25 bytes;
// up to 32 are held).
std::unique_ptr<KeySorter> MakeSorter(Build& build, unsigned keyLength, std::size_t budget, fs::path folder,
                                      std::string name) {
    switch ((keyLength + 7) / 8) {
    case 1: return std::make_unique<WordSorter<1>>(build, keyLength, budget, std::move(folder), std::move(name));
    case 2: return std::make_unique<WordSorter<2>>(build, keyLength, budget, std::move(folder), std::move(name));
    case 3: return std::make_unique<WordSorter<3>>(build, keyLength, budget, std::move(folder), std::move(name));
    default: return std::make_unique<WordSorter<4>>(build, keyLength, budget, std::move(folder), std::move(name));
    }
}
static_assert(IndexSlots[0].keyLength <= 32 && IndexSlots[1].keyLength <= 32 && IndexSlots[2].keyLength <= 32);

// Lays out sorted keys bottom-up into an NDX file. The shape of the tree is
// planned from the key count before the first key comes: every page is full
// but the last one or two of each level, and no page above the leaves has
// fewer than two children. Pages are numbered in the order they complete,
// which is the order they are written, so the file is written front to back.
class TreeWriter {
public:
    TreeWriter(Build& build, const ndx::Layout& layout, int fd, std::string name)
        : build_(build), l_(layout), fd_(fd), name_(std::move(name)) {}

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
        if (build_.options.faults != nullptr) {
            if (const int error = build_.options.faults->OnWrite())
                return build_.Fail("cannot write " + name_ + ": error " + std::to_string(error));
        }
        if (::pwrite(fd_, header, ndx::kPageSize, 0) != static_cast<ssize_t>(ndx::kPageSize))
            return build_.FailOs("cannot write " + name_, errno);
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
        if (build_.options.faults != nullptr) {
            if (const int error = build_.options.faults->OnWrite())
                return build_.Fail("cannot write " + name_ + ": error " + std::to_string(error));
        }
        if (const int err = WriteAll(fd_, out_.data(), out_.size())) return build_.FailOs("cannot write " + name_, err);
        out_.clear();
        return true;
    }

    Build& build_;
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

bool OpenNewFile(Build& build, NewFile& f) {
    std::string tmpl = (FolderOf(f.target) / ("." + f.target.filename().string() + ".new-XXXXXX")).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return build.FailOs("cannot make a file in " + FolderOf(f.target).string(), errno);
    f.temp = tmpl;
    f.fd.Reset(fd);
    // The same permissions as the file it replaces; a new one gets the usual.
    struct stat st;
    mode_t mode = 0666;
    if (::stat(f.target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    ::fchmod(fd, mode);
    return true;
}

// Reads the catalog once, handing the keys of every active entry to the
// sorters.
bool ScanCatalog(Build& build, const fs::path& catalogFile, std::vector<std::unique_ptr<KeySorter>>& sorters,
                 std::uint64_t& active) {
    Fd fd(::open(catalogFile.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A catalog without its file has no entries yet.
        if (errno == ENOENT) return build.Tick(true);
        return build.FailOs("cannot open " + catalogFile.string(), errno);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return build.FailOs("cannot read " + catalogFile.string(), errno);
    build.progress.entriesTotal = static_cast<std::uint64_t>(st.st_size) / MainPartSize;
    for (auto& sorter : sorters) sorter->Expect(build.progress.entriesTotal);
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    if (!build.Tick(true)) return false;

    constexpr std::size_t kBlockRecords = 10000;
    std::vector<std::uint8_t> block(kBlockRecords * MainPartSize);
    std::uint64_t record = 0;
    off_t at = 0;
    for (;;) {
        std::size_t got = 0;
        if (const int err = ReadAt(fd.get(), block.data(), block.size(), at, got))
            return build.FailOs("cannot read " + catalogFile.string(), err);
        at += static_cast<off_t>(got);
        const std::size_t whole = got / MainPartSize;
        for (std::size_t i = 0; i < whole; ++i) {
            ++record;
            build.progress.entriesRead = record;
            if (!build.Tick()) return false;
            const std::uint8_t* r = block.data() + i * MainPartSize;
            const int status =
                static_cast<std::int16_t>(r[mainpart::Status.offset] | (r[mainpart::Status.offset + 1] << 8));
            if (status != StatusActive) continue;
            if (record > 0xFFFFFFFFu) return build.Fail("the catalog holds more entries than an index file can number");
            ++active;
            // The keys as IndexKeys takes them: every key is the start of
            // its field, so it is read in place.
            for (int slot = 0; slot < kIndexSlots; ++slot) {
                const std::uint8_t* key = r + IndexSlots[slot].field.offset;
                const unsigned k = IndexSlots[slot].keyLength;
                if (std::all_of(key, key + k, [](std::uint8_t c) { return c == ' '; })) continue;
                if (!sorters[slot]->Add(key, static_cast<std::uint32_t>(record))) return false;
            }
        }
        if (got < block.size()) break;  // a part record at the end is no entry
    }
    return build.Tick(true);
}

}  // namespace

IndexBuildResult BuildIndexFiles(const fs::path& catalogFile, const std::array<fs::path, kIndexSlots>& indexFiles,
                                 const IndexBuildOptions& options) {
    Build build{options, {}, 0, false, {}};
    IndexBuildResult result;
    auto finish = [&]() {
        result.outcome = build.stopped           ? IndexBuildResult::Outcome::Stopped
                         : build.failure.empty() ? IndexBuildResult::Outcome::Built
                                                 : IndexBuildResult::Outcome::Failed;
        result.message = build.failure;
        return result;
    };

    std::array<ndx::Layout, kIndexSlots> layouts;
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        if (!ndx::MakeLayout(ndx::kNdxType, IndexSlots[slot].keyLength, false, IndexSlots[slot].expression,
                             layouts[slot])) {
            build.Fail("no index layout for key length " + std::to_string(IndexSlots[slot].keyLength));
            return finish();
        }
    }

    // The sort memory is shared so that every slot holds as many keys.
    std::size_t perKeyAll = 0;
    for (const IndexSlotInfo& s : IndexSlots) perKeyAll += SortBytesPerKey(s.keyLength);
    std::vector<std::unique_ptr<KeySorter>> sorters;
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        const unsigned k = IndexSlots[slot].keyLength;
        const std::size_t share = options.sortMemoryBytes / perKeyAll * SortBytesPerKey(k);
        sorters.push_back(
            MakeSorter(build, k, share, FolderOf(indexFiles[slot]), indexFiles[slot].filename().string()));
    }

    if (!ScanCatalog(build, catalogFile, sorters, result.entries)) return finish();
    for (int slot = 0; slot < kIndexSlots; ++slot) build.progress.keysTotal += sorters[slot]->Count();

    std::array<NewFile, kIndexSlots> files;
    for (int slot = 0; slot < kIndexSlots; ++slot) {
        KeySorter& sorter = *sorters[slot];
        NewFile& file = files[slot];
        file.target = indexFiles[slot];
        const std::string name = file.target.filename().string();
        if (!sorter.Finish() || !OpenNewFile(build, file)) return finish();
        result.runs += sorter.Runs();
        TreeWriter writer(build, layouts[slot], file.fd.get(), name);
        writer.Plan(sorter.Count());
        const std::uint8_t* key = nullptr;
        std::uint32_t record = 0;
        while (sorter.Next(key, record)) {
            if (!writer.AddKey(key, record)) return finish();
            ++result.keys[slot];
            ++build.progress.keysWritten;
            if (!build.Tick()) return finish();
        }
        if (build.Failed() || !writer.Finish()) return finish();
        if (result.keys[slot] != sorter.Count()) {
            build.Fail("the keys of " + name + " were not all sorted");
            return finish();
        }
        if (options.sync && ::fsync(file.fd.get()) != 0) {
            build.FailOs("cannot write " + name, errno);
            return finish();
        }
        if (const int err = file.fd.Close()) {
            build.FailOs("cannot write " + name, err);
            return finish();
        }
        sorters[slot].reset();  // frees the slot's sort memory
    }
    // A last chance to stop before anything is replaced.
    if (!build.Tick(true)) return finish();

    for (NewFile& file : files) {
        if (::rename(file.temp.c_str(), file.target.c_str()) != 0) {
            build.FailOs("cannot replace " + file.target.string(), errno);
            return finish();
        }
        file.renamed = true;
    }
    if (options.sync) {
        for (NewFile& file : files) {
            Fd dir(::open(FolderOf(file.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.get() >= 0) ::fsync(dir.get());
        }
    }
    return finish();
}

}  // namespace cardcat
