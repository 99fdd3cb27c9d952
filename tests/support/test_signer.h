#pragma once
// An Ed25519 key pair made afresh for one test: signs what the program's
// signature check must accept, so no private key is ever kept in the tree.
#include <string>
#include <string_view>

namespace quorin::test {

class TestSigner {
public:
    TestSigner();
    ~TestSigner();
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    // Base64 of the 32-byte public key, as the program's verification keys are written.
    const std::string& public_key() const { return public_key_; }
    // Base64 of the 64-byte signature over the exact bytes.
    std::string sign(std::string_view message) const;

private:
    void* key_ = nullptr;  // EVP_PKEY
    std::string public_key_;
};

}  // namespace quorin::test
