#include "core/ocr/best_pass.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

#include "core/base/diag.h"
#include "core/base/unicode.h"
#include "core/ocr/english.h"
#include "core/ocr/line_text.h"
#include "core/ocr/prepare.h"
#include "core/ocr/row_segments.h"
#include "core/ocr/text_chars.h"
#include "core/ocr/top_rows.h"

namespace quorin {
namespace {

using namespace ocr_chars;

bool is_junk_char(char32_t c) {
    switch (c) {
        case U'"':
        case 0x201C:
        case 0x201D:
        case 0x2022:
        case U'|':
        case U'=':
        case U'~':
        case U'_':
        case U'^':
        case U'`': return true;
        default: return false;
    }
}

bool is_line_punctuation(char32_t c) {
    switch (c) {
        case U'.':
        case U',':
        case U'!':
        case U'?':
        case U';':
        case U':':
        case U'"':
        case U'\'':
        case U'(':
        case U')': return true;
        default: return false;
    }
}

// 'iPhone' and 'McKay' are mixed; 'HELLO' and 'Hello' are not.
bool is_mixed_case(const std::u32string& t) {
    bool upper_after_first = false, lower = false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (i > 0 && is_ascii_upper(t[i])) upper_after_first = true;
        if (is_ascii_lower(t[i])) lower = true;
    }
    return upper_after_first && lower;
}

// The marks between a code's digits.
bool is_code_mark(char32_t c) { return c == U'-' || c == U':' || c == U',' || c == U'.' || c == U'/'; }

// A code, time, sum or date: digits with marks between them, a dollar sign
// first («3-1-8-4.», «8:45», «$15,000»), at least two digits.
bool is_code_word(std::string_view text) {
    std::u32string t = to_u32(trim_line_punctuation(text));
    if (!t.empty() && t.front() == U'$') t.erase(0, 1);
    if (t.empty() || !is_digit(t.front()) || !is_digit(t.back())) return false;
    size_t digits = 0;
    for (char32_t c : t) {
        if (is_digit(c)) ++digits;
        else if (!is_code_mark(c)) return false;
    }
    return digits >= 2;
}

std::string digits_of(std::string_view text) {
    std::string d;
    for (char c : text)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

std::string debug_summary(const std::vector<OcrWord>& words) {
    return join_texts(words) + " (score " + std::to_string(word_score(words)) + ")";
}

int64_t end_x(const OcrWord& w) { return static_cast<int64_t>(w.x) + w.w; }
int64_t end_y(const OcrWord& w) { return static_cast<int64_t>(w.y) + w.h; }
// How far two words' boxes share columns; not above zero when they do not.
int64_t x_overlap(const OcrWord& a, const OcrWord& b) {
    return std::min(end_x(a), end_x(b)) - std::max<int64_t>(a.x, b.x);
}

// Two words on one row by their place: what two passes read there. Each pass
// numbers its own lines, so the line numbers of two passes say nothing of it
// (a second pass that found a line more above read «bridge» as the line of
// the first pass's «another»).
bool same_row_by_place(const OcrWord& a, const OcrWord& b) {
    const int64_t dy = static_cast<int64_t>(a.y) - static_cast<int64_t>(b.y);
    return (dy < 0 ? -dy : dy) < static_cast<int64_t>(std::max(a.h, b.h) / 2);
}

// Two words sharing half the height of the shorter: a box grown up into the
// scene («arm» 46 pixels high beside its 23) still stands on its row.
bool same_row_by_overlap(const OcrWord& a, const OcrWord& b) {
    return std::min(end_y(a), end_y(b)) - static_cast<int64_t>(std::max(a.y, b.y)) >=
           static_cast<int64_t>(std::min(a.h, b.h) / 2);
}

// Two words of one pass on one row.
bool same_row(const OcrWord& a, const OcrWord& b) { return a.line == b.line || same_row_by_place(a, b); }

bool texts_agree(const std::string& t1, const std::string& t2) {
    const bool e1 = trim(t1).empty(), e2 = trim(t2).empty();
    if (e1 && e2) return true;
    if (e1 != e2) return false;
    if (texts_nearly_equal(t1, t2)) return true;
    const std::string& longer = t1.size() > t2.size() ? t1 : t2;
    const std::string& shorter = t1.size() > t2.size() ? t2 : t1;
    return longer.find(shorter) != std::string::npos;
}

// By line, then from the left; equal keys keep their order.
void sort_by_line(std::vector<OcrWord>& words) {
    std::stable_sort(words.begin(), words.end(),
                     [](const OcrWord& a, const OcrWord& b) { return a.line != b.line ? a.line < b.line : a.x < b.x; });
}

// Words of other passes that fill gaps: clean, on a row of the result, and
// clear of every word already there. Filling gaps after the choice, a code
// such as «8:45» counts as clean, and a word need only be clear of the words
// of its own row (the second line's «on» under the first line's «COLE:»).
enum class MergeRule { as_chosen, own_row };

// A word the engine is less than half sure of, kept by the mapping for a sure
// letter or a sure neighbour, fills no gap after the choice: scenery read as
// a clean word («Anat» at 16 % beside «trap!»).
constexpr double kLeastFillConfidence = 0.5;

bool is_clean_word(const OcrWord& w) {
    const GoodBad gb = count_good_and_bad_words({w});
    return gb.bad == 0 && gb.good >= 2;
}

// Letters with full stops between them, each stop after one letter («a.m.»,
// «U.S»): an abbreviation, its letters read without the stops.
std::optional<std::string> abbreviation_letters(const std::string& text) {
    const std::string t = trim_line_punctuation(text);
    if (t.find('.') == std::string::npos) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        const bool letter = is_ascii_letter(static_cast<unsigned char>(t[i]));
        const bool stop_after_one = t[i] == '.' && i % 2 == 1;
        if (letter != (i % 2 == 0) || (!letter && !stop_after_one)) return std::nullopt;
        if (letter) out += t[i];
    }
    return to_lower(out);
}

// A word the fill after the choice takes: clean, a code or an abbreviation, half
// sure or more.
bool fills_gaps(const OcrWord& w) {
    return (is_clean_word(w) || is_code_word(w.text) || abbreviation_letters(w.text)) &&
           w.confidence >= kLeastFillConfidence;
}

// Two words side by side in part, on one row.
bool overlap_on_row(const OcrWord& a, const OcrWord& b) {
    return static_cast<int64_t>(a.x) < end_x(b) && static_cast<int64_t>(b.x) < end_x(a) && same_row_by_overlap(a, b);
}

// In letter heights: room for a long word lost between two read ones.
constexpr int64_t kFarthestWordGap = 6;

bool merge_words(std::vector<OcrWord>& result, const std::vector<const std::vector<OcrWord>*>& sources,
                 MergeRule rule = MergeRule::as_chosen) {
    const bool own_row = rule == MergeRule::own_row;
    bool added = false;
    for (const auto* source : sources) {
        for (const OcrWord& c : *source) {
            if (own_row ? !fills_gaps(c) : !is_clean_word(c)) continue;
            const OcrWord* row = nullptr;
            for (const OcrWord& r : result) {
                if (std::min(end_y(r), end_y(c)) >= static_cast<int64_t>(std::max(r.y, c.y)) + c.h / 2) {
                    row = &r;
                    break;
                }
            }
            if (!row) continue;
            // A word of a subtitle's row stands a word gap from its neighbour,
            // or a lost word's width more; a bit of the scene read far past
            // the row's end is none of it («ae» 20 letter heights right of
            // «for»). Words lost at a row's end are taken in their order, each
            // beside the last.
            int64_t row_start = row->x, row_end = end_x(*row);
            for (const OcrWord& r : result)
                if (r.line == row->line) {
                    row_start = std::min<int64_t>(row_start, r.x);
                    row_end = std::max(row_end, end_x(r));
                }
            const int64_t reach = kFarthestWordGap * static_cast<int64_t>(std::max(row->h, c.h));
            if (static_cast<int64_t>(c.x) > row_end + reach || end_x(c) + reach < row_start) continue;
            const bool overlaps = std::any_of(result.begin(), result.end(), [&](const OcrWord& q) {
                return own_row ? overlap_on_row(q, c)
                               : static_cast<int64_t>(q.x) < end_x(c) && static_cast<int64_t>(c.x) < end_x(q);
            });
            if (overlaps) continue;
            OcrWord copy = c;
            copy.line = row->line;
            result.push_back(std::move(copy));
            added = true;
        }
    }
    if (added) sort_by_line(result);
    return added;
}

// A speaker tag's word without the one mark after its letters.
std::string_view without_end_mark(std::string_view word) {
    if (!word.empty() && std::string_view(".,;:").find(word.back()) != std::string_view::npos) word.remove_suffix(1);
    return word;
}

// The colon after a speaker's name is two small dots, the lower one on the
// baseline, and a title's full stop one such dot: a pass whose ink lost the
// colon's upper dot reads a full stop, a comma, a semicolon's tail or nothing
// there, and one that lost the stop nothing, where another pass saw them
// («DEPUTY.» and «DEPUTY:», «Rosa» and «Rosa:», «Mrs Kim:» and «Mrs. Kim:»).
// The reading's first words spelling a pass's tag at its place take that
// pass's marks; a tag the reading holds whole only gains the marks it lacks.
bool mend_speaker_tag_marks(const std::vector<const std::vector<OcrWord>*>& passes, std::vector<OcrWord>& result) {
    const bool tagged = top_row_speaker_tag(result).has_value();
    const WordRefs top = top_row_words(result);
    for (const auto* pass : passes) {
        const auto tag = top_row_speaker_tag(*pass);
        if (!tag) continue;
        const WordRefs row = top_row_words(*pass);
        const size_t k = tag->word_count;
        if (top.size() <= k) continue;
        bool same = true;
        for (size_t i = 0; same && i < k; ++i) same = without_end_mark(top[i]->text) == without_end_mark(row[i]->text);
        const int64_t tag_left = tag->tag_rect.x, tag_right = tag_left + tag->tag_rect.w;
        if (!same || static_cast<int64_t>(top[0]->x) >= tag_right || end_x(*top[k - 1]) <= tag_left) continue;
        bool mended = false;
        for (size_t i = 0; i < k; ++i) {
            std::string& have = result[static_cast<size_t>(top[i] - result.data())].text;
            if (have == row[i]->text || (tagged && have != without_end_mark(row[i]->text))) continue;
            have = row[i]->text;
            mended = true;
        }
        if (mended) return true;
    }
    return false;
}

// A speaker tag a pass saw but the final words lost: put its colon back, or
// put the first pass's whole tag back in front of its row.
void carry_speaker_tag(const std::vector<const std::vector<OcrWord>*>& passes, std::vector<OcrWord>& result) {
    if (mend_speaker_tag_marks(passes, result) || top_row_speaker_tag(result)) return;
    const std::vector<OcrWord>& first_pass = *passes.front();
    const auto tag = top_row_speaker_tag(first_pass);
    if (!tag) return;
    const size_t k = tag->word_count;
    const int64_t tag_right = static_cast<int64_t>(tag->tag_rect.x) + tag->tag_rect.w;

    const int64_t mid = tag->tag_rect.y + tag->tag_rect.h / 2;
    const OcrWord* first_in_row = nullptr;
    for (const OcrWord& w : result) {
        if (static_cast<int64_t>(w.y) <= mid && mid <= end_y(w)) {
            if (static_cast<int64_t>(w.x) < tag_right) return;  // the row reaches into the tag
            if (!first_in_row) first_in_row = &w;
        }
    }
    if (!first_in_row) return;
    const uint32_t line = first_in_row->line;
    const auto at = std::find_if(result.begin(), result.end(), [&](const OcrWord& w) { return w.line == line; });
    const WordRefs tag_row = top_row_words(first_pass);
    std::vector<OcrWord> tag_words;
    for (size_t i = 0; i < k && i < tag_row.size(); ++i) {
        tag_words.push_back(*tag_row[i]);
        tag_words.back().line = line;
    }
    result.insert(at, tag_words.begin(), tag_words.end());
}

// Letters whose capital is their small form drawn larger: in small type the
// model reads the one for the other (and the i whose dot went for its I); and
// the l, whose foot serif in monospaced type makes it an L («Light»).
bool case_by_size_only(char32_t c) {
    return std::u32string_view(U"cijklopsuvwxyz").find(is_ascii_upper(c) ? c - U'A' + U'a' : c) !=
           std::u32string_view::npos;
}

// The letters of a word without the marks at its ends: where they start and end.
std::pair<size_t, size_t> word_core(const std::u32string& u) {
    size_t a = 0, b = u.size();
    while (a < b && !is_ascii_letter(u[a])) ++a;
    while (b > a && !is_ascii_letter(u[b - 1])) --b;
    return {a, b};
}

// A word the passes read alike but for the case of its first letter, one
// whose capital is only its small form larger («Jacket» and «jacket», «Us»
// and «us»), is as its place in the sentence has it: capitalised at a
// sentence's start (the reading's first word, or after «.», «!», «?» or a
// speaker's colon), in small letters elsewhere. Names and words in capitals
// throughout are read alike by both passes and left alone.
void case_by_sentence(std::vector<OcrWord>& words, const std::vector<const std::vector<OcrWord>*>& others) {
    for (size_t i = 0; i < words.size(); ++i) {
        std::u32string u = to_u32(words[i].text);
        const auto [a, b] = word_core(u);
        if (b < a + 2 || !case_by_size_only(u[a]) ||
            !std::all_of(u.begin() + static_cast<std::ptrdiff_t>(a) + 1, u.begin() + static_cast<std::ptrdiff_t>(b),
                         [](char32_t c) { return is_ascii_lower(c) || c == U'\''; }))
            continue;
        const std::u32string rest = u.substr(a + 1, b - a - 1);
        const bool flipped = std::any_of(others.begin(), others.end(), [&](const std::vector<OcrWord>* pass) {
            return std::any_of(pass->begin(), pass->end(), [&](const OcrWord& o) {
                const int64_t overlap = x_overlap(o, words[i]);
                if (!same_row_by_place(o, words[i]) || overlap * 2 < std::min<int64_t>(o.w, words[i].w)) return false;
                const std::u32string v = to_u32(o.text);
                const auto [c, d] = word_core(v);
                return d - c == b - a && v.substr(c + 1, d - c - 1) == rest && v[c] != u[a] &&
                       (v[c] | 0x20) == (u[a] | 0x20);
            });
        });
        if (!flipped) continue;
        bool start = i == 0;
        if (!start) {
            const std::u32string before = to_u32(trim(words[i - 1].text));
            size_t e = before.size();
            while (e > 0 && (before[e - 1] == U'"' || before[e - 1] == U'\'' || before[e - 1] == U')')) --e;
            start = e > 0 && std::u32string_view(U".!?:").find(before[e - 1]) != std::u32string_view::npos;
        }
        const char32_t want = start ? (u[a] & ~char32_t{0x20}) : (u[a] | 0x20);
        if (want == u[a]) continue;
        u[a] = want;
        words[i].text = to_utf8(u);
    }
}

// Apostrophes aside: a mark lost or read in («Ill», «I'll») is no other word.
std::string letters_of(const std::string& text) {
    std::string t = to_lower(trim_line_punctuation(text));
    std::erase(t, '\'');
    return t;
}

// The words of the reading, one after another, whose middles lie inside the
// box another pass read one word in, on its row.
struct Run {
    size_t first = 0, last = 0;
};

std::optional<Run> run_in_place(const std::vector<OcrWord>& words, const OcrWord& o) {
    std::optional<Run> run;
    for (size_t i = 0; i < words.size(); ++i) {
        const int64_t mid = static_cast<int64_t>(words[i].x) + words[i].w / 2;
        if (!same_row_by_place(words[i], o) || mid < static_cast<int64_t>(o.x) || mid >= end_x(o)) continue;
        if (run && run->last + 1 != i) return std::nullopt;
        if (!run) run = Run{i, i};
        run->last = i;
    }
    return run;
}

// The run becomes the one word, over the boxes of both.
void put_in_place(std::vector<OcrWord>& words, Run run, const OcrWord& o) {
    OcrWord whole = o;
    whole.line = words[run.first].line;
    whole.x = std::min(words[run.first].x, o.x);
    whole.w = static_cast<uint32_t>(std::max(end_x(words[run.last]), end_x(o)) - whole.x);
    words[run.first] = std::move(whole);
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(run.first) + 1,
                words.begin() + static_cast<std::ptrdiff_t>(run.last) + 1);
}

