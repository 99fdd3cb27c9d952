#pragma once
// The settings writers. The text form is the whole of "config.json": pretty
// JSON in declared member order, written in one pass into one buffer. The value
// form is a JSON value (objects in ascending key order) for the live state and
// the patches. Both carry the same members: an unset `fade_ms` and an empty
// profile `fx` are left out, other unset optionals are null, and a double that
// is not finite is null. The bridge form is what the pages receive (the answer
// of `get_config`, the "config" event): compact, declared member order, every
// key but an unset `fade_ms`, exponents without "+".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/config/config.h"

namespace quorin {

std::string write_config_json(const Config& c);

// The bridge form, appended to `out`.
void serialize_config(const Config& c, std::string& out);
void serialize_area(const Area& a, std::string& out);
void serialize_style(const Style& s, std::string& out);
void serialize_area_fx(const AreaFx& f, std::string& out);
void serialize_fx_defaults(const FxDefaults& f, std::string& out);
void serialize_shown(const Shown& s, std::string& out);
void serialize_profile(const Profile& p, std::string& out);
void serialize_timing(const Timing& t, std::string& out);
void serialize_profile_opts(const ProfileOpts& o, std::string& out);
void serialize_velkor_look(const VelkorLook& l, std::string& out);

// A double as the bridge writes it and its readers name a found one: shortest
// round-trip digits, "1.0", "0.00001", "1e16", "1.5e-7"; null when not finite.
void append_bridge_double(std::string& out, double v);
std::string format_bridge_double(double v);

// A compact object of the bridge form, members appended in the order written;
// the first opens it, the destructor closes it.
class BridgeObjectWriter {
public:
    explicit BridgeObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
    ~BridgeObjectWriter() { out_ += '}'; }
    BridgeObjectWriter(const BridgeObjectWriter&) = delete;
    BridgeObjectWriter& operator=(const BridgeObjectWriter&) = delete;

    // Writes the key and the colon; the caller appends the value.
    std::string& key(std::string_view k);
    void text(std::string_view k, std::string_view v) { append_json_string(key(k), v); }
    void optional_text(std::string_view k, const std::optional<std::string>& v);
    void flag(std::string_view k, bool v) { key(k) += v ? "true" : "false"; }
    void number(std::string_view k, uint64_t v) { key(k) += std::to_string(v); }
    void real(std::string_view k, double v) { append_bridge_double(key(k), v); }

private:
    std::string& out_;
    bool first_ = true;
};

// Nothing in these records can fail to convert, so the value form has no error.
Json config_to_json_value(Config c);
Json area_to_json_value(const Area& a);
Json style_to_json_value(const Style& s);
Json fx_defaults_to_json_value(const FxDefaults& f);
Json area_fx_to_json_value(const AreaFx& f);
Json shown_to_json_value(const Shown& s);
Json profile_to_json_value(const Profile& p);
Json timing_to_json_value(const Timing& t);
Json profile_opts_to_json_value(const ProfileOpts& o);
Json velkor_look_to_json_value(const VelkorLook& l);
Json switch_group_to_json_value(const SwitchGroup& g);

}  // namespace quorin
