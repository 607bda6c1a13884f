// Base64 (RFC 4648, the standard alphabet with "=" padding), a line at a
// time, as backup files hold their data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cardcat::exchange {

// Appends the base64 of `n` bytes at `p` and a LF to `out`.
void AppendBase64Line(const uint8_t* p, size_t n, std::string& out);
// Appends `n` bytes at `p` as lines of `lineBytes` bytes each (the last may
// be shorter), each as AppendBase64Line writes it.
void AppendBase64Lines(const uint8_t* p, size_t n, size_t lineBytes, std::string& out);

// Appends the bytes of one base64 line (without its line end) to `out`;
// false, with `out` as it was, for a character outside the alphabet, a length
// that is not a multiple of 4, or padding anywhere but at the end.
bool DecodeBase64Line(std::string_view line, std::string& out);

}  // namespace cardcat::exchange
