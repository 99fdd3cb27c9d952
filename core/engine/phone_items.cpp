/*
 * Turns what was read from an in-game phone (list and message entries, button hints, a chat
 * bubble) into JSON items with translated text, colours, positions and small PNG crops. Each of
 * the three item makers first finds its translations under the memory and menu dictionary locks,
 * then builds the JSON after both are released, so the image work doesn't hold up other threads.
 * Texts without a translation go to the menu queue and can be found in a later call. The other
 * public functions are the geometry, cropping and word helpers behind this.
 */
#include "core/engine/phone_items.h"

#include <algorithm>
#include <cstdio>

#include "core/base/unicode.h"
#include "core/memory/lookup.h"
#include "core/ocr/english.h"
#include "core/screens/word_tables.h"
#include "core/speaker/speaker_names.h"
#include "core/translate/pieces.h"

namespace quorin {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// A possible translation. `reviewed` decides which source wins and lets a message replace a
// contact's stored one.
struct Candidate {
    std::string text;
    bool reviewed = false;
};

bool is_reviewed(std::string_view source) { return source == "reviewed"; }

// An ASCII letter, or an alphabetic character from U+00AA on.
bool counts_as_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return c >= 0xAA && is_letter(c);
}

bool has_letter(std::string_view text) {
    for (char32_t c : to_u32(text))
        if (counts_as_letter(c)) return true;
    return false;
}

// Words of at least three letters: what a growing preview adds.
size_t counted_words(std::string_view text) {
    // Letters are counted, not characters: "see you at the docks" gives 4, as "at" is too short,
    // while "it's" counts with its three letters.
    size_t n = 0;
    for (std::string_view w : split_whitespace(text)) {
        size_t letters = 0;
        for (char32_t c : to_u32(w)) letters += counts_as_letter(c) ? 1 : 0;
        n += letters >= 3 ? 1 : 0;
    }
    return n;
}

