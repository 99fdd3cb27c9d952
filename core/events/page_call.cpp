/*
 * Parses a page's message and lifts out its fields, returning early with the malformed mark at the
 * first failed check.
 */
#include "core/events/page_call.h"

namespace quorin {

PageCall read_page_call(std::string_view text) {
    PageCall call;
    Result<Json> msg = parse_json_limited(text);
    if (!msg || !msg->is_object()) {
        call.malformed = true;
        return call;
    }
    // Taken before cmd is checked, so a malformed call still carries its id.
    if (auto id = msg->find("id"); id != msg->end()) call.id = std::move(*id);
    auto cmd = msg->find("cmd");
    if (cmd == msg->end() || !cmd->is_string()) {
        call.malformed = true;
        return call;
    }
    call.cmd = cmd->get<std::string>();
    if (auto args = msg->find("args"); args != msg->end()) call.args = std::move(*args);
    return call;
}

}  // namespace quorin
