#include "platform/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

namespace cardcat {

int MapOsError(int osError) {
    switch (osError) {
    case 0: return 0;
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return err::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return err::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return err::DiskFull;
    case EIO: return err::DiskMedia;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case EAGAIN: return err::DiskNotReady;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return err::BadFileName;
    case EMFILE:
    case ENFILE: return err::TooManyFiles;
    case EBADF: return err::BadFileNumber;
    case EISDIR:
    case EEXIST:
    case EBUSY: return err::PathFileAccess;
    default: return err::DeviceIo;
    }
}

void LetWritesPastTheSizeLimitFail() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int FaultPlan::OnOpen() {
    ++opens;
    return (failOpenAt != 0 && opens == failOpenAt) ? openError : 0;
}

int FaultPlan::OnWrite() {
    ++writes;
    return (failWriteAt != 0 && writes == failWriteAt) ? writeError : 0;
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

int WriteAll(int fd, const uint8_t* data, size_t size, off_t offset) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return MapOsError(errno);
        }
        if (n == 0) return err::DiskFull;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}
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
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return MapOsError(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return err::PathFileAccess;
    }
    fd_ = fd;
    block_.clear();
    blockStart_ = 0;
    return 0;
}

void RecordFile::Close() {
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
    // short read means the file ends inside the block; the rest reads as zero
    // bytes.
    const bool scanning =
        block_.empty() || (offset >= blockStart_ && offset <= blockStart_ + static_cast<int64_t>(block_.size()));
    if (refill == 0) refill = scanning ? kReadAheadBytes : kJumpReadBytes;
    block_.resize(std::max(refill, want));
    size_t got = 0;
    while (got < block_.size()) {
        ssize_t n = ::pread(fd_, block_.data() + got, block_.size() - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            block_.clear();
            return MapOsError(errno);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got), block_.end(), uint8_t{0});
    blockStart_ = offset;
    return 0;
}

int RecordFile::TryRead(int64_t record, std::span<uint8_t> out) {
    if (fd_ < 0) return err::BadFileNumber;
    const int64_t offset = RecordOffset(record, length_);
    if (offset < 0) return err::BadRecordNumber;
    const size_t want = std::min(out.size(), length_);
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
    struct stat before {};
    const bool sized = ::fstat(fd_, &before) == 0;
    int e = faults_ ? faults_->OnWrite() : 0;
    if (e != 0 && faults_->writtenBeforeFailure > 0)
        WriteAll(fd_, bytes, std::min(faults_->writtenBeforeFailure, length_), offset);
    if (e == 0) e = WriteAll(fd_, bytes, length_, offset);
    if (e != 0) {
        block_.clear();
        // Take back what the failed write added. Cutting a file shorter needs
        // no space, so this holds on a full disk too.
        struct stat after {};
        if (sized && ::fstat(fd_, &after) == 0 && after.st_size > before.st_size) {
            while (::ftruncate(fd_, before.st_size) != 0 && errno == EINTR) {}
        }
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

int64_t RecordFile::RecordCount() {
    if (fd_ < 0 || length_ == 0) return 0;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return (static_cast<int64_t>(st.st_size) + static_cast<int64_t>(length_) - 1) / static_cast<int64_t>(length_);
}

void RecordFile::Sync() {
    if (fd_ >= 0) ::fdatasync(fd_);
}

// ------------------------------------------------------------------ TextFile

TextFile::TextFile(ErrorSink& sink, const PathResolver& paths, FaultPlan* faults)
    : sink_(sink), paths_(paths), faults_(faults) {}

TextFile::~TextFile() { CloseQuietly(); }

void TextFile::CloseQuietly() {
    if (fd_ >= 0 && !buffer_.empty()) {
        const off_t at = ::lseek(fd_, 0, SEEK_END);
        if (at >= 0) (void)WriteAll(fd_, reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size(), at);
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
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_ = fd;
                return;
            }
            e = MapOsError(errno);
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
            const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            e = n == 0 ? err::DiskFull : MapOsError(errno);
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
