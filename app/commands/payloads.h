#pragma once
// The JSON the pages receive for the smaller records (answers and event
// payloads other than the settings): compact, every key in its fixed order,
// real numbers in the bridge form, absent optional texts as null.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/overlay/overlay_windows.h"
#include "core/base/segment.h"
#include "core/memory/memory.h"
#include "core/translate/languages.h"

namespace quorin {

// A paired television as `list_tvs` answers it.
struct TvRow {
    std::string id, name;
    bool online = false;
    bool on = false;
};

// A television the search found.
struct FoundTv {
    std::string address, id, name;
    bool connected = false;
};

struct SnapshotBlock {
    std::string en;
    std::vector<Segment> segs;         // written as [text, colour or null]
    std::array<double, 4> rect{};      // x, y, w, h: fractions of the picture
    double line_h = 0;                 // one line's height, a fraction of the picture height
    uint64_t lines = 0;
    std::string align, fg, bg;
};

struct SnapshotResult {
    std::string id;  // the stem of the snapshot's file names
    uint32_t w = 0, h = 0;
    std::string image;                            // a picture source the page can load
    std::optional<std::string> translated_image;  // none: the page draws the blocks itself
    std::vector<SnapshotBlock> blocks;
    std::string service, lang;
    bool rtl = false;
    uint64_t ms = 0;
};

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
void serialize_snapshot_block(const SnapshotBlock& b, std::string& out);
void serialize_snapshot_result(const SnapshotResult& r, std::string& out);
void serialize_overlay_geometry(const OverlayGeometry& g, std::string& out);
void serialize_frame_status(const FrameStatus& f, std::string& out);
std::string serialize_memory_stats(const MemoryStats& s);
std::string serialize_lan_status(const LanPageStatus& s);
std::string serialize_snapshot_answer(SnapshotResult r);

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
