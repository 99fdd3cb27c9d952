/*
 * Fetches a named argument from a call's payload, converts it to the requested type and wraps a
 * failure of either step in the same outer text. Both named entry points are thin calls to the one
 * template, so a change to the wording there reaches them too.
 */
#include "core/config/bridge_reader.h"

#include "core/config/value_reader.h"

namespace quorin {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner) {
    std::string s = "invalid args `";
    s += key;
    s += "` for command `";
    s += command;
    s += "`: ";
    s += inner;
    return s;
}

// The returned pointer refers into the payload's own JSON, so that JSON must outlive its use. A
// member holding null still counts as present; whether null is acceptable is left to the record
// reader.
Result<const Json*> arg_value(std::string_view command, std::string_view key, ArgPayload args) {
    const std::string c(command), k(key);
    if (!args.json)
        return make_error("command " + c + " expected a value for key " + k + " but the IPC call used a bytes payload");
    if (args.json->is_object())
        if (auto it = args.json->find(k); it != args.json->end()) return &*it;
    return make_error("command " + c + " missing required key " + k);
}

// The body is visible only in this source file, so a further argument type needs its own explicit
// instantiation in the list below, or callers elsewhere fail to link.
template <class R>
Result<R> deserialize_record_arg(std::string_view command, std::string_view key, ArgPayload args) {
    Result<const Json*> v = arg_value(command, key, args);
    if (!v) return make_error(invalid_args_text(key, command, v.error()));
    Result<R> r = record_from_value<R>(**v);
    if (!r) return make_error(invalid_args_text(key, command, r.error()));
    return r;
}

template Result<Config> deserialize_record_arg<Config>(std::string_view, std::string_view, ArgPayload);
template Result<PreviewArea> deserialize_record_arg<PreviewArea>(std::string_view, std::string_view, ArgPayload);
template Result<std::string> deserialize_record_arg<std::string>(std::string_view, std::string_view, ArgPayload);
template Result<bool> deserialize_record_arg<bool>(std::string_view, std::string_view, ArgPayload);
template Result<uint32_t> deserialize_record_arg<uint32_t>(std::string_view, std::string_view, ArgPayload);
template Result<int64_t> deserialize_record_arg<int64_t>(std::string_view, std::string_view, ArgPayload);

Result<Config> deserialize_config_arg(std::string_view command, std::string_view key, ArgPayload args) {
    return deserialize_record_arg<Config>(command, key, args);
}

Result<PreviewArea> deserialize_preview_area_arg(std::string_view command, std::string_view key, ArgPayload args) {
    return deserialize_record_arg<PreviewArea>(command, key, args);
}

}  // namespace quorin