// English's words of one letter; the merges take none but the I.
bool is_one_letter_word(const OcrWord& w) {
    const std::string t = trim_line_punctuation(w.text);
    return t == "a" || t == "A" || t == "I";
}

// A word's width without the marks at its ends, each character taken as wide
// as the others: a full stop the other reading lost («calle» against
// «called.») is no ink the two readings differ on.
int64_t letters_width(const OcrWord& w) {
    const size_t all = char_count(trim(w.text)), letters = char_count(trim_line_punctuation(w.text));
    if (all == 0) return w.w;
    return static_cast<int64_t>(w.w) * static_cast<int64_t>(letters) / static_cast<int64_t>(all);
}

// A word of the reading and the one word the other pass read in its place,
// both clean and of about one length, are two readings of the same ink; a
// word's confidence is the least certainty of its letters, so the reading
// Tesseract is surer of holds fewer misread ones («Pat» at 85 % against «Put»
// at 96 %, «Liste» at 94 against «Listen.» at 97, «pall.» at 90 against
// «pal.» at 95), though the pass as a whole was kept for its other words.
// Within a point the two are a tie.
constexpr double kSurerBy = 0.02;

// An apostrophe between letters as English writes it: before a contraction's
// ending («Don't», «boat's», «We'll») or after the one letter of an elided
// word or a name's prefix («o'clock», «y'all», «O'Neil», «D'Arcy»). Elsewhere
// it is the model's reading of a letter's stroke or of a speck («Watc'a» for
// «Watch»: the h's stem read apart).
bool inner_apostrophe(const std::string& text) {
    const std::string t = trim_line_punctuation(text);
    const size_t at = t.find('\'');
    if (at == std::string::npos || at == 0 || at + 1 >= t.size()) return false;
    const bool elided = at == 1 && std::string_view("oOdDyY").find(t[0]) != std::string_view::npos;
    return elided || contraction_ending(to_lower(t.substr(at + 1)));
}

