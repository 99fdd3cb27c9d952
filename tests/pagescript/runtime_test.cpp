// Loading scripts, the page API the prelude gives them, what a failure says,
// and the memory, stack and time budgets.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/pagescript/call_context.h"
#include "core/pagescript/page_script.h"
#include "tests/pagescript/script_fixture.h"

namespace quorin {
namespace {

using test::load_error;
using test::load_script;

// A call's error text, or its answer.
std::string call_text(PageScript& s, std::string_view page, std::string_view hook, std::string_view arg = "null") {
    // The call stays open until this function returns. PageCall{} carries no frame, so hooks run
    // through here must not count on an image.
    OpenCall open(s, PageCall{});
    Result<std::string> r = js_call_page_function(s, page, hook, arg);
    return r ? *r : "error: " + r.error();
}

// Each script must fail while loading, with its message after "script error: ". A thrown Error
// gives its message without its class name, and other thrown values are turned into text. Async
// functions and generators are refused at declaration, before any hook is called.
TEST(PageScriptLoad, ThrownValuesAndRefusedDeclarationsFailTheLoad) {
    struct Case {
        const char* script;
        std::string error;
    } cases[] = {
        {"throw new Error('boom')", "script error: boom"},
        {"throw new TypeError('typed')", "script error: typed"},
        {"throw new Error()", "script error: "},
        {"throw 'plain text'", "script error: plain text"},
        {"throw 42", "script error: 42"},
        {"pages.add()", "script error: a page needs an id"},
        {"pages.add({id: ''})", "script error: a page needs an id"},
        {"pages.add({id: 7})", "script error: a page needs an id"},
        {"pages.add({id: 'p', read: async function () {}})",
         "script error: p.read can't be async: a page function returns its answer"},
        {"pages.add({id: 'p', present: function* () {}})",
         "script error: p.present can't be async: a page function returns its answer"},
        {"pages.add({id: 'p', ended: async () => 1})",
         "script error: p.ended can't be async: a page function returns its answer"},
        {"pages.recognize('no')", "script error: recognize needs a function"},
        {"pages.recognize(async () => true)",
         "script error: recognize can't be async: a page function returns its answer"},
        {"pages.option({id: 'Pause'})", "script error: a switch needs an id (a-z, 0-9, _)"},
        {"pages.option({id: 'a-b'})", "script error: a switch needs an id (a-z, 0-9, _)"},
        {"pages.option({id: ''})", "script error: a switch needs an id (a-z, 0-9, _)"},
        {"pages.option({id: 'a'.repeat(33)})", "script error: a switch needs an id (a-z, 0-9, _)"},
        {"pages.option()", "script error: a switch needs an id (a-z, 0-9, _)"},
        // The entry points cannot be replaced (strict code throws on the attempt).
        {"__call = () => 'null'", "script error: …"},
        {"Object.defineProperty(globalThis, '__list', {value: 1})", "script error: …"},
    };
    for (const Case& c : cases) {
        const std::string got = load_error(c.script);
        // The prefix is 14 characters long, so a size above 14 means that the engine added some
        // words of its own.
        if (c.error == "script error: …")  // the engine's own words
            EXPECT_TRUE(got.starts_with("script error: ") && got.size() > 14) << c.script << " -> " << got;
        else
            EXPECT_EQ(got, c.error) << c.script;
    }
}

// These names are taken at the top level before the script runs, so a second declaration with let
// must fail, and the error has to name the culprit.
TEST(PageScriptLoad, TheApiStateNamesCannotBeDeclaredAgain) {
    for (const char* name : {"__pages", "__options", "__images", "__recognizer", "__not_async"}) {
        const std::string got = load_error(std::string("let ") + name + " = 1;");
        EXPECT_TRUE(got.starts_with("script error: ")) << name << " -> " << got;
        EXPECT_NE(got.find(name), std::string::npos) << got;
    }
    // The counterpart: similar names stay free, even one that starts with two underscores.
    EXPECT_TRUE(load_error("let pages2 = 1; var __x = 2;") == "(loaded)");
}

TEST(PageScriptLoad, ScriptsRunStrictWithOnlyTheLanguageBuiltIns) {
    EXPECT_TRUE(load_error("undeclared = 1").starts_with("script error: "));  // strict mode
    // The result is put on globalThis so that the later script_says can read it. typeof gives
    // 'undefined' for a name that doesn't exist instead of throwing, so the line runs under strict
    // mode too.
    PageScript s = load_script("globalThis.seen = [typeof std, typeof os, typeof require, typeof JSON, typeof Map];");
    EXPECT_TRUE(test::script_says(s, "seen.join() === 'undefined,undefined,undefined,object,function'"));
}

// pages.add lets these values through, and the load fails afterwards when the list is read. That
// is why the error starts with "the page list: " and not with "script error: ".
TEST(PageScriptLoad, ListsThatDoNotReadFailTheLoad) {
    const std::string fraction = load_error("pages.add({id: 'p', hold: {ms: 1.5}})");
    EXPECT_TRUE(fraction.starts_with("the page list: invalid type: floating point `1.5`, expected u64")) << fraction;
    for (const char* hold : {"{ms: -1}", "{rereadMs: -1}", "{rereadMs: 2.5}"}) {
        const std::string negative = load_error(std::string("pages.add({id: 'p', hold: ") + hold + "})");
        EXPECT_TRUE(negative.starts_with("the page list: ")) << hold << " -> " << negative;
    }
    // Wrong types in option, follow and content are refused, not dropped, unlike an anyOf that
    // isn't a list, which the next test shows reading as empty.
    EXPECT_TRUE(load_error("pages.add({id: 'p', option: 5})").starts_with("the page list: "));
    EXPECT_TRUE(load_error("pages.add({id: 'p', hold: {follow: true}})").starts_with("the page list: "));
    EXPECT_TRUE(load_error("pages.add({id: 'p', hold: {content: 'x'}})").starts_with("the page list: "));
}

TEST(PageApi, PagesKeepTheirFirstPlaceAndTheListTakesTheirDeclarations) {
    // Page a is declared twice: it stays at index 0 but takes everything from the second
    // declaration. In b, the 3 in anyOf is dropped because it isn't a string, and endWhenDark: 1
    // becomes true before the list is read, since the list reader itself refuses a 1 there.
    PageScript s = load_script(R"(
        pages.add({id: 'a'});
        pages.add({id: 'b', option: 'sw', anyOf: ['x', 3, 'y'],
                   hold: {ms: 1500, endWhenDark: 1, rereadMs: 700, follow: 'menu',
                          content: {x: 0.1}, buttons: [0.1, 0.2, 0.3, 0.4]}});
        pages.add({id: 'a', option: 'second', anyOf: 'not a list', hold: {ms: 0}});
        pages.add({id: 'c', hold: null});
    )");
    ASSERT_EQ(s.pages().size(), 3u);
    EXPECT_EQ(s.pages()[0], (PageInfo{"a", "second", {}, 0, false, 0, "", std::nullopt, std::nullopt}));
    EXPECT_EQ(s.pages()[1], (PageInfo{"b", "sw", {"x", "y"}, 1500, true, 700, "menu", Rect{0.1, 0, 0, 0},
                                      Rect{0.1, 0.2, 0.3, 0.4}}));
    // A hold of null counts as no hold at all, so only the id differs from a default PageInfo.
    PageInfo c;
    c.id = "c";
    EXPECT_EQ(s.pages()[2], c);
}

// Six declarations give five switches because a comes twice. Unlike a bad id, which fails the
// load, a bad name, about or inherits is replaced with a usable value.
TEST(PageApi, SwitchDeclarations) {
    PageScript s = load_script(R"(
        pages.option({id: 'a', name: 'Alpha', about: 'First', on: false});
        pages.option({id: 'b', name: {en: 'Bee', fa: 'زنبور', n: 5}, about: 7, on: 0, inherits: 'a'});
        pages.option({id: 'c', name: '', inherits: 'bad-id'});
        pages.option({id: 'd', name: {}, on: null, inherits: 'x'.repeat(33)});
        pages.option({id: 'a', name: 'Again'});
        pages.option({id: 'z_9'.repeat(10) + 'ab'});
    )");
    ASSERT_EQ(s.switches().size(), 5u);
    const auto& o = s.switches();
    // The second declaration replaces the whole record: the earlier about text and on: false are
    // gone, and the defaults, an empty about and on, take their place.
    EXPECT_EQ(o[0], (OptionInfo{"a", "Again", "", true, ""})) << "replaced in place";
    // The number in the name object is dropped while its texts stay, and an about that isn't text
    // becomes empty. on: 0 still reads as on, as does the null of switch d, so being falsy is not
    // enough to turn a switch off.
    EXPECT_EQ(o[1], (OptionInfo{"b", Json{{"en", "Bee"}, {"fa", "زنبور"}}, "", true, "a"}));
    // The inherits value 'bad-id' breaks the rule for ids and is cleared; the 33 characters given
    // for d are cleared in the same way.
    EXPECT_EQ(o[2], (OptionInfo{"c", "c", "", true, ""})) << "an empty name is the id";
    EXPECT_EQ(o[3], (OptionInfo{"d", Json::object(), "", true, ""})) << "an empty object stays";
    // Three characters ten times plus two make 32, the longest id allowed; the load test above
    // refuses 33.
    EXPECT_EQ(o[4].id.size(), 32u);
}

TEST(PageApi, ApiObjectsAreFrozenAndFramesAreFresh) {
    // The script keeps each frame it is handed, so that the checks below can compare the objects
    // once the calls are over.
    PageScript s = load_script(R"(
        let frames = [];
        pages.add({id: 'p', present(f) { frames.push(f); return [f.w, f.h, Object.isFrozen(f)]; }});
        globalThis.frozen = Object.isFrozen(pages) && Object.isFrozen(qa);
    )");
    EXPECT_TRUE(test::script_says(s, "frozen"));
    auto frame = test::shared_frame(64, 48);
    EXPECT_EQ(call_page_hook(s, "p", "present", frame, nullptr, nullptr), Json::parse("[64,48,true]"));
    call_page_hook(s, "p", "present", frame, nullptr, nullptr);
    // Both calls were given the same C++ frame, yet each made a new script object, so nothing kept
    // on one frame leaks into another call.
    EXPECT_TRUE(test::script_says(s, "frames.length === 2 && frames[0] !== frames[1]"));
    // The frames' methods are shared, and nobody can change them for the frames to come.
    EXPECT_TRUE(test::script_says(s, "(() => { const p = Object.getPrototypeOf(frames[0]), own = p.pixels;"
                                     " try { p.pixels = () => 1; } catch (e) {}"
                                     " return Object.isFrozen(p) && frames[1].pixels === own && own === p.pixels; })()"));
    // box takes pixels and answers in fractions of the 64 by 48 frame: 16/64 and 12/48 are 0.25,
    // 32/64 and 24/48 are 0.5. It still works here, after the call that made the frame has ended.
    EXPECT_TRUE(test::script_says(s, "(() => { const b = frames[0].box(16, 12, 32, 24);"
                                     " return b.x === 0.25 && b.y === 0.25 && b.w === 0.5 && b.h === 0.5; })()"));
}

// What a hook returns is checked before it goes back: read and reread must answer an object, and
// anything else becomes null. A missing page or a hook that isn't a function also gives null and
// is no error.
TEST(PageApi, CallAnswers) {
    PageScript s = load_script(R"(
        pages.add({
            id: 'p',
            count: 0,
            present() { this.count += 1; return this.count; },
            read(f, arg) { return arg.list; },
            reread() { return 5; },
            same() {},
            ended() { return {then() {}}; },
        });
        pages.add({id: 'q', present: 'not a function', read(f, arg) { return {echo: arg}; }});
    )");
    EXPECT_EQ(call_text(s, "p", "present"), "1");
    EXPECT_EQ(call_text(s, "p", "present"), "2") << "this is the page, kept between calls";
    EXPECT_EQ(call_text(s, "p", "read", R"({"list":[1,2]})"), "null") << "an array read";
    EXPECT_EQ(call_text(s, "p", "reread"), "null") << "a number read";
    EXPECT_EQ(call_text(s, "p", "same"), "null") << "undefined";
    // An object with a then function counts as a promise; it need not be a real Promise.
    EXPECT_EQ(call_text(s, "p", "ended"), "error: script error: p.ended returned a promise");
    EXPECT_EQ(call_text(s, "q", "present"), "null") << "not a function";
    // The argument arrives parsed, and the answer is written out again as JSON text.
    EXPECT_EQ(call_text(s, "q", "read", R"({"a":[1,"x"]})"), R"({"echo":{"a":[1,"x"]}})");
    EXPECT_EQ(call_text(s, "nobody", "present"), "null");
    EXPECT_EQ(call_text(s, "", "recognize"), "null") << "no recognizer";
}

TEST(PageApi, TheRecognizerAnswersABoolean) {
    PageScript s = load_script(R"(
        let answer = 'yes';
        pages.recognize((f) => answer);
    )");
    // The recognizer belongs to no page, so it is called with an empty page id. Its answer goes by
    // JavaScript truthiness: 'yes' is true and '' is false.
    EXPECT_EQ(call_text(s, "", "recognize"), "true");
    // The assignment itself would give '', which is false, so the comma hands script_says a true
    // value.
    ASSERT_TRUE(test::script_says(s, "(answer = '', true)"));
    EXPECT_EQ(call_text(s, "", "recognize"), "false");
    ASSERT_TRUE(test::script_says(s, "(answer = Promise.resolve(true), true)"));
    // A promise is an object and would pass as true, so it has to be caught before the answer
    // becomes a boolean. With no page id to show, the word recognize stands in its place.
    EXPECT_EQ(call_text(s, "", "recognize"), "error: script error: recognize.recognize returned a promise");
}

TEST(PageApi, QaOnAndTheHostFunctionArguments) {
    // tryCall turns an exception into the name of its class, which lets the checks tell a refused
    // argument from a successful call.
    PageScript s = load_script(R"(
        pages.add({id: 'p', present() { return qa.on(undefined); }});
        globalThis.tryCall = (f) => { try { f(); return 'ok'; } catch (e) { return e.constructor.name; } };
    )");
    EXPECT_EQ(call_text(s, "p", "present"), "true");
    EXPECT_TRUE(test::script_says(s, "tryCall(() => __switch_on()) === 'TypeError'")) << "too few arguments";
    EXPECT_TRUE(test::script_says(s, "tryCall(() => __switch_on(5)) === 'TypeError'")) << "not a string";
    EXPECT_TRUE(test::script_says(s, "tryCall(() => __switch_on('a', 5, {})) === 'ok'")) << "further ones ignored";
    EXPECT_TRUE(test::script_says(s, "__w('ignored') === 0 && __h() === 0")) << "no call in progress";
}

// A C++ exception in a host function must not turn into an ordinary script exception: a catch in
// the script can't hold it back, and the error text leaves out the exception's own "inside".
TEST(PageScriptFailure, AHostFunctionThatFailsInsideTheProgramStopsTheScript) {
    PageScriptOptions o;
    o.extra_host_functions.push_back({"__boom", {}, true, false, [](const HostArgs&) -> std::optional<HostValue> {
                                          throw std::runtime_error("inside");
                                      }});
    EXPECT_EQ(load_error("try { __boom(); } catch (e) {}", o), "an app helper failed");
    PageScript s = load_script("pages.add({id: 'p', present() { try { __boom(); } catch (e) { return 1; } }});", o);
    EXPECT_EQ(call_text(s, "p", "present"), "error: an app helper failed");
    // Had __boom returned or thrown something the script could go past, || true would have made
    // this true; false shows that the evaluation stopped.
    EXPECT_FALSE(test::script_says(s, "__boom() || true"));
    s = load_script("pages.add({id: 'p', present() { return 3; }, read() { __boom(); }});", o);
    EXPECT_EQ(call_text(s, "p", "read"), "error: an app helper failed");
    EXPECT_EQ(call_text(s, "p", "present"), "3") << "the script stays usable";
}

// Filling 32 MB takes longer than a call's time budget on a loaded machine; the
// memory tests run on a clock that stands still so only the memory limit can end them.
TEST(PageScriptBudget, MemoryAndStack) {
    FakeClock clock;
    const PageScriptOptions o = test::fake_clock_options(clock);
    // One request for 64 MB, twice the limit, fails at once; the read hook below gets there in
    // many smaller steps.
    EXPECT_EQ(load_error("const big = new Uint8Array(64 * 1024 * 1024);", o), "script error: out of memory");
    // The + 1 after the call leaves work for every level, so each one has to keep its place on the
    // stack.
    EXPECT_EQ(load_error("function f(n) { return f(n + 1) + 1; } f(0);", o), "script error: stack overflow");
    PageScript s = load_script(R"(
        pages.add({id: 'p', present() { return 1; },
                   read() { const keep = []; for (;;) keep.push(new Array(1 << 16).fill(7)); }});
    )",
                               o);
    // The kept arrays belong to the failed call alone, so nothing holds them afterwards and
    // present can run in the same script.
    EXPECT_EQ(call_text(s, "p", "read"), "error: script error: out of memory");
    EXPECT_EQ(call_text(s, "p", "present"), "1") << "memory is back once the call has failed";
}

TEST(PageScriptBudget, OutOfMemoryReadsSoWithNoRoomLeftForTheError) {
    // Memory filled to the last bytes, blocks ever smaller, each fill ended by
    // the limit and its error kept: the engine has no room left for its own error
    // object and throws null (or an error without its message) instead.
    FakeClock clock;
    // The five slots of caught exist before memory runs out, so keeping an error needs no new
    // room. Adding keep.length to each string makes it a new one, and the last fill has no catch
    // around it, so its failure is the one that ends the call.
    PageScript s = load_script(R"(
        pages.add({id: 'p', present() { return 1; },
                   read() {
                       const keep = [], caught = [0, 0, 0, 0, 0];
                       const fill = n => { for (;;) keep.push('x'.repeat(n) + keep.length); };
                       try { fill(1 << 16); } catch (e) { caught[0] = e; }
                       try { fill(1 << 10); } catch (e) { caught[1] = e; }
                       try { fill(64); } catch (e) { caught[2] = e; }
                       try { fill(8); } catch (e) { caught[3] = e; }
                       try { fill(1); } catch (e) { caught[4] = e; }
                       fill(1);
                   }});
    )",
                               test::fake_clock_options(clock));
    EXPECT_EQ(call_text(s, "p", "read"), "error: script error: out of memory");
    EXPECT_EQ(call_text(s, "p", "present"), "1") << "memory is back once the call has failed";
    // The counterpart: a null thrown with memory to spare must not be reported as out of memory.
    EXPECT_EQ(load_error("throw null"), "script error: null") << "a thrown null of the script's own stays one";
}

