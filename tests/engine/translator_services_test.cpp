// The look-up chain over a real translator state, whose services all answer
// from one loopback fake, with the real memory and phrase book.
#include <gtest/gtest.h>

#include "core/config/derived.h"
#include "core/engine/translator_services.h"
#include "core/memory/lookup.h"
#include "tests/translate/translate_fixture.h"

namespace quorin {
namespace {

using test::kPlain;
using test::show;

// Three signs tell where an answer came from: the cached flag, the source kept with the entry, and
// the number of requests the server has counted.
class ChainOverTranslator : public test::TranslateFixture {
protected:
    // Builds new line services for each call, so only the state, settings, memory and server carry
    // anything from one call to the next.
    LineTranslation chain(std::string_view text, const std::vector<std::string>& icons = {},
                          const std::vector<ColourRun>& runs = {}) {
        TranslatorLineServices services(*state, [this](std::string_view en) { offline_seen.emplace_back(en); });
        return translate_line(services, settings, memory, text, icons, runs, record_status());
    }
    // The pointer leads into the guarded map and is used after the lock is released, so read it
    // before the next chain or store call changes the memory.
    const Entry* entry(std::string_view text) {
        return memory.with([&](TranslationMemory& m) -> const Entry* {
            auto it = m.entries.find(memory_key(text));
            return it == m.entries.end() ? nullptr : &it->second.entry;
        });
    }
    void store(std::string_view en, std::string ar, std::string_view source) {
        memory.with([&](TranslationMemory& m) { memory_store(m, en, {{std::move(ar), kPlain}}, source); });
    }

    Guarded<TranslationMemory> memory{load_memory(tmp.path() / "db", "ar")};
    std::vector<std::string> offline_seen;
};

TEST_F(ChainOverTranslator, MemoryMissPhraseBookMissServiceAnswerIsStored) {
    reply_deepl({"اضغط للقفز"});
    // The number between the marks counts the icons from 1, so it stands for "cross" here.
    LineTranslation r = chain("Press \u27E61\u27E7 to jump", {"cross"});
    ASSERT_TRUE(r.translation.ok()) << r.translation.error();
    EXPECT_EQ(show(*r.translation), "اضغط [icon:cross|] للقفز");
    EXPECT_FALSE(r.cached);
    EXPECT_TRUE(r.stored);
    EXPECT_EQ(server.request_count(), 1u);

    // Stored under the line's key with the service as source, and kept in the store file.
    TranslationMemory reread = load_memory(tmp.path() / "db", "ar");
    // Asking with another icon shows that the entry keeps the placeholder and not the icon: stored
    // with cross, it comes back with circle.
    auto hit = memory_lookup(reread, "Press \u27E61\u27E7 to jump", {"circle"}, {});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->source, "deepl");
    EXPECT_EQ(show(hit->segments), "اضغط [icon:circle|] للقفز");

    // A new state has an empty answer cache: the memory answers.
    remake_state();
    LineTranslation again = chain("Press \u27E61\u27E7 to jump", {"cross"});
    ASSERT_TRUE(again.translation.ok()) << again.translation.error();
    EXPECT_EQ(show(*again.translation), "اضغط [icon:cross|] للقفز");
    EXPECT_TRUE(again.cached);
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(ChainOverTranslator, AServiceAnswerIsStoredAndAnswersTheNextTimeFromTheMemory) {
    reply_deepl({"اذهب إلى البيت"});
    LineTranslation first = chain("Go home now");
    ASSERT_TRUE(first.translation.ok()) << first.translation.error();
    EXPECT_EQ(show(*first.translation), "اذهب إلى البيت");
    EXPECT_FALSE(first.cached);
    ASSERT_NE(entry("Go home now"), nullptr);
    EXPECT_EQ(entry("Go home now")->source, "deepl");

    // Case and the final mark differ from the stored line, yet both texts give the same memory
    // key, so no second request is made.
    LineTranslation again = chain("go home now!");
    ASSERT_TRUE(again.translation.ok());
    EXPECT_EQ(show(*again.translation), "اذهب إلى البيت");
    EXPECT_TRUE(again.cached);
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(ChainOverTranslator, APhraseOverridesAStoredServiceAnswer) {
    store("Mission passed", "قديم", "deepl");
    // The phrase wins although the memory holds an entry, and it takes that entry over: the source
    // changes from deepl to phrasebook.
    phrasebook.replace(active_game_id(settings), "ar", {{"Mission passed", "نجحت المهمة"}});
    LineTranslation r = chain("Mission passed");
    ASSERT_TRUE(r.translation.ok()) << r.translation.error();
    EXPECT_EQ(show(*r.translation), "نجحت المهمة");
    EXPECT_FALSE(r.cached);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(entry("Mission passed")->source, "phrasebook");
}

TEST_F(ChainOverTranslator, APhraseOverridesAServiceEntryButNotAReviewedOne) {
    store("Mission passed", "نجحت المهمة", "deepl");
    store("Mission failed", "فشلت المهمة", "reviewed");
    // Both lines get a phrase, but only the deepl entry gives way; the reviewed one is answered as
    // stored.
    phrasebook.replace("gta6", "ar", {{"Mission passed", "المهمة ناجحة"}, {"Mission failed", "فشل"}});
    EXPECT_EQ(show(*chain("Mission passed").translation), "المهمة ناجحة");
    EXPECT_EQ(show(*chain("Mission failed").translation), "فشلت المهمة");
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ChainOverTranslator, AHitWithoutTheProtectedWordsIsNotUsed) {
    store("Play GTA Online", "العب جي تي اي", "deepl");
    // The stored text lacks the Latin name, so the service is asked after all. The protected name
    // goes back in where the reply has [1], wrapped in the isolate marks U+2066 and U+2069.
    reply_deepl({"العب [1]"});
    EXPECT_EQ(show(*chain("Play GTA Online").translation), "العب \u2066GTA Online\u2069");
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(ChainOverTranslator, AMemoryOfAnotherLanguageIsNeitherAskedNorWritten) {
    store("Hello", "مرحبا", "reviewed");
    // The memory stays loaded for ar, so even its reviewed Hello must not answer a request for fa.
    settings.target_lang = "fa";
    reply_deepl({"سلام"});
    EXPECT_EQ(show(*chain("Hello").translation), "سلام");
    reply_deepl({"خداحافظ"});
    // Hello is already in the memory, so a new text is needed to show that nothing was written.
    LineTranslation bye = chain("Goodbye");
    EXPECT_EQ(show(*bye.translation), "خداحافظ");
    EXPECT_FALSE(bye.stored);
    memory.with([](TranslationMemory& m) { EXPECT_FALSE(memory_has(m, "Goodbye")); });
}

TEST_F(ChainOverTranslator, RefusedAnswersAreNotRemembered) {
    settings.target_lang = "fa";
    // The memory must match the target language here: with a mismatch nothing would be stored
    // anyway, and the last check would say nothing about refused answers.
    memory.with([&](TranslationMemory& m) { m = load_memory(tmp.path() / "db", "fa"); });
    reply_deepl({"Please press start again"});
    EXPECT_FALSE(chain("Press start").translation.ok());
    memory.with([](TranslationMemory& m) { EXPECT_FALSE(memory_has(m, "Press start")); });
}

TEST_F(ChainOverTranslator, OfflineWithoutNetworkRecordsTheLine) {
    // Both addresses refuse the connection, so with the offline setting on the line ends as an
    // offline miss and its English goes to the callback given in chain().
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
