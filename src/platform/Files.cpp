#include "platform/Files.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/BusErrors.h"
#include "platform/Io.h"

namespace cardcat {

void LetWritesPastTheSizeLimitFail() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void PathResolver::MapDrive(char letter, std::filesystem::path dir) {
    drives_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = std::move(dir);
}

int PathResolver::Resolve(std::string_view dosName, std::filesystem::path& out) const {
    std::string_view rest = dosName;
    const std::filesystem::path* base = &workDir_;
    if (rest.size() >= 2 && rest[1] == ':') {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        auto it = drives_.find(letter);
        if (it == drives_.end()) return err::PathNotFound;
        base = &it->second;
        rest.remove_prefix(2);
    }
    if (rest.empty() || rest.find('\0') != std::string_view::npos) return err::BadFileName;
    // A name is one file inside its folder: a "/" (or a "\" used as one)
    // could reach outside the drive's folder.
    if (rest.find('/') != std::string_view::npos || rest.find('\\') != std::string_view::npos || rest == "." ||
        rest == "..")
        return err::BadFileName;
    out = *base / std::string(rest);
    return 0;
}

// ---------------------------------------------------------------- RecordFile

namespace {
constexpr size_t kReadAheadBytes = 64 * 1024;
// A scan reads ahead further: fewer system calls, and still within the
// processor's second-level cache.
constexpr size_t kScanBlockBytes = 256 * 1024;
constexpr size_t kJumpReadBytes = 4096;

}  // namespace

RecordFile::RecordFile(ErrorSink& sink, const PathResolver& paths, FaultPlan* faults)
    : sink_(sink), paths_(paths), faults_(faults) {}

RecordFile::~RecordFile() { Close(); }

void RecordFile::Open(std::string_view dosName, size_t recordLength) {
    Close();
    name_ = std::string(dosName);
    length_ = recordLength;
    while (int e = TryOpen()) sink_.Report(e);
}

int RecordFile::TryOpen() {
    if (int e = paths_.Resolve(name_, path_)) return e;
    if (faults_) {
        if (int e = faults_->OnOpen()) return e;
    }
    io::Fd fd;
    if (int e = io::OpenReadWrite(path_, fd, io::Create::IfMissing)) return e;
    fd_ = fd.Release();
    block_.clear();
    blockStart_ = 0;
    mapOff_ = false;
    return 0;
}

void RecordFile::Close() {
    Unmap();
    mapOff_ = false;
    mapWhole_ = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    block_.clear();
}

namespace {

// Byte offset of a record, or -1 when the number cannot name a record.
int64_t RecordOffset(int64_t record, size_t length) {
    if (record < 1) return -1;
    const int64_t limit = std::numeric_limits<off_t>::max() / 2 / static_cast<int64_t>(length ? length : 1);
    if (record > limit) return -1;
    return (record - 1) * static_cast<int64_t>(length);
}
}  // namespace

void RecordFile::Read(int64_t record, std::span<uint8_t> out) {
    while (int e = TryRead(record, out)) sink_.Report(e);
}

int RecordFile::FillBlock(int64_t offset, size_t want, size_t refill) {
    const int64_t end = offset + static_cast<int64_t>(want);
    if (offset >= blockStart_ && end <= blockStart_ + static_cast<int64_t>(block_.size()) && !block_.empty()) return 0;
    // Refill the block from this record on. A read that starts inside the
    // block or where it ends carries a scan on: a whole block ahead. Any
    // other read (a walk through an index jumps about the file) takes a few
    // records, so that each of a million such reads does not copy 64 KiB. A
    // short read means the file ends inside the block: the block ends there
    // too, and what the file lacks of the bytes asked for reads as zero bytes.
    // The block's memory is not cleared first, so the pages past the file's
    // end are never touched.
    const bool scanning =
        block_.empty() || (offset >= blockStart_ && offset <= blockStart_ + static_cast<int64_t>(block_.size()));
    if (refill == 0) refill = scanning ? kReadAheadBytes : kJumpReadBytes;
    block_.resize(std::max(refill, want));
    size_t got = 0;
    if (int e = io::ReadAt(fd_, block_.data(), block_.size(), offset, got)) {
        block_.clear();
        return e;
    }
    if (got < want)
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got), block_.begin() + static_cast<std::ptrdiff_t>(want),
                  uint8_t{0});
    block_.resize(std::max(got, want));
    blockStart_ = offset;
    return 0;
}

