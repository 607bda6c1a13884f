// The text screen as the program sees it: four pages of 25 rows by 80 columns,
// each cell a code page 437 byte and a colour attribute, a cursor, the page
// written to and the page shown.
//
// The model is the truth. Every write lands here; a terminal backend shows the
// displayed page by sending only the cells that changed since its last flush.
// Reading a cell back (insert and delete in a field) is a lookup here.
//
// Rows and columns are 1-based, as everywhere in the program. Writes outside
// the screen are clipped, never undefined.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cardcat {

class ErrorSink;

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenPages = 4;

// Attribute byte as on the PC text screen: bits 0-3 foreground, bits 4-6
// background, bit 7 blink. Foregrounds 16 to 31 are blinking 0 to 15.
constexpr uint8_t MakeAttribute(int fg, int bg) {
    const int blink = (fg & 16) ? 0x80 : 0;
    return static_cast<uint8_t>(blink | ((bg & 7) << 4) | (fg & 15));
}

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = MakeAttribute(7, 0);
    friend constexpr bool operator==(Cell, Cell) = default;
};

using PageCells = std::array<std::array<Cell, ScreenColumns>, ScreenRows>;

class Screen {
public:
    Screen();

    // Failures of the display (a page the backend cannot show) go here.
    void SetErrorSink(ErrorSink* sink) { sink_ = sink; }
    // Whether the display can switch pages 1 to 3; without them every page
    // switch is reported as error 5 (illegal function).
    void SetPagesAvailable(bool available) { pagesAvailable_ = available; }

    // Colour of later writes.
    void Colour(int fg, int bg);
    int Foreground() const { return fg_; }
    int Background() const { return bg_; }

    // Pages: `active` receives writes, `visual` is shown.
    void SetPages(int active, int visual);
    int ActivePage() const { return active_; }
    int VisualPage() const { return visual_; }

    // Cursor of the active page (each page keeps its own position).
    void Locate(int row, int col);
    int Row() const { return cursor_[active_].row; }
    int Col() const { return cursor_[active_].col; }
    void ShowCursor(bool visible) { cursorVisible_ = visible; }
    void CursorShape(int startLine, int endLine) {
        shapeStart_ = startLine;
        shapeEnd_ = endLine;
    }
    bool CursorVisible() const { return cursorVisible_; }
    int CursorShapeStart() const { return shapeStart_; }
    int CursorShapeEnd() const { return shapeEnd_; }

    // Clears the active page in the current colours; the cursor goes home.
    void Clear();
    // Writes text at the cursor, advancing it; text goes on at column 1 of the
    // next row after column 80, and past row 24 the rows 1 to 24 scroll up.
    // The wrap waits for the next character: a write that ends in column 80
    // leaves the cursor there, so a line printed up to the screen's last
    // column (row 25's key line) scrolls nothing. Code 7 is the bell and takes
    // no cell.
    void Print(std::string_view bytes);
    void PrintAt(int row, int col, std::string_view bytes) {
        Locate(row, col);
        Print(bytes);
    }
    // Writes one byte as a character cell, also code 7 (a typed control code
    // shows as its glyph), and advances as Print does.
    void PutChar(uint8_t ch);
    // PutChar for every byte of `bytes`.
    void PutChars(std::string_view bytes);
    // The cursor to column 1 of the next row, scrolling past row 24 (after a
    // write that ended in column 80 this is the one wrap still due).
    void NewLine();
    // Rings the bell.
    void Beep() {
        ++bells_;
        ++version_;
    }

    // Reading back from the active page.
    uint8_t CharAt(int row, int col) const;
    uint8_t AttrAt(int row, int col) const;
    // Any page, for backends and tests.
    const PageCells& Page(int page) const { return cells_[page]; }
    std::string RowText(int page, int row) const;  // the 80 bytes of a row

    // Counters for backends and tests.
    uint64_t Bells() const { return bells_; }
    // Grows with every change a backend might need to show.
    uint64_t Version() const { return version_; }

private:
    struct Cursor {
        int row = 1;
        int col = 1;
        bool wrapDue = false;  // a character was written in column 80
    };
    void Advance();
    void ScrollUp();

    std::array<PageCells, ScreenPages> cells_{};
    std::array<Cursor, ScreenPages> cursor_{};
    int active_ = 0;
    int visual_ = 0;
    int fg_ = 7;
    int bg_ = 0;
    bool cursorVisible_ = true;
    int shapeStart_ = 6;
    int shapeEnd_ = 7;
    bool pagesAvailable_ = true;
    ErrorSink* sink_ = nullptr;
    uint64_t bells_ = 0;
    uint64_t version_ = 0;
};

}  // namespace cardcat
