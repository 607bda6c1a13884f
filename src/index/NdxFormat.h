// The two on-disk layouts of an index file, written out in full, and the
// small byte-level helpers that read and write them. Nothing here does I/O.
//
// INDEX FILES
// ===========
//
// An index file is a sequence of 512-byte pages; page n starts at byte offset
// n * 512. Page 0 is the header. Every other page that the tree reaches is a
// node of one B-tree of fixed-length character keys, each key paired with a
// record number of the catalog. Pages that the tree no longer reaches (freed
// by deletes) stay in the file unused: neither layout keeps a free list, so a
// page is never reused and new pages are always taken at the end (the page
// count grows).
//
// Two layouts share the same tree and differ in the width of their numbers.
// A file is told apart when it is opened: it is tested as an NDX header first
// and as a compact header second (ParseHeader below lists the tests).
//
// NDX LAYOUT (IndexType 3), header page, numbers little-endian
// ------------------------------------------------------------
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     root page number
//   4       4     number of pages in the file = the next page to allocate
//   8       4     reserved, 0
//   12      2     key length K in bytes
//   14      2     maximum keys per page = 509 / E, rounded down
//   16      2     key type: 0 character, 1 numeric (keys are bytes to us)
//   18      2     key entry size E = K + 8 rounded up to a multiple of 4
//                 (files with E from K + 8 to K + 11 are read)
//   20      2     not used; kept as found
//   22      1     0; written as 0 whenever the header is rewritten
//   23      1     unique flag: non-zero means no two entries have equal keys;
//                 written as 255 or 0
//   24      101   key expression: text ended by a zero byte within these 101
//                 bytes
//   125     387   not used; zero in files this engine creates
//
// NDX node page
// -------------
//
//   OFFSET      SIZE  DESCRIPTION
//   0           4     number of keys n; only byte 0 is used, so n <= 255
//   4 + i*E     4     entry i: child page number (0 in a leaf)
//   8 + i*E     4     entry i: record number (leaves; 0 in a non-leaf page)
//   12 + i*E    K     entry i: key bytes
//                     padding up to the entry size E
//   4 + n*E     4     non-leaf page only: the right-most child page number
//                     (the child field of the slot after the last key)
//
// COMPACT LAYOUT (IndexType 2), header page
// -----------------------------------------
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     0
//   2       2     root page number
//   4       2     number of pages in the file
//   6       1     key length K + 2
//   7       1     key entry size E = K + 4 (K + 5 is read as well)
//   8       1     maximum keys per page = 509 / E, rounded down
//   9       1     key type: 0 character
//   10      101   key expression ending with a zero byte within these bytes
//   111     401   zero
//
// The compact layout stores no unique flag: whether the index is unique is
// given by the caller when it opens the file. Record numbers and page numbers
// are 16-bit, so record numbers above 65,535 cannot be stored in it.
//
// Compact node page
// -----------------
//
//   OFFSET      SIZE  DESCRIPTION
//   0           1     number of keys n
//   1 + i*E     2     entry i: child page number (0 in a leaf)
//   3 + i*E     2     entry i: record number
//   5 + i*E     K     entry i: key bytes, then padding up to E
//   1 + n*E     2     non-leaf page only: the right-most child page number
//
// PICTURE OF A NON-LEAF NDX PAGE (K = 25, E = 36, n = 3)
// -------------------------------------------------------
//
//   0      4            40           76           112    116           511
//   +------+------------+------------+------------+------+--------------+
//   |  n=3 | C0  R  K0  | C1  R  K1  | C2  R  K2  |  C3  |  unused ...  |
//   +------+------------+------------+------------+------+--------------+
//              |            |            |           |
//              v            v            v           v
//           keys <= K0   K0 .. K1     K1 .. K2     keys >= K2
//
// A leaf page looks the same with every child field 0, no right-most pointer,
// and a record number in every entry. Whether a page is a leaf is read from
// the child field of its first slot (offset 4, or 1 in the compact layout):
// 0 means a leaf. An empty leaf has n = 0 and a zero there; a non-leaf page
// always has at least the right-most child, so that field is never 0.
//
// ORDERING RULE
// -------------
//
// Keys are compared byte by byte as unsigned 8-bit values over their whole
// length: no case folding, no collation. Within a page the keys never
// decrease. In a non-leaf page with keys K0..Kn-1 and children C0..Cn, every
// key stored below Ci (i < n) is not greater than Ki, and this engine keeps Ki
// equal to the last key below Ci. Read left to right, the leaves give every
// entry in key order; entries with equal keys stand in the order in which
// they were added. All record numbers live in the leaves. A search text
// shorter than the key is compared over its own length only, so it matches
// every key that begins with it.
//
// A new index is the header (page 0) and one empty leaf (page 1) as its root,
// page count 2.
//
// WHAT THE ENGINE REPORTS FOR A FILE THAT BREAKS THESE RULES
// -----------------------------------------------------------
//
// Nothing read from a file is trusted. The header tests above give 120 at
// open. After open, every page is checked as it is loaded, and each of these
// ends the operation with 120 (the file is not a sound index): a key count
// above the maximum keys per page (or leaving no room for the right-most
// child), a root or child page number of 0 or not below the page count, a
// page that is its own ancestor (a cycle of child pointers), a descent deeper
// than 64 levels, a page cut off by the end of the file, and more page loads
// in one operation than a sound tree of this many pages can need (pages
// shared between parents). A walk (FindKey's steps in one direction)
// checks what it meets on the way: a step to a key below the one it left
// (above it, going back) or equal to it in a unique index, a page the walk
// entered before, and an entry whose record number is beyond the limit its
// user set (the records of the catalog) give 120 as well. Damage that leaves
// a tree sound in itself (a key count made smaller, a record number changed
// within the catalog, keys out of order where no walk steps) is not seen by
// the operations (they give wrong answers, never undefined behaviour);
// CheckIndex reports what breaks the ordering rule. A record number the layout cannot store (negative, above
// 65,535 in the compact layout, above 4,294,967,295 in the NDX layout) gives
// 113; a new page beyond the largest page number the layout stores (65,535
// pages in the compact layout) gives 127.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace cardcat::ndx {

