#include "tests/support/test_signer.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "core/base/base64.h"

namespace quorin::test {

struct TestSigner::Key {
    EVP_PKEY* pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

TestSigner::TestSigner() : key_(std::make_unique<Key>()) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_keygen(ctx, &key_->pkey) <= 0) {
        EVP_PKEY_CTX_free(ctx);
        throw std::runtime_error("no Ed25519 key");
    }
    EVP_PKEY_CTX_free(ctx);
}

TestSigner::~TestSigner() = default;

std::string TestSigner::public_key() const {
    unsigned char raw[32];
    size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_->pkey, raw, &len) <= 0) throw std::runtime_error("no public key");
    return base64_encode(std::string_view(reinterpret_cast<const char*>(raw), len));
}

std::string TestSigner::sign(std::string_view message) const {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t len = sizeof sig;
    const bool ok = md != nullptr && EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_->pkey) > 0 &&
                    EVP_DigestSign(md, sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                                   message.size()) > 0;
    EVP_MD_CTX_free(md);
    if (!ok) throw std::runtime_error("signing failed");
    return base64_encode(std::string_view(reinterpret_cast<const char*>(sig), len));
}

}  // namespace quorin::test
