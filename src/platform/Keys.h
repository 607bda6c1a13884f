// Key codes as the whole program sees them.
//
// A key is one byte, or a zero byte followed by a scan code (cursor and paging
// keys). Function keys F1..F9 deliver the single codes 169..177; F10 delivers
// two separate keys, Escape then Enter, so the Enter stays pending for whoever
// reads next. Nothing above the platform layer ever sees a terminal key code.
//
// The codes 169..177 are also characters of the code page (⌐ ¬ ½ ¼ ¡ « » ░ ▒)
// that some keyboards type as letters. A key typed as a character carries
// `typed`, so that a screen asking Is(key::F5) is not answered by a typed ¡:
// the function keys keep their codes, and the character is entered as itself.
#pragma once

#include <cstdint>

namespace cardcat {

namespace key {
inline constexpr uint8_t Backspace = 8;
inline constexpr uint8_t Tab = 9;
inline constexpr uint8_t Enter = 13;
inline constexpr uint8_t Escape = 27;
inline constexpr uint8_t F1 = 169, F2 = 170, F3 = 171, F4 = 172, F5 = 173, F6 = 174, F7 = 175, F8 = 176, F9 = 177;

// Scan codes of the extended keys.
inline constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81, Ins = 82,
                         Del = 83;

constexpr bool IsFunctionCode(uint8_t c) { return c >= F1 && c <= F9; }
}  // namespace key

struct Key {
    bool extended = false;  // true: a zero byte came first, `code` is the scan code
    uint8_t code = 0;       // the last (or only) code delivered
    bool typed = false;     // typed as a character, not sent by a function key

    // The first code delivered: 0 for an extended key.
    constexpr uint8_t First() const { return extended ? 0 : code; }
    // Whether the key delivered code `c`; a typed character never passes for
    // the function key that shares its code.
    constexpr bool Is(uint8_t c) const { return !extended && code == c && !(typed && key::IsFunctionCode(c)); }
    constexpr bool IsScan(uint8_t c) const { return extended && code == c; }
    // F1 to F9 pressed as function keys.
    constexpr bool IsFunctionKey() const { return !extended && !typed && key::IsFunctionCode(code); }
    // The same key for the program: the same code, and a function key only
    // when the other is one too.
    friend constexpr bool operator==(Key a, Key b) {
        return a.extended == b.extended && a.code == b.code && a.IsFunctionKey() == b.IsFunctionKey();
    }
};

namespace key {
constexpr Key Char(uint8_t c) { return Key{false, c, false}; }
constexpr Key Scan(uint8_t s) { return Key{true, s, false}; }
// A character as the keyboard types it (from text, not from a function key).
constexpr Key Typed(uint8_t c) { return Key{false, c, true}; }
}  // namespace key

}  // namespace cardcat
