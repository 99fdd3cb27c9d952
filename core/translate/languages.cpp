/*
 * Holds the target languages in one compile-time table and hands it out as rows for the
 * translation code and as JSON for the pages. The table never changes, so spans and references
 * into it stay valid for the whole run.
 */
#include "core/translate/languages.h"

#include <array>

namespace quorin {

namespace {

// CSS font lists; the raw strings keep the quotes that surround names with spaces.
constexpr std::string_view kSegoeTahoma = R"("Segoe UI", Tahoma, sans-serif)";
constexpr std::string_view kNirmala = R"("Nirmala UI", "Segoe UI", sans-serif)";
constexpr std::string_view kLeelawadee = R"("Leelawadee UI", "Segoe UI", sans-serif)";

// Values follow the field order of LanguageInfo, and most are strings, so two swapped columns
// would still compile. The size must equal the number of rows, since a spare element would be a
// row with an empty code. Codes can differ by service: Filipino is "tl" for google but "fil" for
// azure. The native name also steers translate_line_by_service, which reads the expected script
// from its first letter and skips its English check if the name contains an ASCII letter.
constexpr std::array<LanguageInfo, 20> kLanguages = {{
    {"ar", "Arabic", "العربية", true, "ar", "ar", "AR", "ar", "Xenova/opus-mt-en-ar", kSegoeTahoma},
    {"hi", "Hindi", "हिन्दी", false, "hi", "hi", "HI", "hi", "Xenova/opus-mt-en-hi", kNirmala},
    {"bn", "Bengali", "বাংলা", false, "bn", "bn", "BN", "bn", std::nullopt, kNirmala},
    {"ur", "Urdu", "اردو", true, "ur", "ur", "UR", "ur", std::nullopt, kSegoeTahoma},
    {"id", "Indonesian", "Bahasa Indonesia", false, "id", "id", "ID", "id", "Xenova/opus-mt-en-id", kSegoeTahoma},
    {"tr", "Turkish", "Türkçe", false, "tr", "tr", "TR", "tr", std::nullopt, kSegoeTahoma},
    {"vi", "Vietnamese", "Tiếng Việt", false, "vi", "vi", "VI", "vi", "Xenova/opus-mt-en-vi", kSegoeTahoma},
    {"fa", "Persian", "فارسی", true, "fa", "fa", "FA", "fa", std::nullopt, kSegoeTahoma},
    {"th", "Thai", "ไทย", false, "th", "th", "TH", "th", std::nullopt, kLeelawadee},
    {"ta", "Tamil", "தமிழ்", false, "ta", "ta", "TA", "ta", std::nullopt, kNirmala},
    {"te", "Telugu", "తెలుగు", false, "te", "te", "TE", "te", std::nullopt, kNirmala},
    {"mr", "Marathi", "मराठी", false, "mr", "mr", "MR", "mr", std::nullopt, kNirmala},
    {"uk", "Ukrainian", "Українська", false, "uk", "uk", "UK", "uk", "Xenova/opus-mt-en-uk", kSegoeTahoma},
    {"nl", "Dutch", "Nederlands", false, "nl", "nl", "NL", "nl", "Xenova/opus-mt-en-nl", kSegoeTahoma},
    {"fil", "Filipino", "Filipino", false, "tl", "fil", "TL", "tl", std::nullopt, kSegoeTahoma},
    {"ms", "Malay", "Bahasa Melayu", false, "ms", "ms", "MS", "ms", std::nullopt, kSegoeTahoma},
    {"sw", "Swahili", "Kiswahili", false, "sw", "sw", "SW", "sw", std::nullopt, kSegoeTahoma},
    {"ro", "Romanian", "Română", false, "ro", "ro", "RO", "ro", "Xenova/opus-mt-en-ro", kSegoeTahoma},
    {"el", "Greek", "Ελληνικά", false, "el", "el", "EL", "el", std::nullopt, kSegoeTahoma},
    {"cs", "Czech", "Čeština", false, "cs", "cs", "CS", "cs", "Xenova/opus-mt-en-cs", kSegoeTahoma},
}};

}  // namespace

std::span<const LanguageInfo> all_languages() {
    return kLanguages;
}

// The comparison is case-sensitive, so "hi" finds Hindi but "HI" falls back to Arabic. Callers get
// no sign that the fallback was used.
const LanguageInfo& language_by_code(std::string_view code) {
    for (const LanguageInfo& row : kLanguages)
        if (row.code == code) return row;
    return kLanguages[0];
}

OrderedJson language_to_json(const LanguageInfo& row) {
    OrderedJson j = OrderedJson::object();
    j["code"] = row.code;
    j["name"] = row.name;
    j["native"] = row.native;
    j["rtl"] = row.rtl;
    j["google"] = row.google;
    j["azure"] = row.azure;
    j["deepl"] = row.deepl;
    j["libre"] = row.libre;
    // Both branches are wrapped in OrderedJson because the conditional operator needs a common
    // type.
    j["local"] = row.local ? OrderedJson(*row.local) : OrderedJson(nullptr);
    j["fonts"] = row.fonts;
    return j;
}

OrderedJson languages_to_json() {
    OrderedJson out = OrderedJson::array();
    for (const LanguageInfo& row : kLanguages) out.push_back(language_to_json(row));
    return out;
}

}  // namespace quorin
