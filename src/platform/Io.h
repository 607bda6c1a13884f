// The one file seam under both programs: descriptors, the read and write
// loops, sync, rename and temporary files, with no error trap. Each operation
// returns 0 or the program's error number (platform/ErrorSink.h), so a caller
// can report it to the trap, turn it into a message (ErrorWords) or map it to
// its own numbering. On a failure errno still holds the operating system's
// cause (for a failure made by the fault plan or a write guard, an errno of
// the same meaning), for callers with a numbering of their own.
//
//   io::Fd fd;
//   if (int e = io::OpenReadWrite(path, fd, io::Create::IfMissing)) return e;
//   if (int e = io::WriteAt(fd.Get(), bytes, size, offset, faults)) return e;
//   if (int e = io::Sync(fd.Get())) return e;
//
// Writes: WriteAt and WriteStream are the only loops over EINTR and short
// writes in the program. Both count one write of a FaultPlan, and WriteAt
// first passes the write guards in force on the calling thread (WriteGuard
// below), which is how a journal keeps the old bytes of every region a
// change overwrites.
//
// Names: files are opened and created without following a symbolic link at
// the last component where a file is created or replaced, and only regular
// files are accepted (a folder, a FIFO or a device is error 75). Created files
// get mode 0666 less the user's umask; a temporary file made to replace a file
// takes that file's mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/ErrorSink.h"

namespace cardcat {

// Operating-system error (errno) to the program's error number:
//
//   errno                               program error
//   ENOENT, ENOTDIR, ELOOP              76  path not found
//   EACCES, EPERM, EROFS, ETXTBSY       70  permission denied (write protected)
//   ENOSPC, EDQUOT, EFBIG               61  disk full
//   EIO                                 72  disk media error
//   ENXIO, ENODEV, ENOMEDIUM, EAGAIN    71  disk not ready
//   ENAMETOOLONG, EINVAL, EILSEQ        64  bad file name
//   EMFILE, ENFILE                      67  too many files
//   EBADF                               52  bad file number
//   EISDIR, EEXIST, EBUSY               75  path or file access error
//   anything else                       57  device input/output error
int MapOsError(int osError);

// Test seam: makes the n-th open, write or rename (counted from 1, over every
// file that shares this plan) fail once with a chosen program error number.
// A failing record write may first put down part of the record, as a disk
// that fills up in the middle of a write does.
struct FaultPlan {
    long failOpenAt = 0;  // 0: never
    int openError = 0;
    long failWriteAt = 0;  // 0: never
    int writeError = 0;
    size_t writtenBeforeFailure = 0;  // bytes of the record the failing write puts down
    long failRenameAt = 0;            // 0: never
    int renameError = 0;
    // Called instead of failing the rename at failRenameAt (a crash drill
    // ends the process there, between two renames).
    void (*onFailRename)(long rename) = nullptr;
    long opens = 0;  // counters, advanced by every attempt
    long writes = 0;
    long renames = 0;

    // Makes the n-th open (write, rename) from now fail once with `error`.
    void FailOpen(long n, int error) {
        failOpenAt = opens + n;
        openError = error;
    }
    void FailWrite(long n, int error, size_t bytesWritten = 0) {
        failWriteAt = writes + n;
        writeError = error;
        writtenBeforeFailure = bytesWritten;
    }
    void FailRename(long n, int error) {
        failRenameAt = renames + n;
        renameError = error;
    }

