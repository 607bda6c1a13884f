/*
 * Checks that the Base64 line encoder and decoder agree with known text, undo each other, and that
 * the decoder turns down malformed lines. Both append to the string they are given, so tests start
 * from a string with content and expect it to survive. The encoder ends its line with a newline,
 * while the decoder is handed the text without it.
 */
#include "exchange/Base64.h"

#include <gtest/gtest.h>

#include <random>

namespace cardcat::test {
namespace {

using exchange::AppendBase64Line;
using exchange::DecodeBase64Line;

TEST(Base64, EncodesTheStandardVectorsAndDecodesThemBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [bytes, text] : cases) {
        std::string encoded = "x";
        AppendBase64Line(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), encoded);
        EXPECT_EQ(encoded, "x" + text + "\n");
        std::string decoded = "y";
        EXPECT_TRUE(DecodeBase64Line(text, decoded)) << text;
        EXPECT_EQ(decoded, "y" + bytes);
    }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
    // The fixed seed gives the same bytes on each run, so a failing length can be repeated.
    std::mt19937 random(7);
    for (size_t n = 0; n <= 60; ++n) {
        std::string bytes(n, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        std::string line;
        AppendBase64Line(reinterpret_cast<const uint8_t*>(bytes.data()), n, line);
        line.pop_back();
        std::string back;
        ASSERT_TRUE(DecodeBase64Line(line, back)) << n;
        EXPECT_EQ(back, bytes) << n;
    }
}

TEST(Base64, ManyLinesAtOnceAreTheLinesOneByOne) {
    std::string bytes(1000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // With 57 bytes to a line, 0 gives no line, 58 a full line and one of a single byte, and 1000
    // seventeen full lines and a last one of 31 bytes.
    for (size_t n : {size_t{0}, size_t{1}, size_t{57}, size_t{58}, size_t{570}, size_t{1000}}) {
        std::string lines = "x", oneByOne = "x";
        exchange::AppendBase64Lines(p, n, 57, lines);
        for (size_t at = 0; at < n; at += 57) AppendBase64Line(p + at, std::min<size_t>(57, n - at), oneByOne);
        EXPECT_EQ(lines, oneByOne) << n;
    }
}

TEST(Base64, RefusesWhatIsNotBase64AndLeavesTheOutputAsItWas) {
    // Covers a short group, foreign characters, misplaced padding and text after the padding.
    for (const char* bad : {"Zm9", "Zm9v!", "Zm=v", "Z===", "=m9v", "Zm9vYg=a", "Zm\n9v", "Zm9 v",
                            "Zg==Zg==", "Zm9v\x80\x80\x80\x80", "-_-_"}) {
        std::string out = "kept";
        EXPECT_FALSE(DecodeBase64Line(bad, out)) << bad;
        EXPECT_EQ(out, "kept") << bad;
    }
}

}  // namespace
}  // namespace cardcat::test
