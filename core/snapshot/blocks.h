#pragma once
// From block layouts to snapshot blocks (text, English test, colours,
// fractions of the picture), and the local path: the reviewed entries of the
// translation memory, nothing sent anywhere.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/guarded.h"
#include "core/base/segment.h"
#include "core/base/image.h"
#include "core/memory/memory.h"
#include "core/ocr/recognizer.h"
#include "core/snapshot/grouping.h"
#include "core/snapshot/records.h"

namespace quorin {

// An English text to its translation, or nothing.
using SnapshotLookup = std::function<std::optional<std::vector<Segment>>(std::string_view en)>;

// One block per layout whose text has two letters or more and reads as English;
// segs empty. The picture is the masked one the words were read from.
std::vector<SnapshotBlock> make_snapshot_blocks(RgbaView picture, const std::vector<OcrWord>& words,
                                                const std::vector<SnapshotBlockLayout>& layouts);

struct BlockColours {
    std::string fg, bg;  // "#rrggbb"
    bool operator==(const BlockColours&) const = default;
};

// Background: the per-channel median of a ring around the block; text: the
// median of the eighth of the interior farthest from it, or white / black by
// the background's brightness when nothing stands out.
BlockColours sample_block_colours(RgbaView picture, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                  uint32_t line_h);

// A text in capitals in sentence case, short words other than "a", "of", "to",
// … kept in capitals; a text of 3 characters or fewer, or with a lower-case
// letter, unchanged.
std::string recase_all_caps(std::string_view text);

// A hit of the memory only when its source is "reviewed", toned down for the
// language. The caller holds the memory's lock.
std::optional<std::vector<Segment>> lookup_reviewed_entry(TranslationMemory& memory, std::string_view target_lang,
                                                          std::string_view en);
// The same under the memory's lock, held for this one look-up.
std::optional<std::vector<Segment>> reviewed_memory_lookup(Guarded<TranslationMemory>& memory,
                                                           std::string_view target_lang, std::string_view en);

// Each block looked up as read, then re-cased; found: its segments.
void translate_blocks_locally(std::vector<SnapshotBlock>& blocks, const SnapshotLookup& lookup);

// Only blocks with a segment whose text is not blank.
std::vector<SnapshotBlock> keep_translated_blocks(std::vector<SnapshotBlock> blocks);

}  // namespace quorin
