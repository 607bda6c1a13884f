// SHA-256 (FIPS 180-4), for the checksums of backup files.
//
//   Sha256 h;
//   h.Update("abc");
//   h.HexDigest()  // "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cardcat::exchange {

class Sha256 {
public:
    Sha256();
    void Update(const void* data, size_t size);
    void Update(std::string_view s) { Update(s.data(), s.size()); }
    // Ends the hash; the object must not be updated afterwards.
    std::array<uint8_t, 32> Digest();
    // The digest as 64 lower-case hex digits.
    std::string HexDigest();

private:
    void Block(const uint8_t* p);

    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buffer_{};
    size_t used_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace cardcat::exchange
