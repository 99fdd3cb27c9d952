/*
 * Reads the text of a phone screen in a picture and, when that text slants, turns the picture
 * level and reads it again. The first reading supplies the angle; rotate_rgba turns the pixels and
 * turned_back moves the outline's corners by the same turn, so outline and picture stay aligned.
 * Both readings can use the same screen box, as the turn is about its centre. The picture whose
 * reading is kept is also the one searched for blocks. fit_line_angle derives a slant on its own,
 * from the disks of lines already found.
 */
#include "core/phone/slanted_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/phone/line_reading.h"
#include "core/phone/screen_blocks.h"

namespace quorin {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

// Halves away from zero. The weighted means here lie in 0 … 255, and v − ⌊v⌋
// has no rounding error, so this equals std::round without its cost.
inline uint8_t round_channel(double v) {
    const int r = static_cast<int>(v);
    return static_cast<uint8_t>(r + (v - r >= 0.5));
}

// Gives a whole number in 0 … 4294967295, with NaN as 0, since converting NaN or an out-of-range
// double to an integer is undefined.
double cut(double v) {
    if (std::isnan(v)) return 0;
    return std::floor(std::clamp(v, 0.0, 4294967295.0));
}

// The inverse of the mapping in rotate_rgba: that one finds the source of each target pixel, this
// one sends a source point to its target. Angle and centre must match that call. At 10°, a corner
// 100 right of and 17.6 below the centre lands about 101.5 to the right and level with it.
ScreenQuad turned_back(const ScreenQuad& q, const PixelRect& screen, double angle) {
    const double cx = screen.x + screen.w / 2.0, cy = screen.y + screen.h / 2.0;
    const double t = angle * kRadiansPerDegree, c = std::cos(t), s = std::sin(t);
    auto turn = [&](const ScreenPoint& p) {
        const double dx = p.x - cx, dy = p.y - cy;
        return ScreenPoint{cx + dx * c + dy * s, cy - dx * s + dy * c};
    };
    return {turn(q.tl), turn(q.tr), turn(q.br), turn(q.bl)};
}

}  // namespace

PixelRect quad_box(const ScreenQuad& q) {
    const double x0 = (q.tl.x + q.bl.x) / 2, y0 = (q.tl.y + q.tr.y) / 2;
    const double x1 = (q.tr.x + q.br.x) / 2, y1 = (q.br.y + q.bl.y) / 2;
    // Pixel boxes are int-sized; a screen never comes near that bound.
    auto to_int = [](double v) { return static_cast<int>(std::min(cut(v), 2147483647.0)); };
    // Position and size are cut separately, so sides at 10.6 and 20.4 give x 10 and width 9. The
    // minimum of 1 keeps touching or crossed sides from giving an empty box.
    return {to_int(x0), to_int(y0), to_int(std::max(x1 - x0, 1.0)), to_int(std::max(y1 - y0, 1.0))};
}

RgbaImage rotate_rgba(RgbaView picture, PixelRect around, double angle_degrees) {
    if (picture.empty()) return {};
    const int64_t W = picture.width, H = picture.height;
    // Starting from a full copy leaves whatever is not overwritten below as it was, including the
    // alpha byte of the turned pixels.
    std::vector<uint8_t> out = std::move(packed_copy(picture).bytes());
    const int64_t ax = around.x, ay = around.y, aw = std::max(around.w, 0), ah = std::max(around.h, 0);
    // The window reaches an eighth of the width past each side and a twelfth of the height above
    // and below, cut to the picture: x 80 and width 400 give columns 30 to 529.
    const int64_t c0 = std::max<int64_t>(ax - aw / 8, 0), c1 = std::min<int64_t>(ax + aw + aw / 8, W);
    const int64_t r0 = std::max<int64_t>(ay - ah / 12, 0), r1 = std::min<int64_t>(ay + ah + ah / 12, H);
    const double cx = ax + aw * 0.5, cy = ay + ah * 0.5;
    const double t = angle_degrees * kRadiansPerDegree, cs = std::cos(t), sn = std::sin(t);
    if (c1 <= c0 || r1 <= r0) return RgbaImage::from_bytes(static_cast<int>(W), static_cast<int>(H), std::move(out));
    // The products of each column and row once; the sums keep their order, so
    // every source point is exactly the one of the per-pixel formula.
    std::vector<double> dxc(static_cast<size_t>(c1 - c0)), dxs(dxc.size());
    for (int64_t x = c0; x < c1; ++x) {
        const double dx = static_cast<double>(x) - cx;
        dxc[static_cast<size_t>(x - c0)] = dx * cs;
        dxs[static_cast<size_t>(x - c0)] = dx * sn;
    }
    const double xmax = static_cast<double>(W - 1), ymax = static_cast<double>(H - 1);
    for (int64_t y = r0; y < r1; ++y) {
        const double dy = static_cast<double>(y) - cy;
        const double dys = dy * sn, dyc = dy * cs;
        uint8_t* row = out.data() + static_cast<size_t>(y) * W * 4;
        for (int64_t x = c0; x < c1; ++x) {
            const size_t k = static_cast<size_t>(x - c0);
            const double sx = cx + dxc[k] - dys, sy = cy + dxs[k] + dyc;
            // The strict upper bounds guarantee a right and a lower neighbour for the blend, so
            // p00[4] and the row at p01 stay inside the picture.
            if (!(sx >= 0 && sx < xmax && sy >= 0 && sy < ymax)) continue;
            const int64_t x0 = static_cast<int64_t>(sx), y0 = static_cast<int64_t>(sy);
            const double fx = sx - static_cast<double>(x0), fy = sy - static_cast<double>(y0);
            const double gx = 1 - fx, gy = 1 - fy;
            // Samples come from the input, not from out, where earlier pixels are already turned.
            const uint8_t* p00 = picture.pixel(static_cast<uint32_t>(x0), static_cast<uint32_t>(y0));
            const uint8_t* p01 = p00 + picture.stride;
            uint8_t* o = row + x * 4;
            o[0] = round_channel((p00[0] * gx + p00[4] * fx) * gy + (p01[0] * gx + p01[4] * fx) * fy);
            o[1] = round_channel((p00[1] * gx + p00[5] * fx) * gy + (p01[1] * gx + p01[5] * fx) * fy);
            o[2] = round_channel((p00[2] * gx + p00[6] * fx) * gy + (p01[2] * gx + p01[6] * fx) * fy);
        }
    }
    return RgbaImage::from_bytes(static_cast<int>(W), static_cast<int>(H), std::move(out));
}

