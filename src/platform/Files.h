// Files as the program uses them: fixed-length record files, sequential text
// files and DOS-style names with an optional drive letter, on the file seam
// of platform/Io.h (which also holds the table of operating-system failures
// to the program's error numbers and the fault plan).
//
// Every operation that can fail reports to an ErrorSink and retries when the
// sink returns (see ErrorSink.h); none returns an error to its caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ErrorSink.h"
#include "platform/Io.h"

namespace cardcat {

// Makes a write past the process's file-size limit (`ulimit -f`) fail with
// EFBIG, which is reported as a full disk and taken back like one, instead of
// ending the program with SIGXFSZ in the middle of a record. Called once at
// program start; programs started from this one inherit it.
void LetWritesPastTheSizeLimitFail();

// Maps DOS-style names onto the file system. A name "X:REST" names REST in
// the directory configured for drive X; a name without a drive names a file
// in the working directory. Drives come from the user's configuration only.
class PathResolver {
public:
    PathResolver() = default;
    explicit PathResolver(std::filesystem::path workDir) : workDir_(std::move(workDir)) {}

    void MapDrive(char letter, std::filesystem::path dir);
    const std::filesystem::path& WorkDir() const { return workDir_; }

    // 0 and the path, or a program error number (76 for an unmapped drive,
    // 64 for an empty name or one holding a zero byte or a "/" that would
    // leave the drive's folder).
    int Resolve(std::string_view dosName, std::filesystem::path& out) const;

private:
    std::filesystem::path workDir_ = ".";
    std::map<char, std::filesystem::path> drives_;
};

// An allocator whose vectors grow without clearing the new elements: a buffer
// that read() fills must not be written over first (clearing a 64 KiB block
// touched all its pages on every open, for a file of a few bytes).
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    static_assert(std::is_trivially_default_constructible_v<T>);
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() noexcept = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A random-access file of fixed-length records without a header. Record k
// (k >= 1) starts at byte (k - 1) * length. A record past the end reads as
// zero bytes; opening a missing file creates it empty.
//
// Reads go through a read-ahead block so that a scan by entry number costs one
// system call per block, not per record; writes go straight to the file and
// keep the block in step, so every write is in the operating system's hands
// when Write returns.
//
// A write that fails (a full disk, a file-size limit) takes back what it
// added: the file is cut back to its length before the write, so it never
// ends in part of a record and the records before stay as they were.
class RecordFile {
public:
    RecordFile(ErrorSink& sink, const PathResolver& paths, FaultPlan* faults = nullptr);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Closes the file first if one is open.
    void Open(std::string_view dosName, size_t recordLength);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Name() const { return name_; }
    size_t RecordLength() const { return length_; }

