#include "core/base/signature.h"

#include <openssl/bn.h>

#include <memory>
#include <string>

#include "core/base/base64.h"
#include "core/base/crypto.h"
#include "core/base/unicode.h"

namespace quorin {
namespace {

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
Bn bn() { return Bn(BN_new(), BN_free); }

// RFC 8032 5.1.3: y below p and x² = (y² - 1) / (d·y² + 1) solvable, with x = 0
// only for a clear sign bit. OpenSSL takes any 32 bytes as a key and would only
// report a failed check, so the point is decoded here to say what is wrong.
bool is_curve_point(std::string_view key) {
    unsigned char be[32];
    for (size_t i = 0; i < 32; ++i) be[i] = static_cast<unsigned char>(key[31 - i]);
    const bool x_odd = (be[0] & 0x80) != 0;
    be[0] &= 0x7F;

    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    Bn p = bn(), y = bn(), d = bn(), t = bn(), u = bn(), v = bn(), x2 = bn(), e = bn();
    if (!ctx || !p || !y || !d || !t || !u || !v || !x2 || !e) return false;
    BN_set_bit(p.get(), 255);
    BN_sub_word(p.get(), 19);
    BN_bin2bn(be, 32, y.get());
    if (BN_cmp(y.get(), p.get()) >= 0) return false;

    // d = -121665 / 121666
    BN_set_word(t.get(), 121666);
    BN_mod_inverse(d.get(), t.get(), p.get(), ctx.get());
    BN_set_word(t.get(), 121665);
    BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get());
    BN_sub(d.get(), p.get(), d.get());

    BN_mod_sqr(t.get(), y.get(), p.get(), ctx.get());                 // y²
    BN_copy(u.get(), t.get());
    BN_sub_word(u.get(), 1);                                          // y² - 1 (y² ≥ 1 unless y = 0)
    if (BN_is_negative(u.get())) BN_add(u.get(), u.get(), p.get());
    BN_mod_mul(v.get(), d.get(), t.get(), p.get(), ctx.get());
    BN_add_word(v.get(), 1);
    BN_mod(v.get(), v.get(), p.get(), ctx.get());                    // d·y² + 1, never 0 mod p
    if (BN_mod_inverse(t.get(), v.get(), p.get(), ctx.get()) == nullptr) return false;
    BN_mod_mul(x2.get(), u.get(), t.get(), p.get(), ctx.get());
    if (BN_is_zero(x2.get())) return !x_odd;
    // Euler's criterion: a square has x2^((p-1)/2) = 1.
    BN_copy(e.get(), p.get());
    BN_sub_word(e.get(), 1);
    BN_rshift1(e.get(), e.get());
    BN_mod_exp(t.get(), x2.get(), e.get(), p.get(), ctx.get());
    return BN_is_one(t.get());
}

}  // namespace

Status verify_signature(std::string_view message, std::string_view signature_base64,
                        std::string_view public_key_base64) {
    Result<std::string> key = base64_decode_checked(trim(public_key_base64));
    if (!key) return Error{key.error()};
    if (key->size() != 32) return make_error("bad public key");
    Result<std::string> signature = base64_decode_checked(trim(signature_base64));
    if (!signature) return Error{signature.error()};
    if (signature->size() != 64) return make_error("bad signature");
    if (!is_curve_point(*key)) return make_error("invalid Ed25519 public key: the bytes are no point of the curve");
    if (!ed25519_verify(*key, message, *signature)) return make_error("the signature does not match");
    return {};
}

std::string update_signed_message(std::string_view name, std::string_view version, std::string_view data) {
    std::string m = "velkor-pc-update-v1\n";
    m.append(name).append("\n").append(version).append("\n").append(sha256_hex(data)).append("\n");
    return m;
}

}  // namespace quorin
