// The look-up chain of one line against a real translation memory and fake
// services: which answer wins, what is stored with which source, the offline
// rule, and that the memory is never locked while a service works.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

#include "core/base/files.h"
#include "core/engine/messages.h"
#include "core/translate/line.h"
#include "core/memory/lookup.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

using Segs = std::vector<Segment>;
const std::optional<std::string> none;

Segs plain(std::string text) { return {Segment{std::move(text), none}}; }

// Joins the pieces and drops their styles, so the checks compare wording only.
std::string text_of(const Segs& s) {
    std::string out;
    for (const Segment& x : s) out += x.text;
    return out;
}

// Answers from tables the test fills and counts the calls, so a case can check both the outcome
// and the route taken to it. The two calls that stand for slow work also probe the memory lock.
class FakeServices : public LineServices {
public:
    explicit FakeServices(Guarded<TranslationMemory>& memory) : memory_(memory) {}

    // Keyed by the exact line. A line with no entry gets an error that names it, so an unplanned
    // service call shows up in the result as well as in the count.
    std::map<std::string, Result<Segs>, std::less<>> answers;
    std::map<std::string, Segs, std::less<>> phrases;
    // Words that a translation must carry over unchanged when the line has them.
    std::vector<std::string> protected_words = {"www.velkor.com"};

    int service_calls = 0;
    int pieces_calls = 0;
    int tone_calls = 0;
    // Goes up when a probe could not get the memory within its time limit; a correct chain leaves
    // it at 0.
    int locked_during_work = 0;
    std::vector<std::string> offline_seen;
    std::vector<std::string> statuses;

    Result<Segs> translate_line_by_service(const Config&, std::string_view text, const std::vector<ColourRun>&,
                                           const std::vector<std::string>&, const StatusCallback& status) override {
        ++service_calls;
        probe_memory_lock();
        // One status per call, so the tests can tell the service's own texts from those the chain
        // adds.
        status("model loading");
        auto it = answers.find(text);
        return it == answers.end() ? Result<Segs>(make_error("no answer for " + std::string(text))) : it->second;
    }
    Segs translate_pieces(const Config&, Segs segments, const std::vector<ColourRun>&,
                          const StatusCallback&) override {
        ++pieces_calls;
        probe_memory_lock();
        // The segments come back unchanged, so the final text still shows which stored answer the
        // chain picked.
        return segments;
    }
    Segs tone_down_words(std::string_view, Segs segments) override {
        ++tone_calls;
        return segments;
    }
    bool keeps_line_tokens(std::string_view en, std::string_view candidate) override {
        for (const std::string& w : protected_words)
            if (en.find(w) != std::string_view::npos && candidate.find(w) == std::string_view::npos) return false;
        return true;
    }
    std::optional<Segs> phrasebook_apply(std::string_view, std::string_view, std::string_view text,
                                         const std::vector<std::string>&) override {
        auto it = phrases.find(text);
        return it == phrases.end() ? std::nullopt : std::optional<Segs>(it->second);
    }
    void record_offline_seen(std::string_view en) override { offline_seen.emplace_back(en); }

    // After the chain is done: whether another thread could take the memory lock while a
    // service worked. Waiting threads are kept until then, so a held lock never deadlocks.
    void settle() {
        // Call it once the chain has returned and before this object goes: the probe threads use
        // `memory_` through `this`.
        for (auto& f : probes_) f.wait();
    }

private:
    void probe_memory_lock() {
        // The lock is tried from a second thread because the calling thread may be the one holding
        // it. The destructor of the last future from std::async waits for its thread, so a future
        // local to this method would hang here under a held lock; `probes_` keeps it alive past
        // the return.
        auto f = std::async(std::launch::async, [this] { memory_.with([](TranslationMemory&) {}); }).share();
        // A free lock is taken almost at once, so the five seconds are spent only when the memory
        // is held.
        if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) ++locked_during_work;
        probes_.push_back(std::move(f));
    }

    // A reference: the memory has to be declared before the services, so that it is destroyed
    // after them.
    Guarded<TranslationMemory>& memory_;
    std::vector<std::shared_future<void>> probes_;
};

// One memory entry in plain text, used both to fill the memory and to state what should be in it
// afterwards.
struct Stored {
    std::string en;
    std::string ar;
    std::string source;
};

