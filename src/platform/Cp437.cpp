#include "platform/Cp437.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace cardcat::cp437 {
namespace {

// Bytes 0 to 31 and 127 are the screen glyphs, 32 to 126 are ASCII.
constexpr char32_t Low[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //  0- 7
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //  8-15
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 16-23
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 24-31
};
constexpr char32_t House = 0x2302;  // 127

// Indexed by the byte minus 128; the number beside a row is its first byte. Byte 130 is entry 2,
// U+00E9.
constexpr char32_t High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 136
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 152
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 168
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 184
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 200
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 216
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 232
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 248
};

// Takes an int so that loops can count to 256 without wrapping. The value must be 0 to 255, as
// anything else indexes outside a table.
constexpr char32_t Unicode(int b) {
    if (b < 32) return Low[b];
    if (b < 127) return static_cast<char32_t>(b);
    if (b == 127) return House;
    return High[b - 128];
}

// Characters that are not in the table but read as one of its bytes.
constexpr std::pair<char32_t, uint8_t> LookAlikes[] = {
    {0x03B2, 225},  // Greek small beta, drawn like sharp s
    {0x03BC, 230},  // Greek small mu, the same letter as the micro sign
    {0x2126, 234},  // ohm sign
};

// Every table character with its byte, sorted by character for lookup.
constexpr auto Reverse = [] {
    // 259 entries: one for each byte, then the three look-alikes. No character occurs twice, so a
    // lookup has a single answer.
    std::array<std::pair<char32_t, uint8_t>, 256 + std::size(LookAlikes)> all{};
    for (int b = 0; b < 256; ++b) all[b] = {Unicode(b), static_cast<uint8_t>(b)};
    for (size_t i = 0; i < std::size(LookAlikes); ++i) all[256 + i] = LookAlikes[i];
    // Pairs compare by character first, which is the order the binary search in FromUnicode
    // depends on.
    std::sort(all.begin(), all.end());
    return all;
}();

// ASCII stand-ins for 0 to 31, then for 128 to 255 (see the header).
constexpr char LowAscii[33] = " oO*****#o#mfdd*><|!PS-|^v><L-^v";
// Eight rows of sixteen characters; the seventeenth place holds the terminating zero of the
// literal.
constexpr char HighAsciiRows[8][17] = {
    "CueaaaaceeeiiiAA",  // 128
    "EaAooouuyOUcLYPf",  // 144
    "aiounNao?--//!<>",  // 160
    ".:#|++++++|+++++",  // 176
    "++++-++++++++=++",  // 192
    "+++++++++++#####",  // 208
    "aBGpSsutFOOd8fen",  // 224
    "=+><()/~o..vn2# ",  // 240
};

// The terminfo alternate-set letters for the bytes that have one.
constexpr std::pair<uint8_t, char> Acs[] = {
    {4, '`'},   {7, '~'},   {16, '+'},  {17, ','},  {24, '-'},  {25, '.'},  {26, '+'},  {27, ','},  {30, '-'},
    {31, '.'},  {156, '}'}, {176, 'h'}, {177, 'a'}, {178, 'a'}, {179, 'x'}, {180, 'u'}, {181, 'u'}, {182, 'u'},
    {183, 'k'}, {184, 'k'}, {185, 'u'}, {186, 'x'}, {187, 'k'}, {188, 'j'}, {189, 'j'}, {190, 'j'}, {191, 'k'},
    {192, 'm'}, {193, 'v'}, {194, 'w'}, {195, 't'}, {196, 'q'}, {197, 'n'}, {198, 't'}, {199, 't'}, {200, 'm'},
    {201, 'l'}, {202, 'v'}, {203, 'w'}, {204, 't'}, {205, 'q'}, {206, 'n'}, {207, 'v'}, {208, 'v'}, {209, 'w'},
    {210, 'w'}, {211, 'm'}, {212, 'm'}, {213, 'l'}, {214, 'l'}, {215, 'n'}, {216, 'n'}, {217, 'j'}, {218, 'l'},
    {219, '0'}, {227, '{'}, {241, 'g'}, {242, 'z'}, {243, 'y'}, {248, 'f'}, {249, '~'}, {250, '~'}, {254, '0'},
};

// Spreads the pairs over a table indexed by byte. Bytes not listed keep the 0 that means "no
// letter".
constexpr auto AcsTable = [] {
    std::array<char, 256> t{};
    for (auto [b, letter] : Acs) t[b] = letter;
    return t;
}();

