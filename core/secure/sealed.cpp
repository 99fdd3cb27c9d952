/*
 * Encrypts short texts with AES-256-GCM into one base64 string and opens them again. The overloads
 * without a key use a process-wide one, derived once from the chosen material on the first seal or
 * open; from then on different material is refused. Opening runs the steps of sealing backwards
 * and gives the same empty result for each kind of failure, so a caller cannot tell a wrong key
 * from damaged data.
 */
#include "core/secure/sealed.h"

#include <unicode/utf8.h>

#include <mutex>
#include <stdexcept>

#include "core/base/base64.h"
#include "core/base/crypto.h"
#include "core/base/unicode.h"

namespace quorin {
namespace {

constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
constexpr size_t kLabelChars = 28;

std::optional<std::string> decode_hex(std::string_view h) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Each byte needs two digits: "7f" becomes 7 * 16 + 15 = 127.
    if (h.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(h.size() / 2);
    for (size_t i = 0; i < h.size(); i += 2) {
        int hi = nibble(h[i]), lo = nibble(h[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        // Moves i past one character and sets c negative for an ill-formed sequence, including one
        // cut off at the end.
        U8_NEXT(p, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string_view key_view(const SealKey& key) {
    return {reinterpret_cast<const char*>(key.data()), key.size()};
}

// The process key: material may be chosen until the first use derives it.
struct ProcessKey {
    std::mutex mutex;
    SealKeyMaterial material = default_seal_key_material();
    bool derived = false;
    SealKey key{};
};

ProcessKey& process_key_state() {
    static ProcessKey state;
    return state;
}

// The static's initialiser runs once even when several threads arrive together. It takes the
// state's mutex so that a concurrent set_seal_key_material comes either wholly before the
// derivation or after it. Later calls read the key without the lock, which works because nothing
// writes it again.
const SealKey& process_key() {
    static const SealKey& key = [] () -> const SealKey& {
        ProcessKey& s = process_key_state();
        std::lock_guard lock(s.mutex);
        // The material was checked when it was set; the default is valid.
        s.key = derive_seal_key(s.material).value();
        s.derived = true;
        return s.key;
    }();
    return key;
}

}  // namespace

SealKeyMaterial default_seal_key_material() {
    return {std::string(kDefaultSealKeyConstant), std::string(kDefaultSealKeyLabel)};
}

Result<SealKey> derive_seal_key(const SealKeyMaterial& material) {
    std::optional<std::string> constant = decode_hex(material.constant_hex);
    if (!constant || constant->size() != 32)
        return make_error("The seal key constant must be 64 hexadecimal digits.");
    if (material.label.size() != kLabelChars)
        return make_error("The seal key label must be 28 characters long.");
    // Holds whether char is signed or not: a byte above 0x7f is either negative and below 0x20, or
    // above 0x7e.
    for (char c : material.label) {
        if (c < 0x20 || c > 0x7e) return make_error("The seal key label must be printable ASCII.");
    }
    // Hashes the 32 decoded bytes, not their hex digits, followed by the label: 60 bytes in total.
    return SealKey(sha256(*constant + material.label));
}

Status set_seal_key_material(const SealKeyMaterial& material) {
    // Checked before anything is stored, because process_key takes the derived value without
    // testing for an error. The key made here is discarded.
    if (Result<SealKey> k = derive_seal_key(material); !k) return Error{k.error()};
    ProcessKey& s = process_key_state();
    std::lock_guard lock(s.mutex);
    if (s.derived) {
        if (s.material.constant_hex == material.constant_hex && s.material.label == material.label) return {};
        return make_error("The seal key is already in use; a new key material applies after a restart.");
    }
    s.material = material;
    return {};
}

std::string seal_secret(const SealKey& key, std::string_view associated, std::string_view plain) {
    // GCM must not see the same nonce twice under one key, so a nonce is drawn for each call and
    // stored in front of the cipher text for opening.
    std::string nonce = random_bytes(kNonce);
    Result<std::string> sealed = aes256gcm_seal(key_view(key), nonce, plain, associated);
    if (!sealed) throw std::runtime_error("encrypt");
    // A plain text of 5 bytes gives 12 + 5 + 16 = 33 bytes, or 44 base64 characters. The
    // associated data is not included; the caller must supply it again to open.
    return base64_encode(nonce + *sealed);
}

std::string seal_secret(std::string_view associated, std::string_view plain) {
    return seal_secret(process_key(), associated, plain);
}

namespace {

// Strips ASCII white space cheaply; only a text that still starts or ends with
// a non-ASCII byte goes through the full Unicode trim.
std::string_view trimmed(std::string_view s, std::string& storage) {
    auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80)) {
        // The returned view then points into storage, which must outlive it; open_secret therefore
        // declares its buffer before the view.
        storage = trim(s);
        return storage;
    }
    return s;
}

// Unused bits of the last base64 group must be zero, so that no two texts open
// to the same bytes.
bool canonical_tail(std::string_view text) {
    // Expects text that base64_decode has accepted, so the characters looked at exist and the last
    // branch leaves only "/" for 63. "QQ==" and "QR==" carry the same single byte, but R is 17 and
    // 17 & 0x0F is 1, so only the first passes.
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : 63;
    };
    if (text.ends_with("==")) return (value(text[text.size() - 3]) & 0x0F) == 0;
    if (text.ends_with("=")) return (value(text[text.size() - 2]) & 0x03) == 0;
    return true;
}

}  // namespace

std::optional<std::string> open_secret(const SealKey& key, std::string_view associated, std::string_view sealed) {
    std::string storage;
    const std::string_view text = trimmed(sealed, storage);
    std::optional<std::string> bytes = base64_decode(text);
    // The length test makes both substr calls below valid and leaves at least a whole tag after
    // the nonce.
    if (!bytes || bytes->size() < kNonce + kTag || !canonical_tail(text)) return std::nullopt;
    std::string_view all(*bytes);
    Result<std::string> plain = aes256gcm_open(key_view(key), all.substr(0, kNonce), all.substr(kNonce), associated);
    if (!plain || !valid_utf8(*plain)) return std::nullopt;
    return std::move(*plain);
}

std::optional<std::string> open_secret(std::string_view associated, std::string_view sealed) {
    return open_secret(process_key(), associated, sealed);
}

}  // namespace quorin
