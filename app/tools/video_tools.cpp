/*
 * Runs the enabled read areas of the tool settings over a recorded video's frames and writes one
 * JSON record per line. Both modes pull decoded frames one at a time from a VideoFrameReader and
 * pass each area through read_area_line, which crops, recognizes and filters the words.
 * run_read_video_test records the lines it finds in each frame, while run_translate_frames walks a
 * sorted list of times alongside the frames, translates the lines of the matching ones and saves
 * those as JPEG. The reader reuses one frame buffer, so the work on a frame has to end before the
 * next read.
 */
#include "app/tools/video_tools.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/tools/cli_common.h"
#include "app/tools/test_image.h"
#include "app/tools/video_frames.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/engine/messages.h"
#include "core/memory/lookup.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/button_icons.h"
#include "core/ocr/centred_words.h"
#include "core/ocr/highlighted_words.h"
#include "core/ocr/line_text.h"
#include "core/ocr/prepare.h"
#include "core/ocr/row_segments.h"
#include "core/ocr/text_box.h"

namespace quorin {

namespace {

// Seconds by which a wanted time may differ from a frame time and still count as that frame.
constexpr double kTimeTolerance = 0.01;
// A fraction of the frame width to either side of the middle: 0.04 accepts centres from 0.46 to
// 0.54.
constexpr double kCentreTolerance = 0.04;
constexpr int kFrameJpegQuality = 75;
// Counted in frames, so the video time between two progress lines depends on fps: at 2 frames a
// second, 600 frames are 5 minutes.
constexpr uint64_t kReadVideoProgressEvery = 600;
constexpr size_t kTranslateProgressEvery = 100;

// Flushes after each record, so a program reading the stream gets it at once and a failed write
// ends the run at that record instead of at exit.
Status write_record(std::FILE* out, const Json& record) {
    std::string line = dump_compact(record) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
        return make_error("the standard output cannot be written");
    return {};
}

uint32_t clamp_to_u32(double v) {
    // The negated test also sends NaN to 0. Both range checks have to come before the cast, which
    // is undefined for a double outside the target's range.
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

// Rejected times reach the warnings too, so NaN and the infinities are spelled out here and
// format_double sees finite values only.
std::string shown_time(double t) {
    if (std::isnan(t)) return "nan";
    if (std::isinf(t)) return t > 0 ? "inf" : "-inf";
    return format_double(t);
}

// r is in crop pixels; left and top move it into the frame before the division by the frame size.
// With left 480, r.x 48 and W 1920 the first value is 528 / 1920 = 0.275.
Json fraction_box(double left, double top, const PixelRect& r, double W, double H) {
    return Json::array({(left + r.x) / W, (top + r.y) / H, r.w / W, r.h / H});
}

}  // namespace

std::vector<Area> collect_enabled_areas(const std::vector<Area>& areas) {
    std::vector<Area> out;
    for (const Area& a : areas)
        if (a.enabled) out.push_back(a);
    return out;
}

double round_to_hundredths(double v) { return std::round(v * 100.0) / 100.0; }

// An empty optional means there is nothing to read here and is no error; only a failed recognizer
// gives an error. The words stay in crop pixels, so callers add left and top to get frame
// positions.
Result<std::optional<AreaLine>> read_area_line(TextRecognizer& recognizer, const RgbaImage& frame, const Area& area) {
    std::optional<RgbaImage> crop = crop_fraction_region(frame, area.x, area.y, area.w, area.h);
    if (!crop) return std::optional<AreaLine>();
    Result<BestPassWords> read = read_words_best_pass(recognizer, *crop);
    if (!read) return make_error(read.error());
    const double W = frame.width(), H = frame.height();
    AreaLine line;
    line.words = std::move(read->words);
    line.sure = read->agreed;
    // The filter judges against the middle of the whole frame, so it gets the crop's left edge in
    // frame pixels and the frame width. It runs before the text is joined: an area left with no
    // centred words ends as no line.
    if (area.centered_only) line.words = keep_centred_words(line.words, std::clamp(area.x, 0.0, 1.0) * W, W);
    line.text = words_to_line_text(line.words);
    if (line.text.empty()) return std::optional<AreaLine>();
    // The fraction is cut down to a whole pixel: 0.3 of a 1366 pixel wide frame is 409.8 and gives
    // 409.
    line.left = clamp_to_u32(std::clamp(area.x, 0.0, 1.0) * W);
    line.top = clamp_to_u32(std::clamp(area.y, 0.0, 1.0) * H);
    line.crop = std::move(*crop);
    return std::optional<AreaLine>(std::move(line));
}

std::optional<ReadVideoOptions> read_video_options(const std::vector<std::string>& args) {
    ReadVideoOptions o;
    o.fps = parse_number_option(args, "--fps", 2.0);
    o.from = parse_number_option(args, "--from", 0.0);
    o.to = parse_number_option(args, "--to", 0.0);
    // fps later divides the frame number, so 0, negative values, NaN and infinity are all refused
    // here.
    if (!std::isfinite(o.fps) || !(o.fps > 0)) return std::nullopt;
    if (!std::isfinite(o.from) || o.from < 0 || !std::isfinite(o.to) || o.to < 0) return std::nullopt;
    return o;
}

Status run_read_video_test(const std::string& video, const ReadVideoOptions& o, const RecognizerFactory& make_recognizer,
                           std::FILE* out) {
    const Config settings = read_tool_settings();
    const std::vector<Area> areas = collect_enabled_areas(settings.areas);
    Result<VideoSize> size = probe_video_size(video);
    if (!size) return make_error(size.error());
    std::optional<double> start, duration;
    if (o.from > 0) start = o.from;
    // ffmpeg gets a length, not an end time: from 60 and to 90 give a duration of 30. With to at
    // its default of 0 no duration is set and the reading runs to the end of the video.
    if (o.to > o.from) duration = o.to - o.from;
    Result<VideoFrameReader> reader = open_video_frames(video, *size, start, duration, ffmpeg_number(o.fps));
    if (!reader) return make_error(reader.error());
    Result<TextRecognizerHandle> recognizer = make_cli_ocr_engine(make_recognizer);
    if (!recognizer) return make_error(recognizer.error());

    uint64_t n = 0;
    const double W = size->width;
    while (read_video_frame(*reader)) {
        const uint64_t k = n++;
        // Frames carry no time of their own, so it is counted from their number: at 2 frames a
        // second from 60 s, frame 3 is at 61.5 s.
        const double t = static_cast<double>(k) / o.fps + o.from;
        for (const Area& area : areas) {
            Result<std::optional<AreaLine>> got = read_area_line(**recognizer, reader->frame, area);
            if (!got) return make_error(got.error());
            if (!*got) continue;
            AreaLine& line = **got;
            LineIcons icons = find_button_icons_in_line(line.crop, line.words);
            std::vector<HighlightRun> runs = highlighted_words_text(line.crop, line.words);
            Json parts = Json::array();
            // Segments are made only for centred areas without button icons; otherwise parts stays
            // an empty array.
            if (icons.icons.empty() && area.centered_only)
                for (const TextSegment& s : group_rows_into_segments(line.crop, line.words))
                    parts.push_back(Json::array({s.text, round_to_hundredths(s.weight)}));
            Json phrases = Json::array();
            for (const HighlightRun& r : runs) phrases.push_back(Json::array({r.text, r.colour}));
            Json record = Json::object();
            record["area"] = area.id;
            // The middle of the icon box as a fraction of the frame width: a box at x 400, 160
            // wide, in an area starting at 0.25 of 1920 pixels gives (400 + 480 + 80) / 1920 =
            // 0.5.
            record["cx"] = icons.box ? Json((icons.box->x + area.x * W + icons.box->w * 0.5) / W) : Json(nullptr);
            record["en"] = icons.icons.empty() ? line.text : icons.text;
            record["icons"] = icons.icons.size();
            record["parts"] = std::move(parts);
            record["phrases"] = std::move(phrases);
            record["sure"] = line.sure;
            record["t"] = round_to_hundredths(t);
            if (Status s = write_record(out, record); !s) return s;
        }
        if (n % kReadVideoProgressEvery == 0) {
            print_cli_error_line("read-video: " + std::to_string(std::llround(t / 60.0)) + " min");
            if (std::fflush(out) != 0) return make_error("the standard output cannot be written");
        }
    }
    // read_video_frame returns false for a normal end and for a broken stream alike; ffmpeg's exit
    // status, collected here, tells them apart.
    if (Status s = finish_video_frames(*reader); !s) return s;
    print_cli_error_line("read-video: " + std::to_string(n) + " frames");
    return {};
}

std::vector<double> collect_frame_times(std::string_view text) {
    std::vector<double> times;
    size_t start = 0;
    // The bound includes text.size(), so an empty text or the rest after a final newline is looked
    // at once as an empty line, and the npos check then ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (std::optional<double> v = parse_decimal_number(trim(line))) times.push_back(*v);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return times;
}

std::vector<double> wanted_frame_times(std::string_view text) {
    std::vector<double> kept;
    for (double t : collect_frame_times(text)) {
        // NaN has to go before the sort, because it has no place in the order and would break the
        // comparison the sort relies on. Repeated times are kept; run_translate_frames reports
        // them.
        if (std::isfinite(t) && t >= 0) kept.push_back(t);
        else print_cli_error_line("translate-frames: time " + shown_time(t) + " skipped (not a finite time of 0 or more)");
    }
    std::stable_sort(kept.begin(), kept.end());
    return kept;
}

std::string frame_picture_name(double t) {
    char buf[64];
    // Pads with zeros to seven characters, so names sort in time order up to 99999.9. One decimal
    // is enough because the frame times passed in are multiples of 0.5.
    std::snprintf(buf, sizeof buf, "%07.1f.jpg", t);
    return buf;
}

// Both the times and the frames ascend, so one pass is enough: p is the next wanted time and k the
// number of the next frame. A frame is saved even when none of its areas gives a record.
Status run_translate_frames(const std::string& video, const std::string& times_file, const std::string& out_dir,
                            const RecognizerFactory& make_recognizer, std::FILE* out) {
    const Config settings = read_tool_settings();
    const std::vector<Area> areas = collect_enabled_areas(settings.areas);
    Result<std::string> text = read_file(times_file);
    if (!text) return make_error(text.error());
    // Text that does not survive the trip through code points unchanged is refused before the
    // video is opened.
    if (to_utf8(to_u32(*text)) != *text) return make_error(times_file + ": the times file is not UTF-8 text");
    const std::vector<double> times = wanted_frame_times(*text);
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) return make_error(out_dir + ": " + ec.message());

