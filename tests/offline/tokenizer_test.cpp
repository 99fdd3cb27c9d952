// The tokenizer.json reader: Unigram splits, Metaspace, added tokens, the
// template, decoding, the compiled character map and the forms it refuses.
#include <gtest/gtest.h>

#include <fstream>

#include "core/translate/offline_charsmap.h"
#include "core/translate/offline_models.h"
#include "core/translate/offline_tokenizer.h"
#include "tests/offline/offline_fixture.h"

namespace quorin {
namespace {

using namespace test;
using Ids = std::vector<uint32_t>;

// Checks the tokenizer.json reader and its character map against small documents whose ids can be
// worked out by hand. A test typically takes small_tokenizer_doc(), changes a part, turns it into
// a tokenizer with build() and compares ids or text; build() reports a refused document as a test
// failure, so the refusals call from_json() themselves. The character maps are compiled by a
// helper script, one from five rules and one from the full NFKC set, whose results are compared
// with SentencePiece's own command.
OfflineTokenizer build(const Json& doc) {
    Result<OfflineTokenizer> t = OfflineTokenizer::from_json(doc);
    if (!t) ADD_FAILURE() << t.error();
    return std::move(t).value();
}

// Scores add up and the highest sum wins. "▁hello" at -3 beats "▁hel" + "lo" at -4, but "▁world"
// at -8 loses to "▁wor" + "ld" at -4. The closing kEos of each row comes from the template, so
// empty text still gives one id.
TEST(OfflineTokenizer, EncodesTheTable) {
    OfflineTokenizer tok = build(small_tokenizer_doc());
    struct Case {
        const char* text;
        Ids ids;
    } cases[] = {
        // The best-scoring split wins, not the longest piece.
        {"hello world!", {kHello, kWor, kLd, kBang, kEos}},
        // A space in front is the one Metaspace would add; two spaces leave a lone "▁".
        {" hello", {kHello, kEos}},
        {"hello  world", {kHello, kSpace, kWor, kLd, kEos}},
        // Characters without a piece become one fused unknown token.
        {"hello Zq!", {kHello, kSpace, kUnk, kBang, kEos}},
        {"ZqZ", {kSpace, kUnk, kEos}},
        // Added tokens are split out of the text; each side is its own segment.
        {"hello</s>world", {kHello, kEos, kWor, kLd, kEos}},
        {"<pad>", {kPad, kEos}},
        {"", {kEos}},
        // Already-encoded replacement characters are taken as they are.
        {"\xE2\x96\x81hello", {kHello, kEos}},
    };
    for (const Case& c : cases) {
        Result<Ids> ids = tok.encode(c.text, true);
        ASSERT_TRUE(ids) << c.text << ": " << ids.error();
        EXPECT_EQ(*ids, c.ids) << c.text;
    }
    EXPECT_EQ(*tok.encode("hello", false), (Ids{kHello}));
}

TEST(OfflineTokenizer, MalformedInputBecomesReplacementCharacters) {
    OfflineTokenizer tok = build(small_tokenizer_doc());
    // Each bad byte turns into U+FFFD, for which there is no piece, so both fuse into a single
    // kUnk after the lone "▁".
    EXPECT_EQ(*tok.encode("hello \xFF\xFE", false), (Ids{kHello, kSpace, kUnk}));
}

// Without options "a [M] b" splits into "a ", the token and " b", and the space left after "a"
// becomes kSpace. lstrip takes that space into the token. rstrip takes the one after it, but
// Metaspace puts a "▁" in front of "b" again, so the ids are the same as without it.
TEST(OfflineTokenizer, AddedTokenOptions) {
    struct Case {
        const char* option;
        const char* text;
        Ids ids;
    } cases[] = {
        {"", "a [M] b", {kA, kSpace, 20, kB}},
        {"lstrip", "a [M] b", {kA, 20, kB}},
        {"rstrip", "a [M] b", {kA, kSpace, 20, kB}},
        {"single_word", "a [M] b", {kA, kSpace, 20, kB}},
        // Inside a word a single-word token is plain text.
        {"single_word", "a[M]", {kA, kUnk}},
        {"", "a[M]", {kA, 20}},
    };
    for (const Case& c : cases) {
        Json doc = small_tokenizer_doc();
        Json mask = {{"id", 20}, {"content", "[M]"}, {"single_word", false}, {"lstrip", false},
                     {"rstrip", false},  {"normalized", false}, {"special", true}};
        if (*c.option) mask[c.option] = true;
        doc["added_tokens"].push_back(mask);
        OfflineTokenizer tok = build(doc);
        Result<Ids> ids = tok.encode(c.text, false);
        ASSERT_TRUE(ids) << ids.error();
        EXPECT_EQ(*ids, c.ids) << c.option << " / " << c.text;
    }
}

// In the middle row "b" has no piece without its "▁" and becomes kUnk. The last row gets no "▁" at
// all, so "hello" is built from smaller pieces: h + e + l + lo scores -14 against -20 for five
// single letters.
TEST(OfflineTokenizer, PrependSchemes) {
    struct Case {
        Json pre_tokenizer;
        const char* text;
        Ids ids;
    } cases[] = {
        {{{"type", "Metaspace"}, {"replacement", "▁"}, {"prepend_scheme", "always"}, {"split", true}},
         "a</s>b",
         {kA, kEos, kB}},
        // Only the segment at the start of the text gets the replacement.
        {{{"type", "Metaspace"}, {"replacement", "▁"}, {"prepend_scheme", "first"}, {"split", true}},
         "a</s>b",
         {kA, kEos, kUnk}},
        {{{"type", "Metaspace"}, {"replacement", "▁"}, {"add_prefix_space", false}}, "hello", {kH, kE, kL, kLo}},
    };
    for (const Case& c : cases) {
        Json doc = small_tokenizer_doc();
        doc["pre_tokenizer"] = c.pre_tokenizer;
        Result<Ids> ids = build(doc).encode(c.text, false);
        ASSERT_TRUE(ids) << ids.error();
        EXPECT_EQ(*ids, c.ids) << c.pre_tokenizer.dump() << " / " << c.text;
    }
    // Without splitting a piece may run across a word boundary.
    Json doc = small_tokenizer_doc();
    // Gets id 20 by its position at the end. At -0.5 it would beat "▁a" + "▁b" at -2, but by
    // default the text is cut before each "▁" and the two words are split separately.
    doc["model"]["vocab"].push_back({"▁a▁b", -0.5});
    EXPECT_EQ(*build(doc).encode("a b", false), (Ids{kA, kB}));
    doc["pre_tokenizer"]["split"] = false;
    EXPECT_EQ(*build(doc).encode("a b", false), (Ids{20}));
}

TEST(OfflineTokenizer, DecodesAndLooksUpTokens) {
    OfflineTokenizer tok = build(small_tokenizer_doc());
    const Ids ids{kPad, kMarhaba, kUnk, kAlam, kBang, kEos, 999};
    // Skipping special tokens drops kPad, kUnk and kEos. The "▁" of the first remaining piece
    // disappears and the later one becomes a space. Id 999 lies past the vocabulary and is left
    // out in both calls, without an error.
    EXPECT_EQ(*tok.decode(ids, true), "مرحبا عالم!");
    // Here "<pad>" is the first piece, so the "▁" after it is no longer leading and stays as a
    // space.
    EXPECT_EQ(*tok.decode(ids, false), "<pad> مرحبا<unk> عالم!</s>");
    EXPECT_EQ(*tok.decode(Ids{}, true), "");

    Json plain = small_tokenizer_doc();
    // With no decoder the pieces are joined by single spaces and "▁" is left as it is.
    plain["decoder"] = nullptr;
    EXPECT_EQ(*build(plain).decode(Ids{kMarhaba, kBang}, true), "▁مرحبا !");

    EXPECT_EQ(tok.token_to_id(">>ara<<"), kAra);
    EXPECT_EQ(tok.token_to_id("<pad>"), kPad);
    // An absent token gives an empty optional and not the id of "<unk>", so a caller can tell that
    // a prefix does not exist.
    EXPECT_EQ(tok.token_to_id(">>vie<<"), std::nullopt);
    EXPECT_EQ(tok.vocab_size(), 20u);
}

TEST(OfflineTokenizer, WithoutAnUnknownIdAnUnknownCharacterFails) {
    Json doc = small_tokenizer_doc();
    // A null unk_id is accepted when loading; only text with a character that has no piece fails,
    // and the tokenizer goes on working for other text.
    doc["model"]["unk_id"] = nullptr;
    OfflineTokenizer tok = build(doc);
    EXPECT_EQ(tok.encode("Zq", true).error(), "Encountered an unknown token but `unk_id` is missing");
    EXPECT_EQ(*tok.encode("hello", true), (Ids{kHello, kEos}));
}

// Each row changes one value in a fresh document, so the error can be traced to that value. With
// 20 pieces the highest valid unk_id is 19, hence the refusal of 20.
TEST(OfflineTokenizer, RefusesFormsItDoesNotRead) {
    struct Case {
        const char* pointer;
        Json value;
        const char* error;
    } cases[] = {
        {"/model/type", "BPE", "the model \"BPE\" is not supported"},
        {"/model/byte_fallback", true, "byte fallback is not supported"},
        {"/model/vocab", Json::array(), "the model has no vocabulary"},
        {"/model/vocab/3", Json::array({"x"}), "vocabulary entry 3 is not [piece, score]"},
        {"/model/unk_id", 20, "unk_id is outside the vocabulary"},
        {"/model/unk_id", -1, "unk_id is not a token id"},
        {"/normalizer", Json{{"type", "Precompiled"}, {"precompiled_charsmap", nullptr}},
         "the Precompiled normalizer has no character map"},
        {"/normalizer", Json{{"type", "NFKC"}}, "the normalizer {\"type\":\"NFKC\"} is not supported"},
        {"/normalizer", Json{{"type", "Precompiled"}, {"precompiled_charsmap", "AAAA"}},
         "precompiled_charsmap is too short"},
        {"/pre_tokenizer", Json{{"type", "Whitespace"}}, "the pre_tokenizer \"Whitespace\" is not supported"},
        {"/pre_tokenizer/prepend_scheme", "sometimes", "pre_tokenizer prepend_scheme \"sometimes\" is not supported"},
        {"/decoder", Json{{"type", "ByteLevel"}}, "the decoder \"ByteLevel\" is not supported"},
        {"/post_processor/type", "BertProcessing", "the post_processor \"BertProcessing\" is not supported"},
        {"/post_processor/special_tokens", Json::object(), "the template's special token </s> has no ids"},
        {"/added_tokens/0/content", nullptr, "an added token has no id or content"},
    };
    for (const Case& c : cases) {
        Json doc = small_tokenizer_doc();
        // Assigning through a JSON pointer also adds a key that the document lacks, such as
        // byte_fallback or prepend_scheme.
        doc[Json::json_pointer(c.pointer)] = c.value;
        Result<OfflineTokenizer> t = OfflineTokenizer::from_json(doc);
        ASSERT_FALSE(t) << c.pointer;
        EXPECT_EQ(t.error(), c.error) << c.pointer;
    }
    EXPECT_FALSE(OfflineTokenizer::from_json_text("{\"model\": "));
    EXPECT_EQ(OfflineTokenizer::from_json_text("[]").error(), "the file is not a JSON object");
}

// Rules of a small compiled map: a full-width letter, a ligature, a letter with
// a combining accent (longer than the rule for the letter alone), a circled digit.
constexpr const char* kRules = "FF21\t41\nFB01\t66 69\n41 301\tC1\n41\t61\n2460\t31\n";

std::string small_charsmap() {
    TempDir tmp;
    std::filesystem::path rules = tmp.path() / "rules.tsv";
    std::ofstream(rules) << kRules;
    return make_charsmap("--rule-tsv", rules.string());
}

// At "A" followed by U+0301 both the rule for the pair and the one for "A" alone fit. The longer
// gives U+00C1; the shorter would give "a" with the accent left over. "B" has no rule and is
// copied.
TEST(PrecompiledCharsmap, AppliesTheLongestRuleOnce) {
    Result<PrecompiledCharsmap> map = PrecompiledCharsmap::from_base64(small_charsmap());
    ASSERT_TRUE(map) << map.error();
    // One pass: the "A" that a rule produced is not mapped again.
    EXPECT_EQ(map->normalize("\uFF21 \uFB01 A\u0301 A \u2460 B"), "A fi \u00C1 a 1 B");
    EXPECT_EQ(map->normalize("\xFF" "x"), "\uFFFDx");
    EXPECT_EQ(map->normalize("\uFFFD"), "\uFFFD");
    EXPECT_EQ(map->normalize(""), "");

    EXPECT_EQ(PrecompiledCharsmap::from_base64("not base64!").error(), "precompiled_charsmap is not base64");
    EXPECT_EQ(PrecompiledCharsmap::from_blob(std::string("\x08\x00\x00\x00\x01", 5)).error(),
              "precompiled_charsmap has a bad trie size");
}

// The same texts through our reader and through SentencePiece's own
// normaliser, over its full NFKC map (a large trie).
TEST(PrecompiledCharsmap, MatchesSentencePieceOnItsNfkcMap) {
    Result<PrecompiledCharsmap> map = PrecompiledCharsmap::from_base64(make_charsmap("--rule-name", "nmt_nfkc"));
    ASSERT_TRUE(map) << map.error();
    // A text must not contain a line break: the tool works line by line, and line n of its output
    // is compared with text n.
    const std::vector<std::string> texts = {
        "Plain ASCII, nothing to do.",
        "\uFF28\uFF45\uFF4C\uFF4C\uFF4F \uFF57\uFF4F\uFF52\uFF4C\uFF44",  // full-width
        "\uFB01nal \uFB02ow \u2163 \u2460\u2461 \u00BD \u2122 \u3392",      // compatibility forms
        "e\u0301 A\u030A \u1E9B\u0323 \u212B",                               // combining marks
        "\uFEFB \uFE8D\uFEDF \uFDF2 \u0627\u0644\u0633\u0644\u0627\u0645",  // Arabic presentation forms
        "tab\tand\u00A0no-break\u2003em\u200Bzero-width",                    // spaces
        "\u30AB\u3099 \uFF76\uFF9E \u3300",                                  // kana
        "\U0001D400\U0001D41A \U0001F600",                                   // beyond the BMP
    };
    TempDir tmp;
    std::filesystem::path in = tmp.path() / "in.txt";
    std::filesystem::path out = tmp.path() / "out.txt";
    {
        std::ofstream f(in);
        for (const std::string& t : texts) f << t << "\n";
    }
    // Removing extra whitespace is off because normalize() only applies the map; with it on, the
    // tool could alter spaces that the map leaves.
    std::string cmd = "spm_normalize --normalization_rule_name=nmt_nfkc --remove_extra_whitespaces=false --input='" +
                      in.string() + "' --output='" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out);
    std::string expected;
    for (const std::string& t : texts) {
        ASSERT_TRUE(std::getline(f, expected));
        EXPECT_EQ(map->normalize(t), expected) << t;
    }
}

TEST(OfflineTokenizer, NormalizesWithAMapAndMatchesNormalizedTokens) {
    Json doc = small_tokenizer_doc();
    doc["normalizer"] = {{"type", "Precompiled"}, {"precompiled_charsmap", small_charsmap()}};
    // "[\uFF21]" is matched once normalized, i.e. as "[A]".
    doc["added_tokens"].push_back({{"id", 20}, {"content", "[\uFF21]"}, {"normalized", true}, {"special", false}});
    OfflineTokenizer tok = build(doc);
    EXPECT_EQ(*tok.encode("A", false), (Ids{kA}));
    EXPECT_EQ(*tok.encode("\uFF21", false), (Ids{kSpace, kUnk}));  // to "A", and no second pass
    // The token's content and the text both become "[A]" under the map, so they meet there. The "x
    // " in front gives "▁", an unknown character and another "▁".
    EXPECT_EQ(*tok.encode("x [\uFF21]", false), (Ids{kSpace, kUnk, kSpace, 20}));
}

// prepare_tokenizer_document() has to run before from_json(), which refuses a Precompiled
// normalizer with a null map. It turns that normalizer into null when the map is null or absent;
// one with a map and one of another type pass through unchanged.
TEST(TokenizerDocument, PrecompiledWithoutAMapIsDropped) {
    Json doc = small_tokenizer_doc();
    std::string map = small_charsmap();
    struct Case {
        Json normalizer;
        Json expected;
    } cases[] = {
        {{{"type", "Precompiled"}, {"precompiled_charsmap", nullptr}}, nullptr},
        {{{"type", "Precompiled"}}, nullptr},
        {{{"type", "Precompiled"}, {"precompiled_charsmap", map}},
         {{"type", "Precompiled"}, {"precompiled_charsmap", map}}},
        {{{"type", "NFKC"}}, {{"type", "NFKC"}}},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        doc["normalizer"] = c.normalizer;
        EXPECT_EQ(prepare_tokenizer_document(doc)["normalizer"], c.expected) << c.normalizer.dump();
    }
    // Without its map the normalizer is gone: a full-width A stays unknown.
    doc["normalizer"] = {{"type", "Precompiled"}, {"precompiled_charsmap", nullptr}};
    OfflineTokenizer tok = build(prepare_tokenizer_document(doc));
    EXPECT_EQ(*tok.encode("\uFF21", false), (Ids{kSpace, kUnk}));
}

}  // namespace
}  // namespace quorin
