#include "tests/support/test_signer.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "core/base/base64.h"

namespace quorin::test {

TestSigner::TestSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    const bool made = ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!made) throw std::runtime_error("cannot make an Ed25519 key");
    key_ = key;
    unsigned char raw[32];
    size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != sizeof raw)
        throw std::runtime_error("cannot read the public key");
    public_key_ = base64_encode(std::string_view(reinterpret_cast<const char*>(raw), len));
}

TestSigner::~TestSigner() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string TestSigner::sign(std::string_view message) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t len = sizeof sig;
    const bool ok = md && EVP_DigestSignInit(md, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
                    EVP_DigestSign(md, sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                                   message.size()) == 1;
    EVP_MD_CTX_free(md);
    if (!ok) throw std::runtime_error("cannot sign");
    return base64_encode(std::string_view(reinterpret_cast<const char*>(sig), len));
}

}  // namespace quorin::test
