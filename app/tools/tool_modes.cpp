/*
 * Binds the names in the switch table to the code that does the work: cli_tool_runners fills an
 * array at the table's positions, and run_tool_switch later picks one entry by index. The table's
 * argument counts are checked before a runner starts, so bodies that need words after the switch
 * index them directly. Runners that need a display, devices, sound or a recogniser get a copy of
 * the platform layers. Failures mostly pass through fail, which prints one line and gives exit
 * code 1.
 */
#include "app/tools/tool_modes.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/capture/screen_capture.h"
#include "app/card_sound/card_sound_relay.h"
#include "app/device/device_reader.h"
#include "app/capture/source_lists.h"
#include "app/obs/obs_client.h"
#include "app/picture_find/picture_find.h"
#include "app/tools/cli_common.h"
#include "app/tools/read_pages.h"
#include "app/tools/snapshot_test.h"
#include "app/tools/test_image.h"
#include "app/tools/video_tools.h"
#include "core/frames/conversions.h"
#include "core/translate/line.h"
#include "core/translate/pieces.h"

namespace quorin {

namespace {

constexpr const char* kRecolorColour = "#7ed957";

// Gives the exit code back so that a runner can report and leave in one return statement.
int fail(const std::string& prefix, const std::string& error) {
    print_cli_error_line(prefix + error);
    return 1;
}

// The opener is tested before it is called, so a build of the layers without one gives an ordinary
// error result that each caller can print.
Result<CaptureContext> capture_context(const PlatformLayers& layers) {
    if (!layers.open_display) return make_error("no window system");
    Result<std::shared_ptr<Display>> display = layers.open_display();
    if (!display) return make_error(display.error());
    return CaptureContext{*display};
}

using LayeredTool = int (*)(const ToolCall&, const PlatformLayers&);

// Title and output path are the two words the table demands for this switch. Window, rectangle and
// pixels form a chain of optionals: the first one that is empty empties the rest, so a single test
// after the grab covers a missing window, a missing rectangle and a failed copy.
int screen_copy(const ToolCall& call, const PlatformLayers& layers) {
    const std::vector<std::string> a = call.after();
    const std::string& title = a[0];
    const std::string& out = a[1];
    Result<CaptureContext> ctx = capture_context(layers);
    if (!ctx) return fail("", "screen copy failed");
    Display& display = *ctx->display;
    std::optional<WindowHandle> window = find_window_by_title(display, title);
    std::optional<PixelRect> rect = window ? client_rect_on_screen(display, *window) : std::nullopt;
    std::optional<std::vector<uint8_t>> pixels =
        rect ? grab_screen_rect_gdi(display, rect->x, rect->y, rect->w, rect->h) : std::nullopt;
    if (!pixels) return fail("", "screen copy failed");
    // Reading rect without a test is sound here because pixels can only be set when rect was. The
    // pixel buffer is moved, so pixels must not be used after this.
    Frame frame{std::move(*pixels), 0, static_cast<uint32_t>(rect->w), static_cast<uint32_t>(rect->h), nullptr};
    if (Status s = save_frame_as_png(frame, out); !s) return fail("error: ", s.error());
    print_cli_line("saved " + std::to_string(frame.width) + "x" + std::to_string(frame.height) + " screen copy to " + out);
    return 0;
}

// Takes the same source twice over one connection, once as a full picture and once as a preview,
// to compare their cost; just the full picture is saved. The total time starts after the settings
// are read and covers connecting, listing, both requests and the PNG.
int grab_obs(const ToolCall& call) {
    const std::vector<std::string> a = call.after();
    const std::string& source = a[0];
    const std::string& out = a[1];
    const Config settings = read_tool_settings();
    const auto start = std::chrono::steady_clock::now();
    Result<ObsConnection> obs = connect_obs(settings.obs_port, settings.obs_password);
    if (!obs) return fail("error: ", obs.error());
    Result<std::vector<ObsInput>> inputs = list_obs_inputs(*obs);
    if (!inputs) return fail("error: ", inputs.error());
    std::string names;
    // The list goes out before a picture is requested, so the user still sees the source names
    // when the request for the given one fails.
    for (const std::string& n : format_obs_input_names(*inputs)) names += (names.empty() ? "" : ", ") + n;
    print_cli_line("OBS sources: " + names);

    auto t = std::chrono::steady_clock::now();
    Result<ObsPicture> full = obs_source_screenshot_full(*obs, source);
    if (!full) return fail("error: ", full.error());
    const int64_t full_ms = ms_since(t);
    // The clock is restarted so that the preview's time doesn't include the full picture's.
    t = std::chrono::steady_clock::now();
    Result<std::string> preview = obs_source_screenshot(*obs, source);
    if (!preview) return fail("error: ", preview.error());
    const int64_t preview_ms = ms_since(t);
    // The size is a whole-number division, so a preview of 2047 bytes is shown as 1 KB.
    print_cli_line("full frame " + std::to_string(full->width) + "x" + std::to_string(full->height) + " in " +
                   std::to_string(full_ms) + " ms; preview JPEG " + std::to_string(preview->size() / 1024) +
                   " KB in " + std::to_string(preview_ms) + " ms");

    Frame frame{std::move(full->rgba), 0, full->width, full->height, nullptr};
    if (Status s = save_frame_as_png(frame, out); !s) return fail("error: ", s.error());
    print_cli_line("saved to " + out + " (" + std::to_string(ms_since(start)) + " ms total)");
    return 0;
}

// Each element after the switch is one text, even if it looks like another switch. One translator
// state serves the whole run, and a failed text prints its error after "!!" without stopping the
// later ones, so the exit code is 0 either way.
int translate_texts(const ToolCall& call) {
    const std::vector<std::string> texts = call.after();
    if (texts.empty()) return 0;
    const Config settings = read_tool_settings();
    TranslatorState state = make_tool_translator();
    for (const std::string& text : texts) {
        Result<Segments> r = translate_line_by_service(state, settings, text, {}, {}, drop_cli_lines());
        print_cli_line(text);
        print_cli_line(r ? "  -> " + joined_texts(*r) : "  !! " + r.error());
    }
    return 0;
}

int find_picture(const ToolCall& call, const PlatformLayers& layers) {
    const std::string title = call.after()[0];
    Result<CaptureContext> ctx = capture_context(layers);
    if (!ctx) return fail("error: ", ctx.error());
    // The finder calls the lambda for its frames, so ctx is captured by reference and has to stay
    // alive until this call returns. The printed size comes from the first frame, while the region
    // is worked out from the whole set.
    Result<std::vector<Frame>> frames = grab_finder_frames([&] { return grab_one_frame(*ctx, title); }, system_clock());
    if (!frames) return fail("error: ", frames.error());
    print_cli_line(found_picture_line((*frames)[0].width, (*frames)[0].height, find_picture_part(*frames)));
    return 0;
}

int grab_window(const ToolCall& call, const PlatformLayers& layers) {
    const std::vector<std::string> a = call.after();
    Result<CaptureContext> ctx = capture_context(layers);
    if (!ctx) return fail("error: ", ctx.error());
    Result<std::shared_ptr<const Frame>> f = grab_one_frame(*ctx, a[0]);
    if (!f) return fail("error: ", f.error());
    if (Status s = save_frame_as_png(**f, a[1]); !s) return fail("error: ", s.error());
    print_cli_line("saved " + std::to_string((*f)->width) + "x" + std::to_string((*f)->height) + " frame to " + a[1]);
    return 0;
}

int list_devices(const ToolCall&, const PlatformLayers& layers) {
    // A missing video layer is turned into the same kind of result as a failed listing, so both
    // leave through the one error line below. An empty list prints nothing and ends with 0.
    Result<std::vector<std::string>> names =
        layers.capture_devices ? layers.capture_devices() : Result<std::vector<std::string>>(make_error("no video layer"));
    // An unreadable list is said so: an empty answer would read as "no cards plugged in".
    if (!names) return fail("error: the capture devices can't be listed: ", names.error());
    for (const std::string& n : *names) print_cli_line(n);
    return 0;
}

int grab_device(const ToolCall& call, const PlatformLayers& layers) {
    const std::vector<std::string> a = call.after();
    // Started before the device is opened, so the printed time covers getting the frame and
    // writing the PNG.
    const auto start = std::chrono::steady_clock::now();
    if (!layers.card_system) return fail("error: ", "no frame from the device: no video layer");
    Result<std::shared_ptr<const Frame>> f = grab_device_frame(layers.card_system, a[0]);
    if (!f) return fail("error: ", f.error());
    if (Status s = save_frame_as_png(**f, a[1]); !s) return fail("error: ", s.error());
    print_cli_line("saved " + std::to_string((*f)->width) + "x" + std::to_string((*f)->height) + " frame to " + a[1] +
                   " (" + std::to_string(ms_since(start)) + " ms)");
    return 0;
}

// The input name is optional: without a word after the switch, input stays empty. The findings go
// to the error stream and the exit code is 0 whatever they are. The sound host is lent as a plain
// pointer and stays owned by the layers.
int test_sound(const ToolCall& call, const PlatformLayers& layers) {
    const std::vector<std::string> a = call.after();
    std::optional<std::string> input;
    if (!a.empty()) input = a[0];
    test_card_sound(layers.sound_host.get(), input, system_clock(), print_cli_error_line);
    return 0;
}

// Sends the first word through as a single unstyled piece, with the second word as a highlight in
// kRecolorColour, then prints the resulting parts so that one can see where the colour ended up.
int test_recolor(const ToolCall& call) {
    const std::vector<std::string> a = call.after();
    const Config settings = read_tool_settings();
    TranslatorState state = make_tool_translator();
    Segments out = translate_pieces(state, settings, {Segment{a[0], std::nullopt}}, {Highlight{a[1], kRecolorColour}},
                                    drop_cli_lines());
    print_cli_line(debug_segments(out));
    return 0;
}

int read_video(const ToolCall& call, const PlatformLayers& layers) {
    // Options are parsed from the whole argument list, but the video is the element right after
    // the switch. Bad options end with 2 and the usage line, before the video is touched; a failed
    // run ends with 1.
    std::optional<ReadVideoOptions> options = read_video_options(call.args);
    if (!options) {
        print_cli_error_line(std::string(kReadVideoUsage));
        return 2;
    }
    if (Status s = run_read_video_test(call.after()[0], *options, layers.make_recognizer); !s)
        return fail("read-video: ", s.error());
    return 0;
}

int translate_frames(const ToolCall& call, const PlatformLayers& layers) {
    const std::vector<std::string> a = call.after();
    // The order follows the usage line in the table: video, times file, output directory.
    if (Status s = run_translate_frames(a[0], a[1], a[2], layers.make_recognizer); !s)
        return fail("translate-frames: ", s.error());
    return 0;
}

int test_image(const ToolCall& call, const PlatformLayers& layers) {
    if (Status s = run_test_image(call.args, call.after()[0], test_image_area(call.args), layers.make_recognizer); !s)
        return fail("error: ", s.error());
    return 0;
}

}  // namespace

std::string test_image_area(const std::vector<std::string>& args) {
    return text_option(args, "--area").value_or("subtitles");
}

std::string found_picture_line(uint32_t width, uint32_t height, const std::optional<Crop>& region) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (!region) return size + ": nothing moved enough (or the whole window)";
    // The region is in fractions of the picture, so the same region gives other pixels at another
    // size: x 0.5, y 0.5, w 0.25, h 0.25 of 1280x720 is (640, 360, 320, 180).
    const PixelRect px = crop_rect_from_fractions(width, height, *region);
    char buf[160];
    // Fractions between 0 and 1 give 40 characters here, well inside the buffer; snprintf would
    // cut a longer text instead of writing past the end.
    std::snprintf(buf, sizeof buf, ": x %.4f y %.4f w %.4f h %.4f = ", region->x, region->y, region->w, region->h);
    return size + buf + debug_rect(px.x, px.y, px.w, px.h) + " px";
}

