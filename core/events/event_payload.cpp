/*
 * Turns a JSON value into compact text at construction and parses that text afresh on each read
 * back; from_text stores its argument without parsing it.
 */
#include "core/events/event_payload.h"

#include <utility>

namespace quorin {

EventPayload::EventPayload(const Json& value) : text_(dump_compact(value)) {}
EventPayload::EventPayload(const OrderedJson& value) : text_(dump_compact(value)) {}

EventPayload EventPayload::from_text(std::string json_text) { return EventPayload(std::move(json_text)); }

Json EventPayload::json() const { return Json::parse(text_); }
OrderedJson EventPayload::ordered_json() const { return OrderedJson::parse(text_); }

}  // namespace quorin
