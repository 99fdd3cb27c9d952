#include "app/commands/payloads.h"

#include "core/config/writer.h"

namespace quorin {

namespace {

// Members are appended in order; the first one opens the object.
class ObjectWriter {
public:
    explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    ~ObjectWriter() { out_ += '}'; }
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    std::string& key(std::string_view k) {
        if (!first_) out_ += ',';
        first_ = false;
        append_json_string(out_, k);
        out_ += ':';
        return out_;
    }
    void text(std::string_view k, std::string_view v) { append_json_string(key(k), v); }
    void optional_text(std::string_view k, const std::optional<std::string>& v) {
        if (v) text(k, *v);
        else key(k) += "null";
    }
    void flag(std::string_view k, bool v) { key(k) += v ? "true" : "false"; }
    void number(std::string_view k, uint64_t v) { key(k) += std::to_string(v); }
    void real(std::string_view k, double v) { append_bridge_double(key(k), v); }

private:
    std::string& out_;
    bool first_ = true;
};

void append_segment(const Segment& s, std::string& out) {
    out += '[';
    append_json_string(out, s.text);
    out += ',';
    if (s.style) append_json_string(out, *s.style);
    else out += "null";
    out += ']';
}

}  // namespace

void serialize_tv_row(const TvRow& r, std::string& out) {
    ObjectWriter o(out);
    o.text("id", r.id);
    o.text("name", r.name);
    o.flag("online", r.online);
    o.flag("on", r.on);
}

void serialize_found_tv(const FoundTv& r, std::string& out) {
    ObjectWriter o(out);
    o.text("address", r.address);
    o.text("id", r.id);
    o.text("name", r.name);
    o.flag("connected", r.connected);
}

void serialize_language_row(const LanguageInfo& r, std::string& out) { out += dump_compact(language_to_json(r)); }

void serialize_snapshot_block(const SnapshotBlock& b, std::string& out) {
    ObjectWriter o(out);
    o.text("en", b.en);
    o.key("segs") += serialize_rows(b.segs, append_segment);
    std::string& rect = o.key("rect");
    rect += '[';
    for (size_t i = 0; i < b.rect.size(); ++i) {
        if (i) rect += ',';
        append_bridge_double(rect, b.rect[i]);
    }
    rect += ']';
    o.real("line_h", b.line_h);
    o.number("lines", b.lines);
    o.text("align", b.align);
    o.text("fg", b.fg);
    o.text("bg", b.bg);
}

void serialize_snapshot_result(const SnapshotResult& r, std::string& out) {
    ObjectWriter o(out);
    o.text("id", r.id);
    o.number("w", r.w);
    o.number("h", r.h);
    o.text("image", r.image);
    o.optional_text("translated_image", r.translated_image);
    o.key("blocks") += serialize_rows(r.blocks, serialize_snapshot_block);
    o.text("service", r.service);
    o.text("lang", r.lang);
    o.flag("rtl", r.rtl);
    o.number("ms", r.ms);
}

void serialize_overlay_geometry(const OverlayGeometry& g, std::string& out) {
    out += dump_compact(serialize_overlay_geometry(g));
}

void serialize_frame_status(const FrameStatus& f, std::string& out) {
    ObjectWriter o(out);
    o.flag("live", f.live);
    o.number("w", f.w);
    o.number("h", f.h);
    o.text("status", f.status);
    o.text("preview_url", f.preview_url);
}

std::string serialize_memory_stats(const MemoryStats& s) {
    std::string out;
    {
        ObjectWriter o(out);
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
        ObjectWriter o(out);
        o.flag("enabled", s.enabled);
        o.flag("running", s.running);
        o.optional_text("url", s.url);
        o.optional_text("qr", s.qr);
        o.optional_text("error", s.error);
    }
    return out;
}

std::string serialize_snapshot_answer(SnapshotResult r) {
    std::string out;
    serialize_snapshot_result(r, out);
    return out;
}

}  // namespace quorin
