#pragma once
// The offline translation models: the pinned table, their folders, the
// resumable and checked download of their files from the model hub, and the
// loading of a model (tokenizer, configuration, encoder and decoder sessions).
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/base/http_client.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/translate/languages.h"
#include "core/translate/offline_decode.h"
#include "core/translate/translator.h"

namespace quorin {

// The hub's revision a row without a fixed one is fetched at.
inline constexpr std::string_view kUnpinnedRevision = "main";

// One model of the table: every file is fetched at `revision`, and the two
// model files must have these SHA-256 digests (lower-case hex). A row whose
// values are not known has all three empty: its files come from the hub's
// current revision, each model file bounded in size and checked to be an ONNX
// model before it is kept, and never resumed (nothing could tell a mixed file).
struct OfflineModelPin {
    std::string_view language;
    std::string_view repository;  // the `local` text of the language row
    std::string_view revision;
    std::string_view encoder_sha256;
    std::string_view decoder_sha256;

    bool pinned() const { return !revision.empty() && !encoder_sha256.empty() && !decoder_sha256.empty(); }
    bool unpinned() const { return revision.empty() && encoder_sha256.empty() && decoder_sha256.empty(); }
    std::string_view fetched_revision() const { return pinned() ? revision : kUnpinnedRevision; }
};

// The largest model file taken from a row without digests.
inline constexpr uint64_t kUnpinnedModelFileLimit = 512ull << 20;

// The bytes start like an ONNX model: a protobuf ModelProto whose leading fields
// are well formed and that holds an IR version and a graph.
bool looks_like_onnx_model(std::string_view head, uint64_t file_size);

// The built-in table, in search order.
std::span<const OfflineModelPin> offline_model_pins();

struct OfflineModelFile {
    std::string_view path;  // relative to the model's folder and to the revision's address
    bool checked;           // has a digest; resumed with a Range request
};

// In fetch order.
inline constexpr std::array<OfflineModelFile, 4> kOfflineModelFiles{{
    {"onnx/encoder_model_quantized.onnx", true},
    {"onnx/decoder_model_quantized.onnx", true},
    {"tokenizer.json", false},
    {"config.json", false},
}};

// data folder / "models" / "opus-mt-en-ar"; the Arabic model lives there, every
// other language in the sub-folder named by its code.
std::filesystem::path offline_model_dir(const std::filesystem::path& data_folder);

// The file's name with its extension replaced by "part".
std::filesystem::path offline_partial_path(const std::filesystem::path& path);

// Where the models come from; tests hand in a fake hub and a table of their own.
struct OfflineModelSource {
    std::string hub_url;  // base address, without a trailing "/"
    std::span<const OfflineModelPin> pins = offline_model_pins();
};

// The row of `repository`, compared whole and exactly; null when there is none
// or it is only half filled in.
const OfflineModelPin* find_offline_model_pin(std::span<const OfflineModelPin> pins, std::string_view repository);

// Makes sure the four files are in the folder, fetching what is missing in
// order; the first failure ends it ("download <path>: ..." for the request and
// its reply). Files at their final names are taken as they are.
Status fetch_offline_model_files(const std::filesystem::path& folder, const OfflineModelPin& pin,
                                 const std::string& hub_url, HttpClient& client, const StatusCallback& status);

// The tokenizer.json document as it is built: a "Precompiled" normalizer
// without a character map is dropped.
Json prepare_tokenizer_document(Json doc);

// The start and end ids from config.json ("model config: no start token" when
// neither "decoder_start_token_id" nor "pad_token_id" is a 64-bit integer).
Result<ModelTokens> read_model_tokens(const Json& config);

// Downloads what is missing, then loads. Progress texts go to `status`.
Result<std::unique_ptr<OfflineModel>> load_offline_model(const std::filesystem::path& folder, const LanguageInfo& row,
                                                         HttpClient& client, const StatusCallback& status,
                                                         const OfflineModelSource& source);

// The loader the translator state uses for the "local" service.
OfflineModelLoader offline_model_loader(OfflineModelSource source);

}  // namespace quorin
