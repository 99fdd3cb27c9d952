/*
 * Finds remembered translations for a line of text and stores new ones. A line is first reduced to
 * a key; look-up tries that key as it is, then the cached results of earlier fuzzy searches, then
 * candidates gathered from the word index and compared by similarity. When the entry found has
 * another key, the line's numbers are carried into its markup, which is then rebuilt into segments
 * with the caller's icons and styles. A search writes to the memory's scratch buffers and fuzzy
 * cache, so even a query needs exclusive access.
 */
#include "core/memory/lookup.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/base/unicode.h"
#include "core/memory/similarity.h"

namespace quorin {
namespace {

constexpr std::string_view kOpen = "\u27E6";   // ⟦
constexpr std::string_view kClose = "\u27E7";  // ⟧
constexpr size_t kFuzzyCacheLimit = 2047;
// Upper bound on the candidates that one fuzzy search goes on to compare.
constexpr size_t kMaxDistances = 600;

// Decodes the character at i and moves i behind it. Malformed bytes come back as U+FFFD and still
// move i on, so loops built on this end. i must be below the size of s.
char32_t next_char(std::string_view s, size_t& i) {
    UChar32 c;
    int32_t at = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), at, static_cast<int32_t>(s.size()), c);
    i = static_cast<size_t>(at);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// The mirror of next_char: moves i back to the start of the character before it and returns that
// character. i must be above 0.
char32_t prev_char(std::string_view s, size_t& i) {
    UChar32 c;
    int32_t at = static_cast<int32_t>(i);
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, at, c);
    i = static_cast<size_t>(at);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool alnum(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return is_alphanumeric(c);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Value of an ASCII, Arabic-Indic or Extended Arabic-Indic digit, else -1.
int digit_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= 0x0660 && c <= 0x0669) return static_cast<int>(c - 0x0660);
    if (c >= 0x06F0 && c <= 0x06F9) return static_cast<int>(c - 0x06F0);
    return -1;
}

// "{" digits "}"
bool is_curly_placeholder(std::string_view w) {
    // The size check demands at least one digit; without it all_of would accept "{}", being true
    // for an empty range.
    if (w.size() < 3 || w.front() != '{' || w.back() != '}') return false;
    return std::all_of(w.begin() + 1, w.end() - 1, is_ascii_digit);
}

// Trims, from both ends, characters that are neither alphanumeric nor ⟦ ⟧.
std::string_view trim_keep_placeholder_brackets(std::string_view w) {
    auto keep = [](char32_t c) { return alnum(c) || c == 0x27E6 || c == 0x27E7; };
    size_t start = 0;
    while (start < w.size()) {
        size_t next = start;
        if (keep(next_char(w, next))) break;
        start = next;
    }
    size_t end = w.size();
    while (end > start) {
        size_t prev = end;
        if (keep(prev_char(w, prev))) break;
        end = prev;
    }
    return w.substr(start, end - start);
}

std::string lower_word(std::string_view w) {
    // Pure ASCII words are lowered byte by byte and do without the Unicode conversion.
    if (std::all_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(w);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    return to_lower(w);
}

// An unsigned decimal number with at most one leading "+".
std::optional<size_t> read_slot_number(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || !std::all_of(s.begin(), s.end(), is_ascii_digit)) return std::nullopt;
    size_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // A number too large for size_t makes from_chars report an error, so the slot counts as
    // unreadable instead of wrapping round to another number.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return n;
}

void append_escaped(std::string& out, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '{') {
            out += "{{";
            continue;
        }
        // "<" is doubled only where it could open or close a run: "a < b" stays as it is, "<cat"
        // becomes "<<cat". A text "<<c" becomes "<<<c", which reads back as a plain "<" followed
        // by the escaped "<c".
        if (c == '<' && (text.substr(i + 1).starts_with("c") || text.substr(i + 1).starts_with("/c"))) out += '<';
        out += c;
    }
}