int RecordFile::TryRead(int64_t record, std::span<uint8_t> out) {
    if (fd_ < 0) return err::BadFileNumber;
    const int64_t offset = RecordOffset(record, length_);
    if (offset < 0) return err::BadRecordNumber;
    const size_t want = std::min(out.size(), length_);
    if (mapWhole_ && MapAt(offset) > 0) {
        if (io::GuardedCopy(map_, map_ + mapSize_, map_ + (offset - mapStart_), want, out.data())) {
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(want), out.end(), uint8_t{0});
            return 0;
        }
        Unmap();  // cut short under the mapping: read() from here on
        mapOff_ = true;
    }
    if (int e = FillBlock(offset, want)) return e;
    std::memcpy(out.data(), block_.data() + (offset - blockStart_), want);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(want), out.end(), uint8_t{0});
    return 0;
}

std::span<const uint8_t> RecordFile::ReadAhead(int64_t record, int64_t most) {
    for (;;) {
        int e = fd_ < 0 ? err::BadFileNumber : 0;
        const int64_t offset = e ? 0 : RecordOffset(record, length_);
        if (!e && offset < 0) e = err::BadRecordNumber;
        // The records still in the block are served from it: a scan that
        // stops at every entry (a report of every match) must not read the
        // next block again for each one.
        if (!e) e = FillBlock(offset, length_, std::max(length_, kScanBlockBytes));
        if (e) {
            sink_.Report(e);
            continue;
        }
        const int64_t inBlock =
            (blockStart_ + static_cast<int64_t>(block_.size()) - offset) / static_cast<int64_t>(length_);
        const int64_t count = std::max<int64_t>(1, std::min(most, inBlock));
        return {block_.data() + (offset - blockStart_), static_cast<size_t>(count) * length_};
    }
}

// A scan tests records in a read-only shared mapping of the file instead of
// copying them out of the operating system's cache block by block: on a
// catalog of a million entries, the copy and the cache lookups behind each
// read were most of a search's time. The mapping shares the cache, so a write
// made during the scan is seen at once.
//
// Another program may cut the file short while it is mapped; touching a
// mapped page past the new end raises SIGBUS. The records are therefore
// tested only inside GuardedScan, which the handler leaves by siglongjmp when
// the fault lies in its window; the scan then goes on through read(), where
// the missing records read as zero bytes and read errors reach the sink.
namespace {
// Windows of this size are mapped in turn, so that the file's pages count
// towards the program's memory only a window at a time.
constexpr size_t kMapWindowBytes = 1024 * 1024;

constexpr int64_t kPrefetchRecords = 16;

struct GuardedRun {
    int64_t tested = 0;    // records tested, the stopping one included
    bool stopped = false;  // the last one tested stopped the run
    bool faulted = false;  // the window was cut short under the run
    bool lastCopied = false;
};

// Tests `count` mapped records. Nothing here may need cleaning up: a fault
// leaves by siglongjmp, with `tested` the records whose test was complete.
GuardedRun GuardedScan(const uint8_t* window, size_t windowSize, const uint8_t* records, int64_t count, size_t length,
                       RecordFile::RecordTest stop, void* context, uint8_t* last) {
    GuardedRun run;
    io::BusWindow guard;
    guard.from = window;
    guard.to = window + windowSize;
    volatile int64_t done = 0;
    volatile bool hit = false;
    if (sigsetjmp(guard.env, 0) != 0) {
        run.tested = done;
        run.stopped = hit;
        run.faulted = true;
        return run;
    }
    io::activeBusWindow = &guard;
    int64_t i = 0;
    for (; i < count; ++i) {
        // The records lie in the file's cache, mostly not in the processor's:
        // asking for those a few ahead keeps the memory busy while this one
        // is tested. A prefetch never faults, past the window or not.
        const uint8_t* ahead = records + static_cast<size_t>(i + kPrefetchRecords) * length;
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + length - 1);
        if (stop(context, records + static_cast<size_t>(i) * length)) {
            hit = true;
            done = i + 1;
            break;
        }
        done = i + 1;
    }
    std::memcpy(last, records + static_cast<size_t>(done - 1) * length, length);
    io::activeBusWindow = nullptr;
    run.tested = done;
    run.stopped = hit;
    run.lastCopied = true;
    return run;
}
}  // namespace

void RecordFile::BeginMappedReads() {
    Unmap();
    mapWhole_ = true;
}

