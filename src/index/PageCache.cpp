#include "index/PageCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "index/KeyStatus.h"
#include "platform/Io.h"

namespace cardcat::ndx {

int OsErrorStatus(int err, bool writing) noexcept {
    switch (err) {
    case ENOENT: return KeyStatusCode::FileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return KeyStatusCode::PathNotFound;
    case EMFILE:
    case ENFILE: return KeyStatusCode::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return KeyStatusCode::AccessDenied;
    case EBADF: return 6;   // invalid handle
    case ENOMEM: return 8;  // insufficient memory
    case EROFS: return 19;  // write protected
    case ENXIO:
    case ENODEV: return 21;              // drive not ready
    case EIO: return writing ? 29 : 30;  // write fault, read fault
    case EBUSY:
    case ETXTBSY: return 32;  // sharing violation
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return 39;  // disk full
    default: return KeyStatusCode::GeneralFailure;
    }
}

int ReadPage(int fd, std::uint32_t page, std::uint8_t* data) noexcept {
    std::size_t got = 0;
    if (io::ReadAt(fd, data, 512, static_cast<std::int64_t>(page) * 512, got) != 0) return OsErrorStatus(errno, false);
    // The file ends inside or before the page.
    return got == 512 ? KeyStatusCode::Success : KeyStatusCode::NotAnIndex;
}

int WritePage(int fd, std::uint32_t page, const std::uint8_t* data, std::uint8_t* mapped) noexcept {
    const auto at = static_cast<std::int64_t>(page) * 512;
    const int e = mapped != nullptr ? io::WriteMapped(fd, mapped, data, 512, at) : io::WriteAt(fd, data, 512, at);
    return e != 0 ? OsErrorStatus(errno, true) : KeyStatusCode::Success;
}

namespace {

// Memory for the page frames and the hash table. A large cache asks for
// huge pages: its hits are spread over megabytes, and every system call
// costs the process much of its TLB, so with 4 KiB pages nearly every hit
// would pay a page walk.
constexpr std::size_t kHugePage = 2u << 20;

std::uint8_t* AllocateFrames(std::size_t bytes) noexcept {
    if (bytes < kHugePage) return static_cast<std::uint8_t*>(std::malloc(bytes));
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p != nullptr) ::madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(p);
}

}  // namespace

PageCache::PageCache(std::size_t bytes, bool mapFiles) noexcept : mapFiles_(mapFiles) {
    std::size_t frames = (bytes < kMinBytes ? kMinBytes : bytes) / 512;
    // If the size asked for cannot be had, settle for the least that works.
    for (;;) {
        std::size_t slots = 16;
        unsigned shift = 60;
        // A quarter full at most: a miss (most pages a search enters) probes
        // one or two slots, and taking a frame back moves few entries.
        while (slots < 4 * frames) slots *= 2, --shift;
        data_ = AllocateFrames(frames * 512);
        frameKey_ = new (std::nothrow) std::uint64_t[frames];
        uses_ = new (std::nothrow) std::uint8_t[frames];
        slots_ = reinterpret_cast<Slot*>(AllocateFrames(slots * sizeof(Slot)));
        if (data_ != nullptr && frameKey_ != nullptr && uses_ != nullptr && slots_ != nullptr) {
            frameCount_ = frames;
            slotMask_ = slots - 1;
            slotShift_ = shift;
            for (std::size_t i = 0; i < slots; ++i) slots_[i] = Slot{kEmpty, -1};
            for (std::size_t f = 0; f < frames; ++f) {
                frameKey_[f] = kEmpty;
                uses_[f] = 0;
            }
            return;
        }
        std::free(data_);
        delete[] frameKey_;
        delete[] uses_;
        std::free(slots_);
        data_ = nullptr;
        frameKey_ = nullptr;
        uses_ = nullptr;
        slots_ = nullptr;
        if (frames == kMinBytes / 512) return;
        frames = kMinBytes / 512;
    }
}

PageCache::~PageCache() {
    for (int file = 0; file < kViews; ++file) Unmap(file);
    std::free(data_);
    delete[] frameKey_;
    delete[] uses_;
    std::free(slots_);
}

std::int32_t PageCache::Find(std::uint64_t key) const noexcept {
    for (std::size_t i = Home(key);; i = (i + 1) & slotMask_) {
        if (slots_[i].key == key) return slots_[i].frame;
        if (slots_[i].key == kEmpty) return -1;
    }
}

void PageCache::Insert(std::int32_t f, std::uint64_t key) noexcept {
    std::size_t i = Home(key);
    while (slots_[i].key != kEmpty) i = (i + 1) & slotMask_;
    slots_[i] = Slot{key, f};
    frameKey_[f] = key;
    uses_[f] = 0;
}

void PageCache::Erase(std::uint64_t key) noexcept {
    std::size_t i = Home(key);
    while (slots_[i].key != key) {
        if (slots_[i].key == kEmpty) return;
        i = (i + 1) & slotMask_;
    }
    const std::int32_t f = slots_[i].frame;
    frameKey_[f] = kEmpty;
    uses_[f] = 0;
    // Close the gap: pull back any later entry of the run that may not sit
    // beyond it (linear probing's deletion without tombstones).
    for (std::size_t j = (i + 1) & slotMask_; slots_[j].key != kEmpty; j = (j + 1) & slotMask_) {
        const std::size_t home = Home(slots_[j].key);
        const bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (movable) {
            slots_[i] = slots_[j];
            i = j;
        }
    }
    slots_[i] = Slot{kEmpty, -1};
}

