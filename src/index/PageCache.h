// A bounded cache of 512-byte index pages shared by every open index of one
// engine, for the pages that no mapping of their file holds. Pages are found
// by (file, page number) in an open-addressing hash table and replaced by a
// counting clock: a hit raises the frame's use count (up to 3) and touches no
// other frame; the hand lowers counts as it passes and takes the first frame
// at 0. A page read once (a leaf, mostly) goes at the hand's next pass; the
// pages near the root, used by every search, stay. A page already cached is
// never read from the file again; writes go straight to the file (one write
// a page) and into the cache, so the cache never holds a page the file lacks.
//
// Where a shared mapping of the file can be had, its pages are served from
// the mapping itself, with no frame and no table: the mapping is the
// operating system's copy of the file, which keeps the pages it holds
// without a system call or a copy, so a frame for them would only add a
// lookup. A file open for writing is mapped for writing too, and a page the
// mapping holds is written by a store into it (io::WriteMapped) instead of a
// system call: the page is in the file when Write returns, as after a
// write(), and the write guards see it first all the same. Pages past the
// mapping (the file has grown since it was mapped) are written with
// WritePage and, like every page of a file without a mapping, kept in the
// frames. The mapping is advised for random access, so a page that the
// operating system does not hold costs one small read, not a read-ahead of
// the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardcat::ndx {

// The status for a failed operating-system call: the DOS error number where
// the failure has one (2 file not found, 3 path not found, 4 too many open
// files, 5 access denied, 19 write protected, 29 write fault, 30 read fault,
// 39 disk full, ...), else 31 (general failure).
int OsErrorStatus(int err, bool writing) noexcept;

// One whole page straight from or to the file, bypassing any cache, through
// the file seam (platform/Io.h: a write passes the thread's write guards, so
// a journal keeps the page's old bytes). With `mapped`, where a writable
// mapping of the file holds the page, the page is stored there
// (io::WriteMapped) instead of written. Return 0, an OS error status, or
// (ReadPage) 120 when the file ends before the page.
int ReadPage(int fd, std::uint32_t page, std::uint8_t* data) noexcept;
int WritePage(int fd, std::uint32_t page, const std::uint8_t* data, std::uint8_t* mapped = nullptr) noexcept;

class PageCache {
public:
    static constexpr std::size_t kMinBytes = 4096;
    static constexpr std::size_t kDefaultBytes = 32512;

    // Room for `bytes` / 512 pages, at least kMinBytes. If even that much
    // memory cannot be had the cache is not Ready(). Without `mapFiles` no
    // file is mapped and every page goes through the frames, as for a file
    // that cannot be mapped.
    explicit PageCache(std::size_t bytes, bool mapFiles = true) noexcept;
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    bool Ready() const noexcept { return frameCount_ != 0; }

    // The 512 bytes of `page` of `file` (open on `fd`), read from the file on a
    // miss. The pointer stays valid until the next Read, Write or Forget. On
    // failure returns nullptr with `status` set: an OS error status, or 120
    // when the file ends before the page does.
    const std::uint8_t* Read(int file, int fd, std::uint32_t page, int& status) noexcept;

    // Writes `data` (512 bytes, not a pointer into the cache) as `page` with
    // one write (WritePage) and keeps it cached. Returns 0 or an OS error
    // status; after a failure the page is no longer cached.
    int Write(int file, int fd, std::uint32_t page, const std::uint8_t* data) noexcept;

    // Drops every cached page of `file` and its view of the file.
    void Forget(int file) noexcept;

    // Pages read into the frames from files since the cache was made (pages
    // served from a mapping are not counted).
    std::uint64_t DiskReads() const noexcept { return diskReads_; }

private:
    static constexpr std::uint64_t kEmpty = ~0ull;  // no page (file ids are small)
    static constexpr std::uint8_t kMaxUses = 3;
    struct Slot {
        std::uint64_t key;
        std::int32_t frame;
    };

    static std::uint64_t Key(int file, std::uint32_t page) noexcept {
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(file)) << 32) | page;
    }
    std::size_t Home(std::uint64_t key) const noexcept {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> slotShift_);
    }
    std::uint8_t* DataOf(std::int32_t f) noexcept { return data_ + static_cast<std::size_t>(f) * 512; }
    // A shared mapping of an open file. It covers the whole pages the file
    // had when it was last mapped; a page past them goes through the frames,
    // and after enough of those the view is mapped again.
    struct View {
        int fd = -1;
        std::uint8_t* base = nullptr;
        std::size_t length = 0;     // bytes mapped, a multiple of 512
        std::uint32_t pastEnd = 0;  // pages met past `length` since the last mapping
        bool writable = false;      // the file is open for writing: so is the mapping
    };
    static constexpr int kViews = 32;  // file ids 1..31 have a view
    // The bytes of `page` in the view of `file` when the view reaches it.
    std::uint8_t* InView(int file, int fd, std::uint32_t page) noexcept {
        if (file <= 0 || file >= kViews) return nullptr;
        View& v = views_[file];
        if (v.fd != fd || (static_cast<std::uint64_t>(page) + 1) * 512 > v.length) return nullptr;
        return v.base + static_cast<std::size_t>(page) * 512;
    }
    // InView for a page that the frames do not hold or that is being written,
    // mapping or growing the view first when enough pages have been met past
    // it.
    std::uint8_t* MappedPage(int file, int fd, std::uint32_t page) noexcept;
    void Unmap(int file) noexcept;

    std::int32_t Find(std::uint64_t key) const noexcept;  // frame or -1
    std::int32_t Victim() noexcept;                       // a frame to reuse, already out of the table
    void Insert(std::int32_t f, std::uint64_t key) noexcept;
    void Erase(std::uint64_t key) noexcept;  // out of the table; its frame becomes free

    std::size_t frameCount_ = 0;
    std::uint8_t* data_ = nullptr;
    std::uint64_t* frameKey_ = nullptr;  // kEmpty for a free frame
    std::uint8_t* uses_ = nullptr;       // hits since the hand last passed, at most kMaxUses
    Slot* slots_ = nullptr;
    std::size_t slotMask_ = 0;
    unsigned slotShift_ = 64;
    std::size_t hand_ = 0;
    std::uint64_t diskReads_ = 0;
    bool mapFiles_ = true;
    View views_[kViews];
};

}  // namespace cardcat::ndx
