/*
 * Checks how a command line is matched against the table of tool switches and what running the
 * match does. recognise_tool_switch() only decides: start the desktop application, run a tool, or
 * exit with a code and perhaps a message. run_tool_switch() acts on such a decision, calling the
 * runner with the same index as the table row, or printing the message. The tests pin the table's
 * order first, because that order settles which switch wins when several are given.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "app/tools/tool_switches.h"

namespace quorin {
namespace {

using Kind = SwitchDecision::Kind;
using Args = std::vector<std::string>;

size_t index_of(std::string_view name) {
    for (size_t i = 0; i < kToolSwitches.size(); ++i)
        if (kToolSwitches[i].name == name) return i;
    // The test is already marked as failed here; the 0 merely lets it run on to its end.
    ADD_FAILURE() << name;
    return 0;
}

TEST(ToolSwitches, TableOrderAndArguments) {
    const char* order[] = {"--screen-copy", "--list-devices", "--grab-device",   "--translate",
                           "--grab-obs",    "--test-sound",   "--find-picture",  "--grab",
                           "--test-recolor", "--read-pages",  "--read-video",    "--translate-frames",
                           "--test-snapshot", "--test-image"};
    // Has to stop the test when the sizes differ, or the loop could read past the end of the list
    // above.
    ASSERT_EQ(kToolSwitches.size(), std::size(order));
    for (size_t i = 0; i < kToolSwitches.size(); ++i) EXPECT_EQ(kToolSwitches[i].name, order[i]);
}

TEST(ToolSwitches, Recognition) {
    // The code and the message count only for Exit, and the switch only for Tool and Exit. An Exit
    // is not necessarily an error: --test-recolor with too few arguments ends with 0 and prints
    // nothing.
    struct Case {
        Args args;
        Kind kind;
        std::string sw;  // the switch that decides
        int code = 0;
        std::string message;
    } cases[] = {
        {{"app"}, Kind::Desktop, "", 0, ""},
        {{"app", "game.png"}, Kind::Desktop, "", 0, ""},
        {{"app", "--GRAB", "t", "o.png"}, Kind::Desktop, "", 0, ""},
        {{"app", "--grab=t", "o.png"}, Kind::Desktop, "", 0, ""},
        {{"app", "--screen-copy", "Game", "o.png"}, Kind::Tool, "--screen-copy", 0, ""},
        {{"app", "--screen-copy", "Game"}, Kind::Exit, "--screen-copy", 2, ""},
        {{"app", "--list-devices"}, Kind::Tool, "--list-devices", 0, ""},
        {{"app", "--grab-device", "Cam"}, Kind::Exit, "--grab-device", 2, "usage: --grab-device \"Device name\" out.png"},
        {{"app", "--translate"}, Kind::Tool, "--translate", 0, ""},
        {{"app", "--grab-obs"}, Kind::Exit, "--grab-obs", 2, "usage: --grab-obs \"OBS source name\" out.png"},
        {{"app", "--test-sound"}, Kind::Tool, "--test-sound", 0, ""},
        {{"app", "--find-picture"}, Kind::Desktop, "", 0, ""},
        {{"app", "--grab", "--find-picture"}, Kind::Exit, "--grab", 2, "usage: --grab \"Window title\" out.png"},
        {{"app", "--grab", "Game", "--find-picture"}, Kind::Tool, "--grab", 0, ""},
        {{"app", "--grab", "Game", "o.png"}, Kind::Tool, "--grab", 0, ""},
        {{"app", "--test-recolor", "only one"}, Kind::Exit, "--test-recolor", 0, ""},
        {{"app", "--read-pages"}, Kind::Desktop, "", 0, ""},
        {{"app", "--read-pages", "dir", "--full"}, Kind::Tool, "--read-pages", 0, ""},
        {{"app", "--read-video"}, Kind::Desktop, "", 0, ""},
        {{"app", "--translate-frames", "v.mp4", "t.txt"}, Kind::Exit, "--translate-frames", 2,
         "usage: --translate-frames <video> <times file> <out dir>"},
        {{"app", "--test-snapshot"}, Kind::Desktop, "", 0, ""},
        {{"app", "--test-image"}, Kind::Exit, "--test-image", 2, "usage: --test-image <picture.png> [--area <id>]"},
        {{"app", "--test-image", "p.png", "--area"}, Kind::Tool, "--test-image", 0, ""},
        // The table decides, not the position on the command line.
        {{"app", "--grab", "Game", "o.png", "--screen-copy", "Game", "s.png"}, Kind::Tool, "--screen-copy", 0, ""},
        {{"app", "--test-image", "p.png", "--list-devices"}, Kind::Tool, "--list-devices", 0, ""},
        {{"app", "--grab", "t", "o.png", "--screen-copy", "x"}, Kind::Exit, "--screen-copy", 2, ""},
        // Passed-over switches fall through to the next one present.
        {{"app", "--test-snapshot", "--read-video", "--read-pages", "--find-picture"}, Kind::Tool, "--read-pages", 0, ""},
        {{"app", "--read-video", "v.mp4", "--test-snapshot"}, Kind::Tool, "--read-video", 0, ""},
        // Arguments are the elements right after the switch, whatever they are.
        {{"app", "--grab", "--translate", "o.png"}, Kind::Tool, "--translate", 0, ""},
        {{"--list-devices"}, Kind::Tool, "--list-devices", 0, ""},  // the program path is looked at too
    };
    // Take "--grab --find-picture": --find-picture stands earlier in the table but has nothing
    // after it, so it is passed over. --grab then has one argument where it needs two, which gives
    // Exit with 2. With "Game" in between, --grab counts "Game" and "--find-picture" as its two
    // arguments and becomes a Tool.
    for (const Case& c : cases) {
        std::string shown;
        for (auto& a : c.args) shown += a + " ";
        SwitchDecision d = recognise_tool_switch(c.args);
        EXPECT_EQ(d.kind, c.kind) << shown;
        // No switch was chosen, so there is no index to compare.
        if (c.kind == Kind::Desktop) continue;
        EXPECT_EQ(d.index, index_of(c.sw)) << shown;
        if (c.kind == Kind::Exit) {
            EXPECT_EQ(d.exit_code, c.code) << shown;
            EXPECT_EQ(d.message, c.message) << shown;
        }
    }
}

// Returns what was written to the error stream; the exit code goes out through the reference.
std::string run_capturing(const Args& args, const ToolRunners& runners, std::optional<int>& code) {
    char* buf = nullptr;
    size_t size = 0;
    std::FILE* err = open_memstream(&buf, &size);
    code = run_tool_switch(args, runners, err);
    // Must come before the buffer is read: the pointer and the size of a memory stream are only
    // valid after a flush or a close. The buffer then belongs to the caller, hence the free below.
    std::fclose(err);
    std::string out(buf, size);
    std::free(buf);
    return out;
}

TEST(ToolSwitches, RunningGivesTheToolItsArgumentsAndExitCode) {
    ToolRunners runners;
    std::vector<ToolCall> calls;
    // Each runner answers with its own index plus 10, so the code tells which one ran. --grab is
    // at index 7 and gives 17, well clear of the 0 and 2 used for exits without a tool.
    for (size_t i = 0; i < runners.size(); ++i)
        runners[i] = [&calls, i](const ToolCall& c) {
            calls.push_back(c);
            return static_cast<int>(i) + 10;
        };
    std::optional<int> code;
    EXPECT_EQ(run_capturing({"app", "x", "--grab", "Game", "o.png", "--extra"}, runners, code), "");
    EXPECT_EQ(code, 10 + static_cast<int>(index_of("--grab")));
    ASSERT_EQ(calls.size(), 1u);
    // Counted over the whole command line: "app" is 0 and "x" is 1. Everything behind the switch
    // is handed on, also what the tool did not ask for.
    EXPECT_EQ(calls[0].position, 2u);
    EXPECT_EQ(calls[0].after(), (Args{"Game", "o.png", "--extra"}));

    calls.clear();
    EXPECT_EQ(run_capturing({"app", "--grab-device", "Cam"}, runners, code),
              "usage: --grab-device \"Device name\" out.png\n");
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(calls.empty()) << "a tool with missing arguments does not run";

    // An empty message prints nothing at all, not even a line end.
    EXPECT_EQ(run_capturing({"app", "--screen-copy"}, runners, code), "");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(run_capturing({"app", "--test-recolor"}, runners, code), "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(run_capturing({"app", "--find-picture"}, runners, code), "");
    // No value is different from code 0: the first lets the desktop application start, the second
    // ends the program, as --test-recolor does above.
    EXPECT_EQ(code, std::nullopt) << "the desktop application starts";
    EXPECT_TRUE(calls.empty());
}

TEST(ToolSwitches, ToolsNotBuiltYetSaySoAndFail) {
    ToolRunners runners = default_tool_runners();
    for (size_t i = 0; i < runners.size(); ++i) {
        // Row, command line and position of the switch. The runner is called directly, so the
        // check for missing arguments does not get in the way.
        ToolCall call{i, {"app", std::string(kToolSwitches[i].name)}, 1};
        testing::internal::CaptureStderr();
        int code = runners[i](call);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kToolSwitches[i].name) + ": not built yet\n");
        // 1 keeps this apart from the 2 of a wrong call.
        EXPECT_EQ(code, 1);
    }
}

}  // namespace
}  // namespace quorin
