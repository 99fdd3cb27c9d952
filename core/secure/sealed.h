#pragma once
// Sealed storage: AES-256-GCM under the app key, a fresh random nonce per seal and
// caller-chosen associated data; the result is one line of standard base64.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

// What the app key is derived from: SHA-256 of the 32-byte constant followed by
// the 28-character label. Stores sealed under one material open only under the same.
struct SealKeyMaterial {
    std::string constant_hex;  // the 32-byte constant as 64 hexadecimal digits
    std::string label;         // 28 printable ASCII characters
};

// The built-in default; the settings that carry the material default to it.
inline constexpr std::string_view kDefaultSealKeyConstant =
    "d5bd3e06399922e866c3dc91fcd10675e3890c11588146daa899029683b6c71d";
inline constexpr std::string_view kDefaultSealKeyLabel = "com.velkor.pc/memory-seal/v1";
SealKeyMaterial default_seal_key_material();

using SealKey = std::array<uint8_t, 32>;

Result<SealKey> derive_seal_key(const SealKeyMaterial& material);

// Chooses the material of the process key. Must come before the first seal or
// open of the process (the key is derived once); afterwards only the material
// already in use is accepted. Invalid material is refused and changes nothing.
Status set_seal_key_material(const SealKeyMaterial& material);

// Base64 of nonce (12) ‖ cipher text ‖ tag (16). Throws std::runtime_error("encrypt")
// only if the cipher itself fails, which inputs of a sane size never cause.
std::string seal_secret(std::string_view associated, std::string_view plain);
std::string seal_secret(const SealKey& key, std::string_view associated, std::string_view plain);

// The plain text, or nothing for any failure: not base64 (surrounding white space
// is ignored), shorter than 28 bytes, wrong key or associated data, changed bytes,
// plain text that is not UTF-8.
std::optional<std::string> open_secret(std::string_view associated, std::string_view sealed);
std::optional<std::string> open_secret(const SealKey& key, std::string_view associated, std::string_view sealed);

}  // namespace quorin
