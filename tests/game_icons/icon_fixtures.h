#pragma once
// Pictures for the icon tests: stored button pictures scaled and laid over a ground.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/diag.h"
#include "core/base/image.h"
#include "core/game_icons/icon_pictures.h"

namespace quorin::test {

inline RgbaImage stored_icon(std::string_view name) {
    for (const auto& p : stored_icon_pictures())
        if (p.name == name) {
            auto img = decode_png(p.png);
            if (img) return std::move(*img);
        }
    return {};
}

// The stored picture scaled by `scale` (triangle filter), laid over `ground`.
inline RgbaImage scaled_icon(std::string_view name, double scale) {
    RgbaImage src = stored_icon(name);
    int w = std::max(1, static_cast<int>(std::lround(src.width() * scale)));
    int h = std::max(1, static_cast<int>(std::lround(src.height() * scale)));
    return resize_triangle(src, w, h);
}

// Alpha-composites `icon` into `dst` with its top-left corner at (x, y); clipped.
inline void draw_over(RgbaImage& dst, const RgbaImage& icon, int x, int y) {
    for (int j = 0; j < icon.height(); ++j)
        for (int i = 0; i < icon.width(); ++i) {
            int px = x + i, py = y + j;
            if (px < 0 || py < 0 || px >= dst.width() || py >= dst.height()) continue;
            Rgba s = icon.at(i, j), d = dst.at(px, py);
            auto mix = [&](uint8_t a, uint8_t b) {
                return static_cast<uint8_t>(std::lround((a * s.a + b * (255 - s.a)) / 255.0));
            };
            dst.set(px, py, {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), 255});
        }
}

// Collects the diagnostic lines while one switch is forced on.
class DiagCapture {
public:
    explicit DiagCapture(DiagSwitch s) {
        set_diag_enabled(s, true);
        set_diag_sink([this](const std::string& l) { lines.push_back(l); });
    }
    ~DiagCapture() {
        set_diag_sink({});
        reset_diag_switches();
    }
    size_t count_containing(const std::string& part) const {
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; }));
    }
    std::vector<std::string> lines;
};

}  // namespace quorin::test
