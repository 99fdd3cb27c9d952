// Storing fresh translations: what is stored, ranks, duplicates, and the store file.
#include <sys/resource.h>

#include <csignal>

#include "tests/memory/memory_fixture.h"

namespace quorin {
namespace {

using test::ar_of;
using test::entry_of;
using test::source_of;
using Segs = std::vector<Segment>;
const std::optional<std::string> none;

class MemoryStore : public test::MemoryFolder {
protected:
    TranslationMemory m = load_memory(tmp.path() / "db", "fa");
};

TEST_F(MemoryStore, SameTranslationTwiceAppendsOneLine) {
    memory_store(m, "Hello there!", {{"سلام", none}}, "deepl");
    memory_store(m, "hello   THERE", {{"سلام", none}}, "deepl");
    EXPECT_EQ(store_lines("fa"), 1u);
    EXPECT_EQ(store_entries("fa"), (std::vector<Entry>{{"hello there", "سلام", "deepl"}}));
}

TEST_F(MemoryStore, RankDecidesReplacement) {
    memory_store(m, "Hello there", {{"دیپ‌ال", none}}, "deepl");
    memory_store(m, "Hello there", {{"لیبره", none}}, "libre");  // lower rank never replaces
    EXPECT_EQ(ar_of(m, "hello there"), "دیپ‌ال");
    EXPECT_EQ(store_lines("fa"), 1u);
    memory_store(m, "Hello there", {{"دوم", none}}, "deepl");  // equal rank replaces, appends
    EXPECT_EQ(ar_of(m, "hello there"), "دوم");
    memory_store(m, "Hello there", {{"دوم", none}}, "claude");  // same text, other source
    EXPECT_EQ(source_of(m, "hello there"), "claude");
    EXPECT_EQ(store_lines("fa"), 3u);
    EXPECT_EQ(source_of(load("fa"), "hello there"), "claude");
}

TEST_F(MemoryStore, WhatCountsAsContent) {
    struct Case {
        const char* what;
        std::string line;
        Segs translation;
        bool stored;
    } cases[] = {
        {"plain text", "line one", {{"یک", none}}, true},
        {"a single icon", "line two", {{"", "icon:cross"}}, true},
        {"blank styled text", "line three", {{" ", "#ff0000"}}, true},
        {"blank plain segments", "line four", {{" ", none}, {"\n", none}, {"", none}}, false},
        {"no segment", "line five", {}, false},
        {"punctuation-only line", "...", {{"نقطه", none}}, false},
    };
    for (const Case& c : cases) {
        memory_store(m, c.line, c.translation, "deepl");
        EXPECT_EQ(entry_of(m, memory_key(c.line)) != nullptr, c.stored) << c.what;
    }
    EXPECT_EQ(store_lines("fa"), 3u);
    EXPECT_EQ(ar_of(m, "line two"), "{1}");
}

TEST_F(MemoryStore, StoredLinesAreSealedForTheLanguage) {
    memory_store(m, "Secret words", {{"کلمات", none}}, "deepl");
    const std::string text = read_text("memory-fa.dat");
    EXPECT_EQ(text.find("Secret"), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(open_secret("memory/ar", split_lines(text)[0]), std::nullopt);
}

// Files may grow only up to a size while it lives, as on a disk that is full:
// a write past it fails (EFBIG) after writing what fits.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit now = old_;
        now.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &now);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

// A store that cannot be written loses nothing: the lines wait in the memory,
// survive a rebuild, and are written whole, oldest first, by the first store
// that succeeds. The user hears of the failure once and of the recovery once.
TEST_F(MemoryStore, FullDiskIsReportedAndNothingIsLostOnceSpaceReturns) {
    memory_store(m, "Before the disk filled", {{"قبل", none}}, "deepl");
    const auto size = static_cast<rlim_t>(fs::file_size(m.store_path));
    std::optional<std::string> report;
    {
        // Room for a part of the next line only.
        FileSizeLimit full(size + 10);
        report = memory_store(m, "First line", {{"یک", none}}, "deepl");
        ASSERT_TRUE(report);
        EXPECT_EQ(*report, "Translation memory: cannot write " + m.store_path.string() +
                               ": File too large; 1 translation waits and will be saved when it can be written");
        EXPECT_EQ(fs::file_size(m.store_path), size) << "no broken line left behind";
        EXPECT_EQ(memory_store(m, "Second line", {{"دو", none}}, "deepl"), std::nullopt) << "reported once";
        EXPECT_FALSE(m.store_failure.empty());

        // The engine rebuilds the memory (a setting changed): the waiting lines still answer.
        memory_reload(m, "fa");
        EXPECT_EQ(ar_of(m, "first line"), "یک");
        EXPECT_EQ(ar_of(m, "second line"), "دو");
        EXPECT_EQ(ar_of(m, "before the disk filled"), "قبل");
    }
    // Space returns.
    EXPECT_EQ(memory_store(m, "Third line", {{"سه", none}}, "deepl"), std::string("Translation memory: saved again"));
    EXPECT_TRUE(m.unsaved.empty());
    EXPECT_TRUE(m.store_failure.empty());
    EXPECT_EQ(store_entries("fa"), (std::vector<Entry>{{"before the disk filled", "قبل", "deepl"},
                                                       {"first line", "یک", "deepl"},
                                                       {"second line", "دو", "deepl"},
                                                       {"third line", "سه", "deepl"}}));
    EXPECT_EQ(store_lines("fa"), 4u);
    EXPECT_EQ(memory_store(m, "Fourth line", {{"چهار", none}}, "deepl"), std::nullopt);
    EXPECT_EQ(load("fa").entries.size(), 5u);
}

// Clearing the memory drops its waiting lines with the file.
TEST_F(MemoryStore, ClearingDropsWaitingLines) {
    {
        FileSizeLimit full(0);
        ASSERT_TRUE(memory_store(m, "First line", {{"یک", none}}, "deepl"));
    }
    memory_clear_all(m);
    EXPECT_TRUE(m.unsaved.empty());
    EXPECT_EQ(entry_of(m, "first line"), nullptr);
}

TEST_F(MemoryStore, NewKeyIsFoundFuzzilyAtOnce) {
    memory_store(m, "Open the heavy door", {{"در", none}}, "deepl");
    EXPECT_TRUE(memory_has(m, "Open the heavy doors"));
}

}  // namespace
}  // namespace quorin
