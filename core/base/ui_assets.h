#pragma once
// The web pages compressed into the program at build time (ui/ folder).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

struct UiAssetEntry {
    const char* path;
    size_t offset;
    size_t gz_size;
    size_t size;
};

struct UiAsset {
    std::string_view path;
    std::string_view gzip;  // gzip member, ready for "Content-Encoding: gzip"
    size_t size = 0;        // uncompressed
    std::string_view mime;
};

// Path relative to ui/, e.g. "index.html" or "i18n/fa.js"; a leading "/" is ignored.
std::optional<UiAsset> find_ui_asset(std::string_view path);
// Uncompressed content; nullopt when there is no such file.
std::optional<std::string> ui_asset_text(std::string_view path);
std::vector<std::string_view> ui_asset_paths();
std::string_view mime_type_for(std::string_view path);

// Inflates a gzip member (also used by the HTTP pieces); none when it does not
// decode or would give more than max_size bytes.
std::optional<std::string> gunzip(std::string_view gz, size_t size_hint = 0, size_t max_size = SIZE_MAX);

}  // namespace quorin
