#pragma once
// Hashes, signatures, authenticated encryption and randomness over OpenSSL.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

using Sha1Digest = std::array<uint8_t, 20>;
using Sha256Digest = std::array<uint8_t, 32>;

Sha1Digest sha1(std::string_view data);
Sha256Digest sha256(std::string_view data);
std::string to_hex(const uint8_t* data, size_t size);
template <size_t N>
std::string to_hex(const std::array<uint8_t, N>& d) { return to_hex(d.data(), N); }
std::string sha256_hex(std::string_view data);

// Incremental SHA-256 (downloads hash as they stream).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view data);
    Sha256Digest finish();

private:
    void* ctx_;
};

std::string hmac_sha256(std::string_view key, std::string_view data);

// Ed25519 verification; key is 32 raw bytes, signature 64 raw bytes.
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

// AES-256-GCM; key 32 bytes, nonce 12 bytes; the tag (16 bytes) follows the cipher text.
Result<std::string> aes256gcm_seal(std::string_view key, std::string_view nonce, std::string_view plain,
                                   std::string_view aad);
Result<std::string> aes256gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed,
                                   std::string_view aad);

// Cryptographically random bytes.
std::string random_bytes(size_t n);
// Random UUID version 4, lower-case hex with hyphens.
std::string uuid_v4();

// Equal bytes, compared over the whole length (a secret's prefix is not told
// by timing); texts of another length are unequal at once.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace quorin
