// The look-up chain over a real translator state, whose services all answer
// from one loopback fake, with the real memory and phrase book.
#include <gtest/gtest.h>

#include "core/config/derived.h"
#include "core/engine/translator_services.h"
#include "core/memory/lookup.h"
#include "tests/translate/translate_fixture.h"

namespace quorin {
namespace {

class ChainOverTranslator : public test::TranslateFixture {
protected:
    LineTranslation chain(std::string_view text) {
        TranslatorLineServices services(*state, [this](std::string_view en) { offline_seen.emplace_back(en); });
        return translate_line(services, settings, memory, text, {}, {}, record_status());
    }
    const Entry* entry(std::string_view text) {
        return memory.with([&](TranslationMemory& m) -> const Entry* {
            auto it = m.entries.find(memory_key(text));
            return it == m.entries.end() ? nullptr : &it->second.entry;
        });
    }

    Guarded<TranslationMemory> memory{load_memory(tmp.path() / "db", "ar")};
    std::vector<std::string> offline_seen;
};

TEST_F(ChainOverTranslator, AServiceAnswerIsStoredAndAnswersTheNextTimeFromTheMemory) {
    reply_deepl({"اذهب إلى البيت"});
    LineTranslation first = chain("Go home now");
    ASSERT_TRUE(first.translation.ok()) << first.translation.error();
    EXPECT_EQ(test::show(*first.translation), "اذهب إلى البيت");
    EXPECT_FALSE(first.cached);
    ASSERT_NE(entry("Go home now"), nullptr);
    EXPECT_EQ(entry("Go home now")->source, "deepl");

    LineTranslation again = chain("go home now!");
    ASSERT_TRUE(again.translation.ok());
    EXPECT_EQ(test::show(*again.translation), "اذهب إلى البيت");
    EXPECT_TRUE(again.cached);
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(ChainOverTranslator, APhraseOverridesAStoredServiceAnswer) {
    memory.with([](TranslationMemory& m) { memory_store(m, "Mission passed", {{"قديم", std::nullopt}}, "deepl"); });
    phrasebook.replace(active_game_id(settings), "ar", {{"Mission passed", "نجحت المهمة"}});
    LineTranslation r = chain("Mission passed");
    ASSERT_TRUE(r.translation.ok()) << r.translation.error();
    EXPECT_EQ(test::show(*r.translation), "نجحت المهمة");
    EXPECT_FALSE(r.cached);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(entry("Mission passed")->source, "phrasebook");
}

TEST_F(ChainOverTranslator, OfflineWithoutNetworkRecordsTheLine) {
    table.set("deepl", test::refusing_url());
    table.set("deepl_free", test::refusing_url());
    settings.velkor_offline = true;
    LineTranslation r = chain("Meet me at the docks");
    ASSERT_FALSE(r.translation.ok());
    EXPECT_EQ(r.translation.error(), kOfflineMissText);
    EXPECT_EQ(offline_seen, std::vector<std::string>{"Meet me at the docks"});
    EXPECT_EQ(entry("Meet me at the docks"), nullptr);
}

}  // namespace
}  // namespace quorin
