/*
 * Hashes bytes through one libcrypto context that the constructor allocates and starts, Update
 * feeds, Digest finishes and the destructor frees.
 */
#include "exchange/Sha256.h"

#include <openssl/evp.h>

#include <new>

namespace cardcat::exchange {

namespace {

// The digest's implementation, fetched once for the program.
const EVP_MD* Sha256Md() {
    // A static local, so the fetch runs once even with several threads; a failed fetch stays null
    // and makes every constructor throw.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || Sha256Md() == nullptr || EVP_DigestInit_ex(Ctx(ctx_), Sha256Md(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() { EVP_MD_CTX_free(Ctx(ctx_)); }

void Sha256::Update(const void* data, size_t size) {
    if (size > 0) EVP_DigestUpdate(Ctx(ctx_), data, size);
}

std::array<uint8_t, 32> Sha256::Digest() {
    std::array<uint8_t, 32> out{};
    unsigned int n = 0;
    EVP_DigestFinal_ex(Ctx(ctx_), out.data(), &n);
    return out;
}

// Calls Digest, so it ends the hash too. High four bits come first: 0xba gives "ba".
std::string Sha256::HexDigest() {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (uint8_t b : Digest()) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

}  // namespace cardcat::exchange
