/*
 * Turns recognised words and their layout on a picture into blocks that carry the English text, a
 * position as fractions of the picture and a text and background colour. Blocks whose text does
 * not pass as English are dropped before any colour is sampled. A later pass fills in translated
 * segments through a lookup the caller supplies, here possibly one that accepts reviewed memory
 * entries only. The last filter removes blocks without visible segments, so it has to run after
 * the segments are filled.
 */
#include "core/snapshot/blocks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "core/base/unicode.h"
#include "core/memory/lookup.h"
#include "core/ocr/english.h"
#include "core/ocr/line_text.h"
#include "core/speaker/text_scan.h"
#include "core/translate/protect.h"

namespace quorin {

namespace {

using Rgb = std::array<int32_t, 3>;

struct InnerSample {
    Rgb c{};
    int32_t d = 0;
};

std::string hex_colour(const Rgb& c) {
    // Seven characters and the closing zero; clamping keeps each channel at two digits so that
    // they fit.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", std::clamp(c[0], 0, 255), std::clamp(c[1], 0, 255),
                  std::clamp(c[2], 0, 255));
    return buf;
}

// The value at index n / 2 of each channel sorted on its own.
Rgb channel_medians(const std::vector<Rgb>& samples) {
    // No samples give black. As the channels are taken separately, the result may be a colour that
    // no sample had. With 4 samples, index 2 is the third smallest value.
    Rgb out{};
    if (samples.empty()) return out;
    std::vector<int32_t> values(samples.size());
    for (size_t k = 0; k < 3; ++k) {
        for (size_t i = 0; i < samples.size(); ++i) values[i] = samples[i][k];
        auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), mid, values.end());
        out[k] = *mid;
    }
    return out;
}

}  // namespace

// Takes the background from the median of a ring around the block, then the text colour from the
// median of those inner samples that differ most from it. The ring has to come first, since the
// distances are measured against its result.
BlockColours sample_block_colours(RgbaView picture, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                  uint32_t line_h) {
    const uint32_t W = picture.width, H = picture.height;
    if (picture.empty()) return {"#ffffff", "#000000"};
    auto pixel = [&](uint32_t c, uint32_t r) {
        const uint8_t* p = picture.pixel(c, r);
        return Rgb{p[0], p[1], p[2]};
    };

    // A third of the line height, so a 30 pixel line puts the ring 10 pixels outside the block;
    // small lines still get 3.
    const uint32_t m = std::max<uint32_t>(3, line_h / 3);
    const uint32_t left = x >= m ? x - m : 0, top = y >= m ? y - m : 0;
    const uint32_t right = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{x} + w + m, W - 1));
    const uint32_t bottom = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{y} + h + m, H - 1));

    // Samples outside the picture (a block reaching past it) are skipped.
    std::vector<Rgb> ring;
    // A block that starts well past the picture leaves the ring empty, and the background becomes
    // black.
    if (left <= right && top <= bottom && left < W && top < H) {
        // Keeps the work bounded on wide blocks: a ring 600 pixels across is read every 10 pixels,
        // at 61 columns. A narrow one is read at each column.
        const uint32_t sx = std::max<uint32_t>(1, (right - left) / 60);
        for (uint64_t c = left; c <= right; c += sx) {
            ring.push_back(pixel(static_cast<uint32_t>(c), top));
            ring.push_back(pixel(static_cast<uint32_t>(c), bottom));
        }
        const uint32_t sy = std::max<uint32_t>(1, (bottom - top) / 20);
        for (uint64_t r = top; r <= bottom; r += sy) {
            ring.push_back(pixel(left, static_cast<uint32_t>(r)));
            ring.push_back(pixel(right, static_cast<uint32_t>(r)));
        }
    }
    const Rgb bg = channel_medians(ring);

    std::vector<InnerSample> inner;
    const uint32_t row_end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{y} + h, H));
    const uint32_t col_end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{x} + w, W));
    for (uint32_t r = y; r < row_end; ++r) {
        for (uint64_t c = x; c < col_end; c += 2) {
            const Rgb p = pixel(static_cast<uint32_t>(c), r);
            inner.push_back({p, std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2])});
        }
    }

    Rgb fg{};
    bool from_text = false;
    if (!inner.empty()) {
        // An eighth of the samples, but at least one, because d[k - 1] is read below.
        const size_t k = std::min(inner.size(), std::max<size_t>(1, inner.size() / 8));
        // The k farthest samples, ties in listing order (the head of a stable sort by
        // distance, found without sorting them all).
        std::vector<int32_t> d(inner.size());
        for (size_t i = 0; i < inner.size(); ++i) d[i] = inner[i].d;
        // Puts the k largest distances in front in no particular order, with the k-th largest at
        // index k - 1.
        std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(k - 1), d.end(), std::greater<>());
        const int32_t cut = d[k - 1];
        const int32_t largest = *std::max_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(k));
        // Below this total over the three channels, the inside hardly differs from the ring and no
        // text colour is taken from it.
        if (largest >= 60) {
            std::vector<Rgb> taken;
            taken.reserve(k);
            size_t above = 0;
            // The k-th largest distance is cut itself, so above is less than k and the subtraction
            // cannot wrap. With k = 3 and largest distances 90, 80, 80, 80, cut is 80, above is 1
            // and ties is 2: the 90 and the first two 80s are taken.
            for (const InnerSample& s : inner) above += s.d > cut ? 1 : 0;
            size_t ties = k - above;
            for (const InnerSample& s : inner) {
                if (s.d > cut) taken.push_back(s.c);
                else if (s.d == cut && ties > 0) {
                    taken.push_back(s.c);
                    --ties;
                }
            }
            fg = channel_medians(taken);
            from_text = true;
        }
    }
    if (!from_text) {
        // White on a dark background, black on a light one: grey 127 sums to 381 and gets white,
        // grey 128 sums to 384 and gets black.
        const int32_t sum = bg[0] + bg[1] + bg[2];
        fg = sum < 383 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    }
    return {hex_colour(fg), hex_colour(bg)};
}

