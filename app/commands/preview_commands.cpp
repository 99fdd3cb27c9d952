/*
 * Saves what the main window's page shows as a numbered picture and opens the folders where
 * pictures are kept. A save starts on the runtime thread, which takes the current frame and asks
 * the page for its picture; the blocking work then waits for it, decodes it, cuts out the preview
 * and writes the files. Both halves share a promise and its future, and the run's folder is
 * remembered in the application state so that the open command finds it.
 */
#include "app/commands/preview_commands.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>

#include "app/debug_frames/frame_files.h"
#include "app/state/data_folders.h"
#include "core/base/files.h"

namespace quorin {

namespace {

constexpr uint32_t kSmallestSide = 8;

// value × scale, rounded half away from zero, within 0..2^32-1.
uint64_t scaled(double value, double scale) {
    const double v = std::round(value * scale);
    if (!(v > 0)) return 0;  // also NaN
    // Clamped before the cast, because converting a double that the integer cannot hold is
    // undefined.
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint64_t>(v);
}

// The n of "<prefix><digits>.png"; none for any other name.
std::optional<uint64_t> number_in(std::string_view name, std::string_view prefix) {
    // The 5 stands for one digit and ".png", so "preview_.png" is refused here and the subtraction
    // below cannot wrap.
    if (name.substr(0, prefix.size()) != prefix || name.size() < prefix.size() + 5) return std::nullopt;
    if (name.substr(name.size() - 4) != ".png") return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.size() > 18) return std::nullopt;  // no wrap-around past 2^63
    uint64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms end the listing instead of throwing: a folder that cannot be opened
    // gives no names.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// How many taken numbers a save passes over before it gives up.
constexpr int kNumberTries = 1000;

}  // namespace

std::optional<PixelRect> preview_crop(const PreviewArea& area, uint32_t width, uint32_t height) {
    // One scale serves both directions. A page 800 wide in a picture of 1600 × 400 gives 2, so an
    // area at 10, 20 of 300 × 200 becomes 20, 40 of 600 × 400, and the height is then clipped to
    // 360.
    const double s = static_cast<double>(width) / std::max(area.page_w, 1.0);
    const uint64_t x0 = scaled(area.x, s), y0 = scaled(area.y, s), w0 = scaled(area.w, s), h0 = scaled(area.h, s);
    // The comparison comes first because the subtraction is unsigned: a start at or past the edge
    // gives 0, which the size check then refuses.
    const uint64_t cw = x0 < width ? std::min<uint64_t>(w0, width - x0) : 0;
    const uint64_t ch = y0 < height ? std::min<uint64_t>(h0, height - y0) : 0;
    if (cw < kSmallestSide || ch < kSmallestSide) return std::nullopt;
    return PixelRect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(cw), static_cast<int>(ch)};
}

// Both kinds of name count together: with preview_002.png and frame_007.png present the answer is
// 8.
uint64_t next_preview_number(const std::vector<std::string>& names) {
    uint64_t highest = 0;
    for (const std::string& name : names)
        for (std::string_view prefix : {"preview_", "frame_"})
            if (std::optional<uint64_t> n = number_in(name, prefix)) highest = std::max(highest, *n);
    return highest + 1;
}

std::string numbered_picture_name(std::string_view prefix, uint64_t n) {
    std::string digits = std::to_string(n);
    // Pads but never cuts: 7 becomes 007, and 1234 stays as it is.
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return std::string(prefix) + digits + ".png";
}

Result<fs::path> save_preview_files(const fs::path& folder, const RgbaImage& preview, const Frame* frame) {
    // The folder is listed only once. Another save may take the number after that, so exclusive
    // creation decides, and each taken name moves on by one.
    uint64_t n = next_preview_number(names_in(folder));
    for (int tries = 0;; ++tries, ++n) {
        const fs::path path = folder / numbered_picture_name("preview_", n);
        SavedPng saved = save_rgba_png(preview.bytes(), static_cast<uint32_t>(preview.width()),
                                       static_cast<uint32_t>(preview.height()), path, FileCreation::Exclusive);
        // The thousandth attempt is not passed over any more; its own status decides the answer.
        if (saved.name_taken && tries + 1 < kNumberTries) continue;
        if (!saved.status) return Error{saved.status.error()};
        // The frame takes the number the preview got, so the two files can be paired by name. If
        // this write fails, the preview is already on disk although the command answers with a
        // failure.
        if (frame) {
            SavedPng full = save_rgba_png(frame->pixels, frame->width, frame->height,
                                          folder / numbered_picture_name("frame_", n), FileCreation::Exclusive);
            if (!full.status) return make_error("the full-size frame: " + full.status.error());
        }
        return path;
    }
}