// Close forms of characters the code page lacks (the Latin-1 letters it lacks
// and Latin Extended-A come from the tables below), sorted by character.
constexpr std::pair<char32_t, std::string_view> Close[] = {
    {0x00A6, "|"}, {0x00A8, "\""}, {0x00A9, "(C)"}, {0x00AD, "-"},   {0x00AE, "(R)"}, {0x00AF, "-"},  {0x00B3, "3"},
    {0x00B4, "'"}, {0x00B8, ","},  {0x00B9, "1"},   {0x00BE, "3/4"}, {0x00D7, "x"},   {0x02BB, "'"},  {0x02BC, "'"},
    {0x02C6, "^"}, {0x02DC, "~"},  {0x2000, " "},   {0x2001, " "},   {0x2002, " "},   {0x2003, " "},  {0x2004, " "},
    {0x2005, " "}, {0x2006, " "},  {0x2007, " "},   {0x2008, " "},   {0x2009, " "},   {0x200A, " "},  {0x2010, "-"},
    {0x2011, "-"}, {0x2012, "-"},  {0x2013, "-"},   {0x2014, "-"},   {0x2015, "-"},   {0x2016, "|"},  {0x2018, "'"},
    {0x2019, "'"}, {0x201A, "'"},  {0x201B, "'"},   {0x201C, "\""},  {0x201D, "\""},  {0x201E, "\""}, {0x201F, "\""},
    {0x2020, "+"}, {0x2024, "."},  {0x2025, ".."},  {0x2026, "..."}, {0x202F, " "},   {0x2032, "'"},  {0x2033, "\""},
    {0x2039, "<"}, {0x203A, ">"},  {0x2044, "/"},   {0x205F, " "},   {0x20AC, "EUR"}, {0x2116, "No"}, {0x2122, "TM"},
    {0x2212, "-"}, {0x2215, "/"},  {0x2217, "*"},   {0x2236, ":"},   {0x3000, " "},
};

// U+00C0 to U+00FF: the letter without its accent where the code page lacks
// the letter ('.' where it has it, or the character is no letter).
constexpr std::string_view Latin1Letters =
    "AAAA....E.EEIIIID.OOOO..OUUU.Y.."   // C0 to DF
    "...a............d....o..o....y..";  // E0 to FF

// U+0100 to U+017F, Latin Extended-A: the letter without its accent ('.' for
// the ligatures below).
constexpr std::string_view ExtendedALetters =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi..JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOo..RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

// These become two letters, which the one-letter tables above cannot hold; those tables have '.'
// at the same places.
constexpr std::pair<char32_t, std::string_view> Ligatures[] = {
    {0x00DE, "TH"}, {0x00FE, "th"}, {0x0132, "IJ"}, {0x0133, "ij"}, {0x0152, "OE"}, {0x0153, "oe"},
};

// The length a lead byte announces, or 0 when it cannot start a character: 0x80 to 0xBF are
// continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards would lie
// above U+10FFFF. The overlong forms behind 0xE0 and 0xF0 pass here and are caught by NextUtf8.
constexpr int Utf8Length(uint8_t b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

}  // namespace

char32_t ToUnicode(uint8_t b) noexcept { return Unicode(b); }

std::optional<uint8_t> FromUnicode(char32_t ch) noexcept {
    // The search gives the first entry not below `ch`, which may be a different character or the
    // end, hence the test that follows.
    auto it = std::lower_bound(Reverse.begin(), Reverse.end(), ch,
                               [](const auto& entry, char32_t c) { return entry.first < c; });
    if (it == Reverse.end() || it->first != ch) return std::nullopt;
    return it->second;
}

char AcsLetter(uint8_t b) noexcept { return AcsTable[b]; }

char AsciiStandIn(uint8_t b) noexcept {
    if (b < 32) return LowAscii[b];
    if (b < 127) return static_cast<char>(b);
    if (b == 127) return '^';
    // Byte 171 (one half) gives 43, so row 2, column 11: '/'.
    return HighAsciiRows[(b - 128) / 16][(b - 128) % 16];
}

