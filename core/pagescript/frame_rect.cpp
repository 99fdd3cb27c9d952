/*
 * Reads a rectangle of four numbers from JSON text and turns it into whole pixels or frame
 * fractions. read_px_rect takes either [x, y, w, h] or an object with those names and gives
 * nullopt for malformed text. The spans are clipped to the frame and their right and bottom edges
 * are exclusive; whole_rect and corner_pixels saturate but know nothing of the frame.
 */
#include "core/pagescript/frame_rect.h"

#include <algorithm>
#include <cmath>

#include "core/config/json_text.h"

namespace quorin {
namespace {

double read_number(JsonTextReader& r) {
    const char c = r.next("a value");
    // The first character settles the type: a JSON number starts with a minus or a digit, so a
    // string, null or nested list is refused here.
    if (c != '-' && (c < '0' || c > '9')) r.fail_type("f64");
    return r.number_value(r.read_number());
}

uint32_t span_edge(double v, uint32_t limit) {
    // NaN falls to 0 as well: max(NaN, 0) is 0 with the argument order below.
    const double clamped = std::min(std::max(0.0, v), static_cast<double>(limit));
    // The limit itself is allowed, since an exclusive edge may equal the frame size.
    return static_cast<uint32_t>(std::floor(clamped));
}

}  // namespace

std::optional<PxRect> read_px_rect(std::string_view text) {
    JsonTextReader r(text);
    try {
        double v[4] = {0, 0, 0, 0};
        const char c = r.next("a value");
        if (c == '[') {
            r.open_level();
            for (int i = 0; i < 4; ++i) {
                if (!r.more(']', i == 0, "a list")) return std::nullopt;
                v[i] = read_number(r);
            }
            // A fifth element is an error, not ignored.
            if (r.more(']', false, "a list")) return std::nullopt;
            r.close_level();
        } else if (c == '{') {
            r.open_level();
            bool seen[4] = {false, false, false, false};
            std::string scratch;
            for (bool first = true; r.more('}', first, "an object"); first = false) {
                if (r.peek() != '"') return std::nullopt;
                const std::string_view key = r.read_key(scratch);
                const int i = key == "x" ? 0 : key == "y" ? 1 : key == "w" ? 2 : key == "h" ? 3 : -1;
                r.expect_colon();
                if (i < 0) {
                    // Unknown names are skipped with their values, but a repeated x, y, w or h is
                    // refused below.
                    r.skip_value();
                    continue;
                }
                if (seen[i]) return std::nullopt;
                seen[i] = true;
                v[i] = read_number(r);
            }
            r.close_level();
            if (!(seen[0] && seen[1] && seen[2] && seen[3])) return std::nullopt;
        } else {
            return std::nullopt;
        }
        r.skip_ws();
        if (!r.at_end()) return std::nullopt;
        return PxRect{v[0], v[1], v[2], v[3]};
    } catch (const ReadFailure&) {
        return std::nullopt;
    }
}

PixelSpan clipped_span(const PxRect& r, uint32_t frame_w, uint32_t frame_h) {
    // The far edge is the floor of the sum, not of the size: x = 10.6 and w = 5.6 cover 10 up to
    // 16, six pixels, where whole_rect gives a width of 5.
    return {span_edge(r.x, frame_w), span_edge(r.y, frame_h), span_edge(r.x + r.w, frame_w),
            span_edge(r.y + r.h, frame_h)};
}

PixelSpan widened_span(const PxRect& r, double by, uint32_t frame_w, uint32_t frame_h) {
    return clipped_span(PxRect{r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by}, frame_w, frame_h);
}

uint32_t whole_pixel(double v) {
    // Written as a negation so that NaN gives 0 too.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

WholeRect whole_rect(const PxRect& r) { return {whole_pixel(r.x), whole_pixel(r.y), whole_pixel(r.w), whole_pixel(r.h)}; }

PixelCorners corner_pixels(const PxRect& r) {
    // These corners are inclusive, hence the minus 1: x = 10 and w = 5 give 10 and 14.
    return {whole_pixel(r.x), whole_pixel(r.y), whole_pixel(r.x + r.w - 1), whole_pixel(r.y + r.h - 1)};
}

FrameFractions frame_fractions(const PxRect& r, uint32_t frame_w, uint32_t frame_h) {
    return {r.x / frame_w, r.y / frame_h, r.w / frame_w, r.h / frame_h};
}

}  // namespace quorin