Result<std::string> wait_for_page_picture(std::future<Result<std::string>>& picture, Clock& clock) {
    const Clock::TimePoint deadline = clock.now() + kPagePictureWait;
    for (;;) {
        // Polls without blocking, so that the time limit follows the given clock alone. Looking
        // before the deadline check means a picture that is ready at the last moment is still
        // taken.
        if (picture.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            try {
                return picture.get();
            } catch (const std::future_error&) {
                return make_error(std::string(kPageDidNotAnswer));  // the sender went without a word
            }
        }
        if (clock.now() >= deadline) return make_error(std::string(kPageDidNotAnswer));
        clock.sleep_for(std::chrono::milliseconds(20));
    }
}

Outcome open_folder_for_page(const CommandContext& ctx, const fs::path& folder) {
    if (Status s = make_private_dirs(folder); !s) return make_error(s.error());
    const FolderOpener& open = layers_of(ctx.state).open_folder;
    if (!open) return make_error("no file manager to open " + folder.string());
    if (Status s = open(folder); !s) return make_error(s.error());
    return Answer::of(Json(folder.string()));
}

Prepared save_preview(const CommandContext& ctx, CommandArgs& args) {
    const PreviewArea area = args.area(0);
    const fs::path previews = previews_folder();
    // The frame of the moment the user pressed the button, taken before the page's picture.
    std::shared_ptr<const Frame> frame = latest_frame(*ctx.state.hub);
    auto sender = std::make_shared<std::promise<Result<std::string>>>();
    // A future can only be moved, while BlockingWork is a std::function and needs captures it can
    // copy, hence the shared pointer.
    auto picture = std::make_shared<std::future<Result<std::string>>>(sender->get_future());
    // Dropped uncalled, the request leaves the promise broken: the wait ends at once.
    Status asked = ctx.app->capture_page_picture(ctx.window, [sender](Result<std::string> png) {
        try {
            sender->set_value(std::move(png));
        } catch (const std::future_error&) {  // a second answer
        }
    });
    if (!asked) return Outcome(make_error(asked.error()));
    Clock* clock = layers_of(ctx.state).clock;
    return BlockingWork([area, previews, frame, picture, clock, layers = ctx.state.layers,
                         run_folder = ctx.state.current_previews_folder]() -> Outcome {
        Result<std::string> png = wait_for_page_picture(*picture, clock ? *clock : system_clock());
        if (!png) return make_error(png.error());
        // The crop below is scaled by the decoded picture's width, not the window's, so a page
        // captured at a higher pixel density is still cut in the right place.
        Result<RgbaImage> page = decode_png(*png);
        if (!page) return make_error("the page's picture: " + page.error());
        std::optional<PixelRect> cut =
            preview_crop(area, static_cast<uint32_t>(page->width()), static_cast<uint32_t>(page->height()));
        if (!cut) return make_error("the preview isn't showing");
        const RgbaImage preview = page->crop(*cut);
        // The first save to get this far names the folder by the local time and stores it; later
        // saves find it set and go to the same place.
        const fs::path folder = run_folder->with([&](std::optional<fs::path>& run) {
            if (!run) run = previews / local_time_stamp();
            return *run;
        });
        if (Status s = make_private_dirs(folder); !s) return make_error(s.error());
        Result<fs::path> saved = save_preview_files(folder, preview, frame.get());
        if (!saved) return make_error(saved.error());
        return Answer::of(Json(saved->string()));
    });
}

Outcome open_previews_folder(const CommandContext& ctx, CommandArgs&) {
    // Until a save has set the run's folder, the parent of all previews is opened instead.
    const fs::path folder = ctx.state.current_previews_folder->copy().value_or(previews_folder());
    return open_folder_for_page(ctx, folder);
}

Outcome open_frames_folder(const CommandContext& ctx, CommandArgs&) {
    std::optional<fs::path> recording;
    {
        // The lock covers only the copy, so the frame saver is not held up while the folder is
        // created and shown.
        std::lock_guard lock(ctx.state.frame_saver->mutex);
        recording = ctx.state.frame_saver->folder;
    }
    return open_folder_for_page(ctx, recording.value_or(debug_frames_folder()));
}

}  // namespace quorin
