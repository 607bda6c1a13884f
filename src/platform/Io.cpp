/*
 * Wraps the POSIX file calls so that success is 0 and a failure is one of the program's error
 * numbers, with errno left set to match even when no system call failed. Opens go through a check
 * that refuses anything but a regular file and hand the descriptor to an Fd, which owns it.
 * Positioned and mapped writes first ask a per-thread chain of write guards, and any guard can
 * refuse before a byte changes; stream writes do not ask them. Opens for writing, writes and
 * renames can also be made to fail at a chosen call through an optional fault plan. Functions that
 * create, sync and rename files complete the set, for replacing a file by way of a temporary one.
 */
#include "platform/Io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

#include "platform/BusErrors.h"

namespace cardcat {

std::string_view ErrorWords(int errorNumber) {
    switch (errorNumber) {
    case err::IllegalFunction: return "the device cannot do that";
    case err::DeviceFault: return "the printer is not answering";
    case err::OutOfPaper: return "the printer is out of paper";
    case err::BadFileNumber: return "bad file number";
    case err::FileNotFound: return "file not found";
    case err::DeviceIo: return "device input/output error";
    case err::DiskFull: return "the disk is full";
    case err::BadRecordNumber: return "bad record number";
    case err::BadFileName: return "bad file name";
    case err::TooManyFiles: return "too many files are open";
    case err::PermissionDenied: return "permission denied";
    case err::DiskNotReady: return "the disk is not ready";
    case err::DiskMedia: return "disk media error";
    case err::PathFileAccess: return "path or file access error";
    case err::PathNotFound: return "path not found";
    default: return "a file error";
    }
}

// Several errno values fold into one program number, so the mapping cannot be undone exactly:
// ENOSPC, EDQUOT and EFBIG all become DiskFull. Anything not listed becomes DeviceIo, so an
// unknown failure is never taken for success.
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

// Calls are counted from 1 and compared for equality, so failOpenAt = 3 fails the third open only
// and the fourth goes through again. Zero switches the fault off while the count still runs.
int FaultPlan::OnOpen() {
    ++opens;
    return (failOpenAt != 0 && opens == failOpenAt) ? openError : 0;
}

int FaultPlan::OnWrite() {
    ++writes;
    return (failWriteAt != 0 && writes == failWriteAt) ? writeError : 0;
}

int FaultPlan::OnRename() {
    ++renames;
    if (failRenameAt == 0 || renames != failRenameAt) return 0;
    // The hook runs before the error is returned, so it sees the files as they stand with the
    // rename not done.
    if (onFailRename) onFailRename(renames);
    return renameError;
}

namespace io {

namespace {

// An errno of the same meaning as a program error number, for a failure that
// no system call made (the fault plan, a write guard).
int OsErrorFor(int error) {
    // Most pairs map back to the same number through MapOsError, but FileNotFound becomes ENOENT,
    // which MapOsError turns into PathNotFound. Callers that need the exact number must use the
    // returned value, not errno.
    switch (error) {
    case err::DiskFull: return ENOSPC;
    case err::PermissionDenied: return EACCES;
    case err::DiskMedia: return EIO;
    case err::DiskNotReady: return ENXIO;
    case err::BadFileName: return EINVAL;
    case err::TooManyFiles: return EMFILE;
    case err::BadFileNumber: return EBADF;
    case err::PathFileAccess: return EBUSY;
    case err::PathNotFound: return ENOENT;
    case err::FileNotFound: return ENOENT;
    default: return EIO;
    }
}

int Injected(int error) {
    errno = OsErrorFor(error);
    return error;
}

// Reads errno, so it must be called straight after the failed system call, before anything else
// can change it.
int Failed() { return MapOsError(errno); }

// Keeps `fd` in `out` when it is a regular file; closes and refuses anything
// else (a folder, a FIFO, a device).
int TakeRegular(int fd, Fd& out) {
    struct stat st {};
    // The check is made on the open descriptor rather than the name, so the file tested is the
    // very file that will be used.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may itself change errno. The descriptor is consumed on both
        // paths, so callers must not close it again.
        errno = EISDIR;
        return err::PathFileAccess;
    }
    out = Fd(fd);
    return 0;
}

// Head of a linked list of the guards in force on this thread, innermost first; null means writes
// go ahead unasked.
thread_local GuardWrites* innermostGuard = nullptr;
// Guards shared with other threads, and the lock that makes the guards'
// callers take turns while there are any.
std::atomic<int> adoptedGuards{0};
std::mutex guardTurns;

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
    // Without this test, assigning an Fd to itself would close its file and lose the descriptor.
    if (this != &o) {
        Reset();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void Fd::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Gives up ownership without closing: the caller must close the returned descriptor.
int Fd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

int OpenRead(const std::filesystem::path& path, Fd& out, bool missingOk) {
    out.Reset();
    // Not blocking on a FIFO: the file is refused once it is seen not to be
    // a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) return Failed();
        // A missing file is then a success with `out` closed, so the caller must test IsOpen
        // before using it.
        if (missingOk) return 0;
        // A name missing from a folder that exists is a missing file, not a
        // missing path.
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(FolderOf(path), ec);
        // The folder test may have changed errno, so it is put back to agree with the result.
        errno = ENOENT;
        return folder ? err::FileNotFound : err::PathNotFound;
    }
    const int e = TakeRegular(fd, out);
    // O_NONBLOCK was needed only to get past the open, so it is cleared once the file is known to
    // be regular.
    if (e == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return e;
}

int OpenReadWrite(const std::filesystem::path& path, Fd& out, Create create, FaultPlan* faults) {
    out.Reset();
    if (faults) {
        if (int e = faults->OnOpen()) return Injected(e);
    }
    int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK;
    // When the call may create a file, a symbolic link at the name is refused (ELOOP, reported as
    // PathNotFound), so no file is made wherever the link points. Without Create::IfMissing links
    // are followed.
    if (create == Create::IfMissing) flags |= O_CREAT | O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return Failed();
    const int e = TakeRegular(fd, out);
    if (e == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return e;
}

namespace {
constexpr std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTemporaryMarks = 6;
}  // namespace

// Recognises names of the form CreateTemporary makes: the target's name, "~" and six letters or
// digits. For "CARDS.DAT" (9 characters) a match has 9 + 1 + 6 = 16, such as "CARDS.DAT~a1B2c3".
// The length is tested first, which keeps the later indexing in range.
bool IsTemporaryFor(std::string_view name, std::string_view targetName) {
    if (name.size() != targetName.size() + 1 + kTemporaryMarks) return false;
    if (name.substr(0, targetName.size()) != targetName || name[targetName.size()] != '~') return false;
    for (char c : name.substr(targetName.size() + 1))
        if (kTemporaryLetters.find(c) == std::string_view::npos) return false;
    return true;
}

// Makes a new empty file beside `target`, in the same folder because a rename cannot cross file
// systems. On success `out` owns the descriptor and `made` holds the path; on failure both are
// left empty. The caller must rename or remove the file.
int CreateTemporary(const std::filesystem::path& target, Fd& out, std::filesystem::path& made, FaultPlan* faults) {
    out.Reset();
    made.clear();
    if (faults) {
        if (int e = faults->OnOpen()) return Injected(e);
    }
    struct stat old {};
    const bool replaces = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kTemporaryMarks];
        // If the system gives too few random bytes, the process id, attempt and position stand in.
        // Such names are predictable, but O_EXCL below still prevents reuse of an existing file,
        // and the attempt number varies the name on each try.
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            for (size_t i = 0; i < kTemporaryMarks; ++i)
                random[i] = static_cast<unsigned char>(::getpid() * 31 + attempt * 7 + static_cast<int>(i) * 13);
        }
        std::string name = target.filename().string() + "~";
        for (unsigned char r : random) name += kTemporaryLetters[r % kTemporaryLetters.size()];
        const std::filesystem::path path = FolderOf(target) / name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Only a name clash is worth another try; any other failure would recur and is
            // returned at once.
            if (errno == EEXIST) continue;
            return Failed();
        }
        // The file that replaces another keeps its mode (within what the
        // owner may set); a new one has the usual mode less the umask.
        if (replaces) (void)::fchmod(fd, old.st_mode & 07777);
        out = Fd(fd);
        made = path;
        return 0;
    }
    errno = EEXIST;
    return err::PathFileAccess;
}

