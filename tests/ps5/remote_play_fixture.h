#pragma once
// Stand-ins for remote play: a release key pair, a signed client archive
// holding a scripted client, and the fake client's controls.
#include <filesystem>
#include <map>
#include <string>

namespace quorin::test {

struct TestKeys {
    std::string public_base64;
    std::string private_raw;  // 32 bytes
};
TestKeys make_test_keys();
std::string sign_base64(const TestKeys& keys, std::string_view message);

// A zip archive of these entries (path -> contents); entries ending in "/" are folders.
std::string make_zip(const std::map<std::string, std::string>& entries);

// The fake client: a shell script that records its arguments (one call per
// line) in <controls>/calls, and then acts on the files in <controls>:
//   regist: copies regist-result.json to the --out path, when present
//   wakeup: writes "woken"
//   stream: copies stream-log into the session log folder <controls>/log when
//           present, then sleeps for the seconds in stream-stay (0 without it)
std::string fake_client_script(const std::filesystem::path& controls);

}  // namespace quorin::test