// Two readings of one place that are no misread letters of each other, however
// sure the other: an apostrophe between letters, which the scene does not
// draw, read by one and not the other («Don't» against «Dent», «Let's» against
// «Lis»); and the other without the reading's first letter («the» against
// «he», «pump» against «ump»), which its pass lost to the scene (a letter read
// in is no letter there).
// `a` and `b` are the two readings' letters.
bool read_apart(const std::string& reading, const std::string& other, const std::string& a, const std::string& b) {
    return (inner_apostrophe(reading) && !inner_apostrophe(other)) || (a.size() > 1 && a.substr(1) == b);
}

// The reading's letters with one more than the other's, the others in order
// («past» against «pas», «Hide» against «ide»): the scene hides a letter's ink
// more readily than it draws a letter. Not so where the other read a mark in
// that letter's place («runs» against «run.»: both read the same ink), nor for
// a letter a third time in a row («alll»: a stroke read twice, which English
// never writes).
bool holds_a_letter_more(const std::string& reading, const std::string& other, const std::string& a,
                         const std::string& b) {
    const std::u32string u = to_u32(a), v = to_u32(b);
    if (u.size() != v.size() + 1) return false;
    size_t at = 0;
    while (at < v.size() && u[at] == v[at]) ++at;
    if (u.substr(at + 1) != v.substr(at)) return false;
    size_t from = at, to = at + 1;
    while (from > 0 && u[from - 1] == u[at]) --from;
    while (to < u.size() && u[to] == u[at]) ++to;
    if (to - from >= 3) return false;
    auto ends_with_mark = [](const std::string& text) {
        const std::string t = trim(text);
        return !t.empty() && is_line_punctuation(static_cast<unsigned char>(t.back())) &&
               trim_line_punctuation(t).size() < t.size();
    };
    const bool mark_in_its_place = at == v.size() && ends_with_mark(other) && !ends_with_mark(reading);
    return !mark_in_its_place;
}

// A word's box up to the start of the next word of its row in its own pass:
// words of a row stand apart, so a box run into the next one's («says» 142
// pixels wide over «the») holds scenery, not the word's letters.
std::vector<OcrWord> boxes_clear_of_next(const std::vector<OcrWord>& words) {
    std::vector<OcrWord> out = words;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const OcrWord& next = words[i + 1];
        if (same_row(words[i], next) && next.x > words[i].x && static_cast<int64_t>(next.x) < end_x(words[i]))
            out[i].w = next.x - words[i].x;
    }
    return out;
}

// The other's words over the reading's word in one run on its row, each clean
// or a word of one letter, at least `least` sure, and over no other word of
// the reading; none unless two or more.
std::vector<size_t> run_over_word(const std::vector<OcrWord>& words, size_t i, const std::vector<OcrWord>& other,
                                  double least) {
    const OcrWord& r = words[i];
    std::vector<size_t> run;
    for (size_t k = 0; k < other.size(); ++k) {
        const OcrWord& o = other[k];
        if (!overlap_on_row(r, o)) continue;
        if (!run.empty() && run.back() + 1 != k) return {};
        run.push_back(k);
        if (!(is_clean_word(o) || is_one_letter_word(o)) || o.confidence < least) return {};
        for (size_t j = 0; j < words.size(); ++j)
            if (j != i && overlap_on_row(words[j], o)) return {};
    }
    return run.size() >= 2 ? run : std::vector<size_t>{};
}

// Such a run each word of which is surer than the reading's and half sure.
std::vector<size_t> surer_run_in_place(const std::vector<OcrWord>& words, size_t i, const std::vector<OcrWord>& other) {
    return run_over_word(words, i, other, std::max(kLeastFillConfidence, words[i].confidence + kSurerBy));
}

std::string letters_of_run(const std::vector<OcrWord>& other, const std::vector<size_t>& run) {
    std::string theirs;
    for (size_t k : run) theirs += letters_of(other[k].text);
    return theirs;
}

// The same letters but one, as many of them: the reading ran two words into
// one over their gap, where the scene glued to a letter misread it («Atriend»
// at 54 where the other read «A friend» at 71 and 57).
bool one_letter_changed(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.size() < 3) return false;
    size_t differ = 0;
    for (size_t k = 0; k < a.size(); ++k) differ += a[k] != b[k];
    return differ == 1;
}

// The same code but that some of the reading's full stops are colons or
// commas in the other's («7.05» against «7:05», «$9.000» against «$9,000»):
// a colon is a stop and a dot above it, a comma a stop and its tail, and the
// scene hides such a speck of ink more readily than it draws one just there.
// The other way round the surer reading is no better: a stop is what is left
// of either.
bool marks_grown(const std::string& reading, const std::string& other) {
    const std::u32string u = to_u32(trim_line_punctuation(reading)), v = to_u32(trim_line_punctuation(other));
    if (u.size() != v.size() || u == v) return false;
    for (size_t k = 0; k < u.size(); ++k)
        if (u[k] != v[k] && !(u[k] == U'.' && (v[k] == U':' || v[k] == U','))) return false;
    return true;
}

