#include "platform/Cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "support/Utf8Cases.h"

namespace cardcat::cp437 {
namespace {

// This also proves that no two bytes share a character: FromUnicode could give back only one of
// them, and the other would fail.
TEST(Cp437, EveryByteRoundTripsThroughUnicode) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        const auto back = FromUnicode(ToUnicode(byte));
        ASSERT_TRUE(back.has_value()) << "byte " << b;
        EXPECT_EQ(*back, byte) << "byte " << b;
    }
}

TEST(Cp437, ShowsTheScreenGlyphs) {
    struct Row {
        uint8_t byte;
        char32_t ch;
    };
    // Bytes 1 to 31 and 127 stand for their screen glyphs, not for control characters, so 7 is a
    // bullet and not a bell. Zero stays U+0000, and 255 is the no-break space, which is distinct
    // from 32.
    const Row rows[] = {
        {0, U'\0'},  {1, U'☺'},   {7, U'•'},   {16, U'►'},  {17, U'◄'},       {24, U'↑'},  {27, U'←'},  {31, U'▼'},
        {32, U' '},  {65, U'A'},  {126, U'~'}, {127, U'⌂'}, {130, U'é'},      {155, U'¢'}, {158, U'₧'}, {176, U'░'},
        {177, U'▒'}, {178, U'▓'}, {179, U'│'}, {196, U'─'}, {201, U'╔'},      {205, U'═'}, {219, U'█'}, {225, U'ß'},
        {227, U'π'}, {230, U'µ'}, {248, U'°'}, {254, U'■'}, {255, U'\u00A0'},
    };
    for (const Row& r : rows) EXPECT_EQ(ToUnicode(r.byte), r.ch) << "byte " << int{r.byte};
}

// The upper half is what the C library's own IBM437 converter says.
TEST(Cp437, UpperHalfAgreesWithTheSystemConverter) {
    // Naming the byte order keeps the converter from writing a byte order mark first, so one
    // character fills exactly the four bytes of out.
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter on this system";
    // The lower half is left out because the system converter gives control characters below 32,
    // where ToUnicode gives glyphs.
    for (int b = 128; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[4] = {};
        // iconv moves both pointers and counts down both sizes, so they are set up afresh for each
        // byte.
        char* inp = &in;
        char* outp = out;
        size_t inLeft = 1, outLeft = sizeof out;
        ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << "byte " << b;
        uint32_t expected = 0;
        std::memcpy(&expected, out, 4);  // little-endian host
        EXPECT_EQ(static_cast<uint32_t>(ToUnicode(static_cast<uint8_t>(b))), expected) << "byte " << b;
    }
    iconv_close(cd);
}

// Reading accepts more characters than writing produces. Greek beta reads as 225, yet
// ToUnicode(225) is the sharp s, so a character may come back as its look-alike.
TEST(Cp437, ReadsLookAlikesAndRejectsWhatItLacks) {
    EXPECT_EQ(FromUnicode(U'β'), 225);
    EXPECT_EQ(FromUnicode(U'μ'), 230);
    EXPECT_EQ(FromUnicode(U'\u2126'), 234);  // ohm sign
    EXPECT_EQ(FromUnicode(U'é'), 130);
    // U+0080 shows that a code point is not passed through as the byte of the same value, and
    // 0x110000 lies just past the last Unicode code point.
    for (char32_t absent : {U'€', U'\u0080', U'ŵ', U'一', U'\U0001F600', char32_t{0x110000}})
        EXPECT_FALSE(FromUnicode(absent).has_value()) << std::hex << uint32_t{absent};
}

TEST(Cp437, AsciiStandInsArePrintableAndKeepAsciiAsItIs) {
    for (int b = 0; b < 256; ++b) {
        const char c = AsciiStandIn(static_cast<uint8_t>(b));
        EXPECT_TRUE(c >= 32 && c <= 126) << "byte " << b;
        // From 32 to 126 the byte must stand for itself. Byte 127 is a glyph here, so it only has
        // to give something printable.
        if (b >= 32 && b < 127) {
            EXPECT_EQ(c, static_cast<char>(b));
        }
    }
    struct Row {
        uint8_t byte;
        char ascii;
    };
    const Row rows[] = {{0, ' '},   {16, '>'},  {17, '<'},  {24, '^'},  {25, 'v'},  {128, 'C'}, {130, 'e'},
                        {154, 'U'}, {165, 'N'}, {176, '.'}, {177, ':'}, {178, '#'}, {179, '|'}, {196, '-'},
                        {205, '='}, {218, '+'}, {219, '#'}, {227, 'p'}, {241, '+'}, {254, '#'}, {255, ' '}};
    for (const Row& r : rows) EXPECT_EQ(AsciiStandIn(r.byte), r.ascii) << "byte " << int{r.byte};
}

