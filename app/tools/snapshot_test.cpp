/*
 * Translates one saved picture through the snapshot pipeline and prints the blocks it returns. The
 * picture becomes a Frame, the settings, memory and translator are loaded, and a SnapshotEnv ties
 * them together for a single pipeline call.
 */
#include "app/tools/snapshot_test.h"

#include <cstdio>

#include "app/tools/cli_common.h"
#include "core/base/files.h"
#include "core/base/image.h"
#include "core/snapshot/pipeline.h"

namespace quorin {

std::string snapshot_block_line(const SnapshotBlock& b) {
    char rect[128];
    // snprintf cuts off text that would not fit, so extreme values cannot overrun the buffer.
    std::snprintf(rect, sizeof rect, "[%.3f %.3f %.3f %.3f] ", b.rect[0], b.rect[1], b.rect[2], b.rect[3]);
    return rect + std::to_string(b.lines) + " line(s) " + b.align + " fg " + b.fg + " bg " + b.bg + " | " + b.en +
           " -> " + joined_texts(b.segs);
}

Status run_snapshot_test(const std::string& picture_path, const std::vector<std::string>& args,
                         const RecognizerFactory& make_recognizer) {
    Result<std::string> bytes = read_file(picture_path);
    if (!bytes) return make_error(bytes.error());
    Result<RgbaImage> picture = decode_image(*bytes);
    if (!picture) return make_error(picture_path + ": " + picture.error());
    Frame frame;
    frame.width = static_cast<uint32_t>(picture->width());
    frame.height = static_cast<uint32_t>(picture->height());
    // The pixels are moved out of the picture, so its size is read first.
    frame.pixels = std::move(picture->bytes());

    Config settings = read_tool_settings();
    // Changes this run's copy only, and must happen before the copy into env below for the
    // pipeline to see it.
    if (std::optional<std::string> service = text_option(args, "--service")) settings.snap_service = *service;
    TranslationMemory memory = read_tool_memory(settings);
    TranslatorState translator = make_tool_translator();

    SnapshotEnv env;
    env.settings = settings;
    // Holds the memory by reference and, like the translator pointer below, relies on these locals
    // living until the pipeline returns.
    env.lookup = [&memory, lang = settings.target_lang](std::string_view en) {
        return lookup_reviewed_entry(memory, lang, en);
    };
    env.make_recognizer = [make_recognizer] { return make_cli_ocr_engine(make_recognizer); };
    env.translator = &translator;
    Result<SnapshotResult> result = run_snapshot_pipeline(frame, {}, std::move(env), "test");
    if (!result) return Error{result.error()};

    print_cli_line(std::to_string(result->blocks.size()) + " block(s), " + std::to_string(result->ms) + " ms, service " +
                   result->service);
    for (const SnapshotBlock& b : result->blocks) print_cli_line(snapshot_block_line(b));
    // A failed write is returned as the run's status, although the blocks have been printed by
    // then.
    if (std::optional<std::string> json = text_option(args, "--json"))
        if (Status s = write_output_file(*json, write_snapshot_result_json(*result)); !s) return s;
    return {};
}

}  // namespace quorin
