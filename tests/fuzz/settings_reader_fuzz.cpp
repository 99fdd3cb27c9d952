// The settings file as the program loads it, and the pages' settings argument:
// any text gives a record (the defaults when it does not read), a record writes
// and reads back the same, and what the pages get of it is JSON they can read.
#include "core/config/bridge_reader.h"
#include "core/config/config_file.h"
#include "core/config/reader.h"
#include "core/config/writer.h"
#include "tests/fuzz/fuzz.h"

using namespace quorin;

namespace {

// The file is the input; a broken one is "moved aside" without touching a disk.
class InputFile final : public ConfigFiles {
public:
    explicit InputFile(std::string_view bytes) : bytes_(bytes) {}
    ReadOutcome read(const std::filesystem::path&) override { return {ReadStatus::Ok, std::string(bytes_), {}}; }
    MoveOutcome move_no_replace(const std::filesystem::path&, const std::filesystem::path&) override { return {}; }

private:
    std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text_of(data, size);
    static FakeClock clock;
    InputFile file(text);
    const Config loaded = load_config_file("/nonexistent/config.json", file, clock);
    ReadResult<Config> again = read_config_json(write_config_json(loaded));
    // The run-time flags and the effects in force are written, never read.
    Config expected = loaded;
    expected.needs_save = expected.load_failed = false;
    expected.fx_view.clear();
    fuzz::require(again.ok() && again.value() == expected, "a loaded record writes and reads back the same");
    std::string sent;
    serialize_config(loaded, sent);
    Result<Json> page = parse_json_limited(sent);
    fuzz::require(page.ok(), "the pages' form is JSON");

    const Json args = {{"config", std::move(page).value()}};
    fuzz::require(deserialize_config_arg("save_config", "config", ArgPayload::of(args)).ok(),
                  "the pages can send back what they got");
    if (Result<Json> parsed = parse_json_limited(text)) {
        const Json own = {{"config", std::move(parsed).value()}};
        (void)deserialize_config_arg("save_config", "config", ArgPayload::of(own));
    }
    return 0;
}
