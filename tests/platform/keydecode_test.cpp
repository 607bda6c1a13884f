// The terminal keys as the program receives them.
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/NcursesMaps.h"

namespace cardcat::ncurses_maps {
namespace {

std::string Describe(const KeyBatch& b) {
    std::string s;
    for (int i = 0; i < b.count; ++i) {
        if (i) s += ", ";
        s += b.keys[i].extended ? "0 " + std::to_string(b.keys[i].code) : std::to_string(b.keys[i].code);
    }
    return "[" + s + "]";
}

std::string Describe(const std::vector<Key>& keys) {
    KeyBatch b;
    for (size_t i = 0; i < keys.size() && i < 2; ++i) b.keys[i] = keys[i];
    b.count = static_cast<int>(keys.size());
    return Describe(b);
}

TEST(KeyDecode, SpecialKeysBecomeTheProgramCodes) {
    using namespace key;
    struct Row {
        int code;
        const char* name;
        std::vector<Key> keys;
    };
    const Row rows[] = {
        {KEY_F(1), "F1", {Char(F1)}},
        {KEY_F(2), "F2", {Char(F2)}},
        {KEY_F(3), "F3", {Char(F3)}},
        {KEY_F(4), "F4", {Char(F4)}},
        {KEY_F(5), "F5", {Char(F5)}},
        {KEY_F(6), "F6", {Char(F6)}},
        {KEY_F(7), "F7", {Char(F7)}},
        {KEY_F(8), "F8", {Char(F8)}},
        {KEY_F(9), "F9", {Char(F9)}},
        {KEY_F(10), "F10", {Char(Escape), Char(Enter)}},
        {KEY_UP, "Up", {Scan(72)}},
        {KEY_DOWN, "Down", {Scan(80)}},
        {KEY_LEFT, "Left", {Scan(75)}},
        {KEY_RIGHT, "Right", {Scan(77)}},
        {KEY_PPAGE, "PgUp", {Scan(73)}},
        {KEY_NPAGE, "PgDn", {Scan(81)}},
        {KEY_IC, "Ins", {Scan(82)}},
        {KEY_DC, "Del", {Scan(83)}},
        {KEY_HOME, "Home", {Scan(71)}},
        {KEY_END, "End", {Scan(79)}},
        {KEY_A1, "keypad Home", {Scan(71)}},
        {KEY_A3, "keypad PgUp", {Scan(73)}},
        {KEY_C1, "keypad End", {Scan(79)}},
        {KEY_C3, "keypad PgDn", {Scan(81)}},
        {KEY_BACKSPACE, "Backspace", {Char(8)}},
        {KEY_ENTER, "keypad Enter", {Char(13)}},
        // Keys the program has no code for.
        {KEY_F(11), "F11", {}},
        {KEY_F(13), "Shift-F1", {}},
        {KEY_BTAB, "Shift-Tab", {}},
        {KEY_SR, "Shift-Up", {}},
        {KEY_MOUSE, "mouse", {}},
        {KEY_RESIZE, "resize", {}},
    };
    for (const Row& r : rows) EXPECT_EQ(Describe(DecodeKeyCode(r.code)), Describe(r.keys)) << r.name;
}

TEST(KeyDecode, TypedCharactersBecomeCodePageBytes) {
    struct Row {
        char32_t ch;
        int byte;  // -1: dropped
    };
    const Row rows[] = {
        {U'a', 97},
        {U'Z', 90},
        {U' ', 32},
        {U'~', 126},
        {13, 13},
        {10, 13},
        {9, 9},
        {8, 8},
        {127, 8},
        {27, 27},
        {3, 3},
        {26, 26},
        {U'é', 130},
        {U'Ç', 128},
        {U'ß', 225},
        {U'β', 225},
        {U'▒', 177},
        {U'½', 171},
        {U'\u00A0', 255},
        // Not in the code page, or the glyph form of a control code.
        {U'€', -1},
        {U'一', -1},
        {U'←', -1},
        {U'☺', -1},
        {U'⌂', -1},
        {0, -1},
    };
    for (const Row& r : rows) {
        const KeyBatch b = DecodeChar(r.ch);
        const std::vector<Key> want =
            r.byte < 0 ? std::vector<Key>{} : std::vector<Key>{key::Char(static_cast<uint8_t>(r.byte))};
        EXPECT_EQ(Describe(b), Describe(want)) << "U+" << std::hex << uint32_t{r.ch};
    }
}

}  // namespace
}  // namespace cardcat::ncurses_maps
