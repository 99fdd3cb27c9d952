// The live state's parts, the home-network line list, covers and the clearing
// of a game page.
#include <gtest/gtest.h>

#include "core/engine/screen_page.h"
#include "core/live/live_state.h"

namespace quorin {
namespace {

// Exercises the live state directly, without a server or a window. Lines go in through
// push_live_line and are read back as a copy of the list; covers and page clearing also take an
// emit callback, which a Recorder supplies so that the events can be compared in order. Both sides
// matter: the stored value is what a page finds when it asks, and the event is what tells an open
// page to change. Each test makes its own LiveState, so ids start at 1 every time.
const std::optional<std::string> none;

// The defaulted comparison lets whole event lists be checked at once, which covers order, payload
// and the absence of extra events.
struct Event {
    std::string name;
    Json payload;
    bool operator==(const Event&) const = default;
};

struct Recorder {
    std::vector<Event> events;
    // The callback points back at this recorder, so the recorder must outlive it. Name and payload
    // are stored as values of their own, because the name arrives as a view that need not last
    // beyond the call.
    EmitEvent emit() {
        return [this](std::string_view name, const EventPayload& payload) {
            events.push_back({std::string(name), payload.json()});
        };
    }
};

// Ids come in list order, not sorted, so comparing them also checks where each line stands.
std::vector<uint64_t> line_ids(const LiveState& live) {
    std::vector<uint64_t> ids;
    for (const Json& l : live.live_lines.copy()) ids.push_back(l["id"].get<uint64_t>());
    return ids;
}

TEST(LiveStateParts, AFreshStateIsEmpty) {
    LiveHandle live = make_live_state();
    EXPECT_FALSE(live->phone_screen_memo.copy());
    EXPECT_TRUE(live->mask_boxes.copy().empty());
    EXPECT_TRUE(live->phone_items.copy().empty());
    EXPECT_TRUE(live->menu_untranslated.copy().empty());
    EXPECT_FALSE(live->lan_error.copy());
    live->menu_dictionary.with([](const MenuDictionary& d) {
        EXPECT_EQ(d.language, "");
        EXPECT_TRUE(d.translations.empty());
    });
    EXPECT_FALSE(live->screen.copy());
    EXPECT_TRUE(live->reason.copy().is_null());
    EXPECT_TRUE(live->area_texts.copy().empty());
    EXPECT_TRUE(live->area_reads.copy().empty());
    EXPECT_TRUE(live->shown.copy().empty());
    EXPECT_TRUE(live->covers.copy().empty());
    EXPECT_FALSE(live->phone.copy());
    EXPECT_FALSE(live->chat_seen_at.copy());
    EXPECT_TRUE(live->live_lines.copy().empty());
    // The counter holds the last id given out, so 0 means none yet and the first line gets 1.
    EXPECT_EQ(live->next_line_id.load(), 0u);
    EXPECT_TRUE(live->page_lang.copy().is_null());
    EXPECT_TRUE(live->tv_registry.tvs.copy().empty());
    EXPECT_TRUE(live->tv_registry.offers.copy().empty());
    EXPECT_TRUE(live->tv_registry.confirms.copy().empty());
    EXPECT_TRUE(live->tv_registry.wrong_codes.copy().empty());
    EXPECT_TRUE(live->tv_registry.seen.copy().empty());
    EXPECT_FALSE(live->tv_registry.tvs_path.copy());
    EXPECT_FALSE(live->page_shown.load());
    EXPECT_FALSE(live->lan_page_listening.load());
    EXPECT_FALSE(live->live_paused.load());
}

TEST(LiveLines, FirstLineHasIdOneAndEveryMember) {
    LiveState live;
    push_live_line(live, "subtitles", "Press X", {{"Press ", none}, {"", "icon:cross"}},
                   {{"  اضغط ", none}, {"", "icon:cross"}, {" ", "#ff0000"}}, 1700000000123);
    auto lines = live.live_lines.copy();
    ASSERT_EQ(lines.size(), 1u);
    // The segments keep their spaces, while the text joins them, puts a game-pad sign in place of
    // the icon and trims both ends: the two leading spaces and the final coloured space are gone.
    EXPECT_EQ(dump_compact(lines.front()),
              R"({"area":"subtitles","at":1700000000123,"en":"Press X","en_segs":[["Press ",null],["","icon:cross"]],)"
              R"("id":1,"segs":[["  اضغط ",null],["","icon:cross"],[" ","#ff0000"]],"text":"اضغط )"
              "\U0001F3AE"
              R"("})");
}

TEST(LiveLines, BlankOrPausedLinesAddNothingAndUseNoId) {
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        bool paused;
    } cases[] = {
        {"spaces only", {{"  ", none}, {" ", "#ffffff"}}, false},
        {"Unicode white space only", {{"\u3000\u00a0\n", none}}, false},
        {"no segments", {}, false},
        {"paused", {{"سلام", none}}, true},
    };
    for (const Case& c : cases) {
        LiveState live;
        live.live_paused = c.paused;
        push_live_line(live, "subtitles", "Hi", {}, c.segments, 1);
        EXPECT_TRUE(live.live_lines.copy().empty()) << c.what;
        EXPECT_EQ(live.next_line_id.load(), 0u) << c.what;
        // After the refused push, a real line must get id 1; a counter raised too early would give
        // it 2 and leave a gap for pages that ask by last id.
        live.live_paused = false;
        push_live_line(live, "subtitles", "Hi", {}, {{"سلام", none}}, 2);
        EXPECT_EQ(line_ids(live), std::vector<uint64_t>{1}) << c.what;
    }
}

