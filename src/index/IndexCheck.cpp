// CheckIndex: a full walk of one index that reports every break of the layout
// and ordering rules written out in index/NdxFormat.h. It visits each page
// once (a page reached a second time is reported, not walked again), so it
// ends on any file, however damaged.
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "index/IndexEngine.h"
#include "index/IndexEngineImpl.h"

namespace cardcat {
namespace {

using ndx::IndexFile;
using ndx::kPageSize;
using ndx::Layout;

// Problems past this count are dropped while the walk goes on, so the page and entry counts in the
// report still cover all that can be reached.
constexpr std::size_t kMaxProblems = 1000;

// Holds the state of one walk, so each run needs a fresh object. Leaves must be visited from left
// to right, because key order is checked against the last entry of the leaf before.
class Checker {
public:
    Checker(IndexEngine::Impl& e, IndexFile& f, IndexCheckReport& r) : e_(e), f_(f), l_(f.layout), r_(r) {}

    void Run() {
        // Pages count from 0, the header: a file of three whole pages and 10 more bytes is
        // reported as cut off 10 bytes into page 3.
        const std::uint64_t tail = f_.fileBytes % kPageSize;
        if (tail != 0) {
            Problem("the file is cut off " + std::to_string(tail) + " bytes into page " +
                    std::to_string(f_.fileBytes / kPageSize));
        }
        // Only a count above the file's is a problem. Pages past the count are allowed, since a
        // stopped insert can leave them there with nothing leading to them.
        if (f_.numbers.pageCount > f_.pagesInFile) {
            Problem("the header counts " + std::to_string(f_.numbers.pageCount) + " pages, the file holds " +
                    std::to_string(f_.pagesInFile));
        }
        if (f_.layout.keyType != 0) Problem("key type " + std::to_string(f_.layout.keyType) + " is not character");
        std::string last;
        bool any = false;
        Visit(f_.numbers.root, 0, nullptr, last, any);
        if (r_.problems.size() >= kMaxProblems) r_.problems.back() = "... and more problems";
    }

private:
    void Problem(const std::string& text) {
        if (r_.problems.size() < kMaxProblems) r_.problems.push_back(text);
    }
    std::string Key(const std::uint8_t* page, unsigned i) const {
        return std::string(reinterpret_cast<const char*>(ndx::KeyAt(l_, page, i)), l_.keyLength);
    }
    static std::string Where(std::uint32_t page, unsigned i) {
        return "page " + std::to_string(page) + " entry " + std::to_string(i);
    }

    // Walks the subtree at `page`. `upper` is the separator that bounds it
    // (nullptr below the right edge); `last` receives the subtree's last key
    // and `any` whether it holds an entry.
    void Visit(std::uint32_t page, unsigned depth, const std::string* upper, std::string& last, bool& any) {
        any = false;
        const auto name = [page] { return "page " + std::to_string(page); };
        // Depth starts at 0 for the root. The limit also bounds the recursion, where each level
        // keeps a whole page on the stack.
        if (depth >= static_cast<unsigned>(ndx::kMaxDepth)) {
            Problem(name() + ": the tree is deeper than " + std::to_string(ndx::kMaxDepth) + " levels");
            return;
        }
        // Page 0 is the header, so it can never be part of the tree.
        if (page == 0 || page >= f_.numbers.pageCount) {
            Problem(name() + ": outside the page count " + std::to_string(f_.numbers.pageCount));
            return;
        }
        if (page >= f_.pagesInFile) {
            Problem(name() + ": beyond the end of the file");
            return;
        }
        // The page is marked before its children are walked, so a child that points back to an
        // ancestor is caught here instead of recursing.
        if (!seen_.insert(page).second) {
            Problem(name() + ": reached a second time (a cycle or a shared child)");
            return;
        }
        ++r_.pagesReached;

        std::uint8_t buf[kPageSize];
        int status = KeyStatusCode::Success;
        const std::uint8_t* data = e_.cache.Read(f_.cacheId, f_.fd, page, status);
        if (data == nullptr) {
            Problem(name() + ": cannot be read (" + KeyStatusText(status) + ")");
            return;
        }
        std::memcpy(buf, data, kPageSize);  // the walk below reads other pages

        const unsigned n = ndx::KeyCount(buf);
        const bool leaf = ndx::IsLeaf(l_, buf);
        // Must come before any key is looked at: a larger count would put key addresses past the
        // end of `buf`.
        if (n > l_.maxKeys) {
            Problem(name() + ": key count " + std::to_string(n) + " is more than the " + std::to_string(l_.maxKeys) +
                    " a page holds");
            return;
        }
        // A non-leaf page with n keys has n + 1 children, and the number of the last one stands
        // where entry n would begin.
        if (!leaf && l_.EntryOffset(n) + l_.numberWidth > kPageSize) {
            Problem(name() + ": no room for the right-most child after " + std::to_string(n) + " keys");
            return;
        }
        // Equal neighbours pass here, because a run of equal keys may span several children and
        // repeat as separators. Uniqueness is checked on leaf entries only.
        for (unsigned i = 1; i < n; ++i) {
            if (std::memcmp(ndx::KeyAt(l_, buf, i - 1), ndx::KeyAt(l_, buf, i), l_.keyLength) > 0) {
                Problem(Where(page, i) + ": key is less than the key before it");
            }
        }
        // A key equal to the separator is right, since the separator is the last key below it.
        if (upper != nullptr) {
            for (unsigned i = 0; i < n; ++i) {
                if (std::memcmp(ndx::KeyAt(l_, buf, i), upper->data(), l_.keyLength) > 0) {
                    Problem(Where(page, i) + ": key is greater than the separator above the page");
                }
            }
        }
        if (leaf) {
            VisitLeaf(page, depth, buf, n, last, any);
            return;
        }

        // Children 0..n; child i < n is bounded by key i.
        for (unsigned i = 0; i <= n; ++i) {
            const std::uint32_t child = ndx::ChildAt(l_, buf, i);
            if (child == 0) {
                Problem(Where(page, i) + ": a non-leaf page has child 0");
                continue;
            }
            std::string separator;
            if (i < n) separator = Key(buf, i);
            std::string childLast;
            bool childAny = false;
            // The right-most child has no key of its own and inherits this page's bound. With keys
            // K and T under a separator Z, the three children are bounded by K, T and Z.
            Visit(child, depth + 1, i < n ? &separator : upper, childLast, childAny);
            // A child that gave no entry is skipped, as there is no last key to compare.
            if (i < n && childAny && childLast != separator) {
                Problem(Where(page, i) + ": separator is not the last key below it");
            }
            // Later children overwrite earlier ones, so `last` ends as the key of the right-most
            // child that held an entry.
            if (childAny) {
                last = childLast;
                any = true;
            }
        }
    }

