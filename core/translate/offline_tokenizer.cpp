/*
 * Turns text into token ids and back, following a tokenizer.json document with a Unigram model.
 * from_json() checks the document and fills an Impl, which the other methods only read. encode()
 * cuts out added tokens, first on the raw text and then on the normalized gaps, and passes what is
 * left to segment(), which marks spaces and cuts words, and on to unigram(), which finds the
 * pieces with the highest total score; a template may then add special tokens. decode() looks the
 * ids up again and turns replacement characters back into spaces. A normalizer, pre-tokenizer,
 * decoder, model or post-processor of another kind is refused on loading.
 */
#include "core/translate/offline_tokenizer.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/base/unicode.h"
#include "core/translate/offline_charsmap.h"

namespace quorin {
namespace {

// What an unknown character costs below the cheapest piece.
constexpr double kUnkPenalty = 10.0;

// Says when segment() puts a replacement character in front: for every stretch of text, just for
// the one at the very start of the input, or not at all.
enum class Prepend { always, first, never };

// Spaces are written as `replacement`, one character that may take several bytes. With `split` the
// words are scored apart, so no piece can reach across two of them.
struct Metaspace {
    std::string replacement;
    Prepend prepend = Prepend::always;
    bool split = true;
};

struct AddedToken {
    uint32_t id = 0;
    std::string content;
    std::string pattern;  // what is searched for: the content, normalized when `normalized`
    bool single_word = false;
    bool lstrip = false;
    bool rstrip = false;
    // Chooses the pass of encode() that looks for the token: the normalized gaps when true, the
    // raw text when false.
    bool normalized = true;
    bool special = false;
};

struct TemplateItem {
    bool sequence = false;       // the text's own ids
    std::vector<uint32_t> ids;  // a special token's ids
};

// Byte trie of the model's pieces, walked for every piece that starts a text.
class PieceTrie {
public:
    // Nodes are plain numbers with 0 as the root, made on the first insert. An empty piece would
    // sit at the root, which prefixes() never reports, so matches are at least one byte long.
    void insert(std::string_view piece, uint32_t id) {
        if (nodes_.empty()) nodes_.push_back(kNone);
        uint32_t node = 0;
        for (char c : piece) {
            // The byte fills the low eight bits and the node the bits above, so each pair has its
            // own key: node 5 with byte 0x61 gives 0x561.
            uint64_t key = uint64_t(node) << 8 | static_cast<unsigned char>(c);
            auto it = edges_.find(key);
            if (it == edges_.end()) {
                // The new node's number is the size of nodes_ before the push below, so the two
                // steps must stay in this order.
                it = edges_.emplace(key, static_cast<uint32_t>(nodes_.size())).first;
                nodes_.push_back(kNone);
            }
            node = it->second;
        }
        nodes_[node] = id;  // a repeated piece keeps its last id
    }

    // Calls f(length, id) for each piece that is a prefix of `text`, shortest first.
    template <class F>
    void prefixes(std::string_view text, F&& f) const {
        if (nodes_.empty()) return;
        uint32_t node = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            auto it = edges_.find(uint64_t(node) << 8 | static_cast<unsigned char>(text[i]));
            if (it == edges_.end()) return;
            node = it->second;
            // With the pieces "a" and "ab", the text "abc" gives f(1, ...) and f(2, ...), then
            // stops at "c" for want of an edge.
            if (nodes_[node] != kNone) f(i + 1, nodes_[node]);
        }
    }

private:
    static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    std::unordered_map<uint64_t, uint32_t> edges_;
    std::vector<uint32_t> nodes_;  // piece id ending at each node, or kNone
};

// Judges by the lead byte alone; a stray continuation byte counts as one. The result is cut at the
// end of the text, so a three-byte lead with one byte after it gives 2.
size_t utf8_char_length(std::string_view s, size_t at) {
    auto b = static_cast<unsigned char>(s[at]);
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return std::min(n, s.size() - at);
}

bool is_word_char(char32_t c) { return c == U'_' || is_alphanumeric(c); }

char32_t first_char(std::string_view s) {
    std::u32string u = to_u32(s.substr(0, utf8_char_length(s, 0)));
    return u.empty() ? 0 : u[0];
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte. The text must not be empty,
// which the callers see to.
char32_t last_char(std::string_view s) {
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    std::u32string u = to_u32(s.substr(i));
    return u.empty() ? 0 : u[0];
}

// Byte lengths of the white space at the end / start of a text.
size_t trailing_space(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        size_t i = end - 1;
        while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
        if (!is_whitespace(first_char(s.substr(i)))) break;
        end = i;
    }
    return s.size() - end;
}

size_t leading_space(std::string_view s) {
    size_t at = 0;
    while (at < s.size() && is_whitespace(first_char(s.substr(at)))) at += utf8_char_length(s, at);
    return at;
}

std::string replace_all(std::string_view s, char from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == from) out += to;
        else out += c;
    }
    return out;
}

