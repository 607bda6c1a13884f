// Malformed UTF-8, each beside a well-formed neighbour: every reader of
// UTF-8 in the programs (the codec, the CSV import, the label command) is
// tested against this one table.
#pragma once

#include <string>

namespace cardcat::test {

struct Utf8Case {
    const char* what;
    std::string bytes;
    bool wellFormed;
};

inline const Utf8Case kUtf8Cases[] = {
    {"ASCII", "A", true},
    {"two bytes, smallest", "\xC2\x80", true},
    {"overlong two-byte 'A'", "\xC1\x81", false},
    {"overlong two-byte NUL", "\xC0\x80", false},
    {"three bytes, smallest", "\xE0\xA0\x80", true},
    {"overlong three-byte '/'", "\xE0\x80\xAF", false},
    {"overlong three-byte U+07FF", "\xE0\x9F\xBF", false},
    {"last before the surrogates", "\xED\x9F\xBF", true},
    {"lone high surrogate", "\xED\xA0\x80", false},
    {"lone low surrogate", "\xED\xBF\xBF", false},
    {"four bytes, largest", "\xF4\x8F\xBF\xBF", true},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"lead byte F5", "\xF5\x80\x80\x80", false},
    {"cut short", "\xC3", false},
    {"cut short in three", "\xE2\x82", false},
    {"stray continuation byte", "\x80", false},
    {"lead byte without its continuation", "\xC3\x41", false},  // 0x41: 'A'
    {"NUL", std::string(1, '\0'), false},
};

}  // namespace cardcat::test
