#pragma once
// The JSON the pages receive for the smaller records (answers and event
// payloads other than the settings): compact, every key in its fixed order,
// real numbers in the bridge form, absent optional texts as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/overlay/overlay_windows.h"
#include "core/base/segment.h"
#include "core/memory/memory.h"
#include "core/translate/languages.h"
#include "core/tv/tv_registry_ops.h"
#include "core/tv/tv_search.h"

namespace quorin {

// A paired television as `list_tvs` answers it, and one the search found.
using TvRow = PairedTvRow;
using FoundTv = FoundTvEntry;

struct LanPageStatus {
    bool enabled = false;
    bool running = false;
    std::optional<std::string> url, qr, error;
};

// The payload of "frame" to the main window.
struct FrameStatus {
    bool live = false;
    uint32_t w = 0, h = 0;
    std::string status;
    std::string preview_url;
};

void serialize_tv_row(const TvRow& r, std::string& out);
void serialize_found_tv(const FoundTv& r, std::string& out);
void serialize_language_row(const LanguageInfo& r, std::string& out);
void serialize_overlay_geometry(const OverlayGeometry& g, std::string& out);
void serialize_frame_status(const FrameStatus& f, std::string& out);
std::string serialize_memory_stats(const MemoryStats& s);
std::string serialize_lan_status(const LanPageStatus& s);

// "[" the rows "]", each by its writer.
template <class T, class F>
std::string serialize_rows(const std::vector<T>& rows, F write) {
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += ',';
        write(rows[i], out);
    }
    out += ']';
    return out;
}

}  // namespace quorin
