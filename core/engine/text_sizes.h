#pragma once
// Learned text heights: one steady height per key (a read area, a game page's
// reason line or title), so translations are drawn at the game's text size
// without following every jitter of the measurement. A key answers with the
// running median of its first samples, locks after five, and moves only after
// five outliers in a row on the same side. The values hold for one picture
// size and survive restarts in "text-sizes.json".
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/files.h"

namespace quorin {

inline constexpr std::string_view kTextSizesFile = "text-sizes.json";

struct TextSizeStore {
    std::optional<std::filesystem::path> path;  // absent: never written
    std::map<std::string, double, std::less<>> locked;  // 0 < value <= 0.5, fraction of the picture height
    std::map<std::string, std::vector<double>, std::less<>> samples;  // keys not locked yet
    std::map<std::string, std::vector<double>, std::less<>> pending;  // locked keys: the current outlier run
    std::optional<std::pair<uint32_t, uint32_t>> res;                 // picture size `locked` belongs to
};

// Any failure (missing, unreadable, refused) gives an empty store with the path set.
TextSizeStore text_sizes_load(const std::filesystem::path& path);
// The file's text: pretty JSON {"locked": {...}, "res": [w, h] or null}.
std::string text_sizes_json(const TextSizeStore& store);
// Written through the atomic write; a failure leaves the store as it is.
void text_sizes_save(TextSizeStore& store, FileOps& ops = real_file_ops());
// Records one measured height and gives the height to use.
double text_sizes_record(TextSizeStore& store, std::string_view key, double height, FileOps& ops = real_file_ops());
// At a picture of another size everything learned is forgotten and the store
// saved; a picture with a zero side changes nothing. True when it changed.
bool text_sizes_apply_resolution(TextSizeStore& store, uint32_t width, uint32_t height,
                                 FileOps& ops = real_file_ops());

}  // namespace quorin
