/*
 * Looks up web pages in a table built into the program and inflates them on request.
 * find_ui_asset() searches the entries by path and returns views of the compressed bytes without
 * copying; ui_asset_text() passes those to gunzip(). The search is binary, so it works only while
 * the table stays sorted in byte order of path.
 */
#include "core/base/ui_assets.h"

#include <zlib.h>

#include <algorithm>

namespace quorin {

extern const UiAssetEntry quorin_ui_entries[];
extern const size_t quorin_ui_entry_count;
const unsigned char* quorin_ui_data();

std::string_view mime_type_for(std::string_view path) {
    auto ends = [&](std::string_view ext) {
        return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "application/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".json")) return "application/json";
    if (ends(".png")) return "image/png";
    if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".ttf")) return "font/ttf";
    if (ends(".woff2")) return "font/woff2";
    if (ends(".woff")) return "font/woff";
    if (ends(".ico")) return "image/x-icon";
    if (ends(".txt")) return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

std::optional<UiAsset> find_ui_asset(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // The generator writes the entries sorted by path.
    const UiAssetEntry* begin = quorin_ui_entries;
    const UiAssetEntry* end = quorin_ui_entries + quorin_ui_entry_count;
    const UiAssetEntry* it =
        std::lower_bound(begin, end, path, [](const UiAssetEntry& e, std::string_view p) { return e.path < p; });
    // lower_bound gives the first entry not below path, which for an absent page is simply its
    // neighbour.
    if (it == end || std::string_view(it->path) != path) return std::nullopt;
    const char* data = reinterpret_cast<const char*>(quorin_ui_data());
    return UiAsset{it->path, std::string_view(data + it->offset, it->gz_size), it->size, mime_type_for(path)};
}

std::optional<std::string> gunzip(std::string_view gz, size_t size_hint, size_t max_size) {
    z_stream z{};
    // 15 is the largest window, and adding 32 makes zlib detect a gzip or zlib header by itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK) return std::nullopt;
    std::string out;
    // Without a hint the first guess is four times the input and a little more: 1000 bytes ask for
    // 4064.
    out.resize(std::min(max_size, size_hint > 0 ? size_hint : gz.size() * 4 + 64));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = static_cast<uInt>(gz.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.total_out >= out.size()) {
            if (out.size() >= max_size) break;  // more would come: over the limit
            out.resize(std::min(max_size, out.size() * 2 + 64));
        }
        // Resizing may move the buffer, so the output position is worked out anew from total_out.
        z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
        z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - z.total_out, UINT32_MAX));
        rc = inflate(&z, Z_NO_FLUSH);
        // With output room left, this error means truncated input; with none left, the loop only
        // has to grow the buffer.
        if (rc == Z_BUF_ERROR && z.avail_out != 0) break;  // input ended early
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    size_t n = z.total_out;
    inflateEnd(&z);
    // Only a stream read to its end, with its checksum matched, counts.
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(n);
    return out;
}

std::optional<std::string> ui_asset_text(std::string_view path) {
    auto a = find_ui_asset(path);
    if (!a) return std::nullopt;
    return gunzip(a->gzip, a->size);
}

std::vector<std::string_view> ui_asset_paths() {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < quorin_ui_entry_count; ++i) out.emplace_back(quorin_ui_entries[i].path);
    return out;
}

}  // namespace quorin
