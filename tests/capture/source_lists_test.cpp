/*
 * Checks the functions that list screens and windows and those that find a window, a monitor or a
 * client area, all against a FakeDisplay filled by hand. Each test adds entries in a chosen order
 * and gives windows distinct handles, so the handle or title that comes back shows which rule
 * picked it. The order of adding matters, since several rules break ties by it. Table tests build
 * a new display for each case where one is needed, so no window leaks from one row into the next.
 */
#include <gtest/gtest.h>

#include "app/capture/source_lists.h"
#include "tests/capture/fake_display.h"

namespace quorin {
namespace {

using test::FakeDisplay;
using test::FakeWindow;

// The last two fields repeat the size of the rect, so a monitor built with {0, 0, 800, 600} is
// expected to be listed as 800 x 600.
MonitorDetails monitor(std::string name, PixelRect rect = {0, 0, 1920, 1080}) {
    return {std::move(name), rect, "", static_cast<uint32_t>(rect.w), static_cast<uint32_t>(rect.h)};
}

// Sets only handle, title and pid. Whatever else makes a window listable comes from the defaults
// of FakeWindow, and a test changes just the one property it is about.
FakeWindow window(WindowHandle id, std::string title, uint32_t pid = 500) {
    FakeWindow w;
    w.id = id;
    w.title = std::move(title);
    w.pid = pid;
    return w;
}

// Keeps the order of the list, so one comparison checks both which windows passed and how they
// were sorted.
std::vector<std::string> titles(const std::vector<WindowSourceEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.title);
    return out;
}

TEST(DisplayNumber, FromDeviceNames) {
    struct Case {
        std::string_view name;
        uint64_t number;
    };
    // Zero means that no number could be read, which includes one too large for uint64_t, like the
    // row of nines. Signs depend on the prefix: after \\.\DISPLAY a "+3" gives 3 and a "-1" gives
    // 0, while the hyphen in "HDMI-1" is just part of the name and the result is 1.
    const Case cases[] = {
        {"\\\\.\\DISPLAY1", 1}, {"\\\\.\\DISPLAY12", 12}, {"\\\\.\\DISPLAY+3", 3}, {"\\\\.\\DISPLAY", 0},
        {"\\\\.\\DISPLAYx", 0}, {"\\\\.\\DISPLAY-1", 0},  {"HDMI-1", 1},           {"DP-2", 2},
        {"eDP-10", 10},         {"screen", 0},            {"", 0},                 {"99999999999999999999999", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(display_number(c.name), c.number) << c.name;
}

TEST(EnumerateScreens, SortedByNumberKeepingTheSystemOrderBetweenEqualOnes) {
    FakeDisplay d;
    MonitorDetails second = monitor("\\\\.\\DISPLAY2", {1920, 0, 2560, 1440});
    second.friendly_name = "Big One";
    // The numbers in this order are 2, 1, 0, 1. Sorting gives 0, 1, 1, 2, and \\.\DISPLAY1 has to
    // stay ahead of DP-1 because both have number 1 and it was given first.
    d.set_monitors({second, monitor("\\\\.\\DISPLAY1"), monitor("HDMI-A"), monitor("DP-1", {0, 0, 800, 600})});
    auto list = enumerate_screens(d);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], (CaptureSourceEntry{"HDMI-A", 0, "", 1920, 1080}));
    EXPECT_EQ(list[1].id, "\\\\.\\DISPLAY1");
    EXPECT_EQ(list[2], (CaptureSourceEntry{"DP-1", 1, "", 800, 600}));
    EXPECT_EQ(list[3], (CaptureSourceEntry{"\\\\.\\DISPLAY2", 2, "Big One", 2560, 1440}));
}

TEST(EnumerateWindows, Filters) {
    FakeDisplay d;
    d.set_own_pid(42);
    d.set_process(500, "game.bin");
    d.set_process(501, "TextInputHost.exe");
    // Handles 1, 6, 9, 14 and 15 are meant to survive. Each of the others breaks one rule, so a
    // rule that stops working shows up as one extra title in the result.
    d.add_window(window(1, "  Game  "));
    d.add_window(window(2, "    "));
    d.add_window(window(3, "Input", 501));
    d.add_window(window(4, "Program Manager"));
    // This window has a foreign pid, so only its title, equal to the name passed to
    // enumerate_windows, drops it. The next one merely starts with that name and stays.
    d.add_window(window(5, "Velkor"));
    d.add_window(window(6, "Velkor Fan Club"));
    FakeWindow tool = window(7, "Palette");
    tool.tool = true;
    d.add_window(tool);
    FakeWindow hidden = window(8, "Invisible");
    hidden.visible = false;
    d.add_window(hidden);
    FakeWindow minimised = window(9, "Minimised Game");
    minimised.minimised = true;
    d.add_window(minimised);
    d.add_window(window(10, "Velkor 0.1.0", 42));  // our own main window
    d.add_window(window(11, "Sign in", 42));       // our own login window
    FakeWindow gone = window(12, "Closing");
    gone.title_readable = false;
    d.add_window(gone);
    FakeWindow no_client = window(13, "No client area");
    // No client rectangle at all drops a window, whereas the empty rectangle of window 14 does
    // not.
    no_client.client.reset();
    d.add_window(no_client);
    FakeWindow empty_client = window(14, "Empty client area");
    empty_client.client = PixelRect{0, 0, 0, 0};
    d.add_window(empty_client);
    // A pid of 0 leaves the process name empty but does not remove the window from the list.
    d.add_window(window(15, "Unknown process", 0));

    auto list = enumerate_windows(d, "Velkor");
    EXPECT_EQ(titles(list), (std::vector<std::string>{"Empty client area", "Game", "Minimised Game",
                                                      "Unknown process", "Velkor Fan Club"}));
    EXPECT_EQ(list[1].process, "game.bin");
    EXPECT_EQ(list[3].process, "");
}

TEST(EnumerateWindows, SortedByLowerCasedTitleKeepingEnumerationOrder) {
    FakeDisplay d;
    // "A" and "a" are equal once lower-cased, so "A" comes first only because it was added first.
    // "b" sorts before "B2" as its prefix, and "Éclair" goes last because its first letter lies
    // beyond ASCII.
    const char* order[] = {"b", "A", "a", "Éclair", "ab", "B2"};
    WindowHandle id = 1;
    for (const char* t : order) d.add_window(window(id++, t));
    EXPECT_EQ(titles(enumerate_windows(d, "Velkor")),
              (std::vector<std::string>{"A", "a", "ab", "b", "B2", "Éclair"}));
}

TEST(EnumerateWindows, FailedEnumerationGivesNothing) {
    FakeDisplay d;
    d.add_window(window(1, "Game"));
    d.fail_enumeration(true);
    EXPECT_TRUE(enumerate_windows(d, "Velkor").empty());
    // "Gam" could match only as a substring, which needs the list of windows, and that list cannot
    // be had here.
    EXPECT_FALSE(find_window_by_title(d, "Gam"));
    // The system's own look-up by the exact title does not enumerate.
    EXPECT_EQ(find_window_by_title(d, "Game"), 1u);
}

TEST(FindWindowByTitle, Rules) {
    struct Case {
        const char* name;
        std::vector<std::pair<WindowHandle, std::string>> windows;  // listed, in order
        std::string query;
        std::optional<WindowHandle> want;
    };
    // In the first two rows window 1 also contains "Game" and is listed first, so a single pass
    // that took the first substring match would return 1 instead of 2. Exact matches therefore
    // have to be tried over the whole list before substrings.
    const Case cases[] = {
        {"exact match before substring", {{1, "My Game"}, {2, "Game"}}, "Game", 2},
        {"exact match ignores white space at the ends", {{1, "My Game"}, {2, "  Game  "}}, " Game", 2},
        {"substring when no exact match", {{1, "My Game"}}, "Game", 1},
        {"substring is case-sensitive", {{1, "My Game"}}, "game", std::nullopt},
        {"first substring match wins", {{1, "Game Two"}, {2, "Game One"}}, "Game", 1},
        {"remote play by its longer title", {{1, "PS Remote Play - Streaming"}}, "PS Remote Play", 1},
        {"nothing", {{1, "Other"}}, "Game", std::nullopt},
    };
    for (const Case& c : cases) {
        FakeDisplay d;
        for (const auto& [id, title] : c.windows) d.add_window(window(id, title));
        EXPECT_EQ(find_window_by_title(d, c.query), c.want) << c.name;
    }
}

TEST(FindWindowByTitle, SystemLookUpFindsHiddenWindowsButNeverOurOwn) {
    FakeDisplay d;
    d.set_own_pid(42);
    d.add_window(window(1, "Something else"));
    d.set_hidden_window(window(2, "Hidden Game"));
    d.set_hidden_window(window(3, "Velkor Login", 42));
    d.add_window(window(4, "Velkor 0.1.0", 42));
    EXPECT_EQ(find_window_by_title(d, "Hidden Game"), 2u);
    EXPECT_FALSE(find_window_by_title(d, "Hidden"));  // substring rule covers listed windows only
    EXPECT_FALSE(find_window_by_title(d, "Velkor Login"));
    EXPECT_FALSE(find_window_by_title(d, "Velkor 0.1.0"));
    EXPECT_FALSE(find_window_by_title(d, "Velkor"));
}

// No title here contains the query, so the match has to come from the process name, compared
// without regard to case. Window 2 belongs to the same process but has a blank title and is passed
// over for window 3.
TEST(FindWindowByTitle, RemotePlayByProcess) {
    FakeDisplay d;
    d.set_process(600, "remoteplay.EXE");
    d.set_process(601, "other.exe");
    d.add_window(window(1, "Other window", 601));
    d.add_window(window(2, "  ", 600));
    d.add_window(window(3, "Streaming", 600));
    EXPECT_EQ(find_window_by_title(d, "PS Remote Play"), 3u);
    EXPECT_FALSE(find_window_by_title(d, "PS Remote Play "));  // only the exact query
}

// A window without a pid or without a readable process name must not end the search: windows 1 and
// 2 fail that way and 3 is still found. The whole file name has to match, extension included.
TEST(FindWindowByProcess, PassesOverWindowsFailingAnyTest) {
    FakeDisplay d;
    d.set_process(600, "RemotePlay.exe");
    d.add_window(window(1, "No pid", 0));
    d.add_window(window(2, "Unreadable process", 700));
    d.add_window(window(3, "Right one", 600));
    std::vector<WindowHandle> listed = {1, 2, 3};
    EXPECT_EQ(find_window_by_process(d, listed, "REMOTEPLAY.EXE"), 3u);
    EXPECT_FALSE(find_window_by_process(d, listed, "RemotePlay"));
    EXPECT_FALSE(find_window_by_process(d, {1, 2}, "RemotePlay.exe"));
}

TEST(FindMonitorByName, ExactAndCaseSensitive) {
    FakeDisplay d;
    d.set_monitors({monitor("HDMI-1", {0, 0, 1920, 1080}), monitor("DP-1", {1920, 0, 2560, 1440})});
    auto m = find_monitor_by_name(d, "DP-1");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->rect, (PixelRect{1920, 0, 2560, 1440}));
    EXPECT_FALSE(find_monitor_by_name(d, "dp-1"));
    EXPECT_FALSE(find_monitor_by_name(d, ""));
}