// The escapes of append_escaped at position i: how many bytes, and what they stand for.
size_t escape_at(std::string_view mk, size_t i, std::string& out) {
    // Answers 0 and leaves out untouched when no escape starts here. Callers must ask this before
    // they look for tags, or "{{" would be taken for the start of a slot.
    if (mk[i] != '{' && mk[i] != '<') return 0;
    std::string_view rest = mk.substr(i);
    if (rest.starts_with("{{")) {
        out += '{';
        return 2;
    }
    if (rest.starts_with("<<c")) {
        out += "<c";
        return 3;
    }
    if (rest.starts_with("<</c")) {
        out += "</c";
        return 4;
    }
    return 0;
}

// Similarity is measured without spaces, so "good bye" and "goodbye" compare as equal. The caller
// passes the buffer in, which lets a search reuse its storage from one candidate to the next.
void without_spaces(std::string_view key, std::u32string& out) {
    out.clear();
    if (std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char c : key) {
            if (c != ' ') out.push_back(static_cast<char32_t>(c));
        }
        return;
    }
    size_t i = 0;
    while (i < key.size()) {
        char32_t c = next_char(key, i);
        if (c != U' ') out.push_back(c);
    }
}

std::u32string without_spaces(std::string_view key) {
    std::u32string out;
    without_spaces(key, out);
    return out;
}

std::string ascii_digits(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t at = i;
        char32_t c = next_char(text, i);
        int v = digit_value(c);
        // Other characters are copied as their original bytes, not as the decoded character, so
        // malformed input passes through unchanged. "٣.٥" becomes "3.5".
        if (v >= 0 && c >= 0x80) out += static_cast<char>('0' + v);
        else out.append(text.substr(at, i - at));
    }
    return out;
}

// Finds marks such as "~5~" or "~2nd~": one to four ASCII letters or digits, the first a digit,
// between two tildes. The spans include both tildes.
std::vector<NumberRun> number_slot_spans(std::string_view ar) {
    std::vector<NumberRun> spans;
    size_t pos = ar.find('~');
    while (pos != std::string_view::npos) {
        size_t next = ar.find('~', pos + 1);
        if (next == std::string_view::npos) break;
        std::string_view body = ar.substr(pos + 1, next - pos - 1);
        bool span = !body.empty() && body.size() <= 4 && is_ascii_digit(body.front()) &&
                    std::all_of(body.begin(), body.end(), [](char c) {
                        return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                    });
        if (span) {
            spans.push_back({pos, next + 1});
            pos = ar.find('~', next + 1);
        } else {
            // A tilde that closed no valid mark may still open the next one: in "~a~5~" the body
            // "a" fails, and the search goes on from the second tilde and finds "~5~".
            pos = next;
        }
    }
    return spans;
}

