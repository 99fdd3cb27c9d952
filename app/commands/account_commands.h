#pragma once
// The account and support commands of the main window: who is signed in, the
// browser and native sign-in, the log-out, the minimum version, the support
// chat, the PlayStation Network look-up and the web site. The slow parts run
// as blocking work; no lock is held while the service is asked.
#include "app/commands/command_table.h"

namespace quorin {

inline constexpr std::string_view kSignInFirstText = "اول با حساب ولکور وارد شوید.";

Outcome velkor_account(const CommandContext& ctx, CommandArgs& args);
Outcome velkor_logout(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_login(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_native(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_min(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_open_site(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_ps5_account(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_reply_seen(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_support_send(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_support_replies(const CommandContext& ctx, CommandArgs& args);
Prepared velkor_support_history(const CommandContext& ctx, CommandArgs& args);

// The object a native step answers the page: the site's reply with "status"
// set (and without a "token"), {status 200, step "done", name} after a login,
// or {status 500, message} for a "done" without a usable token (`signed_in` is
// then not called).
OrderedJson native_step_answer(uint16_t status, const Json& reply,
                               const std::function<void(const std::string& token, const std::string& name)>& signed_in);

}  // namespace quorin
