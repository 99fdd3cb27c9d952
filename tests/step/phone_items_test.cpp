// The phone and chat items: where each text's translation comes from, what is
// queued for the translator, and the items' JSON.
#include "core/engine/phone_items.h"

#include <gtest/gtest.h>

#include "tests/step/step_fixture.h"

namespace quorin::test {
namespace {

// The single ellipsis character, not three dots: cut-off texts below end in it, and a translation
// stored with "..." is expected to come out with it.
const std::string kEllipsis = "\u2026";

// Gathers what the item functions share: the dictionaries, the per-contact memory and the queue
// for the translator. Members are built in declaration order, so asked, counter and contacts must
// stay above links, which is made from them. clock.now() is evaluated once, when the fixture is
// built.
struct ItemsFixture : ::testing::Test, StepLinksFixture {
    RgbaImage picture{400, 800, {120, 120, 120, 255}};
    std::set<std::string, std::less<>> asked;
    uint64_t counter = 0;
    Guarded<ContactTextMemory> contacts;
    ItemLinks links{"fa", *memory, *live, contacts, MenuQueue{asked, counter, job_channel.first, clock.now()}};

    // Puts a finished translation straight into the menu dictionary, so a test can have one
    // without a job being queued first.
    void menu(const std::string& en, const std::string& tr) {
        live->menu_dictionary.with([&](MenuDictionary& d) { d.translations[en] = tr; });
    }
    std::vector<Json> pieces(const std::vector<PhoneLine>& entries) {
        return phone_piece_items(links, entries, ItemPictures{picture, std::nullopt});
    }
    // Runs a single line through the list function. A line that gives no item comes back as JSON
    // null, so looking up a key in the result then yields no translation.
    Json piece(const PhoneLine& e) {
        auto items = pieces({e});
        return items.empty() ? Json(nullptr) : items.front();
    }
    // Returns the English texts in queue order, and on the way checks that each job carries the
    // menu area.
    std::vector<std::string> queued() {
        std::vector<std::string> out;
        for (const TranslationJob& j : jobs()) {
            EXPECT_EQ(j.area, "__menu");
            out.push_back(j.en);
        }
        return out;
    }
};

// A plain message: no name and no avatar disk, which is what separates it from a contact-list
// line. The text colour 16, 32, 48 reappears as "#102030" in the JSON test.
PhoneLine message(std::string text) {
    PhoneLine e;
    e.text = std::move(text);
    e.box = {40, 200, 300, 60};
    e.style.bg = {255, 255, 255};
    e.style.fg = {16, 32, 48};
    return e;
}

// The name and the disk turn the message into a contact-list line, which is looked up and written
// out differently: it also uses the contact memory, and its item has no "pending".
PhoneLine contact(std::string name, std::string text) {
    PhoneLine e = message(std::move(text));
    e.name = std::move(name);
    e.disk = DiskBox{4, 4, 48};
    return e;
}

TEST(PhoneItemText, WordSetsAndLetters) {
    // Words are lower-cased and stripped of punctuation. The one-letter "a" and the bare "--" drop
    // out, while the number stays.
    EXPECT_EQ(word_set("(Hello) a WORLD... 42 --"), (std::set<std::string>{"hello", "world", "42"}));
    EXPECT_TRUE(word_set("a - !").empty());

    // The rule under test: a translation passes if it has a letter of its own, or if the source
    // had none to lose. It need not share letters with the source.
    struct Case {
        const char* en;
        const char* tr;
        bool keeps;
    } cases[] = {
        {"See you at 9", "ساعت ۹ می‌بینمت", true},
        {"Meet at 12:30", "12:30", false},    // only the time is left
        {"Look {1}", "{1} 42", false},         // placeholders and digits are no letters
        {"12:30", "12:30", true},              // nothing to keep in the first place
        {"Hi", "Salut", true},
        {"Hi", "\u06F1\u06F2", false},         // Persian digits are digits
    };
    for (const Case& c : cases) EXPECT_EQ(translation_keeps_letters(c.en, c.tr), c.keeps) << c.en << " / " << c.tr;
}

TEST(PhoneItemText, ScreenRelativeRectangles) {
    const ScreenQuad screen{{100, 100}, {300, 110}, {300, 510}, {100, 500}};  // averaged: 100..300 x 105..505
    // Left and top are subtracted, then divided by the averaged size of 200 x 400: (150 - 100) /
    // 200 = 0.25, (205 - 105) / 400 = 0.25, 50 / 200 = 0.25 and 40 / 400 = 0.1.
    auto uv = screen_uv({150, 205, 50, 40}, screen);
    ASSERT_TRUE(uv);
    EXPECT_DOUBLE_EQ((*uv)[0], 0.25);
    EXPECT_DOUBLE_EQ((*uv)[1], 0.25);
    EXPECT_DOUBLE_EQ((*uv)[2], 0.25);
    EXPECT_DOUBLE_EQ((*uv)[3], 0.1);
    EXPECT_FALSE(screen_uv({150, 205, 50, 40}, std::nullopt));
    EXPECT_FALSE(screen_uv({0, 0, 4, 4}, ScreenQuad{{100, 100}, {107, 100}, {107, 500}, {100, 500}}));  // 7 wide
    EXPECT_FALSE(screen_uv({0, 0, 4, 4}, ScreenQuad{{100, 100}, {300, 100}, {300, 107}, {100, 107}}));  // 7 high
}

TEST(PhoneItemText, StickersAndFirstCrops) {
    RgbaImage picture(400, 600, {40, 120, 200, 255});
    const RgbaView view(picture);
    const ScreenQuad screen{{100, 100}, {300, 100}, {300, 500}, {100, 500}};
    const std::optional<Json> entry = sticker_entry(screen, view, {150, 200, 20, 20});
    ASSERT_TRUE(entry);
    // Fractions of the 200 x 400 screen, not of the picture: 50 / 200, 100 / 400, 20 / 200 and 20
    // / 400.
    EXPECT_EQ((*entry)["uv"], Json::array({0.25, 0.25, 0.1, 0.05}));
    EXPECT_TRUE((*entry)["png"].get<std::string>().starts_with("data:image/png;base64,"));
    EXPECT_EQ(entry->begin().key(), "png") << "keys sorted in the value form";
    EXPECT_FALSE(sticker_entry(std::nullopt, view, {150, 200, 20, 20}));
    EXPECT_FALSE(sticker_entry(ScreenQuad{{100, 100}, {300, 100}, {300, 107}, {100, 107}}, view, {150, 200, 20, 20}))
        << "7 pixels high";
    EXPECT_FALSE(sticker_entry(screen, view, {150, 200, 3, 3})) << "a crop under 4 x 4";
    // The last box starts inside the 400 x 600 picture but has only 2 x 2 pixels left there, so it
    // fails like the 3 x 3 one.
    const Json all = collect_stickers(screen, view, {{150, 200, 3, 3}, {150, 200, 20, 20}, {398, 598, 20, 20}});
    EXPECT_EQ(all.size(), 1u) << "boxes without a crop are skipped";

    EXPECT_FALSE(first_box_png_url({}, view));
    EXPECT_FALSE(first_box_png_url({{0, 0, 2, 2}}, view));
    const auto url = first_box_png_url({{0, 0, 2, 2}, {10, 10, 30, 30}, {50, 50, 8, 8}}, view);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, *crop_png_data_url(view, 0, 0, {10, 10, 30, 30}, kIconCropHeight)) << "the first box that crops";
}

TEST_F(ItemsFixture, IconsAskTheMemoryWithPlaceholders) {
    // The line's text holds no placeholders. The two icon boxes add one each to the text that is
    // looked up, so the entry must be stored with both. Its translation has none, and they are
    // appended as {1}{2}.
    remember("Look at this \u27E61\u27E7 \u27E62\u27E7", "اینو ببین");
    PhoneLine e = message("Look at this");
    e.emoji_boxes = {{60, 210, 20, 20}, {90, 210, 20, 20}};
    const Json item = piece(e);
    EXPECT_EQ(item["ar"], "اینو ببین {1}{2}");
    EXPECT_EQ(item["pending"], false);
    EXPECT_EQ(item["emoji"].size(), 2u);
    EXPECT_TRUE(queued().empty());
}

TEST_F(ItemsFixture, AReviewedPartialEntryWinsOverAnExactOne) {
    // A cut-off preview of a contact: the reviewed longer line beats an exact
    // hit that no one reviewed.
    remember("Hey are you coming to the party", "مهمونی میای", "reviewed");
    // The preview stops inside "coming", so the longer line can only be found by its beginning,
    // whereas this entry matches letter for letter.
    remember("Hey are you comi" + kEllipsis, "ماشینی", "libre");
    EXPECT_EQ(piece(contact("Ava", "Hey are you comi" + kEllipsis))["ar"], "مهمونی میای");
    // Without an avatar the partial look-up is not made.
    EXPECT_EQ(piece(message("Hey are you comi" + kEllipsis))["ar"], "ماشینی");
}

TEST_F(ItemsFixture, ContactMemoryFollowsAGrowingPreview) {
    remember("Meet me tonight", "امشب ببینمت");
    // More than a check: this call also stores the pair for Mia, and the cases below are compared
    // with it.
    EXPECT_EQ(piece(contact("Mia", "Meet me tonight"))["ar"], "امشب ببینمت");

    struct Case {
        std::string text, translation, shown;
    } cases[] = {
        // One counted word more and near-equal: the stored translation stands.
        {"Meet me tonight pls", "ماشینی ۱", "امشب ببینمت"},
        // Two words more: the new text and translation replace the stored pair.
        {"Meet me tonight after work", "امشب بعد از کار ببینمت", "امشب بعد از کار ببینمت"},
        // Shares two thirds of its words with the stored text: stored.
        {"Meet tonight after work", "", "امشب بعد از کار ببینمت"},
        // Another text altogether: its own translation.
        {"Bring the car", "ماشین رو بیار", "ماشین رو بیار"},
    };
    // The order of the cases matters, as they share one contact memory. The third shows the pair
    // that the second stored: its four words all occur among that text's five.
    for (const Case& c : cases) {
        // An empty translation leaves the text out of the translation memory, so what is shown can
        // only come from the contact memory.
        if (!c.translation.empty()) remember(c.text, c.translation);
        EXPECT_EQ(piece(contact("Mia", c.text))["ar"], c.shown) << c.text;
    }
}

TEST_F(ItemsFixture, ContactTranslationsBelongToTheirLanguage) {
    remember("Meet me tonight", "امشب ببینمت");
    // The result is dropped on purpose; the call is made to store the Persian pair for Mia.
    piece(contact("Mia", "Meet me tonight"));
    EXPECT_EQ(piece(contact("Mia", "Meet me tonight pls"))["ar"], "امشب ببینمت");
    // Nothing is cleared here. The Persian pair is still stored, and must be passed over because
    // its language differs from the target.
    links.target_lang = "ar";
    EXPECT_EQ(piece(contact("Mia", "Meet me tonight pls"))["ar"], "");  // not translated yet
    EXPECT_EQ(queued(), std::vector<std::string>{"Meet me tonight pls"});
}

TEST_F(ItemsFixture, MenuTranslationsAndTheCutText) {
    menu("Hey are you", "هی تو...");
    // The cut last word is left out, so "Hey are you" is what matches. The translation's own three
    // dots give way to one ellipsis rather than being doubled.
    EXPECT_EQ(piece(message("Hey are you coming" + kEllipsis))["ar"], "هی تو" + kEllipsis);

    // A translation that kept only the time is not shown; the text without its
    // last word is queued instead.
    menu("Meet at the dock at 12:30.", "12:30");
    const Json item = piece(message("Meet at the dock at 12:30."));
    EXPECT_EQ(item["pending"], true);
    EXPECT_EQ(item["ar"], "Meet at the dock at 12:30.");
    // "12:30" has no letters while its source does, so the stored entry is refused. Dropping the
    // last word, "12:30.", leaves a text without the time to ask for.
    EXPECT_EQ(queued(), std::vector<std::string>{"Meet at the dock at"});

    // A near-equal reading of a translated text takes its translation.
    menu("Where are you now", "الان کجایی");
    EXPECT_EQ(piece(message("Where are you n0w"))["ar"], "الان کجایی");
}

TEST_F(ItemsFixture, UntranslatedTextsAreQueuedOnce) {
    const Json first = piece(message("On my way"));
    EXPECT_EQ(first["pending"], true);
    EXPECT_EQ(first["ar"], "On my way");
    piece(message("On my way"));
    piece(message("0n my way"));  // an OCR variant of a queued text
    const Json listed = piece(contact("Mia", "Call me back"));
    // A contact line without a translation shows nothing, whereas an untranslated message shows
    // its English text and is marked pending.
    EXPECT_EQ(listed["ar"], "");
    EXPECT_FALSE(listed.contains("pending"));  // a contact-list item
    EXPECT_EQ(queued(), (std::vector<std::string>{"On my way", "Call me back"}));
    // The counter rises once per queued job, not per look-up: four lines were read and two jobs
    // made.
    EXPECT_EQ(counter, 2u);

    EXPECT_TRUE(pieces({message("   ")}).empty());  // blank, no avatar: no item
}

TEST_F(ItemsFixture, ItemJsonByKind) {
    menu("On my way", "دارم میام");
    // Built from a contact to get its avatar disk. The name is then removed and the title flag
    // set, which selects the shorter title item.
    PhoneLine title = contact("", "Mia");
    title.name.reset();
    title.title = true;
    PhoneLine msg = message("On my way");
    msg.style.edge = Rgb{1, 2, 3};
    msg.style.end = true;
    msg.panel = PixelRect{30, 190, 320, 80};
    msg.preview = LineOffsetBox{10, 10, 40, 30};
    msg.badge = LineOffsetBox{0, 0, 3, 3};  // too small to crop
    PhoneLine listed = contact("Mia", "Call me back");
    listed.disk = DiskBox{0, 0, 3};  // an avatar crop of 3 x 3 pixels

    const std::vector<Json> items = pieces({title, msg, listed});
    ASSERT_EQ(items.size(), 3u);
    // The whole key list is compared, so a field added, dropped or renamed in one kind of item
    // fails the test.
    auto keys = [](const Json& j) {
        std::vector<std::string> k;
        for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
        return k;
    };
    EXPECT_EQ(keys(items[0]), (std::vector<std::string>{"ar", "avatar", "bg", "box_uv", "fg", "rect", "title", "uv"}));
    EXPECT_TRUE(items[0]["ar"].is_string());
    EXPECT_TRUE(items[0]["avatar"].get<std::string>().starts_with("data:image/png;base64,"));
    EXPECT_EQ(keys(items[1]), (std::vector<std::string>{"ar", "avatar", "badge", "bg", "box_uv", "boxed", "edge",
                                                         "emoji", "end", "fg", "label", "name", "pending", "preview",
                                                         "rect", "uv"}));
    EXPECT_EQ(items[1]["ar"], "دارم میام");
    EXPECT_EQ(items[1]["edge"], "#010203");
    EXPECT_EQ(items[1]["fg"], "#102030");
    EXPECT_EQ(items[1]["end"], true);
    // The key stays in the item with a null value when the crop fails; it is not left out.
    EXPECT_TRUE(items[1]["badge"].is_null());
    EXPECT_TRUE(items[1]["preview"].is_string());
    EXPECT_TRUE(items[1]["uv"].is_null());  // no geometry to place rectangles
    EXPECT_TRUE(items[1]["box_uv"].is_null());
    // Taken from the line's box, not its panel, as fractions of the 400 x 800 picture: 40 / 400,
    // 200 / 800, 300 / 400 and 60 / 800.
    EXPECT_EQ(items[1]["rect"], Json::array({0.1, 0.25, 0.75, 0.075}));
    EXPECT_EQ(keys(items[2]),
              (std::vector<std::string>{"ar", "avatar", "badge", "bg", "box_uv", "edge", "fg", "name", "rect", "uv"}));
    EXPECT_TRUE(items[2]["avatar"].is_null());
}

TEST_F(ItemsFixture, ButtonHints) {
    menu("View Comments", "دیدن نظرها!.");
    const std::vector<PromptLine> hints = {{300, 700, 80, 12, "VIEW COMMENTS"}, {300, 720, 40, 12, "BACK"}};
    std::vector<Json> items = phone_button_items(links, hints, picture);
    // "BACK" has no translation yet, so it gives no item and is only queued.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["en"], "VIEW COMMENTS");
    // The capitals on screen still find the entry "View Comments", and the closing "!." is
    // stripped from the translation.
    EXPECT_EQ(items[0]["ar"], "دیدن نظرها");
    EXPECT_TRUE(items[0]["icon"].is_null());  // a dark grey picture has no white icon
    EXPECT_TRUE(items[0]["icon_rect"].is_null());
    phone_button_items(links, hints, picture);
    // Queued in title case rather than in the capitals read, and once although the hints were
    // passed twice.
    EXPECT_EQ(queued(), std::vector<std::string>{"Back"});
}

TEST_F(ItemsFixture, ChatMessages) {
    ChatPanelReading m;
    m.text = "Bring   the car \u27E61\u27E7";
    m.emoji_boxes = {{200, 700, 20, 20}};
    m.panel = {100, 650, 280, 120};
    m.name = "Lucia";
    m.avatar = PixelRect{110, 660, 30, 30};
    m.background = {250, 250, 250};

    // Unknown: one job for the message's normal form, no item, however often it is seen.
    EXPECT_FALSE(bubble_message_json(links, m, picture));
    EXPECT_FALSE(bubble_message_json(links, m, picture));
    // The run of spaces is collapsed but the placeholder stays, so the queued text is the very key
    // under which the translation is stored next.
    EXPECT_EQ(queued(), std::vector<std::string>{"Bring the car \u27E61\u27E7"});

    menu("Bring the car \u27E61\u27E7", "ماشین رو بیار");
    auto item = bubble_message_json(links, m, picture);
    ASSERT_TRUE(item);
    // The stored translation lacks the placeholder, so {1} is appended to keep a place for the
    // icon.
    EXPECT_EQ((*item)["ar"], "ماشین رو بیار {1}");
    EXPECT_EQ((*item)["bg"], "#fafafa");
    EXPECT_TRUE((*item)["avatar"].is_string());
    EXPECT_TRUE((*item)["badge"].is_null());
    EXPECT_EQ((*item)["emoji"].size(), 1u);
    EXPECT_TRUE((*item)["name"].is_string());

    // A cut-off message takes its share of a longer remembered line.
    remember("Meet me at the docks tonight", "امشب کنار اسکله ببینمت");
    m.text = "Meet me at the do...";
    m.emoji_boxes.clear();
    item = bubble_message_json(links, m, picture);
    ASSERT_TRUE(item);
    // Only the ending is checked; where the longer translation is cut is left open here.
    EXPECT_TRUE((*item)["ar"].get<std::string>().ends_with(kEllipsis));
}

}  // namespace
}  // namespace quorin::test
