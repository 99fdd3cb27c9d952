#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/config/printers.h"
#include "core/config/bridge_reader.h"
#include "core/config/normalize.h"
#include "core/config/reader.h"
#include "core/config/writer.h"
#include "tests/config/random_config.h"
#include "tests/config/record_docs.h"
#include "tests/config/sample_config.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

const std::string kArgPrefix = "invalid args `config` for command `save_config`: ";

// The settings argument gives a record or one of the reader's failure texts; a
// record, normalised as the command does, goes to the pages and comes back the
// same, but for the seal-key material the pages never get.
void check_argument(const Json& config) {
    const Json args = {{"config", config}};
    Result<Config> r = deserialize_config_arg("save_config", "config", ArgPayload::of(args));
    if (!r.ok()) {
        ASSERT_EQ(r.error().rfind(kArgPrefix, 0), 0u) << r.error();
        const std::string inner = r.error().substr(kArgPrefix.size());
        ASSERT_TRUE(inner.starts_with("invalid type: ") || inner.starts_with("invalid value: ") ||
                    inner.starts_with("invalid length ") || inner.starts_with("duplicate field `"))
            << inner;
        return;
    }
    Config c = std::move(r).value();
    normalize_config(c);
    std::string sent;
    serialize_config(c, sent);
    const Json back_args = {{"config", Json::parse(sent)}};
    Result<Config> back = deserialize_config_arg("save_config", "config", ArgPayload::of(back_args));
    ASSERT_TRUE(back.ok()) << back.error();
    c.fx_view.clear();  // written, never read
    // Never sent to a page: what comes back is the material a left-out key takes.
    c.seal_key_constant = default_config().seal_key_constant;
    c.seal_key_label = default_config().seal_key_label;
    ASSERT_EQ(back.value(), c);
}

// Every input gives a record or one error with a position inside the text; a
// record that was read writes and reads back the same. The same text parsed
// as the pages' JSON goes through the argument reader, which takes whatever
// the stricter text reader took, as the same record.
void check(const std::string& text) {
    ReadResult<Config> r = read_config_json(text);
    const Json parsed = Json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) {
        ASSERT_NO_FATAL_FAILURE(check_argument(parsed));
    }
    if (!r.ok()) {
        const ReadError& e = r.error();
        ASSERT_GE(e.line, 1u);
        ASSERT_LE(e.column, text.size());
        ASSERT_FALSE(e.message.empty());
        return;
    }
    ReadResult<Config> again = read_config_json(write_config_json(r.value()));
    ASSERT_TRUE(again.ok()) << again.error().text();
    ASSERT_EQ(again.value(), r.value());
    if (parsed.is_discarded()) return;  // not UTF-8, which the pages' JSON refuses
    const Json args = {{"config", parsed}};
    Result<Config> arg = deserialize_config_arg("save_config", "config", ArgPayload::of(args));
    ASSERT_TRUE(arg.ok()) << arg.error();
    ASSERT_EQ(arg.value(), r.value());
}


class Mutator {
public:
    explicit Mutator(uint64_t seed) : rng_(seed) {}

    std::string mutate(std::string s) {
        static const std::string alphabet = "{}[]:,\"\\ \t\n\r-+.eE0123456789tfnulrasu\x01\x7f\xc3\xa9\xef\xbb\xbf";
        for (size_t n = 1 + below(4); n > 0; --n) {
            const size_t at = s.empty() ? 0 : below(s.size() + 1);
            switch (below(7)) {
                case 0:
                    if (at < s.size()) s[at] = static_cast<char>(rng_());
                    break;
                case 1: s.insert(at, 1, alphabet[below(alphabet.size())]); break;
                case 2: s.erase(at, below(16)); break;
                case 3:
                    if (at < s.size()) s.insert(below(s.size() + 1), s.substr(at, below(64)));
                    break;
                case 4: s.insert(at, std::string(below(300), below(2) ? '[' : '{')); break;
                case 5: s.resize(at); break;
                default:
                    if (at < s.size()) s[at] = alphabet[below(alphabet.size())];
            }
        }
        return s;
    }

private:
    size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }
    std::mt19937_64 rng_;
};

TEST(ReaderFuzz, MutatedSettingsTexts) {
    std::vector<std::string> seeds = {test::golden_text("default.json"), test::golden_text("sample.json"), "{}", "[]",
                                      "{\"areas\": [[\"a\", \"b\", true, 1, 2.5e-3]], \"x\": [{}]}",
                                      test::as_array_text(test::golden_text("default.json")),
                                      test::golden_text("default_bridge.json")};
    test::RandomRecords random(7);
    for (int i = 0; i < 20; ++i) {
        seeds.push_back(write_config_json(random.config()));
        seeds.push_back(test::as_array_text(seeds.back()));
    }
    Mutator m(99);
    for (int i = 0; i < 6000; ++i) {
        std::string text = m.mutate(seeds[static_cast<size_t>(i) % seeds.size()]);
        ASSERT_NO_FATAL_FAILURE(check(text)) << text;
    }
}

// The pages' JSON of random records with one value replaced anywhere by a
// value of another kind (a number computed in memory that is not finite among them).
TEST(ReaderFuzz, ArgumentsWithOneValueReplaced) {
    test::RandomRecords random(11);
    std::mt19937_64 rng(13);
    const Json replacements[] = {nullptr, true, -1, 0, 65536, 4294967296ull, 18446744073709551615ull, 1.5, 60.0,
                                 std::nan(""), "x", Json::array(), Json::object(), Json::array({1, 2, 3}),
                                 Json::array({1, 2, 3, 4}), Json::array({nullptr}), Json{{"a", nullptr}},
                                 Json{{"fade_ms", 5}}, Json::array({"s", "m", true})};
    for (int i = 0; i < 1500; ++i) {
        std::string text;
        serialize_config(random.config(), text);
        Json config = Json::parse(rng() % 2 ? text : test::as_array_text(text));
        for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
            // Collected afresh: a replacement drops the nodes below it.
            std::vector<Json*> nodes;
            auto collect = [&](auto&& self, Json& j) -> void {
                nodes.push_back(&j);
                if (j.is_structured())
                    for (auto& e : j) self(self, e);
            };
            collect(collect, config);
            *nodes[1 + rng() % (nodes.size() - 1)] = replacements[rng() % std::size(replacements)];
        }
        ASSERT_NO_FATAL_FAILURE(check_argument(config)) << dump_compact(config);
    }
}

TEST(ReaderFuzz, RandomBytes) {
    std::mt19937_64 rng(5);
    static const std::string tokens[] = {"{", "}", "[", "]", ",", ":", "\"k\"", "\"\\u", "1", "-0.5e9", "true",
                                         "null", " ", "\"areas\"", "\"style\"", "\"fx\"", "\xff"};
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (size_t n = rng() % 40; n > 0; --n) text += tokens[rng() % std::size(tokens)];
        ASSERT_NO_FATAL_FAILURE(check(text)) << text;
    }
}

}  // namespace
}  // namespace quorin
