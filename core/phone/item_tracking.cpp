/*
 * Pairs each reading, in the order given, with the closest unclaimed line remembered from earlier
 * frames. Positions are compared relative to the phone screen's corner, so a screen that moves
 * within the frame doesn't break the match, and texts are compared by edit distance. A pair
 * settles which text and disk to keep, an unpaired reading is stored as new, and remembered lines
 * left without a partner are carried into the result for a short while. The remembered vector is
 * the state between calls, so the caller must pass the same one back each frame.
 */
#include "core/phone/item_tracking.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "core/base/unicode.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;

// A line missed for less than this is still shown. From then until the second limit it is hidden
// but can still be paired, so a late return gets back its kept text and disk.
constexpr auto kShownFor = milliseconds(600);
constexpr auto kKeptFor = milliseconds(2400);

// Spaces and punctuation are dropped, so frames that differ in those alone give equal keys.
std::u32string match_key(std::string_view text) {
    std::u32string out;
    for (char32_t c : to_u32(to_lower(text)))
        if (is_alphanumeric(c)) out += c;
    return out;
}

std::u32string full_key(const PhoneLine& l) { return match_key(l.name.value_or("") + " " + l.text); }
std::u32string text_key(const PhoneLine& l) { return match_key(l.text); }

// At most 40 % of the longer key differs, counted in characters.
bool similar(const std::u32string& a, const std::u32string& b) {
    // Two empty keys have distance 0 and would pass the test below, pairing unrelated lines made
    // of punctuation alone.
    if (a.empty()) return false;
    // Keys of 10 and 8 characters match with up to 4 edits, since 10 * 4 <= 4 * 10, but not with
    // 5.
    return 10 * edit_distance(a, b) <= 4 * std::max(a.size(), b.size());
}

bool keys_match(const PhoneLine& r, const PhoneLine& n) {
    if (similar(full_key(r), full_key(n))) return true;
    // A name read in one frame and missed in the other can spoil the full key, so between two
    // lines with disks the text alone may decide. With both names known this way is closed, and
    // equal texts don't join two contacts.
    return r.disk && n.disk && (!r.name || !n.name) && similar(text_key(r), text_key(n));
}

Clock::Duration elapsed(Clock::TimePoint now, Clock::TimePoint then) {
    return now > then ? now - then : Clock::Duration::zero();
}

bool is_upper_letter(char32_t c) { return (c >= U'A' && c <= U'Z') || is_upper(c); }
bool is_lower_letter(char32_t c) { return (c >= U'a' && c <= U'z') || is_lower(c); }

int32_t score_word(const std::u32string& w) {
    const bool foreign = std::any_of(w.begin(), w.end(), [](char32_t c) { return c >= 0xAA && is_letter(c); });
    if (foreign) return -2;
    const bool digit = std::any_of(w.begin(), w.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
    const bool letter = std::any_of(w.begin(), w.end(), is_letter);
    if (digit && letter) return -2;
    if (w.size() == 1) return 1;
    // "heLlo" is marked down for the capital after a small letter, while "HELLO" and "Hello" pass.
    for (size_t i = 1; i < w.size(); ++i)
        if (is_upper_letter(w[i]) && is_lower_letter(w[i - 1])) return -2;
    return 1;
}

}  // namespace

int32_t word_shape_score(std::string_view text) {
    int32_t score = 0;
    for (std::string_view piece : split_whitespace(text)) {
        std::u32string w = to_u32(piece);
        size_t a = 0, b = w.size();
        while (a < b && !is_alphanumeric(w[a])) ++a;
        while (b > a && !is_alphanumeric(w[b - 1])) --b;
        if (a == b) continue;
        score += score_word(w.substr(a, b - a));
    }
    return score;
}

