/*
 * Takes one saved picture through recognition and translation for a configured area, printing each
 * stage with its time. The area's crop is read into words, from which come the line text, the
 * coloured runs and the button icons. The line, or each of its segments when several speakers
 * share the area, then has its speaker and language prefix split off before translation, and the
 * label is put back in front. Styled segments are the common form passed between these steps and
 * are flattened to plain text only for the last line.
 */
#include "app/tools/test_image.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "core/base/base64.h"
#include "core/base/diag.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/engine/messages.h"
#include "core/memory/lookup.h"
#include "core/ocr/best_pass.h"
#include "core/ocr/button_icons.h"
#include "core/ocr/centred_words.h"
#include "core/ocr/line_text.h"
#include "core/ocr/prepare.h"
#include "core/ocr/row_segments.h"
#include "core/ocr/text_box.h"
#include "core/ocr/word_heights.h"
#include "core/speaker/speaker_names.h"
#include "core/speaker/subtitle_speakers.h"

namespace quorin {

namespace {

constexpr std::string_view kIconDataPrefix = "data:image/png;base64,";
// A segment weight of 0.94 is shown dim, while 0.95 is not.
constexpr double kDimBelow = 0.95;

using Stopwatch = std::chrono::steady_clock;

void out_line(const std::string& text) { print_cli_line(text); }

std::string optional_rect(const std::optional<PixelRect>& r) {
    return r ? debug_some(debug_rect(r->x, r->y, r->w, r->h)) : debug_none();
}

// Covers the Latin marks as well as the ellipsis and the Arabic comma and question mark.
bool is_label_mark(char32_t c) {
    return c == U'!' || c == U'.' || c == U':' || c == U'?' || c == 0x060C || c == 0x2026 || c == 0x061F;
}

// Trims again after removing the marks, as a space may stand before them: "Guard :" becomes
// "Guard". Text made of marks alone leaves nothing, which the caller has to handle.
std::string strip_label_marks(std::string_view text) {
    std::u32string s = to_u32(trim(text));
    while (!s.empty() && is_label_mark(s.back())) s.pop_back();
    return trim(to_utf8(s));
}

std::optional<std::string> reviewed_text(TranslationMemory& memory, std::string_view name) {
    std::optional<MemoryHit> hit = memory_lookup(memory, name, {}, {});
    if (!hit || hit->source != "reviewed") return std::nullopt;
    return joined_texts(hit->segments);
}

// Drops only the last extension, so "shots/a.b.png" gives "a.b".
std::string picture_stem(const std::string& path) {
    std::filesystem::path p(path);
    if (!p.has_filename()) return "";
    return to_utf8(to_u32(p.stem().string()));  // broken bytes become U+FFFD
}

}  // namespace

// No words means no median, so a fixed height stands in.
uint32_t text_line_height(const std::vector<OcrWord>& words) { return words.empty() ? 20 : median_height(words); }

// Returns the translated line and prints only through the status callback. It finds the speaker,
// translates the rest without the name, then translates the name separately and joins both with
// speaker_label.
Result<Segments> print_speakers(CliTranslation& ctx, std::string_view line, const std::vector<Highlight>& highlights) {
    const std::vector<Segment> styled = to_styled_runs(highlights);
    std::optional<std::string> name, colour;
    std::string rest;
    // The split that uses the coloured runs is tried first, and its result is taken without
    // further checks.
    if (std::optional<SpeakerSplit> split = segment_speaker_line(line, styled)) {
        name = split->name;
        colour = split->colour.value_or(kDefaultSpeakerColour);
        rest = std::string(split->rest);
    } else if (std::optional<LineSpeaker> found = find_line_speaker(line)) {
        // A split found in the text alone needs support: a known kind of name or role, a reviewed
        // answer for the name, or a memory entry for the rest. Without it the line stays whole.
        bool accepted = is_speaker_name(found->name) || is_speaker_role(found->name) ||
                        reviewed_text(ctx.memory, found->name).has_value() || memory_has(ctx.memory, found->rest);
        if (accepted) {
            name = found->name;
            colour = kDefaultSpeakerColour;
            rest = std::string(found->rest);
        }
    }

    std::string text(line);
    std::vector<Highlight> runs = highlights;
    if (name) {
        report_status(ctx.status, "Speaker: " + *name + " (" + *colour + ")");
        // From here on the name is no longer in the text, and the runs are rebuilt to go with it.
        text = rest;
        runs = to_highlights(format_speaker_label(styled, *name));
    }

    Segments parts;
    // Looked for after the speaker is removed, so a language note that follows the name is found
    // too.
    if (std::optional<LanguageNote> note = speaker_prefix(text)) {
        report_status(ctx.status, "Language: " + note->language);
        Result<Segments> translated = translate_line_for_cli(ctx, note->rest, runs);
        if (!translated) return make_error(translated.error());
        // Languages without a tag of their own get an English one: "French" gives "In French:".
        std::string tag = arabic_language_tag(ctx.settings.target_lang, note->language)
                              .value_or("In " + note->language + ":");
        parts = speaker_parts(tag, *translated);
    } else {
        Result<Segments> translated = translate_line_for_cli(ctx, text, runs);
        if (!translated) return make_error(translated.error());
        parts = std::move(*translated);
    }
    if (!name) return parts;

    std::optional<std::string> known = reviewed_text(ctx.memory, *name);
    std::string label;
    // Names, and every label when the target is Arabic, go through the name conversion. Only roles
    // in other languages are translated like ordinary text.
    if (!is_speaker_role(*name) || ctx.settings.target_lang == "ar") {
        // The view passed on points into known, which must outlive the call.
        label = speaker_name_in_language(ctx.settings.target_lang, *name,
                                         known ? std::optional<std::string_view>(*known) : std::nullopt);
    } else {
        std::optional<std::string> translation = known;
        if (!translation) {
            CliTranslation alone{ctx.memory, ctx.icons, ctx.status, ctx.settings, ctx.state};
            // An error here is dropped on purpose of the fallback below: the line is already
            // translated, and the label can still show the original name.
            if (Result<Segments> t = translate_line_for_cli(alone, *name, {})) translation = joined_texts(*t);
        }
        label = translation ? strip_label_marks(*translation) : std::string();
        // Also reached when the translation held nothing but marks.
        if (label.empty()) label = *name;
    }
    return speaker_label(label, *colour, parts);
}

Result<Segments> translate_read_line(CliTranslation& ctx, std::string_view line,
                                     const std::vector<TextSegment>& segments, const std::vector<Highlight>& runs) {
    // With fewer than two segments the line is handled whole, together with its icons.
    if (segments.size() < 2) return print_speakers(ctx, line, runs);
    // Carries no icons, since run_test_image forms segments only when none were found.
    CliTranslation alone{ctx.memory, {}, ctx.status, ctx.settings, ctx.state};
    Segments parts;
    for (size_t i = 0; i < segments.size(); ++i) {
        // Put between segments only, so three segments get two line breaks.
        if (i) parts.push_back({"\n", std::nullopt});
        std::optional<std::string> style;
        if (segments[i].weight < kDimBelow) style = "dim";
        // The first failure ends the call, and the parts gathered so far are discarded.
        Result<Segments> got = print_speakers(alone, segments[i].text, runs);
        if (!got) return make_error(got.error());
        for (Segment& p : *got) {
            // Dimming fills in where no style is set; a colour or label style from the translation
            // stays.
            if (!p.style) p.style = style;
            parts.push_back(std::move(p));
        }
    }
    return parts;
}

// Unstyled text is kept as it is, an icon becomes one game sign, and any other styled text goes in
// brackets: "Press " followed by a coloured "Now" gives "Press [Now]".
std::string format_test_image_line(const std::vector<Segment>& parts) {
    std::string out;
    for (const Segment& p : parts) {
        if (!p.style) out += p.text;
        else if (p.style->starts_with("icon:")) out += "\U0001F3AE";
        else out += "[" + p.text + "]";
    }
    return out;
}

std::optional<Crop> region_override(const std::vector<std::string>& args) {
    auto it = std::find(args.begin(), args.end(), "--region");
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    std::vector<double> numbers;
    std::string_view value = *(it + 1);
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(',', start);
        std::string piece = trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Pieces are trimmed, so "0.1, 0.2, 0.5, 0.3" works. A piece that is no number adds
        // nothing: "0,0,1,x" leaves three values, and the override is ignored.
        if (std::optional<double> v = parse_decimal_number(piece)) numbers.push_back(*v);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (numbers.size() != 4) return std::nullopt;
    return Crop{numbers[0], numbers[1], numbers[2], numbers[3]};
}

Status run_test_image(const std::vector<std::string>& args, const std::string& picture_path,
                      const std::string& area_id, const RecognizerFactory& make_recognizer) {
    const Config settings = read_tool_settings();
    const Area* found = nullptr;
    for (const Area& a : settings.areas)
        if (a.id == area_id) {
            found = &a;
            break;
        }
    if (!found) return make_error("no area " + area_id);
    // A copy, so the region override changes position and size for this run while the area's other
    // settings stay in force.
    Area area = *found;
    if (std::optional<Crop> r = region_override(args)) {
        area.x = r->x;
        area.y = r->y;
        area.w = r->w;
        area.h = r->h;
    }

    Result<std::string> bytes = read_file(picture_path);
    if (!bytes) return make_error(bytes.error());
    Result<RgbaImage> picture = decode_image(*bytes);
    if (!picture) return make_error(picture_path + ": " + picture.error());
    const uint32_t W = static_cast<uint32_t>(picture->width()), H = static_cast<uint32_t>(picture->height());
    std::optional<RgbaImage> crop = crop_fraction_region(*picture, area.x, area.y, area.w, area.h);
    if (!crop) return make_error("empty crop");

    Result<TextRecognizerHandle> recognizer = make_cli_ocr_engine(make_recognizer);
    if (!recognizer) return make_error(recognizer.error());

    const auto t0 = Stopwatch::now();
    Result<std::vector<OcrWord>> read = read_frame_words(**recognizer, *crop);
    if (!read) return make_error(read.error());
    std::vector<OcrWord> words = std::move(*read);
    if (diag_enabled(DiagSwitch::Debug)) {
        std::string list = "[";
        for (size_t i = 0; i < words.size(); ++i) {
            if (i) list += ", ";
            const OcrWord& w = words[i];
            list += "(" + debug_quoted(w.text) + ", " + debug_rect(w.x, w.y, w.w, w.h) + ")";
        }
        diag_line("ocr", "words: " + list + "]");
    }
    // Word positions are relative to the crop, so the centring test needs the crop's left edge in
    // frame pixels: x of 0.25 in a 1920-pixel frame gives 480. The clamp covers regions that start
    // outside the picture.
    const double left = std::clamp(area.x, 0.0, 1.0) * W;
    if (area.centered_only) words = keep_centred_words(words, left, static_cast<double>(W));
    const std::string line_text = words_to_line_text(words);
    const std::vector<Highlight> highlights = to_highlights(highlighted_words_text(*crop, words));
    out_line("OCR (" + std::to_string(ms_since(t0)) + " ms): " + debug_quoted(line_text));

    const auto t1 = Stopwatch::now();
    // The text in this result, not line_text, is what gets translated further down.
    LineIcons icons = find_button_icons_in_line(*crop, words);
    out_line("Text block (crop px): " + optional_rect(icons.box));
    if (icons.box) {
        std::optional<PixelRect> box = find_text_box_around(*crop, *icons.box, text_line_height(words));
        if (box) {
            // Moves the box from crop to frame pixels by the crop's own offset: y of 0.5 in a
            // 1080-pixel frame adds 540 below.
            box->x += static_cast<int>(std::clamp(area.x, 0.0, 1.0) * W);
            box->y += static_cast<int>(std::clamp(area.y, 0.0, 1.0) * H);
        }
        out_line("Game box (frame px): " + optional_rect(box));
    }
    // The icons are listed and saved only when this variable names a folder.
    if (const char* dir = std::getenv("QUORIN_APP_ICON_DIR")) {
        // Counts from 1 for the printed numbers and file names: the first icon of "shot.png" is
        // saved as "shot_icon1.png".
        for (size_t n = 1; n <= icons.icons.size(); ++n) {
            const std::string& entry = icons.icons[n - 1];
            const size_t bar = entry.find('|');
            // An entry is a ratio and picture data parted by the first bar. Without a bar the
            // ratio prints as "?" and the whole entry is taken as data.
            const std::string ratio = bar == std::string::npos ? "?" : entry.substr(0, bar);
            const std::string rest = bar == std::string::npos ? entry : entry.substr(bar + 1);
            out_line("icon " + std::to_string(n) + ": " + ratio + " x the text height");
            // An entry that is not an inline PNG is listed but not saved, while broken base64 in
            // one that is ends the run.
            if (rest.size() < kIconDataPrefix.size() || !rest.starts_with(kIconDataPrefix)) continue;
            std::optional<std::string> png = base64_decode(std::string_view(rest).substr(kIconDataPrefix.size()));
            if (!png) return make_error("icon " + std::to_string(n) + ": the picture data is not valid base64");
            const std::filesystem::path file =
                std::filesystem::path(dir) / (picture_stem(picture_path) + "_icon" + std::to_string(n) + ".png");
            if (Status s = write_output_file(file.string(), *png); !s) return s;
        }
    }
    out_line("With icons (" + std::to_string(ms_since(t1)) + " ms, " + std::to_string(icons.icons.size()) +
             " icon(s)): " + debug_quoted(icons.text));
    if (!highlights.empty()) {
        std::string list = "[";
        for (size_t i = 0; i < highlights.size(); ++i) {
            if (i) list += ", ";
            list += "(" + debug_quoted(highlights[i].text) + ", " + debug_quoted(highlights[i].colour) + ")";
        }
        out_line("Highlighted: " + list + "]");
    }

    TranslatorState state = make_tool_translator();
    // Loaded before the t2 clock starts, so the translation time printed at the end leaves it out.
    TranslationMemory memory = read_tool_memory(settings);
    // Shared translations of the server sync are not read here yet: that sync keeps no local files so far.

    const auto t2 = Stopwatch::now();
    std::vector<TextSegment> segments;
    // Rows are split by speaker only in centred areas without icons; otherwise the list stays
    // empty and the line is translated whole.
    if (icons.icons.empty() && area.centered_only) segments = group_rows_into_segments(*crop, words);
    if (segments.size() >= 2) {
        std::string list = "[";
        for (size_t i = 0; i < segments.size(); ++i) {
            if (i) list += ", ";
            list += "(" + debug_quoted(segments[i].text) + ", " + format_double(segments[i].weight) + ")";
        }
        out_line("Speakers: " + list + "]");
    }
    // Borrows the settings, memory and translator state, which must outlive it, and prints
    // progress lines as the translation runs.
    CliTranslation ctx{memory, icons.icons, print_cli_line, settings, state};
    Result<Segments> got = translate_read_line(ctx, icons.text, segments, highlights);
    if (!got) return make_error(got.error());
    const Segments parts = std::move(*got);
    out_line("Segments: " + dump_compact(segments_json(parts)));
    const std::string shown = format_test_image_line(parts);
    out_line("Translation (" + std::to_string(ms_since(t2)) + " ms, " + settings.engine + "): " + shown);
    return {};
}

}  // namespace quorin
