/*
 * Gives each line of a new message a slot number that stays the same while its text stays
 * recognisable. match_lines turns texts into comparison keys, places lines on existing slots in
 * two passes, ages the slots left over and appends slots for new lines. The SlotList carries texts
 * and leaving times from call to call. The order of steps matters: ageing must see the finished
 * placement, and new slots are added after the trimming.
 */
#include "core/engine/line_matching.h"

#include "core/base/unicode.h"
#include "core/ocr/english.h"

namespace quorin {

namespace {

bool is_ascii_alnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

bool keys_match(const std::u32string& line, const std::u32string& slot) {
    // A line of punctuation alone has an empty key and matches nothing, so it gets a new slot each
    // time.
    if (line.empty() || slot.empty()) return false;
    if (line == slot) return true;
    const std::string a = to_utf8(line), b = to_utf8(slot);
    if (texts_nearly_equal(a, b)) return true;
    // A line being typed out or cut off: the shorter key against the start of the longer.
    const bool slot_shorter = slot.size() <= line.size();
    const std::u32string& shorter = slot_shorter ? slot : line;
    const std::u32string& longer = slot_shorter ? line : slot;
    // Below 8 characters a common beginning proves too little. "getinthe" does match
    // "getinthecar", by its first 8.
    if (shorter.size() < 8) return false;
    return texts_nearly_equal(to_utf8(shorter), to_utf8(std::u32string_view(longer).substr(0, shorter.size())));
}

// Less than 1.5 s since the line left; a time in the future counts as just now.
bool gone_recently(Clock::TimePoint gone_at, Clock::TimePoint now) { return now < gone_at + kSlotMemory; }

}  // namespace

// "Get in, VIZOR!" becomes "getinvizor".
std::string line_match_key(std::string_view text) {
    std::u32string out;
    for (char32_t c : to_u32(to_lower(text)))
        if (is_ascii_alnum(c) || (c >= 0xAA && is_letter(c)) || (c >= 0xB2 && is_numeric(c))) out.push_back(c);
    return to_utf8(out);
}

SlotMatch match_lines(SlotList& list, const std::vector<std::string>& lines, Clock::TimePoint now) {
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<std::u32string> line_keys;
    line_keys.reserve(lines.size());
    for (const std::string& l : lines) line_keys.push_back(to_u32(line_match_key(l)));

    std::vector<bool> taken(list.slots.size(), false);
    std::vector<size_t> placed(lines.size(), kNone);
    bool any_placed = false;
    // Lines on screen are placed first; only the second pass may take a slot whose line just left,
    // so a gone slot cannot win over a visible one.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (placed[i] != kNone) continue;
            for (size_t s = 0; s < list.slots.size(); ++s) {
                const Slot& slot = list.slots[s];
                if (taken[s] || !slot.text) continue;
                const bool present = !slot.gone_at;
                if (!(present || (pass == 1 && gone_recently(*slot.gone_at, now)))) continue;
                if (!keys_match(line_keys[i], to_u32(line_match_key(*slot.text)))) continue;
                taken[s] = true;
                placed[i] = s;
                any_placed = true;
                break;
            }
        }
    }

    if (list.run == 0 || lines.empty() || !any_placed) {
        list.slots.clear();
        taken.clear();
        placed.assign(lines.size(), kNone);
        ++list.run;
    }

    for (size_t s = 0; s < list.slots.size(); ++s) {
        Slot& slot = list.slots[s];
        if (taken[s] || !slot.text) continue;
        if (!slot.gone_at) {
            slot.gone_at = now;
        } else if (!gone_recently(*slot.gone_at, now)) {
            // Only the contents go: a free slot in the middle stays, because removing it would
            // shift the numbers after it.
            slot.text.reset();
            slot.gone_at.reset();
        }
    }
    while (!list.slots.empty() && !list.slots.back().text) list.slots.pop_back();

    SlotMatch out;
    out.run = list.run;
    out.slots.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t s = placed[i];
        if (s == kNone) {
            // New lines go to the end; free places in the middle are not reused.
            s = list.slots.size();
            list.slots.push_back(Slot{});
        }
        list.slots[s].text = lines[i];
        list.slots[s].gone_at.reset();
        out.slots.push_back(static_cast<uint32_t>(s));
    }
    return out;
}

}  // namespace quorin
