// The process's word tables written by one thread (the server sync storing
// tables, the engine moving the active key) while four threads look words up.
// A reader sees one generation's table whole, never a mix.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/screens/word_tables.h"

namespace quorin {
namespace {

std::vector<LayoutWord> generation(int g, std::initializer_list<const char*> list) {
    std::vector<LayoutWord> out;
    for (const char* w : list) out.push_back({w, "g" + std::to_string(g)});
    return out;
}

TEST(ConcurrentWordTables, OneWriterFourReaders) {
    constexpr int kGenerations = 3000;
    std::atomic<bool> writing{true};
    std::atomic<int> mixed{0}, answers{0}, bad_key{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            while (writing.load()) {
                const std::vector<LayoutWord> menu = layout_word_table(kMenuWords);
                for (const LayoutWord& w : menu)
                    if (w.translation != menu.front().translation) ++mixed;
                if (r % 2 == 0) {
                    if (auto m = find_menu_word("Continue")) answers += m->word == "Continue";
                    if (find_menu_word_similar("Load Game Now")) ++answers;
                } else {
                    if (find_button_word("back")) ++answers;
                    const std::string part = active_layout_key_part();
                    if (part != "fa" && part != "ar" && !part.empty()) ++bad_key;
                }
            }
        });
    }
    for (int g = 0; g < kGenerations; ++g) {
        const char* lang = g % 3 == 0 ? "ar" : "fa";
        set_layout_word_tables("gta6", lang, generation(g, {"Continue", "Controls", "Load Game New", "Map"}),
                               generation(g, {"Back", "Select"}), generation(g, {"Brief"}));
        set_active_layout_key("gta6", g % 5 == 0 ? "ar" : "fa");
        set_active_layout_key("gta6", g % 5 == 0 ? "ar" : "fa");  // unchanged: the read side only
    }
    writing = false;
    for (auto& t : readers) t.join();

    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(bad_key.load(), 0);
    EXPECT_GT(answers.load(), 0);
    set_active_layout_key("gta6", "fa");
    EXPECT_EQ(find_button_word("BACK"), "g" + std::to_string(kGenerations - 1));
}

}  // namespace
}  // namespace quorin