// Removes trailing spaces, "." and "…"; true when something went.
bool strip_trailing_dots(std::string& s) {
    bool removed = false;
    // Loops because the endings can be mixed: "Wait. …" loses the "…", then the space, then the
    // dot. The "…" is three bytes in UTF-8 and has to go as a whole.
    for (;;) {
        if (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
        else if (s.ends_with(kEllipsis)) s.resize(s.size() - kEllipsis.size());
        else return removed;
        removed = true;
    }
}

// The text without its cut-off last word: a preview the game shortened with "…".
std::string cut_text(std::string_view text) {
    std::string s(text);
    // A text without such an ending is returned whole, so callers can compare or look it up as it
    // is.
    if (!strip_trailing_dots(s)) return std::string(text);
    const size_t space = s.rfind(' ');
    // "See you at the do…" becomes "See you at the"; a single word such as "Hel…" has no earlier
    // word to fall back on and stays as "Hel".
    return space == std::string::npos ? s : s.substr(0, space);
}

// The names "1", "2" and so on for the memory's icon places. Zero icons still give the one name
// "1".
std::vector<std::string> icon_names(size_t n) {
    std::vector<std::string> names;
    for (size_t k = 1; k <= std::max<size_t>(n, 1); ++k) names.push_back(std::to_string(k));
    return names;
}

// " {1}{2}…" for a translation that lost the icons' places.
void append_icon_slots(std::string& translation, size_t n) {
    // A single "{" anywhere counts as the places being there, so nothing is added twice. "Hallo"
    // with two icons becomes "Hallo {1}{2}".
    if (n == 0 || translation.find('{') != std::string::npos) return;
    translation += ' ';
    for (size_t k = 1; k <= n; ++k) translation += "{" + std::to_string(k) + "}";
}

// The pointer leads into the dictionary, so it may be used only while the dictionary's lock is
// held.
const std::string* menu_find(const MenuDictionary& menu, std::string_view text) {
    auto it = menu.translations.find(text);
    return it == menu.translations.end() ? nullptr : &it->second;
}

void send_menu_job(MenuQueue& q, std::string text) {
    // Copied into `asked` before the text is moved into the job below; the other way round would
    // record an emptied string.
    q.asked.insert(text);
    TranslationJob job;
    job.area = std::string(kMenuArea);
    job.en = std::move(text);
    job.seen_at = q.at;
    // Raised first, so each job sent from here gets a number of its own.
    job.job = ++q.job_counter;
    (void)q.jobs.send(std::move(job));  // a translator that has ended drops it
}

// Queues a text once; OCR variants of a queued text are not queued again.
void queue_near_text(MenuQueue& q, const std::string& text) {
    if (text.empty() || q.asked.contains(text)) return;
    for (const std::string& asked : q.asked)
        if (texts_nearly_equal(asked, text)) return;
    send_menu_job(q, text);
}

// For buttons and chat messages: a text that differs at all from those asked gets its own job.
void queue_exact_text(MenuQueue& q, const std::string& text) {
    if (text.empty() || q.asked.contains(text)) return;
    send_menu_job(q, text);
}

// A contact's stored message stands in for a near-equal reading of it; a
// reading that grew by more than one word takes its place.
void apply_contact_rule(ContactTexts& contacts, const std::string& name, const std::string& text,
                        std::optional<Candidate>& candidate) {
    // Three outcomes: the new reading is stored for the contact, the stored translation replaces
    // the candidate, or the candidate is left as it came. The last also covers a different message
    // that is neither reviewed nor long enough to be stored.
    auto it = contacts.find(name);
    if (candidate) {
        // With 3 counted words stored, an unreviewed reading needs at least 5 to take over (5 > 3
        // + 1). This keeps a contact's text from flickering between readings of similar length.
        if (candidate->reviewed || it == contacts.end() || counted_words(text) > counted_words(it->second.text) + 1) {
            contacts[name] = ContactText{text, candidate->text};
            return;
        }
    }
    if (it == contacts.end()) return;
    const ContactText& stored = it->second;
    bool same = texts_nearly_equal(stored.text, text);
    if (!same) {
        const std::set<std::string> a = word_set(stored.text), b = word_set(text);
        if (!a.empty() && !b.empty()) {
            // The same message if the shared words make up two thirds of the larger set. For sets
            // of 6 and 5 words, 4 in common are enough (12 >= 12) and 3 are not (9 < 12).
            size_t common = 0;
            for (const std::string& w : a) common += b.contains(w) ? 1 : 0;
            same = common * 3 >= 2 * std::max(a.size(), b.size());
        }
    }
    // Marked as not reviewed, whatever the stored text came from.
    if (same) candidate = Candidate{stored.translation, false};
}

// The translation of a phone entry that is no title, or none (the text is then queued).
std::optional<std::string> entry_translation(ItemLinks& links, TranslationMemory& m, const MenuDictionary& menu,
                                             const PhoneLine& e) {
    // Tries the sources from strongest to weakest: the memory's exact and partial hits, the
    // contact's stored message, the menu dictionary, then the dictionary without the cut-off last
    // word. What passes the letter check gets its icon places; otherwise the text is queued.
    const size_t n = e.emoji_boxes.size();
    // The icons are part of the exact key: "Hi" with two of them is looked up as "Hi ⟦1⟧ ⟦2⟧". The
    // other lookups use the bare text.
    std::string key = e.text;
    for (size_t k = 1; k <= n; ++k) key += " \u27E6" + std::to_string(k) + "\u27E7";

    std::optional<Candidate> exact, partial;
    if (auto x = memory_lookup(m, key, icon_names(n), {}))
        exact = Candidate{memory_entry_texts(x->segments), is_reviewed(x->source)};
    // Entries with a disk are contacts whose message may be a shortened preview, so a partial hit
    // is worth asking for unless a reviewed exact one exists.
    if (e.disk && (!exact || !exact->reviewed)) {
        if (auto y = memory_lookup_partial(m, e.text)) partial = Candidate{y->text, is_reviewed(y->source)};
    }
    // A reviewed partial hit beats an unreviewed exact one; otherwise exact comes before partial.
    std::optional<Candidate> candidate = partial && partial->reviewed ? partial : exact ? exact : partial;

    // The contacts' lock is taken inside the memory and dictionary locks, so code that holds it
    // must not wait for those two. Messages are kept per target language, so a language change
    // doesn't bring back old ones.
    if (e.name && e.disk)
        links.contacts.with([&](ContactTextMemory& all) {
            apply_contact_rule(all[links.target_lang], *e.name, e.text, candidate);
        });

    const std::string* full = menu_find(menu, e.text);
    // The dictionary has an answer for this text, but one without letters. Asking for the same
    // text again would be pointless, so the shortened text is queued below instead.
    const bool bad_full = full && !translation_keeps_letters(e.text, *full);
    if (!candidate) {
        if (full) {
            candidate = Candidate{*full};
        } else {
            // No exact entry: the first near-equal one is taken, at the cost of a walk through the
            // whole dictionary.
            for (const auto& [en, tr] : menu.translations)
                if (texts_nearly_equal(en, e.text)) {
                    candidate = Candidate{tr};
                    break;
                }
        }
    }
    // Applies to every source above, the contact's stored text included. A rejected candidate
    // still leaves the shortened text to try.
    if (candidate && !translation_keeps_letters(e.text, candidate->text)) candidate.reset();

    const std::string cut = cut_text(e.text);
    if (!candidate) {
        if (const std::string* shorter = menu_find(menu, cut); shorter && translation_keeps_letters(e.text, *shorter)) {
            // The translation's own ending makes way for one "…": "Bis morgen." is shown as "Bis
            // morgen…", as the original is cut off too.
            std::string t = *shorter;
            strip_trailing_dots(t);
            candidate = Candidate{t + std::string(kEllipsis)};
        }
    }
    if (!candidate) {
        queue_near_text(links.queue, bad_full ? cut : e.text);
        return std::nullopt;
    }
    append_icon_slots(candidate->text, n);
    return candidate->text;
}

std::optional<std::string> button_translation(ItemLinks& links, TranslationMemory& m, const MenuDictionary& menu,
                                              const std::string& text) {
    // The fixed button words come first and need neither the memory nor a job.
    if (auto word = find_button_word(text)) return word;
    if (auto hit = memory_lookup(m, text, {}, {})) {
        // The segments are joined without separators. If nothing but blanks is left, the search
        // goes on in the dictionary.
        std::string joined;
        for (const Segment& s : hit->segments) joined += s.text;
        joined = trim(joined);
        if (!joined.empty()) return joined;
    }
    if (const std::string* t = menu_find(menu, text)) return *t;
    queue_exact_text(links.queue, text);
    return std::nullopt;
}

std::optional<std::string> chat_translation(ItemLinks& links, TranslationMemory& m, const MenuDictionary& menu,
                                            const ChatPanelReading& msg) {
    // Like entry_translation, but without contacts and near matches, as a chat bubble is looked up
    // by its own text.
    const size_t n = msg.emoji_boxes.size();
    std::optional<MemoryHit> exact = memory_lookup(m, msg.text, icon_names(n), {});
    std::optional<std::string> candidate;
    if (exact) candidate = memory_entry_texts(exact->segments);

    // A copy without trailing blanks, used only to test for the ending; the lookups get the text
    // as it was read.
    std::string tail = msg.text;
    while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t' || tail.back() == '\n')) tail.pop_back();
    const bool cut_off = tail.size() > 2 && (tail.ends_with("...") || tail.ends_with(kEllipsis));
    if (cut_off && (!exact || !is_reviewed(exact->source))) {
        if (auto y = memory_lookup_partial(m, msg.text)) {
            std::string shown = cut_translation_to_prefix(y->text, msg.text, y->en);
            // An unreviewed partial hit fills a gap but doesn't displace an exact translation; a
            // reviewed one does.
            if (is_reviewed(y->source) || !exact) candidate = std::move(shown);
        }
    }

    // Runs of blanks and line breaks become one space, so "on my\nway" and "on my way" share a
    // dictionary entry and a job.
    std::string normal;
    for (std::string_view w : split_whitespace(msg.text)) {
        if (!normal.empty()) normal += ' ';
        normal.append(w);
    }
    if (!candidate) {
        if (const std::string* t = menu_find(menu, normal)) candidate = *t;
    }
    if (!candidate) {
        queue_exact_text(links.queue, normal);
        return std::nullopt;
    }
    append_icon_slots(*candidate, n);
    return candidate;
}

// Both locks the translations need, memory first.
template <class F>
void with_translation_locks(ItemLinks& links, F&& f) {
    // One fixed order keeps two threads from each holding one lock and waiting for the other,
    // provided other code that needs both takes them in the same order.
    links.memory.with([&](TranslationMemory& m) {
        links.live.menu_dictionary.with([&](const MenuDictionary& menu) { f(m, menu); });
    });
}

Json picture_or_null(const std::optional<std::string>& url) { return url ? Json(*url) : Json(nullptr); }

Json uv_json(PixelRect r, const std::optional<ScreenQuad>& placing) {
    auto uv = screen_uv(r, placing);
    return uv ? Json::array({(*uv)[0], (*uv)[1], (*uv)[2], (*uv)[3]}) : Json(nullptr);
}

OffsetBox offset_box(const LineOffsetBox& b) { return {b.dx, b.dy, b.w, b.h}; }
// Width and height are unsigned in the crop box, so a negative size is raised to 0 first; -1 would
// otherwise wrap to a huge number. Meant for crops with origin 0, 0.
OffsetBox absolute_box(PixelRect r) {
    return {r.x, r.y, static_cast<uint32_t>(std::max(r.w, 0)), static_cast<uint32_t>(std::max(r.h, 0))};
}

Json emoji_json(RgbaView picture, const std::vector<PixelRect>& icons) {
    Json out = Json::array();
    for (const PixelRect& r : icons)
        if (auto url = crop_png_data_url(picture, 0, 0, absolute_box(r), kIconCropHeight)) out.push_back(*url);
    return out;
}

Json name_json(std::string_view target, const std::optional<std::string>& name) {
    return name ? Json(speaker_name_in_language(target, *name)) : Json(nullptr);
}

std::optional<Json> entry_item(std::string_view target, const PhoneLine& e, const std::optional<std::string>& ar,
                               const ItemPictures& pics) {
    // Builds one of three shapes: a title with its name only, a contact still waiting for its
    // translation, or a full entry. Fields that depend on the shape are set after the early
    // returns.
    const RgbaView pic = pics.picture;
    Json item = {{"rect", fraction_rect_json(e.box, pic.width, pic.height)},
                 {"uv", uv_json(e.box, pics.placing)},
                 {"box_uv", e.panel ? uv_json(*e.panel, pics.placing) : Json(nullptr)},
                 {"fg", colour_text(e.style.fg)},
                 {"bg", colour_text(e.style.bg)}};
    std::optional<std::string> avatar;
    if (e.disk) avatar = crop_png_data_url(pic, e.box.x, e.box.y, {e.disk->dx, e.disk->dy, e.disk->size, e.disk->size},
                                           kAvatarCropHeight);
    item["avatar"] = picture_or_null(avatar);
    if (e.title) {
        item["title"] = true;
        item["ar"] = speaker_name_in_language(target, e.text);
        return item;
    }
    auto small = [&](const std::optional<LineOffsetBox>& b) {
        return b ? picture_or_null(crop_png_data_url(pic, e.box.x, e.box.y, offset_box(*b), kSmallCropHeight))
                 : Json(nullptr);
    };
    item["name"] = name_json(target, e.name);
    item["edge"] = e.style.edge ? Json(colour_text(*e.style.edge)) : Json(nullptr);
    item["badge"] = small(e.badge);
    // A contact without a translation gets an empty "ar" and no "pending" field, so the
    // untranslated message isn't put out as its text.
    if (!ar && e.disk && !e.text.empty()) {  // a contact of a list, its message not translated yet
        item["ar"] = "";
        return item;
    }
    // An entry without a disk shows its original text while it waits, marked as pending.
    const bool pending = !ar && !e.disk;
    // A pending entry with blank text has nothing to show, so no item is made.
    if (pending && trim(e.text).empty()) return std::nullopt;
    item["pending"] = pending;
    item["ar"] = ar ? *ar : e.disk ? std::string() : e.text;
    item["label"] = e.style.label;
    item["end"] = e.style.end;
    item["boxed"] = e.style.boxed;
    item["preview"] = small(e.preview);
    item["emoji"] = emoji_json(pic, e.emoji_boxes);
    return item;
}

// "VIEW COMMENTS" is looked up as "View Comments".
std::string hint_lookup_text(std::string_view text) {
    std::string out;
    size_t start = 0;
    for (;;) {
        // Words are cut at single spaces and the spaces are copied as they are, so a double space
        // stays double.
        const size_t space = text.find(' ', start);
        const std::string_view piece = text.substr(start, space == std::string_view::npos ? text.npos : space - start);
        if (!piece.empty()) {
            // Takes a whole character, not a byte, so a first letter such as "É" isn't split; the
            // rest is lowered from that byte length on.
            const std::string first = take_chars(piece, 1);
            out += first;
            out += to_lower(piece.substr(first.size()));
        }
        if (space == std::string_view::npos) return out;
        out += ' ';
        start = space + 1;
    }
}

std::string button_text(std::string t) {
    while (!t.empty() && (t.back() == '.' || t.back() == '!')) t.pop_back();
    // Button labels are shown without closing dots and exclamation marks: "Senden!" becomes
    // "Senden".
    return trim(t);
}

}  // namespace