    // Record numbers below 1 are error 63 (bad record number); so is a record
    // whose offset would not fit the file system's limits.
    void Read(int64_t record, std::span<uint8_t> out);
    // Records `record`, `record` + 1, ... as they stand in the read-ahead
    // block, without copying: at least one whole record and at most `most`
    // (at least 1), as many as the block holds from there. The view lasts
    // until the next call on this file. As with Read, records past the end
    // of the file read as zero bytes, and errors go to the sink.
    std::span<const uint8_t> ReadAhead(int64_t record, int64_t most);
    // A test of one record for Scan: true stops the scan there. It may read
    // only the record and its context, must read the record before it changes
    // anything in the context, and must not allocate or throw: a scan may
    // abandon a call part-way (the file was cut short under it) and call it
    // again on the same record.
    using RecordTest = bool (*)(void* context, const uint8_t* record);
    struct ScanResult {
        int64_t looked = 0;    // records tested, the stopping one included
        bool stopped = false;  // whether `stop` returned true (for the last one)
    };
    // Tests records `record`, `record` + 1, ... (at most `most`, at least 1)
    // in order with `stop` until it returns true, and copies the last record
    // tested into `last` (RecordLength() bytes). Records are tested where the
    // operating system keeps them, without copying, when the file can be
    // mapped; records past the end read as zero bytes and errors go to the
    // sink, as with Read.
    ScanResult Scan(int64_t record, int64_t most, RecordTest stop, void* context, std::span<uint8_t> last);
    void Write(int64_t record, std::span<const uint8_t> data);
    // Write without the sink: 0 or the error number, with the file as it was
    // (a failed write takes back what it added, as Write does).
    int TryWrite(int64_t record, std::span<const uint8_t> data);
    // Whole records in the file (a trailing partial record counts as one).
    int64_t RecordCount();
    // Asks the operating system to put written data on the disk.
    void Sync();
    // While a walk reads records in an order of its own (the alphabetical
    // listing follows an index about the whole file), Read serves them from
    // a read-only mapping of the whole file instead of a system call each,
    // falling back to the read-ahead block where the file cannot be mapped
    // or was cut short under the mapping. The mapping shares the operating
    // system's cache, so writes are seen at once. Until EndMappedReads, or
    // the file is closed.
    void BeginMappedReads();
    void EndMappedReads();
    // A hint that `record` is read soon: while reads are mapped, the
    // processor is asked to bring it in, so that a walk that knows its next
    // records does not wait for memory at each. Never fails, never faults.
    void Prefetch(int64_t record) const;
    // Drops the read-ahead block and the mapping, after the file was changed
    // under this object (a change rolled back).
    void Forget();
    // The open file's path and descriptor (-1 when closed), for a journal
    // that keeps what a change overwrites.
    const std::filesystem::path& Path() const { return path_; }
    int Descriptor() const { return fd_; }

private:
    int TryOpen();
    int TryRead(int64_t record, std::span<uint8_t> out);
    // Makes the block hold bytes [offset, offset + want); a refill reads
    // `refill` bytes from `offset` (0: by how the read follows the last).
    int FillBlock(int64_t offset, size_t want, size_t refill = 0);
    // Makes the mapping hold the record at `offset` when the file holds all
    // of it; the number of whole records mapped from there, or 0.
    int64_t MapAt(int64_t offset);
    void Unmap();

    ErrorSink& sink_;
    const PathResolver& paths_;
    FaultPlan* faults_;
    int fd_ = -1;
    std::string name_;
    std::filesystem::path path_;
    size_t length_ = 0;
    // Read-ahead block: bytes [blockStart_, blockStart_ + block_.size()).
    int64_t blockStart_ = 0;
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> block_;
    // Read-only window of the file for Scan: bytes [mapStart_, mapStart_ +
    // mapSize_) at map_. Off after a fault until the file is opened again.
    const uint8_t* map_ = nullptr;
    int64_t mapStart_ = 0;
    size_t mapSize_ = 0;
    bool mapOff_ = false;
    bool mapWhole_ = false;  // BeginMappedReads: one mapping of the whole file
};

// A sequential text output file: created, or emptied when it exists. Lines
// end with carriage return and line feed.
//
// Lines are gathered in a buffer and written in blocks, so that a report of a
// million entries costs a system call per 64 KiB, not per line. Flush (also
// done by Close and when the buffer fills) hands them to the operating
// system; a failed write is reported and, when the sink returns, goes on with
// the first byte that did not reach the file, so no line is lost or doubled.
// When the sink does not return (the user starts over), the unwritten lines
// are dropped.
// CloseQuietly (and the destructor) writes what it can without reporting, for
// the end of the program when nobody is left to tell; a report is flushed
// where it ends, so that its failures reach the user.
// Creates (or empties) the plain file at `path` for writing, with the
// usual mode less the umask; a symbolic link, FIFO, device or folder at the
// name is refused (error 75) without waiting and without touching what it
// names. The descriptor, or -1 with the program's error number in `error`.
int CreateRegularFile(const std::filesystem::path& path, int& error);

class TextFile {
public:
    TextFile(ErrorSink& sink, const PathResolver& paths, FaultPlan* faults = nullptr);
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Closes (and flushes) the open file first.
    void Create(std::string_view dosName);
    void Close();
    void CloseQuietly();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Name() const { return name_; }
    void WriteLine(std::string_view text);
    void Flush();

private:
    ErrorSink& sink_;
    const PathResolver& paths_;
    FaultPlan* faults_;
    int fd_ = -1;
    std::string name_;
    std::string buffer_;  // lines not yet written
};

}  // namespace cardcat
