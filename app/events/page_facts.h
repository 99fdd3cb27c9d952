#pragma once
// ui/facts.js, the facts the pages share with the program, written from the
// settings schema (core/config/fields.h) and the event table: per settings key
// its default, range or value list, the page's control, and the secret and kept
// flags; per event who receives it. test_page_facts fails while the file in ui/
// differs and writes it afresh with QUORIN_WRITE_PAGE_FACTS=1.
#include <string>

#include "core/base/json.h"

namespace quorin {

Json settings_facts();
Json event_facts();
std::string page_facts_script();

}  // namespace quorin