std::int32_t PageCache::Victim() noexcept {
    // A free frame if the hand meets one, else the first frame whose use
    // count the hand has worn down to 0.
    for (;;) {
        const std::size_t f = hand_;
        hand_ = hand_ + 1 == frameCount_ ? 0 : hand_ + 1;
        if (frameKey_[f] == kEmpty) return static_cast<std::int32_t>(f);
        if (uses_[f] > 0) {
            --uses_[f];
            continue;
        }
        Erase(frameKey_[f]);
        return static_cast<std::int32_t>(f);
    }
}

void PageCache::Unmap(int file) noexcept {
    View& v = views_[file];
    if (v.base != nullptr) ::munmap(v.base, v.length);
    v = View{};
}

std::uint8_t* PageCache::MappedPage(int file, int fd, std::uint32_t page) noexcept {
    if (file <= 0 || file >= kViews) return nullptr;
    View& v = views_[file];
    if (v.fd != fd) {
        Unmap(file);
        v.fd = fd;
        v.pastEnd = 255;  // map at the first miss
        const int flags = ::fcntl(fd, F_GETFL);
        v.writable = flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
    }
    const std::uint64_t end = (static_cast<std::uint64_t>(page) + 1) * 512;
    if (end > v.length && ++v.pastEnd >= 256) {
        // The file has grown since it was mapped (or was never mapped): map
        // all its whole pages again.
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size >= 512) {
            const std::size_t length = static_cast<std::size_t>(st.st_size) / 512 * 512;
            if (v.writable) io::ClaimBusErrors();  // before the mapping that WriteMapped stores in
            void* p = v.base == nullptr
                          ? ::mmap(nullptr, length, v.writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0)
                          : ::mremap(v.base, v.length, length, MREMAP_MAYMOVE);
            if (p == MAP_FAILED) {
                if (v.base != nullptr) ::munmap(v.base, v.length);
                v.base = nullptr;
                v.length = 0;
            } else {
                v.base = static_cast<std::uint8_t*>(p);
                v.length = length;
                // A lookup touches a few pages far apart: without this advice
                // the first touch of a file that is not in memory reads
                // megabytes ahead of it.
                ::madvise(v.base, v.length, MADV_RANDOM);
            }
        }
        v.pastEnd = 0;
    }
    return end <= v.length ? v.base + static_cast<std::size_t>(page) * 512 : nullptr;
}

namespace {

// Asks for every line of a page at once: the binary search over its keys
// would otherwise wait for each line it touches in turn, and a page seldom
// is in the processor's cache (a leaf read from the mapping, a frame of a
// large cache).
inline void Prefetch(const std::uint8_t* page) noexcept {
    for (unsigned at = 0; at < 512; at += 64) __builtin_prefetch(page + at);
}

}  // namespace

const std::uint8_t* PageCache::Read(int file, int fd, std::uint32_t page, int& status) noexcept {
    if (const std::uint8_t* bytes = InView(file, fd, page)) {
        Prefetch(bytes);
        return bytes;
    }
    const std::uint64_t key = Key(file, page);
    std::int32_t f = Find(key);
    if (f >= 0) {
        if (uses_[f] < kMaxUses) ++uses_[f];
        Prefetch(DataOf(f));
        return DataOf(f);
    }
    if (mapFiles_) {
        if (const std::uint8_t* bytes = MappedPage(file, fd, page)) {
            Prefetch(bytes);
            return bytes;
        }
    }
    f = Victim();
    status = ReadPage(fd, page, DataOf(f));
    if (status != KeyStatusCode::Success) return nullptr;  // the frame stays free
    ++diskReads_;
    Insert(f, key);
    return DataOf(f);
}

int PageCache::Write(int file, int fd, std::uint32_t page, const std::uint8_t* data) noexcept {
    const std::uint64_t key = Key(file, page);
    std::uint8_t* mapped = InView(file, fd, page);
    const int status = WritePage(fd, page, data, mapped != nullptr && views_[file].writable ? mapped : nullptr);
    if (status != KeyStatusCode::Success) {
        Erase(key);
        return status;
    }
    // A page past the view: the file grows, and is mapped again when enough
    // of it lies past the view.
    if (mapped == nullptr && mapFiles_) mapped = MappedPage(file, fd, page);
    // A frame may hold the page from before the view reached it: it is kept
    // the same as the file, in case the view goes.
    std::int32_t f = Find(key);
    if (f >= 0) {
        if (uses_[f] < kMaxUses) ++uses_[f];
    } else {
        if (mapped != nullptr) return KeyStatusCode::Success;  // read from the view
        f = Victim();
        Insert(f, key);
    }
    std::memcpy(DataOf(f), data, 512);
    return KeyStatusCode::Success;
}

void PageCache::Forget(int file) noexcept {
    if (file > 0 && file < kViews) Unmap(file);
    for (std::size_t f = 0; f < frameCount_; ++f) {
        if (frameKey_[f] != kEmpty && (frameKey_[f] >> 32) == static_cast<std::uint32_t>(file)) Erase(frameKey_[f]);
    }
}

}  // namespace cardcat::ndx
