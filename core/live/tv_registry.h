#pragma once
// The paired televisions and the pairing state of the home-network server, held
// by the live state. Each part has its own lock; the operations on them
// (tvs.json, offers, pairing) belong to the home-network module.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/guarded.h"

namespace quorin {

// One paired television or phone, as stored in tvs.json.
struct PairedTv {
    std::string id;
    std::string name;
    std::string token;
    bool off = false;  // switched off: its page gets the live state with overlays off
    bool operator==(const PairedTv&) const = default;
};

// A television that announced itself and waits for the user's code.
struct PendingOffer {
    std::string id;
    std::string name;
    Clock::TimePoint received{};
};

// What became of a confirmation the PC left for an offered television.
struct PairOutcome {
    enum class Kind { pending, paired, wrong_code, too_many };
    Kind kind = Kind::pending;
    std::string tv_name;  // with `paired`
};

struct PairConfirmation {
    std::string id;
    std::string code;   // six digits
    std::string token;  // the television's new token; identifies the confirmation
    std::string pc_name;
    PairOutcome outcome;
};

struct TvRegistry {
    Guarded<std::vector<PairedTv>> tvs;
    Guarded<std::vector<PendingOffer>> offers;
    Guarded<std::vector<PairConfirmation>> confirms;
    Guarded<std::vector<std::pair<std::string, uint32_t>>> wrong_codes;  // television id, wrong codes in a row
    Guarded<std::vector<std::pair<std::string, Clock::TimePoint>>> seen;  // television id, last ask
    Guarded<std::optional<std::filesystem::path>> tvs_path;  // unset until loaded: nothing is saved
};

}  // namespace quorin
