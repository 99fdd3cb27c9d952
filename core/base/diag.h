#pragma once
// Diagnostics: plain lines starting with a bracketed tag, e.g. "[ocr] ...".
// Debug lines print only when QUORIN_APP_DEBUG is set; the other switches
// (QUORIN_APP_TIMING, QAP_ICON_DEBUG, QAP_DISK_DEBUG) gate their own lines.
#include <functional>
#include <string>
#include <string_view>

namespace quorin {

enum class DiagSwitch { Debug, Timing, IconDebug, DiskDebug };

// Read from the environment once (QAP_ICON_DEBUG and QAP_DISK_DEBUG: at every call);
// an empty value counts as set; tests may override.
bool diag_enabled(DiagSwitch s);
void set_diag_enabled(DiagSwitch s, bool on);
void reset_diag_switches();  // back to the environment

// Writes "[tag] text\n" to stderr as one write (lines of threads don't interleave).
void diag_line(std::string_view tag, std::string_view text);
// A line without a tag (lines whose documented form has none), same delivery.
void diag_plain_line(std::string_view text);
// Same as diag_line, only when the switch is on.
void diag(DiagSwitch s, std::string_view tag, std::string_view text);
inline void debug_line(std::string_view tag, std::string_view text) { diag(DiagSwitch::Debug, tag, text); }

// Tests capture lines here instead of stderr; empty function restores stderr.
void set_diag_sink(std::function<void(const std::string& line)> sink);

}  // namespace quorin