std::optional<std::string> crop_png_data_url(RgbaView picture, int32_t origin_x, int32_t origin_y, OffsetBox box,
                                             uint32_t height) {
    // The box is counted from the origin: avatars and badges pass their entry's corner, absolute
    // rectangles pass 0, 0. A crop that can't be made gives no URL.
    auto png = crop_scale_rgba(picture, origin_x, origin_y, box, height);
    if (!png) return std::nullopt;
    return png_data_url(*png);
}

Json fraction_rect_json(PixelRect r, uint32_t width, uint32_t height) {
    // At least 1, so an empty picture doesn't divide by zero. As doubles they also prevent integer
    // division: x = 480 in a width of 1920 gives 0.25.
    const double w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
    return Json::array({r.x / w, r.y / h, r.w / w, r.h / h});
}

std::string colour_text(Rgb c) {
    // "#", six hex digits and the closing zero fill the eight bytes.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
    return buf;
}

std::optional<std::array<double, 4>> screen_uv(PixelRect r, const std::optional<ScreenQuad>& placing) {
    if (!placing) return std::nullopt;
    const ScreenQuad& q = *placing;
    // Averages opposite edges of the quad into an upright box. A screen from (100, 50) to (300,
    // 450) is 200 by 400, so a rectangle at (150, 150) of 100 by 40 becomes 0.25, 0.25, 0.5, 0.1.
    // Rectangles that reach past the screen give values outside 0 to 1.
    const double left = (q.tl.x + q.bl.x) / 2, top = (q.tl.y + q.tr.y) / 2;
    const double width = (q.tr.x + q.br.x) / 2 - left, height = (q.br.y + q.bl.y) / 2 - top;
    // Written as "not at least 8", so a NaN is refused along with screens that are too small or
    // turned inside out.
    if (!(width >= 8) || !(height >= 8)) return std::nullopt;
    return std::array<double, 4>{(r.x - left) / width, (r.y - top) / height, r.w / width, r.h / height};
}

