/*
 * Carries one picture from raw frame to finished result. The frame is masked first, and the
 * returned image, the recogniser, the block colours and any request to a service all work from
 * that masked copy. Words become blocks, one of three translation paths fills their segments in
 * place, and blocks left without text are dropped. A failing step ends the run with its error.
 * translate_snapshot wraps this with the process-wide busy flag, while run_snapshot_pipeline can
 * be called without it.
 */
#include "core/snapshot/pipeline.h"

#include <atomic>
#include <optional>

#include "core/base/diag.h"
#include "core/base/image.h"
#include "core/ocr/best_pass.h"
#include "core/snapshot/grouping.h"
#include "core/snapshot/velkor_snap.h"
#include "core/translate/languages.h"
#include "core/translate/snapshot_llm.h"

namespace quorin {

namespace {

std::atomic<bool> g_snapshot_busy{false};

constexpr uint32_t kSmallestSide = 64;

// Judges a word by its centre, edges included, so a word partly under a rectangle stays if its
// middle is outside. A word at x = 90, 40 wide, in a picture 1000 wide has its centre at 0.11.
bool in_private_rect(const OcrWord& w, const std::vector<PrivateRect>& rects, double W, double H) {
    const double cx = (w.x + w.w * 0.5) / W, cy = (w.y + w.h * 0.5) / H;
    for (const PrivateRect& r : rects)
        if (r.x <= cx && cx <= r.x + r.w && r.y <= cy && cy <= r.y + r.h) return true;
    return false;
}

// The masked frame's bytes as a picture, without another copy.
RgbaImage take_image(Frame f) {
    // Trims bytes beyond the last row so that the buffer has exactly the size the image needs. The
    // pipeline has already checked that there are not too few.
    f.pixels.resize(static_cast<size_t>(f.width) * f.height * 4);
    return RgbaImage::from_bytes(static_cast<int>(f.width), static_cast<int>(f.height), std::move(f.pixels));
}

Result<std::string> request_jpeg(RgbaView masked) {
    return encode_picture_jpeg(masked, kSnapshotRequestWidth, kSnapshotRequestQuality);
}

// The blocks change only after the answers have arrived; on an error they are as they were.
Status translate_by_server(RgbaView masked, std::vector<SnapshotBlock>& blocks, const SnapshotEnv& env) {
    Result<std::string> jpeg = request_jpeg(masked);
    if (!jpeg) return Error{jpeg.error()};
    const NumberedLines lines = number_snapshot_lines(blocks);
    // Nothing to translate counts as success and no request is made.
    if (lines.empty()) return {};
    SnapServer server;
    server.timeout = env.server_timeout;
    if (env.translator != nullptr) {
        server.endpoints = &env.translator->endpoints();
        server.base_url = env.translator->deps.velkor.server_base_url;
        server.start_host_probe = env.translator->deps.velkor.start_host_probe;
    }
    Result<LineTranslations> answers = translate_snapshot_on_server(server, env.settings.libre_key, *jpeg, lines);
    if (!answers) return Error{answers.error()};
    apply_line_translations(blocks, *answers);
    return {};
}

Status translate_by_language_model(RgbaView masked, std::vector<SnapshotBlock>& blocks, const SnapshotEnv& env,
                                   const std::string& label) {
    Result<std::string> jpeg = request_jpeg(masked);
    if (!jpeg) return Error{jpeg.error()};
    const NumberedLines lines = number_snapshot_lines(blocks);
    if (lines.empty()) return {};
    // Declared outside the branch because state points into it and is used until the request has
    // returned.
    std::optional<TranslatorState> own;
    TranslatorState* state = env.translator;
    if (state == nullptr) {
        // Building the state may throw; the exception becomes an ordinary error here, as the
        // callers expect a Status.
        try {
            own.emplace(new_translator_state({}));
        } catch (const std::exception& e) {
            return make_error(e.what());
        }
        state = &*own;
    }
    Config settings = env.settings;
    settings.engine = label;  // the language model the snapshot service names
    Result<LineTranslations> answers = translate_snapshot_blocks_with_llm(*state, settings, *jpeg, lines);
    if (!answers) return Error{answers.error()};
    apply_line_translations(blocks, *answers);
    return {};
}

}  // namespace

std::string snapshot_service_label(const Config& settings) {
    const std::string& s = settings.snap_service;
    if (s == "local" || s == "claude" || s == "openai") return s;
    return "velkor";
}

Result<SnapshotResult> run_snapshot_pipeline(const Frame& picture, const std::vector<PrivateRect>& rects,
                                             SnapshotEnv env, std::string id) {
    const auto started = std::chrono::steady_clock::now();
    // Later steps index the pixels by width and height, so a buffer shorter than that is refused
    // here, as is a picture with either side under 64. The cast keeps the product from overflowing
    // 32 bits.
    if (picture.width < kSmallestSide || picture.height < kSmallestSide ||
        picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height * 4)
        return make_error("no picture yet");
    const std::string label = snapshot_service_label(env.settings);
    const LanguageInfo& row = language_by_code(env.settings.target_lang);

    // Everything below that needs pixels must use masked; picture serves only for its size, which
    // masking leaves unchanged.
    const RgbaImage masked = take_image(mask_picture_rects(picture, rects));
    Result<std::string> image = picture_data_url(RgbaView(masked), kSnapshotImageWidth, kSnapshotImageQuality);
    if (!image) return Error{image.error()};

    if (!env.make_recognizer) return make_error("no text recogniser");
    Result<TextRecognizerHandle> recognizer = env.make_recognizer();
    if (!recognizer) return Error{recognizer.error()};
    Result<std::vector<OcrWord>> read =
        env.read_words ? env.read_words(**recognizer, masked) : read_words_two_passes(**recognizer, masked);
    if (!read) return Error{read.error()};

    // Words are in pixels and the rectangles in fractions, so the size is needed to compare them.
    const double W = picture.width, H = picture.height;
    std::vector<OcrWord> words;
    for (OcrWord& w : *read)
        if (!in_private_rect(w, rects, W, H)) words.push_back(std::move(w));
    if (diag_enabled(DiagSwitch::Debug)) {
        for (const OcrWord& w : words)
            diag_line("snapshot", w.text + " (" + std::to_string(w.x) + ", " + std::to_string(w.y) + ", " +
                                      std::to_string(w.w) + ", " + std::to_string(w.h) + ")");
    }

    // The layouts hold indices into the filtered words, so both calls must get this same list, not
    // the one the recogniser returned.
    std::vector<SnapshotBlock> blocks = make_snapshot_blocks(masked, words, group_snapshot_blocks(words));
    // Stays a success on the local path, where a block that is not found is no error and simply
    // falls away below.
    Status translated;
    if (label == "local") translate_blocks_locally(blocks, env.lookup);
    else if (label == "velkor") translated = translate_by_server(masked, blocks, env);
    else translated = translate_by_language_model(masked, blocks, env, label);
    if (!translated) return Error{translated.error()};

    SnapshotResult r;
    r.id = std::move(id);
    r.w = picture.width;
    r.h = picture.height;
    r.image = std::move(*image);
    r.blocks = keep_translated_blocks(std::move(blocks));
    r.service = label;
    r.lang = row.code;
    r.rtl = row.rtl;
    const auto took = std::chrono::steady_clock::now() - started;
    r.ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    return r;
}

Result<SnapshotResult> translate_snapshot(const Frame& picture, const std::vector<PrivateRect>& rects, Config settings,
                                          Guarded<TranslationMemory>& memory, RecognizerFactory make_recognizer,
                                          std::string id, TranslatorState* translator) {
    // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
    // only one gets through.
    if (g_snapshot_busy.exchange(true)) return make_error(std::string(kSnapshotBusy));
    // Created only once the flag is ours, so a refused call cannot clear it for the running one.
    // The destructor also resets it on an early return or an exception.
    struct Clear {
        ~Clear() { g_snapshot_busy.store(false); }
    } clear;
    SnapshotEnv env;
    // Copied before settings is moved from; the lookup keeps its own copy.
    const std::string lang = settings.target_lang;
    env.settings = std::move(settings);
    // Holds the memory by reference, which is fine as long as env does not outlive this call.
    env.lookup = [&memory, lang](std::string_view en) { return reviewed_memory_lookup(memory, lang, en); };
    env.make_recognizer = std::move(make_recognizer);
    env.translator = translator;
    return run_snapshot_pipeline(picture, rects, std::move(env), std::move(id));
}

}  // namespace quorin
