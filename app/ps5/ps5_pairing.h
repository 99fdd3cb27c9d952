#pragma once
// Pairing this computer with a console once: the client's registration with
// the 8-digit number the console shows, its result file read, the keys stored.
#include <filesystem>
#include <string>

#include "app/ps5/ps5_console.h"
#include "core/base/clock.h"
#include "core/base/result.h"

namespace quorin {

// Runs the client's registration (at most 80 s; one pairing or installation
// at a time) and on success saves and answers the paired record. A host that
// is no dotted IPv4 address is refused before anything runs.
Result<Ps5Console> pair_ps5(const std::filesystem::path& data_folder, const std::string& host,
                            const std::string& online_id, const std::string& account, const std::string& pin,
                            Clock& clock = system_clock());

}  // namespace quorin