void take_surer_words(std::vector<OcrWord>& result, const std::vector<OcrWord>& other) {
    // A clean word, or a code whose marks the scene can hide («3-1-8» for
    // «3-1-8-4»); or a letter alone that English writes as no word, what the
    // scene left of one («have o swim», «floor, t the end»), which a clean
    // word read as sure in its place is, a tie included («does i» at 96 for
    // «does it?» at 96): the letter is no reading of a word.
    enum Kind { other_kind, clean_word, code, lone_letter };
    auto kind = [](const OcrWord& w) {
        if (is_clean_word(w)) return clean_word;
        if (is_code_word(w.text)) return code;
        const std::string t = trim_line_punctuation(w.text);
        const bool letter = t.size() == 1 && is_ascii_letter(static_cast<unsigned char>(t[0]));
        return letter && !is_one_letter_word(w) ? lone_letter : other_kind;
    };
    // A code is its digits.
    auto letters = [](const std::string& text, Kind k) { return k == code ? digits_of(text) : letters_of(text); };
    const std::vector<OcrWord> reading_boxes = boxes_clear_of_next(result), other_boxes = boxes_clear_of_next(other);
    for (size_t i = 0; i < result.size(); ++i) {
        OcrWord& r = result[i];
        const OcrWord& rb = reading_boxes[i];
        const Kind k = kind(r);
        if (k == other_kind) continue;
        const OcrWord* match = nullptr;
        int matches = 0;
        // A letter alone lies inside the other's word, wider by the letters
        // the scene hid: the overlap is asked of the letter's width, and the
        // word overlaps no other word of the reading.
        const int64_t own_width = letters_width(rb);
        // So does a word's tail whose start the scene hid («n't» at 75 in the
        // place of «Don't» at 97), or its head whose end it hid («kill» at 51
        // for «killed!» at 96): no other word of the reading took the rest.
        const std::string mine = letters_of(r.text);
        auto tail_of = [&](const OcrWord& o) {
            const std::string theirs = letters_of(o.text);
            return k == clean_word && is_clean_word(o) && theirs.size() > mine.size() && theirs.ends_with(mine);
        };
        auto head_of = [&](const OcrWord& o) {
            const std::string theirs = letters_of(o.text);
            return k == clean_word && is_clean_word(o) && theirs.size() > mine.size() + 1 && theirs.starts_with(mine);
        };
        // So does a word the other read with a letter more («to» in the place
        // of «top»), where the usual overlap fails.
        auto a_letter_short_of = [&](const OcrWord& o) {
            return k == clean_word && is_clean_word(o) && holds_a_letter_more(o.text, r.text, letters_of(o.text), mine);
        };
        bool part = false;
        const OcrWord* match_box = nullptr;
        auto in_place = [&](size_t j, int64_t ox) {
            const OcrWord& ob = other_boxes[j];
            // Two letters alone in one place lie over each other, the narrower
            // inside the wider.
            if (k == lone_letter && is_one_letter_word(other[j]))
                return ox * 10 >= 7 * std::min(own_width, letters_width(ob));
            const bool usual = ox * 10 >= 7 * std::max(own_width, letters_width(ob));
            const bool inside = k == lone_letter || tail_of(other[j]) || (!usual && head_of(other[j]));
            if (!inside && (usual || !a_letter_short_of(other[j]))) return usual;
            if (ox * 10 < 7 * own_width) return false;
            for (size_t n = 0; n < result.size(); ++n)
                if (n != i && overlap_on_row(reading_boxes[n], ob)) return false;
            return true;
        };
        for (size_t j = 0; j < other.size(); ++j) {
            const OcrWord& ob = other_boxes[j];
            const int64_t ox = x_overlap(rb, ob);
            if (!same_row_by_place(rb, ob) || !in_place(j, ox)) continue;
            match = &other[j];
            match_box = &ob;
            part = tail_of(other[j]) || head_of(other[j]);
            ++matches;
        }
        // The same letters as an abbreviation the other pass read surer: its
        // stops are specks of ink the scene takes first («am» at 82 against
        // «a.m.» at 93), and the scene draws no stop after each letter.
        if (matches == 1 && k == clean_word && match->confidence >= r.confidence + kSurerBy &&
            abbreviation_letters(match->text) == mine) {
            r.text = match->text;
            r.confidence = match->confidence;
            continue;
        }
        // A letter alone gives way to a word of one letter too, half sure or
        // more, whatever their figures: «J waited» at 87 where the other read
        // «I waited» at 85 (the shadow drew the J's hook under the I).
        const bool word_for_letter = matches == 1 && k == lone_letter && is_one_letter_word(*match) &&
                                     match->confidence >= kLeastFillConfidence;
        if (matches != 1 || (!word_for_letter && kind(*match) != (k == lone_letter ? clean_word : k))) continue;
        // Another word of the other pass reaching from the reading's
        // neighbour half a letter or more into the word read its first or
        // last letters with the neighbour's («Yousdid» parted «Yous did» over
        // «You said»): the two passes put the word gap in other places, and
        // the match is what is left of the word, no reading of it. A
        // neighbour both passes read alike stands where it stood: its box
        // grown into the gap took in the scene, no letters of this word
        // («the» 48 wide beside «for» where the other read it 35 wide).
        const int64_t half_letter = own_width / std::max<int64_t>(2, 2 * static_cast<int64_t>(char_count(mine)));
        const bool shared = std::any_of(other_boxes.begin(), other_boxes.end(), [&](const OcrWord& ob) {
            if (&ob == match_box || !same_row_by_place(rb, ob) || x_overlap(rb, ob) < std::max<int64_t>(1, half_letter))
                return false;
            const std::string theirs = letters_of(other[static_cast<size_t>(&ob - other_boxes.data())].text);
            for (size_t n = 0; n < reading_boxes.size(); ++n)
                if (n != i && same_row_by_place(reading_boxes[n], ob) && x_overlap(reading_boxes[n], ob) > 0 &&
                    letters_of(result[n].text) != theirs)
                    return true;
            return false;
        });
        if (shared && k == clean_word && !part) continue;
        const std::string a = letters(r.text, k), b = letters(match->text, k);
        // At a tie the reading with a letter more holds the ink («past» at 97
        // against «pas» at 97, «Hide» at 97 against «ide» at 96).
        const bool letter_more_at_a_tie = k == clean_word && match->confidence >= kLeastFillConfidence &&
                                          match->confidence + kSurerBy > r.confidence &&
                                          holds_a_letter_more(match->text, r.text, b, a);
        if (!letter_more_at_a_tie && !word_for_letter &&
            match->confidence < r.confidence + (k == lone_letter ? 0 : kSurerBy))
            continue;
        // The same letters but for an apostrophe between them that only the
        // surer reading has: the scene draws none mid-word («boats» at 62
        // against «boat's» at 93).
        const bool apostrophe_read = k == clean_word && a == b && inner_apostrophe(match->text) && !inner_apostrophe(r.text);
        const bool mark_grown = k == code && a == b && marks_grown(r.text, match->text);
        if ((a == b && !apostrophe_read && !mark_grown) ||
            (!part && std::abs(static_cast<int64_t>(char_count(a)) - static_cast<int64_t>(char_count(b))) > 1))
            continue;
        if (k != code && read_apart(r.text, match->text, a, b)) continue;
        // Two words or more of the other spell the reading but for a letter:
        // one of them alone would lose the others (the stretch takes them).
        if (k == clean_word) {
            const std::vector<size_t> run = surer_run_in_place(result, i, other);
            if (!run.empty() && one_letter_changed(letters_of(r.text), letters_of_run(other, run))) continue;
        }
        // The other read this word and its neighbour as one («aman» at 95
        // where the reading has «a man»): the same letters read apart are two
        // words.
        auto neighbour = [&](size_t n) {
            return n < result.size() && same_row(result[n], r) ? letters_of(result[n].text) : std::string();
        };
        const std::string before = i > 0 ? neighbour(i - 1) : std::string(), after = neighbour(i + 1);
        if (k == clean_word && ((!before.empty() && b == before + a) || (!after.empty() && b == a + after))) continue;
        // A sum's last digit the other pass lost («$6» at 91 against «$60»
        // at 81): a digit is never a misread of no ink.
        if (!a.empty() && is_digit(static_cast<unsigned char>(a.back())) && a.substr(0, a.size() - 1) == b) continue;
        r.text = match->text;
        r.confidence = match->confidence;
        // The part's box lacks the rest it now reads; left as it was, the
        // gap beside it would be read again.
        if (part) {
            r.x = match_box->x;
            r.w = match_box->w;
        }
    }
}