    Result<VideoSize> size = probe_video_size(video);
    if (!size) return make_error(size.error());
    // Starts on the half-second grid at or before the first wanted time, which skips the video
    // ahead of it: 3.7 gives floor(7.4) / 2 = 3.5. Frame times are then s plus multiples of 0.5.
    const double s = times.empty() ? 0.0 : std::floor(2 * times.front()) / 2;
    Result<VideoFrameReader> reader = open_video_frames(video, *size, s, std::nullopt, "2");
    if (!reader) return make_error(reader.error());
    Result<TextRecognizerHandle> recognizer = make_cli_ocr_engine(make_recognizer);
    if (!recognizer) return make_error(recognizer.error());

    TranslatorState state = make_tool_translator();
    TranslationMemory memory = read_tool_memory(settings);
    // Shared translations of the server sync are not read here yet: that sync keeps no local files so far.

    const double W = size->width, H = size->height;
    size_t p = 0, taken = 0;
    uint64_t k = 0;
    bool stream_ended = false;
    while (p < times.size()) {
        if (!read_video_frame(*reader)) {
            stream_ended = true;
            break;
        }
        const double t = s + 0.5 * static_cast<double>(k);
        ++k;
        // A wanted time no frame lies near is given up once the frames pass it.
        while (p < times.size() && t > times[p] + kTimeTolerance) {
            // A time listed twice is matched once; its second entry is still waiting when the next
            // frame arrives and is reported here. With 3.5 listed twice, that happens at the frame
            // of 4.0.
            if (p > 0 && times[p] == times[p - 1])
                print_cli_error_line("translate-frames: time " + shown_time(times[p]) + " repeated; its frame is taken once");
            else
                print_cli_error_line("translate-frames: no frame at " + shown_time(times[p]) + " s (frames come every 0.5 s)");
            ++p;
        }
        if (p == times.size()) break;
        // Times already passed are gone by now, so a larger difference means the frame is too
        // early: the frame at 3.5 is skipped while 5.0 is wanted.
        if (std::abs(t - times[p]) > kTimeTolerance) continue;
        ++p;
        ++taken;

        Json area_records = Json::array();
        for (const Area& area : areas) {
            Result<std::optional<AreaLine>> got = read_area_line(**recognizer, reader->frame, area);
            if (!got) return make_error(got.error());
            if (!*got) continue;
            AreaLine& line = **got;
            const bool subtitles = area.id == "subtitles";
            // A line on which the reading passes disagreed is accepted for subtitles only. The
            // other areas must also have their text in the translation memory, which drops stray
            // text from the picture.
            if (!line.sure && !subtitles) continue;
            LineIcons icons = find_button_icons_in_line(line.crop, line.words);
            if (!subtitles && !memory_has(memory, icons.icons.empty() ? line.text : icons.text)) continue;
            if (area.centered_only && icons.box) {
                const double c = static_cast<double>(line.left) + icons.box->x + std::floor(icons.box->w / 2.0);
                // On a frame 1920 pixels wide the middle of the icon box has to lie between 883.2
                // and 1036.8.
                if (std::abs(c / W - 0.5) > kCentreTolerance) continue;
            }
            const std::vector<Highlight> runs = to_highlights(highlighted_words_text(line.crop, line.words));
            const uint32_t L = text_line_height(line.words);
            // The line height L steers the search for the surrounding box, and an area that needs
            // a box is dropped when either the icon box or that surrounding box is absent.
            if (area.needs_box && (!icons.box || !find_text_box_around(line.crop, *icons.box, L))) continue;

            std::vector<TextSegment> segments;
            if (icons.icons.empty() && area.centered_only) segments = group_rows_into_segments(line.crop, line.words);
            CliTranslation ctx{memory, icons.icons, drop_cli_lines(), settings, state};
            Result<Segments> segs = translate_read_line(ctx, icons.icons.empty() ? line.text : icons.text, segments, runs);
            if (!segs) return make_error(segs.error());

            // Stays null unless the area is placed under its text and a surrounding box is found.
            Json game_box = nullptr;
            if (icons.box && area.placement == "under_text")
                if (std::optional<PixelRect> box = find_text_box_around(line.crop, *icons.box, L))
                    game_box = fraction_box(line.left, line.top, *box, W, H);
            Json record = Json::object();
            record["en"] = line.text;
            record["game_box"] = std::move(game_box);
            record["id"] = area.id;
            record["line_h"] = L / H;
            record["segs"] = segments_json(*segs);
            record["text_box"] = icons.box ? fraction_box(line.left, line.top, *icons.box, W, H) : Json(nullptr);
            area_records.push_back(std::move(record));
        }

        const std::string name = frame_picture_name(t);
        Result<std::string> jpeg = encode_jpeg(reader->frame, kFrameJpegQuality);
        if (!jpeg) return make_error(jpeg.error());
        // The picture is written before its record, so a reader of the stream can open the named
        // file as soon as the record arrives.
        if (Status w = write_output_file((std::filesystem::path(out_dir) / name).string(), *jpeg); !w) return w;
        Json record = Json::object();
        record["areas"] = std::move(area_records);
        record["file"] = name;
        record["h"] = size->height;
        record["t"] = t;
        record["w"] = size->width;
        if (Status w = write_record(out, record); !w) return w;
        if (taken % kTranslateProgressEvery == 0)
            print_cli_error_line("translate-frames: " + std::to_string(taken) + "/" + std::to_string(times.size()));
    }
    // At the end of the stream ffmpeg's exit status still has to be checked. When the wanted times
    // ran out first, ffmpeg may still be decoding and is stopped instead of waited for.
    if (stream_ended) {
        if (Status f = finish_video_frames(*reader); !f) return f;
    } else {
        stop_video_frames(*reader);
    }
    print_cli_error_line("translate-frames: " + std::to_string(taken) + " frames");
    return {};
}

}  // namespace quorin