TEST(LiveLines, ALineSentAgainReplacesItsEntryWithANewIdAtTheEnd) {
    LiveState live;
    push_live_line(live, "subtitles", "One", {}, {{"یک", none}}, 10);
    push_live_line(live, "help", "Two", {}, {{"دو", none}}, 10);       // same at, other area
    push_live_line(live, "subtitles", "One", {}, {{"سه", none}}, 11);  // same area, other at
    // Area and time together identify a line, so this replaces the first push alone. Ids 1, 2, 3
    // become 2, 3, 4: the new text goes to the end under a new id, where a page that has already
    // seen id 3 will still pick it up.
    push_live_line(live, "subtitles", "One", {}, {{"یک!", none}}, 10);
    auto lines = live.live_lines.copy();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(line_ids(live), (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_EQ(lines.back()["text"], "یک!");
    EXPECT_EQ(lines.back()["at"], 10);
}

TEST(LiveLines, TheListKeepsTheNewest200) {
    LiveState live;
    // Every push has its own time, so none replaces another; the 201st pushes out id 1 and leaves
    // 2 to 201.
    for (uint64_t at = 1; at <= 201; ++at) push_live_line(live, "subtitles", "Line", {}, {{"خط", none}}, at);
    std::vector<uint64_t> ids = line_ids(live);
    ASSERT_EQ(ids.size(), kMaxLiveLines);
    EXPECT_EQ(ids.front(), 2u);
    EXPECT_EQ(ids.back(), 201u);
}

TEST(Covers, AnEventOnlyWhenTheStoredValueChanges) {
    LiveState live;
    Recorder rec;
    const Json cover = {{"seq", 0}, {"kind", "box"}};
    set_cover(rec.emit(), live, "subtitles", cover);
    // Members in another order still make an equal value, so no event is sent.
    set_cover(rec.emit(), live, "subtitles", Json{{"kind", "box"}, {"seq", 0}});  // equal value
    set_cover(rec.emit(), live, "subtitles", Json{{"kind", "box"}, {"seq", 4}});
    set_cover(rec.emit(), live, "subtitles", std::nullopt);
    set_cover(rec.emit(), live, "subtitles", std::nullopt);  // nothing left to remove
    set_cover(rec.emit(), live, "help", std::nullopt);
    // Six calls give three events: set, changed and removed. A removal is sent as a null cover,
    // and removing what isn't there sends nothing.
    EXPECT_EQ(rec.events, (std::vector<Event>{
                              {"cover", {{"area", "subtitles"}, {"cover", cover}}},
                              {"cover", {{"area", "subtitles"}, {"cover", {{"kind", "box"}, {"seq", 4}}}}},
                              {"cover", {{"area", "subtitles"}, {"cover", nullptr}}},
                          }));
    EXPECT_TRUE(live.covers.copy().empty());
}

// Stands in for the engine step's game-page reading state.
struct PageState {
    std::string page_id;
    int reads = 0;
};

TEST(ClearScreenPage, EveryGamePagePartBackToNoPage) {
    LiveState live;
    Recorder rec;
    LatestJobs latest = make_latest_jobs();
    latest->with([](LatestJobMap& m) {
        // Clearing must drop the page's own job number and leave that of the read area: only
        // "subtitles" with 8 remains.
        m[std::string(kScreenReasonArea)] = 7;
        m["subtitles"] = 8;
    });
    live.screen.with([](std::shared_ptr<const ScreenLayout>& s) {
        auto layout = std::make_shared<ScreenLayout>();
        layout->id = "pause";
        s = std::move(layout);
    });
    live.mask_boxes.with([](std::vector<FrameBox>& b) { b.push_back({0.1, 0.1, 0.2, 0.2}); });
    live.reason.with([](Json& r) { r = Json::array({Json::array({"سبب", nullptr})}); });
    live.page_shown = true;
    // Both members start away from their defaults, so the checks below prove that each was reset.
    PageState page{"pause", 3};

    clear_screen_page(rec.emit(), live, *latest, page);

    EXPECT_EQ(page.page_id, "");
    EXPECT_EQ(page.reads, 0);
    EXPECT_EQ(latest->copy(), (LatestJobMap{{"subtitles", 8}}));
    EXPECT_FALSE(live.page_shown.load());
    EXPECT_FALSE(live.screen.copy());
    EXPECT_TRUE(live.mask_boxes.copy().empty());
    EXPECT_EQ(live.reason.copy(), Json::array());
    // However many parts are cleared, there is one event, and its null payload means that no page
    // is shown.
    EXPECT_EQ(rec.events, (std::vector<Event>{{"screen", nullptr}}));

    // Without a page shown, reason still becomes an empty array, not null.
    LiveState fresh;
    clear_screen_page(rec.emit(), fresh, *latest, page);
    EXPECT_EQ(fresh.reason.copy(), Json::array());
}

}  // namespace
}  // namespace quorin
