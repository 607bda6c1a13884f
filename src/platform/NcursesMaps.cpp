/*
 * Translates between curses and the program's own keys, colours and cursor shape: terminal input
 * becomes a batch of up to two keys, and PC attribute bytes become a colour pair with bold, blink
 * and reverse flags. Key decoding keeps no state, while EscapeTail remembers its place in a
 * sequence from one Feed to the next. ColourMap picks its mode once, on construction; PairColours
 * and Style must then number pairs alike, since one defines the colours of a pair and the other
 * selects it.
 */
#include "platform/NcursesMaps.h"

#include <curses.h>

#include "platform/Cp437.h"

namespace cardcat::ncurses_maps {
namespace {

KeyBatch One(Key k) { return KeyBatch{{k, Key{}}, 1}; }

struct SpecialKey {
    int code;
    KeyBatch keys;
};

// Every terminal key the program knows. The keypad's corner keys (A1, A3, C1,
// C3) and the older Find/Select names are the same keys on some terminals.
const SpecialKey SpecialKeys[] = {
    {KEY_F(1), One(key::Char(key::F1))},
    {KEY_F(2), One(key::Char(key::F2))},
    {KEY_F(3), One(key::Char(key::F3))},
    {KEY_F(4), One(key::Char(key::F4))},
    {KEY_F(5), One(key::Char(key::F5))},
    {KEY_F(6), One(key::Char(key::F6))},
    {KEY_F(7), One(key::Char(key::F7))},
    {KEY_F(8), One(key::Char(key::F8))},
    {KEY_F(9), One(key::Char(key::F9))},
    {KEY_F(10), KeyBatch{{key::Char(key::Escape), key::Char(key::Enter)}, 2}},
    {KEY_UP, One(key::Scan(key::Up))},
    {KEY_DOWN, One(key::Scan(key::Down))},
    {KEY_LEFT, One(key::Scan(key::Left))},
    {KEY_RIGHT, One(key::Scan(key::Right))},
    {KEY_PPAGE, One(key::Scan(key::PgUp))},
    {KEY_NPAGE, One(key::Scan(key::PgDn))},
    {KEY_IC, One(key::Scan(key::Ins))},
    {KEY_DC, One(key::Scan(key::Del))},
    {KEY_HOME, One(key::Scan(key::Home))},
    {KEY_END, One(key::Scan(key::End))},
    {KEY_A1, One(key::Scan(key::Home))},
    {KEY_A3, One(key::Scan(key::PgUp))},
    {KEY_C1, One(key::Scan(key::End))},
    {KEY_C3, One(key::Scan(key::PgDn))},
    {KEY_FIND, One(key::Scan(key::Home))},
    {KEY_SELECT, One(key::Scan(key::End))},
    {KEY_BACKSPACE, One(key::Char(key::Backspace))},
    {KEY_ENTER, One(key::Char(key::Enter))},
};

// PC colour order to curses colour order, for 0 to 7.
constexpr short PcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Index fg * 8 + bg, here 56: the look curses gives pair 0, which init_pair cannot change.
constexpr int WhiteOnBlack = 7 * 8 + 0;

}  // namespace

// Keys come from key::Char, not key::Typed, so F1 to F9 count as function keys. A code not in the
// table gives an empty batch.
KeyBatch DecodeKeyCode(int code) noexcept {
    for (const SpecialKey& k : SpecialKeys)
        if (k.code == code) return k.keys;
    return KeyBatch{};
}

KeyBatch DecodeChar(char32_t ch) noexcept {
    if (ch == '\n') return One(key::Typed(key::Enter));
    if (ch == 127) return One(key::Typed(key::Backspace));
    if (ch == 0) return KeyBatch{};  // a lone zero byte would read as half an extended key
    if (ch < 127) return One(key::Typed(static_cast<uint8_t>(ch)));
    const auto b = cp437::FromUnicode(ch);
    // A character beyond ASCII must not turn into a control or ASCII key. ¡ gives 173, the code of
    // F5, but as Typed it does not answer Is(key::F5).
    if (!b || *b < 128) return KeyBatch{};
    return One(key::Typed(*b));
}

// Takes the characters after the Escape, one per call: "[1;5A" gives More until the A gives Done.
EscapeTail::Step EscapeTail::Feed(char32_t ch) noexcept {
    ++length_;
    switch (state_) {
    case State::Start:
        if (ch == U'[') {
            state_ = State::Csi;
            return Step::More;
        }
        if (ch == U'O') {
            state_ = State::Ss3;
            return Step::More;
        }
        return Step::NotSequence;
    case State::Ss3: return ch >= 0x20 && ch <= 0x7E ? Step::Done : Step::Cut;
    case State::Csi:
    case State::CsiIntermediate:
        if (ch >= 0x40 && ch <= 0x7E) return Step::Done;
        // Parameters may not follow an intermediate character; such a sequence is Cut.
        if (ch >= 0x30 && ch <= 0x3F && state_ == State::Csi) break;
        if (ch >= 0x20 && ch <= 0x2F) {
            state_ = State::CsiIntermediate;
            break;
        }
        return Step::Cut;
    }
    // The length limit ends a sequence whose final character never comes.
    return length_ >= MaxLength ? Step::Done : Step::More;
}

// 128 or 64 combinations plus the reserved pair 0 need 129 or 65 pairs; with exactly 64, pair 0
// has to serve as white on black.
ColourMap::ColourMap(int colours, int pairs) noexcept {
    if (colours >= 16 && pairs >= 129)
        mode_ = Mode::Sixteen;
    else if (colours >= 8 && pairs >= 65)
        mode_ = Mode::Eight;
    else if (colours >= 8 && pairs >= 64)
        mode_ = Mode::EightShared;
    else
        mode_ = Mode::Mono;
}

short ColourMap::CursesColour(int pc) noexcept {
    pc &= 15;
    return static_cast<short>((pc & 8) + PcToCurses[pc & 7]);
}

int ColourMap::PairCount() const noexcept {
    switch (mode_) {
    case Mode::Sixteen: return 128;
    case Mode::Eight: return 64;
    case Mode::EightShared: return 63;
    case Mode::Mono: return 0;
    }
    return 0;
}

std::pair<short, short> ColourMap::PairColours(int pair) const noexcept {
    int index = 0;  // fg * 8 + bg
    switch (mode_) {
    case Mode::Sixteen:
    case Mode::Eight: index = pair - 1; break;
    // Undoes the swap in Style: pair 56 shows black on black, because pair 0 already covers index
    // 56.
    case Mode::EightShared: index = pair == WhiteOnBlack ? 0 : pair; break;
    case Mode::Mono: return {COLOR_WHITE, COLOR_BLACK};
    }
    return {CursesColour(index / 8), PcToCurses[index % 8]};
}

// Attribute 0x1F (fg 15, bg 1) gives pair 122 in Sixteen, 58 with bold in Eight, 57 with bold in
// EightShared, and bold reverse in Mono.
CellStyle ColourMap::Style(uint8_t attr) const noexcept {
    const int fg = attr & 15;
    const int bg = (attr >> 4) & 7;
    CellStyle s;
    s.blink = (attr & 0x80) != 0;
    switch (mode_) {
    case Mode::Sixteen: s.pair = static_cast<short>(1 + fg * 8 + bg); break;
    case Mode::Eight:
        s.pair = static_cast<short>(1 + (fg & 7) * 8 + bg);
        s.bold = fg >= 8;
        break;
    case Mode::EightShared: {
        const int index = (fg & 7) * 8 + bg;
        s.pair = static_cast<short>(index == WhiteOnBlack ? 0 : index == 0 ? WhiteOnBlack : index);
        s.bold = fg >= 8;
        break;
    }
    case Mode::Mono:
        s.bold = fg >= 8;
        s.reverse = bg != 0;
        break;
    }
    return s;
}

int CursorVisibility(bool visible, int startLine, int endLine) noexcept {
    if (!visible || (startLine & 0x20) != 0) return 0;
    if (startLine > endLine) return 2;
    return endLine - startLine + 1 >= 4 ? 2 : 1;
}

}  // namespace cardcat::ncurses_maps