std::optional<double> fit_line_angle(const std::vector<PhoneLine>& lines) {
    std::vector<std::pair<double, double>> pts;
    double size_sum = 0;
    for (const PhoneLine& l : lines) {
        if (!l.disk) continue;
        const double half = l.disk->size * 0.5;
        pts.emplace_back(l.box.x + l.disk->dx + half, l.box.y + l.disk->dy + half);
        size_sum += l.disk->size;
    }
    const double n = static_cast<double>(pts.size());
    if (pts.size() < 3) return std::nullopt;
    double mx = 0, my = 0;
    for (const auto& [px, py] : pts) {
        mx += px;
        my += py;
    }
    mx /= n;
    my /= n;
    double syy = 0, sxy = 0;
    for (const auto& [px, py] : pts) {
        syy += (py - my) * (py - my);
        sxy += (px - mx) * (py - my);
    }
    if (syy < 1) return std::nullopt;
    // Sideways drift per pixel downwards; x is fitted over y because the column is near vertical.
    // A column moving 10 left over 100 down gives b = -0.1 and an angle of about 5.7°, positive as
    // for text whose right end lies lower.
    const double b = sxy / syy;
    double rss = 0;
    for (const auto& [px, py] : pts) {
        const double e = px - mx - (py - my) * b;
        rss += e * e;
    }
    const double angle = std::atan(-b) * 57.29577951308232;
    // The root mean square sideways error may reach a third of the mean disk size: 16 pixels for
    // disks of 48.
    if (std::abs(angle) <= 30 && std::sqrt(rss / n) <= size_sum / n / 3) return angle;
    return std::nullopt;
}

PhoneScreenText read_phone_screen_text(TextRecognizer& recognizer, RgbaView picture, PixelRect screen) {
    PhoneScreenText out;
    out.outline = find_screen_quad(picture, screen);
    PhoneLinesReading first = read_phone_lines(recognizer, picture, screen);
    out.angle = first.angle;
    const double slant = std::abs(first.angle);

    if (slant >= 1 && slant <= 35) {
        RgbaImage turned = rotate_rgba(picture, screen, first.angle);
        PhoneLinesReading second = read_phone_lines(recognizer, turned, screen);
        // The second reading may lose one line and still win: 5 against 6 is kept, 4 is not.
        // Adding on the left avoids an unsigned wrap when the first reading is empty.
        if (second.lines.size() + 1 >= first.lines.size()) {
            out.screen_box = tighten_screen_box(turned, screen);
            PixelRect block_box = screen;
            if (out.outline) {
                out.read_outline = turned_back(*out.outline, screen, first.angle);
                block_box = quad_box(*out.read_outline);
            }
            PhoneBlocks found = find_phone_blocks(turned, block_box, second.lines);
            out.blocks = std::move(found.blocks);
            out.marks = std::move(found.marks);
            out.lines = std::move(second.lines);
            // Moved last, because the tightening and the block search above read this image.
            out.rotated = std::move(turned);
            return out;
        }
        // The turned reading lost lines: keep the first, without a tightened box.
        out.read_outline = out.outline;
        PhoneBlocks found = find_phone_blocks(picture, out.outline ? quad_box(*out.outline) : screen, first.lines);
        out.blocks = std::move(found.blocks);
        out.marks = std::move(found.marks);
        out.lines = std::move(first.lines);
        return out;
    }

    out.read_outline = out.outline;
    PhoneBlocks found = find_phone_blocks(picture, out.outline ? quad_box(*out.outline) : screen, first.lines);
    out.blocks = std::move(found.blocks);
    out.marks = std::move(found.marks);
    out.screen_box = tighten_screen_box(picture, screen);
    out.lines = std::move(first.lines);
    return out;
}

}  // namespace quorin
