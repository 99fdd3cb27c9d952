/*
 * Turns a card's list of modes into one opened device, and its samples into packed bytes. Opening
 * looks the name up, scores the native modes, asks for the winner and then reads back what the
 * card settled on, because that, not the request, fixes the width, height and format the caller
 * gets. YUY2 of even width is kept as it is; anything else goes through the RGB32 conversion. The
 * frame copy takes that size from its caller and refuses a buffer too small for it.
 */
#include "app/device/card_access.h"

#include <cstdio>
#include <cstring>

#include "core/base/diag.h"

namespace quorin {

std::string format_name(const DeviceFormat& format) {
    if (std::holds_alternative<DeviceRgb32>(format)) return "Rgb32";
    const YuvColor c = std::get<DeviceYuy2>(format).color;
    return std::string("Yuy2 { bt709: ") + (c.bt709 ? "true" : "false") +
           ", full_range: " + (c.full_range ? "true" : "false") + " }";
}

double mode_frame_rate(const CardMode& mode) {
    // A mode without a rate counts as 0 fps, which ranks it low among modes of its size and avoids
    // a division by zero.
    if (mode.fps_den == 0) return 0.0;
    return static_cast<double>(mode.fps_num) / static_cast<double>(mode.fps_den);
}

int64_t mode_score(const CardMode& mode, bool want_4k) {
    const int64_t pixels = static_cast<int64_t>(mode.width) * mode.height;
    const int64_t budget = want_4k ? 3840LL * 2160 : 1920LL * 1080;
    // Each pixel over the budget costs a quarter pixel. Without want_4k, 3840×2160 is 6220800
    // pixels over and gets 2073600 - 1555200 = 518400, less than the 921600 of 1280×720.
    const int64_t size_term = pixels <= budget ? pixels : budget - (pixels - budget) / 4;
    double fps = mode_frame_rate(mode);
    if (fps > 60.0) fps = 60.0;
    const int64_t rate_term = static_cast<int64_t>(fps * 10.0);
    // The 5 is worth half a frame per second: at equal size and rate MJPG loses, but MJPG at 60
    // fps (600) still beats YUY2 at 30 fps (305).
    const int64_t format_term = mode.subtype == CardSubtype::mjpg ? 0 : 5;
    // Rate and format together reach at most 605, less than the 1000 a single pixel counts, so
    // size decides first.
    return size_term * 1000 + rate_term + format_term;
}

std::optional<size_t> best_mode_index(const std::vector<CardMode>& modes, bool want_4k) {
    std::optional<size_t> best;
    int64_t best_score = 0;
    for (size_t i = 0; i < modes.size(); ++i) {
        const int64_t s = mode_score(modes[i], want_4k);
        // The strict comparison keeps the earlier of two equal modes. Testing best first lets a
        // negative score win too, as 7680×4320 gets without want_4k.
        if (!best || s > best_score) {
            best = i;
            best_score = s;
        }
    }
    return best;
}

YuvColor yuv_color_of_mode(const CardMode& mode, uint32_t height) {
    YuvColor c;
    // A stated matrix wins; otherwise the height decides, so 640×480 without a matrix gets bt709
    // false and 1280×720 gets true.
    c.bt709 = mode.yuv_matrix != 2 && (mode.yuv_matrix == 1 || height >= 720);
    // An absent range compares unequal to 1 and is taken as limited.
    c.full_range = mode.nominal_range == 1u;
    return c;
}

// Converts nothing, unlike opening: MJPG or YUY2 of odd width answers none, and read_once then
// ends the reader.
std::optional<CurrentFormat> current_device_format(CardDevice& device) {
    Result<CardMode> m = device.current_mode();
    if (!m || m->width < 1 || m->height < 1 || !m->subtype) return std::nullopt;
    if (*m->subtype == CardSubtype::yuy2 && m->width % 2 == 0)
        return CurrentFormat{m->width, m->height, DeviceYuy2{yuv_color_of_mode(*m, m->height)}};
    if (*m->subtype == CardSubtype::rgb32) return CurrentFormat{m->width, m->height, DeviceRgb32{}};
    return std::nullopt;
}

Result<std::vector<std::string>> capture_device_names(CardSystem& system) {
    Result<std::vector<CardEntry>> entries = system.list();
    if (!entries) return make_error(entries.error());
    std::vector<std::string> names;
    for (const CardEntry& e : *entries) names.push_back(e.name);
    return names;
}

Result<OpenedDevice> open_capture_device(CardSystem& system, const std::string& name, bool choose_native,
                                         bool want_4k) {
    Result<std::vector<CardEntry>> entries = system.list();
    if (!entries) return make_error(entries.error());
    // Points into entries, which must stay alive and unchanged until activate has run.
    const CardEntry* found = nullptr;
    for (const CardEntry& e : *entries)
        if (e.name == name) {
            found = &e;
            break;
        }
    if (!found) return make_error("capture device \"" + name + "\" not found (unplugged?)");
    Result<std::unique_ptr<CardDevice>> activated = system.activate(*found);
    if (!activated) return make_error("could not open the device (in use by another app?)");
    std::unique_ptr<CardDevice> device = std::move(*activated);

    // The vector's size doubles as the next index to ask for, so the listing ends at the first
    // index without a mode.
    std::vector<CardMode> modes;
    while (std::optional<CardMode> m = device->native_mode(modes.size())) modes.push_back(std::move(*m));
    if (std::optional<size_t> best = best_mode_index(modes, want_4k); choose_native && best)
        (void)device->set_mode(modes[*best]);  // a refused mode leaves the card's current one

    Result<CardMode> current = device->current_mode();
    if (diag_enabled(DiagSwitch::Debug)) {
        char line[200];
        if (current) {
            const std::string subtype =
                current->subtype ? "Ok(" + current->subtype_name + ")" : std::string("Err(unreadable)");
            std::snprintf(line, sizeof line, "pick %s: %ux%u @ %.1f fps, subtype %s", choose_native ? "true" : "false",
                          current->width, current->height, mode_frame_rate(*current), subtype.c_str());
        } else {
            std::snprintf(line, sizeof line, "pick %s: 0x0 @ 0.0 fps, subtype Err(%s)", choose_native ? "true" : "false",
                          current.error().c_str());
        }
        diag_line("device", line);
    }
    if (!current) return make_error(current.error());
    const uint32_t w = current->width, h = current->height;
    if (current->subtype == CardSubtype::yuy2 && w != 0 && h != 0 && w % 2 == 0)
        return OpenedDevice{std::move(device), w, h, DeviceYuy2{yuv_color_of_mode(*current, h)}};
    if (!device->convert_to_rgb32(w, h)) return make_error("the device's picture can't be converted to RGB");
    // The size is read again after the conversion, and this answer, not the w and h asked for,
    // describes the frames to come.
    Result<CardMode> rgb = device->current_mode();
    if (!rgb) return make_error(rgb.error());
    if (rgb->width == 0 || rgb->height == 0) return make_error("the device reports no picture size");
    const uint32_t rw = rgb->width, rh = rgb->height;
    return OpenedDevice{std::move(device), rw, rh, DeviceRgb32{}};
}

Result<std::vector<uint8_t>> read_device_frame(CardSample& sample, uint32_t width, uint32_t height,
                                               uint32_t bytes_per_pixel) {
    Result<CardBufferView> locked = sample.lock();
    if (!locked) return make_error(locked.error());
    const CardBufferView& b = *locked;
    const size_t row = static_cast<size_t>(width) * bytes_per_pixel;
    if (b.two_d) {
        // Offsets of the first and last line from start. Bottom-up 640×480 with 4 bytes a pixel
        // has pitch -2560, first 1226240 and last 0; the higher offset plus one row gives 1228800,
        // the least length accepted.
        const ptrdiff_t first = b.first_line - b.start;
        const ptrdiff_t last = first + b.pitch * (static_cast<ptrdiff_t>(height) - 1);
        const size_t apitch = static_cast<size_t>(b.pitch < 0 ? -b.pitch : b.pitch);
        const bool fits = height > 0 && apitch >= row && std::min(first, last) >= 0 &&
                          b.length >= static_cast<size_t>(std::max(first, last)) + row;
        if (!fits) return make_error("the frame is not " + std::to_string(width) + "\u00d7" + std::to_string(height));
        std::vector<uint8_t> out(row * height);
        // Stepping by the signed pitch puts bottom-up pictures in top-down order and drops the
        // padding after each row.
        for (uint32_t i = 0; i < height; ++i)
            std::memcpy(out.data() + i * row, b.first_line + static_cast<ptrdiff_t>(i) * b.pitch, row);
        return out;
    }
    // Bytes past the last row are ignored; fewer than row × height would make the copy below read
    // beyond the buffer.
    if (b.length < row * height) return make_error("short frame");
    std::vector<uint8_t> out(b.start, b.start + row * height);
    return out;
}

}  // namespace quorin
