/*
 * Runs a game's page script over the PNG pictures of a folder and prints what it finds in each
 * one. The recogniser, game and language are settled first, then the script is loaded from a named
 * file or for the game from the data folder. Every page of the script is tried on every picture
 * that decodes: first whether it is present, and only then what it says, with the presence answer
 * handed on to the reading step. Results are printed as full JSON or as a one-line summary, and
 * totals close the run.
 */
#include "app/tools/read_pages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/state/data_folders.h"
#include "app/tools/cli_common.h"
#include "core/base/diag.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "core/base/unicode.h"
#include "core/config/derived.h"
#include "core/pagescript/page_hooks.h"
#include "core/pagescript/script_source.h"
#include "core/screens/layout_json.h"
#include "core/screens/word_tables.h"

namespace quorin {

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// Limits the quoted texts only; the number printed before them still counts every menu entry.
constexpr size_t kSummaryMenuTexts = 12;

std::string debug_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + debug_quoted(items[i]);
    return out + "]";
}

std::string three_decimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

struct LoadedScript {
    PageScript script;
    std::string label;
};

// A file given with "--script" wins, and a failure in it ends the run instead of falling back to
// the game's own script.
Result<LoadedScript> script_for_test(const std::vector<std::string>& args, const std::string& game) {
    if (auto path = text_option(args, "--script")) {
        Result<std::string> text = read_file(*path);
        if (!text) return make_error(text.error());
        // Decoding replaces broken bytes, so text that was not valid UTF-8 comes back different
        // from the round trip.
        if (to_utf8(to_u32(*text)) != *text) return make_error(*path + ": not UTF-8 text");
        Result<PageScript> script = load_page_script_text(*text);
        if (!script) return make_error(script.error());
        // The version is worked out from the text and must be set before the label below reads it
        // back.
        script->set_version(page_script_version(*text));
        const std::string label = *path + ", version " + std::to_string(script->version());
        return LoadedScript{std::move(*script), label};
    }
    Result<PageScript> script = load_page_script(game, data_paths().data_dir);
    if (!script) return make_error("no pages script for " + game + ": give one with --script");
    // The label is taken before the script is moved into the result.
    std::string label = script->source();
    return LoadedScript{std::move(*script), std::move(label)};
}

// Gives null for a file that cannot be read or decoded or has no area; the caller then skips the
// picture without counting it.
std::shared_ptr<const Frame> picture_frame(const fs::path& path) {
    Result<std::string> bytes = read_file(path);
    if (!bytes) return nullptr;
    Result<RgbaImage> image = decode_image(*bytes);
    if (!image || image->width() <= 0 || image->height() <= 0) return nullptr;
    auto frame = std::make_shared<Frame>();
    frame->width = static_cast<uint32_t>(image->width());
    frame->height = static_cast<uint32_t>(image->height());
    // Moves the pixels out of the decoded image, so its width and height are copied first.
    frame->pixels = std::move(image->bytes());
    frame->seq = 1;
    return frame;
}

// The unit argument matters only for its type. The cast cuts off fractions: 1999 microseconds
// asked for in milliseconds gives 1.
int64_t whole(SteadyClock::duration d, auto unit) {
    return std::chrono::duration_cast<decltype(unit)>(d).count();
}

}  // namespace

Result<std::vector<fs::path>> collect_folder_entries(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // Only a folder that cannot be opened is an error; one without matching pictures gives an
    // empty list.
    if (ec) return make_error(folder.string() + ": " + ec.message());
    std::vector<fs::path> out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        // The comparison is case-sensitive, so "a.PNG" is left out, as is "a_overlay.png".
        if (p.extension() != ".png" || name.ends_with("_overlay.png")) continue;
        out.push_back(p);
    }
    return out;
}

// Gathers the parts the layout has and joins them at the end, so no separator is left over for a
// missing part. A title and two buttons give: title at 0.100,0.250 · buttons ["Play", "Quit"].
std::string page_layout_summary(const ScreenLayout& l) {
    std::vector<std::string> parts;
    if (l.title.w > 0) parts.push_back("title at " + three_decimals(l.title.x) + "," + three_decimals(l.title.y));
    if (!l.reason_en.empty()) parts.push_back("reason " + debug_quoted(l.reason_en));
    auto texts = [](const auto& list) {
        std::vector<std::string> out;
        for (const auto& x : list) out.push_back(x.en);
        return out;
    };
    if (!l.buttons.empty()) parts.push_back("buttons " + debug_list(texts(l.buttons)));
    if (!l.labels.empty()) parts.push_back("labels " + debug_list(texts(l.labels)));
    if (l.player) parts.push_back("player " + debug_list(l.player->en));
    if (!l.menu.empty()) {
        std::string list = "[";
        // Private entries keep their place in the list but show a placeholder, so their text never
        // reaches the summary. With 15 entries the line says 15, quotes 12 and ends in an
        // ellipsis.
        for (size_t i = 0; i < l.menu.size() && i < kSummaryMenuTexts; ++i)
            list += (i ? ", " : "") + debug_quoted(l.menu[i].private_ ? std::string_view("(private)") : l.menu[i].en);
        list += "]";
        parts.push_back(std::to_string(l.menu.size()) + " text box(es) " + list +
                        (l.menu.size() > kSummaryMenuTexts ? " \u2026" : ""));
    }
    if (parts.empty()) return "an empty page";
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " \u00B7 " : "") + parts[i];
    return out;
}

