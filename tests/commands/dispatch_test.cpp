// The dispatcher: the command table, exact names, argument reading, the
// main-window rule and the asynchronous frame's one answer per call.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "app/commands/command_runtime.h"
#include "app/commands/status_commands.h"
#include "app/dub/dub_voice.h"
#include "core/config/bridge_reader.h"
#include "core/perf/timing.h"
#include "core/sync/sync_worker.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/fake_velkor.h"

namespace quorin {
namespace {

using test::CommandFixture;
using test::FakeShell;

// Turns an argument kind into the short word used in the expected argument list below.
std::string kind_word(ArgKind k) {
    // No default label, so a compiler that checks enum switches can point out a kind added later.
    switch (k) {
        case ArgKind::Text: return "text";
        case ArgKind::Flag: return "bool";
        case ArgKind::U32: return "u32";
        case ArgKind::I64: return "i64";
        case ArgKind::Any: return "any";
        case ArgKind::Config: return "config";
        case ArgKind::PreviewArea: return "area";
    }
    // Reached only by a value outside the listed kinds; the "?" then shows up as a mismatch in the
    // argument list.
    return "?";
}

// Walks the table once, gathering names, modes, window rule and argument lists, then compares the
// totals. Adding, removing or changing a command means updating the numbers and sets here on
// purpose.
TEST(CommandTable, HoldsEveryCommandOnceWithItsModeWindowAndArguments) {
    std::set<std::string_view> names, any_window;
    size_t async = 0, main_only = 0;
    std::map<std::string, std::string> args;
    // Taken by reference, because the find_command check compares addresses: the lookup must
    // return the table's own entry, not a copy.
    for (const CommandEntry& e : command_table()) {
        EXPECT_TRUE(names.insert(e.name).second) << e.name << " twice";
        // Name lengths run from 8 to 22 bytes; the name tests further down try lengths just
        // outside both ends.
        EXPECT_GE(e.name.size(), 8u) << e.name;
        EXPECT_LE(e.name.size(), 22u) << e.name;
        // The two null checks must differ, so an entry with both handlers fails as surely as one
        // with none.
        EXPECT_NE(e.sync == nullptr, e.async == nullptr) << e.name << " needs exactly one handler";
        async += e.is_async();
        if (e.main_only) ++main_only;
        else any_window.insert(e.name);
        // Joins the fields in table order, as in "resolution:u32,fps:u32", so a changed order of
        // reading is noticed too. Commands without arguments stay out of the map.
        std::string a;
        for (const ArgField& s : e.arg_fields()) a += (a.empty() ? "" : ",") + std::string(s.key) + ":" + kind_word(s.kind);
        if (!a.empty()) args[std::string(e.name)] = a;
        EXPECT_EQ(find_command(e.name), &e);
    }
    // The totals must agree with each other: 56 main-only commands and the 16 named below make 72.
    EXPECT_EQ(names.size(), 72u);
    EXPECT_EQ(async, 25u);
    EXPECT_EQ(main_only, 56u);
    EXPECT_EQ(any_window, (std::set<std::string_view>{"dev_build", "has_offline", "app_version", "list_langs",
                                                       "list_fonts", "perf_status", "back_to_game", "get_config",
                                                       "get_screen", "page_options", "vcam_status", "sound_status",
                                                       "memory_status", "update_status", "frame_saver_status",
                                                       "sound_inputs"}));
    // The pages send these keys; a misspelt one would make every call fail.
    EXPECT_EQ(args, (std::map<std::string, std::string>{
                        {"save_config", "config:config"},
                        {"velkor_set_offline", "on:bool"},
                        {"page_options", "game:text"},
                        {"set_snap_hotkey", "keys:text"},
                        {"save_snapshot_render", "id:text,lang:text,data:text"},
                        {"window_still", "title:text"},
                        {"find_picture", "title:text"},
                        {"velkor_native", "step:text,fields:any"},
                        {"velkor_ps5_account", "onlineId:text"},
                        {"velkor_reply_seen", "id:i64"},
                        {"velkor_support_send", "message:text"},
                        {"velkor_set_auto", "on:bool"},
                        {"velkor_ps5_app", "app:text"},
                        {"velkor_ps5_quality", "resolution:u32,fps:u32"},
                        {"velkor_ps5_pair", "host:text,pin:text"},
                        {"velkor_dub_ahead", "k:text"},
                        {"velkor_dub_voice", "en:text,tr:text"},
                        {"remove_tv", "id:text"},
                        {"connect_tv", "address:text,code:text"},
                        {"velkor_fill_screen", "on:bool"},
                        {"save_preview", "area:area"},
                    }));
    // The count of 25 would not notice two commands swapping modes, so some are pinned by name,
    // here and in the loop after it.
    for (std::string_view n : {"take_snapshot", "list_sources", "velkor_login", "install_update", "sound_inputs",
                               "velkor_chiaki_get", "find_tvs", "save_preview"})
        EXPECT_TRUE(find_command(n)->is_async()) << n;
    for (std::string_view n : {"save_config", "velkor_logout", "velkor_set_auto", "velkor_fill_screen", "list_screens"})
        EXPECT_FALSE(find_command(n)->is_async()) << n;
}

TEST_F(CommandFixture, NamesMatchExactlyOrTheShellAnswersNotFound) {
    // Wrong case, a space at either end, a letter too many, an incomplete name, an empty one, and
    // one of 23 bytes, a byte above the longest length allowed in the table. None may be trimmed,
    // folded or completed to a real command.
    for (std::string name : {"App_version", "app_version ", "app_versions", " app_version", "list_tv", "",
                             "velkor_support_historyy"}) {
        FakeShell::Answer a = call(name);
        EXPECT_FALSE(a.ok) << name;
        EXPECT_EQ(a.text, "Command " + name + " not found");
    }
    EXPECT_EQ(find_command("lan_inf"), nullptr) << "7 bytes";
    EXPECT_EQ(find_command("velkor_update_progres_"), nullptr) << "22 bytes, but no such name";
}

// One call and what it must answer. With "ok" only success is checked, not the text of the answer.
struct ArgCase {
    std::string command;
    Json args;
    std::string answer;  // failure text; "ok" when the arguments read
};

// The failure texts are compared whole, so their wording is part of what callers may rely on.
// Fields are read in table order and the first bad one is reported.
TEST_F(CommandFixture, ArgumentsAreReadInOrderWithTheDocumentedFailures) {
    const auto missing = [](std::string key, std::string cmd) {
        // For key "keys" of set_snap_hotkey this gives: invalid args `keys` for command
        // `set_snap_hotkey`: command set_snap_hotkey missing required key keys.
        return "invalid args `" + key + "` for command `" + cmd + "`: command " + cmd + " missing required key " + key;
    };
    // Same opening, but the key was present and its value did not fit; inner says why.
    const auto bad = [](std::string key, std::string cmd, std::string inner) {
        return "invalid args `" + key + "` for command `" + cmd + "`: " + inner;
    };
    // The account commands that read their arguments go on to the service.
    test::FakeVelkor velkor;
    // Points the commands at the local fake for the whole loop. The reset after the loop must come
    // before velkor goes out of scope, or later tests would inherit its address.
    set_endpoints_for_tests(velkor.endpoints());
    // Points worth keeping: a present null is a wrong type, not a missing key, except for an "any"
    // field, which takes it. Nothing is converted, so "true", 1 and 7.0 are refused. 4294967296 is
    // 2^32, one past u32; 9223372036854775808 is 2^63, one past i64. In the quality case with fps
    // "x" the missing resolution is named, as it is read first. Unknown extra keys are ignored.
    const std::vector<ArgCase> cases = {
        {"set_snap_hotkey", Json::object(), missing("keys", "set_snap_hotkey")},
        {"set_snap_hotkey", Json::array({"Control+KeyS"}), missing("keys", "set_snap_hotkey")},
        {"set_snap_hotkey", {{"keys", nullptr}}, bad("keys", "set_snap_hotkey", "invalid type: null, expected a string")},
        {"velkor_set_offline", {{"on", "true"}},
         bad("on", "velkor_set_offline", "invalid type: string \"true\", expected a boolean")},
        {"velkor_set_offline", {{"on", 1}}, bad("on", "velkor_set_offline", "invalid type: integer `1`, expected a boolean")},
        {"velkor_ps5_quality", {{"resolution", 1080}, {"fps", 60}}, "ok"},
        {"velkor_ps5_quality", {{"resolution", 1080}, {"fps", -1}},
         bad("fps", "velkor_ps5_quality", "invalid value: integer `-1`, expected u32")},
        {"velkor_ps5_quality", {{"resolution", 1080}, {"fps", 4294967296ull}},
         bad("fps", "velkor_ps5_quality", "invalid value: integer `4294967296`, expected u32")},
        {"velkor_ps5_quality", {{"resolution", 1080}, {"fps", 59.5}},
         bad("fps", "velkor_ps5_quality", "invalid type: floating point `59.5`, expected u32")},
        {"velkor_ps5_quality", {{"fps", "x"}}, missing("resolution", "velkor_ps5_quality")},
        {"velkor_reply_seen", {{"id", -5}}, "ok"},
        {"velkor_reply_seen", {{"id", 9223372036854775807ll}}, "ok"},
        {"velkor_reply_seen", {{"id", 9223372036854775808ull}},
         bad("id", "velkor_reply_seen", "invalid value: integer `9223372036854775808`, expected i64")},
        {"velkor_reply_seen", {{"id", 7.0}}, bad("id", "velkor_reply_seen", "invalid type: floating point `7.0`, expected i64")},
        {"velkor_reply_seen", {{"id", "7"}}, bad("id", "velkor_reply_seen", "invalid type: string \"7\", expected i64")},
        {"velkor_ps5_account", {{"online_id", "me"}}, missing("onlineId", "velkor_ps5_account")},
        {"velkor_native", {{"step", "login"}, {"fields", nullptr}}, "ok"},
        {"velkor_native", {{"step", "login"}}, missing("fields", "velkor_native")},
        {"velkor_dub_voice", {{"tr", "..."}}, missing("en", "velkor_dub_voice")},
        {"velkor_dub_voice", {{"en", "..."}}, missing("tr", "velkor_dub_voice")},
        {"remove_tv", {{"id", "tv1"}, {"extra", 5}}, "ok"},
        // Read, then on to the page's picture, which the fake shell refuses by default.
        {"save_preview", {{"area", {1, 2, 3, 4, 5}}}, "no page picture in this test"},
        {"save_preview", {{"area", {1, 2, 3}}},
         bad("area", "save_preview", "invalid length 3, expected struct Area with 5 elements")},
        {"page_options", {{"game", 6}}, bad("game", "page_options", "invalid type: integer `6`, expected a string")},
        {"save_config", {{"config", "x"}}, bad("config", "save_config", "invalid type: string \"x\", expected struct Config")},
        {"app_version", Json::array(), "ok"},  // reads no argument, so never looks at the payload
    };
    for (const ArgCase& c : cases) {
        FakeShell::Answer a = call(c.command, c.args);
        if (c.answer == "ok") {
            EXPECT_TRUE(a.ok) << c.command << " " << a.text;
        } else {
            EXPECT_FALSE(a.ok) << c.command << " " << c.args.dump();
            EXPECT_EQ(a.text, c.answer) << c.command << " " << c.args.dump();
        }
    }
    set_endpoints_for_tests(Endpoints());
    // Entry 0 is the -5 call and entry 1 the largest i64; calls with bad arguments sent nothing.
    // The exact digits show that the number was not rounded through a double. The key is empty
    // because nobody is signed in.
    EXPECT_EQ(velkor.webapp().requests().at(1).body, R"({"id":9223372036854775807,"key":""})");
}

TEST(ArgumentReader, ABytesPayloadIsRefusedByName) {
    // The pages always send an object; the reader still names the bytes case.
    Result<const Json*> v = arg_value("remove_tv", "id", ArgPayload::bytes());
    // ASSERT, because the next line asks for an error that exists only when the read failed.
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), "command remove_tv expected a value for key id but the IPC call used a bytes payload");
}

