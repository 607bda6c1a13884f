/*
 * Turns bytes into lines of base64 text and such lines back into bytes, appending to the caller's
 * string both ways. Encoding sizes the string first, then one routine writes each line in place
 * from a table that yields two characters per 12 bits. Decoding looks each character up in the
 * table for its place in the quad and tests for bad characters once, at the end of the line. Both
 * tables are built on first use and only read after that.
 */
#include "exchange/Base64.h"

#include <array>
#include <cstring>

namespace cardcat::exchange {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two base64 characters for every 12 bits, in the byte order of memory.
const std::array<uint16_t, 4096>& PairTable() {
    static const auto table = [] {
        std::array<uint16_t, 4096> t{};
        for (size_t i = 0; i < t.size(); ++i) {
            const char pair[2] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
            std::memcpy(&t[i], pair, 2);
        }
        return t;
    }();
    return table;
}

// Writes the base64 of `n` bytes at `p` and a LF at `o`; returns the end.
char* EncodeLine(const uint8_t* p, size_t n, char* o) {
    const auto& pairs = PairTable();
    size_t i = 0;
    for (; i + 3 <= n; i += 3, o += 4) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
        // The bytes 4D 61 6E make v 4D616E: its upper 12 bits, 4D6, give "TW" and its lower, 16E,
        // give "Fu". The first pair goes into the low half, which comes first in memory on a
        // little-endian machine.
        const uint32_t quad = uint32_t{pairs[v >> 12]} | (uint32_t{pairs[v & 4095]} << 16);
        std::memcpy(o, &quad, 4);
    }
    if (n - i == 1) {
        const uint32_t v = uint32_t{p[i]} << 16;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        const uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    *o++ = '\n';
    return o;
}

// The value of a character at each of the four places of a quad, shifted to
// its place; a character outside the alphabet sets kInvalid.
constexpr uint32_t kInvalid = 0x01000000;
// One table per place, so that OR-ing four lookups gives the 24 bits of a quad. kInvalid is bit
// 24, just above them, so it outlives the OR and is never taken for data.
struct DecodeTables {
    std::array<uint32_t, 256> at[4];
};
const DecodeTables& Decoding() {
    static const DecodeTables tables = [] {
        DecodeTables t{};
        for (auto& place : t.at) place.fill(kInvalid);
        for (uint32_t i = 0; i < 64; ++i) {
            const auto c = static_cast<uint8_t>(kAlphabet[i]);
            t.at[0][c] = i << 18;
            t.at[1][c] = i << 12;
            t.at[2][c] = i << 6;
            t.at[3][c] = i;
        }
        return t;
    }();
    return tables;
}

}  // namespace

void AppendBase64Line(const uint8_t* p, size_t n, std::string& out) {
    const size_t at = out.size();
    // Each started group of 3 bytes takes 4 characters, and the LF one more: 57 bytes need 19 * 4
    // + 1 = 77. EncodeLine checks no bounds, so this size must match what it writes.
    out.resize(at + (n + 2) / 3 * 4 + 1);
    EncodeLine(p, n, out.data() + at);
}

void AppendBase64Lines(const uint8_t* p, size_t n, size_t lineBytes, std::string& out) {
    if (n == 0 || lineBytes == 0) return;
    const size_t full = n / lineBytes, rest = n % lineBytes;
    const size_t at = out.size();
    out.resize(at + full * ((lineBytes + 2) / 3 * 4 + 1) + (rest ? (rest + 2) / 3 * 4 + 1 : 0));
    char* o = out.data() + at;
    for (size_t line = 0; line < full; ++line, p += lineBytes) o = EncodeLine(p, lineBytes, o);
    if (rest) EncodeLine(p, rest, o);
}

bool DecodeBase64Line(std::string_view line, std::string& out) {
    if (line.size() % 4 != 0) return false;
    // The code below reads the last two characters and a last quad, so it needs at least one quad.
    if (line.empty()) return true;
    const DecodeTables& t = Decoding();
    const auto* s = reinterpret_cast<const uint8_t*>(line.data());
    // The last quad may end in one or two "=".
    const size_t quads = line.size() / 4;
    int pad = 0;
    if (s[line.size() - 1] == '=') pad = s[line.size() - 2] == '=' ? 2 : 1;
    const size_t at = out.size();
    out.resize(at + quads * 3);
    auto* o = reinterpret_cast<uint8_t*>(out.data() + at);
    uint32_t bad = 0;
    for (size_t q = 0; q + 1 < quads; ++q, s += 4, o += 3) {
        const uint32_t v = t.at[0][s[0]] | t.at[1][s[1]] | t.at[2][s[2]] | t.at[3][s[3]];
        bad |= v;
        o[0] = static_cast<uint8_t>(v >> 16);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v);
    }
    // Only the places that `pad` covers skip the lookup; a "=" anywhere else is looked up and
    // marks the line invalid. "TQ==" gives 4D0000, of which the final resize keeps the one byte
    // 4D.
    const uint32_t v = t.at[0][s[0]] | t.at[1][s[1]] | (pad == 2 ? 0 : t.at[2][s[2]]) | (pad >= 1 ? 0 : t.at[3][s[3]]);
    bad |= v;
    o[0] = static_cast<uint8_t>(v >> 16);
    o[1] = static_cast<uint8_t>(v >> 8);
    o[2] = static_cast<uint8_t>(v);
    if (bad & kInvalid) {
        out.resize(at);
        return false;
    }
    out.resize(out.size() - static_cast<size_t>(pad));
    return true;
}

}  // namespace cardcat::exchange