TEST(PageScriptBudget, AnErrorThrownWithMemoryFullEndsTheCallCleanly) {
    // Memory filled to the byte, then k small strings let go and an error thrown two calls
    // deep: for some k there is room for the error but not for its backtrace, which the
    // engine then adds again on the way out while the out-of-memory error replaces the
    // pending one. That wrote into the freed error and crashed the program (under
    // AddressSanitizer the room is counted otherwise and it is not met).
    FakeClock clock;
    // Each k is the hook's argument, and the loop with pop frees that many of the last, smallest
    // strings. The + 1 in outer keeps it on the stack while inner throws, so the error passes
    // through more than one function on its way out.
    PageScript s = load_script(R"(
        pages.add({id: 'p', present() { return 1; },
                   read(f, k) {
                       const keep = [];
                       const fill = n => { for (;;) keep.push('x'.repeat(n) + keep.length); };
                       for (const n of [1 << 16, 1 << 10, 64, 8, 1]) { try { fill(n); } catch (e) {} }
                       for (let i = 0; i < k; i++) keep.pop();
                       const inner = () => { throw new Error('deep'); };
                       const outer = () => inner() + 1;
                       return outer();
                   }});
    )",
                               test::fake_clock_options(clock));
    // Which k leaves room for the error depends on the engine's bookkeeping, so either message is
    // accepted for each one. What matters is that all eight calls come back, and that the script
    // still answers afterwards.
    for (const int k : {0, 1, 2, 4, 8, 16, 32, 64}) {
        const std::string got = call_text(s, "p", "read", std::to_string(k));
        EXPECT_TRUE(got == "error: script error: deep" || got == "error: script error: out of memory")
            << "k = " << k << ": " << got;
    }
    EXPECT_EQ(call_text(s, "p", "present"), "1");
}