ToolRunners cli_tool_runners(const PlatformLayers& layers) {
    // Adapts a tool with two parameters to the one-parameter ToolRunner. Both lambdas hold the
    // layers by value, because the runners are kept and called after this function has returned
    // and its reference may be gone.
    auto with_layers = [layers](LayeredTool tool) -> ToolRunner {
        return [tool, layers](const ToolCall& call) { return tool(call, layers); };
    };
    // Looks the position up by name, so reordering the table doesn't attach a tool to the wrong
    // switch. An unknown name gives one past the last index, so each name used below must be
    // spelled exactly as in the table.
    auto by_name = [](std::string_view name) {
        for (size_t i = 0; i < kToolSwitches.size(); ++i)
            if (kToolSwitches[i].name == name) return i;
        return kToolSwitches.size();
    };
    ToolRunners r;
    r[by_name("--screen-copy")] = with_layers(screen_copy);
    r[by_name("--list-devices")] = with_layers(list_devices);
    r[by_name("--grab-device")] = with_layers(grab_device);
    // This one needs no layers and already has the ToolRunner signature, so it is stored directly.
    r[by_name("--translate")] = translate_texts;
    r[by_name("--grab-obs")] = grab_obs;
    r[by_name("--test-sound")] = with_layers(test_sound);
    r[by_name("--find-picture")] = with_layers(find_picture);
    r[by_name("--grab")] = with_layers(grab_window);
    r[by_name("--test-recolor")] = test_recolor;
    // The lambda must stay without captures: only then does it convert to the plain function
    // pointer that with_layers takes. "--full" counts wherever it stands among the arguments, even
    // before the switch.
    r[by_name("--read-pages")] = with_layers([](const ToolCall& call, const PlatformLayers& l) {
        const bool full = std::find(call.args.begin(), call.args.end(), "--full") != call.args.end();
        if (Status s = run_read_pages_test(call.args, call.after()[0], full, l.make_recognizer); !s)
            return fail("read-pages: ", s.error());
        return 0;
    });
    r[by_name("--read-video")] = with_layers(read_video);
    r[by_name("--translate-frames")] = with_layers(translate_frames);
    r[by_name("--test-snapshot")] = with_layers([](const ToolCall& call, const PlatformLayers& l) {
        if (Status s = run_snapshot_test(call.after()[0], call.args, l.make_recognizer); !s)
            return fail("error: ", s.error());
        return 0;
    });
    r[by_name("--test-image")] = with_layers(test_image);
    return r;
}

}  // namespace quorin
