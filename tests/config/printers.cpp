/*
 * Streams settings records as JSON text when a GoogleTest assertion fails. The overloads share the
 * records' namespace because GoogleTest finds PrintTo by argument-dependent lookup.
 */
#include "tests/config/printers.h"

#include "core/base/json.h"
#include "core/config/writer.h"

namespace quorin {

void PrintTo(const Config& c, std::ostream* os) { *os << write_config_json(c); }
void PrintTo(const Profile& p, std::ostream* os) { *os << dump_compact(profile_to_json_value(p)); }
void PrintTo(const Area& a, std::ostream* os) { *os << dump_compact(area_to_json_value(a)); }
void PrintTo(const Style& s, std::ostream* os) { *os << dump_compact(style_to_json_value(s)); }
void PrintTo(const AreaFx& f, std::ostream* os) { *os << dump_compact(area_fx_to_json_value(f)); }
void PrintTo(const Timing& t, std::ostream* os) { *os << dump_compact(timing_to_json_value(t)); }
// Crop is written as a brace list in x, y, w, h order, without going through a JSON value.
void PrintTo(const Crop& c, std::ostream* os) {
    *os << "{" << format_double(c.x) << ", " << format_double(c.y) << ", " << format_double(c.w) << ", "
        << format_double(c.h) << "}";
}

}  // namespace quorin
