// Key codes as the whole program sees them.
//
// A key is one byte, or a zero byte followed by a scan code (cursor and paging
// keys). Function keys F1..F9 deliver the single codes 169..177; F10 delivers
// two separate keys, Escape then Enter, so the Enter stays pending for whoever
// reads next. Nothing above the platform layer ever sees a terminal key code.
#pragma once

#include <cstdint>

namespace cardcat {

struct Key {
    bool extended = false;  // true: a zero byte came first, `code` is the scan code
    uint8_t code = 0;       // the last (or only) code delivered

    // The first code delivered: 0 for an extended key.
    constexpr uint8_t First() const { return extended ? 0 : code; }
    constexpr bool Is(uint8_t c) const { return !extended && code == c; }
    constexpr bool IsScan(uint8_t c) const { return extended && code == c; }
    friend constexpr bool operator==(Key, Key) = default;
};

namespace key {
inline constexpr uint8_t Backspace = 8;
inline constexpr uint8_t Tab = 9;
inline constexpr uint8_t Enter = 13;
inline constexpr uint8_t Escape = 27;
inline constexpr uint8_t F1 = 169, F2 = 170, F3 = 171, F4 = 172, F5 = 173, F6 = 174, F7 = 175, F8 = 176, F9 = 177;

// Scan codes of the extended keys.
inline constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81, Ins = 82,
                         Del = 83;

constexpr Key Char(uint8_t c) { return Key{false, c}; }
constexpr Key Scan(uint8_t s) { return Key{true, s}; }
}  // namespace key

}  // namespace cardcat
