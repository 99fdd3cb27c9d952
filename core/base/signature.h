#pragma once
// The one check of everything executable or script-like that is downloaded:
// an Ed25519 signature (RFC 8032, pure, cofactorless, canonical S) over the
// exact bytes that were signed, with the public key of that kind of download.
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quorin {

// Both texts are standard base64 (white space around them is ignored): the
// key 32 bytes, the signature 64. Failures, in the order checked: the base64
// decoder's message for the key, "bad public key", the decoder's message for
// the signature, "bad signature", a key that is no curve point, and "the
// signature does not match". Keeps no state; safe from any thread.
Status verify_signature(std::string_view message, std::string_view signature_base64,
                        std::string_view public_key_base64);

// The message a release is signed over: "velkor-pc-update-v1\n", the file's
// name, "\n", the version, "\n", the lower-case hexadecimal SHA-256 of the
// bytes and "\n".
std::string update_signed_message(std::string_view name, std::string_view version, std::string_view data);

// The public key of the maker's releases (the program's updates and the
// remote-play client).
inline constexpr std::string_view kReleasePublicKey = "BTZW2bWzJRp7UhHSL/KCq+klYxw/vBy5tf/qvP2B/SQ=";

}  // namespace quorin
