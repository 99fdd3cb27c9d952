#pragma once
// An event's payload on its way to the pages, written as JSON text once, at
// the sender. The text travels unchanged to the page, so an ordered object
// (such as the "translation" message) arrives with its keys in their order;
// a plain Json value arrives with its keys sorted.
#include <string>
#include <utility>

#include "core/base/json.h"

namespace quorin {

class EventPayload {
public:
    EventPayload(const Json& value);         // NOLINT: implicit, so every Json payload still fits
    EventPayload(const OrderedJson& value);  // NOLINT: implicit, as above
    // Text that is JSON already; the caller vouches for it.
    static EventPayload from_text(std::string json_text);

    const std::string& text() const { return text_; }
    // Read back, for checks: keys sorted, or in the order written.
    Json json() const;
    OrderedJson ordered_json() const;

private:
    explicit EventPayload(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace quorin
