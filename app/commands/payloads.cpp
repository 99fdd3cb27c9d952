/*
 * Turns records into compact JSON text. The functions that take `out` append to it, so many rows
 * can share one buffer, while those that return a string build their own. The order of the writer
 * calls is the order of the keys.
 */
#include "app/commands/payloads.h"

#include "core/config/writer.h"

namespace quorin {

void serialize_tv_row(const TvRow& r, std::string& out) {
    BridgeObjectWriter o(out);
    o.text("id", r.id);
    o.text("name", r.name);
    o.flag("online", r.online);
    o.flag("on", r.on);
}

void serialize_found_tv(const FoundTv& r, std::string& out) {
    BridgeObjectWriter o(out);
    o.text("address", r.address);
    o.text("id", r.id);
    o.text("name", r.name);
    o.flag("connected", r.connected);
}

void serialize_language_row(const LanguageInfo& r, std::string& out) { out += dump_compact(language_to_json(r)); }

void serialize_overlay_geometry(const OverlayGeometry& g, std::string& out) {
    out += dump_compact(serialize_overlay_geometry(g));
}

// Without a frame the preview worker passes live as false and both sizes as 0; the keys are
// written all the same.
void serialize_frame_status(const FrameStatus& f, std::string& out) {
    BridgeObjectWriter o(out);
    o.flag("live", f.live);
    o.number("w", f.w);
    o.number("h", f.h);
    o.text("status", f.status);
    o.text("preview_url", f.preview_url);
}

std::string serialize_memory_stats(const MemoryStats& s) {
    std::string out;
    {
        // The inner block ends the writer's life before `out` is returned. No call here closes the
        // object, so that is left to the writer's destructor.
        BridgeObjectWriter o(out);
        o.number("entries", s.entries);
        o.number("reviewed", s.reviewed);
        o.number("hits", s.hits);
        o.number("misses", s.misses);
        o.real("avg_hit_ms", s.avg_hit_ms);
        o.real("avg_miss_ms", s.avg_miss_ms);
    }
    return out;
}

std::string serialize_lan_status(const LanPageStatus& s) {
    std::string out;
    {
        BridgeObjectWriter o(out);
        o.flag("enabled", s.enabled);
        o.flag("running", s.running);
        o.optional_text("url", s.url);
        o.optional_text("qr", s.qr);
        o.optional_text("error", s.error);
    }
    return out;
}

}  // namespace quorin
