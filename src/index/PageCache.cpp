#include "index/PageCache.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "index/KeyStatus.h"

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
    case EBADF: return 6;    // invalid handle
    case ENOMEM: return 8;   // insufficient memory
    case EROFS: return 19;   // write protected
    case ENXIO:
    case ENODEV: return 21;  // drive not ready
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
  const off_t offset = static_cast<off_t>(page) * 512;
  std::size_t got = 0;
  while (got < 512) {
    ssize_t n = ::pread(fd, data + got, 512 - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return OsErrorStatus(errno, false);
    if (n == 0) return KeyStatusCode::NotAnIndex;  // the file ends inside or before the page
    got += static_cast<std::size_t>(n);
  }
  return KeyStatusCode::Success;
}

int WritePage(int fd, std::uint32_t page, const std::uint8_t* data) noexcept {
  const off_t offset = static_cast<off_t>(page) * 512;
  std::size_t done = 0;
  while (done < 512) {
    ssize_t n = ::pwrite(fd, data + done, 512 - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return OsErrorStatus(errno, true);
    if (n == 0) return OsErrorStatus(ENOSPC, true);
    done += static_cast<std::size_t>(n);
  }
  return KeyStatusCode::Success;
}

PageCache::PageCache(std::size_t bytes) noexcept {
  std::size_t frames = (bytes < kMinBytes ? kMinBytes : bytes) / 512;
  // If the size asked for cannot be had, settle for the least that works.
  for (;;) {
    std::size_t buckets = 16;
    unsigned shift = 60;
    while (buckets < 2 * frames) buckets *= 2, --shift;
    data_ = new (std::nothrow) std::uint8_t[frames * 512];
    frames_ = new (std::nothrow) Frame[frames];
    buckets_ = new (std::nothrow) std::int32_t[buckets];
    if (data_ != nullptr && frames_ != nullptr && buckets_ != nullptr) {
      frameCount_ = frames;
      bucketShift_ = shift;
      for (std::size_t b = 0; b < buckets; ++b) buckets_[b] = -1;
      for (std::size_t f = 0; f < frames; ++f) {
        frames_[f] = Frame{0, -1, static_cast<std::int32_t>(f + 1 < frames ? f + 1 : -1), -1, false};
      }
      free_ = 0;
      return;
    }
    delete[] data_;
    delete[] frames_;
    delete[] buckets_;
    data_ = nullptr;
    frames_ = nullptr;
    buckets_ = nullptr;
    if (frames == kMinBytes / 512) return;
    frames = kMinBytes / 512;
  }
}

PageCache::~PageCache() {
  delete[] data_;
  delete[] frames_;
  delete[] buckets_;
}

std::int32_t PageCache::Find(std::uint64_t key) const noexcept {
  for (std::int32_t f = buckets_[Bucket(key)]; f >= 0; f = frames_[f].hashNext) {
    if (frames_[f].key == key) return f;
  }
  return -1;
}

void PageCache::Unlink(std::int32_t f) noexcept {
  Frame& fr = frames_[f];
  if (fr.prev >= 0) frames_[fr.prev].next = fr.next; else head_ = fr.next;
  if (fr.next >= 0) frames_[fr.next].prev = fr.prev; else tail_ = fr.prev;
  fr.prev = fr.next = -1;
}

void PageCache::PushFront(std::int32_t f) noexcept {
  Frame& fr = frames_[f];
  fr.prev = -1;
  fr.next = head_;
  if (head_ >= 0) frames_[head_].prev = f; else tail_ = f;
  head_ = f;
}

void PageCache::Insert(std::int32_t f, std::uint64_t key) noexcept {
  Frame& fr = frames_[f];
  fr.key = key;
  fr.used = true;
  std::int32_t& bucket = buckets_[Bucket(key)];
  fr.hashNext = bucket;
  bucket = f;
  PushFront(f);
}

void PageCache::Remove(std::int32_t f) noexcept {
  Frame& fr = frames_[f];
  std::int32_t* link = &buckets_[Bucket(fr.key)];
  while (*link != f) link = &frames_[*link].hashNext;
  *link = fr.hashNext;
  Unlink(f);
  fr.used = false;
  fr.hashNext = -1;
  fr.next = free_;
  free_ = f;
}

std::int32_t PageCache::TakeFrame() noexcept {
  if (free_ < 0) Remove(tail_);
  std::int32_t f = free_;
  free_ = frames_[f].next;
  frames_[f].next = -1;
  return f;
}

const std::uint8_t* PageCache::Read(int file, int fd, std::uint32_t page, int& status) noexcept {
  const std::uint64_t key = Key(file, page);
  std::int32_t f = Find(key);
  if (f >= 0) {
    if (head_ != f) {
      Unlink(f);
      PushFront(f);
    }
    return DataOf(f);
  }
  f = TakeFrame();
  std::uint8_t* buf = DataOf(f);
  status = ReadPage(fd, page, buf);
  if (status != KeyStatusCode::Success) {
    frames_[f].next = free_;
    free_ = f;
    return nullptr;
  }
  ++diskReads_;
  Insert(f, key);
  return buf;
}

int PageCache::Write(int file, int fd, std::uint32_t page, const std::uint8_t* data) noexcept {
  const std::uint64_t key = Key(file, page);
  const int status = WritePage(fd, page, data);
  if (status != KeyStatusCode::Success) {
    std::int32_t stale = Find(key);
    if (stale >= 0) Remove(stale);
    return status;
  }
  std::int32_t f = Find(key);
  if (f >= 0) {
    Unlink(f);
    PushFront(f);
  } else {
    f = TakeFrame();
    Insert(f, key);
  }
  std::memcpy(DataOf(f), data, 512);
  return KeyStatusCode::Success;
}

void PageCache::Forget(int file) noexcept {
  for (std::size_t f = 0; f < frameCount_; ++f) {
    if (frames_[f].used && (frames_[f].key >> 32) == static_cast<std::uint32_t>(file)) {
      Remove(static_cast<std::int32_t>(f));
    }
  }
}

}  // namespace cardcat::ndx
