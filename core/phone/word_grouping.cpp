/*
 * Turns the words recognised on a phone screen into lines of text with boxes, names and a title.
 * Words without a letter or digit are dropped; the rest become rows, and rows with small gaps
 * between them form blocks. A block then becomes one PhoneLine, or is skipped when its text does
 * not pass as English. The median word height is the yardstick for row and block distances. Rows
 * and blocks hold pointers into the caller's words, so that vector must stay unchanged during the
 * call.
 */
#include "core/phone/word_grouping.h"

#include <algorithm>
#include <map>
#include <string>

#include "core/base/unicode.h"
#include "core/ocr/english.h"
#include "core/ocr/line_text.h"
#include "core/ocr/top_rows.h"

namespace quorin {
namespace {

using Row = WordRefs;
using Block = std::vector<Row>;

// Starts inverted, so the first word sets all four sides. With no words, width and height are 0
// but left and top keep their huge start values.
struct Extent {
    uint64_t left = UINT64_MAX, top = UINT64_MAX, right = 0, bottom = 0;
    void add(const OcrWord& w) {
        left = std::min<uint64_t>(left, w.x);
        top = std::min<uint64_t>(top, w.y);
        right = std::max<uint64_t>(right, static_cast<uint64_t>(w.x) + w.w);
        bottom = std::max<uint64_t>(bottom, static_cast<uint64_t>(w.y) + w.h);
    }
    uint64_t width() const { return right > left ? right - left : 0; }
    uint64_t height() const { return bottom > top ? bottom - top : 0; }
};

Extent extent_of(const Row& words) {
    Extent e;
    for (const OcrWord* w : words) e.add(*w);
    return e;
}

std::vector<OcrWord> copies(const Row& words) {
    std::vector<OcrWord> out;
    out.reserve(words.size());
    for (const OcrWord* w : words) out.push_back(*w);
    return out;
}

// Counts code points, not bytes, so an accented letter stored as one code point counts once.
size_t count_if_chars(std::string_view text, bool (*pred)(char32_t)) {
    const std::u32string u = to_u32(text);
    return static_cast<size_t>(std::count_if(u.begin(), u.end(), pred));
}

bool contains_ascii_digit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A lone capitalised name, too short for the line cleaner to keep.
std::optional<std::string> lone_name(const Block& block) {
    size_t words = 0;
    for (const Row& r : block) words += r.size();
    if (words != 1) return std::nullopt;
    const std::string t = trim(block.front().front()->text);
    const std::u32string u = to_u32(t);
    // Accepts "Bob" but not "Al", "bob" or "Bob:".
    if (u.size() < 3 || !std::all_of(u.begin(), u.end(), is_letter) || !is_upper(u.front())) return std::nullopt;
    return t;
}

std::vector<Row> rows_by_engine_line(const Row& kept) {
    std::map<uint32_t, Row> by_line;
    for (const OcrWord* w : kept) by_line[w->line].push_back(w);
    struct Keyed {
        uint64_t mean;
        Row row;
    };
    std::vector<Keyed> keyed;
    for (auto& [line, row] : by_line) {
        uint32_t sum = 0;  // 32-bit, as the centres are summed
        for (const OcrWord* w : row) sum += word_center_y(*w);
        keyed.push_back({sum / row.size(), std::move(row)});
    }
    // Line numbers need not run down the screen, so the mean centre decides; rows with equal means
    // stay in line-number order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.mean < b.mean; });
    std::vector<Row> rows;
    for (auto& k : keyed) rows.push_back(std::move(k.row));
    return rows;
}

// Sorting first lets each word be compared with the latest row alone. The measure is that row's
// first word, so many small steps cannot stretch a row: with u 20 and a first centre at 100,
// centres up to 110 join and 111 starts a new row.
std::vector<Row> rows_by_centre(Row kept, uint32_t u) {
    sort_words_by_center_y(kept);
    std::vector<Row> rows;
    for (const OcrWord* w : kept) {
        if (!rows.empty() &&
            static_cast<uint64_t>(word_center_y(*w)) <= static_cast<uint64_t>(word_center_y(*rows.back().front())) + u / 2) {
            rows.back().push_back(w);
        } else {
            rows.push_back({w});
        }
    }
    return rows;
}

std::string head_text_of(const Row& head) {
    std::string t = words_to_line_text(copies(head));
    if (!trim(t).empty()) return t;
    std::string joined;
    for (const OcrWord* w : head) {
        if (!joined.empty()) joined += ' ';
        joined += trim(w->text);
    }
    return trim(joined);
}

// The first row of a name above a message: right of the avatar column, a few
// capitalised words without sentence marks, much narrower than the message.
bool is_name_split(const Block& block, const Extent& box, uint32_t width, const std::string& head, const Row& head_words) {
    // At width 400 the block must start to the right of 72.
    if (box.left * 100 <= static_cast<uint64_t>(width) * 18) return false;
    if (block.size() < 2) return false;
    if (split_whitespace(head).size() > 4) return false;
    if (head.find_first_of("!,.?") != std::string::npos) return false;
    const std::u32string u = to_u32(head);
    if (u.empty() || !is_upper(u.front())) return false;
    uint64_t widest = 0;
    for (size_t i = 1; i < block.size(); ++i) widest = std::max(widest, extent_of(block[i]).width());
    // The head must be under 70% of the widest later row, in whole numbers: above a row of 300 it
    // must be narrower than 210.
    return 10 * extent_of(head_words).width() < 7 * widest;
}

}  // namespace

bool has_alphanumeric(const OcrWord& word) {
    const std::u32string u = to_u32(word.text);
    return std::any_of(u.begin(), u.end(), is_alphanumeric);
}

std::vector<PhoneLine> group_phone_words(const std::vector<OcrWord>& words, uint32_t width, uint32_t height) {
    Row kept;
    for (const OcrWord& w : words)
        if (has_alphanumeric(w)) kept.push_back(&w);
    if (kept.empty()) return {};

    std::vector<uint32_t> heights;
    for (const OcrWord* w : kept) heights.push_back(w->h);
    std::nth_element(heights.begin(), heights.begin() + static_cast<ptrdiff_t>(heights.size() / 2), heights.end());
    const uint32_t u = std::max<uint32_t>(heights[heights.size() / 2], 6);

    // One nonzero number is enough to use the engine's lines. When all are 0, grouping by number
    // would put every word in a single row.
    const bool engine_lines = std::any_of(kept.begin(), kept.end(), [](const OcrWord* w) { return w->line != 0; });
    std::vector<Row> rows = engine_lines ? rows_by_engine_line(kept) : rows_by_centre(kept, u);
    // The head is trimmed from its right end further down, which is the row's last word only after
    // this sort.
    for (Row& r : rows) sort_words_by_x(r);

    std::vector<Block> blocks;
    for (Row& r : rows) {
        if (!blocks.empty()) {
            const uint64_t last_bottom = extent_of(blocks.back().back()).bottom, top = extent_of(r).top;
            const uint64_t gap = top > last_bottom ? top - last_bottom : 0;
            // With u 20 a gap of up to 16 joins the block. Overlapping rows have gap 0, as the
            // test above keeps the unsigned subtraction from wrapping.
            if (gap <= 4 * u / 5) {
                blocks.back().push_back(std::move(r));
                continue;
            }
        }
        blocks.push_back({std::move(r)});
    }

    std::vector<PhoneLine> out;
    for (size_t number = 0; number < blocks.size(); ++number) {
        const Block& block = blocks[number];
        Row all;
        for (const Row& r : block) all.insert(all.end(), r.begin(), r.end());

        std::string T = words_to_line_text(copies(all));
        if (T.empty()) {
            auto name = lone_name(block);
            if (!name) continue;
            T = std::move(*name);
        }
        if (!looks_like_english_text(T)) continue;
        // Drops clocks and counters: "12:45 PM" has two letters, while "Meet at 5" has six and
        // passes.
        if (contains_ascii_digit(T) && count_if_chars(T, is_letter) < 6) continue;

        const Extent box = extent_of(all);
        PhoneLine line;
        line.box = {static_cast<int>(box.left), static_cast<int>(box.top), static_cast<int>(box.width()),
                    static_cast<int>(box.height())};
        // The number counts skipped blocks too, so when the first block is dropped no later one
        // becomes the title. At height 800 the block must start above 100.
        const bool title = number == 0 && block.size() == 1 && split_whitespace(T).size() <= 4 &&
                           box.top < height / 8;

        Row head = block.front();
        // Takes words with fewer than three letters or digits off the right end, such as "2d" in
        // "Anna 2d", but leaves at least one word. Only the head loses them; T still holds the
        // whole block.
        while (head.size() > 1) {
            const std::string& t = head.back()->text;
            if (!t.empty() && count_if_chars(t, is_alphanumeric) >= 3) break;
            head.pop_back();
        }
        const std::string head_text = head_text_of(head);
        std::string body_text;
        if (block.size() >= 2) {
            Row body;
            for (size_t i = 1; i < block.size(); ++i) body.insert(body.end(), block[i].begin(), block[i].end());
            body_text = words_to_line_text(copies(body));
        }

        // After a split the text is just the rows under the name, while the box still covers both.
        // Otherwise the full text stays, with head and body stored beside it when there are two
        // rows or more.
        if (is_name_split(block, box, width, head_text, head)) {
            line.text = std::move(body_text);
            line.name = head_text;
        } else {
            line.text = std::move(T);
            if (block.size() >= 2) line.head_and_body = HeadAndBody{head_text, std::move(body_text)};
            line.title = title;
        }
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace quorin
