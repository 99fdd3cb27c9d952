#pragma once
// The main window's update commands: what is pending or ready, the download's
// progress, the automatic-update switch, throwing downloads away, a check now
// (which downloads what it finds) and the installs, which end in a restart of
// the program and so are never answered when they succeed.
#include <string_view>

#include "app/commands/command_table.h"

namespace quorin {

inline constexpr std::string_view kUpdateServerUnreachableText =
    "به سرور ولکور وصل نشد؛ اینترنت را بررسی کنید و دوباره بزنید.";
// The download sentence; the web-app host's name goes between the two halves.
inline constexpr std::string_view kUpdateDownloadFailedStart =
    "دانلود نسخهٔ تازه انجام نشد (یا امضای ولکور را نداشت)؛ دوباره بزنید یا فایل نصب را از ";
inline constexpr std::string_view kUpdateDownloadFailedEnd = " بگیرید.";

Outcome velkor_update_status(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_update_progress(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_set_auto(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_update_forget(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_update_check(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_update_install(const CommandContext& ctx, CommandArgs& args);
Prepared install_update(const CommandContext& ctx, CommandArgs& args);

}  // namespace quorin
