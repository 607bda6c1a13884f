// IndexEngine: keyed index files (B-trees of fixed-length character keys,
// each with a record number) in the NDX layout and in the compact layout
// described in index/NdxFormat.h.
//
// Every operation takes its arguments by reference, writes its outputs into
// them and always writes a KeyStatus (index/KeyStatus.h), 0 for success. The
// engine never throws and never trusts a file: whatever it reads is checked,
// and a damaged file gives 120.
//
//   cardcat::IndexEngine engine;
//   int handle = 0, status = 0, type = 0, keyLength = 0, keyType = 0;
//   std::string expression;
//   engine.OpenIndex(handle, status, "cardsx01", type, 0, expression, keyLength, keyType, 0);
//   std::string key = "BA";
//   double record = 0;
//   engine.FindKey(handle, status, key, record, cardcat::FindMode::Search);
//   // status 0: key is the whole key of the first entry beginning with BA
//
// Single-threaded; no file locking. One file must not be open under two
// handles at once (each handle trusts its own view of the header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "index/KeyStatus.h"

namespace cardcat {

// The `mode` of FindKey.
namespace FindMode {
inline constexpr int Top = -2;       // the first entry
inline constexpr int Previous = -1;  // the entry before the current one
inline constexpr int Search = 0;     // the first entry whose key begins with the text
inline constexpr int Next = 1;       // the entry after the current one
inline constexpr int Bottom = 2;     // the last entry
}  // namespace FindMode

// The IndexType that OpenIndex reports and CreateIndex takes.
inline constexpr int kNdxIndexType = 3;
inline constexpr int kCompactIndexType = 2;

inline constexpr int kMaxOpenIndexes = 25;
inline constexpr std::size_t kDefaultIndexCacheBytes = 32512;  // 63 pages
inline constexpr std::size_t kMinIndexCacheBytes = 4096;       // 8 pages

// How a file name given to OpenIndex, CreateIndex and IndexFileName becomes
// a path: by the index name rule (the names the catalog program builds), or
// exactly as given (a tool opens and creates what its user names).
enum class IndexPath { NameRule, AsGiven };

// What CheckIndex found. `problems` is empty for a sound index.
struct IndexCheckReport {
    std::vector<std::string> problems;
    std::uint64_t entries = 0;  // entries in the leaves reached
    std::uint64_t pagesReached = 0;
    unsigned depth = 0;  // levels from the root to the first leaf
};

class IndexEngine {
public:
    // `cacheBytes` bounds the shared page cache; less than 4,096 is raised to
    // 4,096. If even that cannot be allocated every OpenIndex reports 126.
    // Index files are mapped where they can be, and their pages are read and
    // written in the mapping; without `mapFiles` every page goes through the
    // cache, as for a file that cannot be mapped.
    explicit IndexEngine(std::size_t cacheBytes = kDefaultIndexCacheBytes, bool mapFiles = true) noexcept;
    // Closes every index still open.
    ~IndexEngine();
    IndexEngine(const IndexEngine&) = delete;
    IndexEngine& operator=(const IndexEngine&) = delete;

    // Opens an existing index file (mode 0; any other mode gives 117). The
    // last component of `fileName` loses its spaces, is upper-cased and gets
    // ".NDX" when it holds no "."; the folder part is used as given. On
    // success: a handle 1..25 and the header's layout (`indexType` 3 or 2),
    // key expression, key length and key type. `uniqueFlag` says whether a
    // compact index is unique (an NDX file says so itself). On failure the
    // handle is 0 and nothing else is changed; a missing file gives 2. The
    // position starts before the first entry.
    void OpenIndex(int& handle, int& keyStatus, const std::string& fileName, int& indexType, const int& uniqueFlag,
                   std::string& keyExpression, int& keyLength, int& keyType, const int& mode,
                   IndexPath pathRule = IndexPath::NameRule) noexcept;

    // Closes the index and frees its handle; the handle becomes 0. A handle
    // that names no open index gives 104.
    void CloseIndex(int& handle, int& keyStatus) noexcept;

