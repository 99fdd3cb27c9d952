#pragma once
// The two lists a loaded page script declares: its pages and its switches,
// read from the JSON texts its entry points answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/screens/layout.h"  // Rect

namespace quorin {

// One declared page. `content` and `buttons` are fractions of the frame.
struct PageInfo {
    std::string id;
    std::string option;               // the switch that turns the page on and off; empty for none
    std::vector<std::string> any_of;  // switches of its parts: wanted while any is on
    uint64_t hold_ms = 0;             // the layout stays this long after the page is gone
    bool end_when_dark = false;
    uint64_t reread_ms = 0;  // read again after this long while it stays up; 0 for never
    std::string follow;      // "menu": followed while up, read again when a region changes
    std::optional<Rect> content, buttons;
    bool operator==(const PageInfo&) const = default;
};

// One declared switch. `name` and `about` are what the script gave (a text or
// a map of language code to text), never looked into.
struct OptionInfo {
    std::string id;
    Json name, about;  // null when the list left them out
    bool on = false;
    std::string inherits;  // the switch this one follows until the player sets it
    bool operator==(const OptionInfo&) const = default;
};

// Each list is one JSON array (white space may follow) of records in their
// object or array form; a key given twice, in a record or inside its
// rectangles, fails the list. Errors are the reader's message and position.
Result<std::vector<PageInfo>> read_page_list(std::string_view text);
Result<std::vector<OptionInfo>> read_switch_list(std::string_view text);

// {about, id, inherits, name, on}: the stored values unchanged.
Json option_info_value(const OptionInfo& o);
// One {any_of, id, option} per page, in order.
Json page_list_json(const std::vector<PageInfo>& pages);

}  // namespace quorin
