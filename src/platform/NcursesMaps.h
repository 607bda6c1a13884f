// The tables of the ncurses backend, kept apart from the terminal so that
// they can be checked without one: keys from the terminal to the program's
// codes, PC colours to terminal colour pairs, the cursor shape, and the record
// of what the terminal shows that lets a flush send only changed cells.
//
// Terminal key codes are ncurses' (KEY_F(1), KEY_UP...) as plain ints, so
// this header does not need <curses.h>.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/Keys.h"
#include "platform/Screen.h"

namespace cardcat::ncurses_maps {

// The keys one terminal input event delivers: none (the event is dropped),
// one, or two (F10 delivers Escape, then Enter).
struct KeyBatch {
    std::array<Key, 2> keys{};
    int count = 0;
};

// A special key as get_wch reports it with KEY_CODE_YES. Function keys,
// cursor and paging keys, Backspace and the keypad Enter; everything else
// (mouse, resize, shifted keys, F11 and up) is dropped.
KeyBatch DecodeKeyCode(int code) noexcept;

// A typed character as get_wch reports it with OK. Control codes arrive as
// their byte (line feed counts as Enter, DEL as Backspace); other characters
// as their code page 437 byte, marked as typed (Keys.h), so that ½ is not F3. Dropped: a zero byte (Ctrl-@, which would
// read as half an extended key), characters the code page lacks, and the glyph forms of the control codes (a typed ←
// must not act as Escape).
KeyBatch DecodeChar(char32_t ch) noexcept;

// One input event of the terminal: a character, or a key code of ncurses'
// (what get_wch reports with KEY_CODE_YES).
struct TermInput {
    bool keyCode = false;
    int value = 0;
};

// An Escape that the terminal type's key list did not match may begin a
// control sequence the list lacks (ESC [ 1 1 ~ on a type that names F1
// otherwise). Two forms are known: CSI, ESC [ then parameter bytes (0x30 to
// 0x3F), intermediate bytes (0x20 to 0x2F) and one final byte (0x40 to
// 0x7E); and SS3, ESC O then one byte. Fed the characters after the Escape
// one at a time, this tells which they are.
class EscapeTail {
public:
    enum class Step {
        More,         // inside a sequence: feed the next character
        Done,         // the sequence is complete: drop it whole
        NotSequence,  // the Escape was the Escape key; this character is a key of its own
        Cut,          // this character cannot be in the sequence: drop what came before it, read it as a key
    };
    Step Feed(char32_t ch) noexcept;
    bool Started() const noexcept { return state_ != State::Start; }

    // A sequence longer than this is no key: it is dropped at this length.
    static constexpr int MaxLength = 32;

private:
    enum class State { Start, Csi, CsiIntermediate, Ss3 };
    State state_ = State::Start;
    int length_ = 0;
};

// What an Escape read from the terminal turns out to be: the Escape key, or
// the start of a sequence that is dropped; `again` is an input read after it
// that is not part of it and is to be read again as a key of its own.
struct EscapeOutcome {
    bool escape = true;
    std::optional<TermInput> again;
};

// Reads what follows an Escape through `next` (returning std::optional
// <TermInput>, nothing when no input comes in time) and decides.
template <typename Next>
EscapeOutcome ReadAfterEscape(Next&& next) {
    EscapeTail tail;
    for (;;) {
        const std::optional<TermInput> in = next();
        if (!in) return {!tail.Started(), std::nullopt};
        if (in->keyCode) return {!tail.Started(), in};
        switch (tail.Feed(static_cast<char32_t>(in->value))) {
        case EscapeTail::Step::More: continue;
        case EscapeTail::Step::Done: return {false, std::nullopt};
        case EscapeTail::Step::NotSequence: return {true, in};
        case EscapeTail::Step::Cut: return {false, in};
        }
    }
}

// How one cell's colour byte is drawn: a colour pair plus attributes.
struct CellStyle {
    short pair = 0;
    bool bold = false;     // bright foreground on a terminal without colours 8 to 15
    bool blink = false;    // attribute bit 7
    bool reverse = false;  // monochrome terminal: stands for a coloured background
    friend constexpr bool operator==(CellStyle, CellStyle) = default;
};

// PC colours 0 to 15 (foreground) on 0 to 7 (background) as terminal colours.
//
// The PC orders its colours blue=1, green=2, cyan=3, red=4, magenta=5,
// brown=6, white=7; curses orders red=1, green=2, yellow=3, blue=4, magenta=5,
// cyan=6, white=7. Colours 8 to 15 are the bright forms of 0 to 7 on both.
// The pair layout depends on what the terminal offers:
//   Sixteen:     COLORS >= 16 and at least 129 pairs: pair 1 + fg*8 + bg with
//                fg 0 to 15, bright foregrounds drawn in colours 8 to 15;
//   Eight:       8 colours and at least 65 pairs: pair 1 + (fg&7)*8 + bg,
//                bright foregrounds drawn bold;
//   EightShared: 8 colours and only 64 pairs: pair (fg&7)*8 + bg with white
//                on black and pair 0 swapped, since pair 0 cannot be defined
//                (the backend makes the terminal's default white on black);
//   Mono:        no colours: a non-black background is drawn reverse.
class ColourMap {
public:
    enum class Mode { Mono, Eight, EightShared, Sixteen };

