#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "tests/config/printers.h"
#include "core/config/reader.h"
#include "core/config/writer.h"
#include "tests/config/random_config.h"
#include "tests/config/sample_config.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

// Every input gives a record or one error with a position inside the text; a
// record that was read writes and reads back the same.
void check(const std::string& text) {
    ReadResult<Config> r = read_config_json(text);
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
                                      "{\"areas\": [[\"a\", \"b\", true, 1, 2.5e-3]], \"x\": [{}]}"};
    test::RandomRecords random(7);
    for (int i = 0; i < 20; ++i) seeds.push_back(write_config_json(random.config()));
    Mutator m(99);
    for (int i = 0; i < 6000; ++i) {
        std::string text = m.mutate(seeds[static_cast<size_t>(i) % seeds.size()]);
        ASSERT_NO_FATAL_FAILURE(check(text)) << text;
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
