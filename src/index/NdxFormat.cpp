/*
 * Converts between the bytes of an index file's header page and the Layout and HeaderNumbers that
 * describe it. An existing page goes through ParseHeader, which tries the two layouts in turn and
 * accepts a page only when its sizes agree with one another. A new index goes through MakeLayout,
 * which derives the sizes, and then BuildNewHeader, which writes them in the form the parser
 * accepts. The functions share no state and work only on the caller's buffers.
 */
#include "index/NdxFormat.h"

namespace cardcat::ndx {
namespace {

constexpr unsigned kNdxExpression = 24;
constexpr unsigned kCompactExpression = 10;
constexpr unsigned kExpressionBytes = 101;

// The expression text up to its zero byte, or false when the 101 bytes hold
// no zero byte.
bool ReadExpression(const std::uint8_t* page, unsigned offset, std::string& out) {
    // The search stops after 101 bytes, so an unterminated text cannot run on into the rest of the
    // page.
    const void* end = std::memchr(page + offset, 0, kExpressionBytes);
    if (end == nullptr) return false;
    out.assign(reinterpret_cast<const char*>(page + offset), static_cast<const std::uint8_t*>(end) - (page + offset));
    return true;
}

bool ParseNdx(const std::uint8_t* page, Layout& l, HeaderNumbers& n) {
    const unsigned keyLength = GetLe(page + 12, 2);
    const unsigned maxKeys = GetLe(page + 14, 2);
    const unsigned entrySize = GetLe(page + 18, 2);
    n.root = GetLe(page + 0, 4);
    n.pageCount = GetLe(page + 4, 4);
    if (keyLength < 2 || keyLength > 104) return false;
    if (entrySize < 4 || entrySize > 106) return false;
    if (entrySize < keyLength + 8 || entrySize > keyLength + 11) return false;
    // The range test above keeps the divisor from being zero. With K = 25 and E = 36 the header
    // must say 14, since 509 / 36 rounds down to 14.
    if (maxKeys != 509 / entrySize) return false;
    if (n.root >= n.pageCount) return false;
    if (!ReadExpression(page, kNdxExpression, l.expression)) return false;
    l.indexType = kNdxType;
    l.keyLength = keyLength;
    l.entrySize = entrySize;
    l.maxKeys = maxKeys;
    l.keyType = GetLe(page + 16, 2);
    l.countWidth = 4;
    l.numberWidth = 4;
    l.uniqueInFile = page[23] != 0;
    return true;
}

bool ParseCompact(const std::uint8_t* page, Layout& l, HeaderNumbers& n) {
    const unsigned lengthPlus2 = page[6];
    const unsigned entrySize = page[7];
    const unsigned maxKeys = page[8];
    n.root = GetLe(page + 2, 2);
    n.pageCount = GetLe(page + 4, 2);
    if (lengthPlus2 < 2 || lengthPlus2 > 104) return false;
    if (entrySize < 4 || entrySize > 106) return false;
    // Byte 6 already includes 2, so K = 10 is stored as 12 and the entry size must be 14 or 15.
    if (entrySize != lengthPlus2 + 2 && entrySize != lengthPlus2 + 3) return false;
    if (maxKeys != 509 / entrySize) return false;
    if (n.root >= n.pageCount) return false;
    if (!ReadExpression(page, kCompactExpression, l.expression)) return false;
    l.indexType = kCompactType;
    l.keyLength = lengthPlus2 - 2;
    l.entrySize = entrySize;
    l.maxKeys = maxKeys;
    l.keyType = page[9];
    l.countWidth = 1;
    l.numberWidth = 2;
    l.uniqueInFile = false;
    return true;
}

}  // namespace

bool ParseHeader(const std::uint8_t* page, Layout& layout, HeaderNumbers& numbers) {
    // Parsing into locals leaves the caller's layout and numbers untouched when both tests fail.
    Layout l;
    HeaderNumbers n;
    if (!ParseNdx(page, l, n)) {
        l = Layout{};
        if (!ParseCompact(page, l, n)) return false;
    }
    layout = std::move(l);
    numbers = n;
    return true;
}

void StoreHeaderNumbers(const Layout& layout, std::uint8_t* page, const HeaderNumbers& numbers) noexcept {
    if (layout.indexType == kNdxType) {
        PutLe(page + 0, 4, numbers.root);
        PutLe(page + 4, 4, numbers.pageCount);
        page[22] = 0;
        // The flag comes from the page itself, not from the layout, so it must be in place before
        // this call.
        page[23] = page[23] != 0 ? 255 : 0;
    } else {
        PutLe(page + 2, 2, numbers.root);
        PutLe(page + 4, 2, numbers.pageCount);
    }
}

void BuildNewHeader(const Layout& layout, std::uint8_t* page) noexcept {
    std::memset(page, 0, kPageSize);
    if (layout.indexType == kNdxType) {
        PutLe(page + 12, 2, layout.keyLength);
        PutLe(page + 14, 2, layout.maxKeys);
        PutLe(page + 16, 2, 0);
        PutLe(page + 18, 2, layout.entrySize);
        page[23] = layout.uniqueInFile ? 255 : 0;
        // No zero byte is copied; the cleared page supplies it, which needs a text of at most 100
        // bytes.
        std::memcpy(page + kNdxExpression, layout.expression.data(), layout.expression.size());
    } else {
        page[6] = static_cast<std::uint8_t>(layout.keyLength + 2);
        page[7] = static_cast<std::uint8_t>(layout.entrySize);
        page[8] = static_cast<std::uint8_t>(layout.maxKeys);
        page[9] = 0;
        std::memcpy(page + kCompactExpression, layout.expression.data(), layout.expression.size());
    }
    StoreHeaderNumbers(layout, page, HeaderNumbers{1, 2});
}

bool MakeLayout(int indexType, unsigned keyLength, bool unique, const std::string& expression, Layout& layout) {
    if (expression.size() > kMaxExpression || expression.find('\0') != std::string::npos) return false;
    Layout l;
    if (indexType == kNdxType) {
        // K = 96 gives E = 104; K = 97 would give 108, above the 106 that ParseNdx accepts.
        if (keyLength < 2 || keyLength > 96) return false;
        l.entrySize = (keyLength + 8 + 3) / 4 * 4;
        l.countWidth = 4;
        l.numberWidth = 4;
        l.uniqueInFile = unique;
    } else if (indexType == kCompactType) {
        if (keyLength < 1 || keyLength > 102) return false;
        // The largest K, 102, gives E = 106, the upper limit in ParseCompact. The unique argument
        // has no effect in this branch.
        l.entrySize = keyLength + 4;
        l.countWidth = 1;
        l.numberWidth = 2;
    } else {
        return false;
    }
    l.indexType = indexType;
    l.keyLength = keyLength;
    l.maxKeys = 509 / l.entrySize;
    l.keyType = 0;
    l.expression = expression;
    layout = std::move(l);
    return true;
}

}  // namespace cardcat::ndx
