#include "app/events/page_facts.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>

#include "app/events/event_table.h"
#include "core/config/fields.h"

namespace quorin {
namespace {

// Whole numbers as integers, so the page reads 16 where the record holds 16.0.
Json number(double v) {
    if (std::floor(v) == v && std::fabs(v) < 9e15) return Json(static_cast<int64_t>(v));
    return Json(v);
}

// A plain value's default; none for lists, maps and records.
template <class T>
std::optional<Json> value_of(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return Json(v);
    else if constexpr (std::is_arithmetic_v<T>) return number(static_cast<double>(v));
    else if constexpr (std::is_same_v<T, std::string>) return Json(v);
    else if constexpr (requires { v.has_value(); *v; }) return v ? value_of(*v) : Json(nullptr);
    else return std::nullopt;
}

template <class R>
void add_record(Json& out, std::string_view name, const R& defaults) {
    Json& record = out[std::string(name)] = Json::object();
    fields::for_each_field<R>([&](auto f) {
        using F = decltype(f);
        const fields::Limit* limit = nullptr;
        for (const fields::Limit& l : fields::kLimits)
            if (l.record == name && l.key == F::key) limit = &l;
        if (!F::readable || F::file_only || (!limit && !F::secret && !F::kept)) return;
        Json k = Json::object();
        if (auto d = value_of(F::get(defaults))) k["default"] = *d;
        if (F::secret) k["secret"] = true;
        if (F::kept) k["kept"] = true;
        if (limit) {
            if (limit->ranged()) {
                k["min"] = number(limit->lo);
                k["max"] = number(limit->hi);
            }
            if (!limit->numbers.empty()) {
                Json list = Json::array();
                for (double v : limit->numbers) list.push_back(number(v));
                k["choices"] = list;
                k["otherwise"] = number(limit->otherwise);
            }
            if (!limit->words.empty()) {
                Json list = Json::array();
                for (std::string_view v : limit->words) list.push_back(std::string(v));
                k["choices"] = list;
                k["otherwise"] = std::string(limit->otherwise_word);
            }
            if (limit->control.offered())
                k["control"] = Json{{"min", number(limit->control.lo)},
                                    {"max", number(limit->control.hi)},
                                    {"step", number(limit->control.step)}};
        }
        record[std::string(F::key)] = std::move(k);
    });
}

}  // namespace

Json settings_facts() {
    Json out = Json::object();
    add_record(out, "Config", default_config());
    add_record(out, "Style", default_style());
    add_record(out, "Area", default_area());
    add_record(out, "AreaFx", AreaFx{});
    return out;
}

Json event_facts() {
    Json out = Json::object();
    for (const EventEntry& e : kEvents) out[std::string(e.name)] = std::string(receivers_word(e.to));
    return out;
}

std::string page_facts_script() {
    Json facts = {{"settings", settings_facts()}, {"events", event_facts()}};
    return "// Written from core/config/fields.h and app/events/event_table.h: run test_page_facts with\n"
           "// QUORIN_WRITE_PAGE_FACTS=1 after changing them. Do not edit.\n"
           "var FACTS = " +
           dump_pretty(facts) + ";\n";
}

}  // namespace quorin
