#pragma once
// A translated still picture and its text blocks, and their one JSON writer:
// the answer of the snapshot command, the home-network page's answer and the
// "snapshot" event all carry this form.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/segment.h"

namespace quorin {

struct SnapshotBlock {
    std::string en;
    std::vector<Segment> segs;     // written as [text, style or null]
    std::array<double, 4> rect{};  // x, y, w, h: fractions of the picture
    double line_h = 0;             // one line's height, a fraction of the picture height
    uint64_t lines = 0;
    std::string align, fg, bg;
};

struct SnapshotResult {
    std::string id;  // the stem of the snapshot's file names
    uint32_t w = 0, h = 0;
    std::string image;                            // the masked picture as a data URL
    std::optional<std::string> translated_image;  // none: the page draws the blocks itself
    std::vector<SnapshotBlock> blocks;
    std::string service, lang;
    bool rtl = false;
    uint64_t ms = 0;
};

// Compact, keys in field order, real numbers in their shortest round-trip form
// (null when not finite), absent translated_image as null. Appends to out.
void serialize_snapshot_block(const SnapshotBlock& b, std::string& out);
void serialize_snapshot_result(const SnapshotResult& r, std::string& out);
std::string write_snapshot_result_json(const SnapshotResult& r);

// The same keys and values as a JSON value, for event payloads.
Json snapshot_result_value(const SnapshotResult& r);
Json snapshot_block_value(const SnapshotBlock& b);

}  // namespace quorin