// Refusal is tested twice over: by the answer, and by the absence of each effect the commands
// would have had.
TEST_F(CommandFixture, MainWindowOnlyCommandsRefuseOtherWindowsAfterReadingArguments) {
    const Config before = state->config->copy();
    // A complete, valid record with just the theme changed, so if the save were let through, the
    // config would visibly differ.
    Json record = Json::parse(call("get_config").text);
    record["theme"] = "light";
    // Each entry carries arguments that read correctly. Otherwise the argument error would come
    // first and the window rule would not be reached.
    const std::vector<std::pair<std::string, Json>> refused = {
        {"save_config", {{"config", record}}},
        {"velkor_use_sony", Json::object()},
        {"velkor_set_offline", {{"on", true}}},
        {"memory_clear", Json::object()},
        {"velkor_quit", Json::object()},
        {"velkor_login_cancel", Json::object()},
        {"velkor_pack_now", Json::object()},
        {"list_tvs", Json::object()},
        {"take_snapshot", Json::object()},
        {"window_still", {{"title", "Game"}}},
        {"velkor_reply_seen", {{"id", 3}}},
    };
    // The counter and the flag outlive a single test, so the counter is noted and the flag cleared
    // before the calls instead of assuming a start value.
    const uint64_t generation = login_generation().load();
    pack_check_requested().store(false);
    for (const auto& [name, args] : refused) {
        FakeShell::Answer a = call(name, args, "ov-a");
        EXPECT_FALSE(a.ok) << name;
        EXPECT_EQ(a.text, "not allowed in this window") << name;
    }
    // The checks from here match the list: theme, event and file for save_config, exit code for
    // velkor_quit, generation for velkor_login_cancel, flag for velkor_pack_now.
    EXPECT_EQ(state->config->copy().theme, before.theme);
    EXPECT_TRUE(config_events().empty());
    EXPECT_FALSE(shell->exit_code());
    EXPECT_EQ(login_generation().load(), generation);
    EXPECT_FALSE(pack_check_requested().load());
    EXPECT_FALSE(saved_file()) << "nothing was written";

    // Arguments come first: a bad one is reported, not the window.
    EXPECT_EQ(call("save_config", Json::object(), "ov-a").text,
              "invalid args `config` for command `save_config`: command save_config missing required key config");
    // The same order holds for an asynchronous command as for a synchronous one.
    EXPECT_EQ(call("window_still", Json::object(), "ov-a").text,
              "invalid args `title` for command `window_still`: command window_still missing required key title");

    // Every window may call the others.
    EXPECT_EQ(call("dev_build", {}, "ov-a").value(), Json(false));
    EXPECT_EQ(call("has_offline", {}, "ov-a").value(), Json(true));
    // An asynchronous command open to other windows, beside the two synchronous ones above.
    EXPECT_EQ(call("sound_inputs", {}, "ov-a").value(), Json::parse(R"({"inputs":[],"status":""})"))
        << "no sound layer: no inputs";
}

