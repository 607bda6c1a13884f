// SHA-256 (FIPS 180-4), for the checksums of backup files, computed by the
// system's libcrypto (which uses the processor's SHA instructions where it
// has them).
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
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, size_t size);
    void Update(std::string_view s) { Update(s.data(), s.size()); }
    // Ends the hash; the object must not be updated afterwards.
    std::array<uint8_t, 32> Digest();
    // The digest as 64 lower-case hex digits.
    std::string HexDigest();

private:
    void* ctx_;  // EVP_MD_CTX
};

}  // namespace cardcat::exchange