// The lead byte is consumed before anything is checked, and `p` moves again only on success, so a
// caller that goes on after a failure resumes at the very next byte. E2 82 AC gives 2, then 0x82,
// then U+20AC.
std::optional<char32_t> NextUtf8(const char*& p, const char* end) noexcept {
    const auto b0 = static_cast<uint8_t>(*p++);
    const int length = Utf8Length(b0);
    if (length == 1) return b0;
    // `p` is already past the lead byte, so only length - 1 more bytes must remain.
    if (length == 0 || end - p < length - 1) return std::nullopt;
    static constexpr uint8_t kLeadBits[5] = {0, 0, 0x1F, 0x0F, 0x07};
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t c = b0 & kLeadBits[length];
    for (int i = 0; i < length - 1; ++i) {
        const auto b = static_cast<uint8_t>(p[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    // Catches what the bit patterns alone let through: E0 80 80 is an overlong zero, ED A0 80 the
    // surrogate U+D800, and F4 90 80 80 is U+110000.
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    p += length - 1;
    return c;
}

size_t FirstNonUtf8(std::string_view text) noexcept {
    const char* const begin = text.data();
    const char* p = begin;
    const char* const end = begin + text.size();
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    while (p < end) {
        while (end - p >= 8) {
            uint64_t v;
            // Copied rather than read through a cast pointer, since `p` may be unaligned.
            std::memcpy(&v, p, 8);
            // Subtracting one from each byte sets the top bit of a zero byte, and `~v` drops bytes
            // that had it set already. A hit only ends the fast run; the code below finds the
            // exact place or steps over one valid character.
            if ((v & kHigh) != 0 || ((v - kOnes) & ~v & kHigh) != 0) break;  // a byte above 127, or a zero byte
            p += 8;
        }
        // The fast run may have used up the text, and NextUtf8 needs at least one byte.
        if (p == end) break;
        const char* at = p;
        // A zero byte decodes as valid U+0000, so it needs its own test. `at` is kept because
        // NextUtf8 moves `p` even when it fails.
        if (*p == 0 || !NextUtf8(p, end)) return static_cast<size_t>(at - begin);
    }
    return std::string_view::npos;
}

// Checks nothing: a surrogate would be written as three bytes that NextUtf8 then refuses. U+00E9
// becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// `cp437Text` must not view `out`, whose memory may move as it grows.
void AppendAsUtf8(std::string& out, std::string_view cp437Text) {
    // Every byte's form, made once: at most three bytes each.
    struct Form {
        uint8_t length;
        // Three are enough because every character in the table lies below U+10000. There is no
        // terminating zero; `length` says how many count.
        char bytes[3];
    };
    static const std::array<Form, 256> forms = [] {
        std::array<Form, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::string s;
            AppendUtf8(s, b == 0 ? U' ' : Unicode(b));
            t[static_cast<size_t>(b)].length = static_cast<uint8_t>(s.size());
            std::memcpy(t[static_cast<size_t>(b)].bytes, s.data(), s.size());
        }
        return t;
    }();
    // Runs of printable ASCII (the same in both) go over at once.
    const char* p = cp437Text.data();
    const char* const end = p + cp437Text.size();
    while (p < end) {
        const char* run = p;
        while (p < end && static_cast<uint8_t>(*p) >= 0x20 && static_cast<uint8_t>(*p) < 0x7F) ++p;
        if (p > run) out.append(run, static_cast<size_t>(p - run));
        if (p == end) break;
        // The cast matters: where char is signed, a byte above 127 would give a negative index.
        const Form& f = forms[static_cast<uint8_t>(*p++)];
        out.append(f.bytes, f.length);
    }
}

std::string ToUtf8(std::string_view cp437Text) {
    std::string out;
    // A lower bound, as each byte becomes one to three: "CAF\x82" reserves four and yields five.
    out.reserve(cp437Text.size());
    AppendAsUtf8(out, cp437Text);
    return out;
}

bool FromUtf8(std::string_view utf8, std::string& cp437Text) {
    // Cleared before the input is read, so `utf8` must not view `cp437Text`.
    cp437Text.clear();
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        const auto c = NextUtf8(p, end);
        if (!c || *c == 0) return false;
        // Must come before the table lookup, which knows bytes 1 to 31 only as glyphs and would
        // refuse a tab or line end. Both U+0010 and U+25BA therefore give byte 16, and ToUtf8
        // turns it back into U+25BA.
        if (*c < 0x80) {
            cp437Text += static_cast<char>(*c);
            continue;
        }
        const auto b = FromUnicode(*c);
        if (!b) return false;
        cp437Text += static_cast<char>(*b);
    }
    return true;
}

// A character the code page can show, look-alikes included, gives an empty result, so an empty
// view does not by itself mean the character is lost. Results point into constant tables and stay
// valid.
std::string_view CloseForm(char32_t ch) noexcept {
    if (FromUnicode(ch)) return {};
    for (const auto& [c, form] : Ligatures)
        if (c == ch) return form;
    // Binary search, so a new entry in `Close` must keep the table in character order.
    auto it = std::lower_bound(std::begin(Close), std::end(Close), ch,
                               [](const auto& entry, char32_t c) { return entry.first < c; });
    if (it != std::end(Close) && it->first == ch) return it->second;
    // Turns the '.' placeholder into an empty view. U+00C1 is entry 1 of the Latin-1 table, "A";
    // U+0141 is entry 65 of the Extended-A table, "L".
    auto letter = [](std::string_view table, size_t i) {
        return table[i] == '.' ? std::string_view{} : table.substr(i, 1);
    };
    if (ch >= 0xC0 && ch <= 0xFF) return letter(Latin1Letters, ch - 0xC0);
    if (ch >= 0x100 && ch <= 0x17F) return letter(ExtendedALetters, ch - 0x100);
    return {};
}

}  // namespace cardcat::cp437