inline constexpr unsigned kPageSize = 512;
inline constexpr int kNdxType = 3;
inline constexpr int kCompactType = 2;

// The deepest tree the engine walks. A tree that is still balanced needs far
// fewer levels for any file that fits in 32-bit page numbers (each level
// multiplies the entries by at least two); a deeper descent means a cycle of
// child pointers and ends with the damaged-file status.
inline constexpr int kMaxDepth = 64;

// Longest key expression text that fits with its ending zero byte.
inline constexpr std::size_t kMaxExpression = 100;

// Little-endian numbers of 1, 2 or 4 bytes.
inline std::uint32_t GetLe(const std::uint8_t* p, unsigned width) noexcept {
    std::uint32_t v = 0;
    for (unsigned i = width; i-- > 0;) v = (v << 8) | p[i];
    return v;
}
inline void PutLe(std::uint8_t* p, unsigned width, std::uint32_t v) noexcept {
    for (unsigned i = 0; i < width; ++i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// The geometry of one open index, taken from its header. Everything the tree
// code needs to find the fields of a node page.
struct Layout {
    int indexType = kNdxType;
    unsigned keyLength = 0;  // K
    unsigned entrySize = 0;  // E
    unsigned maxKeys = 0;    // as the header gives it
    unsigned keyType = 0;
    unsigned countWidth = 4;    // bytes before the first entry (4 NDX, 1 compact)
    unsigned numberWidth = 4;   // width of page and record numbers (4 or 2)
    bool uniqueInFile = false;  // NDX byte 23; always false for compact
    std::string expression;

    // The largest page number / page count and record number the layout holds.
    std::uint32_t MaxNumber() const noexcept { return numberWidth == 4 ? 0xFFFFFFFFu : 0xFFFFu; }
    // Keys a leaf may hold; a non-leaf page also needs room for its right-most
    // pointer, which an odd entry size can push past the page end.
    unsigned LeafCapacity() const noexcept { return maxKeys; }
    unsigned BranchCapacity() const noexcept {
        unsigned fit = (kPageSize - countWidth - numberWidth) / entrySize;
        return fit < maxKeys ? fit : maxKeys;
    }
    unsigned EntryOffset(unsigned i) const noexcept { return countWidth + i * entrySize; }
    unsigned KeyOffsetInEntry() const noexcept { return 2 * numberWidth; }
};

// Node page accessors. `page` is 512 bytes; `i` may be n for the right-most
// child of a non-leaf page. Bounds are the caller's business (checked once
// when the page is loaded).
inline unsigned KeyCount(const std::uint8_t* page) noexcept { return page[0]; }
inline std::uint32_t ChildAt(const Layout& l, const std::uint8_t* page, unsigned i) noexcept {
    return GetLe(page + l.EntryOffset(i), l.numberWidth);
}
inline std::uint32_t RecordAt(const Layout& l, const std::uint8_t* page, unsigned i) noexcept {
    return GetLe(page + l.EntryOffset(i) + l.numberWidth, l.numberWidth);
}
inline const std::uint8_t* KeyAt(const Layout& l, const std::uint8_t* page, unsigned i) noexcept {
    return page + l.EntryOffset(i) + l.KeyOffsetInEntry();
}
inline bool IsLeaf(const Layout& l, const std::uint8_t* page) noexcept { return ChildAt(l, page, 0) == 0; }
// Sets the key count; the NDX layout's count is 4 bytes of which byte 0 is read.
inline void SetKeyCount(const Layout& l, std::uint8_t* page, unsigned n) noexcept { PutLe(page, l.countWidth, n); }
inline void SetChild(const Layout& l, std::uint8_t* page, unsigned i, std::uint32_t child) noexcept {
    PutLe(page + l.EntryOffset(i), l.numberWidth, child);
}
// Writes a whole entry: child, record, key, zero padding.
inline void SetEntry(const Layout& l, std::uint8_t* page, unsigned i, std::uint32_t child, std::uint32_t record,
                     const std::uint8_t* key) noexcept {
    std::uint8_t* e = page + l.EntryOffset(i);
    PutLe(e, l.numberWidth, child);
    PutLe(e + l.numberWidth, l.numberWidth, record);
    std::memcpy(e + l.KeyOffsetInEntry(), key, l.keyLength);
    std::memset(e + l.KeyOffsetInEntry() + l.keyLength, 0, l.entrySize - l.KeyOffsetInEntry() - l.keyLength);
}

// Header page parsing and writing.

// Root page number and page count as the header holds them.
struct HeaderNumbers {
    std::uint32_t root = 0;
    std::uint32_t pageCount = 0;
};

// Tests page 0 as an NDX header and then as a compact header. On success
// fills `layout` and `numbers` and returns true; false means the page is not
// an index header of either layout.
//
// NDX tests: a zero byte within the 101 expression bytes; key length 2..104;
// entry size 4..106 and from K + 8 to K + 11; maximum keys = 509 / E; root
// page below the page count.
// Compact tests: a zero byte within the 101 expression bytes; byte 6 2..104;
// byte 7 4..106 and equal to byte 6 + 2 or byte 6 + 3; byte 8 = 509 / byte 7;
// root page below the page count.
bool ParseHeader(const std::uint8_t* page, Layout& layout, HeaderNumbers& numbers);

// Stores root and page count into a header page read earlier, leaving every
// other byte as it was except NDX byte 22 (0) and byte 23 (255 or 0).
void StoreHeaderNumbers(const Layout& layout, std::uint8_t* page, const HeaderNumbers& numbers) noexcept;

// Builds the header page of a new, empty index (root 1, page count 2, key
// type 0). `layout` must have come from MakeLayout.
void BuildNewHeader(const Layout& layout, std::uint8_t* page) noexcept;

// The layout a new index of this type and key length gets. Returns false when
// the key length cannot be held by that layout (NDX 2..96, compact 1..102) or
// the expression is longer than 100 bytes or holds a zero byte.
bool MakeLayout(int indexType, unsigned keyLength, bool unique, const std::string& expression, Layout& layout);

}  // namespace cardcat::ndx
