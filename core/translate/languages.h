#pragma once
// The built-in table of the 20 target languages: the code each online service
// expects, the offline model that serves the language, its fonts and direction.
#include <optional>
#include <span>
#include <string_view>

#include "core/base/json.h"

namespace quorin {

struct LanguageInfo {
    std::string_view code;
    std::string_view name;
    std::string_view native;
    bool rtl = false;
    std::string_view google;
    std::string_view azure;
    std::string_view deepl;
    std::string_view libre;
    std::optional<std::string_view> local;  // model hub repository id of the offline model
    std::string_view fonts;
};

// All rows, in table order; row 0 (Arabic) is the fallback row.
std::span<const LanguageInfo> all_languages();

// The row whose code equals `code` exactly, else the Arabic row.
const LanguageInfo& language_by_code(std::string_view code);

// One row as the pages read it: the fields in table order, `local` null when absent.
OrderedJson language_to_json(const LanguageInfo& row);
// The whole table, as `list_langs` answers it.
OrderedJson languages_to_json();

}  // namespace quorin