TEST_F(CommandFixture, SmallCommands) {
    EXPECT_EQ(call("app_version").value(), Json("1.3.9"));
    Json langs = call("list_langs", {}, "ov-a").value();
    ASSERT_EQ(langs.size(), 20u);
    // The unparsed text is inspected up to its first comma, because a parsed object no longer
    // shows which key was written first.
    std::string first = call("list_langs").text;
    EXPECT_EQ(first.substr(0, first.find(',')), "[{\"code\":\"ar\"") << "rows keep their key order";

    const uint64_t gen = login_generation().load();
    EXPECT_EQ(call("velkor_login_cancel").value(), Json(nullptr));
    // Compared with the value just read, since earlier tests may have raised the counter. Each
    // cancel adds one.
    EXPECT_EQ(login_generation().load(), gen + 1);
    pack_check_requested().store(false);
    EXPECT_EQ(call("velkor_pack_now").value(), Json(nullptr));
    EXPECT_EQ(call("velkor_pack_now").value(), Json(nullptr));
    // The request is a flag and not a count, so two calls leave one check waiting. The exchange
    // also clears it for later tests.
    EXPECT_TRUE(pack_check_requested().exchange(false)) << "two calls, one check";

    // The timing summary is the engine's process-wide store, from any window.
    record_timing(kTimingRead, 12.0);
    Json perf = call("perf_status", {}, "ov-a").value();
    ASSERT_TRUE(perf.is_object()) << perf.dump();
    for (const char* key : {"minutes", "read", "translate", "ready"}) EXPECT_TRUE(perf.contains(key)) << key;
    EXPECT_TRUE(perf["read"].is_object()) << "the sample just taken is inside the last minute";

    std::vector<WindowHandle> raised;
    // Replaces the platform's window raising with a recorder, so no real window is touched and the
    // handles can be compared.
    change_layers([&](PlatformLayers& l) { l.raise_window = [&](WindowHandle w) { raised.push_back(w); }; });
    // Zero stands for no window to return to: the call succeeds and raises nothing.
    snap_return_window().store(0);
    EXPECT_EQ(call("back_to_game").value(), Json(nullptr));
    // The first call takes the handle out and the second finds nothing, so three calls in all
    // leave a single entry in raised. The first of them comes from the other window, which may use
    // this command.
    snap_return_window().store(0x4a00007);
    EXPECT_EQ(call("back_to_game", {}, "ov-a").value(), Json(nullptr));
    EXPECT_EQ(call("back_to_game").value(), Json(nullptr));
    EXPECT_EQ(raised, (std::vector<WindowHandle>{0x4a00007})) << "taken out by the first call";
}

