#include "platform/Cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

namespace cardcat::cp437 {
namespace {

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
    iconv_t cd = iconv_open("UTF-32LE", "IBM437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM437 converter on this system";
    for (int b = 128; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[4] = {};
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

TEST(Cp437, ReadsLookAlikesAndRejectsWhatItLacks) {
    EXPECT_EQ(FromUnicode(U'β'), 225);
    EXPECT_EQ(FromUnicode(U'μ'), 230);
    EXPECT_EQ(FromUnicode(U'\u2126'), 234);  // ohm sign
    EXPECT_EQ(FromUnicode(U'é'), 130);
    for (char32_t absent : {U'€', U'\u0080', U'ŵ', U'一', U'\U0001F600', char32_t{0x110000}})
        EXPECT_FALSE(FromUnicode(absent).has_value()) << std::hex << uint32_t{absent};
}

TEST(Cp437, AsciiStandInsArePrintableAndKeepAsciiAsItIs) {
    for (int b = 0; b < 256; ++b) {
        const char c = AsciiStandIn(static_cast<uint8_t>(b));
        EXPECT_TRUE(c >= 32 && c <= 126) << "byte " << b;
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
    const Row rows[] = {{16, '+'},  {17, ','},  {176, 'h'}, {177, 'a'}, {178, 'a'}, {179, 'x'},
                        {186, 'x'}, {196, 'q'}, {205, 'q'}, {218, 'l'}, {201, 'l'}, {217, 'j'},
                        {197, 'n'}, {219, '0'}, {248, 'f'}, {65, 0},    {130, 0}};
    for (const Row& r : rows) EXPECT_EQ(AcsLetter(r.byte), r.letter) << "byte " << int{r.byte};
}

}  // namespace
}  // namespace cardcat::cp437
