#pragma once
// The saved preview (the main window's page as shown, cut to the preview, with
// the source's full-size frame beside it) and the folders of the previews and
// of the saved frames.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_table.h"
#include "core/base/clock.h"
#include "core/base/guarded.h"
#include "core/base/image.h"
#include "core/frames/frame_hub.h"

namespace quorin {

namespace fs = std::filesystem;

inline constexpr std::chrono::seconds kPagePictureWait{10};
inline constexpr std::string_view kPageDidNotAnswer = "the page didn't answer";

// The rectangle of the page picture (width × height pixels) that `area` names:
// scaled by width / max(page_w, 1), each value rounded half away from zero and
// kept within 0..2^32-1, then clipped to the picture. None when the result is
// narrower or lower than 8 pixels.
std::optional<PixelRect> preview_crop(const PreviewArea& area, uint32_t width, uint32_t height);

// One past the highest number of the "preview_<n>.png" and "frame_<n>.png"
// names, so a deleted file's number is never handed out again; 1 when there is none.
uint64_t next_preview_number(const std::vector<std::string>& names);
// "preview_" or "frame_", n with at least three digits, ".png".
std::string numbered_picture_name(std::string_view prefix, uint64_t n);

// Writes the cut preview, and the frame when there is one, into `folder` under
// the next free number; names taken by a save at the same moment are passed
// over, and no file is ever replaced. Answers the preview file's path.
Result<fs::path> save_preview_files(const fs::path& folder, const RgbaImage& preview, const Frame* frame);

// The page's picture (PNG bytes) or the capture's failure text, waited for at
// most kPagePictureWait on `clock`; kPageDidNotAnswer when nothing came in
// that time or the sender was dropped.
Result<std::string> wait_for_page_picture(std::future<Result<std::string>>& picture, Clock& clock);

// Creates the folder (with its parents), shows it in the file manager and
// answers its path: the end of every "open … folder" command.
Outcome open_folder_for_page(const CommandContext& ctx, const fs::path& folder);

Prepared save_preview(const CommandContext& ctx, CommandArgs& args);
Outcome open_previews_folder(const CommandContext& ctx, CommandArgs& args);
Outcome open_frames_folder(const CommandContext& ctx, CommandArgs& args);

}  // namespace quorin
