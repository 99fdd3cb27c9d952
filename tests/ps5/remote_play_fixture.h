#pragma once
// Stand-ins for remote play: a client archive holding a scripted client, and
// the fake client's controls (the archive is signed with tests/support/test_signer).
#include <filesystem>
#include <map>
#include <string>

namespace quorin::test {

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