// Reading the file -------------------------------------------------------

Error bad(std::string what) { return make_error(std::move(what)); }

// A null value counts as absent, so optional parts set to null behave as if they were left out.
const Json* member(const Json& obj, const char* name) {
    auto it = obj.find(name);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

Result<bool> flag(const Json& obj, const char* name, bool fallback, const char* where) {
    const Json* v = member(obj, name);
    if (v == nullptr) return fallback;
    if (!v->is_boolean()) return bad(std::string(where) + " \"" + name + "\" must be true or false");
    return v->get<bool>();
}

// Integers are accepted in signed or unsigned form from 0 to 4294967295; -1, 4294967296 and a
// fraction such as 3.0 are refused rather than wrapped or rounded.
Result<uint32_t> token_id(const Json& v, const std::string& where) {
    bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= UINT32_MAX
                                       : v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= UINT32_MAX;
    if (!fits) return bad(where + " is not a token id");
    return static_cast<uint32_t>(v.get<uint64_t>());
}

std::string type_of(const Json& obj) {
    const Json* t = obj.is_object() ? member(obj, "type") : nullptr;
    return t != nullptr && t->is_string() ? t->get<std::string>() : std::string();
}

Result<Metaspace> read_metaspace(const Json& obj, const char* where) {
    Metaspace m;
    m.replacement = "\xE2\x96\x81";  // U+2581
    if (const Json* r = member(obj, "replacement")) {
        if (!r->is_string() || char_count(r->get<std::string>()) != 1)
            return bad(std::string(where) + " replacement must be one character");
        m.replacement = r->get<std::string>();
    }
    // "prepend_scheme" wins when present, and "add_prefix_space" is then not read. A scheme that
    // is not a string becomes an empty one and ends in the error below.
    if (const Json* scheme = member(obj, "prepend_scheme")) {
        std::string s = scheme->is_string() ? scheme->get<std::string>() : "";
        if (s == "always") m.prepend = Prepend::always;
        else if (s == "first") m.prepend = Prepend::first;
        else if (s == "never") m.prepend = Prepend::never;
        else return bad(std::string(where) + " prepend_scheme " + scheme->dump() + " is not supported");
    } else {
        Result<bool> add = flag(obj, "add_prefix_space", true, where);
        if (!add) return Error{add.error()};
        m.prepend = *add ? Prepend::always : Prepend::never;
    }
    Result<bool> split = flag(obj, "split", true, where);
    if (!split) return Error{split.error()};
    m.split = *split;
    return m;
}

// Leftmost-longest matches of the added tokens of one kind (matched on the
// raw text, or on the normalized text), calling emit(piece, token, offset)
// for the text between them and for each token.
template <class Emit>
void split_on_added(const std::vector<AddedToken>& added, bool normalized, std::string_view s, Emit&& emit) {
    size_t done = 0;  // everything before has been emitted
    size_t at = 0;
    while (at < s.size()) {
        const AddedToken* best = nullptr;
        for (const AddedToken& t : added) {
            if (t.normalized != normalized || t.pattern.empty()) continue;
            // A longer pattern replaces a shorter one at the same place; between equal lengths the
            // token listed first stays.
            if (s.compare(at, t.pattern.size(), t.pattern) == 0 && (!best || t.pattern.size() > best->pattern.size()))
                best = &t;
        }
        if (best == nullptr) {
            ++at;
            continue;
        }
        size_t start = at;
        size_t stop = at + best->pattern.size();
        // Moved on before the word check, so a refused match is passed over whole while `done`
        // stays behind, and its text joins the next gap. A single_word token "cat" in "cats" is
        // refused this way, and "cats" comes out as plain text.
        at = stop;
        if (best->single_word) {
            bool word_before = start > 0 && is_word_char(last_char(s.substr(0, start)));
            bool word_after = stop < s.size() && is_word_char(first_char(s.substr(stop)));
            if (word_before || word_after) continue;
        }
        // White space next to the token is taken into it. The limit at `done` keeps it from taking
        // spaces again that an earlier token with rstrip has already emitted.
        if (best->lstrip) start = std::max(done, start - trailing_space(s.substr(0, start)));
        if (best->rstrip) stop += leading_space(s.substr(stop));
        if (done < start) emit(s.substr(done, start - done), nullptr, done);
        emit(s.substr(start, stop - start), best, start);
        done = at = stop;
    }
    if (done < s.size()) emit(s.substr(done), nullptr, done);
}

}  // namespace