    // Moves the position by `mode` (FindMode) and on success returns the
    // entry there: `keyText` becomes its whole key and `recordNumber` its
    // record number. On failure neither is changed. Search (0) takes the
    // first entry whose key begins with `keyText` (122 when none does, 125
    // when the text is longer than the key; an empty text acts as Top). Top
    // and Bottom give 123 on an empty index. Next past the last entry gives
    // 123 and leaves the position after the last entry, from where Previous
    // gives the last one; Previous before the first gives 123 and leaves the
    // position before the first, from where Next gives the first one. After
    // 122 the position is unchanged; after a damaged page or a failed read it
    // is before the first entry.
    //
    // Walks check what they meet, at no cost beyond a compare: each Next (or
    // Previous) must reach a key not below (above) the one it left, and not
    // equal to it in a unique index; the steps of one walk (in one
    // direction, from where it began) may enter no page twice; and no entry
    // found may carry a record number beyond the limit set by LimitRecords.
    // A walk that meets any of these gives 120, the damaged-file status, so
    // that what lists the entries stops instead of listing them wrongly.
    void FindKey(const int& handle, int& keyStatus, std::string& keyText, double& recordNumber,
                 const int& mode) noexcept;

    // Adds an entry after every entry with an equal key. The key must be
    // exactly the key length (125); the record number is cut to a whole
    // number and must fit the layout (113: negative, not a number, or above
    // 4,294,967,295, or above 65,535 in the compact layout). In a unique index
    // an equal key gives 124 and nothing is added. Every changed page, and the
    // header when the root or the page count changed, is written to the file
    // before the call returns. 127 when the compact layout has no page number
    // left. After a change the position is before the first entry.
    void AddKey(const int& handle, int& keyStatus, const std::string& keyText, const double& recordNumber) noexcept;

    // Removes the one entry with this key (exactly the key length, else 125)
    // and this record number (113 as for AddKey); 122 when there is none.
    // Pages are written as by AddKey; after a change the position is before
    // the first entry.
    void DeleteKey(const int& handle, int& keyStatus, const std::string& keyText, const double& recordNumber) noexcept;

    // Sets the highest record number an entry of this index may carry (the
    // records the catalog holds): from now until the index is closed FindKey
    // gives 120 in place of an entry beyond it. AddKey raises the limit to
    // any record number it adds. Without a limit, any number the layout
    // stores is taken. 104 for a bad handle, 113 for a negative number or
    // not a number.
    void LimitRecords(const int& handle, int& keyStatus, const double& highestRecord) noexcept;

    // Creates (or replaces) an empty index: header page and one empty leaf as
    // the root (root 1, page count 2, key type 0). The file name follows the
    // OpenIndex rules. 125 for a key length the layout cannot hold (NDX 2..96,
    // compact 1..102); 117 for an index type other than 3 or 2, an expression
    // longer than 100 bytes or holding a zero byte, or `unique` with the
    // compact layout (which has no unique flag; that is given at open).
    static void CreateIndex(int& keyStatus, const std::string& fileName, const int& indexType, const int& keyLength,
                            const bool& unique, const std::string& keyExpression,
                            IndexPath pathRule = IndexPath::NameRule) noexcept;

    // Applies the file name rules: 102 for an empty name, a name longer than
    // 127 characters, a zero byte, or a last component of more than 122
    // characters that needs the ".NDX" appended. As given, only an empty
    // name and a zero byte give 102.
    static void IndexFileName(int& keyStatus, const std::string& fileName, std::string& path,
                              IndexPath pathRule = IndexPath::NameRule) noexcept;

    // Walks the whole tree of an open index and reports every break of the
    // layout and ordering rules (key counts, page numbers, pages reached twice,
    // key order within and across pages, separators equal to the last key
    // below them, leaves at one depth, no empty pages below the root, no equal
    // keys in a unique index, a file cut off mid-page). Status 104 for a bad
    // handle, else 0. The position is unchanged.
    void CheckIndex(const int& handle, int& keyStatus, IndexCheckReport& report) noexcept;

    // Pages read from index files into the cache since the engine was made
    // (for tests of the cache; pages read in a mapping are not counted).
    std::uint64_t PageReads() const noexcept;

    struct Impl;

private:
    Impl* impl_;
};

}  // namespace cardcat
