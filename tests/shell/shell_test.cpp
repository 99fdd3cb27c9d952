/*
 * Tests one command call's path from the shell to its answer, then three parts beside it: the
 * parsing of shortcuts, the insertion of a script into a page and the text of the packaged script.
 * In the call tests a handler is set on a FakeShell first; call() then hands it a CommandCall, and
 * the handler settles it through the responder inside, at once or from another thread. The test
 * reads the outcome as an ok flag and a text. The slot behind a responder reports one outcome
 * only, and a slot dropped unanswered reports a failure.
 */
#include <gtest/gtest.h>

#include "app/commands/dispatch_command.h"
#include "app/shell/loopback_bridge.h"
#include "core/base/ui_assets.h"
#include "platform/keys/shortcut.h"
#include "tests/support/fake_shell.h"

namespace quorin {
namespace {

using test::FakeShell;

TEST(ReplySlot, FirstAnswerWinsAndADroppedCallStillFails) {
    std::vector<std::pair<bool, std::string>> got;
    // Captures got by reference, so got is declared before the slots and outlives them; a slot may
    // still call this from its destructor.
    auto record = [&](bool ok, std::string t) { got.emplace_back(ok, std::move(t)); };
    {
        ReplySlot slot("app_version", record);
        EXPECT_TRUE(slot.answer(Json("1.3.9")));
        // The slot is already settled, so fail() returns false and "late" never reaches got. The
        // count of two below also shows that destroying an answered slot adds no record.
        EXPECT_FALSE(slot.fail("late"));
    }
    {
        Responder r(std::make_shared<ReplySlot>("save_config", record));
    }  // dropped without an answer: the page must not wait forever
    ASSERT_EQ(got.size(), 2u);
    // An answer is recorded as JSON text, so the quotes belong to the string; a failure is
    // recorded as plain text.
    EXPECT_EQ(got[0], (std::pair<bool, std::string>{true, "\"1.3.9\""}));
    EXPECT_FALSE(got[1].first);
    EXPECT_EQ(got[1].second, "command save_config ended without an answer");
}

TEST(ShellCalls, DispatcherAnswersAndUnknownNamesFailExactly) {
    auto shell = FakeShell::create();
    shell->set_command_handler([](CommandCall c) { return dispatch_command(std::move(c)); });
    // Names match exactly: case counts, blanks are not trimmed and a longer name is no match. The
    // message repeats the name as given, hence two blanks before "not found" for "app_version "
    // and for the empty name.
    struct Case {
        std::string name, window;
        bool ok;
        std::string text;
    } cases[] = {
        {"app_version", "main", true, "\"1.3.9\""},
        {"app_version", "subtitles", true, "\"1.3.9\""},  // served to every window
        {"App_version", "main", false, "Command App_version not found"},
        {"app_version ", "main", false, "Command app_version  not found"},
        {"app_versions", "main", false, "Command app_versions not found"},
        {"", "main", false, "Command  not found"},
    };
    for (const Case& c : cases) {
        FakeShell::Answer a = shell->call(c.name, Json::object(), c.window);
        EXPECT_EQ(a.ok, c.ok) << c.name;
        EXPECT_EQ(a.text, c.text) << c.name;
    }
}

TEST(ShellCalls, TheCallCarriesWindowAppAndArguments) {
    auto shell = FakeShell::create();
    std::optional<CommandCall> seen;
    shell->set_command_handler([&](CommandCall c) {
        // Answer before the move below: afterwards c no longer holds its arguments and responder.
        c.responder.answer(c.args["x"]);
        seen.emplace(std::move(c));
        return true;
    });
    EXPECT_EQ(shell->call("echo", Json{{"x", {1, 2}}}, "subtitles").value(), (Json{1, 2}));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->window, "subtitles");
    EXPECT_EQ(seen->app.get(), shell.get());
}

TEST(ShellCalls, AThrowingHandlerFailsTheCallAndTheShellGoesOn) {
    auto shell = FakeShell::create();
    // The return type is spelled out because a lambda that only throws would be deduced as void,
    // while a handler returns bool.
    shell->set_command_handler([](CommandCall) -> bool { throw std::runtime_error("boom"); });
    FakeShell::Answer a = shell->call("anything", Json::object());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "command anything failed: boom");
}