std::optional<Json> sticker_entry(const std::optional<ScreenQuad>& placing, RgbaView picture, PixelRect box) {
    // The position is checked first, as a sticker that can't be placed needs no PNG.
    const auto uv = screen_uv(box, placing);
    if (!uv) return std::nullopt;
    auto png = crop_png_data_url(picture, 0, 0, absolute_box(box), kStickerCropHeight);
    if (!png) return std::nullopt;
    return Json{{"uv", Json::array({(*uv)[0], (*uv)[1], (*uv)[2], (*uv)[3]})}, {"png", std::move(*png)}};
}

Json collect_stickers(const std::optional<ScreenQuad>& placing, RgbaView picture, const std::vector<PixelRect>& boxes) {
    Json out = Json::array();
    // Stickers without a position or picture are left out, so the result can be shorter than
    // `boxes`.
    for (const PixelRect& r : boxes)
        if (auto entry = sticker_entry(placing, picture, r)) out.push_back(std::move(*entry));
    return out;
}

std::optional<std::string> first_box_png_url(const std::vector<PixelRect>& boxes, RgbaView picture) {
    // A box whose crop fails is passed over in favour of the next one.
    for (const PixelRect& r : boxes)
        if (auto url = crop_png_data_url(picture, 0, 0, absolute_box(r), kIconCropHeight)) return url;
    return std::nullopt;
}