// Mixes three outcomes under load: a window refusal, a normal answer and an argument error. Each
// call must get its own answer, exactly once.
TEST_F(CommandFixture, AThousandConcurrentTasksAreEachAnsweredOnce) {
    constexpr int kCalls = 1000;
    // Sized once and never resized, because atomics can be neither copied nor moved.
    std::vector<std::atomic<int>> answers(kCalls);
    std::vector<std::string> texts(kCalls);
    std::mutex m;
    std::atomic<int> done{0};
    // The voices' hosts refuse at once, and nobody is signed in.
    Endpoints closed;
    // With both addresses refusing at once, the calls do not wait on a network and the outcome is
    // the same on each run.
    for (const char* name : {"velkor_download", "velkor_webapp"}) closed.set(name, test::refusing_url());
    set_endpoints_for_tests(closed);
    const std::string no_voice = R"({"k":")" + dub_key("a") + R"(","why":"login"})";
    // The remainder of i by 3 picks the case: 3 is refused for its window, 4 gets the "login"
    // answer, 5 fails with integer `5`. The last text contains i, so a swapped answer would be
    // noticed.
    auto expected = [&](int i) -> std::string {
        if (i % 3 == 0) return "not allowed in this window";
        if (i % 3 == 1) return "ok:" + no_voice;
        return "invalid args `en` for command `velkor_dub_voice`: invalid type: integer `" + std::to_string(i) +
               "`, expected a string";
    };
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t)
        callers.emplace_back([&, t] {
            // Thread t takes t, t+8, t+16 and so on, so the eight threads cover each index once,
            // 125 apiece, without sharing a counter.
            for (int i = t; i < kCalls; i += 8) {
                Json args = {{"en", i % 3 == 2 ? Json(i) : Json("a")}, {"tr", "b"}};
                // Must agree with expected(): only remainder 2 sends a number as "en", and only
                // remainder 0 uses the other window. Those window cases carry good text, so they
                // get past the argument check.
                shell->submit_call("velkor_dub_voice", std::move(args), i % 3 == 0 ? "ov-a" : "main",
                                   [&, i](bool ok, std::string text) {
                                       // Counted per call before anything else, so a second answer
                                       // shows as 2 even if its text is the same.
                                       answers[i].fetch_add(1);
                                       {
                                           std::lock_guard lock(m);
                                           texts[i] = ok ? "ok:" + text : text;
                                       }
                                       done.fetch_add(1);
                                       // Posted after done goes up, so a pump woken by this empty
                                       // task finds the new count.
                                       shell->post([] {});
                                   });
            }
        });
    // The callers finish before this thread starts pumping, so submitting a call must not wait for
    // the shell's loop to run.
    for (auto& c : callers) c.join();
    ASSERT_TRUE(shell->pump_until([&] { return done.load() >= kCalls; }, std::chrono::seconds(60)));
    // Runs what is still queued, giving a surplus answer a chance to be counted before the checks.
    // The total alone could hide one call answered twice and another not at all.
    shell->run_pending();
    for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(answers[i].load(), 1) << i;
        EXPECT_EQ(texts[i], expected(i)) << i;
    }
    set_endpoints_for_tests(Endpoints());
}