void RecordFile::Prefetch(int64_t record) const {
    if (!mapWhole_ || map_ == nullptr || record < 1) return;
    const int64_t offset = (record - 1) * static_cast<int64_t>(length_);
    if (offset < mapStart_ || offset + static_cast<int64_t>(length_) > mapStart_ + static_cast<int64_t>(mapSize_))
        return;
    const uint8_t* at = map_ + (offset - mapStart_);
    __builtin_prefetch(at);
    __builtin_prefetch(at + length_ - 1);
}

void RecordFile::EndMappedReads() {
    mapWhole_ = false;
    Unmap();
}

void RecordFile::Unmap() {
    if (map_ != nullptr) ::munmap(const_cast<uint8_t*>(map_), mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
}

int64_t RecordFile::MapAt(int64_t offset) {
    const auto len = static_cast<int64_t>(length_);
    if (map_ == nullptr || offset < mapStart_ || offset + len > mapStart_ + static_cast<int64_t>(mapSize_)) {
        Unmap();
        struct stat st {};
        if (mapOff_ || fd_ < 0 || ::fstat(fd_, &st) != 0 || offset + len > st.st_size) return 0;
        static const int64_t page = ::sysconf(_SC_PAGESIZE);
        const int64_t start = mapWhole_ ? 0 : offset / page * page;
        const int64_t end =
            mapWhole_ ? st.st_size : std::min<int64_t>(st.st_size, start + static_cast<int64_t>(kMapWindowBytes) + len);
        io::ClaimBusErrors();
        // Not MAP_POPULATE: the kernel maps cached pages a run at a time on a
        // fault, and entering the whole window up front measured no faster.
        void* at = ::mmap(nullptr, static_cast<size_t>(end - start), PROT_READ, MAP_SHARED, fd_, start);
        if (at == MAP_FAILED) {
            mapOff_ = true;
            return 0;
        }
        map_ = static_cast<const uint8_t*>(at);
        mapStart_ = start;
        mapSize_ = static_cast<size_t>(end - start);
    }
    return (mapStart_ + static_cast<int64_t>(mapSize_) - offset) / len;
}

RecordFile::ScanResult RecordFile::Scan(int64_t record, int64_t most, RecordTest stop, void* context,
                                        std::span<uint8_t> last) {
    ScanResult result;
    most = std::max<int64_t>(1, most);
    while (result.looked < most) {
        const int64_t n = record + result.looked;
        const int64_t offset = fd_ < 0 ? -1 : RecordOffset(n, length_);
        if (const int64_t mapped = offset < 0 ? 0 : MapAt(offset); mapped > 0) {
            const GuardedRun run =
                GuardedScan(map_, mapSize_, map_ + (offset - mapStart_), std::min(mapped, most - result.looked),
                            length_, stop, context, last.data());
            result.looked += run.tested;
            if (run.faulted) {
                // Cut short under us: the rest goes through read().
                Unmap();
                mapOff_ = true;
                if (run.tested > 0 && (run.stopped || result.looked == most)) {
                    Read(record + result.looked - 1, last);
                    result.stopped = run.stopped;
                    return result;
                }
                continue;
            }
            if (run.stopped) {
                result.stopped = true;
                return result;
            }
            continue;
        }
        // Unmapped (past the end, a file that cannot be mapped, an error to
        // report): the read-ahead block.
        const std::span<const uint8_t> block = ReadAhead(n, most - result.looked);
        for (const uint8_t* rec = block.data(); rec != block.data() + block.size(); rec += length_) {
            ++result.looked;
            const bool hit = stop(context, rec);
            if (hit || rec + length_ == block.data() + block.size()) {
                std::copy(rec, rec + length_, last.begin());
                if (hit) {
                    result.stopped = true;
                    return result;
                }
            }
        }
    }
    return result;
}

void RecordFile::Write(int64_t record, std::span<const uint8_t> data) {
    while (int e = TryWrite(record, data)) sink_.Report(e);
}

int RecordFile::TryWrite(int64_t record, std::span<const uint8_t> data) {
    if (fd_ < 0) return err::BadFileNumber;
    const int64_t offset = RecordOffset(record, length_);
    if (offset < 0) return err::BadRecordNumber;
    // Always a whole record: a short buffer is padded with zero bytes.
    std::vector<uint8_t> whole;
    const uint8_t* bytes = data.data();
    if (data.size() != length_) {
        whole.assign(length_, 0);
        std::memcpy(whole.data(), data.data(), std::min(data.size(), length_));
        bytes = whole.data();
    }
    int64_t before = 0;
    const bool sized = io::FileSize(fd_, before) == 0;
    int e = faults_ ? faults_->OnWrite() : 0;
    if (e != 0 && faults_->writtenBeforeFailure > 0)
        (void)io::WriteAt(fd_, bytes, std::min(faults_->writtenBeforeFailure, length_), offset);
    if (e == 0) e = io::WriteAt(fd_, bytes, length_, offset);
    if (e != 0) {
        block_.clear();
        Unmap();
        // Take back what the failed write added. Cutting a file shorter needs
        // no space, so this holds on a full disk too.
        int64_t after = 0;
        if (sized && io::FileSize(fd_, after) == 0 && after > before) (void)io::Truncate(fd_, before);
        return e;
    }
    // Keep the read-ahead block in step with what was written.
    const int64_t bEnd = blockStart_ + static_cast<int64_t>(block_.size());
    const int64_t wEnd = offset + static_cast<int64_t>(length_);
    const int64_t from = std::max(offset, blockStart_), to = std::min(wEnd, bEnd);
    if (!block_.empty() && from < to)
        std::memcpy(block_.data() + (from - blockStart_), bytes + (from - offset), static_cast<size_t>(to - from));
    return 0;
}

void RecordFile::Forget() {
    block_.clear();
    Unmap();
}

int64_t RecordFile::RecordCount() {
    if (fd_ < 0 || length_ == 0) return 0;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return (static_cast<int64_t>(st.st_size) + static_cast<int64_t>(length_) - 1) / static_cast<int64_t>(length_);
}

void RecordFile::Sync() {
    if (fd_ >= 0) (void)io::Sync(fd_);
}

// ------------------------------------------------------------------ TextFile

int CreateRegularFile(const std::filesystem::path& path, int& error) {
    // O_NOFOLLOW: a symbolic link at the name is refused, not followed.
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting,
    // and a device does not wait for its carrier. Nothing is emptied before
    // the file is known to be a plain one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        error = errno == ELOOP || errno == ENXIO ? err::PathFileAccess : MapOsError(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = err::PathFileAccess;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (::ftruncate(fd, 0) != 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = MapOsError(errno);
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

TextFile::TextFile(ErrorSink& sink, const PathResolver& paths, FaultPlan* faults)
    : sink_(sink), paths_(paths), faults_(faults) {}

TextFile::~TextFile() { CloseQuietly(); }

void TextFile::CloseQuietly() {
    if (fd_ >= 0 && !buffer_.empty()) {
        const off_t at = ::lseek(fd_, 0, SEEK_END);
        if (at >= 0) (void)io::WriteAt(fd_, buffer_.data(), buffer_.size(), at);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

void TextFile::Create(std::string_view dosName) {
    Close();
    name_ = std::string(dosName);
    for (;;) {
        std::filesystem::path path;
        int e = paths_.Resolve(name_, path);
        if (!e && faults_) e = faults_->OnOpen();
        if (!e) {
            const int fd = CreateRegularFile(path, e);
            if (fd >= 0) {
                fd_ = fd;
                return;
            }
        }
        sink_.Report(e);
    }
}

void TextFile::Close() {
    if (fd_ >= 0) Flush();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

void TextFile::WriteLine(std::string_view text) {
    // The test seam fails a line as it is written, before it joins the buffer.
    for (;;) {
        int e = fd_ < 0 ? err::BadFileNumber : 0;
        if (!e && faults_) e = faults_->OnWrite();
        if (!e) break;
        sink_.Report(e);
    }
    buffer_.append(text);
    buffer_ += "\r\n";
    if (buffer_.size() >= kReadAheadBytes) Flush();
}

void TextFile::Flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
        int e = fd_ < 0 ? err::BadFileNumber : 0;
        if (!e) {
            e = io::WriteStream(fd_, buffer_.data(), buffer_.size(), nullptr, &done);
            if (!e) break;
        }
        buffer_.erase(0, done);  // what reached the file is not written again
        done = 0;
        try {
            sink_.Report(e);
        } catch (...) {
            // The user gave up on this report: its unwritten lines must not
            // turn up in the file behind a later one.
            buffer_.clear();
            throw;
        }
    }
    buffer_.clear();
}

}  // namespace cardcat