    void VisitLeaf(std::uint32_t page, unsigned depth, const std::uint8_t* buf, unsigned n, std::string& last,
                   bool& any) {
        // The first leaf sets the level that the others must share. A root that is itself a leaf
        // has depth 0 and is reported as one level.
        if (leafDepth_ < 0) {
            leafDepth_ = static_cast<int>(depth);
            r_.depth = depth + 1;
        } else if (static_cast<int>(depth) != leafDepth_) {
            Problem("page " + std::to_string(page) + ": leaf at level " + std::to_string(depth + 1) +
                    ", the first leaf is at level " + std::to_string(leafDepth_ + 1));
        }
        // An empty index is a root leaf without keys, so only that one may be empty.
        if (n == 0 && depth > 0) Problem("page " + std::to_string(page) + ": empty leaf below the root");
        for (unsigned i = 0; i < n; ++i) {
            if (i > 0 && ndx::ChildAt(l_, buf, i) != 0) Problem(Where(page, i) + ": a leaf entry has a child page");
            const std::uint8_t* key = ndx::KeyAt(l_, buf, i);
            // The comparison carries over from leaf to leaf. Neighbours are enough to find
            // duplicates, because equal keys stand together in key order.
            if (haveLast_) {
                const int cmp = std::memcmp(lastKey_.data(), key, l_.keyLength);
                if (cmp > 0) Problem(Where(page, i) + ": key is less than the entry before it in key order");
                if (cmp == 0 && f_.unique) Problem(Where(page, i) + ": equal keys in a unique index");
            }
            lastKey_.assign(reinterpret_cast<const char*>(key), l_.keyLength);
            haveLast_ = true;
            ++r_.entries;
        }
        if (n > 0) {
            last = Key(buf, n - 1);
            any = true;
        }
    }

    IndexEngine::Impl& e_;
    IndexFile& f_;
    const Layout& l_;
    IndexCheckReport& r_;
    std::unordered_set<std::uint32_t> seen_;
    std::string lastKey_;
    bool haveLast_ = false;
    int leafDepth_ = -1;
};

}  // namespace

// Success means that the walk ran to its end, not that the index is sound: the findings are in
// `report`. With a handle that is not open, `report` is left unchanged.
void IndexEngine::CheckIndex(const int& handle, int& keyStatus, IndexCheckReport& report) noexcept {
    ndx::IndexFile* f = impl_ != nullptr ? impl_->File(handle) : nullptr;
    if (f == nullptr) {
        keyStatus = KeyStatusCode::NotOpen;
        return;
    }
    // Building the texts and the page set can throw, and an exception leaving a noexcept function
    // would end the program. After a failure `report` may hold part of the findings.
    try {
        report = IndexCheckReport{};
        Checker(*impl_, *f, report).Run();
        keyStatus = KeyStatusCode::Success;
    } catch (...) {
        keyStatus = KeyStatusCode::OutOfMemory;
    }
}

}  // namespace cardcat