// A word the other pass read surer, in whose place the reading has two words
// or more that spell it but for a letter they lost («th s» for «this», «cab
// n» for «cabin») or its apostrophe («You re» for «You're»): the gap is no
// word gap.
void take_surer_whole_words(std::vector<OcrWord>& words, const std::vector<OcrWord>& other) {
    for (const OcrWord& o : other) {
        if (!is_clean_word(o)) continue;
        const auto run = run_in_place(words, o);
        if (!run || run->first == run->last) continue;
        std::string spelt;
        bool letters_only = true;
        double surest = 0;
        for (size_t i = run->first; i <= run->last; ++i) {
            const std::string l = letters_of(words[i].text);
            letters_only = letters_only && std::all_of(l.begin(), l.end(), [](char c) { return c >= 'a' && c <= 'z'; });
            spelt += l;
            surest = std::max(surest, words[i].confidence);
        }
        if (!letters_only || spelt.empty() || o.confidence < surest + kSurerBy) continue;
        // The same letters read apart are two words unless an apostrophe
        // joined them; a letter more is one the run lost.
        const std::string want = letters_of(o.text);
        bool spells = spelt == want && o.text.find('\'') != std::string::npos;
        for (size_t k = 0; !spells && k < want.size() && spelt.size() + 1 == want.size(); ++k)
            spells = want.substr(0, k) + want.substr(k + 1) == spelt;
        if (spells) put_in_place(words, *run, o);
    }
}

// The gaps inside the other's run each three quarters of its row's median
// word gap or more (the run's own gaps aside): word gaps, not a letter gap
// read as a space. Where the run fills its row, the pass's other rows say
// how wide a word gap is: a subtitle's lines are set in one type. A pass with
// no other gap gives nothing to go by.
constexpr int64_t kWordGapShare = 4;

bool word_gaps_apart(const std::vector<OcrWord>& other, const std::vector<size_t>& run) {
    std::vector<int64_t> row_gaps, other_rows_gaps;
    for (size_t k = 0; k + 1 < other.size(); ++k) {
        const bool inside = k >= run.front() && k < run.back();
        if (inside || !same_row(other[k], other[k + 1])) continue;
        const int64_t gap = static_cast<int64_t>(other[k + 1].x) - end_x(other[k]);
        if (gap > 0) (same_row(other[k], other[run.front()]) ? row_gaps : other_rows_gaps).push_back(gap);
    }
    if (row_gaps.empty()) row_gaps = std::move(other_rows_gaps);
    if (row_gaps.empty()) return false;
    std::nth_element(row_gaps.begin(), row_gaps.begin() + static_cast<std::ptrdiff_t>(row_gaps.size() / 2),
                     row_gaps.end());
    const int64_t median = row_gaps[row_gaps.size() / 2];
    for (size_t k = run.front(); k < run.back(); ++k) {
        const int64_t gap = static_cast<int64_t>(other[k + 1].x) - end_x(other[k]);
        if (gap * kWordGapShare < median * (kWordGapShare - 1)) return false;
    }
    return true;
}

// One word of the reading where the other pass read two words or more, one
// after another on its row, each overlapping it and no other word of the
// reading, each surer than it (and half sure or more), clean or a word of one
// letter, whose letters hold the reading's: the reading's box took in a word
// whose ink it lost to the scene, and its least sure letter is that ink («black»
// at 22 % where the other read «A black» at 95, «isis» at 21 for «This is»
// at 92, «HALE» at 55 for «HALE I»). A run of scenery the other pass read
// holds none of the reading's letters, or is no clean word. A reading less
// than half sure is no reading of its ink, whatever its letters (the fills
// take no such word either): «mune» at 18 % where the other read «but be».
// The same letters read apart are one word («bl ack») unless the other pass's
// gaps inside the run are word gaps, as wide as the others of its row: then
// the reading lost the space, and its confidence took the loss in
// («Thegallery» at 79 where the other read «The gallery» at 96 and 97, each gap
// 14 pixels as the row's others). Those words need not be surer than the
// reading, only half sure: both read the same letters, so their confidences
// weigh the same ink, and the space is the gap's width, which no confidence
// measures («Iheardashotnear» at 68 where the other read «I heard a shot
// near», its «I heard» at 54, each gap 9 to 11 pixels as the line below's).
void take_surer_stretch(std::vector<OcrWord>& words, const std::vector<OcrWord>& other) {
    for (size_t i = 0; i < words.size(); ++i) {
        const OcrWord& r = words[i];
        const std::string mine = letters_of(r.text);
        std::vector<size_t> run = surer_run_in_place(words, i, other);
        const bool surer = !run.empty();
        if (!surer) run = run_over_word(words, i, other, kLeastFillConfidence);
        if (run.empty()) continue;
        const std::string theirs = letters_of_run(other, run);
        const bool lost_space = !mine.empty() && mine == theirs && word_gaps_apart(other, run);
        if (!surer && !lost_space) continue;
        const bool holds = !mine.empty() && ((mine.size() < theirs.size() && theirs.find(mine) != std::string::npos) ||
                                             one_letter_changed(mine, theirs) || lost_space);
        if (!holds && r.confidence >= kLeastFillConfidence) continue;
        const uint32_t line = r.line;
        std::vector<OcrWord> taken;
        for (size_t k : run) {
            taken.push_back(other[k]);
            taken.back().line = line;
        }
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
        words.insert(words.begin() + static_cast<std::ptrdiff_t>(i), taken.begin(), taken.end());
        i += taken.size() - 1;
    }
}

// Words the merge took from the stroke mask's pass give way to a word of the
// first two passes that would fill their place (clean or a code, half sure,
// on their row): the mask reads scenery-laden ink, and the merge, taking its
// words first, shut that word out («may» in the place of pass 2's «mayor»,
// «its» for «it's»).
void yield_merged_third_words(std::vector<OcrWord>& words, const std::vector<OcrWord>& chosen,
                              const std::vector<OcrWord>& third, const std::vector<OcrWord>& other) {
    auto same = [](const OcrWord& a, const OcrWord& b) {
        return a.text == b.text && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
    };
    auto merged = [&](const OcrWord& w) {
        return std::any_of(third.begin(), third.end(), [&](const OcrWord& t) { return same(w, t); }) &&
               std::none_of(chosen.begin(), chosen.end(), [&](const OcrWord& c) { return same(w, c); });
    };
    bool changed = false;
    for (const OcrWord& o : other) {
        if (!fills_gaps(o)) continue;
        std::vector<size_t> in_place;
        bool only_merged = true;
        for (size_t i = 0; i < words.size(); ++i) {
            if (!overlap_on_row(words[i], o)) continue;
            in_place.push_back(i);
            only_merged = only_merged && merged(words[i]);
        }
        if (in_place.empty() || !only_merged) continue;
        OcrWord taken = o;
        taken.line = words[in_place.front()].line;
        for (auto i = in_place.rbegin(); i != in_place.rend(); ++i) words.erase(words.begin() + static_cast<std::ptrdiff_t>(*i));
        words.push_back(std::move(taken));
        changed = true;
    }
    if (changed) sort_by_line(words);
}