// Loops because pread may return fewer bytes than asked. Reaching the end of the file is not an
// error: 64 bytes asked at offset 64 of a 100-byte file return 0 with `got` = 36, so the caller
// must check `got`.
int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t& got) {
    got = 0;
    auto* p = static_cast<uint8_t*>(data);
    while (got < size) {
        const ssize_t n = ::pread(fd, p + got, size - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed();
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return 0;
}

namespace {
int AskGuards(GuardWrites* g, int fd, int64_t offset, size_t size);
}

namespace {
// Writes all `size` bytes at `offset` with pwrite.
int PutAt(int fd, const uint8_t* p, size_t size, int64_t offset) {
    // Continues after a short write from the first byte not yet written. If a later round fails,
    // the earlier bytes stay in the file, and undoing them is left to the caller.
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed();
        }
        if (n == 0) return Injected(err::DiskFull);
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}

int PassGuards(int fd, int64_t offset, size_t size) {
    if (innermostGuard == nullptr) return 0;
    std::unique_lock<std::mutex> turn;
    // The lock is taken only while guards are shared, and covers the asking, not the write that
    // follows. The mutex is not recursive, so BeforeWrite must not come back here on the same
    // thread while it is held.
    if (adoptedGuards.load() > 0) turn = std::unique_lock(guardTurns);
    if (int e = AskGuards(innermostGuard, fd, offset, size)) return Injected(e);
    return 0;
}
}  // namespace

int WriteAt(int fd, const void* data, size_t size, int64_t offset, FaultPlan* faults) {
    if (faults) {
        // The fault plan comes before the guards, so an injected failure leaves them unasked.
        if (int e = faults->OnWrite()) return Injected(e);
    }
    if (int e = PassGuards(fd, offset, size)) return e;
    return PutAt(fd, static_cast<const uint8_t*>(data), size, offset);
}

int WriteMapped(int fd, uint8_t* mapped, const void* data, size_t size, int64_t offset) {
    if (int e = PassGuards(fd, offset, size)) return e;
    // When the copy into the mapping does not succeed, the whole range is written again through
    // the descriptor, which also covers a part already copied. The guards are not asked twice.
    if (GuardedCopy(mapped, mapped + size, data, size, mapped)) return 0;
    return PutAt(fd, static_cast<const uint8_t*>(data), size, offset);
}

int WriteStream(int fd, const void* data, size_t size, FaultPlan* faults, size_t* written) {
    size_t done = 0;
    if (written) *written = 0;
    if (faults) {
        if (int e = faults->OnWrite()) return Injected(e);
    }
    const auto* p = static_cast<const uint8_t*>(data);
    while (done < size) {
        const ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failed();
        }
        if (n == 0) return Injected(err::DiskFull);
        done += static_cast<size_t>(n);
        // Kept up to date after each round so that a caller can resume: if 60 of 100 bytes go out
        // and the next write fails, `*written` is 60.
        if (written) *written = done;
    }
    return 0;
}