struct OfflineTokenizer::Impl {
    std::vector<AddedToken> added;
    std::unordered_map<std::string, uint32_t> added_ids;  // content → id
    std::unordered_map<uint32_t, std::string> added_contents;
    std::unordered_set<std::string> special_contents;
    std::optional<PrecompiledCharsmap> charsmap;
    std::optional<Metaspace> pre_tokenizer;
    std::optional<Metaspace> decoder;
    std::optional<std::vector<TemplateItem>> single_template;

    std::vector<std::string> pieces;
    // Runs parallel to `pieces`; the index in both is the token id.
    std::vector<double> scores;
    std::unordered_map<std::string, uint32_t> piece_ids;
    std::optional<uint32_t> unk_id;
    double min_score = 0;
    PieceTrie trie;

    // Used for the added tokens' patterns as well as for the text, so that the two can match after
    // normalizing.
    std::string normalize(std::string_view s) const { return charsmap ? charsmap->normalize(s) : std::string(s); }
    Status unigram(std::string_view word, std::vector<uint32_t>& out) const;
    Status segment(std::string_view text, bool at_start, std::vector<uint32_t>& out) const;
};

// Finds the best cut by dynamic programming: best[i] holds the highest total score for the first i
// bytes and the last piece on that path. With "a" at -1, "b" at -2 and "ab" at -2.5, the text "ab"
// first gets -2.5 for the whole piece; "a" then "b" adds up to -3 and loses.
Status OfflineTokenizer::Impl::unigram(std::string_view s, std::vector<uint32_t>& out) const {
    if (s.empty()) return {};
    struct Node {
        double score = 0;
        size_t start = 0;
        uint32_t id = 0;
        bool reached = false;
    };
    std::vector<Node> best(s.size() + 1);
    // Ranks an unknown character under every known piece: with a lowest score of -12.5 it costs
    // -22.5.
    const double unk_score = min_score - kUnkPenalty;
    auto offer = [&](size_t from, size_t to, uint32_t id, double score) {
        Node& n = best[to];
        double total = best[from].score + score;
        // `reached` tells an unset entry from a real score of 0. On a tie the earlier offer stays,
        // which is the one with the longer last piece, since offers come in order of their start.
        if (!n.reached || total > n.score) n = Node{total, from, id, true};
    };
    for (size_t at = 0; at < s.size();) {
        size_t len = utf8_char_length(s, at);
        bool single = false;
        trie.prefixes(s.substr(at), [&](size_t n, uint32_t id) {
            offer(at, at + n, id, scores[id]);
            if (n == len) single = true;
        });
        // Without a piece for exactly this character, the unknown token fills in. This makes sure
        // that the next character's position is reached, even if longer pieces start here too.
        if (!single) {
            if (!unk_id) return make_error("Encountered an unknown token but `unk_id` is missing");
            offer(at, at + len, *unk_id, unk_score);
        }
        at += len;
    }
    // Back from the end; a run of unknown pieces becomes one token.
    std::vector<uint32_t> ids;
    std::string unknown;  // the run, back to front, piece by piece
    std::vector<std::string_view> run;
    // Joins the collected parts in text order and looks the whole up once: three unknown
    // characters x, y, z give one id, that of "xyz" if it is a piece, else the unknown id. A run
    // exists only when unk_id is set, so reading it here is sound.
    auto close_run = [&] {
        if (run.empty()) return;
        unknown.clear();
        for (auto it = run.rbegin(); it != run.rend(); ++it) unknown += *it;
        auto found = piece_ids.find(unknown);
        ids.push_back(found != piece_ids.end() ? found->second : *unk_id);
        run.clear();
    };
    for (size_t end = s.size(); end > 0;) {
        const Node& n = best[end];
        if (unk_id && n.id == *unk_id) {
            run.push_back(s.substr(n.start, end - n.start));
        } else {
            close_run();
            ids.push_back(n.id);
        }
        // A piece is never empty, so `start` lies before `end` and the walk comes to 0.
        end = n.start;
    }
    close_run();
    // The ids were gathered from the end, so they are appended in reverse; `out` already holds
    // those of earlier words and must be kept.
    out.insert(out.end(), ids.rbegin(), ids.rend());
    return {};
}

