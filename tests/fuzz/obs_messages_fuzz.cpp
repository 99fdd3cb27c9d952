// Messages from OBS Studio, as the client reads them: any text gives the
// members the client uses or nothing, never a crash.
#include "app/obs/obs_messages.h"
#include "tests/fuzz/fuzz.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Result<Json> message = parse_json_limited(fuzz::text_of(data, size));
    if (!message) return 0;
    if (std::optional<Json> hello = obs_message_data(*message, obs_op::hello)) {
        (void)obs_identify_data(*hello, "");
        (void)obs_identify_data(*hello, "password");
    }
    std::optional<Json> response = obs_message_data(*message, obs_op::request_response);
    if (!response) return 0;
    std::optional<Result<Json>> result = obs_response_for(*response, "1");
    if (!result || !*result) return 0;
    const Json& answer = **result;
    (void)obs_inputs_from(answer);
    (void)obs_canvas_from(answer);
    if (Result<std::string> image = obs_image_bytes(answer)) (void)obs_picture_from_jpeg(*image, "Game");
    return 0;
}
