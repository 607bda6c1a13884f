// Code page 437, the character set of every byte the program stores or shows.
//
// Inside the program and on disk characters stay code page 437 bytes; only
// the terminal edge converts. The table is the PC's graphic one: bytes 1 to
// 31 and 127 are the glyphs the text screen shows for them (16 is ►, 17 is
// ◄), not control characters. Byte 0 maps to U+0000; a renderer shows it as
// a blank, as the PC does.
//
//     cp437::ToUnicode(0xB1)      // U+2592 ▒
//     cp437::FromUnicode(U'é')    // 130
//     cp437::AsciiStandIn(0x10)   // '>'
#pragma once

#include <cstdint>
#include <optional>

namespace cardcat::cp437 {

// The Unicode character that byte `b` shows.
char32_t ToUnicode(uint8_t b) noexcept;

// The byte that shows `ch`, or nothing when code page 437 lacks it. Besides
// the exact table a few look-alikes are accepted (Greek small beta for 225,
// micro sign and Greek mu both for 230, ohm sign for 234), since keyboards and
// fonts use them interchangeably.
std::optional<uint8_t> FromUnicode(char32_t ch) noexcept;

// The terminal's alternate-character-set letter (the terminfo `acsc` name:
// 'a' checkerboard, '0' block, '+' right arrow, 'q' horizontal line...) that
// best stands for `b`, or 0 when none does. Double box lines use the single
// forms. For a locale that cannot show the Unicode character.
char AcsLetter(uint8_t b) noexcept;

// A printable ASCII character (32 to 126) that stands for `b` when neither the
// locale nor the terminal's alternate set can show it: letters lose their
// accents, arrows and brackets become '<' '>' '^' 'v', shades and blocks '#'
// ':' '.', box lines '|' '-' '+'. Printable ASCII stands for itself.
char AsciiStandIn(uint8_t b) noexcept;

}  // namespace cardcat::cp437