// One row of the table. The defaults mean an empty memory, no phrases, no service call and no
// error, so a row names only what differs. Designated initializers must follow the order of the
// fields here.
struct ChainCase {
    // Also the name of the case's memory folder, so it must be unique and free of slashes.
    const char* what = "";
    // The settings in `run` always ask for "fa"; another value here makes memory and settings
    // disagree.
    std::string memory_lang = "fa";
    std::vector<Stored> memory{};  // entries before the call
    std::map<std::string, Segs, std::less<>> phrases{};
    std::optional<Result<Segs>> service{};  // the answer for the line; none: the service must not be asked
    bool offline = false;
    // Expected:
    std::string result;  // the translation's text, or the error text
    bool error = false;
    bool cached = false;
    bool stored = false;                  // the chain says it stored the answer
    std::optional<Stored> entry_after{};  // the line's memory entry afterwards (none: no entry)
    size_t offline_seen = 0;
};

class LineChain : public ::testing::Test {
protected:
    test::TempDir tmp;

    // Fills a memory, sends the line through the chain once, then compares the answer, the calls
    // made and the entry left behind.
    void run(const ChainCase& c) {
        SCOPED_TRACE(c.what);
        Guarded<TranslationMemory> memory(load_memory(tmp.path() / c.what, c.memory_lang));
        memory.with([&](TranslationMemory& m) {
            for (const Stored& s : c.memory) memory_store(m, s.en, plain(s.ar), s.source);
        });
        FakeServices services(memory);
        services.phrases = c.phrases;
        // Without an expected answer the table stays empty, and a call would fail the count below.
        if (c.service) services.answers.emplace(line, *c.service);

        Config settings = default_config();
        settings.target_lang = "fa";
        settings.engine = "deepl";
        settings.velkor_offline = c.offline;
        LineTranslation got = translate_line(services, settings, memory, line, {}, {}, [&](const std::string& t) {
            services.statuses.push_back(t);
        });
        services.settle();

        // A failed ASSERT leaves only this method, so the remaining cases still run.
        ASSERT_EQ(!got.translation.ok(), c.error) << (got.translation.ok() ? "" : got.translation.error());
        EXPECT_EQ(got.translation.ok() ? text_of(*got.translation) : got.translation.error(), c.result);
        EXPECT_EQ(got.cached, c.cached);
        EXPECT_EQ(got.stored, c.stored);
        // Exactly one call when an answer is given: a retry would fail here too.
        EXPECT_EQ(services.service_calls, c.service ? 1 : 0);
        if (services.service_calls > 0) {
            EXPECT_EQ(services.statuses, std::vector<std::string>{"model loading"});
        }
        // A memory answer is coloured and toned down; a service answer was already.
        EXPECT_EQ(services.pieces_calls, c.cached ? 1 : 0);
        EXPECT_EQ(services.tone_calls, c.cached ? 1 : 0);
        EXPECT_EQ(services.locked_during_work, 0) << "memory locked during a service call";
        EXPECT_EQ(services.offline_seen.size(), c.offline_seen);
        for (const std::string& s : services.offline_seen) EXPECT_EQ(s, line);

        memory.with([&](TranslationMemory& m) {
            auto it = m.entries.find(memory_key(line));
            if (!c.entry_after) {
                EXPECT_EQ(it, m.entries.end());
                return;
            }
            ASSERT_NE(it, m.entries.end());
            EXPECT_EQ(it->second.entry.ar, c.entry_after->ar);
            EXPECT_EQ(it->second.entry.source, c.entry_after->source);
        });
    }

    // Holds the protected address, so every candidate answer can be tested for having lost it.
    const std::string line = "Visit www.velkor.com today";
};

// A store that cannot be written reaches the user as a status text once, not
// at every line; the answer is shown and kept all the same.
TEST_F(LineChain, AFailedStoreIsReportedOnce) {
    const fs::path folder = tmp.path() / "full";
    // Loaded before the link exists, because reading /dev/full yields zero bytes without end.
    Guarded<TranslationMemory> memory(load_memory(folder, "fa"));
    ASSERT_TRUE(make_private_dirs(folder));
    // Every write to /dev/full fails as if the disk were full, even for root, which removing
    // permissions would not achieve. The folder has to exist before the link can be made in it.
    fs::create_symlink("/dev/full", memory.with([](const TranslationMemory& m) { return m.store_path; }));
    FakeServices services(memory);
    Config settings = default_config();
    settings.target_lang = "fa";
    settings.engine = "deepl";
    // Two different lines, so the second is not answered from the entry kept for the first.
    for (const std::string text : {"First line", "Second line"}) {
        services.answers.emplace(text, plain("ترجمه " + text));
        LineTranslation got = translate_line(services, settings, memory, text, {}, {},
                                             [&](const std::string& t) { services.statuses.push_back(t); });
        ASSERT_TRUE(got.translation.ok());
        // True although the file could not be written: the answer is still kept in memory.
        EXPECT_TRUE(got.stored);
    }
    services.settle();
    // The expected order is "model loading", the write failure, "model loading". A repeated report
    // would make four.
    ASSERT_EQ(services.statuses.size(), 3u);
    EXPECT_EQ(services.statuses[1].rfind("Translation memory: cannot write ", 0), 0u) << services.statuses[1];
    EXPECT_EQ(services.statuses[2], "model loading");
}