    // `colours` and `pairs` as the terminal reports them (COLORS,
    // COLOR_PAIRS); 0 for a terminal without colours.
    ColourMap(int colours, int pairs) noexcept;

    Mode GetMode() const noexcept { return mode_; }
    // Pairs 1 to PairCount() are to be defined as PairColours() says.
    int PairCount() const noexcept;
    // The curses foreground and background of `pair`.
    std::pair<short, short> PairColours(int pair) const noexcept;
    CellStyle Style(uint8_t attr) const noexcept;

    // Curses colour number of PC colour 0 to 15.
    static short CursesColour(int pc) noexcept;

private:
    Mode mode_;
};

// curs_set value for the cursor: 0 hidden, 1 normal, 2 very visible.
// Start and end are the PC's scan lines (0 to 7, top to bottom); a start with
// bit 5 set hides the cursor as on the PC. A cursor of one to three scan lines
// is the normal underline; four or more (the half block 4 to 7 the prompts
// use, the full block 0 to 7) is the very visible form, a block on most
// terminals. A start below the end wraps around on the PC and is a block too.
int CursorVisibility(bool visible, int startLine, int endLine) noexcept;

// What the terminal shows of the model, cell by cell.
//
// Sync compares a page with it and sends only the cells that differ, as runs
// of neighbouring changed cells on one row; after a page switch the runs are
// just the cells in which the two pages differ.
class ShownCells {
public:
    // Forgets what the terminal shows (after a resize or a cleared screen):
    // the next Sync sends every cell.
    void Invalidate() noexcept { valid_ = false; }
    bool Valid() const noexcept { return valid_; }

    // Calls send(row, col, cells, count) (0-based row and column) for each
    // run of changed cells and records them as shown. Returns the number of
    // cells sent.
    template <typename Send>
    int Sync(const PageCells& page, Send&& send) {
        int sent = 0;
        for (int r = 0; r < ScreenRows; ++r) {
            const auto& want = page[r];
            auto& have = shown_[r];
            if (valid_ && std::memcmp(want.data(), have.data(), sizeof want) == 0) continue;
            int c = 0;
            while (c < ScreenColumns) {
                if (valid_ && want[c] == have[c]) {
                    ++c;
                    continue;
                }
                const int start = c;
                while (c < ScreenColumns && (!valid_ || want[c] != have[c])) {
                    have[c] = want[c];
                    ++c;
                }
                send(r, start, &want[start], c - start);
                sent += c - start;
            }
        }
        valid_ = true;
        return sent;
    }

private:
    PageCells shown_{};
    bool valid_ = false;
};

}  // namespace cardcat::ncurses_maps
