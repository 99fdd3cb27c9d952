/*
 * Turns shortcut text into a Shortcut and a Shortcut into accelerator text. parse_shortcut cuts
 * the text at each "+", sets a flag for each modifier word and hands the remaining part to
 * key_name, which gives the X key name or an empty string that becomes an error. accelerator then
 * writes the flags and the key name back out. Nothing is shared between calls except a constant
 * table.
 */
#include "platform/keys/shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quorin {
namespace {

// The lambda takes unsigned char because std::tolower is undefined for a negative char, which a
// byte above 127 would be where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Key codes that are not a letter, a digit or a function key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 46> kNamedKeys = {{
    {"space", "space"},         {"enter", "Return"},          {"return", "Return"},
    {"escape", "Escape"},       {"esc", "Escape"},            {"tab", "Tab"},
    {"backspace", "BackSpace"}, {"delete", "Delete"},         {"insert", "Insert"},
    {"home", "Home"},           {"end", "End"},               {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},  {"arrowup", "Up"},            {"arrowdown", "Down"},
    {"arrowleft", "Left"},      {"arrowright", "Right"},      {"up", "Up"},
    {"down", "Down"},           {"left", "Left"},             {"right", "Right"},
    {"printscreen", "Print"},   {"pause", "Pause"},           {"scrolllock", "Scroll_Lock"},
    {"minus", "minus"},         {"equal", "equal"},           {"bracketleft", "bracketleft"},
    {"bracketright", "bracketright"}, {"backslash", "backslash"}, {"semicolon", "semicolon"},
    {"quote", "apostrophe"},    {"comma", "comma"},           {"period", "period"},
    {"slash", "slash"},         {"backquote", "grave"},       {"numpadadd", "KP_Add"},
    {"numpadsubtract", "KP_Subtract"}, {"numpadmultiply", "KP_Multiply"}, {"numpaddivide", "KP_Divide"},
    {"numpaddecimal", "KP_Decimal"}, {"numpadenter", "KP_Enter"}, {"capslock", "Caps_Lock"},
    {"numlock", "Num_Lock"},    {"contextmenu", "Menu"},      {"plus", "plus"},
    {"asterisk", "asterisk"},
}};

// The X key name of a key code, or empty when it is none.
std::string key_name(std::string_view part) {
    // Everything below compares with lower-case text, so the entries of kNamedKeys must be lower
    // case too or they would never match.
    std::string k = lower(part);
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (k.size() == 1 && ((k[0] >= 'a' && k[0] <= 'z') || is_digit(k[0]))) return k;
    // The length is checked before the fourth character is read, and "KeyS" comes out as "s": the
    // shift state lives in the flag, not in the letter's case.
    if (k.size() == 4 && k.compare(0, 3, "key") == 0 && k[3] >= 'a' && k[3] <= 'z') return k.substr(3);
    if (k.size() == 6 && k.compare(0, 5, "digit") == 0 && is_digit(k[5])) return k.substr(5);
    if (k.size() == 7 && k.compare(0, 6, "numpad") == 0 && is_digit(k[6])) return "KP_" + k.substr(6);
    // Two or three characters bound the number to 99, so std::stoi can't overflow or throw. "F5"
    // gives "F5", "f05" gives "F5" as well, and "F25" gives empty.
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), is_digit)) {
        int n = std::stoi(k.substr(1));
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
        return {};
    }
    for (const auto& [code, sym] : kNamedKeys)
        if (code == k) return std::string(sym);
    return {};
}

}  // namespace

// The modifiers come out in this fixed order whatever order the text had, so "Shift+Ctrl+KeyS" and
// "Ctrl+Shift+KeyS" give the same "<Control><Shift>s".
std::string Shortcut::accelerator() const {
    std::string out;
    if (control) out += "<Control>";
    if (shift) out += "<Shift>";
    if (alt) out += "<Alt>";
    if (super) out += "<Super>";
    return out + keysym;
}

Result<Shortcut> parse_shortcut(std::string_view text) {
    const std::string quoted = "\"" + std::string(text) + "\"";
    Shortcut s;
    bool have_key = false;
    size_t start = 0;
    // The bound is inclusive so that a trailing "+" is seen: for "Control+" start becomes 8, the
    // size of the text, and the empty rest is reported. Empty text fails the same way.
    while (start <= text.size()) {
        size_t plus = text.find('+', start);
        std::string_view part = trim_ascii(text.substr(start, plus == std::string_view::npos ? std::string_view::npos
                                                                                               : plus - start));
        if (part.empty()) return make_error("shortcut " + quoted + " has an empty part");
        // Checked before the part is looked at, so a modifier after the key fails as well as a
        // second key. The plus key itself has to be written "plus", as "+" always separates.
        if (have_key) return make_error("shortcut " + quoted + ": only its last part may be a key");
        std::string p = lower(part);
        // Repeated or synonymous modifiers just set the same flag again; "commandorcontrol" means
        // Control here, while plain "command" means Super.
        if (p == "control" || p == "ctrl" || p == "commandorcontrol" || p == "cmdorctrl") {
            s.control = true;
        } else if (p == "shift") {
            s.shift = true;
        } else if (p == "alt" || p == "option") {
            s.alt = true;
        } else if (p == "super" || p == "meta" || p == "command" || p == "cmd") {
            s.super = true;
        } else {
            s.keysym = key_name(part);
            if (s.keysym.empty()) return make_error("shortcut " + quoted + ": unknown key \"" + std::string(part) + "\"");
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (!have_key) return make_error("shortcut " + quoted + " has no key after its modifiers");
    return s;
}

}  // namespace quorin
