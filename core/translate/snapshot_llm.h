#pragma once
// A whole still picture through a language model: the picture and its
// numbered OCR blocks in one request, one translation per block number back.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/http_client.h"
#include "core/base/json.h"
#include "core/config/config.h"
#include "core/translate/translator.h"

namespace quorin {

// The snapshot request waits longer than a line: the model reads a picture.
inline constexpr std::chrono::seconds kSnapshotTimeout{120};

using SnapshotBlocks = std::vector<std::pair<uint64_t, std::string>>;

Result<std::map<uint64_t, std::string>> translate_snapshot_blocks_with_llm(TranslatorState& state,
                                                                            const Config& settings,
                                                                            const std::string& jpeg_base64,
                                                                            const SnapshotBlocks& blocks);

// The request: OpenAI when the engine is "openai", else Anthropic (keys not checked here).
HttpRequest snapshot_llm_request(const TranslatorState& state, const Config& settings, const std::string& jpeg_base64,
                                 const SnapshotBlocks& blocks);

// Reads the translations out of the model's answer text.
Result<std::map<uint64_t, std::string>> read_snapshot_answer(std::string_view answer);

// The "data" of the first {"type": "image"} part, depth first.
std::optional<std::string> find_image_part(const Json& value);

}  // namespace quorin