// Takes out the words marked gone, the others kept in their order.
void erase_marked(std::vector<OcrWord>& words, const std::vector<bool>& gone) {
    size_t kept = 0;
    for (size_t i = 0; i < words.size(); ++i)
        if (!gone[i]) {
            if (kept != i) words[kept] = std::move(words[i]);
            ++kept;
        }
    words.resize(kept);
}

// An engine line of the reading in whose place no other pass read anything,
// beside a line two passes read, that holds no clean word or code of three
// characters or more, is the scene: every preparation reads the subtitle's
// rows, and one of them keeps lit windows and signs beside them as short words
// («RR», «ER» before «We're almost out of fuel», «a & 88 a» over «Count the
// bags»), which may win it the choice too. A line one pass read alone with a
// longer word stays (a line the other lost: «I you a» over «passport»).
void drop_lone_scene_rows(std::vector<OcrWord>& words, const std::vector<const std::vector<OcrWord>*>& passes) {
    std::map<uint32_t, std::vector<size_t>> rows;
    for (size_t i = 0; i < words.size(); ++i) rows[words[i].line].push_back(i);
    auto passes_on = [&](const std::vector<size_t>& row) {
        int n = 0;
        for (const auto* pass : passes)
            n += std::any_of(pass->begin(), pass->end(), [&](const OcrWord& o) {
                return std::any_of(row.begin(), row.end(), [&](size_t i) { return overlap_on_row(words[i], o); });
            });
        return n;
    };
    std::vector<bool> gone(words.size(), false);
    bool shared_row = false;
    for (const auto& [line, row] : rows) {
        if (passes_on(row) >= 2) {
            shared_row = true;
            continue;
        }
        const bool word = std::any_of(row.begin(), row.end(), [&](size_t i) {
            return (is_clean_word(words[i]) || is_code_word(words[i].text)) &&
                   char_count(trim_line_punctuation(words[i].text)) >= 3;
        });
        if (!word)
            for (size_t i : row) gone[i] = true;
    }
    if (!shared_row) return;
    erase_marked(words, gone);
}

// A mark alone («»», ««») or a letter alone that is no word («x») at a row's
// end, where no other pass read anything but one read the row's words alike:
// the preparations read the same text and differ on the scene, and a box's
// rim or a speck beside the line is what one of them keeps.
void drop_lone_end_specks(std::vector<OcrWord>& words, const std::vector<const std::vector<OcrWord>*>& others) {
    auto is_digit_speck = [](const OcrWord& w) {
        const std::string t = trim_line_punctuation(w.text);
        return t.size() == 1 && is_digit(static_cast<unsigned char>(t[0]));
    };
    auto speck = [&](const OcrWord& w) {
        const std::u32string t = to_u32(trim(w.text));
        const size_t alnum = std::count_if(t.begin(), t.end(), is_word_alnum);
        return !t.empty() &&
               (alnum == 0 || (alnum == 1 && t.size() == 1 && is_ascii_letter(t[0]) && !is_one_letter_word(w)) ||
                is_digit_speck(w));
    };
    std::vector<bool> gone(words.size(), false);
    for (size_t i = 0; i < words.size(); ++i) {
        const OcrWord& w = words[i];
        if (!speck(w)) continue;
        // By place: the engine may part one row into lines.
        bool before = false, after = false;
        for (const OcrWord& o : words) {
            if (&o == &w || !same_row_by_overlap(o, w)) continue;
            before = before || end_x(o) <= static_cast<int64_t>(w.x);
            after = after || static_cast<int64_t>(o.x) >= end_x(w);
        }
        if (before == after) continue;  // alone on its row, or inside it
        // A digit alone is a speck only across a sentence's bound: after a
        // word that ends one («minutes. 2.») or before one that starts one
        // («4 The truck»); «at 3.» or «exit 4» is a number the scene may have
        // cost the other pass.
        if (is_digit_speck(w)) {
            const OcrWord* beside = nullptr;
            for (const OcrWord& o : words) {
                if (&o == &w || !same_row_by_overlap(o, w)) continue;
                const bool nearer = !beside || (after ? o.x < beside->x : end_x(o) > end_x(*beside));
                if (nearer) beside = &o;
            }
            const std::u32string first = beside ? to_u32(beside->text) : std::u32string();
            const bool bound = beside && (after ? !first.empty() && first[0] >= U'A' && first[0] <= U'Z'
                                                : ends_sentence(beside->text));
            if (!bound) continue;
        }
        bool read_there = false, read_alike = false;
        for (const auto* other : others) {
            read_there = read_there ||
                         std::any_of(other->begin(), other->end(), [&](const OcrWord& o) { return overlap_on_row(w, o); });
            int alike = 0;
            for (const OcrWord& r : words) {
                if (&r == &w || !same_row_by_overlap(r, w)) continue;
                const std::string l = letters_of(r.text);
                alike += !l.empty() && std::any_of(other->begin(), other->end(), [&](const OcrWord& o) {
                    return letters_of(o.text) == l && overlap_on_row(r, o);
                });
            }
            read_alike = read_alike || alike >= 2;
        }
        gone[i] = !read_there && read_alike;
    }
    erase_marked(words, gone);
}

// An «@» alone on a row's letters, after a word of the sentence, is an a
// the scene closed round («at @ quarter», «me @ towel»); one off the row's
// letters is a speck, and the end rule above took those at a row's end.
void at_signs_as_a(std::vector<OcrWord>& words) {
    for (size_t i = 1; i < words.size(); ++i) {
        const OcrWord &before = words[i - 1], &w = words[i];
        if (trim(w.text) == "@" && same_row_by_overlap(before, w) && !ends_sentence(before.text)) words[i].text = "a";
    }
}

// The stroke mask loses a code's hyphens and colons, and the gaps they leave
// part its digits into words («3 1 8 4», «3 30», «7 2-9 1,»). Where another
// pass read the code whole in their place, with the same digits and its
// marks, the run of digits takes that reading.
void join_code_pieces(std::vector<OcrWord>& words, const std::vector<const std::vector<OcrWord>*>& others) {
    auto piece = [](const OcrWord& w) {
        const std::string t = trim_line_punctuation(w.text);
        return !digits_of(t).empty() && std::all_of(t.begin(), t.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '$' || is_code_mark(static_cast<unsigned char>(c));
        });
    };
    auto has_mark = [](const std::string& text) {
        const std::string t = trim_line_punctuation(text);
        return digits_of(t).size() + (t.starts_with('$') ? 1 : 0) < t.size();
    };
    for (const auto* other : others) {
        for (const OcrWord& o : *other) {
            if (!is_code_word(o.text) || !has_mark(o.text)) continue;
            const auto run = run_in_place(words, o);
            if (!run || (run->first == run->last && has_mark(words[run->first].text))) continue;
            std::string digits;
            bool pieces = true;
            for (size_t i = run->first; i <= run->last; ++i) {
                pieces = pieces && piece(words[i]);
                digits += digits_of(words[i].text);
            }
            if (pieces && digits == digits_of(o.text)) put_in_place(words, *run, o);
        }
    }
}

