#include "index/IndexEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "index/IndexEngineImpl.h"

namespace cardcat {

using ndx::Cursor;
using ndx::IndexFile;
using ndx::kPageSize;
using ndx::Layout;
using ndx::Node;
namespace ks = KeyStatusCode;

namespace {

// The sign of the first difference between the first `len` bytes of `a`
// and `b`, read as unsigned bytes (what memcmp gives), eight bytes at a
// time. A search compares a short key in every page it enters: a call into
// the library's memcmp costs more than the comparison itself.
inline int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, unsigned len) noexcept {
    unsigned i = 0;
    for (; i + 8 <= len; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little) {
                x = __builtin_bswap64(x);
                y = __builtin_bswap64(y);
            }
            return x < y ? -1 : 1;
        }
    }
    for (; i < len; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

// Position of the first key in `node` whose first `len` bytes are not less
// than `text` (after = false) or are greater than it (after = true); the key
// count when there is none. Binary search: keys within a page never
// decrease, so this is also the first equal key, or the slot after the last
// equal key.
unsigned Bound(const Layout& l, const Node& node, const std::uint8_t* text, unsigned len, bool after) noexcept {
    unsigned lo = 0, hi = node.count;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        const int cmp = CompareKeys(ndx::KeyAt(l, node.data, mid), text, len);
        if (cmp < 0 || (after && cmp == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The end of the run of keys equal to `key` that starts at `first` in `node`
// (whose key at `first` is `key`): the first later slot with a greater key,
// or the key count.
unsigned RunEnd(const Layout& l, const Node& node, unsigned first, const std::uint8_t* key) noexcept {
    unsigned lo = first + 1, hi = node.count;
    while (lo < hi) {
        const unsigned mid = lo + (hi - lo) / 2;
        if (CompareKeys(ndx::KeyAt(l, node.data, mid), key, l.keyLength) == 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

const std::uint8_t* Bytes(const std::string& s) noexcept { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// The record number as stored: cut to a whole number, within the layout.
bool StoredRecord(double value, std::uint32_t max, std::uint32_t& out) noexcept {
    if (!(value >= 0.0)) return false;  // negative, or not a number
    const double whole = std::trunc(value);
    if (whole > static_cast<double>(max)) return false;
    out = static_cast<std::uint32_t>(whole);
    return true;
}

// Writes the header page with the current root and page count.
int WriteHeader(IndexFile& f) noexcept {
    ndx::StoreHeaderNumbers(f.layout, f.header, f.numbers);
    const int status = ndx::WritePage(f.fd, 0, f.header);
    f.headerStale = status != ks::Success;
    return status;
}

// Makes `numbers` the index's root and page count, writing the header when
// they changed. The header is written only after the pages it leads to and
// before any page that would need it, so if the write fails the file still
// holds the old tree whole and the old numbers stay.
int CommitHeader(IndexFile& f, const ndx::HeaderNumbers& numbers) noexcept {
    if (numbers.root == f.numbers.root && numbers.pageCount == f.numbers.pageCount) return ks::Success;
    const ndx::HeaderNumbers before = f.numbers;
    f.numbers = numbers;
    const int status = WriteHeader(f);
    if (status != ks::Success) {
        f.numbers = before;
        f.headerStale = false;
        return status;
    }
    if (f.numbers.pageCount > f.pagesInFile) {
        f.pagesInFile = f.numbers.pageCount;
        f.fileBytes = f.pagesInFile * kPageSize;
    }
    return ks::Success;
}

// Moves the entry bytes [from, end) of a page image to `to` (overlap allowed).
void MoveBytes(std::uint8_t* page, unsigned to, unsigned from, unsigned end) noexcept {
    if (end > from) std::memmove(page + to, page + from, end - from);
}

}  // namespace

// ---------------------------------------------------------------------------
// Tree primitives

void IndexEngine::Impl::StartOperation(IndexFile& f) noexcept {
    f.pagesToEnter = f.numbers.pageCount < f.pagesInFile ? f.numbers.pageCount : f.pagesInFile;
}

int IndexEngine::Impl::LoadNode(IndexFile& f, std::uint32_t page, Node& node) noexcept {
    if (page == 0 || page >= f.numbers.pageCount) return ks::NotAnIndex;
    int status = ks::Success;
    const std::uint8_t* data = cache.Read(f.cacheId, f.fd, page, status);
    if (data == nullptr) return status;
    const Layout& l = f.layout;
    node.data = data;
    node.count = ndx::KeyCount(data);
    node.leaf = ndx::IsLeaf(l, data);
    if (node.count > l.maxKeys) return ks::NotAnIndex;
    const unsigned used = l.EntryOffset(node.count) + (node.leaf ? 0 : l.numberWidth);
    if (used > kPageSize) return ks::NotAnIndex;
    return ks::Success;
}

void ndx::WalkMarks::Free() noexcept {
    delete[] bits_;
    delete[] list_;
    bits_ = nullptr;
    list_ = nullptr;
    words_ = pages_ = listCapacity_ = listed_ = 0;
}

void ndx::WalkMarks::Reset(std::uint32_t pageCount) noexcept {
    const std::uint32_t words = pageCount / 64 + 1;
    if (words > words_) {
        Free();
        // The list holds as many pages as the bits take bytes: past that a
        // reset clears every word, which costs no more than the marks did.
        bits_ = new (std::nothrow) std::uint64_t[words]();
        list_ = new (std::nothrow) std::uint32_t[2 * std::size_t{words}];
        if (bits_ == nullptr || list_ == nullptr) {
            Free();
            return;
        }
        words_ = words;
        listCapacity_ = 2 * words;
    } else if (overflow_) {
        std::memset(bits_, 0, std::size_t{words_} * sizeof *bits_);
    } else {
        for (std::uint32_t i = 0; i < listed_; ++i) bits_[list_[i] / 64] = 0;
    }
    listed_ = 0;
    overflow_ = false;
    pages_ = bits_ == nullptr ? 0 : pageCount;
}

int IndexEngine::Impl::EnterNode(IndexFile& f, std::uint32_t page, Node& node) noexcept {
    if (f.pagesToEnter == 0) return ks::NotAnIndex;
    if (f.marks.on && !f.marks.Mark(page)) return ks::NotAnIndex;
    --f.pagesToEnter;
    return LoadNode(f, page, node);
}

std::uint8_t* IndexEngine::Impl::ChangePage(int& changedCount, std::uint32_t page, const std::uint8_t* data) noexcept {
    const int i = changedCount++;
    std::memcpy(originalPages[i], data, kPageSize);
    std::memcpy(changedPages[i], data, kPageSize);
    changedPageNumbers[i] = page;
    return changedPages[i];
}

int IndexEngine::Impl::Commit(IndexFile& f, int newCount, const ndx::HeaderNumbers& numbers, int changedCount,
                              bool lastFirst) noexcept {
    const ndx::HeaderNumbers before = f.numbers;
    const std::uint64_t bytesBefore = f.fileBytes, pagesBefore = f.pagesInFile;
    int status = ks::Success;
    int written = 0;  // changed pages written (or tried: a failed write may have written part)
    for (int i = 0; i < newCount && status == ks::Success; ++i) {
        status = cache.Write(f.cacheId, f.fd, newPageNumbers[i], newPages[i]);
    }
    const bool headerChanges = numbers.root != before.root || numbers.pageCount != before.pageCount;
    bool headerWritten = false;  // or tried: a failed write may have written part of it
    if (status == ks::Success) {
        status = CommitHeader(f, numbers);
        headerWritten = headerChanges;
    }
    for (; written < changedCount && status == ks::Success; ++written) {
        const int i = lastFirst ? changedCount - 1 - written : written;
        status = cache.Write(f.cacheId, f.fd, changedPageNumbers[i], changedPages[i]);
    }
    if (status == ks::Success) return ks::Success;

    // Put back what was written, the newest first. These writes land on pages
    // the file already holds, so a full disk does not stop them.
    for (int w = written - 1; w >= 0; --w) {
        const int i = lastFirst ? changedCount - 1 - w : w;
        ndx::WritePage(f.fd, changedPageNumbers[i], originalPages[i]);
    }
    if (headerWritten) {
        f.numbers = before;
        WriteHeader(f);  // if this fails too, the close tries again
    }
    f.pagesInFile = pagesBefore;
    f.fileBytes = bytesBefore;
    cache.Forget(f.cacheId);  // before the file is cut: no view may reach past its end
    struct stat st;
    if (newCount > 0 && ::fstat(f.fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > bytesBefore) {
        if (::ftruncate(f.fd, static_cast<off_t>(bytesBefore)) != 0) {
            // The pages past the tree stay; nothing reaches them.
        }
    }
    return status;
}

int IndexEngine::Impl::ChildPage(const IndexFile& f, const Node& node, unsigned i, std::uint32_t& child) noexcept {
    assert(!node.leaf && i <= node.count);
    child = ndx::ChildAt(f.layout, node.data, i);
    if (child == 0 || child >= f.numbers.pageCount) return ks::NotAnIndex;
    return ks::Success;
}

namespace {

// Records `page` at `level` of the path, refusing a path deeper than any
// sound tree and a page that is already its own ancestor (a cycle).
int PushLevel(Cursor& c, int level, std::uint32_t page, int slot) noexcept {
    if (level >= ndx::kMaxDepth) return ks::NotAnIndex;
    for (int i = 0; i < level; ++i) {
        if (c.path[i].page == page) return ks::NotAnIndex;
    }
    c.path[level] = Cursor::Level{page, slot};
    return ks::Success;
}

}  // namespace

int IndexEngine::Impl::Descend(IndexFile& f, Cursor& c, const std::uint8_t* text, unsigned len, bool after,
                               Node& leaf) noexcept {
    std::uint32_t page = f.numbers.root;
    for (int level = 0;; ++level) {
        Node node;
        int status = EnterNode(f, page, node);
        if (status != ks::Success) return status;
        const unsigned slot = Bound(f.layout, node, text, len, after);
        status = PushLevel(c, level, page, static_cast<int>(slot));
        if (status != ks::Success) return status;
        if (node.leaf) {
            c.depth = level + 1;
            c.state = Cursor::State::AtEntry;
            leaf = node;
            return ks::Success;
        }
        status = ChildPage(f, node, slot, page);
        if (status != ks::Success) return status;
    }
}

int IndexEngine::Impl::DescendToEdge(IndexFile& f, Cursor& c, int level, std::uint32_t page, bool left,
                                     Node& leaf) noexcept {
    for (;; ++level) {
        Node node;
        int status = EnterNode(f, page, node);
        if (status != ks::Success) return status;
        // The one difference between the two edges: the left edge takes child 0
        // and slot 0, the right edge the right-most child (slot n, kept after
        // the last key) and the last slot of the leaf.
        const int slot =
            node.leaf ? (left ? 0 : static_cast<int>(node.count) - 1) : (left ? 0 : static_cast<int>(node.count));
        status = PushLevel(c, level, page, slot);
        if (status != ks::Success) return status;
        if (node.leaf) {
            c.depth = level + 1;
            c.state = Cursor::State::AtEntry;
            leaf = node;
            return ks::Success;
        }
        status = ChildPage(f, node, static_cast<unsigned>(slot), page);
        if (status != ks::Success) return status;
    }
}

int IndexEngine::Impl::Step(IndexFile& f, Cursor& c, bool forward, bool& moved, Node& leaf, bool leafLoaded) noexcept {
    assert(c.depth >= 1);
    const int dir = forward ? 1 : -1;
    int level = c.depth - 1;
    Node node;
    int status = ks::Success;
    if (leafLoaded) {
        node = leaf;
    } else {
        status = LoadNode(f, c.path[level].page, node);
        if (status != ks::Success) return status;
    }
    if (!node.leaf) return ks::NotAnIndex;
    int slot = c.path[level].slot + dir;
    for (;;) {
        if (slot >= 0 && slot < static_cast<int>(node.count)) {
            c.path[level].slot = slot;
            leaf = node;
            moved = true;
            return ks::Success;
        }
        // Climb to the nearest ancestor that has a child beyond the one taken.
        int up = level - 1;
        Node parent;
        int next = 0;
        for (; up >= 0; --up) {
            status = LoadNode(f, c.path[up].page, parent);
            if (status != ks::Success) return status;
            if (parent.leaf) return ks::NotAnIndex;
            next = c.path[up].slot + dir;
            if (next >= 0 && next <= static_cast<int>(parent.count)) break;
        }
        if (up < 0) {
            moved = false;
            return ks::Success;
        }
        c.path[up].slot = next;
        std::uint32_t child = 0;
        status = ChildPage(f, parent, static_cast<unsigned>(next), child);
        if (status != ks::Success) return status;
        status = DescendToEdge(f, c, up + 1, child, forward, node);
        if (status != ks::Success) return status;
        level = c.depth - 1;
        slot = c.path[level].slot;  // outside an empty leaf: go round again
    }
}

int IndexEngine::Impl::Edge(IndexFile& f, Cursor& c, bool forward, bool& found, Node& leaf) noexcept {
    int status = DescendToEdge(f, c, 0, f.numbers.root, forward, leaf);
    if (status != ks::Success) return status;
    if (leaf.count > 0) {
        found = true;
        return ks::Success;
    }
    // The edge leaf is empty (only the root of an empty index is, in a tree
    // this engine keeps): step on from its slot.
    return Step(f, c, forward, found, leaf);
}

// ---------------------------------------------------------------------------
// Construction, names, open and close

IndexEngine::IndexEngine(std::size_t cacheBytes, bool mapFiles) noexcept
    : impl_(new (std::nothrow) Impl(cacheBytes, mapFiles)) {}

IndexEngine::~IndexEngine() {
    if (impl_ == nullptr) return;
    for (int h = 1; h <= kMaxOpenIndexes; ++h) {
        int handle = h, status = 0;
        if (impl_->File(h) != nullptr) CloseIndex(handle, status);
    }
    delete impl_;
}

std::uint64_t IndexEngine::PageReads() const noexcept { return impl_ != nullptr ? impl_->cache.DiskReads() : 0; }

void IndexEngine::IndexFileName(int& keyStatus, const std::string& fileName, std::string& path,
                                IndexPath pathRule) noexcept {
    try {
        keyStatus = ks::InvalidFileName;
        if (fileName.empty() || fileName.find('\0') != std::string::npos) return;
        if (pathRule == IndexPath::AsGiven) {
            path = fileName;
            keyStatus = ks::Success;
            return;
        }
        const std::size_t slash = fileName.rfind('/');
        const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (fileName.size() - start > 127) return;
        std::string name;
        for (std::size_t i = start; i < fileName.size(); ++i) {
            char ch = fileName[i];
            if (ch == ' ') continue;
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            name += ch;
        }
        if (name.empty()) return;
        if (name.find('.') == std::string::npos) {
            if (name.size() > 122) return;
            name += ".NDX";
        }
        path = fileName.substr(0, start) + name;
        keyStatus = ks::Success;
    } catch (...) {
        keyStatus = ks::OutOfMemory;
    }
}

namespace {

// The status for a failed open(2) of `path`: a missing file whose folder is
// missing too is "path not found".
int OpenFailureStatus(int err, const std::string& path) {
    if (err == ENOENT) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            struct stat st;
            if (::stat(path.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                return ks::PathNotFound;
            }
        }
    }
    return ndx::OsErrorStatus(err, false);
}

}  // namespace

void IndexEngine::OpenIndex(int& handle, int& keyStatus, const std::string& fileName, int& indexType,
                            const int& uniqueFlag, std::string& keyExpression, int& keyLength, int& keyType,
                            const int& mode, IndexPath pathRule) noexcept {
    handle = 0;
    try {
        if (impl_ == nullptr || !impl_->cache.Ready()) {
            keyStatus = ks::OutOfMemory;
            return;
        }
        if (mode != 0) {
            keyStatus = ks::InvalidMode;
            return;
        }
        std::string path;
        IndexFileName(keyStatus, fileName, path, pathRule);
        if (keyStatus != ks::Success) return;
        int slot = 0;
        while (slot < kMaxOpenIndexes && impl_->files[slot].open) ++slot;
        if (slot == kMaxOpenIndexes) {
            keyStatus = ks::TooManyOpenFiles;
            return;
        }
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        // A file that may only be read (a read-only folder or medium) is
        // opened for reading: it can be searched and checked, and a change
        // to it fails at its write as on a write-protected disk.
        if (fd < 0 && (errno == EROFS || errno == EACCES)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            keyStatus = OpenFailureStatus(errno, path);
            return;
        }
        IndexFile& f = impl_->files[slot];
        struct stat st;
        int status = ks::Success;
        if (::fstat(fd, &st) != 0) {
            status = ndx::OsErrorStatus(errno, false);
        } else if (!S_ISREG(st.st_mode)) {
            status = ks::NotAnIndex;
        } else {
            status = ndx::ReadPage(fd, 0, f.header);
            if (status == ks::Success && !ndx::ParseHeader(f.header, f.layout, f.numbers)) {
                status = ks::NotAnIndex;
            }
        }
        if (status != ks::Success) {
            ::close(fd);
            keyStatus = status;
            return;
        }
        f.open = true;
        f.fd = fd;
        f.cacheId = slot + 1;
        f.unique = f.layout.indexType == ndx::kNdxType ? f.layout.uniqueInFile : uniqueFlag != 0;
        f.headerStale = false;
        f.fileBytes = static_cast<std::uint64_t>(st.st_size);
        f.pagesInFile = (f.fileBytes + kPageSize - 1) / kPageSize;
        f.position.state = Cursor::State::BeforeFirst;
        f.position.depth = 0;
        f.recordLimit = f.layout.MaxNumber();
        f.walkDirection = 0;
        impl_->cache.Forget(f.cacheId);

        handle = slot + 1;
        indexType = f.layout.indexType;
        keyExpression = f.layout.expression;
        keyLength = static_cast<int>(f.layout.keyLength);
        keyType = static_cast<int>(f.layout.keyType);
        keyStatus = ks::Success;
    } catch (...) {
        if (handle != 0) {
            int h = handle, ignored = 0;
            CloseIndex(h, ignored);
            handle = 0;
        }
        keyStatus = ks::OutOfMemory;
    }
}

void IndexEngine::CloseIndex(int& handle, int& keyStatus) noexcept {
    IndexFile* f = impl_ != nullptr ? impl_->File(handle) : nullptr;
    if (f == nullptr) {
        keyStatus = ks::NotOpen;
        return;
    }
    int status = f->headerStale ? WriteHeader(*f) : ks::Success;
    if (::close(f->fd) != 0 && status == ks::Success) status = ndx::OsErrorStatus(errno, true);
    impl_->cache.Forget(f->cacheId);
    f->open = false;
    f->fd = -1;
    handle = 0;
    keyStatus = status;
}

void IndexEngine::LimitRecords(const int& handle, int& keyStatus, const double& highestRecord) noexcept {
    IndexFile* f = impl_ != nullptr ? impl_->File(handle) : nullptr;
    std::uint32_t limit = 0;
    if (f == nullptr) {
        keyStatus = ks::NotOpen;
    } else if (!(highestRecord >= 0.0)) {
        keyStatus = ks::BadRecordNumber;
    } else {
        // Anything the layout can store is below a limit beyond it.
        if (!StoredRecord(highestRecord, f->layout.MaxNumber(), limit)) limit = f->layout.MaxNumber();
        f->recordLimit = limit;
        keyStatus = ks::Success;
    }
}

void IndexEngine::CreateIndex(int& keyStatus, const std::string& fileName, const int& indexType, const int& keyLength,
                              const bool& unique, const std::string& keyExpression, IndexPath pathRule) noexcept {
    try {
        std::string path;
        IndexFileName(keyStatus, fileName, path, pathRule);
        if (keyStatus != ks::Success) return;
        if ((indexType != ndx::kNdxType && indexType != ndx::kCompactType) ||
            (unique && indexType == ndx::kCompactType) || keyExpression.size() > ndx::kMaxExpression ||
            keyExpression.find('\0') != std::string::npos) {
            keyStatus = ks::InvalidMode;
            return;
        }
        Layout layout;
        if (keyLength < 0 ||
            !ndx::MakeLayout(indexType, static_cast<unsigned>(keyLength), unique, keyExpression, layout)) {
            keyStatus = ks::KeyLengthWrong;
            return;
        }
        std::uint8_t header[kPageSize];
        std::uint8_t root[kPageSize] = {};
        ndx::BuildNewHeader(layout, header);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            keyStatus = OpenFailureStatus(errno, path);
            return;
        }
        // The empty root first, so a header never names a page the file lacks.
        int status = ndx::WritePage(fd, 1, root);
        if (status == ks::Success) status = ndx::WritePage(fd, 0, header);
        if (::close(fd) != 0 && status == ks::Success) status = ndx::OsErrorStatus(errno, true);
        keyStatus = status;
    } catch (...) {
        keyStatus = ks::OutOfMemory;
    }
}

// ---------------------------------------------------------------------------
// FindKey

namespace {

// Begins a FindKey: the open index it names, or nullptr with `keyStatus` set
// for a bad handle, mode or search text.
IndexFile* StartFind(IndexEngine::Impl* impl, int handle, int mode, const std::string& keyText,
                     int& keyStatus) noexcept {
    IndexFile* f = impl != nullptr ? impl->File(handle) : nullptr;
    if (f == nullptr) {
        keyStatus = ks::NotOpen;
    } else if (mode < FindMode::Top || mode > FindMode::Bottom) {
        keyStatus = ks::InvalidMode;
    } else if (mode == FindMode::Search && keyText.size() > f->layout.keyLength) {
        keyStatus = ks::KeyLengthWrong;
    } else {
        impl->StartOperation(*f);
        return f;
    }
    return nullptr;
}

// The move a mode makes from where the position stands: an empty search text
// is Top, Next before the first entry is Top, Previous after the last is
// Bottom.
int EffectiveMode(int mode, const std::string& keyText, Cursor::State state) noexcept {
    if (mode == FindMode::Search && keyText.empty()) return FindMode::Top;
    if (mode == FindMode::Next && state == Cursor::State::BeforeFirst) return FindMode::Top;
    if (mode == FindMode::Previous && state == Cursor::State::AfterLast) return FindMode::Bottom;
    return mode;
}

// Top or Bottom: the first or last entry becomes the position; an empty
// index leaves it at `past`.
int MoveToEdge(IndexEngine::Impl& e, IndexFile& f, bool top, Cursor::State past, bool& found, Node& leaf) noexcept {
    const int status = e.Edge(f, e.scratch, top, found, leaf);
    if (status == ks::Success) {
        if (found)
            f.position.CopyFrom(e.scratch);
        else
            f.position.state = past;
        f.walkDirection = 0;
    }
    return status;
}

// Next or Previous from an entry; past the last (or before the first) the
// position becomes `past`. From `past` itself nothing is found. The step is
// part of a walk: it may enter no page the walk entered before, and the key
// it reaches must not be below the key it left (above it, going back), nor
// equal to it in a unique index; else the tree is damaged (120). A walk
// begins afresh at the position when it changes direction.
int StepPosition(IndexEngine::Impl& e, IndexFile& f, bool next, Cursor::State past, bool& found, Node& leaf) noexcept {
    Cursor& pos = f.position;
    if (pos.state != Cursor::State::AtEntry) return ks::Success;
    const int direction = next ? 1 : -1;
    if (f.walkDirection != direction) {
        f.marks.Reset(static_cast<std::uint32_t>(f.pagesToEnter));
        for (int i = 0; i < pos.depth; ++i) f.marks.Mark(pos.path[i].page);
        f.walkDirection = direction;
    }
    const std::uint32_t leafBefore = pos.path[pos.depth - 1].page;
    f.marks.on = true;
    const int status = e.Step(f, pos, next, found, leaf);
    f.marks.on = false;
    if (status != ks::Success) return status;
    if (!found) {
        pos.state = past;
        return ks::Success;
    }
    // The key left is the one before in the same leaf, or, when the step
    // crossed into another leaf, the edge key kept by ReportFound.
    const Layout& l = f.layout;
    const unsigned slot = static_cast<unsigned>(pos.path[pos.depth - 1].slot);
    const std::uint8_t* left = pos.path[pos.depth - 1].page == leafBefore
                                   ? ndx::KeyAt(l, leaf.data, static_cast<unsigned>(static_cast<int>(slot) - direction))
                                   : f.lastKey;
    const int order = std::memcmp(ndx::KeyAt(l, leaf.data, slot), left, l.keyLength) * direction;
    if (order < 0 || (order == 0 && f.unique)) return ks::NotAnIndex;
    return ks::Success;
}

// Search: the first entry whose key begins with `text` becomes the position.
// When there is none, `found` is false and the position is unchanged.
int SearchText(IndexEngine::Impl& e, IndexFile& f, const std::string& text, bool& found, Node& leaf) noexcept {
    Cursor& c = e.scratch;
    const auto len = static_cast<unsigned>(text.size());
    int status = e.Descend(f, c, Bytes(text), len, false, leaf);
    if (status != ks::Success) return status;
    found = true;
    if (static_cast<unsigned>(c.path[c.depth - 1].slot) >= leaf.count) {
        status = e.Step(f, c, true, found, leaf);
        if (status != ks::Success) return status;
    }
    if (found) {
        const unsigned slot = static_cast<unsigned>(c.path[c.depth - 1].slot);
        found = std::memcmp(ndx::KeyAt(f.layout, leaf.data, slot), text.data(), len) == 0;
    }
    if (found) {
        f.position.CopyFrom(c);
        f.walkDirection = 0;
    }
    return ks::Success;
}

// Ends a FindKey that moved with `status`: a failure puts the position
// before the first entry; an entry found is given back in `keyText` and
// `recordNumber`, which are not changed otherwise. An entry whose record
// number is beyond the index's limit is damage.
void ReportFound(IndexFile& f, int status, bool found, const Node& leaf, std::string& keyText, double& recordNumber,
                 int& keyStatus) noexcept {
    Cursor& pos = f.position;
    const Layout& l = f.layout;
    const unsigned slot = status == ks::Success && found ? static_cast<unsigned>(pos.path[pos.depth - 1].slot) : 0;
    if (status == ks::Success && found && ndx::RecordAt(l, leaf.data, slot) > f.recordLimit) status = ks::NotAnIndex;
    if (status != ks::Success) {
        pos.state = Cursor::State::BeforeFirst;
        keyStatus = status;
        return;
    }
    if (!found) {
        keyStatus = ks::NoMoreEntries;
        return;
    }
    try {
        keyText.assign(reinterpret_cast<const char*>(ndx::KeyAt(l, leaf.data, slot)), l.keyLength);
    } catch (...) {
        pos.state = Cursor::State::BeforeFirst;  // the position's key is not known
        keyStatus = ks::OutOfMemory;
        return;
    }
    // A step from the first or last entry of a leaf may cross into another
    // leaf: it is checked against this key.
    if (slot == 0 || slot + 1 == leaf.count) std::memcpy(f.lastKey, ndx::KeyAt(l, leaf.data, slot), l.keyLength);
    recordNumber = static_cast<double>(ndx::RecordAt(l, leaf.data, slot));
    keyStatus = ks::Success;
}

}  // namespace

void IndexEngine::FindKey(const int& handle, int& keyStatus, std::string& keyText, double& recordNumber,
                          const int& mode) noexcept {
    IndexFile* f = StartFind(impl_, handle, mode, keyText, keyStatus);
    if (f == nullptr) return;
    Impl& e = *impl_;
    const int m = EffectiveMode(mode, keyText, f->position.state);
    // Where a move that finds nothing leaves the position.
    const Cursor::State past =
        mode == FindMode::Next || mode == FindMode::Bottom ? Cursor::State::AfterLast : Cursor::State::BeforeFirst;
    Node leaf;
    bool found = false;
    int status = ks::Success;
    switch (m) {
    case FindMode::Top:
    case FindMode::Bottom: status = MoveToEdge(e, *f, m == FindMode::Top, past, found, leaf); break;
    case FindMode::Next:
    case FindMode::Previous: status = StepPosition(e, *f, m == FindMode::Next, past, found, leaf); break;
    case FindMode::Search:
        status = SearchText(e, *f, keyText, found, leaf);
        if (status == ks::Success && !found) {
            keyStatus = ks::KeyNotFound;  // position unchanged
            return;
        }
        break;
    }
    ReportFound(*f, status, found, leaf, keyText, recordNumber, keyStatus);
}

// ---------------------------------------------------------------------------
// AddKey and DeleteKey: their common start and finish

namespace {

// Begins an AddKey or DeleteKey: checks the handle, the key length and the
// record number (nullptr with `keyStatus` set when one is wrong), starts the
// operation, and descends into `e.scratch` to the first key equal to
// `keyText` (after = false) or past every equal key (after = true). `status`
// is that descent's; `leaf` is the leaf it reached.
IndexFile* StartChange(IndexEngine::Impl* impl, int handle, const std::string& keyText, double recordNumber, bool after,
                       int& keyStatus, std::uint32_t& record, Node& leaf, int& status) noexcept {
    IndexFile* f = impl != nullptr ? impl->File(handle) : nullptr;
    if (f == nullptr) {
        keyStatus = ks::NotOpen;
    } else if (keyText.size() != f->layout.keyLength) {
        keyStatus = ks::KeyLengthWrong;
    } else if (!StoredRecord(recordNumber, f->layout.MaxNumber(), record)) {
        keyStatus = ks::BadRecordNumber;
    } else {
        impl->StartOperation(*f);
        status = impl->Descend(*f, impl->scratch, Bytes(keyText), f->layout.keyLength, after, leaf);
        return f;
    }
    return nullptr;
}

// Ends an AddKey or DeleteKey with `status`. A failed write leaves the cached
// pages in doubt, so the file is read afresh from then on; a full index or a
// file that is not an index had nothing written.
void FinishChange(IndexEngine::Impl& e, IndexFile& f, int status, int& keyStatus) noexcept {
    if (status != ks::Success && status != ks::IndexFull && status != ks::NotAnIndex) e.cache.Forget(f.cacheId);
    f.position.state = Cursor::State::BeforeFirst;
    keyStatus = status;
}

// Runs an AddKey or DeleteKey: its start and descent (StartChange), then
// `find`, which looks at what the descent reached (a status of `unchanged`
// ends the call with it, nothing changed and the position as it was), then
// `change`, which builds and writes the change, then its finish.
template <typename Find, typename Change>
void RunChange(IndexEngine::Impl* impl, int handle, const std::string& keyText, double recordNumber, bool after,
               int unchanged, int& keyStatus, Find&& find, Change&& change) noexcept {
    std::uint32_t record = 0;
    Node leaf;
    int status = ks::Success;
    IndexFile* f = StartChange(impl, handle, keyText, recordNumber, after, keyStatus, record, leaf, status);
    if (f == nullptr) return;
    if (status == ks::Success) status = find(*f, record, leaf);
    if (status == unchanged) {
        keyStatus = status;
        return;
    }
    if (status == ks::Success) status = change(*f, record, leaf);
    FinishChange(*impl, *f, status, keyStatus);
}

}  // namespace

// ---------------------------------------------------------------------------
// AddKey

namespace {

// Whether every level of `c` above `level` took its page's right-most
// child: the page at `level` is then the last of its level.
bool OnRightEdge(IndexEngine::Impl& e, IndexFile& f, const Cursor& c, int level) noexcept {
    for (int up = 0; up < level; ++up) {
        Node node;
        if (e.LoadNode(f, c.path[up].page, node) != ks::Success) return false;
        if (c.path[up].slot != static_cast<int>(node.count)) return false;
    }
    return true;
}

// In a unique index, whether the key that AddKey's descent reached the
// insertion point of (in `e.scratch`, past every equal key) is present: the
// entry just before the insertion point is the greatest key not above the
// new one, equal to it exactly when the key is present. 124 when it is.
int CheckUnique(IndexEngine::Impl& e, IndexFile& f, const std::uint8_t* key, const Node& leaf) noexcept {
    const Layout& l = f.layout;
    const Cursor& c = e.scratch;
    const unsigned slot = static_cast<unsigned>(c.path[c.depth - 1].slot);
    if (slot > 0) {
        return std::memcmp(ndx::KeyAt(l, leaf.data, slot - 1), key, l.keyLength) == 0 ? ks::DuplicateKey : ks::Success;
    }
    Cursor& before = e.scratch2;
    before.CopyFrom(c);
    bool moved = false;
    Node prev;
    const int status = e.Step(f, before, false, moved, prev);
    if (status != ks::Success || !moved) return status;
    const unsigned at = static_cast<unsigned>(before.path[before.depth - 1].slot);
    return std::memcmp(ndx::KeyAt(l, prev.data, at), key, l.keyLength) == 0 ? ks::DuplicateKey : ks::Success;
}

// An insert on its way up the path: the entry that goes into the page at the
// next level up (first the new leaf entry, then the separator of a split),
// and the pages built so far.
struct Insertion {
    ndx::HeaderNumbers numbers;
    int newCount = 0;
    int changedCount = 0;
    std::uint32_t child = 0;
    std::uint32_t record = 0;
    std::uint8_t key[128];
};

// Bytes of entries after the key count of `node` (with the right-most child
// of a non-leaf page).
unsigned EntryBytes(const Layout& l, const Node& node) noexcept {
    return node.count * l.entrySize + (node.leaf ? 0 : l.numberWidth);
}

// Puts the entry into `page`, which has room for it, at `slot`.
void FitEntry(IndexEngine::Impl& e, const Layout& l, Insertion& in, std::uint32_t page, const Node& node,
              unsigned slot) noexcept {
    std::uint8_t* out = e.ChangePage(in.changedCount, page, node.data);
    MoveBytes(out, l.EntryOffset(slot + 1), l.EntryOffset(slot), l.countWidth + EntryBytes(l, node));
    ndx::SetEntry(l, out, slot, in.child, in.record, in.key);
    ndx::SetKeyCount(l, out, node.count + 1);
}

// Splits the full `page` (at `level` of `c`'s path) with the entry going in
// at `slot`: the right part stays in the page, so the parent's pointer to it
// and its separator stay right; the left part goes to a new page, whose last
// key becomes the entry that goes up into the parent.
int SplitPage(IndexEngine::Impl& e, IndexFile& f, const Cursor& c, int level, Insertion& in, std::uint32_t page,
              const Node& node, unsigned slot) noexcept {
    const Layout& l = f.layout;
    const unsigned E = l.entrySize, W = l.numberWidth, base = l.countWidth;
    const unsigned n = node.count;
    const unsigned used = EntryBytes(l, node);

    // Lay the n + 1 entries out in `work` as if the page were larger.
    std::uint8_t* all = e.work;  // entries start at offset `base`, as in a page
    std::memset(all, 0, sizeof e.work);
    std::memcpy(all, node.data, base + used);
    std::uint8_t* right = e.ChangePage(in.changedCount, page, node.data);  // before any other page is read
    MoveBytes(all, l.EntryOffset(slot + 1), l.EntryOffset(slot), base + used);
    ndx::SetEntry(l, all, slot, in.child, in.record, in.key);
    const unsigned total = n + 1;

    // Entries that go to the new left page. Appending at the end of the last
    // page of a level (a sorted load) leaves the left page full. A leaf entry
    // added after a run of equal keys in the second half splits where it
    // goes: later entries with that key follow it into the right page, and
    // the left page, which no longer takes them, is left full. Any other
    // insert splits in the middle.
    const bool append = slot == n && OnRightEdge(e, f, c, level);
    unsigned leftCount = 0, rightFirst = 0;
    if (node.leaf) {
        const bool afterEqualRun = slot > 0 && std::memcmp(ndx::KeyAt(l, all, slot - 1), in.key, l.keyLength) == 0;
        leftCount = append ? total - 1 : afterEqualRun && slot >= total / 2 ? slot : total / 2;
        rightFirst = leftCount;
    } else {
        // Key `leftCount` goes up; its child becomes the left page's right-most.
        leftCount = append ? total - 2 : (total - 1) / 2;
        rightFirst = leftCount + 1;
    }
    const unsigned rightCount = total - rightFirst;

    // A header that counts pages the file does not hold would have new pages
    // written far beyond the end of the file.
    if (f.numbers.pageCount > f.pagesInFile) return ks::NotAnIndex;
    if (in.numbers.pageCount >= l.MaxNumber()) return ks::IndexFull;
    const std::uint32_t leftPage = in.numbers.pageCount++;

    std::uint8_t* left = e.newPages[in.newCount];
    std::memset(left, 0, kPageSize);
    std::memcpy(left + base, all + base, leftCount * E + (node.leaf ? 0 : W));
    ndx::SetKeyCount(l, left, leftCount);
    e.newPageNumbers[in.newCount++] = leftPage;

    std::memset(right, 0, kPageSize);
    std::memcpy(right + base, all + l.EntryOffset(rightFirst), rightCount * E + (node.leaf ? 0 : W));
    ndx::SetKeyCount(l, right, rightCount);

    // The separator for the left page is the last key below it.
    const unsigned sepSlot = node.leaf ? leftCount - 1 : leftCount;
    std::memcpy(in.key, ndx::KeyAt(l, all, sepSlot), l.keyLength);
    in.child = leftPage;
    in.record = 0;
    return ks::Success;
}

// The root `oldRoot` was split: a new root holds the separator going up,
// over the new left page and the old root.
int GrowRoot(IndexEngine::Impl& e, const Layout& l, Insertion& in, std::uint32_t oldRoot) noexcept {
    if (in.numbers.pageCount >= l.MaxNumber()) return ks::IndexFull;
    const std::uint32_t rootPage = in.numbers.pageCount++;
    std::uint8_t* root = e.newPages[in.newCount];
    std::memset(root, 0, kPageSize);
    ndx::SetEntry(l, root, 0, in.child, 0, in.key);
    ndx::SetChild(l, root, 1, oldRoot);
    ndx::SetKeyCount(l, root, 1);
    e.newPageNumbers[in.newCount++] = rootPage;
    in.numbers.root = rootPage;
    return ks::Success;
}

}  // namespace

// Inserts (record, key) into the leaf at the end of `c`'s path at its slot,
// splitting full pages up the path and growing a new root when the root
// splits. Nothing is written until every page image is built; then the new
// pages go first, the header next when the root or page count changed, and
// the changed pages last, parents before children. A program stopped between
// any two writes leaves a tree that opens and walks (at worst an entry shows
// twice, never missing).
static int InsertEntry(IndexEngine::Impl& e, IndexFile& f, const Cursor& c, std::uint32_t record,
                       const std::uint8_t* key) noexcept {
    const Layout& l = f.layout;
    Insertion in;
    in.numbers = f.numbers;
    in.record = record;
    std::memcpy(in.key, key, l.keyLength);

    for (int level = c.depth - 1; level >= 0; --level) {
        Node node;
        const std::uint32_t page = c.path[level].page;
        int status = e.LoadNode(f, page, node);
        if (status != ks::Success) return status;
        if (node.leaf != (level == c.depth - 1)) return ks::NotAnIndex;
        const unsigned slot = static_cast<unsigned>(c.path[level].slot);
        assert(slot <= node.count);
        const unsigned capacity = node.leaf ? l.LeafCapacity() : l.BranchCapacity();
        if (node.count < capacity) {
            FitEntry(e, l, in, page, node, slot);
            break;
        }
        status = SplitPage(e, f, c, level, in, page, node, slot);
        if (status == ks::Success && level == 0) status = GrowRoot(e, l, in, page);
        if (status != ks::Success) return status;
    }
    return e.Commit(f, in.newCount, in.numbers, in.changedCount, true);
}

void IndexEngine::AddKey(const int& handle, int& keyStatus, const std::string& keyText,
                         const double& recordNumber) noexcept {
    const std::uint8_t* key = Bytes(keyText);
    Impl& e = *impl_;
    RunChange(
        impl_, handle, keyText, recordNumber, true, ks::DuplicateKey, keyStatus,
        [&](IndexFile& f, std::uint32_t, const Node& leaf) {
            return f.unique ? CheckUnique(e, f, key, leaf) : ks::Success;
        },
        [&](IndexFile& f, std::uint32_t record, const Node&) {
            const int status = InsertEntry(e, f, e.scratch, record, key);
            if (status == ks::Success && record > f.recordLimit) f.recordLimit = record;
            return status;
        });
}

// ---------------------------------------------------------------------------
// DeleteKey

namespace {

// A delete on its way: the pages it changes, and the new last key of the
// page below `separatorLevel` when the delete changed it (the separator
// above that page must follow it).
struct Removal {
    int changedCount = 0;
    int separatorLevel = -1;  // replace the separator for the path from this level up; -1: none
    std::uint8_t newLast[128];
};

// Takes the entry at `slot` out of the leaf `node` at the end of `c`'s path,
// which keeps at least one key (or is the root). When it was the leaf's last
// key, the leaf's new last key must go into the separator above.
void TakeFromLeaf(IndexEngine::Impl& e, const Layout& l, const Cursor& c, const Node& node, unsigned slot,
                  Removal& r) noexcept {
    const int leafLevel = c.depth - 1;
    const unsigned n = node.count;
    std::uint8_t* out = e.ChangePage(r.changedCount, c.path[leafLevel].page, node.data);
    MoveBytes(out, l.EntryOffset(slot), l.EntryOffset(slot + 1), l.EntryOffset(n));
    std::memset(out + l.EntryOffset(n - 1), 0, l.entrySize);
    ndx::SetKeyCount(l, out, n - 1);
    if (slot == n - 1 && n > 1) {
        std::memcpy(r.newLast, ndx::KeyAt(l, out, n - 2), l.keyLength);
        r.separatorLevel = leafLevel - 1;
    }
}

// The leaf at the end of `c`'s path empties: takes it out of its parent,
// climbing while the parent had no other child. When the right-most child
// goes, the child before it takes its place and that child's key leaves the
// page, which changes the page's last key. A root left with no child becomes
// an empty leaf.
int UnlinkEmptyLeaf(IndexEngine::Impl& e, IndexFile& f, const Cursor& c, Removal& r) noexcept {
    const Layout& l = f.layout;
    for (int up = c.depth - 2;; --up) {
        Node parent;
        const int status = e.LoadNode(f, c.path[up].page, parent);
        if (status != ks::Success) return status;
        if (parent.leaf) return ks::NotAnIndex;
        const unsigned s = static_cast<unsigned>(c.path[up].slot);
        const unsigned pn = parent.count;
        if (s > pn) return ks::NotAnIndex;
        if (pn == 0) {
            if (up > 0) continue;
            std::uint8_t* out = e.ChangePage(r.changedCount, c.path[up].page, parent.data);
            std::memset(out, 0, kPageSize);  // the root becomes an empty leaf
            return ks::Success;
        }
        std::uint8_t* out = e.ChangePage(r.changedCount, c.path[up].page, parent.data);
        if (s < pn) {
            // Entry s (child and key) goes; the page's last key stays.
            MoveBytes(out, l.EntryOffset(s), l.EntryOffset(s + 1), l.EntryOffset(pn) + l.numberWidth);
        } else {
            // The right-most child goes; child pn - 1 takes its place.
            std::memcpy(r.newLast, ndx::KeyAt(l, out, pn - 1), l.keyLength);
            r.separatorLevel = up - 1;
        }
        std::memset(out + l.EntryOffset(pn - 1) + l.numberWidth, 0, l.entrySize);
        ndx::SetKeyCount(l, out, pn - 1);
        return ks::Success;
    }
}

// The page below `r.separatorLevel` has a new last key: fixes the first
// separator above it that bounds it (a right-most child has none in its
// parent).
int FixSeparator(IndexEngine::Impl& e, IndexFile& f, const Cursor& c, Removal& r) noexcept {
    const Layout& l = f.layout;
    for (int level = r.separatorLevel; level >= 0; --level) {
        Node parent;
        const int status = e.LoadNode(f, c.path[level].page, parent);
        if (status != ks::Success) return status;
        const unsigned s = static_cast<unsigned>(c.path[level].slot);
        if (s > parent.count) return ks::NotAnIndex;
        if (s == parent.count) continue;
        std::uint8_t* out = e.ChangePage(r.changedCount, c.path[level].page, parent.data);
        std::memcpy(out + l.EntryOffset(s) + l.KeyOffsetInEntry(), r.newLast, l.keyLength);
        return ks::Success;
    }
    return ks::Success;
}

// A root with no key and a single child gives way to that child, again and
// again: the root the tree will have, in `numbers`. Read from the pages as
// the delete will leave them, so that nothing is read once the writes begin.
int CollapseRoot(IndexEngine::Impl& e, IndexFile& f, const Removal& r, ndx::HeaderNumbers& numbers) noexcept {
    const Layout& l = f.layout;
    numbers = f.numbers;
    for (int level = 0; level < ndx::kMaxDepth; ++level) {
        Node root;
        int status = e.LoadNode(f, numbers.root, root);
        if (status != ks::Success) return status;
        for (int i = 0; i < r.changedCount; ++i) {
            if (e.changedPageNumbers[i] == numbers.root) {
                root.data = e.changedPages[i];
                root.count = ndx::KeyCount(root.data);
                root.leaf = ndx::IsLeaf(l, root.data);
            }
        }
        if (root.leaf || root.count > 0) break;
        status = IndexEngine::Impl::ChildPage(f, root, 0, numbers.root);
        if (status != ks::Success) return status;
    }
    return ks::Success;
}

// From the first key equal to `key` (the end of `c`'s path, in `leaf`), goes
// along the equal keys to the entry with `record`: through each leaf by
// itself, stepping to the next leaf at its end. In a leaf the run of equal
// keys is found by its first key and a binary search for its end; then only
// record numbers are compared. 122 when the run ends first; on success `c`
// ends at the entry and `leaf` is its leaf.
int FindRecord(IndexEngine::Impl& e, IndexFile& f, Cursor& c, const std::uint8_t* key, std::uint32_t record,
               Node& leaf) noexcept {
    const Layout& l = f.layout;
    for (;;) {
        Cursor::Level& at = c.path[c.depth - 1];
        const unsigned first = static_cast<unsigned>(at.slot);
        if (first < leaf.count) {  // else the run may begin in the next leaf
            if (CompareKeys(ndx::KeyAt(l, leaf.data, first), key, l.keyLength) != 0) return ks::KeyNotFound;
            const unsigned end = RunEnd(l, leaf, first, key);
            unsigned slot = first;
            while (slot < end && ndx::RecordAt(l, leaf.data, slot) != record) ++slot;
            if (slot < end) {
                at.slot = static_cast<int>(slot);
                return ks::Success;
            }
            if (end < leaf.count) return ks::KeyNotFound;
        }
        at.slot = static_cast<int>(leaf.count) - 1;
        bool moved = false;
        const int status = e.Step(f, c, true, moved, leaf, true);
        if (status != ks::Success) return status;
        if (!moved) return ks::KeyNotFound;
    }
}

}  // namespace

// Removes the entry at the end of `c`'s path: from its leaf, or, when the
// leaf empties, the leaf from its parent; then the separator above a page
// whose last key changed, and a root left with one child. Unlinked pages are
// left as they are: nothing reaches them and they are never reused. `node`
// is the leaf at the end of the path, loaded with no page read since.
static int RemoveEntry(IndexEngine::Impl& e, IndexFile& f, const Cursor& c, const Node& node) noexcept {
    Removal r;
    const int leafLevel = c.depth - 1;
    const unsigned slot = static_cast<unsigned>(c.path[leafLevel].slot);
    assert(node.leaf && slot < node.count);
    int status = ks::Success;
    if (node.count > 1 || leafLevel == 0)
        TakeFromLeaf(e, f.layout, c, node, slot, r);
    else
        status = UnlinkEmptyLeaf(e, f, c, r);
    if (status == ks::Success) status = FixSeparator(e, f, c, r);
    ndx::HeaderNumbers numbers;
    if (status == ks::Success) status = CollapseRoot(e, f, r, numbers);
    if (status != ks::Success) return status;
    return e.Commit(f, 0, numbers, r.changedCount, false);
}

void IndexEngine::DeleteKey(const int& handle, int& keyStatus, const std::string& keyText,
                            const double& recordNumber) noexcept {
    const std::uint8_t* key = Bytes(keyText);
    Impl& e = *impl_;
    RunChange(
        impl_, handle, keyText, recordNumber, false, ks::KeyNotFound, keyStatus,
        [&](IndexFile& f, std::uint32_t record, Node& leaf) { return FindRecord(e, f, e.scratch, key, record, leaf); },
        [&](IndexFile& f, std::uint32_t, const Node& leaf) { return RemoveEntry(e, f, e.scratch, leaf); });
}

}  // namespace cardcat
