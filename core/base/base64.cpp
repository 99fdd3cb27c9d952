/*
 * Converts bytes to base64 through OpenSSL and decodes by hand, with errors that name the bad
 * length or offset. The checked decoder validates length, padding and characters before it builds
 * any output; the optional form wraps it and drops the message.
 */
#include "core/base/base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

namespace quorin {
namespace {

// '=' stays at -1 like other bytes outside the alphabet, which is how the decoder catches padding
// before the end.
constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return t;
}();

std::string byte_name(unsigned char c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", c);
    return buf;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    // Each started group of 3 bytes takes 4 characters, so 4 bytes give 8. The NUL that
    // EVP_EncodeBlock appends lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) return out;
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

Result<std::string> base64_decode_checked(std::string_view text) {
    if (text.size() % 4 != 0)
        return make_error("invalid base64: length " + std::to_string(text.size()) + " is not a multiple of 4");
    size_t pad = 0;
    // Non-empty text has at least 4 characters here, so size - 2 is in range. A third '=' counts
    // as data and is refused below.
    if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
    const size_t data_chars = text.size() - pad;
    for (size_t i = 0; i < data_chars; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (kValues[c] < 0) {
            if (c == '=') return make_error("invalid base64: padding at offset " + std::to_string(i));
            return make_error("invalid base64: byte " + byte_name(c) + " at offset " + std::to_string(i));
        }
    }

    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    // "TQ==" gives 19 and 16: acc is 1232 with 12 bits, 1232 >> 4 yields 77 ('M'), and 4 zero bits
    // remain.
    for (size_t i = 0; i < data_chars; ++i) {
        acc = (acc << 6) | static_cast<uint32_t>(kValues[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // The last character's bits past the data must be zero, so each byte string has one text.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return make_error("invalid base64: the last character at offset " + std::to_string(data_chars - 1) +
                          " carries bits beyond the data");
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    Result<std::string> r = base64_decode_checked(text);
    if (!r) return std::nullopt;
    return std::move(r).value();
}

}  // namespace quorin