std::vector<SnapshotBlock> make_snapshot_blocks(RgbaView picture, const std::vector<OcrWord>& words,
                                                const std::vector<SnapshotBlockLayout>& layouts) {
    std::vector<SnapshotBlock> out;
    const double W = picture.width, H = picture.height;
    for (const SnapshotBlockLayout& l : layouts) {
        std::vector<OcrWord> own;
        own.reserve(l.words.size());
        // Word indices outside the list are skipped, so a layout may yield a shorter text or none,
        // which the next tests drop.
        for (size_t i : l.words)
            if (i < words.size()) own.push_back(words[i]);
        std::string text = words_to_line_text(own);
        if (!speaker_text::has_two_letters(text)) continue;
        if (!looks_like_english_text(text)) continue;
        BlockColours colours = sample_block_colours(picture, l.x, l.y, l.w, l.h, l.line_h);
        SnapshotBlock b;
        b.en = std::move(text);
        b.rect = {l.x / W, l.y / H, l.w / W, l.h / H};
        b.line_h = l.line_h / H;
        b.lines = l.lines;
        b.align = l.align;
        b.fg = std::move(colours.fg);
        b.bg = std::move(colours.bg);
        out.push_back(std::move(b));
    }
    return out;
}

std::string recase_all_caps(std::string_view text) {
    const std::u32string u = to_u32(text);
    if (u.size() <= 3) return std::string(text);
    // One lower-case letter anywhere means the text is not all capitals, and it is returned
    // unchanged.
    for (char32_t c : u)
        if ((c >= U'a' && c <= U'z') || (c >= 170 && is_lower(c))) return std::string(text);
    std::string out;
    bool first = true;
    size_t start = 0;
    while (true) {
        const size_t blank = text.find(' ', start);
        // start is 0 only for the first piece, so each blank found is put back, including several
        // in a row.
        if (start) out += ' ';
        out += recase_caps_word(text.substr(start, blank == std::string_view::npos ? blank : blank - start), first);
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    return out;
}

std::optional<std::vector<Segment>> lookup_reviewed_entry(TranslationMemory& memory, std::string_view target_lang,
                                                          std::string_view en) {
    std::optional<MemoryHit> hit = memory_lookup(memory, en, {}, {});
    // A hit from any other source counts as no hit, even if it has segments.
    if (!hit || hit->source != "reviewed") return std::nullopt;
    return tone_down_words(target_lang, std::move(hit->segments));
}

std::optional<std::vector<Segment>> reviewed_memory_lookup(Guarded<TranslationMemory>& memory,
                                                           std::string_view target_lang, std::string_view en) {
    return memory.with([&](TranslationMemory& m) { return lookup_reviewed_entry(m, target_lang, en); });
}

void translate_blocks_locally(std::vector<SnapshotBlock>& blocks, const SnapshotLookup& lookup) {
    if (!lookup) return;
    for (SnapshotBlock& b : blocks) {
        const std::string recased = recase_all_caps(b.en);
        // The text as read is asked for first, then its recased form; b.en itself stays as it was.
        // Without a hit the block keeps the segments it already had.
        std::optional<std::vector<Segment>> found = lookup(b.en);
        if (!found) found = lookup(recased);
        if (found) b.segs = std::move(*found);
    }
}

std::vector<SnapshotBlock> keep_translated_blocks(std::vector<SnapshotBlock> blocks) {
    std::erase_if(blocks, [](const SnapshotBlock& b) {
        // True for an empty list too, so a block that found no translation goes the same way as
        // one whose segments hold only white space.
        return std::none_of(b.segs.begin(), b.segs.end(), [](const Segment& s) { return !trim(s.text).empty(); });
    });
    return blocks;
}

}  // namespace quorin
