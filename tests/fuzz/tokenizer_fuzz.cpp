// A downloaded tokenizer.json: any text gives a tokenizer or an error, and a
// tokenizer encodes and decodes any line without failing hard.
#include "core/translate/offline_models.h"
#include "core/translate/offline_tokenizer.h"
#include "tests/fuzz/fuzz.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    Result<Json> doc = parse_json_limited(text);
    if (!doc) return 0;
    (void)read_model_tokens(*doc);  // the same reader takes config.json
    Result<OfflineTokenizer> tokenizer = OfflineTokenizer::from_json(prepare_tokenizer_document(std::move(*doc)));
    if (!tokenizer) {
        fuzz::require(!tokenizer.error().empty(), "a failure has a text");
        return 0;
    }
    for (std::string_view line : {std::string_view("Press X to jump, then run!"), std::string_view(""),
                                  std::string_view("\xff\xfe broken \xc3"), std::string_view("پیام 12")}) {
        Result<std::vector<uint32_t>> ids = tokenizer->encode(line, true);
        if (ids) (void)tokenizer->decode(*ids, true);
    }
    return 0;
}
