// The hooks as the program calls them, and read answers turned into layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/diag.h"
#include "core/pagescript/page_hooks.h"
#include "tests/pagescript/script_fixture.h"

namespace quorin {
namespace {

using test::load_script;

// Debug lines of the calls made while it lives.
class DebugLines {
public:
    // The sink captures this object's address, so the object has to stay where it was built for as
    // long as the sink is set.
    DebugLines() {
        set_diag_enabled(DiagSwitch::Debug, true);
        set_diag_sink([this](const std::string& line) { lines.push_back(line); });
    }
    // The sink goes first: the destructor body runs before the members are destroyed, so no later
    // diagnostic line can be pushed into a dead vector.
    ~DebugLines() {
        set_diag_sink({});
        reset_diag_switches();
    }
    std::vector<std::string> lines;
};

class Hooks : public ::testing::Test {
protected:
    std::shared_ptr<const Frame> frame = test::shared_frame(200, 100);
};

// Zero and the empty string are falsy in JavaScript but still mean the page is present. Null,
// false and undefined all come back as an empty optional, so callers need not tell them apart.
TEST_F(Hooks, PresentCountsEverythingButNullAndFalse) {
    PageScript s = load_script(R"(
        let next;
        pages.add({id: 'p', present() { return next; }, read(f, seen) { return {title_en: JSON.stringify(seen)}; }});
    )");
    struct Case {
        const char* value;
        std::optional<Json> present;
    } cases[] = {
        {"0", Json(0)},          {"''", Json("")},   {"true", Json(true)}, {"({a: 1})", Json{{"a", 1}}},
        {"false", std::nullopt}, {"null", std::nullopt}, {"undefined", std::nullopt},
    };
    for (const Case& c : cases) {
        // The comma expression stores the value for the hook to return and then answers true, so
        // the assertion checks only that the assignment ran, even when the value itself is false.
        ASSERT_TRUE(test::script_says(s, std::string("(next = ") + c.value + ", true)"));
        EXPECT_EQ(page_present_answer(s, "p", frame, nullptr), c.present) << c.value;
    }
    // The present answer is handed in by the caller and not asked for again: `next` is undefined
    // by now, yet read sees 0 and turns it into the title "0".
    auto layout = read_page_layout(s, "p", frame, nullptr, Json(0));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->title_en, "0") << "read receives the present answer";
}

// Two refusals are told apart here. A well-formed object without visible content prints "nothing
// to show", and so does blank text. A wrongly typed field prints "not a layout". Arrays, numbers,
// strings and null are turned down without a line. A menu holding just one private entry shows
// nothing, but an empty entry beside it is enough to make a layout.
TEST_F(Hooks, ReadAnswersThatAreNoLayout) {
    PageScript s = load_script(R"(
        let next;
        pages.add({id: 'p', read() { return next; }});
    )");
    struct Case {
        const char* answer;
        bool layout;
        const char* debug;  // the line printed under QUORIN_APP_DEBUG, "" for none
    } cases[] = {
        {"({})", false, "[pages] p.read: a layout with nothing to show: ignored"},
        {"({title: {w: 0.1}})", true, ""},
        {"({title: [0, 0, 0.2]})", true, ""},
        {"({title_en: '  '})", false, "[pages] p.read: a layout with nothing to show: ignored"},
        {"({reason_en: 'Busted'})", true, ""},
        {"({menu: [{private: true}]})", false, "[pages] p.read: a layout with nothing to show: ignored"},
        {"({menu: [{private: true}, {}]})", true, ""},
        {"({cards: [{head_en: '  '}]})", false, "[pages] p.read: a layout with nothing to show: ignored"},
        {"({cards: [{rows: [{}]}]})", true, ""},
        {"({player: {en: []}})", false, "[pages] p.read: a layout with nothing to show: ignored"},
        {"({buttons: [{en: 'Back'}]})", true, ""},
        {"({title_en: 5})", false, "not a layout"},
        {"[1, 2]", false, ""},
        {"5", false, ""},
        {"'text'", false, ""},
        {"null", false, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test::script_says(s, std::string("(next = ") + c.answer + ", true)"));
        // Built anew for each case and after the assignment, so the first line it holds can come
        // only from the read below.
        DebugLines debug;
        EXPECT_EQ(read_page_layout(s, "p", frame, nullptr, nullptr).has_value(), c.layout) << c.answer;
        const std::string printed = debug.lines.empty() ? "" : debug.lines[0];
        // The words after this prefix describe the parse error, so the table holds a marker for
        // such cases and just the beginning is compared.
        if (std::string_view(c.debug) == "not a layout")
            EXPECT_TRUE(printed.starts_with("[pages] p.read: not a layout: ")) << printed;
        else
            EXPECT_EQ(printed, c.debug) << c.answer;
    }
}

// The limit applies to the JSON text and not to the string's own length, so the two quotes use up
// two of the allowed bytes.
TEST_F(Hooks, AnswersUpToTwoMebibytesAreRead) {
    PageScript s = load_script(R"(
        let n = 0;
        pages.add({id: 'p', present() { return 'x'.repeat(n); }});
    )");
    // The answer text is the string with its two quotes.
    ASSERT_TRUE(test::script_says(s, "(n = 2097150, true)"));
    // 2097150 characters and 2 quotes make 2097152 bytes, exactly 2 * 1024 * 1024, which is still
    // accepted.
    EXPECT_EQ(call_page_hook(s, "p", "present", frame, nullptr, nullptr).get<std::string>().size(), 2097150u);
    // One character more gives 2097153 bytes, and the whole answer is dropped instead of being cut
    // short.
    ASSERT_TRUE(test::script_says(s, "(n = 2097151, true)"));
    DebugLines debug;
    EXPECT_TRUE(call_page_hook(s, "p", "present", frame, nullptr, nullptr).is_null());
    EXPECT_EQ(debug.lines, (std::vector<std::string>{"[pages] p.present: a result of 2097153 bytes: ignored"}));
}

// A throwing hook gives the same null as a hook that answers null. The debug line is what tells
// the two apart.
TEST_F(Hooks, AFailedCallIsNullAndLeavesTheScriptUsable) {
    PageScript s = load_script(R"(
        pages.add({id: 'p', present() { throw new Error('no luck'); }, same() { return true; }});
    )");
    {
        // The inner block ends this capture before the switch and sink are set by hand below; its
        // destructor would otherwise reset them at some later point.
        DebugLines debug;
        EXPECT_TRUE(call_page_hook(s, "p", "present", frame, nullptr, nullptr).is_null());
        EXPECT_EQ(debug.lines, (std::vector<std::string>{"[pages] p.present: script error: no luck"}));
    }
    // Switched off explicitly, so the check does not depend on the state that a reset would leave.
    set_diag_enabled(DiagSwitch::Debug, false);
    std::vector<std::string> quiet;
    set_diag_sink([&](const std::string& l) { quiet.push_back(l); });
    EXPECT_TRUE(call_page_hook(s, "p", "present", frame, nullptr, nullptr).is_null());
    // The sink refers to a local vector, so it must be removed before the test returns.
    set_diag_sink({});
    reset_diag_switches();
    EXPECT_TRUE(quiet.empty()) << "printed only under QUORIN_APP_DEBUG";
    EXPECT_EQ(call_page_hook(s, "p", "same", frame, nullptr, nullptr), Json(true));
}

// A page whose `hold` names a `follow` mode has that mode replace the one in the answer, and its
// regions fill those the answer left out. The id is the declared one, whatever the answer says.
TEST_F(Hooks, TheDeclaredFollowingModeTakesOverTheAnswers) {
    PageScript s = load_script(R"(
        const answer = () => ({title: {w: 0.2}, follow: 'other', id: 'ignored'});
        pages.add({id: 'menu', read: answer, hold: {follow: 'menu', content: {x: 0.1, y: 0.2, w: 0.3, h: 0.4},
                                                   buttons: [0, 0.9, 1, 0.1]}});
        pages.add({id: 'own', read: () => ({title: {w: 0.2}, buttons_rect: [0.5, 0.5, 0.1, 0.1]}),
                   hold: {follow: 'menu', buttons: [0, 0.9, 1, 0.1]}});
        pages.add({id: 'plain', read: answer, hold: {content: {x: 0.1}}});
    )");
    auto menu = read_page_layout(s, "menu", frame, nullptr, nullptr);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->id, "menu");
    EXPECT_EQ(menu->follow, "menu");
    EXPECT_EQ(menu->content_rect, (Rect{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(menu->buttons_rect, (Rect{0, 0.9, 1, 0.1}));
    // The declaration offers buttons at [0, 0.9, 1, 0.1], but the answer's buttons_rect wins.
    // Neither side gives a content region, so that stays empty.
    auto own = read_page_layout(s, "own", frame, nullptr, nullptr);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->buttons_rect, (Rect{0.5, 0.5, 0.1, 0.1})) << "the answer's own region stays";
    EXPECT_FALSE(own->content_rect);
    // This `hold` has no `follow`, so even its content entry is passed over and the answer's
    // 'other' survives.
    auto plain = read_page_layout(s, "plain", frame, nullptr, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->id, "plain");
    EXPECT_EQ(plain->follow, "other");
    EXPECT_FALSE(plain->content_rect) << "nothing is taken from a page without a following mode";
}

// `same` returns the number 1 while the title is 'Paused' and a real boolean afterwards, which
// lets one hook test both kinds of answer.
TEST_F(Hooks, SameAndRereadGetTheLastLayout) {
    PageScript s = load_script(R"(
        let seen;
        pages.add({id: 'p',
            read: () => ({title_en: 'Paused', labels: [{en: 'Map'}, {en: 'Brief'}], menu: [{private: true}]}),
            reread(f, arg) { seen = arg; return {title_en: 'Again'}; },
            same(f, last) { return last.title_en === 'Paused' ? 1 : last.id === 'p'; },
        });
    )");
    auto first = read_page_layout(s, "p", frame, nullptr, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(page_still_same(s, "p", frame, nullptr, *first), std::nullopt) << "1 is not true";
    // The edit is made on the C++ side, so the hooks below see it only if they get the layout
    // passed in and not a copy kept by the script.
    first->title_en = "Changed";
    EXPECT_EQ(page_still_same(s, "p", frame, nullptr, *first), true);
    // The hook's argument pairs the old layout with `unchanged`, which has one entry for each
    // label and menu item but a single boolean for the buttons.
    auto again = reread_page_layout(s, "p", frame, nullptr, *first);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title_en, "Again");
    EXPECT_TRUE(test::script_says(s, "Object.keys(seen).sort().join() === 'old,unchanged'"));
    EXPECT_TRUE(test::script_says(s, "seen.old.id === 'p' && seen.old.title_en === 'Changed'"));
    EXPECT_TRUE(test::script_says(s, "seen.unchanged.labels.length === 2 && seen.unchanged.menu.length === 1 &&"
                                     " typeof seen.unchanged.buttons === 'boolean'"));
}

// Without a recognizer the pages are asked in the order they were added. Page 'b' answers 0, which
// counts as present, so 'c' is never asked.
TEST_F(Hooks, AnyPageRecognized) {
    PageScript pages_only = load_script(R"(
        let asked = [];
        pages.add({id: 'a', present() { asked.push('a'); return null; }});
        pages.add({id: 'b', present() { asked.push('b'); return 0; }});
        pages.add({id: 'c', present() { asked.push('c'); return true; }});
    )");
    EXPECT_TRUE(any_page_recognized(pages_only, frame, nullptr));
    EXPECT_TRUE(test::script_says(pages_only, "asked.join() === 'a,b'")) << "in order, up to the first one present";

    PageScript with_recognizer = load_script(R"(
        let answer = 'a text';
        pages.recognize(() => answer);
        pages.add({id: 'a', present() { return true; }});
    )");
    EXPECT_TRUE(any_page_recognized(with_recognizer, frame, nullptr));
    // Page 'a' would still answer true, so a false result shows that the pages are not consulted
    // once a recognizer is set.
    ASSERT_TRUE(test::script_says(with_recognizer, "(answer = '', true)"));
    EXPECT_FALSE(any_page_recognized(with_recognizer, frame, nullptr)) << "the recognizer decides alone";

    // Page 'b' has no present hook and must count as not recognized.
    PageScript none = load_script("pages.add({id: 'a', present() { return false; }}); pages.add({id: 'b'});");
    EXPECT_FALSE(any_page_recognized(none, frame, nullptr));
}

// The id contains quotes and a backslash, so it survives only if it is escaped properly on its way
// into JavaScript. The wrapper around `__pages.get` counts the lookups, one for each of the four
// questions about the declared page.
TEST_F(Hooks, PageHasHook) {
    PageScript s = load_script(R"(
        let looked = 0;
        const get = __pages.get.bind(__pages);
        __pages.get = (id) => { looked += 1; return get(id); };
        pages.add({id: 'say "hi" \\ there', read() {}, same: 'not a function'});
    )");
    const std::string odd = "say \"hi\" \\ there";
    EXPECT_TRUE(page_has_hook(s, odd, "read"));
    EXPECT_FALSE(page_has_hook(s, odd, "same"));
    EXPECT_FALSE(page_has_hook(s, odd, "ended"));
    EXPECT_FALSE(page_has_hook(s, odd, "re\"ad"));
    EXPECT_TRUE(test::script_says(s, "looked === 4"));
    EXPECT_FALSE(page_has_hook(s, "undeclared", "read"));
    EXPECT_TRUE(test::script_says(s, "looked === 4")) << "an undeclared page runs no JavaScript";
    EXPECT_TRUE(page_script_has_page(s, odd));
    EXPECT_FALSE(page_script_has_page(s, "Say \"hi\" \\ there"));
    ASSERT_NE(find_page_info(s, odd), nullptr);
    EXPECT_EQ(find_page_info(s, odd)->id, odd);
    EXPECT_EQ(find_page_info(s, "x"), nullptr);
}

// Truthy values such as 1 and 'true' do not count, and an expression that throws gives false. The
// endless loop is stopped, and the case after it shows that the script can still be used. `__w()`
// is 0 because no hook call has supplied a frame.
TEST_F(Hooks, EvalBoolAnswersOnlyBooleans) {
    PageScript s = load_script("");
    struct Case {
        const char* expression;
        bool answer;
    } cases[] = {
        {"1 === 1", true},       {"false", false},        {"1", false},         {"'true'", false},
        {"throw 1", false},      {"nosuch.x", false},     {"for (;;) {}", false}, {"__w() === 0", true},
        {"(() => { undeclared = 1; return true; })()", false},
    };
    for (const Case& c : cases) EXPECT_EQ(page_script_eval_bool(s, c.expression), c.answer) << c.expression;
}

// A hook without a return value answers null just as a failed one does, so `got` is what proves it
// ran. The strict comparison also rules out an undefined argument.
TEST_F(Hooks, EndedIsCalledWithNull) {
    PageScript s = load_script(R"(
        let got = 'not called';
        pages.add({id: 'p', ended(f, arg) { got = arg; }});
    )");
    EXPECT_TRUE(page_has_hook(s, "p", "ended"));
    EXPECT_TRUE(call_page_hook(s, "p", "ended", frame, nullptr, nullptr).is_null());
    EXPECT_TRUE(test::script_says(s, "got === null"));
}

}  // namespace
}  // namespace quorin
