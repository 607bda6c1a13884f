// Field access inside a record buffer: 16-bit little-endian words and
// space-padded text fields.
//
// The places come from the layouts in Records.h and lie inside the record.
// Reading past the end of a shorter buffer gives zero bytes, as reading past
// the end of a file does. Writing past it is a programming error (asserted);
// in a release build those bytes are dropped, so a mistake never touches
// memory outside the buffer.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/Records.h"

namespace cardcat {

// The word at `offset` (two's complement, low byte first).
inline int16_t GetWord(std::span<const uint8_t> rec, size_t offset) {
    const unsigned lo = offset < rec.size() ? rec[offset] : 0u;
    const unsigned hi = offset + 1 < rec.size() ? rec[offset + 1] : 0u;
    return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

inline void SetWord(std::span<uint8_t> rec, size_t offset, int16_t value) {
    assert(offset + 2 <= rec.size());
    if (offset + 2 > rec.size()) return;
    const auto u = static_cast<uint16_t>(value);
    rec[offset] = static_cast<uint8_t>(u & 0xFF);
    rec[offset + 1] = static_cast<uint8_t>(u >> 8);
}

// The field's bytes as stored, exactly `f.width` of them (padding and zero
// bytes included).
inline std::string GetText(std::span<const uint8_t> rec, FieldPlace f) {
    std::string out(f.width, '\0');
    for (size_t i = 0; i < f.width && f.offset + i < rec.size(); ++i) out[i] = static_cast<char>(rec[f.offset + i]);
    return out;
}

// Stores `text` left-aligned: a longer text is cut to the width, a shorter
// one padded with spaces.
inline void SetText(std::span<uint8_t> rec, FieldPlace f, std::string_view text) {
    assert(size_t{f.offset} + f.width <= rec.size());
    for (size_t i = 0; i < f.width && f.offset + i < rec.size(); ++i)
        rec[f.offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{' '};
}

}  // namespace cardcat
