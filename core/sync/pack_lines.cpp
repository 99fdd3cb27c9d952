/*
 * Turns the lines of a translation pack into memory entries. lines_of_pack_json parses the
 * document and hands each element of its array to pack_line_entry, which puts numbered
 * placeholders into brace form on both sides. A line it rejects is skipped, so one bad line does
 * not cost the whole pack.
 */
#include "core/sync/pack_lines.h"

#include "core/base/unicode.h"
#include "core/memory/lookup.h"

namespace quorin {

std::string placeholders_to_braces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('[', i);
        if (open == std::string_view::npos) break;
        out.append(text.substr(i, open - i));
        size_t j = open + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        // At least one digit and the closing bracket are needed: "[12] x" becomes "{12} x", while
        // "[]", "[a]" and "[1" stay as they are.
        if (j > open + 1 && j < text.size() && text[j] == ']') {
            out += '{';
            out.append(text.substr(open + 1, j - open - 1));
            out += '}';
            i = j + 1;
        } else {
            // Only the bracket is copied and the scan resumes right after it, so the inner
            // placeholder of "[[1]" is still found, giving "[{1}".
            out += '[';
            i = open + 1;
        }
    }
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

std::optional<Entry> pack_line_entry(const Json& line) {
    if (!line.is_array() || line.size() < 2 || !line[0].is_string() || !line[1].is_string()) return std::nullopt;
    std::string key = memory_key(placeholders_to_braces(line[0].get_ref<const std::string&>()));
    if (key.empty()) return std::nullopt;
    const std::string& translation = line[1].get_ref<const std::string&>();
    if (trim(translation).empty()) return std::nullopt;
    return Entry{std::move(key), placeholders_to_braces(translation), "reviewed"};
}

std::optional<std::vector<Entry>> lines_of_pack_json(std::string_view bytes) {
    Result<Json> doc = parse_json_limited(bytes);
    if (!doc || !doc->is_object()) return std::nullopt;
    auto lines = doc->find("lines");
    if (lines == doc->end() || !lines->is_array()) return std::nullopt;
    std::vector<Entry> out;
    out.reserve(lines->size());
    for (const Json& line : *lines)
        if (std::optional<Entry> e = pack_line_entry(line)) out.push_back(std::move(*e));
    return out;
}

}  // namespace quorin
