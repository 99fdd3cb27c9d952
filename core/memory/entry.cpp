/*
 * Turns one translation record into compact JSON text and back, and decides which of two records
 * with the same key stays in a map. Writing appends straight to a string. Reading runs a SAX parse
 * whose handler stops at the first value out of place, and the record is accepted only when both
 * the parser and the handler's own completeness check agree. The line splitter hands out views
 * into the caller's text, which must outlive them.
 */
#include "core/memory/entry.h"

#include <ostream>

#include "core/base/json.h"

namespace quorin {

int memory_source_rank(std::string_view s) {
    if (s == "reviewed") return 6;
    if (s == "phrasebook") return 5;
    if (s == "claude" || s == "openai") return 4;
    if (s == "deepl" || s == "azure" || s == "google") return 3;
    if (s == "libre") return 2;
    return 1;
}

void memory_insert_ranked(std::unordered_map<std::string, Entry>& map, Entry entry) {
    auto it = map.find(entry.en);
    if (it == map.end()) {
        // The key is copied first because the entry that holds it is moved into the map by the
        // same call.
        std::string key = entry.en;
        map.emplace(std::move(key), std::move(entry));
        return;
    }
    // At equal rank the newcomer wins: "openai" replaces "claude" (4 and 4), while "deepl" (3)
    // leaves it in place.
    if (memory_rank_replaces(it->second.source, entry.source)) it->second = std::move(entry);
}

void serialize_entry(const Entry& e, std::string& out) {
    out += "{\"en\":";
    append_json_string(out, e.en);
    out += ",\"ar\":";
    append_json_string(out, e.ar);
    out += ",\"source\":";
    append_json_string(out, e.source);
    out += '}';
}

void PrintTo(const Entry& e, std::ostream* os) { *os << serialize_entry(e); }

std::string serialize_entry(const Entry& e) {
    std::string out;
    serialize_entry(e, out);
    return out;
}

namespace {

// Event reader: no document is built, and repeated members are seen (a DOM
// parse would keep the last one silently).
class EntryReader final : public nlohmann::json_sax<Json> {
public:
    Entry entry;

    // A record that is too short raises no error while it is read, so it has to be caught here: an
    // array of two texts ends with items_ at 2, an object without "ar" with seen_[1] false.
    bool complete() const {
        return form_ == Form::object ? (seen_[0] && seen_[1] && seen_[2]) : (form_ == Form::array && items_ == 3);
    }

    bool null() override { return other(); }
    bool boolean(bool) override { return other(); }
    bool number_integer(number_integer_t) override { return other(); }
    bool number_unsigned(number_unsigned_t) override { return other(); }
    bool number_float(number_float_t, const string_t&) override { return other(); }
    bool binary(binary_t&) override { return other(); }

    bool string(string_t& s) override {
        // A bare text at depth 0 ends the parse; deeper than 1 it belongs to an ignored member and
        // is skipped.
        if (depth_ != 1) return depth_ > 1;
        if (form_ == Form::array) {
            if (items_ >= 3) return false;
            *field(items_++) = std::move(s);
            return true;
        }
        if (member_ < 0) return true;  // a member we ignore
        if (seen_[member_]) return false;
        seen_[member_] = true;
        *field(member_) = std::move(s);
        return true;
    }

    bool start_object(std::size_t) override {
        if (depth_ == 0) form_ = Form::object;
        else if (!nested_allowed()) return false;
        ++depth_;
        return true;
    }
    bool end_object() override { --depth_; return true; }
    bool start_array(std::size_t) override {
        if (depth_ == 0) form_ = Form::array;
        else if (!nested_allowed()) return false;
        ++depth_;
        return true;
    }
    bool end_array() override { --depth_; return true; }

    bool key(string_t& k) override {
        // Keys of nested objects must not touch member_: in {"x":{"en":"a"}} it stays -1, so the
        // inner "en" is not taken for the record's own.
        if (depth_ != 1) return true;
        member_ = k == "en" ? 0 : k == "ar" ? 1 : k == "source" ? 2 : -1;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    enum class Form { none, object, array };

    std::string* field(int i) { return i == 0 ? &entry.en : i == 1 ? &entry.ar : &entry.source; }
    // Containers may only be the values of members we ignore.
    bool nested_allowed() const { return depth_ > 1 || (form_ == Form::object && member_ < 0); }
    // Values that are not text pass only inside an ignored member: {"n":1} reads on, {"en":1} and
    // [1] stop the parse.
    bool other() const { return depth_ > 1 || (depth_ == 1 && form_ == Form::object && member_ < 0); }

    Form form_ = Form::none;
    int depth_ = 0;
    int member_ = -1;
    int items_ = 0;
    bool seen_[3] = {false, false, false};
};

}  // namespace

std::optional<Entry> parse_entry(std::string_view json) {
    EntryReader reader;
    bool ok = false;
    try {
        ok = Json::sax_parse(json.begin(), json.end(), &reader, Json::input_format_t::json, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!ok || !reader.complete()) return std::nullopt;
    return std::move(reader.entry);
}

// "a\r\n\nb" gives "a", "" and "b": empty lines are kept, but a final line end adds no empty line
// after it.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

}  // namespace quorin
