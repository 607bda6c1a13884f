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
//
// The one UTF-8 codec of the programs is here too: every file or argument
// text that crosses between UTF-8 and code page 437 goes through NextUtf8
// (strict: an overlong form, a surrogate, a character above U+10FFFF, a
// sequence cut short or a stray continuation byte is no character) and
// AppendUtf8. (The terminal takes and gives wide characters, through
// ToUnicode and FromUnicode.)
//
//     cp437::ToUtf8("CAF\x82")           // "CAF\xC3\xA9"
//     cp437::FromUtf8("\xC1\x81", out)    // false: overlong 'A'
//     cp437::CloseForm(U'\u20AC')         // "EUR"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// One character from the front of [p, end), which is not empty: its code
// point, with `p` moved past it; nothing when the bytes there are not a
// well-formed UTF-8 character, with `p` moved past the one byte.
std::optional<char32_t> NextUtf8(const char*& p, const char* end) noexcept;

// The offset of the first byte of `text` that does not belong to a
// well-formed UTF-8 character, or of its first zero byte (text for the
// catalog never holds one); npos when there is none. Plain ASCII is checked
// eight bytes at a time.
size_t FirstNonUtf8(std::string_view text) noexcept;

// The UTF-8 form of `ch` (a Unicode scalar value) appended to `out`.
void AppendUtf8(std::string& out, char32_t ch);

// Code page 437 text in UTF-8, every byte as the character it shows; byte 0
// (the padding of records never written) as a space.
void AppendAsUtf8(std::string& out, std::string_view cp437Text);
std::string ToUtf8(std::string_view cp437Text);

// UTF-8 text in code page 437. False, with `cp437Text` unspecified, when the
// text is not well-formed UTF-8, holds a zero byte, or holds a character the
// code page lacks. ASCII (its control characters included) stands for
// itself; the caller decides which bytes it accepts.
bool FromUtf8(std::string_view utf8, std::string& cp437Text);

// A stand-in in code page 437 for a character the code page lacks, where a
// close one exists: curly quotes as straight ones, dashes and the minus sign
// as '-', the euro sign as "EUR", the ellipsis as "...", spaces of other
// widths as a space, letters with an accent the code page lacks as the letter
// without it (or with the accent the code page has: 'Á' is 'A', 'ǎ' is 'a').
// Empty when there is no close form.
std::string_view CloseForm(char32_t ch) noexcept;

}  // namespace cardcat::cp437
