#pragma once
// Drawing synthetic game pictures for the screen-reader tests: filled boxes,
// discs, rings, stand-ins for text, and whole scenes turned about a point.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/base/image.h"
#include "core/base/rgb.h"

namespace quorin::test {

inline Rgba opaque(Rgb c) { return {c.r, c.g, c.b, 255}; }

class Canvas {
public:
    Canvas(int w, int h, Rgb ground) : img(w, h, opaque(ground)) {}

    Canvas& box(PixelRect r, Rgb c) {
        img.fill_rect(r, opaque(c));
        return *this;
    }
    Canvas& dot(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < img.width() && y < img.height()) img.set(x, y, opaque(c));
        return *this;
    }
    // Pixels whose centre lies within r of (cx, cy).
    Canvas& disc(double cx, double cy, double r, Rgb c) {
        for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
            for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r) dot(x, y, c);
        return *this;
    }
    // A frame of thickness t around r (inside it).
    Canvas& ring(PixelRect r, int t, Rgb c) {
        box({r.x, r.y, r.w, t}, c).box({r.x, r.bottom() - t, r.w, t}, c);
        return box({r.x, r.y, t, r.h}, c).box({r.right() - t, r.y, t, r.h}, c);
    }
    // A stand-in for a word: vertical strokes two pixels wide, two apart.
    Canvas& strokes(PixelRect r, Rgb c) {
        for (int x = r.x; x < r.right(); x += 4) box({x, r.y, std::min(2, r.right() - x), r.h}, c);
        return *this;
    }
    // A rectangle of size w × h centred on (cx, cy), turned by `degrees`
    // (positive: clockwise on screen, the right end lower).
    Canvas& turned_box(double cx, double cy, double w, double h, double degrees, Rgb c) {
        const double t = degrees * M_PI / 180, cs = std::cos(t), sn = std::sin(t);
        const double reach = std::hypot(w, h) / 2 + 2;
        for (int y = static_cast<int>(cy - reach); y <= static_cast<int>(cy + reach); ++y)
            for (int x = static_cast<int>(cx - reach); x <= static_cast<int>(cx + reach); ++x) {
                const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                const double u = dx * cs + dy * sn, v = -dx * sn + dy * cs;
                if (std::abs(u) <= w / 2 && std::abs(v) <= h / 2) dot(x, y, c);
            }
        return *this;
    }

    RgbaImage img;
};

struct TurnedPoint {
    double x, y;
};

// Where (x, y) goes when a scene is turned by `degrees` about (cx, cy).
inline TurnedPoint turn_point(double x, double y, double cx, double cy, double degrees) {
    const double t = degrees * M_PI / 180, cs = std::cos(t), sn = std::sin(t);
    const double dx = x - cx, dy = y - cy;
    return {cx + dx * cs - dy * sn, cy + dx * sn + dy * cs};
}

// The scene turned by `degrees` about (cx, cy), nearest pixel; what comes from
// outside the scene is `ground`.
inline RgbaImage turned_scene(const RgbaImage& scene, double cx, double cy, double degrees, Rgb ground) {
    RgbaImage out(scene.width(), scene.height(), opaque(ground));
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const TurnedPoint s = turn_point(x + 0.5, y + 0.5, cx, cy, -degrees);
            const int sx = static_cast<int>(std::floor(s.x)), sy = static_cast<int>(std::floor(s.y));
            if (sx >= 0 && sy >= 0 && sx < scene.width() && sy < scene.height()) out.set(x, y, scene.at(sx, sy));
        }
    return out;
}

}  // namespace quorin::test
