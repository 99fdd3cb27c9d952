#pragma once
// Shared pieces of the offline-model tests: the generated tiny model, a
// scripted encoder/decoder and a small tokenizer document to vary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/translate/offline_decode.h"
#include "tests/support/temp_dir.h"

namespace quorin::test {

// The four files of the tiny model of tests/fixtures/make_tiny_translator.py.
inline void make_tiny_model(const std::filesystem::path& folder, const std::string& option = "") {
    std::string cmd = "/usr/bin/python3 " + source_path("tests/fixtures/make_tiny_translator.py").string() + " '" +
                      folder.string() + "' " + option;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// A compiled character map in base64, from rules given as "SRC\tDST" lines
// (code points in hex) or from a SentencePiece rule name.
inline std::string make_charsmap(const std::string& option, const std::string& rule) {
    TempDir tmp;
    std::string out = (tmp.path() / "map.b64").string();
    std::string cmd = "/usr/bin/python3 " + source_path("tests/fixtures/make_charsmap.py").string() + " " + option +
                      " '" + rule + "' '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return read_file(out).value_or("");
}

inline std::string file_text(const std::filesystem::path& path) { return read_file(path).value_or(""); }

// Answers each decoder step with the next row of a table; the last row repeats.
class ScriptedBackend : public Seq2SeqBackend {
public:
    explicit ScriptedBackend(std::vector<std::vector<float>> rows) : rows_(std::move(rows)) {}

    Status encode(std::span<const int64_t> ids) override {
        if (!encode_error.empty()) return make_error(encode_error);
        source.assign(ids.begin(), ids.end());
        return {};
    }
    Result<std::span<const float>> next_token_scores(std::span<const int64_t> ids) override {
        sequences.emplace_back(ids.begin(), ids.end());
        if (fail_at_step && sequences.size() == *fail_at_step) return make_error("decoder failed");
        const auto& row = rows_.at(std::min(sequences.size() - 1, rows_.size() - 1));
        return std::span<const float>(row);
    }

    std::vector<int64_t> source;
    std::vector<std::vector<int64_t>> sequences;  // what each step was given
    std::string encode_error;
    std::optional<size_t> fail_at_step;  // 1-based

private:
    std::vector<std::vector<float>> rows_;
};

// A row of `size` scores, all 0 but the ones given.
inline std::vector<float> row(size_t size, std::vector<std::pair<size_t, float>> set) {
    std::vector<float> r(size, 0.f);
    for (auto [i, v] : set) r.at(i) = v;
    return r;
}

// A small tokenizer in the form the models ship (Marian-style Unigram with
// Metaspace), with pieces chosen so that the best split is not the longest.
inline Json small_tokenizer_doc() {
    const char* text = R"({
      "version": "1.0", "truncation": null, "padding": null,
      "added_tokens": [
        {"id": 0, "content": "</s>", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
        {"id": 1, "content": "<unk>", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
        {"id": 2, "content": "<pad>", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true}
      ],
      "normalizer": null,
      "pre_tokenizer": {"type": "Metaspace", "replacement": "▁", "add_prefix_space": true},
      "post_processor": {
        "type": "TemplateProcessing",
        "single": [{"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "</s>", "type_id": 0}}],
        "pair": [{"Sequence": {"id": "A", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 0}}, {"SpecialToken": {"id": "</s>", "type_id": 0}}],
        "special_tokens": {"</s>": {"id": "</s>", "ids": [0], "tokens": ["</s>"]}}
      },
      "decoder": {"type": "Metaspace", "replacement": "▁", "add_prefix_space": true},
      "model": {"type": "Unigram", "unk_id": 1, "vocab": [
        ["</s>", 0.0], ["<unk>", 0.0], ["<pad>", 0.0],
        ["▁", -2.0], ["▁hello", -3.0], ["▁hel", -2.0], ["lo", -2.0],
        ["▁world", -8.0], ["▁wor", -2.0], ["ld", -2.0],
        ["!", -2.0], [">>ara<<", 0.0], ["▁a", -1.0], ["▁b", -1.0],
        ["▁مرحبا", -1.0], ["▁عالم", -1.0], ["h", -4.0], ["e", -4.0], ["l", -4.0], ["o", -4.0]
      ]}
    })";
    return Json::parse(text);
}

// Ids of the small tokenizer's pieces.
enum SmallId : uint32_t {
    kEos = 0, kUnk = 1, kPad = 2, kSpace = 3, kHello = 4, kHel = 5, kLo = 6, kWorld = 7, kWor = 8, kLd = 9,
    kBang = 10, kAra = 11, kA = 12, kB = 13, kMarhaba = 14, kAlam = 15, kH = 16, kE = 17, kL = 18, kO = 19,
};

}  // namespace quorin::test