Status OfflineTokenizer::Impl::segment(std::string_view text, bool at_start, std::vector<uint32_t>& out) const {
    if (!pre_tokenizer) return unigram(text, out);
    const Metaspace& m = *pre_tokenizer;
    std::string s = replace_all(text, ' ', m.replacement);
    bool prepend = m.prepend == Prepend::always || (m.prepend == Prepend::first && at_start);
    // Not doubled when the text already starts with a space or a replacement character.
    if (prepend && !s.empty() && !s.starts_with(m.replacement)) s.insert(0, m.replacement);
    if (!m.split) return unigram(s, out);
    // Each word starts at a replacement character (the first may not).
    size_t start = 0;
    while (start < s.size()) {
        // The search starts behind a leading replacement character; otherwise it would find that
        // same one and the loop would not advance. Written with "_", "_Hello_world" gives "_Hello"
        // and "_world", and "__a" gives "_" and "_a".
        size_t next = s.find(m.replacement, start + (s.compare(start, m.replacement.size(), m.replacement) == 0
                                                         ? m.replacement.size()
                                                         : 0));
        if (next == std::string::npos) next = s.size();
        Status st = unigram(std::string_view(s).substr(start, next - start), out);
        if (!st) return st;
        start = next;
    }
    return {};
}

Result<OfflineTokenizer> OfflineTokenizer::from_json_text(std::string_view text) {
    Result<Json> doc = parse_json_limited(text);
    if (!doc) return Error{doc.error()};
    return from_json(*doc);
}