    // Each returns the error to report for this attempt, or 0.
    int OnOpen();
    int OnWrite();
    int OnRename();
};

namespace io {

// An open file descriptor, closed when it goes. Move-only.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Closes the descriptor (if open).
    void Reset();
    // Gives up ownership: the caller closes the descriptor.
    int Release();

private:
    int fd_ = -1;
};

// Opens an existing regular file for reading. A missing file is 53 when its
// folder exists (76 when it does not), or, with `missingOk`, 0 and an Fd
// that is not open.
int OpenRead(const std::filesystem::path& path, Fd& out, bool missingOk = false);

enum class Create { No, IfMissing };
// Opens a regular file for reading and writing; with Create::IfMissing a
// missing file is created empty (without following a symbolic link in the
// name's place). Counts one open of the fault plan.
int OpenReadWrite(const std::filesystem::path& path, Fd& out, Create create, FaultPlan* faults = nullptr);

// Creates a new, empty file beside `target` named TemporaryName(target): never
// an existing file, never through a symbolic link. When `target` exists the
// new file takes its mode, so the file that replaces it later keeps the
// mode it had. `made` is the new file's path. Counts one open.
int CreateTemporary(const std::filesystem::path& target, Fd& out, std::filesystem::path& made,
                    FaultPlan* faults = nullptr);

// Temporary files of the program are named after the file they stand in
// for: the target's name, "~" and six letters or digits ("CARDSX01.NDX~k3J9aQ").
// Whether `name` (a file name without folder) is one made for `target`'s name.
bool IsTemporaryFor(std::string_view name, std::string_view targetName);

// Reads up to `size` bytes at `offset`; `got` is how many the file held there
// (less at its end).
int ReadAt(int fd, void* data, size_t size, int64_t offset, size_t& got);

// The whole file; a missing file gives `exists` false and no error.
int ReadWhole(const std::filesystem::path& path, std::vector<uint8_t>& out, bool& exists);

// Writes all `size` bytes at `offset`. Counts one write of the fault plan and
// passes the write guards first; a full disk is 61.
int WriteAt(int fd, const void* data, size_t size, int64_t offset, FaultPlan* faults = nullptr);

// WriteAt through a shared writable mapping of the file, made after
// ClaimBusErrors: `mapped` is where the mapping holds the bytes at `offset`.
// The write guards are asked first, as for WriteAt; the bytes are then
// stored in the mapping, which is the operating system's copy of the file,
// so they are in the file as far as WriteAt would have put them, without a
// system call. Where the store faults (another program cut the file short
// under the mapping; a file system that finds room for a page at its first
// store found none), the bytes go by WriteAt's write instead, which puts
// them down or reports why not. Counts no write of a fault plan.
int WriteMapped(int fd, uint8_t* mapped, const void* data, size_t size, int64_t offset);

// Makes the platform's SIGBUS handler the one in force, keeping the one it
// finds for faults outside the windows it guards. Called before a mapping
// that a guarded copy or WriteMapped touches is made, so that a handler
// installed since (the terminal's) does not leave it unguarded.
void ClaimBusErrors();

// Writes all `size` bytes at the stream's position (a pipe, standard output,
// a file opened for appending). Counts one write of the fault plan. When
// `written` is given it is how many bytes reached the file, also on failure.
int WriteStream(int fd, const void* data, size_t size, FaultPlan* faults = nullptr, size_t* written = nullptr);

// The file's length in bytes, or an error.
int FileSize(int fd, int64_t& size);
// Cuts (or extends with zero bytes) the file to `length`. Cutting needs no
// space, so it works on a full disk.
int Truncate(int fd, int64_t length);

// Puts the file's data (and the metadata needed to read it) on the disk.
int Sync(int fd);
// Starts putting the written pages of [offset, offset + size) on the disk
// without waiting for them, so that a large change's Sync finds most of
// its work done. A hint: nothing is promised until Sync returns.
void StartWriteback(int fd, int64_t offset, int64_t size);
// Makes the names in `folder` (files created, renamed or removed) durable.
int SyncFolder(const std::filesystem::path& folder);
// The folder a path names a file in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& path);

// Renames `from` to `to`, replacing `to`. Counts one rename of the fault plan.
int Rename(const std::filesystem::path& from, const std::filesystem::path& to, FaultPlan* faults = nullptr);
// Removes a file; a missing one is not an error.
int Remove(const std::filesystem::path& path);

// A guard that sees every WriteAt of its thread before it happens and may
// refuse it with an error number. Guards are in force while their
// GuardWrites lives; the one installed first is asked first.
class WriteGuard {
public:
    virtual int BeforeWrite(int fd, int64_t offset, size_t size) = 0;

protected:
    ~WriteGuard() = default;
};

class GuardWrites {
public:
    explicit GuardWrites(WriteGuard& guard);
    ~GuardWrites();
    GuardWrites(const GuardWrites&) = delete;
    GuardWrites& operator=(const GuardWrites&) = delete;

    WriteGuard& Guard() const { return guard_; }
    GuardWrites* Outer() const { return outer_; }

private:
    WriteGuard& guard_;
    GuardWrites* outer_;
};

// Threads that write on another's behalf (a change's writes split over
// threads) put that thread's guards in force on themselves: ShareGuards on
// the thread whose guards they are, for as long as the helpers write, and
// AdoptGuards on each helper. While guards are shared they are asked by one
// thread at a time.
class ShareGuards {
public:
    ShareGuards();
    ~ShareGuards();
    ShareGuards(const ShareGuards&) = delete;
    ShareGuards& operator=(const ShareGuards&) = delete;
    GuardWrites* Guards() const { return guards_; }

private:
    GuardWrites* guards_;
};

class AdoptGuards {
public:
    explicit AdoptGuards(const ShareGuards& shared);
    ~AdoptGuards();
    AdoptGuards(const AdoptGuards&) = delete;
    AdoptGuards& operator=(const AdoptGuards&) = delete;

private:
    GuardWrites* previous_;
};

}  // namespace io

}  // namespace cardcat