std::set<std::string> word_set(std::string_view text) {
    std::set<std::string> out;
    // Has to be a named string that outlives the loop, because the words are views into it.
    const std::string lowered = to_lower(text);
    for (std::string_view w : split_whitespace(lowered)) {
        // Strips punctuation from both ends but keeps it inside a word: "Don't!" becomes "don't".
        std::u32string cs = to_u32(w);
        size_t a = 0, b = cs.size();
        while (a < b && !is_alphanumeric(cs[a])) ++a;
        while (b > a && !is_alphanumeric(cs[b - 1])) --b;
        std::string kept = to_utf8(std::u32string_view(cs).substr(a, b - a));
        // Counts bytes: a lone ASCII letter such as "a" is dropped, while a lone "é" takes two
        // bytes and stays. Words made up of punctuation are empty by now and go too.
        if (kept.size() >= 2) out.insert(std::move(kept));
    }
    return out;
}

bool translation_keeps_letters(std::string_view en, std::string_view translation) {
    // A text without letters, such as "5:30", accepts any translation, even an empty one.
    if (!has_letter(en)) return true;
    for (char32_t c : to_u32(translation)) {
        // Icon places and digits prove nothing: "{1} 20" is rejected as a translation of "Hello".
        if (c == '{' || c == '}' || is_numeric(c)) continue;
        if (counts_as_letter(c)) return true;
    }
    return false;
}