TEST(ShellCalls, AsynchronousAnswersFromAnotherThread) {
    auto shell = FakeShell::create();
    // Kept outside the handler so that the threads can still be joined after call() has returned.
    std::vector<std::thread> workers;
    shell->set_command_handler([&](CommandCall c) {
        // The call moves into the thread, since the handler's own c is gone once it returns;
        // mutable lets the thread use the captured responder as non-const.
        workers.emplace_back([c = std::move(c)]() mutable { c.responder.answer(Json("later")); });
        return true;
    });
    EXPECT_EQ(shell->call("slow", Json::object()).value(), Json("later"));
    // A std::thread destroyed while joinable ends the process. The check above is an EXPECT, so a
    // wrong value still gets here.
    for (auto& w : workers) w.join();
}

TEST(Shortcut, TextFormToAccelerator) {
    // Modifiers come first and exactly one key comes last. Case and outer blanks are forgiven, as
    // in "  alt + F5 ", but an empty part, an unknown modifier or a second key is an error. F24 is
    // the highest function key shown to pass; F25 fails.
    struct Case {
        const char* text;
        const char* accel;  // nullptr: a parse failure
    } cases[] = {
        {"Control+Shift+KeyS", "<Control><Shift>s"},
        {"  alt + F5 ", "<Alt>F5"},
        {"CommandOrControl+Digit7", "<Control>7"},
        {"Super+PageDown", "<Super>Page_Down"},
        {"Shift+ArrowLeft", "<Shift>Left"},
        {"Control+Numpad3", "<Control>KP_3"},
        {"F24", "F24"},
        {"Control+Space", "<Control>space"},
        {"Control+F25", nullptr},
        {"Control+Shift", nullptr},
        {"Control++KeyS", nullptr},
        {"KeyS+Control", nullptr},
        {"Control+KeyS+KeyD", nullptr},
        {"Hyper+KeyS", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        Result<Shortcut> s = parse_shortcut(c.text);
        if (c.accel == nullptr) {
            EXPECT_FALSE(s) << c.text;
            if (!s) {
                // The error must quote the input untouched; for the empty text that means a bare
                // pair of quotes.
                EXPECT_NE(s.error().find(std::string("\"") + c.text + "\""), std::string::npos) << s.error();
            }
        } else {
            ASSERT_TRUE(s) << c.text << ": " << s.error();
            EXPECT_EQ(s->accelerator(), c.accel);
        }
    }
}

TEST(BridgeScript, PutFirstIntoTheHead) {
    // The script goes straight after the opening head tag, attributes included, so it runs before
    // anything else in the head. The tag is found in either case, <header> is not taken for it,
    // and a page without a head gets the script at the very start.
    struct Case {
        const char* html;
        const char* out;
    } cases[] = {
        {"<!doctype html><html><head><title>x</title></head></html>",
         "<!doctype html><html><head><script>S</script><title>x</title></head></html>"},
        {"<HTML><HEAD lang=\"fa\">y", "<HTML><HEAD lang=\"fa\"><script>S</script>y"},
        {"<html><header>h</header><head>z", "<html><header>h</header><head><script>S</script>z"},
        {"<p>no head</p>", "<script>S</script><p>no head</p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(with_bridge_script(c.html, "S"), c.out);
}

TEST(BridgeScript, IsPackagedAndSafeToInline) {
    std::optional<std::string> s = ui_asset_text("bridge.js");
    ASSERT_TRUE(s);
    // An HTML parser ends an inline script at the first "</script", even inside a string or
    // comment, so the packaged text must not contain it.
    EXPECT_EQ(s->find("</script"), std::string::npos);
    EXPECT_NE(s->find("__quorin_deliver"), std::string::npos);
}

}  // namespace
}  // namespace quorin
