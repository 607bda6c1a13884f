// The terminal keys as the program receives them.
#include <curses.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Cp437.h"
#include "platform/NcursesMaps.h"

namespace cardcat::ncurses_maps {
namespace {

// "F3" for a function key, "t171" for a character typed with the same code.
std::string Describe(const KeyBatch& b) {
    std::string s;
    for (int i = 0; i < b.count; ++i) {
        if (i) s += ", ";
        const Key k = b.keys[i];
        s += k.extended          ? "0 " + std::to_string(k.code)
             : k.IsFunctionKey() ? "F" + std::to_string(k.code - key::F1 + 1)
             : k.typed           ? "t" + std::to_string(k.code)
                                 : std::to_string(k.code);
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
        // The characters whose codes are F1 to F9's: typed, not function keys.
        {U'⌐', 169},
        {U'¬', 170},
        {U'½', 171},
        {U'¼', 172},
        {U'¡', 173},
        {U'«', 174},
        {U'»', 175},
        {U'░', 176},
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
            r.byte < 0 ? std::vector<Key>{} : std::vector<Key>{key::Typed(static_cast<uint8_t>(r.byte))};
        EXPECT_EQ(Describe(b), Describe(want)) << "U+" << std::hex << uint32_t{r.ch};
    }
}

// A typed character and the function key of the same code are told apart by
// every test a screen makes, and both keep the code.
TEST(KeyDecode, ATypedCharacterNeverPassesForTheFunctionKeyOfItsCode) {
    for (uint8_t code = key::F1; code <= key::F9; ++code) {
        const Key fkey = DecodeKeyCode(KEY_F(code - key::F1 + 1)).keys[0];
        const KeyBatch typed = DecodeChar(cp437::ToUnicode(code));
        ASSERT_EQ(typed.count, 1) << int{code};
        const Key ch = typed.keys[0];
        EXPECT_EQ(fkey.code, code);
        EXPECT_EQ(ch.code, code);
        EXPECT_TRUE(fkey.Is(code) && fkey.IsFunctionKey());
        EXPECT_FALSE(ch.Is(code) || ch.IsFunctionKey()) << int{code};
        EXPECT_NE(fkey, ch);
    }
    // Below the function-key codes typing changes nothing a screen tests.
    for (uint8_t code : {uint8_t{'A'}, uint8_t{13}, uint8_t{27}, uint8_t{130}, uint8_t{168}, uint8_t{178}}) {
        EXPECT_TRUE(key::Typed(code).Is(code)) << int{code};
        EXPECT_EQ(key::Typed(code), key::Char(code)) << int{code};
    }
}

// What follows an Escape that the terminal type's key list did not match:
// each case gives the input after the Escape ('|' for "nothing more came in
// time"; a KEY_ code as itself) and what the program then receives.
TEST(KeyDecode, AnUnlistedControlSequenceIsDroppedWhole) {
    struct Row {
        const char* name;
        std::vector<TermInput> after;    // input after the Escape; the reader then has none
        bool escape;                     // the Escape key itself was pressed
        std::optional<TermInput> again;  // read again as a key of its own
    };
    auto chars = [](std::string_view text) {
        std::vector<TermInput> v;
        for (char c : text) v.push_back({false, static_cast<unsigned char>(c)});
        return v;
    };
    const TermInput enter{false, '\r'}, x{false, 'x'}, esc{false, 27}, up{true, KEY_UP};
    const Row rows[] = {
        {"a lone Escape", {}, true, std::nullopt},
        {"Escape then a letter", chars("x"), true, x},
        {"Escape then Escape", {esc}, true, esc},
        {"Escape then a listed key", {up}, true, up},
        {"F1 of another terminal type: ESC [ 1 1 ~", chars("[11~"), false, std::nullopt},
        {"Ctrl-F5: ESC [ 1 5 ; 5 ~", chars("[15;5~"), false, std::nullopt},
        {"a final letter: ESC [ 1 ; 2 Z", chars("[1;2Z"), false, std::nullopt},
        {"an intermediate byte: ESC [ 2 SP q", chars("[2 q"), false, std::nullopt},
        {"SS3: ESC O x", chars("Ox"), false, std::nullopt},
        // The input after a complete sequence is not the reader's: it stays.
        {"a key behind the sequence", chars("[11~x"), false, std::nullopt},
        // Cut short: what came is dropped, the key that cut it is a key.
        {"cut by Enter", chars("[11\r"), false, enter},
        {"cut by a listed key", {TermInput{false, '['}, TermInput{false, '2'}, up}, false, up},
        {"a parameter after an intermediate byte", chars("[ 1"), false, TermInput{false, '1'}},
        {"nothing more came: ESC [ 1 1", chars("[11"), false, std::nullopt},
        {"nothing more came: ESC [", chars("["), false, std::nullopt},
    };
    for (const Row& r : rows) {
        size_t at = 0;
        const EscapeOutcome o = ReadAfterEscape([&]() -> std::optional<TermInput> {
            if (at < r.after.size()) return r.after[at++];
            return std::nullopt;
        });
        EXPECT_EQ(o.escape, r.escape) << r.name;
        ASSERT_EQ(o.again.has_value(), r.again.has_value()) << r.name;
        if (o.again) {
            EXPECT_EQ(o.again->keyCode, r.again->keyCode) << r.name;
            EXPECT_EQ(o.again->value, r.again->value) << r.name;
        }
        if (std::string_view(r.name) == "a key behind the sequence") {
            EXPECT_EQ(at, 4u) << "the x is left unread";
        }
    }

    // However long, a sequence ends: a flood of parameter bytes is dropped
    // at the length limit and no more is read.
    size_t fed = 0;
    const EscapeOutcome flood = ReadAfterEscape([&]() -> std::optional<TermInput> {
        ++fed;
        return TermInput{false, fed == 1 ? '[' : '1'};
    });
    EXPECT_FALSE(flood.escape);
    EXPECT_FALSE(flood.again.has_value());
    EXPECT_EQ(fed, size_t(EscapeTail::MaxLength));
}

}  // namespace
}  // namespace cardcat::ncurses_maps