std::vector<Json> phone_piece_items(ItemLinks& links, const std::vector<PhoneLine>& entries,
                                    const ItemPictures& pictures) {
    // Matched to the entries by index. Titles keep an empty slot, as entry_item translates them as
    // names.
    std::vector<std::optional<std::string>> translations(entries.size());
    with_translation_locks(links, [&](TranslationMemory& m, const MenuDictionary& menu) {
        for (size_t i = 0; i < entries.size(); ++i)
            if (!entries[i].title) translations[i] = entry_translation(links, m, menu, entries[i]);
    });
    std::vector<Json> items;
    for (size_t i = 0; i < entries.size(); ++i)
        if (auto item = entry_item(links.target_lang, entries[i], translations[i], pictures))
            items.push_back(std::move(*item));
    return items;
}

std::vector<Json> phone_button_items(ItemLinks& links, const std::vector<PromptLine>& hints, RgbaView frame) {
    std::vector<std::optional<std::string>> translations(hints.size());
    with_translation_locks(links, [&](TranslationMemory& m, const MenuDictionary& menu) {
        for (size_t i = 0; i < hints.size(); ++i)
            translations[i] = button_translation(links, m, menu, hint_lookup_text(hints[i].text));
    });
    std::vector<Json> items;
    for (size_t i = 0; i < hints.size(); ++i) {
        // A hint without a translation is left out rather than shown in English; its text is
        // already queued.
        if (!translations[i]) continue;
        const PromptLine& h = hints[i];
        const PixelRect rect{static_cast<int>(h.x), static_cast<int>(h.y), static_cast<int>(h.w),
                             static_cast<int>(h.h)};
        // Both stay null unless a box near the hint is found and its crop works, so the icon and
        // its rectangle come as a pair.
        Json icon = nullptr, icon_rect = nullptr;
        if (auto box = scan_rows_near_box(frame, rect)) {
            if (auto url = crop_png_data_url(frame, 0, 0, absolute_box(*box), kIconCropHeight)) {
                icon = *url;
                icon_rect = fraction_rect_json(*box, frame.width, frame.height);
            }
        }
        // "en" keeps the hint as it was read, not the form used for the lookup.
        items.push_back({{"rect", fraction_rect_json(rect, frame.width, frame.height)},
                         {"en", h.text},
                         {"ar", button_text(*translations[i])},
                         {"icon", std::move(icon)},
                         {"icon_rect", std::move(icon_rect)}});
    }
    return items;
}

std::optional<Json> bubble_message_json(ItemLinks& links, const ChatPanelReading& message, RgbaView frame) {
    std::optional<std::string> ar;
    with_translation_locks(links, [&](TranslationMemory& m, const MenuDictionary& menu) {
        ar = chat_translation(links, m, menu, message);
    });
    // Without a translation there is no bubble yet; this return also saves the crops below.
    if (!ar) return std::nullopt;
    auto crop = [&](const std::optional<PixelRect>& r, uint32_t height) {
        return r ? picture_or_null(crop_png_data_url(frame, 0, 0, absolute_box(*r), height)) : Json(nullptr);
    };
    return Json{{"rect", fraction_rect_json(message.panel, frame.width, frame.height)},
                {"name", name_json(links.target_lang, message.name)},
                {"ar", *ar},
                {"bg", colour_text(message.background)},
                {"fg", colour_text(message.text_color)},
                {"name_fg", colour_text(message.name_color)},
                {"avatar", crop(message.avatar, kAvatarCropHeight)},
                {"badge", crop(message.badge, kSmallCropHeight)},
                {"emoji", emoji_json(frame, message.emoji_boxes)}};
}

}  // namespace quorin