// The runtime by itself, without shell or commands: each piece of work is spawned, hands its job
// to run_blocking and must have its callback run once, whatever the job does.
TEST(CommandRuntimeTest, EveryWorkAnswersOnceAndAPanicBecomesItsFailure) {
    CommandRuntime runtime(4, 16);
    constexpr int kWorks = 1000;
    std::vector<std::atomic<int>> seen(kWorks);
    std::vector<std::string> outcome(kWorks);
    std::mutex m;
    std::atomic<int> done{0};
    std::vector<std::thread> starters;
    for (int t = 0; t < 4; ++t)
        starters.emplace_back([&, t] {
            // The same striding with four threads. The inner lambdas take i by value, because the
            // loop has moved on by the time they run.
            for (int i = t; i < kWorks; i += 4)
                runtime.spawn([&, i] {
                    runtime.run_blocking(
                        [i]() -> Outcome {
                            // The last digit picks the outcome: 3 throws an exception with a
                            // message, 7 throws a plain int, 5 returns an error, the others return
                            // their number. Of 1000 works, 100 go each of the three failing ways
                            // and 700 succeed.
                            if (i % 10 == 3) throw std::runtime_error("boom " + std::to_string(i));
                            if (i % 10 == 7) throw 42;
                            if (i % 10 == 5) return make_error("failed " + std::to_string(i));
                            return Answer::of(Json(i));
                        },
                        [&, i](Outcome o) {
                            seen[i].fetch_add(1);
                            std::lock_guard lock(m);
                            // The "E:" prefix is the test's own mark, keeping an error text apart
                            // from a JSON answer in one list of strings.
                            outcome[i] = o ? o->json : "E:" + o.error();
                            // Counted last, after the outcome is stored, so once done reaches 1000
                            // the main thread can read the results without the lock.
                            done.fetch_add(1);
                        });
                });
        });
    // Joining only shows that the work was handed over; the loop after it waits for the callbacks.
    for (auto& s : starters) s.join();
    while (done.load() < kWorks) std::this_thread::yield();
    for (int i = 0; i < kWorks; ++i) {
        EXPECT_EQ(seen[i].load(), 1) << i;
        const std::string& o = outcome[i];
        if (i % 10 == 3) {
            // rfind from position 0 tests the start of the text. What follows "task " is not
            // compared; for work 13 the text must also contain: panicked with message "boom 13".
            EXPECT_EQ(o.rfind("E:task ", 0), 0u) << o;
            EXPECT_NE(o.find(" panicked with message \"boom " + std::to_string(i) + "\""), std::string::npos) << o;
        } else if (i % 10 == 7) {
            EXPECT_EQ(o.rfind("E:task ", 0), 0u) << o;
            // A thrown int carries no message, so the text ends right after " panicked", which is
            // nine characters with its space.
            EXPECT_EQ(o.substr(o.size() - 9), " panicked") << o;
        } else if (i % 10 == 5) {
            // A returned error comes through word for word, with no mention of a task or a panic.
            EXPECT_EQ(o, "E:failed " + std::to_string(i));
        } else {
            EXPECT_EQ(o, std::to_string(i));
        }
    }
}

}  // namespace
}  // namespace quorin
