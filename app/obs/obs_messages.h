#pragma once
// The OBS WebSocket (protocol 5) messages the client sends and the members it
// reads from OBS's answers, apart from the transport (obs_client.cpp), so they
// compile quickly and are tested without a socket.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace quorin {

namespace obs_op {
inline constexpr uint64_t hello = 0;
inline constexpr uint64_t identify = 1;
inline constexpr uint64_t identified = 2;
inline constexpr uint64_t request = 6;
inline constexpr uint64_t request_response = 7;
}  // namespace obs_op

struct ObsInput {
    std::string name;  // "inputName"
    std::string kind;  // "inputKind"
    bool operator==(const ObsInput&) const = default;
};

struct ObsCanvas {
    uint32_t width = 0, height = 0;
    bool operator==(const ObsCanvas&) const = default;
};

struct ObsPicture {
    std::vector<uint8_t> rgba;  // rows packed
    uint32_t width = 0, height = 0;
};

inline const std::string kObsPasswordNeeded =
    "OBS asks for a password: enter the one from OBS → Tools → WebSocket Server Settings";
inline const std::string kObsPasswordRefused = "OBS refused the password (check Tools → WebSocket Server Settings)";
inline const std::string kObsClosed = "OBS closed the connection";
inline const std::string kObsNoImage = "no image from OBS";

std::string obs_not_answering_text(uint16_t port);

// Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)).
std::string obs_auth_answer(std::string_view password, std::string_view salt, std::string_view challenge);
// Identify data for this Hello; fails when OBS asks for a password and none is set.
Result<Json> obs_identify_data(const Json& hello, std::string_view password);

Json obs_envelope(uint64_t op, Json d);
Json obs_request_message(std::string_view type, std::string_view id, Json data);
// The message's "d" when it is a JSON object whose "op" is `op` (null when "d" is absent);
// nothing for other messages.
std::optional<Json> obs_message_data(const Json& message, uint64_t op);
// The result of a response with this request id; nothing when the id differs.
std::optional<Result<Json>> obs_response_for(const Json& response, std::string_view id);

// Screenshot request options.
Json obs_preview_shot_options(uint32_t largest_width);
Json obs_full_shot_options();
Json obs_screenshot_request(std::string_view source, const Json& options);
// The image file inside "imageData" (a data URL; all of it when it has no ",").
Result<std::string> obs_image_bytes(const Json& response);
// Decodes a full-size screenshot; pictures under 16 × 16 have no picture.
Result<ObsPicture> obs_picture_from_jpeg(std::string_view jpeg, std::string_view source);

// GetInputList's inputs, capture devices first (kinds with "dshow" or "capture").
std::vector<ObsInput> obs_inputs_from(const Json& response);
// GetVideoSettings' base size when both members are unsigned integers.
std::optional<ObsCanvas> obs_canvas_from(const Json& response);

}  // namespace quorin
