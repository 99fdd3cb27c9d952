#include "core/game_icons/icon_library.h"

#include <atomic>

#include "core/base/image.h"

namespace quorin {
namespace {

std::atomic<int> g_builds{0};

// The template laid over a background of grey g0 is t = g0 + (grey*alpha - g0*alpha);
// keeping the moments of grey*alpha and alpha lets a comparison with any g0 use two
// dot products instead of rebuilding t.
void prepare_moments(GameIconTemplate& t) {
    double sg = 0, sa = 0;
    for (size_t i = 0; i < kIconCells; ++i) {
        t.grey_alpha[i] = t.grey[i] * t.alpha[i];
        sg += t.grey_alpha[i];
        sa += t.alpha[i];
    }
    t.mean_grey_alpha = sg / kIconCells;
    t.mean_alpha = sa / kIconCells;
    t.m_gg = t.m_ga = t.m_aa = 0;
    for (size_t i = 0; i < kIconCells; ++i) {
        double g = t.grey_alpha[i] - t.mean_grey_alpha, a = t.alpha[i] - t.mean_alpha;
        t.m_gg += g * g;
        t.m_ga += g * a;
        t.m_aa += a * a;
    }
}

}  // namespace

GameIconLibrary build_game_icon_library(std::span<const StoredIconPicture> pictures) {
    GameIconLibrary lib;
    for (const auto& pic : pictures) {
        auto img = decode_png(pic.png);
        if (!img) continue;  // a broken picture only shrinks the library
        GameIconTemplate t;
        t.aspect = static_cast<float>(img->width()) / static_cast<float>(std::max(img->height(), 1));
        RgbaImage small = resize_triangle(*img, kIconGrid, kIconGrid);
        const uint8_t* p = small.data();
        for (size_t i = 0; i < kIconCells; ++i, p += 4) {
            t.grey[i] = icon_grey(p[0], p[1], p[2]);
            t.alpha[i] = static_cast<float>(p[3]) / 255.0f;
        }
        prepare_moments(t);
        t.data_url = png_data_url(pic.png);
        lib.insert_or_assign(std::string(pic.name), std::move(t));
    }
    return lib;
}

GameIconLibrary build_game_icon_library() { return build_game_icon_library(stored_icon_pictures()); }

const GameIconLibrary& game_icon_library() {
    // A function-local static: one thread builds, the others block until it is done.
    static const GameIconLibrary* lib = [] {
        g_builds.fetch_add(1, std::memory_order_relaxed);
        return new GameIconLibrary(build_game_icon_library());  // never freed: lives for the process
    }();
    return *lib;
}

int game_icon_library_builds() { return g_builds.load(std::memory_order_relaxed); }

std::optional<std::string> game_icon_by_name(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const auto& lib = game_icon_library();
    auto it = lib.find(key);
    if (it == lib.end()) return std::nullopt;
    return it->second.data_url;
}

}  // namespace quorin
