#pragma once
// Small text and JSON helpers of the translation code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/base/result.h"

namespace quorin::translate_detail {

// ASCII digits with one optional leading "+", fitting 64 bits.
std::optional<uint64_t> parse_plain_number(std::string_view text);

// The text without the blanks and the punctuation . , ! ? ; : " ' at both ends.
std::string strip_edge_punctuation(std::string_view text);

// "Enter your <name> in Settings → Translator."
Error missing_setting(std::string_view name);

// Replaces every occurrence of `from` (not empty), left to right, without rescanning.
void replace_all(std::string& text, std::string_view from, std::string_view to);

// The member of an object, or null when the value is no object or lacks it.
template <class J>
const J* member(const J& value, std::string_view key) {
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
}

// The text of a string member, or null.
template <class J>
const std::string* string_member(const J& value, std::string_view key) {
    const J* m = member(value, key);
    return m != nullptr && m->is_string() ? m->template get_ptr<const std::string*>() : nullptr;
}

}  // namespace quorin::translate_detail
