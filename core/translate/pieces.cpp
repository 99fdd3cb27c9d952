/*
 * Colours a plain translation by finding where each highlight's words ended up, and shortens a
 * translation to match partly visible English. Each highlight becomes a list of word keys, taken
 * from the state's piece cache or from one service call, and those keys then drive the splitting
 * of the unstyled segments. The two public functions don't depend on each other.
 */
#include "core/translate/pieces.h"

#include "core/base/unicode.h"
#include "core/translate/llm_text.h"
#include "core/translate/services.h"
#include "core/translate/text_util.h"

namespace quorin {

namespace {

// Icon styles don't count as colours, so a translation holding only icons and plain text still
// goes on to be coloured.
bool carries_colours(const std::vector<Segment>& segments) {
    for (const Segment& s : segments)
        if (s.style && !s.style->starts_with("icon:")) return true;
    return false;
}


// Removes trailing characters of the set (given as code points).
void strip_trailing(std::u32string& s, std::u32string_view set) {
    while (!s.empty() && set.find(s.back()) != std::u32string_view::npos) s.pop_back();
}

}  // namespace

std::vector<Segment> translate_pieces(TranslatorState& state, const Config& settings, std::vector<Segment> translation,
                                      const std::vector<Highlight>& highlights, const StatusCallback& status) {
    if (carries_colours(translation) || highlights.empty() || settings.engine == "claude" ||
        settings.engine == "openai")
        return translation;

    std::vector<HighlightKeys> markers;
    for (const Highlight& h : highlights) {
        std::string piece = translate_detail::strip_edge_punctuation(h.text);
        if (piece.empty()) continue;
        std::string key = to_lower(piece);
        auto it = state.piece_cache.find(key);
        if (it == state.piece_cache.end()) {
            // The piece is asked for bare and with an article, and also as first written if
            // punctuation was cut off. The keys of all the answers are pooled, since the
            // translated form may differ between them.
            std::vector<std::string> batch{piece, "the " + piece};
            if (h.text != piece) batch.push_back(h.text);
            Result<std::vector<std::string>> r = call_text_service(state, settings, batch, status);
            // A failed call gives up the colouring, but pieces stored by earlier rounds stay in
            // the cache.
            if (!r) return translation;
            std::vector<std::string> entry;
            for (const std::string& t : *r) {
                std::vector<std::string> keys = word_keys_of_text(t);
                entry.insert(entry.end(), keys.begin(), keys.end());
            }
            it = state.piece_cache.emplace(std::move(key), std::move(entry)).first;
        }
        if (!it->second.empty()) markers.push_back(HighlightKeys{it->second, h.colour});
    }
    if (markers.empty()) return translation;

    std::vector<Segment> out;
    for (Segment& seg : translation) {
        if (seg.style || trim(seg.text).empty()) {
            out.push_back(std::move(seg));
            continue;
        }
        std::u32string chars = to_u32(seg.text);
        if (is_whitespace(chars.front())) out.push_back(Segment{" ", std::nullopt});
        for (Segment& s : split_at_markers(seg.text, markers)) out.push_back(std::move(s));
        if (is_whitespace(chars.back())) out.push_back(Segment{" ", std::nullopt});
    }
    return out;
}

std::string cut_translation_to_prefix(std::string_view translated, std::string_view visible_prefix,
                                      std::string_view english) {
    std::u32string prefix = to_u32(visible_prefix);
    strip_trailing(prefix, U" .\u2026");
    size_t a = prefix.size();
    size_t b = english.empty() ? 1 : char_count(english);
    if (a >= b) return std::string(translated);
    size_t n = char_count(translated);
    // Lengths count characters, not bytes. With 10 of 20 English characters visible and a
    // translation of 30, c is 15, and words are added while the result stays within 17.
    size_t c = a * n / b;

    std::u32string out;
    for (std::string_view word : split_whitespace(translated)) {
        std::u32string w = to_u32(word);
        // The first word goes in whatever its length, even when c is 0.
        if (out.empty()) {
            out = w;
            continue;
        }
        if (out.size() + 1 + w.size() > c + 2) break;
        out += U' ';
        out += w;
    }
    strip_trailing(out, U",.!?\u060C\u061F");
    return to_utf8(out) + "\u2026";
}

}  // namespace quorin
