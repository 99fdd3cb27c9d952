// ui/facts.js against the tables it is written from, and the pages' event
// names against the event table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/events/event_table.h"
#include "app/events/page_facts.h"
#include "tests/support/temp_dir.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

// Checks what the pages rely on against the C++ tables. The script on disk must equal the text
// page_facts_script() builds, the event names that ui scripts and markup pass to listen() must be
// in kEvents, and a few settings_facts() entries must have exact JSON. Files are read whole in
// binary mode, so line endings count in the comparison, and a file that cannot be opened reads as
// empty text.
std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PageFacts, FileInUiMatchesTheTables) {
    const fs::path file = test::source_path("ui/facts.js");
    const std::string want = page_facts_script();
    // The write comes before the comparison, and the temporary stream closes at the end of the
    // statement, so file_text reads back the finished file. The variable only has to be set; its
    // value is not looked at.
    if (std::getenv("QUORIN_WRITE_PAGE_FACTS")) std::ofstream(file, std::ios::binary) << want;
    EXPECT_EQ(file_text(file), want) << "ui/facts.js is out of date: run test_page_facts with QUORIN_WRITE_PAGE_FACTS=1";
}

TEST(PageFacts, EveryEventAPageListensToIsInTheTable) {
    std::set<std::string> known;
    for (const EventEntry& e : kEvents) known.insert(std::string(e.name));
    // Captures the first argument when it is a single-quoted literal; whitespace, line breaks
    // included, may stand before the quote.
    const std::regex listen(R"(listen\(\s*'([^']*)')");
    std::set<std::string> unknown;
    size_t seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(test::source_path("ui"))) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".js" && ext != ".html") continue;
        const std::string text = file_text(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), listen); it != std::sregex_iterator(); ++it) {
            ++seen;
            if (!known.count((*it)[1])) unknown.insert(entry.path().filename().string() + ": " + (*it)[1].str());
        }
    }
    // Without this count a wrong folder or pattern would find no names at all and leave the
    // unknown set just as empty.
    EXPECT_GT(seen, 10u);
    EXPECT_TRUE(unknown.empty()) << ::testing::PrintToString(unknown);
}

TEST(PageFacts, SettingsFactsCarryTheFlagsAndLimits) {
    const Json s = settings_facts();
    EXPECT_EQ(s["Config"]["interval_ms"], Json::parse(R"({"default":16,"min":16,"max":1000,
        "control":{"min":100,"max":1000,"step":50}})"));
    EXPECT_EQ(s["Config"]["stream_fps"], Json::parse(R"({"default":0,"choices":[30,60],"otherwise":60})"));
    EXPECT_EQ(s["Config"]["libre_key"], Json::parse(R"({"default":"","secret":true,"kept":true})"));
    EXPECT_EQ(s["Style"]["line_height"]["control"], Json::parse(R"({"min":1,"max":2.2,"step":0.05})"));
    EXPECT_FALSE(s["Config"].contains("seal_key_label")) << "the seal material never reaches a page";
}

}  // namespace
}  // namespace quorin