// The word «I» another pass read where the reading has a gap before a word:
// the merges take words of two letters or more, and the sans-serif I is a
// bare stroke that one preparation keeps and the other loses to the scene
// beside it («and want it» where the other pass read «and I want it»). So
// does English's other word of one letter, «a», small enough for the scene
// around it to swallow («the casino fortune» where the other read «casino a
// fortune»).
void fill_one_letter_words(std::vector<OcrWord>& words, const std::vector<OcrWord>& other) {
    for (const OcrWord& o : other) {
        if (!is_one_letter_word(o)) continue;
        const OcrWord *next = nullptr, *before = nullptr;
        bool clear = true, on_row = false, row_below = false;
        for (const OcrWord& w : words) {
            if (static_cast<int64_t>(w.y) >= end_y(o)) row_below = true;
            if (!same_row_by_overlap(w, o)) continue;
            on_row = true;
            // A stroke's box is narrow, and each pass draws it a little apart.
            const int64_t room = o.h / 4;
            if (static_cast<int64_t>(w.x) < end_x(o) + room && static_cast<int64_t>(o.x) < end_x(w) + room)
                clear = false;
            if (static_cast<int64_t>(w.x) >= end_x(o) && (!next || w.x < next->x)) next = &w;
            if (end_x(w) <= static_cast<int64_t>(o.x) && (!before || end_x(w) > end_x(*before))) before = &w;
        }
        if (!on_row || !clear) continue;
        auto near = [&](const OcrWord* w, int64_t gap) {
            return w && gap <= static_cast<int64_t>(std::max(o.h, w->h));
        };
        // At the row's end the word has no next word to vouch for it: a word
        // of one letter there runs on to the row below («He parked a / blue
        // truck»), after a word that ends no sentence, and is read half sure.
        const bool at_row_end = !next && row_below && before &&
                                near(before, static_cast<int64_t>(o.x) - end_x(*before)) &&
                                !ends_sentence(before->text) && o.confidence >= kLeastFillConfidence;
        if (!at_row_end && !near(next, next ? static_cast<int64_t>(next->x) - end_x(o) : 0)) continue;
        const OcrWord* beside = at_row_end ? before : next;
        OcrWord copy = o;
        copy.line = beside->line;
        words.insert(words.begin() + (beside - words.data()) + (at_row_end ? 1 : 0), std::move(copy));
    }
}

// A whole line the kept pass lost that the other pass read in clean words
// (two or more, six letters or more; codes count as clean): the merges take
// words only onto the reading's own rows, and the choice between passes counts
// a code's marks against the pass that read them, so a pass that read a line
// with a code lost to one that read only the line below («Memorize it.»
// against «The PIN is 8-3-6-2. / Memorize it.»). The lines are numbered anew
// from the top.
void fill_lost_rows(std::vector<OcrWord>& words, const std::vector<OcrWord>& other) {
    if (words.empty()) return;
    std::map<uint32_t, std::vector<const OcrWord*>> rows;
    for (const OcrWord& o : other) rows[o.line].push_back(&o);
    std::vector<OcrWord> added;
    for (const auto& entry : rows) {
        const std::vector<const OcrWord*>& row = entry.second;
        size_t letters = 0;
        bool usable = row.size() >= 2;
        for (const OcrWord* o : row) {
            if (!is_clean_word(*o) && !is_code_word(o->text)) usable = false;
            for (const OcrWord& w : words)
                if (same_row_by_overlap(w, *o)) usable = false;
            letters += char_count(trim_line_punctuation(o->text));
        }
        if (!usable || letters < 6) continue;
        for (const OcrWord* o : row) added.push_back(*o);
    }
    if (added.empty()) return;
    // Rows by their tops: the reading's by its lines, the added by theirs.
    std::map<std::pair<int, uint32_t>, int64_t> top;  // (reading 0 or added 1, line): its highest top
    auto note_tops = [&](int source, const std::vector<OcrWord>& list) {
        for (const OcrWord& w : list) {
            auto [at, fresh] = top.emplace(std::pair{source, w.line}, w.y);
            if (!fresh) at->second = std::min<int64_t>(at->second, w.y);
        }
    };
    note_tops(0, words);
    note_tops(1, added);
    std::vector<std::pair<int64_t, std::pair<int, uint32_t>>> order;
    for (const auto& [key, y] : top) order.push_back({y, key});
    std::sort(order.begin(), order.end());
    std::map<std::pair<int, uint32_t>, uint32_t> renumbered;
    for (size_t i = 0; i < order.size(); ++i) renumbered[order[i].second] = static_cast<uint32_t>(i);
    for (OcrWord& w : words) w.line = renumbered[{0, w.line}];
    for (OcrWord& w : added) w.line = renumbered[{1, w.line}];
    words.insert(words.end(), added.begin(), added.end());
    sort_by_line(words);
}

// A gap inside a row of the reading as wide as a word and a half (words
// stand a third of their height apart) held words every pass lost: scenery
// glued to their letters made them junk in the whole picture's reading
// («Keep fit until» for «Keep the lantern lit until», «The 20 minutes» for
// «The train leaves in 20 minutes»). Read again on its own, the cut-out's
// ink is cleaned and read apart from the scene beyond it; its clean words,
// half sure or more, inside the gap and on the row, fill it, from the first
// preparation or, where that finds none, the second. Where neither finds
// one, the cut-out is taken again with the words on either side: the ink
// keeper finds a line by a row of letters, which a short word alone may not
// make. A subtitle holds such a gap only where it lost words; a few gaps at
// most are read again.
constexpr int kMostGapsReadAgain = 2;

void read_gaps_again(TextRecognizer& recognizer, RgbaView picture, std::vector<OcrWord>& words) {
    std::vector<OcrWord> added;
    int read_again = 0;
    for (size_t i = 0; i + 1 < words.size() && read_again < kMostGapsReadAgain; ++i) {
        const OcrWord &a = words[i], &b = words[i + 1];
        const int64_t h = std::max(a.h, b.h);
        if (a.line != b.line || static_cast<int64_t>(b.x) - end_x(a) < h * 3 / 2) continue;
        const int64_t x0 = std::max<int64_t>(0, end_x(a) - 2), x1 = std::min<int64_t>(picture.width, b.x + 2);
        const int64_t y0 = std::max<int64_t>(0, std::min(a.y, b.y) - h / 2);
        const int64_t y1 = std::min<int64_t>(picture.height, std::max(end_y(a), end_y(b)) + h / 2);
        if (x1 <= x0 || y1 <= y0) continue;
        ++read_again;
        const int top = static_cast<int>(y0), height = static_cast<int>(y1 - y0);
        const int64_t wide_end = std::min<int64_t>(picture.width, end_x(b));
        const PixelRect cut_outs[] = {
            {static_cast<int>(x0), top, static_cast<int>(x1 - x0), height},
            {static_cast<int>(a.x), top, static_cast<int>(wide_end - a.x), height},
        };
        bool found = false;
        for (int t = 0; t < 4 && !found; ++t) {
            const PrepMode mode = t % 2 == 0 ? PrepMode::invert_max : PrepMode::bright_stretch;
            const PixelRect& cut = cut_outs[t / 2];
            auto read = recognize_prepared_words(recognizer, picture.part(cut), mode);
            if (!read) break;  // the reading stands as it was
            for (OcrWord w : drop_junk_words(std::move(read.value()))) {
                w.x += static_cast<uint32_t>(cut.x);
                w.y += static_cast<uint32_t>(y0);
                if (!is_clean_word(w) || w.confidence < kLeastFillConfidence) continue;
                if (static_cast<int64_t>(w.x) < end_x(a) || end_x(w) > static_cast<int64_t>(b.x)) continue;
                if (!same_row_by_overlap(w, a) && !same_row_by_overlap(w, b)) continue;
                w.line = a.line;
                added.push_back(std::move(w));
                found = true;
            }
        }
    }
    if (added.empty()) return;
    words.insert(words.end(), added.begin(), added.end());
    sort_by_line(words);
}

}  // namespace

std::vector<OcrWord> drop_junk_words(std::vector<OcrWord> words) {
    std::vector<OcrWord> out;
    out.reserve(words.size());
    for (auto& w : words) {
        const std::u32string t = to_u32(trim(w.text));
        const size_t letters = std::count_if(t.begin(), t.end(), is_word_letter);
        const bool junk = letters <= 2 && (std::any_of(t.begin(), t.end(), is_junk_char) ||
                                           (!t.empty() && (t.front() == U'\'' || t.back() == U'\'')));
        if (!junk) out.push_back(std::move(w));
    }
    return out;
}