// The order matters: the character map has to be loaded before the added tokens, whose patterns
// are normalized with it, and the vocabulary before unk_id, which is checked against its size.
Result<OfflineTokenizer> OfflineTokenizer::from_json(const Json& doc) {
    if (!doc.is_object()) return bad("the file is not a JSON object");
    auto impl = std::make_shared<Impl>();

    if (const Json* n = member(doc, "normalizer")) {
        if (type_of(*n) != "Precompiled") return bad("the normalizer " + n->dump() + " is not supported");
        const Json* map = member(*n, "precompiled_charsmap");
        if (map == nullptr || !map->is_string()) return bad("the Precompiled normalizer has no character map");
        Result<PrecompiledCharsmap> m = PrecompiledCharsmap::from_base64(map->get<std::string>());
        if (!m) return Error{m.error()};
        impl->charsmap = std::move(m).value();
    }

    for (const char* part : {"pre_tokenizer", "decoder"}) {
        const Json* p = member(doc, part);
        if (p == nullptr) continue;
        if (type_of(*p) != "Metaspace") return bad(std::string("the ") + part + " \"" + type_of(*p) + "\" is not supported");
        Result<Metaspace> m = read_metaspace(*p, part);
        if (!m) return Error{m.error()};
        (std::string_view(part) == "decoder" ? impl->decoder : impl->pre_tokenizer) = std::move(m).value();
    }

    const Json* model = member(doc, "model");
    if (model == nullptr || !model->is_object()) return bad("the file has no model");
    if (type_of(*model) != "Unigram") return bad("the model \"" + type_of(*model) + "\" is not supported");
    Result<bool> byte_fallback = flag(*model, "byte_fallback", false, "model");
    if (!byte_fallback) return Error{byte_fallback.error()};
    // unigram() knows no other way out for an unknown character than unk_id, so a model that
    // relies on byte pieces is refused.
    if (*byte_fallback) return bad("byte fallback is not supported");
    const Json* vocab = member(*model, "vocab");
    if (vocab == nullptr || !vocab->is_array() || vocab->empty()) return bad("the model has no vocabulary");
    impl->pieces.reserve(vocab->size());
    impl->scores.reserve(vocab->size());
    impl->min_score = std::numeric_limits<double>::infinity();
    for (const Json& row : *vocab) {
        if (!row.is_array() || row.size() != 2 || !row[0].is_string() || !row[1].is_number())
            return bad("vocabulary entry " + std::to_string(impl->pieces.size()) + " is not [piece, score]");
        // An entry's place in the list is its id. A repeated piece keeps both rows, but lookups by
        // text give the last one, in piece_ids and in the trie alike.
        auto id = static_cast<uint32_t>(impl->pieces.size());
        impl->pieces.push_back(row[0].get<std::string>());
        impl->scores.push_back(row[1].get<double>());
        impl->min_score = std::min(impl->min_score, impl->scores.back());
        impl->piece_ids[impl->pieces.back()] = id;
        impl->trie.insert(impl->pieces.back(), id);
    }
    // May be missing; encoding then works until a character without a piece of its own turns up,
    // which is an error in unigram().
    if (const Json* unk = member(*model, "unk_id")) {
        Result<uint32_t> id = token_id(*unk, "unk_id");
        if (!id) return Error{id.error()};
        if (*id >= impl->pieces.size()) return bad("unk_id is outside the vocabulary");
        impl->unk_id = *id;
    }

    if (const Json* list = member(doc, "added_tokens")) {
        if (!list->is_array()) return bad("added_tokens is not a list");
        for (const Json& t : *list) {
            if (!t.is_object() || member(t, "id") == nullptr || member(t, "content") == nullptr ||
                !t["content"].is_string())
                return bad("an added token has no id or content");
            AddedToken a;
            Result<uint32_t> id = token_id(t["id"], "added token id");
            if (!id) return Error{id.error()};
            a.id = *id;
            a.content = t["content"].get<std::string>();
            // The table points into `a`, so the loop over it must finish before `a` is moved into
            // the list.
            struct {
                const char* name;
                bool* field;
                bool fallback;
            } flags[] = {{"single_word", &a.single_word, false}, {"lstrip", &a.lstrip, false},
                         {"rstrip", &a.rstrip, false},           {"normalized", &a.normalized, true},
                         {"special", &a.special, false}};
            for (auto& f : flags) {
                Result<bool> v = flag(t, f.name, f.fallback, "added token");
                if (!v) return Error{v.error()};
                *f.field = *v;
            }
            a.pattern = a.normalized ? impl->normalize(a.content) : a.content;
            impl->added_ids[a.content] = a.id;
            impl->added_contents[a.id] = a.content;
            if (a.special) impl->special_contents.insert(a.content);
            impl->added.push_back(std::move(a));
        }
    }

    // Only the template for a single text is read. Without a post-processor, encode() returns the
    // bare ids even when special tokens are asked for.
    if (const Json* post = member(doc, "post_processor")) {
        if (type_of(*post) != "TemplateProcessing")
            return bad("the post_processor \"" + type_of(*post) + "\" is not supported");
        const Json* single = member(*post, "single");
        const Json* specials = member(*post, "special_tokens");
        if (single == nullptr || !single->is_array()) return bad("the post_processor has no single template");
        std::vector<TemplateItem> items;
        for (const Json& piece : *single) {
            if (piece.is_object() && piece.contains("Sequence")) {
                const Json& seq = piece["Sequence"];
                const Json* name = seq.is_object() ? member(seq, "id") : nullptr;
                if (name == nullptr || *name != "A")
                    return bad("the single template names a sequence other than A");
                items.push_back(TemplateItem{true, {}});
            } else if (piece.is_object() && piece.contains("SpecialToken") && piece["SpecialToken"].is_object() &&
                       piece["SpecialToken"].contains("id") && piece["SpecialToken"]["id"].is_string()) {
                std::string name = piece["SpecialToken"]["id"].get<std::string>();
                // The template gives just a name; the ids come from the "special_tokens" table,
                // not the vocabulary, and one name may stand for several.
                const Json* entry = specials != nullptr && specials->is_object() ? member(*specials, name.c_str()) : nullptr;
                const Json* ids = entry != nullptr && entry->is_object() ? member(*entry, "ids") : nullptr;
                if (ids == nullptr || !ids->is_array()) return bad("the template's special token " + name + " has no ids");
                TemplateItem item;
                for (const Json& v : *ids) {
                    Result<uint32_t> id = token_id(v, "the id of " + name);
                    if (!id) return Error{id.error()};
                    item.ids.push_back(*id);
                }
                items.push_back(std::move(item));
            } else {
                return bad("the single template has an entry " + piece.dump() + " that is not supported");
            }
        }
        impl->single_template = std::move(items);
    }
    return OfflineTokenizer(std::move(impl));
}

