// Inside the index engine: the state of one open index, its position, and the
// tree primitives (load a node, descend, step) shared by the operations in
// IndexEngine.cpp and the checker in IndexCheck.cpp.
#pragma once

#include <cstdint>

#include "index/IndexEngine.h"
#include "index/NdxFormat.h"
#include "index/PageCache.h"

namespace cardcat::ndx {

// A position in the tree, and the path from the root that leads to it.
//
// BeforeFirst  No entry: Next gives the first entry, Previous gives 123.
//              Where every index starts after open, and where any change
//              (AddKey, DeleteKey) and any damaged-file error leave it.
// AtEntry      path[depth-1] is a leaf and its slot names an entry; every
//              level above names the child slot taken (0..n, n being the
//              right-most child). Stepping climbs this path.
// AfterLast    No entry: Previous gives the last entry, Next gives 123.
struct Cursor {
    enum class State { BeforeFirst, AtEntry, AfterLast };
    struct Level {
        std::uint32_t page;
        int slot;
    };

    State state = State::BeforeFirst;
    int depth = 0;
    Level path[kMaxDepth];

    void CopyFrom(const Cursor& other) noexcept {
        state = other.state;
        depth = other.depth;
        for (int i = 0; i < depth; ++i) path[i] = other.path[i];
    }
};

// The pages a walk has entered: a walk is the steps of FindKey in one
// direction from where it began. A walk over a sound tree enters each page
// at most once, however far it goes, so a page entered a second time means
// pages shared between parents or a child pointer that leads back: the tree
// is damaged. A bit a page, and the list of the bits set, so that starting
// a walk afresh costs what the last one marked.
class WalkMarks {
public:
    WalkMarks() = default;
    ~WalkMarks() { Free(); }
    WalkMarks(const WalkMarks&) = delete;
    WalkMarks& operator=(const WalkMarks&) = delete;

    // Starts afresh over pages 0 .. pageCount - 1. Without the memory for
    // it nothing is marked (and nothing found twice).
    void Reset(std::uint32_t pageCount) noexcept;
    // Marks `page`; false when it was marked already. Pages beyond those
    // counted at the reset are not marked.
    bool Mark(std::uint32_t page) noexcept {
        if (page >= pages_) return true;
        std::uint64_t& word = bits_[page / 64];
        const std::uint64_t bit = std::uint64_t{1} << (page % 64);
        if ((word & bit) != 0) return false;
        word |= bit;
        if (listed_ < listCapacity_)
            list_[listed_++] = page;
        else
            overflow_ = true;
        return true;
    }

    bool on = false;  // pages entered now are marked (a step of a walk is running)

private:
    void Free() noexcept;

    std::uint64_t* bits_ = nullptr;
    std::uint32_t words_ = 0;  // allocated
    std::uint32_t pages_ = 0;  // covered since the last reset
    std::uint32_t* list_ = nullptr;
    std::uint32_t listCapacity_ = 0;
    std::uint32_t listed_ = 0;
    bool overflow_ = false;  // more set than listed: a reset clears every word
};

// One open index file.
struct IndexFile {
    bool open = false;
    int fd = -1;
    int cacheId = 0;  // the handle; names the file's pages in the cache
    Layout layout;
    bool unique = false;
    HeaderNumbers numbers;           // root and page count as the tree now stands
    bool headerStale = false;        // a header write failed; tried again at close
    std::uint8_t header[kPageSize];  // page 0 as read; rewritten with `numbers`
    std::uint64_t pagesInFile = 0;   // pages the file holds, a part page counted
    std::uint64_t fileBytes = 0;
    Cursor position;
    // Pages the running operation may still enter from above. A walk of a
    // sound tree enters each page at most once, however long it steps along
    // the leaves, so an operation that enters more pages than the file holds
    // has met a page twice: the tree is damaged (pages shared between
    // parents, runs of empty leaves below them). Bounds the work of every
    // operation by the size of the file.
    std::uint64_t pagesToEnter = 0;

    // What the walks check for free: every step's key against the key of
    // the entry it left (in the same leaf, or `lastKey`, the key at the
    // position when that is the first or last of its leaf), every entry's
    // record number against `recordLimit`, and every page entered against
    // the pages the walk has entered before.
    std::uint32_t recordLimit = 0xFFFFFFFFu;
    std::uint8_t lastKey[128];
    int walkDirection = 0;  // of the running walk: 1 forward, -1 back, 0 none yet
    WalkMarks marks;
};

// A loaded node page. `data` stays valid until the next cache call.
struct Node {
    const std::uint8_t* data = nullptr;
    unsigned count = 0;
    bool leaf = true;
};

}  // namespace cardcat::ndx

namespace cardcat {

struct IndexEngine::Impl {
    Impl(std::size_t cacheBytes, bool mapFiles) noexcept : cache(cacheBytes, mapFiles) {}

