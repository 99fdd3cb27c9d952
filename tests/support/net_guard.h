#pragma once
// Refuses, in test executables, every connection or datagram to an address
// outside 127.0.0.0/8 (and every name lookup other than localhost), and fails
// the running test when code tries one.
#include <string>
#include <vector>

namespace quorin::test {

void install_net_guard();
// Addresses refused so far (for the guard's own test).
std::vector<std::string> refused_addresses();
void clear_refused_addresses();

}  // namespace quorin::test
