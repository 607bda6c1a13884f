/*
 * Applies writes to in-memory cell grids, one grid and one cursor per page, at the active page.
 * Print splits text at bell bytes and passes the pieces to PutChars, which fills a row up to
 * column 80 and leaves the wrap due. The next character then runs NewLine first, which scrolls
 * once the text is past row 24. Cell writes, cursor moves and bells raise version_.
 */
#include "platform/Screen.h"

#include <algorithm>

#include "platform/ErrorSink.h"

namespace cardcat {

Screen::Screen() {
    for (auto& page : cells_)
        for (auto& row : page) row.fill(Cell{});
}

void Screen::Colour(int fg, int bg) {
    fg_ = fg;
    bg_ = bg;
}

void Screen::SetPages(int active, int visual) {
    const bool wantsPages = active != 0 || visual != 0;
    if (active < 0 || active >= ScreenPages || visual < 0 || visual >= ScreenPages ||
        (wantsPages && !pagesAvailable_)) {
        // The error trap leaves by a jump; should it return, the switch is skipped.
        if (sink_) sink_->Report(err::IllegalFunction);
        return;
    }
    // Changing only the active page alters nothing on display, so version_ stays as it is.
    if (visual != visual_) ++version_;
    active_ = active;
    visual_ = visual;
}

void Screen::Locate(int row, int col) {
    cursor_[active_].row = std::clamp(row, 1, ScreenRows);
    cursor_[active_].col = std::clamp(col, 1, ScreenColumns);
    // A wrap still due is cancelled, or the next character would land a row below the requested
    // place.
    cursor_[active_].wrapDue = false;
    ++version_;
}

void Screen::Clear() {
    const Cell blank{' ', MakeAttribute(fg_, bg_)};
    for (auto& row : cells_[active_]) row.fill(blank);
    cursor_[active_] = Cursor{};
    ++version_;
}

void Screen::PutChar(uint8_t ch) {
    if (cursor_[active_].wrapDue) NewLine();
    Cursor& c = cursor_[active_];
    cells_[active_][c.row - 1][c.col - 1] = Cell{ch, MakeAttribute(fg_, bg_)};
    ++version_;
    Advance();
}

void Screen::PutChars(std::string_view bytes) {
    // As PutChar for every byte, a row's worth of cells at a time.
    const uint8_t attr = MakeAttribute(fg_, bg_);
    while (!bytes.empty()) {
        if (cursor_[active_].wrapDue) NewLine();
        Cursor& c = cursor_[active_];
        // At column 78 there is room for 80 - 78 + 1 = 3 cells, so five bytes put three here and
        // two on the next row. The column stays within 1 to 80, so n is at least 1 and the loop
        // ends.
        const size_t n = std::min(bytes.size(), static_cast<size_t>(ScreenColumns - c.col + 1));
        Cell* cell = &cells_[active_][c.row - 1][c.col - 1];
        for (size_t i = 0; i < n; ++i) cell[i] = Cell{static_cast<uint8_t>(bytes[i]), attr};
        // From column 78, two bytes move the cursor to 80 with no wrap due; three fill column 80
        // and leave it due.
        if (c.col + static_cast<int>(n) <= ScreenColumns) {
            c.col += static_cast<int>(n);
        } else {
            c.col = ScreenColumns;
            c.wrapDue = true;
        }
        bytes.remove_prefix(n);
        ++version_;
    }
}

void Screen::Print(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t bell = bytes.find('\a');
        // Without a bell, npos makes substr take all that is left.
        PutChars(bytes.substr(0, bell));
        if (bell == std::string_view::npos) return;
        Beep();
        bytes.remove_prefix(bell + 1);
    }
}

void Screen::Advance() {
    Cursor& c = cursor_[active_];
    if (c.col < ScreenColumns)
        ++c.col;
    else
        c.wrapDue = true;
}

void Screen::NewLine() {
    Cursor& c = cursor_[active_];
    c.col = 1;
    c.wrapDue = false;
    // From row 24 or 25 the page scrolls and the cursor lands on row 24.
    if (c.row < ScreenRows - 1) {
        ++c.row;
    } else {
        ScrollUp();
        c.row = ScreenRows - 1;
    }
    ++version_;
}

void Screen::ScrollUp() {
    auto& page = cells_[active_];
    // Rows 2 to 24 move up by one; row 25 lies outside the range and keeps its text.
    std::move(page.begin() + 1, page.begin() + (ScreenRows - 1), page.begin());
    page[ScreenRows - 2].fill(Cell{' ', MakeAttribute(fg_, bg_)});
}

uint8_t Screen::CharAt(int row, int col) const {
    if (row < 1 || row > ScreenRows || col < 1 || col > ScreenColumns) return ' ';
    return cells_[active_][row - 1][col - 1].ch;
}

uint8_t Screen::AttrAt(int row, int col) const {
    if (row < 1 || row > ScreenRows || col < 1 || col > ScreenColumns) return 0;
    return cells_[active_][row - 1][col - 1].attr;
}

std::string Screen::RowText(int page, int row) const {
    std::string text;
    if (page < 0 || page >= ScreenPages || row < 1 || row > ScreenRows) return text;
    text.reserve(ScreenColumns);
    for (const Cell& c : cells_[page][row - 1]) text.push_back(static_cast<char>(c.ch));
    return text;
}

}  // namespace cardcat
