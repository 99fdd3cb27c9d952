/*
 * Writes snapshot results and their blocks as JSON by appending to a string the caller supplies. A
 * result writes its blocks through the same function that serves a single block, so a block looks
 * the same in both places. The Json values are made by parsing that text again, at the cost of a
 * second pass over it, embedded image included.
 */
#include "core/snapshot/records.h"

#include "core/config/writer.h"

namespace quorin {

namespace {

// A pair of text and style; without a style the second place is null, as in ["Hi",null], so the
// pair always has two elements.
void append_segment(std::string& out, const Segment& s) {
    out += '[';
    append_json_string(out, s.text);
    out += ',';
    if (s.style) append_json_string(out, *s.style);
    else out += "null";
    out += ']';
}

template <class T, class F>
void append_list(std::string& out, const std::vector<T>& items, F write) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        write(out, items[i]);
    }
    out += ']';
}

}  // namespace

void serialize_snapshot_block(const SnapshotBlock& b, std::string& out) {
    BridgeObjectWriter o(out);
    o.text("en", b.en);
    append_list(o.key("segs"), b.segs, append_segment);
    // key returns the string being written, so the array goes straight into the open object and
    // must be complete before the next field.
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
    BridgeObjectWriter o(out);
    o.text("id", r.id);
    o.number("w", r.w);
    o.number("h", r.h);
    o.text("image", r.image);
    o.optional_text("translated_image", r.translated_image);
    append_list(o.key("blocks"), r.blocks,
                [](std::string& s, const SnapshotBlock& b) { serialize_snapshot_block(b, s); });
    o.text("service", r.service);
    o.text("lang", r.lang);
    o.flag("rtl", r.rtl);
    o.number("ms", r.ms);
}

std::string write_snapshot_result_json(const SnapshotResult& r) {
    std::string out;
    serialize_snapshot_result(r, out);
    return out;
}

// Read back from the one writer, so both forms cannot drift apart.
Json snapshot_result_value(const SnapshotResult& r) { return Json::parse(write_snapshot_result_json(r)); }

Json snapshot_block_value(const SnapshotBlock& b) {
    std::string out;
    serialize_snapshot_block(b, out);
    return Json::parse(out);
}

}  // namespace quorin
