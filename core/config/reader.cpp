/*
 * Instantiates the text reader's templates for the settings records and runs them inside
 * `catching`, so that the first read failure comes back as an error result and the partly filled
 * record is dropped. Single records go through `read_one`; the whole text also needs a check of
 * what follows.
 */
#include "core/config/reader.h"

#include "core/config/text_reader.h"

namespace quorin {
using namespace text_reader;

ReadResult<Config> read_config_json(std::string_view text) {
    JsonTextReader r(text);
    return catching<Config>([&] {
        Config c;
        TextKind<Config>::read(r, c);
        r.skip_ws();
        if (!r.at_end()) r.fail(Kind::TrailingElement, "trailing characters");
        return c;
    });
}

// The opening brace and its nesting level are the caller's to take and to close.
ReadResult<Config> read_config_object(JsonTextReader& r) {
    return catching<Config>([&] { return read_object_body<Config>(r); });
}

// An element beyond the last position is also left unread, so the caller has to check for it.
ReadResult<Config> read_config_array(JsonTextReader& r) {
    return catching<Config>([&] { return read_array_body<Config>(r); });
}

ReadResult<Style> read_style(JsonTextReader& r) { return read_one<Style>(r); }
ReadResult<Area> read_area(JsonTextReader& r) { return read_one<Area>(r); }
ReadResult<AreaFx> read_area_fx(JsonTextReader& r) { return read_one<AreaFx>(r); }
ReadResult<FxDefaults> read_fx_defaults(JsonTextReader& r) { return read_one<FxDefaults>(r); }
ReadResult<Profile> read_profile(JsonTextReader& r) { return read_one<Profile>(r); }
ReadResult<Timing> read_timing(JsonTextReader& r) { return read_one<Timing>(r); }
ReadResult<ProfileOpts> read_profile_opts(JsonTextReader& r) { return read_one<ProfileOpts>(r); }
ReadResult<Shown> read_shown(JsonTextReader& r) { return read_one<Shown>(r); }
ReadResult<VelkorLook> read_velkor_look(JsonTextReader& r) { return read_one<VelkorLook>(r); }

}  // namespace quorin
