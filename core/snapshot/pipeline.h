#pragma once
// One still picture translated as a whole, one snapshot at a time in the
// process: masked, read, grouped into blocks, translated by the chosen
// service, and handed back for the pages to paint over the picture.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/guarded.h"
#include "core/base/result.h"
#include "core/config/config.h"
#include "core/frames/frame_hub.h"
#include "core/memory/memory.h"
#include "core/ocr/recognizer.h"
#include "core/snapshot/blocks.h"
#include "core/snapshot/picture.h"
#include "core/snapshot/records.h"
#include "core/translate/translator.h"

namespace quorin {

using RecognizerFactory = std::function<Result<TextRecognizerHandle>()>;
using SnapshotWordReader = std::function<Result<std::vector<OcrWord>>(TextRecognizer&, const RgbaImage& masked)>;

inline constexpr std::string_view kSnapshotBusy = "a snapshot is already being translated";
inline constexpr uint32_t kSnapshotImageWidth = 1920, kSnapshotRequestWidth = 1568;
inline constexpr uint8_t kSnapshotImageQuality = 88, kSnapshotRequestQuality = 85;

// What the pipeline works with besides the picture.
struct SnapshotEnv {
    Config settings;  // a private copy: snap_service, target_lang and the services' keys are read
    SnapshotLookup lookup;
    RecognizerFactory make_recognizer;
    // The language-model services send through it; its endpoints table and Velkor
    // hooks lead to the snapshot route. Null: a state of the pipeline's own.
    TranslatorState* translator = nullptr;
    std::chrono::milliseconds server_timeout{90'000};
    // Empty: two recognition passes (read_words_two_passes). Benchmarks time the rest without them.
    SnapshotWordReader read_words;
};

// "local" and the language models ("claude", "openai") by their exact names;
// every other value, the empty text included, is "velkor".
std::string snapshot_service_label(const Config& settings);

// Does not look at the busy flag.
Result<SnapshotResult> run_snapshot_pipeline(const Frame& picture, const std::vector<PrivateRect>& rects,
                                             SnapshotEnv env, std::string id);

// The pipeline under the process-wide busy flag: a second call while one runs
// fails at once with kSnapshotBusy. Blocks are looked up among the reviewed
// entries of the memory, which is locked for one look-up at a time.
Result<SnapshotResult> translate_snapshot(const Frame& picture, const std::vector<PrivateRect>& rects, Config settings,
                                          Guarded<TranslationMemory>& memory, RecognizerFactory make_recognizer,
                                          std::string id, TranslatorState* translator = nullptr);

}  // namespace quorin