    ndx::PageCache cache;
    ndx::IndexFile files[kMaxOpenIndexes];  // files[h - 1] is handle h
    // Scratch for descents whose result is adopted only when they succeed,
    // and page images built by a split or a delete before they are written.
    ndx::Cursor scratch;
    ndx::Cursor scratch2;
    std::uint8_t work[3 * ndx::kPageSize];
    std::uint8_t newPages[ndx::kMaxDepth + 1][ndx::kPageSize];
    std::uint32_t newPageNumbers[ndx::kMaxDepth + 1];
    std::uint8_t changedPages[ndx::kMaxDepth + 1][ndx::kPageSize];
    std::uint8_t originalPages[ndx::kMaxDepth + 1][ndx::kPageSize];  // as they were before the change
    std::uint32_t changedPageNumbers[ndx::kMaxDepth + 1];

    // The open index named by `handle`, or nullptr.
    ndx::IndexFile* File(int handle) noexcept {
        if (handle < 1 || handle > kMaxOpenIndexes) return nullptr;
        ndx::IndexFile& f = files[handle - 1];
        return f.open ? &f : nullptr;
    }

    // Starts an operation on `f`: it may enter as many pages as the file holds.
    void StartOperation(ndx::IndexFile& f) noexcept;

    // Loads `page` of `f` and checks what every user of a node relies on: the
    // page lies inside the page count and is not the header, its key count is
    // within the page's maximum, and a non-leaf page has room for its
    // right-most child. 120 when any of that fails.
    int LoadNode(ndx::IndexFile& f, std::uint32_t page, ndx::Node& node) noexcept;

    // LoadNode for a page that a descent enters from its parent (or from the
    // header); 120 when the operation has entered as many pages as the file
    // holds. Reloading a page on the path (a step within a leaf, a climb back
    // to a parent) is LoadNode and costs nothing.
    int EnterNode(ndx::IndexFile& f, std::uint32_t page, ndx::Node& node) noexcept;

    // Starts the change of `page`, whose bytes are `data`: keeps the page as it
    // is for a roll back and returns the image to change (a copy of `data`),
    // to be written by Commit.
    std::uint8_t* ChangePage(int& changedCount, std::uint32_t page, const std::uint8_t* data) noexcept;

    // Writes what an AddKey or DeleteKey built: the first `newCount` pages of
    // `newPages` (past the end of the tree), then the header when `numbers`
    // differ from the index's, then the `changedCount` changed pages (from
    // the last to the first when `lastFirst`). All reads are done before:
    // nothing fails now but a write. If a write fails, everything already
    // written is put back as it was (changed pages, header, the file's
    // length), so a failed operation leaves the file as it found it as far as
    // the system lets us write; the status of the failed write is returned.
    int Commit(ndx::IndexFile& f, int newCount, const ndx::HeaderNumbers& numbers, int changedCount,
               bool lastFirst) noexcept;

    // Child `i` (0..count) of a non-leaf node; 120 when it is 0 or beyond
    // the page count.
    static int ChildPage(const ndx::IndexFile& f, const ndx::Node& node, unsigned i, std::uint32_t& child) noexcept;

    // Descends from the root towards the first `len` bytes of `text`. In each
    // non-leaf page it takes the child of the first key that is not less than
    // the text (after = false: the first equal key wins) or that is greater
    // than the text (after = true: past every equal key), or the right-most
    // child when there is none. In the leaf the slot is that same first key,
    // and may be the key count when every key is smaller. Fills `c` (state
    // AtEntry) and `leaf`.
    int Descend(ndx::IndexFile& f, ndx::Cursor& c, const std::uint8_t* text, unsigned len, bool after,
                ndx::Node& leaf) noexcept;

    // Extends the path of `c` from `level` with `page` down to its first leaf
    // (left = true, slot 0) or its last leaf (left = false, slot count - 1,
    // through the right-most child of each page). The leaf may be empty; the
    // slot is then outside it, which Step treats as "move on".
    int DescendToEdge(ndx::IndexFile& f, ndx::Cursor& c, int level, std::uint32_t page, bool left,
                      ndx::Node& leaf) noexcept;

    // Moves `c` one entry forward or back from its leaf slot, climbing to the
    // nearest ancestor with a neighbouring subtree and descending to that
    // subtree's first (or last) entry, skipping empty leaves. `moved` is false
    // when there is no entry in that direction (the path is then unspecified).
    // With `leafLoaded`, `leaf` already holds the path's leaf, loaded with no
    // page read since (its frame is still the page), and is not loaded again.
    int Step(ndx::IndexFile& f, ndx::Cursor& c, bool forward, bool& moved, ndx::Node& leaf,
             bool leafLoaded = false) noexcept;

    // The first (forward) or last entry of the index into `c`; `found` false
    // for an empty index.
    int Edge(ndx::IndexFile& f, ndx::Cursor& c, bool forward, bool& found, ndx::Node& leaf) noexcept;
};

}  // namespace cardcat
