#pragma once
// A throw-away certificate authority made when a test first asks for it: a CA
// key and certificate, and a server certificate for 127.0.0.1 and localhost
// signed by it, written as PEM files to a temp folder that lives as long as
// the test process. HTTPS fakes serve the server pair; clients trust ca_cert.
#include <filesystem>

namespace quorin::test {

struct TestCa {
    std::filesystem::path ca_cert;
    std::filesystem::path ca_key;
    std::filesystem::path server_cert;
    std::filesystem::path server_key;
};

// Made once per process; throws std::runtime_error when OpenSSL fails.
const TestCa& test_ca();

}  // namespace quorin::test