int ReadWhole(const std::filesystem::path& path, std::vector<uint8_t>& out, bool& exists) {
    out.clear();
    Fd fd;
    if (int e = OpenRead(path, fd, true)) return e;
    exists = fd.IsOpen();
    if (!exists) return 0;
    int64_t size = 0;
    if (int e = FileSize(fd.Get(), size)) return e;
    out.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
    size_t got = 0;
    if (int e = ReadAt(fd.Get(), out.data(), out.size(), 0, got)) return e;
    // The file may have shrunk since its size was taken, so the buffer is cut to what was read.
    // Bytes added after that moment are not read.
    out.resize(got);
    return 0;
}

int FileSize(int fd, int64_t& size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Failed();
    size = static_cast<int64_t>(st.st_size);
    return 0;
}

int Truncate(int fd, int64_t length) {
    while (::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) return Failed();
    }
    return 0;
}

// fdatasync waits for the data and the metadata needed to read it back, such as a new length, but
// not for timestamps.
int Sync(int fd) { return ::fdatasync(fd) == 0 ? 0 : Failed(); }

// Only starts the writing and ignores the result; it promises nothing about what is on the disk,
// so Sync is still needed for that.
void StartWriteback(int fd, int64_t offset, int64_t size) {
    (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
}

// A new or renamed entry belongs to the folder, so syncing the file alone does not make its name
// last through a crash.
int SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Failed();
    const int e = ::fsync(fd) == 0 ? 0 : Failed();
    ::close(fd);
    return e;
}

int Rename(const std::filesystem::path& from, const std::filesystem::path& to, FaultPlan* faults) {
    if (faults) {
        if (int e = faults->OnRename()) return Injected(e);
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : Failed();
}

// A file already gone counts as removed, so cleanup can be repeated.
int Remove(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return Failed();
}

// ------------------------------------------------------------- write guards

GuardWrites::GuardWrites(WriteGuard& guard) : guard_(guard), outer_(innermostGuard) { innermostGuard = this; }

// Restores the guard that was in force before, so guards must end in the reverse order of their
// creation and on the same thread.
GuardWrites::~GuardWrites() { innermostGuard = outer_; }

// Raises the count before another thread can adopt the guards, so the locking in PassGuards is
// already on when two threads may ask them.
ShareGuards::ShareGuards() : guards_(innermostGuard) {
    if (guards_ != nullptr) ++adoptedGuards;
}

ShareGuards::~ShareGuards() {
    if (guards_ != nullptr) --adoptedGuards;
}

// Replaces this thread's own chain rather than adding to it. The shared guards must outlive this
// object, since the thread holds only a pointer to them.
AdoptGuards::AdoptGuards(const ShareGuards& shared) : previous_(innermostGuard) { innermostGuard = shared.Guards(); }

AdoptGuards::~AdoptGuards() { innermostGuard = previous_; }

namespace {
// The outermost guard first: a guard installed around a change (a test that
// stops the program at the n-th write) sees the write before the change's
// journal does.
int AskGuards(GuardWrites* g, int fd, int64_t offset, size_t size) {
    if (g == nullptr) return 0;
    // The first refusal ends the walk, so guards further in are not told of a write that will not
    // happen.
    if (int e = AskGuards(g->Outer(), fd, offset, size)) return e;
    return g->Guard().BeforeWrite(fd, offset, size);
}
}  // namespace

}  // namespace io

}  // namespace cardcat
