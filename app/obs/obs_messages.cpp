/*
 * Builds the JSON the OBS client sends and picks the needed members out of what comes back,
 * without touching a socket or keeping state. Outgoing requests are wrapped in an envelope of op
 * and data; incoming messages are first matched by op, then by request id, and only then read for
 * their content. Members are checked for presence and type before use, so an unexpected answer
 * gives an empty result or an error text rather than an exception.
 */
#include "app/obs/obs_messages.h"

#include <algorithm>

#include "core/base/base64.h"
#include "core/base/crypto.h"
#include "core/base/image.h"

namespace quorin {
namespace {

// Encodes the 32 raw digest bytes, not their hex form, which gives 44 characters.
std::string digest_text(const Sha256Digest& d) {
    return base64_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// A text member, or the empty text when absent or of another type.
std::string text_member(const Json& object, const char* name) {
    // Lets callers pass any value, such as a list entry that is not an object.
    if (!object.is_object()) return {};
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An unsigned integer, whichever way the value stores it (parsed or built in code).
std::optional<uint64_t> as_unsigned(const Json& v) {
    // A parsed 7 is stored unsigned, while one built from an int is signed; both give 7. -1, 7.0
    // and "7" give nothing.
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
}

// Matches anywhere in the kind and is case-sensitive: "dshow_input" and "window_capture" count,
// "image_source" does not.
bool is_capture_kind(const std::string& kind) {
    return kind.find("dshow") != std::string::npos || kind.find("capture") != std::string::npos;
}

}  // namespace

std::string obs_not_answering_text(uint16_t port) {
    return "OBS isn't answering on port " + std::to_string(port) +
           " — in OBS, turn on Tools → WebSocket Server Settings → Enable WebSocket server";
}

std::string obs_auth_answer(std::string_view password, std::string_view salt, std::string_view challenge) {
    std::string secret = digest_text(sha256(std::string(password) + std::string(salt)));
    return digest_text(sha256(secret + std::string(challenge)));
}

Result<Json> obs_identify_data(const Json& hello, std::string_view password) {
    // Subscribing to no events keeps OBS from sending messages the client would only skip.
    Json d = {{"rpcVersion", 1}, {"eventSubscriptions", 0}};
    // Without this member OBS wants no password, and one that is set is ignored.
    if (hello.is_object() && hello.contains("authentication")) {
        if (password.empty()) return make_error(kObsPasswordNeeded);
        const Json& auth = hello["authentication"];
        d["authentication"] = obs_auth_answer(password, text_member(auth, "salt"), text_member(auth, "challenge"));
    }
    return d;
}

Json obs_envelope(uint64_t op, Json d) { return Json{{"op", op}, {"d", std::move(d)}}; }

Json obs_request_message(std::string_view type, std::string_view id, Json data) {
    return obs_envelope(obs_op::request,
                        {{"requestType", type}, {"requestId", id}, {"requestData", std::move(data)}});
}

std::optional<Json> obs_message_data(const Json& message, uint64_t op) {
    if (!message.is_object()) return std::nullopt;
    auto it = message.find("op");
    // An op that is missing, negative or not a number converts to nothing, which never equals the
    // wanted op.
    if (it == message.end() || as_unsigned(*it) != op) return std::nullopt;
    auto d = message.find("d");
    return d == message.end() ? Json() : *d;
}

// Three outcomes: nothing means the response belongs to another request and the caller reads on;
// an error means OBS refused this one; a value is its data, null when absent.
std::optional<Result<Json>> obs_response_for(const Json& response, std::string_view id) {
    if (!response.is_object()) return std::nullopt;
    auto rid = response.find("requestId");
    if (rid == response.end() || !rid->is_string() || rid->get<std::string>() != id) return std::nullopt;
    // Success must be stated: a missing or malformed status counts as failure. With the comment
    // "No source" the error reads "OBS: No source", without one "OBS: request failed".
    bool ok = false;
    std::string comment = "request failed";
    if (auto st = response.find("requestStatus"); st != response.end() && st->is_object()) {
        auto r = st->find("result");
        ok = r != st->end() && r->is_boolean() && r->get<bool>();
        auto c = st->find("comment");
        if (c != st->end() && c->is_string()) comment = c->get<std::string>();
    }
    if (!ok) return Result<Json>(make_error("OBS: " + comment));
    auto data = response.find("responseData");
    return Result<Json>(data == response.end() ? Json() : *data);
}

Json obs_preview_shot_options(uint32_t largest_width) {
    return {{"imageFormat", "jpg"}, {"imageWidth", largest_width}, {"imageCompressionQuality", 80}};
}

// Leaves out imageWidth, so OBS does not scale the picture.
Json obs_full_shot_options() { return {{"imageFormat", "jpg"}, {"imageCompressionQuality", 95}}; }

Json obs_screenshot_request(std::string_view source, const Json& options) {
    Json data = {{"sourceName", source}};
    // Options are copied after the name, so an option called sourceName would replace it.
    for (auto it = options.begin(); it != options.end(); ++it) data[it.key()] = it.value();
    return data;
}

Result<std::string> obs_image_bytes(const Json& response) {
    if (!response.is_object()) return make_error(kObsNoImage);
    auto it = response.find("imageData");
    if (it == response.end() || !it->is_string()) return make_error(kObsNoImage);
    std::string_view text = it->get_ref<const std::string&>();
    // Cuts a prefix such as "data:image/jpg;base64,". Base64 itself has no comma, so plain data
    // passes through whole.
    if (size_t comma = text.find(','); comma != std::string_view::npos) text.remove_prefix(comma + 1);
    std::optional<std::string> bytes = base64_decode(text);
    if (!bytes) return make_error("invalid base64 in the picture data");
    return std::move(*bytes);
}

Result<ObsPicture> obs_picture_from_jpeg(std::string_view jpeg, std::string_view source) {
    Result<RgbaImage> img = decode_jpeg(jpeg);
    if (!img) return make_error(img.error());
    // Either side being too small is enough: 1920 × 15 is refused, 16 × 16 passes.
    if (img->width() < 16 || img->height() < 16)
        return make_error("OBS source \"" + std::string(source) + "\" has no picture (is it showing in a scene?)");
    ObsPicture p;
    p.width = static_cast<uint32_t>(img->width());
    p.height = static_cast<uint32_t>(img->height());
    // Takes the pixels over without a copy, after the size has been read from the image.
    p.rgba = std::move(img->bytes());
    return p;
}

std::vector<ObsInput> obs_inputs_from(const Json& response) {
    std::vector<ObsInput> out;
    if (!response.is_object()) return out;
    auto inputs = response.find("inputs");
    if (inputs == response.end() || !inputs->is_array()) return out;
    for (const Json& e : *inputs) {
        // An entry that is not an object, or has no name, yields an empty name and is dropped,
        // since screenshots are requested by name.
        ObsInput in{text_member(e, "inputName"), text_member(e, "inputKind")};
        if (!in.name.empty()) out.push_back(std::move(in));
    }
    // Stable, so OBS's order holds within both groups: mic, dshow, image, capture becomes dshow,
    // capture, mic, image.
    std::stable_partition(out.begin(), out.end(), [](const ObsInput& i) { return is_capture_kind(i.kind); });
    return out;
}

std::optional<ObsCanvas> obs_canvas_from(const Json& response) {
    if (!response.is_object()) return std::nullopt;
    auto w = response.find("baseWidth");
    auto h = response.find("baseHeight");
    if (w == response.end() || h == response.end()) return std::nullopt;
    // Both sides are needed; a width without a usable height gives no canvas.
    std::optional<uint64_t> width = as_unsigned(*w), height = as_unsigned(*h);
    if (!width || !height) return std::nullopt;
    return ObsCanvas{static_cast<uint32_t>(*width), static_cast<uint32_t>(*height)};
}

}  // namespace quorin