TEST(PageScriptBudget, AnEndlessScriptIsInterruptedByItsBudget) {
    // No options are given here, so the loop is not run on the fake clock of the memory tests.
    EXPECT_EQ(load_error("for (;;) {}"), "script error: interrupted");
    PageScript s = load_script("pages.add({id: 'p', present() { try { for (;;) {} } catch (e) { return 'caught'; } }});");
    // The hook would answer 'caught' if its catch block ran; the interruption has to go past it.
    EXPECT_EQ(call_text(s, "p", "present"), "error: script error: interrupted") << "scripts cannot catch it";
}

// Two limits are at work: one on the time spent in JavaScript, one on the whole call including its
// host functions. __tick moves the first along in small steps, and __spend passes time inside a
// host function.
TEST(PageScriptBudget, JavaScriptTimeLeavesHostTimeOut) {
    FakeClock clock;
    PageScriptOptions o = test::fake_clock_options(clock);
    // A load may run 2 s of JavaScript; 1.9 s of it plus 4 s in host functions is fine.
    EXPECT_EQ(load_error("for (let i = 0; i < 1900; i++) __tick(1); __spend(3000);", o), "(loaded)");
    EXPECT_EQ(load_error("for (;;) __tick(1);", o), "script error: interrupted");
    // present uses 4890 + 100 = 4990 ms and still finishes, while the 5001 ms of same are past the
    // deadline. read spends nothing in __spend, so its loop of ticks runs into the JavaScript
    // limit instead.
    PageScript s = load_script(R"(
        pages.add({id: 'p',
            present(f) { __spend(4890); for (let i = 0; i < 100; i++) __tick(1); return f.w; },
            read() { for (;;) __tick(1); },
            same(f) {
                __spend(5001);
                globalThis.after = [__w(), __h(), qa.on('x'), f.w];
                for (;;) {}
            },
        });
    )",
                               o);
    auto frame = test::shared_frame(32, 16);
    EXPECT_EQ(call_page_hook(s, "p", "present", frame, nullptr, nullptr), Json(32))
        << "4.9 s in host functions and 0.1 s of JavaScript";
    {
        // The block closes this call before the next hook opens its own. js_call_page_function is
        // used directly because it hands back the error text, while call_page_hook answers a
        // failure with null, as the next check shows.
        OpenCall open(s, PageCall{frame, nullptr});
        Result<std::string> r = js_call_page_function(s, "p", "read", "null");
        EXPECT_FALSE(r);
        if (!r) {
            EXPECT_EQ(r.error(), "script error: interrupted");
        }
    }
    EXPECT_TRUE(call_page_hook(s, "p", "same", frame, nullptr, nullptr).is_null());
    // The values were stored before the interruption and outlive the call. __w() and __h() give 0
    // past the deadline, but f.w is still 32, so the frame object doesn't ask the host again for
    // its width.
    EXPECT_TRUE(test::script_says(s, "after.join() === '0,0,true,32'"))
        << "past the deadline the counting host functions answer empty; qa.on still answers";
    // present needs 4990 ms again, so it could not finish if any time from the earlier calls were
    // still counted.
    EXPECT_EQ(call_page_hook(s, "p", "present", frame, nullptr, nullptr), Json(32)) << "every call has budgets of its own";
}

TEST(PageScriptBudget, BudgetsAndTheCallAreClosedAfterEveryCall) {
    PageScript s = load_script("pages.add({id: 'p', present() { throw new Error('x'); }});");
    call_page_hook(s, "p", "present", test::shared_frame(8, 8), nullptr, nullptr);
    // The context is read after a hook that threw, the path on which a call or deadline left open
    // would be carried over into the next call.
    const PageCallContext& pc = page_call_context();
    EXPECT_FALSE(pc.call);
    EXPECT_FALSE(pc.hard_deadline);
}

}  // namespace
}  // namespace quorin
