#pragma once
// A small synchronous client for OBS Studio's WebSocket server (protocol 5,
// JSON text messages) on 127.0.0.1. A connection belongs to the thread that made
// it; requests go one at a time and answers to other ids are skipped.
// Every read gives up after 5 s without data; connecting after 2 s.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/obs/obs_messages.h"
#include "core/base/json.h"
#include "core/base/result.h"

namespace quorin {

class ObsConnection {
public:
    struct Impl;
    explicit ObsConnection(std::unique_ptr<Impl> impl);
    ObsConnection(ObsConnection&&) noexcept;
    ObsConnection& operator=(ObsConnection&&) noexcept;
    ~ObsConnection();  // closes

    uint64_t request_counter() const;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Connects, waits for Hello, identifies (with the password when OBS asks for one)
// and waits for Identified. Failure texts name what to do in OBS; a failed connect
// ends with ": " and the system's reason.
Result<ObsConnection> connect_obs(uint16_t port, const std::string& password);
Status send_obs_message(ObsConnection& c, const Json& value);
// The "d" of the next message with this op; other messages are skipped.
Result<Json> read_obs_message(ObsConnection& c, uint64_t op);
// One request and its response data (null when OBS sent none).
Result<Json> obs_request(ObsConnection& c, std::string_view type, Json data);

// A JPEG of the source at most largest_width() wide, quality 80.
Result<std::string> obs_source_screenshot(ObsConnection& c, const std::string& source);
// The source at full size (JPEG quality 95), decoded to RGBA.
Result<ObsPicture> obs_source_screenshot_full(ObsConnection& c, const std::string& source);
// GetSourceScreenshot with these options; the image file OBS sent.
Result<std::string> decode_obs_screenshot(ObsConnection& c, const std::string& source, const Json& options);
Result<std::vector<ObsInput>> list_obs_inputs(ObsConnection& c);

struct ObsProbe {
    std::vector<ObsInput> inputs;
    std::optional<ObsCanvas> canvas;
};
// Connects, lists the inputs, reads the canvas size (absent when OBS won't say), closes.
Result<ObsProbe> probe_obs_canvas(uint16_t port, const std::string& password);

}  // namespace quorin