std::string trim_line_punctuation(std::string_view text) {
    std::u32string u = to_u32(text);
    size_t a = 0, b = u.size();
    while (a < b && is_line_punctuation(u[a])) ++a;
    while (b > a && is_line_punctuation(u[b - 1])) --b;
    return to_utf8(std::u32string_view(u).substr(a, b - a));
}

GoodBad count_good_and_bad_words(const std::vector<OcrWord>& words) {
    GoodBad gb;
    for (const auto& w : words) {
        const std::u32string t = to_u32(trim_line_punctuation(w.text));
        const uint32_t n = static_cast<uint32_t>(t.size());
        if (n == 0 || (n == 1 && !is_ascii_alnum(t[0]))) continue;
        const bool clean =
            std::all_of(t.begin(), t.end(), [](char32_t c) { return is_ascii_letter(c) || c == U'\''; }) &&
            !is_mixed_case(t);
        const bool numeric =
            std::all_of(t.begin(), t.end(), [](char32_t c) { return is_digit(c) || c == U'$' || c == U','; });
        (clean || numeric ? gb.good : gb.bad) += n;
    }
    return gb;
}

int64_t word_score(const std::vector<OcrWord>& words) {
    const GoodBad gb = count_good_and_bad_words(words);
    return static_cast<int64_t>(gb.good) - 2 * static_cast<int64_t>(gb.bad);
}

uint32_t count_found_word_chars(const std::vector<OcrWord>& words, std::string_view text) {
    auto normalise = [](std::string_view piece) {
        std::u32string u = to_u32(piece);
        size_t a = 0, b = u.size();
        while (a < b && !is_word_alnum(u[a])) ++a;
        while (b > a && !is_word_alnum(u[b - 1])) --b;
        return to_lower(to_utf8(std::u32string_view(u).substr(a, b - a)));
    };
    std::unordered_set<std::string> vocabulary;
    for (auto piece : split_whitespace(text)) {
        std::string n = normalise(piece);
        if (!n.empty()) vocabulary.insert(std::move(n));
    }
    uint32_t total = 0;
    for (const auto& w : words) {
        const std::string n = normalise(w.text);
        if (!n.empty() && vocabulary.count(n)) total += static_cast<uint32_t>(char_count(n));
    }
    return total;
}

bool has_backward_step(const std::vector<OcrWord>& words) {
    for (size_t i = 1; i < words.size(); ++i) {
        const OcrWord &a = words[i - 1], &b = words[i];
        if (same_row(a, b) && end_x(b) < static_cast<int64_t>(a.x)) return true;
    }
    return false;
}

Result<BestPassWords> read_words_best_pass(TextRecognizer& recognizer, RgbaView picture, GapReading gaps) {
    auto passes = recognize_first_passes(recognizer, picture);
    if (!passes) return Error{passes.error()};
    const std::vector<OcrWord> k1 = drop_junk_words(std::move(passes->first));
    const std::vector<OcrWord> k2 = drop_junk_words(std::move(passes->second));
    if (diag_enabled(DiagSwitch::Debug))
        diag_line("ocr", "pass1 " + debug_summary(k1) + " | pass2 " + debug_summary(k2));

    const std::string t1 = join_texts(k1), t2 = join_texts(k2);
    const bool agreed = texts_agree(t1, t2);
    const GoodBad gb2 = count_good_and_bad_words(k2);
    const bool choose2 = !k2.empty() && ((k1.empty() && gb2.good >= 6 && looks_like_english_text(t2)) ||
                                         word_score(k2) >= word_score(k1) + 3);
    const std::vector<OcrWord>& chosen = choose2 ? k2 : k1;
    const std::vector<OcrWord>& other = choose2 ? k1 : k2;

    BestPassWords out;
    std::vector<OcrWord> k3;
    std::vector<const std::vector<OcrWord>*> not_kept = {&other};
    const bool clean_agreement =
        agreed && !chosen.empty() && count_good_and_bad_words(chosen).bad == 0 && !has_backward_step(chosen);
    if (clean_agreement) {
        out = {chosen, agreed};
    } else {
        auto pass3 = recognize_prepared_words(recognizer, picture, PrepMode::stroke_mask);
        if (!pass3) return Error{pass3.error()};
        k3 = drop_junk_words(std::move(pass3.value()));
        if (diag_enabled(DiagSwitch::Debug)) diag_line("ocr", "pass3 " + debug_summary(k3));

        const bool third_wins = !k3.empty() && word_score(k3) >= word_score(chosen) + 2 && !has_backward_step(k3) &&
                                count_found_word_chars(k3, t1 + " " + t2) >=
                                    count_found_word_chars(chosen, join_texts(other) + " " + join_texts(k3));
        if (third_wins) {
            out = {k3, false};
            not_kept = {&chosen, &other};
        } else {
            out.words = chosen;
            std::vector<const std::vector<OcrWord>*> sources;
            if (choose2) sources.push_back(&k1);
            sources.push_back(&k3);
            if (!choose2) sources.push_back(&k2);
            out.agreed = merge_words(out.words, sources) ? false : agreed;
            yield_merged_third_words(out.words, chosen, k3, other);
        }
    }
    // The merge keeps a word out wherever any word of the reading stands
    // above or below it, so the gaps of a subtitle's two lines stay open;
    // and where the passes agree (one text holds the other: «… opens»
    // against «… opens at 8:45 tomorrow.», «Reyes:» against «Dr. Reyes:»)
    // nothing is merged. The first two passes' words not kept (both, where
    // the third pass won) then fill the gaps on the reading's own rows and
    // give it the words they read surer. Two agreeing passes still read the
    // same line, so their agreement stands; words added to a disagreement
    // end it, as the merge's do.
    if (merge_words(out.words, not_kept, MergeRule::own_row) && !clean_agreement) out.agreed = false;
    for (const auto* source : not_kept) {
        take_surer_words(out.words, *source);
        take_surer_whole_words(out.words, *source);
        take_surer_stretch(out.words, *source);
    }
    join_code_pieces(out.words, {&k1, &k2});
    drop_lone_end_specks(out.words, not_kept);
    at_signs_as_a(out.words);
    for (const auto* source : not_kept) {
        fill_one_letter_words(out.words, *source);
        fill_lost_rows(out.words, *source);
    }
    drop_lone_scene_rows(out.words, {&k1, &k2, &k3});
    if (gaps == GapReading::read_again) read_gaps_again(recognizer, picture, out.words);
    case_by_sentence(out.words, {&k1, &k2});
    carry_speaker_tag({&k1, &k2, &k3}, out.words);
    return out;
}

Result<std::vector<OcrWord>> read_frame_words(TextRecognizer& recognizer, RgbaView picture) {
    auto r = read_words_best_pass(recognizer, picture);
    if (!r) return Error{r.error()};
    return std::move(r.value().words);
}

Result<std::vector<OcrWord>> read_words_two_passes(TextRecognizer& recognizer, RgbaView picture) {
    auto passes = recognize_first_passes(recognizer, picture);
    if (!passes) return Error{passes.error()};
    std::vector<OcrWord> result = drop_junk_words(std::move(passes->first));
    for (OcrWord& c : drop_junk_words(std::move(passes->second))) {
        const bool covered = std::any_of(result.begin(), result.end(), [&](const OcrWord& r) {
            const int64_t ox = x_overlap(r, c);
            const int64_t oy = std::min(end_y(r), end_y(c)) - std::max<int64_t>(r.y, c.y);
            if (ox <= 0 || oy <= 0) return false;
            const double smaller = std::min(static_cast<double>(r.w) * r.h, static_cast<double>(c.w) * c.h);
            return static_cast<double>(ox) * static_cast<double>(oy) > 0.3 * smaller;
        });
        if (!covered) result.push_back(std::move(c));
    }
    return result;
}

}  // namespace quorin