// Added tokens come before the vocabulary, so for a text found in both the added token's id is
// returned.
std::optional<uint32_t> OfflineTokenizer::token_to_id(std::string_view token) const {
    std::string key(token);
    if (auto it = impl_->added_ids.find(key); it != impl_->added_ids.end()) return it->second;
    if (auto it = impl_->piece_ids.find(key); it != impl_->piece_ids.end()) return it->second;
    return std::nullopt;
}

// Counts the model's pieces alone; added tokens are not included, and their ids may lie beyond
// this number.
size_t OfflineTokenizer::vocab_size() const { return impl_->pieces.size(); }

Result<std::vector<uint32_t>> OfflineTokenizer::encode(std::string_view raw, bool add_special_tokens) const {
    const Impl& m = *impl_;
    std::string text = to_utf8(to_u32(raw));  // malformed bytes become U+FFFD
    std::vector<uint32_t> ids;
    // The callbacks cannot stop split_on_added(), so the first error is kept here and the later
    // calls return at once.
    Status status;
    split_on_added(m.added, false, text, [&](std::string_view piece, const AddedToken* token, size_t offset) {
        if (!status) return;
        if (token) {
            ids.push_back(token->id);
            return;
        }
        std::string normalized = m.normalize(piece);
        // `at` counts within the normalized gap and `offset` within the whole text; both must be 0
        // for the start of the input. In "<s>hi" with "<s>" as an added token, "hi" has offset 3,
        // so Prepend::first puts nothing in front of it.
        split_on_added(m.added, true, normalized, [&](std::string_view part, const AddedToken* t, size_t at) {
            if (!status) return;
            if (t) ids.push_back(t->id);
            else status = m.segment(part, offset == 0 && at == 0, ids);
        });
    });
    if (!status) return Error{status.error()};
    if (!add_special_tokens || !m.single_template) return ids;
    std::vector<uint32_t> out;
    // A template of the text followed by a special token with id 0 turns 5, 9 into 5, 9, 0.
    for (const TemplateItem& item : *m.single_template) {
        if (item.sequence) out.insert(out.end(), ids.begin(), ids.end());
        else out.insert(out.end(), item.ids.begin(), item.ids.end());
    }
    return out;
}

Result<std::string> OfflineTokenizer::decode(std::span<const uint32_t> ids, bool skip_special_tokens) const {
    const Impl& m = *impl_;
    // Views into the strings of Impl, which does not change, so nothing is copied until the text
    // is built.
    std::vector<std::string_view> tokens;
    tokens.reserve(ids.size());
    for (uint32_t id : ids) {
        std::string_view token;
        // Added tokens are looked up first, as their ids may lie outside the vocabulary or cover a
        // piece. An id known to neither is left out without an error.
        if (auto it = m.added_contents.find(id); it != m.added_contents.end()) token = it->second;
        else if (id < m.pieces.size()) token = m.pieces[id];
        else continue;
        // Judged by content, not by id, so a vocabulary piece with the same text as a special
        // token is dropped too.
        if (skip_special_tokens && m.special_contents.count(std::string(token))) continue;
        tokens.push_back(token);
    }
    std::string out;
    // Without a decoder section the tokens are joined with single spaces, and replacement
    // characters stay as they are.
    if (!m.decoder) {
        for (size_t i = 0; i < tokens.size(); ++i) {
            if (i > 0) out += ' ';
            out += tokens[i];
        }
        return out;
    }
    const Metaspace& d = *m.decoder;
    for (size_t i = 0; i < tokens.size(); ++i) {
        std::string_view t = tokens[i];
        // The first token loses its replacement characters: the one put in front when encoding.
        bool drop = i == 0 && d.prepend != Prepend::never;
        // With "_" as the replacement, "_Hel", "lo", "_wor", "ld" become "Hello world". Other
        // characters are copied byte by byte, which keeps those of several bytes whole.
        for (size_t at = 0; at < t.size();) {
            if (t.compare(at, d.replacement.size(), d.replacement) == 0) {
                if (!drop) out += ' ';
                at += d.replacement.size();
            } else {
                out += t[at++];
            }
        }
    }
    return out;
}

}  // namespace quorin