std::vector<PhoneLine> track_phone_items(std::vector<TrackedPhoneItem>& remembered, std::vector<PhoneLine> lines,
                                         ScreenOrigin origin, Clock::TimePoint now) {
    // Runs parallel to `remembered`, so a push to one needs a push to the other. New lines enter
    // as paired, which keeps later readings of this frame from claiming them and the carry loop
    // from showing them twice.
    std::vector<bool> paired(remembered.size(), false);
    std::vector<PhoneLine> result;
    result.reserve(lines.size());

    for (PhoneLine& n : lines) {
        const int32_t px = n.box.x - origin.x, py = n.box.y - origin.y;
        std::optional<size_t> best;
        int64_t best_dy = 0;
        for (size_t i = 0; i < remembered.size(); ++i) {
            const TrackedPhoneItem& r = remembered[i];
            if (paired[i]) continue;
            // Sideways movement is limited, but vertical distance merely ranks the candidates, so
            // a line in a scrolled list can still find its partner.
            if (std::abs(static_cast<int64_t>(r.offset_x) - px) > 30) continue;
            if (r.line.title != n.title) continue;
            if (!keys_match(r.line, n)) continue;
            const int64_t dy = std::abs(static_cast<int64_t>(r.offset_y) - py);
            if (!best || dy < best_dy) {
                best = i;
                best_dy = dy;
            }
        }

        if (!best) {
            // The copy into memory has to come before the move into the result, or an emptied line
            // would be remembered.
            remembered.push_back({n, now, px, py, static_cast<uint32_t>(n.box.w), static_cast<uint32_t>(n.box.h)});
            paired.push_back(true);
            result.push_back(std::move(n));
            continue;
        }

        paired[*best] = true;
        TrackedPhoneItem& r = remembered[*best];
        r.offset_x = px;
        r.offset_y = py;
        r.w = static_cast<uint32_t>(n.box.w);
        r.h = static_cast<uint32_t>(n.box.h);
        r.seen = now;
        // A reading that lost the contact picture never replaces one that has it.
        const bool better_text = word_shape_score(n.text) > word_shape_score(r.line.text) + 1;
        // A text must lead by at least 2 points, so small differences don't make it flip between
        // frames. "He110 there" scores -1 and gives way to "Hello there" with 2.
        if ((!r.line.disk || n.disk) && (better_text || (n.disk && !r.line.disk))) r.line = n;
        if (!r.line.name && n.name && n.disk) r.line.name = n.name;
        if (n.preview) r.line.preview = n.preview;

        if (!n.disk && r.line.disk) {
            PhoneLine merged = r.line;
            merged.box = n.box;
            merged.style.edge = n.style.edge;
            result.push_back(std::move(merged));
        } else {
            // Here the place, style and disk come from this frame and the wording from memory; in
            // the branch above nearly everything comes from memory.
            PhoneLine merged = std::move(n);
            merged.text = r.line.text;
            merged.name = r.line.name;
            merged.head_and_body = r.line.head_and_body;
            merged.title = r.line.title;
            merged.preview = r.line.preview;
            result.push_back(std::move(merged));
        }
    }

    // Taken before lines are carried, so a carried line is tested against this frame's readings
    // and not against other carried ones.
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const PhoneLine& l : result) spans.emplace_back(l.box.y, static_cast<int64_t>(l.box.y) + l.box.h);

    for (size_t i = 0; i < remembered.size(); ++i) {
        const TrackedPhoneItem& r = remembered[i];
        if (paired[i] || elapsed(now, r.seen) >= kShownFor) continue;
        const int64_t x = std::max<int64_t>(static_cast<int64_t>(r.offset_x) + origin.x, 0);
        const int64_t y = std::max<int64_t>(static_cast<int64_t>(r.offset_y) + origin.y, 0);
        const int64_t end = y + r.h;
        const bool covered =
            std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return y < s.second && s.first < end; });
        if (covered) continue;
        PhoneLine carried = r.line;
        carried.box = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(r.w), static_cast<int>(r.h)};
        result.push_back(std::move(carried));
    }

    // Forgetting has to wait until the loop above is done, because `paired` refers to lines by
    // their index.
    std::erase_if(remembered, [&](const TrackedPhoneItem& r) { return elapsed(now, r.seen) >= kKeptFor; });
    std::stable_sort(result.begin(), result.end(), [](const PhoneLine& a, const PhoneLine& b) { return a.box.y < b.box.y; });
    return result;
}

}  // namespace quorin