TEST(Cp437, AlternateSetLettersAreTerminfoNames) {
    // These are the letters terminfo uses to name alternate character set glyphs. A result of 0
    // means the byte has no such letter, and the loop skips it because find would not match it.
    const std::string names = "+,-.0`afghijklmnopqrstuvwxyz{|}~";
    for (int b = 0; b < 256; ++b) {
        const char letter = AcsLetter(static_cast<uint8_t>(b));
        if (letter != 0) {
            EXPECT_NE(names.find(letter), std::string::npos) << "byte " << b;
        }
    }
    struct Row {
        uint8_t byte;
        char letter;
    };
    // Several bytes may share a letter: single and double vertical lines, 179 and 186, both give
    // 'x', and the shades 177 and 178 both give 'a'. The letter therefore cannot be turned back
    // into the byte.
    const Row rows[] = {{16, '+'},  {17, ','},  {176, 'h'}, {177, 'a'}, {178, 'a'}, {179, 'x'},
                        {186, 'x'}, {196, 'q'}, {205, 'q'}, {218, 'l'}, {201, 'l'}, {217, 'j'},
                        {197, 'n'}, {219, '0'}, {248, 'f'}, {65, 0},    {130, 0}};
    for (const Row& r : rows) EXPECT_EQ(AcsLetter(r.byte), r.letter) << "byte " << int{r.byte};
}

using test::kUtf8Cases;
using test::Utf8Case;

TEST(Utf8, NextUtf8AndFirstNonUtf8AgreeOnEveryMalformedForm) {
    for (const Utf8Case& c : kUtf8Cases) {
        SCOPED_TRACE(c.what);
        // Behind 9 bytes of ASCII, so that the eight-byte scan passes over
        // the start and meets the case at an odd offset.
        const std::string text = "ABCDEFGHI" + c.bytes + "Z";
        // The reported offset is where the bad sequence starts, directly behind the nine ASCII
        // bytes.
        EXPECT_EQ(FirstNonUtf8(text), c.wellFormed ? std::string_view::npos : 9u);
        std::string out;
        if (!c.wellFormed) {
            EXPECT_FALSE(FromUtf8("A" + c.bytes, out));  // a lenient reader takes C1 81 as 'A'
        }
        // NextUtf8 moves p itself: past the whole sequence when it is well formed, but by one byte
        // when it is not, so a reader can go on at the next byte and always makes progress.
        const char* p = c.bytes.data();
        const auto ch = NextUtf8(p, c.bytes.data() + c.bytes.size());
        if (c.bytes[0] == '\0') continue;  // a zero byte decodes; only the checks refuse it
        EXPECT_EQ(ch.has_value(), c.wellFormed);
        EXPECT_EQ(p - c.bytes.data(), c.wellFormed ? static_cast<long>(c.bytes.size()) : 1L);
    }
}

TEST(Utf8, EveryByteGoesOutAndComesBack) {
    std::string all;
    // Zero is left out because ToUtf8 writes it as a space, which would come back as 32.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = ToUtf8(all);
    EXPECT_EQ(FirstNonUtf8(utf8), std::string_view::npos);
    std::string back;
    ASSERT_TRUE(FromUtf8(utf8, back));
    EXPECT_EQ(back, all);
    EXPECT_EQ(ToUtf8(std::string("A\0B", 3)), "A B");  // padding as a space
    // Byte 0x82 is 130, the e with acute, which takes two UTF-8 bytes; 0xB1 is 177, the medium
    // shade, which takes three.
    EXPECT_EQ(ToUtf8("CAF\x82 \xB1"), "CAF\xC3\xA9 \xE2\x96\x92");
    std::string out;
    AppendUtf8(out, U'\U0001F600');
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
    EXPECT_FALSE(FromUtf8(out, back));  // well-formed, but not in the code page
}

// An empty form has two meanings, no replacement known or none needed, so a caller has to ask
// FromUnicode to tell them apart.
TEST(Utf8, CloseFormsForWhatTheCodePageLacks) {
    struct Row {
        char32_t ch;
        std::string_view form;
    };
    // One character may grow to three, as the euro sign does with "EUR", so text can get longer
    // when forms are put in. Accents are dropped only where the code page lacks the letter: U+00C1
    // becomes "A", while U+00C4 has its own byte and gives nothing.
    const Row rows[] = {
        {U'\u2018', "'"},
        {U'\u2019', "'"},
        {U'\u201C', "\""},
        {U'\u201D', "\""},
        {U'\u201E', "\""},
        {U'\u2013', "-"},
        {U'\u2014', "-"},
        {U'\u2212', "-"},
        {U'\u20AC', "EUR"},
        {U'\u2026', "..."},
        {U'\u2122', "TM"},
        {U'\u00A9', "(C)"},
        {U'\u00C1', "A"},
        {U'\u00C3', "A"},
        {U'\u00D5', "O"},
        {U'\u00E3', "a"},
        {U'\u00F8', "o"},
        {U'\u0160', "S"},
        {U'\u010D', "c"},
        {U'\u0142', "l"},
        {U'\u0152', "OE"},
        {U'\u00DE', "TH"},
        {U'\u2009', " "},
        {U'\u00D7', "x"},
        // No close form, or none needed: the code page has the character.
        {U'\u2713', ""},
        {U'\u4E00', ""},
        {U'\u00E9', ""},
        {U'\u00C4', ""},
        {U'\u00A3', ""},
    };
    for (const Row& r : rows) EXPECT_EQ(CloseForm(r.ch), r.form) << std::hex << uint32_t{r.ch};
    // A close form is itself code page text, never longer than three bytes.
    for (char32_t c = 0x80; c < 0x3100; ++c) {
        const std::string_view f = CloseForm(c);
        EXPECT_LE(f.size(), 3u) << std::hex << uint32_t{c};
        if (!f.empty()) {
            // A form exists only for characters FromUnicode refuses, so the order in which a
            // caller tries the two cannot change the result.
            EXPECT_FALSE(FromUnicode(c).has_value()) << std::hex << uint32_t{c};
        }
    }
}

}  // namespace
}  // namespace cardcat::cp437
