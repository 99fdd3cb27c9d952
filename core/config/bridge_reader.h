#pragma once
// Record arguments of the pages' commands: the whole settings record of
// `save_config` and the preview area of `save_preview`, each in its object or
// its array form, through the JSON-value readers of the settings records. The
// failure texts are shown to the user as they are. Reading changes nothing:
// only a record that was read goes on to the command.
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/config/config.h"

namespace quorin {

// A call's argument payload: the parsed JSON the page sent, or raw bytes.
struct ArgPayload {
    const Json* json = nullptr;  // null: the call used a bytes payload
    static ArgPayload of(const Json& args) { return ArgPayload{&args}; }
    static ArgPayload bytes() { return ArgPayload{}; }
};

// "invalid args `{key}` for command `{command}`: {inner}", the failure text of
// every refused argument.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner);

// The value of the named argument `key`, or the inner failure text (a bytes
// payload, or no such member; a payload that is no object has no members).
Result<const Json*> arg_value(std::string_view command, std::string_view key, ArgPayload args);

// A record argument (`Config` or `PreviewArea`) or a scalar one (std::string,
// bool, uint32_t, int64_t), or the call's failure text.
template <class R>
Result<R> deserialize_record_arg(std::string_view command, std::string_view key, ArgPayload args);

// `save_config`'s `config` argument.
Result<Config> deserialize_config_arg(std::string_view command, std::string_view key, ArgPayload args);
// `save_preview`'s `area` argument.
Result<PreviewArea> deserialize_preview_area_arg(std::string_view command, std::string_view key, ArgPayload args);

}  // namespace quorin
