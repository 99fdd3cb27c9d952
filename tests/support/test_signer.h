#pragma once
// An Ed25519 key pair made for one test, to sign downloads the way the maker
// does; the program under test is handed its public key.
#include <memory>
#include <string>
#include <string_view>

namespace quorin::test {

class TestSigner {
public:
    TestSigner();
    ~TestSigner();
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    std::string public_key() const;                   // base64 of the 32 key bytes
    std::string sign(std::string_view message) const;  // base64 of the 64 signature bytes

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

}  // namespace quorin::test
