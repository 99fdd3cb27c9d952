/*
 * Turns account and support requests from the page into calls on the service and the files that
 * hold the account. Handlers returning Outcome finish within the call; those returning Prepared
 * give back either BlockingWork or, when an early check fails, a ready Outcome. account_links and
 * account_places collect the site, clock, browser opener, config handle and folders. Work captures
 * these, the token and its arguments by value, so it never refers to the command context and keeps
 * the token that was stored when the command came in.
 */
#include "app/commands/account_commands.h"

#include "app/ps5/ps5_console.h"
#include "app/state/data_folders.h"
#include "core/base/version.h"
#include "app/velkor/account.h"
#include "app/velkor/browser_login.h"
#include "core/base/endpoints.h"
#include "core/base/unicode.h"
#include "core/live/live_state.h"
#include "core/velkor/account_files.h"
#include "core/velkor/host_choice.h"

namespace quorin {

namespace {

AccountLinks account_links(const CommandContext& ctx) {
    const PlatformLayers& layers = layers_of(ctx.state);
    AccountLinks links;
    links.site = live_velkor_site();
    links.clock = layers.clock;
    links.open_in_browser = layers.open_in_browser;
    return links;
}

AccountPlaces account_places(const CommandContext& ctx) {
    return AccountPlaces{ctx.state.config, config_file_path(), app_data_folder()};
}

// Returns a copy made inside `with`, so the token can be used for a slow request after the config
// is let go.
std::string stored_token(const CommandContext& ctx) {
    return ctx.state.config->with([](const Config& c) { return c.libre_key; });
}

// A token made only of white space counts as signed out.
bool signed_out(const std::string& token) { return trim(token).empty(); }

// The page's diagnostic snapshot: the settings first, then the live parts one at a time.
Json support_diag(const CommandContext& ctx) {
    LiveState& live = *ctx.state.hub->live;
    // The live parts are read while inside the config's `with`. Code that entered the config from
    // inside one of those parts would nest the two the other way round.
    return ctx.state.config->with([&](const Config& c) {
        Json d = Json::object();
        d["profile"] = c.profile;
        d["source"] = c.window_title;
        d["areas"] = areas_for_support_report(c.areas);
        d["last_read"] = live.area_reads.with([](const AreaMap<Json>& m) { return Json(m); });
        d["on_screen"] = live.area_texts.with([](const AreaMap<Json>& m) { return Json(m); });
        // The copied shared pointer keeps this layout alive even if another screen replaces it
        // meanwhile.
        const std::shared_ptr<const ScreenLayout> screen = live.screen.copy();
        // A missing screen and one with an empty id both become null, so the reader has one case
        // for "no page".
        d["page"] = screen && !screen->id.empty() ? Json(screen->id) : Json(nullptr);
        return d;
    });
}

}  // namespace

Outcome velkor_account(const CommandContext& ctx, CommandArgs&) {
    const bool in = ctx.state.config->with([](const Config& c) { return !c.libre_key.empty(); });
    OrderedJson out = OrderedJson::object();
    out["in"] = in;
    // The account file is read only when a token is stored, so a name left on disk is not shown
    // after signing out.
    out["name"] = in ? load_account(app_data_folder()).name : std::string();
    return Answer::of(out);
}

Outcome velkor_logout(const CommandContext& ctx, CommandArgs&) {
    // Runs inside the handler, unlike the login, so the answer comes only after log_out has
    // returned.
    if (Status s = log_out(ctx.app, account_places(ctx), account_links(ctx)); !s) return make_error(s.error());
    return Answer::null();
}

Prepared velkor_login(const CommandContext& ctx, CommandArgs&) {
    return BlockingWork([app = ctx.app, places = account_places(ctx), links = account_links(ctx)]() -> Outcome {
        if (Status s = start_browser_login(app, places, links); !s) return make_error(s.error());
        return Answer::null();
    });
}

OrderedJson native_step_answer(uint16_t status, const Json& reply,
                               const std::function<void(const std::string&, const std::string&)>& signed_in) {
    // A missing key, a value of another type and a reply that isn't an object all read as an empty
    // string, so the code below needs no checks of its own.
    auto text = [&](const char* key) {
        return reply.is_object() && reply.contains(key) && reply[key].is_string() ? reply[key].get<std::string>()
                                                                                  : std::string();
    };
    // Only status 200 together with step "done" is a finished login; a 200 with another step falls
    // through and is passed on to the page.
    if (status == 200 && reply.is_object() && reply.contains("step") && reply["step"] == "done") {
        const std::string token = text("token");
        // Cut before use, so the stored name and the one shown are the same, at most 80
        // characters.
        const std::string name = take_chars(text("name"), 80);
        OrderedJson out = OrderedJson::object();
        // The token is checked before signed_in is called, so an unusable one is never stored, and
        // it isn't put into the answer either way.
        if (is_native_token(token)) {
            signed_in(token, name);
            out["status"] = 200;
            out["step"] = "done";
            out["name"] = name;
        } else {
            out["status"] = 500;
            out["message"] = "ورود کامل نشد؛ دوباره امتحان کنید.";
        }
        return out;
    }
    // The site's reply as it came, with the status; a token stays here.
    OrderedJson out = reply.is_object() ? OrderedJson(reply) : OrderedJson::object();
    out.erase("token");
    // Set after the copy, so it replaces any "status" in the site's own reply. A 200 reply
    // {"step":"more","token":"x"} becomes {"step":"more","status":200}.
    out["status"] = status;
    return out;
}

Prepared velkor_native(const CommandContext& ctx, CommandArgs& args) {
    return BlockingWork([app = ctx.app, places = account_places(ctx), links = account_links(ctx), step = args.text(0),
                         fields = args.any(1)]() -> Outcome {
        Result<NativeReply> r = native_login_step(links.site, step, fields);
        if (!r) return make_error(r.error());
        // native_step_answer calls the lambda before it returns, so its captures by reference
        // hold, and complete_login has run before the page hears "done".
        return Answer::of(native_step_answer(r->status, r->reply, [&](const std::string& token, const std::string& name) {
            complete_login(app, places, token, name);
        }));
    });
}

Prepared velkor_min(const CommandContext& ctx, CommandArgs&) {
    return BlockingWork([links = account_links(ctx)]() -> Outcome {
        // There is no failure branch: whatever fetch_min_version returns goes to the page beside
        // the running version.
        MinVersion min = fetch_min_version(links.site, app_data_folder());
        OrderedJson out = OrderedJson::object();
        out["version"] = product_version();
        out["min"] = min.pc;
        out["msg"] = min.msg;
        return Answer::of(out);
    });
}

Prepared velkor_open_site(const CommandContext& ctx, CommandArgs&) {
    return BlockingWork([links = account_links(ctx)]() -> Outcome {
        const std::string& address = links.site.web;
        // With no opener set, an empty error takes its place. Its text doesn't matter, since the
        // failure below names the address instead.
        Status s = links.open_in_browser ? links.open_in_browser(address) : Status(make_error(""));
        if (!s) return make_error("could not open " + address);
        return Answer::null();
    });
}

Prepared velkor_ps5_account(const CommandContext& ctx, CommandArgs& args) {
    const std::string token = stored_token(ctx);
    // Checked before any work is made, so a signed-out user gets the answer without a request to
    // the service.
    if (signed_out(token)) return Outcome(make_error(std::string(kSignInFirstText)));
    return BlockingWork([links = account_links(ctx), token = trim(token), online_id = trim(args.text(0))]() -> Outcome {
        Result<PsnAccount> found = lookup_psn_account_id(links.site, token, online_id);
        if (!found) return make_error(found.error());
        const std::filesystem::path folder = app_data_folder();
        // Loaded only after the look-up succeeded, so a failed one leaves the file untouched. The
        // other saved fields are kept, but the pairing values are cleared even when the same
        // account is found again.
        Ps5Console console = load_ps5_consoles(folder);
        console.online_id = found->online_id;
        console.account = found->account;
        // A new account needs a new pairing.
        console.regist_key_hex.clear();
        console.morning.clear();
        if (Status s = save_ps5_consoles(folder, console); !s)
            return make_error("شمارهٔ حساب ذخیره نشد (" + s.error() + ")؛ دوباره امتحان کنید.");
        // Answers the id as the service gave it, which may differ from what was typed.
        return Answer::of(Json(found->online_id));
    });
}

Prepared velkor_reply_seen(const CommandContext& ctx, CommandArgs& args) {
    return BlockingWork([links = account_links(ctx), token = stored_token(ctx), id = args.i64(0)]() -> Outcome {
        // The page gets null however the marking went; no result is looked at.
        mark_support_reply_seen(links.site, token, id);
        return Answer::null();
    });
}

Prepared velkor_support_send(const CommandContext& ctx, CommandArgs& args) {
    const std::string token = stored_token(ctx);
    if (signed_out(token)) return Outcome(make_error(std::string(kSignInFirstText)));
    std::string message = trim(args.text(0));
    // Counted after trimming, so blanks don't help: "  ok " becomes "ok", 2 characters, and is
    // refused.
    if (char_count(message) < 3) return Outcome(make_error("پیامتان را بنویسید."));
    // support_diag runs while the capture is built, still in the handler, so the snapshot shows
    // the state when the user pressed send, not when the work gets its turn.
    return BlockingWork([links = account_links(ctx), token, message = std::move(message),
                         diag = support_diag(ctx)]() -> Outcome {
        if (Status s = send_support_message(links.site, token, message, product_version(), diag); !s)
            return make_error(s.error());
        return Answer::null();
    });
}

Prepared velkor_support_replies(const CommandContext& ctx, CommandArgs&) {
    const std::string token = stored_token(ctx);
    // Signed out gives an empty list, not an error as in the history command, so the page can ask
    // for replies at any time.
    if (signed_out(token)) return Outcome(Answer::written(R"({"replies":[]})"));
    return BlockingWork([links = account_links(ctx), token]() -> Outcome {
        Result<Json> replies = fetch_support_replies(links.site, token);
        if (!replies) return make_error(replies.error());
        return Answer::of(*replies);
    });
}

Prepared velkor_support_history(const CommandContext& ctx, CommandArgs&) {
    const std::string token = stored_token(ctx);
    if (signed_out(token)) return Outcome(make_error(std::string(kSignInFirstText)));
    return BlockingWork([links = account_links(ctx), token]() -> Outcome {
        Result<Json> history = fetch_support_history(links.site, token);
        if (!history) return make_error(history.error());
        return Answer::of(*history);
    });
}

}  // namespace quorin