TEST_F(LineChain, WhichAnswerWinsAndWhatIsStored) {
    const std::string& l = line;
    // Each sample has wording of its own, so the result text tells which one won. `lost_token` is
    // the one without the address.
    const Stored reviewed{l, "بازدید www.velkor.com مرور", "reviewed"};
    const Stored from_deepl{l, "بازدید www.velkor.com دیپ", "deepl"};
    const Stored from_book{l, "بازدید www.velkor.com کتاب", "phrasebook"};
    const Stored lost_token{l, "بازدید امروز", "deepl"};
    // No case expects this text as the result. A matching phrase only sends a service hit back to
    // the service and changes the source stored with the new answer.
    const std::map<std::string, Segs, std::less<>> book = {{l, plain("کتاب www.velkor.com")}};
    const Result<Segs> fresh = plain("تازه www.velkor.com");

    // Take the stored answer that lost the address: `keeps_line_tokens` returns false, the service
    // is asked once, and `fresh` replaces the entry. If the service loses the address too, its
    // answer is shown but the old entry stays. With offline on, the service is still asked after a
    // miss; both failures give the same text, but only the network error is recorded.
    ChainCase cases[] = {
        {.what = "reviewed hit wins over the phrase book", .memory = {reviewed}, .phrases = book,
         .result = reviewed.ar, .cached = true, .entry_after = reviewed},
        {.what = "phrase-book hit is used as it is", .memory = {from_book}, .phrases = book,
         .result = from_book.ar, .cached = true, .entry_after = from_book},
        {.what = "service hit without a phrase is used", .memory = {from_deepl},
         .result = from_deepl.ar, .cached = true, .entry_after = from_deepl},
        {.what = "service hit with a phrase goes to the service, stored as phrasebook", .memory = {from_deepl},
         .phrases = book, .service = fresh, .result = "تازه www.velkor.com", .stored = true,
         .entry_after = Stored{l, "تازه www.velkor.com", "phrasebook"}},
        {.what = "miss is stored with the engine's id", .service = fresh, .result = "تازه www.velkor.com",
         .stored = true, .entry_after = Stored{l, "تازه www.velkor.com", "deepl"}},
        {.what = "hit that lost a token goes to the service", .memory = {lost_token}, .service = fresh,
         .result = "تازه www.velkor.com", .stored = true, .entry_after = Stored{l, "تازه www.velkor.com", "deepl"}},
        {.what = "service answer that lost a token is shown, not stored", .service = plain("بازدید امروز"),
         .result = "بازدید امروز"},
        {.what = "lost token by both: the old entry stays", .memory = {lost_token},
         .service = plain("بازدید امروز"), .result = "بازدید امروز", .entry_after = lost_token},
        {.what = "memory of another language: no look-up, no store", .memory_lang = "ar", .memory = {reviewed},
         .service = fresh, .result = "تازه www.velkor.com", .entry_after = reviewed},
        {.what = "service error, offline off", .service = Result<Segs>(make_error("network error")),
         .result = "network error", .error = true},
        {.what = "offline and no network: recorded once", .service = Result<Segs>(make_error("network error: timed out")),
         .offline = true, .result = std::string(kOfflineMissText), .error = true, .offline_seen = 1},
        {.what = "offline and another error: nothing recorded",
         .service = Result<Segs>(make_error("HTTP 401 Unauthorized: bad key")), .offline = true,
         .result = std::string(kOfflineMissText), .error = true},
        {.what = "offline and a memory hit: no service", .memory = {from_deepl}, .offline = true,
         .result = from_deepl.ar, .cached = true, .entry_after = from_deepl},
    };
    for (const ChainCase& c : cases) run(c);
}

}  // namespace
}  // namespace quorin