Status run_read_pages_test(const std::vector<std::string>& args, const fs::path& folder, bool full,
                           const RecognizerFactory& make_recognizer) {
    Result<TextRecognizerHandle> engine = make_cli_ocr_engine(make_recognizer);
    if (!engine) return make_error(engine.error());
    // Borrowed from engine, which must stay alive until the last page is read.
    TextRecognizer* recognizer = engine->get();

    std::optional<std::string> game = text_option(args, "--game");
    std::optional<std::string> lang = text_option(args, "--lang");
    if (!game) game = active_game_id(read_tool_settings());
    if (!lang) lang = read_tool_settings().target_lang;
    // Set before the script is loaded and any page is read, so that all of it runs under the
    // chosen game and language.
    set_active_layout_key(*game, *lang);

    Result<LoadedScript> loaded = script_for_test(args, *game);
    if (!loaded) return make_error(loaded.error());
    PageScript& script = loaded->script;

    std::string ids;
    for (const PageInfo& p : script.pages()) ids += (ids.empty() ? "" : ", ") + p.id;
    print_cli_line("script: " + loaded->label + " \u00B7 pages: " + ids);
    for (const OptionInfo& o : script.switches())
        print_cli_line("switch: " + o.id + " (" + dump_compact(o.name) + "), on by default: " + (o.on ? "true" : "false"));

    Result<std::vector<fs::path>> pictures = collect_folder_entries(folder);
    if (!pictures) return make_error(pictures.error());
    // Directory order is unspecified; sorting makes two runs over the same folder print in the
    // same order.
    std::sort(pictures->begin(), pictures->end());

    const bool timing = diag_enabled(DiagSwitch::Timing);
    uint32_t frames = 0, on_screen = 0, recognised = 0;
    for (const fs::path& path : *pictures) {
        std::shared_ptr<const Frame> frame = picture_frame(path);
        if (!frame) continue;
        ++frames;
        const std::string name = path.filename().string();
        bool any = false;
        // The loop does not stop at the first page found, so one picture can add several to
        // on_screen.
        for (const PageInfo& page : script.pages()) {
            const auto t0 = SteadyClock::now();
            std::optional<Json> present = page_present_answer(script, page.id, frame, recognizer);
            if (timing)
                print_cli_error_line("[timing] " + name + " " + page.id + " present " +
                                     std::to_string(whole(SteadyClock::now() - t0, std::chrono::microseconds{})) +
                                     " \u00B5s");
            if (!present) continue;
            std::optional<ScreenLayout> layout = read_page_layout(script, page.id, frame, recognizer, *present);
            // Counted from t0, so the time covers the presence test and the reading together.
            const std::string ms = std::to_string(whole(SteadyClock::now() - t0, std::chrono::milliseconds{}));
            // Counted before the layout is looked at: a page that is present but yields nothing
            // still counts and prevents the "no page" line.
            ++on_screen;
            any = true;
            if (!layout) {
                print_cli_line(name + " " + page.id + ": on screen, but read() found nothing (" + ms + " ms)");
            } else if (full) {
                std::string text;
                write_screen_layout_json(*layout, text);
                print_cli_line(name + " " + page.id + " (" + ms + " ms): " + text);
            } else {
                print_cli_line(name + " " + page.id + " (" + ms + " ms): " + page_layout_summary(*layout));
            }
        }
        // Asked apart from the page loop, so this total need not match the number of pictures with
        // a page.
        if (any_page_recognized(script, frame, recognizer)) ++recognised;
        if (!any) print_cli_line(name + ": no page");
    }
    print_cli_line(std::to_string(frames) + " frames, " + std::to_string(on_screen) + " pages on screen, the game recognised on " +
                   std::to_string(recognised));
    return {};
}

}  // namespace quorin