TEST(ClientRectOnScreen, SizeAndStateRules) {
    struct Case {
        const char* name;
        std::optional<PixelRect> client;
        bool minimised, present;
        bool given;
    };
    // Both sides must be larger than 50: 51 x 51 is given, but 50 on either side is refused
    // however long the other one is. The position is not zero, so the comparison of the result
    // also covers the offset.
    const Case cases[] = {
        {"51 x 51", PixelRect{10, 20, 51, 51}, false, true, true},
        {"50 x 200", PixelRect{10, 20, 50, 200}, false, true, false},
        {"200 x 50", PixelRect{10, 20, 200, 50}, false, true, false},
        {"minimised", PixelRect{10, 20, 800, 600}, true, true, false},
        {"gone", PixelRect{10, 20, 800, 600}, false, false, false},
        {"unreadable", std::nullopt, false, true, false},
    };
    for (const Case& c : cases) {
        FakeDisplay d;
        FakeWindow w = window(7, "Game");
        w.client = c.client;
        w.minimised = c.minimised;
        // In the "gone" row the window is never added, so handle 7 refers to nothing.
        if (c.present) d.add_window(w);
        auto r = client_rect_on_screen(d, 7);
        EXPECT_EQ(r.has_value(), c.given) << c.name;
        if (c.given) {
            EXPECT_EQ(*r, *c.client) << c.name;
        }
    }
    FakeDisplay d;
    EXPECT_FALSE(client_rect_on_screen(d, 0));
}

}  // namespace
}  // namespace quorin
