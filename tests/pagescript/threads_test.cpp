// Scripts on several threads at once: each thread loads and calls its own
// scripts, and reads one shared frame; the switch cache is shared by all.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/pagescript/page_hooks.h"
#include "core/pagescript/page_switches.h"
#include "tests/pagescript/script_fixture.h"

namespace quorin {
namespace {

// Puts four threads on the page script code and collects trouble in atomic counters, which the
// main thread checks once it has joined them. In the first test two threads keep loading scripts
// while the other two call hooks on a script of their own, one with the menu switch on and one
// with it off. The second test sends four threads through the switch cache and counts how often
// the loader runs.
constexpr const char* kScript = R"(
    pages.option({id: 'menu'});
    pages.add({id: 'p',
        present(f) { let n = 0; for (let i = 0; i < 2000; i++) n += i; return [f.w, f.h, qa.on('menu'), n]; },
        read() { return {title_en: 'Paused', title: {w: 0.5}}; },
    });
)";

TEST(PageScriptThreads, LoadsAndCallsOnSeveralThreads) {
    auto tall = test::shared_frame(1920, 1440, 60, 3);  // seen scaled on every thread
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            try {
                if (t % 2 == 0) {
                    // Loads one script after another while the others call.
                    for (int i = 0; i < 6; ++i) {
                        PageScript s = test::load_script(kScript);
                        if (s.pages().size() != 1) ++failures;
                    }
                    return;
                }
                PageScript s = test::load_script(kScript);
                ProfileOpts opts;
                opts.more["menu"] = t == 1;
                set_call_switches(s, opts);
                for (int i = 0; i < 40; ++i) {
                    Json answer = call_page_hook(s, "p", "present", tall, nullptr, nullptr);
                    // The 1920 by 1440 frame reaches the script as 1440 by 1080, and n is 0 + 1 +
                    // … + 1999 = 1999 · 2000 / 2 = 1999000. Threads 1 and 3 expect different
                    // switch values, so a mix-up between their scripts shows in the third element.
                    if (answer != Json::parse(t == 1 ? "[1440,1080,true,1999000]" : "[1440,1080,false,1999000]"))
                        ++failures;
                    if (!read_page_layout(s, "p", tall, nullptr, Json(true))) ++failures;
                }
            } catch (...) {
                // An exception that left the thread function would end the whole process through
                // std::terminate, so it is counted as a failure.
                ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
}

TEST(PageScriptThreads, TheSwitchCacheIsSharedUnderItsLock) {
    std::atomic<int> loads{0};
    auto load = [&](std::string_view, const std::filesystem::path&) {
        ++loads;
        return load_page_script_text("pages.option({id: 'menu'});");
    };
    // Starts a new generation so that a list cached earlier is not served here, which would leave
    // loads at 0.
    ++page_script_generation();
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                auto list = cached_page_switches("gta6", "/nonexistent", load);
                if (list.size() != 1 || list[0].id != "menu") ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(loads, 1) << "callers waited for the one load";
}

}  // namespace
}  // namespace quorin