// The translation of a fuzzy match with the line's numbers carried over, or
// nothing when the numbers do not line up.
std::optional<std::string> carry_numbers(const std::string& ar, std::string_view line) {
    std::vector<NumberRun> spans = number_slot_spans(ar);
    std::vector<NumberRun> ranges;
    for (const NumberRun& r : find_number_runs(ar)) {
        // Digits inside a tilde mark are already covered by its span; listed again they would
        // count one number twice and upset the comparison of sizes below.
        bool inside = std::any_of(spans.begin(), spans.end(),
                                  [&](const NumberRun& s) { return s.start <= r.start && s.end >= r.end; });
        if (!inside) ranges.push_back(r);
    }
    ranges.insert(ranges.end(), spans.begin(), spans.end());
    // The spans were appended behind the plain runs, but the comparison below pairs the numbers by
    // position in the text.
    std::sort(ranges.begin(), ranges.end(),
              [](const NumberRun& a, const NumberRun& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    std::vector<NumberRun> numbers = find_number_runs(line);

    auto text_of = [](std::string_view s, const NumberRun& r) { return ascii_digits(s.substr(r.start, r.end - r.start)); };
    // Equal numbers in equal order need no change, and neither do two texts without numbers. Both
    // sides are compared in ASCII digits, so "٥" equals "5".
    if (ranges.size() == numbers.size()) {
        bool same = true;
        for (size_t i = 0; i < ranges.size() && same; ++i) same = text_of(ar, ranges[i]) == text_of(line, numbers[i]);
        if (same) return ar;
    }
    // With one number on each side there is no doubt which replaces which: "5 min" for a line
    // holding 10 becomes "10 min", and a tilde mark is replaced together with its tildes. Several
    // differing numbers give nothing, since nothing here tells which belongs where.
    if (ranges.size() == 1 && numbers.size() == 1) {
        const NumberRun& r = ranges[0];
        return ar.substr(0, r.start) + text_of(line, numbers[0]) + ar.substr(r.end);
    }
    return std::nullopt;
}

}  // namespace

std::string memory_key(std::string_view line) {
    std::string spaced;
    spaced.reserve(line.size() + 8);
    size_t i = 0;
    while (i < line.size()) {
        // Numbered placeholders get spaces around them, so that they split off as words of their
        // own: "Take{3}Gold!" becomes "Take {3} Gold!" and ends as the key "take {1} gold".
        const bool curly = line[i] == '{';
        if (curly || line.substr(i).starts_with(kOpen)) {
            size_t digits = i + (curly ? 1 : kOpen.size());
            size_t d = digits;
            while (d < line.size() && is_ascii_digit(line[d])) ++d;
            std::string_view closer = curly ? std::string_view("}") : kClose;
            if (d > digits && line.substr(d).starts_with(closer)) {
                size_t end = d + closer.size();
                spaced += ' ';
                spaced.append(line.substr(i, end - i));
                spaced += ' ';
                i = end;
                continue;
            }
        }
        spaced += line[i++];
    }

    std::string key;
    int placeholders = 0;
    auto add = [&](std::string_view w) {
        if (!key.empty()) key += ' ';
        key.append(w);
    };
    for (std::string_view word : split_whitespace(spaced)) {
        bool placeholder = is_curly_placeholder(word);
        if (!placeholder) {
            std::string_view t = trim_keep_placeholder_brackets(word);
            // This also accepts a bracketed word that is not a number, with punctuation around it:
            // "⟦gold⟧," trims to "⟦gold⟧" and counts as a placeholder.
            placeholder = t.starts_with(kOpen) && t.ends_with(kClose);
        }
        if (placeholder) {
            // Placeholders are renumbered in line order whatever number they carried, so lines
            // that differ only in those numbers share a key.
            add("{" + std::to_string(++placeholders) + "}");
            continue;
        }
        std::string lowered = lower_word(word);
        std::string kept;
        size_t j = 0;
        while (j < lowered.size()) {
            size_t at = j;
            char32_t c = next_char(lowered, j);
            // Dropped characters do not split the word: "well-known" becomes "wellknown". Braces
            // are dropped here too, so a "{" in a finished key stands for a placeholder, which the
            // fuzzy search and the partial look-up rely on.
            if (c == U'\'' || alnum(c)) kept.append(lowered, at, j - at);
        }
        if (!kept.empty()) add(kept);
    }
    return key;
}

std::vector<NumberRun> find_number_runs(std::string_view text) {
    std::vector<NumberRun> runs;
    size_t i = 0;
    while (i < text.size()) {
        size_t start = i;
        if (digit_value(next_char(text, i)) < 0) continue;
        size_t end = i;
        for (;;) {
            size_t j = end;
            if (j >= text.size()) break;
            char32_t c = next_char(text, j);
            if (digit_value(c) >= 0) {
                end = j;
                continue;
            }
            // A separator joins the run only when a digit follows it: "1,234.5" is one run, "3."
            // ends before the dot, and "1..2" gives two runs.
            if ((c == U',' || c == U'.' || c == U':') && j < text.size()) {
                size_t k = j;
                if (digit_value(next_char(text, k)) >= 0) {
                    end = k;
                    continue;
                }
            }
            break;
        }
        runs.push_back({start, end});
        i = end;
    }
    return runs;
}

// Icons and styled runs are counted separately: an icon, a styled "a" and another icon give
// "{1}<c1>a</c1>{2}". Icon names and styles are not stored; fill_number_slots takes them from the
// line being shown.
std::string memory_markup(const std::vector<Segment>& segments) {
    std::string out;
    int icons = 0, runs = 0;
    for (const Segment& s : segments) {
        if (!s.style) {
            append_escaped(out, s.text);
        } else if (s.style->starts_with("icon:")) {
            out += "{" + std::to_string(++icons) + "}";
        } else {
            std::string n = std::to_string(++runs);
            out += "<c" + n + ">";
            append_escaped(out, s.text);
            out += "</c" + n + ">";
        }
    }
    return out;
}

std::vector<Segment> fill_number_slots(std::string_view mk, const std::vector<std::string>& icons,
                                       const std::vector<Segment>& styled) {
    std::vector<Segment> out;
    std::string plain;
    // Plain text collects until something else comes; it has to be pushed before that segment, or
    // the segments would change their order.
    auto flush = [&] {
        if (!plain.empty()) out.push_back({std::move(plain), std::nullopt});
        plain.clear();
    };
    // Gives up on a tag that is not closed: what was read so far stays, and the remainder from the
    // tag on becomes one plain segment with its escapes left as written.
    auto rest_as_text = [&](size_t from) {
        flush();
        out.push_back({std::string(mk.substr(from)), std::nullopt});
        return out;
    };
    size_t i = 0;
    while (i < mk.size()) {
        if (size_t n = escape_at(mk, i, plain)) {
            i += n;
            continue;
        }
        if (mk[i] == '{') {
            size_t close = mk.find('}', i + 1);
            if (close == std::string_view::npos) return rest_as_text(i);
            flush();
            std::optional<size_t> n = read_slot_number(mk.substr(i + 1, close - i - 1));
            // A slot whose number is unreadable or beyond the icons is dropped without a trace:
            // with two icons, "{5}" yields nothing.
            if (n && *n >= 1 && *n <= icons.size()) out.push_back({"", "icon:" + icons[*n - 1]});
            i = close + 1;
            continue;
        }
        if (mk.substr(i).starts_with("<c")) {
            size_t gt = mk.find('>', i + 2);
            if (gt == std::string_view::npos) return rest_as_text(i);
            std::string_view label = mk.substr(i + 2, gt - i - 2);
            // The closing tag must repeat the opening label, so a "</c2>" inside "<c1>…</c1>" is
            // ordinary text. Slots within a run are not filled either; only escapes are undone
            // there.
            const std::string closer = "</c" + std::string(label) + ">";
            std::string text;
            size_t j = gt + 1;
            bool closed = false;
            while (j < mk.size()) {
                if (mk.substr(j).starts_with(closer)) {
                    closed = true;
                    break;
                }
                if (size_t n = escape_at(mk, j, text)) {
                    j += n;
                    continue;
                }
                text += mk[j++];
            }
            if (!closed) return rest_as_text(i);
            flush();
            std::optional<size_t> n = read_slot_number(label);
            std::optional<std::string> style;
            // Unlike an icon slot, a run without a matching style keeps its text and merely loses
            // the style.
            if (n && *n >= 1 && *n <= styled.size()) style = styled[*n - 1].style;
            out.push_back({std::move(text), std::move(style)});
            i = j + closer.size();
            continue;
        }
        plain += mk[i++];
    }
    flush();
    return out;
}

// Returns a pointer into m.entries, or null when nothing is close enough. The key must come from
// memory_key, since words and braces are read from it as they stand.
const Entry* memory_fuzzy_find(TranslationMemory& m, const std::string& key) {
    if (auto it = m.entries.find(key); it != m.entries.end()) return &it->second.entry;
    if (auto c = m.fuzzy_cache.find(key); c != m.fuzzy_cache.end()) {
        // The cache remembers misses as well, as an empty value. For hits it holds the key of the
        // entry found rather than a pointer, so an entry that is gone gives null here.
        if (!c->second) return nullptr;
        auto it = m.entries.find(*c->second);
        return it == m.entries.end() ? nullptr : &it->second.entry;
    }

    std::vector<const MemoryPostingList*> lists;
    for (std::string_view w : memory_key_words(key)) {
        if (auto it = m.word_index.find(std::string(w)); it != m.word_index.end()) lists.push_back(&it->second);
    }
    std::stable_sort(lists.begin(), lists.end(),
                     [](const MemoryPostingList* a, const MemoryPostingList* b) { return a->size() < b->size(); });
    // Only the three shortest lists are walked: the rarest words narrow the search most, and this
    // bounds the counts below at 3.
    if (lists.size() > 3) lists.resize(3);

    const double n = static_cast<double>(char_count(key));
    const uint32_t braces = static_cast<uint32_t>(std::count(key.begin(), key.end(), '{'));
    // The permitted difference in length grows with the key: 20 characters give 0.15 * 20 + 2 = 5,
    // so entries of 15 to 25 characters qualify.
    const double window = 0.15 * n + 2;

    // Ids seen by this look-up carry its epoch; slot[id] is their place in candidates.
    TranslationMemory::Scratch& sc = m.scratch;
    // New places start with stamp 0, which matches no search, because the epoch is at least 1 by
    // the time stamps are compared.
    if (sc.stamp.size() < m.nodes.size()) {
        sc.stamp.resize(m.nodes.size(), 0);
        sc.slot.resize(m.nodes.size(), 0);
    }
    // A new epoch makes old stamps stale without clearing them. When the counter wraps round to 0
    // they must be cleared once, or stamps from long ago would pass for current ones.
    if (++sc.epoch == 0) {
        std::fill(sc.stamp.begin(), sc.stamp.end(), 0);
        sc.epoch = 1;
    }
    // (id, count) in the order the lists give them.
    std::vector<std::pair<uint32_t, uint32_t>>& candidates = sc.candidates;
    candidates.clear();
    for (const MemoryPostingList* list : lists) {
        for (const MemoryPosting& p : *list) {
            // A candidate already accepted through an earlier list just gains a count; its slot is
            // valid only while its stamp equals the epoch.
            if (sc.stamp[p.id] == sc.epoch) {
                ++candidates[sc.slot[p.id]].second;
                continue;
            }
            // Entries with another number of placeholders are left out, however similar their
            // words.
            if (p.braces == braces && std::abs(static_cast<double>(p.chars) - n) <= window) {
                sc.stamp[p.id] = sc.epoch;
                sc.slot[p.id] = static_cast<uint32_t>(candidates.size());
                candidates.push_back({p.id, 1});
            }
        }
    }
    // Highest count first, list order among equals; counts are at most 3, so
    // three passes give that order and stop at the walk's length.
    std::vector<uint32_t>& order = sc.order;
    order.clear();
    for (uint32_t count = static_cast<uint32_t>(lists.size()); count > 0 && order.size() < kMaxDistances; --count) {
        for (const auto& [id, c] : candidates) {
            if (c != count) continue;
            order.push_back(id);
            if (order.size() == kMaxDistances) break;
        }
    }

    const std::u32string a = without_spaces(key);
    const CharHistogram a_hist = char_histogram(key, true);
    // Short keys need a closer match, as one changed letter weighs more in them: 11 characters
    // without spaces ask for 0.92, 12 for 0.86.
    const double threshold = a.size() < 12 ? 0.92 : 0.86;
    const MemoryNode* best = nullptr;
    std::optional<double> best_similarity;
    std::u32string b;
    for (uint32_t id : order) {
        // Lower bounds first: most candidates fail them and need no table.
        const CharHistogram& b_hist = m.sketches[id];
        std::optional<size_t> limit =
            similarity_limit(std::max<size_t>(a.size(), b_hist.chars), threshold, best_similarity);
        if (!limit || histogram_distance(a_hist, b_hist) > *limit) continue;
        const MemoryNode* node = m.nodes[id];
        without_spaces(node->first, b);
        // Whatever similarity comes back is taken over without a further comparison, so this call
        // alone decides whether a candidate beats the best so far.
        if (std::optional<double> s = similarity_at_least(a, b, threshold, best_similarity)) {
            best = node;
            best_similarity = s;
        }
    }

    // The cache is emptied as a whole once it holds 2048 results, before the next one goes in.
    if (m.fuzzy_cache.size() > kFuzzyCacheLimit) m.fuzzy_cache.clear();
    m.fuzzy_cache[key] = best ? std::optional<std::string>(best->first) : std::nullopt;
    return best ? &best->second.entry : nullptr;
}

std::optional<MemoryHit> memory_lookup(TranslationMemory& m, std::string_view line,
                                       const std::vector<std::string>& icons, const std::vector<Segment>& styled) {
    const std::string key = memory_key(line);
    if (key.empty()) return std::nullopt;
    const Entry* e = memory_fuzzy_find(m, key);
    if (!e) return std::nullopt;
    std::optional<std::string> text;
    // An entry found under another key has its numbers carried over; if they do not line up, the
    // look-up as a whole misses although an entry was found.
    if (e->en == key) text = e->ar;
    else text = carry_numbers(e->ar, line);
    if (!text) return std::nullopt;
    return MemoryHit{fill_number_slots(*text, icons, styled), e->source};
}

std::optional<PartialMemoryHit> memory_lookup_partial(TranslationMemory& m, std::string_view line) {
    // Trailing dots and ellipses are removed before the key is made, so that a line shown as "Open
    // the old do..." ends in the unfinished word "do".
    std::string text = trim(line);
    for (;;) {
        if (text.ends_with(".")) text.pop_back();
        else if (text.ends_with("\u2026")) text.resize(text.size() - 3);
        else break;
    }
    const std::string key = memory_key(trim(text));
    std::vector<std::string_view> words = memory_key_split(key);
    // Besides the last word, which may be incomplete, at least three whole words are required;
    // shorter beginnings give no hit.
    if (key.empty() || words.size() <= 3) return std::nullopt;
    const std::string_view last = words.back();
    words.pop_back();
    std::string prefix;
    for (std::string_view w : words) {
        if (!prefix.empty()) prefix += ' ';
        prefix.append(w);
    }
    // The closing space makes the prefix end at a word boundary: "open the old " does not match
    // "open the older door".
    prefix += ' ';

    // A match has to begin with the whole prefix and so holds each of these words; walking the
    // shortest of their lists is therefore enough.
    const MemoryPostingList* list = nullptr;
    for (std::string_view w : words) {
        auto it = m.word_index.find(std::string(w));
        if (it == m.word_index.end()) continue;
        if (!list || it->second.size() < list->size()) list = &it->second;
    }
    if (!list) return std::nullopt;

    const MemorySlot* best = nullptr;
    std::string compared;
    for (const MemoryPosting& p : *list) {
        const MemoryNode* node = m.nodes[p.id];
        const std::string& k = node->first;
        std::string_view against = k;
        // Placeholders in a stored key are skipped for the comparison: "press {1} to open the
        // door" is compared as "press to open the door".
        if (k.find('{') != std::string::npos) {
            compared.clear();
            for (std::string_view w : memory_key_split(k)) {
                if (w.starts_with("{") && w.ends_with("}")) continue;
                if (!compared.empty()) compared += ' ';
                compared.append(w);
            }
            against = compared;
        }
        if (!against.starts_with(prefix)) continue;
        // The word behind the prefix has to begin with the line's last word: for "open the old
        // do", the key "open the old door now" leaves "door", which begins with "do".
        std::string_view behind = against.substr(prefix.size());
        behind = behind.substr(0, behind.find(' '));
        if (!behind.starts_with(last)) continue;
        const MemorySlot& slot = node->second;
        if (!best) {
            best = &slot;
            continue;
        }
        const int rank = memory_source_rank(slot.entry.source), best_rank = memory_source_rank(best->entry.source);
        // The higher-ranked source wins, then the shorter key; on a full tie the entry met first
        // in the list stays.
        if (rank > best_rank || (rank == best_rank && slot.entry.en.size() < best->entry.en.size())) best = &slot;
    }
    if (!best) return std::nullopt;

    // Naming the icons by their numbers makes slots 1 to 9 survive the round trip: "{2}" becomes
    // the segment "icon:2" and is written out as "{2}" again. No styles are passed, so runs
    // contribute just their text.
    static const std::vector<std::string> slot_names = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    return PartialMemoryHit{best->entry.en, memory_entry_texts(fill_number_slots(best->entry.ar, slot_names, {})),
                            best->entry.source};
}

std::string memory_entry_texts(const std::vector<Segment>& segments) {
    std::string out;
    for (const Segment& s : segments) {
        if (s.style && s.style->starts_with("icon:")) out += "{" + s.style->substr(5) + "}";
        else out += s.text;
    }
    return trim(out);
}

// Asks only whether an entry is found, without carrying numbers over, so it can be true where
// memory_lookup gives nothing.
bool memory_has(TranslationMemory& m, std::string_view line) {
    const std::string key = memory_key(line);
    return !key.empty() && memory_fuzzy_find(m, key) != nullptr;
}

std::optional<std::string> memory_fuzzy_text(TranslationMemory& m, std::string_view line) {
    const std::string key = memory_key(line);
    if (key.empty()) return std::nullopt;
    const Entry* e = memory_fuzzy_find(m, key);
    if (!e) return std::nullopt;
    return e->en;
}

std::optional<std::string> memory_store(TranslationMemory& m, std::string_view line,
                                        const std::vector<Segment>& translation, std::string_view source) {
    std::string key = memory_key(line);
    if (key.empty() || translation.empty()) return std::nullopt;
    // A styled segment counts as content even with empty text, because an icon has none; blank
    // plain text alone is not stored.
    bool content = std::any_of(translation.begin(), translation.end(),
                               [](const Segment& s) { return s.style || !trim(s.text).empty(); });
    if (!content) return std::nullopt;
    auto it = m.entries.find(key);
    // A lower-ranked source does not displace what is there, so a "deepl" result leaves a
    // "reviewed" one alone. Refusal and success without news both answer nothing.
    if (it != m.entries.end() && memory_source_rank(it->second.entry.source) > memory_source_rank(source))
        return std::nullopt;
    std::string markup = memory_markup(translation);
    // An identical translation from the same source ends here, which keeps repeated stores from
    // adding lines to the file.
    if (it != m.entries.end() && it->second.entry.ar == markup && it->second.entry.source == source)
        return std::nullopt;
    Entry entry{key, std::move(markup), std::string(source)};
    std::optional<std::string> report;
    // A memory without a store path (read_memory) keeps its lines in memory only.
    if (!m.store_path.empty()) {
        // The new line goes behind those still waiting for this path, so the order of stores is
        // kept. It must be serialized before the entry is moved away below.
        m.unsaved[m.store_path] += seal_memory_text(memory_label(m.lang), serialize_entry(entry));
        report = memory_save_unsaved(m);
    }
    // The entry enters the memory whatever the saving reported, so the translation can be used
    // even when the file could not be written.
    memory_put(m, key, std::move(entry));
    return report;
}

}  // namespace quorin
